// The index rewrite of live update: resources inserted into a live update archive (an index block over
// a data file that grows), checked against an independent reader of the written index file
// (read_index.py) and read back through the archive reader.
#include <stdint.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bundle_test_util.h"
#include "resource/mount/mount.h"
#include "resource/resource_archive.h"
#include "zvlib/crypt.h"
#include "zvlib/endian.h"
#include "zvlib/lz4.h"
#include "zvlib/test/log_capture.h"
#include "zvsdk/zvlib/dstrings.h"
#include "zvsdk/zvlib/log.h"

using namespace zvResourceArchive;
using bundle_test::Sha1;

namespace
{
    // Iterates as unsigned char, because a negative char shifted right would index before DIGITS.
    // Byte 0xC6 gives "c6". The digits are lower case because the result is compared as text with
    // the lines printed by the index reader.
    std::string Hex(const std::string& bytes)
    {
        static const char DIGITS[] = "0123456789abcdef";
        std::string out;
        for (unsigned char c : bytes)
        {
            out += DIGITS[c >> 4];
            out += DIGITS[c & 15];
        }
        return out;
    }

    // A downloaded resource: the 16-byte header and the stored payload.
    struct Download
    {
        std::string m_Content; // as the game reads it
        std::string m_Bytes;   // header and payload
        std::string m_Digest;  // of the payload
        bool        m_Compressed;
        // Holds the compressed and encrypted bits alone. The live update bit is absent here, so
        // tests that look at the stored entry have to OR it in.
        uint8_t     m_Flags;
    };

    // Compression comes before encryption, and the digest is taken last, over the payload exactly
    // as it will be stored, without the header. The same content therefore gets a different digest
    // for each combination of options. With encrypt set the payload must not be empty, since its
    // first byte is addressed.
    Download MakeDownload(const std::string& content, bool compress, bool encrypt)
    {
        std::string payload = content;
        uint8_t flags = 0;
        if (compress)
        {
            int max_size = 0;
            zvLZ4::MaxCompressedSize((int)content.size(), &max_size);
            std::vector<char> packed((size_t)max_size);
            int packed_size = 0;
            EXPECT_EQ(zvLZ4::RESULT_OK, zvLZ4::CompressBuffer(content.data(), (uint32_t)content.size(), packed.data(), &packed_size));
            payload.assign(packed.data(), (size_t)packed_size);
            flags |= ENTRY_FLAG_COMPRESSED;
        }
        if (encrypt)
        {
            zvCrypt::Encrypt(zvCrypt::ALGORITHM_XTEA, (uint8_t*)&payload[0], (uint32_t)payload.size(),
                             (const uint8_t*)KEY, (uint32_t)strlen(KEY));
            flags |= ENTRY_FLAG_ENCRYPTED;
        }
        // Bytes 0 to 3 hold the size of the original content in big-endian order, whatever
        // compression did to the payload, byte 4 holds the flags and the rest stays zero.
        std::string header(LIVEUPDATE_RESOURCE_HEADER_SIZE, 0);
        bundle_test::SetBE32(header, 0, (uint32_t)content.size());
        header[4] = (char)flags;
        return Download{content, header + payload, Sha1(payload), compress, flags};
    }

    // A live update archive: an index block over a data file opened for appending, read either through
    // the file or through a mapping that each append renews.
    struct LiveArchive
    {
        LiveArchive(const bundle_test::TempDir& dir, bool mapped)
        : m_DataPath(dir / "liveupdate.arcd")
        , m_IndexPath(dir / "liveupdate.arci.tmp")
        , m_Archive(0)
        {
            // A mapping needs a file that is not empty: the mapped variant starts with 4 bytes nobody uses.
            bundle_test::WriteFile(m_DataPath, mapped ? std::string("ZV\0\0", 4) : std::string());
            // An empty index is a header with no tables, so the hash and entry offsets both point
            // just past it. calloc leaves the entry count and all fields not set below at zero.
            // Multi-byte fields are stored in network order.
            ArchiveIndex* index = (ArchiveIndex*)calloc(1, INDEX_HEADER_SIZE);
            index->m_Version = zvEndian::ToNetwork(VERSION);
            index->m_EntryDataOffset = zvEndian::ToNetwork(INDEX_HEADER_SIZE);
            index->m_HashOffset = zvEndian::ToNetwork(INDEX_HEADER_SIZE);
            index->m_HashLength = zvEndian::ToNetwork(20u);
            void* map = 0;
            uint32_t map_size = 0;
            // Without a mapping, map and map_size stay zero and the archive is wrapped with no
            // resource data, so reads depend on the file handle set below.
            if (mapped)
            {
                EXPECT_EQ(zvResource::RESULT_OK, zvResource::MapFile(m_DataPath.c_str(), map, map_size));
            }
            EXPECT_EQ(RESULT_OK, WrapArchiveBuffer(index, INDEX_HEADER_SIZE, true, map, map_size, mapped, &m_Archive));
            // From here the container owns the block.
            SetNewArchiveIndex(m_Archive, index, true);
            SetDefaultReader(m_Archive);
            ArchiveFileIndex* afi = m_Archive->m_ArchiveFileIndex;
            // "r+b" opens for reading and writing without truncating, so the 4 leading bytes of
            // the mapped variant survive. The mode does not create a file, which is why the data
            // file is written first.
            afi->m_FileResourceData = fopen(m_DataPath.c_str(), "r+b");
            zvStrlCpy(afi->m_Path, m_DataPath.c_str(), sizeof(afi->m_Path));
        }

