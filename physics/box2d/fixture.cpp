/*
 * Turns a slot's shape into Box2D fixtures and keeps the two in step as filters, geometry and
 * cells change. InitSlot must come first, since creation reads the child records and filters it
 * allocates. Each child's m_Pieces and m_PieceCount then track its live fixtures: creation appends
 * to them, filter changes, refreshes and wake-ups walk them, and destruction clears them. FreeSlot
 * ends the cycle, destroying fixtures before the records their user data points at.
 */
#include "physics/box2d/fixture.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "physics/physics_private.h"

namespace zvPhysics
{
    const b2Filter& GetChildFilter(const ShapeSlot* slot, uint32_t child)
    {
        if (slot->m_Shape->m_filterPerChild)
        {
            assert(child < slot->m_ChildCount);
            return slot->m_Filters[child];
        }
        return slot->m_Filters[0];
    }

    // The stored filter is what later fixtures start from, so it is written as well as handed to
    // the live ones. With per-child filters, child 5 gives the range 5 to 6, which is one child;
    // without them the range covers every child.
    void SetChildFilter(ShapeSlot* slot, uint32_t child, const b2Filter& filter)
    {
        uint32_t first = 0, last = slot->m_ChildCount;
        if (slot->m_Shape->m_filterPerChild)
        {
            assert(child < slot->m_ChildCount);
            slot->m_Filters[child] = filter;
            first = child;
            last = child + 1;
        }
        else
        {
            slot->m_Filters[0] = filter;
        }
        for (uint32_t c = first; c < last; ++c)
        {
            FixtureData& data = slot->m_Children[c];
            for (uint32_t p = 0; p < data.m_PieceCount; ++p)
                data.m_Pieces[p]->SetFilterData(filter);
        }
    }

    // The numbers of children and filters are fixed here from the shape's type and
    // m_filterPerChild, so neither may change while the slot lives. Every child record points back
    // at the slot, which therefore must stay at the same address. m_Density is not set here but
    // CreateFixture reads it, so it has to be filled in before fixtures are made.
    void InitSlot(ShapeSlot* slot, CollisionObject2D* object, Shape2D* shape, const b2Filter& filter)
    {
        slot->m_Object = object;
        slot->m_Shape = shape;
        slot->m_ChildCount = shape->m_type == Shape2D::TYPE_GRID ? ((GridShape2D*)shape)->GetChildCount() : 1;
        // Zeroed memory gives every child a piece count of 0, which CreateChildFixtures asserts.
        slot->m_Children = (FixtureData*)calloc(slot->m_ChildCount, sizeof(FixtureData));
        for (uint32_t i = 0; i < slot->m_ChildCount; ++i)
        {
            slot->m_Children[i].m_Slot = slot;
            slot->m_Children[i].m_ChildIndex = i;
        }
        uint32_t filter_count = shape->m_filterPerChild ? slot->m_ChildCount : 1;
        slot->m_Filters = (b2Filter*)malloc(sizeof(b2Filter) * filter_count);
        for (uint32_t i = 0; i < filter_count; ++i)
            slot->m_Filters[i] = filter;
    }

    // Without a body no fixture is destroyed, so none may be alive then. The cleared fields let a
    // second call pass without effect.
    void FreeSlot(ShapeSlot* slot, b2Body* body)
    {
        if (body)
            DestroySlotFixtures(slot, body);
        free(slot->m_Children);
        free(slot->m_Filters);
        slot->m_Children = 0;
        slot->m_Filters = 0;
        slot->m_ChildCount = 0;
    }

    // Box2D clones the shape, so callers may pass one from the stack. It returns null while the
    // world is locked, which is why callers check before recording the piece.
    static b2Fixture* CreateFixture(ShapeSlot* slot, uint32_t child, b2Body* body, const b2Shape* shape)
    {
        const CollisionObject2D* object = slot->m_Object;
        b2FixtureDef def;
        def.shape = shape;
        def.userData.pointer = (uintptr_t)&slot->m_Children[child];
        def.friction = object->m_Friction;
        def.restitution = object->m_Restitution;
        def.density = slot->m_Density;
        def.isSensor = object->m_Type == COLLISION_OBJECT_TYPE_TRIGGER;
        def.filter = GetChildFilter(slot, child);
        return body->CreateFixture(&def);
    }

