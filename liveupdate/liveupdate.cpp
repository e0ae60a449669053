// Live update core: the process-wide state, verification of downloaded resources and manifests,
// missing-resource queries, the manifest store and the durable file helpers every store uses.
#define ZV_LOG_DOMAIN "LIVEUPDATE"

#include "liveupdate/liveupdate.h"

#include <assert.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "liveupdate/liveupdate_private.h"
#include "resource/resource_private.h"
#include "zvlib/crypt.h"
#include "zvsdk/zvlib/dstrings.h"
#include "zvsdk/zvlib/log.h"
#include "zvsdk/zvlib/path.h"
#include "zvsdk/zvlib/sys.h"
#include "zvsdk/zvlib/time.h"

namespace zvLiveUpdate
{
    // Keeps the one process-wide state that the functions below share and puts the checks between
    // downloaded bytes and the files kept on disk. A manifest is parsed from raw bytes, checked
    // for engine version and signature, checked against the bundled archive index, and then stored
    // for the next start. Initialize must run before anything that needs the resource factory, and
    // Finalize must run while that factory still exists. Files reach their final names by one
    // route: written beside the target, synced, then renamed, with the directory synced last.
    LiveUpdate g_LiveUpdate = {{0}, 0, 0, ARCHIVE_TYPE_NONE};

    // The strings are literals, so the caller must not free them. A value outside the cases falls
    // out of the switch to the last return.
    const char* ResultToString(Result result)
    {
        switch (result)
        {
        case RESULT_OK: return "OK";
        case RESULT_INVALID_HEADER: return "INVALID_HEADER";
        case RESULT_MEM_ERROR: return "MEM_ERROR";
        case RESULT_INVALID_RESOURCE: return "INVALID_RESOURCE";
        case RESULT_VERSION_MISMATCH: return "VERSION_MISMATCH";
        case RESULT_ENGINE_VERSION_MISMATCH: return "ENGINE_VERSION_MISMATCH";
        case RESULT_SIGNATURE_MISMATCH: return "SIGNATURE_MISMATCH";
        case RESULT_SCHEME_MISMATCH: return "SCHEME_MISMATCH";
        case RESULT_BUNDLED_RESOURCE_MISMATCH: return "BUNDLED_RESOURCE_MISMATCH";
        case RESULT_FORMAT_ERROR: return "FORMAT_ERROR";
        case RESULT_IO_ERROR: return "IO_ERROR";
        }
        return "RESULT_UNDEFINED";
    }

    // Narrows the factory's codes to this module's. INVALID_DATA is taken to mean a bundled
    // resource that does not match, which suits VerifyManifestReferences; VerifyManifest gets the
    // same code for a bad signature and must handle it before it calls this. Codes without a case
    // collapse into RESULT_INVALID_RESOURCE.
    Result ResourceResultToLiveupdateResult(zvResource::Result result)
    {
        switch (result)
        {
        case zvResource::RESULT_OK: return RESULT_OK;
        case zvResource::RESULT_SIGNATURE_MISMATCH: return RESULT_SIGNATURE_MISMATCH;
        case zvResource::RESULT_VERSION_MISMATCH: return RESULT_VERSION_MISMATCH;
        case zvResource::RESULT_NOT_SUPPORTED: return RESULT_SCHEME_MISMATCH;
        case zvResource::RESULT_INVALID_DATA: return RESULT_BUNDLED_RESOURCE_MISMATCH;
        default: return RESULT_INVALID_RESOURCE;
        }
    }

    // The live update manifest is not created here: GetCurrentManifest makes it on first use. The
    // factory is stored before the asynchronous part starts, so work begun there finds the state
    // filled in.
    void Initialize(zvResource::HFactory factory)
    {
        g_LiveUpdate.m_LUManifest = 0;
        g_LiveUpdate.m_ResourceFactory = factory;
        AsyncInitialize(factory);
    }

