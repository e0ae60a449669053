// Spine nodes: a node that owns a rig instance in the scene's rig context, optionally with the
// skeleton's bones mirrored as child nodes that follow the pose, and the spine functions of the gui
// Lua module.
#include "gui/gui_private.h"

#include <assert.h>

#include "gui/gui_playback.h"
#include "rig/rig.h"
#include "zvlib/vmath.h"
#include "zvsdk/script/script.h"

namespace zvGui
{
    // Binds gui nodes to rig instances made from registered spine scenes and keeps three things in
    // step for each node: the instance, its optional bone nodes and its entry in the scene's list
    // of spine animations. The rig pushes poses through SpinePoseCallback, which writes them to
    // the bone nodes in walk order, and pushes completion and keyframe events through
    // RigEventCallback, which finds the play's callback and data in the entry. Binding, rebinding
    // and reloading therefore follow a fixed order around destroying the old instance. The Lua
    // functions at the end check arguments and call the node functions above them.
    static const uint16_t ROOT_BONE_PARENT = 0xffff;

    // Registers rig data under the hash of its name. A name that is already registered is refused
    // with the same result as a full table, so replacing a scene needs RemoveSpineScene first.
    Result AddSpineScene(HScene scene, const char* name, void* spine_scene)
    {
        zvhash_t hash = zvHashString64(name);
        if (scene->m_SpineScenes.Full() || scene->m_SpineScenes.Get(hash))
            return RESULT_OUT_OF_RESOURCES;
        scene->m_SpineScenes.Put(hash, spine_scene);
        // Nodes may have been given this scene's hash before the scene was registered, or have
        // kept it through a removal, so their pointers are filled in now. No rig instance is made
        // here.
        for (uint32_t i = 0; i < scene->m_Nodes.Size(); ++i)
        {
            Node& n = scene->m_Nodes[i].m_Node;
            if (n.m_SpineSceneHash == hash)
                n.m_SpineScene = spine_scene;
        }
        return RESULT_OK;
    }

    // The name must be registered, or the assert fires. Nodes lose only the pointer and keep the
    // hash, which lets a later AddSpineScene under the same name reconnect them. Their rig
    // instances are left alone.
    void RemoveSpineScene(HScene scene, const char* name)
    {
        zvhash_t hash = zvHashString64(name);
        assert(scene->m_SpineScenes.Get(hash));
        scene->m_SpineScenes.Erase(hash);
        for (uint32_t i = 0; i < scene->m_Nodes.Size(); ++i)
        {
            Node& n = scene->m_Nodes[i].m_Node;
            if (n.m_SpineSceneHash == hash)
                n.m_SpineScene = 0;
        }
    }

    zvRig::RigContext* GetRigContext(HScene scene)
    {
        assert(scene != 0x0);
        return scene->m_RigContext;
    }

    static zvRig::HRigInstance Rig(HScene scene, HNode node)
    {
        // Returns null for a node that has no instance, so callers test the result before they
        // pass it to the rig.
        return (zvRig::HRigInstance)GetNode(scene, node)->m_Node.m_RigInstance;
    }

    // ---- Bone nodes ----------------------------------------------------------------------------------

    // Walks the bone nodes under `index` depth-first in child order, bone k = *k; skips other nodes with
    // their subtrees. Stops when visit returns true.
    template <typename Visit>
    static bool WalkBones(HScene scene, uint16_t index, uint32_t* k, Visit& visit)
    {
        while (index != INVALID_INDEX)
        {
            InternalNode* child = &scene->m_Nodes[index];
            // The next sibling is read before the child is visited, and `index` then drives the
            // loop, so siblings are handled by iteration and only depth costs recursion.
            index = child->m_NextIndex;
            // A node that is not a bone uses up no number. Without this skip, a box hung below a
            // bone by a script would shift each later bone to the wrong pose entry.
            if (!child->m_Node.m_IsBone)
                continue;
            if (visit(child, *k))
                return true;
            // The counter is shared by the whole recursion, which gives pre-order numbers. With
            // root A, its children B and D, and C below B, the visits are A=0, B=1, C=2, D=3. A
            // skeleton must list its bones in that same order for number k to mean bone k.
            ++*k;
            if (WalkBones(scene, child->m_ChildHead, k, visit))
                return true;
        }
        return false;
    }

    // Visitor for WalkBones that copies pose entry k into the k-th bone node as its local
    // position, rotation and scale.
    struct SetBoneTransforms
    {
        // Borrowed from the rig instance for the length of one walk.
        const zvArray<zvTransform::Transform>* m_Pose;
        bool operator()(InternalNode* bone, uint32_t k)
        {
            // More bone nodes than pose entries ends the walk; the remaining nodes keep the
            // transforms they have.
            if (k >= m_Pose->Size())
                return true;
            const zvTransform::Transform& t = (*m_Pose)[k];
            Node& n = bone->m_Node;
            // Only x, y and z come from the pose. The w component of each property is carried
            // over, here and for rotation and scale below.
            n.m_Properties[PROPERTY_POSITION] = Vector4(t.GetTranslation(), n.m_Properties[PROPERTY_POSITION].getW());
            zvVectormath::Quat r = t.GetRotation();
            // The pose holds quaternions while the node property holds Euler angles, so the
            // rotation is converted on each pose update.
            n.m_Properties[PROPERTY_ROTATION] =
                Vector4(zvVMath::QuatToEuler(r.getX(), r.getY(), r.getZ(), r.getW()), n.m_Properties[PROPERTY_ROTATION].getW());
            n.m_Properties[PROPERTY_SCALE] = Vector4(t.GetScale(), n.m_Properties[PROPERTY_SCALE].getW());
            // The properties are written directly, so the node has to be flagged for its local
            // transform to be worked out again.
            n.m_DirtyLocal = 1;
            return false;
        }
    };

    // Called by the rig when an instance has a new pose, and directly by the binding and
    // rebuilding code once the bone nodes exist.
    static void SpinePoseCallback(void* userdata1, void* userdata2)
    {
        HScene scene = (HScene)userdata1;
        // The user data carries the node's handle as an integer, not a pointer, so a node that has
        // since been deleted is caught by the validity check instead of being dereferenced.
        HNode node = (HNode)(uintptr_t)userdata2;
        if (!IsNodeValid(scene, node))
            return;
        InternalNode* n = GetNode(scene, node);
        // The forced pose at creation runs before the node holds its instance.
        if (!n->m_Node.m_RigInstance)
            return;
        zvArray<zvTransform::Transform>* pose = zvRig::GetPose((zvRig::HRigInstance)n->m_Node.m_RigInstance);
        if (!pose)
            return;
        SetBoneTransforms visit = { pose };
        uint32_t k = 0;
        WalkBones(scene, n->m_ChildHead, &k, visit);
    }

    // Visitor for WalkBones that stops at the bone node with a given walk number.
    struct FindBoneChildNode
    {
        uint32_t      m_Wanted;
        // Stays null when the walk ends before it reaches m_Wanted, for example on a node bound
        // without bone nodes.
        InternalNode* m_Found;
        bool operator()(InternalNode* bone, uint32_t k)
        {
            if (k != m_Wanted)
                return false;
            m_Found = bone;
            return true;
        }
    };

