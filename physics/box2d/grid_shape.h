// The grid shape: one shape standing for a whole tile-map layer, a rectangle of cells each empty or
// holding one convex hull of a shared hull set, optionally mirrored. Every cell is a child of the shape
// (child index = row * column count + column) with its own collision filter.
//
// The record holds geometry only. Box2D sees a grid as one polygon fixture (or a fan of pieces) per
// filled cell of an enabled grid, made and destroyed by the object's shape slot (box2d/fixture.h), so
// an empty cell or a disabled grid has no fixture and so no contact, ray hit or proxy of its own.
//
// Cell geometry, in the body frame: the centre of cell (row, column) is
//   x = position.x - cellWidth * columns / 2 + cellWidth * column + cellWidth / 2
//   y = position.y - cellHeight * rows / 2 + cellHeight * row + cellHeight / 2
// with row 0 the row of smallest y.
#ifndef ZV_PHYSICS_BOX2D_GRID_SHAPE_H
#define ZV_PHYSICS_BOX2D_GRID_SHAPE_H

#include <stdint.h>

#include "physics/box2d/shape.h"

namespace zvPhysics
{
    // Hull vertices in cell units (a hull spans one cell when its coordinates span one unit; the cell
    // centre is the origin). Owns copies of both lists. Every hull has 0 or 3 to 16 vertices, checked
    // when the set is made.
    struct HullSet2D
    {
        struct Hull
        {
            uint16_t m_Index;
            uint16_t m_Count;
        };
        b2Vec2*  m_vertices;
        uint32_t m_vertexCount;
        Hull*    m_hulls;
        uint32_t m_hullCount;
    };

    struct GridShape2D : Shape2D
    {
        static constexpr uint32_t EMPTY_CELL = 0xffffffff;

        struct Cell
        {
            uint32_t m_Index;   // hull index, EMPTY_CELL for none
        };

        struct CellFlags
        {
            CellFlags() : m_FlipHorizontal(0), m_FlipVertical(0), m_Padding(0) {}
            uint16_t m_FlipHorizontal : 1;
            uint16_t m_FlipVertical : 1;
            uint16_t m_Padding : 14;
        };

        GridShape2D(const HullSet2D* hull_set, b2Vec2 position, float cell_width, float cell_height,
                    uint32_t row_count, uint32_t column_count);
        ~GridShape2D();
        GridShape2D(const GridShape2D&) = delete;
        GridShape2D& operator=(const GridShape2D&) = delete;

        uint32_t GetChildCount() const { return m_rowCount * m_columnCount; }
        // Stores a cell; a hull of 0 vertices or an index past the hull set makes the cell empty.
        // Returns false for an index past the hull set (the caller logs it).
        bool     SetCell(uint32_t index, uint32_t hull, CellFlags flags);
        void     ClearCellData();
        b2Vec2   GetCellCenter(uint32_t index) const;
        // The cell's vertices in the body frame (at most 16), counter-clockwise also when mirrored;
        // 0 when the grid is disabled or the cell empty.
        uint32_t GetCellVertices(uint32_t index, b2Vec2* vertices) const;
        // The cell as an engine polygon with the skin radius; the cell must be filled and the grid on.
        void     GetPolygonShapeForCell(uint32_t index, PolygonShape2D& polygon) const;
        // The outline edges of a cell selected by the mask, each with its two adjacent vertices
        // (debug drawing only). edges: two vertices each, adjacent: two each.
        uint32_t GetEdgeShapesForCell(uint32_t index, b2EdgeShape* edge_shapes, uint32_t edge_shape_count,
                                      uint32_t edge_mask) const;
        // Which edges of a cell are outer edges: bit i clear when a neighbour with the same category
        // bits has edge i reversed. filters: one per cell.
        uint32_t CalculateCellMask(const b2Filter* filters, uint32_t row, uint32_t column) const;
        // The neighbour's outline vertex next to the shared corner of the edge v0 -> v1; v1 itself
        // when there is no filled neighbour across the edge.
        b2Vec2   GetGhostPoint(uint32_t index, b2Vec2 v0, b2Vec2 v1, bool fwd_direction) const;
        // The cell rectangle with the skin radius, transformed; inverted (overlapping nothing) for an
        // empty cell.
        void     ComputeAABB(b2AABB* aabb, const b2Transform& transform, uint32_t index) const;
        // Box2D's ray cast against the cell's polygon; false when disabled or empty.
        bool     RayCast(b2RayCastOutput* output, const b2RayCastInput& input, const b2Transform& transform,
                         uint32_t index) const;
        // Mass of the whole grid rectangle at a density.
        void     ComputeMass(b2MassData* mass_data, float density) const;

        b2Vec2           m_position;
        Cell*            m_cells;
        CellFlags*       m_cellFlags;
        const HullSet2D* m_hullSet;
        float            m_cellWidth;
        float            m_cellHeight;
        uint32_t         m_rowCount;
        uint32_t         m_columnCount;
        uint8_t          m_enabled : 1;
        uint8_t          m_flags : 7;
    };

    // Checks and copies outside hull data. Null (and *out_result) for a hull of 1, 2 or more than 16
    // vertices, hull ranges outside the vertex list, a zero-length edge or a flat or clockwise hull.
    HullSet2D* CreateHullSet(const float* vertices, uint32_t vertex_count, const HullSet2D::Hull* hulls,
                             uint32_t hull_count, ShapeResult* out_result);
    void       DestroyHullSet(HullSet2D* hull_set);
}

#endif
