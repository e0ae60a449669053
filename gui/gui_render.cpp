// Scene rendering: the node tree becomes render entries with 64-bit keys (layers, order, clipper
// scopes), stencil scopes shared out over the 8 stencil bits, and world transforms and opacities
// computed through a per-frame cache of parent transforms. Drawing is the owner's callback.
#include "gui/gui_private.h"

#include <assert.h>
#include <algorithm>

#include "particle/particle.h"

namespace zvGui
{
    // Turns one scene into a sorted draw list for a single frame. RenderScene walks the enabled
    // nodes twice: the first walk makes a record for each stencil clipper and stores its index in
    // the nodes, and the second makes the entries and writes the key of each clipper's visible
    // draw back into its record. After the sort, one loop fills three arrays that run parallel to
    // the entries: transform, opacity and stencil scope pointer. The work arrays and the transform
    // cache belong to the context, so the next call with the same context overwrites them. The
    // scope pointers lead into the clipper array, which must not grow once that loop has begun.
    static const uint16_t NONE = 0xffff;

    // Field widths of the render key, low to high: sub-index 10, sub-layer 4, inverted-clipper id 8,
    // index 10, layer 32.
    static const uint32_t SUB_INDEX_MAX = (1u << 10) - 1;
    static const uint32_t SUB_LAYER_MAX = (1u << 4) - 1;
    static const uint32_t INV_CLIPPER_ID_MAX = (1u << 8) - 1;
    static const uint32_t INDEX_MAX = (1u << 10) - 1;

    uint64_t CalcRenderKey(uint16_t layer, uint16_t index, uint16_t inv_clipper_id, uint16_t sub_layer,
                           uint16_t sub_index)
    {
        // Fields are clamped to their widths: a wider value would otherwise spill into the field above.
        uint64_t i = std::min<uint32_t>(index, INDEX_MAX);
        uint64_t c = std::min<uint32_t>(inv_clipper_id, INV_CLIPPER_ID_MAX);
        uint64_t sl = std::min<uint32_t>(sub_layer, SUB_LAYER_MAX);
        uint64_t si = std::min<uint32_t>(sub_index, SUB_INDEX_MAX);
        // Sorting ascending compares layer first and sub-index last. Layer 0, index 3, clipper id
        // 2, sub-layer 0 and sub-index 5 give 3 << 22 | 2 << 14 | 5, which lies after everything
        // at index 2 and before everything at index 4.
        return (uint64_t)layer << 32 | i << 22 | c << 14 | sl << 10 | si;
    }

    // Key state shared by a root clipper and everything below it. The root layer and index stay
    // fixed, so the whole subtree sorts as one block at the root clipper's place, while m_Index
    // moves on with each nested clipper. It starts at 1 because keys made without a scope carry 0
    // in that field.
    struct Scope
    {
        Scope(uint16_t layer, uint16_t index) : m_Index(1), m_RootLayer(layer), m_RootIndex(index) {}
        uint16_t m_Index;
        uint16_t m_RootLayer;
        uint16_t m_RootIndex;
    };

    // Running state of one group of clippers that share a bit field: the linked list of its
    // non-inverted clippers, their count, and the number of inverted bits taken so far, those of
    // outer groups included.
    struct ScopeContext
    {
        ScopeContext()
        : m_NonInvClipperHead(NONE), m_NonInvClipperTail(NONE), m_BitFieldOffset(0), m_ClipperCount(0),
          m_InvClipperCount(0)
        {
        }
        uint16_t m_NonInvClipperHead;
        uint16_t m_NonInvClipperTail;
        uint16_t m_BitFieldOffset;
        uint16_t m_ClipperCount;
        uint16_t m_InvClipperCount;
    };

    // Stops at 255, the largest id the key field holds, instead of wrapping to 0, which would sort
    // later nodes ahead of the clipper they belong to.
    static void Increment(Scope* scope) { scope->m_Index = (uint16_t)std::min(255, scope->m_Index + 1); }

