// Asynchronous texture uploads through the graphics worker, and deletion of textures that may still
// have uploads in flight.
//
// An upload takes a slot of a pool that lives for the process (grown by 64, never shrunk). The slot
// holds the texture, a copy of the parameters and a copy of the pixels, so the caller may free its
// pixels as soon as SetTextureAsync returns and may delete the texture at any time. The slot stays
// taken until its upload is done; its pixel buffer is reused by later uploads. m_AsyncMutex guards
// the slots and the pool and is never held during GL work.
#include <assert.h>
#include <stdlib.h>
#include <string.h>

#include "graphics/opengl/async/job_queue.h"
#include "graphics/opengl/graphics_opengl_private.h"
#include "zvlib/index_pool.h"
#include "zvlib/profile.h"
#include "zvsdk/zvlib/array.h"

namespace zvGraphics
{
    struct TextureParamsAsync
    {
        HTexture      m_Texture;
        TextureParams m_Params;          // m_Data points into m_Pixels (or is null)
        void*         m_Pixels;          // owned by the slot, reused
        uint32_t      m_PixelsCapacity;
    };

    static const uint32_t ASYNC_SLOT_INCREMENT = 64;

    static zvArray<TextureParamsAsync> g_TextureParamsAsyncArray;
    static zvIndexPool16               g_TextureParamsAsyncArrayIndices;
    static zvArray<HTexture>           g_PostDeleteTexturesArray; // main thread only

    static void OpenGLDoSetTextureAsync(void* context)
    {
        uint16_t index = (uint16_t)(uintptr_t)context;
        TextureParamsAsync slot;
        {
            zvMutex::ScopedLock lock(g_Context->m_AsyncMutex);
            slot = g_TextureParamsAsyncArray[index];
        }
        SetTexture(slot.m_Texture, slot.m_Params);
        // The main context sees the finished upload once the commands have reached the GPU.
        glFlush();
        {
            zvMutex::ScopedLock lock(g_Context->m_AsyncMutex);
            g_TextureParamsAsyncArrayIndices.Push(index);
        }
        __atomic_fetch_and(&slot.m_Texture->m_DataState, (uint16_t)~(1u << slot.m_Params.m_MipMap), __ATOMIC_SEQ_CST);
    }

    void OpenGLSetTextureAsync(HTexture texture, const TextureParams& params)
    {
        if (params.m_MipMap >= 16)
        {
            ZV_LOG_ERROR("SetTextureAsync: mip level %u cannot be tracked (levels 0 to 15)", params.m_MipMap);
            return;
        }
        __atomic_fetch_or(&texture->m_DataState, (uint16_t)(1u << params.m_MipMap), __ATOMIC_SEQ_CST);

        // What the caller says it owns: one image, or six faces of a cube map.
        uint32_t faces = texture->m_Type == TEXTURE_TYPE_CUBE_MAP ? 6 : 1;
        uint32_t bytes = params.m_Data ? params.m_DataSize * faces : 0;
        uint16_t index;
        {
            zvMutex::ScopedLock lock(g_Context->m_AsyncMutex);
            if (g_TextureParamsAsyncArrayIndices.Remaining() == 0)
            {
                uint32_t old_capacity = g_TextureParamsAsyncArrayIndices.Capacity();
                uint32_t capacity = old_capacity + ASYNC_SLOT_INCREMENT;
                assert(capacity <= 0xffff && "too many texture uploads in flight");
                g_TextureParamsAsyncArrayIndices.SetCapacity((uint16_t)capacity);
                g_TextureParamsAsyncArray.SetCapacity(capacity);
                g_TextureParamsAsyncArray.SetSize(capacity);
                for (uint32_t i = old_capacity; i < capacity; ++i)
                    g_TextureParamsAsyncArray[i] = TextureParamsAsync();
            }
            index = g_TextureParamsAsyncArrayIndices.Pop();
            TextureParamsAsync& slot = g_TextureParamsAsyncArray[index];
            if (slot.m_PixelsCapacity < bytes)
            {
                free(slot.m_Pixels);
                slot.m_Pixels = malloc(bytes);
                slot.m_PixelsCapacity = bytes;
            }
            if (bytes)
                memcpy(slot.m_Pixels, params.m_Data, bytes);
            slot.m_Texture = texture;
            slot.m_Params = params;
            slot.m_Params.m_Data = params.m_Data ? slot.m_Pixels : 0;
        }

        JobDesc job;
        job.m_Context = (void*)(uintptr_t)index;
        job.m_Func = OpenGLDoSetTextureAsync;
        job.m_FuncComplete = 0;
        JobQueuePush(job);
    }

    void OpenGLDoDeleteTexture(void* context)
    {
        Texture* texture = (Texture*)context;
        glDeleteTextures(1, &texture->m_Texture);
        ZV_CHECK_GL_ERROR;
        free(texture);
    }

    static void QueueDeleteTexture(HTexture texture)
    {
        JobDesc job;
        job.m_Context = texture;
        job.m_Func = OpenGLDoDeleteTexture;
        job.m_FuncComplete = 0;
        JobQueuePush(job);
    }

    // The deletion runs on the thread that uploads, after every upload of the texture: a texture with
    // uploads in flight waits on the deferred list, which every Flip retries.
    void OpenGLDeleteTexture(HTexture texture)
    {
        assert(texture && "texture");
        if (GetTextureStatusFlags(texture) == TEXTURE_STATUS_OK)
        {
            QueueDeleteTexture(texture);
            return;
        }
        if (g_PostDeleteTexturesArray.Full())
            g_PostDeleteTexturesArray.OffsetCapacity(64);
        g_PostDeleteTexturesArray.Push(texture);
    }

    void PostDeleteTextures(bool force_delete)
    {
        ZV_PROFILE("Graphics", "PostDeleteTextures");
        if (force_delete)
        {
            for (uint32_t i = 0; i < g_PostDeleteTexturesArray.Size(); ++i)
                OpenGLDoDeleteTexture(g_PostDeleteTexturesArray[i]);
            g_PostDeleteTexturesArray.SetSize(0);
            return;
        }
        uint32_t i = 0;
        while (i < g_PostDeleteTexturesArray.Size())
        {
            HTexture texture = g_PostDeleteTexturesArray[i];
            if (GetTextureStatusFlags(texture) != TEXTURE_STATUS_OK)
            {
                ++i;
                continue;
            }
            QueueDeleteTexture(texture);
            // The last entry moves into this place and is examined next.
            g_PostDeleteTexturesArray.EraseSwap(i);
        }
    }

    void ResetAsyncUploads()
    {
        if (!g_Context)
            return;
        zvMutex::ScopedLock lock(g_Context->m_AsyncMutex);
        for (uint32_t i = 0; i < g_TextureParamsAsyncArray.Size(); ++i)
        {
            free(g_TextureParamsAsyncArray[i].m_Pixels);
            g_TextureParamsAsyncArray[i].m_Pixels = 0;
            g_TextureParamsAsyncArray[i].m_PixelsCapacity = 0;
        }
        if (g_TextureParamsAsyncArrayIndices.Capacity() > 0)
            g_TextureParamsAsyncArrayIndices.Clear();
    }

    uint32_t GetAsyncUploadSlotCount()
    {
        zvMutex::ScopedLock lock(g_Context->m_AsyncMutex);
        return g_TextureParamsAsyncArrayIndices.Capacity();
    }

    uint32_t GetDeferredTextureCount()
    {
        return g_PostDeleteTexturesArray.Size();
    }

    HTexture GetDeferredTexture(uint32_t index)
    {
        return g_PostDeleteTexturesArray[index];
    }
}
