// Mesh resources on a real OpenGL context under Xvfb, from mesh, buffer and material text built at build
// time: what they acquire, hostile descriptions refused or left undrawable without touching memory they
// do not own, buffer reloads that change the layout, GPU copies refreshed only on changed bytes, and
// the world-space stream transform against numpy.
#include <stdio.h>
#include <string.h>

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gamesys/components/comp_mesh.h"
#include "gamesys/gamesys.h"
#include "gamesys/resources/res_mesh.h"
#include "gamesys/test/graphics_content_test.h"
#include "zvlib/test/log_capture.h"
#include "zvsdk/zvlib/log.h"

namespace
{
    using zvGameSystem::MeshResource;

    std::string Joined(LogCapture& log)
    {
        std::string text;
        for (const std::string& line : log.Lines())
            text += line;
        return text;
    }

    class Meshes : public zvTest::GraphicsContentTest
    {
    protected:
        void SetUp() override { SetUpContent(ZV_MESH_CONTENT, "meshes"); }

        MeshResource* Get(const char* path, zvResource::Result expect = zvResource::RESULT_OK)
        {
            void* resource = 0;
            zvResource::Result r = zvResource::Get(m_Factory, path, &resource);
            EXPECT_EQ(expect, r) << path;
            return r == zvResource::RESULT_OK ? (MeshResource*)resource : 0;
        }
    };
}

TEST_F(Meshes, AcquiresItsResourcesAndBuildsVertices)
{
    MeshResource* mesh = Get("/meshes/tri.meshc");
    ASSERT_TRUE(mesh);
    EXPECT_TRUE(mesh->m_Material != 0);
    EXPECT_TRUE(mesh->m_Textures[0] != 0);
    EXPECT_EQ(zvHashString64("/meshes/white.texturec"), mesh->m_TexturePaths[0]);
    EXPECT_TRUE(mesh->m_VertexDeclaration != 0);
    EXPECT_TRUE(mesh->m_VertexData.m_VertexBuffer != 0);
    EXPECT_EQ(3u, mesh->m_ElementCount);
    EXPECT_EQ(12u, mesh->m_VertSize);
    EXPECT_EQ(36u, mesh->m_VertexData.m_UploadedSize);
    EXPECT_EQ(zvGraphics::PRIMITIVE_TRIANGLES, mesh->m_PrimitiveType);
    EXPECT_EQ(zvHashString64("position"), mesh->m_PositionStreamId);
    EXPECT_EQ(zvBuffer::VALUE_TYPE_FLOAT32, mesh->m_PositionStreamType);
    EXPECT_EQ(0u, mesh->m_NormalStreamId);
    EXPECT_EQ(1u, RefCount("/meshes/tri.bufferc"));
    zvResource::Release(m_Factory, mesh);
    EXPECT_EQ(0u, RefCount("/meshes/tri.bufferc"));
    EXPECT_EQ(0u, RefCount("/meshes/solid.materialc"));
    EXPECT_EQ(0u, RefCount("/meshes/white.texturec"));
}

TEST_F(Meshes, OnlyEightTexturesAreTaken)
{
    MeshResource* mesh = Get("/meshes/twelve_textures.meshc");
    ASSERT_TRUE(mesh);
    EXPECT_EQ(8u, RefCount("/meshes/white.texturec"));
    zvResource::Release(m_Factory, mesh);
    EXPECT_EQ(0u, RefCount("/meshes/white.texturec"));
}

// Buffers whose streams no vertex attribute can hold: the mesh loads (as the file is well formed)
// but has no vertex declaration or GPU copy, and says why.
struct UndrawableCase
{
    const char* m_Mesh;
    const char* m_Log;
};

static const UndrawableCase kUndrawable[] = {
    {"/meshes/int64.meshc", "Value type for stream id is not supported."},
    {"/meshes/wide.meshc", "Stream position has 5 components; a vertex attribute holds 1 to 4."},
    {"/meshes/many.meshc", "A mesh buffer needs 1 to 8 streams to be drawn, it has 9."},
};

TEST_F(Meshes, UndrawableBuffersLeaveNoGpuData)
{
    for (const UndrawableCase& c : kUndrawable)
    {
        SCOPED_TRACE(c.m_Mesh);
        LogCapture log;
        MeshResource* mesh = Get(c.m_Mesh);
        ASSERT_TRUE(mesh);
        EXPECT_EQ(0, (int)(mesh->m_VertexDeclaration != 0));
        EXPECT_EQ(0u, mesh->m_VertexData.m_VertexBuffer);
        EXPECT_TRUE(log.Contains(c.m_Log)) << Joined(log);
        EXPECT_TRUE(log.Contains("Could not create vertex declaration from buffer resource.")) << Joined(log);
        zvResource::Release(m_Factory, mesh);
    }
}