    static bool FetchRigData(HScene scene, zvhash_t spine_scene_id, RigSceneDataDesc* desc)
    {
        // Cleared first, so that on an early return the caller sees null pointers in the
        // description rather than stack garbage.
        memset(desc, 0, sizeof(*desc));
        void** spine_scene = scene->m_SpineScenes.Get(spine_scene_id);
        if (!scene->m_FetchRigSceneDataCallback || !spine_scene)
            return false;
        return scene->m_FetchRigSceneDataCallback(*spine_scene, spine_scene_id, desc);
    }

    // Finds the bone's index in the skeleton by id, then the bone node with that walk number.
    // Returns 0 if the rig data can't be fetched, the id is unknown or the node has no such bone
    // node. It relies on the walk order matching the skeleton's bone order, and does not read
    // m_BoneId.
    HNode GetNodeSpineBone(HScene scene, HNode node, zvhash_t bone_id)
    {
        InternalNode* n = GetNode(scene, node);
        RigSceneDataDesc desc;
        if (!FetchRigData(scene, n->m_Node.m_SpineSceneHash, &desc) || !desc.m_Skeleton)
            return 0;
        const zvRigRSF::Skeleton* skeleton = (const zvRigRSF::Skeleton*)desc.m_Skeleton;
        // Marks "not found"; index 0 can't serve for that because it is the first bone. With
        // duplicate ids the first match wins.
        uint32_t bone = 0xffffffff;
        for (uint32_t i = 0; i < skeleton->m_Bones.m_Count; ++i)
        {
            if (skeleton->m_Bones.m_Data[i].m_Id == bone_id)
            {
                bone = i;
                break;
            }
        }
        if (bone == 0xffffffff)
            return 0;
        FindBoneChildNode visit = { bone, 0 };
        uint32_t k = 0;
        WalkBones(scene, n->m_ChildHead, &k, visit);
        return visit.m_Found ? GetNodeHandle(visit.m_Found) : 0;
    }

    // ---- Binding a spine scene -----------------------------------------------------------------------

    static void DestroyRig(HScene scene, Node& node)
    {
        // The node must hold an instance; callers check that first.
        zvRig::InstanceDestroyParams destroy;
        destroy.m_Context = scene->m_RigContext;
        destroy.m_Instance = (zvRig::HRigInstance)node.m_RigInstance;
        zvRig::InstanceDestroy(destroy);
        // A null instance is what the rest of this code reads as "nothing to drive", including the
        // pose callback and the getters.
        node.m_RigInstance = 0;
    }

    // Deletes all children, whether bone nodes or not. The head is read afresh in each round
    // because every deletion changes the list.
    static void DeleteChildren(HScene scene, InternalNode* n)
    {
        while (n->m_ChildHead != INVALID_INDEX)
            DeleteNode(scene, GetNodeHandle(&scene->m_Nodes[n->m_ChildHead]), true);
    }

    // Declared early because NewRig installs it, while its body needs the animation entries
    // introduced further down.
    static void RigEventCallback(zvRig::RigEventType type, void* event_data, void* userdata1, void* userdata2);

    // A rig instance over `desc` whose pose callback writes the node's bone nodes.
    static zvRig::Result NewRig(HScene scene, HNode node, const RigSceneDataDesc& desc, zvhash_t skin_id,
                                zvhash_t default_animation_id, zvRig::HRigInstance* out)
    {
        zvRig::InstanceCreateParams params;
        params.m_Context = scene->m_RigContext;
        params.m_Instance = out;
        params.m_PoseCallback = SpinePoseCallback;
        params.m_PoseCBUserData1 = scene;
        // The handle is passed by value, in the form SpinePoseCallback turns back into a node.
        params.m_PoseCBUserData2 = (void*)(uintptr_t)node;
        params.m_EventCallback = RigEventCallback;
        params.m_EventCBUserData1 = scene;
        // No animation entry exists yet. RigEventCallback ignores events with a null entry, and
        // PlayNodeSpineAnim installs the real one.
        params.m_EventCBUserData2 = 0;
        params.m_BindPose = (const zvArray<zvRig::RigBone>*)desc.m_BindPose;
        params.m_Skeleton = (const zvRigRSF::Skeleton*)desc.m_Skeleton;
        params.m_MeshSet = (const zvRigRSF::MeshSet*)desc.m_MeshSet;
        params.m_AnimationSet = (const zvRigRSF::AnimationSet*)desc.m_AnimationSet;
        params.m_PoseIdxToInfluence = (const zvArray<uint32_t>*)desc.m_PoseIdxToInfluence;
        params.m_TrackIdxToPose = (const zvArray<uint32_t>*)desc.m_TrackIdxToPose;
        params.m_MeshId = skin_id;
        params.m_DefaultAnimation = default_animation_id;
        // Makes the instance pose itself during creation, before the caller can store it in the
        // node. SpinePoseCallback returns early for that call, which is why the callers run it
        // again by hand later.
        params.m_ForceAnimatePose = true;
        return zvRig::InstanceCreate(params);
    }

    static void SetSpineTexture(Node& node, const RigSceneDataDesc& desc)
    {
        // A texture set takes precedence over a plain texture. The type has to change together
        // with the pointer, since it tells how m_Texture is to be read.
        if (desc.m_TextureSet)
        {
            node.m_TextureType = NODE_TEXTURE_TYPE_TEXTURE_SET;
            node.m_Texture = desc.m_TextureSet;
        }
        else
        {
            node.m_TextureType = NODE_TEXTURE_TYPE_TEXTURE;
            node.m_Texture = desc.m_Texture;
        }
    }

    // A part of the rig data reloaded alone passed its own check, not the one against the other parts
    // that its spine scene ran when it loaded (the owner's record of that check spares the scan until a
    // part is reloaded).
    static bool RigDataFits(const RigSceneDataDesc& desc)
    {
        // The version list goes along with the check record, so the outcome recorded for one
        // combination of parts is not taken for another.
        return zvRig::CheckRigSet((zvRig::RigSetCheck*)desc.m_PartsCheck, (const zvRigRSF::Skeleton*)desc.m_Skeleton,
                                  (const zvRigRSF::MeshSet*)desc.m_MeshSet,
                                  (const zvRigRSF::AnimationSet*)desc.m_AnimationSet,
                                  desc.m_PartVersions) == zvRig::RESULT_OK;
    }

    // Leaves a spine node without a rig instance until a reload of its rig data that fits, which makes
    // one with this skin and playback (and bone nodes when `bones`).
    static void LoseRig(Node& node, zvhash_t skin, const zvRig::PlaybackState& playback, bool bones)
    {
        // Only records state and destroys nothing: the callers have already released any instance,
        // so m_RigLost is set on nodes whose m_RigInstance is null.
        ZV_LOG_ERROR("The spine node could not follow the reload of its rig data; it shows nothing until a "
                     "reload that fits.");
        node.m_RigLost = 1;
        // Needed for a node whose bone nodes were never laid out. Where they already exist they
        // stay in the tree, and RebuildSpineNode finds them by walking.
        node.m_LostBones = bones;
        node.m_LostSkin = skin;
        node.m_LostPlayback = playback;
    }

