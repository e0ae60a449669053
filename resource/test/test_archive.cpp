// The archive reader: lookups and reads of stored, compressed and enciphered entries from an archive
// the bundler made, in memory and through a file, and the refusal of damaged indexes and entries.
// Blocks are held in exact-size heap copies, so that a read past their end is caught by the sanitiser.
#include <stdint.h>
#include <string.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bundle_test_util.h"
#include "resource/resource_archive.h"
#include "zvlib/crypt.h"
#include "zvlib/test/alloc_count.h"
#include "zvlib/test/expect_assert.h"
#include "zvlib/test/log_capture.h"
#include "zvsdk/zvlib/log.h"

using namespace zvResourceArchive;
using bundle_test::BE32;
using bundle_test::EntryPosition;
using bundle_test::PseudoRandom;
using bundle_test::SetBE32;
using bundle_test::Sha1;

namespace
{
    // Content of the fixture, by path. "A"-runs compress; the pseudo-random bytes do not.
    std::string Repeated(char c, size_t n) { return std::string(n, c); }

    // Owns one heap copy of a byte string for as long as an archive may point into it. The size is
    // kept as uint32_t, the form in which it is handed to the archive functions.
    struct Block
    {
        // Empty input still allocates one byte, since malloc(0) may return null, while m_Size
        // stays 0.
        explicit Block(const std::string& bytes)
        : m_Size((uint32_t)bytes.size())
        , m_Data((uint8_t*)malloc(bytes.size() ? bytes.size() : 1))
        {
            memcpy(m_Data, bytes.data(), bytes.size());
        }
        ~Block() { free(m_Data); }
        // A copy would free the same memory twice, so blocks are handed on through unique_ptr
        // instead.
        Block(const Block&) = delete;
        Block& operator=(const Block&) = delete;

        uint32_t m_Size;
        uint8_t* m_Data;
    };
}

