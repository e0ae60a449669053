/*
 * Decides which fixture pairs Box2D may bring into contact, and measures how deep a touching pair
 * overlaps. Box2D hands candidate pairs to the filter class, which turns down some grid pairs by
 * shape type and leaves the rest to the plain filter rule. The depth function works on a finished
 * contact: it takes the manifold's local points through the bodies' present transforms and
 * measures along the reference normal or between centres.
 */
#include "physics/box2d/contact.h"

#include <float.h>

#include "physics/box2d/fixture.h"

namespace zvPhysics
{
    // Both directions must agree. Category 1 with mask 4 against category 4 with mask 2 passes the
    // first test (4 & 4) but fails the second (1 & 2), so the pair is refused. Unequal groups,
    // such as 2 and 3, go on to the masks.
    bool ShouldCollide(const b2Filter& a, const b2Filter& b)
    {
        if (a.groupIndex == b.groupIndex && a.groupIndex != 0)
            return a.groupIndex > 0;
        return (a.maskBits & b.categoryBits) != 0 && (a.categoryBits & b.maskBits) != 0;
    }

    // A fixture without user data counts as no grid cell.
    static bool IsGridCell(const b2Fixture* fixture)
    {
        const FixtureData* data = GetFixtureData(fixture);
        return data && data->m_Slot->m_Shape->m_type == Shape2D::TYPE_GRID;
    }

    static bool IsEdgeOrChain(const b2Fixture* fixture)
    {
        b2Shape::Type type = fixture->GetType();
        return type == b2Shape::e_edge || type == b2Shape::e_chain;
    }

    bool ContactFilter2D::ShouldCollide(b2Fixture* fixture_a, b2Fixture* fixture_b)
    {
        bool grid_a = IsGridCell(fixture_a);
        bool grid_b = IsGridCell(fixture_b);
        if (grid_a && grid_b)
            return false;
        if ((grid_a && IsEdgeOrChain(fixture_b)) || (grid_b && IsEdgeOrChain(fixture_a)))
            return false;
        // The qualified name is needed: inside the class, the member of the same name hides the
        // free function.
        return zvPhysics::ShouldCollide(fixture_a->GetFilterData(), fixture_b->GetFilterData());
    }

    // The smallest separation of `other`'s vertices from the reference face (plane point p, normal n),
    // all in world space: the face separation Box2D's polygon collider picks its reference face by.
    static float FaceSeparation(const b2PolygonShape* other, const b2Transform& xf_other, const b2Vec2& p,
                                const b2Vec2& n)
    {
        float separation = FLT_MAX;
        for (int32 i = 0; i < other->m_count; ++i)
        {
            float s = b2Dot(b2Mul(xf_other, other->m_vertices[i]) - p, n);
            if (s < separation)
                separation = s;
        }
        return separation;
    }

    // The caller's array needs room for every manifold point, at most two in Box2D.
    int32 ComputePenetrationDistances(b2Contact* contact, float* out_distances)
    {
        const b2Manifold* manifold = contact->GetManifold();
        int32 count = manifold->pointCount;
        if (count == 0)
            return 0;
        const b2Fixture* fixture_a = contact->GetFixtureA();
        const b2Fixture* fixture_b = contact->GetFixtureB();
        const b2Shape* shape_a = fixture_a->GetShape();
        const b2Shape* shape_b = fixture_b->GetShape();
        const b2Transform& xf_a = fixture_a->GetBody()->GetTransform();
        const b2Transform& xf_b = fixture_b->GetBody()->GetTransform();
        float radius_a = shape_a->GetType() == b2Shape::e_circle ? shape_a->m_radius : 0.0f;
        float radius_b = shape_b->GetType() == b2Shape::e_circle ? shape_b->m_radius : 0.0f;

        switch (manifold->type)
        {
        case b2Manifold::e_circles:
        {
            b2Vec2 pa = b2Mul(xf_a, manifold->localPoint);
            b2Vec2 pb = b2Mul(xf_b, manifold->points[0].localPoint);
            // Radii 1 and 0.5 with centres 1.2 apart give 0.3; a gap gives a negative value.
            out_distances[0] = radius_a + radius_b - b2Distance(pa, pb);
            return 1;
        }
        case b2Manifold::e_faceA:
        case b2Manifold::e_faceB:
        {
            bool face_a = manifold->type == b2Manifold::e_faceA;
            const b2Transform& xf_ref = face_a ? xf_a : xf_b;
            const b2Transform& xf_inc = face_a ? xf_b : xf_a;
            const b2Shape* incident = face_a ? shape_b : shape_a;
            const b2Shape* reference = face_a ? shape_a : shape_b;
            // The normal is only rotated, while the point also takes the body's position.
            b2Vec2 n = b2Mul(xf_ref.q, manifold->localNormal);
            b2Vec2 p = b2Mul(xf_ref, manifold->localPoint);
            if (incident->GetType() == b2Shape::e_circle)
            {
                b2Vec2 c = b2Mul(xf_inc, manifold->points[0].localPoint);
                out_distances[0] = incident->m_radius - b2Dot(c - p, n);
                return 1;
            }
            if (reference->GetType() == b2Shape::e_polygon && incident->GetType() == b2Shape::e_polygon)
            {
                // Every point gets the depth of the deepest incident vertex: separations of 0.01
                // and -0.03 give 0.03 for both.
                float separation = FaceSeparation((const b2PolygonShape*)incident, xf_inc, p, n);
                for (int32 i = 0; i < count; ++i)
                    out_distances[i] = -separation;
                return count;
            }
            for (int32 i = 0; i < count; ++i)
            {
                // Clip points are stored in the incident body's space, hence xf_inc.
                b2Vec2 clip = b2Mul(xf_inc, manifold->points[i].localPoint);
                out_distances[i] = -b2Dot(clip - p, n);
            }
            return count;
        }
        }
        return 0;
    }
}
