// Node property vectors, their name tables, reset points and the node settings of the state word.
#include "gui/gui_private.h"

#include <assert.h>
#include <stdio.h>
#include <stdlib.h>

namespace zvGui
{
    // Turns property names into places in a node's property vectors, and reads, writes, saves and
    // restores those vectors together with the node's settings. Two static tables, filled once at
    // load time, map name hashes to a vector and a component, and the hash-based functions search
    // them. The accessors resolve the handle through GetNode and work on the slot directly.
    // Texture, font and layer setters look an id up in the scene's tables and store the result in
    // the node. SetNodeResetPoint takes the copy that ResetNodes later puts back.
    static const char* const VECTOR_PROPERTY_NAMES[] = { "position", "rotation", "scale", "color",
                                                         "size", "outline", "shadow", "slice9" };
    // Indexed by component number, so ".w" at 3 matches element 3 of the vector.
    static const char* const COMPONENT_SUFFIXES[] = { ".x", ".y", ".z", ".w" };

    // Searched in table order: for each vector property the whole vector then x, y, z, w; then the
    // four named pie and text parameters.
    static PropDesc g_Properties[44];
    // Indexed directly by the Property value, for the way back from a property to its hash.
    static PropDesc g_PropTable[8];

    // Fills both tables in one pass. The total is 8 vectors times 5 entries plus the 4 named
    // parameters, 44, so a new property name needs a larger array and a new number in the assert.
    static bool InitPropertyTables()
    {
        uint32_t at = 0;
        // The index is cast to Property, so the order of VECTOR_PROPERTY_NAMES has to follow the
        // enumeration's first eight values.
        for (uint32_t p = 0; p < 8; ++p)
        {
            // Each vector takes five entries: the whole one at 5 * p, component c at 5 * p + 1 +
            // c. For "color.w" p is 3 and c is 3, which gives entry 19.
            g_Properties[at++] = { zvHashString64(VECTOR_PROPERTY_NAMES[p]), (Property)p, 255 };
            for (uint32_t c = 0; c < 4; ++c)
            {
                // The longest composed name, such as "position.x", needs 11 bytes with its
                // terminator.
                char name[32];
                snprintf(name, sizeof(name), "%s%s", VECTOR_PROPERTY_NAMES[p], COMPONENT_SUFFIXES[c]);
                g_Properties[at++] = { zvHashString64(name), (Property)p, (uint8_t)c };
            }
            // The animation table names slice-9 "slice".
            g_PropTable[p] = { zvHashString64(p == PROPERTY_SLICE9 ? "slice" : VECTOR_PROPERTY_NAMES[p]), (Property)p, 255 };
        }
        // These four are single elements of two shared vectors, the same elements the leading,
        // tracking, inner radius and fill angle accessors below use. The vectors themselves get no
        // entry with 255, so their z and w have no name.
        g_Properties[at++] = { zvHashString64("inner_radius"), PROPERTY_PIE_PARAMS, 0 };
        g_Properties[at++] = { zvHashString64("fill_angle"), PROPERTY_PIE_PARAMS, 1 };
        g_Properties[at++] = { zvHashString64("leading"), PROPERTY_TEXT_PARAMS, 0 };
        g_Properties[at++] = { zvHashString64("tracking"), PROPERTY_TEXT_PARAMS, 1 };
        assert(at == 44);
        return true;
    }
    // The initializer runs during static initialization, before main. The order between source
    // files is not defined there, so another file's static initializer must not count on the
    // tables being filled.
    static const bool g_PropertyTablesReady = InitPropertyTables();

    // A linear search over at most 44 entries. The result points into static storage, so callers
    // may keep it and must not free it; an unknown hash gives null.
    const PropDesc* GetPropertyDesc(zvhash_t property_hash)
    {
        (void)g_PropertyTablesReady;
        for (const PropDesc& d : g_Properties)
        {
            if (d.m_Hash == property_hash)
                return &d;
        }
        return 0;
    }

    zvhash_t GetPropertyHash(Property property)
    {
        // Properties after PROPERTY_SHADOW yield 0, which callers have to take as "no hash".
        if (property <= PROPERTY_SHADOW)
            return g_PropTable[property].m_Hash;
        return 0;
    }

    Vector4 GetNodeProperty(HScene scene, HNode node, Property property)
    {
        assert(property < PROPERTY_COUNT);
        return GetNode(scene, node)->m_Node.m_Properties[property];
    }

