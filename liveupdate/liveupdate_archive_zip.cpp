// The zip kind of live update data: a zip archive of resources with its own manifest, verified whole
// by the worker and referenced by path from "liveupdate.ref"; from the next start it is mounted as an
// archive container without an index, whose lookups open the entry named by the digest.
//
// Entry names are only ever compared with digests: nothing is extracted, so a name such as "../x"
// cannot reach the file system; it fails verification as any other name that is not its payload's
// digest does.
#define ZV_LOG_DOMAIN "LIVEUPDATE"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "liveupdate/liveupdate_private.h"
#include "zvlib/endian.h"
#include "zvlib/lz4.h"
#include "zvlib/zip.h"
#include "zvsdk/zvlib/dstrings.h"
#include "zvsdk/zvlib/log.h"
#include "zvsdk/zvlib/sys.h"

namespace zvLiveUpdate
{
    // Works in two phases that meet in a small reference file. StoreZipArchive runs
    // VerifyZipArchive and, if that passes, writes the zip's path under a temporary name. On a
    // later load LULoadManifest_Zip promotes that name through RenameTempZip, reads the path back
    // and takes the manifest out of the zip. LULoadArchive_Zip then opens the same zip and keeps
    // its handle in the container, where the find and read functions use it until
    // LUUnloadArchive_Zip closes it. Reads go through one current entry per handle, so each opened
    // entry is closed before the next is opened.
    typedef zvResourceArchive::Result ArchiveResult;
    using zvResourceArchive::HArchiveIndexContainer;

    // Deflate cannot expand more than this: an entry claiming more than the file size times this is
    // lying, and is not allocated for.
    static const uint64_t DEFLATE_MAX_RATIO = 1032;
    // An LZ4 block cannot expand by more than this factor.
    static const uint64_t LZ4_MAX_EXPANSION = 255;

    // Upper bound for the size an entry may claim, worked out from the size of the zip on disk. A
    // 1000-byte zip allows 1000 * 1032 + 64 = 1032064 bytes.
    static uint64_t MaxEntrySize(const char* zip_path)
    {
        struct stat st;
        // With a limit of 0 ReadCurrentEntry refuses every entry that is not empty, so a zip that
        // cannot be examined yields no data.
        if (stat(zip_path, &st) != 0)
            return 0;
        // The cast comes before the multiplication so that the product is formed in 64 bits. Entry
        // sizes are 32-bit, hence the clamp below, which takes over for zips of 4161790 bytes and
        // more.
        uint64_t limit = (uint64_t)st.st_size * DEFLATE_MAX_RATIO + 64;
        return limit < 0xFFFFFFF0u ? limit : 0xFFFFFFF0u;
    }

    // The current entry's bytes into *buffer (grown as needed, 16-byte aligned).
    static bool ReadCurrentEntry(zvZip::HZip zip, uint64_t max_size, uint8_t** buffer, uint32_t* capacity,
                                 uint32_t* size)
    {
        // The caller has already opened the entry and closes it afterwards, whatever the result.
        uint32_t n = 0;
        if (zvZip::GetEntrySize(zip, &n) != zvZip::RESULT_OK || n > max_size)
            return false;
        // The null test matters for an empty first entry: 0 is not above a capacity of 0, yet the
        // caller still needs a non-null block to tell an empty entry from a failed read.
        if (n > *capacity || !*buffer)
        {
            // The old contents are not needed, so the block is replaced, not resized. Capacity
            // drops to 0 first, which keeps the pair consistent if the allocation fails and leaves
            // null behind. The request is rounded up to a multiple of 16, as aligned_alloc
            // expects: 17 bytes become 32, and an empty entry gets 16.
            free(*buffer);
            *capacity = 0;
            *buffer = (uint8_t*)aligned_alloc(16, ((uint64_t)(n ? n : 1) + 15) & ~(uint64_t)15);
            if (!*buffer)
                return false;
            *capacity = n;
        }
        // On failure the block stays in *buffer and remains the caller's to free; *size is not
        // written.
        if (zvZip::GetEntryData(zip, *buffer, n) != zvZip::RESULT_OK)
            return false;
        *size = n;
        return true;
    }