    static void CheckKeyField(HScene scene, const char* field, uint32_t value, uint32_t max)
    {
        // One flag serves all the fields, so after the first overflow of a scene the later ones
        // stay silent, whichever field they concern.
        if (value <= max || scene->m_RenderKeyOverflowLogged)
            return;
        scene->m_RenderKeyOverflowLogged = 1;
        ZV_LOG_WARNING("The %s of a node (%u) does not fit its render key field (max %u); it is clamped and the "
                       "draw order of this scene is no longer exact.", field, value, max);
    }

    // layer and index are the node's layer index and order number; inside a clipper scope they become
    // the sub-layer and sub-index.
    static uint64_t SceneRenderKey(HScene scene, const Scope* scope, uint32_t layer, uint32_t index)
    {
        if (!scope)
        {
            CheckKeyField(scene, "render order", index, INDEX_MAX);
            // The index is cut to 16 bits before the cast, because a plain cast would turn 65536
            // into 0 and move the node to the front. CalcRenderKey then clamps it further to 1023.
            return CalcRenderKey((uint16_t)layer, (uint16_t)std::min<uint32_t>(index, 0xffff), 0, 0, 0);
        }
        CheckKeyField(scene, "layer", layer, SUB_LAYER_MAX);
        CheckKeyField(scene, "render order", index, SUB_INDEX_MAX);
        CheckKeyField(scene, "render order", scope->m_RootIndex, INDEX_MAX);
        return CalcRenderKey(scope->m_RootLayer, scope->m_RootIndex, scope->m_Index,
                             (uint16_t)std::min<uint32_t>(layer, 0xffff), (uint16_t)std::min<uint32_t>(index, 0xffff));
    }

    // Number of bits needed to store the values 0 to n. Three clippers use the values 1 to 3 and
    // need 2 bits; four need 3 bits, since 0 is kept for "inside none of them".
    static uint32_t CalcBitRange(uint32_t n)
    {
        uint32_t bits = 0;
        while (n)
        {
            ++bits;
            n >>= 1;
        }
        return bits;
    }

    // The low bits set to one: 0 gives 0 and 3 gives 7. The argument must stay below 32, the width
    // of the shifted value.
    static uint32_t CalcMask(uint32_t bits) { return (1u << bits) - 1; }

    // True when the scope's bits do not fit the 8 stencil bits; the values are computed all the same.
    static bool UpdateScope(const InternalNode* node, StencilScope& scope, StencilScope& child_scope,
                            const StencilScope* parent_scope, uint32_t index, uint32_t non_inv_clipper_count,
                            uint32_t inv_clipper_count, uint32_t bit_field_offset)
    {
        bool inverted = node->m_Node.m_ClippingInverted;
        uint32_t bits = CalcBitRange(non_inv_clipper_count);
        uint32_t parent_ref = parent_scope ? parent_scope->m_RefVal : 0;
        uint32_t parent_test = parent_scope ? parent_scope->m_TestMask : 0;
        // A clipper may write all the stencil bits, but it is tested against its parent's bits
        // only, so a nested clipper marks nothing outside its parent.
        scope.m_WriteMask = 0xff;
        scope.m_TestMask = (uint8_t)parent_test;
        if (!inverted)
        {
            // Siblings are numbered from 1 in their own bit field and keep the parent's bits. Two
            // clippers at offset 0 get the values 1 and 2, and their children test with mask 3. A
            // single clipper nested in the second sits at offset 2: its value is 1 << 2 | 2 = 6,
            // and its children test with mask 7.
            scope.m_RefVal = (uint8_t)(((index + 1) << bit_field_offset) | parent_ref);
            child_scope.m_RefVal = scope.m_RefVal;
            child_scope.m_TestMask = (uint8_t)(scope.m_TestMask | (CalcMask(bits) << bit_field_offset));
        }
        else
        {
            // Inverted clippers take one bit each from bit 7 down; past bit 0 there is no bit left.
            uint32_t bit = index <= 7 ? 1u << (7 - index) : 0;
            scope.m_RefVal = (uint8_t)(bit | (parent_ref & CalcMask(bit_field_offset)));
            // Children keep the parent's value but also test the new bit, so they pass only where
            // the inverted clipper did not draw. The first inverted clipper at the top writes
            // 0x80; its children test mask 0x80 for the value 0.
            child_scope.m_RefVal = (uint8_t)parent_ref;
            child_scope.m_TestMask = (uint8_t)(scope.m_RefVal | parent_test);
        }
        // While a clipper writes its stencil its color is masked out, except for an inverted
        // clipper that is visible.
        scope.m_ColorMask = (inverted && node->m_Node.m_ClippingVisible) ? 0xf : 0;
        // Ordinary children draw color and leave the stencil as it is, so that siblings drawn
        // later still find the clipper's value.
        child_scope.m_WriteMask = 0;
        child_scope.m_ColorMask = 0xf;
        // Plain clippers fill the byte from bit 0 up and inverted ones from bit 7 down, so the two
        // sums must meet within 8 bits. With 2 inverted clippers, offset 5 and 2 new bits the sum
        // is 9, and the scope does not fit.
        return (inverted ? index + 1 : inv_clipper_count) + bit_field_offset + bits > 8;
    }

