#define ZV_LOG_DOMAIN "RESOURCE"

#include "resource/resource_archive.h"

#include <assert.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "zvlib/crypt.h"
#include "zvlib/endian.h"
#include "zvlib/lz4.h"
#include "zvsdk/zvlib/dstrings.h"
#include "zvsdk/zvlib/log.h"

#ifndef ZV_ARCHIVE_KEY
#error "ZV_ARCHIVE_KEY (the archive cipher key) must be set by the build"
#endif

namespace zvResourceArchive
{
    const char KEY[] = ZV_ARCHIVE_KEY;

    // An LZ4 block cannot expand by more than this factor: a match-length byte of 255 is the best case.
    static const uint64_t LZ4_MAX_EXPANSION = 255;

    LiveUpdateResource::LiveUpdateResource()
    : m_Data(0)
    , m_Count(0)
    , m_Header(0)
    {
    }

    LiveUpdateResource::LiveUpdateResource(const uint8_t* buf, size_t buflen)
    {
        Set(buf, buflen);
    }

    void LiveUpdateResource::Set(const uint8_t* buf, size_t buflen)
    {
        assert(buflen >= LIVEUPDATE_RESOURCE_HEADER_SIZE);
        m_Header = (const LiveUpdateResourceHeader*)buf;
        m_Data = buf + LIVEUPDATE_RESOURCE_HEADER_SIZE;
        m_Count = buflen - LIVEUPDATE_RESOURCE_HEADER_SIZE;
    }

    static uint32_t ReadBE32(const uint8_t* p)
    {
        uint32_t v;
        memcpy(&v, p, sizeof(v));
        return zvEndian::ToHost(v);
    }

    const uint8_t* GetHashes(HArchiveIndexContainer archive)
    {
        if (archive->m_IsMemMapped)
            return (const uint8_t*)archive->m_ArchiveIndex + zvEndian::ToHost(archive->m_ArchiveIndex->m_HashOffset);
        return archive->m_ArchiveFileIndex->m_Hashes;
    }

    const EntryData* GetEntries(HArchiveIndexContainer archive)
    {
        if (archive->m_IsMemMapped)
            return (const EntryData*)((const uint8_t*)archive->m_ArchiveIndex +
                                      zvEndian::ToHost(archive->m_ArchiveIndex->m_EntryDataOffset));
        return archive->m_ArchiveFileIndex->m_Entries;
    }

    uint32_t GetEntryCount(HArchiveIndexContainer archive)
    {
        return zvEndian::ToHost(archive->m_ArchiveIndex->m_EntryDataCount);
    }

    uint32_t GetEntryDataOffset(HArchiveIndexContainer archive)
    {
        return GetEntryDataOffset(archive->m_ArchiveIndex);
    }

    uint32_t GetEntryDataOffset(ArchiveIndex* index)
    {
        return zvEndian::ToHost(index->m_EntryDataOffset);
    }

    // Entry i in host order. Read byte-wise: an index block need not keep its tables aligned.
    static void GetEntry(const EntryData* entries, uint32_t i, EntryData* out)
    {
        const uint8_t* p = (const uint8_t*)(entries + i);
        out->m_ResourceDataOffset = ReadBE32(p);
        out->m_ResourceSize = ReadBE32(p + 4);
        out->m_ResourceCompressedSize = ReadBE32(p + 8);
        out->m_Flags = ReadBE32(p + 12);
    }

    // The header's tables must lie inside an index of index_size bytes. The counts and offsets come from
    // a file, so the sums are taken in 64 bits.
    static Result CheckIndexLayout(const ArchiveIndex* header, uint64_t index_size)
    {
        uint64_t count = zvEndian::ToHost(header->m_EntryDataCount);
        uint64_t hash_offset = zvEndian::ToHost(header->m_HashOffset);
        uint64_t entry_offset = zvEndian::ToHost(header->m_EntryDataOffset);
        uint32_t hash_length = zvEndian::ToHost(header->m_HashLength);
        if (hash_length > MAX_HASH || hash_offset + count * MAX_HASH > index_size ||
            entry_offset + count * ENTRY_SIZE > index_size)
            return RESULT_IO_ERROR;
        return RESULT_OK;
    }

