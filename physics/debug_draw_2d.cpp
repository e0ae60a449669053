// 2D debug drawing. The world is walked here, not by Box2D: Box2D's own walker knows neither grid cells
// (it would draw every cell fixture without the region outlines) nor the 16-vertex polygons that are
// fans of pieces to it, and draws no contact arrows.
#include <math.h>

#include "physics/physics_private.h"

namespace zvPhysics
{
    // Sizes the ring and point arrays below and pairs with CIRCLE_STEP: changing one without the
    // other leaves the circle open or overlapping.
    static const int32_t CIRCLE_SEGMENTS = 16;
    static const float CIRCLE_STEP = 0.3926991f;   // 2 pi / 16

    DebugDraw2D::DebugDraw2D(DebugCallbacks* callbacks)
    : m_Callbacks(callbacks)
    {
    }

    // The color's own alpha is ignored; m_Alpha sets the opacity.
    static Vector4 ToColor(const DebugCallbacks* callbacks, const b2Color& color)
    {
        return Vector4(color.r, color.g, color.b, callbacks->m_Alpha);
    }

    static Point3 ToPoint(const DebugCallbacks* callbacks, const b2Vec2& p)
    {
        return FromB2P(p, callbacks->m_InvScale);
    }

    // Sends a closed outline as separate point pairs, so a triangle becomes 6 points and the last
    // pair runs back to vertex 0. A missing line callback skips the drawing, and vertices past the
    // 16th are dropped to stay inside the points array.
    void DebugDraw2D::DrawPolygon(const b2Vec2* vertices, int32 vertex_count, const b2Color& color)
    {
        if (!m_Callbacks->m_DrawLines)
            return;
        int32 n = b2Min(MAX_POLYGON_VERTICES, vertex_count);
        Point3 points[MAX_POLYGON_VERTICES * 2];
        for (int32 i = 0; i < n; ++i)
        {
            points[i * 2] = ToPoint(m_Callbacks, vertices[i]);
            points[i * 2 + 1] = ToPoint(m_Callbacks, vertices[(i + 1) % n]);
        }
        m_Callbacks->m_DrawLines(points, (uint32_t)(2 * n), ToColor(m_Callbacks, color), m_Callbacks->m_UserData);
    }

    // Fills the outline with one triangle per edge, all meeting at the mean of the vertices; 16
    // vertices give 48 points. The mean lies inside a convex outline, which keeps the triangles
    // from overlapping. vertex_count must be at least 1, as the mean divides by it.
    void DebugDraw2D::DrawSolidPolygon(const b2Vec2* vertices, int32 vertex_count, const b2Color& color)
    {
        if (!m_Callbacks->m_DrawTriangles)
            return;
        int32 n = b2Min(MAX_POLYGON_VERTICES, vertex_count);
        b2Vec2 center(0.0f, 0.0f);
        for (int32 i = 0; i < n; ++i)
            center += vertices[i];
        center *= 1.0f / (float)n;
        Point3 c = ToPoint(m_Callbacks, center);
        Point3 points[MAX_POLYGON_VERTICES * 3];
        for (int32 i = 0; i < n; ++i)
        {
            points[i * 3] = ToPoint(m_Callbacks, vertices[i]);
            points[i * 3 + 1] = c;
            points[i * 3 + 2] = ToPoint(m_Callbacks, vertices[(i + 1) % n]);
        }
        m_Callbacks->m_DrawTriangles(points, (uint32_t)(3 * n), ToColor(m_Callbacks, color), m_Callbacks->m_UserData);
    }

    // Writes CIRCLE_SEGMENTS + 1 points: the last repeats the first, up to rounding, so callers
    // can join k to k + 1 without wrapping the index.
    static void CirclePoints(const DebugCallbacks* callbacks, const b2Vec2& center, float radius, Point3* out)
    {
        Point3 c = ToPoint(callbacks, center);
        // The radius does not pass through ToPoint, so it is scaled here: 0.5 with an m_InvScale
        // of 100 is drawn as 50.
        float r = radius * callbacks->m_InvScale;
        for (int32 k = 0; k <= CIRCLE_SEGMENTS; ++k)
        {
            float a = k * CIRCLE_STEP;
            out[k] = Point3(c.x + r * cosf(a), c.y + r * sinf(a), 0.0f);
        }
    }