    void Finalize()
    {
        // The worker goes first: a job in work may still read the live update manifest.
        AsyncFinalize();
        // The live update manifest can be the very object the factory holds, and that one belongs
        // to the factory. Only a separate copy is deleted here; without the comparison the
        // factory's manifest would be freed under it. The null test comes first because
        // GetManifest is asked of this factory.
        if (g_LiveUpdate.m_ResourceFactory &&
            g_LiveUpdate.m_LUManifest != zvResource::GetManifest(g_LiveUpdate.m_ResourceFactory))
            DeleteLUManifest(g_LiveUpdate.m_LUManifest);
        g_LiveUpdate.m_LUManifest = 0;
        g_LiveUpdate.m_ResourceFactory = 0;
    }

    void Update()
    {
        AsyncUpdate();
    }

    // Returns the archive type enum as a plain int. It is ARCHIVE_TYPE_NONE from static
    // initialization, and Initialize and Finalize leave it alone.
    int GetLiveupdateType()
    {
        return g_LiveUpdate.m_ArchiveType;
    }

    // Hands the archive layer a table of this module's functions, through which it loads,
    // searches, reads and unloads live update archives.
    void RegisterArchiveLoaders()
    {
        zvResourceArchive::ArchiveLoader loader;
        loader.m_LoadManifest = LULoadManifest;
        loader.m_Load = LULoadArchive;
        loader.m_Unload = LUUnloadArchive;
        loader.m_FindEntry = LUFindEntryInArchive;
        loader.m_Read = LUReadEntryInArchive;
        zvResourceArchive::RegisterArchiveLoader(loader);
    }

    // Creates the manifest from the factory's on the first call and returns the same pointer
    // afterwards. The shared state owns it and Finalize releases it, so callers must not delete it
    // or keep it past that point. Without a factory the result is null, unless a manifest is
    // already set.
    zvResource::Manifest* GetCurrentManifest()
    {
        if (!g_LiveUpdate.m_LUManifest && g_LiveUpdate.m_ResourceFactory)
            g_LiveUpdate.m_LUManifest = CreateLUManifest(zvResource::GetManifest(g_LiveUpdate.m_ResourceFactory));
        return g_LiveUpdate.m_LUManifest;
    }

    // Two hex characters for each digest byte, without the terminator: a 20-byte digest gives 40.
    uint32_t HexDigestLength(zvLiveUpdateRSF::HashAlgorithm algorithm)
    {
        return zvResource::HashLength(algorithm) * 2;
    }

    static void LogUnsupported(zvLiveUpdateRSF::HashAlgorithm algorithm)
    {
        ZV_LOG_ERROR("The algorithm specified for manifest verification hashing is not supported (%i)", (int)algorithm);
    }

    // The digest buffer must hold the chosen algorithm's full output. For an unsupported algorithm
    // it is left unwritten and only a log line tells of it, so the caller has to check support
    // before reading the digest.
    void CreateResourceHash(zvLiveUpdateRSF::HashAlgorithm algorithm, const char* buf, size_t len, uint8_t* digest)
    {
        switch (algorithm)
        {
        case zvLiveUpdateRSF::HASH_MD5: zvCrypt::HashMd5((const uint8_t*)buf, (uint32_t)len, digest); break;
        case zvLiveUpdateRSF::HASH_SHA1: zvCrypt::HashSha1((const uint8_t*)buf, (uint32_t)len, digest); break;
        default: LogUnsupported(algorithm); break;
        }
    }

    // Accepts another set than CreateResourceHash: SHA-256 and SHA-512 are added and MD5 is left
    // out. An unsupported algorithm leaves the digest unwritten here too.
    void CreateManifestHash(zvLiveUpdateRSF::HashAlgorithm algorithm, const uint8_t* buf, size_t len, uint8_t* digest)
    {
        switch (algorithm)
        {
        case zvLiveUpdateRSF::HASH_SHA1: zvCrypt::HashSha1(buf, (uint32_t)len, digest); break;
        case zvLiveUpdateRSF::HASH_SHA256: zvCrypt::HashSha256(buf, (uint32_t)len, digest); break;
        case zvLiveUpdateRSF::HASH_SHA512: zvCrypt::HashSha512(buf, (uint32_t)len, digest); break;
        default: LogUnsupported(algorithm); break;
        }
    }

