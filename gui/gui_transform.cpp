// Layout adjustment of nodes to the window, local and scene transforms, pivot and size, the automatic
// size of flipbook nodes, and picking.
#include "gui/gui_private.h"

#include <math.h>

#include "zvlib/vmath.h"

namespace zvGui
{
    // Gives the x/y scale from which a node's layout adjustment starts. Outside legacy mode a
    // child takes its parent's m_LocalAdjustScale, so the parent's local transform must be up to
    // date before this is called. Roots, legacy children and a null node get the window-to-scene
    // ratio.
    Vector4 CalculateReferenceScale(HScene scene, InternalNode* node)
    {
        if (scene->m_AdjustReference != ADJUST_REFERENCE_LEGACY && node && node->m_ParentIndex != INVALID_INDEX)
        {
            const Vector4& parent_scale = scene->m_Nodes[node->m_ParentIndex].m_Node.m_LocalAdjustScale;
            return Vector4(parent_scale.getX(), parent_scale.getY(), 1.0f, 1.0f);
        }
        Context* c = scene->m_Context;
        // A 640x480 scene in a 1280x720 window gives (2, 1.5). The casts keep the division from
        // truncating.
        return Vector4((float)c->m_PhysicalWidth / (float)scene->m_Width,
                       (float)c->m_PhysicalHeight / (float)scene->m_Height, 1.0f, 1.0f);
    }

    // With (2, 1.5), fit yields 1.5 on both axes and zoom yields 2. Any other mode leaves the axes
    // independent, so the content stretches.
    Vector4 ApplyAdjustOnReferenceScale(const Vector4& reference_scale, uint32_t adjust_mode)
    {
        Vector4 r = reference_scale;
        if (adjust_mode == ADJUST_MODE_FIT)
        {
            float s = fminf(r.getX(), r.getY());
            r.setX(s);
            r.setY(s);
        }
        else if (adjust_mode == ADJUST_MODE_ZOOM)
        {
            float s = fmaxf(r.getX(), r.getY());
            r.setX(s);
            r.setY(s);
        }
        r.setZ(1.0f);
        r.setW(1.0f);
        return r;
    }

    static void AdjustPosScale(HScene scene, InternalNode* in, const Vector4& reference_scale, Vector4& position,
                               Vector4& scale)
    {
        bool has_parent = in->m_ParentIndex != INVALID_INDEX;
        // Legacy children stay unadjusted because the root's scaling already reaches them through
        // the parent matrix.
        if (scene->m_AdjustReference == ADJUST_REFERENCE_LEGACY && has_parent)
            return;
        const Node& n = in->m_Node;
        Vector4 adjust_scale = ApplyAdjustOnReferenceScale(reference_scale, n.m_AdjustMode);
        Vector4 offset(0.0f);
        if (!(scene->m_AdjustReference != ADJUST_REFERENCE_LEGACY && has_parent))
        {
            Context* c = scene->m_Context;
            Vector4 physical((float)c->m_PhysicalWidth, (float)c->m_PhysicalHeight, 0.0f, 1.0f);
            Vector4 reference((float)scene->m_Width, (float)scene->m_Height, 0.0f, 1.0f);
            // Centres the scaled scene in the window: 640x480 fitted at 1.5 covers 960x720 of
            // 1280x720, so x moves by 160 and y by 0. Parented nodes skip this, as their position
            // is relative to the parent.
            offset = (physical - mulPerElem(reference, adjust_scale)) * 0.5f;
        }
        Vector4 p = mulPerElem(position, adjust_scale);
        // An anchored axis drops the centring offset and uses the unadjusted scale, keeping its
        // proportional distance to the edge. In the example above, x = 10 lands at 20, where an
        // unanchored node would land at 175.
        if (n.m_XAnchor == XANCHOR_LEFT || n.m_XAnchor == XANCHOR_RIGHT)
        {
            offset.setX(0.0f);
            p.setX(position.getX() * reference_scale.getX());
        }
        if (n.m_YAnchor == YANCHOR_TOP || n.m_YAnchor == YANCHOR_BOTTOM)
        {
            offset.setY(0.0f);
            p.setY(position.getY() * reference_scale.getY());
        }
        position = p + offset;
        scale = mulPerElem(adjust_scale, scale);
    }