    // One whole entry by name in a new 16-byte-aligned block the caller frees, or null.
    static uint8_t* GetZipResource(zvZip::HZip zip, const char* name, uint64_t max_size, uint32_t* size)
    {
        if (zvZip::OpenEntry(zip, name) != zvZip::RESULT_OK)
        {
            ZV_LOG_ERROR("Could not find entry name '%s'", name);
            return 0;
        }
        uint8_t* block = 0;
        uint32_t capacity = 0;
        // A failed read may still have left a block behind, so this path frees it as well as
        // closing the entry. *size is meaningful only when a block is returned.
        if (!ReadCurrentEntry(zip, max_size, &block, &capacity, size))
        {
            ZV_LOG_ERROR("Could not read entry '%s'", name);
            zvZip::CloseEntry(zip);
            free(block);
            return 0;
        }
        zvZip::CloseEntry(zip);
        return block;
    }

    // Reads the raw bytes of the reference as a path and adds the terminator, which
    // StoreZipArchive does not write. One byte of the buffer is kept back for it. Nothing is
    // trimmed, so a trailing newline in the file would become part of the path.
    static bool ReadReference(const char* app_support_path, char* zip_path, uint32_t zip_path_size)
    {
        char ref_path[PATH_MAX_LEN];
        FilePath(app_support_path, LIVEUPDATE_ARCHIVE_FILENAME, ref_path, sizeof(ref_path));
        FILE* f = fopen(ref_path, "rb");
        if (!f)
            return false;
        size_t n = fread(zip_path, 1, zip_path_size - 1, f);
        fclose(f);
        zip_path[n] = 0;
        return true;
    }

    // Checks the manifest first and then each entry against it, stopping at the first failure. On
    // success application_support_path holds the directory derived from the manifest, which
    // StoreZipArchive needs to place its reference.
    Result VerifyZipArchive(const char* path, char* application_support_path, uint32_t application_support_path_len)
    {
        ZV_LOG_INFO("Verifying archive '%s'", path);
        zvZip::HZip zip = 0;
        if (zvZip::Open(path, &zip) != zvZip::RESULT_OK)
        {
            ZV_LOG_ERROR("Could not open zip file '%s'", path);
            return RESULT_INVALID_RESOURCE;
        }
        uint64_t max_size = MaxEntrySize(path);
        // Everything the cleanup at the end touches is declared and initialised before the first
        // goto, because C++ does not allow a jump past an initialised variable into its scope.
        Result result = RESULT_OK;
        zvResource::Manifest* manifest = 0;
        uint32_t manifest_len = 0;
        uint8_t* manifest_data = GetZipResource(zip, LIVEUPDATE_ARCHIVE_MANIFEST_FILENAME, max_size, &manifest_len);
        uint8_t* buffer = 0;
        uint32_t capacity = 0;
        if (!manifest_data)
        {
            ZV_LOG_ERROR("Could not read entry name '%s' from archive", LIVEUPDATE_ARCHIVE_MANIFEST_FILENAME);
            result = RESULT_INVALID_RESOURCE;
            goto done;
        }
        manifest = (zvResource::Manifest*)calloc(1, sizeof(zvResource::Manifest));
        if (!manifest)
        {
            result = RESULT_MEM_ERROR;
            goto done;
        }
        result = ParseManifestBin(manifest_data, manifest_len, manifest);
        if (result != RESULT_OK)
            goto done;
        // The path is derived from the manifest, so this has to wait until parsing has succeeded.
        if (zvResource::GetApplicationSupportPath(manifest, application_support_path, application_support_path_len) !=
            zvResource::RESULT_OK)
        {
            result = RESULT_IO_ERROR;
            goto done;
        }
        // A scheme mismatch is only logged more mildly; it still ends the verification and is
        // returned to the caller.
        result = VerifyManifest(manifest);
        if (result == RESULT_SCHEME_MISMATCH)
            ZV_LOG_WARNING("Scheme mismatch, manifest storage is only supported for bundled package. Manifest was not stored.");
        else if (result != RESULT_OK)
            ZV_LOG_ERROR("Manifest verification failed. Manifest was not stored.");
        if (result != RESULT_OK)
            goto done;
        result = VerifyManifestReferences(manifest);
        if (result != RESULT_OK)
        {
            ZV_LOG_ERROR("Manifest references non existing resources. Manifest was not stored.");
            goto done;
        }

        // The result is part of the loop condition, so a failed VerifyResource at the bottom of
        // the body ends the loop without a break.
        for (uint32_t i = 0; i < zvZip::GetNumEntries(zip) && result == RESULT_OK; ++i)
        {
            if (zvZip::OpenEntry(zip, i) != zvZip::RESULT_OK)
            {
                result = RESULT_INVALID_RESOURCE;
                break;
            }
            char name[PATH_MAX_LEN];
            // The name is copied because it is still used for verification and log messages after
            // the entry has been closed.
            zvStrlCpy(name, zvZip::GetEntryName(zip), sizeof(name));
            // Directories and the manifest itself are not resources named by a digest. They must
            // be closed here, since the continue passes over the close further down.
            if (zvZip::IsEntryDir(zip) || strcmp(name, LIVEUPDATE_ARCHIVE_MANIFEST_FILENAME) == 0)
            {
                zvZip::CloseEntry(zip);
                continue;
            }
            uint32_t size = 0;
            // One buffer serves all entries and only grows: sizes of 100, 40 and 300 allocate for
            // the first and third. After the second, bytes of the first remain behind the new
            // data, so size and not capacity gives the valid length.
            bool read = ReadCurrentEntry(zip, max_size, &buffer, &capacity, &size);
            zvZip::CloseEntry(zip);
            if (!read)
            {
                ZV_LOG_ERROR("Failed to verify resource '%s' in archive %s", name, path);
                result = RESULT_INVALID_RESOURCE;
                break;
            }
            // Guards the subtraction below, which would wrap around for an entry shorter than the
            // header. Such an entry does not fail the archive; ReadDigestEntry later treats it as
            // absent.
            if (size < zvResourceArchive::LIVEUPDATE_RESOURCE_HEADER_SIZE)
            {
                ZV_LOG_ERROR("Skipping resource %s from archive %s", name, path);
                continue;
            }
            // The payload is passed on as stored, without the header and still compressed or
            // encrypted if its flags say so.
            result = VerifyResource(manifest, name, (uint32_t)strlen(name),
                                    (const char*)buffer + zvResourceArchive::LIVEUPDATE_RESOURCE_HEADER_SIZE,
                                    size - zvResourceArchive::LIVEUPDATE_RESOURCE_HEADER_SIZE);
            if (result != RESULT_OK)
                ZV_LOG_ERROR("Failed to verify resource '%s' in archive %s", name, path);
        }

    done:
        // Shared exit for success and failure. The buffer may still be null here, which free
        // accepts, and no entry is open any more.
        free(buffer);
        free(manifest_data);
        zvResource::DeleteManifest(manifest);
        zvZip::Close(zip);
        ZV_LOG_INFO("Archive verification %s", result == RESULT_OK ? "OK" : "FAILED");
        return result;
    }

