// Turns the bytes of a manifest into a record whose digests can be read without checking their
// lengths again, and answers questions about it. Loading decodes an outer message, then an inner
// one from the outer's data bytes, and keeps the pair only when magic, version and digest lengths
// pass; a failure frees whatever was decoded. Later readers take their digest lengths from
// HashLength on the strength of that check. Signature checking is a separate path: read the key,
// open the signature, compare digests. SetManifest swaps the factory's record while the archive
// chain lives on.
#define ZV_LOG_DOMAIN "RESOURCE"

#include "resource/manifest.h"

#include <assert.h>
#include <stdlib.h>
#include <string.h>

#include "resource/resource_private.h"
#include "rsf/rsf.h"
#include "zvlib/crypt.h"
#include "zvsdk/zvlib/dstrings.h"
#include "zvsdk/zvlib/log.h"
#include "zvsdk/zvlib/path.h"
#include "zvsdk/zvlib/sys.h"

namespace zvResource
{
    // Bits divided by 8: 16 bytes for MD5, 20 for SHA-1, 32 for SHA-256 and 64 for SHA-512. The 0
    // of the default case is what CheckManifestDigests tests for, so a new algorithm needs a case
    // here before its manifests load.
    uint32_t HashLength(zvLiveUpdateRSF::HashAlgorithm algorithm)
    {
        switch (algorithm)
        {
        case zvLiveUpdateRSF::HASH_MD5: return 128 / 8;
        case zvLiveUpdateRSF::HASH_SHA1: return 160 / 8;
        case zvLiveUpdateRSF::HASH_SHA256: return 256 / 8;
        case zvLiveUpdateRSF::HASH_SHA512: return 512 / 8;
        default: return 0;
        }
    }

    void BytesToHexString(const uint8_t* bytes, uint32_t len, char* out, uint32_t out_len)
    {
        static const char DIGITS[] = "0123456789abcdef";
        // With no room for even the terminator nothing can be written.
        if (!out || out_len == 0)
            return;
        uint32_t n = 0;
        // One place is kept back for the terminator before each digit, so the text may end on half
        // a byte: the bytes ab cd with out_len 4 give "abc".
        for (uint32_t i = 0; i < len && n + 1 < out_len; ++i)
        {
            out[n++] = DIGITS[bytes[i] >> 4];
            if (n + 1 < out_len)
                out[n++] = DIGITS[bytes[i] & 15];
        }
        out[n] = 0;
    }

    // Clears both pointers after freeing, so a DeleteManifest that follows a failed load does not
    // free the messages a second time.
    static void FreeMessages(Manifest* manifest)
    {
        if (manifest->m_RSFData)
            zvRSF::FreeMessage(manifest->m_RSFData);
        if (manifest->m_RSF)
            zvRSF::FreeMessage(manifest->m_RSF);
        manifest->m_RSFData = 0;
        manifest->m_RSF = 0;
    }

    // Readers take the digest length from the header and read that many bytes of every digest, so a
    // manifest whose digests are shorter, or whose algorithm has no length, is refused here once.
    Result CheckManifestDigests(const zvLiveUpdateRSF::ManifestData* data)
    {
        const zvLiveUpdateRSF::ManifestHeader& header = data->m_Header;
        uint32_t hash_len = HashLength(header.m_ResourceHashAlgorithm);
        if (hash_len == 0)
        {
            ZV_LOG_ERROR("Manifest resource hash algorithm %d is not supported", (int)header.m_ResourceHashAlgorithm);
            return RESULT_FORMAT_ERROR;
        }
        // The project identifier is measured as SHA-1 whatever the resource algorithm is: 20
        // bytes, which become the 40 digits that MANIFEST_PROJ_ID_LEN has room for.
        uint32_t project_len = HashLength(zvLiveUpdateRSF::HASH_SHA1);
        if (header.m_ProjectIdentifier.m_Data.m_Count < project_len)
        {
            ZV_LOG_ERROR("Manifest project identifier has %u bytes, expected %u",
                         header.m_ProjectIdentifier.m_Data.m_Count, project_len);
            return RESULT_FORMAT_ERROR;
        }
        for (uint32_t i = 0; i < data->m_Resources.m_Count; ++i)
        {
            const zvLiveUpdateRSF::ResourceEntry& entry = data->m_Resources.m_Data[i];
            // Only too few bytes are refused. With SHA-1 a digest of 19 bytes fails, while one of
            // 24 passes and has its first 20 read.
            bool short_digest = entry.m_Hash.m_Data.m_Count < hash_len;
            // Digests of dependants are held to the same length as the entry's own; one short
            // digest among them refuses the whole manifest.
            for (uint32_t d = 0; d < entry.m_Dependants.m_Count; ++d)
                short_digest |= entry.m_Dependants.m_Data[d].m_Data.m_Count < hash_len;
            if (short_digest)
            {
                ZV_LOG_ERROR("Manifest entry '%s' has a digest shorter than %u bytes", entry.m_Url, hash_len);
                return RESULT_FORMAT_ERROR;
            }
        }
        return RESULT_OK;
    }