        // The mapping is taken from the archive, not remembered from the constructor, because an
        // append replaces it and the first address would be stale. This has to happen before
        // Delete, as the address and size are reached through m_Archive.
        ~LiveArchive()
        {
            ArchiveFileIndex* afi = m_Archive->m_ArchiveFileIndex;
            if (afi->m_IsMemMapped)
            {
                void* map = afi->m_ResourceData;
                zvResource::UnmapFile(map, afi->m_ResourceSize);
            }
            Delete(m_Archive);
        }

        // Writes a new index that includes the download and installs it only on success. On
        // failure the archive keeps its current index, and the output pointer must still be null,
        // so there is nothing to release. The result is returned unchecked so that tests can also
        // provoke errors.
        Result Insert(const Download& d)
        {
            LiveUpdateResource resource((const uint8_t*)d.m_Bytes.data(), d.m_Bytes.size());
            ArchiveIndex* index = 0;
            Result r = NewArchiveIndexWithResource(m_Archive, m_IndexPath.c_str(), (const uint8_t*)d.m_Digest.data(), 20,
                                                   &resource, "unused", index);
            if (r == RESULT_OK)
                SetNewArchiveIndex(m_Archive, index, true);
            else
                EXPECT_EQ(0, index);
            return r;
        }

        // The buffer is sized from m_ResourceSize, which for a compressed entry is the size of the
        // original content, so the returned string can be compared directly with m_Content.
        std::string Read(const Download& d)
        {
            HArchiveIndexContainer found = 0;
            EntryData entry;
            EXPECT_EQ(RESULT_OK, FindEntry(m_Archive, (const uint8_t*)d.m_Digest.data(), 20, &found, &entry));
            std::vector<uint8_t> buffer(entry.m_ResourceSize);
            EXPECT_EQ(RESULT_OK, zvResourceArchive::Read(found, (const uint8_t*)d.m_Digest.data(), 20, &entry, buffer.data()));
            return std::string(buffer.begin(), buffer.end());
        }

        std::string m_DataPath;
        // Passed along anew at each Insert, so a test may point it elsewhere between two
        // insertions.
        std::string m_IndexPath;
        HArchiveIndexContainer m_Archive;
    };

    // Returns the reader's output split into lines: a summary first, then one line per entry in
    // index order. A failing exit status is reported together with the output.
    std::vector<std::string> ReadIndexWithPython(const std::string& path)
    {
        std::string output;
        EXPECT_EQ(0, bundle_test::Run({ZV_PYTHON, ZV_INDEX_READER, path}, {}, &output)) << output;
        std::vector<std::string> lines;
        std::istringstream in(output);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // Fills with one character and overwrites every seventh byte from a generator driven by the
    // seed. The runs of six equal bytes leave something to compress, while different seeds give
    // different digests. The result is the same on each run: seed 1 makes the first byte 0xC6.
    // Zero bytes can occur, so the length must come from the string, not from a terminator.
    std::string ContentOf(char c, size_t n, uint32_t seed)
    {
        std::string s(n, c);
        for (size_t i = 0; i < n; i += 7)
        {
            seed = seed * 1103515245u + 12345u;
            s[i] = (char)(seed >> 16);
        }
        return s;
    }
}

// The parameter selects how the data file is read: true through a mapping, false through the file
// handle.
class ArchiveRewriteTest : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override { zvLib::SetDebugMode(true); }
    bundle_test::TempDir m_Dir;
};