TEST_F(Meshes, RefusedMeshesReleaseWhatTheyTook)
{
    // A missing material, buffer or texture fails the mesh and gives back everything acquired before.
    Get("/meshes/missing_material.meshc", zvResource::RESULT_RESOURCE_NOT_FOUND);
    Get("/meshes/missing_buffer.meshc", zvResource::RESULT_RESOURCE_NOT_FOUND);
    Get("/meshes/missing_texture.meshc", zvResource::RESULT_RESOURCE_NOT_FOUND);
    // A path of another resource type is refused rather than read as the wrong record.
    Get("/meshes/wrong_vertices_type.meshc", zvResource::RESULT_INVALID_DATA);
    Get("/meshes/wrong_texture_type.meshc", zvResource::RESULT_INVALID_DATA);
    Get("/meshes/wrong_material_type.meshc", zvResource::RESULT_INVALID_DATA);
    EXPECT_EQ(0u, RefCount("/meshes/solid.materialc"));
    EXPECT_EQ(0u, RefCount("/meshes/tri.bufferc"));
    EXPECT_EQ(0u, RefCount("/meshes/white.texturec"));

    // Hostile bytes made from the good file: a primitive type outside the enum (field 4 given again,
    // the last value wins), the file cut short, and bytes that are no message at all.
    std::string good = Built("tri.meshc");
    ASSERT_FALSE(good.empty());
    struct Hostile { const char* m_Name; std::string m_Bytes; zvResource::Result m_Expect; };
    const Hostile hostile[] = {
        {"primitive.meshc", good + std::string("\x20\x09", 2), zvResource::RESULT_INVALID_DATA},
        {"primitive_negative.meshc", good + std::string("\x20\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01", 11),
         zvResource::RESULT_INVALID_DATA},
        {"truncated.meshc", good.substr(0, good.size() / 2), zvResource::RESULT_RSF_ERROR},
        {"garbage.meshc", std::string("\xff\xff\xff\xff\x0f\x12\x80", 7), zvResource::RESULT_RSF_ERROR},
        {"empty.meshc", std::string(), zvResource::RESULT_RSF_ERROR},
    };
    for (const Hostile& h : hostile)
    {
        SCOPED_TRACE(h.m_Name);
        zvTest::WriteFile(Path(h.m_Name), h.m_Bytes);
        Get((std::string("/meshes/") + h.m_Name).c_str(), h.m_Expect);
    }
    EXPECT_EQ(0u, RefCount("/meshes/solid.materialc"));
    EXPECT_EQ(0u, RefCount("/meshes/tri.bufferc"));
    EXPECT_EQ(0u, RefCount("/meshes/white.texturec"));
}

TEST_F(Meshes, BufferReloadRebuildsTheVertices)
{
    MeshResource* mesh = Get("/meshes/tri.meshc");
    ASSERT_TRUE(mesh);

    // Another layout and element count: the declaration, element size and upload follow.
    ASSERT_EQ(zvResource::RESULT_OK, Reload("tri.bufferc", Built("tri_colored.bufferc")));
    EXPECT_TRUE(mesh->m_VertexDeclaration != 0);
    EXPECT_EQ(4u, mesh->m_ElementCount);
    EXPECT_EQ(16u, mesh->m_VertSize);
    EXPECT_EQ(64u, mesh->m_VertexData.m_UploadedSize);
    EXPECT_EQ(mesh->m_BufferResource->m_Version, mesh->m_BufferVersion);

    // Streams no attribute holds: a warning, and the mesh is left without GPU data rather than with
    // the old declaration over the new bytes.
    {
        LogCapture log;
        ASSERT_EQ(zvResource::RESULT_OK, Reload("tri.bufferc", Built("wide.bufferc")));
        EXPECT_TRUE(log.Contains("Reloading the mesh failed, there might be rendering errors.")) << Joined(log);
        EXPECT_EQ(0, (int)(mesh->m_VertexDeclaration != 0));
        EXPECT_EQ(0u, mesh->m_VertexData.m_VertexBuffer);
    }

    // A good file again brings the mesh back.
    ASSERT_EQ(zvResource::RESULT_OK, Reload("tri.bufferc", Built("tri.bufferc")));
    EXPECT_TRUE(mesh->m_VertexDeclaration != 0);
    EXPECT_EQ(12u, mesh->m_VertSize);

    // A mesh file whose material is gone fails its reload and holds nothing until a good one comes.
    EXPECT_EQ(zvResource::RESULT_RESOURCE_NOT_FOUND,
              Reload("tri.meshc", Built("missing_material.meshc")));
    EXPECT_EQ(0, (int)(mesh->m_Material != 0));
    EXPECT_EQ(0, (int)(mesh->m_BufferResource != 0));
    EXPECT_EQ(0u, RefCount("/meshes/tri.bufferc"));
    ASSERT_EQ(zvResource::RESULT_OK, Reload("tri.meshc", Built("tri.meshc")));
    EXPECT_TRUE(mesh->m_VertexDeclaration != 0);
    zvResource::Release(m_Factory, mesh);
}

