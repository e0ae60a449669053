/*
 * Gives random access to the entries of an archive through minizip's unzip API. Open walks the
 * central directory once and keeps each entry's position in the handle. OpenEntry moves minizip to
 * one entry, by name or by stored position, and copies its name, size and attributes into the
 * handle, where the queries read them. GetEntryData then decompresses from wherever minizip
 * stands, so the entry opened last is the one it reads.
 */
#include "zvlib/zip.h"

#include <assert.h>
#include <stdlib.h>
#include <string.h>

#include <minizip/unzip.h>

namespace zvZip
{
    // The MS-DOS directory attribute in the low byte of an entry's external attributes.
    static const uLong DOS_ATTRIBUTE_DIRECTORY = 0x10;
    // minizip reports the bytes read as an int: keep each read well below its range.
    static const uint32_t MAX_READ = 1u << 30;

    struct Zip
    {
        unzFile         m_File;
        // Where each entry's central directory record is, so that opening by index costs no walk.
        unz64_file_pos* m_Entries;
        uint32_t        m_EntryCount;

        // Set only once the name, size and attributes below all belong to the same entry; the
        // queries assert it.
        bool            m_EntryOpen;
        char*           m_EntryName;
        // Counts the terminating zero, and only grows, so the buffer is reused from entry to
        // entry.
        uLong           m_EntryNameCapacity;
        ZPOS64_T        m_EntrySize;
        uLong           m_EntryExternalAttributes;
    };

    static void FreeZip(Zip* zip)
    {
        if (zip->m_File)
            unzClose(zip->m_File);
        free(zip->m_Entries);
        free(zip->m_EntryName);
        free(zip);
    }

    // Records the position of every entry. Fails on a central directory that cannot be walked to its end.
    static bool IndexEntries(Zip* zip)
    {
        unz_global_info64 info;
        if (unzGetGlobalInfo64(zip->m_File, &info) != UNZ_OK)
            return false;
        if (info.number_entry == 0)
            return true;

        uint32_t capacity = 0;
        for (int ret = unzGoToFirstFile(zip->m_File); ret != UNZ_END_OF_LIST_OF_FILE; ret = unzGoToNextFile(zip->m_File))
        {
            // The count test keeps the increment below from wrapping to 0.
            if (ret != UNZ_OK || zip->m_EntryCount == UINT32_MAX)
                return false;
            if (zip->m_EntryCount == capacity)
            {
                // Grows 0, 64, 128 and so on: the 65th entry triggers the second allocation. If
                // realloc fails, the old block is still in m_Entries and FreeZip releases it.
                capacity = capacity ? capacity * 2 : 64;
                unz64_file_pos* entries = (unz64_file_pos*)realloc(zip->m_Entries, capacity * sizeof(unz64_file_pos));
                if (!entries)
                    return false;
                zip->m_Entries = entries;
            }
            if (unzGetFilePos64(zip->m_File, &zip->m_Entries[zip->m_EntryCount]) != UNZ_OK)
                return false;
            ++zip->m_EntryCount;
        }
        return true;
    }

    Result Open(const char* path, HZip* zip)
    {
        *zip = 0;
        // Zeroed fields let FreeZip run on a half-built handle, and let the first realloc of each
        // buffer act as malloc.
        Zip* z = (Zip*)calloc(1, sizeof(Zip));
        z->m_File = unzOpen64(path);
        if (!z->m_File || !IndexEntries(z))
        {
            FreeZip(z);
            return RESULT_NO_SUCH_ENTRY;
        }
        *zip = z;
        return RESULT_OK;
    }

    void Close(HZip zip)
    {
        if (zip)
            FreeZip(zip);
    }

    uint32_t GetNumEntries(HZip zip)
    {
        assert(zip);
        return zip->m_EntryCount;
    }