    static HArchiveIndexContainer NewContainer()
    {
        ArchiveIndexContainer* archive = (ArchiveIndexContainer*)calloc(1, sizeof(ArchiveIndexContainer));
        ArchiveFileIndex* afi = (ArchiveFileIndex*)calloc(1, sizeof(ArchiveFileIndex));
        if (!archive || !afi)
        {
            free(archive);
            free(afi);
            return 0;
        }
        archive->m_ArchiveFileIndex = afi;
        return archive;
    }

    Result FindEntry(HArchiveIndexContainer archive, const uint8_t* hash, uint32_t hash_len,
                     HArchiveIndexContainer* out_archive, EntryData* entry)
    {
        assert(archive != 0 && "archive != 0");
        for (HArchiveIndexContainer a = archive; a; a = a->m_Next)
        {
            if (!a->m_Loader.m_FindEntry)
                continue;
            if (a->m_Loader.m_FindEntry(a, hash, hash_len, entry) == RESULT_OK)
            {
                if (out_archive)
                    *out_archive = a;
                return RESULT_OK;
            }
        }
        return RESULT_NOT_FOUND;
    }

    Result Read(HArchiveIndexContainer archive, const uint8_t* hash, uint32_t hash_len, EntryData* entry, void* buffer)
    {
        assert(archive && archive->m_Loader.m_Read);
        return archive->m_Loader.m_Read(archive, hash, hash_len, entry, buffer);
    }

    Result FindEntryInArchive(HArchiveIndexContainer archive, const uint8_t* hash, uint32_t hash_len, EntryData* entry)
    {
        // Slots are MAX_HASH bytes: a longer comparison would leave the slot.
        assert(hash_len <= MAX_HASH);
        const uint8_t* hashes = GetHashes(archive);
        const EntryData* entries = GetEntries(archive);
        int first = 0;
        int last = (int)GetEntryCount(archive) - 1;
        while (last >= first)
        {
            int mid = first + (last - first) / 2;
            int cmp = memcmp(hash, hashes + (size_t)mid * MAX_HASH, hash_len);
            if (cmp == 0)
            {
                if (entry)
                    GetEntry(entries, (uint32_t)mid, entry);
                return RESULT_OK;
            }
            if (cmp > 0)
                first = mid + 1;
            else
                last = mid - 1;
        }
        return RESULT_NOT_FOUND;
    }

    // Bytes the data side holds now; a live update data file grows, so its size is asked each time.
    static bool GetDataSize(const ArchiveFileIndex* afi, uint64_t* size)
    {
        if (afi->m_IsMemMapped)
        {
            *size = afi->m_ResourceSize;
            return true;
        }
        struct stat st;
        if (!afi->m_FileResourceData || fstat(fileno(afi->m_FileResourceData), &st) != 0)
            return false;
        *size = (uint64_t)st.st_size;
        return true;
    }

    Result CheckEntry(HArchiveIndexContainer archive, const EntryData* entry)
    {
        bool compressed = entry->m_ResourceCompressedSize != UNCOMPRESSED;
        uint64_t stored = compressed ? entry->m_ResourceCompressedSize : entry->m_ResourceSize;
        uint64_t data_size = 0;
        if (!GetDataSize(archive->m_ArchiveFileIndex, &data_size))
            return RESULT_IO_ERROR;
        if ((uint64_t)entry->m_ResourceDataOffset + stored > data_size)
            return RESULT_IO_ERROR;
        if (compressed && (entry->m_ResourceSize > zvLZ4::MAX_OUTPUT_SIZE ||
                           (uint64_t)entry->m_ResourceSize > stored * LZ4_MAX_EXPANSION))
            return RESULT_IO_ERROR;
        return RESULT_OK;
    }

