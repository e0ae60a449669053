// The bundle manifest: parsing with its magic, version and digest checks, the signature check against
// keys made by openssl, the helpers around them, and the factory's manifest swap. Bundles come from
// the bundler, signed with `openssl pkeyutl`.
#include <stdint.h>
#include <string.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bundle_test_util.h"
#include "resource/manifest.h"
#include "resource/resource.h"
#include "resource/resource_archive.h"
#include "resource/resource_private.h"
#include "rsf/rsf.h"
#include "zvlib/crypt.h"
#include "zvlib/test/expect_assert.h"
#include "zvlib/test/log_capture.h"
#include "zvsdk/zvlib/hash.h"
#include "zvsdk/zvlib/log.h"

using namespace zvResource;

// A global environment has to be registered before RUN_ALL_TESTS, which a static initializer
// ensures. gtest takes ownership of the object and deletes it itself, so nothing here frees it.
// The variable exists just to give the call a place to run.
static ::testing::Environment* const g_Home = ::testing::AddGlobalTestEnvironment(new bundle_test::HomeEnvironment);

namespace
{
    // Returns the 32 raw digest bytes, not hex text. The length is passed explicitly because a
    // digest may contain zero bytes, which would end a C string early.
    std::string Sha256(const uint8_t* data, uint32_t size)
    {
        uint8_t digest[32];
        zvCrypt::HashSha256(data, size, digest);
        return std::string((const char*)digest, sizeof(digest));
    }

    // A zeroed record, as the loaders make it.
    Manifest* NewRecord()
    {
        // Starting from zeroed pointers matters to the refusal tests: after a failed load they
        // expect m_RSF and m_RSFData to be zero before they hand the record to DeleteManifest.
        return (Manifest*)calloc(1, sizeof(Manifest));
    }

    // Serializes a message described by desc. The bytes are copied into a string because the array
    // dies with this call. A failed save is reported as a test failure but does not stop the
    // caller.
    std::string Encode(const void* message, const zvRSF::Descriptor* desc)
    {
        zvArray<uint8_t> array;
        EXPECT_EQ(zvRSF::RESULT_OK, zvRSF::SaveMessageToArray(message, desc, array));
        return std::string((const char*)array.Begin(), array.Size());
    }
}

// The bundles are built once for the suite and shared by its tests, since making keys and running
// the bundler for every test would repeat the same work. Tests may add directories of their own,
// but must leave the bundles as they were built.
class ManifestTest : public ::testing::Test
{
protected:
    // An ASSERT that fails in here returns at once, so later bundles are not built.
    static void SetUpTestSuite()
    {
        s_Dir = new bundle_test::TempDir();
        bundle_test::TempDir& dir = *s_Dir;
        // Each file has its own length and letter, so content identifies the file: r3.goc holds
        // 103 times 'd', which SetManifestChainsTheNewArchive checks after reading it back through
        // the factory.
        for (int i = 0; i < 20; ++i)
            bundle_test::WriteFile(dir / ("in/main/r" + std::to_string(i) + ".goc"), std::string(100 + i, (char)('a' + i)));
        bundle_test::WriteFile(dir / "in/excluded/level2.collectionc", "left for live update");
        // Two independent keys are needed so that a manifest signed with one can be checked
        // against the other.
        ASSERT_TRUE(bundle_test::MakeKey(dir / "a.pem"));
        ASSERT_TRUE(bundle_test::MakeKey(dir / "b.pem"));
        struct Bundle { const char* m_Out; const char* m_Key; std::vector<std::string> m_Args; };
        // "v4" and "m0" each override one header value, so a refusal can be traced to that value
        // alone. Both are signed with the key of "a".
        const Bundle bundles[] = {
            {"a", "a.pem", {"--exclude", "/excluded/*"}},
            {"b", "b.pem", {}},
            {"v4", "a.pem", {"--manifest-version", "4"}},
            {"m0", "a.pem", {"--magic-number", "0"}},
        };
        for (const Bundle& b : bundles)
        {
            std::string output;
            ASSERT_EQ(0, bundle_test::RunBundler(dir / "in", dir / b.m_Out, dir / b.m_Key, b.m_Args, &output)) << output;
        }
    }

