// 2D shapes from resources, the objects' shape copies, scaling with the owner, flips and grid cells.
#include <math.h>
#include <stdlib.h>

#include "physics/physics_private.h"

namespace zvPhysics
{
    static void SetResult(ShapeResult* out_result, ShapeResult result)
    {
        if (out_result)
            *out_result = result;
    }

    // NaN fails the comparison with 0 and infinity fails isfinite, so neither reaches a shape; 0
    // and negative sizes fail the first test.
    static bool IsPositiveFinite(float v)
    {
        return v > 0.0f && isfinite(v);
    }

    HCollisionShape2D NewCircleShape2D(HContext2D context, float radius, ShapeResult* out_result)
    {
        if (!IsPositiveFinite(radius))
        {
            ZV_LOG_ERROR("Circle shape radius %f must be positive.", radius);
            SetResult(out_result, SHAPE_RESULT_INVALID_SIZE);
            return 0;
        }
        CircleShape2D* shape = new CircleShape2D;
        // Sizes arrive in world units and are kept in simulation units: with a scale of 0.02, a
        // radius of 50 becomes 1.
        shape->m_radius = radius * context->m_Scale;
        SetResult(out_result, SHAPE_RESULT_OK);
        return shape;
    }

    HCollisionShape2D NewBoxShape2D(HContext2D context, const Vector3& half_extents, ShapeResult* out_result)
    {
        if (!IsPositiveFinite(half_extents.x) || !IsPositiveFinite(half_extents.y))
        {
            ZV_LOG_ERROR("Box shape half extents (%f, %f) must be positive.", half_extents.x, half_extents.y);
            SetResult(out_result, SHAPE_RESULT_INVALID_SIZE);
            return 0;
        }
        PolygonShape2D* shape = new PolygonShape2D;
        shape->SetAsBox(half_extents.x * context->m_Scale, half_extents.y * context->m_Scale);
        SetResult(out_result, SHAPE_RESULT_OK);
        return shape;
    }

    HCollisionShape2D NewPolygonShape2D(HContext2D context, const float* vertices, uint32_t vertex_count,
                                        ShapeResult* out_result)
    {
        b2Vec2 scaled[MAX_POLYGON_VERTICES];
        // An oversized count copies nothing, which keeps the loop inside the fixed array. The
        // count itself still goes to ValidatePolygon, which has to refuse it, because Set below
        // reads that many entries.
        uint32_t n = vertex_count <= (uint32_t)MAX_POLYGON_VERTICES ? vertex_count : 0;
        for (uint32_t i = 0; i < n; ++i)
            scaled[i].Set(vertices[i * 2] * context->m_Scale, vertices[i * 2 + 1] * context->m_Scale);
        ShapeResult result = ValidatePolygon(scaled, vertex_count, "Polygon shape");
        SetResult(out_result, result);
        if (result != SHAPE_RESULT_OK)
            return 0;
        PolygonShape2D* shape = new PolygonShape2D;
        shape->Set(scaled, (int32_t)vertex_count);
        return shape;
    }

    HHullSet2D NewHullSet2D(HContext2D, const float* vertices, uint32_t vertex_count, const HullDesc* hulls,
                            uint32_t hull_count, ShapeResult* out_result)
    {
        // The cast below reinterprets the caller's records in place. The assert compares sizes
        // only, so a change to the fields of one struct must be repeated in the other, in the same
        // order.
        static_assert(sizeof(HullDesc) == sizeof(HullSet2D::Hull), "hull records share a layout");
        return CreateHullSet(vertices, vertex_count, (const HullSet2D::Hull*)hulls, hull_count, out_result);
    }

    void DeleteHullSet2D(HHullSet2D hull_set)
    {
        DestroyHullSet(hull_set);
    }

    // Grids above this many cells are refused: row * column must not wrap and the per-cell records
    // must stay allocatable.
    static const uint64_t MAX_GRID_CELLS = 1u << 24;

