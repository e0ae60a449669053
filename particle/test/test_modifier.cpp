// Modifiers: particles planted around each case of the fixture (acceleration, drag with and without a
// direction, radial and vortex forces with their reach, several modifiers in order, world and instance
// space) are moved by one simulation step and must match the outside replay of the same step.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include <gtest/gtest.h>

#include "particle/test/particle_test_util.h"

using namespace zvParticle;
using zvParticleTest::ScopedContext;
using zvParticleTest::ScopedPrototype;

namespace
{
    // One planted particle and its expected result. In the fixture file a row is 18 numbers: the
    // emitter index, 11 inputs and 6 outputs. The second test builds its rows by hand and leaves
    // m_Out at zero.
    struct Row
    {
        uint32_t m_Emitter;
        // Indices 0-2 are the position, 3-5 the velocity, 6-9 the rotation as x, y, z, w, and 10
        // the spread factor. Plant and the hand-built row both rely on this order.
        float    m_In[11];  // position, velocity, source rotation, spread factor
        float    m_Out[6];  // velocity and position after the step
    };

    // Uses EXPECT and a plain return, because gtest's ASSERT macros cannot be used in a function
    // that returns a value. A file that does not open gives an empty list, which then fails the
    // caller's minimum of six rows an emitter.
    std::vector<Row> ReadRows()
    {
        std::vector<Row> rows;
        FILE* f = fopen(zvParticleTest::BinaryPath("fixtures/modifiers.expected").c_str(), "r");
        EXPECT_NE((FILE*)0, f);
        if (!f)
            return rows;
        Row row;
        // Reading the emitter index decides whether there is another row. Once it has been read,
        // the other 17 numbers must follow.
        while (fscanf(f, "%u", &row.m_Emitter) == 1)
        {
            for (float& v : row.m_In)
                EXPECT_EQ(1, fscanf(f, "%f", &v));
            for (float& v : row.m_Out)
                EXPECT_EQ(1, fscanf(f, "%f", &v));
            rows.push_back(row);
        }
        fclose(f);
        return rows;
    }

    // Makes a particle in the middle of its life: 1 s left of 2 s. m_ooMaxLifeTime has to stay the
    // reciprocal of m_MaxLifeTime, here 1 / 2 = 0.5.
    Particle Plant(const Row& row)
    {
        Particle p;
        // Fields that are not set below start at zero instead of holding stack garbage. The cast
        // to void* keeps compilers from warning about memset on a class type.
        memset((void*)&p, 0, sizeof(p));
        p.m_Position = Point3(row.m_In[0], row.m_In[1], row.m_In[2]);
        p.m_Velocity = Vector3(row.m_In[3], row.m_In[4], row.m_In[5]);
        p.m_SourceRotation = p.m_Rotation = Quat(row.m_In[6], row.m_In[7], row.m_In[8], row.m_In[9]);
        p.m_SpreadFactor = row.m_In[10];
        p.m_MaxLifeTime = 2.0f;
        p.m_ooMaxLifeTime = 0.5f;
        p.m_TimeLeft = 1.0f;
        return p;
    }
}

// The instance is never started or updated. Particles are placed straight into each emitter and
// Simulate is called once, so spawning has no part in the result.
TEST(ParticleModifier, StepMatchesReplay)
{
    ScopedPrototype fx("modifiers");
    ASSERT_NE((HPrototype)0, fx.m_Prototype);
    ScopedContext context(1, 64);
    HInstance handle = CreateInstance(context, fx.m_Prototype, 0);
    ASSERT_NE(INVALID_INSTANCE, handle);
    SetPosition(context, handle, Point3(MODIFIER_POSITION));
    SetRotation(context, handle, Quat(MODIFIER_ROTATION));
    SetScale(context, handle, MODIFIER_SCALE);
    Instance* instance = GetInstance(context, handle);
    ASSERT_NE((Instance*)0, instance);

    std::vector<Row> rows = ReadRows();
    // Holds pointers into rows, so rows must not grow or be reassigned after this point. The order
    // within an emitter is the order of the file.
    std::vector<std::vector<const Row*>> by_emitter(instance->m_EmitterCount);
    for (const Row& row : rows)
    {
        ASSERT_LT(row.m_Emitter, by_emitter.size());
        by_emitter[row.m_Emitter].push_back(&row);
    }

    for (uint32_t e = 0; e < instance->m_EmitterCount; ++e)
    {
        const zvParticleRSF::Emitter* desc = &instance->m_Prototype->m_RSF->m_Emitters.m_Data[e];
        SCOPED_TRACE(desc->m_Id);
        const std::vector<const Row*>& planted = by_emitter[e];
        // An emitter without enough rows fails here; otherwise a fixture that lost its rows would
        // pass with nothing compared.
        ASSERT_GE(planted.size(), 6u);
        Emitter* emitter = GetEmitter(context, handle, e);
        ASSERT_LE(planted.size(), emitter->m_Particles.Capacity());
        emitter->m_Particles.SetSize(0);
        for (const Row* row : planted)
            emitter->m_Particles.Push(Plant(*row));
        // No update has run to advance the timer, so it is set by hand before the step.
        emitter->m_Timer = MODIFIER_TIMER;

        // The runtime emitter, its prototype and its descriptor must all be taken at the same
        // index e.
        Simulate(instance, emitter, &instance->m_Prototype->m_Emitters[e], desc, MODIFIER_DT);

        for (uint32_t i = 0; i < planted.size(); ++i)
        {
            // Particle i is compared with row i, which relies on Simulate leaving the particles in
            // the order they were pushed.
            const Particle& p = emitter->m_Particles[i];
            const float actual[6] = { p.m_Velocity.x, p.m_Velocity.y, p.m_Velocity.z,
                                      p.m_Position.x, p.m_Position.y, p.m_Position.z };
            for (int k = 0; k < 6; ++k)
            {
                float expected = planted[i]->m_Out[k];
                // The tolerance is absolute up to a magnitude of 1 and relative above it: 2e-5 for
                // an expected 0.1, but 1e-3 for an expected 50. In the message k % 3 is the axis,
                // so k = 4 reads as position 1, the y part.
                EXPECT_NEAR(expected, actual[k], 2e-5f * fmaxf(1.0f, fabsf(expected)))
                    << "particle " << i << (k < 3 ? " velocity " : " position ") << k % 3;
            }
        }
        emitter->m_Particles.SetSize(0);
    }
}

