// Shape slots: how one engine shape of a collision object becomes Box2D fixtures, and how its
// per-child collision filters are kept.
//
// An object holds one ShapeSlot per shape, in the order the shapes were given. A slot owns the
// object's copy of the shape and one FixtureData per child (one for circles and polygons, one per cell
// for grids). Every Box2D fixture's user data points at its child's FixtureData, so a contact, ray hit
// or filter test finds the object, the shape and the child index from the fixture alone. A polygon of
// more than 8 vertices is a fan of up to three fixtures sharing one FixtureData; contact and ray reports
// show it as the one shape it is (physics_2d_fan_reports.cpp).
//
// Filters: a shape with per-child filters (grids) keeps one b2Filter per child, also for empty cells
// (whose fixtures come and go); other shapes keep one filter for all their pieces. Each fixture carries
// its child's filter, so Box2D's pair filter sees per-child filters without knowing about children.
#ifndef ZV_PHYSICS_BOX2D_FIXTURE_H
#define ZV_PHYSICS_BOX2D_FIXTURE_H

#include <stdint.h>

#include "physics/box2d/grid_shape.h"
#include "physics/box2d/shape.h"

namespace zvPhysics
{
    struct ShapeSlot;

    struct FixtureData
    {
        ShapeSlot* m_Slot;
        uint32_t   m_ChildIndex;
        uint32_t   m_PieceCount;
        b2Fixture* m_Pieces[MAX_POLYGON_PIECES];
    };

    struct ShapeSlot
    {
        struct CollisionObject2D* m_Object;
        Shape2D*                  m_Shape;        // the object's own copy
        const Shape2D*            m_Source;       // the shape it was copied from (the caller's)
        Vector3                   m_Translation;  // placement given at creation, game units
        Quat                      m_Rotation;
        float                     m_ObjectScale;  // object scale at creation
        float                     m_Density;
        FixtureData*              m_Children;     // one per child
        uint32_t                  m_ChildCount;
        b2Filter*                 m_Filters;      // m_ChildCount filters with per-child filters, else one
    };

    // The fixture data a Box2D fixture belongs to.
    inline FixtureData* GetFixtureData(const b2Fixture* fixture)
    {
        return (FixtureData*)const_cast<b2Fixture*>(fixture)->GetUserData().pointer;
    }

    // The filter of a child: its own with per-child filters, else the slot's single filter.
    const b2Filter& GetChildFilter(const ShapeSlot* slot, uint32_t child);
    // Stores a child's filter (every child when the shape has no per-child filters: there is one) and
    // hands it to the child's fixtures, which re-filters their contacts.
    void SetChildFilter(ShapeSlot* slot, uint32_t child, const b2Filter& filter);

    // Allocates the per-child records and filters (every filter set to `filter`). No fixtures yet.
    void InitSlot(ShapeSlot* slot, struct CollisionObject2D* object, Shape2D* shape, const b2Filter& filter);
    // Destroys the slot's fixtures and frees its records; the shape copy is the caller's to free.
    void FreeSlot(ShapeSlot* slot, b2Body* body);

    // Creates the Box2D fixtures of one child (nothing for an empty cell or a disabled grid), with the
    // slot's density and the object's friction, restitution and sensor flag.
    void CreateChildFixtures(ShapeSlot* slot, uint32_t child, b2Body* body);
    void DestroyChildFixtures(ShapeSlot* slot, uint32_t child, b2Body* body);
    void CreateSlotFixtures(ShapeSlot* slot, b2Body* body);
    void DestroySlotFixtures(ShapeSlot* slot, b2Body* body);
    // Writes the engine shape's current geometry into its existing fixtures (after scaling or
    // flipping) and moves their broad-phase proxies.
    void RefreshSlotFixtures(ShapeSlot* slot, b2Body* body);
    // Wakes every non-static body other than `body` whose fixtures overlap the child's new fixtures:
    // Box2D does not wake sleeping bodies for contacts with fixtures created under them.
    void WakeOverlappingBodies(ShapeSlot* slot, uint32_t child, b2Body* body);

    // Mass of a shape at density 1 (grids: the whole rectangle).
    float GetShapeMassAtDensity1(const Shape2D* shape);
}

#endif