    static HNode NewBoneNode(HScene scene, HNode node, const Vector3& translation, zvhash_t bone_id)
    {
        // The zero size gives the bone node no area of its own; it serves as a transform that
        // other nodes can hang below.
        HNode bone = NewNode(scene, Point3(translation), Vector3(0.0f), NODE_TYPE_BOX);
        if (!bone)
            return 0;
        Node& b = GetNode(scene, bone)->m_Node;
        // The bone takes over the spine node's adjust mode, so that both are adjusted to the
        // screen in the same way.
        b.m_AdjustMode = GetNode(scene, node)->m_Node.m_AdjustMode;
        b.m_IsBone = 1;
        b.m_BoneId = bone_id;
        return bone;
    }

    // The node bone i of the spine node `node` hangs on: the node of its parent bone, `node` for the root.
    static HNode ParentBoneNode(const zvRigRSF::Skeleton* skeleton, uint32_t i, HNode node, const zvArray<uint32_t>& bones)
    {
        // Handles in `bones` are filled in ascending order, so only a parent with a smaller index
        // can be looked up. For i = 2 a parent of 1 gives bones[1], while a parent of 5 or
        // ROOT_BONE_PARENT falls back to the spine node itself.
        uint32_t parent = skeleton->m_Bones.m_Data[i].m_Parent;
        return (i == 0 || parent == ROOT_BONE_PARENT || parent >= i) ? node : (HNode)bones[parent];
    }

    // Lays out the bone nodes of `node` for `skeleton`, given the bone nodes it has (`old`, in walk
    // order). Bone i takes the first node of `old` that stands for a bone of its id, with its handle, id
    // and what hangs below it, or else a new node at its bind-pose translation; nodes of `old` that no bone
    // takes are deleted with their subtrees. Each bone node stands below its parent bone's node (bone 0
    // below `node`), siblings in bone order, as the pose walk reads them. False, with nothing changed,
    // when the node pool has no room for the new nodes.
    static bool LayBoneNodes(HScene scene, HNode node, const zvRigRSF::Skeleton* skeleton,
                             const zvArray<zvRig::RigBone>& bind_pose, const zvArray<uint32_t>& old)
    {
        // No skeleton counts as zero bones, which makes every node in `old` surplus and deletes
        // it.
        uint32_t count = skeleton ? skeleton->m_Bones.m_Count : 0;
        // A scratch array shared through the context and overwritten by each call, so its contents
        // mean nothing once this function returns.
        zvArray<uint32_t>& bones = scene->m_Context->m_ScratchBoneNodes;
        if (bones.Capacity() < count)
            bones.SetCapacity(count);
        bones.SetSize(count);
        // One flag per old node. It keeps two bones with the same id from claiming the same node
        // and later marks which nodes are surplus.
        zvArray<uint8_t> taken;
        if (!old.Empty())
        {
            taken.SetCapacity(old.Size());
            taken.SetSize(old.Size());
            memset(taken.Begin(), 0, old.Size());
        }
        uint32_t missing = 0;
        bool unchanged = count == old.Size();
        // Matching pass, which changes no node. With old ids A, B, C and a new skeleton A, C, D,
        // the result is bones = {old A, old C, 0}, missing = 1, and B left untaken.
        for (uint32_t i = 0; i < count; ++i)
        {
            const zvRigRSF::Bone& b = skeleton->m_Bones.m_Data[i];
            bones[i] = 0;
            for (uint32_t j = 0; j < old.Size() && !bones[i]; ++j)
            {
                if (!taken[j] && GetNode(scene, old[j])->m_Node.m_BoneId == b.m_Id)
                {
                    taken[j] = 1;
                    bones[i] = old[j];
                }
            }
            missing += bones[i] == 0;
            // The order of the tests matters. `unchanged` starts false when the counts differ, so
            // old[i] is read only within bounds; and a parent without a node has already made it
            // false, so the parent lookup never meets a zero handle.
            unchanged = unchanged && bones[i] == old[i] &&
                        GetNode(scene, bones[i])->m_ParentIndex ==
                            GetNode(scene, ParentBoneNode(skeleton, i, node, bones))->m_Index;
        }
        // The usual case when only meshes or animations were reloaded: the tree is left as it is,
        // and so is the order of any other children among the bones.
        if (unchanged)
            return true;
        // Every bone needs a node: a pool too small for the skeleton leaves no half-made spine node.
        if (scene->m_NodePool.Remaining() < missing)
        {
            // Slots held by surplus nodes don't count as room, because those nodes are deleted
            // only at the end.
            ZV_LOG_ERROR("Could not create the bone nodes of the spine node, the node buffer is full (%d).",
                         scene->m_NodePool.Capacity());
            return false;
        }
        // Works in ascending bone order, so a parent's node exists before its children are
        // attached and siblings are appended in bone order.
        for (uint32_t i = 0; i < count; ++i)
        {
            if (bones[i])
            {
                // Out and in again: to the end of its parent's children, after the bones before it.
                SetNodeParent(scene, bones[i], 0, false);
            }
            else
            {
                // The bind-pose translation is only a starting value; the callers run
                // SpinePoseCallback afterwards to write the full pose.
                bones[i] = NewBoneNode(scene, node, bind_pose[i].m_LocalToParent.GetTranslation(),
                                       skeleton->m_Bones.m_Data[i].m_Id);
                if (!bones[i])
                    return false;
            }
            SetNodeParent(scene, bones[i], ParentBoneNode(skeleton, i, node, bones), false);
        }
        // A node below another one that goes is gone with it already.
        for (uint32_t j = 0; j < old.Size(); ++j)
        {
            // Deletion comes after all kept nodes have been moved. If C used to hang below B and
            // only B goes, C already has its new parent here and is not deleted along with B.
            if (!taken[j] && IsNodeValid(scene, old[j]))
                DeleteNode(scene, old[j], true);
        }
        return true;
    }

