// What the live update sources share: the process-wide state, the archive loader of each kind of
// stored data (index and data pair, zip archive), the store steps the worker runs, and the worker's
// queue.
#ifndef LIVEUPDATE_LIVEUPDATE_PRIVATE_H
#define LIVEUPDATE_LIVEUPDATE_PRIVATE_H

#include <stdint.h>

#include "liveupdate/liveupdate.h"
#include "resource/manifest.h"
#include "resource/resource_archive.h"
#include "rsf/rsf.h"

namespace zvLiveUpdate
{
    static const uint32_t PATH_MAX_LEN = 1024;

    enum ArchiveType
    {
        ARCHIVE_TYPE_NONE = -1,
        ARCHIVE_TYPE_REGULAR = 0, // an index and data pair
        ARCHIVE_TYPE_ZIP = 1,
    };

    struct LiveUpdate
    {
        char                  m_AppPath[PATH_MAX_LEN]; // the bundle directory, set by the manifest loader
        zvResource::Manifest* m_LUManifest;            // see GetCurrentManifest
        zvResource::HFactory  m_ResourceFactory;
        int                   m_ArchiveType;           // ArchiveType, set at start by the loader
    };

    extern LiveUpdate g_LiveUpdate;

    // One store job. Pointers are the caller's, not copied.
    struct AsyncResourceRequest
    {
        zvResourceArchive::LiveUpdateResource m_Resource;     // empty for an archive job
        zvResource::Manifest*                 m_Manifest;     // the live update manifest (archive: the factory's)
        uint32_t                              m_ExpectedResourceDigestLength;
        const char*                           m_ExpectedResourceDigest;
        const char*                           m_Path;         // the zip file (archive job)
        void*                                 m_CallbackData;
        uint32_t                              m_IsArchive : 1;
        FStoreCallback                        m_Callback;
    };

    // The result of the one job between taken and delivered.
    struct ResourceRequestCallbackData
    {
        void*                                     m_CallbackData;
        FStoreCallback                            m_Callback;
        zvResourceArchive::HArchiveIndexContainer m_ArchiveIndexContainer; // not set
        zvResourceArchive::ArchiveIndex*          m_NewArchiveIndex;       // made by a resource job
        zvResource::Manifest*                     m_Manifest;              // of a resource job
        bool                                      m_Status;
    };

    // Core (liveupdate.cpp).
    Result CopyRSFMessage(const void* message, const zvRSF::Descriptor* desc, void** out);
    // dir + "/" + name, cut at the buffer.
    void   FilePath(const char* dir, const char* name, char* out, uint32_t out_size);
    // Writes the whole file at path through path + ".part": written, synced, renamed over path. On any
    // failure the file at path is what it was before.
    bool   WriteFileAtomic(const char* path, const void* data, uint32_t size);
    // fsync of a written file and of its directory, so a rename that follows (or preceded) lasts.
    bool   SyncFile(const char* path);
    bool   SyncDirectoryOf(const char* path);
    // Renames and syncs the directory; the zvSys result.
    int    RenameDurable(const char* from, const char* to);

    // Deletes each of the names in dir that exists, logging "Cleaning up" at DEBUG or INFO level.
    void   CleanupFiles(const char* dir, const char* const* names, uint32_t count, bool debug_level);

    // The loader record (liveupdate_archive.cpp), the signatures of the archive loaders.
    zvResourceArchive::Result LULoadManifest(const char* archive_name, const char* app_path,
                                             const char* app_support_path, const zvResource::Manifest* previous,
                                             zvResource::Manifest** out);
    zvResourceArchive::Result LULoadArchive(const zvResource::Manifest* manifest, const char* archive_name,
                                            const char* app_path, const char* app_support_path,
                                            zvResourceArchive::HArchiveIndexContainer previous,
                                            zvResourceArchive::HArchiveIndexContainer* out);
    zvResourceArchive::Result LUUnloadArchive(zvResourceArchive::HArchiveIndexContainer archive);
    zvResourceArchive::Result LUFindEntryInArchive(zvResourceArchive::HArchiveIndexContainer archive,
                                                   const uint8_t* hash, uint32_t hash_len,
                                                   zvResourceArchive::EntryData* entry);
    zvResourceArchive::Result LUReadEntryInArchive(zvResourceArchive::HArchiveIndexContainer archive,
                                                   const uint8_t* hash, uint32_t hash_len,
                                                   const zvResourceArchive::EntryData* entry, void* buffer);
    zvResourceArchive::Result LUCleanupArchive(const char* archive_name, const char* app_path,
                                               const char* app_support_path);