    static bool IsStencilClipper(const Node& n) { return n.m_ClippingMode == CLIPPING_MODE_STENCIL; }

    // The pointer leads into the array and is valid only until the array reallocates. The parent's
    // scopes must have been computed already, which the order of the two collecting functions
    // ensures.
    static const StencilScope* ParentChildScope(zvArray<InternalClippingNode>& clippers, uint16_t parent)
    {
        return parent != NONE ? &clippers[parent].m_ChildScope : 0;
    }

    static void CollectInvClippers(HScene scene, uint16_t start, zvArray<InternalClippingNode>& clippers,
                                   ScopeContext& context, uint16_t parent)
    {
        // Visits one group: it goes down through ordinary nodes and inverted clippers but stops at
        // plain clippers. Those are only linked into a list, because their bit width depends on
        // how many there are in the group, which is known when the walk is over.
        for (uint16_t index = start; index != NONE; index = scene->m_Nodes[index].m_NextIndex)
        {
            InternalNode* n = &scene->m_Nodes[index];
            if (!n->m_Node.m_Enabled)
                continue;
            if (!IsStencilClipper(n->m_Node))
            {
                // An ordinary node refers to the clipper above it, or to NONE. A clipper refers to
                // its own record, and its outer clipper is found through m_ParentIndex. Later code
                // tells the two cases apart by comparing m_NodeIndex.
                n->m_ClipperIndex = parent;
                CollectInvClippers(scene, n->m_ChildHead, clippers, context, parent);
                continue;
            }
            InternalClippingNode record;
            memset((void*)&record, 0, sizeof(record));
            record.m_NodeIndex = index;
            record.m_ParentIndex = parent;
            record.m_NextNonInvIndex = NONE;
            // No real key can equal this value, since a 16-bit layer keeps keys below 1 << 48.
            // CollectRenderEntries replaces it.
            record.m_VisibleRenderKey = ~0ull;
            uint16_t record_index = (uint16_t)clippers.Size();
            clippers.Push(record);
            n->m_ClipperIndex = record_index;
            if (n->m_Node.m_ClippingInverted)
            {
                InternalClippingNode& c = clippers[record_index];
                // An inverted clipper needs nothing but its running number, so its scope can be
                // computed at once. The two zero counts play no part in its result.
                if (UpdateScope(n, c.m_Scope, c.m_ChildScope, ParentChildScope(clippers, parent),
                                context.m_InvClipperCount, 0, 0, context.m_BitFieldOffset))
                    scene->m_StencilExceeded = 1;
                context.m_InvClipperCount++;
                // The same context is passed on, so plain clippers below an inverted one join the
                // current group and share its bit field.
                CollectInvClippers(scene, n->m_ChildHead, clippers, context, record_index);
            }
            else
            {
                if (context.m_NonInvClipperTail != NONE)
                    clippers[context.m_NonInvClipperTail].m_NextNonInvIndex = record_index;
                else
                    context.m_NonInvClipperHead = record_index;
                context.m_NonInvClipperTail = record_index;
                context.m_ClipperCount++;
            }
        }
    }

