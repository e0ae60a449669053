// Reports of polygons that Box2D holds as fans of several fixtures (more than 8 vertices). Above Box2D
// such a polygon is one shape, so its pieces must not show: a contact of each piece with the same
// other shape is one collision, their points one manifold of at most two points, and a ray never hits
// the seams between pieces.
//
// Solved contacts that involve a fan are kept during the step (PostSolve) and reported after it,
// grouped by the pair of shape children (FixtureData) they belong to. Contacts of single-fixture
// shapes are reported at once, as before.
#include <algorithm>

#include "physics/physics_private.h"

namespace zvPhysics
{
    bool IsFanPiece(const b2Fixture* fixture)
    {
        return GetFixtureData(fixture)->m_PieceCount > 1;
    }

    // Every report of a group is given in the orientation of its key: A is the lower FixtureData.
    static void OrientToKey(FanContact* contact, ContactPoint* points, uint32_t count)
    {
        if (contact->m_A < contact->m_B)
            return;
        std::swap(contact->m_A, contact->m_B);
        std::swap(contact->m_OwnerA, contact->m_OwnerB);
        std::swap(contact->m_GroupA, contact->m_GroupB);
        for (uint32_t i = 0; i < count; ++i)
        {
            ContactPoint& p = points[i];
            std::swap(p.m_PositionA, p.m_PositionB);
            std::swap(p.m_UserDataA, p.m_UserDataB);
            std::swap(p.m_MassA, p.m_MassB);
            std::swap(p.m_GroupA, p.m_GroupB);
            p.m_Normal = -p.m_Normal;
            p.m_RelativeVelocity = -p.m_RelativeVelocity;
        }
    }

    void KeepFanContact(HWorld2D world, const FanContact& contact, const ContactPoint* points, uint32_t count)
    {
        zvArray<FanContact>& contacts = world->m_FanContacts;
        zvArray<ContactPoint>& kept = world->m_FanPoints;
        if (contacts.Full())
            contacts.OffsetCapacity(contacts.Capacity() + 16);
        if (kept.Remaining() < count)
            kept.OffsetCapacity(kept.Capacity() + 32);
        FanContact c = contact;
        c.m_FirstPoint = kept.Size();
        c.m_PointCount = count;
        kept.PushArray(points, count);
        OrientToKey(&c, &kept[c.m_FirstPoint], count);
        contacts.Push(c);
    }

    // A group pairs at most every piece of one side with every piece of the other.
    static const uint32_t MAX_GROUP_CONTACTS = MAX_POLYGON_PIECES * MAX_POLYGON_PIECES;
    static const uint32_t MAX_GROUP_POINTS = MAX_GROUP_CONTACTS * b2_maxManifoldPoints;

    // The points of one group as one manifold: all of them when there are at most two, otherwise the
    // two outermost along the contact surface (across `normal`), each taking the points nearer it.
    // Fills out_merged_into with the index (0 or 1) of the kept point each point goes to; returns the
    // two kept indexes in out_kept, or false when every point is kept.
    static bool OuterPoints(const b2Vec2* positions, uint32_t count, const b2Vec2& normal, uint32_t out_kept[2],
                            uint8_t* out_merged_into)
    {
        if (count <= (uint32_t)b2_maxManifoldPoints)
            return false;
        b2Vec2 tangent(-normal.y, normal.x);
        float at[MAX_GROUP_POINTS];
        out_kept[0] = out_kept[1] = 0;
        for (uint32_t i = 0; i < count; ++i)
        {
            at[i] = b2Dot(positions[i], tangent);
            if (at[i] < at[out_kept[0]])
                out_kept[0] = i;
            // Ties go to the later point, so that the two differ even when every point is at one place.
            if (at[i] >= at[out_kept[1]])
                out_kept[1] = i;
        }
        for (uint32_t i = 0; i < count; ++i)
            out_merged_into[i] = at[i] - at[out_kept[0]] <= at[out_kept[1]] - at[i] ? 0 : 1;
        return true;
    }

