// Vertex output: the layout, the flipbook frames and quads of a small effect drawn with GL under Xvfb,
// buffer limits and their warning, tint and flips, render constants and hashes, the render callback
// and the debug drawing.
#include <stddef.h>
#include <string.h>

#include <vector>

#include <gtest/gtest.h>

#include "zvlib/test/log_capture.h"

#include "particle/test/particle_test_util.h"
#include "particle/test/xvfb_gl.h"

using namespace zvParticle;
using zvParticleTest::ScopedContext;
using zvParticleTest::ScopedPrototype;

// Builds a small effect whose flipbook data comes from a callback, generates its vertices into
// float buffers and checks them by index. Most tests share a column of four particles, and change
// the atlas or the constants and then update with a zero time step so that the emitter picks the
// change up. One test also renders the quads in a forked child and compares pixels. The size
// asserts matter to all of this, since the float indices and GL strides rely on nine packed floats
// a vertex.
static_assert(sizeof(Vertex) == 36 && sizeof(ParticleGuiVertex) == 36, "nine packed floats");
// As float indices, a Vertex has colour from 3 and uv from 7; a ParticleGuiVertex has uv from 3
// and colour from 5. The tests below use these numbers directly.
static_assert(offsetof(Vertex, m_Red) == 12 && offsetof(Vertex, m_U) == 28, "position, colour, uv");
static_assert(offsetof(ParticleGuiVertex, m_UV) == 12 && offsetof(ParticleGuiVertex, m_Color) == 20,
              "position, uv, colour");

// A 2x2 atlas of four one-pixel tiles: tile t is texel (t % 2, t / 2).
static const uint8_t ATLAS[16] = { 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255 };

// The tile source behind FetchAtlas. The callback hands out pointers into this object, so it has
// to outlive the emitters that fetched from it; a changed field takes effect at the next fetch.
struct Atlas
{
    float        m_TexCoords[32];
    float        m_TexDims[8];
    int          m_Texture;
    AnimPlayback m_Playback;
    uint32_t     m_HFlip;
    int          m_Fetches;

    Atlas() : m_Texture(0), m_Playback(ANIM_PLAYBACK_ONCE_FORWARD), m_HFlip(0), m_Fetches(0)
    {
        for (int t = 0; t < 4; ++t)
        {
            float u0 = 0.5f * (t % 2), v0 = 0.5f * (t / 2), u1 = u0 + 0.5f, v1 = v0 + 0.5f;
            // The corner order is (u0, v1), (u0, v0), (u1, v0), (u1, v1). Tile 2 has u0 = 0 and v0
            // = 0.5, which gives 0,1, 0,0.5, 0.5,0.5, 0.5,1. The flip and frame tests depend on
            // this order.
            const float pairs[8] = { u0, v1, u0, v0, u1, v0, u1, v1 };
            for (int i = 0; i < 8; ++i)
                m_TexCoords[8 * t + i] = pairs[i];
            m_TexDims[2 * t] = m_TexDims[2 * t + 1] = 1.0f;
        }
    }
};

static FetchAnimationResult FetchAtlas(void* tile_source, zvhash_t animation, AnimationData* out)
{
    if (animation != zvHashString64("flip"))
        return FETCH_ANIMATION_NOT_FOUND;
    Atlas* atlas = (Atlas*)tile_source;
    ++atlas->m_Fetches;
    out->m_Texture = &atlas->m_Texture;
    out->m_TexCoords = atlas->m_TexCoords;
    out->m_TexDims = atlas->m_TexDims;
    out->m_Playback = atlas->m_Playback;
    out->m_TileWidth = out->m_TileHeight = 1;
    out->m_StartTile = 0;
    // The end is exclusive: tiles 0 to 3 are played.
    out->m_EndTile = 4;
    out->m_FPS = 8;
    out->m_HFlip = atlas->m_HFlip;
    out->m_StructSize = sizeof(AnimationData);
    return FETCH_ANIMATION_OK;
}

