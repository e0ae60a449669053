// The engine's 2D shapes, kept beside Box2D rather than inside it. Box2D 2.4.1 holds polygons of at
// most 8 vertices, recomputes their hull in Set and knows no grids, so the engine keeps its own shape
// records and turns each into plain Box2D fixtures when an object is built:
//   circle   -> one b2CircleShape fixture
//   polygon  -> one b2PolygonShape fixture, or a fan of pieces (vertex 0 shared) beyond 8 vertices;
//               vertices are written to Box2D's public fields as given, never through Set
//   grid     -> one polygon fixture (or fan) per filled cell (box2d/grid_shape.h)
// All lengths here are physics units.
#ifndef ZV_PHYSICS_BOX2D_SHAPE_H
#define ZV_PHYSICS_BOX2D_SHAPE_H

#include <stdint.h>

#include <box2d/box2d.h>

#include "physics/physics.h"

namespace zvPhysics
{
    static const int32_t MAX_POLYGON_VERTICES = 16;
    // Box2D's own limit; polygons above it become fans of pieces of at most this many vertices.
    static const int32_t MAX_PIECE_VERTICES = b2_maxPolygonVertices;
    // A 16-vertex fan needs three pieces of 8, 8 and 4 vertices.
    static const int32_t MAX_POLYGON_PIECES = 3;
    // The polygon skin, as Box2D's polygons carry it.
    static const float POLYGON_RADIUS = b2_polygonRadius;

    struct Shape2D
    {
        enum Type
        {
            TYPE_CIRCLE = 0,
            TYPE_EDGE = 1,
            TYPE_POLYGON = 2,
            TYPE_CHAIN = 3,
            TYPE_GRID = 4,
        };

        explicit Shape2D(Type type);
        Type     m_type;
        float    m_radius;
        float    m_creationScale;   // the object scale the shape's size was given for
        float    m_lastScale;       // the object scale last applied
        uint32_t m_filterPerChild : 1;
    };

    struct CircleShape2D : Shape2D
    {
        CircleShape2D();
        b2Vec2 m_p;
    };

    struct PolygonShape2D : Shape2D
    {
        PolygonShape2D();
        // Takes the vertices as given (convex, counter-clockwise, checked by ValidatePolygon) into both
        // the original and the working set, and computes normals and centroid.
        void Set(const b2Vec2* vertices, int32_t count);
        void SetAsBox(float hx, float hy);
        // The box moved to center and turned by angle; the originals keep the plain box.
        void SetAsBox(float hx, float hy, const b2Vec2& center, float angle);
        // Normals from the working vertices: edge i to i + 1 turned to (y, -x), normalised.
        void ComputeNormals();
        // The mass properties at a density, summed over the pieces Box2D will see.
        void ComputeMass(b2MassData* mass_data, float density) const;
        int32_t GetPieceCount() const;
        // Piece k of the fan as a Box2D polygon, with the skin radius. A polygon of one piece keeps its
        // own normals and centroid.
        void GetPiece(int32_t piece, b2PolygonShape* out) const;

        b2Vec2  m_centroid;
        b2Vec2  m_verticesOriginal[MAX_POLYGON_VERTICES];
        b2Vec2  m_vertices[MAX_POLYGON_VERTICES];
        b2Vec2  m_normals[MAX_POLYGON_VERTICES];
        int32_t m_vertexCount;
    };

    // Checks outside polygon data: 3 to 16 vertices, no zero-length edge, positive (counter-clockwise)
    // area, convex and not crossing itself. Logs what is wrong under `what` and returns the reason.
    ShapeResult ValidatePolygon(const b2Vec2* vertices, uint32_t count, const char* what);
    // The area-weighted centroid of a counter-clockwise outline.
    b2Vec2 ComputeCentroid(const b2Vec2* vertices, int32_t count);
    // Fills a Box2D polygon from vertices as given (normals computed, no hull, no welding).
    void WriteB2Polygon(const b2Vec2* vertices, int32_t count, b2PolygonShape* out);
    // Vertex indices of piece k of a fan over count vertices; returns the piece's vertex count.
    int32_t GetFanPiece(int32_t count, int32_t piece, int32_t* out_indices);
    int32_t GetFanPieceCount(int32_t count);
}

#endif
