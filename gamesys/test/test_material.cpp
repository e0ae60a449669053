// Program and material resources on a real OpenGL context under Xvfb, from GLSL and material text built
// at build time: creation, refusals, and reloads that must leave the live material intact.
#include <stdio.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "gamesys/gamesys.h"
#include "graphics/graphics.h"
#include "render/render.h"
#include "resource/resource.h"
#include "zvlib/test/test_util.h"
#include "zvlib/test/xvfb.h"
#include "zvsdk/zvlib/log.h"

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:swrast_dri.so\nleak:libGLX_mesa.so\nleak:libLLVM\nleak:libgallium\n";
}

namespace
{
    std::string ReadFile(const std::string& path)
    {
        std::string data;
        FILE* f = fopen(path.c_str(), "rb");
        if (!f)
            return data;
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0)
            data.append(buffer, n);
        fclose(f);
        return data;
    }

    void WriteFile(const std::string& path, const std::string& data)
    {
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_TRUE(f != 0) << path;
        fwrite(data.data(), 1, data.size(), f);
        fclose(f);
    }

    struct LogCapture
    {
        LogCapture() { zvSetCustomLogCallback(Callback, this); }
        ~LogCapture() { zvSetCustomLogCallback(0, 0); }
        static void Callback(void* user, const char* line) { ((LogCapture*)user)->m_Lines += line; }
        std::string m_Lines;
    };

    class Materials : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE(m_Xvfb.Ok()) << m_Xvfb.Error();
            m_Display.reset(new zvTest::ScopedEnv("DISPLAY", m_Xvfb.Display().c_str()));
            static bool registered = false;
            if (!registered)
                GraphicsAdapterOpenGL();
            registered = true;
            ASSERT_TRUE(zvGraphics::Initialize());
            zvGraphics::ContextParams params;
            m_Graphics = zvGraphics::NewContext(params);
            zvGraphics::WindowParams window;
            window.m_Width = 64;
            window.m_Height = 48;
            ASSERT_EQ(zvGraphics::WINDOW_RESULT_OK, zvGraphics::OpenWindow(m_Graphics, &window));
            zvRender::RenderContextParams render_params;
            render_params.m_MaxInstances = 16;
            render_params.m_MaxCharacters = 256;
            render_params.m_CommandBufferSize = 16;
            m_Render = zvRender::NewRenderContext(m_Graphics, render_params);

            // A private copy of the built content, so reloads can rewrite files.
            m_Dir.reset(new zvTest::TempDir());
            std::string dir = m_Dir->Path() + "/materials";
            mkdir(dir.c_str(), 0755);
            const char* files[] = {"solid.vpc", "solid.fpc", "other.vpc", "broken.vpc", "solid.materialc",
                                   "retinted.materialc", "other_program.materialc", "unnamed.materialc",
                                   "missing_program.materialc"};
            for (const char* file : files)
                WriteFile(dir + "/" + file, ReadFile(std::string(ZV_MATERIAL_CONTENT "/materials/") + file));
            zvResource::NewFactoryParams factory_params;
            factory_params.m_Flags = zvResource::FACTORY_FLAG_RELOAD;
            m_Factory = zvResource::NewFactory(&factory_params, m_Dir->Path().c_str());
            ASSERT_TRUE(m_Factory != 0);
            zvGameSystem::GuiContext gui;
            zvGameSystem::PhysicsContext physics;
            memset(&physics, 0, sizeof(physics));
            ASSERT_EQ(zvResource::RESULT_OK, zvGameSystem::RegisterResourceTypes(m_Factory, m_Render, &gui, 0, &physics));
        }

        void TearDown() override
        {
            if (m_Factory)
                zvResource::DeleteFactory(m_Factory);
            if (m_Render)
                zvRender::DeleteRenderContext(m_Render, 0);
            if (m_Graphics)
            {
                zvGraphics::CloseWindow(m_Graphics);
                zvGraphics::DeleteContext(m_Graphics);
            }
            zvGraphics::Finalize();
            m_Xvfb.Stop();
        }

        std::string Path(const char* name) { return m_Dir->Path() + "/materials/" + name; }

        // Replaces the file of `target` with the built file `source` and reloads it.
        zvResource::Result Reload(const char* target, const char* source)
        {
            WriteFile(Path(target), ReadFile(std::string(ZV_MATERIAL_CONTENT "/materials/") + source));
            std::string name = std::string("/materials/") + target;
            return zvResource::ReloadResource(m_Factory, name.c_str(), 0);
        }

        uint32_t RefCount(const char* path)
        {
            zvResource::SResourceDescriptor* d = zvResource::FindByHash(m_Factory, zvHashString64(path));
            return d ? d->m_ReferenceCount : 0;
        }

        zvTest::Xvfb                      m_Xvfb;
        std::unique_ptr<zvTest::ScopedEnv> m_Display;
        std::unique_ptr<zvTest::TempDir>  m_Dir;
        zvGraphics::HContext              m_Graphics = 0;
        zvRender::HRenderContext          m_Render = 0;
        zvResource::HFactory              m_Factory = 0;
    };
}