    // Binds or rebinds a spine node. An earlier binding is torn down first, so a failure after
    // that point leaves the node without an instance and without its old children. The node keeps
    // the new scene's hash even when the call fails.
    Result SetNodeSpineScene(HScene scene, HNode node, zvhash_t spine_scene_id, zvhash_t skin_id,
                             zvhash_t default_animation_id, bool generate_bones)
    {
        InternalNode* n = GetNode(scene, node);
        if (n->m_Node.m_NodeType != NODE_TYPE_SPINE)
            return RESULT_INVAL_ERROR;
        n->m_Node.m_SpineSceneHash = spine_scene_id;
        // A node that a reload left without its rig instance is bound as much as one that has it.
        if (n->m_Node.m_RigInstance || n->m_Node.m_RigLost)
        {
            // Rebinding overrides the argument: a node that was bound before gets bone nodes even
            // if the caller passed false, as LuaSetSpineScene does.
            generate_bones = true;
            n->m_Node.m_RigLost = 0;
            n->m_Node.m_LostBones = 0;
            // The old instance's events point at this node's animation entry.
            ReleaseSpineAnimation(scene, node);
            // Comes after the animation entry is released, which still needs the old instance to
            // reset its event callback, and before that instance is destroyed. Children a script
            // attached to the old bones go too.
            DeleteChildren(scene, n);
            if (n->m_Node.m_RigInstance)
                DestroyRig(scene, n->m_Node);
        }

        RigSceneDataDesc desc;
        // FetchRigData makes the same test itself. It is repeated here so that an unregistered
        // scene and a failed fetch get different messages.
        void** spine_scene = scene->m_SpineScenes.Get(spine_scene_id);
        if (!scene->m_FetchRigSceneDataCallback || !spine_scene)
        {
            ZV_LOG_ERROR("Could not create the node, no spine data available.");
            return RESULT_DATA_ERROR;
        }
        if (!FetchRigData(scene, spine_scene_id, &desc))
        {
            ZV_LOG_ERROR("Could not create the node, failed to get spine data.");
            return RESULT_DATA_ERROR;
        }
        // Bound while a part reloaded alone does not fit the others: the node waits, as the nodes bound
        // before that reload do, for a reload that fits; no instance may skin over such parts.
        if (!RigDataFits(desc))
        {
            // Left zeroed when there is no default animation, so the later rebuild has nothing to
            // start.
            zvRig::PlaybackState playback = {};
            if (default_animation_id != 0 && default_animation_id != zvHashString64(""))
            {
                // What the instance would have played from its creation on.
                playback.m_AnimationId = default_animation_id;
                playback.m_PlaybackRate = 1.0f;
                playback.m_Playback = zvRig::PLAYBACK_LOOP_FORWARD;
                playback.m_Playing = true;
            }
            LoseRig(n->m_Node, skin_id, playback, generate_bones);
            // Reported as success, so LuaNewSpineNode keeps the node. RebuildSpineNodes picks it
            // up through m_RigLost when a reload fits.
            return RESULT_OK;
        }

        zvRig::HRigInstance instance = 0;
        zvRig::Result rr = NewRig(scene, node, desc, skin_id, default_animation_id, &instance);
        if (rr != zvRig::RESULT_OK)
        {
            if (rr == zvRig::RESULT_ERROR_BUFFER_FULL)
                ZV_LOG_ERROR("Try increasing the gui.max_spine_count value in game.project");
            else
                ZV_LOG_ERROR("Could not create the node, failed to create rig instance: %d.", (int)rr);
            return RESULT_DATA_ERROR;
        }
        // Re-read: the node array never moves, but stay on the safe side of the pose callback.
        n = GetNode(scene, node);
        // From here on the pose callback acts on this node, so the instance is stored before
        // SpinePoseCallback is called below.
        n->m_Node.m_RigInstance = instance;
        SetSpineTexture(n->m_Node, desc);

        if (!generate_bones || !desc.m_Skeleton || !desc.m_BindPose)
            return RESULT_OK;
        // An empty list of old nodes makes LayBoneNodes create a node for every bone.
        zvArray<uint32_t> none;
        if (!LayBoneNodes(scene, node, (const zvRigRSF::Skeleton*)desc.m_Skeleton,
                          *(const zvArray<zvRig::RigBone>*)desc.m_BindPose, none))
        {
            // Undoes the binding completely, so that no instance is left animating a node with
            // only some of its bones.
            DeleteChildren(scene, GetNode(scene, node));
            DestroyRig(scene, GetNode(scene, node)->m_Node);
            return RESULT_OUT_OF_RESOURCES;
        }
        // Bone nodes start at the forced pose, not only at their bind pose.
        SpinePoseCallback(scene, (void*)(uintptr_t)node);
        return RESULT_OK;
    }

    Result SetNodeSpineScene(HScene scene, HNode node, const char* spine_scene_id, zvhash_t skin_id,
                             zvhash_t default_animation_id, bool generate_bones)
    {
        // The name is hashed the same way as in AddSpineScene, so both forms find the same
        // registered scene.
        return SetNodeSpineScene(scene, node, zvHashString64(spine_scene_id), skin_id, default_animation_id,
                                 generate_bones);
    }

    // Gives 0 for a node of another type, unlike GetNodeSpineSceneId, which returns the stored
    // hash whatever the type.
    zvhash_t GetNodeSpineScene(HScene scene, HNode node)
    {
        InternalNode* n = GetNode(scene, node);
        return n->m_Node.m_NodeType == NODE_TYPE_SPINE ? n->m_Node.m_SpineSceneHash : 0;
    }

    zvhash_t GetNodeSpineSceneId(HScene scene, HNode node) { return GetNode(scene, node)->m_Node.m_SpineSceneHash; }
    void* GetNodeRigInstance(HScene scene, HNode node) { return GetNode(scene, node)->m_Node.m_RigInstance; }

    // A node without an instance, including one waiting for a reload that fits, gets
    // RESULT_INVAL_ERROR, the same as an unknown skin.
    Result SetNodeSpineSkin(HScene scene, HNode node, zvhash_t skin_id)
    {
        zvRig::HRigInstance rig = Rig(scene, node);
        return rig && zvRig::SetMesh(rig, skin_id) == zvRig::RESULT_OK ? RESULT_OK : RESULT_INVAL_ERROR;
    }

    zvhash_t GetNodeSpineSkin(HScene scene, HNode node)
    {
        zvRig::HRigInstance rig = Rig(scene, node);
        return rig ? zvRig::GetMesh(rig) : 0;
    }

    Result SetNodeSpineSkinSlot(HScene scene, HNode node, zvhash_t skin_id, zvhash_t slot_id)
    {
        zvRig::HRigInstance rig = Rig(scene, node);
        return rig && zvRig::SetMeshSlot(rig, skin_id, slot_id) == zvRig::RESULT_OK ? RESULT_OK : RESULT_INVAL_ERROR;
    }

    // ---- Animations ----------------------------------------------------------------------------------

    static SpineAnimation* FindSpineAnimation(HScene scene, HNode node)
    {
        // A linear search by handle. Released entries have m_Node set to 0, so searching for node
        // 0 finds a slot that can be used again.
        for (uint32_t i = 0; i < scene->m_SpineAnimations.Size(); ++i)
        {
            if (scene->m_SpineAnimations[i].m_Node == node)
                return &scene->m_SpineAnimations[i];
        }
        return 0;
    }

    // Ends what the entry holds: a completion callback runs unfinished (its owner releases its data),
    // an owned reference is released.
    static void EndSpineAnimationEntry(HScene scene, SpineAnimation* entry)
    {
        // Everything is copied out and the entry cleared before the callback runs. The callback
        // can run script code that plays on the same node, and it must find an empty entry rather
        // than data that is about to be released.
        AnimationComplete callback = entry->m_AnimationComplete;
        void* userdata1 = entry->m_Userdata1;
        void* userdata2 = entry->m_Userdata2;
        int owned = entry->m_OwnedRef;
        HNode node = entry->m_Node;
        entry->m_AnimationComplete = 0;
        entry->m_Userdata1 = 0;
        entry->m_Userdata2 = 0;
        entry->m_OwnedRef = LUA_NOREF;
        if (callback)
            callback(scene, node, false, userdata1, userdata2);
        // The reference lives in the scene's context table, not in the registry itself, so the
        // table is pushed for the release and popped again to leave the Lua stack level.
        if (owned != LUA_NOREF)
        {
            lua_State* L = scene->m_Context->m_LuaState;
            lua_rawgeti(L, LUA_REGISTRYINDEX, scene->m_ContextTableReference);
            zvScript::Unref(L, -1, owned);
            lua_pop(L, 1);
        }
    }