TEST_P(ArchiveRewriteTest, InsertIntoEmptyIndex)
{
    LiveArchive live(m_Dir, GetParam());
    Download d = MakeDownload(ContentOf('x', 300, 1), false, false);
    ASSERT_EQ(RESULT_OK, live.Insert(d));

    std::string file = bundle_test::ReadFile(live.m_IndexPath);
    // 48 bytes of header, one 64-byte hash slot and one 16-byte entry make 128. The entry table
    // therefore starts at 48 + 64 = 112.
    ASSERT_EQ(128u, file.size());
    EXPECT_EQ(1u, bundle_test::BE32(file, 16));
    EXPECT_EQ(112u, bundle_test::BE32(file, 20));
    EXPECT_EQ(48u, bundle_test::BE32(file, 24));
    EXPECT_EQ(d.m_Digest, file.substr(48, 20));
    // A digest of 20 bytes leaves 44 bytes of its 64-byte slot, which must be zero.
    EXPECT_EQ(std::string(44, 0), file.substr(68, 44));
    // The mapped variant's data file already holds 4 bytes, so its first payload lands at offset
    // 4.
    uint32_t offset = GetParam() ? 4 : 0;
    EXPECT_EQ(offset, bundle_test::BE32(file, 112));
    EXPECT_EQ(300u, bundle_test::BE32(file, 116));
    EXPECT_EQ(UNCOMPRESSED, bundle_test::BE32(file, 120));
    EXPECT_EQ((uint32_t)ENTRY_FLAG_LIVEUPDATE_DATA, bundle_test::BE32(file, 124));
    EXPECT_EQ(d.m_Content, live.Read(d));
}

// Digests inserted in an order that puts them at the front, the back and in between; the written index
// is read by an independent parser and every entry reads back as its content.
TEST_P(ArchiveRewriteTest, InsertKeepsOrderAndAppendsData)
{
    LiveArchive live(m_Dir, GetParam());
    std::vector<Download> downloads;
    // The two remainders cover all four combinations: 0, 3 and 6 are plain, 9 is only encrypted, 1
    // and 5 are both compressed and encrypted, and the others are only compressed. Sizes run from
    // 200 to 750 bytes.
    for (int i = 0; i < 12; ++i)
        downloads.push_back(MakeDownload(ContentOf((char)('a' + i), 200 + 50 * i, i), i % 3 != 0, i % 4 == 1));

    // A model of the index: std::string compares bytes as unsigned values, giving the order
    // expected of the stored digests.
    std::vector<std::string> sorted;
    uint32_t data_end = GetParam() ? 4 : 0;
    std::vector<uint32_t> offsets;
    int at_front = 0, at_back = 0, between = 0;
    for (const Download& d : downloads)
    {
        auto at = std::lower_bound(sorted.begin(), sorted.end(), d.m_Digest);
        int expect = (int)(at - sorted.begin());
        // In an empty list front and back are the same position, so the first insertion is not
        // counted.
        if (!sorted.empty())
        {
            at_front += expect == 0;
            at_back += expect == (int)sorted.size();
            between += expect > 0 && expect < (int)sorted.size();
        }
        int index = -1;
        // Has to be asked before Insert, while the digest is still absent.
        ASSERT_EQ(RESULT_OK, GetInsertionIndex(live.m_Archive, (const uint8_t*)d.m_Digest.data(), &index));
        EXPECT_EQ(expect, index);
        sorted.insert(at, d.m_Digest);
        ASSERT_EQ(RESULT_OK, live.Insert(d));
        // The payload starts where the file ended before this insertion, and the download header
        // is not stored. Download 0 is 200 plain bytes, so in the mapped variant it sits at 4 and
        // download 1 starts at 204.
        offsets.push_back(data_end);
        data_end += (uint32_t)d.m_Bytes.size() - LIVEUPDATE_RESOURCE_HEADER_SIZE;
    }
    EXPECT_EQ(0, VerifyArchiveIndex(live.m_Archive));
    // The digests decide the positions, so these guard against a change of the contents that would
    // leave one of the three cases untested.
    EXPECT_GT(at_front, 0);
    EXPECT_GT(at_back, 0);
    EXPECT_GT(between, 0);

    std::vector<std::string> lines = ReadIndexWithPython(live.m_IndexPath);
    ASSERT_EQ(downloads.size() + 1, lines.size());
    EXPECT_EQ("version 4 count 12 hash_length 20", lines[0]);
    for (size_t k = 0; k < downloads.size(); ++k)
    {
        const Download& d = downloads[k];
        size_t slot = (size_t)(std::lower_bound(sorted.begin(), sorted.end(), d.m_Digest) - sorted.begin());
        uint32_t payload = (uint32_t)d.m_Bytes.size() - LIVEUPDATE_RESOURCE_HEADER_SIZE;
        char expect[256];
        // Columns are digest, offset, original size, compressed size and flags. Without
        // compression the payload length is the original size, encrypted or not, and the
        // compressed size is printed as "-".
        zvSnPrintf(expect, sizeof(expect), "%s %u %u %s %u", Hex(d.m_Digest).c_str(), offsets[k],
                   d.m_Compressed ? (uint32_t)d.m_Content.size() : payload,
                   d.m_Compressed ? std::to_string(payload).c_str() : "-", (unsigned)(d.m_Flags | ENTRY_FLAG_LIVEUPDATE_DATA));
        EXPECT_EQ(expect, lines[slot + 1]) << "download " << k;
        EXPECT_EQ(d.m_Content, live.Read(d)) << "download " << k;
    }
    struct stat st;
    ASSERT_EQ(0, stat(live.m_DataPath.c_str(), &st));
    // Equality shows that payloads lie back to back, with no padding and no stored headers.
    EXPECT_EQ(data_end, (uint32_t)st.st_size);
}