TEST_F(Meshes, UploadsOnlyChangedBytes)
{
    MeshResource* mesh = Get("/meshes/tri.meshc");
    ASSERT_TRUE(mesh);
    void* bytes = 0;
    uint32_t size = 0;
    ASSERT_EQ(zvBuffer::RESULT_OK, zvBuffer::GetBytes(mesh->m_BufferResource->m_Buffer, &bytes, &size));
    // The bytes uploaded at create are current: nothing to do, frame after frame.
    EXPECT_FALSE(zvGameSystem::UploadVertexData(&mesh->m_VertexData, bytes, 36));
    EXPECT_FALSE(zvGameSystem::UploadVertexData(&mesh->m_VertexData, bytes, 36));
    // A write to one value is seen, once.
    ((float*)bytes)[4] = 0.5f;
    EXPECT_TRUE(zvGameSystem::UploadVertexData(&mesh->m_VertexData, bytes, 36));
    EXPECT_FALSE(zvGameSystem::UploadVertexData(&mesh->m_VertexData, bytes, 36));
    // Another size (fewer vertices) is an upload too.
    EXPECT_TRUE(zvGameSystem::UploadVertexData(&mesh->m_VertexData, bytes, 24));
    EXPECT_EQ(24u, mesh->m_VertexData.m_UploadedSize);
    zvResource::Release(m_Factory, mesh);
}

// ---- world-space stream transform against numpy ----

struct TransformCase
{
    zvBuffer::ValueType m_Type;
    const char*         m_NumpyType;  // numpy dtype of the stored values
    uint32_t            m_Components;
    bool                m_AsPoints;
    const char*         m_Values;     // 3 elements, comma separated
};

static const TransformCase kTransformCases[] = {
    {zvBuffer::VALUE_TYPE_FLOAT32, "float32", 3, true, "0.5, -1.25, 3, 2, 0, -4, -7.5, 8, 0.25"},
    {zvBuffer::VALUE_TYPE_FLOAT32, "float32", 3, false, "0, 0, 1, 1, 0, 0, 0.6, 0.8, 0"},
    {zvBuffer::VALUE_TYPE_FLOAT32, "float32", 2, true, "1, 2, -3, 4, 0.5, -0.5"},
    {zvBuffer::VALUE_TYPE_INT16, "int16", 3, true, "100, -200, 3, -32000, 32000, 7, 0, 1, -1"},
    {zvBuffer::VALUE_TYPE_INT8, "int8", 2, false, "10, -20, 127, -128, 3, 4"},
    {zvBuffer::VALUE_TYPE_UINT8, "uint8", 2, true, "0, 255, 100, 20, 250, 5"},
    {zvBuffer::VALUE_TYPE_UINT16, "uint16", 3, true, "0, 65535, 10, 300, 40, 2, 7, 8, 9"},
    {zvBuffer::VALUE_TYPE_INT32, "int32", 3, false, "1000, -1000, 5, 2147483000, 0, -3, 17, 19, 23"},
};

// An affine matrix with rotation, non-uniform scale and translation, column-major.
static const float kMatrix[16] = {1.2f, 0.8f, 0.0f, 0.0f,  -1.5f, 2.0f, 0.3f, 0.0f,
                                  0.1f, -0.2f, 0.9f, 0.0f,  10.5f, -7.25f, 3.0f, 1.0f};

