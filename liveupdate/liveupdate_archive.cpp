// The live update archive loader and the index and data kind of stored data: which kind exists at
// start, the stored manifest checked against "bundle.ver", the mount of "liveupdate.arci" and
// "liveupdate.arcd" in front of the bundle, and the store of single resources into that pair.
//
// A store appends the payload to the data file and writes the whole new index to
// "liveupdate.arci.tmp" (through a ".part" file that is synced and renamed, after the data file is
// synced), and the next start renames that over "liveupdate.arci". An index never names bytes the data
// file may lack, and an interrupted store leaves the previous index in force.
#define ZV_LOG_DOMAIN "LIVEUPDATE"

#include <assert.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "liveupdate/liveupdate_private.h"
#include "resource/mount/mount.h"
#include "zvlib/endian.h"
#include "zvsdk/zvlib/dstrings.h"
#include "zvsdk/zvlib/log.h"
#include "zvsdk/zvlib/mutex.h"
#include "zvsdk/zvlib/sys.h"

namespace zvLiveUpdate
{
    // Two result enums meet in this namespace. Functions of the loader chain return this archive
    // result, while checks and stores return the module's own Result, which is also what a bare
    // RESULT_OK means here. Archive codes are therefore written with their namespace.
    typedef zvResourceArchive::Result ArchiveResult;
    using zvResourceArchive::HArchiveIndexContainer;

    // The full path is written to the caller's buffer whether or not the file is there, so a
    // caller can go on to create the file under that path, as CreateFilesIfNotExists does.
    static bool Exists(const char* dir, const char* name, char* path, uint32_t path_size)
    {
        FilePath(dir, name, path, path_size);
        return zvSys::ResourceExists(path);
    }

    // A file that cannot be examined counts as 0 bytes, the same as an empty one. The index mount
    // relies on this, treating both as nothing stored.
    static uint64_t FileSize(const char* path)
    {
        struct stat st;
        return stat(path, &st) == 0 ? (uint64_t)st.st_size : 0;
    }