// The bundler runs once for the whole suite, and its index and data files are kept as strings. A
// test copies those strings, damages the copy if it needs to, and opens it with Wrap (memory) or
// LoadFile (disk), so that both builders face the same bytes. The shared strings must never be
// changed in place, or later tests would see the damage. ReadContent then finds an entry by the
// SHA-1 of its content; paths only serve to pick that content from s_Contents.
class ArchiveTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_Dir = new bundle_test::TempDir();
        // The contents are chosen to give each kind of entry: long runs for compressed ones,
        // pseudo-random bytes for stored ones, /secret/ for enciphered ones. /dup/text.goc has the
        // same bytes as /plain/text.goc, so two entries share one digest.
        s_Contents = new std::map<std::string, std::string>{
            {"/plain/text.goc", Repeated('A', 4096)},
            {"/plain/text2.goc", Repeated('C', 5000)},
            {"/plain/random.goc", PseudoRandom(1, 1000)},
            {"/plain/empty.goc", ""},
            {"/secret/text.goc", Repeated('B', 3000) + "tail"},
            {"/secret/random.goc", PseudoRandom(2, 777)},
            {"/dup/text.goc", Repeated('A', 4096)},
        };
        // The paths begin with a slash, so "in" + "/plain/text.goc" becomes in/plain/text.goc
        // under the temporary directory.
        for (const auto& c : *s_Contents)
            bundle_test::WriteFile(*s_Dir / ("in" + c.first), c.second);
        std::string output;
        // The empty key makes RunBundler leave out --private-key. The pattern selects the two
        // /secret/ files for enciphering.
        ASSERT_EQ(0, bundle_test::RunBundler(*s_Dir / "in", *s_Dir / "out", "", {"--encrypt", "/secret/*"}, &output))
            << output;
        s_Index = new std::string(bundle_test::ReadFile(*s_Dir / "out/game.arci"));
        s_Data = new std::string(bundle_test::ReadFile(*s_Dir / "out/game.arcd"));
    }

    static void TearDownTestSuite()
    {
        // Pointers not yet set when the set-up stopped at its assertion are still null, and
        // deleting null does nothing.
        delete s_Dir;
        delete s_Contents;
        delete s_Index;
        delete s_Data;
    }

    // Logging needs debug mode, and the dump test counts captured log lines.
    void SetUp() override { zvLib::SetDebugMode(true); }

    // A container over copies of the index and data bytes, with the default reader.
    HArchiveIndexContainer Wrap(const std::string& index, const std::string& data, Result* result = 0)
    {
        // Frees the blocks of the previous Wrap. An archive made by that call must be deleted
        // first, or its blocks moved out of the fixture as ChainIsSearchedInOrder does.
        m_IndexBlock.reset(new Block(index));
        m_DataBlock.reset(new Block(data));
        HArchiveIndexContainer archive = 0;
        Result r = WrapArchiveBuffer(m_IndexBlock->m_Data, m_IndexBlock->m_Size, true, m_DataBlock->m_Data,
                                     m_DataBlock->m_Size, true, &archive);
        if (result)
            *result = r;
        // A refused archive stays null and is returned as null, so callers check the handle or the
        // result.
        if (archive)
            SetDefaultReader(archive);
        return archive;
    }

    // Writes to the same two file names on each call, so an archive from an earlier call should be
    // deleted before the next one is loaded.
    HArchiveIndexContainer LoadFile(const std::string& index, const std::string& data, Result* result = 0)
    {
        std::string index_path = *s_Dir / "test.arci";
        std::string data_path = *s_Dir / "test.arcd";
        bundle_test::WriteFile(index_path, index);
        bundle_test::WriteFile(data_path, data);
        HArchiveIndexContainer archive = 0;
        Result r = LoadArchiveFromFile(index_path.c_str(), data_path.c_str(), &archive);
        if (result)
            *result = r;
        if (archive)
            SetDefaultReader(archive);
        return archive;
    }

    // The content of path read through the archive: the result of the lookup or the read.
    static Result ReadContent(HArchiveIndexContainer archive, const std::string& content, std::string* out,
                              uint32_t hash_len = 20)
    {
        std::string digest = Sha1(content);
        EntryData entry;
        HArchiveIndexContainer found = 0;
        Result r = FindEntry(archive, (const uint8_t*)digest.data(), hash_len, &found, &entry);
        if (r != RESULT_OK)
            return r;
        // Sized from the entry itself, so the read has to deliver exactly the decoded size. An
        // empty resource gives an empty buffer.
        std::vector<uint8_t> buffer(entry.m_ResourceSize);
        // Reads through the container the lookup found, which in a chain need not be the one that
        // was passed in.
        r = Read(found, (const uint8_t*)digest.data(), hash_len, &entry, buffer.data());
        if (r == RESULT_OK)
            out->assign((const char*)buffer.data(), buffer.size());
        return r;
    }

    // Static, so they are null until SetUpTestSuite fills them. They are pointers so that the
    // suite, not program start and exit, decides when the contents are built and freed.
    static bundle_test::TempDir*               s_Dir;
    static std::map<std::string, std::string>* s_Contents;
    static std::string*                        s_Index;
    static std::string*                        s_Data;

    // Members rather than locals of Wrap, because the bytes must outlive the returned archive.
    std::unique_ptr<Block> m_IndexBlock;
    std::unique_ptr<Block> m_DataBlock;
};

bundle_test::TempDir*               ArchiveTest::s_Dir;
std::map<std::string, std::string>* ArchiveTest::s_Contents;
std::string*                        ArchiveTest::s_Index;
std::string*                        ArchiveTest::s_Data;