    Result ReadEntryFromArchive(HArchiveIndexContainer archive, const uint8_t* hash, uint32_t hash_len,
                                const EntryData* entry, void* buffer)
    {
        (void)hash;
        (void)hash_len;
        if (CheckEntry(archive, entry) != RESULT_OK)
            return RESULT_IO_ERROR;

        ArchiveFileIndex* afi = archive->m_ArchiveFileIndex;
        uint32_t size = entry->m_ResourceSize;
        uint32_t csize = entry->m_ResourceCompressedSize;
        bool compressed = csize != UNCOMPRESSED;
        bool encrypted = (entry->m_Flags & ENTRY_FLAG_ENCRYPTED) != 0;
        bool in_memory = afi->m_IsMemMapped;

        // A compressed entry needs its stored bytes apart from the output when they must be deciphered
        // or read first; a compressed, plain entry in memory decodes straight from where it lies.
        uint8_t* temp = 0;
        uint8_t* work = (uint8_t*)buffer;
        if (compressed && (encrypted || !in_memory))
        {
            temp = (uint8_t*)malloc(csize ? csize : 1);
            if (!temp)
                return RESULT_MEM_ERROR;
            work = temp;
        }
        else
        {
            if (size)
                memset(buffer, 0, size);
            if (!compressed)
                csize = size;
        }

        const uint8_t* stored = work;
        if (in_memory)
        {
            const uint8_t* src = afi->m_ResourceData + entry->m_ResourceDataOffset;
            if (!compressed || encrypted)
            {
                if (csize)
                    memcpy(work, src, csize);
            }
            else
                stored = src;
        }
        else
        {
            if (fseek(afi->m_FileResourceData, (long)entry->m_ResourceDataOffset, SEEK_SET) != 0 ||
                fread(work, 1, csize, afi->m_FileResourceData) != csize)
            {
                free(temp);
                return RESULT_IO_ERROR;
            }
        }

        if (encrypted && DecryptBuffer(work, csize) != RESULT_OK)
        {
            free(temp);
            return RESULT_UNKNOWN;
        }

        Result result = RESULT_OK;
        if (compressed)
            result = DecompressBuffer(stored, csize, buffer, size);
        else if (work != buffer && size)
            memcpy(buffer, work, size);
        free(temp);
        return result;
    }

    Result DecryptBuffer(void* buffer, uint32_t buffer_len)
    {
        zvCrypt::Result r = zvCrypt::Decrypt(zvCrypt::ALGORITHM_XTEA, (uint8_t*)buffer, buffer_len,
                                             (const uint8_t*)KEY, (uint32_t)strlen(KEY));
        return r == zvCrypt::RESULT_OK ? RESULT_OK : RESULT_UNKNOWN;
    }

    Result DecompressBuffer(const void* compressed_buf, uint32_t compressed_size, void* buffer, uint32_t buffer_len)
    {
        assert(compressed_buf != buffer && "compressed_buf != buffer");
        // The exact-size decoder: an entry must decode to all of the bytes it claims, or the caller would
        // be handed a tail the archive never wrote.
        zvLZ4::Result r = zvLZ4::DecompressBufferFast(compressed_buf, compressed_size, buffer, buffer_len);
        return r == zvLZ4::RESULT_OK ? RESULT_OK : RESULT_OUTBUFFER_TOO_SMALL;
    }

