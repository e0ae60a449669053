// The two builds of the particle loops, baseline x86-64 and AVX2: the same effect played in each gives the
// same particles and the same vertex bytes, frame by frame.
#include <stdint.h>
#include <string.h>

#include <vector>

#include <gtest/gtest.h>

#include "particle/test/particle_test_util.h"

using namespace zvParticle;
using zvParticleTest::ScopedContext;
using zvParticleTest::ScopedPrototype;
using zvParticleTest::AppendParticle;
using zvParticleTest::FirstDifference;

// A 2x2 atlas of tiles of different sizes, with its own playback and flips.
struct Tiles
{
    // Four tiles of four corners with two coordinates each: 4 * 4 * 2 = 32 floats.
    float        m_TexCoords[32];
    float        m_TexDims[8];
    int          m_Texture;
    AnimPlayback m_Playback;
    uint32_t     m_HFlip;
    uint32_t     m_VFlip;

    Tiles(AnimPlayback playback, uint32_t h_flip, uint32_t v_flip)
    : m_Texture(0), m_Playback(playback), m_HFlip(h_flip), m_VFlip(v_flip)
    {
        for (int t = 0; t < 4; ++t)
        {
            // Tile index to atlas cell: t = 2 gives column 0, row 1, so u runs from 0 to 0.5 and v
            // from 0.5 to 1.
            float u0 = 0.5f * (t % 2), v0 = 0.5f * (t / 2), u1 = u0 + 0.5f, v1 = v0 + 0.5f;
            const float pairs[8] = { u0, v1, u0, v0, u1, v0, u1, v1 };
            memcpy(&m_TexCoords[8 * t], pairs, sizeof(pairs));
            // Sizes differ per tile, from 16x24 for t = 0 to 40x12 for t = 3, so a loop that
            // picked the wrong tile would show in the output.
            m_TexDims[2 * t] = 16.0f + 8.0f * t;
            m_TexDims[2 * t + 1] = 24.0f - 4.0f * t;
        }
    }
};

// Hands out pointers into the Tiles object instead of copies, so that object must outlive the
// updates that use them.
static FetchAnimationResult FetchTiles(void* tile_source, zvhash_t animation, AnimationData* out)
{
    (void)animation;
    Tiles* tiles = (Tiles*)tile_source;
    out->m_Texture = &tiles->m_Texture;
    out->m_TexCoords = tiles->m_TexCoords;
    out->m_TexDims = tiles->m_TexDims;
    out->m_Playback = tiles->m_Playback;
    out->m_TileWidth = 16;
    out->m_TileHeight = 24;
    out->m_StartTile = 0;
    // One past the last tile: the tables hold tiles 0 to 3.
    out->m_EndTile = 4;
    out->m_FPS = 12;
    out->m_HFlip = tiles->m_HFlip;
    out->m_VFlip = tiles->m_VFlip;
    out->m_StructSize = sizeof(AnimationData);
    return FETCH_ANIMATION_OK;
}

struct Played
{
    std::vector<uint8_t> m_Vertices;
    std::vector<uint8_t> m_Particles;
    uint32_t             m_MostParticles = 0;
};

