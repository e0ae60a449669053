// Sprites whose texture sets carry sprite geometries, drawn through the real render list onto the
// recording graphics device: the captured vertex and index uploads and draw calls show each frame's
// own triangles (mirrored by flips with their winding kept) in buffers sized from the largest geometry
// of the sets in use, quads for sprites without geometries or with geometries whose buffers would be
// too large, and every sprite of one texture set and material in one draw.
#include <math.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gamesys/test/component_test_util.h"
#include "render/render.h"
#include "render/test/recording_device.h"
#include "zvlib/test/log_capture.h"
#include "zvlib/test/test_util.h"

using zvRenderTest::Call;
using zvRenderTest::RecordingDevice;

namespace
{
    struct Vertex
    {
        float x, y, z, u, v;
    };

    struct Triangle
    {
        Vertex v[3];
        // Twice the signed area in the xy plane: negative for clockwise corners (y up).
        float Winding() const
        {
            return (v[1].x - v[0].x) * (v[2].y - v[0].y) - (v[2].x - v[0].x) * (v[1].y - v[0].y);
        }
    };

    // The outlines of the test's texture set, in frame space (-0.5 to 0.5), fans from their first point.
    const float PENTAGON[5][2] = { { -0.5f, -0.5f }, { -0.5f, 0.25f }, { 0.0f, 0.5f }, { 0.5f, 0.25f }, { 0.5f, -0.5f } };
    const float QUAD[4][2] = { { -0.5f, -0.5f }, { -0.5f, 0.5f }, { 0.5f, 0.5f }, { 0.5f, -0.5f } };
    const float NONAGON[9][2] = { { -0.477668f, 0.14776f },  { -0.270937f, 0.42023f }, { 0.0625691f, 0.49607f },
                                  { 0.366798f, 0.339793f },  { 0.499398f, 0.0245231f }, { 0.398324f, -0.302221f },
                                  { 0.11087f, -0.487553f },  { -0.228462f, -0.444753f }, { -0.460893f, -0.193848f } };
    const float FRAME_W = 20.0f, FRAME_H = 10.0f;

    class SpriteGeometryTest : public zvGameSystemTest::ComponentTest
    {
    protected:
        virtual uint32_t MaxSprites() { return 16; }

        void SetUp() override
        {
            RecordingDevice::Select();
            ASSERT_TRUE(zvGraphics::Initialize());
            RecordingDevice::Get().Reset();
            zvGraphics::ContextParams graphics_params;
            m_Graphics = zvGraphics::NewContext(graphics_params);
            zvRender::RenderContextParams render_params;
            render_params.m_MaxInstances = 64;
            render_params.m_CommandBufferSize = 16;
            m_Render = zvRender::NewRenderContext(m_Graphics, render_params);
            ASSERT_TRUE(m_Render);
            m_ContentDir = ZV_SPRITE_GEOMETRY_CONTENT;
            m_Sprite.m_MaxSpriteCount = MaxSprites();
            ComponentTest::SetUp();
        }

        void TearDown() override
        {
            ComponentTest::TearDown();
            zvRender::DeleteRenderContext(m_Render, 0);
            zvGraphics::DeleteContext(m_Graphics);
            zvGraphics::Finalize();
        }

        void Spawn(const char* name, float x, float y)
        {
            std::string prototype = std::string("/main/") + name + ".goc";
            ASSERT_TRUE(ComponentTest::Spawn(prototype.c_str(), name, zvVectormath::Point3(x, y, 0)));
        }

        // One frame drawn through the render list, its device calls captured.
        void Frame()
        {
            zvGameObject::UpdateContext context;
            context.m_DT = 1.0f / 60.0f;
            zvGameObject::Update(m_Collection, &context);
            RecordingDevice::Get().Clear();
            zvRender::RenderListBegin(m_Render);
            zvGameObject::Render(m_Collection);
            zvRender::RenderListEnd(m_Render);
            zvRender::DrawRenderList(m_Render, 0, 0);
            zvRender::ClearRenderObjects(m_Render);
            zvGameObject::PostUpdate(m_Collection);
            zvGameObject::PostUpdate(m_Register);
        }