    void UpdateLocalTransform(HScene scene, InternalNode* in)
    {
        Node& n = in->m_Node;
        Vector4 position = n.m_Properties[PROPERTY_POSITION];
        const Vector4& prop_scale = n.m_Properties[PROPERTY_SCALE];
        Vector4 reference_scale(1.0f);
        // Must be reset on each rebuild, since AdjustPosScale multiplies into it and the factors
        // would otherwise accumulate.
        n.m_LocalAdjustScale = Vector4(1.0f);
        if (scene->m_AdjustReference != ADJUST_REFERENCE_DISABLED)
        {
            reference_scale = CalculateReferenceScale(scene, in);
            AdjustPosScale(scene, in, reference_scale, position, n.m_LocalAdjustScale);
        }
        Vector4 rotation = n.m_Properties[PROPERTY_ROTATION];
        zvVectormath::Quat q = normalize(zvVMath::EulerToQuat(rotation.getXYZ()));
        Vector3 scale = mulPerElem(n.m_LocalAdjustScale, prop_scale).getXYZ();
        n.m_LocalTransform = Matrix4::rotation(q) * Matrix4::scale(scale);
        // Sets only the translation column, so the node's own rotation and scale don't affect its
        // position.
        n.m_LocalTransform.setTranslation(position.getXYZ());
        // The adjusted position and scale already contain the parent's adjust scale, which the
        // parent matrix will apply again, so it is divided out here. With a parent at (2, 1.5) and
        // an unrotated fit child at 1.5, the local scale becomes (0.75, 1), and the parent brings
        // it back to a uniform 1.5.
        if (scene->m_AdjustReference == ADJUST_REFERENCE_PARENT && in->m_ParentIndex != INVALID_INDEX)
        {
            Vector3 inverse(1.0f / reference_scale.getX(), 1.0f / reference_scale.getY(), 1.0f / reference_scale.getZ());
            n.m_LocalTransform = Matrix4::scale(inverse) * n.m_LocalTransform;
        }
        n.m_DirtyLocal = 0;
    }

    // A resolution change invalidates clean nodes too, because their adjustment depends on the
    // window size. With adjustment disabled, only the dirty flag matters.
    bool IsLocalTransformStale(HScene scene, const InternalNode* node)
    {
        return node->m_Node.m_DirtyLocal || (scene->m_ResChanged && scene->m_AdjustReference != ADJUST_REFERENCE_DISABLED);
    }

    void CalculateParentNodeTransform(HScene scene, InternalNode* node, Matrix4& out)
    {
        Matrix4 parent = Matrix4::identity();
        bool has_parent = node->m_ParentIndex != INVALID_INDEX;
        // Ancestors are refreshed first, from the root down, because UpdateLocalTransform reads
        // the parent's adjust scale.
        if (has_parent)
            CalculateParentNodeTransform(scene, &scene->m_Nodes[node->m_ParentIndex], parent);
        if (IsLocalTransformStale(scene, node))
            UpdateLocalTransform(scene, node);
        out = has_parent ? parent * node->m_Node.m_LocalTransform : node->m_Node.m_LocalTransform;
    }

    // Unlike the parent variant, this applies size and pivot, but only to the requested node, so
    // an ancestor's size never scales its children.
    void CalculateNodeTransform(HScene scene, InternalNode* node, uint32_t flags, Matrix4& out)
    {
        Matrix4 parent = Matrix4::identity();
        bool has_parent = node->m_ParentIndex != INVALID_INDEX;
        if (has_parent)
            CalculateParentNodeTransform(scene, &scene->m_Nodes[node->m_ParentIndex], parent);
        if (IsLocalTransformStale(scene, node))
            UpdateLocalTransform(scene, node);
        // Extents are applied to this copy, leaving the cached local transform free of size and
        // pivot.
        out = node->m_Node.m_LocalTransform;
        CalculateNodeExtents(node->m_Node, flags, out);
        if (has_parent)
            out = parent * out;
    }

    // Returns the offset from the pivot to the lower-left corner: a centred 100x40 node gives
    // (-50, -20). W is 1 so that the result transforms as a point.
    Vector4 CalcPivotDelta(uint32_t pivot, Vector4 size)
    {
        float w = size.getX(), h = size.getY();
        float dx = 0.0f, dy = 0.0f;
        switch (pivot)
        {
        case PIVOT_CENTER: case PIVOT_N: case PIVOT_S: dx = -w * 0.5f; break;
        case PIVOT_NE: case PIVOT_E: case PIVOT_SE: dx = -w; break;
        default: break;
        }
        switch (pivot)
        {
        case PIVOT_CENTER: case PIVOT_E: case PIVOT_W: dy = -h * 0.5f; break;
        case PIVOT_N: case PIVOT_NE: case PIVOT_NW: dy = -h; break;
        default: break;
        }
        return Vector4(dx, dy, 0.0f, 1.0f);
    }

