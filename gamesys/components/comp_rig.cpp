// The rig-driven components' shared part (models, spine models): rig instances and bone game objects,
// the messages and properties both answer alike, own URLs and bone lookups.
#include "gamesys/components/comp_rig.h"
#include "gamesys/gamesys_private.h"
#include "zvsdk/zvlib/log.h"

extern "C" {
#include <lua.h>
}

namespace zvGameSystem
{
    // A fresh empty game object with a generated id, flagged as a bone; null when none could be made.
    static zvGameObject::HInstance NewBoneInstance(zvGameObject::HCollection collection)
    {
        zvGameObject::HInstance bone = zvGameObject::New(collection, 0);
        if (!bone)
            return 0;
        // The instance index and the game object are separate things until AssignInstanceIndex
        // ties them together. Each failure between these steps therefore undoes exactly what
        // exists so far: here the object alone, below the index as well.
        uint32_t index = zvGameObject::AcquireInstanceIndex(collection);
        if (index == 0xFFFFFFFF)
        {
            zvGameObject::Delete(collection, bone, false);
            return 0;
        }
        if (zvGameObject::SetIdentifier(collection, bone, zvGameObject::ConstructInstanceId(index)) !=
            zvGameObject::RESULT_OK)
        {
            zvGameObject::ReleaseInstanceIndex(index, collection);
            zvGameObject::Delete(collection, bone, false);
            return 0;
        }
        // From here the index belongs to the bone. This comes after SetIdentifier, so that the
        // failure path above can still give the index back itself.
        zvGameObject::AssignInstanceIndex(index, bone);
        zvGameObject::SetBone(bone, true);
        return bone;
    }

    // Makes one game object per bone of the scene's skeleton, in skeleton order, so bones[i]
    // stands for bone i; PushBoneGameObject and the pose callback rely on that. All objects are
    // made first and parented afterwards. It either completes or leaves `bones` empty and returns
    // false.
    bool CreateBoneInstances(zvGameObject::HInstance owner, const RigSceneResource* scene,
                             const zvTransform::Transform& component_transform, zvArray<zvGameObject::HInstance>& bones,
                             zvArray<zvGameObject::HInstance>& scratch)
    {
        // This forgets old entries without deleting their game objects, so earlier bones must
        // already be gone through DeleteBoneInstances, as RebuildRig sees to by calling ReleaseRig
        // first.
        bones.SetSize(0);
        const zvRigRSF::Skeleton* skeleton = GetSkeleton(scene);
        // A scene without a skeleton is a success with no bones; users of the list have to accept
        // an empty one.
        if (!skeleton)
            return true;
        zvGameObject::HCollection collection = zvGameObject::GetCollection(owner);
        uint32_t count = skeleton->m_Bones.m_Count;
        if (bones.Capacity() < count)
            bones.SetCapacity(count);
        if (scratch.Capacity() < count)
            scratch.SetCapacity(count);
        scratch.SetSize(0);
        for (uint32_t i = 0; i < count; ++i)
        {
            zvGameObject::HInstance bone = NewBoneInstance(collection);
            if (!bone)
            {
                // No bone has a parent yet at this point, so the objects made so far cannot be
                // reached through the owner and are deleted one by one.
                for (uint32_t j = 0; j < bones.Size(); ++j)
                    zvGameObject::Delete(collection, bones[j], false);
                bones.SetSize(0);
                return false;
            }
            bones.Push(bone);
            // Bone 0 will hang directly under the owner, which does not carry the component's own
            // offset, so that offset is multiplied in here and the bones below inherit it. Without
            // rotation or scale, a component at x = 10 and a bind position of x = 2 put bone 0 at
            // x = 12 in the owner's space.
            zvTransform::Transform local = scene->m_BindPose[i].m_LocalToParent;
            if (i == 0)
                local = zvTransform::Mul(component_transform, local);
            zvGameObject::SetPosition(bone, zvVectormath::Point3(local.GetTranslation()));
            zvGameObject::SetRotation(bone, local.GetRotation());
            zvGameObject::SetScale(bone, local.GetScale());
            scratch.Push(bone);
        }
        // Parents from the last bone to the first, so that every game object's children stand in bone
        // order, which the pose write-back walks.
        for (uint32_t i = count; i-- > 0;)
        {
            // Bone 0 goes under the owner whatever its parent field says, and so does a bone whose
            // parent index is out of range. With three bones, a parent of 1 selects bones[1],
            // while a parent of 3 or more selects the owner.
            uint32_t parent = skeleton->m_Bones.m_Data[i].m_Parent;
            zvGameObject::HInstance parent_instance = (i == 0 || parent >= count) ? owner : bones[parent];
            zvGameObject::SetParent(bones[i], parent_instance);
        }
        return true;
    }