    // Marks the local transform dirty whatever the property is, a color included, so callers need
    // not know which properties affect the transform.
    void SetNodeProperty(HScene scene, HNode node, Property property, const Vector4& value)
    {
        assert(property < PROPERTY_COUNT);
        InternalNode* n = GetNode(scene, node);
        n->m_Node.m_Properties[property] = value;
        n->m_Node.m_DirtyLocal = 1;
    }

    // The answer depends on the name alone: the node is not looked up, and "inner_radius" is
    // reported for a node of whatever type.
    bool HasPropertyHash(HScene scene, HNode node, zvhash_t property)
    {
        (void)scene;
        (void)node;
        return GetPropertyDesc(property) != 0;
    }

    // A component name returns its value in all four elements: with position (3, 5, 0, 1),
    // "position.y" gives (5, 5, 5, 5). An unknown name logs an error and returns zeros, which look
    // like a real zero value, so HasPropertyHash is the way to tell them apart.
    Vector4 GetNodePropertyHash(HScene scene, HNode node, zvhash_t property)
    {
        InternalNode* n = GetNode(scene, node);
        const PropDesc* d = GetPropertyDesc(property);
        if (!d)
        {
            ZV_LOG_ERROR("Property '%s' not found", zvHashReverseSafe64(property));
            return Vector4(0.0f);
        }
        const Vector4& v = n->m_Node.m_Properties[d->m_Property];
        // 255 is no element index, so the whole-vector case has to leave before getElem.
        if (d->m_Component == 255)
            return v;
        return Vector4(v.getElem(d->m_Component));
    }

    Point3 GetNodePosition(HScene scene, HNode node)
    {
        return Point3(GetNode(scene, node)->m_Node.m_Properties[PROPERTY_POSITION].getXYZ());
    }

    // Replaces the whole vector: w becomes 1 even if SetNodeProperty had stored something else
    // there.
    void SetNodePosition(HScene scene, HNode node, const Point3& position)
    {
        InternalNode* n = GetNode(scene, node);
        n->m_Node.m_Properties[PROPERTY_POSITION] = Vector4(Vector3(position), 1.0f);
        n->m_Node.m_DirtyLocal = 1;
    }

    // The stored size without the node's scale; w is dropped.
    Point3 GetNodeSize(HScene scene, HNode node)
    {
        return Point3(GetNode(scene, node)->m_Node.m_Properties[PROPERTY_SIZE].getXYZ());
    }

    Vector4 GetNodeSlice9(HScene scene, HNode node)
    {
        return GetNode(scene, node)->m_Node.m_Properties[PROPERTY_SLICE9];
    }

    // Saves the property vectors and the state word, replacing an earlier reset point. Text,
    // texture, font, layer, outer bounds and perimeter vertices lie outside both, so a reset
    // leaves them as they are.
    void SetNodeResetPoint(HScene scene, HNode node)
    {
        Node& n = GetNode(scene, node)->m_Node;
        memcpy((void*)n.m_ResetPointProperties, (const void*)n.m_Properties, sizeof(n.m_Properties));
        n.m_ResetPointState = n.m_State;
        n.m_HasResetPoint = true;
    }

    void ResetNodes(HScene scene)
    {
        for (uint32_t i = 0; i < scene->m_Nodes.Size(); ++i)
        {
            InternalNode* in = &scene->m_Nodes[i];
            // Free slots stay in the array and are known by their index; nodes without a reset
            // point keep their current values.
            if (in->m_Index == INVALID_INDEX || !in->m_Node.m_HasResetPoint)
                continue;
            Node& n = in->m_Node;
            memcpy((void*)n.m_Properties, (const void*)n.m_ResetPointProperties, sizeof(n.m_Properties));
            // Whether a spine node waits for rig data that fit is no setting: it stays as it is.
            uint32_t rig_lost = n.m_RigLost, lost_bones = n.m_LostBones;
            // Overwrites all the bit fields at once, which is why the two rig flags are read
            // before and written back after. A snapshot taken while the rig existed would
            // otherwise clear m_RigLost on a node that still has no instance.
            n.m_State = n.m_ResetPointState;
            n.m_RigLost = rig_lost;
            n.m_LostBones = lost_bones;
            // Has to follow the state assignment, since the dirty flag is part of the same word
            // and the snapshot may hold it as 0.
            n.m_DirtyLocal = 1;
        }
        // Removes the animations of the whole scene, those of nodes skipped above included, so
        // that none goes on changing a value just restored.
        scene->m_Animations.SetSize(0);
    }

