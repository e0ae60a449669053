// Prototypes: curves sampled into segments against an outside float32 evaluation, the prototype's
// derived values, and descriptors that must be refused or survived.
#include <math.h>
#include <stdio.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zvlib/test/log_capture.h"

#include "particle/test/particle_test_util.h"

using namespace zvParticle;
using namespace zvParticleRSF;
using zvParticleTest::Fixture;
using zvParticleTest::ScopedPrototype;

// Compares every segment of every curve of one emitter and its modifier with precomputed start,
// value and slope.
TEST(ParticleCurves, RandomCurvesMatchFloat32Oracle)
{
    ScopedPrototype fx("curves");
    ASSERT_NE((HPrototype)0, fx.m_Prototype);
    ASSERT_EQ(1u, GetEmitterCount(fx.m_Prototype));
    const EmitterPrototype& emitter = fx.m_Prototype->m_Emitters[0];
    // The modifier's curves are read from index 0 below, so there has to be one.
    ASSERT_EQ(1u, emitter.m_ModifierCount);

    // The expected file carries no curve names, so this order is the contract with it: emitter
    // keys, then particle keys, then modifier keys, each ascending. Adding or reordering a key
    // shifts every later curve against the file.
    std::vector<const Property*> curves;
    for (uint32_t k = 0; k < EMITTER_KEY_COUNT; ++k)
        curves.push_back(&emitter.m_Properties[k]);
    for (uint32_t k = 0; k < PARTICLE_KEY_COUNT; ++k)
        curves.push_back(&emitter.m_ParticleProperties[k]);
    for (uint32_t k = 0; k < MODIFIER_KEY_COUNT; ++k)
        curves.push_back(&emitter.m_Modifiers[0].m_Properties[k]);

    FILE* f = fopen((zvParticleTest::BinaryPath("fixtures/curves.expected")).c_str(), "r");
    ASSERT_NE((FILE*)0, f);
    for (size_t c = 0; c < curves.size(); ++c)
    {
        for (uint32_t j = 0; j < PROPERTY_SAMPLE_COUNT; ++j)
        {
            float x, y, k;
            // Stops at the first line that cannot be read, as all later numbers would be compared
            // with the wrong segment.
            ASSERT_EQ(3, fscanf(f, "%f %f %f", &x, &y, &k));
            const LinearSegment& s = curves[c]->m_Segments[j];
            SCOPED_TRACE(testing::Message() << "curve " << c << " segment " << j);
            EXPECT_NEAR(x, s.m_X, 1e-5f);
            EXPECT_NEAR(y, s.m_Y, 1e-5f);
            // Slopes can be much larger than 1, so their tolerance grows with them: 2e-4 for a
            // slope of 20. Start and value keep a fixed one.
            EXPECT_NEAR(k, s.m_K, 1e-5f * fmaxf(1.0f, fabsf(k)));
        }
    }
    fclose(f);
    // Spreads: 0.25 on emitter curves, none on particle curves, 0.5 on the modifier's.
    EXPECT_EQ(0.25f, emitter.m_Properties[EMITTER_KEY_PARTICLE_SPEED].m_Spread);
    EXPECT_EQ(0.0f, emitter.m_ParticleProperties[PARTICLE_KEY_SCALE].m_Spread);
    EXPECT_EQ(0.5f, emitter.m_Modifiers[0].m_Properties[MODIFIER_KEY_MAX_DISTANCE].m_Spread);
}

