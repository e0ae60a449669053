// Bundles as a source of the factory: the "zvmanif:" base URI (a manifest file beside its archives,
// mounted through the archive loaders) and the built-in archive embedded in the executable. A load
// looks the requested path's hash up in the manifest, takes the content digest it lists and reads that
// entry from the archive chain.
#define ZV_LOG_DOMAIN "RESOURCE"

#include "resource/resource_bundle.h"

#include <stdlib.h>
#include <string.h>

#include "resource/manifest.h"
#include "resource/resource_archive.h"
#include "rsf/rsf.h"
#include "zvsdk/zvlib/dstrings.h"
#include "zvsdk/zvlib/log.h"

namespace zvResource
{
    // Mounts a manifest together with its archives on the factory and reads single resources
    // through it. The two mounts fill separate factory fields, m_Manifest and m_BuiltinsManifest,
    // and LoadFromManifest serves whichever manifest it is handed: path hash to digest, digest to
    // archive entry, entry to bytes. A mount stores its manifest in the factory as its last step,
    // so after a failure the field is as it was. The manifest carries the archive handle, so both
    // unmounts give up the archives first and then the manifest.
    static Result FromArchiveResult(zvResourceArchive::Result r)
    {
        switch (r)
        {
        case zvResourceArchive::RESULT_OK: return RESULT_OK;
        case zvResourceArchive::RESULT_NOT_FOUND: return RESULT_RESOURCE_NOT_FOUND;
        case zvResourceArchive::RESULT_VERSION_MISMATCH: return RESULT_VERSION_MISMATCH;
        case zvResourceArchive::RESULT_MEM_ERROR: return RESULT_OUT_OF_MEMORY;
        default: return RESULT_IO_ERROR;
        }
    }

    // "build/game.zvmanifest": archive name "/game" (from the last separator, cut at the first '.'),
    // app path "build" (empty without a '/').
    static void SplitBundlePath(const char* manifest_path, char* archive_name, uint32_t archive_name_size,
                                char* app_path, uint32_t app_path_size)
    {
        const char* slash = strrchr(manifest_path, '/');
        const char* separator = slash ? slash : strrchr(manifest_path, '\\');
        zvStrlCpy(archive_name, separator ? separator : manifest_path, archive_name_size);
        char* dot = strchr(archive_name, '.');
        if (dot)
            *dot = 0;

        app_path[0] = 0;
        if (slash)
        {
            // For "build/game.zvmanifest" the slash is at index 5, so five bytes are copied and
            // the zero goes to index 5. A longer directory is cut to leave room for that zero.
            uint32_t len = (uint32_t)(slash - manifest_path);
            if (len >= app_path_size)
                len = app_path_size - 1;
            memcpy(app_path, manifest_path, len);
            app_path[len] = 0;
        }
    }

    // Reads the manifest twice: a first copy yields the support directory, which LoadArchives
    // needs as an input, and LoadArchives then gives back the manifest that is kept, with its
    // archive chain.
    Result MountBundle(HFactory factory, const char* manifest_path)
    {
        Manifest* manifest = 0;
        zvResourceArchive::Result ar = zvResourceArchive::LoadManifest(manifest_path, &manifest);
        if (ar != zvResourceArchive::RESULT_OK)
        {
            ZV_LOG_ERROR("Unable to load bundled manifest: %s with result: %i.", manifest_path, (int)ar);
            return FromArchiveResult(ar);
        }
        // This manifest only names the project, and with it the application support directory.
        char app_support_path[1024];
        Result r = GetApplicationSupportPath(manifest, app_support_path, sizeof(app_support_path));
        // Deleted before the result is looked at, so that both outcomes free it.
        DeleteManifest(manifest);
        if (r != RESULT_OK)
            return r;

        char archive_name[64];
        char app_path[1024];
        SplitBundlePath(manifest_path, archive_name, sizeof(archive_name), app_path, sizeof(app_path));

        manifest = 0;
        zvResourceArchive::HArchiveIndexContainer chain = 0;
        ar = zvResourceArchive::LoadArchives(archive_name, app_path, app_support_path, &manifest, &chain);
        if (ar != zvResourceArchive::RESULT_OK)
        {
            ZV_LOG_ERROR("Failed to create factory %s with result %d", manifest_path, (int)ar);
            return FromArchiveResult(ar);
        }
        manifest->m_ArchiveIndex = chain;
        // Loads need only the path table of the ManifestData; live update copies and signs against the
        // whole manifest.
        if (!factory->m_UseLiveUpdate)
        {
            // LoadFromManifest reads m_RSFData, a message of its own, so it still works after
            // m_RSF is gone. Code that reads m_RSF must first know that live update is on.
            zvRSF::FreeMessage(manifest->m_RSF);
            manifest->m_RSF = 0;
        }
        factory->m_Manifest = manifest;
        return RESULT_OK;
    }

    void UnmountBundle(HFactory factory)
    {
        Manifest* manifest = factory->m_Manifest;
        if (!manifest)
            return;
        if (manifest->m_ArchiveIndex)
            zvResourceArchive::UnloadArchives(manifest->m_ArchiveIndex);
        DeleteManifest(manifest);
        factory->m_Manifest = 0;
    }

