// Contact rules of the engine's shape layer over Box2D's own contacts.
//
// Pair filtering: two grid cells never pair (of one grid they share a body, which Box2D already
// refuses; of two grids this filter refuses them), nor a cell with an edge or chain. Every other pair
// collides by its children's filters: equal non-zero groups collide exactly when positive, else each
// category must be in the other's mask.
//
// Penetration distance: Box2D 2.4.1 keeps no depth in its manifold points, so it is computed from the
// manifold and the two shapes (physics units, positive when overlapping):
//   circle - circle      rA + rB - |cB - cA|
//   polygon - circle     r - ((c - reference point) . reference normal), the polygon skin not subtracted
//   edge - circle        r - |Q - P|, P the closest point of the edge
//   polygon - polygon    -(the reference face's separation of the core shapes), the same at both points
//   edge - polygon       -(each clip point's separation from the reference face)
#ifndef ZV_PHYSICS_BOX2D_CONTACT_H
#define ZV_PHYSICS_BOX2D_CONTACT_H

#include <box2d/box2d.h>

namespace zvPhysics
{
    class ContactFilter2D : public b2ContactFilter
    {
    public:
        bool ShouldCollide(b2Fixture* fixture_a, b2Fixture* fixture_b) override;
    };

    // The rule on two filters alone.
    bool ShouldCollide(const b2Filter& a, const b2Filter& b);

    // Writes one distance per manifold point of the contact as it stands; returns the point count.
    int32 ComputePenetrationDistances(b2Contact* contact, float* out_distances);
}

#endif
