// Dynamic textures: pixels a script hands over, kept until the next render gives them to the owner's
// texture callbacks.
#include "gui/gui_private.h"

#include <stdlib.h>

namespace zvGui
{
    // The size check in 64 bits: in 32 bits 2^30 x 1 RGBA wraps to 0 bytes and an empty buffer would
    // pass, letting the upload read 4 GiB past it.
    static Result CheckImage(HScene scene, uint32_t width, uint32_t height, zvImage::Type type, uint32_t buffer_size)
    {
        uint32_t max_size = scene->m_Context->m_MaxTextureSize;
        uint32_t bpp = zvImage::BytesPerPixel(type);
        if (bpp == 0)
        {
            ZV_LOG_ERROR("Invalid image type %d", (int)type);
            return RESULT_INVAL_ERROR;
        }
        // Sizes come from scripts as signed numbers: a negative one arrives above 2^31.
        if (width == 0 || height == 0 || width > max_size || height > max_size)
        {
            ZV_LOG_ERROR("Invalid image size %ux%u (each side 1 to %u)", width, height, max_size);
            return RESULT_INVAL_ERROR;
        }
        uint64_t expected = (uint64_t)width * (uint64_t)height * bpp;
        if (expected != buffer_size)
        {
            ZV_LOG_ERROR("Invalid image buffer size. Expected %llu, got %u", (unsigned long long)expected, buffer_size);
            return RESULT_INVAL_ERROR;
        }
        return RESULT_OK;
    }

    bool CopyImageBufferFlipped(uint32_t width, uint32_t height, const uint8_t* buffer, uint32_t buffer_size,
                                zvImage::Type type, uint8_t* out)
    {
        uint64_t row = (uint64_t)width * (type == zvImage::TYPE_RGB ? 3 : (type == zvImage::TYPE_RGBA ? 4 : 1));
        if ((uint64_t)height * row != buffer_size)
        {
            ZV_LOG_ERROR("Invalid data size when flipping image buffer.");
            return false;
        }
        for (uint32_t y = 0; y < height; ++y)
            memcpy(out + (uint64_t)y * row, buffer + (uint64_t)(height - 1 - y) * row, (size_t)row);
        return true;
    }

    // Replaces the pending pixels; on a failed flip nothing is pending.
    static Result StorePixels(DynamicTexture* texture, uint32_t width, uint32_t height, zvImage::Type type, bool flip,
                              const void* buffer, uint32_t buffer_size)
    {
        free(texture->m_Buffer);
        texture->m_Buffer = 0;
        uint8_t* copy = (uint8_t*)malloc(buffer_size);
        if (!copy)
            return RESULT_OUT_OF_RESOURCES;
        if (flip)
        {
            if (!CopyImageBufferFlipped(width, height, (const uint8_t*)buffer, buffer_size, type, copy))
            {
                free(copy);
                return RESULT_DATA_ERROR;
            }
        }
        else
        {
            memcpy(copy, buffer, buffer_size);
        }
        texture->m_Buffer = copy;
        texture->m_Width = width;
        texture->m_Height = height;
        texture->m_Type = type;
        return RESULT_OK;
    }

    Result NewDynamicTexture(HScene scene, zvhash_t name, uint32_t width, uint32_t height, zvImage::Type type,
                             bool flip, const void* buffer, uint32_t buffer_size)
    {
        Result result = CheckImage(scene, width, height, type, buffer_size);
        if (result != RESULT_OK)
            return result;
        if (DynamicTexture* existing = scene->m_DynamicTextures.Get(name))
        {
            if (!existing->m_Deleted)
                return RESULT_TEXTURE_ALREADY_EXISTS;
            existing->m_Deleted = 0;
            return StorePixels(existing, width, height, type, flip, buffer, buffer_size);
        }
        if (scene->m_DynamicTextures.Full())
            return RESULT_OUT_OF_RESOURCES;
        DynamicTexture texture(0);
        result = StorePixels(&texture, width, height, type, flip, buffer, buffer_size);
        if (result != RESULT_OK)
            return result;
        scene->m_DynamicTextures.Put(name, texture);
        return RESULT_OK;
    }

    Result DeleteDynamicTexture(HScene scene, zvhash_t name)
    {
        DynamicTexture* texture = scene->m_DynamicTextures.Get(name);
        if (!texture)
            return RESULT_RESOURCE_NOT_FOUND;
        texture->m_Deleted = 1;
        free(texture->m_Buffer);
        texture->m_Buffer = 0;
        return RESULT_OK;
    }

    Result SetDynamicTextureData(HScene scene, zvhash_t name, uint32_t width, uint32_t height, zvImage::Type type,
                                 bool flip, const void* buffer, uint32_t buffer_size)
    {
        DynamicTexture* texture = scene->m_DynamicTextures.Get(name);
        if (!texture)
            return RESULT_RESOURCE_NOT_FOUND;
        if (texture->m_Deleted)
        {
            ZV_LOG_ERROR("Can't set texture data for deleted texture");
            return RESULT_INVAL_ERROR;
        }
        Result result = CheckImage(scene, width, height, type, buffer_size);
        if (result != RESULT_OK)
            return result;
        return StorePixels(texture, width, height, type, flip, buffer, buffer_size);
    }