    // Pieces are recorded in fan order, and RefreshSlotFixtures counts on piece k being at
    // m_Pieces[k].
    static void CreatePolygonFixtures(ShapeSlot* slot, uint32_t child, b2Body* body, const PolygonShape2D& polygon)
    {
        FixtureData& data = slot->m_Children[child];
        int32_t pieces = polygon.GetPieceCount();
        for (int32_t k = 0; k < pieces; ++k)
        {
            b2PolygonShape piece;
            polygon.GetPiece(k, &piece);
            b2Fixture* fixture = CreateFixture(slot, child, body, &piece);
            if (fixture)
                data.m_Pieces[data.m_PieceCount++] = fixture;
        }
    }

    // The child must have no fixtures yet: a changed cell goes through DestroyChildFixtures first.
    void CreateChildFixtures(ShapeSlot* slot, uint32_t child, b2Body* body)
    {
        FixtureData& data = slot->m_Children[child];
        assert(data.m_PieceCount == 0);
        switch (slot->m_Shape->m_type)
        {
        case Shape2D::TYPE_CIRCLE:
        {
            const CircleShape2D* circle = (const CircleShape2D*)slot->m_Shape;
            b2CircleShape shape;
            shape.m_p = circle->m_p;
            shape.m_radius = circle->m_radius;
            b2Fixture* fixture = CreateFixture(slot, child, body, &shape);
            if (fixture)
                data.m_Pieces[data.m_PieceCount++] = fixture;
            break;
        }
        case Shape2D::TYPE_POLYGON:
            CreatePolygonFixtures(slot, child, body, *(const PolygonShape2D*)slot->m_Shape);
            break;
        case Shape2D::TYPE_GRID:
        {
            const GridShape2D* grid = (const GridShape2D*)slot->m_Shape;
            if (!grid->m_enabled || grid->m_cells[child].m_Index == GridShape2D::EMPTY_CELL)
                break;
            PolygonShape2D cell;
            grid->GetPolygonShapeForCell(child, cell);
            CreatePolygonFixtures(slot, child, body, cell);
            break;
        }
        default:
            break;
        }
    }

    // Suits a single cell. Each DestroyFixture searches the body's list, so DestroySlotFixtures is
    // the one to use for a whole grid.
    void DestroyChildFixtures(ShapeSlot* slot, uint32_t child, b2Body* body)
    {
        FixtureData& data = slot->m_Children[child];
        for (uint32_t p = 0; p < data.m_PieceCount; ++p)
        {
            body->DestroyFixture(data.m_Pieces[p]);
            data.m_Pieces[p] = 0;
        }
        data.m_PieceCount = 0;
    }

    void CreateSlotFixtures(ShapeSlot* slot, b2Body* body)
    {
        for (uint32_t c = 0; c < slot->m_ChildCount; ++c)
            CreateChildFixtures(slot, c, body);
    }

    namespace
    {
        // A fixture taken off the front of a body's list for a while, with all it needs to come back.
        struct SetAsideFixture
        {
            b2PolygonShape m_Polygon;
            b2CircleShape  m_Circle;
            b2FixtureDef   m_Def;
            b2Fixture*     m_Old;
            bool           m_IsCircle;
        };

        // The shape is copied by value because destroying the fixture frees its own. Anything but
        // a circle is read as a polygon, the two kinds this code creates.
        void SetAside(b2Fixture* fixture, SetAsideFixture* out)
        {
            out->m_IsCircle = fixture->GetType() == b2Shape::e_circle;
            if (out->m_IsCircle)
                out->m_Circle = *(const b2CircleShape*)fixture->GetShape();
            else
                out->m_Polygon = *(const b2PolygonShape*)fixture->GetShape();
            out->m_Def.userData = fixture->GetUserData();
            out->m_Def.friction = fixture->GetFriction();
            out->m_Def.restitution = fixture->GetRestitution();
            out->m_Def.restitutionThreshold = fixture->GetRestitutionThreshold();
            out->m_Def.density = fixture->GetDensity();
            out->m_Def.isSensor = fixture->IsSensor();
            out->m_Def.filter = fixture->GetFilterData();
            out->m_Old = fixture;
        }