TEST_F(Materials, CreateFromDescription)
{
    void* resource = 0;
    ASSERT_EQ(zvResource::RESULT_OK, zvResource::Get(m_Factory, "/materials/solid.materialc", &resource));
    zvRender::HMaterial material = (zvRender::HMaterial)resource;
    EXPECT_EQ(zvHashString64("/materials/solid.vpc"), zvRender::GetMaterialUserData1(material));
    EXPECT_EQ(zvHashString64("/materials/solid.fpc"), zvRender::GetMaterialUserData2(material));
    zvRender::Constant tint;
    ASSERT_TRUE(zvRender::GetMaterialProgramConstant(material, zvHashString64("tint"), tint));
    EXPECT_FLOAT_EQ(0.5f, tint.m_Value.getX());
    EXPECT_FLOAT_EQ(0.25f, tint.m_Value.getY());
    // The programs are held once each by the material.
    EXPECT_EQ(1u, RefCount("/materials/solid.vpc"));
    EXPECT_EQ(1u, RefCount("/materials/solid.fpc"));
    zvResource::Release(m_Factory, resource);
    EXPECT_EQ(0u, RefCount("/materials/solid.vpc"));
}

TEST_F(Materials, RefusedDescriptionsLeaveNothingBehind)
{
    void* resource = 0;
    EXPECT_EQ(zvResource::RESULT_FORMAT_ERROR, zvResource::Get(m_Factory, "/materials/unnamed.materialc", &resource));
    EXPECT_EQ(zvResource::RESULT_RESOURCE_NOT_FOUND,
              zvResource::Get(m_Factory, "/materials/missing_program.materialc", &resource));
    EXPECT_EQ(0u, RefCount("/materials/solid.vpc"));
    // A program that does not compile.
    EXPECT_EQ(zvResource::RESULT_FORMAT_ERROR, zvResource::Get(m_Factory, "/materials/broken.vpc", &resource));
}

TEST_F(Materials, ReloadKeepsTheMaterial)
{
    void* resource = 0;
    ASSERT_EQ(zvResource::RESULT_OK, zvResource::Get(m_Factory, "/materials/solid.materialc", &resource));
    zvRender::HMaterial material = (zvRender::HMaterial)resource;

    // A new constant value reaches the same material.
    ASSERT_EQ(zvResource::RESULT_OK, Reload("solid.materialc", "retinted.materialc"));
    zvRender::Constant tint;
    ASSERT_TRUE(zvRender::GetMaterialProgramConstant(material, zvHashString64("tint"), tint));
    EXPECT_FLOAT_EQ(0.75f, tint.m_Value.getX());
    EXPECT_EQ(1u, RefCount("/materials/solid.vpc"));

    // Other programs cannot be linked into a live material: the reload is refused and nothing changes,
    // neither the material nor any reference.
    {
        LogCapture log;
        EXPECT_NE(zvResource::RESULT_OK, Reload("solid.materialc", "other_program.materialc"));
        EXPECT_NE(std::string::npos, log.m_Lines.find("names other programs")) << log.m_Lines;
    }
    EXPECT_EQ(1u, RefCount("/materials/solid.vpc"));
    EXPECT_EQ(0u, RefCount("/materials/other.vpc"));
    ASSERT_TRUE(zvRender::GetMaterialProgramConstant(material, zvHashString64("tint"), tint));
    EXPECT_FLOAT_EQ(0.75f, tint.m_Value.getX());

    // A program that no longer compiles keeps its old code; the material's program stays linked.
    zvGraphics::HVertexProgram vp = zvRender::GetMaterialVertexProgram(material);
    EXPECT_NE(zvResource::RESULT_OK, Reload("solid.vpc", "broken.vpc"));
    EXPECT_EQ(vp, zvRender::GetMaterialVertexProgram(material));
    // A good program reload relinks without a warning.
    {
        LogCapture log;
        EXPECT_EQ(zvResource::RESULT_OK, Reload("solid.vpc", "solid.vpc"));
        EXPECT_EQ(std::string::npos, log.m_Lines.find("Reloading the material failed")) << log.m_Lines;
    }
    zvResource::Release(m_Factory, resource);
}