    void CalculateNodeExtents(const Node& node, uint32_t flags, Matrix4& transform)
    {
        Vector4 size(1.0f, 1.0f, 0.0f, 0.0f);
        if (flags & CALCULATE_NODE_INCLUDE_SIZE)
            size = node.m_Properties[PROPERTY_SIZE];
        if (flags & CALCULATE_NODE_RESET_PIVOT)
        {
            // Has to happen before the size scaling below, because the delta is already in size
            // units and would otherwise be scaled twice.
            Vector4 delta = transform * CalcPivotDelta(node.m_Pivot, size);
            transform.setCol3(delta);
        }
        if (!(flags & CALCULATE_NODE_INCLUDE_SIZE))
            return;
        // Text gets its size applied only when the caller asks for the boundary.
        if (node.m_NodeType == NODE_TYPE_TEXT && !(flags & CALCULATE_NODE_BOUNDARY))
            return;
        transform.setUpper3x3(transform.getUpper3x3() * zvVectormath::Matrix3::scale(Vector3(size.getX(), size.getY(), 1.0f)));
    }

    // Derives the size from the current flipbook frame. The node needn't be marked dirty, since
    // size is read when extents are applied and isn't part of the cached local transform.
    void CalculateNodeSize(InternalNode* in)
    {
        Node& n = in->m_Node;
        if (n.m_SizeMode != SIZE_MODE_AUTO || n.m_NodeType == NODE_TYPE_SPINE || n.m_NodeType == NODE_TYPE_PARTICLEFX)
            return;
        if (n.m_TextureType != NODE_TEXTURE_TYPE_TEXTURE_SET || !n.m_TextureSetAnimDesc.m_TexCoords)
            return;
        const TextureSetAnimDesc& desc = n.m_TextureSetAnimDesc;
        uint32_t count = desc.m_State.m_End - desc.m_State.m_Start;
        if (desc.m_State.m_End <= desc.m_State.m_Start)
            return;
        // The clamp keeps position 1.0 on the last frame. With start 10 and four frames, 0.6
        // selects frame 12 and 1.0 selects 13.
        int32_t frame = (int32_t)desc.m_State.m_Start +
                        (int32_t)fminf(fmaxf(floorf(n.m_FlipbookAnimPosition * (float)count), 0.0f), (float)(count - 1));
        const float* t = desc.m_TexCoords + 8 * frame;
        float W = (float)desc.m_State.m_OriginalTextureWidth, H = (float)desc.m_State.m_OriginalTextureHeight;
        // Each frame holds four UV pairs. If the first edge runs along u and the second along v,
        // the image is stored rotated, so width comes from the v span and height from the u span.
        if (t[0] != t[2] && t[3] != t[5])
        {
            n.m_Properties[PROPERTY_SIZE].setX((t[1] - t[5]) * H);
            n.m_Properties[PROPERTY_SIZE].setY((t[2] - t[0]) * W);
        }
        else
        {
            n.m_Properties[PROPERTY_SIZE].setX((t[4] - t[0]) * W);
            n.m_Properties[PROPERTY_SIZE].setY((t[3] - t[1]) * H);
        }
    }

    Matrix4 GetNodeWorldTransform(HScene scene, HNode node)
    {
        Matrix4 out;
        CalculateNodeTransform(scene, GetNode(scene, node), 0, out);
        return out;
    }

    Matrix4 GetNodeTransform(HScene scene, HNode node, uint32_t flags)
    {
        Matrix4 out;
        CalculateNodeTransform(scene, GetNode(scene, node), flags, out);
        return out;
    }

    // Maps the point into the node's unit square, after scaling it from project to window
    // coordinates.
    bool PickNode(HScene scene, HNode node, float x, float y)
    {
        Context* c = scene->m_Context;
        float sx = (float)c->m_PhysicalWidth / (float)c->m_DefaultProjectWidth;
        float sy = (float)c->m_PhysicalHeight / (float)c->m_DefaultProjectHeight;
        Matrix4 m;
        CalculateNodeTransform(scene, GetNode(scene, node),
                               CALCULATE_NODE_BOUNDARY | CALCULATE_NODE_INCLUDE_SIZE | CALCULATE_NODE_RESET_PIVOT, m);
        // A flat node has a zero z column; a unit z keeps the matrix invertible.
        m.setElem(2, 2, 1.0f);
        m = inverse(m);
        Vector4 p = m * Vector4(x * sx, y * sy, 0.0f, 1.0f);
        if (fabsf(p.getZ()) > 0.0001f)
        {
            // For a tilted node the point falls off its plane, so it is slid along the scene's z
            // axis, expressed in node space, until z is 0. A node seen edge-on has no usable
            // intersection and is not picked.
            Vector4 col = m.getCol2();
            if (fabsf(col.getZ()) < 0.0001f)
                return false;
            p = p - col * (p.getZ() / col.getZ());
        }
        return p.getX() >= 0.0f && p.getX() <= 1.0f && p.getY() >= 0.0f && p.getY() <= 1.0f;
    }
}