        // The triangles of the frame's draws, read through the captured uploads: the vertex data of the
        // last SetVertexBufferData and the 16-bit indices of the last index upload (per frame in geometry
        // mode, else the pattern of the index buffer's creation). One entry per draw call.
        std::vector<std::vector<Triangle>> Draws(const void* creation_indices = 0)
        {
            RecordingDevice& d = RecordingDevice::Get();
            std::vector<Call> vertex_uploads = d.Calls("SetVertexBufferData");
            std::vector<Call> index_uploads = d.Calls("SetIndexBufferData");
            std::vector<std::vector<Triangle>> out;
            EXPECT_FALSE(vertex_uploads.empty());
            if (vertex_uploads.empty())
                return out;
            const Call& vertex_upload = vertex_uploads.back();
            const Vertex* vertices = (const Vertex*)(uintptr_t)vertex_upload.U(2);
            uint32_t vertex_count = (uint32_t)(vertex_upload.U(1) / sizeof(Vertex));
            const uint16_t* indices = (const uint16_t*)creation_indices;
            uint32_t index_count = 0xffffffffu;
            if (!index_uploads.empty())
            {
                indices = (const uint16_t*)(uintptr_t)index_uploads.back().U(2);
                index_count = (uint32_t)(index_uploads.back().U(1) / 2);
            }
            for (const Call& draw : d.Calls("DrawElements"))
            {
                EXPECT_EQ((uint64_t)zvGraphics::TYPE_UNSIGNED_SHORT, draw.U(4));
                uint32_t first = (uint32_t)(draw.U(2) / 2), count = (uint32_t)draw.U(3);
                EXPECT_EQ(0u, count % 3);
                EXPECT_LE((uint64_t)first + count, index_count);
                std::vector<Triangle> triangles;
                for (uint32_t i = first; i + 2 < first + count && indices; i += 3)
                {
                    Triangle t;
                    for (int k = 0; k < 3; ++k)
                    {
                        EXPECT_LT(indices[i + k], vertex_count);
                        t.v[k] = indices[i + k] < vertex_count ? vertices[indices[i + k]] : Vertex();
                    }
                    triangles.push_back(t);
                }
                out.push_back(triangles);
            }
            return out;
        }

        zvGraphics::HContext m_Graphics = 0;
    };

    // Room for 8193 sprites: 4 vertices each fit 16-bit indices, 8 do not.
    class ManySpritesTest : public SpriteGeometryTest
    {
    protected:
        uint32_t MaxSprites() override { return 8193; }
    };

    // The fan over `points` of a frame at (px, py), mirrored on x when asked, as the corners' positions
    // and their frame uvs (u = x + 0.5, v = 0.5 - y of the unmirrored point).
    template <size_t N>
    std::vector<Triangle> Fan(const float (&points)[N][2], float px, float py, bool mirror)
    {
        std::vector<Triangle> out;
        for (size_t i = 1; i + 1 < N; ++i)
        {
            Triangle t;
            size_t corners[3] = { 0, i, i + 1 };
            for (int k = 0; k < 3; ++k)
            {
                const float* p = points[corners[k]];
                t.v[k] = { px + (mirror ? -p[0] : p[0]) * FRAME_W, py + p[1] * FRAME_H, 0.0f, p[0] + 0.5f, 0.5f - p[1] };
            }
            out.push_back(t);
        }
        return out;
    }

    // The N-point outline of the round sets, as their files have it: clockwise round a circle of
    // radius 0.5, the first point half a step short of the x axis.
    template <size_t N>
    void RoundOutline(float (&points)[N][2])
    {
        for (size_t i = 0; i < N; ++i)
        {
            double a = 2.0 * M_PI * ((double)(N - 1 - i) + 0.5) / (double)N;
            points[i][0] = (float)(0.5 * cos(a));
            points[i][1] = (float)(0.5 * sin(a));
        }
    }