    Result LoadArchiveFromFile(const char* index_file_path, const char* data_file_path, HArchiveIndexContainer* archive)
    {
        FILE* index_file = fopen(index_file_path, "rb");
        if (!index_file)
            return RESULT_IO_ERROR;

        Result result = RESULT_IO_ERROR;
        FILE* data_file = 0;
        ArchiveIndex* header = (ArchiveIndex*)calloc(1, sizeof(ArchiveIndex));
        HArchiveIndexContainer container = NewContainer();
        struct stat st;
        if (!header || !container)
        {
            result = RESULT_MEM_ERROR;
            goto fail;
        }
        container->m_ArchiveIndex = header;
        zvStrlCpy(container->m_ArchiveFileIndex->m_Path, index_file_path, sizeof(container->m_ArchiveFileIndex->m_Path));

        if (fread(header, 1, INDEX_HEADER_SIZE, index_file) != INDEX_HEADER_SIZE)
            goto fail;
        if (zvEndian::ToHost(header->m_Version) != VERSION)
        {
            result = RESULT_VERSION_MISMATCH;
            goto fail;
        }
        // The tables are allocated by the header's count: it must fit the file first.
        if (fstat(fileno(index_file), &st) != 0 || CheckIndexLayout(header, (uint64_t)st.st_size) != RESULT_OK)
            goto fail;
        {
            uint32_t count = zvEndian::ToHost(header->m_EntryDataCount);
            ArchiveFileIndex* afi = container->m_ArchiveFileIndex;
            afi->m_Hashes = (uint8_t*)malloc((size_t)count * MAX_HASH + 1);
            afi->m_Entries = (EntryData*)malloc((size_t)count * ENTRY_SIZE + 1);
            if (!afi->m_Hashes || !afi->m_Entries)
            {
                result = RESULT_MEM_ERROR;
                goto fail;
            }
            if (fseek(index_file, (long)zvEndian::ToHost(header->m_HashOffset), SEEK_SET) != 0 ||
                fread(afi->m_Hashes, MAX_HASH, count, index_file) != count ||
                fseek(index_file, (long)zvEndian::ToHost(header->m_EntryDataOffset), SEEK_SET) != 0 ||
                fread(afi->m_Entries, ENTRY_SIZE, count, index_file) != count)
                goto fail;
        }

        header->m_Userdata = FILE_LOADED_INDICATOR;
        data_file = fopen(data_file_path, "rb");
        if (!data_file)
            goto fail;
        container->m_ArchiveFileIndex->m_FileResourceData = data_file;
        fclose(index_file);
        *archive = container;
        return RESULT_OK;

    fail:
        fclose(index_file);
        if (container)
            Delete(container);
        else
            free(header);
        return result;
    }

    Result WrapArchiveBuffer(const void* index_buffer, uint32_t index_buffer_size, bool mem_mapped_index,
                             const void* resource_data, uint32_t resource_data_size, bool mem_mapped_data,
                             HArchiveIndexContainer* archive)
    {
        if (index_buffer_size < sizeof(uint32_t))
            return RESULT_IO_ERROR;
        if (ReadBE32((const uint8_t*)index_buffer) != VERSION)
            return RESULT_VERSION_MISMATCH;
        if (index_buffer_size < INDEX_HEADER_SIZE ||
            CheckIndexLayout((const ArchiveIndex*)index_buffer, index_buffer_size) != RESULT_OK)
            return RESULT_IO_ERROR;

        HArchiveIndexContainer container = NewContainer();
        if (!container)
            return RESULT_MEM_ERROR;
        container->m_IsMemMapped = mem_mapped_index;
        container->m_ArchiveIndex = (ArchiveIndex*)index_buffer;
        container->m_ArchiveIndexSize = index_buffer_size;
        container->m_ArchiveFileIndex->m_ResourceData = (uint8_t*)resource_data;
        container->m_ArchiveFileIndex->m_ResourceSize = resource_data_size;
        container->m_ArchiveFileIndex->m_IsMemMapped = mem_mapped_data;
        *archive = container;
        return RESULT_OK;
    }

    void SetDefaultReader(HArchiveIndexContainer archive)
    {
        memset(&archive->m_Loader, 0, sizeof(archive->m_Loader));
        archive->m_Loader.m_FindEntry = FindEntryInArchive;
        archive->m_Loader.m_Read = ReadEntryFromArchive;
    }

    void Delete(HArchiveIndexContainer& archive)
    {
        ArchiveFileIndex* afi = archive->m_ArchiveFileIndex;
        if (afi)
        {
            free(afi->m_Entries);
            free(afi->m_Hashes);
            if (afi->m_FileResourceData)
                fclose(afi->m_FileResourceData);
            free(afi);
        }
        if (!archive->m_IsMemMapped || archive->m_IsIndexAllocated)
            free(archive->m_ArchiveIndex);
        free(archive);
        archive = 0;
    }

    void Delete(ArchiveIndex* index)
    {
        free(index);
    }

