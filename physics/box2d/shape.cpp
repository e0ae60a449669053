/*
 * Builds and measures the polygon data that Box2D fixtures are made from, and checks outlines
 * given from outside. An outline should have passed ValidatePolygon first, because Set and
 * WriteB2Polygon only assert the vertex count and otherwise take it to be convex and
 * counter-clockwise. Set or SetAsBox then fills the working vertices, normals and centroid
 * together, and later readers rely on the three agreeing. GetPiece cuts that data into Box2D
 * polygons with the help of the fan index functions, and ComputeMass sums those same pieces, so
 * mass and collision geometry match.
 */
#include "physics/box2d/shape.h"

#include <math.h>
#include <string.h>

#include "zvsdk/zvlib/log.h"

#define ZV_LOG_DOMAIN "PHYSICS"

namespace zvPhysics
{
    // Below this squared length an edge counts as zero length (the machine epsilon squared).
    static const float EDGE_EPSILON_SQ = 1.19209290e-7F * 1.19209290e-7F;
    // How far outside an edge's line (relative to the polygon's size) a vertex may lie and still count
    // as on it: collinear vertices given in floats.
    static const float CONVEX_TOLERANCE = 1e-5f;

    // The derived constructor fixes the type, and code that holds only a Shape2D pointer picks its
    // cast from it. The radius starts at 0; PolygonShape2D replaces it with the skin.
    Shape2D::Shape2D(Type type)
    : m_type(type), m_radius(0.0f), m_creationScale(1.0f), m_lastScale(1.0f), m_filterPerChild(0)
    {
    }

    CircleShape2D::CircleShape2D()
    : Shape2D(TYPE_CIRCLE)
    {
        m_p.SetZero();
    }

    PolygonShape2D::PolygonShape2D()
    : Shape2D(TYPE_POLYGON)
    {
        m_radius = POLYGON_RADIUS;
        m_centroid.SetZero();
        m_vertexCount = 0;
        memset(m_verticesOriginal, 0, sizeof(m_verticesOriginal));
        memset(m_vertices, 0, sizeof(m_vertices));
        memset(m_normals, 0, sizeof(m_normals));
    }

    void PolygonShape2D::Set(const b2Vec2* vertices, int32_t count)
    {
        assert(3 <= count && count <= MAX_POLYGON_VERTICES);
        m_vertexCount = count;
        for (int32_t i = 0; i < count; ++i)
        {
            m_verticesOriginal[i] = vertices[i];
            m_vertices[i] = vertices[i];
        }
        // Reads m_vertices and m_vertexCount, so both must already hold the new outline.
        ComputeNormals();
        m_centroid = ComputeCentroid(m_vertices, count);
    }

    void PolygonShape2D::SetAsBox(float hx, float hy)
    {
        m_vertexCount = 4;
        m_vertices[0].Set(-hx, -hy);
        m_vertices[1].Set(hx, -hy);
        m_vertices[2].Set(hx, hy);
        m_vertices[3].Set(-hx, hy);
        // Written out instead of computed: edge 0 runs along +x at the bottom, so its outward side
        // is (0, -1). This holds only for positive hx and hy, which make the corner order
        // counter-clockwise.
        m_normals[0].Set(0.0f, -1.0f);
        m_normals[1].Set(1.0f, 0.0f);
        m_normals[2].Set(0.0f, 1.0f);
        m_normals[3].Set(-1.0f, 0.0f);
        for (int32_t i = 0; i < 4; ++i)
            m_verticesOriginal[i] = m_vertices[i];
        m_centroid.SetZero();
    }

    void PolygonShape2D::SetAsBox(float hx, float hy, const b2Vec2& center, float angle)
    {
        // The plain box must be in place first: this call stores the originals, and only the
        // working set is changed afterwards. With hx 2, hy 1, a quarter turn and center (5, 0),
        // corner 0 goes from (-2, -1) to (6, -2).
        SetAsBox(hx, hy);
        b2Transform xf;
        xf.p = center;
        xf.q.Set(angle);
        for (int32_t i = 0; i < 4; ++i)
        {
            m_vertices[i] = b2Mul(xf, m_vertices[i]);
            // Directions take the rotation only; adding the translation would spoil their unit
            // length.
            m_normals[i] = b2Mul(xf.q, m_normals[i]);
        }
        m_centroid = center;
    }

