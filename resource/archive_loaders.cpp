// The archive loader registry and the default loader, which maps a bundle's own manifest, index and
// data files. LoadArchives asks every loader in registration order for a manifest and an archive and
// chains the archives it gets, the last one mounted first.
#define ZV_LOG_DOMAIN "RESOURCE"

#include <assert.h>
#include <stdlib.h>
#include <string.h>

#include "resource/manifest.h"
#include "resource/mount/mount.h"
#include "resource/resource_archive.h"
#include "zvsdk/zvlib/dstrings.h"
#include "zvsdk/zvlib/log.h"
#include "zvsdk/zvlib/path.h"
#include "zvsdk/zvlib/sys.h"

namespace zvResourceArchive
{
    // Loaders are sets of function pointers in a fixed table, and LoadArchives folds over it: each
    // loader in turn sees the manifest and the archive chain built so far, and may replace the
    // first and extend the second. Success needs a manifest and at least one archive; otherwise
    // the outputs stay untouched. Each archive carries a copy of its loader, through which
    // UnloadArchives takes the chain down from its head. Registration must come before
    // LoadArchives, which uses the table as it stands.
    static ArchiveLoader g_ArchiveLoader[4];
    static uint32_t g_NumArchiveLoaders = 0;

    void ClearArchiveLoaders()
    {
        // Loaded archives hold their own copy of the loader, so they can still be unloaded after
        // this.
        g_NumArchiveLoaders = 0;
    }

    void RegisterArchiveLoader(ArchiveLoader loader)
    {
        assert(g_NumArchiveLoaders < sizeof(g_ArchiveLoader)/sizeof(ArchiveLoader) &&
               "g_NumArchiveLoaders < sizeof(g_ArchiveLoader)/sizeof(ArchiveLoader)");
        g_ArchiveLoader[g_NumArchiveLoaders++] = loader;
    }

    // app_path + "/" + archive_name + extension, normalised.
    static void BundleFilePath(const char* app_path, const char* archive_name, const char* extension, char* out,
                               uint32_t out_size)
    {
        char name[1024];
        zvSnPrintf(name, sizeof(name), "%s%s", archive_name, extension);
        zvPath::Concat(app_path, name, out, out_size);
    }

    static Result ResourceArchiveDefaultLoadManifest(const char* archive_name, const char* app_path,
                                                     const char* app_support_path, const zvResource::Manifest* previous,
                                                     zvResource::Manifest** out)
    {
        (void)app_support_path;
        // The bundle's manifest is a base, not an update, so this loader has to run before any
        // loader that supplies a manifest.
        assert(previous == 0 && "previous == 0");
        char path[1024];
        BundleFilePath(app_path, archive_name, ".zvmanifest", path, sizeof(path));
        return LoadManifest(path, out);
    }

    static Result ResourceArchiveDefaultLoad(const zvResource::Manifest* manifest, const char* archive_name,
                                             const char* app_path, const char* app_support_path,
                                             HArchiveIndexContainer previous, HArchiveIndexContainer* out)
    {
        (void)manifest;
        (void)app_support_path;
        (void)previous;
        char index_path[1024];
        char data_path[1024];
        BundleFilePath(app_path, archive_name, ".arci", index_path, sizeof(index_path));
        BundleFilePath(app_path, archive_name, ".arcd", data_path, sizeof(data_path));
        HArchiveIndexContainer archive = 0;
        void* mount_info = 0;
        // A bundle that cannot be mounted hands out no archive; LoadArchives then drops its manifest.
        if (zvResource::MountArchiveInternal(index_path, data_path, &archive, &mount_info) == zvResource::RESULT_OK)
        {
            // Kept for ResourceArchiveDefaultUnload, which needs it to undo the mount.
            archive->m_UserData = mount_info;
            *out = archive;
        }
        return RESULT_OK;
    }

    static Result ResourceArchiveDefaultUnload(HArchiveIndexContainer archive)
    {
        zvResource::UnmountArchiveInternal(archive, archive->m_UserData);
        return RESULT_OK;
    }

    void RegisterDefaultArchiveLoader()
    {
        ArchiveLoader loader;
        loader.m_LoadManifest = ResourceArchiveDefaultLoadManifest;
        loader.m_Load = ResourceArchiveDefaultLoad;
        loader.m_Unload = ResourceArchiveDefaultUnload;
        loader.m_FindEntry = FindEntryInArchive;
        loader.m_Read = ReadEntryFromArchive;
        RegisterArchiveLoader(loader);
    }

    // These results mean that a loader has nothing to contribute, so LoadArchives moves on to the
    // next one instead of failing.
    static bool IsSkip(Result r)
    {
        return r == RESULT_NOT_FOUND || r == RESULT_VERSION_MISMATCH;
    }