    // Finishes one group and then opens a new group below each of its plain clippers. The first
    // call runs on the root nodes with offset 0 and no inverted clippers.
    static void CollectClippers(HScene scene, uint16_t start, uint32_t bit_field_offset, uint32_t inv_clipper_count,
                                zvArray<InternalClippingNode>& clippers, uint16_t parent)
    {
        ScopeContext context;
        context.m_BitFieldOffset = (uint16_t)bit_field_offset;
        context.m_InvClipperCount = (uint16_t)inv_clipper_count;
        CollectInvClippers(scene, start, clippers, context, parent);
        uint32_t i = 0;
        for (uint16_t c = context.m_NonInvClipperHead; c != NONE; c = clippers[c].m_NextNonInvIndex, ++i)
        {
            InternalClippingNode& record = clippers[c];
            InternalNode* node = &scene->m_Nodes[record.m_NodeIndex];
            if (UpdateScope(node, record.m_Scope, record.m_ChildScope, ParentChildScope(clippers, record.m_ParentIndex),
                            i, context.m_ClipperCount, context.m_InvClipperCount, bit_field_offset))
                scene->m_StencilExceeded = 1;
            // Must follow UpdateScope, because the nested clippers read this record's child scope.
            // Three clippers in this group take 2 bits, so each nested group starts at offset 2.
            // Groups below different siblings reuse the same bits, as their parents' values
            // already tell them apart.
            CollectClippers(scene, node->m_ChildHead, bit_field_offset + CalcBitRange(context.m_ClipperCount),
                            context.m_InvClipperCount, clippers, c);
        }
    }

    // A node on the default layer draws in its parent's layer.
    static uint16_t GetLayerIndex(HScene scene, InternalNode* n)
    {
        // The walk ends at the first ancestor that names a layer, or at the root, whose own index
        // is then used.
        while (n->m_Node.m_LayerHash == DEFAULT_LAYER && n->m_ParentIndex != NONE)
            n = &scene->m_Nodes[n->m_ParentIndex];
        return n->m_Node.m_LayerIndex;
    }

    static void PushEntry(zvArray<RenderEntry>& entries, uint64_t key, HNode node, void* render_data)
    {
        // Room for two entries per node is reserved up front, but a particle node adds one entry
        // per emitter and can go beyond that.
        if (entries.Full())
            entries.OffsetCapacity(16);
        RenderEntry entry;
        entry.m_RenderKey = key;
        entry.m_Node = node;
        entry.m_RenderData = render_data;
        entries.Push(entry);
    }

