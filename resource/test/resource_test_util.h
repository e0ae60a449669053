// Shared by the resource tests: a scratch directory of resource files, and "text" resource types whose
// objects hold a copy of their file's bytes and count every callback.
#ifndef RESOURCE_TEST_RESOURCE_TEST_UTIL_H
#define RESOURCE_TEST_RESOURCE_TEST_UTIL_H

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "resource/resource.h"
#include "zvlib/test/expect_assert.h"
#include "zvlib/test/log_capture.h"
#include "zvsdk/zvlib/log.h"

namespace zvResourceTest
{
    // A fresh directory under /tmp, removed with everything in it when the object goes.
    class TempDir
    {
    public:
        TempDir()
        {
            char path[] = "/tmp/zv_resource_XXXXXX";
            m_Path = mkdtemp(path);
        }
        ~TempDir() { Run("rm -rf '" + m_Path + "'"); }

        const std::string& Path() const { return m_Path; }

        // Writes a file at the relative path, making its directories.
        void Write(const std::string& relative, const std::string& content) const
        {
            std::string full = m_Path + "/" + relative;
            for (size_t slash = m_Path.size() + 1; (slash = full.find('/', slash)) != std::string::npos; ++slash)
                mkdir(full.substr(0, slash).c_str(), 0755);
            FILE* file = fopen(full.c_str(), "wb");
            ASSERT_TRUE(file) << full;
            fwrite(content.data(), 1, content.size(), file);
            fclose(file);
        }

        void Remove(const std::string& relative) const { unlink((m_Path + "/" + relative).c_str()); }

        static int Run(const std::string& command)
        {
            int status = system(command.c_str());
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }

    private:
        std::string m_Path;
    };

    // The object a text type creates.
    struct TextResource
    {
        std::string m_Text;
        int         m_Version; // raised by every recreate
    };

    // Counts and hooks of one text type; its address is the type's context.
    struct TextType
    {
        TextType()
        : m_Preloads(0), m_Creates(0), m_PostCreates(0), m_Destroys(0), m_Recreates(0), m_PostCreatePending(0)
        , m_PostCreateResult(zvResource::RESULT_OK), m_CreateResult(zvResource::RESULT_OK)
        {
        }

        std::atomic<int>   m_Preloads;
        std::atomic<int>   m_Creates;
        std::atomic<int>   m_PostCreates;
        std::atomic<int>   m_Destroys;
        std::atomic<int>   m_Recreates;
        int                m_PostCreatePending; // post-create answers RESULT_PENDING this many times first
        zvResource::Result m_PostCreateResult;
        zvResource::Result m_CreateResult;
        // Runs inside create, before the object is made (nested gets).
        std::function<void(const zvResource::ResourceCreateParams&)> m_OnCreate;
        // Runs inside preload (on the loader thread for preloaders).
        std::function<zvResource::Result(const zvResource::ResourcePreloadParams&)> m_OnPreload;
    };

    inline zvResource::Result TextPreload(const zvResource::ResourcePreloadParams& params)
    {
        TextType* type = (TextType*)params.m_Context;
        ++type->m_Preloads;
        return type->m_OnPreload ? type->m_OnPreload(params) : zvResource::RESULT_OK;
    }

    inline zvResource::Result TextCreate(const zvResource::ResourceCreateParams& params)
    {
        TextType* type = (TextType*)params.m_Context;
        ++type->m_Creates;
        // Copied first: a nested get in m_OnCreate loads into the same shared buffer.
        std::string bytes((const char*)params.m_Buffer, params.m_BufferSize);
        if (type->m_OnCreate)
            type->m_OnCreate(params);
        if (type->m_CreateResult != zvResource::RESULT_OK)
            return type->m_CreateResult;
        TextResource* text = new TextResource();
        text->m_Text = bytes;
        text->m_Version = 0;
        params.m_Resource->m_Resource = text;
        return zvResource::RESULT_OK;
    }

    inline zvResource::Result TextPostCreate(const zvResource::ResourcePostCreateParams& params)
    {
        TextType* type = (TextType*)params.m_Context;
        ++type->m_PostCreates;
        if (type->m_PostCreatePending > 0)
        {
            --type->m_PostCreatePending;
            return zvResource::RESULT_PENDING;
        }
        return type->m_PostCreateResult;
    }

    inline zvResource::Result TextDestroy(const zvResource::ResourceDestroyParams& params)
    {
        TextType* type = (TextType*)params.m_Context;
        ++type->m_Destroys;
        delete (TextResource*)params.m_Resource->m_Resource;
        return zvResource::RESULT_OK;
    }

    inline zvResource::Result TextRecreate(const zvResource::ResourceRecreateParams& params)
    {
        TextType* type = (TextType*)params.m_Context;
        ++type->m_Recreates;
        TextResource* text = (TextResource*)params.m_Resource->m_Resource;
        if (params.m_Buffer)
            text->m_Text.assign((const char*)params.m_Buffer, params.m_BufferSize);
        else
            text->m_Text = (const char*)params.m_Message;
        ++text->m_Version;
        return zvResource::RESULT_OK;
    }

    // Registers a text type for the extension with every callback (post-create and recreate optional).
    inline zvResource::Result RegisterText(zvResource::HFactory factory, const char* extension, TextType* type,
                                           bool post_create = false, bool recreate = true)
    {
        return zvResource::RegisterType(factory, extension, type, TextPreload, TextCreate,
                                        post_create ? TextPostCreate : 0, TextDestroy,
                                        recreate ? TextRecreate : 0);
    }

    inline const std::string& Text(void* resource)
    {
        return ((TextResource*)resource)->m_Text;
    }

    // Logging only happens in debug mode; the capture sees every line of the test.
    struct DebugLog : LogCapture
    {
        DebugLog() { zvLib::SetDebugMode(true); }
    };
}

#endif