    // Only the path is stored, not the archive, so the zip must stay where it is:
    // LULoadManifest_Zip reports it as not found once it has gone. The reference in use is left
    // alone until RenameTempZip replaces it.
    Result StoreZipArchive(const char* path)
    {
        // The reference holds at most 1023 characters: a longer path would name another file.
        if (strlen(path) >= PATH_MAX_LEN)
        {
            ZV_LOG_ERROR("Archive path is too long: '%.64s...'", path);
            return RESULT_INVALID_RESOURCE;
        }
        char dir[PATH_MAX_LEN];
        // Verification comes before any write, so a rejected archive leaves an earlier reference
        // untouched. It also fills dir.
        Result r = VerifyZipArchive(path, dir, sizeof(dir));
        if (r != RESULT_OK)
            return r;
        char ref_path[PATH_MAX_LEN];
        FilePath(dir, LIVEUPDATE_ARCHIVE_TMP_FILENAME, ref_path, sizeof(ref_path));
        if (!WriteFileAtomic(ref_path, path, (uint32_t)strlen(path)))
        {
            ZV_LOG_ERROR("Couldn't write liveupdate path reference to %s", ref_path);
            return RESULT_IO_ERROR;
        }
        ZV_LOG_INFO("Stored reference to '%s' in '%s'", path, ref_path);
        return RESULT_OK;
    }

    // Makes a pending reference the active one. Having none pending is the normal case and counts
    // as success.
    ArchiveResult RenameTempZip(const char* app_support_path)
    {
        char tmp_path[PATH_MAX_LEN];
        char path[PATH_MAX_LEN];
        FilePath(app_support_path, LIVEUPDATE_ARCHIVE_TMP_FILENAME, tmp_path, sizeof(tmp_path));
        FilePath(app_support_path, LIVEUPDATE_ARCHIVE_FILENAME, path, sizeof(path));
        if (!zvSys::ResourceExists(tmp_path))
            return zvResourceArchive::RESULT_OK;
        int r = RenameDurable(tmp_path, path);
        if (r != zvSys::RESULT_OK)
        {
            ZV_LOG_ERROR("Failed to rename '%s' to '%s' (%i).", tmp_path, path, r);
            return zvResourceArchive::RESULT_IO_ERROR;
        }
        ZV_LOG_INFO("Archive renamed from '%s' to '%s'", tmp_path, path);
        return zvResourceArchive::RESULT_OK;
    }

