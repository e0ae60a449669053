#define ZV_LOG_DOMAIN "ZVLIB"

#include "zvlib/http_cache.h"

#include <assert.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "zvlib/hashtable.h"
#include "zvlib/index_pool.h"
#include "zvlib/poolallocator.h"
#include "zvsdk/zvlib/array.h"
#include "zvsdk/zvlib/dstrings.h"
#include "zvsdk/zvlib/hash.h"
#include "zvsdk/zvlib/log.h"
#include "zvsdk/zvlib/mutex.h"
#include "zvsdk/zvlib/sys.h"
#include "zvsdk/zvlib/time.h"

namespace zvHttpCache
{
    static const uint32_t MAGIC   = 0xCAAAAAAC;
    static const uint32_t VERSION = 7;

    // The index file: a header, then one fixed-size record per entry, every number little-endian.
    static const uint32_t INDEX_HEADER_SIZE = 24;
    static const uint32_t FILE_ENTRY_SIZE   = 2232;
    static const uint32_t ENTRY_SIZE        = 120; // the in-memory entry record the index was written from
    static const uint32_t URI_SIZE          = 2124;
    static const uint32_t ETAG_SIZE         = 64;

    // Offsets inside a file entry.
    static const uint32_t FE_URI_HASH        = 0;
    static const uint32_t FE_ETAG            = 8;
    static const uint32_t FE_URI             = 72;
    static const uint32_t FE_IDENTIFIER_HASH = 2200;
    static const uint32_t FE_LAST_ACCESSED   = 2208;
    static const uint32_t FE_EXPIRES         = 2216;
    static const uint32_t FE_CHECKSUM        = 2224;

    static const uint32_t PATH_SIZE = 1024;

    struct Entry
    {
        EntryInfo m_Info;
        uint8_t   m_ReadLockCount;
        uint8_t   m_WriteLock : 1;
    };

    struct CacheCreator
    {
        char*       m_Filename;
        FILE*       m_File;
        HashState64 m_ChecksumState;
        uint64_t    m_IdentifierHash;
        uint64_t    m_UriHash;
        uint16_t    m_Index;
        uint16_t    m_Error : 1;
    };

    struct Cache
    {
        char*                    m_Path;
        uint64_t                 m_MaxCacheEntryAge; // microseconds
        zvHashTable64<Entry>     m_CacheTable;
        zvMutex::HMutex          m_Mutex;
        zvIndexPool16            m_CacheCreatorsPool;
        zvArray<CacheCreator>    m_CacheCreators;
        ConsistencyPolicy        m_Policy;
        zvPoolAllocator::HPool   m_StringAllocator;
        bool                     m_Dirty;
    };

    NewParams::NewParams()
    {
        SetDefaultParams(this);
    }

    void SetDefaultParams(NewParams* params)
    {
        params->m_Path = 0;
        params->m_MaxCacheEntryAge = 60 * 60 * 24 * 5;
    }

    static void PutU32(uint8_t* p, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            p[i] = (uint8_t) (v >> (8 * i));
    }

    static void PutU64(uint8_t* p, uint64_t v)
    {
        for (int i = 0; i < 8; ++i)
            p[i] = (uint8_t) (v >> (8 * i));
    }

    static uint32_t GetU32(const uint8_t* p)
    {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = (v << 8) | p[i];
        return v;
    }

    static uint64_t GetU64(const uint8_t* p)
    {
        uint64_t v = 0;
        for (int i = 7; i >= 0; --i)
            v = (v << 8) | p[i];
        return v;
    }

    static uint64_t IdentifierHash(const char* uri, const char* etag)
    {
        HashState64 state;
        zvHashInit64(&state, false);
        zvHashUpdateBuffer64(&state, uri, (uint32_t) strlen(uri));
        zvHashUpdateBuffer64(&state, etag, (uint32_t) strlen(etag));
        return zvHashFinal64(&state);
    }