    // Ends the node's entry if there is one; calling it for a node that never played does nothing.
    void ReleaseSpineAnimation(HScene scene, HNode node)
    {
        SpineAnimation* entry = FindSpineAnimation(scene, node);
        if (!entry)
            return;
        EndSpineAnimationEntry(scene, entry);
        // Frees the slot without moving other entries. Rig instances hold pointers into this array
        // as event user data, so closing the gap would make them point at another node's entry.
        entry->m_Node = 0;
        // The low 16 bits of a handle are the node's slot: handle 0x00030005 gives slot 5.
        InternalNode* n = &scene->m_Nodes[node & 0xffff];
        // Takes the entry out of the instance's event data. The slot may go to another node next,
        // which would otherwise receive this instance's events.
        if (n->m_Node.m_RigInstance)
            zvRig::SetEventCallback((zvRig::HRigInstance)n->m_Node.m_RigInstance, RigEventCallback, scene, 0);
    }

    // Hands a context-table reference to the node's current play. It must follow a successful
    // PlayNodeSpineAnim, which creates the entry and resets m_OwnedRef.
    void SetSpineAnimationOwnedRef(HScene scene, HNode node, int ref)
    {
        SpineAnimation* entry = FindSpineAnimation(scene, node);
        assert(entry && entry->m_OwnedRef == LUA_NOREF);
        entry->m_OwnedRef = ref;
    }

    uint32_t GetSpineAnimationCount(HScene scene)
    {
        uint32_t count = 0;
        // Adds 1 for each entry in use; released slots stay in the array and count as 0.
        for (uint32_t i = 0; i < scene->m_SpineAnimations.Size(); ++i)
            count += scene->m_SpineAnimations[i].m_Node != 0;
        return count;
    }

    static void RigEventCallback(zvRig::RigEventType type, void* event_data, void* userdata1, void* userdata2)
    {
        HScene scene = (HScene)userdata1;
        SpineAnimation* entry = (SpineAnimation*)userdata2;
        // Covers instances that have not played yet or whose entry was released.
        if (!scene || !entry || !entry->m_Node)
            return;
        if (type == zvRig::RIG_EVENT_TYPE_COMPLETED)
        {
            AnimationComplete callback = entry->m_AnimationComplete;
            void* userdata1_ = entry->m_Userdata1;
            void* userdata2_ = entry->m_Userdata2;
            // The callback runs once: it owns its data from here on.
            entry->m_AnimationComplete = 0;
            entry->m_Userdata1 = 0;
            // With an owned reference, m_Userdata2 stays because keyframe events still pass it on
            // after a completion. Without one, the callback now owns that value and the entry must
            // not hand it out again.
            if (entry->m_OwnedRef == LUA_NOREF)
                entry->m_Userdata2 = 0;
            // Comes last because the callback may start a new play on this node, which refills
            // this very entry. Clearing fields afterwards would wipe out the new play's data.
            if (callback)
                callback(scene, entry->m_Node, true, userdata1_, userdata2_);
        }
        else if (type == zvRig::RIG_EVENT_TYPE_KEYFRAME)
        {
            // m_Userdata2 identifies the node to the receiver; for plays started from Lua it is
            // the reference PlaySpine made.
            if (scene->m_RigEventDataCallback)
                scene->m_RigEventDataCallback(scene, entry->m_Userdata2, event_data);
        }
    }

    // Starts the animation and ties callback and user data to the node's entry. On any result
    // other than RESULT_OK the new callback and data are not stored, so they remain the caller's
    // to release.
    Result PlayNodeSpineAnim(HScene scene, HNode node, zvhash_t animation_id, Playback playback, float blend_duration,
                             float offset, float playback_rate, AnimationComplete callback, void* userdata1,
                             void* userdata2)
    {
        InternalNode* n = GetNode(scene, node);
        if (n->m_Node.m_NodeType != NODE_TYPE_SPINE)
            return RESULT_WRONG_TYPE;
        zvRig::HRigInstance rig = (zvRig::HRigInstance)n->m_Node.m_RigInstance;
        // The rig is asked before the entry is touched, so an unknown animation leaves the earlier
        // play's callback and references in place.
        if (!rig || zvRig::PlayAnimation(rig, animation_id, ToRigPlayback(playback), blend_duration, offset,
                                         playback_rate) != zvRig::RESULT_OK)
            return RESULT_INVAL_ERROR;
        // A node has at most one entry. An earlier play's callback gets `false` through
        // EndSpineAnimationEntry, and then the same entry is filled again.
        SpineAnimation* entry = FindSpineAnimation(scene, node);
        if (entry)
        {
            // The earlier play's callback is never called; what it holds is released.
            EndSpineAnimationEntry(scene, entry);
        }
        else
        {
            // Released slots are used before the array grows.
            entry = FindSpineAnimation(scene, 0);
            if (!entry)
            {
                if (scene->m_SpineAnimations.Full())
                {
                    ZV_LOG_WARNING("Out of animation resources (%d)", scene->m_SpineAnimations.Size());
                    return RESULT_INVAL_ERROR;
                }
                // Grows only within the fixed capacity, so the entries don't move and the pointers
                // held by rig instances stay good.
                scene->m_SpineAnimations.SetSize(scene->m_SpineAnimations.Size() + 1);
                entry = &scene->m_SpineAnimations.Back();
            }
        }
        entry->m_Node = node;
        entry->m_AnimationComplete = callback;
        entry->m_EventDataCallback = 0;
        // userdata1 matters only to the completion callback, whereas userdata2 is kept even
        // without one because keyframe events deliver it.
        entry->m_Userdata1 = callback ? userdata1 : 0;
        entry->m_Userdata2 = userdata2;
        entry->m_OwnedRef = LUA_NOREF;
        // From now on the instance's events arrive with this entry.
        zvRig::SetEventCallback(rig, RigEventCallback, scene, entry);
        return RESULT_OK;
    }

    Result CancelNodeSpineAnim(HScene scene, HNode node)
    {
        InternalNode* n = GetNode(scene, node);
        if (n->m_Node.m_NodeType != NODE_TYPE_SPINE)
            return RESULT_WRONG_TYPE;
        zvRig::HRigInstance rig = (zvRig::HRigInstance)n->m_Node.m_RigInstance;
        // Stops the rig only. The entry keeps its callback and references until the next play on
        // the node or ReleaseSpineAnimation ends them.
        return rig && zvRig::CancelAnimation(rig) == zvRig::RESULT_OK ? RESULT_OK : RESULT_INVAL_ERROR;
    }

    zvhash_t GetNodeSpineAnimation(HScene scene, HNode node)
    {
        InternalNode* n = GetNode(scene, node);
        if (n->m_Node.m_NodeType != NODE_TYPE_SPINE)
        {
            ZV_LOG_ERROR("Can only get animation for spine node");
            return 0;
        }
        zvRig::HRigInstance rig = (zvRig::HRigInstance)n->m_Node.m_RigInstance;
        // 0 stands for a node without an instance, and is also what a node of the wrong type
        // returns after the logged error.
        return rig ? zvRig::GetAnimation(rig) : 0;
    }