    void PolygonShape2D::ComputeNormals()
    {
        for (int32_t i = 0; i < m_vertexCount; ++i)
        {
            b2Vec2 edge = m_vertices[(i + 1) % m_vertexCount] - m_vertices[i];
            // On a counter-clockwise outline this is the outward side: a bottom edge (2, 0) gives
            // (0, -2), then (0, -1).
            b2Vec2 normal(edge.y, -edge.x);
            normal.Normalize();
            m_normals[i] = normal;
        }
    }

    // With pieces of 8, a count of 9 to 14 gives 2 pieces and 15 or 16 gives 3: for 15, 1 + (7 +
    // 5) / 6 = 3. The added MAX - 3 rounds the division up.
    int32_t GetFanPieceCount(int32_t count)
    {
        if (count <= MAX_PIECE_VERTICES)
            return 1;
        // The first piece takes MAX vertices, each further one adds MAX - 2 new ones.
        return 1 + (count - MAX_PIECE_VERTICES + (MAX_PIECE_VERTICES - 3)) / (MAX_PIECE_VERTICES - 2);
    }

    // For 16 vertices the pieces are 0 to 7, then 0 with 7 to 13, then 0 with 13 to 15. Vertices 7
    // and 13 appear twice so that neighbouring pieces share a full edge and leave no gap.
    // out_indices needs room for MAX_PIECE_VERTICES entries, and piece must be below
    // GetFanPieceCount(count).
    int32_t GetFanPiece(int32_t count, int32_t piece, int32_t* out_indices)
    {
        // Piece k covers vertex 0 and the run of vertices starting where piece k - 1 ended.
        int32_t first = 1 + piece * (MAX_PIECE_VERTICES - 2);
        int32_t last = first + MAX_PIECE_VERTICES - 2;   // inclusive
        if (last > count - 1)
            last = count - 1;
        int32_t n = 0;
        out_indices[n++] = 0;
        for (int32_t i = first; i <= last; ++i)
            out_indices[n++] = i;
        return n;
    }

    int32_t PolygonShape2D::GetPieceCount() const
    {
        return GetFanPieceCount(m_vertexCount);
    }

    void PolygonShape2D::GetPiece(int32_t piece, b2PolygonShape* out) const
    {
        out->m_radius = m_radius;
        if (m_vertexCount <= MAX_PIECE_VERTICES)
        {
            out->m_count = m_vertexCount;
            for (int32_t i = 0; i < m_vertexCount; ++i)
            {
                out->m_vertices[i] = m_vertices[i];
                out->m_normals[i] = m_normals[i];
            }
            out->m_centroid = m_centroid;
            return;
        }
        // The stored normals can't be copied here: the cuts through vertex 0 are edges of the
        // piece but not of the polygon, so WriteB2Polygon works out all normals again.
        int32_t indices[MAX_PIECE_VERTICES];
        int32_t n = GetFanPiece(m_vertexCount, piece, indices);
        b2Vec2 vertices[MAX_PIECE_VERTICES];
        for (int32_t i = 0; i < n; ++i)
            vertices[i] = m_vertices[indices[i]];
        WriteB2Polygon(vertices, n, out);
        // WriteB2Polygon has just set the default skin, so the shape's own radius has to go in
        // after it.
        out->m_radius = m_radius;
    }

    void PolygonShape2D::ComputeMass(b2MassData* mass_data, float density) const
    {
        mass_data->mass = 0.0f;
        mass_data->center.SetZero();
        mass_data->I = 0.0f;
        int32_t pieces = GetPieceCount();
        b2Vec2 weighted(0.0f, 0.0f);
        for (int32_t k = 0; k < pieces; ++k)
        {
            b2PolygonShape piece;
            GetPiece(k, &piece);
            b2MassData piece_mass;
            piece.ComputeMass(&piece_mass, density);
            mass_data->mass += piece_mass.mass;
            mass_data->I += piece_mass.I;
            weighted += piece_mass.mass * piece_mass.center;
        }
        // At density 0 the mass is 0, and the center stays at the origin instead of being divided
        // by zero.
        if (mass_data->mass > 0.0f)
            mass_data->center = (1.0f / mass_data->mass) * weighted;
    }