    // Walks depth first and returns the next free order number, so a parent gets a lower number
    // than its children and an earlier sibling's subtree comes before a later sibling. The scope
    // is null outside clippers; inside, one scope object is shared by the whole subtree of the
    // root clipper.
    static uint32_t CollectRenderEntries(HScene scene, uint16_t start, uint32_t order, Scope* scope,
                                         zvArray<InternalClippingNode>& clippers, zvArray<RenderEntry>& entries)
    {
        for (uint16_t index = start; index != NONE; index = scene->m_Nodes[index].m_NextIndex)
        {
            InternalNode* n = &scene->m_Nodes[index];
            if (!n->m_Node.m_Enabled)
                continue;
            uint16_t layer = GetLayerIndex(scene, n);
            HNode handle = GetNodeHandle(n);
            // m_ClipperIndex is also set on the nodes under a clipper, so only the record's node
            // index shows that this node is the clipper itself.
            bool is_clipper = n->m_ClipperIndex != NONE && clippers[n->m_ClipperIndex].m_NodeIndex == index;
            if (!is_clipper)
            {
                if (n->m_Node.m_NodeType == NODE_TYPE_PARTICLEFX)
                {
                    for (uint32_t i = 0; i < scene->m_AliveParticlefxs.Size(); ++i)
                    {
                        const ParticlefxComponent& c = scene->m_AliveParticlefxs[i];
                        if (c.m_Node != handle)
                            continue;
                        uint32_t emitters = zvParticle::GetInstanceEmitterCount(scene->m_ParticlefxContext, c.m_Instance);
                        for (uint32_t e = 0; e < emitters; ++e)
                        {
                            zvParticle::EmitterRenderData* data = 0;
                            zvParticle::GetEmitterRenderData(scene->m_ParticlefxContext, c.m_Instance, e, &data);
                            // An emitter without data takes no order number. A particle node with
                            // no living instance adds no entry, yet its children are still
                            // collected.
                            if (data)
                                PushEntry(entries, SceneRenderKey(scene, scope, layer, order++), handle, data);
                        }
                    }
                }
                else
                {
                    PushEntry(entries, SceneRenderKey(scene, scope, layer, order++), handle, 0);
                }
                order = CollectRenderEntries(scene, n->m_ChildHead, order, scope, clippers, entries);
                continue;
            }

            bool root = scope == 0;
            // The block of a root clipper is always placed in layer 0 at its order number; the
            // clipper's own layer only serves as sub-layer inside the block.
            Scope root_scope(0, (uint16_t)std::min<uint32_t>(order, 0xffff));
            Scope* s = scope;
            if (root)
            {
                s = &root_scope;
                order++;
            }
            else
            {
                // A nested clipper takes a new id before its keys are made and another after its
                // children. Say a root clipper has the children A, clipper D and E: A is keyed
                // with id 1, D and its content with id 2, E with id 3. E thus sorts after D's
                // content although the order number did not advance for D.
                Increment(s);
            }
            uint64_t clipping_key = SceneRenderKey(scene, s, 0, 0);
            uint64_t visible_key = SceneRenderKey(scene, s, layer, 1);
            // Sub-index 0 is the stencil draw and 1 the visible draw, so children start at 2. The
            // returned order is dropped, because these numbers count only inside the clipper.
            CollectRenderEntries(scene, n->m_ChildHead, 2, s, clippers, entries);
            // Nested clippers may have raised the id during the recursion. On a layer above 0 the
            // key is made again with the id reached now; on layer 0 the early key stays, so the
            // clipper's picture lies beneath its children.
            if (layer != 0)
                visible_key = SceneRenderKey(scene, s, layer, 1);
            clippers[n->m_ClipperIndex].m_VisibleRenderKey = visible_key;
            PushEntry(entries, clipping_key, handle, 0);
            if (n->m_Node.m_ClippingVisible)
                PushEntry(entries, visible_key, handle, 0);
            if (!root)
                Increment(s);
        }
        return order;
    }

    // World transform and opacity of a node in its role as a parent. It recurses up to the root
    // and stores each ancestor's result, so siblings compute their common ancestors once per
    // frame.
    static void CalculateParentNodeTransformAndAlphaCached(HScene scene, InternalNode* n, Matrix4& out_transform,
                                                           float& out_opacity, SceneTraversalCache& cache)
    {
        bool cached = n->m_SceneTraversalCacheVersion == cache.m_Version;
        if (!cached)
        {
            // A node takes at most one slot per frame, and RenderScene keeps more slots than there
            // are nodes.
            assert(cache.m_NodeIndex < cache.m_Data.Size());
            n->m_SceneTraversalCacheIndex = cache.m_NodeIndex++;
            n->m_SceneTraversalCacheVersion = cache.m_Version;
        }
        SceneTraversalCache::Data& slot = cache.m_Data[n->m_SceneTraversalCacheIndex];
        bool stale = IsLocalTransformStale(scene, n);
        // A matching version alone is not enough: if the local transform has gone stale since the
        // slot was written, the result is computed again into the same slot. A hit returns without
        // looking at the ancestors.
        if (cached && !stale)
        {
            out_transform = slot.m_Transform;
            out_opacity = slot.m_Opacity;
            return;
        }
        if (stale)
            UpdateLocalTransform(scene, n);
        Matrix4 transform = n->m_Node.m_LocalTransform;
        float opacity = n->m_Node.m_Properties[PROPERTY_COLOR].getW();
        if (n->m_ParentIndex != NONE)
        {
            Matrix4 parent_transform;
            float parent_opacity;
            CalculateParentNodeTransformAndAlphaCached(scene, &scene->m_Nodes[n->m_ParentIndex], parent_transform,
                                                       parent_opacity, cache);
            transform = parent_transform * transform;
            // Without inheritance the node's own alpha stands. With it, an alpha of 0.5 under a
            // parent of 0.5 gives 0.25.
            if (n->m_Node.m_InheritAlpha)
                opacity *= parent_opacity;
        }
        // The slot is read again: the recursion cannot move the array, but keep the write last.
        SceneTraversalCache::Data& out = cache.m_Data[n->m_SceneTraversalCacheIndex];
        out.m_Transform = transform;
        out.m_Opacity = opacity;
        out_transform = transform;
        out_opacity = opacity;
    }