    void DeleteBoneInstances(zvGameObject::HInstance owner, zvArray<zvGameObject::HInstance>& bones)
    {
        if (!bones.Empty())
            zvGameObject::DeleteBones(owner);
        bones.SetSize(0);
    }

    // Builds the full address of a component: socket of the collection, id of the game object, id
    // of the component. *out is written only on success, so a caller's URL keeps its content when
    // this returns false.
    bool GetComponentURL(zvGameObject::HInstance instance, uint16_t component_index, zvMessage::URL* out)
    {
        zvMessage::URL url;
        url.m_Socket = zvGameObject::GetMessageSocket(zvGameObject::GetCollection(instance));
        if (!zvMessage::IsSocketValid(url.m_Socket))
            return false;
        url.m_Path = zvGameObject::GetIdentifier(instance);
        if (zvGameObject::GetComponentId(instance, component_index, &url.m_Fragment) != zvGameObject::RESULT_OK)
            return false;
        *out = url;
        return true;
    }

    // Finds the bone's index by its id in the skeleton, takes the game object at the same index
    // and pushes its id as the one Lua result. `bone_text` serves the error messages only. A null
    // scene counts as a bone not found.
    int PushBoneGameObject(lua_State* L, const RigSceneResource* scene, const zvArray<zvGameObject::HInstance>& bones,
                           zvhash_t bone_id, const char* bone_text)
    {
        const zvRigRSF::Skeleton* skeleton = scene ? GetSkeleton(scene) : 0;
        uint32_t index = 0xFFFFFFFF;
        for (uint32_t i = 0; skeleton && i < skeleton->m_Bones.m_Count; ++i)
        {
            if (skeleton->m_Bones.m_Data[i].m_Id == bone_id)
            {
                index = i;
                break;
            }
        }
        if (index == 0xFFFFFFFF)
            return LuaError(L, "the bone '%s' could not be found", bone_text);
        // The skeleton can know a bone that has no game object: the list is empty when the rig was
        // not built or its bones were released.
        if (index >= bones.Size() || !bones[index])
            return LuaError(L, "no game object found for the bone '%s'", bone_text);
        zvhash_t id = zvGameObject::GetIdentifier(bones[index]);
        if (id == 0)
            return LuaError(L, "game object contains no identifier for the bone '%s'", bone_text);
        zvScript::PushHash(L, id);
        return 1;
    }

    zvVectormath::Matrix4 ComponentWorldMatrix(zvGameObject::HInstance instance, const zvTransform::Transform& local)
    {
        const zvVectormath::Matrix4& go = zvGameObject::GetWorldMatrix(instance);
        zvVectormath::Matrix4 m = zvTransform::ToMatrix4(local);
        // The collection decides whether scale also acts along z; if not, the product is made by
        // the variant that keeps the game object's scale off z.
        if (zvGameObject::ScaleAlongZ(zvGameObject::GetCollection(instance)))
            return go * m;
        return zvTransform::MulNoScaleZ(go, m);
    }
    // Creates the context that holds up to `max_count` rig instances. The handle reaches *out
    // through params.m_Context; `type` only names the component kind in the log.
    bool NewRigContext(uint32_t max_count, const char* type, zvRig::HRigContext* out)
    {
        zvRig::NewContextParams params;
        params.m_Context = out;
        params.m_MaxRigInstanceCount = max_count;
        zvRig::Result r = zvRig::NewContext(params);
        if (r != zvRig::RESULT_OK)
        {
            ZV_LOG_FATAL("Unable to create %s rig context: %d", type, (int)r);
            return false;
        }
        return true;
    }

    void LogRigPoolFull(const char* type, uint32_t capacity)
    {
        ZV_LOG_ERROR("%s could not be created since the buffer is full (%d).", type, (int)capacity);
    }

    // Sets only the fields that come from the create parameters or need a nonzero start. The rest,
    // above all m_RigInstance, must already be zero, as in a record from AllocComponent, since
    // later code takes a nonzero handle for a live instance. The component itself has no scale,
    // hence 1.
    void InitRigComponent(RigComponent* c, const zvGameObject::ComponentCreateParams& params)
    {
        c->m_Instance = params.m_Instance;
        c->m_Transform = zvTransform::Transform(zvVectormath::Vector3(params.m_Position), params.m_Rotation, 1.0f);
        c->m_World = zvVectormath::Matrix4::identity();
        c->m_ComponentIndex = params.m_ComponentIndex;
        c->m_Enabled = 1;
    }