    Result SetNodeSpineCursor(HScene scene, HNode node, float cursor)
    {
        InternalNode* n = GetNode(scene, node);
        if (n->m_Node.m_NodeType != NODE_TYPE_SPINE)
            return RESULT_WRONG_TYPE;
        zvRig::HRigInstance rig = (zvRig::HRigInstance)n->m_Node.m_RigInstance;
        return rig && zvRig::SetCursor(rig, cursor, true) == zvRig::RESULT_OK ? RESULT_OK : RESULT_INVAL_ERROR;
    }

    float GetNodeSpineCursor(HScene scene, HNode node)
    {
        InternalNode* n = GetNode(scene, node);
        if (n->m_Node.m_NodeType != NODE_TYPE_SPINE)
        {
            ZV_LOG_ERROR("Can only get cursor for spine node");
            return 0.0f;
        }
        zvRig::HRigInstance rig = (zvRig::HRigInstance)n->m_Node.m_RigInstance;
        // A spine node without an instance reads as 0 with no message; only a wrong node type is
        // logged.
        return rig ? zvRig::GetCursor(rig, true) : 0.0f;
    }

    Result SetNodeSpinePlaybackRate(HScene scene, HNode node, float playback_rate)
    {
        InternalNode* n = GetNode(scene, node);
        if (n->m_Node.m_NodeType != NODE_TYPE_SPINE)
            return RESULT_WRONG_TYPE;
        zvRig::HRigInstance rig = (zvRig::HRigInstance)n->m_Node.m_RigInstance;
        return rig && zvRig::SetPlaybackRate(rig, playback_rate) == zvRig::RESULT_OK ? RESULT_OK : RESULT_INVAL_ERROR;
    }

    float GetNodeSpinePlaybackRate(HScene scene, HNode node)
    {
        InternalNode* n = GetNode(scene, node);
        if (n->m_Node.m_NodeType != NODE_TYPE_SPINE)
        {
            ZV_LOG_ERROR("Can only get playback_rate for spine node");
            return 0.0f;
        }
        zvRig::HRigInstance rig = (zvRig::HRigInstance)n->m_Node.m_RigInstance;
        return rig ? zvRig::GetPlaybackRate(rig) : 0.0f;
    }

    // The flag decides whether WalkBones counts the node and its subtree. Changing it on a node
    // inside a skeleton shifts the numbers of the bones after it.
    void SetNodeIsBone(HScene scene, HNode node, bool is_bone) { GetNode(scene, node)->m_Node.m_IsBone = is_bone; }
    bool GetNodeIsBone(HScene scene, HNode node) { return GetNode(scene, node)->m_Node.m_IsBone; }

    // ---- Reloads of the rig data -----------------------------------------------------------------------

    struct CollectBoneNodes
    {
        // Filled in walk order, the order LayBoneNodes expects of `old`. Handles are kept rather
        // than pointers so that nodes deleted along with a parent can be recognised.
        zvArray<uint32_t>* m_Nodes;
        bool operator()(InternalNode* bone, uint32_t)
        {
            // Grows by 16 at a time, since the number of bone nodes isn't known before the walk.
            if (m_Nodes->Full())
                m_Nodes->OffsetCapacity(16);
            m_Nodes->Push(GetNodeHandle(bone));
            return false;
        }
    };

    // A new rig instance for a spine node over `desc`, playing on what the node's old instance played.
    // The old instance's own state is all that is read of it: its rig data may be freed.
    static void RebuildSpineNode(HScene scene, HNode node, const RigSceneDataDesc& desc, bool fits)
    {
        Node* n = &GetNode(scene, node)->m_Node;
        // Starts from what LoseRig saved. A node that still has an instance replaces both values
        // with the live ones below.
        zvhash_t skin = n->m_LostSkin;
        zvRig::PlaybackState playback = n->m_LostPlayback;
        if (n->m_RigInstance)
        {
            zvRig::HRigInstance old = (zvRig::HRigInstance)n->m_RigInstance;
            skin = zvRig::GetMesh(old);
            zvRig::SavePlayback(old, &playback);
            // The old instance goes before the new one is created, so a rebuild never needs room
            // for two in the rig context. It also leaves m_RigInstance null, which keeps the pose
            // callback quiet during creation.
            DestroyRig(scene, *n);
        }
        zvRig::HRigInstance instance = 0;
        // No default animation is passed, because RestorePlayback below puts back what was
        // playing.
        bool made = fits && NewRig(scene, node, desc, skin, 0, &instance) == zvRig::RESULT_OK;
        zvArray<uint32_t> old_bones;
        CollectBoneNodes collect = { &old_bones };
        uint32_t k = 0;
        WalkBones(scene, GetNode(scene, node)->m_ChildHead, &k, collect);
        // A node without bone nodes was bound without them and gets none, unless its binding waited for
        // rig data that fit.
        if (made && (!old_bones.Empty() || n->m_LostBones))
        {
            const zvArray<zvRig::RigBone> none;
            const zvArray<zvRig::RigBone>* bind_pose = (const zvArray<zvRig::RigBone>*)desc.m_BindPose;
            made = LayBoneNodes(scene, node, (const zvRigRSF::Skeleton*)desc.m_Skeleton, bind_pose ? *bind_pose : none,
                                old_bones);
        }
        n = &GetNode(scene, node)->m_Node;
        if (!made)
        {
            // Reached with a live instance when the bone nodes could not be laid out. It is stored
            // in the node only so that DestroyRig can release it.
            n->m_RigInstance = instance;
            if (instance)
                DestroyRig(scene, *n);
            // Skin and playback are saved again, so that after several unsuitable reloads a
            // fitting one still resumes from the original state. The node's animation entry is
            // kept as well.
            LoseRig(*n, skin, playback, n->m_LostBones);
            return;
        }
        // Must come before the code below: ReleaseSpineAnimation and SpinePoseCallback both read
        // the instance from the node.
        n->m_RigInstance = instance;
        n->m_RigLost = 0;
        n->m_LostBones = 0;
        SetSpineTexture(*n, desc);
        SpineAnimation* entry = FindSpineAnimation(scene, node);
        if (zvRig::RestorePlayback(instance, playback) != zvRig::RESULT_OK)
        {
            ZV_LOG_WARNING("The reloaded rig data of the spine node has no animation '%s'.",
                           zvHashReverseSafe64(playback.m_AnimationId));
            // What the play's completion was to hear of will not come.
            if (entry)
                ReleaseSpineAnimation(scene, node);
        }
        else if (entry)
        {
            // The new instance was created without an entry. This connects it to the play that was
            // under way, so its completion callback still arrives.
            zvRig::SetEventCallback(instance, RigEventCallback, scene, entry);
        }
        // The pose made during creation was skipped because the node had no instance then, so it
        // is written to the bone nodes now.
        SpinePoseCallback(scene, (void*)(uintptr_t)node);
    }