    bool SameCorners(const Triangle& a, const Triangle& b)
    {
        // Corner sets, whatever their order.
        for (int i = 0; i < 3; ++i)
        {
            bool found = false;
            for (int k = 0; k < 3 && !found; ++k)
                found = fabsf(a.v[i].x - b.v[k].x) < 1e-4f && fabsf(a.v[i].y - b.v[k].y) < 1e-4f &&
                        fabsf(a.v[i].u - b.v[k].u) < 1e-4f && fabsf(a.v[i].v - b.v[k].v) < 1e-4f;
            if (!found)
                return false;
        }
        return true;
    }

    // Every expected triangle is drawn once, and nothing else.
    void ExpectTriangles(const std::vector<Triangle>& drawn, std::vector<Triangle> expected, const char* what)
    {
        EXPECT_EQ(expected.size(), drawn.size()) << what;
        for (const Triangle& t : drawn)
        {
            auto it = std::find_if(expected.begin(), expected.end(), [&](const Triangle& e) { return SameCorners(t, e); });
            EXPECT_TRUE(it != expected.end()) << what << ": a triangle at (" << t.v[0].x << ", " << t.v[0].y << ") ("
                                              << t.v[1].x << ", " << t.v[1].y << ") (" << t.v[2].x << ", " << t.v[2].y
                                              << ") that no sprite has";
            if (it != expected.end())
                expected.erase(it);
        }
    }
}

TEST_F(SpriteGeometryTest, QuadsUseTheIndexPatternMadeOnce)
{
    Spawn("plain", 50, 40);
    Frame();
    RecordingDevice& d = RecordingDevice::Get();
    Frame(); // the buffers were made in the first frame
    EXPECT_EQ(0u, d.Count("NewIndexBuffer"));
    EXPECT_EQ(0u, d.Count("SetIndexBufferData"));
    // The pattern the world's index buffer was made with, as the first frame made it.
    static const uint16_t pattern[6] = { 0, 1, 2, 2, 3, 0 };
    std::vector<std::vector<Triangle>> draws = Draws(pattern);
    ASSERT_EQ(1u, draws.size());
    ExpectTriangles(draws[0], { Fan(QUAD, 50, 40, false)[0], Fan(QUAD, 50, 40, false)[1] }, "plain");
    for (const Triangle& t : draws[0])
        EXPECT_LT(t.Winding(), 0.0f);
}

TEST_F(SpriteGeometryTest, TrimmedFramesDrawTheirTrianglesInOneBatch)
{
    LogCapture log;
    Spawn("trimmed", 100, 50);
    Spawn("flipped", 200, 50);
    Spawn("big", 300, 50);
    for (int frame = 0; frame < 2; ++frame)
    {
        Frame();
        RecordingDevice& d = RecordingDevice::Get();
        if (frame == 0)
        {
            // Geometry mode: room for the set's largest geometry (9 vertices, 21 indices) a sprite,
            // indices uploaded every frame.
            std::vector<Call> made = d.Calls("NewIndexBuffer");
            ASSERT_EQ(1u, made.size());
            EXPECT_EQ(16u * 21u * 2u, made[0].U(1));
        }
        EXPECT_EQ(1u, d.Count("SetIndexBufferData"));
        std::vector<std::vector<Triangle>> draws = Draws();
        // One texture set and material: one draw for the three sprites.
        ASSERT_EQ(1u, draws.size()) << "frame " << frame;
        std::vector<Triangle> expected = Fan(PENTAGON, 100, 50, false);
        std::vector<Triangle> flipped = Fan(PENTAGON, 200, 50, true);
        std::vector<Triangle> big = Fan(NONAGON, 300, 50, false);
        expected.insert(expected.end(), flipped.begin(), flipped.end());
        expected.insert(expected.end(), big.begin(), big.end());
        ExpectTriangles(draws[0], expected, "trimmed, flipped and big");
        // The flip mirrors the outline but keeps its winding: every triangle turns the same way.
        for (const Triangle& t : draws[0])
            EXPECT_LT(t.Winding(), 0.0f) << "triangle at " << t.v[0].x << ", " << t.v[0].y;
    }
    EXPECT_FALSE(log.Contains("drawn as a quad"));
}

