// Maps bundle files and ties the two mappings of an archive to one container. MountArchiveInternal
// maps the index, then the data, then wraps both, and each failure undoes the steps before it. The
// record it hands out keeps the addresses and lengths that UnmountArchiveInternal needs to end the
// mappings.
#define ZV_LOG_DOMAIN "RESOURCE"

#include "resource/mount/mount.h"

#include <stdlib.h>

#include "zvsdk/zvlib/log.h"

namespace zvResource
{
    Result MountManifest(const char* manifest_filename, void*& out_map, uint32_t& out_size)
    {
        // MapFile leaves the size alone when it fails, so it is zeroed first.
        out_size = 0;
        return MapFile(manifest_filename, out_map, out_size);
    }

    Result UnmountManifest(void*& map, uint32_t size)
    {
        return UnmapFile(map, size);
    }

    Result MountArchiveInternal(const char* index_path, const char* data_path,
                                zvResourceArchive::HArchiveIndexContainer* archive, void** mount_info)
    {
        void* index_map = 0;
        uint32_t index_size = 0;
        Result r = MapFile(index_path, index_map, index_size);
        if (r != RESULT_OK)
        {
            ZV_LOG_ERROR("Error when mapping index file, result: %i", (int)r);
            return r;
        }
        void* data_map = 0;
        uint32_t data_size = 0;
        r = MapFile(data_path, data_map, data_size);
        if (r != RESULT_OK)
        {
            UnmapFile(index_map, index_size);
            ZV_LOG_ERROR("Error when mapping data file '%s', result = %i", data_path, (int)r);
            return r;
        }
        MountInfo* info = (MountInfo*)malloc(sizeof(MountInfo));
        // The record is allocated before the wrap, so running out of memory never leaves a
        // container to delete. If the wrap fails, free takes either the record or null.
        if (!info || zvResourceArchive::WrapArchiveBuffer(index_map, index_size, true, data_map, data_size, true,
                                                          archive) != zvResourceArchive::RESULT_OK)
        {
            free(info);
            UnmapFile(index_map, index_size);
            UnmapFile(data_map, data_size);
            return RESULT_IO_ERROR;
        }
        info->index_map = index_map;
        info->index_length = index_size;
        info->data_map = data_map;
        info->data_length = data_size;
        *mount_info = info;
        return RESULT_OK;
    }

    void UnmountArchiveInternal(zvResourceArchive::HArchiveIndexContainer& archive, void* mount_info)
    {
        MountInfo* info = (MountInfo*)mount_info;
        if (!info)
            return;
        // The lengths came from MapFile as 32-bit values, so narrowing them back loses nothing.
        if (info->index_map)
            UnmapFile(info->index_map, (uint32_t)info->index_length);
        if (info->data_map)
            UnmapFile(info->data_map, (uint32_t)info->data_length);
        free(info);
        zvResourceArchive::Delete(archive);
    }
}
