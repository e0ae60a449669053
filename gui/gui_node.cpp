// Node slots, versioned handles, sibling lists, parenting, order, cloning and ids.
#include "gui/gui_private.h"

#include <assert.h>
#include <stdlib.h>

#include "particle/particle.h"
#include "rig/rig.h"

namespace zvGui
{
    // Keeps a scene's nodes in one slot array and hands out handles that pair a slot index with a
    // version, so that a handle to a deleted node can be told from the slot's next user. Creating
    // and cloning take an index from the pool, fill the slot and link it last in the root list
    // through MoveNodeAbove. Siblings form doubly linked lists of slot indices, with head and tail
    // held by the parent or, for root nodes, by the scene. A move unlinks first and links second,
    // because linking overwrites the fields that unlinking reads.
    InternalNode* GetNode(HScene scene, HNode node)
    {
        // The high half of a handle is the version and the low half the slot: 0x00020005 is
        // version 2 in slot 5.
        uint16_t version = (uint16_t)(node >> 16);
        uint16_t index = (uint16_t)(node & 0xffff);
        InternalNode* n = &scene->m_Nodes[index];
        // These tests vanish when asserts are compiled out, so callers must already hold a live
        // handle; IsNodeValid is for handles that may be stale.
        assert(n->m_Version == version);
        assert(n->m_Index == index);
        (void)version;
        return n;
    }

    HNode GetNodeHandle(InternalNode* node)
    {
        return ((uint32_t)node->m_Version << 16) | node->m_Index;
    }

    bool IsNodeValid(HScene scene, HNode node)
    {
        uint16_t version = (uint16_t)(node >> 16);
        uint16_t index = (uint16_t)(node & 0xffff);
        // The array shrinks when its last slot is freed, so an old handle can point past the end.
        if (index >= scene->m_Nodes.Size())
            return false;
        InternalNode* n = &scene->m_Nodes[index];
        // A freed slot has version 0 and index INVALID_INDEX. Handle 0 would match the version of
        // a free slot 0, and the index test is what rejects it.
        return n->m_Version == version && n->m_Index == index;
    }

    // Returns the pool's capacity when no slot is left. Indices run from 0 to capacity - 1, so
    // with room for 512 nodes a result of 512 can only mean full.
    static uint16_t AllocateNode(HScene scene)
    {
        if (scene->m_NodePool.Remaining() == 0)
            return scene->m_NodePool.Capacity();
        uint16_t index = scene->m_NodePool.Pop();
        if (index >= scene->m_Nodes.Size())
            scene->m_Nodes.SetSize(index + 1);
        return index;
    }

    // Leaves n's own links at their old values, so the caller must relink, clear or free it. A
    // node whose links are all INVALID_INDEX is in no list and nothing changes, which lets NewNode
    // and CloneNode use MoveNodeAbove.
    static void RemoveFromNodeList(HScene scene, InternalNode* n)
    {
        uint16_t* head = &scene->m_RenderHead;
        uint16_t* tail = &scene->m_RenderTail;
        if (n->m_ParentIndex != INVALID_INDEX)
        {
            InternalNode* parent = &scene->m_Nodes[n->m_ParentIndex];
            head = &parent->m_ChildHead;
            tail = &parent->m_ChildTail;
        }
        if (n->m_PrevIndex != INVALID_INDEX)
            scene->m_Nodes[n->m_PrevIndex].m_NextIndex = n->m_NextIndex;
        if (n->m_NextIndex != INVALID_INDEX)
            scene->m_Nodes[n->m_NextIndex].m_PrevIndex = n->m_PrevIndex;
        // A first node passes the head on to its successor, a last node the tail to its
        // predecessor. An only node does both and leaves INVALID_INDEX in each.
        if (*head == n->m_Index)
            *head = n->m_NextIndex;
        if (*tail == n->m_Index)
            *tail = n->m_PrevIndex;
    }