// 90 frames of the effect in three instances: one at rest, one rotated and scaled (along z too), one
// moving; every emitter's vertices each frame and every particle every tenth frame.
static Played Play(bool baseline, ParticleVertexFormat format)
{
    // Chosen before anything is simulated, so the whole run uses one build. The switch is not tied
    // to a context, hence the reset at the end.
    SetBaselineLoops(baseline);
    Played played;
    ScopedPrototype prototype("builds");
    Tiles tiles[] = { Tiles(ANIM_PLAYBACK_LOOP_PINGPONG, 0, 0), Tiles(ANIM_PLAYBACK_ONCE_BACKWARD, 1, 0),
                      Tiles(ANIM_PLAYBACK_ONCE_PINGPONG, 0, 1), Tiles(ANIM_PLAYBACK_LOOP_FORWARD, 1, 1) };
    uint32_t emitter_count = GetEmitterCount(prototype.m_Prototype);
    // t advances only for emitters that have a tile source, so those take the four playback modes
    // in turn and a fifth starts again at the first.
    for (uint32_t e = 0, t = 0; e < emitter_count; ++e)
        if (GetTileSourcePath(prototype.m_Prototype, e)[0])
            SetTileSource(prototype.m_Prototype, e, &tiles[t++ % 4]);
    // The clock stays at the helper's default of 1000 throughout, so both runs see the same time.
    ScopedContext context(4, 4096);
    HInstance instances[3];
    for (HInstance& instance : instances)
        instance = CreateInstance(context, prototype.m_Prototype, 0);
    // A unit quaternion: 0.04 + 0.16 + 0.16 + 0.64 = 1.
    SetRotation(context, instances[1], Quat(0.2f, -0.4f, 0.4f, 0.8f));
    SetScale(context, instances[1], 1.5f);
    SetScaleAlongZ(context, instances[1], true);
    SetScale(context, instances[2], 0.5f);
    for (HInstance instance : instances)
        StartInstance(context, instance);
    // Sized for the whole context, because all instances and emitters of a frame share this
    // buffer.
    std::vector<uint8_t> buffer(GetMaxVertexBufferSize(context, format));
    const float dt = 1.0f / 60.0f;
    for (int frame = 0; frame < 90; ++frame)
    {
        SetPosition(context, instances[2], Point3(0.05f * frame, 1.0f - 0.02f * frame, 0.5f));
        Update(context, dt, FetchTiles);
        // Reset per frame, not per emitter: each call appends at this offset and moves it on.
        uint32_t used = 0;
        for (HInstance instance : instances)
            for (uint32_t e = 0; e < emitter_count; ++e)
                GenerateVertexData(context, dt, instance, e, Vector4(0.9f, 0.8f, 1.0f, 0.7f), buffer.data(),
                                   (uint32_t)buffer.size(), &used, format);
        // Copies only the bytes written this frame; the rest of the buffer may still hold an
        // earlier, longer frame.
        played.m_Vertices.insert(played.m_Vertices.end(), buffer.begin(), buffer.begin() + used);
        played.m_MostParticles = std::max(played.m_MostParticles, used / (uint32_t)(VERTICES_PER_PARTICLE * VERTEX_SIZE));
        // Lets through frames 9, 19 and so on up to 89, which makes nine particle snapshots.
        if (frame % 10 != 9)
            continue;
        for (HInstance instance : instances)
            for (uint32_t e = 0; e < emitter_count; ++e)
            {
                Emitter* emitter = GetEmitter(context, instance, e);
                // Particles are taken in storage order, so a build that ordered them differently
                // would fail even with equal values.
                for (uint32_t i = 0; i < emitter->m_Particles.Size(); ++i)
                    AppendParticle(&played.m_Particles, emitter->m_Particles[i]);
            }
    }
    for (HInstance instance : instances)
        DestroyInstance(context, instance);
    SetBaselineLoops(false);
    return played;
}

TEST(ParticleBuilds, AlikeToTheBit)
{
#ifndef PARTICLE_AVX2
    GTEST_SKIP() << "this compiler builds the baseline loops only";
#else
    if (!__builtin_cpu_supports("avx2"))
        GTEST_SKIP() << "no AVX2 on this processor: only the baseline build runs";
#endif
    // Proves that the switch works in both directions; otherwise the test could compare one build
    // with itself and pass.
    SetBaselineLoops(true);
    EXPECT_FALSE(LoopsUseAvx2());
    SetBaselineLoops(false);
    EXPECT_TRUE(LoopsUseAvx2());
    for (ParticleVertexFormat format : { PARTICLE_GO, PARTICLE_GUI })
    {
        Played native = Play(false, format);
        Played baseline = Play(true, format);
        // Every emitter near its most (1,610 particles in the three instances).
        EXPECT_GT(native.m_MostParticles, 1200u);
        // Sizes must match first, because FirstDifference stops at the shorter input: 100 bytes
        // against the same 100 plus 20 more would return 100 and look equal.
        ASSERT_EQ(native.m_Vertices.size(), baseline.m_Vertices.size()) << "format " << format;
        // For identical data the first difference is the full size; on a failure the printed value
        // is the offset of the first differing byte.
        EXPECT_EQ(native.m_Vertices.size(), FirstDifference(native.m_Vertices, baseline.m_Vertices))
            << "format " << format;
        ASSERT_EQ(native.m_Particles.size(), baseline.m_Particles.size()) << "format " << format;
        EXPECT_EQ(native.m_Particles.size(), FirstDifference(native.m_Particles, baseline.m_Particles))
            << "format " << format;
    }
}