    // Reads the central directory record of the entry minizip stands on into the handle.
    static Result LoadCurrentEntry(HZip zip)
    {
        unz_file_info64 info;
        if (unzGetCurrentFileInfo64(zip->m_File, &info, 0, 0, 0, 0, 0, 0) != UNZ_OK)
            return RESULT_NO_SUCH_ENTRY;
        // The first call fetched only the lengths. A 9-character name needs 10 bytes, the last for
        // the zero written below.
        if (info.size_filename + 1 > zip->m_EntryNameCapacity)
        {
            char* name = (char*)realloc(zip->m_EntryName, info.size_filename + 1);
            if (!name)
                return RESULT_NO_SUCH_ENTRY;
            zip->m_EntryName = name;
            zip->m_EntryNameCapacity = info.size_filename + 1;
        }
        if (unzGetCurrentFileInfo64(zip->m_File, &info, zip->m_EntryName, zip->m_EntryNameCapacity, 0, 0, 0, 0) != UNZ_OK)
            return RESULT_NO_SUCH_ENTRY;
        zip->m_EntryName[info.size_filename] = 0;
        zip->m_EntrySize = info.uncompressed_size;
        zip->m_EntryExternalAttributes = info.external_fa;
        zip->m_EntryOpen = true;
        return RESULT_OK;
    }

    Result OpenEntry(HZip zip, const char* name)
    {
        assert(zip && name);
        // Cleared before the lookup, so a failed open leaves no current entry instead of the
        // previous one.
        zip->m_EntryOpen = false;
        if (unzLocateFile(zip->m_File, name, 1) != UNZ_OK)
            return RESULT_NO_SUCH_ENTRY;
        return LoadCurrentEntry(zip);
    }

    Result OpenEntry(HZip zip, uint32_t index)
    {
        assert(zip);
        zip->m_EntryOpen = false;
        // The index is checked first because it subscripts m_Entries.
        if (index >= zip->m_EntryCount || unzGoToFilePos64(zip->m_File, &zip->m_Entries[index]) != UNZ_OK)
            return RESULT_NO_SUCH_ENTRY;
        return LoadCurrentEntry(zip);
    }

    Result CloseEntry(HZip zip)
    {
        assert(zip);
        // GetEntryData opens and closes the compressed data itself, so only the flag has to change
        // here.
        zip->m_EntryOpen = false;
        return RESULT_OK;
    }

    bool IsEntryDir(HZip zip)
    {
        assert(zip && zip->m_EntryOpen);
        // An empty name must not reach the length - 1 subscript.
        size_t length = strlen(zip->m_EntryName);
        if (length > 0 && zip->m_EntryName[length - 1] == '/')
            return true;
        return (zip->m_EntryExternalAttributes & DOS_ATTRIBUTE_DIRECTORY) != 0;
    }

    const char* GetEntryName(HZip zip)
    {
        assert(zip && zip->m_EntryOpen);
        return zip->m_EntryName;
    }

    Result GetEntrySize(HZip zip, uint32_t* size)
    {
        assert(zip && zip->m_EntryOpen);
        *size = (uint32_t)zip->m_EntrySize;
        return RESULT_OK;
    }

    Result GetEntryData(HZip zip, void* buffer, uint32_t buffer_size)
    {
        assert(zip && zip->m_EntryOpen);
        // Compares the full 64-bit size, so an entry of 4 GiB or more is refused before the size
        // is narrowed below.
        if (zip->m_EntrySize > buffer_size || unzOpenCurrentFile(zip->m_File) != UNZ_OK)
            return RESULT_BUFFER_NOT_LARGE_ENOUGH;

        // minizip never hands out more than the size the directory gives, and checks the CRC on close
        // once all of it was read.
        uint32_t size = (uint32_t)zip->m_EntrySize;
        uint32_t total = 0;
        bool ok = true;
        // An empty entry skips the loop and still succeeds through the open and close.
        while (total < size)
        {
            uint32_t want = size - total < MAX_READ ? size - total : MAX_READ;
            int n = unzReadCurrentFile(zip->m_File, (uint8_t*)buffer + total, want);
            // Zero means the data ended before the size the directory promised, so it counts as
            // failure just like a negative code.
            if (n <= 0)
            {
                ok = false;
                break;
            }
            total += (uint32_t)n;
        }
        // Runs after a failed read too, since it releases the decompression state that
        // unzOpenCurrentFile set up.
        if (unzCloseCurrentFile(zip->m_File) != UNZ_OK)
            ok = false;
        return ok ? RESULT_OK : RESULT_BUFFER_NOT_LARGE_ENOUGH;
    }
}