    // Inserts n right after prev in parent's list (the root list for parent null), or at its head
    // without prev.
    static void AddToNodeList(HScene scene, InternalNode* n, InternalNode* parent, InternalNode* prev)
    {
        uint16_t* head = parent ? &parent->m_ChildHead : &scene->m_RenderHead;
        uint16_t* tail = parent ? &parent->m_ChildTail : &scene->m_RenderTail;
        n->m_ParentIndex = parent ? parent->m_Index : INVALID_INDEX;
        if (prev)
        {
            if (*tail == prev->m_Index)
            {
                *tail = n->m_Index;
                n->m_NextIndex = INVALID_INDEX;
            }
            else
            {
                // prev is not the tail, so its m_NextIndex names a real slot, and it is read
                // before the lines below overwrite it. Inserting after A in A, B sets B's back
                // link and n's next link, then A's next link.
                InternalNode* next = &scene->m_Nodes[prev->m_NextIndex];
                next->m_PrevIndex = n->m_Index;
                n->m_NextIndex = next->m_Index;
            }
            prev->m_NextIndex = n->m_Index;
            n->m_PrevIndex = prev->m_Index;
        }
        else
        {
            n->m_PrevIndex = INVALID_INDEX;
            n->m_NextIndex = *head;
            if (*head != INVALID_INDEX)
                scene->m_Nodes[*head].m_PrevIndex = n->m_Index;
            *head = n->m_Index;
            if (*tail == INVALID_INDEX)
                *tail = n->m_Index;
        }
    }

    static void ResetInternalNode(HScene scene, InternalNode* n)
    {
        // Unlinking needs the links and the push needs m_Index, so both come before the memset.
        // Children are not handled here; DeleteNode removes them first.
        RemoveFromNodeList(scene, n);
        scene->m_NodePool.Push(n->m_Index);
        // Only the last slot shortens the array. Of 5 slots, freeing slot 2 leaves a hole, while
        // freeing slot 4 brings the size to 4. Loops over m_Nodes must therefore expect free
        // slots.
        if (n->m_Index == scene->m_Nodes.Size() - 1)
            scene->m_Nodes.SetSize(scene->m_Nodes.Size() - 1);
        free(n->m_Node.m_Text);
        memset((void*)n, 0, sizeof(*n));
        // Zero is a valid slot index, so after the memset alone a free slot would pass for node 0.
        n->m_Index = INVALID_INDEX;
    }

    // Versions run from 1 to 65534 and start again: after 65534 the stored value is 65535 % 65535
    // = 0, which the next call reads as 1. Without version 0 no handle is 0, even in slot 0, so 0
    // can mean no node.
    static uint16_t NextVersion(HScene scene)
    {
        uint16_t version = scene->m_NextVersionNumber;
        if (version == 0)
            version = 1;
        scene->m_NextVersionNumber = (uint16_t)((version + 1) % 65535);
        return version;
    }

    static void SetLinksInvalid(InternalNode* n)
    {
        n->m_PrevIndex = INVALID_INDEX;
        n->m_NextIndex = INVALID_INDEX;
        n->m_ParentIndex = INVALID_INDEX;
        n->m_ChildHead = INVALID_INDEX;
        n->m_ChildTail = INVALID_INDEX;
    }

