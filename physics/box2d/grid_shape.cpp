/*
 * Lays hulls from a shared set onto a rectangular grid and answers geometry questions about single
 * cells. Cells are indexed row by row, each with a hull number and flip flags. GetCellVertices
 * places a cell's hull, and the polygon, ray cast, edge mask and edge shape code builds on it. The
 * hull set is checked and built apart from the grid and must outlive its use there, because the
 * grid keeps only a pointer.
 */
#include "physics/box2d/grid_shape.h"

#include <float.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zvsdk/zvlib/log.h"

#define ZV_LOG_DOMAIN "PHYSICS"

namespace zvPhysics
{
    GridShape2D::GridShape2D(const HullSet2D* hull_set, b2Vec2 position, float cell_width, float cell_height,
                             uint32_t row_count, uint32_t column_count)
    : Shape2D(TYPE_GRID)
    , m_position(position)
    , m_hullSet(hull_set)
    , m_cellWidth(cell_width)
    , m_cellHeight(cell_height)
    , m_rowCount(row_count)
    , m_columnCount(column_count)
    , m_enabled(1)
    , m_flags(0)
    {
        m_radius = POLYGON_RADIUS;
        // Makes InitSlot keep one filter per cell, the layout CalculateCellMask indexes.
        m_filterPerChild = 1;
        uint32_t cell_count = row_count * column_count;
        m_cells = (Cell*)malloc(sizeof(Cell) * cell_count);
        m_cellFlags = (CellFlags*)malloc(sizeof(CellFlags) * cell_count);
        ClearCellData();
    }

    GridShape2D::~GridShape2D()
    {
        free(m_cells);
        free(m_cellFlags);
    }

    // Returns false only for a hull number past the set, which is stored as an empty cell: with 3
    // hulls, number 3 is refused. A hull without vertices also becomes empty but counts as valid.
    // Existing fixtures are not touched.
    bool GridShape2D::SetCell(uint32_t index, uint32_t hull, CellFlags flags)
    {
        assert(index < m_rowCount * m_columnCount && "index < m_rowCount * m_columnCount");
        bool valid = true;
        if (hull != EMPTY_CELL)
        {
            if (hull >= m_hullSet->m_hullCount)
            {
                hull = EMPTY_CELL;
                valid = false;
            }
            else if (m_hullSet->m_hulls[hull].m_Count == 0)
            {
                hull = EMPTY_CELL;
            }
        }
        m_cells[index].m_Index = hull;
        m_cellFlags[index] = flags;
        return valid;
    }

    void GridShape2D::ClearCellData()
    {
        uint32_t cell_count = m_rowCount * m_columnCount;
        for (uint32_t i = 0; i < cell_count; ++i)
        {
            m_cells[i].m_Index = EMPTY_CELL;
            m_cellFlags[i] = CellFlags();
        }
    }

    // Rows grow along +y and columns along +x, centred on m_position. With 2 rows of 4 cells of 10
    // by 10 around the origin, index 5 is row 1, column 1, centred at (-5, 5).
    b2Vec2 GridShape2D::GetCellCenter(uint32_t index) const
    {
        uint32_t row = index / m_columnCount;
        uint32_t column = index % m_columnCount;
        return b2Vec2(m_position.x - m_cellWidth * m_columnCount * 0.5f + m_cellWidth * column + m_cellWidth * 0.5f,
                      m_position.y - m_cellHeight * m_rowCount * 0.5f + m_cellHeight * row + m_cellHeight * 0.5f);
    }