    void DebugDraw2D::DrawCircle(const b2Vec2& center, float radius, const b2Color& color)
    {
        if (!m_Callbacks->m_DrawLines)
            return;
        Point3 ring[CIRCLE_SEGMENTS + 1];
        CirclePoints(m_Callbacks, center, radius, ring);
        Point3 points[CIRCLE_SEGMENTS * 2];
        for (int32 k = 0; k < CIRCLE_SEGMENTS; ++k)
        {
            points[k * 2] = ring[k];
            points[k * 2 + 1] = ring[k + 1];
        }
        m_Callbacks->m_DrawLines(points, CIRCLE_SEGMENTS * 2, ToColor(m_Callbacks, color), m_Callbacks->m_UserData);
    }

    // The axis argument is unnamed and unused, so a filled circle doesn't show its body's
    // rotation.
    void DebugDraw2D::DrawSolidCircle(const b2Vec2& center, float radius, const b2Vec2&, const b2Color& color)
    {
        if (!m_Callbacks->m_DrawTriangles)
            return;
        Point3 ring[CIRCLE_SEGMENTS + 1];
        CirclePoints(m_Callbacks, center, radius, ring);
        Point3 c = ToPoint(m_Callbacks, center);
        Point3 points[CIRCLE_SEGMENTS * 3];
        for (int32 k = 0; k < CIRCLE_SEGMENTS; ++k)
        {
            points[k * 3] = c;
            points[k * 3 + 1] = ring[k];
            points[k * 3 + 2] = ring[k + 1];
        }
        m_Callbacks->m_DrawTriangles(points, CIRCLE_SEGMENTS * 3, ToColor(m_Callbacks, color), m_Callbacks->m_UserData);
    }