    // The record itself is never freed here, so after a failure the caller still has it to delete.
    Result ManifestLoadMessage(const uint8_t* buffer, uint32_t size, Manifest*& manifest)
    {
        zvRSF::Result r = zvRSF::LoadMessage(buffer, size, &manifest->m_RSF);
        if (r != zvRSF::RESULT_OK)
        {
            ZV_LOG_ERROR("Failed to parse Manifest (%i)", (int)r);
            // Nulled so that a later FreeMessages does not free a message that never loaded.
            manifest->m_RSF = 0;
            return RESULT_RSF_ERROR;
        }
        // The second message is parsed out of the first one's data bytes, so the outer message
        // must be loaded before this step.
        r = zvRSF::LoadMessage(manifest->m_RSF->m_Data.m_Data, manifest->m_RSF->m_Data.m_Count, &manifest->m_RSFData);
        if (r != zvRSF::RESULT_OK)
        {
            ZV_LOG_ERROR("Failed to parse Manifest data (%i)", (int)r);
            manifest->m_RSFData = 0;
            // The outer message did load, so it has to be released here.
            FreeMessages(manifest);
            return RESULT_RSF_ERROR;
        }

        const zvLiveUpdateRSF::ManifestHeader& header = manifest->m_RSFData->m_Header;
        // Magic comes before version, so data of another kind is reported as a format error and
        // not as a version mismatch.
        if (header.m_MagicNumber != MANIFEST_MAGIC_NUMBER)
        {
            ZV_LOG_ERROR("Manifest format mismatch (expected '%x', actual '%x')", (unsigned)MANIFEST_MAGIC_NUMBER,
                         (unsigned)header.m_MagicNumber);
            FreeMessages(manifest);
            return RESULT_FORMAT_ERROR;
        }
        if (header.m_Version != MANIFEST_VERSION)
        {
            ZV_LOG_ERROR("Manifest version mismatch (expected '%i', actual '%i')", MANIFEST_VERSION, header.m_Version);
            FreeMessages(manifest);
            return RESULT_VERSION_MISMATCH;
        }
        // Last, because it walks the resource list, which means something only once magic and
        // version are known to match.
        Result result = CheckManifestDigests(manifest->m_RSFData);
        if (result != RESULT_OK)
            FreeMessages(manifest);
        return result;
    }

    // Every failure of the decryption becomes RESULT_INVALID_DATA, whether the key or the
    // signature caused it.
    Result DecryptSignatureHash(const Manifest* manifest, const uint8_t* pub_key, uint32_t pub_key_len,
                                uint8_t** out_digest, uint32_t* out_digest_len)
    {
        const zvLiveUpdateRSF::ManifestFile* file = manifest->m_RSF;
        zvCrypt::Result r = zvCrypt::Decrypt(pub_key, pub_key_len, file->m_Signature.m_Data, file->m_Signature.m_Count,
                                             out_digest, out_digest_len);
        return r == zvCrypt::RESULT_OK ? RESULT_OK : RESULT_INVALID_DATA;
    }

    Result HashCompare(const uint8_t* digest, uint32_t len, const uint8_t* expected, uint32_t expected_len)
    {
        // Lengths are compared first, so the loop below can index both buffers with one counter.
        if (len != expected_len)
        {
            ZV_LOG_ERROR("Length mismatch in hash comparison. Expected %u, got %u", expected_len, len);
            return RESULT_FORMAT_ERROR;
        }
        for (uint32_t i = 0; i < len; ++i)
        {
            if (digest[i] != expected[i])
            {
                ZV_LOG_ERROR("Byte mismatch in decrypted manifest signature. Different keys used for signing?");
                return RESULT_FORMAT_ERROR;
            }
        }
        return RESULT_OK;
    }

    Result VerifyManifestHash(const char* app_path, const Manifest* manifest, const uint8_t* expected_digest,
                              uint32_t expected_len)
    {
        char key_path[1024];
        zvPath::Concat(app_path, BUNDLE_PUBLIC_KEY_FILENAME, key_path, sizeof(key_path));

        uint32_t key_size = 0;
        zvSys::Result sr = zvSys::ResourceSize(key_path, &key_size);
        if (sr != zvSys::RESULT_OK)
        {
            ZV_LOG_ERROR("Failed to get size of public key for manifest verification (%i) at path: %s", (int)sr, key_path);
            return RESULT_IO_ERROR;
        }
        // An empty key file still asks for one byte, since malloc(0) may return null and would
        // then be taken for lack of memory.
        uint8_t* key = (uint8_t*)malloc(key_size ? key_size : 1);
        if (!key)
            return RESULT_OUT_OF_MEMORY;
        uint32_t key_read = 0;
        sr = zvSys::LoadResource(key_path, key, key_size, &key_read);
        if (sr != zvSys::RESULT_OK)
        {
            ZV_LOG_ERROR("Failed to load public key for manifest verification (%i) at path: %s", (int)sr, key_path);
            free(key);
            return RESULT_IO_ERROR;
        }
        // A short read would leave the end of the buffer unset, so the key is not used at all.
        if (key_read != key_size)
        {
            ZV_LOG_ERROR("Failed to load public key for manifest verification at path: %s, tried reading %d bytes, got %d bytes",
                         key_path, (int)key_size, (int)key_read);
            free(key);
            return RESULT_IO_ERROR;
        }

        uint8_t* digest = 0;
        uint32_t digest_len = 0;
        Result result = DecryptSignatureHash(manifest, key, key_size, &digest, &digest_len);
        // The key is needed only for the decryption; freeing it before the result is tested covers
        // both outcomes.
        free(key);
        if (result != RESULT_OK)
            return result;
        result = HashCompare(digest, digest_len, expected_digest, expected_len);
        free(digest);
        return result;
    }