    // The caller's array must hold MAX_POLYGON_VERTICES points. Hull coordinates are fractions of
    // a cell measured from its centre, so x = 0.5 lands on the right border. A disabled grid or an
    // empty cell gives 0.
    uint32_t GridShape2D::GetCellVertices(uint32_t index, b2Vec2* vertices) const
    {
        if (!m_enabled || m_cells[index].m_Index == EMPTY_CELL)
            return 0;
        const HullSet2D::Hull& hull = m_hullSet->m_hulls[m_cells[index].m_Index];
        assert(hull.m_Count <= MAX_POLYGON_VERTICES && "hull.m_Count <= 16");
        const CellFlags& flags = m_cellFlags[index];
        float x_scale = flags.m_FlipHorizontal ? -m_cellWidth : m_cellWidth;
        float y_scale = flags.m_FlipVertical ? -m_cellHeight : m_cellHeight;
        b2Vec2 center = GetCellCenter(index);
        uint32_t count = hull.m_Count;
        for (uint32_t i = 0; i < count; ++i)
        {
            const b2Vec2& v = m_hullSet->m_vertices[hull.m_Index + i];
            vertices[i] = b2Vec2(v.x * x_scale, v.y * y_scale) + center;
        }
        // A mirror reverses the winding: reverse the order back so the polygon stays counter-clockwise.
        if (flags.m_FlipHorizontal != flags.m_FlipVertical)
        {
            // Four vertices swap 0 with 3 and 1 with 2. Flipping both ways is a half turn, which
            // keeps the winding, so it needs no reversal. Edge numbers follow the reversed order,
            // so an edge mask must be computed again when flips change.
            for (uint32_t i = 0; i < count / 2; ++i)
            {
                b2Vec2 t = vertices[i];
                vertices[i] = vertices[count - 1 - i];
                vertices[count - 1 - i] = t;
            }
        }
        return count;
    }

    void GridShape2D::GetPolygonShapeForCell(uint32_t index, PolygonShape2D& polygon) const
    {
        b2Vec2 vertices[MAX_POLYGON_VERTICES];
        uint32_t count = GetCellVertices(index, vertices);
        assert(count >= 3);
        polygon.Set(vertices, (int32_t)count);
        polygon.m_radius = m_radius;
    }

    // Bit i stands for the edge from vertex i to the next one, and is cleared when a neighbour has
    // the same edge. Empty cells keep the full mask.
    uint32_t GridShape2D::CalculateCellMask(const b2Filter* filters, uint32_t row, uint32_t column) const
    {
        uint32_t mask = 0xffffffff;
        uint32_t index = row * m_columnCount + column;
        b2Vec2 vertices[MAX_POLYGON_VERTICES];
        uint32_t nv = GetCellVertices(index, vertices);
        if (nv == 0)
            return mask;
        const b2Filter& filter = filters[index];
        const int32_t offsets[4][2] = { { 0, 1 }, { 1, 0 }, { 0, -1 }, { -1, 0 } };
        // One hundredth of the larger cell side, squared to match b2DistanceSquared: cells of 32
        // give 0.32, then 0.1024.
        float tolerance = 0.01f * b2Max(m_cellWidth, m_cellHeight);
        tolerance *= tolerance;
        for (uint32_t n = 0; n < 4; ++n)
        {
            int32_t r = (int32_t)row + offsets[n][0];
            int32_t c = (int32_t)column + offsets[n][1];
            if (r < 0 || r >= (int32_t)m_rowCount || c < 0 || c >= (int32_t)m_columnCount)
                continue;
            uint32_t neighbour = (uint32_t)r * m_columnCount + (uint32_t)c;
            b2Vec2 other[MAX_POLYGON_VERTICES];
            uint32_t nnv = GetCellVertices(neighbour, other);
            // Between different categories the edge stays, since a body may collide with one cell
            // and not the other.
            if (filters[neighbour].categoryBits != filter.categoryBits)
                continue;
            for (uint32_t i = 0; i < nv; ++i)
            {
                const b2Vec2& a = vertices[i];
                const b2Vec2& b = vertices[(i + 1) % nv];
                for (uint32_t j = 0; j < nnv; ++j)
                {
                    // Counter-clockwise neighbours run along a shared edge in opposite directions,
                    // so the ends are compared crosswise. With unit squares side by side, the left
                    // cell's edge 1 runs from (1,0) to (1,1) and the right cell's edge 3 from
                    // (1,1) to (1,0), so bit 1 is cleared.
                    if (b2DistanceSquared(b, other[j]) < tolerance &&
                        b2DistanceSquared(a, other[(j + 1) % nnv]) < tolerance)
                    {
                        mask &= ~(1u << i);
                        break;
                    }
                }
            }
        }
        return mask;
    }

