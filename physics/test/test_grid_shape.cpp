/*
 * Checks how a grid of convex hull cells answers Box2D queries, and how hull data is accepted or
 * refused. The grid tests build a fixture that owns a hull set, a grid made from it and one filter
 * per cell, then fill chosen cells before asking for centres, vertices, boxes, ray hits, edge
 * masks or edge shapes. Edge masks are computed from the cells and filters first and then passed
 * on to pick the edge shapes. The last test leaves the grid aside and feeds a table of vertex
 * lists through hull set creation, checking result code, handle and log output together.
 */
#include <float.h>

#include <gtest/gtest.h>

#include "physics/box2d/grid_shape.h"
#include "physics/physics_private.h"
#include "physics_test_util.h"
#include "zvlib/test/log_capture.h"

using namespace zvPhysics;

namespace
{
    // Hull 0: the unit square; hull 1: no collision; hull 2: a right triangle in the lower left half.
    const float kHullVertices[] = { -0.5f, -0.5f, 0.5f, -0.5f, 0.5f, 0.5f, -0.5f, 0.5f,
                                    -0.5f, -0.5f, 0.5f, -0.5f, -0.5f, 0.5f };
    // Each pair is a first vertex and a vertex count, so { 4, 3 } takes vertices 4 to 6, which are
    // floats 8 to 13 of the array above.
    const HullDesc kHulls[] = { { 0, 4 }, { 0, 0 }, { 4, 3 } };

    struct Grid
    {
        Grid(uint32_t rows, uint32_t columns, float cell = 1.0f)
        {
            // The cast requires HullDesc and HullSet2D::Hull to have the same layout. The 7 counts
            // vertices, not floats.
            m_Set = CreateHullSet(kHullVertices, 7, (const HullSet2D::Hull*)kHulls, 3, 0);
            m_Grid = new GridShape2D(m_Set, b2Vec2(0.0f, 0.0f), cell, cell, rows, columns);
            m_Filters.resize(rows * columns);
        }
        ~Grid()
        {
            // The grid was built on the set, so it goes first.
            delete m_Grid;
            DestroyHullSet(m_Set);
        }
        void Fill(uint32_t index, uint32_t hull = 0, bool flip_h = false, bool flip_v = false)
        {
            GridShape2D::CellFlags flags;
            flags.m_FlipHorizontal = flip_h;
            flags.m_FlipVertical = flip_v;
            m_Grid->SetCell(index, hull, flags);
        }
        HullSet2D*            m_Set;
        GridShape2D*          m_Grid;
        std::vector<b2Filter> m_Filters;
    };

    // The wanted vertices are relative to the cell centre, and offset is that centre in grid
    // space.
    void ExpectVertices(const b2Vec2* got, uint32_t count, const std::vector<b2Vec2>& want, b2Vec2 offset)
    {
        // A mismatch returns from this helper before the loop can index past want; the calling
        // test carries on.
        ASSERT_EQ(count, want.size());
        for (uint32_t i = 0; i < count; ++i)
        {
            EXPECT_NEAR(got[i].x, want[i].x + offset.x, 1e-6f) << "vertex " << i;
            EXPECT_NEAR(got[i].y, want[i].y + offset.y, 1e-6f) << "vertex " << i;
        }
    }
}

TEST(GridShape, CellCentresRowMajorFromTheBottom)
{
    // The grid is centred on its position. Index 4 is row 1, column 1 of 3, so its centre is x = 0
    // and y = 0.5.
    Grid g(2, 3);
    struct Case { uint32_t index; float x, y; };
    const Case cases[] = { { 0, -1.0f, -0.5f }, { 2, 1.0f, -0.5f }, { 4, 0.0f, 0.5f }, { 5, 1.0f, 0.5f } };
    for (const Case& c : cases)
    {
        b2Vec2 centre = g.m_Grid->GetCellCenter(c.index);
        EXPECT_FLOAT_EQ(centre.x, c.x) << c.index;
        EXPECT_FLOAT_EQ(centre.y, c.y) << c.index;
    }
    EXPECT_EQ(g.m_Grid->GetChildCount(), 6u);
}