    // Must list the same algorithms as the switch in CreateResourceHash. One added here but not
    // there would let VerifyResource compare an unwritten digest.
    static bool ResourceHashSupported(zvLiveUpdateRSF::HashAlgorithm algorithm)
    {
        return algorithm == zvLiveUpdateRSF::HASH_MD5 || algorithm == zvLiveUpdateRSF::HASH_SHA1;
    }

    // Hashes the data with the algorithm the manifest names and compares the hex form with the
    // expected text. The expected text needs no terminator, since its length is passed along.
    Result VerifyResource(const zvResource::Manifest* manifest, const char* expected, uint32_t expected_length,
                          const char* data, uint32_t data_length)
    {
        if (!manifest || !manifest->m_RSFData || !data || !expected)
            return RESULT_INVALID_RESOURCE;
        zvLiveUpdateRSF::HashAlgorithm algorithm = manifest->m_RSFData->m_Header.m_ResourceHashAlgorithm;
        uint8_t digest[zvResourceArchive::MAX_HASH];
        CreateResourceHash(algorithm, data, data_length, digest);
        if (!ResourceHashSupported(algorithm))
            return RESULT_INVALID_RESOURCE;
        uint32_t digest_len = zvResource::HashLength(algorithm);
        char hex[zvResourceArchive::MAX_HASH * 2 + 1];
        zvResource::BytesToHexString(digest, digest_len, hex, sizeof(hex));
        // Compared here rather than with the manifest's HashCompare, whose lines speak of the manifest
        // signature: a store that fails must say which resource did not match. Lengths first, then every
        // character, exact case.
        uint32_t hex_len = digest_len * 2;
        // The length test also guards the memcmp: for a 20-byte digest hex_len is 40, and an
        // expected text of 39 characters is refused before 40 bytes are read from it.
        if (expected_length != hex_len || memcmp(hex, expected, hex_len) != 0)
        {
            // The expected digest is outside input (a script's string, a zip entry's name): shown cut short.
            ZV_LOG_ERROR("Digest mismatch for resource '%.*s': its content hashes to %s.",
                         (int)(expected_length < 128 ? expected_length : 128), expected, hex);
            return RESULT_INVALID_RESOURCE;
        }
        return RESULT_OK;
    }

    // Checks the engine version first, then the signature. The manifest lists supported engines as
    // SHA-1 digests of their version strings, so the running version is hashed and searched for in
    // that list; an empty list supports no engine.
    Result VerifyManifest(const zvResource::Manifest* manifest)
    {
        if (!manifest || !manifest->m_RSF || !manifest->m_RSFData)
            return RESULT_INVALID_RESOURCE;
        zvSys::EngineInfo info;
        zvSys::GetEngineInfo(&info);
        uint8_t version_digest[20];
        zvCrypt::HashSha1((const uint8_t*)info.m_Version, (uint32_t)strlen(info.m_Version), version_digest);
        const zvLiveUpdateRSF::ManifestData* data = manifest->m_RSFData;
        bool supported = false;
        for (uint32_t i = 0; i < data->m_EngineVersions.m_Count && !supported; ++i)
        {
            const zvLiveUpdateRSF::HashDigest& d = data->m_EngineVersions.m_Data[i];
            // The count is tested before the memcmp so that a digest shorter than 20 bytes is
            // passed over instead of read past its end.
            supported = d.m_Data.m_Count >= sizeof(version_digest) &&
                        memcmp(d.m_Data.m_Data, version_digest, sizeof(version_digest)) == 0;
        }
        if (!supported)
        {
            ZV_LOG_ERROR("Loaded manifest does not support current engine version (%s)", info.m_Version);
            return RESULT_ENGINE_VERSION_MISMATCH;
        }

        zvLiveUpdateRSF::HashAlgorithm algorithm = data->m_Header.m_SignatureHashAlgorithm;
        uint32_t digest_len = zvResource::HashLength(algorithm);
        // MD5 has a length but no case in CreateManifestHash, so it must be stopped here or an
        // unwritten digest would go on to the signature check. A length of 0 marks an algorithm
        // that HashLength does not know.
        if (algorithm == zvLiveUpdateRSF::HASH_MD5 || digest_len == 0)
        {
            LogUnsupported(algorithm);
            return RESULT_SIGNATURE_MISMATCH;
        }
        uint8_t digest[zvResourceArchive::MAX_HASH];
        // The hash covers the serialized data bytes as they stand in the manifest file message,
        // not the parsed m_RSFData.
        CreateManifestHash(algorithm, manifest->m_RSF->m_Data.m_Data, manifest->m_RSF->m_Data.m_Count, digest);
        zvResource::Result r = zvResource::VerifyManifestHash(g_LiveUpdate.m_AppPath, manifest, digest, digest_len);
        // The factory tells a signature it cannot open (another key) and one over other bytes apart;
        // both are a signature that does not verify. A missing key stays an I/O failure.
        if (r == zvResource::RESULT_INVALID_DATA || r == zvResource::RESULT_FORMAT_ERROR)
            return RESULT_SIGNATURE_MISMATCH;
        return ResourceResultToLiveupdateResult(r);
    }