    // ---- Settings ------------------------------------------------------------------------------------

    NodeType GetNodeType(HScene scene, HNode node) { return (NodeType)GetNode(scene, node)->m_Node.m_NodeType; }

    // The string belongs to the node and lasts only until the next SetNodeText; it is null for a
    // node without text.
    const char* GetNodeText(HScene scene, HNode node) { return GetNode(scene, node)->m_Node.m_Text; }

    // Stores its own copy, so the caller keeps its buffer. Null removes the text, while "" is kept
    // as an allocated empty string.
    void SetNodeText(HScene scene, HNode node, const char* text)
    {
        Node& n = GetNode(scene, node)->m_Node;
        free(n.m_Text);
        n.m_Text = text ? strdup(text) : 0;
    }

// Each setter writes its field and nothing else; m_DirtyLocal is not touched, unlike in
// SetNodeProperty. A bit field keeps only as many bits as it is wide: the 2 bits of m_ClippingMode
// hold 0 to 3.
#define ZV_GUI_STATE_ACCESSORS(GETTER, SETTER, TYPE, FIELD)                                        \
    TYPE GETTER(HScene scene, HNode node) { return (TYPE)GetNode(scene, node)->m_Node.FIELD; }     \
    void SETTER(HScene scene, HNode node, TYPE value) { GetNode(scene, node)->m_Node.FIELD = value; }

    // All but the last two pairs are bit fields of m_State and so belong to the reset point. Outer
    // bounds and perimeter vertices are ordinary members.
    ZV_GUI_STATE_ACCESSORS(GetNodeLineBreak, SetNodeLineBreak, bool, m_LineBreak)
    ZV_GUI_STATE_ACCESSORS(GetNodeInheritAlpha, SetNodeInheritAlpha, bool, m_InheritAlpha)
    ZV_GUI_STATE_ACCESSORS(GetNodeClippingMode, SetNodeClippingMode, ClippingMode, m_ClippingMode)
    ZV_GUI_STATE_ACCESSORS(GetNodeClippingVisible, SetNodeClippingVisible, bool, m_ClippingVisible)
    ZV_GUI_STATE_ACCESSORS(GetNodeClippingInverted, SetNodeClippingInverted, bool, m_ClippingInverted)
    ZV_GUI_STATE_ACCESSORS(GetNodeBlendMode, SetNodeBlendMode, BlendMode, m_BlendMode)
    ZV_GUI_STATE_ACCESSORS(GetNodeXAnchor, SetNodeXAnchor, XAnchor, m_XAnchor)
    ZV_GUI_STATE_ACCESSORS(GetNodeYAnchor, SetNodeYAnchor, YAnchor, m_YAnchor)
    ZV_GUI_STATE_ACCESSORS(GetNodePivot, SetNodePivot, Pivot, m_Pivot)
    ZV_GUI_STATE_ACCESSORS(GetNodeAdjustMode, SetNodeAdjustMode, AdjustMode, m_AdjustMode)
    ZV_GUI_STATE_ACCESSORS(GetNodeOuterBounds, SetNodeOuterBounds, PieBounds, m_OuterBounds)
    ZV_GUI_STATE_ACCESSORS(GetNodePerimeterVertices, SetNodePerimeterVertices, uint32_t, m_PerimeterVertices)
#undef ZV_GUI_STATE_ACCESSORS

#define ZV_GUI_PARAM_ACCESSORS(GETTER, SETTER, PROPERTY, COMPONENT)                                          \
    float GETTER(HScene scene, HNode node)                                                                   \
    {                                                                                                        \
        return GetNode(scene, node)->m_Node.m_Properties[PROPERTY].getElem(COMPONENT);                       \
    }                                                                                                        \
    void SETTER(HScene scene, HNode node, float value)                                                       \
    {                                                                                                        \
        GetNode(scene, node)->m_Node.m_Properties[PROPERTY].setElem(COMPONENT, value);                       \
    }

