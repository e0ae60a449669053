#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "zvlib/test/codec_test_util.h"
#include "zvlib/zip.h"

using namespace zvCodecTest;

// One line of <archive>.list, as python's zipfile lists the archive: name, directory flag, size and
// compression method, in central directory order.
struct Listed
{
    std::string m_Name;
    bool        m_IsDir;
    uint32_t    m_Size;
    int         m_Method;
};

static std::vector<Listed> Listing(const char* archive)
{
    std::vector<Listed> listed;
    for (const std::string& line : ReadLines(Fixture(std::string(archive) + ".list")))
    {
        std::istringstream in(line);
        Listed l;
        int is_dir = 0;
        std::getline(in, l.m_Name, '\t');
        in >> is_dir >> l.m_Size >> l.m_Method;
        l.m_IsDir = is_dir != 0;
        listed.push_back(l);
    }
    return listed;
}

static const char* const kArchives[] = { "infozip.zip", "python.zip" };

// Archives from `zip -r` and python's zipfile, with stored and deflated files and directory entries.
TEST(Zip, ReadsEveryEntryByIndex)
{
    for (const char* archive : kArchives)
    {
        zvZip::HZip zip = 0;
        ASSERT_EQ(zvZip::RESULT_OK, zvZip::Open(Fixture(archive).c_str(), &zip)) << archive;
        ASSERT_TRUE(zip != 0);
        std::vector<Listed> listed = Listing(archive);
        ASSERT_EQ(listed.size(), zvZip::GetNumEntries(zip)) << archive;
        for (uint32_t i = 0; i < listed.size(); ++i)
        {
            const Listed& l = listed[i];
            ASSERT_EQ(zvZip::RESULT_OK, zvZip::OpenEntry(zip, i)) << archive << " " << i;
            EXPECT_EQ(l.m_Name, zvZip::GetEntryName(zip)) << archive;
            EXPECT_EQ(l.m_IsDir, zvZip::IsEntryDir(zip)) << l.m_Name;
            uint32_t size = 12345;
            EXPECT_EQ(zvZip::RESULT_OK, zvZip::GetEntrySize(zip, &size));
            EXPECT_EQ(l.m_Size, size) << l.m_Name;
            if (!l.m_IsDir)
            {
                // Exactly sized, so a write past the entry is caught.
                std::vector<uint8_t> data(size);
                EXPECT_EQ(zvZip::RESULT_OK, zvZip::GetEntryData(zip, data.data(), size)) << l.m_Name;
                EXPECT_TRUE(data == ReadFile(Fixture("tree/" + l.m_Name))) << archive << " " << l.m_Name
                                                                           << " method " << l.m_Method;
                // Reading again gives the same bytes.
                std::vector<uint8_t> again(size);
                EXPECT_EQ(zvZip::RESULT_OK, zvZip::GetEntryData(zip, again.data(), size)) << l.m_Name;
                EXPECT_TRUE(again == data);
            }
            EXPECT_EQ(zvZip::RESULT_OK, zvZip::CloseEntry(zip));
        }
        EXPECT_EQ(zvZip::RESULT_NO_SUCH_ENTRY, zvZip::OpenEntry(zip, (uint32_t)listed.size()));
        zvZip::Close(zip);
    }
}

TEST(Zip, OpensEntriesByName)
{
    zvZip::HZip zip = 0;
    ASSERT_EQ(zvZip::RESULT_OK, zvZip::Open(Fixture("python.zip").c_str(), &zip));
    ASSERT_EQ(zvZip::RESULT_OK, zvZip::OpenEntry(zip, "sub/text.txt"));
    EXPECT_STREQ("sub/text.txt", zvZip::GetEntryName(zip));
    uint32_t size = 0;
    zvZip::GetEntrySize(zip, &size);
    std::vector<uint8_t> data(size);
    EXPECT_EQ(zvZip::RESULT_OK, zvZip::GetEntryData(zip, data.data(), size));
    EXPECT_TRUE(data == ReadFile(Fixture("tree/sub/text.txt")));
    zvZip::CloseEntry(zip);

    ASSERT_EQ(zvZip::RESULT_OK, zvZip::OpenEntry(zip, "sub/"));
    EXPECT_TRUE(zvZip::IsEntryDir(zip));
    zvZip::CloseEntry(zip);

    for (const char* missing : { "missing.txt", "SUB/TEXT.TXT", "sub", "" })
        EXPECT_EQ(zvZip::RESULT_NO_SUCH_ENTRY, zvZip::OpenEntry(zip, missing)) << missing;
    zvZip::Close(zip);
}