    // Finds where the outline goes on past a removed edge. It steps to the cell across that edge,
    // takes its vertex nearest the shared corner, and returns the vertex before it (forward) or
    // after it. For two unit squares side by side, the left cell's edge from (1,0) to (1,1) gives
    // (2,1) forward, carrying the top straight on. With no filled cell there, the corner itself is
    // returned.
    b2Vec2 GridShape2D::GetGhostPoint(uint32_t index, b2Vec2 v0, b2Vec2 v1, bool fwd_direction) const
    {
        b2Vec2 corner = fwd_direction ? v1 : v0;
        b2Vec2 d = v1 - v0;
        b2Vec2 n(d.y, -d.x);
        int32_t row = (int32_t)(index / m_columnCount);
        int32_t column = (int32_t)(index % m_columnCount);
        if (n.x * n.x >= n.y * n.y)
            column += n.x >= 0.0f ? 1 : -1;
        else
            row += n.y >= 0.0f ? 1 : -1;
        if (row < 0 || row >= (int32_t)m_rowCount || column < 0 || column >= (int32_t)m_columnCount)
            return corner;
        b2Vec2 vertices[MAX_POLYGON_VERTICES];
        uint32_t count = GetCellVertices((uint32_t)row * m_columnCount + (uint32_t)column, vertices);
        if (count == 0)
            return corner;
        uint32_t closest = 0;
        float best = FLT_MAX;
        for (uint32_t i = 0; i < count; ++i)
        {
            float d2 = b2DistanceSquared(vertices[i], corner);
            if (d2 < best)
            {
                best = d2;
                closest = i;
            }
        }
        int32_t delta = fwd_direction ? -1 : 1;
        // Adding count first keeps the index from dropping below zero: 0 + 4 - 1 gives 3.
        return vertices[(closest + count + delta) % count];
    }

    // Expects a mask such as CalculateCellMask returns. The limit counts hull edges looked at,
    // masked ones included, so a full outline needs room for one shape per vertex.
    uint32_t GridShape2D::GetEdgeShapesForCell(uint32_t index, b2EdgeShape* edge_shapes, uint32_t edge_shape_count,
                                               uint32_t edge_mask) const
    {
        b2Vec2 vertices[MAX_POLYGON_VERTICES];
        uint32_t count = GetCellVertices(index, vertices);
        if (count == 0)
            return 0;
        uint32_t previous = count - 1, current = 0, next = 1 % count, after = 2 % count;
        uint32_t edge_count = 0;
        for (uint32_t i = 0; i < count && i < edge_shape_count; ++i)
        {
            if (edge_mask & (1u << current))
            {
                b2Vec2 v0 = (edge_mask & (1u << previous)) ? vertices[previous]
                                                           : GetGhostPoint(index, vertices[previous], vertices[current], true);
                b2Vec2 v3 = (edge_mask & (1u << next)) ? vertices[after]
                                                       : GetGhostPoint(index, vertices[next], vertices[after], false);
                edge_shapes[edge_count].SetTwoSided(vertices[current], vertices[next]);
                // Box2D's own collision uses these two points only on one-sided edges; here they
                // are kept for readers of the shape.
                edge_shapes[edge_count].m_vertex0 = v0;
                edge_shapes[edge_count].m_vertex3 = v3;
                edge_shapes[edge_count].m_oneSided = false;
                ++edge_count;
            }
            previous = current;
            current = next;
            next = after;
            after = (after + 1) % count;
        }
        return edge_count;
    }

    // Bounds the cell rectangle grown by the radius, not the hull itself. An empty cell gives an
    // inverted box, which overlaps nothing and leaves a union unchanged.
    void GridShape2D::ComputeAABB(b2AABB* aabb, const b2Transform& transform, uint32_t index) const
    {
        if (m_cells[index].m_Index == EMPTY_CELL)
        {
            aabb->lowerBound.Set(FLT_MAX, FLT_MAX);
            aabb->upperBound.Set(-FLT_MAX, -FLT_MAX);
            return;
        }
        uint32_t row = index / m_columnCount;
        uint32_t column = index % m_columnCount;
        b2Vec2 offset = m_position - b2Vec2(m_cellWidth * m_columnCount * 0.5f, m_cellHeight * m_rowCount * 0.5f);
        float x0 = m_cellWidth * column - m_radius;
        float x1 = m_cellWidth * (column + 1) + m_radius;
        float y0 = m_cellHeight * row - m_radius;
        float y1 = m_cellHeight * (row + 1) + m_radius;
        b2Vec2 corners[4] = { b2Vec2(x0, y0), b2Vec2(x1, y0), b2Vec2(x0, y1), b2Vec2(x1, y1) };
        b2Vec2 lower(FLT_MAX, FLT_MAX), upper(-FLT_MAX, -FLT_MAX);
        // Under rotation any corner can become an extreme one, so all four are transformed.
        for (const b2Vec2& corner : corners)
        {
            b2Vec2 p = b2Mul(transform, corner + offset);
            lower = b2Min(lower, p);
            upper = b2Max(upper, p);
        }
        aabb->lowerBound = lower;
        aabb->upperBound = upper;
    }