    void MountBuiltins(HFactory factory, const NewFactoryParams* params)
    {
        if (params->m_ArchiveManifest.m_Size == 0)
            return;
        // Zeroed memory matters: the failure paths below hand a half-filled record to
        // DeleteManifest, and UnmountBuiltins tests m_ArchiveIndex for null.
        Manifest* manifest = (Manifest*)calloc(1, sizeof(Manifest));
        if (!manifest)
            return;
        zvRSF::Result r = zvRSF::LoadMessage(params->m_ArchiveManifest.m_Data, params->m_ArchiveManifest.m_Size,
                                             &manifest->m_RSF);
        if (r != zvRSF::RESULT_OK)
        {
            ZV_LOG_ERROR("Failed to load builtins manifest, result: %u", (unsigned)r);
            manifest->m_RSF = 0;
            DeleteManifest(manifest);
            return;
        }
        // The manifest is nested: the outer message holds the ManifestData as a block of bytes,
        // which a second pass decodes into m_RSFData.
        r = zvRSF::LoadMessage(manifest->m_RSF->m_Data.m_Data, manifest->m_RSF->m_Data.m_Count, &manifest->m_RSFData);
        if (r != zvRSF::RESULT_OK)
        {
            ZV_LOG_ERROR("Failed to load builtins manifest, result: %u", (unsigned)r);
            manifest->m_RSFData = 0;
            DeleteManifest(manifest);
            return;
        }
        // A manifest that CheckManifestDigests refuses is not mounted. LoadFromManifest takes the
        // digest length from the header's algorithm and not from the entry, so this has to come
        // before the first lookup.
        if (CheckManifestDigests(manifest->m_RSFData) != RESULT_OK)
        {
            DeleteManifest(manifest);
            return;
        }
        zvResourceArchive::Result ar = zvResourceArchive::WrapArchiveBuffer(
            params->m_ArchiveIndex.m_Data, params->m_ArchiveIndex.m_Size, true, params->m_ArchiveData.m_Data,
            params->m_ArchiveData.m_Size, true, &manifest->m_ArchiveIndex);
        if (ar != zvResourceArchive::RESULT_OK)
        {
            ZV_LOG_ERROR("Failed to mount builtins archive, result: %i", (int)ar);
            DeleteManifest(manifest);
            return;
        }
        zvResourceArchive::SetDefaultReader(manifest->m_ArchiveIndex);
        factory->m_BuiltinsManifest = manifest;
    }

    void UnmountBuiltins(HFactory factory)
    {
        Manifest* manifest = factory->m_BuiltinsManifest;
        if (!manifest)
            return;
        // The built-ins are one wrapped archive, not a chain from LoadArchives, hence Delete here
        // and UnloadArchives in UnmountBundle.
        if (manifest->m_ArchiveIndex)
            zvResourceArchive::Delete(manifest->m_ArchiveIndex);
        DeleteManifest(manifest);
        factory->m_BuiltinsManifest = 0;
    }

    // Binary search; the entries must be in ascending order of m_UrlHash, compared as unsigned
    // numbers. With hashes 10, 20, 30, 40, 50 a search for 35 looks at 30, then at 40, ends with
    // first 3 and last 2 and returns null. An empty table starts with last at -1 and skips the
    // loop. The result points into the manifest and is valid as long as the manifest is.
    static const zvLiveUpdateRSF::ResourceEntry* FindResourceEntry(const zvLiveUpdateRSF::ManifestData* data, uint64_t url_hash)
    {
        const zvLiveUpdateRSF::ResourceEntry* entries = data->m_Resources.m_Data;
        int first = 0;
        int last = (int)data->m_Resources.m_Count - 1;
        while (last >= first)
        {
            int mid = first + (last - first) / 2;
            uint64_t h = entries[mid].m_UrlHash;
            if (h == url_hash)
                return &entries[mid];
            if (h > url_hash)
                last = mid - 1;
            else
                first = mid + 1;
        }
        return 0;
    }

    Result LoadFromManifest(const Manifest* manifest, const char* path, uint32_t* resource_size, LoadBufferType* buffer)
    {
        *resource_size = 0;
        const zvLiveUpdateRSF::ResourceEntry* resource = FindResourceEntry(manifest->m_RSFData, zvHashString64(path));
        if (!resource)
            return RESULT_RESOURCE_NOT_FOUND;
        const uint8_t* digest = resource->m_Hash.m_Data.m_Data;
        uint32_t digest_len = HashLength(manifest->m_RSFData->m_Header.m_ResourceHashAlgorithm);

        zvResourceArchive::HArchiveIndexContainer archive = 0;
        zvResourceArchive::EntryData entry;
        // The chain is searched by digest, and archive comes back as the member that holds the
        // entry, so the later steps work on that one and not on the head of the chain.
        zvResourceArchive::Result ar = zvResourceArchive::FindEntry(manifest->m_ArchiveIndex, digest, digest_len, &archive, &entry);
        if (ar == zvResourceArchive::RESULT_NOT_FOUND)
            return RESULT_RESOURCE_NOT_FOUND;
        if (ar != zvResourceArchive::RESULT_OK)
            return RESULT_IO_ERROR;
        // The buffer is sized by what the entry claims: for the archives the default reader serves, the
        // claim is checked against the data before anything is allocated. Other readers check their own.
        if (archive->m_Loader.m_Read == zvResourceArchive::ReadEntryFromArchive &&
            zvResourceArchive::CheckEntry(archive, &entry) != zvResourceArchive::RESULT_OK)
        {
            ZV_LOG_ERROR("Archive entry of %s lies outside the archive data", path);
            return RESULT_IO_ERROR;
        }

        if (buffer->Capacity() < entry.m_ResourceSize)
            buffer->SetCapacity(entry.m_ResourceSize);
        // The bytes go into the reserved room behind a size of 0, and the size is set after a
        // successful read. A failed read therefore leaves an empty buffer.
        buffer->SetSize(0);
        ar = zvResourceArchive::Read(archive, digest, digest_len, &entry, buffer->Begin());
        if (ar != zvResourceArchive::RESULT_OK)
            return RESULT_IO_ERROR;
        buffer->SetSize(entry.m_ResourceSize);
        *resource_size = entry.m_ResourceSize;
        return RESULT_OK;
    }
}