    HNode NewNode(HScene scene, const Point3& position, const Vector3& size, NodeType type)
    {
        uint16_t index = AllocateNode(scene);
        if (index == scene->m_NodePool.Capacity())
        {
            ZV_LOG_ERROR("Could not create the node since the buffer is full (%d).", scene->m_NodePool.Capacity());
            return 0;
        }
        uint16_t version = NextVersion(scene);
        InternalNode* n = &scene->m_Nodes[index];
        // ClearNodes leaves old contents in the slots, so the slot is wiped before use. Its text
        // was already freed along with the old node.
        memset((void*)n, 0, sizeof(*n));
        Node& node = n->m_Node;
        node.m_Properties[PROPERTY_POSITION] = Vector4(Vector3(position), 1.0f);
        node.m_Properties[PROPERTY_ROTATION] = Vector4(0.0f);
        node.m_Properties[PROPERTY_SCALE] = Vector4(1.0f, 1.0f, 1.0f, 0.0f);
        node.m_Properties[PROPERTY_COLOR] = Vector4(1.0f);
        node.m_Properties[PROPERTY_SIZE] = Vector4(size, 0.0f);
        node.m_Properties[PROPERTY_OUTLINE] = Vector4(0.0f, 0.0f, 0.0f, 1.0f);
        node.m_Properties[PROPERTY_SHADOW] = Vector4(0.0f, 0.0f, 0.0f, 1.0f);
        node.m_Properties[PROPERTY_SLICE9] = Vector4(0.0f);
        node.m_Properties[PROPERTY_PIE_PARAMS] = Vector4(0.0f, 360.0f, 0.0f, 0.0f);
        node.m_Properties[PROPERTY_TEXT_PARAMS] = Vector4(1.0f, 0.0f, 0.0f, 0.0f);
        node.m_LocalTransform = Matrix4::identity();
        node.m_LocalAdjustScale = Vector4(1.0f);
        node.m_PerimeterVertices = 32;
        node.m_OuterBounds = PIEBOUNDS_ELLIPSE;
        node.m_BlendMode = BLEND_MODE_ALPHA;
        node.m_NodeType = (uint32_t)type;
        node.m_XAnchor = XANCHOR_NONE;
        node.m_YAnchor = YANCHOR_NONE;
        node.m_Pivot = PIVOT_CENTER;
        node.m_AdjustMode = ADJUST_MODE_FIT;
        node.m_SizeMode = SIZE_MODE_MANUAL;
        node.m_Enabled = 1;
        node.m_DirtyLocal = 1;
        node.m_ClippingMode = CLIPPING_MODE_NONE;
        node.m_ClippingVisible = 1;
        node.m_TextureType = NODE_TEXTURE_TYPE_NONE;
        node.m_TextureSetAnimDesc.Init();
        node.m_LayerHash = DEFAULT_LAYER;
        node.m_LayerIndex = 0;
        // Version, index and links must be in place before MoveNodeAbove, which resolves the
        // handle through GetNode and unlinks the node first.
        n->m_Version = version;
        n->m_Index = index;
        SetLinksInvalid(n);
        n->m_SceneTraversalCacheVersion = INVALID_INDEX;
        n->m_ClipperIndex = INVALID_INDEX;
        HNode handle = GetNodeHandle(n);
        MoveNodeAbove(scene, handle, 0);
        return handle;
    }

    static void DestroyRigInstance(HScene scene, Node& node)
    {
        zvRig::InstanceDestroyParams destroy;
        destroy.m_Context = scene->m_RigContext;
        destroy.m_Instance = (zvRig::HRigInstance)node.m_RigInstance;
        zvRig::InstanceDestroy(destroy);
        node.m_RigInstance = 0;
    }

    // Deletes the node and its subtree. With delete_headless_pfx false, a particle node that still
    // has instances in the alive list is only unlinked: slot and handle stay valid for those
    // instances, and a later call with true frees them.
    void DeleteNode(HScene scene, HNode node, bool delete_headless_pfx)
    {
        InternalNode* n = GetNode(scene, node);
        if (n->m_Node.m_NodeType == NODE_TYPE_SPINE)
        {
            ReleaseSpineAnimation(scene, node);
            if (n->m_Node.m_RigInstance)
                DestroyRigInstance(scene, n->m_Node);
        }
        if (n->m_Node.m_NodeType == NODE_TYPE_PARTICLEFX)
        {
            for (uint32_t i = 0; i < scene->m_AliveParticlefxs.Size(); ++i)
            {
                ParticlefxComponent& c = scene->m_AliveParticlefxs[i];
                if (c.m_Node != node)
                    continue;
                if (delete_headless_pfx)
                {
                    zvParticle::DestroyInstance(scene->m_ParticlefxContext, c.m_Instance);
                    n->m_Node.m_ParticleInstance = 0;
                    // EraseSwap puts the last entry at i, so i steps back to visit it too. At i =
                    // 0 the unsigned value wraps, and the loop's ++i returns it to 0.
                    scene->m_AliveParticlefxs.EraseSwap(i);
                    --i;
                }
                else
                {
                    zvParticle::StopInstance(scene->m_ParticlefxContext, c.m_Instance);
                    // The entry stays in the list and still names this node, so the flag makes the
                    // end of this method keep the slot.
                    n->m_Node.m_HasHeadlessPfx = 1;
                }
            }
        }

        uint16_t child = n->m_ChildHead;
        while (child != INVALID_INDEX)
        {
            InternalNode* c = &scene->m_Nodes[child];
            // Read before the delete, which unlinks the child and can wipe its slot.
            child = c->m_NextIndex;
            DeleteNode(scene, GetNodeHandle(c), delete_headless_pfx);
        }

        // Endings run callbacks that may edit the list, so it is searched again after each one.
        for (uint32_t i = 0; i < scene->m_Animations.Size();)
        {
            Animation* a = &scene->m_Animations[i];
            if (a->m_Node != node)
            {
                ++i;
                continue;
            }
            // Kept as the search key, because a and i may refer to another entry once the
            // callbacks have run.
            float* value = a->m_Value;
            CompleteAnimation(scene, a, false);
            uint32_t at = FindAnimation(scene->m_Animations, value);
            if (at != 0xffffffff && scene->m_Animations[at].m_Node == node)
                RemoveAnimation(scene->m_Animations, at);
            i = 0;
        }

        if (!delete_headless_pfx && n->m_Node.m_HasHeadlessPfx)
        {
            // Clearing the links makes a later unlink do nothing; stale indices would otherwise
            // patch slots that may hold other nodes by then.
            RemoveFromNodeList(scene, n);
            n->m_ParentIndex = INVALID_INDEX;
            n->m_PrevIndex = INVALID_INDEX;
            n->m_NextIndex = INVALID_INDEX;
            return;
        }
        ResetInternalNode(scene, n);
    }