    static void ContentFilePath(HCache cache, uint64_t identifier_hash, char* path, uint32_t path_len)
    {
        char hex[17];
        zvSnPrintf(hex, sizeof(hex), "%016llx", (unsigned long long) identifier_hash);
        zvSnPrintf(path, path_len, "%s/%c%c/%s", cache->m_Path, hex[0], hex[1], hex + 2);
    }

    static void IndexPath(HCache cache, char* path, uint32_t path_len)
    {
        zvSnPrintf(path, path_len, "%s/%s", cache->m_Path, "index");
    }

    // The table never grows by itself: make room for one more entry in steps of 128.
    static void EnsureRoom(HCache cache)
    {
        if (!cache->m_CacheTable.Full())
            return;
        uint32_t capacity = cache->m_CacheTable.Capacity() + 128;
        uint32_t buckets = capacity * 2 / 3;
        cache->m_CacheTable.SetCapacity(buckets > 0 ? buckets : 1, capacity);
    }

    static bool ValidHeader(const uint8_t* data)
    {
        return GetU32(data + 0) == MAGIC && GetU32(data + 4) == VERSION && GetU32(data + 16) == ENTRY_SIZE &&
               GetU32(data + 20) == FILE_ENTRY_SIZE;
    }

    static void LoadIndex(HCache cache)
    {
        char path[PATH_SIZE];
        IndexPath(cache, path, sizeof(path));
        FILE* f = fopen(path, "rb");
        if (!f)
            return;

        uint8_t* data = 0;
        long size = -1;
        if (fseek(f, 0, SEEK_END) == 0)
            size = ftell(f);
        if (size >= 0 && fseek(f, 0, SEEK_SET) == 0)
        {
            data = (uint8_t*) malloc(size > 0 ? (size_t) size : 1);
            if (fread(data, 1, (size_t) size, f) != (size_t) size)
                size = -1;
        }
        fclose(f);

        if (size < (long) INDEX_HEADER_SIZE || !ValidHeader(data))
        {
            ZV_LOG_ERROR("Invalid cache index file '%s'. Removing file.", path);
            zvSys::Unlink(path);
            free(data);
            return;
        }
        uint32_t body_size = (uint32_t) (size - INDEX_HEADER_SIZE);
        if (zvHashBuffer64(data + INDEX_HEADER_SIZE, body_size) != GetU64(data + 8))
        {
            ZV_LOG_ERROR("Corrupt cache index file '%s'. Removing file.", path);
            zvSys::Unlink(path);
            free(data);
            return;
        }

        // A partial record at the end is counted by the checksum but not read.
        uint32_t n = body_size / FILE_ENTRY_SIZE;
        uint32_t capacity = n + 128;
        cache->m_CacheTable.SetCapacity(capacity * 2 / 3, capacity);
        uint64_t now = zvTime::GetTime();
        for (uint32_t i = 0; i < n; ++i)
        {
            const uint8_t* fe = data + INDEX_HEADER_SIZE + i * FILE_ENTRY_SIZE;
            uint64_t identifier_hash = GetU64(fe + FE_IDENTIFIER_HASH);
            uint64_t last_accessed = GetU64(fe + FE_LAST_ACCESSED);
            if (last_accessed + cache->m_MaxCacheEntryAge < now)
            {
                char content_path[PATH_SIZE];
                ContentFilePath(cache, identifier_hash, content_path, sizeof(content_path));
                if (zvSys::Unlink(content_path) != zvSys::RESULT_OK)
                {
                    ZV_LOG_WARNING("Unable to remove %s", content_path);
                    cache->m_Dirty = true;
                }
                continue;
            }

            // Both texts are NUL-terminated by the writer; a damaged record is cut at its field's end.
            char uri[URI_SIZE];
            memcpy(uri, fe + FE_URI, URI_SIZE);
            uri[URI_SIZE - 1] = '\0';

            Entry entry;
            memset((void*) &entry, 0, sizeof(entry));
            memcpy(entry.m_Info.m_ETag, fe + FE_ETAG, ETAG_SIZE);
            entry.m_Info.m_ETag[ETAG_SIZE - 1] = '\0';
            entry.m_Info.m_URI = zvPoolAllocator::Duplicate(cache->m_StringAllocator, uri);
            entry.m_Info.m_IdentifierHash = identifier_hash;
            entry.m_Info.m_LastAccessed = last_accessed;
            entry.m_Info.m_Expires = GetU64(fe + FE_EXPIRES);
            entry.m_Info.m_Checksum = GetU64(fe + FE_CHECKSUM);
            EnsureRoom(cache);
            cache->m_CacheTable.Put(GetU64(fe + FE_URI_HASH), entry);
        }
        free(data);
    }