    ZV_GUI_PARAM_ACCESSORS(GetNodeTextLeading, SetNodeTextLeading, PROPERTY_TEXT_PARAMS, 0)
    ZV_GUI_PARAM_ACCESSORS(GetNodeTextTracking, SetNodeTextTracking, PROPERTY_TEXT_PARAMS, 1)
    ZV_GUI_PARAM_ACCESSORS(GetNodeInnerRadius, SetNodeInnerRadius, PROPERTY_PIE_PARAMS, 0)
    ZV_GUI_PARAM_ACCESSORS(GetNodePieFillAngle, SetNodePieFillAngle, PROPERTY_PIE_PARAMS, 1)
#undef ZV_GUI_PARAM_ACCESSORS

    static bool HasAutoSize(const Node& n)
    {
        // Spine and particle effect nodes never take their size from a texture, even in automatic
        // mode.
        return n.m_SizeMode == SIZE_MODE_AUTO && n.m_NodeType != NODE_TYPE_SPINE && n.m_NodeType != NODE_TYPE_PARTICLEFX;
    }

    // Leaves z and w of the size as they were.
    static void SetSizeXY(Node& n, uint32_t width, uint32_t height)
    {
        n.m_Properties[PROPERTY_SIZE].setX((float)width);
        n.m_Properties[PROPERTY_SIZE].setY((float)height);
    }

    // The pointer is untyped, so a caller that uses it needs the type as well; out_type may be
    // null when only the pointer matters.
    void* GetNodeTexture(HScene scene, HNode node, NodeTextureType* out_type)
    {
        Node& n = GetNode(scene, node)->m_Node;
        if (out_type)
            *out_type = n.m_TextureType;
        return n.m_Texture;
    }

    zvhash_t GetNodeTextureId(HScene scene, HNode node) { return GetNode(scene, node)->m_Node.m_TextureHash; }

    // Searches the scene's textures first, then the dynamic ones, so an id present in both
    // resolves to the former. A failed lookup still changes the node: the old texture is detached
    // and a running flipbook cancelled, while the stored id and the size remain.
    Result SetNodeTexture(HScene scene, HNode node, zvhash_t id)
    {
        InternalNode* in = GetNode(scene, node);
        Node& n = in->m_Node;
        // Tests the type of the old texture, so it must come before the assignments below. The
        // flipbook belongs to that texture set and ends even when the same id is set again.
        if (n.m_TextureType == NODE_TEXTURE_TYPE_TEXTURE_SET)
            CancelNodeFlipbookAnim(scene, in);
        if (TextureInfo* info = scene->m_Textures.Get(id))
        {
            n.m_TextureHash = id;
            n.m_Texture = info->m_TextureSource;
            n.m_TextureType = info->m_TextureSourceType;
            // An entry without a source still gives the node its id and type, but the size stays.
            // Otherwise a 64 by 32 texture sets x to 64 and y to 32.
            if (HasAutoSize(n) && info->m_TextureSource)
                SetSizeXY(n, info->m_OriginalWidth, info->m_OriginalHeight);
            return RESULT_OK;
        }
        if (DynamicTexture* texture = scene->m_DynamicTextures.Get(id))
        {
            n.m_TextureHash = id;
            n.m_Texture = texture->m_Handle;
            n.m_TextureType = NODE_TEXTURE_TYPE_DYNAMIC;
            if (HasAutoSize(n))
                SetSizeXY(n, texture->m_Width, texture->m_Height);
            return RESULT_OK;
        }
        n.m_Texture = 0;
        n.m_TextureType = NODE_TEXTURE_TYPE_NONE;
        return RESULT_RESOURCE_NOT_FOUND;
    }

    Result SetNodeTexture(HScene scene, HNode node, const char* id)
    {
        return SetNodeTexture(scene, node, zvHashString64(id));
    }

    void* GetNodeFont(HScene scene, HNode node) { return GetNode(scene, node)->m_Node.m_Font; }
    zvhash_t GetNodeFontId(HScene scene, HNode node) { return GetNode(scene, node)->m_Node.m_FontHash; }

    // Keeps the font pointer beside its id, so that GetNodeFont needs no table lookup. An unknown
    // id returns before the node is touched, and the old font stays in use.
    Result SetNodeFont(HScene scene, HNode node, zvhash_t id)
    {
        void** font = scene->m_Fonts.Get(id);
        if (!font)
            return RESULT_RESOURCE_NOT_FOUND;
        Node& n = GetNode(scene, node)->m_Node;
        n.m_FontHash = id;
        n.m_Font = *font;
        return RESULT_OK;
    }