    HCollisionShape2D NewGridShape2D(HContext2D context, HHullSet2D hull_set, const Point3& position,
                                     uint32_t cell_width, uint32_t cell_height, uint32_t row_count,
                                     uint32_t column_count, ShapeResult* out_result)
    {
        // Widening before the multiplication keeps the product exact: 65536 x 65536 would wrap to
        // 0 in 32 bits. The largest grid accepted has 16777216 cells, for instance 4096 x 4096.
        uint64_t cells = (uint64_t)row_count * column_count;
        if (!hull_set || cell_width == 0 || cell_height == 0 || cells == 0 || cells > MAX_GRID_CELLS)
        {
            ZV_LOG_ERROR("Grid shape of %u x %u cells of %u x %u units can not be created.", row_count, column_count,
                         cell_width, cell_height);
            SetResult(out_result, SHAPE_RESULT_INVALID_SIZE);
            return 0;
        }
        float s = context->m_Scale;
        SetResult(out_result, SHAPE_RESULT_OK);
        return new GridShape2D(hull_set, ToB2(position, s), cell_width * s, cell_height * s, row_count, column_count);
    }

    void DeleteCollisionShape2D(HCollisionShape2D shape)
    {
        if (!shape)
            return;
        // The delete goes through the concrete type named by m_type so that its own destructor
        // runs; a new shape type with members of its own needs a case here.
        switch (shape->m_type)
        {
        case Shape2D::TYPE_CIRCLE: delete (CircleShape2D*)shape; break;
        case Shape2D::TYPE_POLYGON: delete (PolygonShape2D*)shape; break;
        case Shape2D::TYPE_GRID: delete (GridShape2D*)shape; break;
        default: delete shape; break;
        }
    }

    // Scales first, then rotates and translates. The translation is not multiplied by s here, so
    // the caller must build it with s already included.
    static b2Vec2 TransformScaleB2(const b2Transform& transform, float s, const b2Vec2& p)
    {
        return b2Mul(transform, s * p);
    }

    // Makes a separate copy of a shape, placed by the given offset and scaled by s, so that later
    // scaling and flips of the copy leave the source alone.
    Shape2D* TransformCopyShape(HContext2D context, const Shape2D* shape, const Vector3& translation,
                                const Quat& rotation, float s)
    {
        b2Transform transform;
        // The offset takes both the context's scale and the owner's s, because the shape's own
        // points already contain the first of them.
        transform.p = ToB2(translation, context->m_Scale * s);
        // A rotation about Z only.
        transform.q.c = 1.0f - 2.0f * rotation.z * rotation.z;
        // Half-angle identities for a unit quaternion: at 90 degrees z and w are both about
        // 0.7071, which gives c = 1 - 2 * 0.5 = 0 and s = 2 * 0.5 = 1.
        transform.q.s = 2.0f * rotation.z * rotation.w;
        Shape2D* copy = 0;
        switch (shape->m_type)
        {
        case Shape2D::TYPE_CIRCLE:
        {
            CircleShape2D* circle = new CircleShape2D(*(const CircleShape2D*)shape);
            circle->m_p = TransformScaleB2(transform, s, circle->m_p);
            // For a circle m_creationScale holds the unscaled radius, not a scale: UpdateScale
            // multiplies it by the owner's scale. It has to be taken before the radius is scaled
            // below.
            if (context->m_AllowDynamicTransforms)
                circle->m_creationScale = circle->m_radius;
            circle->m_radius *= s;
            circle->m_lastScale = s;
            return circle;
        }
        case Shape2D::TYPE_POLYGON:
        {
            const PolygonShape2D* source = (const PolygonShape2D*)shape;
            PolygonShape2D* polygon = new PolygonShape2D(*source);
            b2Vec2 vertices[MAX_POLYGON_VERTICES];
            for (int32_t i = 0; i < source->m_vertexCount; ++i)
                vertices[i] = TransformScaleB2(transform, s, source->m_vertices[i]);
            polygon->Set(vertices, source->m_vertexCount);
            copy = polygon;
            break;
        }
        case Shape2D::TYPE_GRID:
        {
            const GridShape2D* source = (const GridShape2D*)shape;
            // Only the layout and the hull set are handed over; hulls already chosen for cells of
            // the source are not.
            copy = new GridShape2D(source->m_hullSet, TransformScaleB2(transform, s, source->m_position),
                                   source->m_cellWidth * s, source->m_cellHeight * s, source->m_rowCount,
                                   source->m_columnCount);
            break;
        }
        default:
            // A type not copied here is handed back as the shared original; FreeShape leaves the
            // same types alone, so the original is not deleted through an object.
            return (Shape2D*)shape;
        }
        // For polygons this is the scale the vertices were created at. UpdateScale divides by it,
        // so s must not be 0.
        copy->m_creationScale = s;
        copy->m_lastScale = s;
        return copy;
    }