    Result Open(NewParams* params, HCache* out)
    {
        assert(params && params->m_Path && out);
        *out = 0;
        const char* path = params->m_Path;
        struct stat st;
        if (stat(path, &st) != 0)
        {
            zvSys::Result r = zvSys::Mkdir(path, 0755);
            if (r != zvSys::RESULT_OK)
            {
                ZV_LOG_ERROR("Unable to create directory '%s' (%d)", path, (int) r);
                return RESULT_IO_ERROR;
            }
        }
        else if (!S_ISDIR(st.st_mode))
        {
            ZV_LOG_ERROR("Unable to use '%s' as http cache directory. Path exists and is not a directory.", path);
            return RESULT_INVALID_PATH;
        }

        Cache* cache = new Cache;
        cache->m_Path = strdup(path);
        cache->m_MaxCacheEntryAge = params->m_MaxCacheEntryAge * 1000000u;
        cache->m_CacheTable.SetCapacity(11, 32);
        cache->m_Mutex = zvMutex::New();
        cache->m_CacheCreatorsPool.SetCapacity(MAX_CACHE_CREATORS);
        cache->m_CacheCreators.SetCapacity(MAX_CACHE_CREATORS);
        cache->m_CacheCreators.SetSize(MAX_CACHE_CREATORS);
        memset((void*) cache->m_CacheCreators.Begin(), 0, sizeof(CacheCreator) * MAX_CACHE_CREATORS);
        cache->m_Policy = CONSISTENCY_POLICY_VERIFY;
        cache->m_StringAllocator = zvPoolAllocator::New(4096);
        cache->m_Dirty = false;

        LoadIndex(cache);
        *out = cache;
        return RESULT_OK;
    }

    struct WriteIndexContext
    {
        FILE*       m_File;
        HashState64 m_State;
        bool        m_Error;
    };

    static void WriteEntry(WriteIndexContext* context, const uint64_t* key, Entry* entry)
    {
        if (context->m_Error)
            return;
        if (entry->m_WriteLock)
        {
            ZV_LOG_WARNING("Invalid http cache state. Not yet flushed cache entry (etag: %s).", entry->m_Info.m_ETag);
            return;
        }
        uint8_t fe[FILE_ENTRY_SIZE];
        memset(fe, 0, sizeof(fe));
        PutU64(fe + FE_URI_HASH, *key);
        memcpy(fe + FE_ETAG, entry->m_Info.m_ETag, ETAG_SIZE);
        zvStrlCpy((char*) fe + FE_URI, entry->m_Info.m_URI, URI_SIZE);
        PutU64(fe + FE_IDENTIFIER_HASH, entry->m_Info.m_IdentifierHash);
        PutU64(fe + FE_LAST_ACCESSED, entry->m_Info.m_LastAccessed);
        PutU64(fe + FE_EXPIRES, entry->m_Info.m_Expires);
        PutU64(fe + FE_CHECKSUM, entry->m_Info.m_Checksum);
        zvHashUpdateBuffer64(&context->m_State, fe, FILE_ENTRY_SIZE);
        if (fwrite(fe, 1, FILE_ENTRY_SIZE, context->m_File) != FILE_ENTRY_SIZE)
            context->m_Error = true;
    }

    static void FillHeader(uint8_t* header, uint64_t checksum)
    {
        PutU32(header + 0, MAGIC);
        PutU32(header + 4, VERSION);
        PutU64(header + 8, checksum);
        PutU32(header + 16, ENTRY_SIZE);
        PutU32(header + 20, FILE_ENTRY_SIZE);
    }