    // If loader A gives manifest M1 and archive a, and then B gives M2 and b, M1 is deleted and
    // the caller gets M2 with the chain b, a. An error that is not a skip ends the loop and
    // discards what earlier loaders gave.
    Result LoadArchives(const char* archive_name, const char* app_path, const char* app_support_path,
                        zvResource::Manifest** out_manifest, HArchiveIndexContainer* out_archive)
    {
        zvResource::Manifest* manifest = 0;
        HArchiveIndexContainer chain = 0;
        Result result = RESULT_OK;
        for (uint32_t i = 0; i < g_NumArchiveLoaders; ++i)
        {
            const ArchiveLoader& loader = g_ArchiveLoader[i];
            zvResource::Manifest* loader_manifest = 0;
            Result r = loader.m_LoadManifest(archive_name, app_path, app_support_path, manifest, &loader_manifest);
            if (IsSkip(r))
                continue;
            if (r != RESULT_OK)
            {
                result = r;
                break;
            }
            // Without a manifest of its own the loader works with the current one, which may still
            // be null. The pointer comparisons below then tell that it is not this loader's to
            // delete.
            if (!loader_manifest)
                loader_manifest = manifest;

            HArchiveIndexContainer archive = 0;
            r = loader.m_Load(loader_manifest, archive_name, app_path, app_support_path, chain, &archive);
            if (r != RESULT_OK || !archive)
            {
                if (loader_manifest != manifest)
                    zvResource::DeleteManifest(loader_manifest);
                // RESULT_OK without an archive is treated like a skip.
                if (r == RESULT_OK || IsSkip(r))
                    continue;
                result = r;
                break;
            }

            if (loader_manifest != manifest)
            {
                // The old manifest goes only now, once the new one has come with an archive.
                zvResource::DeleteManifest(manifest);
                manifest = loader_manifest;
            }
            archive->m_Loader = loader;
            // A loader may hand back the chain head it was given. Linking that again would point
            // m_Next at itself and turn the chain into a loop.
            if (archive != chain)
            {
                archive->m_Next = chain;
                chain = archive;
            }
        }

        if (result == RESULT_OK && manifest && chain)
        {
            *out_manifest = manifest;
            *out_archive = chain;
            return RESULT_OK;
        }
        if (result == RESULT_OK)
        {
            ZV_LOG_ERROR(manifest ? "No archives found" : "No manifest found");
            result = RESULT_NOT_FOUND;
        }
        // Nothing is handed out on failure, so nothing made so far may stay behind.
        if (chain)
            UnloadArchives(chain);
        zvResource::DeleteManifest(manifest);
        return result;
    }

    // m_Next is read before the unload, after which the archive may be gone. An error stops the
    // walk and leaves the archives behind the failing one loaded.
    Result UnloadArchives(HArchiveIndexContainer archive)
    {
        while (archive)
        {
            HArchiveIndexContainer next = archive->m_Next;
            if (archive->m_Loader.m_Unload)
            {
                Result r = archive->m_Loader.m_Unload(archive);
                if (r != RESULT_OK)
                    return r;
            }
            archive = next;
        }
        return RESULT_OK;
    }

    Result LoadManifest(const char* path, zvResource::Manifest** out)
    {
        uint32_t size = 0;
        zvSys::Result r = zvSys::ResourceSize(path, &size);
        uint8_t* buffer = 0;
        uint32_t read = 0;
        // aligned_alloc is given a multiple of the alignment, so a size of 20 becomes 32; an empty
        // file counts as 1 byte and gets 16.
        if (r == zvSys::RESULT_OK)
        {
            // 16-byte aligned, as rsf blocks are.
            buffer = (uint8_t*)aligned_alloc(16, ((size ? size : 1) + 15) & ~15u);
            assert(buffer && "manifest_buffer");
            r = zvSys::LoadResource(path, buffer, size, &read);
        }
        // The buffer is still null when the size query failed, which free accepts. RESULT_IO_ERROR
        // is no skip, so an unreadable manifest ends LoadArchives.
        if (r != zvSys::RESULT_OK)
        {
            ZV_LOG_ERROR("Failed to read manifest %s (%i)", path, (int)r);
            free(buffer);
            return RESULT_IO_ERROR;
        }
        // The buffer is freed right after parsing, so the manifest must keep no pointers into it.
        Result result = LoadManifestFromBuffer(buffer, read, out);
        free(buffer);
        return result;
    }

    // Sets out only on success. The manifest is zeroed first so that DeleteManifest does not meet
    // uninitialised fields after a failed parse.
    Result LoadManifestFromBuffer(const uint8_t* buffer, uint32_t buffer_len, zvResource::Manifest** out)
    {
        zvResource::Manifest* manifest = (zvResource::Manifest*)calloc(1, sizeof(zvResource::Manifest));
        if (!manifest)
            return RESULT_MEM_ERROR;
        if (zvResource::ManifestLoadMessage(buffer, buffer_len, manifest) != zvResource::RESULT_OK)
        {
            zvResource::DeleteManifest(manifest);
            return RESULT_IO_ERROR;
        }
        *out = manifest;
        return RESULT_OK;
    }
}