    static void CalculateNodeTransformAndAlphaCached(HScene scene, InternalNode* n, uint32_t flags,
                                                     Matrix4& out_transform, float& out_opacity)
    {
        SceneTraversalCache& cache = scene->m_Context->m_SceneTraversalCache;
        Matrix4 parent_transform;
        float parent_opacity = 1.0f;
        bool has_parent = n->m_ParentIndex != NONE;
        if (has_parent)
            CalculateParentNodeTransformAndAlphaCached(scene, &scene->m_Nodes[n->m_ParentIndex], parent_transform,
                                                       parent_opacity, cache);
        if (IsLocalTransformStale(scene, n))
            UpdateLocalTransform(scene, n);
        out_transform = n->m_Node.m_LocalTransform;
        // Changes the copy in out_transform only. The path for parents makes no such call, so this
        // step does not reach the children.
        CalculateNodeExtents(n->m_Node, flags, out_transform);
        out_opacity = n->m_Node.m_Properties[PROPERTY_COLOR].getW();
        if (has_parent)
        {
            out_transform = parent_transform * out_transform;
            if (n->m_Node.m_InheritAlpha)
                out_opacity *= parent_opacity;
        }
    }

    // Which clippers the scene has this frame, and where: their nodes (index and version), the
    // clipper each sits under and whether it is inverted.
    static uint32_t ClipperSignature(HScene scene, const zvArray<InternalClippingNode>& clippers)
    {
        uint32_t h = 2166136261u;
        for (uint32_t i = 0; i < clippers.Size(); ++i)
        {
            const InternalNode& n = scene->m_Nodes[clippers[i].m_NodeIndex];
            // The version in the low half makes the hash differ when a node slot is reused by
            // another node. A chance collision costs no more than one missing warning.
            uint32_t words[3] = { (uint32_t)clippers[i].m_NodeIndex << 16 | n.m_Version,
                                  (uint32_t)clippers[i].m_ParentIndex, (uint32_t)n.m_Node.m_ClippingInverted };
            for (uint32_t w : words)
                h = (h ^ w) * 16777619u;
        }
        return h;
    }

    // An overflow is told once, not every frame, and again only when the scene's clippers change.
    static void WarnOfStencilOverflow(HScene scene, const zvArray<InternalClippingNode>& clippers)
    {
        if (!scene->m_StencilExceeded)
        {
            // A frame that fits clears the flag, so going back to an earlier overflowing set of
            // clippers is reported again.
            scene->m_StencilOverflowLogged = 0;
            return;
        }
        uint32_t signature = ClipperSignature(scene, clippers);
        if (scene->m_StencilOverflowLogged && scene->m_StencilOverflowClippers == signature)
            return;
        scene->m_StencilOverflowLogged = 1;
        scene->m_StencilOverflowClippers = signature;
        ZV_LOG_WARNING("Stencil buffer exceeded, clipping will not work as expected.");
    }

    template <typename T>
    static void GrowTo(zvArray<T>& array, uint32_t capacity)
    {
        if (array.Capacity() < capacity)
            array.SetCapacity(capacity);
    }