    // Copies a new pose to the bone game objects, starting at bone 0 and placed by the component's
    // transform. The bone list is still empty while BuildRig creates the instance, and stays empty
    // without a skeleton, so there may be nothing to write to.
    static void RigPoseCallback(void* user_data1, void*)
    {
        RigComponent* c = (RigComponent*)user_data1;
        zvArray<zvTransform::Transform>* pose = zvRig::GetPose(c->m_RigInstance);
        if (pose->Empty() || c->m_NodeInstances.Empty())
            return;
        zvGameObject::SetBoneTransforms(c->m_NodeInstances[0], c->m_Transform, pose->Begin(), pose->Size());
    }

    // Clears the handle after destroying, so a second call does nothing and the property and
    // message functions see that the rig is gone.
    static void DestroyRigInstance(zvRig::HRigContext context, RigComponent* c)
    {
        if (!c->m_RigInstance)
            return;
        zvRig::InstanceDestroyParams params;
        params.m_Context = context;
        params.m_Instance = c->m_RigInstance;
        zvRig::InstanceDestroy(params);
        c->m_RigInstance = 0;
    }

    // Expects no live instance and no bones on entry. A true result does not promise an instance:
    // when the scene's parts do not fit, the component lives on without one. That is why the other
    // functions test m_RigInstance before using it.
    bool BuildRig(zvRig::HRigContext context, RigComponent* c, const RigSceneResource* scene,
                  const RigInstanceDesc& desc, zvArray<zvGameObject::HInstance>& scratch)
    {
        // A part reloaded alone passed its own check, not the check against the scene's other parts that
        // the scene ran when it loaded: that check comes first, before an instance follows the new pairing
        // (it scans the parts only when one was reloaded since they last passed).
        if (!RigScenePartsFit(scene))
        {
            ZV_LOG_ERROR("Failed to create a rig instance needed by %s: its reloaded rig data do not fit together.",
                         desc.m_TypeName);
            // Not a failure of the component: it stays without a rig, and a later RebuildRig can
            // build one once the parts fit again.
            return true;
        }
        zvRig::InstanceCreateParams params;
        params.m_Context = context;
        params.m_Instance = &c->m_RigInstance;
        params.m_MeshType = desc.m_MeshType;
        SetRigSceneData(scene, &params);
        params.m_MeshId = desc.m_MeshId;
        params.m_DefaultAnimation = desc.m_DefaultAnimation;
        params.m_PoseCallback = RigPoseCallback;
        // Both callbacks get the component's address, so the record must stay where it is for as
        // long as the instance exists.
        params.m_PoseCBUserData1 = c;
        params.m_PoseCBUserData2 = 0;
        params.m_EventCallback = desc.m_EventCallback;
        params.m_EventCBUserData1 = c;
        params.m_EventCBUserData2 = 0;
        zvRig::Result r = zvRig::InstanceCreate(params);
        if (r != zvRig::RESULT_OK)
        {
            c->m_RigInstance = 0;
            ZV_LOG_ERROR("Failed to create a rig instance needed by %s: %d.", desc.m_TypeName, (int)r);
            if (r == zvRig::RESULT_ERROR_BUFFER_FULL)
                ZV_LOG_ERROR("Try increasing the %s value in game.project", desc.m_MaxCountKey);
            return false;
        }
        if (!CreateBoneInstances(c->m_Instance, scene, c->m_Transform, c->m_NodeInstances, scratch))
        {
            ZV_LOG_ERROR("Failed to create game objects for bones in %s. Consider increasing collection max "
                         "instances (collection.max_instances).",
                         desc.m_TypeName);
            // CreateBoneInstances has already removed its own objects; destroying the instance as
            // well leaves the component as it was before the call.
            DestroyRigInstance(context, c);
            return false;
        }
        // m_Enabled outlives the instance: a component disabled before a rebuild, or while it had
        // no rig, must not start running with the new one.
        if (!c->m_Enabled)
            zvRig::SetEnabled(c->m_RigInstance, false);
        return true;
    }

    // The instance goes first, so that no pose callback can write to bones already deleted. Both
    // steps accept having nothing to do, so this also suits a component whose rig was never built.
    void ReleaseRig(zvRig::HRigContext context, RigComponent* c)
    {
        DestroyRigInstance(context, c);
        DeleteBoneInstances(c->m_Instance, c->m_NodeInstances);
    }