    // Empties the scene in one go, without DeleteNode's steps: animations are dropped, not
    // completed. The version counter runs on instead of restarting, so the first new node does not
    // repeat the first old handle.
    void ClearNodes(HScene scene)
    {
        // Spine animation entries hold callbacks and references of the nodes that go now.
        for (uint32_t i = 0; i < scene->m_SpineAnimations.Size(); ++i)
        {
            if (scene->m_SpineAnimations[i].m_Node)
                ReleaseSpineAnimation(scene, scene->m_SpineAnimations[i].m_Node);
        }
        for (uint32_t i = 0; i < scene->m_Nodes.Size(); ++i)
        {
            free(scene->m_Nodes[i].m_Node.m_Text);
            scene->m_Nodes[i].m_Node.m_Text = 0;
        }
        scene->m_Nodes.SetSize(0);
        scene->m_RenderHead = INVALID_INDEX;
        scene->m_RenderTail = INVALID_INDEX;
        scene->m_NodePool.Clear();
        scene->m_Animations.SetSize(0);
    }

    // Taken from the pool, since m_Nodes can contain holes. Nodes kept for a headless effect still
    // count.
    uint32_t GetNodeCount(HScene scene) { return scene->m_NodePool.Size(); }

    HNode GetNodeParent(HScene scene, HNode node)
    {
        InternalNode* n = GetNode(scene, node);
        if (n->m_ParentIndex == INVALID_INDEX)
            return 0;
        return GetNodeHandle(&scene->m_Nodes[n->m_ParentIndex]);
    }

    // Puts node right after reference, which also moves it under reference's parent. Without a
    // reference it becomes the last root node, so a child loses its parent.
    void MoveNodeAbove(HScene scene, HNode node, HNode reference)
    {
        if (node == 0 || node == reference)
            return;
        InternalNode* n = GetNode(scene, node);
        RemoveFromNodeList(scene, n);
        if (reference)
        {
            InternalNode* r = GetNode(scene, reference);
            InternalNode* parent = r->m_ParentIndex != INVALID_INDEX ? &scene->m_Nodes[r->m_ParentIndex] : 0;
            AddToNodeList(scene, n, parent, r);
        }
        else
        {
            // Read after the unlink: had the node been the root tail, an earlier read would link
            // it to itself.
            InternalNode* tail = scene->m_RenderTail != INVALID_INDEX ? &scene->m_Nodes[scene->m_RenderTail] : 0;
            AddToNodeList(scene, n, 0, tail);
        }
    }

    void MoveNodeBelow(HScene scene, HNode node, HNode reference)
    {
        if (node == 0 || node == reference)
            return;
        InternalNode* n = GetNode(scene, node);
        RemoveFromNodeList(scene, n);
        if (reference)
        {
            InternalNode* r = GetNode(scene, reference);
            InternalNode* parent = r->m_ParentIndex != INVALID_INDEX ? &scene->m_Nodes[r->m_ParentIndex] : 0;
            // Also read after the unlink. In A, n, r the node before r was n and is now A; if r is
            // first, n becomes the head.
            InternalNode* prev = r->m_PrevIndex != INVALID_INDEX ? &scene->m_Nodes[r->m_PrevIndex] : 0;
            AddToNodeList(scene, n, parent, prev);
        }
        else
        {
            AddToNodeList(scene, n, 0, 0);
        }
    }