    // Checks the new manifest against the archive index of the factory's current manifest. The
    // factory must be set, which the assert enforces in builds that keep asserts.
    Result VerifyManifestReferences(const zvResource::Manifest* manifest)
    {
        assert(g_LiveUpdate.m_ResourceFactory != 0 && "g_LiveUpdate.m_ResourceFactory != 0");
        zvResource::HFactory factory = g_LiveUpdate.m_ResourceFactory;
        zvResource::Manifest* base = zvResource::GetManifest(factory);
        if (!base || !manifest || !manifest->m_RSFData)
            return RESULT_INVALID_RESOURCE;
        // A loader thread may hold the mutex for a whole read: poll rather than block the caller's frame
        // behind it for long.
        zvMutex::HMutex mutex = zvResource::GetLoadMutex(factory);
        while (!zvMutex::TryLock(mutex))
            zvTime::Sleep(100);
        // The load mutex is held for this call alone. A return added between the lock and the
        // unlock would leave loader threads waiting forever.
        zvResource::Result r = zvResource::VerifyResourcesBundled(base->m_ArchiveIndex, manifest);
        zvMutex::Unlock(mutex);
        return ResourceResultToLiveupdateResult(r);
    }

    // Parses only: neither the engine version nor the signature is looked at, so VerifyManifest
    // has to follow before the content is relied on.
    Result ParseManifestBin(uint8_t* manifest_data, uint32_t manifest_len, zvResource::Manifest* manifest)
    {
        if (!manifest_data || !manifest)
            return RESULT_INVALID_RESOURCE;
        return ResourceResultToLiveupdateResult(zvResource::ManifestLoadMessage(manifest_data, manifest_len, manifest));
    }

    // Verifies, serializes to a temporary file, then renames that over the manifest of the
    // previous run. The final name is touched only by the rename, so a failure while serializing
    // or writing leaves the earlier manifest in place.
    Result StoreManifest(zvResource::Manifest* manifest)
    {
        if (!manifest || !manifest->m_RSF || !manifest->m_RSFData)
            return RESULT_INVALID_RESOURCE;
        // Whatever the caller checked, only a manifest signed for this bundle and listing this engine
        // is kept for the next start.
        Result verified = VerifyManifest(manifest);
        if (verified != RESULT_OK)
            return verified;
        char dir[PATH_MAX_LEN];
        if (zvResource::GetApplicationSupportPath(manifest, dir, sizeof(dir)) != zvResource::RESULT_OK)
            return RESULT_IO_ERROR;
        char tmp_path[PATH_MAX_LEN];
        char path[PATH_MAX_LEN];
        FilePath(dir, LIVEUPDATE_MANIFEST_TMP_FILENAME, tmp_path, sizeof(tmp_path));
        FilePath(dir, LIVEUPDATE_MANIFEST_FILENAME, path, sizeof(path));

        zvArray<uint8_t> bytes;
        zvRSF::Result rr = zvRSF::SaveMessageToArray(manifest->m_RSF, zvLiveUpdateRSF::ManifestFile::m_RSFDescriptor, bytes);
        // If serializing fails, the short circuit skips the write, so incomplete bytes never reach
        // the disk.
        if (rr != zvRSF::RESULT_OK || !WriteFileAtomic(tmp_path, bytes.Begin(), bytes.Size()))
        {
            ZV_LOG_ERROR("Failed storing manifest to file '%s', result: %i", tmp_path, (int)rr);
            remove(tmp_path);
            return RESULT_INVALID_RESOURCE;
        }
        if (RenameDurable(tmp_path, path) != zvSys::RESULT_OK)
        {
            ZV_LOG_ERROR("Failed storing manifest to file '%s', result: %i", path, (int)zvSys::RESULT_UNKNOWN);
            remove(tmp_path);
            return RESULT_INVALID_RESOURCE;
        }
        ZV_LOG_INFO("Stored manifest: '%s'", path);
        return RESULT_OK;
    }

