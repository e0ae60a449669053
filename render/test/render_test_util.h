// Shared by the render tests on the recording device: a fixture with a graphics context and a render
// context, fake shaders with declared uniforms, materials with tags, and render objects.
#ifndef RENDER_TEST_RENDER_TEST_UTIL_H
#define RENDER_TEST_RENDER_TEST_UTIL_H

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "render/render_private.h"
#include "render/test/recording_device.h"
#include "zvlib/test/log_capture.h"
#include "zvlib/test/test_util.h"
#include "zvsdk/zvlib/log.h"

namespace zvRenderTest
{
    using namespace zvRender;
    using namespace zvVectormath;

    // Only the pointer to the name is passed on, so the string must outlive the shader built from
    // it. String literals do.
    struct Uniform
    {
        const char*                  m_Name;
        ShaderDesc::ShaderDataType m_Type;
    };

    // A shader variant whose uniforms the recording device reports after linking.
    struct FakeShader
    {
        explicit FakeShader(const std::vector<Uniform>& uniforms)
        {
            // Fields that are not set below stay zero.
            memset(&m_Shader, 0, sizeof(m_Shader));
            m_Shader.m_Language = ShaderDesc::LANGUAGE_GLSL_SM140;
            for (const Uniform& u : uniforms)
            {
                ShaderDesc::ResourceBinding binding;
                memset(&binding, 0, sizeof(binding));
                binding.m_Name = u.m_Name;
                binding.m_Type = u.m_Type;
                m_Bindings.push_back(binding);
            }
            // Taken only after the loop, because push_back can move the vector's storage. The
            // shader points into this object's own m_Bindings, so a copied FakeShader would still
            // point at the original's bindings.
            m_Shader.m_Uniforms.m_Data = m_Bindings.data();
            m_Shader.m_Uniforms.m_Count = (uint32_t)m_Bindings.size();
        }
        std::vector<ShaderDesc::ResourceBinding> m_Bindings;
        ShaderDesc::Shader                       m_Shader;
    };

    // Sorts by hash value, not by name, so the same tags give the same array in whatever order a
    // test lists them. Duplicates are kept.
    inline std::vector<zvhash_t> SortedTags(const std::vector<const char*>& names)
    {
        std::vector<zvhash_t> tags;
        for (const char* name : names)
            tags.push_back(zvHashString64(name));
        std::sort(tags.begin(), tags.end());
        return tags;
    }

#ifdef ZV_RENDER_FIXTURES
    // The bytes of a fixture encoded at build time ("debug_vp" -> debug_vp.bin).
    inline std::string Fixture(const char* name)
    {
        std::string bytes;
        // EXPECT_TRUE rather than ASSERT_TRUE, which cannot be used in a function that returns a
        // value. A missing file fails the test, but the caller still runs on with the returned
        // bytes.
        EXPECT_TRUE(zvTest::ReadFile(std::string(ZV_RENDER_FIXTURES) + "/" + name + ".bin", &bytes)) << name;
        return bytes;
    }
#endif

    class RenderTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            zvLogSetlevel(ZV_LOG_SEVERITY_DEBUG);
            RecordingDevice::Select();
            ASSERT_TRUE(zvGraphics::Initialize());
            zvGraphics::ContextParams graphics_params;
            m_Graphics = zvGraphics::NewContext(graphics_params);
            // Placed between the two contexts: calls recorded for the graphics context are
            // dropped, while those NewRenderContext makes stay for tests to examine, such as its
            // NewVertexBuffer calls.
            Device().Reset();
            RenderContextParams params;
            params.m_MaxInstances = MaxInstances();
            // Runs after the instance limit is set, so an override can change that too. Buffers it
            // puts into params must outlive this call, which is why DebugRendererTest keeps its
            // shader bytes in members.
            ConfigureContext(params);
            m_Context = NewRenderContext(m_Graphics, params);
            ASSERT_TRUE(m_Context != 0);
        }

        // Goes from dependants to owners: materials need the render context for their deletion,
        // and the render context was made on the graphics context.
        void TearDown() override
        {
            for (HMaterial material : m_Materials)
                DeleteMaterial(m_Context, material);
            for (HPredicate predicate : m_Predicates)
                DeletePredicate(predicate);
            EXPECT_EQ(RESULT_OK, DeleteRenderContext(m_Context, 0));
            zvGraphics::DeleteContext(m_Graphics);
        }

        // SetUp calls these two hooks, not a constructor, so overrides in derived fixtures take
        // effect.
        virtual uint32_t MaxInstances() { return 64; }
        virtual void     ConfigureContext(RenderContextParams&) {}

        static RecordingDevice& Device() { return RecordingDevice::Get(); }

        // The fixture owns the result and deletes it in TearDown, so a test must not delete it
        // itself. The fake shaders are locals and are gone once this returns.
        HMaterial Material(const std::vector<const char*>& tags, const std::vector<Uniform>& vs_uniforms = {},
                           const std::vector<Uniform>& fs_uniforms = {})
        {
            FakeShader vs(vs_uniforms), fs(fs_uniforms);
            HVertexProgram vp = zvGraphics::NewVertexProgram(m_Graphics, &vs.m_Shader);
            HFragmentProgram fp = zvGraphics::NewFragmentProgram(m_Graphics, &fs.m_Shader);
            HMaterial material = NewMaterial(m_Context, vp, fp);
            std::vector<zvhash_t> sorted = SortedTags(tags);
            SetMaterialTags(material, (uint32_t)sorted.size(), sorted.data());
            m_Materials.push_back(material);
            return material;
        }

        // Owned by the fixture like the materials. Tags are added in the order given, without the
        // sorting that Material does.
        HPredicate MakePredicate(const std::vector<const char*>& tags)
        {
            HPredicate predicate = NewPredicate();
            for (const char* tag : tags)
                EXPECT_EQ(RESULT_OK, AddPredicateTag(predicate, zvHashString64(tag)));
            m_Predicates.push_back(predicate);
            return predicate;
        }

        // An object of 3 vertices with buffer and declaration handles the device can tell apart.
        std::unique_ptr<RenderObject> Object(HMaterial material, uint32_t vertex_count = 3)
        {
            std::unique_ptr<RenderObject> ro(new RenderObject);
            ro->m_Material = material;
            // These handles are made-up numbers, not real buffers: the first object gets 1000 and
            // 2000, the second 1001 and 2001. The caller owns the object and must keep it alive
            // while a render context refers to it.
            ro->m_VertexBuffer = 1000 + m_Objects;
            ro->m_VertexDeclaration = (HVertexDeclaration)(uintptr_t)(2000 + m_Objects);
            ro->m_PrimitiveType = zvGraphics::PRIMITIVE_TRIANGLES;
            ro->m_VertexCount = vertex_count;
            ++m_Objects;
            return ro;
        }

        zvGraphics::HContext    m_Graphics = 0;
        HRenderContext          m_Context = 0;
        std::vector<HMaterial>  m_Materials;
        std::vector<HPredicate> m_Predicates;
        uint32_t                m_Objects = 0;
    };
}

#endif
