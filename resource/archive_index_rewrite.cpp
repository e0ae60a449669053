// The index rewrite of live update: one downloaded resource is appended to the archive's data file and
// a copy of the index with one more entry is written to a temporary index file, which replaces the live
// one at the next start. The worker thread builds the copy from the container's current index; the
// main thread installs it with SetNewArchiveIndex under the factory's load mutex. The caller serialises
// the append with reads of the same data file (the load mutex around WriteResourceToArchive).
#define ZV_LOG_DOMAIN "RESOURCE"

#include <assert.h>
#include <stdlib.h>
#include <string.h>

#include "resource/mount/mount.h"
#include "resource/resource_archive.h"
#include "zvlib/endian.h"
#include "zvsdk/zvlib/log.h"

namespace zvResourceArchive
{
    // An index block is one contiguous run of header, hash table and entry table; slot i of both
    // tables describes the same resource, and the hashes ascend. NewArchiveIndexWithResource finds
    // the slot by binary search, copies the index with room for one more, lets ShiftAndInsert open
    // the slot and append the data through WriteResourceToArchive, then writes the block to disc
    // as it stands. Counts, offsets and sizes stay big-endian in memory, so they are converted at
    // each use. On this path the container's index is not edited; SetNewArchiveIndex later swaps
    // in the finished block.
    static uint32_t IndexSize(uint32_t count)
    {
        return INDEX_HEADER_SIZE + (MAX_HASH + ENTRY_SIZE) * count;
    }

    // Slots lie MAX_HASH bytes apart, but only m_HashLength bytes are compared, so hash_digest
    // must have at least that many. With hashes 10, 20, 30 and digest 25, mid 1 moves first to 2,
    // mid 2 moves last to 2, and the result is slot 2. An empty index gives 0, a digest above all
    // others gives count, and a duplicate leaves out_index unset.
    Result GetInsertionIndex(ArchiveIndex* index, const uint8_t* hash_digest, const uint8_t* hashes, int* out_index)
    {
        int count = (int)zvEndian::ToHost(index->m_EntryDataCount);
        uint32_t hash_len = zvEndian::ToHost(index->m_HashLength);
        // The first slot not less than the digest.
        int first = 0;
        int last = count;
        while (first < last)
        {
            int mid = first + (last - first) / 2;
            if (memcmp(hashes + (size_t)mid * MAX_HASH, hash_digest, hash_len) < 0)
                first = mid + 1;
            else
                last = mid;
        }
        if (first < count && memcmp(hashes + (size_t)first * MAX_HASH, hash_digest, hash_len) == 0)
            return RESULT_ALREADY_STORED;
        *out_index = first;
        return RESULT_OK;
    }

    // The hash table is passed separately because it can lie outside the index block, in the file
    // index's split tables.
    Result GetInsertionIndex(HArchiveIndexContainer archive, const uint8_t* hash_digest, int* out_index)
    {
        return GetInsertionIndex(archive->m_ArchiveIndex, hash_digest, GetHashes(archive), out_index);
    }

    // Leaves dst null when the allocation fails. The entry table is placed behind capacity hash
    // slots, not count: with 2 entries and 1 extra it starts after 3 slots, so a hash can be
    // inserted without moving it. m_EntryDataCount stays at the source's count until an insertion
    // raises it.
    void NewArchiveIndexFromCopy(ArchiveIndex*& dst, HArchiveIndexContainer src, uint32_t extra_entries_alloc)
    {
        uint32_t count = GetEntryCount(src);
        uint32_t capacity = count + extra_entries_alloc;
        uint8_t* block = (uint8_t*)malloc(IndexSize(capacity));
        dst = (ArchiveIndex*)block;
        if (!block)
            return;
        uint32_t entry_offset = INDEX_HEADER_SIZE + MAX_HASH * capacity;
        memcpy(block, src->m_ArchiveIndex, INDEX_HEADER_SIZE);
        // A file-loaded index marks m_Userdata in memory; the copy is written to a file, where it is 0.
        dst->m_Userdata = 0;
        memcpy(block + INDEX_HEADER_SIZE, GetHashes(src), (size_t)MAX_HASH * count);
        memcpy(block + entry_offset, GetEntries(src), (size_t)ENTRY_SIZE * count);
        // The copy has the standard layout whatever the source's offsets were.
        dst->m_HashOffset = zvEndian::ToNetwork(INDEX_HEADER_SIZE);
        dst->m_EntryDataOffset = zvEndian::ToNetwork(entry_offset);
    }

