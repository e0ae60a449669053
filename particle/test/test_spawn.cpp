// Spawning replay: with the clock and so the seeds fixed, the first particles of every emitter shape
// equal an outside replay of the spawn rules (positions, velocities, sizes, colours).
#include <math.h>
#include <stdio.h>

#include <vector>

#include <gtest/gtest.h>

#include "particle/test/particle_test_util.h"

using namespace zvParticle;
using zvParticleTest::ScopedContext;
using zvParticleTest::ScopedPrototype;

// Compares the particles spawned in one update with rows read from a fixture, each an emitter
// index and eleven floats. The context gets a fixed seed base and the instance a fixed transform
// before it starts, so the random draws repeat. A second test pins how each emitter's seed follows
// from that base, and that a reset leads to the same run again.
struct Expected
{
    uint32_t m_Emitter;
    float    m_Values[11]; // position, velocity, size, colour
};

static std::vector<Expected> ReadExpected()
{
    std::vector<Expected> rows;
    FILE* f = fopen(zvParticleTest::BinaryPath("fixtures/spawn.expected").c_str(), "r");
    EXPECT_NE((FILE*)0, f);
    // ASSERT macros need a function returning void, so this one records the failure and returns no
    // rows by hand. The caller's counts then stay at zero and its final checks fail as well.
    if (!f)
        return rows;
    Expected e;
    while (fscanf(f, "%u", &e.m_Emitter) == 1)
    {
        for (float& v : e.m_Values)
            EXPECT_EQ(1, fscanf(f, "%f", &v));
        rows.push_back(e);
    }
    fclose(f);
    return rows;
}

TEST(ParticleSpawn, FirstParticlesMatchReplay)
{
    ScopedPrototype fx("spawn");
    ASSERT_NE((HPrototype)0, fx.m_Prototype);
    ScopedContext context(4, 1024, SPAWN_SEED_BASE);
    HInstance instance = CreateInstance(context, fx.m_Prototype, 0);
    ASSERT_NE(INVALID_INSTANCE, instance);
    SetPosition(context, instance, Point3(SPAWN_POSITION));
    SetRotation(context, instance, Quat(SPAWN_ROTATION));
    SetScale(context, instance, SPAWN_SCALE);
    StartInstance(context, instance);
    Update(context, SPAWN_DT, 0);

    std::vector<Expected> expected = ReadExpected();
    std::vector<uint32_t> seen(GetInstanceEmitterCount(context, instance), 0);
    for (const Expected& e : expected)
    {
        ASSERT_LT(e.m_Emitter, seen.size());
        Emitter* emitter = GetEmitter(context, instance, e.m_Emitter);
        // Rows are matched by order within their emitter: the third row naming emitter 2 is
        // compared with its particle 2, however the emitters are interleaved in the file.
        uint32_t index = seen[e.m_Emitter]++;
        ASSERT_LT(index, emitter->m_Particles.Size());
        const Particle& p = emitter->m_Particles[index];
        const float actual[11] = { p.m_Position.x, p.m_Position.y, p.m_Position.z, p.m_Velocity.x, p.m_Velocity.y,
                                   p.m_Velocity.z, p.m_SourceSize, p.m_Color.x, p.m_Color.y, p.m_Color.z,
                                   p.m_Color.w };
        // The tolerance is relative above 1 and absolute below: an expected 20 may be off by 2e-4,
        // an expected 0.3 by 1e-5.
        for (int k = 0; k < 11; ++k)
            EXPECT_NEAR(e.m_Values[k], actual[k], 1e-5f * fmaxf(1.0f, fabsf(e.m_Values[k])))
                << "emitter " << e.m_Emitter << " particle " << index << " value " << k;
    }
    // Every particle of the frame was replayed, and each shape spawned some (the sphere up to its cap).
    for (uint32_t i = 0; i < seen.size(); ++i)
    {
        EXPECT_EQ(GetEmitter(context, instance, i)->m_Particles.Size(), seen[i]) << i;
        EXPECT_GT(seen[i], 2u) << i;
    }
    EXPECT_EQ(3u, seen[1]);
}

TEST(ParticleSpawn, SeedsFollowTheClockAndTheSeedingCounter)
{
    ScopedPrototype fx("spawn");
    ScopedContext context(4, 1024, 500);
    HInstance a = CreateInstance(context, fx.m_Prototype, 0);
    // Emitter index and seeding count both advance here, so emitter 3 gets 500 + 3 + 3 = 506.
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(500u + 2 * i, GetEmitter(context, a, i)->m_OriginalSeed) << i;
    HInstance b = CreateInstance(context, fx.m_Prototype, 0);
    // Five seedings have gone before, so the second instance's emitter 0 starts at 505 and not at
    // 500 again.
    EXPECT_EQ(500u + 0 + 5, GetEmitter(context, b, 0)->m_OriginalSeed);

    // The same clock gives the same run; a reset replays it exactly.
    StartInstance(context, a);
    Update(context, SPAWN_DT, 0);
    Point3 first = GetEmitter(context, a, 0)->m_Particles[0].m_Position;
    ResetInstance(context, a);
    StartInstance(context, a);
    Update(context, SPAWN_DT, 0);
    Point3 again = GetEmitter(context, a, 0)->m_Particles[0].m_Position;
    EXPECT_EQ(first.x, again.x);
    EXPECT_EQ(first.y, again.y);
    EXPECT_EQ(first.z, again.z);
}