    Result Flush(HCache cache)
    {
        assert(cache);
        zvMutex::ScopedLock lock(cache->m_Mutex);
        if (!cache->m_Dirty)
            return RESULT_OK;
        cache->m_Dirty = false;
        ZV_LOG_INFO("Flushing http cache to disk");

        char path[PATH_SIZE];
        IndexPath(cache, path, sizeof(path));
        FILE* f = fopen(path, "wb");
        if (!f)
        {
            ZV_LOG_ERROR("Unable to open index file '%s'", path);
            return RESULT_IO_ERROR;
        }

        WriteIndexContext context;
        context.m_File = f;
        context.m_Error = false;
        zvHashInit64(&context.m_State, false);
        uint8_t header[INDEX_HEADER_SIZE];
        FillHeader(header, 0);
        if (fwrite(header, 1, sizeof(header), f) != sizeof(header))
            context.m_Error = true;
        cache->m_CacheTable.Iterate(WriteEntry, &context);
        uint64_t checksum = zvHashFinal64(&context.m_State);
        if (!context.m_Error)
        {
            FillHeader(header, checksum);
            if (fseek(f, 0, SEEK_SET) != 0 || fwrite(header, 1, sizeof(header), f) != sizeof(header))
                context.m_Error = true;
        }
        if (fclose(f) != 0)
            context.m_Error = true;
        if (context.m_Error)
        {
            ZV_LOG_ERROR("Error writing to index file '%s'", path);
            zvSys::Unlink(path);
            return RESULT_IO_ERROR;
        }
        return RESULT_OK;
    }

    // Gives a writer slot back; its temporary file is removed unless keep_file.
    static void FreeCreator(HCache cache, CacheCreator* creator, bool keep_file)
    {
        if (creator->m_File)
            fclose(creator->m_File);
        if (creator->m_Filename)
        {
            if (!keep_file)
                zvSys::Unlink(creator->m_Filename);
            free(creator->m_Filename);
        }
        uint16_t index = creator->m_Index;
        memset((void*) creator, 0, sizeof(*creator));
        cache->m_CacheCreatorsPool.Push(index);
    }

    Result Close(HCache cache)
    {
        assert(cache);
        {
            zvMutex::ScopedLock lock(cache->m_Mutex);
            for (uint32_t i = 0; i < MAX_CACHE_CREATORS; ++i)
            {
                CacheCreator* creator = &cache->m_CacheCreators[i];
                if (creator->m_File)
                {
                    fclose(creator->m_File);
                    zvHashRelease64(&creator->m_ChecksumState);
                }
                free(creator->m_Filename);
                memset((void*) creator, 0, sizeof(*creator));
            }
        }
        Flush(cache);
        free(cache->m_Path);
        zvMutex::Delete(cache->m_Mutex);
        zvPoolAllocator::Delete(cache->m_StringAllocator);
        delete cache;
        return RESULT_OK;
    }

    Result Begin(HCache cache, const char* uri, const char* etag, HCacheCreator* cache_creator)
    {
        return Begin(cache, uri, etag, 0, cache_creator);
    }

    Result Begin(HCache cache, const char* uri, uint32_t max_age, HCacheCreator* cache_creator)
    {
        return Begin(cache, uri, "", max_age, cache_creator);
    }