    static void TearDownTestSuite() { delete s_Dir; }

    void SetUp() override { zvLib::SetDebugMode(true); }

    static std::string Path(const std::string& name) { return *s_Dir / name; }

    // Uses EXPECT because ASSERT cannot be used in a function that returns a value; the result
    // must therefore be checked before it is dereferenced. The caller owns the record and frees it
    // with DeleteManifest.
    static Manifest* Load(const std::string& bundle)
    {
        Manifest* manifest = 0;
        EXPECT_EQ(zvResourceArchive::RESULT_OK,
                  zvResourceArchive::LoadManifest(Path(bundle + "/game.zvmanifest").c_str(), &manifest));
        return manifest;
    }

    // Hashes the serialized ManifestData inside the outer ManifestFile, not the whole file: that
    // inner part is what the signature covers. SHA-256 matches the signature hash algorithm the
    // bundler writes in the header.
    static std::string SignedDigest(const Manifest* manifest)
    {
        return Sha256(manifest->m_RSF->m_Data.m_Data, manifest->m_RSF->m_Data.m_Count);
    }

    static bundle_test::TempDir* s_Dir;
};

bundle_test::TempDir* ManifestTest::s_Dir;

TEST_F(ManifestTest, LoadsWhatTheBundlerWrote)
{
    Manifest* manifest = Load("a");
    ASSERT_TRUE(manifest);
    // Loading a manifest alone attaches no archive. The tests that need one set or wrap it
    // themselves.
    EXPECT_EQ(0, manifest->m_ArchiveIndex);
    const zvLiveUpdateRSF::ManifestData* data = manifest->m_RSFData;
    EXPECT_EQ(MANIFEST_MAGIC_NUMBER, data->m_Header.m_MagicNumber);
    EXPECT_EQ(MANIFEST_VERSION, data->m_Header.m_Version);
    EXPECT_EQ(zvLiveUpdateRSF::HASH_SHA1, data->m_Header.m_ResourceHashAlgorithm);
    EXPECT_EQ(zvLiveUpdateRSF::HASH_SHA256, data->m_Header.m_SignatureHashAlgorithm);
    EXPECT_EQ(zvLiveUpdateRSF::SIGN_RSA, data->m_Header.m_SignatureSignAlgorithm);
    // 20 files under main plus the excluded one: an excluded resource is left out of the archive
    // but still listed in the manifest.
    ASSERT_EQ(21u, data->m_Resources.m_Count);
    for (uint32_t i = 0; i < data->m_Resources.m_Count; ++i)
    {
        const zvLiveUpdateRSF::ResourceEntry& e = data->m_Resources.m_Data[i];
        // The stored hash is taken over the whole URL, including its leading slash.
        EXPECT_EQ(zvHashString64(e.m_Url), e.m_UrlHash) << e.m_Url;
        // 20 bytes is the length of a SHA-1 digest, in line with the resource hash algorithm
        // checked above.
        EXPECT_EQ(20u, e.m_Hash.m_Data.m_Count);
        // The 10 is the length of "/excluded/", so this is a prefix test. The casts give both enum
        // values the type of m_Flags for the comparison.
        EXPECT_EQ(strncmp(e.m_Url, "/excluded/", 10) == 0 ? (uint32_t)zvLiveUpdateRSF::EXCLUDED : (uint32_t)zvLiveUpdateRSF::BUNDLED,
                  e.m_Flags) << e.m_Url;
        if (i > 0)
        {
            // Strictly less-than checks two things at once: the entries are sorted by URL hash,
            // and no hash occurs twice.
            EXPECT_LT(data->m_Resources.m_Data[i - 1].m_UrlHash, e.m_UrlHash);
        }
    }
    EXPECT_EQ(16u, manifest->m_RSF->m_ArchiveIdentifier.m_Count);
    DeleteManifest(manifest);
    // Deleting a null manifest must be accepted and do nothing.
    DeleteManifest(0);
}