        void BringBack(b2Body* body, SetAsideFixture* aside)
        {
            // The shape pointer is set only now: the vector of set-aside fixtures may have moved
            // its elements while it grew, and an earlier pointer would still aim at the old place.
            aside->m_Def.shape = aside->m_IsCircle ? (const b2Shape*)&aside->m_Circle : (const b2Shape*)&aside->m_Polygon;
            b2Fixture* fixture = body->CreateFixture(&aside->m_Def);
            // The recreated fixture is a new object, so the record that held the old pointer is
            // updated. The user data leads to that record, which belongs to another slot than the
            // one being destroyed.
            FixtureData* data = (FixtureData*)aside->m_Def.userData.pointer;
            for (uint32_t p = 0; p < data->m_PieceCount; ++p)
                if (data->m_Pieces[p] == aside->m_Old)
                    data->m_Pieces[p] = fixture;
        }
    }

    void DestroySlotFixtures(ShapeSlot* slot, b2Body* body)
    {
        // Box2D finds a fixture to destroy by walking the body's list from its head, so destroying a
        // grid's cells one by one would take time quadratic in their number. Walking the list once
        // and destroying the slot's fixtures as they come makes each search stop at once, or after
        // the fixtures of other shapes that lie ahead of them (another layer of a tile map, filled
        // later). Those would make it quadratic again, so on bodies that are not dynamic the ones
        // without contacts are set aside on the way and made again afterwards, unchanged and in their
        // order: they had no contact to lose, and their new proxies find none. Fixtures with contacts
        // stay where they are (the search passes them), and dynamic bodies recompute their mass at
        // every change of fixtures anyway, so nothing is set aside on them.
        uint32_t remaining = 0;
        // Counting the pieces up front lets the walk stop at the last one, leaving fixtures
        // further down the list alone.
        for (uint32_t c = 0; c < slot->m_ChildCount; ++c)
            remaining += slot->m_Children[c].m_PieceCount;
        bool set_aside = body->GetType() != b2_dynamicBody;
        std::vector<b2Fixture*> touching;
        std::vector<SetAsideFixture> aside;
        if (set_aside && remaining > 0)
        {
            for (b2ContactEdge* edge = body->GetContactList(); edge; edge = edge->next)
            {
                b2Contact* contact = edge->contact;
                // A contact joins two bodies, so the side on this body is picked. Duplicates do no
                // harm to the search below.
                touching.push_back(contact->GetFixtureA()->GetBody() == body ? contact->GetFixtureA()
                                                                             : contact->GetFixtureB());
            }
            std::sort(touching.begin(), touching.end());
        }
        // The child records are one contiguous array, so a fixture belongs to this slot exactly
        // when its user data lies from first up to, but not including, end.
        uintptr_t first = (uintptr_t)slot->m_Children;
        uintptr_t end = (uintptr_t)(slot->m_Children + slot->m_ChildCount);
        for (b2Fixture* fixture = body->GetFixtureList(); fixture && remaining > 0;)
        {
            // Read before the fixture is destroyed, as its link dies with it.
            b2Fixture* next = fixture->GetNext();
            uintptr_t data = fixture->GetUserData().pointer;
            if (data >= first && data < end)
            {
                body->DestroyFixture(fixture);
                --remaining;
            }
            else if (set_aside && !std::binary_search(touching.begin(), touching.end(), fixture))
            {
                // Take a list A, B, S with only S in this slot: A and B are set aside, S is
                // destroyed, then B and A come back in that order, leaving A, B.
                aside.emplace_back();
                SetAside(fixture, &aside.back());
                body->DestroyFixture(fixture);
            }
            fixture = next;
        }
        // New fixtures go to the head of the list: the last one set aside comes back first.
        for (size_t i = aside.size(); i-- > 0;)
            BringBack(body, &aside[i]);
        // The walk went by list order, so the records still hold pointers to destroyed fixtures
        // until they are cleared here.
        for (uint32_t c = 0; c < slot->m_ChildCount; ++c)
        {
            FixtureData& data = slot->m_Children[c];
            for (uint32_t p = 0; p < data.m_PieceCount; ++p)
                data.m_Pieces[p] = 0;
            data.m_PieceCount = 0;
        }
    }