    Result Begin(HCache cache, const char* uri, const char* etag, uint32_t max_age, HCacheCreator* cache_creator)
    {
        assert(cache && uri && etag && cache_creator);
        zvMutex::ScopedLock lock(cache->m_Mutex);
        *cache_creator = 0;
        if (etag[0] == '\0' && max_age == 0)
        {
            ZV_LOG_ERROR("Trying to cache an entry with no tag and max-age set to 0");
            return RESULT_INVAL;
        }

        // The index keeps URIs of at most URI_SIZE - 1 characters. A longer one would come back cut from
        // the next open and answer (and be verified) for another address: it is not stored at all.
        if (strlen(uri) >= URI_SIZE)
        {
            ZV_LOG_WARNING("Not caching '%.64s...': the address is longer than %u characters", uri, URI_SIZE - 1);
            return RESULT_INVAL;
        }

        uint64_t key = zvHashString64(uri);
        uint64_t identifier_hash = IdentifierHash(uri, etag);
        Entry* entry = cache->m_CacheTable.Get(key);
        if (entry)
        {
            if (entry->m_Info.m_IdentifierHash == identifier_hash && etag[0] != '\0')
            {
                ZV_LOG_WARNING("Trying to update existing cache entry for uri: '%s' with etag: '%s'.", uri, etag);
                return RESULT_ALREADY_CACHED;
            }
            if (entry->m_ReadLockCount > 0)
            {
                ZV_LOG_WARNING("Cache entry for uri: '%s' with etag: '%s' is locked. Cannot update.", uri, etag);
                return RESULT_LOCKED;
            }
            if (entry->m_WriteLock)
            {
                ZV_LOG_WARNING("Cache entry for uri: '%s' with etag: '%s' is already locked for update.", uri, etag);
                return RESULT_LOCKED;
            }
        }
        else
        {
            EnsureRoom(cache);
            Entry empty;
            memset((void*) &empty, 0, sizeof(empty));
            cache->m_CacheTable.Put(key, empty);
            entry = cache->m_CacheTable.Get(key);
        }

        uint64_t now = zvTime::GetTime();
        zvStrlCpy(entry->m_Info.m_ETag, etag, sizeof(entry->m_Info.m_ETag));
        entry->m_Info.m_URI = zvPoolAllocator::Duplicate(cache->m_StringAllocator, uri);
        entry->m_Info.m_IdentifierHash = identifier_hash;
        entry->m_Info.m_LastAccessed = now;
        entry->m_Info.m_Expires = max_age > 0 ? now + (uint64_t) max_age * 1000000u : 0;
        entry->m_WriteLock = 1;

        if (cache->m_CacheCreatorsPool.Remaining() == 0)
        {
            cache->m_CacheTable.Erase(key);
            return RESULT_OUT_OF_RESOURCES;
        }
        uint16_t index = cache->m_CacheCreatorsPool.Pop();
        char path[PATH_SIZE];
        zvSnPrintf(path, sizeof(path), "%s/temp%04d", cache->m_Path, (int) index);
        FILE* f = fopen(path, "wb");
        if (!f)
        {
            ZV_LOG_ERROR("Unable to open temporary file: '%s'", path);
            cache->m_CacheCreatorsPool.Push(index);
            cache->m_CacheTable.Erase(key);
            return RESULT_IO_ERROR;
        }

        CacheCreator* creator = &cache->m_CacheCreators[index];
        creator->m_Index = index;
        zvHashInit64(&creator->m_ChecksumState, false);
        creator->m_File = f;
        creator->m_Filename = strdup(path);
        creator->m_IdentifierHash = identifier_hash;
        creator->m_UriHash = key;
        creator->m_Error = 0;
        *cache_creator = creator;
        return RESULT_OK;
    }

    Result Add(HCache cache, HCacheCreator creator, const void* content, uint32_t content_len)
    {
        assert(cache && creator);
        assert(creator->m_File && creator->m_Filename);
        zvHashUpdateBuffer64(&creator->m_ChecksumState, content, content_len);
        if (creator->m_Error)
            return RESULT_IO_ERROR;
        if (content_len > 0 && fwrite(content, 1, content_len, creator->m_File) != content_len)
        {
            ZV_LOG_ERROR("Error writing to cache file: '%s'", creator->m_Filename);
            creator->m_Error = 1;
            return RESULT_IO_ERROR;
        }
        return RESULT_OK;
    }

    void Fail(HCache cache, HCacheCreator creator)
    {
        assert(cache && creator);
        creator->m_Error = 1;
    }

    // Drops a write: its temporary file, its slot and the entry it was filling.
    static Result DropWrite(HCache cache, CacheCreator* creator)
    {
        uint64_t key = creator->m_UriHash;
        zvHashRelease64(&creator->m_ChecksumState);
        FreeCreator(cache, creator, false);
        cache->m_CacheTable.Erase(key);
        return RESULT_IO_ERROR;
    }