static std::string NumpyTransform(const TransformCase& c)
{
    std::ostringstream m;
    for (int i = 0; i < 16; ++i)
        m << (i ? ", " : "") << kMatrix[i];
    // Transform in float32 as the engine does, truncate toward zero, clamp to the stored type and print
    // each stored value; 2-component streams get z = 0 and keep only x and y.
    std::string script =
        "import numpy as np\n"
        "t = np." + std::string(c.m_NumpyType) + "\n"
        "m = np.array([" + m.str() + "], dtype=np.float32).reshape(4, 4).T\n"
        "v = np.array([" + c.m_Values + "], dtype=np.float64).reshape(3, " + std::to_string(c.m_Components) + ")\n"
        "h = np.zeros((3, 4), dtype=np.float32)\n"
        "h[:, :v.shape[1]] = v\n"
        "h[:, 3] = " + (c.m_AsPoints ? "1" : "0") + "\n"
        "out = (m @ h.T).T[:, :v.shape[1]]\n"
        "if np.issubdtype(t, np.integer):\n"
        "    info = np.iinfo(t)\n"
        "    out = np.clip(np.trunc(out.astype(np.float64)), info.min, info.max)\n"
        "print(' '.join(repr(float(x)) for x in out.astype(t).ravel()))\n";
    std::string path = std::string(ZV_TEST_BINARY_DIR) + "/mesh_transform_" + c.m_NumpyType +
                       std::to_string(c.m_Components) + (c.m_AsPoints ? "p" : "v") + ".py";
    zvTest::WriteFile(path, script);
    std::string out;
    EXPECT_EQ(0, zvTest::RunCommand(std::string(ZV_PYTHON) + " " + path, &out));
    return out;
}

template <typename T> static void StoreAll(void* data, uint32_t stride, uint32_t components, const std::vector<double>& v)
{
    for (uint32_t e = 0; e < 3; ++e)
        for (uint32_t k = 0; k < components; ++k)
            ((T*)data)[e * stride + k] = (T)v[e * components + k];
}

static std::string Text(double v)
{
    char text[64];
    snprintf(text, sizeof(text), "%.17g", v);
    return text;
}

// The stream's values as stored, space separated.
template <typename T> static std::string PrintAll(const uint8_t* data, uint32_t stride, uint32_t components)
{
    std::string out;
    for (uint32_t e = 0; e < 3; ++e)
        for (uint32_t k = 0; k < components; ++k)
        {
            T v;
            memcpy(&v, data + (e * stride + k) * sizeof(T), sizeof(T));
            out += (out.empty() ? "" : " ") + Text((double)v);
        }
    return out;
}

// Python's numbers converted to the stored type and printed the same way.
template <typename T> static std::string ReprFloats(const std::string& text)
{
    std::istringstream in(text);
    std::string out;
    double d;
    while (in >> d)
        out += (out.empty() ? "" : " ") + Text((double)(T)d);
    return out;
}

// Stores the case's values in a stream between two others (so its offset and stride are not trivial),
// transforms a copy of the buffer's bytes and compares the stream with numpy's values.
template <typename T> static void CheckTransform(const TransformCase& c, const zvVectormath::Matrix4& matrix)
{
    zvBuffer::StreamDeclaration decls[3] = {
        {zvHashString64("before"), zvBuffer::VALUE_TYPE_UINT8, 3, 0, 0},
        {zvHashString64("position"), c.m_Type, (uint8_t)c.m_Components, 0, 0},
        {zvHashString64("after"), zvBuffer::VALUE_TYPE_FLOAT32, 1, 0, 0},
    };
    zvBuffer::HBuffer buffer = 0;
    ASSERT_EQ(zvBuffer::RESULT_OK, zvBuffer::Create(3, decls, 3, &buffer));
    void* data = 0;
    uint32_t count = 0, components = 0, stride = 0;
    ASSERT_EQ(zvBuffer::RESULT_OK,
              zvBuffer::GetStream(buffer, zvHashString64("position"), &data, &count, &components, &stride));
    std::vector<double> values;
    std::istringstream in(c.m_Values);
    double d;
    while (in >> d)
    {
        values.push_back(d);
        in.ignore(1);
    }
    ASSERT_EQ(3u * c.m_Components, values.size());
    StoreAll<T>(data, stride, components, values);
    void* bytes = 0;
    uint32_t size = 0;
    ASSERT_EQ(zvBuffer::RESULT_OK, zvBuffer::GetBytes(buffer, &bytes, &size));
    std::vector<uint8_t> copy((uint8_t*)bytes, (uint8_t*)bytes + size);
    ASSERT_TRUE(zvGameSystem::TransformStream(buffer, zvHashString64("position"), copy.data(), size, matrix,
                                              c.m_AsPoints));
    // The stream in front is untouched.
    for (uint32_t e = 0; e < 3; ++e)
        EXPECT_EQ(0, memcmp(copy.data() + e * (size / 3), (uint8_t*)bytes + e * (size / 3), 3)) << e;
    const uint8_t* out = copy.data() + ((uint8_t*)data - (uint8_t*)bytes);
    EXPECT_EQ(ReprFloats<T>(NumpyTransform(c)), PrintAll<T>(out, stride, components));
    zvBuffer::Destroy(buffer);
}

