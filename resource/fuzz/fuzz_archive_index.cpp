// Fuzzer of the archive index reader. An input is a 2-byte big-endian length n, then n bytes of index
// and the rest as the data file. Both builders mount it; every slot is looked up, checked and read.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "resource/resource_archive.h"
#include "zvsdk/zvlib/log.h"

using namespace zvResourceArchive;

static void ReadAll(HArchiveIndexContainer archive)
{
    VerifyArchiveIndex(archive);
    DebugArchiveIndex(archive);
    const uint8_t* hashes = GetHashes(archive);
    uint32_t count = GetEntryCount(archive);
    for (uint32_t i = 0; i < count; ++i)
    {
        EntryData entry;
        if (FindEntry(archive, hashes + (size_t)i * MAX_HASH, MAX_HASH, 0, &entry) != RESULT_OK)
            continue;
        if (CheckEntry(archive, &entry) != RESULT_OK || entry.m_ResourceSize > (1u << 16))
            continue;
        uint8_t* buffer = (uint8_t*)malloc(entry.m_ResourceSize ? entry.m_ResourceSize : 1);
        ReadEntryFromArchive(archive, hashes + (size_t)i * MAX_HASH, MAX_HASH, &entry, buffer);
        free(buffer);
    }
}

static char index_path[64];
static char data_path[64];

static void RemoveFiles()
{
    unlink(index_path);
    unlink(data_path);
}

// Quiet: the lines of refused inputs would cost more than the parsing.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    zvLib::SetDebugMode(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    size_t index_size = ((size_t)data[0] << 8) | data[1];
    if (index_size > size - 2)
        index_size = size - 2;
    // Exact-size copies, so that a read past either block is caught.
    uint8_t* index = (uint8_t*)malloc(index_size ? index_size : 1);
    memcpy(index, data + 2, index_size);
    size_t data_size = size - 2 - index_size;
    uint8_t* resource_data = (uint8_t*)malloc(data_size ? data_size : 1);
    memcpy(resource_data, data + 2 + index_size, data_size);

    HArchiveIndexContainer archive = 0;
    if (WrapArchiveBuffer(index, (uint32_t)index_size, true, resource_data, (uint32_t)data_size, true, &archive) == RESULT_OK)
    {
        SetDefaultReader(archive);
        ReadAll(archive);
        Delete(archive);
    }

    // The file reader works on two files of this process, removed at exit.
    if (!index_path[0])
    {
        // A memory file system when there is one: a disc makes each run ten times slower.
        const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        snprintf(index_path, sizeof(index_path), "%s/fuzz_archive_%d.arci", dir, (int)getpid());
        snprintf(data_path, sizeof(data_path), "%s/fuzz_archive_%d.arcd", dir, (int)getpid());
        atexit(RemoveFiles);
    }
    FILE* f = fopen(index_path, "wb");
    FILE* g = fopen(data_path, "wb");
    if (f && g)
    {
        fwrite(index, 1, index_size, f);
        fwrite(resource_data, 1, data_size, g);
    }
    if (f)
        fclose(f);
    if (g)
        fclose(g);
    if (LoadArchiveFromFile(index_path, data_path, &archive) == RESULT_OK)
    {
        SetDefaultReader(archive);
        ReadAll(archive);
        Delete(archive);
    }
    free(index);
    free(resource_data);
    return 0;
}
