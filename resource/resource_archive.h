// Resource archives: a pair of an index ("game.arci") and a data file ("game.arcd") that hold compiled
// resources keyed by the digest of their content. The archive knows no paths; the bundle manifest maps
// paths to digests (resource/manifest.h).
//
// Index file, all integers big-endian: a 48-byte header (ArchiveIndex), a hash table of N slots of
// MAX_HASH bytes sorted ascending by digest bytes, and an entry table of N EntryData records, slot i
// describing entry i. The data file is the stored bytes of the entries back to back; an entry is stored
// as is, LZ4-compressed (m_ResourceCompressedSize != 0xFFFFFFFF) and/or enciphered with the archive key
// (XTEA in counter mode, the cipher over the compressed bytes).
//
// A mounted archive is an ArchiveIndexContainer: either the contiguous form over an index block in
// memory (a mapping or an embedded block, made by WrapArchiveBuffer) or the split form whose tables were
// read from a file (LoadArchiveFromFile). Containers chain through m_Next; FindEntry walks the chain and
// asks each container's loader, Read decodes one entry into the caller's buffer. Both builders check
// every offset and count of the header against the size of the index, and Read checks an entry's stored
// range against the data before touching it, so a damaged archive gives an error result, never a read
// outside the blocks.
//
// The loader registry, LoadArchives and the live update rewrite of an index are in
// resource/archive_loaders.cpp and resource/archive_index_rewrite.cpp; both share this header.
#ifndef RESOURCE_RESOURCE_ARCHIVE_H
#define RESOURCE_RESOURCE_ARCHIVE_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

namespace zvResource
{
    struct Manifest;
}

namespace zvResourceArchive
{
    // Index format version; no other is accepted.
    static const uint32_t VERSION = 4;
    // Bytes of one hash slot: room for the longest digest (SHA-512).
    static const uint32_t MAX_HASH = 64;
    // m_Userdata of an index read by LoadArchiveFromFile, in host byte order.
    static const uint64_t FILE_LOADED_INDICATOR = 1337;
    // m_ResourceCompressedSize of an entry stored uncompressed.
    static const uint32_t UNCOMPRESSED = 0xFFFFFFFFu;

    // The archive cipher key: a build setting (ZV_ARCHIVE_KEY), the same in the bundling tool. It is
    // passed to the cipher and nowhere else; never log or store it.
    extern const char KEY[];

    enum EntryFlag
    {
        ENTRY_FLAG_ENCRYPTED = 1,
        // Set on live update entries with an LZ4 payload; the reader goes by m_ResourceCompressedSize.
        ENTRY_FLAG_COMPRESSED = 2,
        ENTRY_FLAG_LIVEUPDATE_DATA = 4,
    };

    enum Result
    {
        RESULT_OK = 0,
        RESULT_NOT_FOUND = 1,
        RESULT_VERSION_MISMATCH = -1,
        RESULT_IO_ERROR = -2,
        RESULT_MEM_ERROR = -3,
        RESULT_OUTBUFFER_TOO_SMALL = -4,
        RESULT_ALREADY_STORED = -5,
        RESULT_UNKNOWN = -1000,
    };

    // The index file header as it lies in the file: every field big-endian, except m_Userdata, which
    // LoadArchiveFromFile sets in memory in host order.
    struct ArchiveIndex
    {
        uint32_t m_Version;
        uint32_t m_Padding;
        uint64_t m_Userdata;
        uint32_t m_EntryDataCount;
        uint32_t m_EntryDataOffset;
        uint32_t m_HashOffset;
        uint32_t m_HashLength;
        uint8_t  m_ArchiveIndexMD5[16];
    };

    // One entry: big-endian in the index, host order when handed out by a lookup.
    struct EntryData
    {
        uint32_t m_ResourceDataOffset;
        uint32_t m_ResourceSize;           // bytes handed to the caller, after decoding
        uint32_t m_ResourceCompressedSize; // stored bytes when compressed, else UNCOMPRESSED
        uint32_t m_Flags;                  // EntryFlag bits
    };

    static const uint32_t INDEX_HEADER_SIZE = 48;
    static const uint32_t ENTRY_SIZE = 16;

