// A scene's nodes, layers and layouts from its compiled description, with every value checked.
#include "gui/gui_scene_desc.h"

#include "gui/gui_private.h"

namespace zvGui
{
    // Fills an empty scene from a description in stages that build on each other: layers, layouts,
    // nodes, parents, and last the per-layout variants of the nodes. ApplyNodeDesc writes one
    // description into one node and also serves, through SetNodeDescCallback, as the entry for
    // descriptions passed as untyped pointers. Within a node a bad value is logged and the
    // remaining fields are still applied, while at scene level most failures end the work at once.
    // What was added before a failure stays in the scene, so the caller has to discard or clear
    // it.
    static const char* NodeName(const zvGuiRSF::NodeDesc* desc)
    {
        return desc->m_Id && desc->m_Id[0] ? desc->m_Id : "unnamed";
    }

    // An enumeration value from the file: in range, and not one of the holes.
    static bool CheckEnum(const zvGuiRSF::NodeDesc* desc, const char* field, int32_t value, int32_t max,
                          int32_t hole = -1)
    {
        // Both ends of the range are allowed. The default hole of -1 excludes nothing, since
        // negative values have failed already.
        if (value >= 0 && value <= max && value != hole)
            return true;
        ZV_LOG_ERROR("Node '%s' has an invalid %s (%d).", NodeName(desc), field, (int)value);
        return false;
    }

    static Vector4 WithW(const Vector4& v, float w) { return Vector4(v.getXYZ(), w); }

