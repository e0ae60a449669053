// Shared by the resource tests: a scratch directory of resource files, and "text" resource types whose
// objects hold a copy of their file's bytes and count every callback.
#ifndef RESOURCE_TEST_RESOURCE_TEST_UTIL_H
#define RESOURCE_TEST_RESOURCE_TEST_UTIL_H

#include <string.h>

#include <atomic>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "resource/resource.h"
#include "zvlib/test/expect_assert.h"
#include "zvlib/test/log_capture.h"
#include "zvlib/test/test_util.h"
#include "zvsdk/zvlib/log.h"

namespace zvResourceTest
{
    using zvTest::TempDir;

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