    b2Vec2 ComputeCentroid(const b2Vec2* vertices, int32_t count)
    {
        b2Vec2 c(0.0f, 0.0f);
        float area = 0.0f;
        // Relative to the first vertex, for precision.
        b2Vec2 s = vertices[0];
        const float inv3 = 1.0f / 3.0f;
        for (int32_t i = 0; i < count; ++i)
        {
            b2Vec2 e1 = vertices[i] - s;
            b2Vec2 e2 = (i + 1 < count ? vertices[i + 1] : vertices[0]) - s;
            // Signed area of the triangle s, vertex i, vertex i + 1; the first and last triangles
            // are flat and add nothing. For the unit square the other two add 0.5 each and c
            // reaches (0.5, 0.5).
            float a = 0.5f * b2Cross(e1, e2);
            area += a;
            c += a * inv3 * (e1 + e2);
        }
        // A flat or clockwise outline has no usable area to divide by, so the first vertex is
        // returned.
        if (area <= 0.0f)
            return s;
        return (1.0f / area) * c + s;
    }

    void WriteB2Polygon(const b2Vec2* vertices, int32_t count, b2PolygonShape* out)
    {
        assert(3 <= count && count <= MAX_PIECE_VERTICES);
        out->m_count = count;
        for (int32_t i = 0; i < count; ++i)
        {
            out->m_vertices[i] = vertices[i];
            b2Vec2 edge = vertices[(i + 1) % count] - vertices[i];
            b2Vec2 normal(edge.y, -edge.x);
            normal.Normalize();
            out->m_normals[i] = normal;
        }
        out->m_centroid = ComputeCentroid(vertices, count);
        out->m_radius = POLYGON_RADIUS;
    }

    ShapeResult ValidatePolygon(const b2Vec2* vertices, uint32_t count, const char* what)
    {
        if (count < 3 || count > (uint32_t)MAX_POLYGON_VERTICES)
        {
            ZV_LOG_ERROR("%s has %u vertices, it must have 3 to %d.", what, count, MAX_POLYGON_VERTICES);
            return SHAPE_RESULT_INVALID_VERTEX_COUNT;
        }
        float area2 = 0.0f;
        for (uint32_t i = 0; i < count; ++i)
        {
            const b2Vec2& a = vertices[i];
            const b2Vec2& b = vertices[(i + 1) % count];
            if (!a.IsValid())
            {
                ZV_LOG_ERROR("%s has a vertex that is not a finite number (vertex %u).", what, i);
                return SHAPE_RESULT_INVALID_SIZE;
            }
            // Written as a negated comparison so that a NaN length fails too.
            if (!((b - a).LengthSquared() > EDGE_EPSILON_SQ))
            {
                ZV_LOG_ERROR("%s has a zero-length edge (vertices %u and %u).", what, i, (i + 1) % count);
                return SHAPE_RESULT_DEGENERATE_EDGE;
            }
            // Sums twice the signed area as a fan from vertex 0: the unit square gives 2, the same
            // square clockwise -2.
            area2 += b2Cross(a - vertices[0], b - vertices[0]);
        }
        if (!(area2 > 0.0f))
        {
            ZV_LOG_ERROR("%s has no area or is not counter-clockwise.", what);
            return SHAPE_RESULT_DEGENERATE_AREA;
        }
        // Convex and simple: every vertex lies on the inner side of every edge (or on its line, within
        // rounding). A dent puts its neighbours outside the dented edges, and an outline that crosses
        // itself (winding around more than once) puts vertices outside the edges they cross.
        float extent = 0.0f;
        for (uint32_t i = 1; i < count; ++i)
            extent = b2Max(extent, (vertices[i] - vertices[0]).Length());
        float tolerance = CONVEX_TOLERANCE * extent;
        for (uint32_t i = 0; i < count; ++i)
        {
            const b2Vec2& a = vertices[i];
            b2Vec2 edge = vertices[(i + 1) % count] - a;
            float length = edge.Length();
            for (uint32_t k = 0; k < count; ++k)
            {
                // The cross product is the edge length times the vertex's distance from the edge's
                // line, negative on the outer side, so scaling the tolerance by length compares
                // plain distances. An outline with an extent of 100 allows 0.001. The edge's own
                // two ends give 0 and pass.
                if (b2Cross(edge, vertices[k] - a) < -tolerance * length)
                {
                    ZV_LOG_ERROR("%s is not convex: vertex %u lies outside its edge from vertex %u to %u.", what, k, i,
                                 (i + 1) % count);
                    return SHAPE_RESULT_NOT_CONVEX;
                }
            }
        }
        return SHAPE_RESULT_OK;
    }
}