TEST(ParticleCurves, EdgeCurvesAndDerivedValues)
{
    // Opened before the prototype is loaded, so the check for an empty log at the end covers the
    // loading too.
    LogCapture log;
    ScopedPrototype fx("edge_curves");
    ASSERT_NE((HPrototype)0, fx.m_Prototype);
    ASSERT_EQ(3u, GetEmitterCount(fx.m_Prototype));
    const EmitterPrototype& e = fx.m_Prototype->m_Emitters[0];

    // One point {0, 2, 1, 1}: the line 2 + x.
    const Property& line = e.m_Properties[EMITTER_KEY_SPAWN_RATE];
    EXPECT_FLOAT_EQ(2.0f, line.m_Segments[0].m_Y);
    EXPECT_FLOAT_EQ(1.0f, line.m_Segments[0].m_K);
    // The last of 64 segments starts at 63 / 64.
    EXPECT_FLOAT_EQ(0.984375f, line.m_Segments[63].m_X);
    // 0.7 falls in segment 44, which starts at 44 / 64 = 0.6875 with value 2.6875; the remaining
    // 0.0125 at slope 1 gives 2.7.
    EXPECT_NEAR(2.7f, EvaluateProperty(line, 0.7f), 1e-5f);
    EXPECT_NEAR(3.5f, EvaluateProperty(line, 1.5f), 1e-5f); // beyond 1 the last segment extrapolates

    // Flat tangents from (0, 0) to (1, 1): smoothstep 3x^2 - 2x^3.
    const Property& smooth = e.m_Properties[EMITTER_KEY_SIZE_X];
    // 0.5 is 32 / 64, the start of a segment, so the tolerance can be tight. Between starts a
    // straight piece strays from the cubic by up to 6 / 8 / 64^2, about 1.8e-4, which is why the
    // loop below allows 2e-4.
    EXPECT_NEAR(0.5f, EvaluateProperty(smooth, 0.5f), 1e-5f);
    for (float x : { 0.1f, 0.33f, 0.8f })
        EXPECT_NEAR(3 * x * x - 2 * x * x * x, EvaluateProperty(smooth, x), 2e-4f) << x;

    EXPECT_FLOAT_EQ(7.0f, EvaluateProperty(e.m_Properties[EMITTER_KEY_SIZE_Y], 0.3f));
    EXPECT_FLOAT_EQ(0.0f, EvaluateProperty(e.m_Properties[EMITTER_KEY_SIZE_Z], 0.3f)); // not listed
    // The spread is kept on the curve itself, but the longest life checked below does not include
    // it: 1.5, not 4.5.
    EXPECT_FLOAT_EQ(3.0f, e.m_Properties[EMITTER_KEY_PARTICLE_LIFE_TIME].m_Spread);

    // The longest life: the constant, the spread left out; a rising line's top beyond its end value;
    // nothing listed gives 0.
    EXPECT_FLOAT_EQ(1.5f, e.m_MaxParticleLifeTime);
    // (a segment's start value plus its whole slope per unit: 1.984375 + 1 for the last one).
    EXPECT_NEAR(2.984375f, fx.m_Prototype->m_Emitters[1].m_MaxParticleLifeTime, 1e-5f);
    EXPECT_EQ(0.0f, fx.m_Prototype->m_Emitters[2].m_MaxParticleLifeTime);

    // Add-alpha becomes add, in the prototype and in the message.
    EXPECT_EQ(BLEND_MODE_ADD, e.m_BlendMode);
    EXPECT_EQ(BLEND_MODE_ADD, fx.m_Prototype->m_RSF->m_Emitters.m_Data[0].m_BlendMode);
    EXPECT_EQ(zvHashString64("anim"), e.m_Animation);
    EXPECT_STREQ("/fx.material", GetMaterialPath(fx.m_Prototype, 0));
    EXPECT_STREQ("/tiles.t", GetTileSourcePath(fx.m_Prototype, 0));

    // Only the addresses of these two matter. They stand for the owner's resources and are
    // compared as pointers, so they need no value.
    int material, tiles;
    SetMaterial(fx.m_Prototype, 0, &material);
    SetTileSource(fx.m_Prototype, 0, &tiles);
    EXPECT_EQ(&material, GetMaterial(fx.m_Prototype, 0));
    EXPECT_EQ(&tiles, GetTileSource(fx.m_Prototype, 0));
    // Emitter 1 was given nothing and still reads null: resources are held per emitter.
    EXPECT_EQ(0, GetMaterial(fx.m_Prototype, 1));
    EXPECT_TRUE(log.Lines().empty());
}

