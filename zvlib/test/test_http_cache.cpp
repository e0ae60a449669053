// The HTTP disc cache: entries, locks, writer slots and the index file, which an independent python3
// reader (http_cache_index.py) checks from the file format alone.
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "http_client_test_util.h"
#include "log_capture.h"
#include "zvlib/http_cache.h"
#include "zvsdk/zvlib/hash.h"
#include "zvsdk/zvlib/time.h"

using namespace zvHttpClientTest;
using zvNetTest::Joined;

namespace
{
    // Drives zvHttpCache through its public calls in a temporary directory and checks return
    // codes, log lines and the bytes on disc. The fixture keeps one open cache in m_Cache for each
    // test; Store writes a body through Begin, Add and End, and Read fetches it through Get and
    // Release and compares its checksum. Tests of the index first need a Flush or a close, which
    // puts it on disc, and then give it to the python reader or change its bytes and open the
    // cache again. The last test uses no fixture, because there Open itself has to fail.
    class HttpCacheTest : public ::testing::Test
    {
    protected:
        void SetUp() override { ASSERT_EQ(zvHttpCache::RESULT_OK, Open()); }
        void TearDown() override { CloseCache(); }

        // Overwrites m_Cache, so a cache that is already open must be closed first. A max_age of 0
        // leaves the default from NewParams in place.
        zvHttpCache::Result Open(uint64_t max_age = 0)
        {
            zvHttpCache::NewParams params;
            params.m_Path = m_Path.c_str();
            if (max_age)
                params.m_MaxCacheEntryAge = max_age;
            return zvHttpCache::Open(&params, &m_Cache);
        }

        // Clearing the handle lets a test close the cache itself: TearDown then finds 0 and does
        // not close it a second time.
        void CloseCache()
        {
            if (m_Cache)
                zvHttpCache::Close(m_Cache);
            m_Cache = 0;
        }

        // Closing writes the index and opening reads it back, so whatever a test sees after this
        // came from disc and not from memory.
        void Reopen()
        {
            CloseCache();
            ASSERT_EQ(zvHttpCache::RESULT_OK, Open());
        }

        // Stores body under uri with etag (or max_age when etag is empty).
        zvHttpCache::Result Store(const char* uri, const char* etag, const std::string& body, uint32_t max_age = 0)
        {
            // When Begin refuses, its result goes straight back to the caller and there is no
            // creator to add to or end.
            zvHttpCache::HCacheCreator creator = 0;
            zvHttpCache::Result r = zvHttpCache::Begin(m_Cache, uri, etag, max_age, &creator);
            if (r != zvHttpCache::RESULT_OK)
                return r;
            // In two pieces, as a body arrives.
            zvHttpCache::Add(m_Cache, creator, body.data(), (uint32_t)body.size() / 2);
            // The second piece takes the remainder, so odd sizes lose nothing: 13 bytes go as 6
            // and 7, and a body of one byte as 0 and 1.
            zvHttpCache::Add(m_Cache, creator, body.data() + body.size() / 2, (uint32_t)(body.size() - body.size() / 2));
            return zvHttpCache::End(m_Cache, creator);
        }

        std::string Read(const char* uri, const char* etag, zvHttpCache::Result* result = 0)
        {
            FILE* f = 0;
            uint64_t checksum = 0;
            zvHttpCache::Result r = zvHttpCache::Get(m_Cache, uri, etag, &f, &checksum);
            if (result)
                *result = r;
            if (r != zvHttpCache::RESULT_OK)
                return "<none>";
            std::string text;
            char buffer[4096];
            size_t n;
            while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0)
                text.append(buffer, n);
            // Must name the same uri and etag as the Get. Until this call the entry counts as
            // being read, and Begin on that URI returns RESULT_LOCKED.
            zvHttpCache::Release(m_Cache, uri, etag, f);
            EXPECT_EQ(zvHashBuffer64(text.data(), (uint32_t)text.size()), checksum);
            return text;
        }