TEST_F(SpriteGeometryTest, BuffersGrowForALargerGeometryThatJoins)
{
    float round[12][2];
    RoundOutline(round);
    LogCapture log;
    Spawn("trimmed", 100, 50);
    Frame();
    RecordingDevice& d = RecordingDevice::Get();
    ASSERT_EQ(1u, d.Calls("NewIndexBuffer").size());
    EXPECT_EQ(16u * 21u * 2u, d.Calls("NewIndexBuffer")[0].U(1));

    Spawn("round", 200, 50);
    for (int frame = 0; frame < 2; ++frame)
    {
        Frame();
        if (frame == 0)
        {
            ASSERT_EQ(1u, d.Calls("NewIndexBuffer").size());
            EXPECT_EQ(16u * 30u * 2u, d.Calls("NewIndexBuffer")[0].U(1));
        }
        else
            EXPECT_EQ(0u, d.Count("NewIndexBuffer"));
        std::vector<std::vector<Triangle>> draws = Draws();
        ASSERT_EQ(2u, draws.size());
        std::vector<Triangle> all = draws[0];
        all.insert(all.end(), draws[1].begin(), draws[1].end());
        std::vector<Triangle> expected = Fan(PENTAGON, 100, 50, false);
        std::vector<Triangle> circle = Fan(round, 200, 50, false);
        EXPECT_EQ(10u, circle.size());
        expected.insert(expected.end(), circle.begin(), circle.end());
        ExpectTriangles(all, expected, "trimmed and round");
        for (const Triangle& t : all)
            EXPECT_LT(t.Winding(), 0.0f);
    }
    EXPECT_FALSE(log.Contains("drawn as a quad"));
}

TEST_F(SpriteGeometryTest, ASetReloadedWithALargerGeometryGrowsTheBuffers)
{
    // The grown set starts as the round one (12 points) and is reloaded with 14: the frame after the
    // reload draws the quad in the buffers it has, the next one its own triangles in larger buffers.
    std::string dir = ZV_SPRITE_GEOMETRY_CONTENT;
    zvTest::WriteFile(dir + "/main/grown.texturesetc", zvTest::ReadFile(dir + "/main/round.texturesetc"));
    LogCapture log;
    Spawn("grown", 100, 50);
    Frame();
    RecordingDevice& d = RecordingDevice::Get();
    ASSERT_EQ(1u, d.Calls("NewIndexBuffer").size());
    EXPECT_EQ(16u * 30u * 2u, d.Calls("NewIndexBuffer")[0].U(1));

    zvTest::WriteFile(dir + "/main/grown.texturesetc", zvTest::ReadFile(dir + "/main/grown_big.texturesetc"));
    ASSERT_EQ(zvResource::RESULT_OK, zvResource::ReloadResource(m_Factory, "/main/grown.texturesetc", 0));
    Frame();
    EXPECT_EQ(0u, d.Count("NewIndexBuffer"));
    std::vector<std::vector<Triangle>> draws = Draws();
    ASSERT_EQ(1u, draws.size());
    ExpectTriangles(draws[0], Fan(QUAD, 100, 50, false), "grown, before its buffers grow");
    Frame();
    ASSERT_EQ(1u, d.Calls("NewIndexBuffer").size());
    EXPECT_EQ(16u * 36u * 2u, d.Calls("NewIndexBuffer")[0].U(1));
    float grown[14][2];
    RoundOutline(grown);
    draws = Draws();
    ASSERT_EQ(1u, draws.size());
    ExpectTriangles(draws[0], Fan(grown, 100, 50, false), "grown");
    EXPECT_FALSE(log.Contains("drawn as a quad"));
}