    // The file side of a container.
    struct ArchiveFileIndex
    {
        char       m_Path[1024];       // the index file (file reader) or the data file (live update)
        uint8_t*   m_Hashes;           // split form: N slots, owned
        EntryData* m_Entries;          // split form: N entries, big-endian, owned
        FILE*      m_FileResourceData; // open data file, closed with the container
        uint8_t*   m_ResourceData;     // data bytes in memory (a mapping or an embedded block), not owned
        uint32_t   m_ResourceSize;     // bytes of m_ResourceData
        bool       m_IsMemMapped;      // entries are read from m_ResourceData, else through the file
    };

    typedef struct ArchiveIndexContainer* HArchiveIndexContainer;

    typedef Result (*FManifestLoad)(const char* archive_name, const char* app_path, const char* app_support_path,
                                    const zvResource::Manifest* previous, zvResource::Manifest** out);
    typedef Result (*FArchiveLoad)(const zvResource::Manifest* manifest, const char* archive_name,
                                   const char* app_path, const char* app_support_path,
                                   HArchiveIndexContainer previous, HArchiveIndexContainer* out);
    typedef Result (*FArchiveUnload)(HArchiveIndexContainer archive);
    typedef Result (*FArchiveFindEntry)(HArchiveIndexContainer archive, const uint8_t* hash, uint32_t hash_len,
                                        EntryData* entry);
    typedef Result (*FArchiveRead)(HArchiveIndexContainer archive, const uint8_t* hash, uint32_t hash_len,
                                   const EntryData* entry, void* buffer);

    // A way of finding a manifest and mounting an archive for it, and of serving its entries.
    struct ArchiveLoader
    {
        FManifestLoad     m_LoadManifest;
        FArchiveLoad      m_Load;
        FArchiveUnload    m_Unload;
        FArchiveFindEntry m_FindEntry;
        FArchiveRead      m_Read;
    };

    struct ArchiveIndexContainer
    {
        ArchiveIndexContainer* m_Next;
        ArchiveIndex*          m_ArchiveIndex;
        ArchiveFileIndex*      m_ArchiveFileIndex;
        ArchiveLoader          m_Loader;
        void*                  m_UserData;         // owned by the loader
        uint32_t               m_ArchiveIndexSize; // bytes of a contiguous index block
        // Contiguous form: tables at the header's offsets in m_ArchiveIndex, which is not freed here.
        uint32_t               m_IsMemMapped : 1;
        // m_ArchiveIndex is a block of the rewrite (SetNewArchiveIndex): freed when replaced or deleted,
        // whatever the form, while a mapped or embedded index never is.
        uint32_t               m_IsIndexAllocated : 1;
    };

    // The 16 bytes in front of a resource that live update downloads.
    struct LiveUpdateResourceHeader
    {
        uint32_t m_Size;  // big-endian: the size after decoding
        uint8_t  m_Flags; // ENTRY_FLAG_ENCRYPTED, ENTRY_FLAG_COMPRESSED
        uint8_t  m_Padding[11];
    };

    static const uint32_t LIVEUPDATE_RESOURCE_HEADER_SIZE = 16;

    // A downloaded resource: the header and the stored payload after it. The bytes are the caller's.
    struct LiveUpdateResource
    {
        LiveUpdateResource();
        LiveUpdateResource(const uint8_t* buf, size_t buflen);
        // buflen must hold the header (assertion).
        void Set(const uint8_t* buf, size_t buflen);

        const uint8_t*                  m_Data;  // first payload byte
        size_t                          m_Count; // payload bytes
        const LiveUpdateResourceHeader* m_Header;
    };

    // Lookup and reading.
    Result FindEntry(HArchiveIndexContainer archive, const uint8_t* hash, uint32_t hash_len,
                     HArchiveIndexContainer* out_archive, EntryData* entry);
    Result Read(HArchiveIndexContainer archive, const uint8_t* hash, uint32_t hash_len, EntryData* entry,
                void* buffer);
    Result FindEntryInArchive(HArchiveIndexContainer archive, const uint8_t* hash, uint32_t hash_len,
                              EntryData* entry);
    // buffer holds at least entry->m_ResourceSize bytes. RESULT_IO_ERROR when the entry's stored bytes
    // lie outside the data (CheckEntry).
    Result ReadEntryFromArchive(HArchiveIndexContainer archive, const uint8_t* hash, uint32_t hash_len,
                                const EntryData* entry, void* buffer);
    // RESULT_OK when the stored range of an entry (host order) lies inside the container's data and its
    // size is one the stored bytes can decode to; RESULT_IO_ERROR otherwise. Callers that size a buffer
    // by m_ResourceSize check first, so a damaged entry cannot make them allocate what it claims.
    Result CheckEntry(HArchiveIndexContainer archive, const EntryData* entry);