// Draws the triangles with the fixed pipeline into a 100 x 100 window, x over -2.5 .. 2.5 and y over
// 0 .. 5, and reads the pixels back.
static bool DrawColumn(const std::vector<float>& vertices, uint8_t* pixels)
{
    GLuint texture;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Nearest sampling keeps neighbouring texels from blending, so pixels can be compared exactly.
    // The default minifying filter also expects mipmaps, and only level 0 is uploaded.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, ATLAS);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glViewport(0, 0, 100, 100);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Five units over 100 pixels make 20 pixels a unit, with x = 0 at column 50; the pixel checks
    // are computed from this.
    glOrtho(-2.5, 2.5, 0.0, 5.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    // The pointers refer to client memory with a stride of 36 bytes, and start at floats 0, 3 and
    // 7 for position, colour and uv. The draw reads 24 vertices, so the vector must hold at least
    // four full quads.
    glVertexPointer(3, GL_FLOAT, sizeof(Vertex), &vertices[0]);
    glColorPointer(4, GL_FLOAT, sizeof(Vertex), &vertices[3]);
    glTexCoordPointer(2, GL_FLOAT, sizeof(Vertex), &vertices[7]);
    glDrawArrays(GL_TRIANGLES, 0, 24);
    glFinish();
    // Buffers are never swapped, so the drawn image is still in the back buffer.
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, 100, 100, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    // GL keeps an error flag until it is read, so this one check covers the calls above too.
    return glGetError() == GL_NO_ERROR;

}

// The GL work runs in a child process of its own, so that the driver's process-lifetime allocations
// never reach the leak checker of the test; the pixels come back through a pipe.
static bool DrawInChild(const std::vector<float>& vertices, std::vector<uint8_t>* pixels)
{
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    pid_t pid = fork();
    if (pid == 0)
    {
        // Its own process group, so that a watchdog takes its Xvfb with it.
        setpgid(0, 0);
        close(fds[0]);
        static uint8_t image[100 * 100 * 4];
        bool ok = false;
        {
            XvfbGl gl(100, 100);
            ok = gl.Ready() && DrawColumn(vertices, image);
        }
        if (ok && write(fds[1], image, sizeof(image)) != (ssize_t)sizeof(image))
            ok = false;
        // _exit skips the exit handlers and stdio buffers inherited from the test process, which
        // would otherwise run or be flushed a second time.
        _exit(ok ? 0 : 1);
    }
    // The parent has to drop its copy of the write end, or read would never report end of file
    // after the child exits.
    close(fds[1]);
    // Set on both sides of the fork, since either process may run first and the group must exist
    // before kill(-pid) addresses it.
    setpgid(pid, pid);
    // A child that hangs (a server that never answers) is stopped after 60 s with everything it started.
    uint8_t chunk[4096];
    bool timed_out = false;
    for (;;)
    {
        pollfd waiting = { fds[0], POLLIN, 0 };
        // The limit applies to each wait for data and starts again after every chunk. A poll error
        // is treated like a timeout.
        if (poll(&waiting, 1, 60000) <= 0)
        {
            timed_out = true;
            kill(-pid, SIGKILL);
            break;
        }
        ssize_t n = read(fds[0], chunk, sizeof(chunk));
        if (n <= 0)
            break;
        pixels->insert(pixels->end(), chunk, chunk + n);
    }
    close(fds[0]);
    int status = 0;
    // Reaps the child on every path, the killed one included, so no zombie remains.
    waitpid(pid, &status, 0);
    return !timed_out && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Four particles of ages 1 to 4 updates standing in a column at y = 1 .. 4.
struct Column
{
    Column() : m_Fx("vertex"), m_Context(4, 16)
    {
        // Source and material are set on the prototype before the instance is created and updated,
        // so the first fetch already finds the atlas.
        SetTileSource(m_Fx.m_Prototype, 0, &m_Atlas);
        SetMaterial(m_Fx.m_Prototype, 0, &m_Material);
        m_Instance = CreateInstance(m_Context, m_Fx.m_Prototype, 0);
        StartInstance(m_Context, m_Instance);
        for (int i = 0; i < 4; ++i)
            Update(m_Context, 0.25f, FetchAtlas);
    }
    // With `bytes` at 0 the whole buffer is offered; another value pretends that it is smaller.
    // The result is cut to what was written, so its size tells the vertex count: four particles
    // use 864 bytes, or 216 floats.
    std::vector<float> Generate(const Vector4& tint, ParticleVertexFormat format, uint32_t bytes = 0)
    {
        std::vector<float> buffer(GetMaxVertexBufferSize(m_Context, format) / 4);
        uint32_t used = 0;
        GenerateVertexData(m_Context, 0.25f, m_Instance, 0, tint, buffer.data(), bytes ? bytes : (uint32_t)buffer.size() * 4,
                           &used, format);
        buffer.resize(used / 4);
        return buffer;
    }
    // Members are destroyed in reverse order: the context goes before the prototype, and both
    // before the atlas and material they were given pointers to.
    Atlas           m_Atlas;
    int             m_Material;
    ScopedPrototype m_Fx;
    ScopedContext   m_Context;
    HInstance       m_Instance;
};

// The quad axes are made four lanes at a time; they must equal the scalar form of the rotation's first two
// columns bit for bit, signed zeros included, for unit and non-unit quaternions alike.
TEST(ParticleVertex, QuadAxesEqualTheScalarForm)
{
    std::vector<Quat> cases = { Quat(0.0f, 0.0f, 0.0f, 1.0f), Quat(-0.0f, -0.0f, -0.0f, 1.0f),
                                Quat(0.0f, 0.0f, 1.0f, 0.0f), Quat(-0.0f, 0.0f, -1.0f, -0.0f),
                                Quat(0.5f, -0.5f, 0.5f, -0.5f), Quat(0.0f, 0.0f, 0.0f, 0.0f) };
    // A fixed seed makes each run test the same quaternions, so a failure can be repeated.
    uint32_t seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        // The upper 24 bits fit a float exactly. Divided by 2^24 they lie in [0, 1), and scaled in
        // [-2, 2): 2^23 becomes 0.5 and then 0.
        return (float)(seed >> 8) / (float)(1u << 24) * 4.0f - 2.0f;
    };
    for (int i = 0; i < 2000; ++i)
        cases.push_back(Quat(next(), next(), next(), next()));
    for (const Quat& q : cases)
    {
        const float half_width = 0.75f, half_height = -3.5f;
        float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z, ww = q.w * q.w;
        float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
        float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
        // The order of the operations is part of the expectation, as regrouping float sums can
        // change the last bit. The diagonal terms use all four squares, because the shorter 1 -
        // 2(yy + zz) form agrees only for unit quaternions.
        const float expected[6] = { (ww + xx - yy - zz) * half_width, 2.0f * (xy + wz) * half_width,
                                    2.0f * (xz - wy) * half_width,    2.0f * (xy - wz) * half_height,
                                    (ww - xx + yy - zz) * half_height, 2.0f * (yz + wx) * half_height };
        __m128 x, y;
        QuadAxes(_mm_setr_ps(q.x, q.y, q.z, q.w), half_width, half_height, &x, &y);
        float lanes[8];
        _mm_storeu_ps(lanes, x);
        _mm_storeu_ps(lanes + 4, y);
        const float actual[6] = { lanes[0], lanes[1], lanes[2], lanes[4], lanes[5], lanes[6] };
        // memcmp tells -0 from 0, which == does not. The identity quaternion already needs this: 2
        // * (0 - 0) * -3.5 is -0 in the first lane of y.
        EXPECT_EQ(0, memcmp(expected, actual, sizeof(expected)))
            << q.x << " " << q.y << " " << q.z << " " << q.w << ": " << expected[0] << " " << actual[0] << " "
            << expected[3] << " " << actual[3];
    }
}

TEST(ParticleVertex, ColumnDrawnUnderXvfb)
{
    Column column;
    std::vector<float> v = column.Generate(Vector4(1.0f), PARTICLE_GO);
    // Four particles of six vertices with nine floats each.
    ASSERT_EQ(4u * 6 * 9, v.size());
    EXPECT_EQ(24u, GetEmitterVertexCount(column.m_Context, column.m_Instance, 0));

    // Youngest first: particle k stands at y = k + 1, a quad 0.8 wide, and shows tile k.
    for (int k = 0; k < 4; ++k)
    {
        const float* q = &v[k * 6 * 9];
        EXPECT_NEAR(-0.4f, q[0], 1e-5f);        // bottom left
        EXPECT_NEAR(k + 1 - 0.4f, q[1], 1e-5f);
        EXPECT_NEAR(0.4f, q[2 * 9 + 0], 1e-5f); // top right
        EXPECT_NEAR(k + 1 + 0.4f, q[2 * 9 + 1], 1e-5f);
        EXPECT_FLOAT_EQ(0.5f * (k % 2), q[7]);   // u of the bottom-left corner: the tile's first pair
        EXPECT_FLOAT_EQ(0.5f * (k / 2) + 0.5f, q[8]);
    }

    std::vector<uint8_t> pixels;
    // The geometry checks above have already run by now, so a machine that cannot draw loses only
    // the pixel comparison.
    if (!DrawInChild(v, &pixels))
        GTEST_SKIP() << "no Xvfb with GLX";
    ASSERT_EQ(100u * 100 * 4, pixels.size());
    for (int k = 0; k < 4; ++k)
    {
        // Rows count from the bottom. For k = 2 the centre is row 60, column 50; the quad covers
        // rows 52 to 67, so row 70 is in the gap and column 60 lies beyond its right edge at 58.
        const uint8_t* centre = &pixels[((20 * (k + 1)) * 100 + 50) * 4];
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(ATLAS[4 * k + c], centre[c]) << "tile " << k << " channel " << c;
        const uint8_t* gap = &pixels[((20 * (k + 1) + 10) * 100 + 50) * 4]; // between two quads
        EXPECT_EQ(0, gap[0] + gap[1] + gap[2]) << k;
        const uint8_t* side = &pixels[((20 * (k + 1)) * 100 + 50 + 10) * 4]; // right of the quad
        EXPECT_EQ(0, side[0] + side[1] + side[2]) << k;
    }
}

TEST(ParticleVertex, TintFlipsAndFrames)
{
    Column column;
    std::vector<float> tinted = column.Generate(Vector4(1.0f, 1.0f, 1.0f, 0.5f), PARTICLE_GUI);
    ASSERT_EQ(24u * 9, tinted.size());
    for (int j = 0; j < 24; ++j)
    {
        // Red staying at 1 shows that the tint's alpha is not multiplied into the colour.
        EXPECT_EQ(1.0f, tinted[j * 9 + 5]);   // red (GUI layout: position, uv, colour)
        EXPECT_EQ(0.5f, tinted[j * 9 + 8]);   // alpha halved
    }

    // A horizontal flip: the bottom-left vertex takes the tile's fourth pair.
    column.m_Atlas.m_HFlip = 1;
    // The flip flag reaches the emitter through the fetch, so changing the atlas without an update
    // would leave the old coordinates in use.
    Update(column.m_Context, 0.0f, FetchAtlas); // dt 0: fetch again, nothing ages
    std::vector<float> flipped = column.Generate(Vector4(1.0f), PARTICLE_GO);
    EXPECT_FLOAT_EQ(column.m_Atlas.m_TexCoords[6], flipped[7]);
    EXPECT_FLOAT_EQ(column.m_Atlas.m_TexCoords[7], flipped[8]);
    column.m_Atlas.m_HFlip = 0;

    // Looping modes take age times 8: frames 1, 3, 5, 7, which modulo 4 are tiles 1, 3, 1, 3. The
    // once modes spread their frames over the life, so at 0.375 of it, six ping-pong frames give
    // 2.25, frame 2.
    struct FrameCase { AnimPlayback m_Playback; int m_Tiles[4]; };
    // Ages 0.125, 0.375, 0.625, 0.875 s (half a frame back); 8 frames a second in the looping modes.
    const FrameCase cases[] = {
        { ANIM_PLAYBACK_NONE, { 0, 0, 0, 0 } },
        { ANIM_PLAYBACK_ONCE_FORWARD, { 0, 1, 2, 3 } },
        { ANIM_PLAYBACK_ONCE_BACKWARD, { 3, 2, 1, 0 } },
        { ANIM_PLAYBACK_LOOP_FORWARD, { 1, 3, 1, 3 } },
        { ANIM_PLAYBACK_LOOP_PINGPONG, { 1, 3, 1, 1 } }, // frames 1, 3, 5 -> 1, 7 -> 1 of 0 1 2 3 2 1
        { ANIM_PLAYBACK_ONCE_PINGPONG, { 0, 2, 3, 1 } }, // 6 frames over the life: 0, 2, 3, 5 -> 1
    };
    for (const FrameCase& c : cases)
    {
        column.m_Atlas.m_Playback = c.m_Playback;
        Update(column.m_Context, 0.0f, FetchAtlas);
        std::vector<float> v = column.Generate(Vector4(1.0f), PARTICLE_GO);
        for (int k = 0; k < 4; ++k)
        {
            float u = v[k * 54 + 7], vv = v[k * 54 + 8];
            // Inverts the atlas layout from a quad's first pair (u0, v1): u = 0.5 and v = 1 give 1
            // + 2 * 1 = tile 3. The 0.01 keeps a value just under a whole number from being
            // truncated to the tile before.
            int tile = (int)(u * 2.0f + 0.01f) + 2 * (int)((vv - 0.5f) * 2.0f + 0.01f);
            EXPECT_EQ(c.m_Tiles[k], tile) << "playback " << c.m_Playback << " particle " << k;
        }
    }
}

TEST(ParticleVertex, BufferLimitsWarnOncePerEmitter)
{
    Column column;
    LogCapture log;
    // Room for three of the four particles; the fourth is dropped whole, leaving 18 vertices.
    std::vector<float> small = column.Generate(Vector4(1.0f), PARTICLE_GUI, 36 * 6 * 3);
    EXPECT_EQ(18u * 9, small.size());
    EmitterRenderData* data = 0;
    GetEmitterRenderData(column.m_Context, column.m_Instance, 0, &data);
    ASSERT_NE((EmitterRenderData*)0, data);
    EXPECT_TRUE(log.Contains("Maximum number of particles (16) exceeded, particles will not be rendered. Change "
                             "\"gui.max_particle_count\" in the config file."));
    log.Clear();
    // The same shortage again must stay silent, as the emitter has already warned.
    column.Generate(Vector4(1.0f), PARTICLE_GUI, 36 * 6 * 3);
    EXPECT_TRUE(log.Lines().empty());

    // Sizes are 64-bit: 216 bytes a particle passes 4 GB from 19,884,108 particles on.
    EXPECT_EQ(4294967112ull, GetVertexBufferSize(19884107, PARTICLE_GO));
    // One particle more crosses 2^32 = 4,294,967,296 by 32 bytes; a 32-bit result would wrap to
    // 32.
    EXPECT_EQ(4294967328ull, GetVertexBufferSize(19884108, PARTICLE_GUI));
    EXPECT_EQ(216ull * 0xffffffffull, GetVertexBufferSize(0xffffffffu, PARTICLE_GO));

    // Two passes into one buffer: the second starts where the first ended; the statistic counts both.
    std::vector<uint8_t> buffer(GetVertexBufferSize(16, PARTICLE_GO));
    // `used` is both input and output: it is set to zero once, before the loop, so the second pass
    // appends at byte 864.
    uint32_t used = 0;
    for (int pass = 0; pass < 2; ++pass)
        GenerateVertexData(column.m_Context, 0.25f, column.m_Instance, 0, Vector4(1.0f), buffer.data(),
                           (uint32_t)buffer.size(), &used, PARTICLE_GO);
    EXPECT_EQ(48u * 36, used);
    Emitter* emitter = GetEmitter(column.m_Context, column.m_Instance, 0);
    // The start of the latest pass, counted in vertices and not bytes. RenderEmitter below passes
    // on the same 24 as its first index.
    EXPECT_EQ(24u, emitter->m_VertexIndex);
    Stats stats;
    GetStats(column.m_Context, &stats);
    // Four particles from each of the two passes; the earlier calls that wrote three each are not
    // included.
    EXPECT_EQ(8u, stats.m_Particles);

    struct Call { void* m_Material; void* m_Texture; uint32_t m_Index, m_Count; int m_Calls; } call = {};
    // The lambda captures nothing so that it converts to a plain function pointer; its results
    // travel through the context pointer instead. The count is carried over when the record is
    // overwritten, so a second call would show.
    RenderEmitter(column.m_Context, column.m_Instance, 0, &call,
                  [](void* ctx, void* material, void* texture, const Matrix4&, zvParticleRSF::BlendMode,
                     uint32_t index, uint32_t count, RenderConstant*, uint32_t) {
                      Call* c = (Call*)ctx;
                      *c = { material, texture, index, count, c->m_Calls + 1 };
                  });
    EXPECT_EQ(1, call.m_Calls);
    EXPECT_EQ(&column.m_Material, call.m_Material);
    EXPECT_EQ(&column.m_Atlas.m_Texture, call.m_Texture);
    EXPECT_EQ(24u, call.m_Index);
    EXPECT_EQ(24u, call.m_Count);
    // An emitter index that does not exist must end in the log line before the null callback is
    // used.
    RenderEmitter(column.m_Context, column.m_Instance, 5, &call, 0);
    EXPECT_TRUE(log.Contains("The particlefx emitter could not be found when rendering."));
}

TEST(ParticleVertex, RenderConstantsAndHashes)
{
    Column column;
    EmitterRenderData* data = 0;
    GetEmitterRenderData(column.m_Context, column.m_Instance, 0, &data);
    ASSERT_NE((EmitterRenderData*)0, data);
    EXPECT_EQ(&column.m_Material, data->m_Material);
    EXPECT_EQ(&column.m_Atlas.m_Texture, data->m_Texture);
    uint32_t hash = data->m_MixedHash, no_material = data->m_MixedHashNoMaterial;
    EXPECT_NE(0u, hash);
    EXPECT_NE(hash, no_material);

    zvhash_t id = zvHashString64("column");
    SetRenderConstant(column.m_Context, column.m_Instance, id, zvHashString64("tint"), Vector4(1.0f));
    // Setting a name again replaces its value and adds no second entry.
    SetRenderConstant(column.m_Context, column.m_Instance, id, zvHashString64("tint"), Vector4(0.5f));
    EXPECT_EQ(1u, data->m_RenderConstantsSize);
    EXPECT_EQ(0.5f, data->m_RenderConstants[0].m_Value.x);
    for (const char* name : { "a", "b", "c", "d" })
        SetRenderConstant(column.m_Context, column.m_Instance, id, zvHashString64(name), Vector4(2.0f));
    Emitter* emitter = GetEmitter(column.m_Context, column.m_Instance, 0);
    // Five constants in a capacity of 8: the array has grown, and `data` must show the new storage
    // and size.
    EXPECT_EQ(8u, emitter->m_RenderConstants.Capacity());
    EXPECT_EQ(5u, data->m_RenderConstantsSize);
    // An id that names no emitter here must leave this emitter's constants alone.
    SetRenderConstant(column.m_Context, column.m_Instance, zvHashString64("other"), zvHashString64("x"), Vector4(1.0f));
    EXPECT_EQ(5u, data->m_RenderConstantsSize);
    // The hash is checked only after an update, which brings it in line with the changed
    // constants.
    Update(column.m_Context, 0.0f, FetchAtlas);
    EXPECT_NE(hash, data->m_MixedHash);
    // "missing" was never set, so resetting it must do nothing. With the other five gone, the hash
    // has to return to its first value, which shows that it keeps no trace of earlier constants.
    for (const char* name : { "tint", "a", "b", "c", "d", "missing" })
        ResetRenderConstant(column.m_Context, column.m_Instance, id, zvHashString64(name));
    EXPECT_EQ(0u, data->m_RenderConstantsSize);
    Update(column.m_Context, 0.0f, FetchAtlas);
    EXPECT_EQ(hash, data->m_MixedHash);
    EXPECT_EQ(no_material, data->m_MixedHashNoMaterial);
}

TEST(ParticleVertex, MissingAnimationWarnsOnce)
{
    ScopedPrototype fx("vertex");
    Atlas atlas;
    SetTileSource(fx.m_Prototype, 0, &atlas);
    ScopedContext context;
    HInstance instance = CreateInstance(context, fx.m_Prototype, 0);
    StartInstance(context, instance);
    LogCapture log;
    FetchAnimationCallback failing = [](void*, zvhash_t, AnimationData*) { return FETCH_ANIMATION_NOT_FOUND; };
    for (int i = 0; i < 5; ++i)
        Update(context, 0.1f, failing);
    EXPECT_EQ(1u, log.Lines().size());
    // A successful fetch arms the warning again, so the next failure logs a second line, while the
    // five failures in a row gave just one.
    Update(context, 0.1f, FetchAtlas);
    Update(context, 0.1f, failing);
    EXPECT_EQ(2u, log.Lines().size());
    std::vector<uint8_t> buffer(GetMaxVertexBufferSize(context, PARTICLE_GO));
    uint32_t used = 0;
    GenerateVertexData(context, 0.1f, instance, 0, Vector4(1.0f), buffer.data(), (uint32_t)buffer.size(), &used,
                       PARTICLE_GO);
    const Vertex* v = (const Vertex*)buffer.data();
    // With no animation the quad spans the whole texture, and its first, bottom-left corner gets
    // (0, 1).
    EXPECT_EQ(0.0f, v[0].m_U); // the unit coordinates
    EXPECT_EQ(1.0f, v[0].m_V);
}

TEST(ParticleVertex, DebugDrawingOfShapes)
{
    ScopedPrototype fx("vertex");
    ScopedContext context;
    HInstance instance = CreateInstance(context, fx.m_Prototype, 0);
    struct Lines { int m_Count; Vector4 m_Color; } lines = { 0, Vector4(0.0f) };
    RenderLineCallback count = [](void* ctx, const Point3&, const Point3&, const Vector4& color) {
        Lines* l = (Lines*)ctx;
        ++l->m_Count;
        // Each line overwrites the colour, so the checks see that of the last one drawn. The count
        // runs on over both DebugRender calls and is compared only after the first.
        l->m_Color = color;
    };
    DebugRender(context, &lines, count);
    EXPECT_EQ(12, lines.m_Count); // the box
    EXPECT_EQ(1.0f, lines.m_Color.z); // asleep: blue
    StartInstance(context, instance);
    Update(context, 2.5f, 0);
    DebugRender(context, &lines, count);
    // 2.5 s of 10 s is 0.25: green falls from 1 to 0.75 as blue rises to 0.25.
    EXPECT_NEAR(0.75f, lines.m_Color.y, 1e-5f); // a quarter through its 10 s pass
    EXPECT_NEAR(0.25f, lines.m_Color.z, 1e-5f);
}