    // Call it after the data behind `spine_scene` was reloaded; it renews every bound or waiting
    // node that uses that scene.
    void RebuildSpineNodes(HScene scene, void* spine_scene)
    {
        int fits = -1; // checked at the first node over the scene
        // Rebuilding may create bone nodes in slots this loop has yet to reach. They are boxes, so
        // the type test passes over them.
        for (uint32_t i = 0; i < scene->m_Nodes.Size(); ++i)
        {
            InternalNode* n = &scene->m_Nodes[i];
            // Skips free slots, other node types and spine nodes that were never bound
            // successfully.
            if (n->m_Index == INVALID_INDEX || n->m_Node.m_NodeType != NODE_TYPE_SPINE ||
                (!n->m_Node.m_RigInstance && !n->m_Node.m_RigLost))
                continue;
            // Compares the registered pointer rather than the name, so a scene registered under
            // several names is covered by one call.
            void** registered = scene->m_SpineScenes.Get(n->m_Node.m_SpineSceneHash);
            if (!registered || *registered != spine_scene)
                continue;
            RigSceneDataDesc desc;
            bool fetched = FetchRigData(scene, n->m_Node.m_SpineSceneHash, &desc);
            // All matching nodes share one spine scene, so the comparison of its parts is made
            // once and the answer reused. Whether the fetch worked is still looked at for each
            // node.
            if (fits < 0)
                fits = fetched && RigDataFits(desc);
            RebuildSpineNode(scene, GetNodeHandle(n), desc, fetched && fits);
        }
    }

    // ---- Lua functions -------------------------------------------------------------------------------

    static int LuaNewSpineNode(lua_State* L)
    {
        Scene* scene = GuiScriptInstance_Check(L);
        Point3 position = GetPositionFromArgumentIndex(L, 1);
        zvhash_t spine_scene = zvScript::CheckHashOrString(L, 2);
        HNode node = NewNode(scene, position, Vector3(1.0f, 1.0f, 0.0f), NODE_TYPE_SPINE);
        if (!node)
            return luaL_error(L, "Out of nodes (max %d)", (int)scene->m_NodePool.Capacity());
        // Skin 0 and animation 0 leave both choices to the rig's defaults, and bone nodes are
        // requested.
        Result r = SetNodeSpineScene(scene, node, spine_scene, 0, 0, true);
        if (r != RESULT_OK)
        {
            // Nothing of the node stays: no script saw it yet.
            DeleteNode(scene, node, true);
            if (r == RESULT_OUT_OF_RESOURCES)
                return luaL_error(L, "failed to set spine scene for new node (%s)", ResultToString(r));
            return luaL_error(L, "failed to set spine scene for new node");
        }
        LuaPushNode(L, scene, node);
        return 1;
    }

    // play_spine and play_spine_anim after their own arguments.
    static int PlaySpine(lua_State* L, Scene* scene, HNode node, zvhash_t animation, Playback playback, float blend,
                         float offset, float rate)
    {
        // The number of arguments selects the mode: fewer than five means no callback was given,
        // and a function in fifth place is the completion callback. The callers must therefore
        // leave nothing extra on the stack.
        int top = lua_gettop(L);
        zvScript::LuaCallbackInfo* callback = 0;
        int node_ref = LUA_NOREF;
        bool owned = false;
        if (top < 5)
        {
            // The node's Lua value is referenced so that keyframe events can hand it on. After
            // lua_insert the context table lies at -2 with the value on top, as Ref needs them;
            // the pop then removes the table.
            lua_pushvalue(L, 1);
            lua_rawgeti(L, LUA_REGISTRYINDEX, scene->m_ContextTableReference);
            lua_insert(L, -2);
            node_ref = zvScript::Ref(L, -2);
            lua_pop(L, 1);
            owned = true;
        }
        else if (lua_isfunction(L, 5))
        {
            callback = zvScript::CreateCallback(L, 5);
            if (callback)
            {
                // With a callback the reference belongs to the callback's data, so `owned` stays
                // false and the entry does not release it a second time.
                lua_pushvalue(L, 1);
                node_ref = RefInContextTable(L, scene);
            }
        }
        Result r = PlayNodeSpineAnim(scene, node, animation, playback, blend, offset, rate,
                                     callback ? LuaAnimationComplete : 0, callback, (void*)(intptr_t)node_ref);
        if (r == RESULT_OK)
        {
            // Only possible after the play, which sets m_OwnedRef to LUA_NOREF while filling the
            // entry.
            if (owned)
                SetSpineAnimationOwnedRef(scene, node, node_ref);
            return 0;
        }
        // A refused play keeps nothing.
        if (callback)
        {
            // Called as for a play that ended unfinished, so the callback data and the node
            // reference are released by the same function as in the normal course.
            LuaAnimationComplete(scene, node, false, callback, (void*)(intptr_t)node_ref);
        }
        else if (owned)
        {
            lua_rawgeti(L, LUA_REGISTRYINDEX, scene->m_ContextTableReference);
            zvScript::Unref(L, -1, node_ref);
            lua_pop(L, 1);
        }
        if (r == RESULT_WRONG_TYPE)
            ZV_LOG_ERROR("Could not play spine animation on non-spine node.");
        else
            ZV_LOG_ERROR("Could not find and play spine animation '%s'.", zvHashReverseSafe64(animation));
        // A refused play is logged and not raised as an error, so the script runs on.
        return 0;
    }

    static int LuaPlaySpine(lua_State* L)
    {
        Scene* scene = GuiScriptInstance_Check(L);
        HNode node = 0;
        LuaCheckNode(L, 1, &node);
        zvhash_t animation = zvScript::CheckHashOrString(L, 2);
        Playback playback = ToPlayback(luaL_checknumber(L, 3));
        float blend = (float)luaL_checknumber(L, 4);
        // This form has no option for offset or rate, so it starts at 0 and plays at normal speed.
        return PlaySpine(L, scene, node, animation, playback, blend, 0.0f, 1.0f);
    }

    static int LuaPlaySpineAnim(lua_State* L)
    {
        Scene* scene = GuiScriptInstance_Check(L);
        HNode node = 0;
        LuaCheckNode(L, 1, &node);
        zvhash_t animation = zvScript::CheckHashOrString(L, 2);
        Playback playback = ToPlayback(luaL_checknumber(L, 3));
        float blend = 0.0f, offset = 0.0f, rate = 1.0f;
        // The options table may be missing or nil. Fields left out keep their defaults: { offset =
        // 0.5 } gives blend 0, offset 0.5 and rate 1.
        if (lua_gettop(L) > 3 && !lua_isnil(L, 4))
        {
            luaL_checktype(L, 4, LUA_TTABLE);
            lua_getfield(L, 4, "blend_duration");
            blend = lua_isnil(L, -1) ? 0.0f : (float)luaL_checknumber(L, -1);
            lua_getfield(L, 4, "offset");
            offset = lua_isnil(L, -1) ? 0.0f : (float)luaL_checknumber(L, -1);
            lua_getfield(L, 4, "playback_rate");
            rate = lua_isnil(L, -1) ? 1.0f : (float)luaL_checknumber(L, -1);
            // PlaySpine counts the arguments from the stack top. With four arguments the three
            // fields raise the top to 7, and without this pop it would look for a callback at
            // index 5 and find the blend duration there.
            lua_pop(L, 3);
        }
        return PlaySpine(L, scene, node, animation, playback, blend, offset, rate);
    }