// Guards the other tests: if the bundler stopped producing one of these kinds, the tests built on
// it would no longer exercise what they are meant to.
TEST_F(ArchiveTest, FixtureHasEveryKindOfEntry)
{
    std::vector<bundle_test::IndexEntry> entries = bundle_test::ParseIndex(*s_Index);
    // Duplicates keep entries of their own, so all seven files are counted.
    ASSERT_EQ(s_Contents->size(), entries.size());
    bundle_test::EntryKinds kinds = bundle_test::CountKinds(entries);
    EXPECT_GT(kinds.m_Compressed, 0);
    EXPECT_GT(kinds.m_Stored, 0);
    EXPECT_GT(kinds.m_CompressedEncrypted, 0);
    // Strictly greater, so at least one entry is enciphered but stored uncompressed.
    EXPECT_GT(kinds.m_Encrypted, kinds.m_CompressedEncrypted);
    // CountKinds compares neighbours only, which is enough because equal digests lie side by side
    // in a sorted table.
    EXPECT_EQ(1, kinds.m_Duplicates);
    // The header holds the version at byte 0, the entry table's offset at 20, the hash table's at
    // 24 and the digest length at 28. The hash slots start right after the 48-byte header and take
    // 64 bytes each, so with seven entries the entry table starts at 48 + 7 * 64 = 496.
    EXPECT_EQ(4u, BE32(*s_Index, 0));
    EXPECT_EQ(48u, BE32(*s_Index, 24));
    EXPECT_EQ(48u + 64u * entries.size(), BE32(*s_Index, 20));
    EXPECT_EQ(20u, BE32(*s_Index, 28));
}

TEST_F(ArchiveTest, ReadsEveryEntryInMemoryAndThroughFile)
{
    struct Builder { const char* m_Name; bool m_File; };
    for (const Builder& b : {Builder{"memory", false}, Builder{"file", true}})
    {
        SCOPED_TRACE(b.m_Name);
        HArchiveIndexContainer archive = b.m_File ? LoadFile(*s_Index, *s_Data) : Wrap(*s_Index, *s_Data);
        ASSERT_TRUE(archive);
        // Zero means that the hash slots are in order.
        EXPECT_EQ(0, VerifyArchiveIndex(archive));
        // The user data field tells the two builders apart: it holds the indicator for a
        // file-backed archive and 0 for one in memory.
        EXPECT_EQ(b.m_File ? FILE_LOADED_INDICATOR : 0u, archive->m_ArchiveIndex->m_Userdata);
        for (const auto& c : *s_Contents)
        {
            SCOPED_TRACE(c.first);
            std::string read;
            ASSERT_EQ(RESULT_OK, ReadContent(archive, c.second, &read));
            EXPECT_EQ(c.second, read);
        }
        std::string read;
        EXPECT_EQ(RESULT_NOT_FOUND, ReadContent(archive, "not in the archive", &read));
        Delete(archive);
        // Delete also clears the caller's handle.
        EXPECT_EQ(0, archive);
    }
}

TEST_F(ArchiveTest, LookupMatchesOnAShorterPrefix)
{
    HArchiveIndexContainer archive = Wrap(*s_Index, *s_Data);
    std::string read;
    // Compares only the first 4 of the 20 digest bytes. This finds the right entry as long as no
    // other digest in the fixture starts with the same 4 bytes.
    ASSERT_EQ(RESULT_OK, ReadContent(archive, s_Contents->at("/plain/random.goc"), &read, 4));
    EXPECT_EQ(s_Contents->at("/plain/random.goc"), read);
    Delete(archive);
}

TEST_F(ArchiveTest, EmptyIndexMountsAndFindsNothing)
{
    // Only the 48-byte header. The count at byte 16 stays 0 and both tables start at 48, the very
    // end of the index, so a table offset equal to the index size has to be accepted when there
    // are no entries.
    std::string index(48, 0);
    SetBE32(index, 0, VERSION);
    SetBE32(index, 20, 48);
    SetBE32(index, 24, 48);
    SetBE32(index, 28, 20);
    for (bool file : {false, true})
    {
        HArchiveIndexContainer archive = file ? LoadFile(index, "x") : Wrap(index, "");
        ASSERT_TRUE(archive);
        EXPECT_EQ(0u, GetEntryCount(archive));
        std::string read;
        EXPECT_EQ(RESULT_NOT_FOUND, ReadContent(archive, s_Contents->at("/plain/text.goc"), &read));
        Delete(archive);
    }
}