TEST(GridShape, FlipsMirrorAndKeepCounterClockwise)
{
    struct Case { bool h, v; std::vector<b2Vec2> want; };
    const Case cases[] = {
        { false, false, { { -0.5f, -0.5f }, { 0.5f, -0.5f }, { 0.5f, 0.5f }, { -0.5f, 0.5f } } },
        // Mirrored, then reversed.
        { true, false, { { 0.5f, 0.5f }, { -0.5f, 0.5f }, { -0.5f, -0.5f }, { 0.5f, -0.5f } } },
        { false, true, { { -0.5f, -0.5f }, { 0.5f, -0.5f }, { 0.5f, 0.5f }, { -0.5f, 0.5f } } },
        // Both flips turn the square half round: no reversal.
        { true, true, { { 0.5f, 0.5f }, { -0.5f, 0.5f }, { -0.5f, -0.5f }, { 0.5f, -0.5f } } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "h " << c.h << " v " << c.v);
        Grid g(2, 3);
        g.Fill(4, 0, c.h, c.v);
        b2Vec2 v[16];
        uint32_t n = g.m_Grid->GetCellVertices(4, v);
        // Cell 4 of a 2 by 3 grid has its centre at (0, 0.5), hence the offset.
        ExpectVertices(v, n, c.want, b2Vec2(0.0f, 0.5f));
        // Counter-clockwise: positive signed area.
        float area = 0.0f;
        // The modulo closes the outline from the last vertex to the first. The sum is twice the
        // signed area, 2 for the unit square, and stays 0 if no vertices came back, which fails
        // the check too.
        for (uint32_t i = 0; i < n; ++i)
            area += b2Cross(v[i], v[(i + 1) % n]);
        EXPECT_GT(area, 0.0f);
    }
    // The vertical flip of the triangle shows the reversal the square hides.
    Grid g(1, 1);
    // Mirroring in y gives (-0.5, 0.5), (0.5, 0.5), (-0.5, -0.5), which runs clockwise; reading it
    // backwards gives the wanted list.
    g.Fill(0, 2, false, true);
    b2Vec2 v[16];
    uint32_t n = g.m_Grid->GetCellVertices(0, v);
    ExpectVertices(v, n, { { -0.5f, -0.5f }, { 0.5f, 0.5f }, { -0.5f, 0.5f } }, b2Vec2(0.0f, 0.0f));
}

TEST(GridShape, EmptyHullEmptyCellAndDisabledGrid)
{
    Grid g(2, 2);
    g.Fill(0, 1);   // a hull of 0 vertices
    EXPECT_EQ(g.m_Grid->m_cells[0].m_Index, GridShape2D::EMPTY_CELL);
    b2AABB box;
    g.m_Grid->ComputeAABB(&box, b2Transform(b2Vec2(0, 0), b2Rot(0)), 0);
    // An empty cell yields an inverted box, lower bound above upper, which overlaps nothing and
    // leaves a union with another box unchanged.
    EXPECT_EQ(box.lowerBound.x, FLT_MAX);
    EXPECT_EQ(box.upperBound.x, -FLT_MAX);

    // Cell 3 covers 0 to 1 on both axes, so the shift by 10 puts its left side at x = 10, widened
    // by the polygon radius.
    g.Fill(3, 0);
    g.m_Grid->ComputeAABB(&box, b2Transform(b2Vec2(10, 0), b2Rot(0)), 3);
    EXPECT_NEAR(box.lowerBound.x, 10.0f - POLYGON_RADIUS, 1e-5f);
    EXPECT_NEAR(box.upperBound.y, 1.0f + POLYGON_RADIUS, 1e-5f);

    b2RayCastInput ray;
    // The ray climbs from y = -5 to 5 and meets the bottom of cell 3 at y = 0, after 5 of 10
    // units: fraction 0.5.
    ray.p1.Set(0.5f, -5.0f);
    ray.p2.Set(0.5f, 5.0f);
    ray.maxFraction = 1.0f;
    b2RayCastOutput out;
    b2Transform identity(b2Vec2(0, 0), b2Rot(0));
    EXPECT_TRUE(g.m_Grid->RayCast(&out, ray, identity, 3));
    EXPECT_NEAR(out.fraction, 0.5f, 1e-5f);

    g.m_Grid->m_enabled = 0;
    b2Vec2 v[16];
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(g.m_Grid->GetCellVertices(i, v), 0u);
    EXPECT_FALSE(g.m_Grid->RayCast(&out, ray, identity, 3));
    // The box keeps the cell, whatever the enabled bit says.
    g.m_Grid->ComputeAABB(&box, identity, 3);
    EXPECT_NEAR(box.lowerBound.x, -POLYGON_RADIUS, 1e-5f);
}

TEST(GridShape, EdgeMasksClearSharedEdgesOfOneCategory)
{
    // Square vertices start at the lower left: edge 0 bottom, 1 right, 2 top, 3 left.
    struct Case { uint16_t category_1; uint32_t mask_0; uint32_t mask_1; };
    const Case cases[] = {
        { 1, ~(1u << 1), ~(1u << 3) },   // same category: the shared edge is inner on both sides
        { 2, 0xffffffffu, 0xffffffffu }, // another category: both keep it
    };
    for (const Case& c : cases)
    {
        // Cell 0 lies left of x = 0 and cell 1 right of it, so the shared edge is number 1 of cell
        // 0 but number 3 of cell 1.
        Grid g(1, 2);
        g.Fill(0);
        g.Fill(1);
        // Cell 0 keeps the category of a fresh b2Filter, so the first case counts as the same
        // category only while that default is 1.
        g.m_Filters[1].categoryBits = c.category_1;
        EXPECT_EQ(g.m_Grid->CalculateCellMask(g.m_Filters.data(), 0, 0), c.mask_0);
        EXPECT_EQ(g.m_Grid->CalculateCellMask(g.m_Filters.data(), 0, 1), c.mask_1);
    }
}

