// Whole files mapped read-only with mmap.
#include "resource/mount/mount.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zvResource
{
    Result MapFile(const char* path, void*& out_map, uint32_t& out_size)
    {
        int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return RESULT_RESOURCE_NOT_FOUND;
        struct stat st;
        if (fstat(fd, &st) != 0)
        {
            close(fd);
            return RESULT_IO_ERROR;
        }
        // Archive offsets and sizes are 32 bits: a larger file could not be addressed whole.
        if (st.st_size <= 0 || (uint64_t)st.st_size > 0xFFFFFFFFu)
        {
            close(fd);
            return RESULT_IO_ERROR;
        }
        void* map = mmap(0, (size_t)st.st_size, PROT_READ, MAP_SHARED, fd, 0);
        // A mapping stays valid after its descriptor is closed, so closing here serves success and
        // failure alike.
        close(fd);
        if (map == MAP_FAILED)
            return RESULT_IO_ERROR;
        // The outputs are written only on success; a caller that needs defined values after a
        // failure sets them beforehand.
        out_map = map;
        out_size = (uint32_t)st.st_size;
        return RESULT_OK;
    }

    Result UnmapFile(void*& map, uint32_t size)
    {
        if (!map)
            return RESULT_OK;
        int r = munmap(map, size);
        // Cleared even when munmap fails, so a repeated call finds null and does not unmap an
        // address that may have been reused.
        map = 0;
        return r == 0 ? RESULT_OK : RESULT_IO_ERROR;
    }
}