    // Replaces instance and bones after a change of the scene or its parts. The new instance
    // starts with the mesh and animation in `desc`; anything to be kept from the old one must be
    // read before this call. If the build fails, the error is logged and the component is left
    // without a rig.
    void RebuildRig(zvRig::HRigContext context, RigComponent* c, const RigSceneResource* scene,
                    const RigInstanceDesc& desc, zvArray<zvGameObject::HInstance>& scratch)
    {
        ReleaseRig(context, c);
        c->m_ReHash = 1;
        BuildRig(context, c, scene, desc, scratch);
    }

    // Tells whether a reloaded `object` concerns a component, either as its own resource or as
    // something its scene uses.
    bool RigDependsOn(const void* resource, const RigSceneResource* scene, const void* object)
    {
        return resource == object || RigSceneUses(scene, object);
    }

    // Hands over the listener for one animation_done message and forgets it, so each listener is
    // told at most once. False means there is nothing to post: either the sender's URL could not
    // be built, which is logged and keeps the listener, or no listener was set.
    bool TakeAnimationListener(RigComponent* c, zvMessage::URL* sender, zvMessage::URL* receiver)
    {
        if (!GetComponentURL(c->m_Instance, c->m_ComponentIndex, sender))
        {
            ZV_LOG_ERROR("Could not send animation_done to listener because of incomplete component.");
            return false;
        }
        *receiver = c->m_Listener;
        c->m_Listener = zvMessage::URL();
        return zvMessage::IsSocketValid(receiver->m_Socket);
    }

    // The message id is the descriptor's name hash, and the descriptor itself travels as an
    // address, so it must still be valid when the message is handled.
    void PostAnimationDoneMessage(const zvMessage::URL& sender, const zvMessage::URL& receiver,
                                  const zvRSF::Descriptor* desc, const void* message, uint32_t size)
    {
        if (zvMessage::Post(&sender, &receiver, desc->m_NameHash, 0, (uintptr_t)desc, message, size, 0) !=
            zvMessage::RESULT_OK)
            ZV_LOG_ERROR("Could not send animation_done to listener.");
    }

    static const zvhash_t PROP_SKIN = zvHashString64("skin");
    static const zvhash_t PROP_ANIMATION = zvHashString64("animation");
    static const zvhash_t PROP_CURSOR = zvHashString64("cursor");
    static const zvhash_t PROP_PLAYBACK_RATE = zvHashString64("playback_rate");

    // Returns false when the message is neither "enable" nor "disable", so the caller can try its
    // other messages. The flag is stored even without an instance; BuildRig applies it later.
    bool OnRigEnableMessage(RigComponent* c, const zvMessage::Message* message)
    {
        bool enable;
        if (!ReadEnableMessage(message, &enable))
            return false;
        c->m_Enabled = enable;
        if (c->m_RigInstance)
            zvRig::SetEnabled(c->m_RigInstance, c->m_Enabled);
        return true;
    }

    void CancelRigAnimation(RigComponent* c)
    {
        if (c->m_RigInstance)
            zvRig::CancelAnimation(c->m_RigInstance);
    }

    void SetRigConstantMessage(RigComponent* c, zvRender::HMaterial material, const zvMessage::Message* message,
                               zvhash_t name_hash, const zvVectormath::Vector4& value)
    {
        // Overrides are part of what components are batched by, so a changed one calls for a new
        // batch key. A refused constant leaves the key as it is.
        if (SetConstantFromMessage(message, &c->m_RenderConstants, material, name_hash, value) ==
            zvGameObject::PROPERTY_RESULT_OK)
            c->m_ReHash = 1;
    }

    void ResetRigConstant(RigComponent* c, zvhash_t name_hash)
    {
        // Only an override that was really there changes the batch key.
        if (ClearRenderConstant(&c->m_RenderConstants, name_hash))
            c->m_ReHash = 1;
    }

