// Live update: resources a bundle left out (its manifest marks them excluded) are fetched by the game
// later and handed to this module, which verifies them and stores them in the application support
// directory of the project, so that the factory finds them in front of the bundle.
//
// Three kinds of stored data:
// - single resources, appended to a live update archive ("liveupdate.arcd", indexed by
//   "liveupdate.arci" in the bundle's index format) by the worker thread; loadable at once;
// - a zip archive of resources with its own manifest, left where the game saved it and referenced by
//   "liveupdate.ref"; used from the next start;
// - a newer manifest ("liveupdate.zvmanifest"), used from the next start while the bundle it was stored
//   with ("bundle.ver" holds that bundle manifest's signature) is still the one installed.
//
// Everything downloaded is outside input: a resource is stored only when the digest of its payload is
// the one expected, a manifest only when its signature verifies with the bundle's public key and it
// lists this engine's version, a zip only when its manifest verifies and every entry's digest matches
// its name. Every file is written to a temporary name, synced and renamed, so an interrupted store
// leaves what was stored before mountable.
//
// Lifecycle (main thread): RegisterArchiveLoaders before the factory is made (its bundle mount then
// mounts what was stored) -> Initialize(factory) (starts the "liveupdate" worker) -> Update once a frame
// (hands queued stores to the worker and delivers one finished store: its resource becomes loadable,
// then its callback runs) -> Finalize (stops the worker; queued stores are dropped without callbacks)
// -> the factory is deleted.
#ifndef LIVEUPDATE_LIVEUPDATE_H
#define LIVEUPDATE_LIVEUPDATE_H

#include <stddef.h>
#include <stdint.h>

#include "resource/manifest.h"
#include "resource/resource.h"
#include "resource/resource_archive.h"

namespace zvLiveUpdate
{
    enum Result
    {
        RESULT_OK = 0,
        RESULT_INVALID_HEADER = -1,
        RESULT_MEM_ERROR = -2,
        RESULT_INVALID_RESOURCE = -3,
        RESULT_VERSION_MISMATCH = -4,
        RESULT_ENGINE_VERSION_MISMATCH = -5,
        RESULT_SIGNATURE_MISMATCH = -6,
        RESULT_SCHEME_MISMATCH = -7,
        RESULT_BUNDLED_RESOURCE_MISMATCH = -8,
        RESULT_FORMAT_ERROR = -9,
        RESULT_IO_ERROR = -10,
    };

    // Files in the application support directory of the project.
    static const char LIVEUPDATE_MANIFEST_FILENAME[] = "liveupdate.zvmanifest";
    static const char LIVEUPDATE_MANIFEST_TMP_FILENAME[] = "liveupdate.zvmanifest.tmp";
    static const char LIVEUPDATE_INDEX_FILENAME[] = "liveupdate.arci";
    static const char LIVEUPDATE_INDEX_TMP_FILENAME[] = "liveupdate.arci.tmp";
    static const char LIVEUPDATE_DATA_FILENAME[] = "liveupdate.arcd";
    static const char LIVEUPDATE_DATA_TMP_FILENAME[] = "liveupdate.arcd.tmp";
    static const char LIVEUPDATE_ARCHIVE_TMP_FILENAME[] = "liveupdate.ref.tmp";
    static const char LIVEUPDATE_ARCHIVE_FILENAME[] = "liveupdate.ref";
    static const char LIVEUPDATE_BUNDLE_VER_FILENAME[] = "bundle.ver";
    // Not a file: the manifest entry inside a live update zip archive.
    static const char LIVEUPDATE_ARCHIVE_MANIFEST_FILENAME[] = "liveupdate.game.zvmanifest";

    // Called with the store's success, on the main thread inside Update.
    typedef void (*FStoreCallback)(bool ok, void* callback_data);

    const char* ResultToString(Result result);
    Result ResourceResultToLiveupdateResult(zvResource::Result result);

    void Initialize(zvResource::HFactory factory);
    void Finalize();
    void Update();

    // -1 no live update data mounted, 0 an index and data pair, 1 a zip archive.
    int GetLiveupdateType();
    // Registers the live update archive loader (after the default loader, which mounts the bundle).
    void RegisterArchiveLoaders();

    // The manifest stores go to: made on first use from the factory's manifest. Null when the factory
    // has none (not running from a bundle) or the copy cannot be made.
    zvResource::Manifest* GetCurrentManifest();

    // The distinct hexadecimal digests of the dependants of the manifest entry with this URL hash that
    // no mounted archive holds. The array and each string are malloc blocks for the caller; with a
    // count of 0, *buffer is not touched.
    uint32_t GetMissingResources(zvhash_t url_hash, char*** buffer);

    // The digest of data with the manifest's resource algorithm, as lowercase hexadecimal, must equal
    // expected exactly.
    Result VerifyResource(const zvResource::Manifest* manifest, const char* expected, uint32_t expected_length,
                          const char* data, uint32_t data_length);
    // This engine's version must be listed and the signature verify with the bundle's public key.
    Result VerifyManifest(const zvResource::Manifest* manifest);
    // Every resource the manifest marks bundled must be in the mounted archives.
    Result VerifyManifestReferences(const zvResource::Manifest* manifest);
    // manifest is a zeroed record; on failure its messages stay cleared.
    Result ParseManifestBin(uint8_t* manifest_data, uint32_t manifest_len, zvResource::Manifest* manifest);
    // Saves the manifest for the next start; the running game keeps its manifest.
    Result StoreManifest(zvResource::Manifest* manifest);

    // Queue a store for the worker. The bytes and strings are the caller's and must stay alive until the
    // callback has run (a store dropped by Finalize never calls back). RESULT_MEM_ERROR without a
    // manifest or data; RESULT_INVALID_RESOURCE when the worker does not run.
    Result StoreResourceAsync(zvResource::Manifest* manifest, const char* expected_digest,
                              uint32_t expected_digest_length, const zvResourceArchive::LiveUpdateResource* resource,
                              FStoreCallback callback, void* callback_data);
    // RESULT_INVALID_RESOURCE when nothing exists at path or the worker does not run.
    Result StoreArchiveAsync(const char* path, FStoreCallback callback, void* callback_data);

    // Twice the digest length: the length of its hexadecimal text.
    uint32_t HexDigestLength(zvLiveUpdateRSF::HashAlgorithm algorithm);
    // MD5 and SHA-1 for resources; SHA-1, SHA-256 and SHA-512 for manifests. Another algorithm is
    // logged and leaves digest untouched.
    void CreateResourceHash(zvLiveUpdateRSF::HashAlgorithm algorithm, const char* buf, size_t len, uint8_t* digest);
    void CreateManifestHash(zvLiveUpdateRSF::HashAlgorithm algorithm, const uint8_t* buf, size_t len, uint8_t* digest);
}

#endif
