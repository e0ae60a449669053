// Loading a resource's bytes: the built-in archive first, then the one source of the base URI (an
// HTTP host, a bundle, or a directory of files), into the shared buffer (Get), a caller's buffer (the
// loader threads) or a heap copy (GetRaw).
#define ZV_LOG_DOMAIN "RESOURCE"

#include "resource/resource_private.h"

#include <assert.h>
#include <stdlib.h>
#include <string.h>

#include "resource/resource_bundle.h"
#include "zvlib/profile.h"
#include "zvsdk/zvlib/log.h"
#include "zvsdk/zvlib/sys.h"

namespace zvResource
{
    // True when the ".." components of a canonical path climb above its root. Such a path would reach
    // outside the directory or host path that the base URI mounts.
    static bool LeavesMount(const char* path)
    {
        int32_t depth = 0;
        const char* p = path;
        while (*p)
        {
            while (*p == '/')
                ++p;
            const char* start = p;
            while (*p && *p != '/')
                ++p;
            size_t length = (size_t)(p - start);
            if (length == 2 && start[0] == '.' && start[1] == '.')
            {
                if (--depth < 0)
                    return true;
            }
            else if (length > 0 && !(length == 1 && start[0] == '.'))
            {
                ++depth;
            }
        }
        return false;
    }

    static Result MapSysResult(zvSys::Result result)
    {
        return result == zvSys::RESULT_NOENT ? RESULT_RESOURCE_NOT_FOUND : RESULT_IO_ERROR;
    }

    static Result LoadFromFile(const char* full_path, uint32_t* resource_size, LoadBufferType* buffer)
    {
        char resolved[RESOURCE_PATH_MAX];
        if (zvSys::ResolveMountFileName(resolved, sizeof(resolved), full_path) != zvSys::RESULT_OK)
            return RESULT_RESOURCE_NOT_FOUND;

        uint32_t file_size = 0;
        zvSys::Result result = zvSys::ResourceSize(resolved, &file_size);
        if (result != zvSys::RESULT_OK)
            return MapSysResult(result);
        if (buffer->Capacity() < file_size)
            buffer->SetCapacity(file_size);
        buffer->SetSize(0);

        uint32_t read = 0;
        result = zvSys::LoadResource(resolved, buffer->Begin(), buffer->Capacity(), &read);
        if (result != zvSys::RESULT_OK)
            return MapSysResult(result);
        buffer->SetSize(read);
        *resource_size = read;
        return RESULT_OK;
    }

    // The common part of every load; the caller holds the load mutex.
    static Result DoLoadResourceLocked(HFactory factory, const char* path, const char* original_name,
                                       uint32_t* resource_size, LoadBufferType* buffer)
    {
        ZV_PROFILE("Resource", "LoadResource");
        *resource_size = 0;
        // A failing built-in lookup is not an error: the base source may have the path.
        if (factory->m_BuiltinsManifest &&
            LoadFromManifest(factory->m_BuiltinsManifest, original_name, resource_size, buffer) == RESULT_OK)
            return RESULT_OK;

        if (factory->m_Manifest)
            return LoadFromManifest(factory->m_Manifest, original_name, resource_size, buffer);

        if (LeavesMount(path))
        {
            ZV_LOG_ERROR("Resource path leaves the mount: %s", original_name);
            return RESULT_INVAL;
        }

        char full_path[RESOURCE_PATH_MAX];
        GetCanonicalPathFromBase(factory->m_UriParts.m_Path, path, full_path);
        if (factory->m_HttpClient)
            return LoadFromHttp(factory, full_path, resource_size, buffer);
        return LoadFromFile(full_path, resource_size, buffer);
    }

    // The shared buffer goes back to its standing capacity after every load, so that one large file
    // does not keep its memory.
    static void ResetSharedBuffer(HFactory factory)
    {
        factory->m_Buffer.SetSize(0);
        if (factory->m_Buffer.Capacity() != DEFAULT_BUFFER_SIZE)
            factory->m_Buffer.SetCapacity(DEFAULT_BUFFER_SIZE);
    }

    ScopedLoad::ScopedLoad(HFactory factory)
    : m_Factory(factory)
    , m_Buffer(&m_Own)
    {
        if (!factory->m_BufferLent)
        {
            factory->m_BufferLent = true;
            m_Buffer = &factory->m_Buffer;
            ResetSharedBuffer(factory);
        }
    }

    ScopedLoad::~ScopedLoad()
    {
        if (m_Buffer == &m_Factory->m_Buffer)
        {
            ResetSharedBuffer(m_Factory);
            m_Factory->m_BufferLent = false;
        }
    }

    Result ScopedLoad::Load(const char* path, const char* original_name, void** buffer, uint32_t* resource_size)
    {
        m_Buffer->SetSize(0);
        Result result = DoLoadResourceLocked(m_Factory, path, original_name, resource_size, m_Buffer);
        // An empty resource is valid (a message whose fields are all absent): hand out a real, empty
        // buffer rather than the null of a buffer that never had room.
        if (result == RESULT_OK && m_Buffer->Capacity() == 0)
            m_Buffer->SetCapacity(1);
        *buffer = result == RESULT_OK ? m_Buffer->Begin() : 0;
        return result;
    }

    Result DoLoadResource(HFactory factory, const char* path, const char* original_name, uint32_t* resource_size,
                          LoadBufferType* buffer)
    {
        zvMutex::ScopedLock lock(factory->m_LoadMutex);
        return DoLoadResourceLocked(factory, path, original_name, resource_size, buffer);
    }

    Result GetRaw(HFactory factory, const char* name, void** resource, uint32_t* resource_size)
    {
        ZV_PROFILE("Resource", "GetRaw");
        assert(name);
        assert(resource);
        assert(resource_size);
        *resource = 0;
        *resource_size = 0;
        Result result = CheckSuppliedResourcePath(name);
        if (result != RESULT_OK)
            return result;

        zvMutex::ScopedLock lock(factory->m_LoadMutex);
        char canonical_path[RESOURCE_PATH_MAX];
        GetCanonicalPath(name, canonical_path);
        void* buffer = 0;
        uint32_t size = 0;
        ScopedLoad load(factory);
        result = load.Load(canonical_path, name, &buffer, &size);
        if (result != RESULT_OK)
            return result;
        // One byte at least, so that an empty file still gives a block the caller can free.
        void* copy = malloc(size > 0 ? size : 1);
        if (!copy)
            return RESULT_OUT_OF_MEMORY;
        memcpy(copy, buffer, size);
        *resource = copy;
        *resource_size = size;
        return RESULT_OK;
    }
}