    // The order of the checks decides the result: the material needs no rig and is answered first,
    // an unknown id is NOT_FOUND even without a rig, and a known id without a rig is
    // UNSUPPORTED_VALUE. `material` is the one passed in by the caller, not read from
    // c->m_Material.
    zvGameObject::PropertyResult GetRigProperty(const RigComponent* c, zvResource::HFactory factory,
                                                zvRender::HMaterial material, zvhash_t id,
                                                zvGameObject::PropertyDesc& out)
    {
        using zvGameObject::PropertyVar;
        if (id == PROP_MATERIAL)
            return GetResourceProperty(factory, material, out);
        if (id != PROP_SKIN && id != PROP_ANIMATION && id != PROP_CURSOR && id != PROP_PLAYBACK_RATE)
            return zvGameObject::PROPERTY_RESULT_NOT_FOUND;
        if (!c->m_RigInstance)
            return zvGameObject::PROPERTY_RESULT_UNSUPPORTED_VALUE;
        if (id == PROP_SKIN)
            out.m_Variant = PropertyVar(zvRig::GetMesh(c->m_RigInstance));
        else if (id == PROP_ANIMATION)
            out.m_Variant = PropertyVar(zvRig::GetAnimation(c->m_RigInstance));
        else if (id == PROP_CURSOR)
            out.m_Variant = PropertyVar(zvRig::GetCursor(c->m_RigInstance, true));
        else
            out.m_Variant = PropertyVar(zvRig::GetPlaybackRate(c->m_RigInstance));
        return zvGameObject::PROPERTY_RESULT_OK;
    }

    zvGameObject::PropertyResult SetRigProperty(RigComponent* c, zvResource::HFactory factory, zvhash_t id,
                                                const zvGameObject::PropertyVar& value, const char* type_name)
    {
        if (id == PROP_SKIN)
        {
            if (value.m_Type != zvGameObject::PROPERTY_TYPE_HASH)
                return zvGameObject::PROPERTY_RESULT_TYPE_MISMATCH;
            // A component without a rig has no skins, so it gives the same error as an unknown
            // name.
            if (!c->m_RigInstance || zvRig::SetMesh(c->m_RigInstance, value.m_Hash) != zvRig::RESULT_OK)
            {
                ZV_LOG_ERROR("Could not find skin '%s' on the %s.", zvHashReverseSafe64(value.m_Hash), type_name);
                return zvGameObject::PROPERTY_RESULT_UNSUPPORTED_VALUE;
            }
            return zvGameObject::PROPERTY_RESULT_OK;
        }
        if (id == PROP_CURSOR || id == PROP_PLAYBACK_RATE)
        {
            if (value.m_Type != zvGameObject::PROPERTY_TYPE_NUMBER)
                return zvGameObject::PROPERTY_RESULT_TYPE_MISMATCH;
            float number = (float)value.m_Number;
            bool cursor = id == PROP_CURSOR;
            // Starting from an error lets a missing rig and a non-finite number share the failure
            // path below. For example, 1e300 becomes infinity as a float, is never passed on, and
            // ends as UNSUPPORTED_VALUE.
            zvRig::Result r = zvRig::RESULT_ERROR;
            // An infinite or NaN value (also a double too large for a float) has no place on the timeline.
            if (c->m_RigInstance && isfinite(number))
                r = cursor ? zvRig::SetCursor(c->m_RigInstance, number, true)
                           : zvRig::SetPlaybackRate(c->m_RigInstance, number);
            if (r != zvRig::RESULT_OK)
            {
                ZV_LOG_ERROR("Could not set %s %f on the %s.", cursor ? "cursor" : "playback rate", number, type_name);
                return zvGameObject::PROPERTY_RESULT_UNSUPPORTED_VALUE;
            }
            return zvGameObject::PROPERTY_RESULT_OK;
        }
        if (id == PROP_MATERIAL)
        {
            // Changes the component's own material override, which works without a rig instance.
            // The material is part of the batch key, so success marks the key as stale.
            zvGameObject::PropertyResult r = SetResourceProperty(factory, value, MATERIAL_EXT_HASH, (void**)&c->m_Material);
            if (r == zvGameObject::PROPERTY_RESULT_OK)
                c->m_ReHash = 1;
            return r;
        }
        // "animation" also ends here: GetRigProperty can read it, but it cannot be set as a
        // property through this function.
        return zvGameObject::PROPERTY_RESULT_NOT_FOUND;
    }

    zvGameObject::PropertyResult GetRigConstant(RigComponent* c, zvRender::HMaterial material, zvhash_t id,
                                                zvGameObject::PropertyDesc& out)
    {
        // The false asks for no pointer into the override, so changes come in through
        // SetRigConstant, which also marks the batch key as stale.
        return GetComponentConstant(&c->m_RenderConstants, material, id, out, false);
    }

    zvGameObject::PropertyResult SetRigConstant(RigComponent* c, zvRender::HMaterial material, zvhash_t id,
                                                const zvGameObject::PropertyVar& value)
    {
        zvGameObject::PropertyResult r = SetComponentConstant(&c->m_RenderConstants, material, id, value);
        if (r == zvGameObject::PROPERTY_RESULT_OK)
            c->m_ReHash = 1;
        return r;
    }
}