    // Every point gets the normal of the contact that carried the largest impulse; a merged point
    // carries the impulses of the points it took.
    static void ReportGroupPoints(HWorld2D world, const StepWorldContext& step, const uint32_t* group, uint32_t size)
    {
        const zvArray<FanContact>& contacts = world->m_FanContacts;
        const zvArray<ContactPoint>& kept = world->m_FanPoints;
        uint32_t primary = group[0];
        for (uint32_t g = 1; g < size; ++g)
        {
            if (contacts[group[g]].m_TotalImpulse > contacts[primary].m_TotalImpulse)
                primary = group[g];
        }
        if (contacts[primary].m_PointCount == 0)
            return;
        Vector3 normal = kept[contacts[primary].m_FirstPoint].m_Normal;
        ContactPoint points[MAX_GROUP_POINTS];
        b2Vec2 positions[MAX_GROUP_POINTS];
        uint32_t count = 0;
        for (uint32_t g = 0; g < size && g < MAX_GROUP_CONTACTS; ++g)
        {
            const FanContact& c = contacts[group[g]];
            for (uint32_t i = 0; i < c.m_PointCount; ++i)
            {
                points[count] = kept[c.m_FirstPoint + i];
                points[count].m_Normal = normal;
                positions[count].Set(points[count].m_PositionA.getX(), points[count].m_PositionA.getY());
                ++count;
            }
        }
        uint32_t ends[2];
        uint8_t merged_into[MAX_GROUP_POINTS];
        if (!OuterPoints(positions, count, b2Vec2(normal.getX(), normal.getY()), ends, merged_into))
        {
            for (uint32_t i = 0; i < count; ++i)
                step.m_ContactPointCallback(points[i], step.m_ContactPointUserData);
            return;
        }
        ContactPoint merged[2] = { points[ends[0]], points[ends[1]] };
        for (uint32_t i = 0; i < count; ++i)
        {
            if (i != ends[0] && i != ends[1])
                merged[merged_into[i]].m_AppliedImpulse += points[i].m_AppliedImpulse;
        }
        step.m_ContactPointCallback(merged[0], step.m_ContactPointUserData);
        step.m_ContactPointCallback(merged[1], step.m_ContactPointUserData);
    }

    void ReportFanContacts(HWorld2D world, const StepWorldContext& step)
    {
        zvArray<FanContact>& contacts = world->m_FanContacts;
        uint32_t count = contacts.Size();
        if (count == 0)
            return;
        zvArray<uint32_t>& order = world->m_FanOrder;
        if (order.Capacity() < count)
            order.SetCapacity(count);
        order.SetSize(count);
        for (uint32_t i = 0; i < count; ++i)
            order[i] = i;
        // Groups in the order of their first contact, contacts within a group in Box2D's order.
        std::stable_sort(order.Begin(), order.End(), [&contacts](uint32_t x, uint32_t y) {
            const FanContact& a = contacts[x];
            const FanContact& b = contacts[y];
            return a.m_A != b.m_A ? a.m_A < b.m_A : a.m_B < b.m_B;
        });
        float limit = world->m_Context->m_ContactImpulseLimit;
        for (uint32_t start = 0; start < count;)
        {
            const FanContact& first = contacts[order[start]];
            uint32_t end = start + 1;
            float max_impulse = first.m_MaxImpulse;
            while (end < count && contacts[order[end]].m_A == first.m_A && contacts[order[end]].m_B == first.m_B)
                max_impulse = b2Max(max_impulse, contacts[order[end++]].m_MaxImpulse);
            if (max_impulse >= limit)
            {
                if (step.m_CollisionCallback)
                    step.m_CollisionCallback(first.m_OwnerA, first.m_GroupA, first.m_OwnerB, first.m_GroupB,
                                             step.m_CollisionUserData);
                if (step.m_ContactPointCallback)
                    ReportGroupPoints(world, step, &order[start], end - start);
            }
            start = end;
        }
        contacts.SetSize(0);
        world->m_FanPoints.SetSize(0);
    }