    // Must stay in step with TransformCopyShape: a type copied there needs a case here, and one
    // passed through must not have it. The shape must not be null.
    void FreeShape(Shape2D* shape)
    {
        switch (shape->m_type)
        {
        case Shape2D::TYPE_CIRCLE:
        case Shape2D::TYPE_POLYGON:
        case Shape2D::TYPE_GRID:
            DeleteCollisionShape2D(shape);
            break;
        default:
            break;
        }
    }

    // Brings an object's shapes to its owner's current scale, working from values kept at creation
    // so that repeated changes do not pile up rounding errors. The world's transform callback must
    // be set.
    void UpdateScale(HWorld2D world, b2Body* body)
    {
        CollisionObject2D* object = GetObject(body);
        zvTransform::Transform transform;
        transform.SetIdentity();
        world->m_GetWorldTransformCallback(object->m_UserData, transform);
        float object_scale = GetUniformScale2D(transform);
        bool changed = false;
        for (uint32_t i = 0; i < object->m_SlotCount; ++i)
        {
            ShapeSlot* slot = &object->m_Slots[i];
            Shape2D* shape = slot->m_Shape;
            // One shape already at this scale ends the whole loop, as the slots are expected to
            // share one scale. The exact comparison works because m_lastScale is a stored copy of
            // this value.
            if (shape->m_lastScale == object_scale)
                break;
            shape->m_lastScale = object_scale;
            if (shape->m_type == Shape2D::TYPE_CIRCLE)
            {
                shape->m_radius = shape->m_creationScale * object_scale;
            }
            else if (shape->m_type == Shape2D::TYPE_POLYGON)
            {
                PolygonShape2D* polygon = (PolygonShape2D*)shape;
                // m_verticesOriginal already contains the creation scale, so only the ratio is
                // applied: created at 2 and now at 3 gives a factor of 1.5.
                float factor = object_scale / polygon->m_creationScale;
                for (int32_t v = 0; v < polygon->m_vertexCount; ++v)
                    polygon->m_vertices[v] = factor * polygon->m_verticesOriginal[v];
            }
            else
            {
                // Grids keep their cell size, so there are no fixtures to refresh and no reason to
                // wake the body.
                continue;
            }
            RefreshSlotFixtures(slot, body);
            changed = true;
        }
        if (changed)
            body->SetAwake(true);
    }

    // The index must name an existing slot that holds a grid. The slot is returned along with the
    // grid, since the fixtures hang on the slot and the cell data on the grid.
    static GridShape2D* GetGrid(HCollisionObject2D object, uint32_t shape_index, ShapeSlot** out_slot)
    {
        ShapeSlot* fixture = shape_index < object->m_SlotCount ? &object->m_Slots[shape_index] : 0;
        assert(fixture != 0x0 && "fixture != 0x0");
        assert(fixture->m_Shape->m_type == Shape2D::TYPE_GRID &&
               "fixture->GetShape()->GetType() == b2Shape::e_grid");
        *out_slot = fixture;
        return (GridShape2D*)fixture->m_Shape;
    }

    void ClearGridShapeHulls(HCollisionObject2D object)
    {
        for (uint32_t i = 0; i < object->m_SlotCount; ++i)
        {
            ShapeSlot* slot = &object->m_Slots[i];
            if (slot->m_Shape->m_type != Shape2D::TYPE_GRID)
                continue;
            DestroySlotFixtures(slot, object->m_Body);
            ((GridShape2D*)slot->m_Shape)->ClearCellData();
        }
    }

    void SetGridShapeHull(HCollisionObject2D object, uint32_t shape_index, uint32_t row, uint32_t column,
                          uint32_t hull, HullFlags flags)
    {
        ShapeSlot* slot;
        GridShape2D* grid = GetGrid(object, shape_index, &slot);
        assert(row < grid->m_rowCount && column < grid->m_columnCount && "index < m_rowCount * m_columnCount");
        // Row-major: with 10 columns, row 2 and column 3 give cell 23. The same number selects the
        // slot's child fixtures below.
        uint32_t index = row * grid->m_columnCount + column;
        GridShape2D::CellFlags cell_flags;
        cell_flags.m_FlipHorizontal = flags.m_FlipHorizontal;
        cell_flags.m_FlipVertical = flags.m_FlipVertical;
        cell_flags.m_Padding = flags.m_Padding;
        // A refused hull is logged but does not end the call: the fixtures of the cell's previous
        // hull must still be removed.
        if (!grid->SetCell(index, hull, cell_flags))
            ZV_LOG_ERROR("Hull %u is not in the hull set (%u hulls), cell (%u, %u) left empty.", hull,
                         grid->m_hullSet->m_hullCount, row, column);
        DestroyChildFixtures(slot, index, object->m_Body);
        CreateChildFixtures(slot, index, object->m_Body);
        WakeOverlappingBodies(slot, index, object->m_Body);
    }