// Each row runs VerifyManifestHash with a manifest, a key directory and a digest, and expects a
// result and a log line. Together the rows tell apart a key that cannot be read, a signature that
// does not open, and an opened digest that differs.
TEST_F(ManifestTest, SignatureChecks)
{
    // Verification gets a directory and looks for game.public.der in it. "garbage" has that file
    // with unusable content, while "empty" has no such file, and the two must give different
    // results.
    bundle_test::WriteFile(Path("garbage/game.public.der"), "not a key at all");
    mkdir(Path("empty").c_str(), 0755);
    Manifest* a = Load("a");
    Manifest* b = Load("b");
    std::string digest_a = SignedDigest(a);
    std::string digest_b = SignedDigest(b);
    struct Case
    {
        const char*        m_Name;
        const Manifest*    m_Manifest;
        const char*        m_KeyDir;
        const std::string* m_Digest;
        uint32_t           m_DigestLen;
        Result             m_Expect;
        const char*        m_Line;
    };
    // One flipped bit keeps the length at 32, so this case passes the length comparison and fails
    // in the byte comparison.
    std::string other = digest_a;
    other[5] ^= 1;
    // A zero in the last column means that no log line is looked for. The short digest case passes
    // the right digest but claims 20 bytes; the message names the caller's length first and the
    // length found in the signature second.
    const Case cases[] = {
        {"own key", a, "a", &digest_a, 32, RESULT_OK, 0},
        {"key of the same signer", b, "b", &digest_b, 32, RESULT_OK, 0},
        // The key cannot open another key's signature: its padding is wrong before any digest is seen.
        {"signed with another key", b, "a", &digest_b, 32, RESULT_INVALID_DATA, "Decrypt: rsa_alt_decrypt_public_wrap failed: "},
        {"other content", a, "a", &other, 32, RESULT_FORMAT_ERROR,
         "Byte mismatch in decrypted manifest signature. Different keys used for signing?"},
        {"digest of another length", a, "a", &digest_a, 20, RESULT_FORMAT_ERROR,
         "Length mismatch in hash comparison. Expected 20, got 32"},
        {"no key", a, "empty", &digest_a, 32, RESULT_IO_ERROR, "Failed to get size of public key for manifest verification"},
        {"not a DER key", a, "garbage", &digest_a, 32, RESULT_INVALID_DATA, "Decrypt: mbedtls_pk_parse_public_key failed: "},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        // A fresh capture for every case keeps a line logged by an earlier case from satisfying
        // this one.
        LogCapture log;
        EXPECT_EQ(c.m_Expect, VerifyManifestHash(Path(c.m_KeyDir).c_str(), c.m_Manifest,
                                                 (const uint8_t*)c.m_Digest->data(), c.m_DigestLen));
        if (c.m_Line)
        {
            // The joined log serves the failure message alone; the check itself searches the
            // captured lines.
            std::string logged;
            for (const std::string& line : log.Lines())
                logged += line;
            EXPECT_TRUE(log.Contains(c.m_Line)) << "expected a line with \"" << c.m_Line << "\"; logged:\n" << logged;
        }
    }
    DeleteManifest(a);
    DeleteManifest(b);
}