TEST(MeshTransform, StreamsMatchNumpy)
{
    zvBuffer::NewContext();
    zvVectormath::Matrix4 matrix;
    memcpy((void*)&matrix, kMatrix, sizeof(kMatrix));
    for (const TransformCase& c : kTransformCases)
    {
        SCOPED_TRACE(std::string(c.m_NumpyType) + " x" + std::to_string(c.m_Components) +
                     (c.m_AsPoints ? " points" : " vectors"));
        switch (c.m_Type)
        {
        case zvBuffer::VALUE_TYPE_FLOAT32: CheckTransform<float>(c, matrix); break;
        case zvBuffer::VALUE_TYPE_INT16: CheckTransform<int16_t>(c, matrix); break;
        case zvBuffer::VALUE_TYPE_INT8: CheckTransform<int8_t>(c, matrix); break;
        case zvBuffer::VALUE_TYPE_UINT8: CheckTransform<uint8_t>(c, matrix); break;
        case zvBuffer::VALUE_TYPE_UINT16: CheckTransform<uint16_t>(c, matrix); break;
        default: CheckTransform<int32_t>(c, matrix); break;
        }
    }
    zvBuffer::DeleteContext();
}

TEST(MeshTransform, RefusedStreamsAreLeftAlone)
{
    zvBuffer::NewContext();
    zvHashEnableReverseHash(true);
    zvHashString64("missing");
    zvBuffer::StreamDeclaration decls[4] = {
        {zvHashString64("four"), zvBuffer::VALUE_TYPE_FLOAT32, 4, 0, 0},
        {zvHashString64("wide"), zvBuffer::VALUE_TYPE_INT64, 3, 0, 0},
        {zvHashString64("one"), zvBuffer::VALUE_TYPE_FLOAT32, 1, 0, 0},
        {zvHashString64("three"), zvBuffer::VALUE_TYPE_FLOAT32, 3, 0, 0},
    };
    zvBuffer::HBuffer buffer = 0;
    ASSERT_EQ(zvBuffer::RESULT_OK, zvBuffer::Create(2, decls, 4, &buffer));
    void* bytes = 0;
    uint32_t size = 0;
    ASSERT_EQ(zvBuffer::RESULT_OK, zvBuffer::GetBytes(buffer, &bytes, &size));
    memset(bytes, 0x11, size);
    std::vector<uint8_t> copy((uint8_t*)bytes, (uint8_t*)bytes + size);
    zvVectormath::Matrix4 m = zvVectormath::Matrix4::translation(zvVectormath::Vector3(1.0f, 2.0f, 3.0f));
    struct Refusal { const char* m_Stream; uint32_t m_Size; const char* m_Log; };
    const Refusal refusals[] = {
        {"four", size, "only supported for streams with 3 or 2 components, four has 4 components."},
        {"one", size, "one has 1 components."},
        {"wide", size, "Stream type (7) for wide is not supported."},
        {"missing", size, "Could not get stream missing from buffer when rendering mesh in world space"},
        // A vertex array shorter than the buffer (a caller's mistake) is refused, not overrun.
        {"three", size / 2, "Stream three reaches past the"},
    };
    for (const Refusal& r : refusals)
    {
        SCOPED_TRACE(r.m_Stream);
        LogCapture log;
        EXPECT_FALSE(zvGameSystem::TransformStream(buffer, zvHashString64(r.m_Stream), copy.data(), r.m_Size, m, true));
        EXPECT_TRUE(log.Contains(r.m_Log)) << Joined(log);
        EXPECT_EQ(0, memcmp(copy.data(), bytes, size));
    }
    zvBuffer::Destroy(buffer);
    zvBuffer::DeleteContext();
}