    bool GridShape2D::RayCast(b2RayCastOutput* output, const b2RayCastInput& input, const b2Transform& transform,
                              uint32_t index) const
    {
        // Tested first, since GetPolygonShapeForCell asserts on a cell without vertices.
        if (!m_enabled || m_cells[index].m_Index == EMPTY_CELL)
            return false;
        PolygonShape2D polygon;
        GetPolygonShapeForCell(index, polygon);
        for (int32_t k = 0; k < polygon.GetPieceCount(); ++k)
        {
            b2PolygonShape piece;
            polygon.GetPiece(k, &piece);
            if (piece.RayCast(output, input, transform, 0))
                return true;
        }
        return false;
    }

    void GridShape2D::ComputeMass(b2MassData* mass_data, float density) const
    {
        // w takes the rows and h the columns, but the mass is the same either way: 2 rows of 4
        // cells of 10 by 10 give 800 at density 1.
        float w = m_cellHeight * m_rowCount;
        float h = m_cellWidth * m_columnCount;
        mass_data->mass = w * h * density;
        mass_data->center.SetZero();
        mass_data->I = mass_data->mass * (w * w + h * h + b2Dot(m_position, m_position)) / 12.0f;
    }

    // All hulls are checked before anything is allocated, so a failure returns null with nothing
    // to free, and the first bad hull sets the result.
    HullSet2D* CreateHullSet(const float* vertices, uint32_t vertex_count, const HullSet2D::Hull* hulls,
                             uint32_t hull_count, ShapeResult* out_result)
    {
        ShapeResult result = SHAPE_RESULT_OK;
        for (uint32_t h = 0; h < hull_count && result == SHAPE_RESULT_OK; ++h)
        {
            const HullSet2D::Hull& hull = hulls[h];
            // SetCell stores such a hull as an empty cell, so it needs no polygon check.
            if (hull.m_Count == 0)
                continue;
            if ((uint32_t)hull.m_Index + hull.m_Count > vertex_count)
            {
                ZV_LOG_ERROR("Hull %u uses vertices %u to %u but the hull set has %u.", h, hull.m_Index,
                             (uint32_t)hull.m_Index + hull.m_Count - 1, vertex_count);
                result = SHAPE_RESULT_INVALID_HULL_RANGE;
                break;
            }
            b2Vec2 hull_vertices[MAX_POLYGON_VERTICES];
            // A larger count would overrun the stack array, so the copy is skipped and
            // ValidatePolygon gets the count with the array unfilled.
            if (hull.m_Count <= MAX_POLYGON_VERTICES)
            {
                for (uint32_t i = 0; i < hull.m_Count; ++i)
                    hull_vertices[i].Set(vertices[(hull.m_Index + i) * 2], vertices[(hull.m_Index + i) * 2 + 1]);
            }
            char what[32];
            snprintf(what, sizeof(what), "Hull %u", h);
            result = ValidatePolygon(hull_vertices, hull.m_Count, what);
        }
        if (out_result)
            *out_result = result;
        if (result != SHAPE_RESULT_OK)
            return 0;
        HullSet2D* set = new HullSet2D;
        set->m_vertexCount = vertex_count;
        set->m_vertices = (b2Vec2*)malloc(sizeof(b2Vec2) * (vertex_count ? vertex_count : 1));
        for (uint32_t i = 0; i < vertex_count; ++i)
            set->m_vertices[i].Set(vertices[i * 2], vertices[i * 2 + 1]);
        set->m_hullCount = hull_count;
        set->m_hulls = (HullSet2D::Hull*)malloc(sizeof(HullSet2D::Hull) * (hull_count ? hull_count : 1));
        // memcpy must not be given a null source, even for zero bytes.
        if (hull_count)
            memcpy(set->m_hulls, hulls, sizeof(HullSet2D::Hull) * hull_count);
        return set;
    }

    // Accepts null. Call it only once the grids that point at the set no longer use it.
    void DestroyHullSet(HullSet2D* hull_set)
    {
        if (!hull_set)
            return;
        free(hull_set->m_vertices);
        free(hull_set->m_hulls);
        delete hull_set;
    }
}