TEST_P(ArchiveRewriteTest, DigestAlreadyStoredIsRefused)
{
    LiveArchive live(m_Dir, GetParam());
    Download d = MakeDownload(ContentOf('q', 500, 9), true, false);
    ASSERT_EQ(RESULT_OK, live.Insert(d));
    struct stat before;
    ASSERT_EQ(0, stat(live.m_DataPath.c_str(), &before));

    LogCapture log;
    EXPECT_EQ(RESULT_ALREADY_STORED, live.Insert(d));
    EXPECT_TRUE(log.Contains("Could not calculate valid resource insertion index, resource probably already stored in index. Result: -5"));
    struct stat after;
    ASSERT_EQ(0, stat(live.m_DataPath.c_str(), &after));
    // An unchanged size shows that the refusal comes before any payload is appended.
    EXPECT_EQ(before.st_size, after.st_size);
    EXPECT_EQ(1u, GetEntryCount(live.m_Archive));
}

TEST_P(ArchiveRewriteTest, UnwritableTemporaryIndexLeavesTheIndexAlone)
{
    LiveArchive live(m_Dir, GetParam());
    ASSERT_EQ(RESULT_OK, live.Insert(MakeDownload("first", false, false)));
    // The directory "missing" does not exist, so the index file cannot be created there.
    live.m_IndexPath = m_Dir / "missing/liveupdate.arci.tmp";
    LogCapture log;
    EXPECT_EQ(RESULT_IO_ERROR, live.Insert(MakeDownload("second", false, false)));
    EXPECT_TRUE(log.Contains("Failed to create liveupdate index file: " + live.m_IndexPath));
    EXPECT_EQ(1u, GetEntryCount(live.m_Archive));
}

INSTANTIATE_TEST_SUITE_P(DataFile, ArchiveRewriteTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Mapped" : "ThroughFile"; });

// An entry given as is, without a payload, lands at its position unchanged.
TEST(ArchiveRewrite, ShiftAndInsertGivenEntry)
{
    // A header written by hand: version at 0, entry offset at 20, hash offset at 24 and hash
    // length at 28. The entry count at 16 stays zero.
    std::string index(48, 0);
    bundle_test::SetBE32(index, 0, VERSION);
    bundle_test::SetBE32(index, 20, 48);
    bundle_test::SetBE32(index, 24, 48);
    bundle_test::SetBE32(index, 28, 20);
    HArchiveIndexContainer archive = 0;
    ASSERT_EQ(RESULT_OK, WrapArchiveBuffer(index.data(), 48, true, 0, 0, true, &archive));

    ArchiveIndex* copy = 0;
    // Room for both entries is reserved at once, so the entry table already starts behind two hash
    // slots, at 48 + 128 = 176, before anything is inserted.
    NewArchiveIndexFromCopy(copy, archive, 2);
    ASSERT_TRUE(copy);
    EXPECT_EQ(48u + 64u * 2, GetEntryDataOffset(copy));
    uint8_t high[20];
    uint8_t low[20];
    memset(high, 0xEE, sizeof(high));
    memset(low, 0x11, sizeof(low));
    // The fields are in network order because the entry is stored as given. The lookup below
    // returns 7 and 8 in host order.
    EntryData given = {zvEndian::ToNetwork(7u), zvEndian::ToNetwork(8u), zvEndian::ToNetwork(UNCOMPRESSED),
                       zvEndian::ToNetwork(0u)};
    ASSERT_EQ(RESULT_OK, ShiftAndInsert(archive, copy, high, 20, 0, 0, &given));
    // The lower digest goes in second and belongs in front, which forces the first digest and its
    // entry to move up one slot.
    ASSERT_EQ(RESULT_OK, ShiftAndInsert(archive, copy, low, 20, 0, 0, &given));
    SetNewArchiveIndex(archive, copy, true);
    EXPECT_EQ(2u, GetEntryCount(archive));
    EXPECT_EQ(0, VerifyArchiveIndex(archive));
    EntryData entry;
    ASSERT_EQ(RESULT_OK, FindEntryInArchive(archive, high, 20, &entry));
    EXPECT_EQ(7u, entry.m_ResourceDataOffset);
    EXPECT_EQ(8u, entry.m_ResourceSize);
    Delete(archive);
}