    Result SetNodeFont(HScene scene, HNode node, const char* id) { return SetNodeFont(scene, node, zvHashString64(id)); }

    zvhash_t GetNodeLayerId(HScene scene, HNode node) { return GetNode(scene, node)->m_Node.m_LayerHash; }

    // The index is stored next to the id for the same reason as the font pointer; an unknown layer
    // leaves both unchanged.
    Result SetNodeLayer(HScene scene, HNode node, zvhash_t id)
    {
        uint16_t* index = scene->m_Layers.Get(id);
        if (!index)
            return RESULT_RESOURCE_NOT_FOUND;
        Node& n = GetNode(scene, node)->m_Node;
        n.m_LayerHash = id;
        n.m_LayerIndex = *index;
        return RESULT_OK;
    }

    Result SetNodeLayer(HScene scene, HNode node, const char* id) { return SetNodeLayer(scene, node, zvHashString64(id)); }

    SizeMode GetNodeSizeMode(HScene scene, HNode node) { return (SizeMode)GetNode(scene, node)->m_Node.m_SizeMode; }

    // Switching to automatic takes over the texture's size at once; switching to manual keeps the
    // size last set. The mode is stored first because HasAutoSize reads it from the node.
    void SetNodeSizeMode(HScene scene, HNode node, SizeMode mode)
    {
        Node& n = GetNode(scene, node)->m_Node;
        n.m_SizeMode = mode;
        if (!HasAutoSize(n))
            return;
        // Finds the texture by the node's stored id, in the same order as SetNodeTexture. An entry
        // without a source ends the search with the size unchanged, and so does an id found in
        // neither table.
        if (TextureInfo* info = scene->m_Textures.Get(n.m_TextureHash))
        {
            if (info->m_TextureSource)
                SetSizeXY(n, info->m_OriginalWidth, info->m_OriginalHeight);
        }
        else if (DynamicTexture* texture = scene->m_DynamicTextures.Get(n.m_TextureHash))
        {
            SetSizeXY(n, texture->m_Width, texture->m_Height);
        }
    }

    // Walks the children depth first through the sibling links, which end at INVALID_INDEX. The
    // recursion goes as deep as the node tree, and disabled descendants are marked too.
    static void MarkSubtreeDirty(HScene scene, InternalNode* n)
    {
        n->m_Node.m_DirtyLocal = 1;
        for (uint16_t c = n->m_ChildHead; c != INVALID_INDEX; c = scene->m_Nodes[c].m_NextIndex)
            MarkSubtreeDirty(scene, &scene->m_Nodes[c]);
    }

    // The node's own flag only: a node below a disabled parent can still report true.
    bool IsNodeEnabled(HScene scene, HNode node) { return GetNode(scene, node)->m_Node.m_Enabled; }

    void SetNodeEnabled(HScene scene, HNode node, bool enabled)
    {
        InternalNode* n = GetNode(scene, node);
        n->m_Node.m_Enabled = enabled;
        // Only enabling marks the subtree, so that local transforms kept from before are not taken
        // for current once the nodes are shown again. Disabling leaves the dirty flags alone.
        if (enabled)
            MarkSubtreeDirty(scene, n);
    }

    // The result is cleared before the font lookup, so it holds default metrics on failure as
    // well; out_metrics must not be null.
    Result GetTextMetrics(HScene scene, const char* text, zvhash_t font_id, float width, bool line_break,
                          float leading, float tracking, TextMetrics* out_metrics)
    {
        *out_metrics = TextMetrics();
        void** font = scene->m_Fonts.Get(font_id);
        if (!font)
            return RESULT_RESOURCE_NOT_FOUND;
        // Without a callback the function still returns RESULT_OK with default metrics, so success
        // means that the font was found, not that the text was measured.
        if (scene->m_Context->m_GetTextMetricsCallback)
            scene->m_Context->m_GetTextMetricsCallback(*font, text, width, line_break, leading, tracking, out_metrics);
        return RESULT_OK;
    }

    Result GetTextMetrics(HScene scene, const char* text, const char* font_id, float width, bool line_break,
                          float leading, float tracking, TextMetrics* out_metrics)
    {
        return GetTextMetrics(scene, text, zvHashString64(font_id), width, line_break, leading, tracking, out_metrics);
    }
}