    // Dynamic textures are handled first, then the lists are rebuilt from nothing on each call.
    void RenderScene(HScene scene, const RenderSceneParams& params, void* context)
    {
        UpdateDynamicTextures(scene, params, context);
        DeferredDeleteDynamicTextures(scene, params, context);

        Context* c = scene->m_Context;
        zvArray<RenderEntry>& entries = c->m_RenderNodes;
        zvArray<InternalClippingNode>& clippers = c->m_StencilClippingNodes;
        SceneTraversalCache& cache = c->m_SceneTraversalCache;
        entries.SetSize(0);
        c->m_RenderTransforms.SetSize(0);
        c->m_RenderOpacities.SetSize(0);
        clippers.SetSize(0);
        c->m_StencilScopes.SetSize(0);

        // A visible clipper needs two entries, one for the stencil and one for its picture.
        uint32_t capacity = 2 * scene->m_Nodes.Size();
        if (entries.Capacity() < capacity)
        {
            GrowTo(entries, capacity);
            GrowTo(c->m_RenderTransforms, capacity);
            GrowTo(c->m_RenderOpacities, capacity);
            GrowTo(clippers, capacity);
            GrowTo(c->m_StencilScopes, capacity);
            GrowTo(cache.m_Data, capacity);
            // Slots are addressed by index and never pushed, so the size has to cover the whole
            // capacity.
            cache.m_Data.SetSize(cache.m_Data.Capacity());
        }
        cache.m_NodeIndex = 0;
        // A new version drops all cached transforms at once without touching the nodes. After
        // 0xfffe comes 0, so no frame runs with 0xffff.
        cache.m_Version++;
        if (cache.m_Version == 0xffff)
            cache.m_Version = 0;

        scene->m_StencilExceeded = 0;
        CollectClippers(scene, scene->m_RenderHead, 0, 0, clippers, NONE);
        WarnOfStencilOverflow(scene, clippers);
        // Has to follow CollectClippers, as it reads the clipper index of each node and fills in
        // the visible keys. The sort is not stable, so entries with equal keys, such as clamped
        // ones, come in no fixed order.
        CollectRenderEntries(scene, scene->m_RenderHead, 0, 0, clippers, entries);
        std::sort(entries.Begin(), entries.End(),
                  [](const RenderEntry& a, const RenderEntry& b) { return a.m_RenderKey < b.m_RenderKey; });

        uint32_t count = entries.Size();
        // PushEntry may have enlarged the entries alone. The others are brought level here,
        // because the check at the start of the next frame looks only at the capacity of the
        // entries, and because the clippers must not move once the loop below stores pointers to
        // them.
        if (entries.Capacity() > c->m_RenderTransforms.Capacity())
        {
            uint32_t grown = entries.Capacity();
            GrowTo(c->m_RenderTransforms, grown);
            GrowTo(c->m_RenderOpacities, grown);
            GrowTo(clippers, grown);
            GrowTo(c->m_StencilScopes, grown);
            GrowTo(cache.m_Data, grown);
            cache.m_Data.SetSize(cache.m_Data.Capacity());
        }

        for (uint32_t i = 0; i < count; ++i)
        {
            const RenderEntry& entry = entries[i];
            // The low 16 bits of a node handle are its index in m_Nodes.
            InternalNode* n = &scene->m_Nodes[entry.m_Node & 0xffff];
            Matrix4 transform;
            float opacity = 1.0f;
            CalculateNodeSize(n);
            CalculateNodeTransformAndAlphaCached(scene, n, CALCULATE_NODE_INCLUDE_SIZE | CALCULATE_NODE_RESET_PIVOT,
                                                 transform, opacity);
            c->m_RenderTransforms.Push(transform);
            c->m_RenderOpacities.Push(opacity);

            const StencilScope* stencil = 0;
            if (n->m_ClipperIndex != NONE)
            {
                InternalClippingNode& clipper = clippers[n->m_ClipperIndex];
                // Three cases: a node under a clipper is tested with that clipper's child scope;
                // the visible draw of a clipper is ordinary content of the outer clipper, or
                // unclipped (null) at the top; what remains is the draw that writes the clipper's
                // stencil.
                if (clipper.m_NodeIndex != n->m_Index)
                    stencil = &clipper.m_ChildScope;
                else if (entry.m_RenderKey == clipper.m_VisibleRenderKey)
                    stencil = ParentChildScope(clippers, clipper.m_ParentIndex);
                else
                    stencil = &clipper.m_Scope;
            }
            c->m_StencilScopes.Push(stencil);
        }

        // Cleared even when there is no callback, and before the callback runs.
        scene->m_ResChanged = 0;
        if (params.m_RenderNodes)
            params.m_RenderNodes(scene, entries.Begin(), c->m_RenderTransforms.Begin(), c->m_RenderOpacities.Begin(),
                                 c->m_StencilScopes.Begin(), count, context);
    }

    void RenderScene(HScene scene, RenderNodes render_nodes, void* context)
    {
        RenderSceneParams params;
        params.m_RenderNodes = render_nodes;
        RenderScene(scene, params, context);
    }
}