    bool IsFanSeamHit(const b2Fixture* fixture, const b2Vec2& normal)
    {
        const FixtureData* data = GetFixtureData(fixture);
        if (data->m_PieceCount < 2)
            return false;
        uint32_t piece = 0;
        while (piece < data->m_PieceCount && data->m_Pieces[piece] != fixture)
            ++piece;
        const b2PolygonShape* shape = (const b2PolygonShape*)fixture->GetShape();
        b2Vec2 local = b2MulT(fixture->GetBody()->GetTransform().q, normal);
        int32 edge = 0;
        float best = -2.0f;
        for (int32 i = 0; i < shape->m_count; ++i)
        {
            float d = b2Dot(local, shape->m_normals[i]);
            if (d > best)
            {
                best = d;
                edge = i;
            }
        }
        // Each piece runs from the polygon's vertex 0: its first edge leaves that vertex and its last
        // edge returns to it. Both are seams, except the first edge of the first piece and the last
        // edge of the last piece, which are the polygon's own.
        if (edge == 0)
            return piece > 0;
        if (edge == shape->m_count - 1)
            return piece + 1 < data->m_PieceCount;
        return false;
    }

    static void GetGroupKey(const b2Contact* contact, const FixtureData** out_a, const FixtureData** out_b)
    {
        const FixtureData* a = GetFixtureData(contact->GetFixtureA());
        const FixtureData* b = GetFixtureData(contact->GetFixtureB());
        *out_a = a < b ? a : b;
        *out_b = a < b ? b : a;
    }

    void DrawFanContact(b2Contact* contact, DebugDraw2D* draw, const b2Color& color)
    {
        // The group is drawn once, with its lowest contact; its contacts are all on body A's list.
        const FixtureData* key_a;
        const FixtureData* key_b;
        GetGroupKey(contact, &key_a, &key_b);
        b2Contact* group[MAX_GROUP_CONTACTS];
        uint32_t size = 0;
        for (b2ContactEdge* edge = contact->GetFixtureA()->GetBody()->GetContactList(); edge; edge = edge->next)
        {
            b2Contact* c = edge->contact;
            const FixtureData* a;
            const FixtureData* b;
            GetGroupKey(c, &a, &b);
            if (a != key_a || b != key_b || !c->IsEnabled() || !c->IsTouching())
                continue;
            if (c < contact)
                return;
            if (size < MAX_GROUP_CONTACTS)
                group[size++] = c;
        }
        // The points of every contact, and the normal of the one with the largest impulse.
        b2Vec2 positions[MAX_GROUP_POINTS];
        uint32_t count = 0;
        b2Vec2 normal(0.0f, 0.0f);
        float best = -1.0f;
        for (uint32_t g = 0; g < size; ++g)
        {
            const b2Manifold* manifold = group[g]->GetManifold();
            b2WorldManifold world_manifold;
            group[g]->GetWorldManifold(&world_manifold);
            float impulse = 0.0f;
            for (int32 i = 0; i < manifold->pointCount; ++i)
            {
                positions[count++] = world_manifold.points[i];
                impulse += manifold->points[i].normalImpulse;
            }
            if (manifold->pointCount > 0 && impulse > best)
            {
                best = impulse;
                normal = world_manifold.normal;
            }
        }
        uint32_t ends[2];
        uint8_t merged_into[MAX_GROUP_POINTS];
        if (OuterPoints(positions, count, normal, ends, merged_into))
        {
            positions[0] = positions[ends[0]];
            positions[1] = positions[ends[1]];
            count = 2;
        }
        for (uint32_t i = 0; i < count; ++i)
            draw->DrawArrow(positions[i], normal, color);
    }
}