    // Lower-case hexadecimal of a digest, cut to fit out.
    static void HexDigest(const uint8_t* digest, uint32_t len, char* out, uint32_t out_size)
    {
        static const char DIGITS[] = "0123456789abcdef";
        uint32_t n = 0;
        for (uint32_t i = 0; i < len && n + 2 < out_size; ++i)
        {
            out[n++] = DIGITS[digest[i] >> 4];
            out[n++] = DIGITS[digest[i] & 15];
        }
        out[n] = 0;
    }

    void DebugArchiveIndex(HArchiveIndexContainer archive)
    {
        for (HArchiveIndexContainer a = archive; a; a = a->m_Next)
        {
            if (a != archive)
                ZV_LOG_INFO("\n->m_Next\n");
            const char* path = a->m_ArchiveFileIndex && a->m_ArchiveFileIndex->m_Path[0] ? a->m_ArchiveFileIndex->m_Path
                                                                                           : "no path";
            ZV_LOG_INFO("HArchiveIndexContainer: %p  %s", (void*)a, path);
            if (!a->m_ArchiveIndex)
                continue;
            const uint8_t* hashes = GetHashes(a);
            const EntryData* entries = GetEntries(a);
            uint32_t count = GetEntryCount(a);
            uint32_t hash_len = zvEndian::ToHost(a->m_ArchiveIndex->m_HashLength);
            for (uint32_t i = 0; i < count; ++i)
            {
                char hex[MAX_HASH * 2 + 1];
                HexDigest(hashes + (size_t)i * MAX_HASH, hash_len, hex, sizeof(hex));
                EntryData e;
                GetEntry(entries, i, &e);
                bool compressed = e.m_ResourceCompressedSize != UNCOMPRESSED;
                ZV_LOG_INFO("Entry: %3d: '%s'  csz: %6u sz: %8u  offs: %8u  encr: %d lz4: %d lu: %d", (int)i, hex,
                            compressed ? e.m_ResourceCompressedSize : 0, e.m_ResourceSize, e.m_ResourceDataOffset,
                            (e.m_Flags & ENTRY_FLAG_ENCRYPTED) ? 1 : 0, compressed ? 1 : 0,
                            (e.m_Flags & ENTRY_FLAG_LIVEUPDATE_DATA) ? 1 : 0);
            }
        }
    }

    int VerifyArchiveIndex(HArchiveIndexContainer archive)
    {
        ZV_LOG_INFO("VerifyArchiveIndex: %p", (void*)archive);
        const uint8_t* hashes = GetHashes(archive);
        uint32_t count = GetEntryCount(archive);
        uint32_t hash_len = zvEndian::ToHost(archive->m_ArchiveIndex->m_HashLength);
        for (uint32_t i = 1; i < count; ++i)
        {
            const uint8_t* prev = hashes + (size_t)(i - 1) * MAX_HASH;
            const uint8_t* cur = hashes + (size_t)i * MAX_HASH;
            int cmp = memcmp(prev, cur, MAX_HASH);
            if (cmp > 0)
            {
                char hex[MAX_HASH * 2 + 1];
                HexDigest(prev, hash_len, hex, sizeof(hex));
                ZV_LOG_ERROR("Entry %3d: '%s' is not smaller than", (int)(i - 1), hex);
                HexDigest(cur, hash_len, hex, sizeof(hex));
                ZV_LOG_ERROR("Entry %3d: '%s'", (int)i, hex);
                return cmp;
            }
        }
        return 0;
    }

    const char* ResultToString(Result result)
    {
        switch (result)
        {
        case RESULT_OK: return "OK";
        case RESULT_NOT_FOUND: return "NOT_FOUND";
        case RESULT_VERSION_MISMATCH: return "VERSION_MISMATCH";
        case RESULT_IO_ERROR: return "IO_ERROR";
        case RESULT_MEM_ERROR: return "MEM_ERROR";
        case RESULT_OUTBUFFER_TOO_SMALL: return "OUTBUFFER_TOO_SMALL";
        case RESULT_ALREADY_STORED: return "ALREADY_STORED";
        case RESULT_UNKNOWN: return "UNKNOWN";
        }
        return "RESULT_UNDEFINED";
    }
}