    // Yields the manifest of the referenced zip, which the caller then owns; *out is set only on
    // success. A missing reference, a missing zip and one that will not open all give
    // RESULT_NOT_FOUND, an unreadable manifest entry gives RESULT_IO_ERROR and a failed
    // verification RESULT_VERSION_MISMATCH.
    ArchiveResult LULoadManifest_Zip(const char* archive_name, const char* app_path, const char* app_support_path,
                                     const zvResource::Manifest* previous, zvResource::Manifest** out)
    {
        (void)archive_name;
        (void)app_path;
        (void)previous;
        // Must come before the reference is read, or a newly stored archive would not be picked up
        // by this load. The result is not used: if the rename fails, whatever active reference
        // exists is tried.
        RenameTempZip(app_support_path);
        char zip_path[PATH_MAX_LEN];
        if (!ReadReference(app_support_path, zip_path, sizeof(zip_path)))
            return zvResourceArchive::RESULT_NOT_FOUND;
        if (!zvSys::ResourceExists(zip_path))
        {
            ZV_LOG_ERROR("Could not find live update archive '%s'", zip_path);
            return zvResourceArchive::RESULT_NOT_FOUND;
        }
        ZV_LOG_INFO("Found zip archive reference to %s", zip_path);
        zvZip::HZip zip = 0;
        if (zvZip::Open(zip_path, &zip) != zvZip::RESULT_OK)
        {
            ZV_LOG_ERROR("Could not open zip file '%s'", zip_path);
            return zvResourceArchive::RESULT_NOT_FOUND;
        }
        uint32_t len = 0;
        uint8_t* data = GetZipResource(zip, LIVEUPDATE_ARCHIVE_MANIFEST_FILENAME, MaxEntrySize(zip_path), &len);
        // The manifest bytes are in a block of their own, so the zip can be closed before they are
        // parsed. LULoadArchive_Zip opens it again.
        zvZip::Close(zip);
        if (!data)
        {
            ZV_LOG_ERROR("Could not read entry name '%s' from archive", LIVEUPDATE_ARCHIVE_MANIFEST_FILENAME);
            return zvResourceArchive::RESULT_IO_ERROR;
        }
        zvResource::Manifest* manifest = 0;
        ArchiveResult r = zvResourceArchive::LoadManifestFromBuffer(data, len, &manifest);
        free(data);
        if (r != zvResourceArchive::RESULT_OK)
            return r;
        Result vr = VerifyManifest(manifest);
        if (vr != RESULT_OK)
        {
            ZV_LOG_ERROR("Manifest verification failed. Manifest was not loaded. Result: %d", (int)vr);
            zvResource::DeleteManifest(manifest);
            return zvResourceArchive::RESULT_VERSION_MISMATCH;
        }
        *out = manifest;
        return zvResourceArchive::RESULT_OK;
    }

    ArchiveResult LULoadArchive_Zip(const zvResource::Manifest* manifest, const char* archive_name,
                                    const char* app_path, const char* app_support_path,
                                    HArchiveIndexContainer previous, HArchiveIndexContainer* out)
    {
        (void)archive_name;
        (void)app_path;
        // The null tests come first so that neither pointer reaches the check of the manifest's
        // resources against the previous container.
        if (!manifest || !previous ||
            zvResource::VerifyResourcesBundled(previous, manifest) != zvResource::RESULT_OK)
        {
            ZV_LOG_ERROR("Manifest references non existing resources.");
            return zvResourceArchive::RESULT_VERSION_MISMATCH;
        }
        char zip_path[PATH_MAX_LEN];
        zvZip::HZip zip = 0;
        // The zip is opened only if the reference could be read, as zip_path is not filled
        // otherwise.
        if (!ReadReference(app_support_path, zip_path, sizeof(zip_path)) ||
            zvZip::Open(zip_path, &zip) != zvZip::RESULT_OK)
        {
            ZV_LOG_ERROR("Could not open zip file '%s'", zip_path);
            return zvResourceArchive::RESULT_IO_ERROR;
        }
        HArchiveIndexContainer container =
            (HArchiveIndexContainer)calloc(1, sizeof(zvResourceArchive::ArchiveIndexContainer));
        zvResourceArchive::ArchiveFileIndex* afi =
            (zvResourceArchive::ArchiveFileIndex*)calloc(1, sizeof(zvResourceArchive::ArchiveFileIndex));
        // Both allocations are tested together; free accepts null, so one branch covers either of
        // them failing.
        if (!container || !afi)
        {
            free(container);
            free(afi);
            zvZip::Close(zip);
            return zvResourceArchive::RESULT_MEM_ERROR;
        }
        // ReadDigestEntry needs the path later to work out the size limit from the file.
        zvStrlCpy(afi->m_Path, zip_path, sizeof(afi->m_Path));
        container->m_ArchiveFileIndex = afi;
        // The container takes over the open handle, which stays open for lookups until
        // LUUnloadArchive_Zip.
        container->m_UserData = zip;
        *out = container;
        return zvResourceArchive::RESULT_OK;
    }