    void SetGridShapeEnable(HCollisionObject2D object, uint32_t shape_index, uint32_t enable)
    {
        ShapeSlot* slot;
        GridShape2D* grid = GetGrid(object, shape_index, &slot);
        // Reduced to 0 or 1 so that enabling with 2 after 1 counts as no change and does not
        // create the fixtures twice.
        uint32_t enabled = enable ? 1 : 0;
        if (grid->m_enabled == enabled)
            return;
        grid->m_enabled = enabled;
        // A disabled grid has no fixtures, so no contacts, ray hits or proxies of its own.
        if (enabled)
        {
            for (uint32_t c = 0; c < slot->m_ChildCount; ++c)
            {
                CreateChildFixtures(slot, c, object->m_Body);
                WakeOverlappingBodies(slot, c, object->m_Body);
            }
        }
        else
        {
            DestroySlotFixtures(slot, object->m_Body);
        }
    }

    // Mirrors circles and polygons about the object's local axes. Exactly one of fx and fy must be
    // -1 and the other 1: with both negative the outline would be rotated, not mirrored, and the
    // winding reversal below would be wrong.
    static void Flip(HCollisionObject2D object, float fx, float fy)
    {
        for (uint32_t i = 0; i < object->m_SlotCount; ++i)
        {
            ShapeSlot* slot = &object->m_Slots[i];
            Shape2D* shape = slot->m_Shape;
            if (shape->m_type == Shape2D::TYPE_CIRCLE)
            {
                CircleShape2D* circle = (CircleShape2D*)shape;
                circle->m_p.Set(circle->m_p.x * fx, circle->m_p.y * fy);
            }
            else if (shape->m_type == Shape2D::TYPE_POLYGON)
            {
                PolygonShape2D* polygon = (PolygonShape2D*)shape;
                int32_t n = polygon->m_vertexCount;
                polygon->m_centroid.Set(polygon->m_centroid.x * fx, polygon->m_centroid.y * fy);
                for (int32_t v = 0; v < n; ++v)
                {
                    polygon->m_vertices[v].Set(polygon->m_vertices[v].x * fx, polygon->m_vertices[v].y * fy);
                    // The creation vertices are mirrored as well, otherwise the next UpdateScale
                    // would rebuild the polygon unflipped.
                    polygon->m_verticesOriginal[v].Set(polygon->m_verticesOriginal[v].x * fx,
                                                       polygon->m_verticesOriginal[v].y * fy);
                }
                // A mirror reverses the winding: reverse both lists to stay counter-clockwise.
                for (int32_t v = 0; v < n / 2; ++v)
                {
                    // Swaps from both ends: with 5 vertices, 0 trades with 4 and 1 with 3, and
                    // vertex 2 stays.
                    b2Vec2 t = polygon->m_vertices[v];
                    polygon->m_vertices[v] = polygon->m_vertices[n - 1 - v];
                    polygon->m_vertices[n - 1 - v] = t;
                    t = polygon->m_verticesOriginal[v];
                    polygon->m_verticesOriginal[v] = polygon->m_verticesOriginal[n - 1 - v];
                    polygon->m_verticesOriginal[n - 1 - v] = t;
                }
                // Normals belong to edges, and so to the vertex order, which is why they are
                // computed after the reversal.
                polygon->ComputeNormals();
            }
            else
            {
                continue;
            }
            RefreshSlotFixtures(slot, object->m_Body);
        }
        // Asleep, the body would not respond to contacts that its mirrored shapes create or lose.
        object->m_Body->SetAwake(true);
    }

    void FlipH2D(HCollisionObject2D object) { Flip(object, -1.0f, 1.0f); }
    void FlipV2D(HCollisionObject2D object) { Flip(object, 1.0f, -1.0f); }
}