    // Binary search, so the entries must be sorted by ascending m_UrlHash. With hashes 10, 20, 30,
    // 40 and 30 wanted, mid is 1 (20, too small), first becomes 2, and mid 2 is the hit. The
    // indexes are signed because last reaches -1 for an empty table or a hash below the first
    // entry.
    static const zvLiveUpdateRSF::ResourceEntry* FindEntryByUrlHash(const zvLiveUpdateRSF::ManifestData* data,
                                                                    zvhash_t url_hash)
    {
        const zvLiveUpdateRSF::ResourceEntry* entries = data->m_Resources.m_Data;
        int first = 0;
        int last = (int)data->m_Resources.m_Count - 1;
        while (first <= last)
        {
            int mid = first + (last - first) / 2;
            zvhash_t h = entries[mid].m_UrlHash;
            if (h == url_hash)
                return &entries[mid];
            if (h < url_hash)
                first = mid + 1;
            else
                last = mid - 1;
        }
        return 0;
    }

    // Lists the hex digests of an entry's dependants that the factory manifest's archive index
    // does not hold. On success the caller owns both the array and each string and releases them
    // with free. The early returns of 0 leave *buffer untouched, so it must not be read after them
    // unless the caller set it beforehand.
    uint32_t GetMissingResources(zvhash_t url_hash, char*** buffer)
    {
        if (!g_LiveUpdate.m_ResourceFactory)
            return 0;
        const zvResource::Manifest* manifest = zvResource::GetManifest(g_LiveUpdate.m_ResourceFactory);
        if (!manifest || !manifest->m_RSFData || !manifest->m_ArchiveIndex)
            return 0;
        const zvLiveUpdateRSF::ResourceEntry* entry = FindEntryByUrlHash(manifest->m_RSFData, url_hash);
        if (!entry)
            return 0;
        uint32_t hash_len = zvResource::HashLength(manifest->m_RSFData->m_Header.m_ResourceHashAlgorithm);

        // The first pass counts duplicates too, which makes it an upper bound for the array. For
        // missing dependants A, A, B it gives 3 slots, while the second pass fills 2 and returns
        // 2.
        uint32_t missing = 0;
        for (uint32_t i = 0; i < entry->m_Dependants.m_Count; ++i)
        {
            const uint8_t* digest = entry->m_Dependants.m_Data[i].m_Data.m_Data;
            if (zvResourceArchive::FindEntry(manifest->m_ArchiveIndex, digest, hash_len, 0, 0) ==
                zvResourceArchive::RESULT_NOT_FOUND)
                ++missing;
        }
        if (missing == 0)
            return 0;

        char** out = (char**)malloc(sizeof(char*) * missing);
        if (!out)
            return 0;
        uint32_t count = 0;
        for (uint32_t i = 0; i < entry->m_Dependants.m_Count; ++i)
        {
            const uint8_t* digest = entry->m_Dependants.m_Data[i].m_Data.m_Data;
            if (zvResourceArchive::FindEntry(manifest->m_ArchiveIndex, digest, hash_len, 0, 0) !=
                zvResourceArchive::RESULT_NOT_FOUND)
                continue;
            char hex[zvResourceArchive::MAX_HASH * 2 + 1];
            zvResource::BytesToHexString(digest, hash_len, hex, sizeof(hex));
            bool seen = false;
            for (uint32_t j = 0; j < count && !seen; ++j)
                seen = strcmp(out[j], hex) == 0;
            if (seen)
                continue;
            // The count moves on only when the copy succeeded, so the strings up to count are all
            // valid pointers.
            out[count] = strdup(hex);
            if (out[count])
                ++count;
        }
        *buffer = out;
        return count;
    }