    Result End(HCache cache, HCacheCreator creator)
    {
        assert(cache && creator);
        zvMutex::ScopedLock lock(cache->m_Mutex);
        assert(creator->m_File && creator->m_Filename);
        int close_result = fclose(creator->m_File);
        creator->m_File = 0;
        Entry* entry = cache->m_CacheTable.Get(creator->m_UriHash);
        assert(entry);

        if (creator->m_Error || close_result != 0)
            return DropWrite(cache, creator);

        char path[PATH_SIZE];
        ContentFilePath(cache, creator->m_IdentifierHash, path, sizeof(path));
        struct stat st;
        if (stat(path, &st) == 0)
        {
            if (zvSys::Unlink(path) != zvSys::RESULT_OK)
            {
                ZV_LOG_ERROR("Unable to remove cache file: %s", path);
                return DropWrite(cache, creator);
            }
        }
        else
        {
            char dir[PATH_SIZE];
            zvStrlCpy(dir, path, sizeof(dir));
            char* slash = strrchr(dir, '/');
            if (slash)
                *slash = '\0';
            zvSys::Result r = zvSys::Mkdir(dir, 0755);
            if (r != zvSys::RESULT_OK && r != zvSys::RESULT_EXIST)
            {
                ZV_LOG_ERROR("Unable to create directory '%s'", dir);
                return DropWrite(cache, creator);
            }
        }

        assert(entry->m_WriteLock);
        assert(entry->m_Info.m_IdentifierHash == creator->m_IdentifierHash);
        entry->m_WriteLock = 0;
        entry->m_Info.m_Checksum = zvHashFinal64(&creator->m_ChecksumState);
        if (rename(creator->m_Filename, path) != 0)
        {
            int e = errno;
            ZV_LOG_ERROR("Unable to rename temporary cache file from '%s' to '%s'. %s (%d)", creator->m_Filename, path,
                         strerror(e), e);
            // The checksum state is final already.
            uint64_t key = creator->m_UriHash;
            FreeCreator(cache, creator, false);
            cache->m_CacheTable.Erase(key);
            return RESULT_IO_ERROR;
        }
        FreeCreator(cache, creator, false);
        cache->m_Dirty = true;
        return RESULT_OK;
    }