    // A null ai means that the container's own index is edited in place. Either way both tables
    // need a spare slot at their end, since nothing is allocated here. Without a resource,
    // entry_data must be non-null and already big-endian, because it is copied unchanged.
    Result ShiftAndInsert(ArchiveIndexContainer* archive_container, ArchiveIndex* ai, const uint8_t* hash_digest,
                          uint32_t hash_digest_len, int insertion_index, const LiveUpdateResource* resource,
                          const EntryData* entry_data)
    {
        assert(insertion_index >= 0 && "insertion_index >= 0");
        assert(hash_digest_len <= MAX_HASH);
        if (!ai)
            ai = archive_container->m_ArchiveIndex;
        uint8_t* hashes = (uint8_t*)ai + zvEndian::ToHost(ai->m_HashOffset);
        EntryData* entries = (EntryData*)((uint8_t*)ai + zvEndian::ToHost(ai->m_EntryDataOffset));
        uint32_t count = zvEndian::ToHost(ai->m_EntryDataCount);
        uint32_t i = (uint32_t)insertion_index;
        assert(i <= count);

        // With 3 entries and slot 1, slots 1 and 2 move to 2 and 3. The ranges overlap, hence
        // memmove; at i == count nothing moves.
        if (i < count)
            memmove(hashes + (size_t)(i + 1) * MAX_HASH, hashes + (size_t)i * MAX_HASH, (size_t)(count - i) * MAX_HASH);
        // The slot still holds old bytes, so it is zeroed to pad a digest shorter than MAX_HASH.
        memset(hashes + (size_t)i * MAX_HASH, 0, MAX_HASH);
        memcpy(hashes + (size_t)i * MAX_HASH, hash_digest, hash_digest_len);
        if (i < count)
            memmove(entries + i + 1, entries + i, (size_t)(count - i) * ENTRY_SIZE);

        EntryData entry;
        if (resource)
        {
            uint32_t bytes_written = 0;
            uint32_t offset = 0;
            if (WriteResourceToArchive(archive_container, resource->m_Data, resource->m_Count, bytes_written, offset) !=
                RESULT_OK)
            {
                ZV_LOG_ERROR("All bytes not written for resource, bytes written: %u, resource size: %zu", bytes_written,
                             resource->m_Count);
                return RESULT_IO_ERROR;
            }
            const LiveUpdateResourceHeader* header = resource->m_Header;
            entry.m_ResourceDataOffset = zvEndian::ToNetwork(offset);
            // A compressed resource takes its size from the header and its stored length from
            // m_Count. Otherwise m_Count is the size, and UNCOMPRESSED fills the other field as a
            // marker.
            if (header->m_Flags & ENTRY_FLAG_COMPRESSED)
            {
                entry.m_ResourceSize = header->m_Size; // already big-endian
                entry.m_ResourceCompressedSize = zvEndian::ToNetwork((uint32_t)resource->m_Count);
            }
            else
            {
                entry.m_ResourceSize = zvEndian::ToNetwork((uint32_t)resource->m_Count);
                entry.m_ResourceCompressedSize = zvEndian::ToNetwork(UNCOMPRESSED);
            }
            entry.m_Flags = zvEndian::ToNetwork((uint32_t)header->m_Flags | ENTRY_FLAG_LIVEUPDATE_DATA);
        }
        else
        {
            entry = *entry_data;
        }
        memcpy(entries + i, &entry, sizeof(entry));
        ai->m_EntryDataCount = zvEndian::ToNetwork(count + 1);
        return RESULT_OK;
    }

    // offset counts only on RESULT_OK, while bytes_written is also set after a short write, for
    // the caller's log. A mapped data file is mapped anew, so pointers into the old m_ResourceData
    // are invalid afterwards.
    Result WriteResourceToArchive(HArchiveIndexContainer& archive, const uint8_t* buf, size_t buf_len,
                                  uint32_t& bytes_written, uint32_t& offset)
    {
        ArchiveFileIndex* afi = archive->m_ArchiveFileIndex;
        FILE* f = afi->m_FileResourceData;
        bytes_written = 0;
        if (!f || fseek(f, 0, SEEK_END) != 0)
            return RESULT_IO_ERROR;
        long end = ftell(f);
        // Entry offsets and sizes are 32 bits: the data file may not grow past what they address.
        if (end < 0 || (uint64_t)end + buf_len > 0xFFFFFFFFu)
            return RESULT_IO_ERROR;
        size_t n = buf_len ? fwrite(buf, 1, buf_len, f) : 0;
        bytes_written = (uint32_t)n;
        if (n != buf_len)
            return RESULT_IO_ERROR;
        offset = (uint32_t)end;
        // A full disc shows only when the buffered bytes are flushed.
        if (fflush(f) != 0)
            return RESULT_IO_ERROR;

        // The old mapping does not cover the appended bytes. The flush has to come before the new
        // one, which could otherwise miss bytes still in the stdio buffer.
        if (afi->m_IsMemMapped)
        {
            assert(afi->m_ResourceSize == offset && "afi->m_ResourceSize == offset");
            void* map = afi->m_ResourceData;
            zvResource::UnmapFile(map, afi->m_ResourceSize);
            // Cleared before MapFile so that a failure leaves no pointer into the unmapped region.
            afi->m_ResourceData = 0;
            afi->m_ResourceSize = 0;
            uint32_t map_size = 0;
            zvResource::Result r = zvResource::MapFile(afi->m_Path, map, map_size);
            if (r != zvResource::RESULT_OK)
            {
                ZV_LOG_ERROR("Failed to map liveupdate respource file, result = %i", (int)r);
                return RESULT_IO_ERROR;
            }
            assert((offset + bytes_written) == map_size && "(offset + bytes_written) == map_size");
            afi->m_ResourceData = (uint8_t*)map;
            afi->m_ResourceSize = map_size;
        }
        return RESULT_OK;
    }