// Every offset and count of the header is checked against the index it came with, by both builders.
TEST_F(ArchiveTest, RefusesDamagedIndex)
{
    struct Case
    {
        const char*                       m_Name;
        std::function<void(std::string&)> m_Damage;
        Result                            m_Expect;
    };
    // With seven entries the hash table covers bytes 48 to 496 and the entry table takes 112 more.
    // The large values need 64-bit checks: 0x10000000 entries of 16 bytes come to 0 in 32 bits,
    // and 0xFFFFFFF0 + 448 comes to 432, which would look in range. Three bytes cannot even hold
    // the version, so that case is an I/O error and not a version mismatch. A hash length of 65
    // exceeds the 64-byte slot.
    const Case cases[] = {
        {"version 5", [](std::string& i) { SetBE32(i, 0, 5); }, RESULT_VERSION_MISMATCH},
        {"version 0", [](std::string& i) { SetBE32(i, 0, 0); }, RESULT_VERSION_MISMATCH},
        {"3 bytes", [](std::string& i) { i.resize(3); }, RESULT_IO_ERROR},
        {"header cut", [](std::string& i) { i.resize(40); }, RESULT_IO_ERROR},
        {"entry table cut", [](std::string& i) { i.resize(i.size() - 1); }, RESULT_IO_ERROR},
        {"one entry more", [](std::string& i) { SetBE32(i, 16, BE32(i, 16) + 1); }, RESULT_IO_ERROR},
        {"huge count", [](std::string& i) { SetBE32(i, 16, 0x10000000); }, RESULT_IO_ERROR},
        {"hash table past end", [](std::string& i) { SetBE32(i, 24, (uint32_t)i.size()); }, RESULT_IO_ERROR},
        {"entry table past end", [](std::string& i) { SetBE32(i, 20, (uint32_t)i.size() - 8); }, RESULT_IO_ERROR},
        {"offset wraps", [](std::string& i) { SetBE32(i, 24, 0xFFFFFFF0u); }, RESULT_IO_ERROR},
        {"hash length 65", [](std::string& i) { SetBE32(i, 28, 65); }, RESULT_IO_ERROR},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        // A fresh copy for each case, so the damage does not add up.
        std::string index = *s_Index;
        c.m_Damage(index);
        Result r = RESULT_OK;
        // Refusal leaves a null handle, so there is nothing to delete. Both builders must give the
        // same result code.
        EXPECT_EQ(0, Wrap(index, *s_Data, &r));
        EXPECT_EQ(c.m_Expect, r);
        EXPECT_EQ(0, LoadFile(index, *s_Data, &r));
        EXPECT_EQ(c.m_Expect, r);
    }
}

// An entry whose stored bytes would lie outside the data, or that claims a size its stored bytes cannot
// decode to, is refused before anything is read or allocated.
TEST_F(ArchiveTest, RefusesEntryOutsideData)
{
    struct Case
    {
        const char* m_Name;
        const char* m_Path;
        size_t      m_Field; // byte offset inside the entry
        uint32_t    m_Value;
    };
    uint32_t data_size = (uint32_t)s_Data->size();
    // Fields are the offset at byte 0, the size at 4 and the compressed size at 8 of a 16-byte
    // entry. For a stored entry the size is also the number of bytes in the data file. The
    // wrapping offset plus 1000 bytes gives 744 in 32 bits, which a 32-bit sum would take for a
    // valid end. LZ4 expands by at most about 255 to 1, so a few stored bytes cannot yield
    // 0x7FFFFFFF.
    const Case cases[] = {
        {"offset past end", "/plain/random.goc", 0, data_size},
        {"offset wraps", "/plain/random.goc", 0, 0xFFFFFF00u},
        {"stored size past end", "/plain/random.goc", 4, data_size + 1},
        {"compressed size past end", "/plain/text2.goc", 8, data_size + 1},
        {"more than LZ4 can expand", "/plain/text2.goc", 4, 0x7FFFFFFFu},
        {"encrypted compressed size past end", "/secret/text.goc", 8, data_size},
        {"encrypted size past end", "/secret/random.goc", 4, 0xFFFFFFFEu},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_Name);
        std::string index = *s_Index;
        SetBE32(index, EntryPosition(index, s_Contents->at(c.m_Path)) + c.m_Field, c.m_Value);
        for (bool file : {false, true})
        {
            HArchiveIndexContainer archive = file ? LoadFile(index, *s_Data) : Wrap(index, *s_Data);
            // The header is intact, so the archive still mounts; a bad entry is refused only when
            // it is checked or read.
            ASSERT_TRUE(archive);
            std::string digest = Sha1(s_Contents->at(c.m_Path));
            EntryData entry;
            // The lookup succeeds because it goes by digest, which the damage does not touch.
            ASSERT_EQ(RESULT_OK, FindEntryInArchive(archive, (const uint8_t*)digest.data(), 20, &entry));
            EXPECT_EQ(RESULT_IO_ERROR, CheckEntry(archive, &entry));
            // Far smaller than any size claimed above, so a read that went ahead would overrun it
            // and be noticed.
            uint8_t small[16];
            EXPECT_EQ(RESULT_IO_ERROR, ReadEntryFromArchive(archive, (const uint8_t*)digest.data(), 20, &entry, small));
            Delete(archive);
        }
    }
}