TEST(ParticleCurves, HostileDescriptorIsSurvived)
{
    LogCapture log;
    ScopedPrototype fx("hostile");
    ASSERT_NE((HPrototype)0, fx.m_Prototype);
    // Each of the three key kinds gets one key that is too large and one that is negative, so a
    // check of the upper bound alone would not be enough.
    for (const char* text : { "The key 15 is not a valid emitter key.", "The key -3 is not a valid emitter key.",
                              "The key 9 is not a valid particle key.", "The key -1 is not a valid particle key.",
                              "The key 2 is not a valid modifier key.", "The key -9 is not a valid modifier key." })
        EXPECT_TRUE(log.Contains(text)) << text;
    const EmitterPrototype& e = fx.m_Prototype->m_Emitters[0];
    EXPECT_FLOAT_EQ(40.0f, EvaluateProperty(e.m_Properties[EMITTER_KEY_SPAWN_RATE], 0.5f)); // others intact
    EXPECT_EQ(0.0f, EvaluateProperty(e.m_Properties[EMITTER_KEY_PARTICLE_SPEED], 0.5f));    // no points

    // Playing it: the unknown type spawns at the emitter, NaN curves and stray enum values do no harm.
    zvParticleTest::ScopedContext context;
    HInstance instance = CreateInstance(context, fx.m_Prototype, 0);
    StartInstance(context, instance);
    // 30 frames of 0.05 s play 1.5 s. The message checked next shows that at least one particle
    // was spawned in that time.
    for (int frame = 0; frame < 30; ++frame)
        Update(context, 0.05f, 0);
    EXPECT_TRUE(log.Contains("Unknown emitter type (7), particle is spawned at emitter."));
    std::vector<uint8_t> vertices(GetMaxVertexBufferSize(context, PARTICLE_GO));
    // Must start at zero: it is a running total of bytes that can be carried over several calls,
    // not just a result.
    uint32_t used = 0;
    GenerateVertexData(context, 0.05f, instance, 0, Vector4(1.0f), vertices.data(), (uint32_t)vertices.size(),
                       &used, PARTICLE_GO);
    EXPECT_EQ(GetEmitterVertexCount(context, instance, 0) * VERTEX_SIZE, used);
    DestroyInstance(context, instance);
}

// A std::string carries its own length, so the bytes may include zeros. They are passed on with
// data() and size(), not as a C string.
struct RefusedCase
{
    const char* m_Name;
    std::string m_Bytes;
};

TEST(ParticleCurves, BadBytesAreRefused)
{
    std::string good = Fixture("curves");
    // Makes sure the fixture was read and is long enough for the cut versions below to be real
    // truncations.
    ASSERT_GT(good.size(), 100u);
    const RefusedCase cases[] = {
        { "truncated", good.substr(0, good.size() / 2) },
        { "one byte short", good.substr(0, good.size() - 1) },
        { "garbage", std::string(64, '\xff') },
        { "more particles than an emitter may hold", Fixture("too_many_particles") },
    };
    for (const RefusedCase& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        // A fresh capture for each case, so the message of an earlier case cannot satisfy this
        // one.
        LogCapture log;
        EXPECT_EQ((HPrototype)0, NewPrototype(c.m_Bytes.data(), (uint32_t)c.m_Bytes.size()));
        EXPECT_TRUE(log.Contains("Failed to load particle data"));
    }
    // A null buffer of length zero is refused as well. It stands outside the table because only
    // the result is checked, not the log.
    EXPECT_EQ((HPrototype)0, NewPrototype(0, 0));
}

// The two fixtures differ in emitter count, 3 against 1, so the count tells which one the
// prototype holds after each reload.
TEST(ParticleCurves, ReloadKeepsOldPrototypeOnFailure)
{
    ScopedPrototype fx("edge_curves");
    ASSERT_NE((HPrototype)0, fx.m_Prototype);
    std::string bad = Fixture("curves").substr(0, 40);
    {
        LogCapture log;
        EXPECT_FALSE(ReloadPrototype(fx.m_Prototype, bad.data(), (uint32_t)bad.size()));
        // Unlike NewPrototype, a failed reload logs nothing; the return value is the only report.
        EXPECT_TRUE(log.Lines().empty());
    }
    EXPECT_EQ(3u, GetEmitterCount(fx.m_Prototype));
    int material;
    // Set between the failed and the successful reload, so that the last check can show the
    // successful one drops it.
    SetMaterial(fx.m_Prototype, 0, &material);
    std::string other = Fixture("curves");
    EXPECT_TRUE(ReloadPrototype(fx.m_Prototype, other.data(), (uint32_t)other.size()));
    EXPECT_EQ(1u, GetEmitterCount(fx.m_Prototype));
    EXPECT_EQ(0, GetMaterial(fx.m_Prototype, 0)); // rebuilt: the owner sets its resources again
}
