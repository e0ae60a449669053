// The passes' shortcuts (rotations from flat rotation curves made when a particle spawns and kept from
// frame to frame; acceleration and drag fused with the motion) give the particles and vertices of the
// plain passes to the bit, through reloads that change the flat angle, the orientation and the modifiers.
#include <stdint.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "particle/test/particle_test_util.h"

using namespace zvParticle;
using zvParticleTest::AppendParticle;
using zvParticleTest::FirstDifference;
using zvParticleTest::Fixture;
using zvParticleTest::ScopedContext;
using zvParticleTest::ScopedPrototype;

// 100 frames of two instances (one turned, one moving): 40 of shortcuts_a, 30 after a reload into
// shortcuts_b, 30 after one back. Every particle of every frame, and the vertices.
static std::vector<uint8_t> Play(bool shortcuts)
{
    SetPassShortcuts(shortcuts);
    std::vector<uint8_t> played;
    ScopedPrototype prototype("shortcuts_a");
    const std::string a = Fixture("shortcuts_a"), b = Fixture("shortcuts_b");
    ScopedContext context(4, 1024);
    HInstance instances[2];
    for (HInstance& instance : instances)
        instance = CreateInstance(context, prototype.m_Prototype, 0);
    SetRotation(context, instances[0], Quat(0.2f, -0.4f, 0.4f, 0.8f));
    for (HInstance instance : instances)
        StartInstance(context, instance);
    uint32_t emitter_count = GetEmitterCount(prototype.m_Prototype);
    std::vector<uint8_t> buffer(GetMaxVertexBufferSize(context, PARTICLE_GO));
    const float dt = 1.0f / 60.0f;
    for (int frame = 0; frame < 100; ++frame)
    {
        if (frame == 40 || frame == 70)
        {
            const std::string& next = frame == 40 ? b : a;
            EXPECT_TRUE(ReloadPrototype(prototype.m_Prototype, next.data(), (uint32_t)next.size()));
            for (HInstance instance : instances)
                ReloadInstance(context, instance, false);
        }
        SetPosition(context, instances[1], Point3(0.05f * frame, 1.0f - 0.02f * frame, 0.5f));
        Update(context, dt, 0);
        uint32_t used = 0;
        for (HInstance instance : instances)
            for (uint32_t e = 0; e < emitter_count; ++e)
            {
                GenerateVertexData(context, dt, instance, e, Vector4(1.0f), buffer.data(), (uint32_t)buffer.size(),
                                   &used, PARTICLE_GO);
                Emitter* emitter = GetEmitter(context, instance, e);
                for (uint32_t i = 0; i < emitter->m_Particles.Size(); ++i)
                    AppendParticle(&played, emitter->m_Particles[i]);
            }
        played.insert(played.end(), buffer.begin(), buffer.begin() + used);
    }
    for (HInstance instance : instances)
        DestroyInstance(context, instance);
    SetPassShortcuts(true);
    return played;
}

TEST(ParticleShortcuts, AlikeToThePlainPasses)
{
    std::vector<uint8_t> shortcuts = Play(true);
    std::vector<uint8_t> plain = Play(false);
    // Every emitter near its most: 8 x 120 particles of 60 bytes a frame, and their vertices.
    EXPECT_GT(shortcuts.size(), 100u * 800 * (60 + 216) / 2);
    ASSERT_EQ(plain.size(), shortcuts.size());
    EXPECT_EQ(shortcuts.size(), FirstDifference(shortcuts, plain));
}
