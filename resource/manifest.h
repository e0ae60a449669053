// The bundle manifest: the map from every resource path of a game (by the 64-bit hash of the path) to
// the digest of its content, which keys the archives (resource/resource_archive.h), with flags for
// resources in the bundle and resources left for live update, the engine versions the bundle runs on,
// and a signature over it all.
//
// A Manifest record holds two loaded rsf messages, the ManifestFile (data, signature, archive
// identifier) and the ManifestData decoded from its data bytes, and the head of the archive chain that
// holds the contents. Its loaders (the archive loaders, live update) make the record, fill it with
// ManifestLoadMessage and give it a chain; DeleteManifest frees the messages and the record but never
// the archives.
//
// ManifestLoadMessage refuses a manifest whose magic or version is not this engine's, and one whose
// digests are shorter than its hash algorithm says, so every reader of a loaded manifest may take the
// digest length from the header. The signature check (VerifyManifestHash) is the caller's to ask for:
// live update checks every manifest it is given; mounting a bundle does not.
#ifndef RESOURCE_MANIFEST_H
#define RESOURCE_MANIFEST_H

#include <stdint.h>

#include "resource/proto/manifest_rsf.h"
#include "resource/resource.h"
#include "resource/resource_archive.h"

namespace zvResource
{
    static const char BUNDLE_MANIFEST_FILENAME[] = "game.zvmanifest";
    static const char BUNDLE_INDEX_FILENAME[] = "game.arci";
    static const char BUNDLE_DATA_FILENAME[] = "game.arcd";
    static const char BUNDLE_PUBLIC_KEY_FILENAME[] = "game.public.der";

    static const int32_t MANIFEST_MAGIC_NUMBER = 0x43cb6d06;
    static const int32_t MANIFEST_VERSION = 3;
    // The text form of a project identifier: 40 hexadecimal digits and the terminator.
    static const uint32_t MANIFEST_PROJ_ID_LEN = 41;

    // Records are allocated zeroed with calloc (DeleteManifest frees them).
    struct Manifest
    {
        zvResourceArchive::HArchiveIndexContainer m_ArchiveIndex; // head of the chain holding the contents
        zvLiveUpdateRSF::ManifestFile*            m_RSF;          // or null
        zvLiveUpdateRSF::ManifestData*            m_RSFData;      // or null
    };

    // Parses a ManifestFile and the ManifestData in its data bytes into the record. RESULT_RSF_ERROR when
    // either does not parse, RESULT_FORMAT_ERROR for another magic or for digests shorter than the
    // header's algorithms, RESULT_VERSION_MISMATCH for another version; on failure both messages are
    // cleared. m_ArchiveIndex is not touched.
    Result ManifestLoadMessage(const uint8_t* buffer, uint32_t size, Manifest*& manifest);
    // The digest checks of ManifestLoadMessage alone, for manifests loaded without it (the built-ins):
    // RESULT_FORMAT_ERROR, logged, for a resource hash algorithm without a length or a digest shorter
    // than its algorithm.
    Result CheckManifestDigests(const zvLiveUpdateRSF::ManifestData* data);

    // Checks the signature with the public key "game.public.der" in app_path against expected_digest,
    // the caller's digest of m_RSF->m_Data with the header's signature hash algorithm. RESULT_IO_ERROR
    // without a readable key, RESULT_INVALID_DATA when the key or signature cannot be opened,
    // RESULT_FORMAT_ERROR when the digests differ.
    Result VerifyManifestHash(const char* app_path, const Manifest* manifest, const uint8_t* expected_digest,
                              uint32_t expected_len);
    // The digest inside the signature, in a malloc block the caller frees.
    Result DecryptSignatureHash(const Manifest* manifest, const uint8_t* pub_key, uint32_t pub_key_len,
                                uint8_t** out_digest, uint32_t* out_digest_len);
    Result HashCompare(const uint8_t* digest, uint32_t len, const uint8_t* expected, uint32_t expected_len);

    // The application support directory of the manifest's project (named by its project identifier).
    Result GetApplicationSupportPath(const Manifest* manifest, char* buffer, uint32_t buffer_len);

    // Bytes of a digest; 0 for HASH_UNKNOWN and for values outside the enumeration.
    uint32_t HashLength(zvLiveUpdateRSF::HashAlgorithm algorithm);
    // Lower-case hexadecimal, cut so that the text and its terminator fit out_len.
    void BytesToHexString(const uint8_t* bytes, uint32_t len, char* out, uint32_t out_len);

    // The factory's bundle manifest, or null without a bundle.
    Manifest* GetManifest(HFactory factory);
    // Makes manifest the factory's bundle manifest (live update): its archive chain goes in front of the
    // current one, and the current record is deleted unless it is the same.
    void SetManifest(HFactory factory, Manifest* manifest);
    // Frees both messages and the record, not the archives; null does nothing.
    void DeleteManifest(Manifest* manifest);

    // RESULT_INVALID_DATA (and a log line) when an entry flagged exactly BUNDLED is in no archive of the
    // chain.
    Result VerifyResourcesBundled(zvLiveUpdateRSF::ResourceEntry* entries, uint32_t count, uint32_t hash_len,
                                  zvResourceArchive::HArchiveIndexContainer archive);
    Result VerifyResourcesBundled(zvResourceArchive::HArchiveIndexContainer archive, const Manifest* manifest);
}

#endif