        // The python reader's view of the index, as JSON text.
        std::string Oracle()
        {
            // The output goes next to the cache directory, not into it. The reader sees just what
            // is on disc, so entries stored since the last Flush or close would not show up here.
            std::string out = m_Dir / "oracle.json";
            int rc = zvNetTest::RunCommand("/usr/bin/python3 " + SourcePath("http_cache_index.py") + " " + m_Path + " > " + out);
            EXPECT_EQ(0, rc);
            return ReadFile(out);
        }

        // Has to stay above m_Path, whose initialiser uses it: members are initialised in the
        // order they are declared.
        TempDir m_Dir;
        // SetUp's Open creates this directory; its parent, the temporary directory, already
        // exists.
        std::string m_Path = m_Dir / "cache";
        zvHttpCache::HCache m_Cache = 0;
    };

    // A plain substring search, so the spacing after each colon must match the reader's output
    // exactly. A hit in one record is enough, which means that with several entries it cannot show
    // that a field holds for all of them.
    bool Has(const std::string& json, const std::string& text)
    {
        return json.find(text) != std::string::npos;
    }

    TEST_F(HttpCacheTest, IndexReadByAnIndependentReader)
    {
        const char* uri = "http://127.0.0.1:8000//assets/a.texturec";
        ASSERT_EQ(zvHttpCache::RESULT_OK, Store(uri, "\"tag-1\"", "texture bytes"));
        // The cache stays open during the check, so the index has to be written out explicitly
        // before the reader runs.
        ASSERT_EQ(zvHttpCache::RESULT_OK, zvHttpCache::Flush(m_Cache));

        std::string json = Oracle();
        EXPECT_TRUE(Has(json, "\"magic\": 3400182444")) << json; // 0xCAAAAAAC
        EXPECT_TRUE(Has(json, "\"version\": 7")) << json;
        EXPECT_TRUE(Has(json, "\"entry_size\": 120")) << json;
        EXPECT_TRUE(Has(json, "\"file_entry_size\": 2232")) << json;
        EXPECT_TRUE(Has(json, "\"checksum_ok\": true")) << json;
        // A header of 24 bytes and one record of 2232.
        EXPECT_TRUE(Has(json, "\"size\": 2256")) << json;
        EXPECT_TRUE(Has(json, std::string("\"uri\": \"") + uri + "\"")) << json;
        // The quotes belong to the tag itself, so in the JSON text they appear escaped with
        // backslashes.
        EXPECT_TRUE(Has(json, "\"etag\": \"\\\"tag-1\\\"\"")) << json;
        EXPECT_TRUE(Has(json, "\"uri_hash_ok\": true")) << json;
        EXPECT_TRUE(Has(json, "\"identifier_ok\": true")) << json;
        EXPECT_TRUE(Has(json, "\"padding_zero\": true")) << json;
        EXPECT_TRUE(Has(json, "\"content_checksum_ok\": true")) << json;
        EXPECT_TRUE(Has(json, "\"content_size\": 13")) << json;
        // An entry stored with a tag and a max-age of 0 has no expiry time.
        EXPECT_TRUE(Has(json, "\"expires\": 0")) << json;

        // The content file is named after the hash of the URI followed by the ETag.
        std::string joined = std::string(uri) + "\"tag-1\"";
        // Sixteen hex digits and the terminator. The zero padding matters, because the digits are
        // split by position below.
        char hex[17];
        snprintf(hex, sizeof(hex), "%016llx", (unsigned long long)zvHashBuffer64(joined.data(), (uint32_t)joined.size()));
        // The first two digits name a directory and the other fourteen the file: a hash of
        // 0x0123456789abcdef gives 01/23456789abcdef.
        EXPECT_TRUE(Has(json, std::string("\"content_file\": \"") + std::string(hex, 2) + "/" + (hex + 2) + "\"")) << json;

        // And the entry survives a reopen.
        Reopen();
        EXPECT_EQ(1u, zvHttpCache::GetEntryCount(m_Cache));
        EXPECT_EQ("texture bytes", Read(uri, "\"tag-1\""));
    }

    TEST_F(HttpCacheTest, FlushOfCleanCacheWritesNothing)
    {
        ASSERT_EQ(zvHttpCache::RESULT_OK, zvHttpCache::Flush(m_Cache));
        // Nothing has been stored yet, so the flush must not even create an index.
        EXPECT_NE(0, access((m_Dir / "cache/index").c_str(), F_OK));
        ASSERT_EQ(zvHttpCache::RESULT_OK, Store("u", "e", "x"));
        ASSERT_EQ(zvHttpCache::RESULT_OK, zvHttpCache::Flush(m_Cache));
        struct stat before, after;
        ASSERT_EQ(0, stat((m_Dir / "cache/index").c_str(), &before));
        // Leaves enough time for a second write of the index to get a different modification time.
        usleep(20 * 1000);
        LogCapture log;
        ASSERT_EQ(zvHttpCache::RESULT_OK, zvHttpCache::Flush(m_Cache));
        ASSERT_EQ(0, stat((m_Dir / "cache/index").c_str(), &after));
        EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
        EXPECT_FALSE(log.Contains("Flushing http cache to disk"));
    }

    // One way to spoil an index. m_Damage edits a copy of a good file in place, and m_Message is
    // the start of the log line that Open must write, before the path.
    struct BadIndexCase
    {
        const char* m_Name;
        void (*m_Damage)(std::string& index);
        const char* m_Message;
    };

    // The first case cuts the file inside its 24-byte header and the next two change header
    // fields. The last flips one bit at byte 124, inside the first record: the header still
    // passes, and the checksum over the records catches it.
    const BadIndexCase kBadIndexCases[] = {
        { "ten bytes", [](std::string& s) { s.resize(10); }, "Invalid cache index file" },
        { "version 6", [](std::string& s) { s[4] = 6; }, "Invalid cache index file" },
        { "record size", [](std::string& s) { s[20] = 0; }, "Invalid cache index file" },
        { "changed byte", [](std::string& s) { s[24 + 100] ^= 1; }, "Corrupt cache index file" },
    };

    TEST_F(HttpCacheTest, BadIndexIsRemoved)
    {
        ASSERT_EQ(zvHttpCache::RESULT_OK, Store("http://h:1//a", "e1", "aaa"));
        CloseCache();
        std::string index_path = m_Dir / "cache/index";
        std::string good = ReadFile(index_path);
        // Also guarantees that the offsets used in the damage cases lie inside the file.
        ASSERT_EQ(24u + 2232u, good.size());
        for (const BadIndexCase& c : kBadIndexCases)
        {
            SCOPED_TRACE(c.m_Name);
            std::string bad = good;
            c.m_Damage(bad);
            ASSERT_TRUE(WriteFile(index_path, bad));
            LogCapture log;
            ASSERT_EQ(zvHttpCache::RESULT_OK, Open());
            EXPECT_TRUE(log.Contains(std::string(c.m_Message) + " '" + index_path + "'. Removing file.")) << Joined(log);
            EXPECT_EQ(0u, zvHttpCache::GetEntryCount(m_Cache));
            EXPECT_NE(0, access(index_path.c_str(), F_OK));
            // The next round opens into the same handle, and the damaged index it needs is written
            // while no cache is open.
            CloseCache();
        }
        // The untouched bytes load again, which shows that the damage alone caused the refusals
        // above.
        ASSERT_TRUE(WriteFile(index_path, good));
        ASSERT_EQ(zvHttpCache::RESULT_OK, Open());
        EXPECT_EQ(1u, zvHttpCache::GetEntryCount(m_Cache));
    }

    TEST_F(HttpCacheTest, OldEntriesAreDroppedAtOpen)
    {
        ASSERT_EQ(zvHttpCache::RESULT_OK, Store("http://h:1//old", "e", "old"));
        ASSERT_EQ(zvHttpCache::RESULT_OK, Store("http://h:1//new", "e", "new"));
        CloseCache();
        // Age the first record by six days, then fix the index checksum, as a past run would have left it.
        std::string index_path = m_Dir / "cache/index";
        std::string index = ReadFile(index_path);
        ASSERT_EQ(24u + 2 * 2232u, index.size());
        // Searches for the record instead of assuming its position. The URI starts 72 bytes into a
        // record: found at 96, the record starts at 24, right after the header; found at 2328, it
        // starts at 2256.
        size_t old_record = index.find("http://h:1//old") - 72;
        uint64_t accessed;
        // The time of last access is 8 bytes at offset 2208 of the record, in microseconds.
        // Copying it out and back avoids a misaligned access.
        memcpy(&accessed, &index[old_record + 2208], 8);
        accessed -= 6ull * 24 * 3600 * 1000000;
        memcpy(&index[old_record + 2208], &accessed, 8);
        // Covers everything after the header and is stored at offset 8. With the old value left in
        // place, Open would reject the whole index as corrupt and the newer entry would be lost
        // too.
        uint64_t checksum = zvHashBuffer64(index.data() + 24, (uint32_t)index.size() - 24);
        memcpy(&index[8], &checksum, 8);
        ASSERT_TRUE(WriteFile(index_path, index));

        // URI and tag "e" joined with no separator, the string whose hash names the content file.
        std::string old_identifier = "http://h:1//olde";
        char hex[17];
        snprintf(hex, sizeof(hex), "%016llx", (unsigned long long)zvHashBuffer64(old_identifier.data(), (uint32_t)old_identifier.size()));
        std::string old_content = m_Dir / ("cache/" + std::string(hex, 2) + "/" + (hex + 2));
        // The file must exist at this point, or its absence after Open would prove nothing.
        ASSERT_EQ(0, access(old_content.c_str(), F_OK));

        ASSERT_EQ(zvHttpCache::RESULT_OK, Open());
        EXPECT_EQ(1u, zvHttpCache::GetEntryCount(m_Cache));
        EXPECT_EQ("new", Read("http://h:1//new", "e"));
        zvHttpCache::EntryInfo info;
        EXPECT_EQ(zvHttpCache::RESULT_NO_ENTRY, zvHttpCache::GetInfo(m_Cache, "http://h:1//old", &info));
        EXPECT_NE(0, access(old_content.c_str(), F_OK)) << "its content file is removed";
    }

    TEST_F(HttpCacheTest, BeginRules)
    {
        LogCapture log;
        // A junk value that is not null, so the check below shows that a refused Begin clears the
        // handle.
        zvHttpCache::HCacheCreator creator = (zvHttpCache::HCacheCreator)1;
        EXPECT_EQ(zvHttpCache::RESULT_INVAL, zvHttpCache::Begin(m_Cache, "u", "", 0, &creator));
        EXPECT_EQ(nullptr, creator);
        EXPECT_TRUE(log.Contains("Trying to cache an entry with no tag and max-age set to 0"));

        ASSERT_EQ(zvHttpCache::RESULT_OK, Store("u", "e1", "one"));
        EXPECT_EQ(zvHttpCache::RESULT_ALREADY_CACHED, zvHttpCache::Begin(m_Cache, "u", "e1", &creator));
        EXPECT_EQ(nullptr, creator);

        // A reader holds the entry: no new body for it meanwhile.
        FILE* f = 0;
        uint64_t checksum;
        ASSERT_EQ(zvHttpCache::RESULT_OK, zvHttpCache::Get(m_Cache, "u", "e1", &f, &checksum));
        // The lock belongs to the URI, not to the tag: a reader of "e1" also blocks a writer of
        // "e2".
        EXPECT_EQ(zvHttpCache::RESULT_LOCKED, zvHttpCache::Begin(m_Cache, "u", "e2", &creator));
        zvHttpCache::Release(m_Cache, "u", "e1", f);

        // A writer holds it: readers and other writers are refused.
        ASSERT_EQ(zvHttpCache::RESULT_OK, zvHttpCache::Begin(m_Cache, "u", "e2", &creator));
        zvHttpCache::HCacheCreator second = 0;
        EXPECT_EQ(zvHttpCache::RESULT_LOCKED, zvHttpCache::Begin(m_Cache, "u", "e3", &second));
        zvHttpCache::Result r;
        Read("u", "e2", &r);
        EXPECT_EQ(zvHttpCache::RESULT_LOCKED, r);
        zvHttpCache::Add(m_Cache, creator, "two", 3);
        ASSERT_EQ(zvHttpCache::RESULT_OK, zvHttpCache::End(m_Cache, creator));
        EXPECT_EQ("two", Read("u", "e2"));
        // A URI holds one entry at a time, so finishing "e2" replaced "e1".
        Read("u", "e1", &r);
        EXPECT_EQ(zvHttpCache::RESULT_NO_ENTRY, r);
    }

    TEST_F(HttpCacheTest, SeventeenthWriterIsRefused)
    {
        zvHttpCache::HCacheCreator creators[16];
        for (int i = 0; i < 16; ++i)
            ASSERT_EQ(zvHttpCache::RESULT_OK, zvHttpCache::Begin(m_Cache, ("u" + std::to_string(i)).c_str(), "e", &creators[i]));
        zvHttpCache::HCacheCreator extra = 0;
        EXPECT_EQ(zvHttpCache::RESULT_OUT_OF_RESOURCES, zvHttpCache::Begin(m_Cache, "u16", "e", &extra));
        // Writes in progress count as entries, hence 16. The refused seventeenth must not add one.
        EXPECT_EQ(16u, zvHttpCache::GetEntryCount(m_Cache)) << "no entry left behind";

        // Ending without any Add succeeds and stores an empty body. It also frees the slot, which
        // the Store below needs.
        for (int i = 0; i < 16; ++i)
            ASSERT_EQ(zvHttpCache::RESULT_OK, zvHttpCache::End(m_Cache, creators[i]));
        ASSERT_EQ(zvHttpCache::RESULT_OK, Store("u0x", "e", "done"));
        EXPECT_EQ(17u, zvHttpCache::GetEntryCount(m_Cache));
    }

    TEST_F(HttpCacheTest, FlushLeavesOutWritesInProgress)
    {
        ASSERT_EQ(zvHttpCache::RESULT_OK, Store("done", "e", "x"));
        zvHttpCache::HCacheCreator creator = 0;
        ASSERT_EQ(zvHttpCache::RESULT_OK, zvHttpCache::Begin(m_Cache, "busy", "\"busy-tag\"", &creator));
        LogCapture log;
        ASSERT_EQ(zvHttpCache::RESULT_OK, zvHttpCache::Flush(m_Cache));
        EXPECT_TRUE(log.Contains("Invalid http cache state. Not yet flushed cache entry (etag: \"busy-tag\").")) << Joined(log);
        std::string json = Oracle();
        EXPECT_TRUE(Has(json, "\"checksum_ok\": true")) << json;
        EXPECT_TRUE(Has(json, "\"uri\": \"done\"")) << json;
        // The word occurs in both the URI and the tag of the unfinished entry, so this rules out
        // either of them in the index.
        EXPECT_FALSE(Has(json, "busy")) << json;
        // Finishes the write before TearDown closes the cache.
        zvHttpCache::End(m_Cache, creator);
    }

    TEST_F(HttpCacheTest, FailedWriteIsDropped)
    {
        zvHttpCache::HCacheCreator creator = 0;
        ASSERT_EQ(zvHttpCache::RESULT_OK, zvHttpCache::Begin(m_Cache, "u", "e", &creator));
        zvHttpCache::Add(m_Cache, creator, "partial", 7);
        // Fail marks the write as bad but does not finish it. End is still required: it reports
        // the error, drops the entry and gives the slot back.
        zvHttpCache::Fail(m_Cache, creator);
        EXPECT_EQ(zvHttpCache::RESULT_IO_ERROR, zvHttpCache::End(m_Cache, creator));
        EXPECT_EQ(0u, zvHttpCache::GetEntryCount(m_Cache));
        EXPECT_NE(0, access((m_Dir / "cache/temp0000").c_str(), F_OK));
        // The slot is free again.
        ASSERT_EQ(zvHttpCache::RESULT_OK, Store("u", "e", "whole"));
        EXPECT_EQ("whole", Read("u", "e"));
    }

    TEST_F(HttpCacheTest, MaxAgeEntries)
    {
        // Taken before the Store, so the expiry must lie between this time plus the max-age and a
        // time read afterwards plus the max-age. Max-age is in seconds and the clock in
        // microseconds, hence the factor of 1000000.
        uint64_t now = zvTime::GetTime();
        ASSERT_EQ(zvHttpCache::RESULT_OK, Store("long", "", "l", 2592000));
        ASSERT_EQ(zvHttpCache::RESULT_OK, Store("short", "", "s", 1));
        zvHttpCache::EntryInfo info;
        ASSERT_EQ(zvHttpCache::RESULT_OK, zvHttpCache::GetInfo(m_Cache, "long", &info));
        EXPECT_GE(info.m_Expires, now + 2592000ull * 1000000);
        EXPECT_LE(info.m_Expires, zvTime::GetTime() + 2592000ull * 1000000);
        EXPECT_TRUE(info.m_Valid);
        char etag[64];
        // An entry without a tag and a URI without an entry give different results.
        EXPECT_EQ(zvHttpCache::RESULT_NO_ETAG, zvHttpCache::GetETag(m_Cache, "long", etag, sizeof(etag)));
        EXPECT_EQ(zvHttpCache::RESULT_NO_ENTRY, zvHttpCache::GetETag(m_Cache, "none", etag, sizeof(etag)));
        EXPECT_EQ("l", Read("long", ""));

        ASSERT_EQ(zvHttpCache::RESULT_OK, zvHttpCache::GetInfo(m_Cache, "short", &info));
        EXPECT_TRUE(info.m_Valid);
        // Waits for the real clock to pass the expiry, about a second, looking every 50 ms.
        while (zvTime::GetTime() < info.m_Expires)
            usleep(50 * 1000);
        // Asked again because info is a snapshot. An expired entry is still found; just its
        // m_Valid turns false.
        ASSERT_EQ(zvHttpCache::RESULT_OK, zvHttpCache::GetInfo(m_Cache, "short", &info));
        EXPECT_FALSE(info.m_Valid);

        // A max-age entry may be stored again (a fresh max-age), unlike one with the same ETag.
        ASSERT_EQ(zvHttpCache::RESULT_OK, Store("short", "", "s2", 60));
        EXPECT_EQ("s2", Read("short", ""));
    }

    TEST_F(HttpCacheTest, VerifiedMarksAndPolicy)
    {
        ASSERT_EQ(zvHttpCache::RESULT_OK, Store("u", "e", "x"));
        EXPECT_EQ(zvHttpCache::CONSISTENCY_POLICY_VERIFY, zvHttpCache::GetConsistencyPolicy(m_Cache));
        zvHttpCache::SetConsistencyPolicy(m_Cache, zvHttpCache::CONSISTENCY_POLICY_TRUST_CACHE);
        EXPECT_EQ(zvHttpCache::CONSISTENCY_POLICY_TRUST_CACHE, zvHttpCache::GetConsistencyPolicy(m_Cache));
        // Marking a URI that has no entry is an error and does not create one.
        EXPECT_EQ(zvHttpCache::RESULT_NO_ENTRY, zvHttpCache::SetVerified(m_Cache, "other", true));
        ASSERT_EQ(zvHttpCache::RESULT_OK, zvHttpCache::SetVerified(m_Cache, "u", true));
        zvHttpCache::EntryInfo info;
        ASSERT_EQ(zvHttpCache::RESULT_OK, zvHttpCache::GetInfo(m_Cache, "u", &info));
        EXPECT_TRUE(info.m_Verified);
        // Marks are of this run only.
        Reopen();
        ASSERT_EQ(zvHttpCache::RESULT_OK, zvHttpCache::GetInfo(m_Cache, "u", &info));
        EXPECT_FALSE(info.m_Verified);
    }

    TEST_F(HttpCacheTest, MissingContentFileDropsTheEntry)
    {
        ASSERT_EQ(zvHttpCache::RESULT_OK, Store("u", "e", "x"));
        zvHttpCache::EntryInfo info;
        ASSERT_EQ(zvHttpCache::RESULT_OK, zvHttpCache::GetInfo(m_Cache, "u", &info));
        char hex[17];
        snprintf(hex, sizeof(hex), "%016llx", (unsigned long long)info.m_IdentifierHash);
        // Removes the body behind the cache's back, while the entry in memory still refers to it.
        // The path follows from the identifier hash by the same rule of two and fourteen digits.
        ASSERT_EQ(0, unlink((m_Dir / ("cache/" + std::string(hex, 2) + "/" + (hex + 2))).c_str()));
        LogCapture log;
        zvHttpCache::Result r;
        // Get notices the loss when it tries to open the file, and drops the entry then instead of
        // failing again on each later read.
        Read("u", "e", &r);
        EXPECT_EQ(zvHttpCache::RESULT_NO_ENTRY, r);
        EXPECT_TRUE(log.Contains("Unable to open ")) << Joined(log);
        EXPECT_EQ(0u, zvHttpCache::GetEntryCount(m_Cache));
    }

    TEST_F(HttpCacheTest, ManyEntriesGrowTheTable)
    {
        for (int i = 0; i < 300; ++i)
            ASSERT_EQ(zvHttpCache::RESULT_OK, Store(("http://h:1//f" + std::to_string(i)).c_str(), "e", std::to_string(i)));
        EXPECT_EQ(300u, zvHttpCache::GetEntryCount(m_Cache));
        Reopen();
        EXPECT_EQ(300u, zvHttpCache::GetEntryCount(m_Cache));
        EXPECT_EQ("299", Read("http://h:1//f299", "e"));
        std::string json = Oracle();
        EXPECT_TRUE(Has(json, "\"checksum_ok\": true"));
        // Looks for a false value because a search for true would be satisfied by a single good
        // record among the 300.
        EXPECT_FALSE(Has(json, "\"content_checksum_ok\": false"));
    }

    TEST(HttpCacheOpen, PathRules)
    {
        TempDir dir;
        WriteFile(dir / "file", "x");
        zvHttpCache::NewParams params;
        zvHttpCache::HCache cache = 0;
        std::string file = dir / "file";
        params.m_Path = file.c_str();
        LogCapture log;
        EXPECT_EQ(zvHttpCache::RESULT_INVALID_PATH, zvHttpCache::Open(&params, &cache));
        EXPECT_TRUE(log.Contains("Unable to use '" + file + "' as http cache directory. Path exists and is not a directory."));
        // The parent directory is missing too. Open creates the last directory of the path but not
        // those above it.
        std::string deep = dir / "missing/cache";
        params.m_Path = deep.c_str();
        EXPECT_EQ(zvHttpCache::RESULT_IO_ERROR, zvHttpCache::Open(&params, &cache));
        EXPECT_TRUE(log.Contains("Unable to create directory '" + deep + "'"));
        EXPECT_EQ(nullptr, cache);
    }
}
