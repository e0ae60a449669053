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

    // The points of one group as one manifold: all of them when there are at most two, otherwise the
    // two outermost along the contact surface, which take the impulses of the points between them.
    // Every point gets the normal of the contact that carried the largest impulse.
    static void ReportGroupPoints(HWorld2D world, const StepWorldContext& step, const uint32_t* group, uint32_t size)
    {
        const zvArray<FanContact>& contacts = world->m_FanContacts;
        zvArray<ContactPoint>& points = world->m_FanPoints;
        uint32_t primary = group[0];
        for (uint32_t g = 1; g < size; ++g)
        {
            if (contacts[group[g]].m_TotalImpulse > contacts[primary].m_TotalImpulse)
                primary = group[g];
        }
        const FanContact& main = contacts[primary];
        if (main.m_PointCount == 0)
            return;
        Vector3 normal = points[main.m_FirstPoint].m_Normal;
        Vector3 tangent(-normal.getY(), normal.getX(), 0.0f);
        ContactPoint* ends[b2_maxManifoldPoints] = { 0, 0 };
        float end_at[b2_maxManifoldPoints] = { 0.0f, 0.0f };
        uint32_t total = 0;
        for (uint32_t g = 0; g < size; ++g)
            total += contacts[group[g]].m_PointCount;
        for (uint32_t g = 0; g < size; ++g)
        {
            const FanContact& c = contacts[group[g]];
            for (uint32_t i = 0; i < c.m_PointCount; ++i)
            {
                ContactPoint* p = &points[c.m_FirstPoint + i];
                p->m_Normal = normal;
                float at = zvVectormath::dot(Vector3(p->m_PositionA.getX(), p->m_PositionA.getY(), 0.0f), tangent);
                if (!ends[0] || at < end_at[0])
                {
                    ends[0] = p;
                    end_at[0] = at;
                }
                if (!ends[1] || at >= end_at[1])
                {
                    ends[1] = p;
                    end_at[1] = at;
                }
            }
        }
        if (total <= (uint32_t)b2_maxManifoldPoints)
        {
            for (uint32_t g = 0; g < size; ++g)
            {
                const FanContact& c = contacts[group[g]];
                for (uint32_t i = 0; i < c.m_PointCount; ++i)
                    step.m_ContactPointCallback(points[c.m_FirstPoint + i], step.m_ContactPointUserData);
            }
            return;
        }
        ContactPoint merged[2] = { *ends[0], *ends[1] };
        for (uint32_t g = 0; g < size; ++g)
        {
            const FanContact& c = contacts[group[g]];
            for (uint32_t i = 0; i < c.m_PointCount; ++i)
            {
                const ContactPoint* p = &points[c.m_FirstPoint + i];
                if (p == ends[0] || p == ends[1])
                    continue;
                float at = zvVectormath::dot(Vector3(p->m_PositionA.getX(), p->m_PositionA.getY(), 0.0f), tangent);
                merged[at - end_at[0] <= end_at[1] - at ? 0 : 1].m_AppliedImpulse += p->m_AppliedImpulse;
            }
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
}