TEST_F(ArchiveTest, BrokenLZ4DataIsRefused)
{
    const std::string& content = s_Contents->at("/plain/text2.goc");
    size_t position = EntryPosition(*s_Index, content);
    struct Case
    {
        const char* m_Name;
        bool        m_DamageData; // else the entry's size
    };
    // One case breaks the compressed bytes, the other leaves them whole but declares 4999 bytes
    // for content that decodes to 5000.
    for (const Case& c : {Case{"flipped token", true}, Case{"size too small", false}})
    {
        SCOPED_TRACE(c.m_Name);
        std::string index = *s_Index;
        std::string data = *s_Data;
        // The entry's offset field leads to the first stored byte, which is the first LZ4 token.
        // Its upper four bits give the number of literals, so the flip turns a token of 0x1F, one
        // literal, into 0xEF, fourteen.
        if (c.m_DamageData)
            data[BE32(index, position)] ^= 0xF0;
        else
            SetBE32(index, position + 4, (uint32_t)content.size() - 1);
        HArchiveIndexContainer archive = Wrap(index, data);
        std::string read;
        // Both causes give the same code, since a failed decode is not told apart from a buffer
        // that is too small.
        EXPECT_EQ(RESULT_OUTBUFFER_TOO_SMALL, ReadContent(archive, content, &read));
        Delete(archive);
    }
}

TEST_F(ArchiveTest, UncompressedEntryIsCopiedAndDeciphered)
{
    HArchiveIndexContainer archive = Wrap(*s_Index, *s_Data);
    for (const char* path : {"/plain/random.goc", "/secret/random.goc"})
    {
        SCOPED_TRACE(path);
        const std::string& content = s_Contents->at(path);
        std::string digest = Sha1(content);
        EntryData entry;
        ASSERT_EQ(RESULT_OK, FindEntryInArchive(archive, (const uint8_t*)digest.data(), 20, &entry));
        // This marker in the compressed size field means the bytes are stored as they are, and
        // m_ResourceSize is then both the stored and the final length.
        EXPECT_EQ(UNCOMPRESSED, entry.m_ResourceCompressedSize);
        EXPECT_EQ(content.size(), entry.m_ResourceSize);
        // Bytes past the entry's size are not written.
        std::vector<uint8_t> buffer(content.size() + 8, 0xCD);
        // The 777 bytes of /secret/random.goc are 97 cipher blocks of 8 and one byte more.
        // Deciphering in whole blocks would write 7 bytes too many, into the 0xCD padding.
        ASSERT_EQ(RESULT_OK, ReadEntryFromArchive(archive, (const uint8_t*)digest.data(), 20, &entry, buffer.data()));
        EXPECT_EQ(content, std::string((const char*)buffer.data(), content.size()));
        EXPECT_EQ(0xCD, buffer[content.size()]);
    }
    Delete(archive);
}