    static int LuaCancelSpine(lua_State* L)
    {
        Scene* scene = GuiScriptInstance_Check(L);
        HNode node = 0;
        LuaCheckNode(L, 1, &node);
        // Also reached for a node of another type or one without an instance; the script gets a
        // log line, not an error.
        if (CancelNodeSpineAnim(scene, node) != RESULT_OK)
            ZV_LOG_ERROR("Could not cancel spine animation on GUI spine node.");
        return 0;
    }

    static int LuaGetSpineBone(lua_State* L)
    {
        Scene* scene = GuiScriptInstance_Check(L);
        HNode node = 0;
        LuaCheckNode(L, 1, &node);
        zvhash_t bone_id = zvScript::CheckHashOrString(L, 2);
        // Unlike the getters below, a missing bone raises an error, so a script never receives an
        // empty node.
        HNode bone = GetNodeSpineBone(scene, node, bone_id);
        if (!bone)
        {
            char buffer[128];
            return luaL_error(L, "no gui node found for the bone '%s'",
                              zvScript::GetStringFromHashOrString(L, 2, buffer, sizeof(buffer)));
        }
        LuaPushNode(L, scene, bone);
        return 1;
    }

    static int LuaSetSpineScene(lua_State* L)
    {
        Scene* scene = GuiScriptInstance_Check(L);
        HNode node = 0;
        InternalNode* n = LuaCheckNode(L, 1, &node);
        zvhash_t spine_scene = zvScript::CheckHashOrString(L, 2);
        // Bone nodes are passed over silently: the call returns without an error and changes
        // nothing.
        if (n->m_Node.m_IsBone)
            return 0;
        // `false` counts only for a node that was never bound; one bound before gets bone nodes
        // regardless.
        Result r = SetNodeSpineScene(scene, node, spine_scene, 0, 0, false);
        if (r == RESULT_OUT_OF_RESOURCES)
            return luaL_error(L, "failed to set spine scene for gui node (%s)", ResultToString(r));
        if (r != RESULT_OK)
            return luaL_error(L, "failed to set spine scene for gui node");
        return 0;
    }

    static int LuaGetSpineScene(lua_State* L)
    {
        Scene* scene = GuiScriptInstance_Check(L);
        HNode node = 0;
        LuaCheckNode(L, 1, &node);
        // For a node that isn't a spine node this pushes the hash 0 and raises no error.
        zvScript::PushHash(L, GetNodeSpineScene(scene, node));
        return 1;
    }

    static int LuaSetSpineSkin(lua_State* L)
    {
        Scene* scene = GuiScriptInstance_Check(L);
        HNode node = LuaCheckNotBone(L, "cannot set skin for bone, did you mean to set skin for the spine model?");
        zvhash_t skin = zvScript::CheckHashOrString(L, 2);
        char skin_text[128];
        // Without a slot the skin applies to the whole model; with one, only that slot takes its
        // look from the skin.
        if (lua_isnoneornil(L, 3))
        {
            if (SetNodeSpineSkin(scene, node, skin) != RESULT_OK)
                return luaL_error(L, "failed to set spine skin '%s' for gui node",
                                  zvScript::GetStringFromHashOrString(L, 2, skin_text, sizeof(skin_text)));
            return 0;
        }
        zvhash_t slot = zvScript::CheckHashOrString(L, 3);
        if (SetNodeSpineSkinSlot(scene, node, skin, slot) != RESULT_OK)
        {
            char slot_text[128];
            return luaL_error(L, "failed to set spine skin ('%s') slot '%s' for gui node",
                              zvScript::GetStringFromHashOrString(L, 2, skin_text, sizeof(skin_text)),
                              zvScript::GetStringFromHashOrString(L, 3, slot_text, sizeof(slot_text)));
        }
        return 0;
    }

    static int LuaGetSpineSkin(lua_State* L)
    {
        Scene* scene = GuiScriptInstance_Check(L);
        HNode node = LuaCheckNotBone(L, "cannot get skin for bone, did you mean to get skin for the spine model?");
        zvScript::PushHash(L, GetNodeSpineSkin(scene, node));
        return 1;
    }

    static int LuaGetSpineAnimation(lua_State* L)
    {
        Scene* scene = GuiScriptInstance_Check(L);
        HNode node = LuaCheckNotBone(
            L, "cannot get animation for bone, did you mean to get animation for the spine model?");
        zvScript::PushHash(L, GetNodeSpineAnimation(scene, node));
        return 1;
    }

    static int LuaSetSpineCursor(lua_State* L)
    {
        Scene* scene = GuiScriptInstance_Check(L);
        HNode node = LuaCheckNotBone(L, "cannot set cursor for bone, did you mean to set cursor for the spine model?");
        float cursor = (float)luaL_checknumber(L, 2);
        // The setters raise an error for a node without an instance, whereas the matching getters
        // return 0.
        if (SetNodeSpineCursor(scene, node, cursor) != RESULT_OK)
            return luaL_error(L, "failed to set spine cursor for gui spine node");
        return 0;
    }

    static int LuaGetSpineCursor(lua_State* L)
    {
        Scene* scene = GuiScriptInstance_Check(L);
        HNode node = LuaCheckNotBone(L, "cannot get cursor for bone, did you mean to get cursor for the spine model?");
        lua_pushnumber(L, GetNodeSpineCursor(scene, node));
        return 1;
    }

    static int LuaSetSpinePlaybackRate(lua_State* L)
    {
        Scene* scene = GuiScriptInstance_Check(L);
        HNode node = LuaCheckNotBone(
            L, "cannot set playback rate for bone, did you mean to set playnack rate for the spine model?");
        float rate = (float)luaL_checknumber(L, 2);
        if (SetNodeSpinePlaybackRate(scene, node, rate) != RESULT_OK)
            return luaL_error(L, "failed to set spine playback rate for gui spine node");
        return 0;
    }

    static int LuaGetSpinePlaybackRate(lua_State* L)
    {
        Scene* scene = GuiScriptInstance_Check(L);
        HNode node = LuaCheckNotBone(
            L, "cannot get playback rate for bone, did you mean to get playback rate for the spine model?");
        lua_pushnumber(L, GetNodeSpinePlaybackRate(scene, node));
        return 1;
    }

    // Pairs the Lua names with their functions. The entry of zeros must stay last, because Lua's
    // registration reads on until it meets a null name.
    const luaL_Reg Gui_spine_methods[] = {
        { "new_spine_node", LuaNewSpineNode },
        { "play_spine", LuaPlaySpine },
        { "play_spine_anim", LuaPlaySpineAnim },
        { "cancel_spine", LuaCancelSpine },
        { "get_spine_bone", LuaGetSpineBone },
        { "set_spine_scene", LuaSetSpineScene },
        { "get_spine_scene", LuaGetSpineScene },
        { "set_spine_skin", LuaSetSpineSkin },
        { "get_spine_skin", LuaGetSpineSkin },
        { "get_spine_animation", LuaGetSpineAnimation },
        { "set_spine_cursor", LuaSetSpineCursor },
        { "get_spine_cursor", LuaGetSpineCursor },
        { "set_spine_playback_rate", LuaSetSpinePlaybackRate },
        { "get_spine_playback_rate", LuaGetSpinePlaybackRate },
        { 0, 0 },
    };
}