    // Deep copy by serializing the message and loading the bytes again. The descriptor must be
    // that of the message's real type, as the void pointers leave the compiler nothing to check.
    // *out is null on each failure; on success the caller owns the new message.
    Result CopyRSFMessage(const void* message, const zvRSF::Descriptor* desc, void** out)
    {
        *out = 0;
        if (!message)
            return RESULT_INVALID_RESOURCE;
        zvArray<uint8_t> bytes;
        if (zvRSF::SaveMessageToArray(message, desc, bytes) != zvRSF::RESULT_OK)
            return RESULT_INVALID_RESOURCE;
        if (zvRSF::LoadMessage(bytes.Begin(), bytes.Size(), desc, out) != zvRSF::RESULT_OK)
        {
            *out = 0;
            return RESULT_INVALID_RESOURCE;
        }
        return RESULT_OK;
    }

    void FilePath(const char* dir, const char* name, char* out, uint32_t out_size)
    {
        zvPath::Concat(dir, name, out, out_size);
    }

    // Takes the result of open directly: a negative descriptor counts as a failed sync. Closing
    // stays with the caller.
    static bool SyncFd(int fd)
    {
        return fd >= 0 && fsync(fd) == 0;
    }

    bool SyncFile(const char* path)
    {
        int fd = open(path, O_RDONLY | O_CLOEXEC);
        bool ok = SyncFd(fd);
        if (fd >= 0)
            close(fd);
        return ok;
    }

    // A rename changes the directory, not the file, so the directory itself has to be synced for
    // the new name to survive a power loss.
    bool SyncDirectoryOf(const char* path)
    {
        char dir[PATH_MAX_LEN];
        zvPath::Dirname(path, dir, sizeof(dir));
        // A bare file name has no directory part; the current directory is synced then.
        int fd = open(dir[0] ? dir : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        bool ok = SyncFd(fd);
        if (fd >= 0)
            close(fd);
        return ok;
    }

    int RenameDurable(const char* from, const char* to)
    {
        // RenameFile takes the destination first, the reverse of this function's own parameters.
        // The directory is synced only after the rename took place.
        zvSys::Result r = zvSys::RenameFile(to, from);
        if (r == zvSys::RESULT_OK)
            SyncDirectoryOf(to);
        // The value is a zvSys::Result passed as int, so callers compare it with zvSys::RESULT_OK
        // and not with this module's codes.
        return (int)r;
    }

    // Readers of path see either the old content or the whole new content, because the bytes go to
    // a ".part" file beside it that is renamed when complete. Two writers of the same path would
    // share that part file, so they must not run at once.
    bool WriteFileAtomic(const char* path, const void* data, uint32_t size)
    {
        char part[PATH_MAX_LEN];
        if (zvSnPrintf(part, sizeof(part), "%s.part", path) < 0)
            return false;
        FILE* f = fopen(part, "wb");
        if (!f)
            return false;
        // The order matters: fflush moves the bytes from the stdio buffer to the kernel, and only
        // then can fsync put them on disk. With size 0 the write is skipped and an empty file
        // results, so data may be null.
        bool ok = (size == 0 || fwrite(data, 1, size, f) == size) && fflush(f) == 0 && SyncFd(fileno(f));
        // fclose stands first in the condition so that it runs even after a failed write; the
        // other way round the file would stay open.
        ok = fclose(f) == 0 && ok;
        if (!ok || RenameDurable(part, path) != zvSys::RESULT_OK)
        {
            remove(part);
            return false;
        }
        return true;
    }
}