// Stated directly rather than only through the replay: drag strong enough for a whole stop in one step
// stops the particle dead, and a particle outside a force's reach keeps its velocity.
TEST(ParticleModifier, StrongDragStopsAndReachCutsHard)
{
    ScopedPrototype fx("modifiers");
    ScopedContext context(1, 64);
    // This instance keeps the transform it was created with, unlike the one in the test above, so
    // the offsets can be added to the descriptor's positions without any conversion.
    HInstance handle = CreateInstance(context, fx.m_Prototype, 0);
    Instance* instance = GetInstance(context, handle);
    ASSERT_NE((Instance*)0, instance);
    struct Case { const char* m_Id; Vector3 m_Offset; bool m_Stops; };
    // Offsets from the modifier's position (the emitter's position plus the modifier's, both unrotated).
    const Case cases[] = {
        { "drag_stops", Vector3(1.0f, 2.0f, 3.0f), true },
        { "radial_edges", Vector3(10.01f, 0.0f, 0.0f), false },
        { "radial_edges", Vector3(0.0f, 0.0f, -10.01f), false },
        { "vortex_edges", Vector3(0.0f, 5.01f, 7.0f), false },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Id);
        uint32_t e = 0;
        // Linear search by id. When no emitter matches, e ends up equal to the count and the
        // assertion after the loop stops the test before it is used as an index.
        while (e < instance->m_EmitterCount && strcmp(instance->m_Prototype->m_RSF->m_Emitters.m_Data[e].m_Id, c.m_Id))
            ++e;
        ASSERT_LT(e, instance->m_EmitterCount);
        const zvParticleRSF::Emitter* desc = &instance->m_Prototype->m_RSF->m_Emitters.m_Data[e];
        // Only the emitter's first modifier is used as the centre.
        Point3 centre = desc->m_Position + Vector3(desc->m_Modifiers.m_Data[0].m_Position);
        Row row = {};
        const float position[3] = { centre.x + c.m_Offset.x, centre.y + c.m_Offset.y, centre.z + c.m_Offset.z };
        memcpy(row.m_In, position, sizeof(position));
        // Three different non-zero components, so a change on any axis shows up in the checks
        // below, which repeat these numbers.
        row.m_In[3] = 3.0f; row.m_In[4] = -2.0f; row.m_In[5] = 1.0f;
        // With x, y and z left at zero, w = 1 makes this the identity rotation.
        row.m_In[9] = 1.0f;
        row.m_In[10] = -1.0f;
        Emitter* emitter = GetEmitter(context, handle, e);
        emitter->m_Particles.SetSize(0);
        emitter->m_Particles.Push(Plant(row));
        Simulate(instance, emitter, &instance->m_Prototype->m_Emitters[e], desc, MODIFIER_DT);
        // A reference into the emitter's array, so the array may only be emptied after the checks.
        const Vector3& v = emitter->m_Particles[0].m_Velocity;
        if (c.m_Stops)
        {
            // Compared exactly, not with a tolerance: a drag that only brought the particle close
            // to rest would fail.
            EXPECT_EQ(0.0f, v.x);
            EXPECT_EQ(0.0f, v.y);
            EXPECT_EQ(0.0f, v.z);
        }
        else
        {
            // Also exact: a force that faded out past its reach, instead of ending there, would
            // change these values slightly and fail.
            EXPECT_EQ(3.0f, v.x);
            EXPECT_EQ(-2.0f, v.y);
            EXPECT_EQ(1.0f, v.z);
        }
        emitter->m_Particles.SetSize(0);
    }
}