    // Keeps the node where it is on screen by recomputing its position under the new parent. Only the
    // translation and the adjust scale are compensated, not a parent's rotation or own scale.
    static void KeepSceneTransform(HScene scene, InternalNode* n, InternalNode* parent)
    {
        Matrix4 node_world;
        // SetNodeParent calls this before relinking, so the node is still measured under its old
        // parent.
        CalculateNodeTransform(scene, n, 0, node_world);
        Matrix4 parent_world;
        Vector4 reference_scale, adjust_scale, offset(0.0f);
        if (parent)
        {
            CalculateNodeTransform(scene, parent, 0, parent_world);
            reference_scale = parent->m_Node.m_LocalAdjustScale;
            adjust_scale = ApplyAdjustOnReferenceScale(reference_scale, n->m_Node.m_AdjustMode);
        }
        else
        {
            reference_scale = CalculateReferenceScale(scene, 0);
            adjust_scale = ApplyAdjustOnReferenceScale(reference_scale, n->m_Node.m_AdjustMode);
            parent_world = Matrix4::scale(adjust_scale.getXYZ());
            Context* c = scene->m_Context;
            Vector4 physical((float)c->m_PhysicalWidth, (float)c->m_PhysicalHeight, 0.0f, 1.0f);
            Vector4 reference((float)scene->m_Width, (float)scene->m_Height, 0.0f, 1.0f);
            // Half the space that the scaled scene leaves free. For a 1920 wide window, a 640 wide
            // scene and an adjust scale of 2, x is (1920 - 1280) / 2 = 320.
            offset = (physical - mulPerElem(reference, adjust_scale)) * 0.5f;
        }
        Vector3 delta = node_world.getTranslation() - parent_world.getTranslation();
        // An anchored axis drops the centring offset and is divided by the reference scale. In the
        // example above, with a reference scale of 3, a world x of 960 gives (960 - 320) / 2 = 320
        // unanchored and 960 / 3 = 320 anchored.
        bool x_anchored = n->m_Node.m_XAnchor == XANCHOR_LEFT || n->m_Node.m_XAnchor == XANCHOR_RIGHT;
        bool y_anchored = n->m_Node.m_YAnchor == YANCHOR_TOP || n->m_Node.m_YAnchor == YANCHOR_BOTTOM;
        if (x_anchored)
            offset.setX(0.0f);
        if (y_anchored)
            offset.setY(0.0f);
        Vector3 d = delta - offset.getXYZ();
        Vector3 position = divPerElem(d, adjust_scale.getXYZ());
        if (x_anchored)
            position.setX(d.getX() / reference_scale.getX());
        if (y_anchored)
            position.setY(d.getY() / reference_scale.getY());
        n->m_Node.m_Properties[PROPERTY_POSITION] = Vector4(position, 1.0f);
        n->m_Node.m_DirtyLocal = 1;
    }

    // Makes node the last child of parent, or the last root node for parent 0. The walk up from
    // parent refuses a node's own descendant, which would close a loop. A node already under
    // parent keeps its place in the order.
    Result SetNodeParent(HScene scene, HNode node, HNode parent, bool keep_scene_transform)
    {
        if (node == parent)
            return RESULT_INF_RECURSION;
        InternalNode* n = GetNode(scene, node);
        InternalNode* p = parent ? GetNode(scene, parent) : 0;
        if (p)
        {
            uint16_t up = p->m_ParentIndex;
            while (up != INVALID_INDEX)
            {
                if (up == n->m_Index)
                    return RESULT_INF_RECURSION;
                up = scene->m_Nodes[up].m_ParentIndex;
            }
        }
        uint16_t new_parent_index = p ? p->m_Index : INVALID_INDEX;
        if (new_parent_index == n->m_ParentIndex)
            return RESULT_OK;
        if (keep_scene_transform)
            KeepSceneTransform(scene, n, p);
        RemoveFromNodeList(scene, n);
        uint16_t tail_index = p ? p->m_ChildTail : scene->m_RenderTail;
        InternalNode* tail = tail_index != INVALID_INDEX ? &scene->m_Nodes[tail_index] : 0;
        AddToNodeList(scene, n, p, tail);
        return RESULT_OK;
    }