    void DebugDraw2D::DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& color)
    {
        if (!m_Callbacks->m_DrawLines)
            return;
        Point3 points[2] = { ToPoint(m_Callbacks, p1), ToPoint(m_Callbacks, p2) };
        m_Callbacks->m_DrawLines(points, 2, ToColor(m_Callbacks, color), m_Callbacks->m_UserData);
    }

    void DebugDraw2D::DrawTransform(const b2Transform& xf)
    {
        if (!m_Callbacks->m_DrawLines)
            return;
        float l = m_Callbacks->m_DebugScale;
        // The x axis is red and the y axis green, each m_DebugScale long before the conversion in
        // DrawSegment.
        DrawSegment(b2Mul(xf, b2Vec2(0.0f, 0.0f)), b2Mul(xf, b2Vec2(l, 0.0f)), b2Color(1.0f, 0.0f, 0.0f));
        DrawSegment(b2Mul(xf, b2Vec2(0.0f, 0.0f)), b2Mul(xf, b2Vec2(0.0f, l)), b2Color(0.0f, 1.0f, 0.0f));
    }

    void DebugDraw2D::DrawPoint(const b2Vec2& p, float size, const b2Color& color)
    {
        // A small cross; size is in pixels to Box2D, taken here as physics units over a hundred.
        float h = 0.005f * size;
        // A size of 10 gives h = 0.05, so each bar is 0.1 long.
        DrawSegment(p - b2Vec2(h, 0.0f), p + b2Vec2(h, 0.0f), color);
        DrawSegment(p - b2Vec2(0.0f, h), p + b2Vec2(0.0f, h), color);
    }

    // Draws a shaft from p along d and a filled head at its tip. Without a line callback nothing
    // appears; without a triangle callback DrawSolidPolygon returns early and only the shaft is
    // left.
    void DebugDraw2D::DrawArrow(const b2Vec2& p, const b2Vec2& d, const b2Color& color)
    {
        if (!m_Callbacks->m_DrawLines)
            return;
        b2Vec2 dp = (m_Callbacks->m_DebugScale * m_Callbacks->m_Scale) * d;
        // The head is 0.35 of the shaft long and reaches 0.15 of it to each side. For dp (10, 0),
        // n is (0, -1.5), and the triangle's corners relative to p are (10, 0), (6.5, 1.5) and
        // (6.5, -1.5).
        b2Vec2 n = 0.15f * b2Vec2(dp.y, -dp.x);
        b2Vec2 head = 0.35f * dp;
        b2Vec2 top = p + dp;
        DrawSegment(p, top, color);
        b2Vec2 triangle[3] = { top, top - head - n, top - head + n };
        DrawSolidPolygon(triangle, 3, color);
    }

    // The first match decides, so the order matters: a disabled static body gets the disabled
    // color, and the sleeping gray is reached only by dynamic bodies.
    static b2Color GetBodyColor(const b2Body* body)
    {
        if (!body->IsEnabled())
            return b2Color(0.5f, 0.5f, 0.3f);
        if (body->GetType() == b2_staticBody)
            return b2Color(0.5f, 0.9f, 0.5f);
        if (body->GetType() == b2_kinematicBody)
            return b2Color(0.5f, 0.5f, 0.9f);
        if (!body->IsAwake())
            return b2Color(0.6f, 0.6f, 0.6f);
        return b2Color(0.9f, 0.7f, 0.7f);
    }

    // Moves body-frame vertices to world space in a stack buffer of 16, hence the bound on count.
    static void DrawTransformedPolygon(DebugDraw2D* draw, const b2Transform& xf, const b2Vec2* vertices,
                                       int32 count, const b2Color& color)
    {
        assert(count <= MAX_POLYGON_VERTICES && "vertexCount <= 16");
        b2Vec2 world_vertices[MAX_POLYGON_VERTICES];
        for (int32 i = 0; i < count; ++i)
            world_vertices[i] = b2Mul(xf, vertices[i]);
        draw->DrawSolidPolygon(world_vertices, count, color);
    }

    // Fills each visible cell, then draws only the edges on the border of its region.
    // slot->m_Filters must hold one filter per cell, since it is indexed by cell here and handed
    // on for the neighbour test.
    static void DrawGrid(DebugDraw2D* draw, const ShapeSlot* slot, const b2Transform& xf, const b2Color& color)
    {
        const GridShape2D* grid = (const GridShape2D*)slot->m_Shape;
        if (!grid->m_enabled)
            return;
        // A darker fill lets the edges, drawn in the full color, stand out.
        b2Color fill(0.8f * color.r, 0.8f * color.g, 0.8f * color.b);
        uint32_t cell_count = grid->GetChildCount();
        for (uint32_t i = 0; i < cell_count; ++i)
        {
            // An empty cell must not get past here: GetCellVertices returns 0 for it, and
            // DrawSolidPolygon would divide by that count. A cell without category bits is left
            // out as well.
            if (grid->m_cells[i].m_Index == GridShape2D::EMPTY_CELL || slot->m_Filters[i].categoryBits == 0)
                continue;
            b2Vec2 vertices[MAX_POLYGON_VERTICES];
            uint32_t count = grid->GetCellVertices(i, vertices);
            DrawTransformedPolygon(draw, xf, vertices, (int32)count, fill);
            // Undoes index = row * column count + column: with 10 columns, cell 23 is row 2,
            // column 3.
            uint32_t row = i / grid->m_columnCount;
            uint32_t column = i - row * grid->m_columnCount;
            // Edges shared with a neighbour of the same category bits are masked out, so such
            // cells look like one region.
            uint32_t mask = grid->CalculateCellMask(slot->m_Filters, row, column);
            b2EdgeShape edges[MAX_POLYGON_VERTICES];
            uint32_t edge_count = grid->GetEdgeShapesForCell(i, edges, MAX_POLYGON_VERTICES, mask);
            for (uint32_t e = 0; e < edge_count; ++e)
                draw->DrawSegment(b2Mul(xf, edges[e].m_vertex1), b2Mul(xf, edges[e].m_vertex2), color);
        }
    }

    // m_type decides which cast is valid. Edge and chain types draw nothing.
    static void DrawShape(DebugDraw2D* draw, const ShapeSlot* slot, const b2Transform& xf, const b2Color& color)
    {
        const Shape2D* shape = slot->m_Shape;
        switch (shape->m_type)
        {
        case Shape2D::TYPE_CIRCLE:
        {
            const CircleShape2D* circle = (const CircleShape2D*)shape;
            // Only the center goes through xf: a b2Transform holds rotation and translation but no
            // scale, so the radius stands as it is.
            draw->DrawSolidCircle(b2Mul(xf, circle->m_p), circle->m_radius, b2Mul(xf.q, b2Vec2(1.0f, 0.0f)), color);
            break;
        }
        case Shape2D::TYPE_POLYGON:
        {
            const PolygonShape2D* polygon = (const PolygonShape2D*)shape;
            // Takes the whole outline instead of the pieces from GetPiece, so even 16 vertices go
            // out as one polygon.
            DrawTransformedPolygon(draw, xf, polygon->m_vertices, polygon->m_vertexCount, color);
            break;
        }
        case Shape2D::TYPE_GRID:
            DrawGrid(draw, slot, xf, color);
            break;
        default:
            break;
        }
    }

    // Draws what the flags ask for: shapes, then joints, then contacts. The Box2D lists are walked
    // live, so bodies, joints and contacts must not be created or destroyed meanwhile, not even by
    // a draw callback.
    void DrawWorld2D(HWorld2D world)
    {
        DebugDraw2D* draw = &world->m_DebugDraw;
        uint32 flags = draw->GetFlags();
        if (flags & b2Draw::e_shapeBit)
        {
            for (b2Body* body = world->m_World.GetBodyList(); body; body = body->GetNext())
            {
                // Used below without a null check, so each body in this world needs an object
                // behind it.
                const CollisionObject2D* object = GetObject(body);
                b2Color color = GetBodyColor(body);
                for (uint32_t i = 0; i < object->m_SlotCount; ++i)
                    DrawShape(draw, &object->m_Slots[i], body->GetTransform(), color);
            }
        }
        if (flags & b2Draw::e_jointBit)
        {
            // Box2D's joints draw themselves by calling back into the drawing methods above.
            for (b2Joint* joint = world->m_World.GetJointList(); joint; joint = joint->GetNext())
                joint->Draw(draw);
        }
        if (flags & b2Draw::e_pairBit)
        {
            b2Color color(0.3f, 0.9f, 0.9f);
            for (b2Contact* contact = world->m_World.GetContactList(); contact; contact = contact->GetNext())
            {
                // Box2D creates a contact as soon as the fixtures' bounding boxes overlap, so one
                // that is not touching has no points to show.
                if (!contact->IsEnabled() || !contact->IsTouching())
                    continue;
                // A polygon above 8 vertices is several fixtures, so one pair of shapes can own
                // several contacts. These go to DrawFanContact, and the continue keeps the raw
                // manifold from being drawn as well.
                if (IsFanPiece(contact->GetFixtureA()) || IsFanPiece(contact->GetFixtureB()))
                {
                    DrawFanContact(contact, draw, color);
                    continue;
                }
                b2WorldManifold manifold;
                contact->GetWorldManifold(&manifold);
                // Only the first pointCount entries of the manifold are filled in; a sensor
                // contact has none and draws no arrow. The normal points from fixture A to fixture
                // B.
                for (int32 i = 0; i < contact->GetManifold()->pointCount; ++i)
                    draw->DrawArrow(manifold.points[i], manifold.normal, color);
            }
        }
    }
}