TEST(Zip, SmallBufferFails)
{
    zvZip::HZip zip = 0;
    ASSERT_EQ(zvZip::RESULT_OK, zvZip::Open(Fixture("infozip.zip").c_str(), &zip));
    ASSERT_EQ(zvZip::RESULT_OK, zvZip::OpenEntry(zip, "sub/text.txt"));
    std::vector<uint8_t> data(39999);
    EXPECT_EQ(zvZip::RESULT_BUFFER_NOT_LARGE_ENOUGH, zvZip::GetEntryData(zip, data.data(), (uint32_t)data.size()));
    zvZip::CloseEntry(zip);
    zvZip::Close(zip);
}

TEST(Zip, MissingOrBrokenArchivesDoNotOpen)
{
    TempDir dir;
    std::vector<uint8_t> zip_bytes = ReadFile(Fixture("python.zip"));
    std::string truncated = dir / "truncated.zip";
    WriteFile(truncated, zip_bytes.data(), zip_bytes.size() - 30);
    std::string text = dir / "text.zip";
    WriteFile(text, "not a zip archive at all", 24);
    std::string empty = dir / "empty.zip";
    WriteFile(empty, "", 0);

    for (const std::string& path : { dir / "missing.zip", truncated, text, empty, dir.Path() })
    {
        zvZip::HZip zip = (zvZip::HZip)0x1;
        EXPECT_EQ(zvZip::RESULT_NO_SUCH_ENTRY, zvZip::Open(path.c_str(), &zip)) << path;
        EXPECT_TRUE(zip == 0) << path;
    }
    zvZip::Close(0);
}

// minizip finds no end record at the very start of a file, so an archive without entries does not
// open; the caller sees the same result as for any unreadable archive.
TEST(Zip, ArchiveWithoutEntriesDoesNotOpen)
{
    TempDir dir;
    std::string path = dir / "none.zip";
    ASSERT_EQ(0, RunCommand(std::string(PYTHON) + " -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1], \"w\").close()' " + path));
    zvZip::HZip zip = (zvZip::HZip)0x1;
    EXPECT_EQ(zvZip::RESULT_NO_SUCH_ENTRY, zvZip::Open(path.c_str(), &zip));
    EXPECT_TRUE(zip == 0);
}

// Entry data that does not match its CRC, or a broken deflate stream, is refused.
TEST(Zip, CorruptEntryDataFails)
{
    std::vector<uint8_t> bytes = ReadFile(Fixture("python.zip"));
    std::vector<uint8_t> plain = ReadFile(Fixture("tree/hello.txt"));
    // hello.txt is the first entry and stored: its bytes follow the 30-byte local header and name.
    size_t offset = 30 + strlen("hello.txt");
    ASSERT_EQ(0, memcmp(bytes.data() + offset, plain.data(), plain.size()));
    std::vector<uint8_t> stored = bytes;
    stored[offset] ^= 1;

    // Wreck the deflated text entry a little after its local header (the first place its name appears).
    std::vector<uint8_t> deflated = bytes;
    const char* name = "sub/text.txt";
    size_t header = std::search(bytes.begin(), bytes.end(), name, name + strlen(name)) - bytes.begin();
    ASSERT_LT(header + 200, bytes.size());
    deflated[header + 100] ^= 0x55;
    deflated[header + 101] ^= 0x55;

    struct Case { const char* what; const std::vector<uint8_t>* archive; const char* entry; };
    const Case cases[] = {
        { "stored entry with a bad byte",  &stored,   "hello.txt" },
        { "deflated entry with bad bytes", &deflated, "sub/text.txt" },
    };
    TempDir dir;
    for (const Case& c : cases)
    {
        std::string path = dir / "corrupt.zip";
        WriteFile(path, c.archive->data(), c.archive->size());
        zvZip::HZip zip = 0;
        ASSERT_EQ(zvZip::RESULT_OK, zvZip::Open(path.c_str(), &zip)) << c.what;
        ASSERT_EQ(zvZip::RESULT_OK, zvZip::OpenEntry(zip, c.entry)) << c.what;
        uint32_t size = 0;
        zvZip::GetEntrySize(zip, &size);
        std::vector<uint8_t> data(size);
        EXPECT_EQ(zvZip::RESULT_BUFFER_NOT_LARGE_ENOUGH, zvZip::GetEntryData(zip, data.data(), size)) << c.what;
        zvZip::CloseEntry(zip);
        zvZip::Close(zip);
    }
}