    Result DecryptBuffer(void* buffer, uint32_t buffer_len);
    Result DecompressBuffer(const void* compressed_buf, uint32_t compressed_size, void* buffer, uint32_t buffer_len);

    // Builders. The loader record of the result is empty; SetDefaultReader or the mounting loader fills it.
    Result LoadArchiveFromFile(const char* index_file_path, const char* data_file_path, HArchiveIndexContainer* archive);
    Result WrapArchiveBuffer(const void* index_buffer, uint32_t index_buffer_size, bool mem_mapped_index,
                             const void* resource_data, uint32_t resource_data_size, bool mem_mapped_data,
                             HArchiveIndexContainer* archive);
    void   SetDefaultReader(HArchiveIndexContainer archive);
    void   Delete(HArchiveIndexContainer& archive);
    // Frees an index block made by the rewrite (NewArchiveIndexFromCopy).
    void   Delete(ArchiveIndex* index);

    uint32_t GetEntryCount(HArchiveIndexContainer archive);
    uint32_t GetEntryDataOffset(HArchiveIndexContainer archive);
    uint32_t GetEntryDataOffset(ArchiveIndex* index);

    // The hash and entry tables of a container, in whichever form it has.
    const uint8_t*   GetHashes(HArchiveIndexContainer archive);
    const EntryData* GetEntries(HArchiveIndexContainer archive);

    void DebugArchiveIndex(HArchiveIndexContainer archive);
    // 0 when the slots ascend, else the positive comparison result at the first slot that does not.
    int  VerifyArchiveIndex(HArchiveIndexContainer archive);

    const char* ResultToString(Result result);

    // Loader registry and chain (archive_loaders.cpp).
    void   ClearArchiveLoaders();
    void   RegisterArchiveLoader(ArchiveLoader loader);
    void   RegisterDefaultArchiveLoader();
    Result LoadArchives(const char* archive_name, const char* app_path, const char* app_support_path,
                        zvResource::Manifest** out_manifest, HArchiveIndexContainer* out_archive);
    Result UnloadArchives(HArchiveIndexContainer archive);
    Result LoadManifest(const char* path, zvResource::Manifest** out);
    Result LoadManifestFromBuffer(const uint8_t* buffer, uint32_t buffer_len, zvResource::Manifest** out);

    // Index rewrite for live update (archive_index_rewrite.cpp). New index blocks have the standard
    // layout: header, hash table at 48, entry table right after it.
    Result GetInsertionIndex(HArchiveIndexContainer archive, const uint8_t* hash_digest, int* out_index);
    Result GetInsertionIndex(ArchiveIndex* index, const uint8_t* hash_digest, const uint8_t* hashes, int* out_index);
    void   NewArchiveIndexFromCopy(ArchiveIndex*& dst, HArchiveIndexContainer src, uint32_t extra_entries_alloc);
    Result ShiftAndInsert(ArchiveIndexContainer* archive_container, ArchiveIndex* ai, const uint8_t* hash_digest,
                          uint32_t hash_digest_len, int insertion_index, const LiveUpdateResource* resource,
                          const EntryData* entry_data);
    Result WriteResourceToArchive(HArchiveIndexContainer& archive, const uint8_t* buf, size_t buf_len,
                                  uint32_t& bytes_written, uint32_t& offset);
    Result NewArchiveIndexWithResource(HArchiveIndexContainer archive_container, const char* tmp_index_path,
                                       const uint8_t* hash_digest, uint32_t hash_digest_len,
                                       const LiveUpdateResource* resource, const char* app_support_path,
                                       ArchiveIndex*& out_new_index);
    void   SetNewArchiveIndex(HArchiveIndexContainer archive_container, ArchiveIndex* new_index, bool mem_mapped);
}

#endif