    // The handle must belong to an existing node. A refused enumeration keeps the value the node
    // had before, and the error is returned only after everything else has been applied.
    Result ApplyNodeDesc(HScene scene, HNode handle, const zvGuiRSF::NodeDesc* desc)
    {
        InternalNode* n = GetNode(scene, handle);
        Node& node = n->m_Node;
        Result result = RESULT_OK;

        node.m_Properties[PROPERTY_POSITION] = WithW(desc->m_Position, 1.0f);
        node.m_Properties[PROPERTY_ROTATION] = desc->m_Rotation;
        node.m_Properties[PROPERTY_SCALE] = desc->m_Scale;
        // Alpha comes as a separate number and is stored in w, which is where the renderer reads a
        // node's opacity.
        node.m_Properties[PROPERTY_COLOR] = WithW(desc->m_Color, desc->m_Alpha);
        node.m_Properties[PROPERTY_SIZE] = desc->m_Size;
        node.m_Properties[PROPERTY_OUTLINE] = WithW(desc->m_Outline, desc->m_OutlineAlpha);
        node.m_Properties[PROPERTY_SHADOW] = WithW(desc->m_Shadow, desc->m_ShadowAlpha);
        node.m_Properties[PROPERTY_SLICE9] = desc->m_Slice9;
        // The properties are written directly into the node, so the local transform has to be
        // marked as out of date by hand.
        node.m_DirtyLocal = 1;

        if (CheckEnum(desc, "size mode", desc->m_SizeMode, SIZE_MODE_AUTO))
            node.m_SizeMode = desc->m_SizeMode;
        else
            result = RESULT_DATA_ERROR;

        // The owner binds the texture string to its own textures after this.
        node.m_TextureHash = 0;
        node.m_Texture = 0;
        node.m_TextureType = NODE_TEXTURE_TYPE_NONE;

        if (desc->m_Layer && desc->m_Layer[0])
        {
            // A layer that cannot be set is not fatal: the node falls back to the default layer
            // and the returned result is not changed.
            Result r = SetNodeLayer(scene, handle, desc->m_Layer);
            if (r != RESULT_OK)
            {
                ZV_LOG_ERROR("The layer '%s' could not be set for the '%s', result: %d.", desc->m_Layer,
                             NodeName(desc), (int)r);
                SetNodeLayer(scene, handle, DEFAULT_LAYER);
            }
        }
        else
        {
            SetNodeLayer(scene, handle, DEFAULT_LAYER);
        }

        struct Field { const char* m_Name; int32_t m_Value; int32_t m_Max; int32_t m_Hole; };
        // The rows are tied by position to the uses of valid[] below: 0 is the blend mode, 5 the
        // clipping mode, 6 the outer bounds. A new row belongs at the end, or those numbers must
        // change with it. For the clipping mode the value 1 is refused although it is within the
        // range.
        const Field fields[] = {
            { "blend mode", desc->m_BlendMode, BLEND_MODE_MULT, -1 },
            { "pivot", desc->m_Pivot, PIVOT_NW, -1 },
            { "x anchor", desc->m_Xanchor, XANCHOR_RIGHT, -1 },
            { "y anchor", desc->m_Yanchor, YANCHOR_BOTTOM, -1 },
            { "adjust mode", desc->m_AdjustMode, ADJUST_MODE_STRETCH, -1 },
            { "clipping mode", desc->m_ClippingMode, CLIPPING_MODE_STENCIL, 1 },
            { "outer bounds", desc->m_OuterBounds, PIEBOUNDS_ELLIPSE, -1 },
        };
        bool valid[sizeof(fields) / sizeof(fields[0])];
        for (uint32_t i = 0; i < sizeof(fields) / sizeof(fields[0]); ++i)
        {
            // Each row is checked whatever the node type, so a bad outer bounds value makes a text
            // node fail too, although only pies use it.
            valid[i] = CheckEnum(desc, fields[i].m_Name, fields[i].m_Value, fields[i].m_Max, fields[i].m_Hole);
            if (!valid[i])
                result = RESULT_DATA_ERROR;
        }
        // Scenes draw additive-alpha nodes as additive ones.
        if (valid[0])
            node.m_BlendMode = (int)desc->m_BlendMode == BLEND_MODE_ADD_ALPHA ? (int)BLEND_MODE_ADD : (int)desc->m_BlendMode;
        if (valid[1])
            node.m_Pivot = desc->m_Pivot;
        if (valid[2])
            node.m_XAnchor = desc->m_Xanchor;
        if (valid[3])
            node.m_YAnchor = desc->m_Yanchor;
        if (valid[4])
            node.m_AdjustMode = desc->m_AdjustMode;
        if (valid[5])
            node.m_ClippingMode = desc->m_ClippingMode;
        node.m_InheritAlpha = desc->m_InheritAlpha;
        node.m_ClippingVisible = desc->m_ClippingVisible;
        node.m_ClippingInverted = desc->m_ClippingInverted;
        // The flag is only ever set here. Applying another description without it leaves the node
        // a bone.
        if (desc->m_SpineNodeChild)
            node.m_IsBone = 1;

        switch (node.m_NodeType)
        {
        case NODE_TYPE_TEXT:
            SetNodeText(scene, handle, desc->m_Text);
            // A missing font name is hashed as an empty string, so no null pointer reaches the
            // hash function. Spine scene and particle names below follow the same rule.
            node.m_FontHash = zvHashString64(desc->m_Font ? desc->m_Font : "");
            SetNodeFont(scene, handle, node.m_FontHash);
            node.m_LineBreak = desc->m_LineBreak;
            node.m_Properties[PROPERTY_TEXT_PARAMS].setX(desc->m_TextLeading);
            node.m_Properties[PROPERTY_TEXT_PARAMS].setY(desc->m_TextTracking);
            break;
        case NODE_TYPE_PIE:
            // Tested before the cast to unsigned, which would turn -1 into 4294967295 vertices.
            if (desc->m_PerimeterVertices < 0)
            {
                ZV_LOG_ERROR("Node '%s' has an invalid perimeter vertex count (%d).", NodeName(desc),
                             (int)desc->m_PerimeterVertices);
                result = RESULT_DATA_ERROR;
            }
            else
            {
                node.m_PerimeterVertices = (uint32_t)desc->m_PerimeterVertices;
            }
            if (valid[6])
                node.m_OuterBounds = (PieBounds)desc->m_OuterBounds;
            node.m_Properties[PROPERTY_PIE_PARAMS].setX(desc->m_InnerRadius);
            node.m_Properties[PROPERTY_PIE_PARAMS].setY(desc->m_PieFillAngle);
            break;
        case NODE_TYPE_SPINE:
            node.m_SpineSceneHash = zvHashString64(desc->m_SpineScene ? desc->m_SpineScene : "");
            break;
        case NODE_TYPE_PARTICLEFX:
            node.m_ParticlefxHash = zvHashString64(desc->m_Particlefx ? desc->m_Particlefx : "");
            break;
        default:
            break;
        }
        // Comes last, after all the values above are in place, and also runs when some field was
        // refused.
        SetNodeResetPoint(scene, handle);
        return result;
    }

    // The pointer is cast without a check, so it must lead to a NodeDesc. The result is dropped; a
    // refused value shows only in the log.
    void SetNodeDescCallback(HScene scene, HNode node, const void* desc)
    {
        ApplyNodeDesc(scene, node, (const zvGuiRSF::NodeDesc*)desc);
    }