    // Only child 0 is looked at, as circles and polygons have just that one; grids return
    // untouched. The fixtures' own shape copies are overwritten in place, with the number of
    // pieces unchanged. In a locked world the new geometry is written but the proxies are not
    // moved here.
    void RefreshSlotFixtures(ShapeSlot* slot, b2Body* body)
    {
        FixtureData& data = slot->m_Children[0];
        switch (slot->m_Shape->m_type)
        {
        case Shape2D::TYPE_CIRCLE:
        {
            const CircleShape2D* circle = (const CircleShape2D*)slot->m_Shape;
            for (uint32_t p = 0; p < data.m_PieceCount; ++p)
            {
                b2CircleShape* shape = (b2CircleShape*)data.m_Pieces[p]->GetShape();
                shape->m_p = circle->m_p;
                shape->m_radius = circle->m_radius;
            }
            break;
        }
        case Shape2D::TYPE_POLYGON:
        {
            const PolygonShape2D* polygon = (const PolygonShape2D*)slot->m_Shape;
            for (uint32_t p = 0; p < data.m_PieceCount; ++p)
                polygon->GetPiece((int32_t)p, (b2PolygonShape*)data.m_Pieces[p]->GetShape());
            break;
        }
        default:
            return;
        }
        // Setting the transform it already has re-synchronises every proxy with the new geometry, also
        // for static bodies, which the step never moves.
        if (!body->GetWorld()->IsLocked())
            body->SetTransform(body->GetPosition(), body->GetAngle());
    }

    namespace
    {
        // Returning true keeps the query going, so one call reaches every overlapping fixture.
        struct WakeQuery : b2QueryCallback
        {
            bool ReportFixture(b2Fixture* fixture) override
            {
                b2Body* other = fixture->GetBody();
                if (other != m_Body && other->GetType() != b2_staticBody && !other->IsAwake())
                    other->SetAwake(true);
                return true;
            }
            b2Body* m_Body;
        };
    }

    // Needs the child's fixtures in place, since their boxes are the query areas. Box2D tests
    // against enlarged proxy boxes, so a body close by but not touching may be woken too.
    void WakeOverlappingBodies(ShapeSlot* slot, uint32_t child, b2Body* body)
    {
        if (!slot->m_Object->m_World->m_MaybeSleeping)
            return;
        FixtureData& data = slot->m_Children[child];
        WakeQuery query;
        query.m_Body = body;
        for (uint32_t p = 0; p < data.m_PieceCount; ++p)
            body->GetWorld()->QueryAABB(&query, data.m_Pieces[p]->GetAABB(0));
    }

    // Circles and grids give their area, so a wanted mass divided by it yields the density to use.
    // A circle of radius 2 gives about 12.57. Unlisted types give 0, which must not be divided by.
    float GetShapeMassAtDensity1(const Shape2D* shape)
    {
        b2MassData mass;
        switch (shape->m_type)
        {
        case Shape2D::TYPE_CIRCLE:
            return b2_pi * shape->m_radius * shape->m_radius;
        case Shape2D::TYPE_POLYGON:
            ((const PolygonShape2D*)shape)->ComputeMass(&mass, 1.0f);
            return mass.mass;
        case Shape2D::TYPE_GRID:
            ((const GridShape2D*)shape)->ComputeMass(&mass, 1.0f);
            return mass.mass;
        default:
            return 0.0f;
        }
    }
}