    ArchiveResult LUUnloadArchive_Zip(HArchiveIndexContainer archive)
    {
        if (archive->m_UserData)
            zvZip::Close((zvZip::HZip)archive->m_UserData);
        // Cleared after closing, so that the container holds no stale handle when it is passed to
        // Delete.
        archive->m_UserData = 0;
        zvResourceArchive::Delete(archive);
        return zvResourceArchive::RESULT_OK;
    }

    // The whole entry named by the digest; null when there is none or it is shorter than its header.
    static uint8_t* ReadDigestEntry(HArchiveIndexContainer archive, const uint8_t* hash, uint32_t hash_len,
                                    char* name, uint32_t name_size, uint32_t* size)
    {
        // Two hex digits per byte plus the terminator, which is why callers pass a buffer of
        // MAX_HASH * 2 + 1.
        zvResource::BytesToHexString(hash, hash_len, name, name_size);
        zvZip::HZip zip = (zvZip::HZip)archive->m_UserData;
        // A quiet probe: GetZipResource logs an error for a missing name, whereas a digest that is
        // not in this archive is an ordinary outcome of a lookup.
        if (zvZip::OpenEntry(zip, name) != zvZip::RESULT_OK)
            return 0;
        // GetZipResource opens the entry again by name, so the probe has to be closed first.
        zvZip::CloseEntry(zip);
        uint8_t* data = GetZipResource(zip, name, MaxEntrySize(archive->m_ArchiveFileIndex->m_Path), size);
        if (data && *size < zvResourceArchive::LIVEUPDATE_RESOURCE_HEADER_SIZE)
        {
            free(data);
            return 0;
        }
        return data;
    }

    // Fills in the sizes and flags from the entry's header; the sizes are what
    // LUReadEntryFromArchive_Zip later checks and decodes by. The whole entry is read for this and
    // then dropped.
    ArchiveResult LUFindEntryInArchive_Zip(HArchiveIndexContainer archive, const uint8_t* hash, uint32_t hash_len,
                                           zvResourceArchive::EntryData* entry)
    {
        char name[zvResourceArchive::MAX_HASH * 2 + 1];
        // Without an entry to fill, the caller only asks whether the digest exists, so the name is
        // looked up and no data is read.
        if (!entry)
        {
            zvResource::BytesToHexString(hash, hash_len, name, sizeof(name));
            zvZip::HZip zip = (zvZip::HZip)archive->m_UserData;
            if (zvZip::OpenEntry(zip, name) != zvZip::RESULT_OK)
                return zvResourceArchive::RESULT_NOT_FOUND;
            zvZip::CloseEntry(zip);
            return zvResourceArchive::RESULT_OK;
        }
        uint32_t size = 0;
        uint8_t* data = ReadDigestEntry(archive, hash, hash_len, name, sizeof(name), &size);
        if (!data)
            return zvResourceArchive::RESULT_NOT_FOUND;
        const zvResourceArchive::LiveUpdateResourceHeader* header = (const zvResourceArchive::LiveUpdateResourceHeader*)data;
        uint32_t payload = size - zvResourceArchive::LIVEUPDATE_RESOURCE_HEADER_SIZE;
        // There is no offset to give: the read function finds the data again by digest.
        entry->m_ResourceDataOffset = 0;
        if (header->m_Flags & zvResourceArchive::ENTRY_FLAG_COMPRESSED)
        {
            // The header holds the decompressed size in file byte order. The compressed size comes
            // from the actual length of the payload, not from the header.
            entry->m_ResourceSize = zvEndian::ToHost(header->m_Size);
            entry->m_ResourceCompressedSize = payload;
        }
        else
        {
            entry->m_ResourceSize = payload;
            entry->m_ResourceCompressedSize = zvResourceArchive::UNCOMPRESSED;
        }
        entry->m_Flags = header->m_Flags | zvResourceArchive::ENTRY_FLAG_LIVEUPDATE_DATA;
        // The header lies inside this block, so it must not be used from here on; the check below
        // works on values already taken from it.
        free(data);
        // The caller allocates what the header claims: the claim must be one the payload can decode to.
        if ((entry->m_Flags & zvResourceArchive::ENTRY_FLAG_COMPRESSED) &&
            (entry->m_ResourceSize > zvLZ4::MAX_OUTPUT_SIZE ||
             (uint64_t)entry->m_ResourceSize > (uint64_t)payload * LZ4_MAX_EXPANSION))
        {
            // A payload of 100 bytes may claim up to 25500 bytes, and 25501 ends here. The product
            // is formed in 64 bits, since a payload above about 16.8 million bytes would overflow
            // 32.
            ZV_LOG_ERROR("Live update entry '%s' claims %u bytes from %u", name, entry->m_ResourceSize, payload);
            return zvResourceArchive::RESULT_IO_ERROR;
        }
        return zvResourceArchive::RESULT_OK;
    }