    // The order of the stages matters: nodes look up their layers by name, and parents and layout
    // variants look up nodes by id. Apart from a layout variant without a default node, the first
    // error returned by a stage stops the function.
    Result ApplySceneDesc(HScene scene, const zvGuiRSF::SceneDesc* desc)
    {
        int32_t adjust_reference = desc->m_AdjustReference;
        if (adjust_reference < ADJUST_REFERENCE_LEGACY || adjust_reference > ADJUST_REFERENCE_DISABLED)
        {
            ZV_LOG_ERROR("The scene has an invalid adjust reference (%d).", (int)desc->m_AdjustReference);
            return RESULT_DATA_ERROR;
        }
        SetSceneAdjustReference(scene, (AdjustReference)desc->m_AdjustReference);

        for (uint32_t i = 0; i < desc->m_Layers.m_Count; ++i)
        {
            Result r = AddLayer(scene, desc->m_Layers.m_Data[i].m_Name);
            if (r != RESULT_OK)
            {
                ZV_LOG_ERROR("Unable to add layer '%s' to scene (%d)", desc->m_Layers.m_Data[i].m_Name, (int)r);
                return r;
            }
        }

        uint32_t layout_count = desc->m_Layouts.m_Count;
        if (layout_count > 0)
        {
            AllocateLayouts(scene, desc->m_Nodes.m_Count, layout_count);
            for (uint32_t i = 0; i < layout_count; ++i)
            {
                Result r = AddLayout(scene, desc->m_Layouts.m_Data[i].m_Name);
                if (r != RESULT_OK)
                    return r;
            }
        }

        for (uint32_t i = 0; i < desc->m_Nodes.m_Count; ++i)
        {
            const zvGuiRSF::NodeDesc* nd = &desc->m_Nodes.m_Data[i];
            int32_t type = nd->m_Type;
            // Checked as a plain integer before the value is cast to NodeType and given to
            // NewNode.
            if (type < NODE_TYPE_BOX || type >= NODE_TYPE_COUNT)
            {
                ZV_LOG_ERROR("Node '%s' has an invalid type (%d).", NodeName(nd), (int)nd->m_Type);
                return RESULT_DATA_ERROR;
            }
            if (type == NODE_TYPE_TEMPLATE)
            {
                ZV_LOG_ERROR("Template nodes are not supported in run-time '%s', result: %d.", NodeName(nd),
                             (int)RESULT_INVAL_ERROR);
                return RESULT_INVAL_ERROR;
            }
            HNode node = NewNode(scene, Point3(nd->m_Position.getXYZ()), nd->m_Size.getXYZ(), (NodeType)nd->m_Type);
            if (!node)
                return RESULT_OUT_OF_RESOURCES;
            // The id is what the two later passes search by. A node without one still draws, but
            // it cannot be named as a parent or get a layout variant.
            if (nd->m_Id && nd->m_Id[0])
                SetNodeId(scene, node, nd->m_Id);
            Result r = ApplyNodeDesc(scene, node, nd);
            if (r != RESULT_OK)
                return r;
            // The default description is set for the whole range from 0 to layout_count, so with
            // two layouts the last argument is 2. A layout that says nothing about this node
            // therefore has a description as well.
            if (layout_count > 0)
                SetNodeLayoutDesc(scene, node, nd, 0, (uint16_t)layout_count);
        }

        // Parents are linked in a second pass because a node may come before its parent in the
        // list. If the first node names the third as its parent, the lookup would fail while the
        // nodes are still being made.
        for (uint32_t i = 0; i < desc->m_Nodes.m_Count; ++i)
        {
            const zvGuiRSF::NodeDesc* nd = &desc->m_Nodes.m_Data[i];
            if (!nd->m_Parent || !nd->m_Parent[0])
                continue;
            HNode node = GetNodeById(scene, nd->m_Id ? nd->m_Id : "");
            HNode parent = GetNodeById(scene, nd->m_Parent);
            if (!node || !nd->m_Id[0])
            {
                ZV_LOG_ERROR("A node without an id names the parent '%s'.", nd->m_Parent);
                return RESULT_DATA_ERROR;
            }
            if (!parent)
            {
                ZV_LOG_ERROR("The parent '%s' could not be found in the scene.", nd->m_Parent);
                return RESULT_RESOURCE_NOT_FOUND;
            }
            Result r = SetNodeParent(scene, node, parent, false);
            if (r != RESULT_OK)
            {
                ZV_LOG_ERROR("Node '%s' cannot be a child of '%s': the scene's parents form a cycle.", nd->m_Id,
                             nd->m_Parent);
                return r;
            }
        }

        for (uint32_t l = 0; l < layout_count; ++l)
        {
            const zvGuiRSF::SceneDesc::LayoutDesc& layout = desc->m_Layouts.m_Data[l];
            // The index is looked up by name, since the position l in the file need not be the
            // scene's own layout index.
            uint16_t index = GetLayoutIndex(scene, zvHashString64(layout.m_Name));
            for (uint32_t i = 0; i < layout.m_Nodes.m_Count; ++i)
            {
                const zvGuiRSF::NodeDesc* nd = &layout.m_Nodes.m_Data[i];
                HNode node = GetNodeById(scene, nd->m_Id ? nd->m_Id : "");
                if (!node)
                {
                    ZV_LOG_ERROR("The default node for '%s' could not be found in the scene.", NodeName(nd));
                    // A variant without a default node is logged and skipped, and the scene still
                    // loads, unlike a missing parent.
                    continue;
                }
                // First and last index are the same, so this description applies to the one layout
                // only. It has to come after the default was set for the whole range.
                SetNodeLayoutDesc(scene, node, nd, index, index);
            }
        }
        return RESULT_OK;
    }
}