TEST_F(ManifestTest, RefusesOtherVersionAndMagic)
{
    struct Case { const char* m_Bundle; Result m_Expect; const char* m_Line; };
    // The two refusals have different results and log both the expected and the actual value, the
    // version in decimal and the magic number in hex.
    const Case cases[] = {
        {"v4", RESULT_VERSION_MISMATCH, "ERROR:RESOURCE: Manifest version mismatch (expected '3', actual '4')"},
        {"m0", RESULT_FORMAT_ERROR, "ERROR:RESOURCE: Manifest format mismatch (expected '43cb6d06', actual '0')"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Bundle);
        // The raw bytes go straight to ManifestLoadMessage because the archive-level loader hides
        // the precise reason, as the second half of this loop shows.
        std::string bytes = bundle_test::ReadFile(Path(std::string(c.m_Bundle) + "/game.zvmanifest"));
        Manifest* manifest = NewRecord();
        LogCapture log;
        EXPECT_EQ(c.m_Expect, ManifestLoadMessage((const uint8_t*)bytes.data(), (uint32_t)bytes.size(), manifest));
        EXPECT_TRUE(log.Contains(c.m_Line));
        // The header could be judged only after parsing, so messages existed by the time of the
        // refusal. Both pointers must nevertheless be zero afterwards, leaving no half-loaded
        // record behind.
        EXPECT_EQ(0, manifest->m_RSF);
        EXPECT_EQ(0, manifest->m_RSFData);
        DeleteManifest(manifest);

        // The archive-level loader turns both reasons into RESULT_IO_ERROR and must leave the
        // output pointer at zero, so its caller has nothing to free.
        Manifest* loaded = 0;
        EXPECT_EQ(zvResourceArchive::RESULT_IO_ERROR,
                  zvResourceArchive::LoadManifestFromBuffer((const uint8_t*)bytes.data(), (uint32_t)bytes.size(), &loaded));
        EXPECT_EQ(0, loaded);
    }
}