    // Expects an entry filled by LUFindEntryInArchive_Zip for the same digest and a buffer with
    // room for m_ResourceSize bytes. The zip entry is read afresh, so each read costs a second
    // pass over the data.
    ArchiveResult LUReadEntryFromArchive_Zip(HArchiveIndexContainer archive, const uint8_t* hash, uint32_t hash_len,
                                             const zvResourceArchive::EntryData* entry, void* buffer)
    {
        char name[zvResourceArchive::MAX_HASH * 2 + 1];
        uint32_t size = 0;
        uint8_t* data = ReadDigestEntry(archive, hash, hash_len, name, sizeof(name), &size);
        if (!data)
            return zvResourceArchive::RESULT_NOT_FOUND;
        const zvResourceArchive::LiveUpdateResourceHeader* header = (const zvResourceArchive::LiveUpdateResourceHeader*)data;
        uint8_t* payload = data + zvResourceArchive::LIVEUPDATE_RESOURCE_HEADER_SIZE;
        uint32_t payload_size = size - zvResourceArchive::LIVEUPDATE_RESOURCE_HEADER_SIZE;
        bool compressed = (header->m_Flags & zvResourceArchive::ENTRY_FLAG_COMPRESSED) != 0;
        // The entry was sized from the same bytes by the lookup; a zip changed since is refused.
        if (payload_size != (compressed ? entry->m_ResourceCompressedSize : entry->m_ResourceSize))
        {
            free(data);
            return zvResourceArchive::RESULT_IO_ERROR;
        }
        ArchiveResult r = zvResourceArchive::RESULT_OK;
        // Decryption works in place on the private copy and comes before decompression, because
        // the encrypted bytes are the compressed ones. The length stays the same.
        if (header->m_Flags & zvResourceArchive::ENTRY_FLAG_ENCRYPTED)
        {
            r = zvResourceArchive::DecryptBuffer(payload, payload_size);
            if (r != zvResourceArchive::RESULT_OK)
                ZV_LOG_ERROR("Failed to decrypt resource: '%s", name);
        }
        if (r == zvResourceArchive::RESULT_OK)
        {
            if (compressed)
            {
                r = zvResourceArchive::DecompressBuffer(payload, entry->m_ResourceCompressedSize, buffer,
                                                        entry->m_ResourceSize);
                if (r != zvResourceArchive::RESULT_OK)
                    ZV_LOG_ERROR("Failed to decompress resource: '%s", name);
            }
            else if (payload_size)
            {
                // Skipped for an empty payload, because memcpy requires valid pointers even for a
                // length of 0.
                memcpy(buffer, payload, payload_size);
            }
        }
        free(data);
        return r;
    }

    // Removes the active reference, the pending one and the leftover partial file. The zip itself
    // is not in the list and stays on disk.
    ArchiveResult LUCleanup_Zip(const char* archive_name, const char* app_path, const char* app_support_path)
    {
        (void)archive_name;
        (void)app_path;
        static const char* const NAMES[] = {LIVEUPDATE_ARCHIVE_FILENAME, LIVEUPDATE_ARCHIVE_TMP_FILENAME,
                                            "liveupdate.ref.tmp.part"};
        CleanupFiles(app_support_path, NAMES, sizeof(NAMES) / sizeof(NAMES[0]), true);
        return zvResourceArchive::RESULT_OK;
    }
}