// A compressed entry is decoded straight from memory; a temporary block of its stored size is taken only
// when its bytes must be read from a file or deciphered first.
TEST_F(ArchiveTest, TemporaryBlockOnlyWhenNeeded)
{
    struct Case { const char* m_Path; bool m_File; uint64_t m_Allocations; };
    // Stored entries need no temporary block even when enciphered, because they go straight into
    // the caller's buffer and are deciphered there.
    const Case cases[] = {
        {"/plain/text2.goc", false, 0},
        {"/plain/text2.goc", true, 1},
        {"/secret/text.goc", false, 1},
        {"/plain/random.goc", false, 0},
        {"/secret/random.goc", false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.m_Path) + (c.m_File ? " through the file" : " in memory"));
        HArchiveIndexContainer archive = c.m_File ? LoadFile(*s_Index, *s_Data) : Wrap(*s_Index, *s_Data);
        const std::string& content = s_Contents->at(c.m_Path);
        std::string digest = Sha1(content);
        EntryData entry;
        ASSERT_EQ(RESULT_OK, FindEntryInArchive(archive, (const uint8_t*)digest.data(), 20, &entry));
        std::vector<uint8_t> buffer(entry.m_ResourceSize);
        // A first read lets the C library set up the data file's stream buffer.
        ASSERT_EQ(RESULT_OK, ReadEntryFromArchive(archive, (const uint8_t*)digest.data(), 20, &entry, buffer.data()));
        // The digest and the output buffer were made earlier, so the difference covers the second
        // read alone.
        uint64_t before = zvTestAllocations();
        ASSERT_EQ(RESULT_OK, ReadEntryFromArchive(archive, (const uint8_t*)digest.data(), 20, &entry, buffer.data()));
        EXPECT_EQ(c.m_Allocations, zvTestAllocations() - before);
        EXPECT_EQ(content, std::string(buffer.begin(), buffer.end()));
        Delete(archive);
    }
}

TEST_F(ArchiveTest, ChainIsSearchedInOrder)
{
    std::string index = *s_Index;
    std::string data = *s_Data;
    HArchiveIndexContainer second = Wrap(index, data);
    // Moved out of the fixture because the next Wrap would free them while second still needs
    // them. As locals they last until the end of the test, after second is deleted.
    std::unique_ptr<Block> second_index = std::move(m_IndexBlock);
    std::unique_ptr<Block> second_data = std::move(m_DataBlock);

    // The first archive holds one entry only.
    bundle_test::TempDir in;
    // The same bytes as /plain/random.goc under another path. Lookup goes by content, so this
    // entry is in both archives and shows which one is asked first.
    bundle_test::WriteFile(in / "in/only.goc", s_Contents->at("/plain/random.goc"));
    ASSERT_EQ(0, bundle_test::RunBundler(in / "in", in / "out", ""));
    HArchiveIndexContainer first = Wrap(bundle_test::ReadFile(in / "out/game.arci"), bundle_test::ReadFile(in / "out/game.arcd"));
    // Links the two by hand: a search starting at first goes on to second when first has no match.
    first->m_Next = second;

    struct Case { const char* m_Path; HArchiveIndexContainer m_Expect; };
    // The first content is in both archives and must come from first; the second is only in
    // second, so the search has to move on.
    for (const Case& c : {Case{"/plain/random.goc", first}, Case{"/plain/text.goc", second}})
    {
        SCOPED_TRACE(c.m_Path);
        std::string digest = Sha1(s_Contents->at(c.m_Path));
        HArchiveIndexContainer found = 0;
        EntryData entry;
        ASSERT_EQ(RESULT_OK, FindEntry(first, (const uint8_t*)digest.data(), 20, &found, &entry));
        EXPECT_EQ(c.m_Expect, found);
        std::string read;
        EXPECT_EQ(RESULT_OK, ReadContent(first, s_Contents->at(c.m_Path), &read));
        EXPECT_EQ(s_Contents->at(c.m_Path), read);
    }
    std::string digest = Sha1("absent");
    // The output pointers may be null when only the result matters.
    EXPECT_EQ(RESULT_NOT_FOUND, FindEntry(first, (const uint8_t*)digest.data(), 20, 0, 0));
    Delete(first);
    Delete(second);
}

