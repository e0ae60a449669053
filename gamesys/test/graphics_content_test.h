// A test fixture for the resource types that need a real device: an OpenGL window under a private Xvfb
// with a render context (RenderWindow), the typed-buffer context, and a resource factory over a private copy of one
// directory of the content built at build time (so tests can rewrite and reload its files), with every
// game resource type registered. A test class derives from it and calls SetUpContent from its SetUp.
#ifndef GAMESYS_TEST_GRAPHICS_CONTENT_TEST_H
#define GAMESYS_TEST_GRAPHICS_CONTENT_TEST_H

#include <dirent.h>
#include <string.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "gamesys/gamesys.h"
#include "gamesys/test/render_window.h"
#include "resource/resource.h"
#include "zvlib/test/test_util.h"
#include "zvsdk/zvlib/buffer.h"

namespace zvTest
{
    class GraphicsContentTest : public ::testing::Test
    {
    protected:
        // Copies every file of content_root/dir into a private directory served as "/dir/...".
        void SetUpContent(const char* content_root, const char* dir)
        {
            m_Name = dir;
            m_Window.Open(16);
            if (::testing::Test::HasFatalFailure())
                return;
            m_Graphics = m_Window.m_Graphics;
            m_Render = m_Window.m_Render;
            zvBuffer::NewContext();
            m_BufferContext = true;

            m_Dir.reset(new TempDir());
            mkdir((m_Dir->Path() + "/" + dir).c_str(), 0755);
            m_Source = std::string(content_root) + "/" + dir + "/";
            DIR* d = opendir(m_Source.c_str());
            ASSERT_TRUE(d != 0) << m_Source;
            while (dirent* entry = readdir(d))
                if (entry->d_name[0] != '.')
                    WriteFile(Path(entry->d_name), ReadFile(m_Source + entry->d_name));
            closedir(d);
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
            if (m_BufferContext)
                zvBuffer::DeleteContext();
            m_Window.Close();
        }

        // The private copy of a file of the directory.
        std::string Path(const std::string& name) { return m_Dir->Path() + "/" + m_Name + "/" + name; }
        // The built file, as it was before any test rewrote its copy.
        std::string Built(const std::string& name) { return ReadFile(m_Source + name); }

        uint32_t RefCount(const char* path)
        {
            zvResource::SResourceDescriptor* d = zvResource::FindByHash(m_Factory, zvHashString64(path));
            return d ? d->m_ReferenceCount : 0;
        }

        // Puts `bytes` in place of the file `target` and reloads it.
        zvResource::Result Reload(const std::string& target, const std::string& bytes)
        {
            WriteFile(Path(target), bytes);
            return zvResource::ReloadResource(m_Factory, ("/" + m_Name + "/" + target).c_str(), 0);
        }

        zvGameSystemTest::RenderWindow m_Window;
        std::unique_ptr<TempDir>       m_Dir;
        std::string                    m_Name;
        std::string                    m_Source;
        zvGraphics::HContext           m_Graphics = 0; // the window's
        zvRender::HRenderContext       m_Render = 0;   // the window's
        zvResource::HFactory           m_Factory = 0;
        bool                           m_BufferContext = false;
    };
}

#endif