    Result GetApplicationSupportPath(const Manifest* manifest, char* buffer, uint32_t buffer_len)
    {
        char id[MANIFEST_PROJ_ID_LEN];
        const zvLiveUpdateRSF::HashDigest& project = manifest->m_RSFData->m_Header.m_ProjectIdentifier;
        // Reads 20 bytes without looking at the count, so the manifest must have passed
        // CheckManifestDigests. The array of 41 then holds the full text.
        BytesToHexString(project.m_Data.m_Data, HashLength(zvLiveUpdateRSF::HASH_SHA1), id, sizeof(id));
        zvSys::Result r = zvSys::GetApplicationSupportPath(id, buffer, buffer_len);
        if (r != zvSys::RESULT_OK)
        {
            ZV_LOG_ERROR("Failed get application support path for \"%s\", result = %i", id, (int)r);
            return RESULT_IO_ERROR;
        }
        return RESULT_OK;
    }

    Manifest* GetManifest(HFactory factory)
    {
        return factory->m_Manifest;
    }

    void SetManifest(HFactory factory, Manifest* manifest)
    {
        Manifest* current = factory->m_Manifest;
        // There must already be a manifest to replace; this does not install the first one.
        assert(current);
        // When both records share one chain, linking would make the head its own successor, so the
        // chain is left alone.
        if (manifest->m_ArchiveIndex != current->m_ArchiveIndex)
        {
            assert(manifest->m_ArchiveIndex);
            manifest->m_ArchiveIndex->m_Next = current->m_ArchiveIndex;
            // The old chain now hangs behind the new head, so the outgoing record gives up its
            // pointer to it.
            current->m_ArchiveIndex = 0;
        }
        // Setting the current record again must not free it, as it is stored right below.
        if (manifest != current)
            DeleteManifest(current);
        factory->m_Manifest = manifest;
    }

    // Leaving the archives alone is what lets SetManifest delete the old record while its chain
    // stays in use.
    void DeleteManifest(Manifest* manifest)
    {
        if (!manifest)
            return;
        FreeMessages(manifest);
        free(manifest);
    }

    Result VerifyResourcesBundled(zvLiveUpdateRSF::ResourceEntry* entries, uint32_t count, uint32_t hash_len,
                                  zvResourceArchive::HArchiveIndexContainer archive)
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            const zvLiveUpdateRSF::ResourceEntry& entry = entries[i];
            // Entries not flagged as bundled may be absent from the archives, so they are not
            // looked up.
            if (entry.m_Flags != zvLiveUpdateRSF::BUNDLED)
                continue;
            // The null last argument asks only whether the digest exists, not for its entry data.
            zvResourceArchive::Result r = zvResourceArchive::FindEntry(archive, entry.m_Hash.m_Data.m_Data, hash_len, 0, 0);
            if (r == zvResourceArchive::RESULT_NOT_FOUND)
            {
                // Two digits for each byte of the longest digest, plus the terminator.
                char hex[zvResourceArchive::MAX_HASH * 2 + 1];
                BytesToHexString(entry.m_Hash.m_Data.m_Data, hash_len, hex, sizeof(hex));
                ZV_LOG_ERROR("Resource '%s' (%s) is expected to be in the bundle was not found.\nResource was modified "
                             "between publishing the bundle and publishing the manifest?", entry.m_Url, hex);
                return RESULT_INVALID_DATA;
            }
        }
        return RESULT_OK;
    }

    // Takes the digest length from the header, so the manifest must have passed
    // CheckManifestDigests.
    Result VerifyResourcesBundled(zvResourceArchive::HArchiveIndexContainer archive, const Manifest* manifest)
    {
        const zvLiveUpdateRSF::ManifestData* data = manifest->m_RSFData;
        return VerifyResourcesBundled(data->m_Resources.m_Data, data->m_Resources.m_Count,
                                      HashLength(data->m_Header.m_ResourceHashAlgorithm), archive);
    }
}