TEST_F(ArchiveTest, DebugDumpAndOrderCheck)
{
    // Created before the dump so that it captures the dump's lines.
    LogCapture log;
    HArchiveIndexContainer archive = Wrap(*s_Index, *s_Data);
    DebugArchiveIndex(archive);
    std::vector<bundle_test::IndexEntry> entries = bundle_test::ParseIndex(*s_Index);
    EXPECT_TRUE(log.Contains("HArchiveIndexContainer: "));
    EXPECT_TRUE(log.Contains("no path"));
    int entry_lines = 0;
    for (const std::string& line : log.Lines())
        entry_lines += line.find("INFO:RESOURCE: Entry: ") == 0;
    EXPECT_EQ((int)entries.size(), entry_lines);
    EXPECT_TRUE(log.Contains("  0: '")) << "entries numbered from 0 in a field of 3";
    Delete(archive);

    // Two slots out of order: the first smaller slot is reported.
    std::string index = *s_Index;
    std::string slot0 = index.substr(48, 64);
    // Slot 2 starts at 48 + 2 * 64 = 176. Swapping slots 0 and 2 is certain to break the order:
    // only one pair of digests is equal, so three neighbouring slots cannot all be the same.
    index.replace(48, 64, index.substr(48 + 64 * 2, 64));
    index.replace(48 + 64 * 2, 64, slot0);
    // Drops the earlier lines, so the message looked for below can only come from this second
    // archive.
    log.Clear();
    archive = Wrap(index, *s_Data);
    // Slot 0 has no slot before it to be compared with, so a reported slot is above 0 and 0 is
    // free to mean that all is in order.
    EXPECT_GT(VerifyArchiveIndex(archive), 0);
    EXPECT_TRUE(log.Contains("is not smaller than"));
    Delete(archive);

    // The cipher key is a build setting that no line ever shows.
    for (const std::string& line : log.Lines())
        EXPECT_EQ(std::string::npos, line.find(KEY));
}

TEST_F(ArchiveTest, CipherIsXTeaCounterModeWithTheBuildKey)
{
    // XTEA takes a 128-bit key, which is 16 bytes.
    EXPECT_EQ(16u, strlen(KEY));
    // RunBundler hands the same setting to the bundler; with two different keys the /secret/
    // entries could not be read back.
    EXPECT_STREQ(ZV_ARCHIVE_KEY, KEY);
    // 43 bytes, five cipher blocks of 8 and 3 bytes over, so the partial last block is covered
    // too.
    std::string text = "some bytes that are not a multiple of eight";
    std::vector<uint8_t> buffer(text.begin(), text.end());
    zvCrypt::Encrypt(zvCrypt::ALGORITHM_XTEA, buffer.data(), (uint32_t)buffer.size(), (const uint8_t*)KEY, 16);
    // Without this check the round trip would also pass if both directions did nothing.
    EXPECT_NE(text, std::string(buffer.begin(), buffer.end()));
    ASSERT_EQ(RESULT_OK, DecryptBuffer(buffer.data(), (uint32_t)buffer.size()));
    EXPECT_EQ(text, std::string(buffer.begin(), buffer.end()));
}

TEST_F(ArchiveTest, Misuse)
{
    uint8_t digest[20] = {0};
    uint8_t buffer[16];
    // Each case pairs a call with the condition its assertion must report. The text follows the
    // source, so renaming one of those parameters means changing it here as well.
    const zvMisuseCase cases[] = {
        {"null chain", [&] { FindEntry(0, digest, 20, 0, 0); }, "archive != 0"},
        {"same buffer", [&] { DecompressBuffer(buffer, 8, buffer, 8); }, "compressed_buf != buffer"},
    };
    zvExpectMisuse(cases);
}