TEST(GridShape, EdgeShapesFollowTheMaskWithGhostPoints)
{
    Grid g(1, 2);
    g.Fill(0);
    g.Fill(1);
    uint32_t mask = g.m_Grid->CalculateCellMask(g.m_Filters.data(), 0, 0);
    b2EdgeShape edges[16];
    // Edges whose mask bit is clear are skipped and the rest are packed, so edges[1] is hull edge
    // 2 and edges[2] is hull edge 3.
    uint32_t n = g.m_Grid->GetEdgeShapesForCell(0, edges, 16, mask);
    ASSERT_EQ(n, 3u);
    // Bottom edge: its far end turns into the inner right edge, so the adjacent vertex is the
    // neighbour's outline vertex past the shared corner.
    EXPECT_FLOAT_EQ(edges[0].m_vertex1.x, -1.0f);
    EXPECT_FLOAT_EQ(edges[0].m_vertex2.x, 0.0f);
    EXPECT_FLOAT_EQ(edges[0].m_vertex3.x, 1.0f);
    EXPECT_FLOAT_EQ(edges[0].m_vertex3.y, -0.5f);
    // Top edge, from (0, 0.5) to (-1, 0.5): its start follows the inner edge.
    EXPECT_FLOAT_EQ(edges[1].m_vertex1.x, 0.0f);
    EXPECT_FLOAT_EQ(edges[1].m_vertex1.y, 0.5f);
    EXPECT_FLOAT_EQ(edges[1].m_vertex0.x, 1.0f);
    EXPECT_FLOAT_EQ(edges[1].m_vertex0.y, 0.5f);
    // Left edge: both neighbours are outer edges of the cell itself.
    EXPECT_FLOAT_EQ(edges[2].m_vertex0.x, 0.0f);
    EXPECT_FLOAT_EQ(edges[2].m_vertex3.x, 0.0f);

    // Ghost points across an edge with no neighbour (outside the grid) stay on the corner.
    b2Vec2 corner = g.m_Grid->GetGhostPoint(0, b2Vec2(-1.0f, 0.5f), b2Vec2(-1.0f, -0.5f), true);
    // The two points passed in are the ends of cell 0's left edge, on the grid border; the result
    // is the lower end itself.
    EXPECT_FLOAT_EQ(corner.x, -1.0f);
    EXPECT_FLOAT_EQ(corner.y, -0.5f);
}

TEST(HullSet, RefusesBadHullsWithAResult)
{
    zvLib::SetDebugMode(true);
    float seventeen[34];
    // The points run counter-clockwise round the unit circle, so the first 16 still form a convex
    // hull and serve the accepted case at the limit.
    for (int i = 0; i < 17; ++i)
    {
        seventeen[i * 2] = cosf(i * 6.2831853f / 17);
        seventeen[i * 2 + 1] = sinf(i * 6.2831853f / 17);
    }
    const float repeated[] = { 0, 0, 1, 0, 1, 0, 0, 1 };
    // The signed area is -0.5; wrong winding is reported as a degenerate area, not under a code of
    // its own.
    const float clockwise[] = { 0, 0, 0, 1, 1, 0 };
    // The area is positive, 0.25, so only the right turn at (0.25, 0.25) gives this hull away.
    const float dart[] = { 0, 0, 1, 0, 0.25f, 0.25f, 0, 1 };
    // nv is the length of the whole vertex list, and hull selects a range in it: { 5, 3 } would
    // end at 8 in a list of 7.
    struct Case { const char* name; const float* v; uint32_t nv; HullDesc hull; ShapeResult want; };
    const Case cases[] = {
        { "17 vertices", seventeen, 17, { 0, 17 }, SHAPE_RESULT_INVALID_VERTEX_COUNT },
        { "2 vertices", kHullVertices, 7, { 0, 2 }, SHAPE_RESULT_INVALID_VERTEX_COUNT },
        { "past the list", kHullVertices, 7, { 5, 3 }, SHAPE_RESULT_INVALID_HULL_RANGE },
        { "zero-length edge", repeated, 4, { 0, 4 }, SHAPE_RESULT_DEGENERATE_EDGE },
        { "clockwise", clockwise, 3, { 0, 3 }, SHAPE_RESULT_DEGENERATE_AREA },
        { "dart", dart, 4, { 0, 4 }, SHAPE_RESULT_NOT_CONVEX },
        { "16 vertices", seventeen, 17, { 0, 16 }, SHAPE_RESULT_OK },
        { "no collision", kHullVertices, 7, { 0, 0 }, SHAPE_RESULT_OK },
    };
    PhysicsWorld w;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new capture for each case keeps one refusal's lines from counting against the next
        // case.
        LogCapture log;
        ShapeResult result = SHAPE_RESULT_OK;
        HHullSet2D set = NewHullSet2D(w.m_Context, c.v, c.nv, &c.hull, 1, &result);
        EXPECT_EQ(result, c.want) << ShapeResultToString(result);
        EXPECT_EQ(set != 0, c.want == SHAPE_RESULT_OK);
        EXPECT_EQ(log.Lines().empty(), c.want == SHAPE_RESULT_OK);
        // Refused cases arrive here with a 0 handle, so the loop also relies on deletion accepting
        // that.
        DeleteHullSet2D(set);
    }
}