    // Copies one node without its children. The clone becomes the last root node wherever the
    // source hangs, and has no id, as m_NameHash lies outside the copied m_Node. On failure
    // out_node is not written.
    Result CloneNode(HScene scene, HNode node, HNode* out_node)
    {
        uint16_t index = AllocateNode(scene);
        if (index == scene->m_NodePool.Capacity())
        {
            ZV_LOG_ERROR("Could not create the node since the buffer is full (%d).", scene->m_NodePool.Capacity());
            return RESULT_OUT_OF_RESOURCES;
        }
        // The source slot is looked up after allocation: growing the size never moves the array.
        InternalNode* src = GetNode(scene, node);
        uint16_t version = NextVersion(scene);
        InternalNode* n = &scene->m_Nodes[index];
        memset((void*)n, 0, sizeof(*n));
        n->m_Node = src->m_Node;
        // The struct copy shares the text pointer. Each node frees its own text, so the clone
        // needs a separate copy.
        if (src->m_Node.m_Text)
            n->m_Node.m_Text = strdup(src->m_Node.m_Text);
        n->m_Version = version;
        n->m_Index = index;
        n->m_SceneTraversalCacheVersion = INVALID_INDEX;
        n->m_ClipperIndex = INVALID_INDEX;
        SetLinksInvalid(n);
        // Spine bindings are re-made by the spine node functions; a particle clone only keeps the name.
        // A clone of a bone node is no bone: no skeleton poses it, and it can be deleted.
        n->m_Node.m_IsBone = 0;
        n->m_Node.m_RigInstance = 0;
        n->m_Node.m_RigLost = 0;
        n->m_Node.m_LostBones = 0;
        n->m_Node.m_ParticleInstance = 0;
        n->m_Node.m_HasHeadlessPfx = 0;
        *out_node = GetNodeHandle(n);
        MoveNodeAbove(scene, *out_node, 0);
        return RESULT_OK;
    }

    void SetNodeId(HScene scene, HNode node, zvhash_t id) { GetNode(scene, node)->m_NameHash = id; }
    void SetNodeId(HScene scene, HNode node, const char* id) { SetNodeId(scene, node, zvHashString64(id)); }
    zvhash_t GetNodeId(HScene scene, HNode node) { return GetNode(scene, node)->m_NameHash; }

    // Among live nodes with the same id the lowest slot wins. A node marked m_Deleted is returned
    // only when no live one matches.
    HNode GetNodeById(HScene scene, zvhash_t id)
    {
        HNode pending = 0;
        for (uint32_t i = 0; i < scene->m_Nodes.Size(); ++i)
        {
            InternalNode* n = &scene->m_Nodes[i];
            // Freed slots have a zero hash, so an id of 0 would match them without the index test.
            if (n->m_Index == INVALID_INDEX || n->m_NameHash != id)
                continue;
            if (!n->m_Deleted)
                return GetNodeHandle(n);
            pending = GetNodeHandle(n);
        }
        return pending;
    }

    HNode GetNodeById(HScene scene, const char* id) { return GetNodeById(scene, zvHashString64(id)); }

    static HNode FirstLive(HScene scene, uint16_t index)
    {
        while (index != INVALID_INDEX)
        {
            InternalNode* n = &scene->m_Nodes[index];
            if (!n->m_Deleted && n->m_Index != INVALID_INDEX)
                return GetNodeHandle(n);
            index = n->m_NextIndex;
        }
        return 0;
    }

    // Node 0 selects the root list. Callers go on with GetNextNode until it returns 0; that call
    // needs a live node, so a loop that deletes nodes must fetch the next one first.
    HNode GetFirstChildNode(HScene scene, HNode node)
    {
        assert(scene);
        uint16_t start = node ? GetNode(scene, node)->m_ChildHead : scene->m_RenderHead;
        return FirstLive(scene, start);
    }

    HNode GetNextNode(HScene scene, HNode node)
    {
        return FirstLive(scene, GetNode(scene, node)->m_NextIndex);
    }
}
