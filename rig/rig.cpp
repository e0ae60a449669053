// Rig context, instances, bind pose, bone index maps, skins, slots and IK targets.
#include <string.h>

#include <new>

#include "rig/rig_private.h"

namespace zvRig
{
    // Set during static initialisation, and the InstanceCreateParams constructor copies it, so a
    // params object must not be built by another file's static initialiser, which may run first.
    // The const is visible to other files only because rig.h declares it extern.
    const zvhash_t NULL_ANIMATION = zvHashString64("");
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};

    const char* ResultToString(Result result)
    {
        // There is no default case, so a compiler that warns about unhandled enumerators can point
        // here when Result grows. A value outside the enum falls through to the last return. The
        // strings are literals, and the caller must not free them.
        switch (result)
        {
            case RESULT_OK: return "RESULT_OK";
            case RESULT_ERROR: return "RESULT_ERROR";
            case RESULT_ERROR_BUFFER_FULL: return "RESULT_ERROR_BUFFER_FULL";
            case RESULT_ANIM_NOT_FOUND: return "RESULT_ANIM_NOT_FOUND";
            case RESULT_UPDATED_POSE: return "RESULT_UPDATED_POSE";
        }
        return "RESULT_UNKNOWN";
    }

    NewContextParams::NewContextParams()
    {
        memset(this, 0, sizeof(*this));
    }

    InstanceCreateParams::InstanceCreateParams()
    {
        // The whole object is cleared as raw bytes, which holds only while the members are plain
        // data. The two defaults must come after it or they would be wiped. InstanceCreate
        // compares m_DefaultAnimation with NULL_ANIMATION, so a caller who leaves the field alone
        // gets idle players.
        memset(this, 0, sizeof(*this));
        m_MeshType = RIG_SPINE;
        m_DefaultAnimation = NULL_ANIMATION;
    }

    InstanceDestroyParams::InstanceDestroyParams()
    {
        memset(this, 0, sizeof(*this));
    }

    Result NewContext(const NewContextParams& params)
    {
        assert(params.m_Context);
        RigContext* context = new RigContext();
        // The pool gets its size once, here. InstanceCreate tests Full() and refuses a new
        // instance rather than growing it.
        context->m_Instances.SetCapacity(params.m_MaxRigInstanceCount);
        *params.m_Context = context;
        return RESULT_OK;
    }

    // Instances are separate heap objects that InstanceDestroy deletes, so they have to be
    // destroyed before their context.
    void DeleteContext(HRigContext context)
    {
        delete context;
    }

    // A slot stores its colour as a float list that may be absent. Fewer than four values are not
    // read at all, and the slot then starts opaque white.
    static void CopySlotColor(MeshSlotPose* pose, const zvRigRSF::MeshSlot* slot)
    {
        const float* color = slot->m_SlotColor.m_Count >= 4 ? slot->m_SlotColor.m_Data : white;
        memcpy(pose->m_SlotColor, color, sizeof(pose->m_SlotColor));
    }

    void ResetMeshSlotPose(HRigInstance instance)
    {
        // Without a skin the m_MeshSlot pointers are still the null ones creation left, and the
        // loop below would dereference them.
        if (!instance->m_MeshEntry)
            return;
        for (uint32_t i = 0; i < instance->m_MeshSlotPose.Size(); ++i)
        {
            MeshSlotPose* pose = &instance->m_MeshSlotPose[i];
            // The values come from the slot the pose points at, not from m_MeshEntry, so a slot
            // swapped by SetMeshSlot returns to the defaults of the skin it was taken from. A
            // stored index of 0xffffffff turns into -1, which means no attachment.
            pose->m_ActiveAttachment = (int32_t)pose->m_MeshSlot->m_ActiveIndex;
            CopySlotColor(pose, pose->m_MeshSlot);
        }
    }

    // Resolves a slot in two steps: the active attachment picks an entry of the slot's list, and
    // that entry is an index into the mesh set's attachments. With a list of {2,
    // INVALID_ATTACHMENT}, attachment 0 gives 2, while attachments 1 and 5 both give -1. The
    // caller must pass a slot below the size of m_MeshSlotPose.
    int32_t GetActiveMeshIndex(const RigInstance* instance, uint32_t slot)
    {
        const MeshSlotPose& pose = instance->m_MeshSlotPose[slot];
        // Attachment keys of an animation index the slot list of whichever skin the slot shows now,
        // so the bounds are checked here rather than once at creation.
        if (pose.m_ActiveAttachment < 0 || !pose.m_MeshSlot ||
            (uint32_t)pose.m_ActiveAttachment >= pose.m_MeshSlot->m_MeshAttachments.m_Count)
            return -1;
        uint32_t mesh_index = pose.m_MeshSlot->m_MeshAttachments.m_Data[pose.m_ActiveAttachment];
        if (mesh_index == INVALID_ATTACHMENT || mesh_index >= instance->m_MeshSet->m_MeshAttachments.m_Count)
            return -1;
        return (int32_t)mesh_index;
    }

    // Linear search in which the first entry with the id wins. The result points into the mesh
    // set, so it lives only as long as that data does.
    static const zvRigRSF::MeshEntry* FindMeshEntry(const zvRigRSF::MeshSet* mesh_set, zvhash_t id)
    {
        for (uint32_t i = 0; i < mesh_set->m_MeshEntries.m_Count; ++i)
        {
            if (mesh_set->m_MeshEntries.m_Data[i].m_Id == id)
                return &mesh_set->m_MeshEntries.m_Data[i];
        }
        return 0;
    }

    // The checks creation needs beyond the rig data, which its owner checked when loading it: the
    // owner's bind pose and maps must match the skeleton. Linear in the bones, not in the data.
    static Result ValidateInstanceData(const InstanceCreateParams& params, uint32_t max_bone_count)
    {
        if (!params.m_MeshSet)
        {
            ZV_LOG_ERROR("Rig instance could not be created without a mesh set.");
            return RESULT_ERROR;
        }
        // Without a skeleton there are no bones to match, so the bind pose and both maps may be
        // null.
        if (!params.m_Skeleton)
            return RESULT_OK;
        uint32_t bone_count = params.m_Skeleton->m_Bones.m_Count;
        if (!params.m_BindPose || params.m_BindPose->Size() != bone_count)
        {
            ZV_LOG_ERROR("The bind pose does not hold one bone per skeleton bone (%u).", bone_count);
            return RESULT_ERROR;
        }
        if (!params.m_TrackIdxToPose || !params.m_PoseIdxToInfluence)
        {
            ZV_LOG_ERROR("Rig instance could not be created without its bone index maps.");
            return RESULT_ERROR;
        }
        const zvArray<uint32_t>& track_map = *params.m_TrackIdxToPose;
        for (uint32_t i = 0; i < track_map.Size(); ++i)
        {
            // The values are checked, not the length of the map: with 3 bones, an entry of 2
            // passes and an entry of 3 is refused.
            if (track_map[i] >= bone_count)
            {
                ZV_LOG_ERROR("Track bone %u maps to pose bone %u, beyond the bone count %u.", i, track_map[i], bone_count);
                return RESULT_ERROR;
            }
        }
        const zvArray<uint32_t>& influence_map = *params.m_PoseIdxToInfluence;
        // An empty influence map is accepted, but one that holds anything must cover every bone,
        // since it is indexed by pose bone.
        if (!influence_map.Empty() && influence_map.Size() < bone_count)
        {
            ZV_LOG_ERROR("The influence map holds %u entries for %u bones.", influence_map.Size(), bone_count);
            return RESULT_ERROR;
        }
        for (uint32_t i = 0; i < influence_map.Size(); ++i)
        {
            // The limit is max_bone_count, not bone_count, because an influence is a position in
            // the mesh set's bone list, and that list can be longer than the skeleton.
            if (influence_map[i] >= max_bone_count)
            {
                ZV_LOG_ERROR("Pose bone %u maps to influence %u, beyond the bone count %u.", i, influence_map[i],
                             max_bone_count);
                return RESULT_ERROR;
            }
        }
        return RESULT_OK;
    }

    template <typename T>
    static void SizeZeroed(zvArray<T>& array, uint32_t size)
    {
        array.SetCapacity(size);
        array.SetSize(size);
        if (size > 0)
            memset((void*)array.Begin(), 0, sizeof(T) * size);
    }

    Result InstanceCreate(const InstanceCreateParams& params)
    {
        RigContext* context = params.m_Context;
        assert(context && params.m_Instance);
        // Tested before anything is allocated. Neither this failure nor the validation failure
        // below takes a pool entry or writes to *params.m_Instance.
        if (context->m_Instances.Full())
        {
            ZV_LOG_ERROR("Rig instance could not be created since the buffer is full (%d).",
                         (int)context->m_Instances.Capacity());
            return RESULT_ERROR_BUFFER_FULL;
        }

        uint32_t bone_count = params.m_Skeleton ? params.m_Skeleton->m_Bones.m_Count : 0;
        // Computed before validation, which needs it as a limit, so a null mesh set has to be
        // tolerated here. ValidateInstanceData then rejects it.
        uint32_t max_bone_count = params.m_MeshSet ? GetInfluenceCount(params.m_Skeleton, params.m_MeshSet) : 0;
        Result result = ValidateInstanceData(params, max_bone_count);
        if (result != RESULT_OK)
            return result;

        // Value-initialised: players idle (no animation, cursor 0, rate 0, PLAYBACK_NONE, flags clear).
        RigInstance* instance = new RigInstance();
        *params.m_Instance = instance;
        uint32_t index = context->m_Instances.Alloc();
        // InstanceDestroy hands this id back to the pool, so it must not change while the instance
        // lives.
        instance->m_Index = index;
        context->m_Instances.Set(index, instance);

        instance->m_MeshId = params.m_MeshId;
        // Only pointers are stored for the rig data and maps; nothing is copied from them.
        instance->m_BindPose = params.m_BindPose;
        instance->m_Skeleton = params.m_Skeleton;
        instance->m_MeshSet = params.m_MeshSet;
        instance->m_AnimationSet = params.m_AnimationSet;
        instance->m_PoseIdxToInfluence = params.m_PoseIdxToInfluence;
        instance->m_TrackIdxToPose = params.m_TrackIdxToPose;
        instance->m_PoseCallback = params.m_PoseCallback;
        instance->m_PoseCBUserData1 = params.m_PoseCBUserData1;
        instance->m_PoseCBUserData2 = params.m_PoseCBUserData2;
        instance->m_EventCallback = params.m_EventCallback;
        instance->m_EventCBUserData1 = params.m_EventCBUserData1;
        instance->m_EventCBUserData2 = params.m_EventCBUserData2;
        instance->m_Enabled = 1;

        uint32_t slot_count = params.m_MeshSet->m_SlotCount;
        // Zero bytes leave m_ActiveAttachment at 0 rather than -1, but m_MeshSlot is null, so
        // GetActiveMeshIndex still returns -1 until a skin is set. The size must be fixed before
        // SetMesh, which loops over this array.
        SizeZeroed(instance->m_MeshSlotPose, slot_count);
        instance->m_DrawOrder.SetCapacity(slot_count);
        instance->m_DrawOrder.SetSize(slot_count);
        for (uint32_t i = 0; i < slot_count; ++i)
            instance->m_DrawOrder[i] = (int)i;

        // An id that names no entry leaves the instance without a skin.
        SetMesh(instance, params.m_MeshId);

        instance->m_MaxBoneCount = max_bone_count;

        if (params.m_Skeleton)
        {
            // Bones start at identity instead of zeroed memory, because a zeroed transform would
            // have a scale of 0 and collapse everything below it.
            instance->m_Pose.SetCapacity(bone_count);
            instance->m_Pose.SetSize(bone_count);
            for (uint32_t i = 0; i < bone_count; ++i)
                instance->m_Pose[i].SetIdentity();
            uint32_t ik_count = params.m_Skeleton->m_Iks.m_Count;
            // Both arrays follow the order of the skeleton's constraints, which lets FindIKIndex's
            // result index them directly. Zeroed targets have mix 0 and no callback, so they start
            // inactive.
            SizeZeroed(instance->m_IKTargets, ik_count);
            SizeZeroed(instance->m_IKAnimation, ik_count);
        }

        // Starts at the beginning at normal rate with no cross-fade. The result is dropped: an
        // unknown animation id leaves the players idle and creation still succeeds.
        if (params.m_DefaultAnimation != NULL_ANIMATION)
            PlayAnimation(instance, params.m_DefaultAnimation, PLAYBACK_LOOP_FORWARD, 0.0f, 0.0f, 1.0f);

        // Comes last because the pose, slots, IK arrays and player must all be set up by now. The
        // time step is zero.
        if (params.m_ForceAnimatePose)
            DoAnimate(context, instance, 0.0f);
        return RESULT_OK;
    }

    Result InstanceDestroy(const InstanceDestroyParams& params)
    {
        if (!params.m_Context || !params.m_Instance)
            return RESULT_ERROR;
        // The id is read from the instance, so the pool entry has to be released before the
        // delete. The caller's handle dangles afterwards.
        params.m_Context->m_Instances.Free(params.m_Instance->m_Index, true);
        delete params.m_Instance;
        return RESULT_OK;
    }

    Result CreateBindPose(const zvRigRSF::Skeleton& skeleton, zvArray<RigBone>& out)
    {
        uint32_t bone_count = skeleton.m_Bones.m_Count;
        // Emptied before the check so that a failure never leaves an older bind pose in the
        // output.
        out.SetSize(0);
        // The loop below depends on this check: it reads the parent's m_LocalToModel from out,
        // which is filled only if the parent has a lower index.
        if (ValidateBoneParents(skeleton) != RESULT_OK)
            return RESULT_ERROR;
        if (out.Capacity() < bone_count)
            out.SetCapacity(bone_count);
        out.SetSize(bone_count);
        for (uint32_t i = 0; i < bone_count; ++i)
        {
            const zvRigRSF::Bone& bone = skeleton.m_Bones.m_Data[i];
            RigBone& bind = out[i];
            bind.m_LocalToParent = zvTransform::Transform(Vector3(bone.m_Position), bone.m_Rotation, bone.m_Scale);
            // Bone 0 is the root. Its parent index marks the absence of a parent and must not be
            // used to index out.
            if (i == 0)
            {
                bind.m_LocalToModel = bind.m_LocalToParent;
            }
            else
            {
                // With no rotation and unit scales, a parent at x = 10 and a child offset of 5 put
                // the child at x = 15 in model space.
                bind.m_LocalToModel = zvTransform::Mul(out[bone.m_Parent].m_LocalToModel, bind.m_LocalToParent);
                // Only the resulting scale is replaced; position and rotation still come through
                // the parent. Under a parent of scale 2, a bone of scale 3 ends at 6 when it
                // inherits and at 3 when it does not.
                if (!bone.m_InheritScale)
                    bind.m_LocalToModel.m_Scale = bone.m_Scale;
            }
            // Taken after the scale override, so that it undoes the final model transform.
            bind.m_ModelToLocal = zvVectormath::inverse(zvTransform::ToMatrix4(bind.m_LocalToModel));
            bind.m_ParentIndex = bone.m_Parent;
            bind.m_Length = bone.m_Length;
        }
        return RESULT_OK;
    }

    // Builds two maps that run in opposite directions: track position to bone, and bone to
    // influence. For bones A, B, C, an animation list {C, A} gives tracks {2, 0, 0}, and a mesh
    // list {B, A} gives influences {1, 0, 2}. InstanceCreate checks both results against the
    // skeleton and influence count.
    void FillBoneListArrays(const zvRigRSF::MeshSet& mesh_set, const zvRigRSF::AnimationSet& animation_set,
                            const zvRigRSF::Skeleton& skeleton, zvArray<uint32_t>& track_idx_to_pose,
                            zvArray<uint32_t>& pose_idx_to_influence)
    {
        uint32_t n = skeleton.m_Bones.m_Count;
        track_idx_to_pose.SetCapacity(n);
        track_idx_to_pose.SetSize(n);
        pose_idx_to_influence.SetCapacity(n);
        pose_idx_to_influence.SetSize(n);
        // The search below writes only the positions it matches, so the rest need a defined value
        // that is a valid bone index.
        for (uint32_t b = 0; b < n; ++b)
            track_idx_to_pose[b] = 0;

        for (uint32_t b = 0; b < n; ++b)
        {
            uint64_t id = skeleton.m_Bones.m_Data[b].m_Id;
            // An animation set without a bone list numbers its tracks in skeleton order, so the
            // map is the identity. The mesh list below follows the same rule.
            if (animation_set.m_BoneList.m_Count == 0)
            {
                track_idx_to_pose[b] = b;
            }
            else
            {
                // A track position past the skeleton's bone count has no map entry; the frame update
                // skips tracks beyond the map.
                for (uint32_t t = 0; t < animation_set.m_BoneList.m_Count && t < n; ++t)
                {
                    if (animation_set.m_BoneList.m_Data[t] == id)
                    {
                        track_idx_to_pose[t] = b;
                        break;
                    }
                }
            }

            if (mesh_set.m_BoneList.m_Count == 0)
            {
                pose_idx_to_influence[b] = b;
            }
            else
            {
                // Fallback for a bone the mesh list does not name: the last bone index. The
                // subtraction cannot wrap, since the loop body runs only when n is at least 1.
                uint32_t influence = n - 1;
                for (uint32_t i = 0; i < mesh_set.m_BoneList.m_Count; ++i)
                {
                    if (mesh_set.m_BoneList.m_Data[i] == id)
                    {
                        influence = i;
                        break;
                    }
                }
                pose_idx_to_influence[b] = influence;
            }
        }
    }

    Result SetMesh(HRigInstance instance, zvhash_t mesh_id)
    {
        // Looked up before any write, so an unknown id leaves the current skin, its id and the
        // slots as they were.
        const zvRigRSF::MeshEntry* entry = FindMeshEntry(instance->m_MeshSet, mesh_id);
        if (!entry)
            return RESULT_ERROR;
        instance->m_MeshEntry = entry;
        instance->m_MeshId = mesh_id;
        // The entry must hold at least as many slots as the mesh set's m_SlotCount, because its
        // slot list is indexed here without a check. Draw order returns to slot order, and swaps
        // made by SetMeshSlot are dropped.
        for (uint32_t i = 0; i < instance->m_MeshSlotPose.Size(); ++i)
        {
            instance->m_DrawOrder[i] = (int)i;
            instance->m_MeshSlotPose[i].m_MeshSlot = &entry->m_MeshSlots.m_Data[i];
        }
        instance->m_DoRender = 1;
        // Must follow the loop and the m_MeshEntry assignment, as it reads both to load each
        // slot's default attachment and colour.
        ResetMeshSlotPose(instance);
        return RESULT_OK;
    }

    zvhash_t GetMesh(HRigInstance instance)
    {
        // After creation with an unknown skin this is still the requested id, so IsValid is the
        // test for whether a skin is selected.
        return instance->m_MeshId;
    }

    // Shows one slot as another skin has it, leaving the current skin, its id and the draw order
    // alone. The slot id is searched in the current skin, and the position found is used in the
    // other one: a match at position 3 takes slot 3 there. Skins must therefore list their slots
    // in the same order.
    Result SetMeshSlot(HRigInstance instance, zvhash_t mesh_id, zvhash_t slot_id)
    {
        if (!instance->m_MeshEntry)
            return RESULT_ERROR;
        uint32_t slot_count = instance->m_MeshSlotPose.Size();
        // Starting at slot_count marks the slot as not found, as no real position has that value.
        uint32_t slot = slot_count;
        for (uint32_t i = 0; i < slot_count; ++i)
        {
            if (instance->m_MeshEntry->m_MeshSlots.m_Data[i].m_Id == slot_id)
            {
                slot = i;
                break;
            }
        }
        if (slot == slot_count)
            return RESULT_ERROR;
        // Both lookups finish before the pose is touched, so a failure changes nothing.
        const zvRigRSF::MeshEntry* entry = FindMeshEntry(instance->m_MeshSet, mesh_id);
        if (!entry)
            return RESULT_ERROR;
        const zvRigRSF::MeshSlot* mesh_slot = &entry->m_MeshSlots.m_Data[slot];
        MeshSlotPose* pose = &instance->m_MeshSlotPose[slot];
        pose->m_ActiveAttachment = (int32_t)mesh_slot->m_ActiveIndex;
        pose->m_MeshSlot = mesh_slot;
        CopySlotColor(pose, mesh_slot);
        return RESULT_OK;
    }

    bool IsValid(HRigInstance instance)
    {
        return instance->m_MeshEntry != 0;
    }

    void SetEnabled(HRigInstance instance, bool enabled)
    {
        instance->m_Enabled = enabled ? 1 : 0;
    }

    bool GetEnabled(HRigInstance instance)
    {
        return instance->m_Enabled != 0;
    }

    zvArray<zvTransform::Transform>* GetPose(HRigInstance instance)
    {
        // Gives the instance's own array, not a copy: writes change the live pose, and the pointer
        // ends with the instance. The array is empty without a skeleton.
        return &instance->m_Pose;
    }

    uint32_t GetBoneCount(HRigInstance instance)
    {
        if (!instance || !instance->m_Skeleton)
            return 0;
        // Read from the skeleton on each call, so the rig data must still be alive.
        // GetMaxBoneCount instead returns the influence count stored at creation.
        return instance->m_Skeleton->m_Bones.m_Count;
    }

    uint32_t GetMaxBoneCount(HRigInstance instance)
    {
        return instance ? instance->m_MaxBoneCount : 0;
    }

    void SetEventCallback(HRigInstance instance, RigEventCallback callback, void* user_data1, void* user_data2)
    {
        if (!instance)
            return;
        // The callback and both user pointers are replaced together, so a new callback is not
        // paired with the old data.
        instance->m_EventCallback = callback;
        instance->m_EventCBUserData1 = user_data1;
        instance->m_EventCBUserData2 = user_data2;
    }

    static int32_t FindIKIndex(HRigInstance instance, zvhash_t constraint_id)
    {
        if (instance->m_Skeleton)
        {
            for (uint32_t i = 0; i < instance->m_Skeleton->m_Iks.m_Count; ++i)
            {
                if (instance->m_Skeleton->m_Iks.m_Data[i].m_Id == constraint_id)
                    return (int32_t)i;
            }
        }
        // Reached for an unknown id and also for an instance without a skeleton. Each failed
        // lookup logs, so probing for a constraint every frame would fill the log.
        ZV_LOG_ERROR("Could not find IK constraint (%llu)", (unsigned long long)constraint_id);
        return -1;
    }

    IKTarget* GetIKTarget(HRigInstance instance, zvhash_t constraint_id)
    {
        if (!instance)
            return 0;
        int32_t index = FindIKIndex(instance, constraint_id);
        // The caller gets a pointer into the instance to fill in directly, valid until the
        // instance is destroyed.
        return index < 0 ? 0 : &instance->m_IKTargets[(uint32_t)index];
    }

    bool ResetIKTarget(HRigInstance instance, zvhash_t constraint_id)
    {
        if (!instance)
            return false;
        int32_t index = FindIKIndex(instance, constraint_id);
        if (index < 0)
            return false;
        IKTarget& target = instance->m_IKTargets[(uint32_t)index];
        target.m_Callback = 0;
        // A mix of 0 is what switches the target off. m_Position keeps its last value.
        target.m_Mix = 0.0f;
        target.m_UserPtr = 0;
        target.m_UserHash = 0;
        return true;
    }
}