TEST_F(SpriteGeometryTest, SpritesWithoutGeometriesDrawQuadsInGeometryMode)
{
    Spawn("plain", 50, 40);
    Spawn("trimmed", 100, 50);
    Frame();
    std::vector<std::vector<Triangle>> draws = Draws();
    // Two texture sets: two draws, over one index upload of both sprites' indices.
    ASSERT_EQ(2u, draws.size());
    std::vector<Triangle> all = draws[0];
    all.insert(all.end(), draws[1].begin(), draws[1].end());
    std::vector<Triangle> expected = Fan(QUAD, 50, 40, false);
    std::vector<Triangle> trimmed = Fan(PENTAGON, 100, 50, false);
    expected.insert(expected.end(), trimmed.begin(), trimmed.end());
    ExpectTriangles(all, expected, "plain and trimmed");
}

TEST_F(ManySpritesTest, GeometryModeTakes32BitIndicesPastTheir16BitRange)
{
    Spawn("plain", 50, 40);
    Frame();
    RecordingDevice& d = RecordingDevice::Get();
    ASSERT_EQ(1u, d.Calls("NewIndexBuffer").size());
    EXPECT_EQ(8193u * 6u * 2u, d.Calls("NewIndexBuffer")[0].U(1));
    ASSERT_EQ(1u, d.Calls("DrawElements").size());
    EXPECT_EQ((uint64_t)zvGraphics::TYPE_UNSIGNED_SHORT, d.Calls("DrawElements")[0].U(4));

    Spawn("trimmed", 100, 50);
    Frame();
    ASSERT_EQ(1u, d.Calls("NewIndexBuffer").size());
    EXPECT_EQ(8193u * 21u * 4u, d.Calls("NewIndexBuffer")[0].U(1));
    std::vector<Call> draws = d.Calls("DrawElements");
    ASSERT_EQ(2u, draws.size());
    std::vector<Call> uploads = d.Calls("SetIndexBufferData");
    ASSERT_EQ(1u, uploads.size());
    // 6 quad and 9 pentagon indices, 4 bytes each; every draw inside them.
    EXPECT_EQ(15u * 4u, uploads[0].U(1));
    for (const Call& draw : draws)
    {
        EXPECT_EQ((uint64_t)zvGraphics::TYPE_UNSIGNED_INT, draw.U(4));
        EXPECT_LE(draw.U(2) / 4 + draw.U(3), 15u);
    }
}

TEST_F(ManySpritesTest, GeometriesWhoseBuffersWouldBeTooLargeDrawTheirQuads)
{
    // Room for 8193 sprites of 128 vertices passes what a world reserves: the share stays, the huge
    // frame draws as its quad, told once, while the trimmed set's geometries still grow the share.
    LogCapture log;
    Spawn("huge", 50, 40);
    Spawn("trimmed", 100, 50);
    for (int frame = 0; frame < 2; ++frame)
    {
        Frame();
        RecordingDevice& d = RecordingDevice::Get();
        if (frame == 0)
        {
            ASSERT_EQ(1u, d.Calls("NewIndexBuffer").size());
            EXPECT_EQ(8193u * 21u * 4u, d.Calls("NewIndexBuffer")[0].U(1));
        }
        std::vector<Call> uploads = d.Calls("SetIndexBufferData");
        ASSERT_EQ(1u, uploads.size());
        // 6 quad and 9 pentagon indices, 4 bytes each.
        EXPECT_EQ(15u * 4u, uploads[0].U(1));
    }
    int warnings = 0;
    for (const std::string& line : log.Lines())
        warnings += line.find("A sprite geometry of 128 vertices and 378 indices is too large for the buffers of "
                              "8193 sprites: drawn as a quad") != std::string::npos;
    EXPECT_EQ(1, warnings);
}