    // The index and data kind.
    zvResourceArchive::Result LULoadManifest_Regular(const char* archive_name, const char* app_path,
                                                     const char* app_support_path,
                                                     const zvResource::Manifest* previous,
                                                     zvResource::Manifest** out);
    zvResourceArchive::Result LULoadArchive_Regular(const zvResource::Manifest* manifest, const char* archive_name,
                                                    const char* app_path, const char* app_support_path,
                                                    zvResourceArchive::HArchiveIndexContainer previous,
                                                    zvResourceArchive::HArchiveIndexContainer* out);
    zvResourceArchive::Result LUUnloadArchive_Regular(zvResourceArchive::HArchiveIndexContainer archive);
    zvResourceArchive::Result LUFindEntryInArchive_Regular(zvResourceArchive::HArchiveIndexContainer archive,
                                                           const uint8_t* hash, uint32_t hash_len,
                                                           zvResourceArchive::EntryData* entry);
    zvResourceArchive::Result LUReadEntryFromArchive_Regular(zvResourceArchive::HArchiveIndexContainer archive,
                                                             const uint8_t* hash, uint32_t hash_len,
                                                             const zvResourceArchive::EntryData* entry,
                                                             void* buffer);
    zvResourceArchive::Result LUCleanup_Regular(const char* archive_name, const char* app_path,
                                                const char* app_support_path);
    Result BundleVersionValid(const zvResource::Manifest* manifest, const char* bundle_ver_path);
    int    DetermineLUType(const char* app_support_path);

    // Storing single resources (liveupdate_archive.cpp).
    zvResource::Manifest* CreateLUManifest(const zvResource::Manifest* base_manifest);
    // Frees the live update manifest made by CreateLUManifest with its container, while it is not the
    // factory's.
    void   DeleteLUManifest(zvResource::Manifest* manifest);
    Result NewArchiveIndexWithResource(const zvResource::Manifest* manifest, const char* expected_digest,
                                       uint32_t expected_digest_length,
                                       const zvResourceArchive::LiveUpdateResource* resource,
                                       zvResourceArchive::ArchiveIndex*& out_new_index);
    void   CreateFilesIfNotExists(zvResourceArchive::HArchiveIndexContainer archive_container,
                                  const char* app_support_path, const char* arci, const char* arcd);
    void   SetNewManifest(zvResource::Manifest* manifest);
    void   SetNewArchiveIndex(zvResourceArchive::HArchiveIndexContainer archive_container,
                              zvResourceArchive::ArchiveIndex* new_index, bool mem_mapped);

    // The zip kind (liveupdate_archive_zip.cpp).
    Result StoreZipArchive(const char* path);
    Result VerifyZipArchive(const char* path, char* application_support_path, uint32_t application_support_path_len);
    zvResourceArchive::Result RenameTempZip(const char* app_support_path);
    zvResourceArchive::Result LULoadManifest_Zip(const char* archive_name, const char* app_path,
                                                 const char* app_support_path, const zvResource::Manifest* previous,
                                                 zvResource::Manifest** out);
    zvResourceArchive::Result LULoadArchive_Zip(const zvResource::Manifest* manifest, const char* archive_name,
                                                const char* app_path, const char* app_support_path,
                                                zvResourceArchive::HArchiveIndexContainer previous,
                                                zvResourceArchive::HArchiveIndexContainer* out);
    zvResourceArchive::Result LUUnloadArchive_Zip(zvResourceArchive::HArchiveIndexContainer archive);
    zvResourceArchive::Result LUFindEntryInArchive_Zip(zvResourceArchive::HArchiveIndexContainer archive,
                                                       const uint8_t* hash, uint32_t hash_len,
                                                       zvResourceArchive::EntryData* entry);
    zvResourceArchive::Result LUReadEntryFromArchive_Zip(zvResourceArchive::HArchiveIndexContainer archive,
                                                         const uint8_t* hash, uint32_t hash_len,
                                                         const zvResourceArchive::EntryData* entry, void* buffer);
    zvResourceArchive::Result LUCleanup_Zip(const char* archive_name, const char* app_path,
                                            const char* app_support_path);

    // The worker (liveupdate_async.cpp).
    void AsyncInitialize(zvResource::HFactory factory);
    void AsyncFinalize();
    void AsyncUpdate();
    bool AddAsyncResourceRequest(AsyncResourceRequest& request);
}

#endif