    Result GetDynamicTextureData(HScene scene, zvhash_t name, uint32_t* width, uint32_t* height,
                                 zvImage::Type* type, const void** buffer)
    {
        DynamicTexture* texture = scene->m_DynamicTextures.Get(name);
        if (!texture)
            return RESULT_RESOURCE_NOT_FOUND;
        if (texture->m_Deleted)
        {
            ZV_LOG_ERROR("Can't get texture data for deleted texture");
            return RESULT_INVAL_ERROR;
        }
        if (!texture->m_Buffer)
        {
            ZV_LOG_ERROR("No texture data available for dynamic texture");
            return RESULT_DATA_ERROR;
        }
        *width = texture->m_Width;
        *height = texture->m_Height;
        *type = texture->m_Type;
        *buffer = texture->m_Buffer;
        return RESULT_OK;
    }

    struct UpdateDynamicTexturesParams
    {
        HScene                   m_Scene;
        void*                    m_Context;
        const RenderSceneParams* m_Params;
        uint32_t                 m_NewCount;
    };

    static void UpdateDynamicTexture(UpdateDynamicTexturesParams* update, const zvhash_t* key, DynamicTexture* texture)
    {
        HScene scene = update->m_Scene;
        const RenderSceneParams& params = *update->m_Params;
        if (texture->m_Deleted)
        {
            if (texture->m_Handle && params.m_DeleteTexture)
                params.m_DeleteTexture(scene, texture->m_Handle, update->m_Context);
            texture->m_Handle = 0;
            if (scene->m_DeletedDynamicTextures.Full())
                scene->m_DeletedDynamicTextures.OffsetCapacity(16);
            scene->m_DeletedDynamicTextures.Push(*key);
            return;
        }
        if (!texture->m_Buffer)
            return;
        if (!texture->m_Handle)
        {
            if (params.m_NewTexture)
            {
                texture->m_Handle = params.m_NewTexture(scene, texture->m_Width, texture->m_Height, texture->m_Type,
                                                        texture->m_Buffer, update->m_Context);
                update->m_NewCount++;
            }
        }
        else if (params.m_SetTextureData)
        {
            params.m_SetTextureData(scene, texture->m_Handle, texture->m_Width, texture->m_Height, texture->m_Type,
                                    texture->m_Buffer, update->m_Context);
        }
        free(texture->m_Buffer);
        texture->m_Buffer = 0;
    }

    void UpdateDynamicTextures(HScene scene, const RenderSceneParams& params, void* context)
    {
        scene->m_DeletedDynamicTextures.SetSize(0);
        UpdateDynamicTexturesParams update = { scene, context, &params, 0 };
        scene->m_DynamicTextures.Iterate(UpdateDynamicTexture, &update);
        if (update.m_NewCount == 0)
            return;
        for (uint32_t i = 0; i < scene->m_Nodes.Size(); ++i)
        {
            Node& n = scene->m_Nodes[i].m_Node;
            if (scene->m_Nodes[i].m_Index == INVALID_INDEX)
                continue;
            if (DynamicTexture* texture = scene->m_DynamicTextures.Get(n.m_TextureHash))
            {
                n.m_Texture = texture->m_Handle;
                n.m_TextureType = NODE_TEXTURE_TYPE_DYNAMIC;
            }
        }
    }

    void DeferredDeleteDynamicTextures(HScene scene, const RenderSceneParams& params, void* context)
    {
        (void)params;
        (void)context;
        for (uint32_t d = 0; d < scene->m_DeletedDynamicTextures.Size(); ++d)
        {
            zvhash_t name = scene->m_DeletedDynamicTextures[d];
            scene->m_DynamicTextures.Erase(name);
            for (uint32_t i = 0; i < scene->m_Nodes.Size(); ++i)
            {
                Node& n = scene->m_Nodes[i].m_Node;
                if (scene->m_Nodes[i].m_Index != INVALID_INDEX && n.m_TextureHash == name)
                {
                    n.m_Texture = 0;
                    n.m_TextureType = NODE_TEXTURE_TYPE_NONE;
                }
            }
        }
    }

    static void FreePixels(void*, const zvhash_t*, DynamicTexture* texture)
    {
        free(texture->m_Buffer);
        texture->m_Buffer = 0;
    }

    void FreeDynamicTextures(HScene scene)
    {
        scene->m_DynamicTextures.Iterate(FreePixels, (void*)0);
    }

    struct ReleaseHandlesParams
    {
        HScene        m_Scene;
        DeleteTexture m_DeleteTexture;
        void*         m_Context;
    };

    static void ReleaseHandle(ReleaseHandlesParams* params, const zvhash_t*, DynamicTexture* texture)
    {
        if (texture->m_Handle)
            params->m_DeleteTexture(params->m_Scene, texture->m_Handle, params->m_Context);
        texture->m_Handle = 0;
    }

    void ReleaseDynamicTextureHandles(HScene scene, DeleteTexture delete_texture, void* context)
    {
        ReleaseHandlesParams params = { scene, delete_texture, context };
        scene->m_DynamicTextures.Iterate(ReleaseHandle, &params);
        // Nodes bound to them draw untextured until the textures are made again.
        for (uint32_t i = 0; i < scene->m_Nodes.Size(); ++i)
        {
            Node& n = scene->m_Nodes[i].m_Node;
            if (n.m_TextureType == NODE_TEXTURE_TYPE_DYNAMIC)
                n.m_Texture = 0;
        }
    }
}
