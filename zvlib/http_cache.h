// On-disc cache of HTTP response bodies, keyed by URI. Later requests are answered from disc either
// after a conditional request (the server answers 304 for an unchanged ETag) or without asking at all
// (an entry verified in this run under the trust-cache policy, or one whose max-age has not run out).
//
// A cache directory holds the file "index" (the entries; read at Open, rewritten by Flush), one content
// file per stored body in 256 subdirectories named by two hexadecimal digits, and "tempNNNN" files of
// the writes in progress.
//
// Lifecycle: Open -> writes (Begin -> Add ... -> End, or Fail then End to drop the write) and reads
// (GetInfo / GetETag, Get -> read the FILE -> Release) from any threads -> Flush from time to time ->
// Close. Every operation except Add holds the cache's recursive mutex for its whole run.
#ifndef ZVLIB_HTTP_CACHE_H
#define ZVLIB_HTTP_CACHE_H

#include <stdint.h>
#include <stdio.h>

namespace zvHttpCache
{
    typedef struct Cache*        HCache;
    typedef struct CacheCreator* HCacheCreator;

    enum Result
    {
        RESULT_OK               = 0,
        RESULT_ALREADY_CACHED   = 1,  // Begin: the same URI and ETag are stored already
        RESULT_NO_ENTRY         = 2,  // no entry for the URI (or for the URI and ETag)
        RESULT_LOCKED           = 3,  // the entry is being written or read
        RESULT_INVALID_PATH     = -1, // the cache path exists and is not a directory
        RESULT_IO_ERROR         = -2,
        RESULT_OUT_OF_RESOURCES = -3, // all writer slots are busy
        RESULT_NO_ETAG          = -4,
        RESULT_INVAL            = -5, // Begin with neither ETag nor max-age
    };

    enum ConsistencyPolicy
    {
        CONSISTENCY_POLICY_VERIFY      = 0, // entries are used after the server confirms them, or within max-age
        CONSISTENCY_POLICY_TRUST_CACHE = 1, // entries marked verified are used without asking
    };

    struct NewParams
    {
        NewParams();
        const char* m_Path;             // the cache directory; its parent must exist
        uint64_t    m_MaxCacheEntryAge; // seconds since the last read after which an entry is dropped: 5 days
    };

    void SetDefaultParams(NewParams* params);

    struct EntryInfo
    {
        char        m_ETag[64];        // empty for an entry stored by max-age alone
        const char* m_URI;             // the key; lives as long as the cache
        uint64_t    m_IdentifierHash;  // hash of the URI bytes followed by the ETag bytes: names the body
        uint64_t    m_LastAccessed;    // microseconds since the epoch: stored or last opened for reading
        uint64_t    m_Expires;         // microseconds since the epoch, 0 without a max-age
        uint64_t    m_Checksum;        // hash of the stored body
        uint32_t    m_Verified : 1;    // confirmed by the server in this run (never stored)
        uint32_t    m_Valid : 1;       // set by GetInfo: now is before m_Expires
    };

    static const uint32_t MAX_CACHE_CREATORS = 16;

    Result Open(NewParams* params, HCache* cache);
    Result Close(HCache cache);
    Result Flush(HCache cache);

    // On RESULT_OK *cache_creator is set; otherwise it is null.
    Result Begin(HCache cache, const char* uri, const char* etag, HCacheCreator* cache_creator);
    Result Begin(HCache cache, const char* uri, uint32_t max_age, HCacheCreator* cache_creator);
    Result Begin(HCache cache, const char* uri, const char* etag, uint32_t max_age, HCacheCreator* cache_creator);
    // Appends body bytes. Does not lock: a creator belongs to one writer.
    Result Add(HCache cache, HCacheCreator cache_creator, const void* content, uint32_t content_len);
    // Marks the write as failed (the body was not received whole); End then drops it.
    void   Fail(HCache cache, HCacheCreator cache_creator);
    // Stores the body, or drops the write and the entry (RESULT_IO_ERROR) after a failure.
    Result End(HCache cache, HCacheCreator cache_creator);

    // Opens the stored body of the URI and ETag for reading; give it back with Release.
    Result Get(HCache cache, const char* uri, const char* etag, FILE** file, uint64_t* checksum);
    Result Release(HCache cache, const char* uri, const char* etag, FILE* file);

    Result   GetETag(HCache cache, const char* uri, char* buffer, uint32_t buffer_length);
    Result   GetInfo(HCache cache, const char* uri, EntryInfo* info);
    Result   SetVerified(HCache cache, const char* uri, bool verified);
    uint32_t GetEntryCount(HCache cache);

    void              SetConsistencyPolicy(HCache cache, ConsistencyPolicy policy);
    ConsistencyPolicy GetConsistencyPolicy(HCache cache);

    // Calls the callback for every entry while holding the cache's mutex. The callback may call back
    // into the cache on the same thread, but must not add or remove entries.
    void Iterate(HCache cache, void* context, void (*call_back)(void* context, const EntryInfo* entry_info));
}

#endif