    // Hashes the whole file the way Add hashed the body, and leaves it at its start.
    static bool MatchesChecksum(FILE* f, uint64_t checksum)
    {
        HashState64 state;
        zvHashInit64(&state, false);
        char buffer[16 * 1024];
        size_t n;
        while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0)
            zvHashUpdateBuffer64(&state, buffer, (uint32_t) n);
        bool failed = ferror(f) != 0;
        uint64_t h = zvHashFinal64(&state);
        rewind(f);
        return !failed && h == checksum;
    }

    Result Get(HCache cache, const char* uri, const char* etag, FILE** file, uint64_t* checksum)
    {
        assert(cache && uri && etag && file && checksum);
        zvMutex::ScopedLock lock(cache->m_Mutex);
        uint64_t key = zvHashString64(uri);
        Entry* entry = cache->m_CacheTable.Get(key);
        if (!entry || entry->m_Info.m_IdentifierHash != IdentifierHash(uri, etag))
            return RESULT_NO_ENTRY;
        if (entry->m_WriteLock)
        {
            ZV_LOG_WARNING("Cache entry locked.");
            return RESULT_LOCKED;
        }
        entry->m_Info.m_LastAccessed = zvTime::GetTime();
        char path[PATH_SIZE];
        ContentFilePath(cache, entry->m_Info.m_IdentifierHash, path, sizeof(path));
        FILE* f = fopen(path, "rb");
        if (!f)
        {
            ZV_LOG_ERROR("Unable to open %s", path);
            // Readers that hold the entry release it normally; the last one leaves it to the next Get.
            if (entry->m_ReadLockCount == 0)
                cache->m_CacheTable.Erase(key);
            return RESULT_NO_ENTRY;
        }
        // A body changed on disc is not the one the server vouched for: it is never handed out.
        if (!MatchesChecksum(f, entry->m_Info.m_Checksum))
        {
            fclose(f);
            ZV_LOG_ERROR("Cache file %s does not match its checksum. Removing the entry.", path);
            if (entry->m_ReadLockCount == 0)
            {
                zvSys::Unlink(path);
                cache->m_CacheTable.Erase(key);
                cache->m_Dirty = true;
            }
            return RESULT_NO_ENTRY;
        }
        assert(entry->m_ReadLockCount < 255);
        entry->m_ReadLockCount++;
        *file = f;
        *checksum = entry->m_Info.m_Checksum;
        return RESULT_OK;
    }

    Result Release(HCache cache, const char* uri, const char* etag, FILE* file)
    {
        assert(cache && uri && etag && file);
        zvMutex::ScopedLock lock(cache->m_Mutex);
        Entry* entry = cache->m_CacheTable.Get(zvHashString64(uri));
        assert(entry);
        assert(entry->m_Info.m_IdentifierHash == IdentifierHash(uri, etag));
        assert(strcmp(entry->m_Info.m_URI, uri) == 0);
        assert(entry->m_ReadLockCount > 0);
        entry->m_ReadLockCount--;
        fclose(file);
        return RESULT_OK;
    }

    Result GetETag(HCache cache, const char* uri, char* buffer, uint32_t buffer_length)
    {
        assert(cache && uri && buffer);
        zvMutex::ScopedLock lock(cache->m_Mutex);
        Entry* entry = cache->m_CacheTable.Get(zvHashString64(uri));
        if (!entry)
            return RESULT_NO_ENTRY;
        if (entry->m_Info.m_ETag[0] == '\0')
            return RESULT_NO_ETAG;
        zvStrlCpy(buffer, entry->m_Info.m_ETag, buffer_length);
        return RESULT_OK;
    }

    Result GetInfo(HCache cache, const char* uri, EntryInfo* info)
    {
        assert(cache && uri && info);
        zvMutex::ScopedLock lock(cache->m_Mutex);
        Entry* entry = cache->m_CacheTable.Get(zvHashString64(uri));
        if (!entry)
            return RESULT_NO_ENTRY;
        *info = entry->m_Info;
        info->m_Valid = zvTime::GetTime() < entry->m_Info.m_Expires;
        return RESULT_OK;
    }

    Result SetVerified(HCache cache, const char* uri, bool verified)
    {
        assert(cache && uri);
        zvMutex::ScopedLock lock(cache->m_Mutex);
        Entry* entry = cache->m_CacheTable.Get(zvHashString64(uri));
        if (!entry)
            return RESULT_NO_ENTRY;
        entry->m_Info.m_Verified = verified;
        return RESULT_OK;
    }

    uint32_t GetEntryCount(HCache cache)
    {
        assert(cache);
        zvMutex::ScopedLock lock(cache->m_Mutex);
        return cache->m_CacheTable.Size();
    }

    void SetConsistencyPolicy(HCache cache, ConsistencyPolicy policy)
    {
        assert(cache);
        zvMutex::ScopedLock lock(cache->m_Mutex);
        cache->m_Policy = policy;
    }

    ConsistencyPolicy GetConsistencyPolicy(HCache cache)
    {
        assert(cache);
        zvMutex::ScopedLock lock(cache->m_Mutex);
        return cache->m_Policy;
    }

    struct IterateContext
    {
        void* m_Context;
        void (*m_Callback)(void* context, const EntryInfo* entry_info);
    };

    static void IterateEntry(IterateContext* context, const uint64_t* key, Entry* entry)
    {
        (void) key;
        context->m_Callback(context->m_Context, &entry->m_Info);
    }

    void Iterate(HCache cache, void* context, void (*call_back)(void* context, const EntryInfo* entry_info))
    {
        assert(cache && call_back);
        zvMutex::ScopedLock lock(cache->m_Mutex);
        IterateContext ic;
        ic.m_Context = context;
        ic.m_Callback = call_back;
        cache->m_CacheTable.Iterate(IterateEntry, &ic);
    }
}