    // Names with no file behind them are skipped without a log line, so a fixed list of every
    // possible leftover can be passed. debug_level chooses the log level and does not affect what
    // is removed.
    void CleanupFiles(const char* dir, const char* const* names, uint32_t count, bool debug_level)
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            char path[PATH_MAX_LEN];
            if (!Exists(dir, names[i], path, sizeof(path)))
                continue;
            if (debug_level)
                ZV_LOG_DEBUG("Cleaning up %s", path);
            else
                ZV_LOG_INFO("Cleaning up %s", path);
            zvSys::Unlink(path);
        }
    }

    // Picks the kind of stored data by the first name in ORDER that exists; nothing is opened or
    // checked here. LULoadManifest copes with a wrong pick by falling back from zip to the index
    // and data pair.
    int DetermineLUType(const char* app_support_path)
    {
        // Temporary names come before final ones because they are stores completed since the last
        // start and so newer than what was already in use. With "liveupdate.ref" and
        // "liveupdate.arci.tmp" both present, the second row matches first and the pair wins over
        // the older zip. If both temporary names exist, the zip wins.
        static const struct
        {
            const char* m_Name;
            int         m_Type;
        } ORDER[] = {
            {LIVEUPDATE_ARCHIVE_TMP_FILENAME, ARCHIVE_TYPE_ZIP},
            {LIVEUPDATE_INDEX_TMP_FILENAME, ARCHIVE_TYPE_REGULAR},
            {LIVEUPDATE_ARCHIVE_FILENAME, ARCHIVE_TYPE_ZIP},
            {LIVEUPDATE_INDEX_FILENAME, ARCHIVE_TYPE_REGULAR},
        };
        for (const auto& o : ORDER)
        {
            char path[PATH_MAX_LEN];
            if (Exists(app_support_path, o.m_Name, path, sizeof(path)))
            {
                ZV_LOG_INFO("Found %s", path);
                return o.m_Type;
            }
        }
        return ARCHIVE_TYPE_NONE;
    }

    // First step of the mount. It settles g_LiveUpdate.m_ArchiveType, on which the later load,
    // find, read, unload and cleanup calls branch. RESULT_OK with a null *out is a normal outcome:
    // there is stored data but no newer manifest to go with it.
    ArchiveResult LULoadManifest(const char* archive_name, const char* app_path, const char* app_support_path,
                                 const zvResource::Manifest* previous, zvResource::Manifest** out)
    {
        zvStrlCpy(g_LiveUpdate.m_AppPath, app_path, sizeof(g_LiveUpdate.m_AppPath));
        g_LiveUpdate.m_ArchiveType = DetermineLUType(app_support_path);
        if (g_LiveUpdate.m_ArchiveType == ARCHIVE_TYPE_NONE)
            return zvResourceArchive::RESULT_NOT_FOUND;

        zvResource::Manifest* manifest = 0;
        if (g_LiveUpdate.m_ArchiveType == ARCHIVE_TYPE_ZIP)
        {
            ArchiveResult r = LULoadManifest_Zip(archive_name, app_path, app_support_path, previous, &manifest);
            if (r == zvResourceArchive::RESULT_OK)
            {
                // Once one kind has loaded, the files of the other are removed, so the next start
                // does not find two competing kinds.
                LUCleanup_Regular(archive_name, app_path, app_support_path);
                *out = manifest;
                return r;
            }
            // A zip that fails to load is removed and the pair gets its chance. If there is no
            // pair either, LULoadManifest_Regular answers RESULT_NOT_FOUND and the type ends as
            // none.
            LUCleanup_Zip(archive_name, app_path, app_support_path);
            g_LiveUpdate.m_ArchiveType = ARCHIVE_TYPE_REGULAR;
        }

        ArchiveResult r = LULoadManifest_Regular(archive_name, app_path, app_support_path, previous, &manifest);
        if (r != zvResourceArchive::RESULT_OK)
        {
            LUCleanup_Regular(archive_name, app_path, app_support_path);
            g_LiveUpdate.m_ArchiveType = ARCHIVE_TYPE_NONE;
            return r;
        }
        LUCleanup_Zip(archive_name, app_path, app_support_path);
        // The manifest goes to the factory through the loader chain, which may still drop it (when no
        // archive is mounted for it), so it is not kept here: Initialize starts from none anyway.
        *out = manifest;
        return zvResourceArchive::RESULT_OK;
    }

    // Second step, after LULoadManifest has set the type. The caller must pass *out as null,
    // because the regular loader leaves it untouched when there is nothing to mount, and the test
    // below reads that null as "no archive".
    ArchiveResult LULoadArchive(const zvResource::Manifest* manifest, const char* archive_name, const char* app_path,
                                const char* app_support_path, HArchiveIndexContainer previous,
                                HArchiveIndexContainer* out)
    {
        ArchiveResult r;
        switch (g_LiveUpdate.m_ArchiveType)
        {
        case ARCHIVE_TYPE_REGULAR:
            r = LULoadArchive_Regular(manifest, archive_name, app_path, app_support_path, previous, out);
            break;
        case ARCHIVE_TYPE_ZIP:
            r = LULoadArchive_Zip(manifest, archive_name, app_path, app_support_path, previous, out);
            break;
        default:
            return zvResourceArchive::RESULT_NOT_FOUND;
        }
        if (r != zvResourceArchive::RESULT_OK)
        {
            // The cleanup has to run before the type is reset: LUCleanupArchive picks the files by
            // m_ArchiveType and would remove nothing once it is none.
            LUCleanupArchive(archive_name, app_path, app_support_path);
            g_LiveUpdate.m_ArchiveType = ARCHIVE_TYPE_NONE;
        }
        else if (!*out)
        {
            // Nothing was mounted: the game runs without live update data.
            g_LiveUpdate.m_ArchiveType = ARCHIVE_TYPE_NONE;
        }
        return r;
    }

    // The type must still be the one the archive was mounted with, since nothing in the container
    // is consulted to choose between zip and pair.
    ArchiveResult LUUnloadArchive(HArchiveIndexContainer archive)
    {
        // The assert disappears in builds with NDEBUG; a type of -1 would then take the regular
        // branch.
        assert(g_LiveUpdate.m_ArchiveType != -1 && "g_LiveUpdate.m_ArchiveType != -1");
        if (g_LiveUpdate.m_ArchiveType == ARCHIVE_TYPE_ZIP)
            return LUUnloadArchive_Zip(archive);
        return LUUnloadArchive_Regular(archive);
    }

    // Entry point for lookups in the mounted live update archive. FindMountedLUArchive also
    // recognises that archive by this function's address, so a change of the registered function
    // must be made there too.
    ArchiveResult LUFindEntryInArchive(HArchiveIndexContainer archive, const uint8_t* hash, uint32_t hash_len,
                                       zvResourceArchive::EntryData* entry)
    {
        assert(g_LiveUpdate.m_ArchiveType != -1 && "g_LiveUpdate.m_ArchiveType != -1");
        if (g_LiveUpdate.m_ArchiveType == ARCHIVE_TYPE_ZIP)
            return LUFindEntryInArchive_Zip(archive, hash, hash_len, entry);
        return LUFindEntryInArchive_Regular(archive, hash, hash_len, entry);
    }

    ArchiveResult LUReadEntryInArchive(HArchiveIndexContainer archive, const uint8_t* hash, uint32_t hash_len,
                                       const zvResourceArchive::EntryData* entry, void* buffer)
    {
        assert(g_LiveUpdate.m_ArchiveType != -1 && "g_LiveUpdate.m_ArchiveType != -1");
        if (g_LiveUpdate.m_ArchiveType == ARCHIVE_TYPE_ZIP)
            return LUReadEntryFromArchive_Zip(archive, hash, hash_len, entry, buffer);
        return LUReadEntryFromArchive_Regular(archive, hash, hash_len, entry, buffer);
    }

    // With type none there is nothing to choose between, so no file is touched and the call still
    // succeeds.
    ArchiveResult LUCleanupArchive(const char* archive_name, const char* app_path, const char* app_support_path)
    {
        if (g_LiveUpdate.m_ArchiveType == ARCHIVE_TYPE_ZIP)
            return LUCleanup_Zip(archive_name, app_path, app_support_path);
        if (g_LiveUpdate.m_ArchiveType == ARCHIVE_TYPE_REGULAR)
            return LUCleanup_Regular(archive_name, app_path, app_support_path);
        return zvResourceArchive::RESULT_OK;
    }

    // Ties a stored manifest to the bundle it was stored with by comparing the bundled manifest's
    // signature with the bytes in "bundle.ver". The manifest passed in is the bundled one, not the
    // stored one.
    Result BundleVersionValid(const zvResource::Manifest* manifest, const char* bundle_ver_path)
    {
        const uint8_t* signature = manifest->m_RSF->m_Signature.m_Data;
        uint32_t signature_len = manifest->m_RSF->m_Signature.m_Count;
        // A missing file counts as a match and is created from the current signature, which later
        // starts are compared with. A failed write is only logged, so the next start finds no file
        // and tries again.
        if (!zvSys::ResourceExists(bundle_ver_path))
        {
            if (!WriteFileAtomic(bundle_ver_path, signature, signature_len))
                ZV_LOG_WARNING("Failed to write bundle version to file, wrote %u bytes out of %u bytes.", 0u,
                               signature_len);
            return RESULT_OK;
        }
        FILE* f = fopen(bundle_ver_path, "rb");
        if (!f)
            return RESULT_VERSION_MISMATCH;
        // At least one byte is requested because malloc(0) may return null, which would read as a
        // mismatch for an empty signature.
        uint8_t* stored = (uint8_t*)malloc(signature_len ? signature_len : 1);
        // The order of the tests matters: memcmp runs only after a full read. For a 256-byte
        // signature and a 100-byte file, fread returns 100, the chain stops, and the unread part
        // of the buffer is not compared.
        bool same = stored && fread(stored, 1, signature_len, f) == signature_len &&
                    memcmp(stored, signature, signature_len) == 0;
        free(stored);
        fclose(f);
        return same ? RESULT_OK : RESULT_VERSION_MISMATCH;
    }

    // Decides whether the pair is usable and which manifest goes with it. RESULT_NOT_FOUND and
    // load errors make LULoadManifest delete the pair's files, whereas RESULT_OK with *out left
    // null keeps them and lets the mount go ahead without a stored manifest.
    ArchiveResult LULoadManifest_Regular(const char* archive_name, const char* app_path, const char* app_support_path,
                                         const zvResource::Manifest* previous, zvResource::Manifest** out)
    {
        (void)archive_name;
        (void)app_path;
        char manifest_path[PATH_MAX_LEN];
        char path[PATH_MAX_LEN];
        if (Exists(app_support_path, LIVEUPDATE_MANIFEST_FILENAME, manifest_path, sizeof(manifest_path)))
        {
            char bundle_ver[PATH_MAX_LEN];
            FilePath(app_support_path, LIVEUPDATE_BUNDLE_VER_FILENAME, bundle_ver, sizeof(bundle_ver));
            if (!previous || !previous->m_RSF)
            {
                // No bundled manifest to compare with: the stored one cannot be trusted for this bundle,
                // but nothing is removed on that account.
                ZV_LOG_WARNING("No bundled manifest to check '%s' against; it is not used", manifest_path);
                return zvResourceArchive::RESULT_OK;
            }
            Result r = BundleVersionValid(previous, bundle_ver);
            if (r != RESULT_OK)
            {
                ZV_LOG_ERROR("Found old '%s' (%d), removing old liveupdate data", bundle_ver, (int)r);
                zvSys::Unlink(bundle_ver);
                zvSys::Unlink(manifest_path);
                // Only the manifest and "bundle.ver" go when the bundle has changed. Success is
                // returned so that the index and data files stay and are still mounted; an error
                // here would have them deleted by the caller.
                return zvResourceArchive::RESULT_OK;
            }
            ZV_LOG_WARNING("Loading LiveUpdate manifest: %s", manifest_path);
            return zvResourceArchive::LoadManifest(manifest_path, out);
        }
        // The final index name is tested although a newer index may still wait under its temporary
        // name, because the rename happens later in LULoadArchive_Regular. This holds because a
        // store creates an empty "liveupdate.arci" before writing the temporary one. Without that
        // file, the first store of a game would end here as not found and be wiped by the cleanup.
        if (Exists(app_support_path, LIVEUPDATE_INDEX_FILENAME, path, sizeof(path)))
            return zvResourceArchive::RESULT_OK;
        return zvResourceArchive::RESULT_NOT_FOUND;
    }

    // Puts the last completed store in force and mounts it. An error return makes LULoadArchive
    // delete the pair, while success with *out untouched means there was nothing to mount.
    ArchiveResult LULoadArchive_Regular(const zvResource::Manifest* manifest, const char* archive_name,
                                        const char* app_path, const char* app_support_path,
                                        HArchiveIndexContainer previous, HArchiveIndexContainer* out)
    {
        (void)manifest;
        (void)archive_name;
        (void)app_path;
        (void)previous;
        char index_path[PATH_MAX_LEN];
        char tmp_path[PATH_MAX_LEN];
        char data_path[PATH_MAX_LEN];
        FilePath(app_support_path, LIVEUPDATE_INDEX_FILENAME, index_path, sizeof(index_path));
        FilePath(app_support_path, LIVEUPDATE_DATA_FILENAME, data_path, sizeof(data_path));
        // The rename must come before the size check and the mount, so that both see the newest
        // index. It replaces the previous index, which may be the empty one from a first store.
        if (Exists(app_support_path, LIVEUPDATE_INDEX_TMP_FILENAME, tmp_path, sizeof(tmp_path)))
        {
            int r = RenameDurable(tmp_path, index_path);
            if (r != zvSys::RESULT_OK)
            {
                ZV_LOG_ERROR("Failed to rename '%s' to '%s' (%i).", tmp_path, index_path, r);
                return zvResourceArchive::RESULT_IO_ERROR;
            }
            ZV_LOG_INFO("Renamed '%s' to '%s'", tmp_path, index_path);
        }
        // The first store of a run makes an empty index before its first full index is written: an
        // empty one means nothing was stored yet.
        if (!zvSys::ResourceExists(index_path) || FileSize(index_path) == 0)
            return zvResourceArchive::RESULT_OK;

        HArchiveIndexContainer archive = 0;
        void* mount_info = 0;
        zvResource::Result r = zvResource::MountArchiveInternal(index_path, data_path, &archive, &mount_info);
        if (r != zvResource::RESULT_OK)
        {
            ZV_LOG_ERROR("Failed to mount live update archive '%s' (%i)", index_path, (int)r);
            return zvResourceArchive::RESULT_IO_ERROR;
        }
        // Kept for the unmount, and also the mark by which LUUnloadArchive_Regular tells a mounted
        // archive from the container built in memory, whose m_UserData stays null.
        archive->m_UserData = mount_info;
        *out = archive;
        return zvResourceArchive::RESULT_OK;
    }

    // Two kinds of container arrive here and need different teardown. One with mount information
    // goes back through the unmount, which needs that information.
    ArchiveResult LUUnloadArchive_Regular(HArchiveIndexContainer archive)
    {
        if (archive->m_UserData)
            zvResource::UnmountArchiveInternal(archive, archive->m_UserData);
        else
            // The live update manifest's own container, made by CreateLUManifest.
            zvResourceArchive::Delete(archive);
        return zvResourceArchive::RESULT_OK;
    }

    // Looks into a local entry first, so the caller's entry is written only on success. A null
    // entry is allowed and turns the call into an existence test that still includes the range
    // check.
    ArchiveResult LUFindEntryInArchive_Regular(HArchiveIndexContainer archive, const uint8_t* hash, uint32_t hash_len,
                                               zvResourceArchive::EntryData* entry)
    {
        zvResourceArchive::EntryData found;
        ArchiveResult r = zvResourceArchive::FindEntryInArchive(archive, hash, hash_len, &found);
        if (r != zvResourceArchive::RESULT_OK)
            return r;
        // An entry without the live update flag is reported as absent rather than as an error.
        if ((found.m_Flags & zvResourceArchive::ENTRY_FLAG_LIVEUPDATE_DATA) == 0)
            return zvResourceArchive::RESULT_NOT_FOUND;
        // The caller sizes its buffer by the entry: a stored index is checked against the data it names
        // before anyone trusts its sizes.
        if (zvResourceArchive::CheckEntry(archive, &found) != zvResourceArchive::RESULT_OK)
        {
            ZV_LOG_ERROR("Live update entry lies outside '%s'", archive->m_ArchiveFileIndex->m_Path);
            return zvResourceArchive::RESULT_IO_ERROR;
        }
        if (entry)
            *entry = found;
        return zvResourceArchive::RESULT_OK;
    }

    ArchiveResult LUReadEntryFromArchive_Regular(HArchiveIndexContainer archive, const uint8_t* hash, uint32_t hash_len,
                                                 const zvResourceArchive::EntryData* entry, void* buffer)
    {
        return zvResourceArchive::ReadEntryFromArchive(archive, hash, hash_len, entry, buffer);
    }

    // Removes the pair as a whole, with its manifest and "bundle.ver". Index and data must go
    // together, since an index left alone would name bytes that no longer exist. Files that are
    // absent are fine, so this also serves when the zip kind has won.
    ArchiveResult LUCleanup_Regular(const char* archive_name, const char* app_path, const char* app_support_path)
    {
        (void)archive_name;
        (void)app_path;
        static const char* const NAMES[] = {
            LIVEUPDATE_MANIFEST_FILENAME, LIVEUPDATE_MANIFEST_TMP_FILENAME, LIVEUPDATE_INDEX_FILENAME,
            LIVEUPDATE_INDEX_TMP_FILENAME, LIVEUPDATE_DATA_FILENAME, LIVEUPDATE_DATA_TMP_FILENAME,
            LIVEUPDATE_BUNDLE_VER_FILENAME,
            // Leftovers of writes cut short.
            "liveupdate.zvmanifest.tmp.part", "liveupdate.arci.tmp.part", "bundle.ver.part",
        };
        CleanupFiles(app_support_path, NAMES, sizeof(NAMES) / sizeof(NAMES[0]), false);
        return zvResourceArchive::RESULT_OK;
    }

    // The live update archive mounted at start from an index and data pair, if any.
    static HArchiveIndexContainer FindMountedLUArchive(HArchiveIndexContainer chain)
    {
        for (HArchiveIndexContainer a = chain; a; a = a->m_Next)
        {
            // The container made by NewLUContainer has the _Regular find function and so does not
            // match here. An archive without an index in memory is passed over, since there would
            // be nothing to copy from it.
            if (a->m_Loader.m_FindEntry == LUFindEntryInArchive && a->m_ArchiveIndex)
                return a;
        }
        return 0;
    }

    // A standard-layout copy of a mounted live update index with the entries whose data checks out: a
    // damaged entry would otherwise block storing its resource again.
    static zvResourceArchive::ArchiveIndex* CopyIntactEntries(HArchiveIndexContainer mounted)
    {
        using namespace zvResourceArchive;
        uint32_t count = GetEntryCount(mounted);
        const uint8_t* hashes = GetHashes(mounted);
        const uint8_t* entries = (const uint8_t*)GetEntries(mounted);
        // Sized for the case that all entries are kept. The size_t cast keeps the product from
        // wrapping in 32 bits where size_t is wider. The result is a malloc block that the caller
        // takes over.
        ArchiveIndex* index = (ArchiveIndex*)malloc(INDEX_HEADER_SIZE + (size_t)(MAX_HASH + ENTRY_SIZE) * count);
        if (!index)
            return 0;
        // Brings over version, hash length and the other header fields as they are. The count and
        // both offsets are overwritten at the end, once the number of kept entries is known.
        memcpy(index, mounted->m_ArchiveIndex, INDEX_HEADER_SIZE);
        index->m_Userdata = 0;
        uint8_t* out_hashes = (uint8_t*)index + INDEX_HEADER_SIZE;
        uint32_t kept = 0;
        for (uint32_t i = 0; i < count; ++i)
        {
            EntryData e;
            memcpy(&e, entries + (size_t)i * ENTRY_SIZE, ENTRY_SIZE);
            // Two forms of the entry are in use: e keeps the byte order of the index and is what
            // gets copied out, while host is converted for the checks alone. The initialiser
            // depends on the declaration order of EntryData's fields.
            EntryData host = {zvEndian::ToHost(e.m_ResourceDataOffset), zvEndian::ToHost(e.m_ResourceSize),
                              zvEndian::ToHost(e.m_ResourceCompressedSize), zvEndian::ToHost(e.m_Flags)};
            if (!(host.m_Flags & ENTRY_FLAG_LIVEUPDATE_DATA) || CheckEntry(mounted, &host) != zvResourceArchive::RESULT_OK)
                continue;
            // Hash and entry are written at the same position, kept, so they stay paired, and the
            // survivors keep their relative order.
            memcpy(out_hashes + (size_t)kept * MAX_HASH, hashes + (size_t)i * MAX_HASH, MAX_HASH);
            // Entries follow the hash table of `count` slots for now; moved up below.
            memcpy(out_hashes + (size_t)count * MAX_HASH + (size_t)kept * ENTRY_SIZE, &e, ENTRY_SIZE);
            ++kept;
        }
        // Closes the gap left by dropped entries. With count 3 and kept 2, the entries start after
        // three hash slots and move down to start after two. The ranges can overlap, hence
        // memmove; with nothing dropped, source and target are the same.
        memmove(out_hashes + (size_t)kept * MAX_HASH, out_hashes + (size_t)count * MAX_HASH, (size_t)kept * ENTRY_SIZE);
        index->m_EntryDataCount = zvEndian::ToNetwork(kept);
        index->m_HashOffset = zvEndian::ToNetwork(INDEX_HEADER_SIZE);
        index->m_EntryDataOffset = zvEndian::ToNetwork(INDEX_HEADER_SIZE + MAX_HASH * kept);
        return index;
    }

    // Builds the container that this run's stores extend. It is separate from the mounted archive,
    // so storing does not alter the index mounted at start. Returns null when memory runs out;
    // otherwise the caller owns the container.
    static HArchiveIndexContainer NewLUContainer(const zvResource::Manifest* base_manifest)
    {
        HArchiveIndexContainer container =
            (HArchiveIndexContainer)calloc(1, sizeof(zvResourceArchive::ArchiveIndexContainer));
        zvResourceArchive::ArchiveFileIndex* afi =
            (zvResourceArchive::ArchiveFileIndex*)calloc(1, sizeof(zvResourceArchive::ArchiveFileIndex));
        if (!container || !afi)
        {
            free(container);
            free(afi);
            return 0;
        }
        // Attached before the index is made, so that the failure path below has a single object to
        // delete.
        container->m_ArchiveFileIndex = afi;

        // Resources stored in the runs before stay indexed: the index of this run starts from the one
        // mounted at start, so the index written by this run's stores still names them.
        HArchiveIndexContainer mounted = FindMountedLUArchive(base_manifest->m_ArchiveIndex);
        zvResourceArchive::ArchiveIndex* index = 0;
        if (mounted)
        {
            index = CopyIntactEntries(mounted);
        }
        else
        {
            // Nothing was stored before, so the index is a bare header; calloc gives it an entry
            // count of zero.
            index = (zvResourceArchive::ArchiveIndex*)calloc(1, zvResourceArchive::INDEX_HEADER_SIZE);
            if (index)
            {
                HArchiveIndexContainer first = base_manifest->m_ArchiveIndex;
                // Containers that have no index in memory are skipped until one can serve as the
                // model for the header.
                while (first && !first->m_ArchiveIndex)
                    first = first->m_Next;
                if (first)
                {
                    // Copied without conversion because the source header is already in index byte
                    // order. The branch without a model starts from host values and has to convert
                    // them.
                    index->m_Version = first->m_ArchiveIndex->m_Version;
                    index->m_HashLength = first->m_ArchiveIndex->m_HashLength;
                    memcpy(index->m_ArchiveIndexMD5, first->m_ArchiveIndex->m_ArchiveIndexMD5,
                           sizeof(index->m_ArchiveIndexMD5));
                }
                else
                {
                    index->m_Version = zvEndian::ToNetwork(zvResourceArchive::VERSION);
                    index->m_HashLength = zvEndian::ToNetwork(
                        zvResource::HashLength(base_manifest->m_RSFData->m_Header.m_ResourceHashAlgorithm));
                }
                // With no entries both tables are empty and begin at the same place, directly
                // behind the header.
                index->m_EntryDataOffset = zvEndian::ToNetwork(zvResourceArchive::INDEX_HEADER_SIZE);
                index->m_HashOffset = zvEndian::ToNetwork(zvResourceArchive::INDEX_HEADER_SIZE);
            }
        }
        if (!index)
        {
            zvResourceArchive::Delete(container);
            return 0;
        }
        container->m_ArchiveIndex = index;
        // The count is stored in index byte order and must be converted before the multiplication.
        // With no entries the size is that of the header alone.
        container->m_ArchiveIndexSize = zvResourceArchive::INDEX_HEADER_SIZE +
                                        (zvResourceArchive::MAX_HASH + zvResourceArchive::ENTRY_SIZE) *
                                            zvEndian::ToHost(index->m_EntryDataCount);
        container->m_IsMemMapped = 1;
        container->m_IsIndexAllocated = 1;
        // The _Regular functions are set directly instead of the ones that branch on
        // m_ArchiveType. This container is also made when no live update data was mounted, and
        // with the type at none the branching ones would assert.
        container->m_Loader.m_Unload = LUUnloadArchive_Regular;
        container->m_Loader.m_FindEntry = LUFindEntryInArchive_Regular;
        container->m_Loader.m_Read = LUReadEntryFromArchive_Regular;
        return container;
    }

    // Opens the data file for reading and appending, creating it; existing bytes stay.
    static FILE* OpenDataFile(HArchiveIndexContainer container, const char* dir, const char* arcd)
    {
        zvResourceArchive::ArchiveFileIndex* afi = container->m_ArchiveFileIndex;
        FilePath(dir, arcd, afi->m_Path, sizeof(afi->m_Path));
        // Append mode puts each write at the end of the file wherever a read has left the
        // position, so payloads named by earlier indexes are not overwritten.
        FILE* f = fopen(afi->m_Path, "a+b");
        if (f)
            ZV_LOG_INFO("Live Update archive: %s", afi->m_Path);
        // Stored even when null: CreateFilesIfNotExists takes a null here as the sign to try
        // opening again. No mapping is recorded, as the file grows with each store and is used
        // through this handle.
        afi->m_FileResourceData = f;
        afi->m_ResourceData = 0;
        afi->m_ResourceSize = 0;
        afi->m_IsMemMapped = false;
        return f;
    }

    // Makes the manifest that stores work on, with its own copies of both messages and its own
    // archive container, so it can be deleted independently of the factory's manifest. Returns
    // null when the base is incomplete or a step fails; release it with DeleteLUManifest.
    zvResource::Manifest* CreateLUManifest(const zvResource::Manifest* base_manifest)
    {
        if (!base_manifest || !base_manifest->m_RSF || !base_manifest->m_RSFData)
            return 0;
        zvResource::Manifest* manifest = (zvResource::Manifest*)calloc(1, sizeof(zvResource::Manifest));
        if (!manifest)
            return 0;
        if (CopyRSFMessage(base_manifest->m_RSF, zvLiveUpdateRSF::ManifestFile::m_RSFDescriptor,
                           (void**)&manifest->m_RSF) != RESULT_OK ||
            CopyRSFMessage(base_manifest->m_RSFData, zvLiveUpdateRSF::ManifestData::m_RSFDescriptor,
                           (void**)&manifest->m_RSFData) != RESULT_OK)
        {
            zvResource::DeleteManifest(manifest);
            return 0;
        }
        char dir[PATH_MAX_LEN];
        if (zvResource::GetApplicationSupportPath(base_manifest, dir, sizeof(dir)) != zvResource::RESULT_OK)
        {
            zvResource::DeleteManifest(manifest);
            return 0;
        }
        manifest->m_ArchiveIndex = NewLUContainer(base_manifest);
        if (!manifest->m_ArchiveIndex)
        {
            zvResource::DeleteManifest(manifest);
            return 0;
        }
        // A data file that will not open is not fatal. The manifest is returned without a handle,
        // and the next store tries again through CreateFilesIfNotExists.
        if (!OpenDataFile(manifest->m_ArchiveIndex, dir, LIVEUPDATE_DATA_FILENAME))
            ZV_LOG_ERROR("Failed to create/load liveupdate resource file");
        return manifest;
    }

    void DeleteLUManifest(zvResource::Manifest* manifest)
    {
        if (!manifest)
            return;
        // The container goes first, while the manifest that points to it still exists. Null
        // manifests and manifests without a container are accepted.
        if (manifest->m_ArchiveIndex)
            zvResourceArchive::Delete(manifest->m_ArchiveIndex);
        zvResource::DeleteManifest(manifest);
    }

    // Prepares the pair before a store. Existing files keep their contents, and a data file that
    // is already open is not opened a second time.
    void CreateFilesIfNotExists(HArchiveIndexContainer archive_container, const char* app_support_path,
                                const char* arci, const char* arcd)
    {
        char index_path[PATH_MAX_LEN];
        // The empty file is a marker: at the next start LULoadManifest_Regular looks for this name
        // to decide that there is stored data, even while the full index still has its temporary
        // name.
        if (!Exists(app_support_path, arci, index_path, sizeof(index_path)))
        {
            FILE* f = fopen(index_path, "wb");
            if (f)
                fclose(f);
        }
        if (!archive_container->m_ArchiveFileIndex->m_FileResourceData &&
            !OpenDataFile(archive_container, app_support_path, arcd))
            ZV_LOG_ERROR("Failed to create liveupdate resource file");
    }

    // Stores one resource on disk for the next start and returns an index that includes it for
    // this run. The container's own index is not replaced here; that takes a later
    // SetNewArchiveIndex. On success the caller owns out_new_index, on failure it is null.
    Result NewArchiveIndexWithResource(const zvResource::Manifest* manifest, const char* expected_digest,
                                       uint32_t expected_digest_length,
                                       const zvResourceArchive::LiveUpdateResource* resource,
                                       zvResourceArchive::ArchiveIndex*& out_new_index)
    {
        out_new_index = 0;
        // Checked before any file is created or extended, so a payload with the wrong digest
        // leaves the disk as it was.
        Result r = VerifyResource(manifest, expected_digest, expected_digest_length, (const char*)resource->m_Data,
                                  (uint32_t)resource->m_Count);
        if (r != RESULT_OK)
        {
            ZV_LOG_ERROR("Verification failure for Liveupdate archive for resource: %.*s", (int)expected_digest_length,
                         expected_digest ? expected_digest : "");
            return r;
        }
        char dir[PATH_MAX_LEN];
        if (zvResource::GetApplicationSupportPath(manifest, dir, sizeof(dir)) != zvResource::RESULT_OK)
            return RESULT_IO_ERROR;
        HArchiveIndexContainer container = manifest->m_ArchiveIndex;
        CreateFilesIfNotExists(container, dir, LIVEUPDATE_INDEX_FILENAME, LIVEUPDATE_DATA_FILENAME);

        zvLiveUpdateRSF::HashAlgorithm algorithm = manifest->m_RSFData->m_Header.m_ResourceHashAlgorithm;
        uint8_t digest[zvResourceArchive::MAX_HASH];
        // The index is keyed by raw digest bytes, while the expected digest is hexadecimal text,
        // so the digest is computed again in binary. For MD5 that is 16 bytes instead of 32
        // characters. The buffer has room for MAX_HASH bytes and the real length is passed along
        // with it.
        CreateResourceHash(algorithm, (const char*)resource->m_Data, resource->m_Count, digest);

        char tmp_path[PATH_MAX_LEN];
        char part_path[PATH_MAX_LEN];
        // The index is written under the ".part" name, which a start does not look for when
        // choosing what to load. It gets the temporary name that a start accepts only once it is
        // complete.
        FilePath(dir, LIVEUPDATE_INDEX_TMP_FILENAME, tmp_path, sizeof(tmp_path));
        zvSnPrintf(part_path, sizeof(part_path), "%s.part", tmp_path);

        // The append shares the open data file with the factory's reads of it.
        zvMutex::HMutex load_mutex = zvResource::GetLoadMutex(g_LiveUpdate.m_ResourceFactory);
        zvMutex::Lock(load_mutex);
        ArchiveResult ar = zvResourceArchive::NewArchiveIndexWithResource(
            container, part_path, digest, zvResource::HashLength(algorithm), resource, dir, out_new_index);
        // Released before the syncs below, so that resource loading does not wait for the disk.
        zvMutex::Unlock(load_mutex);

        FILE* data = container->m_ArchiveFileIndex->m_FileResourceData;
        // The order carries the guarantee: payload bytes first, then the index that names them,
        // then the rename that makes a start use it. In another order a power cut could leave an
        // index pointing at lost bytes. A cut between these steps leaves at worst bytes at the end
        // of the data file that no index names.
        bool durable = ar == zvResourceArchive::RESULT_OK && data && fsync(fileno(data)) == 0 && SyncFile(part_path) &&
                       RenameDurable(part_path, tmp_path) == zvSys::RESULT_OK;
        if (!durable)
        {
            ZV_LOG_ERROR("Failed to store resource %.*s (%i)", (int)expected_digest_length, expected_digest, (int)ar);
            // Only the partial index is removed. Bytes already appended to the data file stay
            // there unreferenced, and the previous index remains in force.
            remove(part_path);
            // The append may have succeeded and only a sync or the rename failed. The new index is
            // then dropped too, so this run does not offer a resource that the next start would
            // lack.
            if (out_new_index)
                zvResourceArchive::Delete(out_new_index);
            out_new_index = 0;
            return RESULT_INVALID_RESOURCE;
        }
        return RESULT_OK;
    }

    // Goes through the factory held in g_LiveUpdate, so Initialize must have run before.
    void SetNewManifest(zvResource::Manifest* manifest)
    {
        zvResource::SetManifest(g_LiveUpdate.m_ResourceFactory, manifest);
    }

    // Second half of a store: puts the index from NewArchiveIndexWithResource into the container,
    // which makes the new resource findable in this run. The files were already written by then.
    void SetNewArchiveIndex(HArchiveIndexContainer archive_container, zvResourceArchive::ArchiveIndex* new_index,
                            bool mem_mapped)
    {
        zvResourceArchive::SetNewArchiveIndex(archive_container, new_index, mem_mapped);
    }
}