// Manifests damaged in one field each, re-encoded with the rsf saver.
TEST_F(ManifestTest, RefusesBrokenContent)
{
    // The intact manifest is the source for every case. It is not damaged itself: each round
    // parses a new copy from its serialized data.
    Manifest* good = Load("a");
    ASSERT_TRUE(good);
    struct Case
    {
        const char*                                         m_Name;
        std::function<void(zvLiveUpdateRSF::ManifestData*)> m_Damage;
        const char*                                         m_Line;
    };
    // Lowering m_Count while keeping the pointer makes the saver write a shortened field, for
    // example 4 digest bytes instead of 20. The value 77 lies outside the declared algorithms and
    // must survive the round trip to be reported by number.
    const Case cases[] = {
        {"short resource digest", [](zvLiveUpdateRSF::ManifestData* d) { d->m_Resources.m_Data[3].m_Hash.m_Data.m_Count = 4; },
         "has a digest shorter than 20 bytes"},
        {"short project identifier", [](zvLiveUpdateRSF::ManifestData* d) { d->m_Header.m_ProjectIdentifier.m_Data.m_Count = 10; },
         "Manifest project identifier has 10 bytes, expected 20"},
        {"unknown digest", [](zvLiveUpdateRSF::ManifestData* d) { d->m_Header.m_ResourceHashAlgorithm = zvLiveUpdateRSF::HASH_UNKNOWN; },
         "Manifest resource hash algorithm 0 is not supported"},
        {"digest out of range", [](zvLiveUpdateRSF::ManifestData* d) { d->m_Header.m_ResourceHashAlgorithm = (zvLiveUpdateRSF::HashAlgorithm)77; },
         "Manifest resource hash algorithm 77 is not supported"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        zvLiveUpdateRSF::ManifestData* data = 0;
        // A separate message per case keeps one case's damage out of the next. It is freed as soon
        // as it has been encoded.
        ASSERT_EQ(zvRSF::RESULT_OK, zvRSF::LoadMessage(good->m_RSF->m_Data.m_Data, good->m_RSF->m_Data.m_Count, &data));
        c.m_Damage(data);
        std::string data_bytes = Encode(data, zvLiveUpdateRSF::ManifestData::m_RSFDescriptor);
        zvRSF::FreeMessage(data);
        // This is a shallow copy that still shares its other buffers with the good manifest, so it
        // must not be freed as a message. The data field is redirected to data_bytes, which has to
        // live until Encode has run.
        zvLiveUpdateRSF::ManifestFile file = *good->m_RSF;
        file.m_Data.m_Data = (uint8_t*)data_bytes.data();
        file.m_Data.m_Count = (uint32_t)data_bytes.size();
        std::string bytes = Encode(&file, zvLiveUpdateRSF::ManifestFile::m_RSFDescriptor);

        Manifest* manifest = NewRecord();
        LogCapture log;
        // These messages decode correctly and fail on their content, hence RESULT_FORMAT_ERROR.
        // Bytes that cannot be decoded give RESULT_RSF_ERROR in the second part of the test.
        EXPECT_EQ(RESULT_FORMAT_ERROR, ManifestLoadMessage((const uint8_t*)bytes.data(), (uint32_t)bytes.size(), manifest));
        EXPECT_TRUE(log.Contains(c.m_Line));
        EXPECT_EQ(0, manifest->m_RSF);
        EXPECT_EQ(0, manifest->m_RSFData);
        DeleteManifest(manifest);
    }

    // Data that is not a ManifestData, and bytes that are no ManifestFile at all.
    zvLiveUpdateRSF::ManifestFile file = *good->m_RSF;
    // The same bytes serve two cases: wrapped as the data of a well-formed ManifestFile, and on
    // their own in place of the whole file.
    uint8_t junk[] = {0xFF, 0xFF, 0xFF, 0xFF, 0x0F};
    file.m_Data.m_Data = junk;
    file.m_Data.m_Count = sizeof(junk);
    std::string bytes = Encode(&file, zvLiveUpdateRSF::ManifestFile::m_RSFDescriptor);
    struct Raw { const char* m_Name; std::string m_Bytes; const char* m_Line; };
    // The log texts differ in the word "data", which shows whether the inner or the outer message
    // failed to parse.
    const Raw raws[] = {
        {"bad data", bytes, "Failed to parse Manifest data ("},
        {"bad file", std::string((const char*)junk, sizeof(junk)), "Failed to parse Manifest ("},
    };
    for (const Raw& r : raws)
    {
        SCOPED_TRACE(r.m_Name);
        Manifest* manifest = NewRecord();
        LogCapture log;
        EXPECT_EQ(RESULT_RSF_ERROR, ManifestLoadMessage((const uint8_t*)r.m_Bytes.data(), (uint32_t)r.m_Bytes.size(), manifest));
        EXPECT_TRUE(log.Contains(r.m_Line));
        EXPECT_EQ(0, manifest->m_RSF);
        EXPECT_EQ(0, manifest->m_RSFData);
        DeleteManifest(manifest);
    }
    DeleteManifest(good);
}

TEST(ManifestHelpers, HashLength)
{
    struct Case { zvLiveUpdateRSF::HashAlgorithm m_Algorithm; uint32_t m_Expect; };
    // Lengths are in bytes, so SHA-1 with its 160 bits gives 20. Both HASH_UNKNOWN and the
    // undeclared value 9 must give 0, which callers can treat as "not supported".
    const Case cases[] = {
        {zvLiveUpdateRSF::HASH_UNKNOWN, 0}, {zvLiveUpdateRSF::HASH_MD5, 16}, {zvLiveUpdateRSF::HASH_SHA1, 20},
        {zvLiveUpdateRSF::HASH_SHA256, 32}, {zvLiveUpdateRSF::HASH_SHA512, 64}, {(zvLiveUpdateRSF::HashAlgorithm)9, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.m_Expect, HashLength(c.m_Algorithm)) << (int)c.m_Algorithm;
}

TEST(ManifestHelpers, BytesToHexString)
{
    const uint8_t bytes[20] = {0xab, 0xcd, 0xef, 0x01, 0x23, 0x45, 0x67, 0x89, 0, 0xff, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    struct Case { uint32_t m_Len; uint32_t m_OutLen; const char* m_Expect; };
    // The output length includes the terminator. Three bytes need 6 digits plus 1, so a buffer of
    // 6 holds 5 digits and cuts the last byte in half: "abcde". A buffer of 1 has room for just
    // the terminator, and 20 bytes fit exactly into 41.
    const Case cases[] = {
        {3, 6, "abcde"},
        {3, 41, "abcdef"},
        {3, 1, ""},
        {20, 41, "abcdef012345678900ff0102030405060708090a"},
        {0, 8, ""},
    };
    for (const Case& c : cases)
    {
        char out[64];
        // Filling the buffer first makes a missing terminator visible, because the comparison
        // would then run on into the X characters.
        memset(out, 'X', sizeof(out));
        BytesToHexString(bytes, c.m_Len, out, c.m_OutLen);
        EXPECT_STREQ(c.m_Expect, out) << c.m_Len << " bytes into " << c.m_OutLen;
    }
    // With an output length of 0 there is no room even for a terminator, so nothing may be
    // written.
    char untouched = 'X';
    BytesToHexString(bytes, 3, &untouched, 0);
    EXPECT_EQ('X', untouched);
    // A null output buffer must be ignored although a length is given. Returning without a crash
    // is the whole check.
    BytesToHexString(bytes, 3, 0, 10);
}

TEST_F(ManifestTest, ApplicationSupportPathOfTheProject)
{
    Manifest* manifest = Load("a");
    char path[1024];
    ASSERT_EQ(RESULT_OK, GetApplicationSupportPath(manifest, path, sizeof(path)));
    // The expected directory name is derived independently of the manifest: the SHA-1 of the
    // 6-character project name, in hex. MANIFEST_PROJ_ID_LEN must leave room for 40 digits and the
    // terminator, or the name would be cut.
    uint8_t id[20];
    zvCrypt::HashSha1((const uint8_t*)"ombrik", 6, id);
    char hex[MANIFEST_PROJ_ID_LEN];
    BytesToHexString(id, 20, hex, sizeof(hex));
    // The directory is hidden, with a dot before the hex identifier, and sits directly under HOME,
    // which must be set for this line to work.
    EXPECT_EQ(std::string(getenv("HOME")) + "/." + hex, path);
    struct stat st;
    // The call must leave an existing directory behind, not just compose its path.
    EXPECT_EQ(0, stat(path, &st));
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    DeleteManifest(manifest);
}

TEST_F(ManifestTest, VerifyResourcesBundled)
{
    Manifest* manifest = Load("a");
    std::string index = bundle_test::ReadFile(Path("a/game.arci"));
    std::string data = bundle_test::ReadFile(Path("a/game.arcd"));
    zvResourceArchive::HArchiveIndexContainer archive = 0;
    // The archive is wrapped around the two strings, which stay in scope until it has been deleted
    // at the end of the test.
    ASSERT_EQ(zvResourceArchive::RESULT_OK, zvResourceArchive::WrapArchiveBuffer(index.data(), (uint32_t)index.size(), true,
                                                                                 data.data(), (uint32_t)data.size(), true, &archive));
    zvResourceArchive::SetDefaultReader(archive);

    zvLiveUpdateRSF::ResourceEntry* excluded = 0;
    for (uint32_t i = 0; i < manifest->m_RSFData->m_Resources.m_Count; ++i)
    {
        // Bundle "a" has one excluded entry. The pointer leads into the parsed manifest, so the
        // loop below can change the flags in place.
        if (manifest->m_RSFData->m_Resources.m_Data[i].m_Flags == zvLiveUpdateRSF::EXCLUDED)
            excluded = &manifest->m_RSFData->m_Resources.m_Data[i];
    }
    ASSERT_TRUE(excluded);
    struct Case { uint32_t m_Flags; Result m_Expect; };
    // The archive does not hold this resource in any of the cases; just the flags vary. EXCLUDED
    // excuses the absence even together with BUNDLED, while BUNDLED alone makes it an error.
    for (const Case& c : {Case{zvLiveUpdateRSF::EXCLUDED, RESULT_OK},
                          Case{zvLiveUpdateRSF::BUNDLED | zvLiveUpdateRSF::EXCLUDED, RESULT_OK},
                          Case{zvLiveUpdateRSF::BUNDLED, RESULT_INVALID_DATA}})
    {
        SCOPED_TRACE(c.m_Flags);
        excluded->m_Flags = c.m_Flags;
        LogCapture log;
        EXPECT_EQ(c.m_Expect, VerifyResourcesBundled(archive, manifest));
        // The digest printed between the brackets is skipped by matching the text on both sides of
        // it. When the result is RESULT_OK the message must not appear.
        EXPECT_EQ(c.m_Expect != RESULT_OK,
                  log.Contains("Resource '/excluded/level2.collectionc' (") &&
                      log.Contains(") is expected to be in the bundle was not found.\nResource was modified between "
                                   "publishing the bundle and publishing the manifest?"));
    }
    zvResourceArchive::Delete(archive);
    DeleteManifest(manifest);
}

TEST_F(ManifestTest, SetManifestChainsTheNewArchive)
{
    // The loader registry outlives a single factory, so it is reset to the default loader to keep
    // this test independent of what ran before.
    zvResourceArchive::ClearArchiveLoaders();
    zvResourceArchive::RegisterDefaultArchiveLoader();
    NewFactoryParams params;
    std::string uri = "zvmanif:" + Path("a/game.zvmanifest");
    HFactory factory = NewFactory(&params, uri.c_str());
    ASSERT_TRUE(factory);
    Manifest* current = GetManifest(factory);
    ASSERT_TRUE(current);
    // Remembered now because the record that holds it is deleted when the new manifest is set,
    // while the archive itself lives on in the chain.
    zvResourceArchive::HArchiveIndexContainer bundle_archive = current->m_ArchiveIndex;

    // The same record again changes nothing.
    SetManifest(factory, current);
    EXPECT_EQ(current, GetManifest(factory));
    EXPECT_EQ(bundle_archive, current->m_ArchiveIndex);

    // A new manifest with an archive of its own goes in front; the old record is deleted.
    Manifest* next = Load("b");
    std::string index_path = Path("b/game.arci");
    std::string data_path = Path("b/game.arcd");
    ASSERT_EQ(zvResourceArchive::RESULT_OK,
              zvResourceArchive::LoadArchiveFromFile(index_path.c_str(), data_path.c_str(), &next->m_ArchiveIndex));
    zvResourceArchive::SetDefaultReader(next->m_ArchiveIndex);
    // Kept separately because next->m_ArchiveIndex is redirected before the clean-up, and this
    // container must still be deleted then.
    zvResourceArchive::HArchiveIndexContainer next_archive = next->m_ArchiveIndex;
    SetManifest(factory, next);
    EXPECT_EQ(next, GetManifest(factory));
    EXPECT_EQ(next_archive, next->m_ArchiveIndex);
    // The new archive becomes the head and the bundle's archive follows it through m_Next.
    EXPECT_EQ(bundle_archive, next_archive->m_Next);

    // The chain still serves the bundle's resources.
    void* bytes = 0;
    uint32_t size = 0;
    ASSERT_EQ(RESULT_OK, GetRaw(factory, "/main/r3.goc", &bytes, &size));
    EXPECT_EQ(std::string(103, 'd'), std::string((const char*)bytes, size));
    free(bytes);

    // The file-loaded container has no loader to unmount it; the mapped bundle behind it has.
    next->m_ArchiveIndex = bundle_archive;
    zvResourceArchive::Delete(next_archive);
    DeleteFactory(factory);
}

TEST_F(ManifestTest, SetManifestWithoutABundleIsMisuse)
{
    zvResourceArchive::ClearArchiveLoaders();
    NewFactoryParams params;
    // A plain directory as the URI gives a factory without a current manifest, the state the
    // assertion on "current" guards against.
    HFactory factory = NewFactory(&params, s_Dir->Path().c_str());
    ASSERT_TRUE(factory);
    Manifest* manifest = NewRecord();
    ZV_EXPECT_ASSERT(SetManifest(factory, manifest), "current");
    // The assertion fires before the factory takes over the record, so the test still owns it and
    // has to delete it.
    DeleteManifest(manifest);
    DeleteFactory(factory);
}