    Result NewArchiveIndexWithResource(HArchiveIndexContainer archive_container, const char* tmp_index_path,
                                       const uint8_t* hash_digest, uint32_t hash_digest_len,
                                       const LiveUpdateResource* resource, const char* app_support_path,
                                       ArchiveIndex*& out_new_index)
    {
        (void)app_support_path;
        out_new_index = 0;
        int index = 0;
        // The slot found in the live index also fits the copy, which keeps the same order.
        // Searching first rejects a duplicate before any byte reaches the data file.
        Result r = GetInsertionIndex(archive_container, hash_digest, &index);
        if (r != RESULT_OK)
        {
            ZV_LOG_ERROR("Could not calculate valid resource insertion index, resource probably already stored in index. "
                         "Result: %d", (int)r);
            return r;
        }

        ArchiveIndex* copy = 0;
        NewArchiveIndexFromCopy(copy, archive_container, 1);
        if (!copy)
            return RESULT_MEM_ERROR;
        r = ShiftAndInsert(archive_container, copy, hash_digest, hash_digest_len, index, resource, 0);
        if (r != RESULT_OK)
        {
            // The tables were shifted before the append failed, so the copy is no longer a usable
            // index.
            Delete(copy);
            ZV_LOG_ERROR("Failed to insert resource, result = %i", (int)r);
            return r;
        }

        FILE* f = fopen(tmp_index_path, "wb");
        if (!f)
        {
            ZV_LOG_ERROR("Failed to create liveupdate index file: %s", tmp_index_path);
            Delete(copy);
            return RESULT_IO_ERROR;
        }
        // This equals the allocated size because the one extra slot is now filled. With spare
        // slots left, the entry table would start further back and this length would cut off its
        // tail.
        uint32_t size = IndexSize(zvEndian::ToHost(copy->m_EntryDataCount));
        if (fwrite(copy, 1, size, f) != size)
        {
            ZV_LOG_ERROR("Failed to write %u bytes to liveupdate index file: %s", size, tmp_index_path);
            fclose(f);
            Delete(copy);
            return RESULT_IO_ERROR;
        }
        // Buffered bytes may reach the file only here, so a full disc can first show at the close.
        if (fclose(f) != 0)
        {
            ZV_LOG_ERROR("Failed to write %u bytes to liveupdate index file: %s", size, tmp_index_path);
            Delete(copy);
            return RESULT_IO_ERROR;
        }
        out_new_index = copy;
        return RESULT_OK;
    }

    // Takes ownership of new_index, which must come from malloc, as the next call frees it, and
    // must not be the block already installed.
    void SetNewArchiveIndex(HArchiveIndexContainer archive_container, ArchiveIndex* new_index, bool mem_mapped)
    {
        // A mapped index is not heap memory and must not go to free. After one swap
        // m_IsIndexAllocated is set, so the next swap frees the block even if m_IsMemMapped is
        // true.
        if (!archive_container->m_IsMemMapped || archive_container->m_IsIndexAllocated)
            free(archive_container->m_ArchiveIndex);
        ArchiveFileIndex* afi = archive_container->m_ArchiveFileIndex;
        if (mem_mapped && afi)
        {
            // The split tables are superseded by the new block's own.
            free(afi->m_Hashes);
            free(afi->m_Entries);
            afi->m_Hashes = 0;
            afi->m_Entries = 0;
        }
        archive_container->m_ArchiveIndex = new_index;
        archive_container->m_ArchiveIndexSize = IndexSize(zvEndian::ToHost(new_index->m_EntryDataCount));
        archive_container->m_IsMemMapped = mem_mapped;
        archive_container->m_IsIndexAllocated = 1;
    }
}
