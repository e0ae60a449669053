// The "resource" Lua module: replaces the content of loaded resources (raw bytes, textures, buffers),
// reads files into buffers, shares buffer resources with scripts, and drives live update stores of
// resources, manifests and archives. Stores run on the live update thread and call back here, on the
// main thread, inside zvLiveUpdate::Update.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "gamesys/gamesys_private.h"
#include "gamesys/proto/buffer_desc_rsf.h"
#include "gamesys/resources/res_buffer.h"
#include "gamesys/scripts/script_buffer.h"
#include "graphics/graphics.h"
#include "liveupdate/liveupdate.h"
#include "zvsdk/script/script.h"
#include "zvsdk/zvlib/log.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace zvGameSystem
{
    struct ResourceModule
    {
        zvResource::HFactory m_Factory;
    };
    static ResourceModule g_ResourceModule = {0};

    // The handle scripts get for the current manifest; stores always work on the current one.
    static const uint32_t CURRENT_MANIFEST = 0x0ac83fcc;

    static int ReportPathError(lua_State* L, zvResource::Result result, zvhash_t path_hash)
    {
        const char* format;
        if (result == zvResource::RESULT_NOT_SUPPORTED)
            format = "The resource type does not support this operation (%d): %llu, %s";
        else if (result == zvResource::RESULT_RESOURCE_NOT_FOUND)
            format = "The resource was not found (%d): %llu, %s";
        else
            format = "The resource was not updated (%d): %llu, %s";
        const char* path = (const char*)zvHashReverse64(path_hash, 0);
        char text[256];
        snprintf(text, sizeof(text), format, (int)result, (unsigned long long)path_hash, path ? path : "<unknown>");
        return LuaError(L, "%s", text);
    }

    // ---- content replacement ----

    static int Resource_Set(lua_State* L)
    {
        zvhash_t path_hash = zvScript::CheckHashOrString(L, 1);
        zvScript::LuaHBuffer* lb = zvScript::CheckBuffer(L, 2);
        void* bytes = 0;
        uint32_t size = 0;
        zvBuffer::GetBytes(zvScript::GetBuffer(lb), &bytes, &size);
        // The factory takes no empty content.
        if (size == 0)
            return LuaError(L, "resource.set: The buffer holds no bytes");
        zvResource::Result r = zvResource::SetResource(g_ResourceModule.m_Factory, path_hash, bytes, size);
        if (r != zvResource::RESULT_OK)
            return ReportPathError(L, r, path_hash);
        return 0;
    }

    static int Resource_Load(lua_State* L)
    {
        const char* path = luaL_checkstring(L, 1);
        void* bytes = 0;
        uint32_t size = 0;
        zvResource::Result r = zvResource::GetRaw(g_ResourceModule.m_Factory, path, &bytes, &size);
        if (r != zvResource::RESULT_OK)
            return ReportPathError(L, r, zvHashString64(path));
        zvBuffer::StreamDeclaration decl;
        memset(&decl, 0, sizeof(decl));
        decl.m_Name = zvHashString64("data");
        decl.m_Type = zvBuffer::VALUE_TYPE_UINT8;
        decl.m_Count = 1;
        zvBuffer::HBuffer buffer = 0;
        zvBuffer::Result br = zvBuffer::Create(size, &decl, 1, &buffer);
        if (br != zvBuffer::RESULT_OK)
        {
            free(bytes);
            return LuaError(L, "resource.load: Failed creating buffer: %s", zvBuffer::GetResultString(br));
        }
        void* data = 0;
        uint32_t data_size = 0;
        zvBuffer::GetBytes(buffer, &data, &data_size);
        memcpy(data, bytes, size);
        free(bytes);
        zvScript::LuaHBuffer lb;
        lb.m_Buffer = buffer;
        lb.m_Owner = zvScript::OWNER_LUA;
        zvScript::PushBuffer(L, lb);
        return 1;
    }

    static lua_Integer CheckTableNumber(lua_State* L, int index, const char* name)
    {
        lua_getfield(L, index, name);
        if (lua_type(L, -1) != LUA_TNUMBER)
        {
            char text[256];
            snprintf(text, sizeof(text), "Wrong type for table attribute '%s'. Expected number, got %s", name,
                     luaL_typename(L, -1));
            LuaError(L, "%s", text);
        }
        lua_Integer value = lua_tointeger(L, -1);
        lua_pop(L, 1);
        return value;
    }

    // The script's texture format to the stored one; false for a format scripts cannot set.
    static bool ToStoredFormat(lua_Integer format, zvGraphics::TextureImage::TextureFormat* out)
    {
        using namespace zvGraphics;
        switch (format)
        {
        case TEXTURE_FORMAT_LUMINANCE: *out = TextureImage::TEXTURE_FORMAT_LUMINANCE; return true;
        case TEXTURE_FORMAT_RGB: *out = TextureImage::TEXTURE_FORMAT_RGB; return true;
        case TEXTURE_FORMAT_RGBA: *out = TextureImage::TEXTURE_FORMAT_RGBA; return true;
        case TEXTURE_FORMAT_RGB_PVRTC_2BPPV1: *out = TextureImage::TEXTURE_FORMAT_RGB_PVRTC_2BPPV1; return true;
        case TEXTURE_FORMAT_RGB_PVRTC_4BPPV1: *out = TextureImage::TEXTURE_FORMAT_RGB_PVRTC_4BPPV1; return true;
        case TEXTURE_FORMAT_RGBA_PVRTC_2BPPV1: *out = TextureImage::TEXTURE_FORMAT_RGBA_PVRTC_2BPPV1; return true;
        case TEXTURE_FORMAT_RGBA_PVRTC_4BPPV1: *out = TextureImage::TEXTURE_FORMAT_RGBA_PVRTC_4BPPV1; return true;
        case TEXTURE_FORMAT_RGB_ETC1: *out = TextureImage::TEXTURE_FORMAT_RGB_ETC1; return true;
        default: return false;
        }
    }

    // The bytes one face of w x h texels of a format takes (PVRTC at least 8 x 8, ETC1 in 4 x 4 blocks).
    static uint64_t FaceBytes(zvGraphics::TextureFormat format, uint64_t w, uint64_t h)
    {
        uint64_t bpp = zvGraphics::GetTextureFormatBitsPerPixel(format);
        if (format >= zvGraphics::TEXTURE_FORMAT_RGB_PVRTC_2BPPV1 && format <= zvGraphics::TEXTURE_FORMAT_RGBA_PVRTC_4BPPV1)
            return (w < 8 ? 8 : w) * (h < 8 ? 8 : h) * bpp / 8;
        if (format == zvGraphics::TEXTURE_FORMAT_RGB_ETC1)
            return ((w + 3) / 4) * ((h + 3) / 4) * 16 * bpp / 8;
        return w * h * bpp / 8;
    }

    static int Resource_SetTexture(lua_State* L)
    {
        zvhash_t path_hash = zvScript::CheckHashOrString(L, 1);
        luaL_checktype(L, 2, LUA_TTABLE);
        lua_Integer type = CheckTableNumber(L, 2, "type");
        lua_Integer width = CheckTableNumber(L, 2, "width");
        lua_Integer height = CheckTableNumber(L, 2, "height");
        lua_Integer format = CheckTableNumber(L, 2, "format");
        zvScript::LuaHBuffer* lb = zvScript::CheckBuffer(L, 3);

        if (type != zvGraphics::TEXTURE_TYPE_2D && type != zvGraphics::TEXTURE_TYPE_CUBE_MAP)
            return LuaError(L, "resource.set_texture: Unsupported texture type: %d", (int)type);
        zvGraphics::TextureImage::TextureFormat stored;
        if (!ToStoredFormat(format, &stored))
            return LuaError(L, "resource.set_texture: Unsupported texture format: %d", (int)format);
        if (width < 1 || height < 1 || width > 0xffff || height > 0xffff)
            return LuaError(L, "resource.set_texture: Invalid texture size: %lld x %lld", (long long)width,
                              (long long)height);
        void* bytes = 0;
        uint32_t size = 0;
        zvBuffer::GetBytes(zvScript::GetBuffer(lb), &bytes, &size);
        uint64_t faces = type == zvGraphics::TEXTURE_TYPE_CUBE_MAP ? 6 : 1;
        uint64_t needed = FaceBytes((zvGraphics::TextureFormat)format, (uint64_t)width, (uint64_t)height) * faces;
        // The upload reads width x height texels from the buffer: a shorter one would be read past its end.
        if (size < needed)
            return LuaError(L, "resource.set_texture: The buffer holds %u bytes, but %lld x %lld texels of format "
                                 "%d need %llu", size, (long long)width, (long long)height, (int)format,
                              (unsigned long long)needed);

        // Only a texture takes a texture image: any other type would read it as its own message.
        zvResource::SResourceDescriptor* desc = zvResource::FindByHash(g_ResourceModule.m_Factory, path_hash);
        zvResource::ResourceType texture_type = 0;
        if (desc && (zvResource::GetTypeFromExtension(g_ResourceModule.m_Factory, "texturec", &texture_type) !=
                         zvResource::RESULT_OK ||
                     (zvResource::ResourceType)desc->m_ResourceType != texture_type))
            return ReportPathError(L, zvResource::RESULT_NOT_SUPPORTED, path_hash);

        uint32_t mip_offset = 0, mip_size = size;
        zvGraphics::TextureImage::Image image;
        memset(&image, 0, sizeof(image));
        image.m_Width = image.m_OriginalWidth = (uint32_t)width;
        image.m_Height = image.m_OriginalHeight = (uint32_t)height;
        image.m_Format = stored;
        image.m_MipMapOffset.m_Data = &mip_offset;
        image.m_MipMapOffset.m_Count = 1;
        image.m_MipMapSize.m_Data = &mip_size;
        image.m_MipMapSize.m_Count = 1;
        image.m_Data.m_Data = (uint8_t*)bytes;
        image.m_Data.m_Count = size;
        image.m_CompressionType = zvGraphics::TextureImage::COMPRESSION_TYPE_DEFAULT;
        zvGraphics::TextureImage message;
        memset(&message, 0, sizeof(message));
        message.m_Alternatives.m_Data = &image;
        message.m_Alternatives.m_Count = 1;
        message.m_Type = type == zvGraphics::TEXTURE_TYPE_2D ? zvGraphics::TextureImage::TYPE_2D
                                                             : zvGraphics::TextureImage::TYPE_CUBEMAP;
        message.m_Count = 1;
        zvResource::Result r = zvResource::SetResource(g_ResourceModule.m_Factory, path_hash, &message);
        if (r != zvResource::RESULT_OK)
            return ReportPathError(L, r, path_hash);
        return 0;
    }

    // ---- buffer resources ----

    static BufferResource* CheckBufferResource(lua_State* L, zvhash_t path_hash)
    {
        zvResource::SResourceDescriptor* desc = zvResource::FindByHash(g_ResourceModule.m_Factory, path_hash);
        if (!desc)
            LuaError(L, "Could not get buffer resource: %s", zvHashReverseSafe64(path_hash));
        zvResource::ResourceType buffer_type = 0;
        if (zvResource::GetTypeFromExtension(g_ResourceModule.m_Factory, "bufferc", &buffer_type) !=
                zvResource::RESULT_OK ||
            (zvResource::ResourceType)desc->m_ResourceType != buffer_type)
            LuaError(L, "Resource %s is not of bufferc type.", zvHashReverseSafe64(path_hash));
        return (BufferResource*)desc->m_Resource;
    }

    static int Resource_GetBuffer(lua_State* L)
    {
        zvhash_t path_hash = zvScript::CheckHashOrString(L, 1);
        BufferResource* resource = CheckBufferResource(L, path_hash);
        zvResource::IncRef(g_ResourceModule.m_Factory, resource);
        zvScript::LuaHBuffer lb;
        lb.m_BufferRes = resource;
        lb.m_Owner = zvScript::OWNER_RES;
        zvScript::PushBuffer(L, lb);
        return 1;
    }

    static int Resource_SetBuffer(lua_State* L)
    {
        zvhash_t path_hash = zvScript::CheckHashOrString(L, 1);
        BufferResource* resource = CheckBufferResource(L, path_hash);
        zvScript::LuaHBuffer* lb = zvScript::CheckBuffer(L, 2);
        zvBuffer::HBuffer src = zvScript::GetBuffer(lb);
        zvBuffer::HBuffer dst = resource->m_Buffer;
        uint32_t dst_count = 0, src_count = 0;
        zvBuffer::Result r = zvBuffer::GetCount(dst, &dst_count);
        if (r != zvBuffer::RESULT_OK)
            return LuaError(L, "Unable to get buffer size for %s: %s (%d).", zvHashReverseSafe64(path_hash),
                              zvBuffer::GetResultString(r), r);
        r = zvBuffer::GetCount(src, &src_count);
        if (r != zvBuffer::RESULT_OK)
            return LuaError(L, "Unable to get buffer size for source buffer: %s (%d).", zvBuffer::GetResultString(r), r);
        if (src == dst)
            return 0;

        zvBuffer::HBuffer target = dst;
        zvBuffer::HBuffer fresh = 0;
        if (src_count != dst_count)
        {
            const zvBufferRSF::BufferDesc* desc = resource->m_BufferRSF;
            zvBuffer::StreamDeclaration decls[255];
            uint32_t n = desc->m_Streams.m_Count;  // 1 to 255: the resource was built from it
            for (uint32_t i = 0; i < n; ++i)
            {
                memset(&decls[i], 0, sizeof(decls[i]));
                decls[i].m_Name = zvHashString64(desc->m_Streams.m_Data[i].m_Name);
                decls[i].m_Type = (zvBuffer::ValueType)desc->m_Streams.m_Data[i].m_ValueType;
                decls[i].m_Count = (uint8_t)desc->m_Streams.m_Data[i].m_ValueCount;
            }
            r = zvBuffer::Create(src_count, decls, (uint8_t)n, &fresh);
            if (r != zvBuffer::RESULT_OK)
                return LuaError(L, "Unable to create copy buffer: %s (%d).", zvBuffer::GetResultString(r), r);
            target = fresh;
        }
        r = zvBuffer::Copy(target, src);
        if (r != zvBuffer::RESULT_OK)
        {
            zvBuffer::Destroy(fresh);
            return LuaError(L, "Could not copy data from buffer: %s (%d).", zvBuffer::GetResultString(r), r);
        }
        if (fresh)
        {
            zvBuffer::Destroy(resource->m_Buffer);
            resource->m_Buffer = fresh;
            resource->m_ElementCount = src_count;
        }
        return 0;
    }

    // ---- live update ----

    static int Resource_GetCurrentManifest(lua_State* L)
    {
        lua_pushnumber(L, CURRENT_MANIFEST);
        return 1;
    }

    static int Resource_IsUsingLiveUpdateData(lua_State* L)
    {
        lua_pushboolean(L, zvLiveUpdate::GetLiveupdateType() != -1);
        return 1;
    }

    struct StoreResourceRecord
    {
        zvScript::LuaCallbackInfo* m_Callback;
        int                        m_DataRef;
        int                        m_DigestRef;
        const char*                m_Digest;    // kept alive by m_DigestRef
        zvResourceArchive::LiveUpdateResource m_Resource;
    };

    struct StoreArchiveRecord
    {
        zvScript::LuaCallbackInfo* m_Callback;
        char*                      m_Path;
    };

    struct CallbackArgs
    {
        const char* m_Text;   // or null
        bool        m_HasBool;
        bool        m_Bool;
        int         m_Number;
    };

    static void PushCallbackArgs(lua_State* L, void* context)
    {
        CallbackArgs* args = (CallbackArgs*)context;
        if (args->m_Text)
            lua_pushstring(L, args->m_Text);
        if (args->m_HasBool)
            lua_pushboolean(L, args->m_Bool);
        else
            lua_pushinteger(L, args->m_Number);
    }

    // Whether the script instance the binding was made in still exists: its context table is still the
    // table that holds the binding's self, and that self answers that it is valid. A deleted instance has
    // released its context table.
    static bool CallbackInstanceExists(zvScript::LuaCallbackInfo* cbk)
    {
        lua_State* L = zvScript::GetCallbackLuaContext(cbk);
        int top = lua_gettop(L);
        bool exists = false;
        lua_rawgeti(L, LUA_REGISTRYINDEX, cbk->m_ContextTableRef);
        if (lua_istable(L, -1))
        {
            lua_rawgeti(L, -1, cbk->m_Self);
            if (!lua_isnil(L, -1) && luaL_callmeta(L, -1, "__is_valid"))
                exists = lua_toboolean(L, -1) != 0;
        }
        lua_settop(L, top);
        return exists;
    }

    // Calls the bound function with self and the arguments; a binding whose instance is gone is skipped
    // silently: the store's result has nobody left to tell.
    static void RunCallback(zvScript::LuaCallbackInfo* cbk, CallbackArgs* args)
    {
        if (!zvScript::IsCallbackValid(cbk) || !CallbackInstanceExists(cbk))
            return;
        lua_State* L = zvScript::GetCallbackLuaContext(cbk);
        int top = lua_gettop(L);
        if (!zvScript::SetupCallback(cbk))
        {
            ZV_LOG_ERROR("Failed to setup callback");
            lua_settop(L, top);
            return;
        }
        int nargs = 1 + (args->m_Text ? 1 : 0) + 1;
        PushCallbackArgs(L, args);
        zvScript::PCall(L, nargs, 0);
        zvScript::TeardownCallback(cbk);
        lua_settop(L, top);
    }

    // Stores queued with the live update worker and not yet called back, so that those still queued when
    // the scripts end (shutdown, reboot: live update drops them without a callback) are freed with the
    // module. Few at a time: a list searched linearly.
    struct PendingStore
    {
        void* m_Record;
        bool  m_Archive;
    };
    static zvArray<PendingStore> g_PendingStores;

    static void AddPendingStore(void* record, bool archive)
    {
        if (g_PendingStores.Full())
            g_PendingStores.OffsetCapacity(16);
        PendingStore pending = {record, archive};
        g_PendingStores.Push(pending);
    }

    // False when the record is not pending (already freed with the module): its callback must not run.
    static bool TakePendingStore(void* record)
    {
        for (uint32_t i = 0; i < g_PendingStores.Size(); ++i)
        {
            if (g_PendingStores[i].m_Record == record)
            {
                g_PendingStores.EraseSwap(i);
                return true;
            }
        }
        return false;
    }

    static void FreeStoreResource(StoreResourceRecord* record)
    {
        lua_State* L = zvScript::GetCallbackLuaContext(record->m_Callback);
        zvScript::Unref(L, LUA_REGISTRYINDEX, record->m_DataRef);
        zvScript::Unref(L, LUA_REGISTRYINDEX, record->m_DigestRef);
        zvScript::DestroyCallback(record->m_Callback);
        delete record;
    }

    static void FinishStoreResource(StoreResourceRecord* record, bool ok)
    {
        CallbackArgs args = {record->m_Digest, true, ok, 0};
        RunCallback(record->m_Callback, &args);
        FreeStoreResource(record);
    }

    static void StoreResourceDone(bool ok, void* data)
    {
        if (TakePendingStore(data))
            FinishStoreResource((StoreResourceRecord*)data, ok);
    }

    static int Resource_StoreResource(lua_State* L)
    {
        zvResource::Manifest* manifest = zvLiveUpdate::GetCurrentManifest();
        if (!manifest)
            return LuaError(L, "The manifest identifier does not exist");
        size_t data_length = 0, digest_length = 0;
        const char* data = luaL_checklstring(L, 2, &data_length);
        const char* digest = luaL_checklstring(L, 3, &digest_length);
        luaL_checktype(L, 4, LUA_TFUNCTION);
        zvScript::LuaCallbackInfo* cbk = zvScript::CreateCallback(L, 4);
        if (!cbk)
            return LuaError(L, "Failed to create callback");

        StoreResourceRecord* record = new StoreResourceRecord;
        record->m_Callback = cbk;
        lua_pushvalue(L, 2);
        record->m_DataRef = zvScript::Ref(L, LUA_REGISTRYINDEX);
        lua_pushvalue(L, 3);
        record->m_DigestRef = zvScript::Ref(L, LUA_REGISTRYINDEX);
        record->m_Digest = digest;
        if (data_length >= zvResourceArchive::LIVEUPDATE_RESOURCE_HEADER_SIZE)
            record->m_Resource.Set((const uint8_t*)data, data_length);
        else
            ZV_LOG_ERROR("The liveupdate resource could not be verified, header information is missing for resource: %s",
                         digest);

        zvLiveUpdate::Result r = zvLiveUpdate::StoreResourceAsync(manifest, digest, (uint32_t)digest_length,
                                                                  &record->m_Resource, StoreResourceDone, record);
        if (r == zvLiveUpdate::RESULT_OK)
            AddPendingStore(record, false);
        else
        {
            if (r == zvLiveUpdate::RESULT_INVALID_RESOURCE)
                ZV_LOG_ERROR("Verification of liveupdate resource failed for expected hash for resource: %s", digest);
            else if (r == zvLiveUpdate::RESULT_MEM_ERROR)
                ZV_LOG_ERROR("Verification of liveupdate resource failed, missing manifest/data for resource: %s", digest);
            else if (r == zvLiveUpdate::RESULT_INVALID_HEADER)
                ZV_LOG_ERROR("The liveupdate resource could not be verified, header information is missing for "
                             "resource: %s", digest);
            FinishStoreResource(record, false);
        }
        return 0;
    }

    static int Resource_StoreManifest(lua_State* L)
    {
        size_t length = 0;
        const char* data = luaL_checklstring(L, 1, &length);
        luaL_checktype(L, 2, LUA_TFUNCTION);
        zvScript::LuaCallbackInfo* cbk = zvScript::CreateCallback(L, 2);
        if (!cbk)
            return LuaError(L, "Failed to create callback");

        // The parser takes writable bytes; a Lua string is not.
        uint8_t* copy = (uint8_t*)malloc(length ? length : 1);
        memcpy(copy, data, length);
        zvResource::Manifest* manifest = (zvResource::Manifest*)calloc(1, sizeof(zvResource::Manifest));
        zvLiveUpdate::Result r = zvLiveUpdate::ParseManifestBin(copy, (uint32_t)length, manifest);
        if (r != zvLiveUpdate::RESULT_OK)
            ZV_LOG_ERROR("Failed to parse manifest, result: %i", (int)r);
        if (r == zvLiveUpdate::RESULT_OK)
        {
            r = zvLiveUpdate::VerifyManifest(manifest);
            if (r == zvLiveUpdate::RESULT_SCHEME_MISMATCH)
                ZV_LOG_WARNING("Scheme mismatch, manifest storage is only supported for bundled package. Manifest was "
                               "not stored.");
            else if (r != zvLiveUpdate::RESULT_OK)
                ZV_LOG_ERROR("Manifest verification failed. Manifest was not stored.");
        }
        if (r == zvLiveUpdate::RESULT_OK)
        {
            r = zvLiveUpdate::VerifyManifestReferences(manifest);
            if (r != zvLiveUpdate::RESULT_OK)
                ZV_LOG_ERROR("Manifest references non existing resources. Manifest was not stored.");
        }
        if (r == zvLiveUpdate::RESULT_OK)
            r = zvLiveUpdate::StoreManifest(manifest);
        zvResource::DeleteManifest(manifest);
        free(copy);

        CallbackArgs args = {0, false, false, (int)r};
        RunCallback(cbk, &args);
        zvScript::DestroyCallback(cbk);
        return 0;
    }

    static void FreeStoreArchive(StoreArchiveRecord* record)
    {
        zvScript::DestroyCallback(record->m_Callback);
        free(record->m_Path);
        delete record;
    }

    static void FinishStoreArchive(StoreArchiveRecord* record, bool ok)
    {
        CallbackArgs args = {record->m_Path, true, ok, 0};
        RunCallback(record->m_Callback, &args);
        FreeStoreArchive(record);
    }

    static void StoreArchiveDone(bool ok, void* data)
    {
        if (TakePendingStore(data))
            FinishStoreArchive((StoreArchiveRecord*)data, ok);
    }

    static int Resource_StoreArchive(lua_State* L)
    {
        const char* path = luaL_checkstring(L, 1);
        luaL_checktype(L, 2, LUA_TFUNCTION);
        zvScript::LuaCallbackInfo* cbk = zvScript::CreateCallback(L, 2);
        if (!cbk)
            return LuaError(L, "Failed to create callback");
        StoreArchiveRecord* record = new StoreArchiveRecord;
        record->m_Callback = cbk;
        record->m_Path = strdup(path);
        zvLiveUpdate::Result r = zvLiveUpdate::StoreArchiveAsync(record->m_Path, StoreArchiveDone, record);
        if (r == zvLiveUpdate::RESULT_OK)
            AddPendingStore(record, true);
        else
        {
            ZV_LOG_ERROR("Failed to store archive: %d", (int)r);
            FinishStoreArchive(record, false);
        }
        return 0;
    }

    static const luaL_Reg RESOURCE_FUNCTIONS[] = {
        {"set", Resource_Set},
        {"load", Resource_Load},
        {"set_texture", Resource_SetTexture},
        {"get_buffer", Resource_GetBuffer},
        {"set_buffer", Resource_SetBuffer},
        {"get_current_manifest", Resource_GetCurrentManifest},
        {"is_using_liveupdate_data", Resource_IsUsingLiveUpdateData},
        {"store_resource", Resource_StoreResource},
        {"store_manifest", Resource_StoreManifest},
        {"store_archive", Resource_StoreArchive},
        {0, 0},
    };

    struct NamedConstant
    {
        const char* m_Name;
        int         m_Value;
    };

    static const NamedConstant RESOURCE_CONSTANTS[] = {
        {"TEXTURE_TYPE_2D", zvGraphics::TEXTURE_TYPE_2D},
        {"TEXTURE_TYPE_CUBE_MAP", zvGraphics::TEXTURE_TYPE_CUBE_MAP},
        {"TEXTURE_FORMAT_LUMINANCE", zvGraphics::TEXTURE_FORMAT_LUMINANCE},
        {"TEXTURE_FORMAT_RGB", zvGraphics::TEXTURE_FORMAT_RGB},
        {"TEXTURE_FORMAT_RGBA", zvGraphics::TEXTURE_FORMAT_RGBA},
        {"TEXTURE_FORMAT_DEPTH", zvGraphics::TEXTURE_FORMAT_DEPTH},
        {"TEXTURE_FORMAT_STENCIL", zvGraphics::TEXTURE_FORMAT_STENCIL},
        {"TEXTURE_FORMAT_RGB_PVRTC_2BPPV1", zvGraphics::TEXTURE_FORMAT_RGB_PVRTC_2BPPV1},
        {"TEXTURE_FORMAT_RGB_PVRTC_4BPPV1", zvGraphics::TEXTURE_FORMAT_RGB_PVRTC_4BPPV1},
        {"TEXTURE_FORMAT_RGBA_PVRTC_2BPPV1", zvGraphics::TEXTURE_FORMAT_RGBA_PVRTC_2BPPV1},
        {"TEXTURE_FORMAT_RGBA_PVRTC_4BPPV1", zvGraphics::TEXTURE_FORMAT_RGBA_PVRTC_4BPPV1},
        {"TEXTURE_FORMAT_RGB_ETC1", zvGraphics::TEXTURE_FORMAT_RGB_ETC1},
        {"TEXTURE_FORMAT_RGBA_ETC2", zvGraphics::TEXTURE_FORMAT_RGBA_ETC2},
        {"TEXTURE_FORMAT_RGBA_ASTC_4x4", zvGraphics::TEXTURE_FORMAT_RGBA_ASTC_4x4},
        {"TEXTURE_FORMAT_RGB_BC1", zvGraphics::TEXTURE_FORMAT_RGB_BC1},
        {"TEXTURE_FORMAT_RGBA_BC3", zvGraphics::TEXTURE_FORMAT_RGBA_BC3},
        {"TEXTURE_FORMAT_R_BC4", zvGraphics::TEXTURE_FORMAT_R_BC4},
        {"TEXTURE_FORMAT_RG_BC5", zvGraphics::TEXTURE_FORMAT_RG_BC5},
        {"TEXTURE_FORMAT_RGBA_BC7", zvGraphics::TEXTURE_FORMAT_RGBA_BC7},
        {"LIVEUPDATE_OK", zvLiveUpdate::RESULT_OK},
        {"LIVEUPDATE_INVALID_RESOURCE", zvLiveUpdate::RESULT_INVALID_RESOURCE},
        {"LIVEUPDATE_VERSION_MISMATCH", zvLiveUpdate::RESULT_VERSION_MISMATCH},
        {"LIVEUPDATE_ENGINE_VERSION_MISMATCH", zvLiveUpdate::RESULT_ENGINE_VERSION_MISMATCH},
        {"LIVEUPDATE_SIGNATURE_MISMATCH", zvLiveUpdate::RESULT_SIGNATURE_MISMATCH},
        {"LIVEUPDATE_SCHEME_MISMATCH", zvLiveUpdate::RESULT_SCHEME_MISMATCH},
        {"LIVEUPDATE_BUNDLED_RESOURCE_MISMATCH", zvLiveUpdate::RESULT_BUNDLED_RESOURCE_MISMATCH},
        {"LIVEUPDATE_FORMAT_ERROR", zvLiveUpdate::RESULT_FORMAT_ERROR},
    };

    void ScriptResourceRegister(const ScriptLibContext& context)
    {
        lua_State* L = context.m_LuaState;
        int top = lua_gettop(L);
        g_ResourceModule.m_Factory = context.m_Factory;
        luaL_register(L, "resource", RESOURCE_FUNCTIONS);
        for (const NamedConstant& c : RESOURCE_CONSTANTS)
        {
            lua_pushnumber(L, c.m_Value);
            lua_setfield(L, -2, c.m_Name);
        }
        lua_settop(L, top);
    }

    // Live update is finalized first (the engine does): its worker no longer reads the bytes these
    // records keep alive, and the stores it dropped will never call back.
    void ScriptResourceFinalize(const ScriptLibContext&)
    {
        for (uint32_t i = 0; i < g_PendingStores.Size(); ++i)
        {
            if (g_PendingStores[i].m_Archive)
                FreeStoreArchive((StoreArchiveRecord*)g_PendingStores[i].m_Record);
            else
                FreeStoreResource((StoreResourceRecord*)g_PendingStores[i].m_Record);
        }
        g_PendingStores.SetSize(0);
    }
}
