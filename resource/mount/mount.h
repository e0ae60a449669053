// Bundle files mapped into memory: a whole file mapped read-only and shared, and the index and data
// files of an archive mapped and wrapped into one archive container (resource/resource_archive.h).
// The mappings live as long as the container; UnmountArchiveInternal ends both.
#ifndef RESOURCE_MOUNT_MOUNT_H
#define RESOURCE_MOUNT_MOUNT_H

#include <stdint.h>

#include "resource/resource.h"
#include "resource/resource_archive.h"

namespace zvResource
{
    // The m_UserData of a mapped archive.
    struct MountInfo
    {
        void*    index_map;
        uint64_t index_length;
        void*    data_map;
        uint64_t data_length;
    };

    // RESULT_RESOURCE_NOT_FOUND when the file cannot be opened, RESULT_IO_ERROR when it cannot be
    // mapped (an empty file, or one of 4 GiB or more, cannot).
    Result MapFile(const char* path, void*& out_map, uint32_t& out_size);
    // Nothing to do for a null map; the map is cleared.
    Result UnmapFile(void*& map, uint32_t size);

    Result MountManifest(const char* manifest_filename, void*& out_map, uint32_t& out_size);
    Result UnmountManifest(void*& map, uint32_t size);

    // Maps both files and wraps them; *mount_info receives the MountInfo that UnmountArchiveInternal
    // takes. The wrap checks the index's tables against its size: a damaged index is RESULT_IO_ERROR.
    Result MountArchiveInternal(const char* index_path, const char* data_path,
                                zvResourceArchive::HArchiveIndexContainer* archive, void** mount_info);
    // Unmaps both files, frees the record and deletes the container; nothing without a record.
    void   UnmountArchiveInternal(zvResourceArchive::HArchiveIndexContainer& archive, void* mount_info);
}

#endif
