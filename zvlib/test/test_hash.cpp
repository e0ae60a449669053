/*
 * Checks the 32-bit and 64-bit hashes and the optional reverse lookup that leads from a hash back
 * to its text. Hashing in one call, in pieces or through a cloned state has to give the same value
 * for the same bytes. A state is initialised, updated, and then ended by Final or Release, which
 * also gives back the record slot it may hold. The lookup tables and slots are shared by the whole
 * process through zvHashContainer(), so the tests that use them switch the lookup on and off
 * around themselves.
 */
#include "zvsdk/zvlib/hash.h"

#include <string.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "zvlib/hash_private.h"

struct Vector64
{
    const char* m_Text;
    uint64_t    m_Hash;
};

// Literal values pin the algorithm itself; comparing the functions only with one another would
// miss a change that affects them all alike.
static const Vector64 kVectors64[] = {
    { "", 0 }, // the empty text hashes to the "no hash" value
    { "hide_app", 0xd2019de674be78f9ULL },
    { "enable", 0x562e50b02e126884ULL },
    { "abc", 0xa6a0c9c608477507ULL },
};

struct Vector32
{
    const char* m_Text;
    uint32_t    m_Hash;
};

// The colliding pair is used again by FirstTextOfACollisionStays, which needs two texts with one
// hash.
static const Vector32 kVectors32[] = {
    { "", 0 },
    { "abc", 0x11589f67 },
    { "name_57691", 0x372e5588 },  // these two collide
    { "name_107411", 0x372e5588 },
};

TEST(Hash, Vectors)
{
    for (const Vector64& v : kVectors64)
    {
        SCOPED_TRACE(v.m_Text);
        // Three routes to one value: the String form finds the length itself, while the Buffer
        // forms are told it.
        EXPECT_EQ(v.m_Hash, zvHashString64(v.m_Text));
        EXPECT_EQ(v.m_Hash, zvHashBuffer64(v.m_Text, (uint32_t)strlen(v.m_Text)));
        EXPECT_EQ(v.m_Hash, zvHashBufferNoReverse64(v.m_Text, (uint32_t)strlen(v.m_Text)));
    }
    for (const Vector32& v : kVectors32)
    {
        SCOPED_TRACE(v.m_Text);
        EXPECT_EQ(v.m_Hash, zvHashString32(v.m_Text));
        EXPECT_EQ(v.m_Hash, zvHashBuffer32(v.m_Text, (uint32_t)strlen(v.m_Text)));
        EXPECT_EQ(v.m_Hash, zvHashBufferNoReverse32(v.m_Text, (uint32_t)strlen(v.m_Text)));
    }
}

TEST(Hash, BuffersMayHoldNulAndNeedNoAlignment)
{
    // The buffer length decides what is hashed: all 4 bytes must differ from "a", while the first
    // byte alone must equal it.
    const char with_nul[] = { 'a', 0, 'b', 'c' };
    EXPECT_NE(zvHashString64("a"), zvHashBuffer64(with_nul, 4));
    EXPECT_EQ(zvHashString64("a"), zvHashBuffer64(with_nul, 1));
    EXPECT_EQ(zvHashString32("a"), zvHashString32(with_nul)); // the String form stops at the NUL

    const char text[] = "an unaligned run of key bytes, long enough for several words";
    const uint32_t len = (uint32_t)strlen(text);
    // The largest offset is 8, so the 16 spare bytes keep the shifted copy inside the vector.
    // Offsets 1 to 8 cover every position within an 8-byte word.
    std::vector<uint8_t> shifted(len + 16);
    for (uint32_t offset = 1; offset < 9; ++offset)
    {
        memcpy(shifted.data() + offset, text, len);
        EXPECT_EQ(zvHashBuffer64(text, len), zvHashBuffer64(shifted.data() + offset, len));
        EXPECT_EQ(zvHashBuffer32(text, len), zvHashBuffer32(shifted.data() + offset, len));
    }
}

// Hashes the pieces one after another without a reverse record. Data and size are passed instead
// of a C string, so NUL bytes inside a piece count.
static uint64_t Incremental64(const std::vector<std::string>& pieces)
{
    HashState64 state;
    zvHashInit64(&state, false);
    for (const std::string& piece : pieces)
        zvHashUpdateBuffer64(&state, piece.data(), (uint32_t)piece.size());
    return zvHashFinal64(&state);
}

static uint32_t Incremental32(const std::vector<std::string>& pieces)
{
    HashState32 state;
    zvHashInit32(&state, false);
    for (const std::string& piece : pieces)
        zvHashUpdateBuffer32(&state, piece.data(), (uint32_t)piece.size());
    return zvHashFinal32(&state);
}

struct SplitCase
{
    std::vector<std::string> m_Pieces;
};

// An update may end in the middle of a word, and the leftover bytes must then be joined with the
// next piece. Empty pieces at the start, in the middle and at the end must change nothing.
static const SplitCase kSplitCases[] = {
    { { "hide", "_app" } },
    { { "h", "i", "d", "e", "_", "a", "p", "p" } },
    { { "", "hide", "", "", "_app", "" } },
    { { "1234567", "89abcdefg" } }, // 7 then 9 bytes: 16 in all
    { { "", "" } },
    { { "abc" } },
};

TEST(Hash, IncrementalSplits)
{
    for (const SplitCase& c : kSplitCases)
    {
        std::string all;
        for (const std::string& piece : c.m_Pieces)
            all += piece;
        SCOPED_TRACE(all);
        EXPECT_EQ(zvHashBufferNoReverse64(all.data(), (uint32_t)all.size()), Incremental64(c.m_Pieces));
        EXPECT_EQ(zvHashBufferNoReverse32(all.data(), (uint32_t)all.size()), Incremental32(c.m_Pieces));
    }
    // Ties the incremental path to the literal for "hide_app"; the loop above only compares two
    // computed values.
    EXPECT_EQ(0xd2019de674be78f9ULL, Incremental64({ "hide", "_app" }));
}

TEST(Hash, RandomSplitsEqualOneShot)
{
    // The fixed seed makes a failing round repeatable.
    std::mt19937 rng(2024);
    for (int round = 0; round < 500; ++round)
    {
        // The length runs from 0 to 299. Length 0 produces no pieces, so Init followed directly by
        // Final must give the hash of the empty text.
        std::string all(rng() % 300, '\0');
        for (char& ch : all)
            ch = (char)rng();
        std::vector<std::string> pieces;
        size_t at = 0;
        while (at < all.size())
        {
            // The minimum keeps the last piece within the text. A draw of 0 leaves the position
            // where it is, and the loop goes on with the next draw.
            size_t n = std::min(all.size() - at, (size_t)(rng() % 20));
            pieces.push_back(all.substr(at, n)); // zero-length pieces included
            at += n;
        }
        ASSERT_EQ(zvHashBufferNoReverse64(all.data(), (uint32_t)all.size()), Incremental64(pieces)) << round;
        ASSERT_EQ(zvHashBufferNoReverse32(all.data(), (uint32_t)all.size()), Incremental32(pieces)) << round;
    }
}

TEST(Hash, FinalLeavesTheValueInTheState)
{
    // After Final the state still shows the hash, and its record index is 0, the value that stands
    // for "no record".
    HashState64 state;
    zvHashInit64(&state, false);
    zvHashUpdateBuffer64(&state, "abc", 3);
    uint64_t value = zvHashFinal64(&state);
    EXPECT_EQ(value, state.m_Hash);
    EXPECT_EQ(0u, state.m_ReverseHashEntryIndex);
}

TEST(Hash, ClonesContinueIndependently)
{
    // The prefix has 13 bytes, which is no multiple of 4 or 8, so a clone has to take over the
    // unfinished tail as well as the hash so far. The prefix is never finalised, which lets each
    // name start from the same point.
    HashState64 prefix;
    zvHashInit64(&prefix, false);
    zvHashUpdateBuffer64(&prefix, "/main/level1/", 13);
    const char* names[] = { "hero", "enemy_with_a_longer_name", "" };
    for (const char* name : names)
    {
        HashState64 clone;
        zvHashClone64(&clone, &prefix, false);
        zvHashUpdateBuffer64(&clone, name, (uint32_t)strlen(name));
        std::string full = std::string("/main/level1/") + name;
        EXPECT_EQ(zvHashString64(full.c_str()), zvHashFinal64(&clone));
    }
    HashState32 prefix32;
    zvHashInit32(&prefix32, false);
    zvHashUpdateBuffer32(&prefix32, "ab", 2);
    HashState32 clone32;
    zvHashClone32(&clone32, &prefix32, false);
    zvHashUpdateBuffer32(&clone32, "c", 1);
    // The known value of "abc", reached from "ab" in the prefix and "c" in the clone.
    EXPECT_EQ(0x11589f67u, zvHashFinal32(&clone32));
    // The prefixes were only cloned from, so Release ends them in place of Final.
    zvHashRelease32(&prefix32);
    zvHashRelease64(&prefix);
}

// --- Reverse lookup ----------------------------------------------------------------------------------

class ReverseHash : public ::testing::Test
{
protected:
    // Switching on before each test and off after it leaves no texts for the next one. Grown table
    // capacities do survive this, which matters to the growth tests below.
    void SetUp() override { zvHashEnableReverseHash(true); }
    void TearDown() override { zvHashEnableReverseHash(false); }

    // Returns "(null)" for an unknown hash, which keeps it apart from a remembered empty text. The
    // odd start value of length exposes a lookup that fails to set it. The strlen check restricts
    // this helper to texts without a NUL inside.
    static std::string Reversed64(uint64_t hash)
    {
        uint32_t length = 0xdead;
        const char* text = (const char*)zvHashReverse64(hash, &length);
        if (!text)
            return "(null)";
        EXPECT_EQ(strlen(text), length);
        return std::string(text, length);
    }

    // Includes the permanently taken slot 0, so 1 means that no state holds a record. Both widths
    // draw from this one pool.
    static uint32_t SlotsInUse() { return zvHashContainer().m_HashStatesSlots.Size(); }
};

TEST_F(ReverseHash, FindsHashedNames)
{
    // Recording is a side effect of hashing; no separate call registers the text.
    uint64_t h = zvHashString64("hide_app");
    uint32_t length = 0;
    const char* text = (const char*)zvHashReverse64(h, &length);
    ASSERT_NE(nullptr, text);
    EXPECT_STREQ("hide_app", text);
    EXPECT_EQ(8u, length);
    EXPECT_STREQ("hide_app", zvHashReverseSafe64(h));
    // The length pointer is optional.
    EXPECT_NE(nullptr, zvHashReverse64(h, nullptr));

    EXPECT_EQ(nullptr, zvHashReverse64(0x1234567812345678ULL, &length));
    EXPECT_STREQ("<unknown>", zvHashReverseSafe64(0x1234567812345678ULL));

    // Bytes with a NUL inside come back whole, with their length.
    const char bytes[] = { 'x', 0, 'y' };
    uint64_t hb = zvHashBuffer64(bytes, 3);
    const char* back = (const char*)zvHashReverse64(hb, &length);
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(3u, length);
    EXPECT_EQ(0, memcmp(bytes, back, 3));
    // The stored copy has a terminator behind its 3 counted bytes, so plain text can be used as a
    // C string.
    EXPECT_EQ(0, back[3]);
}

TEST_F(ReverseHash, OffForgetsAndRecordsNothing)
{
    uint64_t h = zvHashString64("enable");
    ASSERT_EQ("enable", Reversed64(h));
    zvHashEnableReverseHash(false);
    EXPECT_EQ(nullptr, zvHashReverse64(h, nullptr));
    EXPECT_STREQ("<unknown>", zvHashReverseSafe64(h));
    // Hashing goes on as usual while the lookup is off; only the recording stops.
    uint64_t h2 = zvHashString64("hashed while off");
    uint32_t h3 = zvHashString32("hashed while off");
    EXPECT_EQ(nullptr, zvHashReverse64(h2, nullptr));
    zvHashReverseErase64(h2); // nothing to do while off

    // Neither text is hashed again before these lookups, because hashing it now would record it.
    zvHashEnableReverseHash(true);
    EXPECT_EQ("(null)", Reversed64(h));  // switching off forgot it
    EXPECT_EQ("(null)", Reversed64(h2)); // and nothing was recorded while off
    EXPECT_EQ(nullptr, zvHashReverse32(h3, nullptr));
}

TEST_F(ReverseHash, WidthsHaveTheirOwnTables)
{
    uint32_t h32 = zvHashString32("only_32");
    uint64_t h64 = zvHashString64("only_64");
    uint32_t length = 0;
    EXPECT_STREQ("only_32", (const char*)zvHashReverse32(h32, &length));
    EXPECT_EQ(7u, length);
    // The hash to look for is computed with the NoReverse form; the normal one would record the
    // text and spoil the check.
    EXPECT_EQ(nullptr, zvHashReverse64(zvHashBufferNoReverse64("only_32", 7), nullptr));
    EXPECT_EQ(nullptr, zvHashReverse32(zvHashBufferNoReverse32("only_64", 7), nullptr));
    EXPECT_EQ("only_64", Reversed64(h64));
}

TEST_F(ReverseHash, NoReverseNeverRecords)
{
    uint64_t h64 = zvHashBufferNoReverse64("silent", 6);
    uint32_t h32 = zvHashBufferNoReverse32("silent", 6);
    EXPECT_EQ(nullptr, zvHashReverse64(h64, nullptr));
    EXPECT_EQ(nullptr, zvHashReverse32(h32, nullptr));
    // An empty table is a stronger result than the failed lookups, because it rules out an entry
    // under some other key as well.
    EXPECT_EQ(0u, zvHashContainer().m_HashTable64Entries.Size());
}

TEST_F(ReverseHash, FirstTextOfACollisionStays)
{
    // The rest of the test proves nothing unless the two texts really collide, so this is asserted
    // first.
    ASSERT_EQ(zvHashBufferNoReverse32("name_57691", 10), zvHashBufferNoReverse32("name_107411", 11));
    uint32_t h = zvHashString32("name_57691");
    // The hash is already present and its text is kept, so a lookup for "name_107411" also answers
    // "name_57691".
    zvHashString32("name_107411");
    EXPECT_STREQ("name_57691", (const char*)zvHashReverse32(h, nullptr));
}

TEST_F(ReverseHash, EmptyTextIsRemembered)
{
    // Key 0 is an ordinary entry in the lookup table, although 0 also serves as the "no hash"
    // value.
    EXPECT_EQ(0u, zvHashString64(""));
    EXPECT_EQ("", Reversed64(0));
    // Init and Final without any update record the empty text too. The length starts at 7 to show
    // that it is really set to 0.
    HashState32 state;
    zvHashInit32(&state, true);
    EXPECT_EQ(0u, zvHashFinal32(&state));
    uint32_t length = 7;
    EXPECT_STREQ("", (const char*)zvHashReverse32(0, &length));
    EXPECT_EQ(0u, length);
}

TEST_F(ReverseHash, LengthLimitOneShot)
{
    // The limit of 1024 bytes is inclusive: a text of 1024 is remembered and one of 1025 is not.
    std::string at_limit(1024, 'a');
    std::string over_limit(1025, 'b');
    uint64_t h1 = zvHashString64(at_limit.c_str());
    uint64_t h2 = zvHashString64(over_limit.c_str());
    uint32_t h3 = zvHashBuffer32(over_limit.data(), 1025);
    EXPECT_EQ(at_limit, Reversed64(h1));
    EXPECT_EQ("(null)", Reversed64(h2));
    EXPECT_EQ(nullptr, zvHashReverse32(h3, nullptr));
    EXPECT_EQ(zvHashBufferNoReverse64(over_limit.data(), 1025), h2); // still hashed normally
}

// Piece lengths of one incremental text. What counts is their sum, not the size of a single piece.
struct LimitCase
{
    std::vector<uint32_t> m_Pieces;
    bool                  m_Remembered;
};

static const LimitCase kLimitCases[] = {
    { { 1024 }, true },
    { { 1000, 24 }, true },
    { { 512, 0, 512, 0 }, true },
    { { 1025 }, false },
    { { 1000, 25 }, false },      // passes the limit at the second update
    { { 1024, 1 }, false },       // passes it with the last byte
    { { 2000, 0 }, false },
};

TEST_F(ReverseHash, LengthLimitIncremental)
{
    // The letter moves on with each piece and is not reset between cases. Each case therefore has
    // a text of its own, and one remembered earlier cannot answer for a later one.
    char fill = 'c';
    for (const LimitCase& c : kLimitCases)
    {
        std::string all;
        HashState64 state64;
        HashState32 state32;
        zvHashInit64(&state64, true);
        zvHashInit32(&state32, true);
        // One slot for each of the two states, plus slot 0.
        EXPECT_EQ(2u + 1u, SlotsInUse()); // slot 0 is always taken
        for (uint32_t n : c.m_Pieces)
        {
            std::string piece(n, fill++);
            zvHashUpdateBuffer64(&state64, piece.data(), n);
            zvHashUpdateBuffer32(&state32, piece.data(), n);
            all += piece;
        }
        uint64_t h64 = zvHashFinal64(&state64);
        uint32_t h32 = zvHashFinal32(&state32);
        EXPECT_EQ(zvHashBufferNoReverse64(all.data(), (uint32_t)all.size()), h64);
        // A text over the limit is dropped as a whole, not remembered as its first 1024 bytes.
        EXPECT_EQ(c.m_Remembered ? all : "(null)", Reversed64(h64)) << all.size();
        EXPECT_EQ(c.m_Remembered, zvHashReverse32(h32, nullptr) != nullptr);
        EXPECT_EQ(1u, SlotsInUse()); // Final gave the records back
    }
}

TEST_F(ReverseHash, ClonesWithAndWithoutRecords)
{
    HashState64 source;
    zvHashInit64(&source, true);
    zvHashUpdateBuffer64(&source, "path/", 5);

    // The recording clone gets a slot of its own with a copy of "path/", while the silent one
    // keeps index 0.
    HashState64 silent, recording;
    zvHashClone64(&silent, &source, false);
    zvHashClone64(&recording, &source, true);
    EXPECT_EQ(0u, silent.m_ReverseHashEntryIndex);
    EXPECT_NE(0u, recording.m_ReverseHashEntryIndex);
    EXPECT_NE(source.m_ReverseHashEntryIndex, recording.m_ReverseHashEntryIndex);

    // The source is extended after the cloning, so a shared record would mix "clone" and "source"
    // into one text.
    zvHashUpdateBuffer64(&silent, "silent", 6);
    zvHashUpdateBuffer64(&recording, "clone", 5);
    zvHashUpdateBuffer64(&source, "source", 6);
    uint64_t h_silent = zvHashFinal64(&silent);
    uint64_t h_source = zvHashFinal64(&source);
    uint64_t h_recording = zvHashFinal64(&recording);

    EXPECT_EQ(zvHashBufferNoReverse64("path/silent", 11), h_silent);
    EXPECT_EQ("(null)", Reversed64(h_silent));
    EXPECT_EQ("path/source", Reversed64(h_source));
    EXPECT_EQ("path/clone", Reversed64(h_recording));
    EXPECT_EQ(1u, SlotsInUse());

    // A clone of a state that has no record has none either.
    HashState32 plain, copy;
    zvHashInit32(&plain, false);
    // The source never stored its earlier bytes, so a record started here could not hold the full
    // text, even though one is asked for.
    zvHashClone32(&copy, &plain, true);
    EXPECT_EQ(0u, copy.m_ReverseHashEntryIndex);
    zvHashRelease32(&plain);
    zvHashRelease32(&copy);
}

TEST_F(ReverseHash, ReleaseFreesTheRecord)
{
    // Release gives the slot back without putting "abandoned" into the lookup table, which only
    // Final does for an incremental text.
    HashState32 state;
    zvHashInit32(&state, true);
    zvHashUpdateBuffer32(&state, "abandoned", 9);
    EXPECT_EQ(2u, SlotsInUse());
    zvHashRelease32(&state);
    EXPECT_EQ(0u, state.m_ReverseHashEntryIndex);
    EXPECT_EQ(1u, SlotsInUse());
    EXPECT_EQ(nullptr, zvHashReverse32(zvHashBufferNoReverse32("abandoned", 9), nullptr));
}

TEST_F(ReverseHash, Erase)
{
    // The same text is recorded in both widths, to show that erasing it in one leaves the other
    // alone.
    uint64_t h = zvHashString64("instance_id");
    uint32_t h32 = zvHashString32("instance_id");
    zvHashReverseErase64(h);
    EXPECT_EQ(nullptr, zvHashReverse64(h, nullptr));
    EXPECT_NE(nullptr, zvHashReverse32(h32, nullptr)); // the other width keeps its text
    zvHashReverseErase32(h32);
    EXPECT_EQ(nullptr, zvHashReverse32(h32, nullptr));
    zvHashReverseErase64(0x5555); // unknown: nothing happens
    zvHashReverseErase64(h);      // erased twice: nothing happens
    // Hashed again, the text is remembered again.
    zvHashString64("instance_id");
    EXPECT_EQ("instance_id", Reversed64(h));
}

TEST_F(ReverseHash, TablesGrowBy256)
{
    // Needs a process in which this table has not grown yet, since a larger capacity outlasts the
    // switching off between tests. An earlier test that records more than 512 64-bit texts would
    // break the first check.
    ReverseHashContainer& c = zvHashContainer();
    EXPECT_EQ(512u, c.m_HashTable64Entries.Capacity());
    std::vector<uint64_t> hashes;
    char name[32];
    for (uint32_t i = 0; i < 800; ++i)
    {
        snprintf(name, sizeof(name), "texture_%u", i);
        hashes.push_back(zvHashString64(name));
        // i = 511 is the 512th text and just fits. The next one raises the capacity to 768, and i
        // = 768 raises it to 1024, enough for all 800.
        if (i == 511)
        {
            EXPECT_EQ(512u, c.m_HashTable64Entries.Capacity());
        }
        if (i == 512)
        {
            EXPECT_EQ(768u, c.m_HashTable64Entries.Capacity());
        }
    }
    EXPECT_EQ(1024u, c.m_HashTable64Entries.Capacity());
    EXPECT_EQ(800u, c.m_HashTable64Entries.Size());
    for (uint32_t i = 0; i < 800; ++i)
    {
        // Every text has to be found again, including those recorded before the table grew.
        snprintf(name, sizeof(name), "texture_%u", i);
        ASSERT_EQ(name, Reversed64(hashes[i]));
    }
    // Switching off and on again keeps the grown capacity but forgets the texts.
    zvHashEnableReverseHash(false);
    zvHashEnableReverseHash(true);
    EXPECT_EQ(1024u, c.m_HashTable64Entries.Capacity());
    EXPECT_EQ(0u, c.m_HashTable64Entries.Size());
}

TEST_F(ReverseHash, RecordSlotsGrowBy256)
{
    ReverseHashContainer& c = zvHashContainer();
    // All 600 states stay open together, so each holds a slot and the pool has to grow while
    // records are in use. As with the table above, the pool must still have its initial capacity
    // when the test starts.
    std::vector<HashState64> states(600);
    for (uint32_t i = 0; i < states.size(); ++i)
    {
        zvHashInit64(&states[i], true);
        if (i == 510)
        {
            EXPECT_EQ(512u, c.m_HashStatesSlots.Capacity()); // 511 records + slot 0
        }
        if (i == 511)
        {
            // The 512th record needs a 513th slot. The record array is indexed by slot number, so
            // it has to grow in step with the slots, in size as well as in capacity.
            EXPECT_EQ(768u, c.m_HashStatesSlots.Capacity());
            EXPECT_EQ(768u, c.m_HashStates.Size());
            EXPECT_EQ(768u, c.m_HashStates.Capacity());
        }
        // Each state gets a different text, so a record lost or exchanged during the growth shows
        // up in the second loop.
        std::string text = "state_" + std::to_string(i);
        zvHashUpdateBuffer64(&states[i], text.data(), (uint32_t)text.size());
    }
    for (uint32_t i = 0; i < states.size(); ++i)
    {
        uint64_t h = zvHashFinal64(&states[i]);
        ASSERT_EQ("state_" + std::to_string(i), Reversed64(h));
    }
    EXPECT_EQ(1u, SlotsInUse());

    // Switching on again after the growth must not trip over the larger pool.
    zvHashEnableReverseHash(false);
    zvHashEnableReverseHash(true);
    EXPECT_EQ(768u, c.m_HashStatesSlots.Capacity());
    EXPECT_EQ(c.m_HashStatesSlots.Capacity(), c.m_HashStates.Size());
    EXPECT_EQ(1u, SlotsInUse());
}

TEST_F(ReverseHash, StateFromAnEarlierPeriodRecordsNothing)
{
    // The state keeps its slot number across the off and on below, although the record it named is
    // gone by then.
    HashState64 stale;
    zvHashInit64(&stale, true);
    zvHashUpdateBuffer64(&stale, "stale_", 6);
    zvHashEnableReverseHash(false);
    zvHashEnableReverseHash(true);

    HashState64 fresh; // may be handed the very slot the stale state names
    zvHashInit64(&fresh, true);
    zvHashUpdateBuffer64(&fresh, "fresh", 5);
    // Updating the stale state must not append to the slot's new owner, or "fresh" would come back
    // as "freshstate". Finalising it first must not free that slot either.
    zvHashUpdateBuffer64(&stale, "state", 5);
    uint64_t h_stale = zvHashFinal64(&stale);
    uint64_t h_fresh = zvHashFinal64(&fresh);
    // The hash is still right, because its running value is kept in the state and not in the
    // record.
    EXPECT_EQ(zvHashBufferNoReverse64("stale_state", 11), h_stale);
    EXPECT_EQ("(null)", Reversed64(h_stale));
    EXPECT_EQ("fresh", Reversed64(h_fresh));
    EXPECT_EQ(1u, SlotsInUse());
}

// Several threads record one-shot and incremental texts at once; run under TSan as well.
TEST_F(ReverseHash, ConcurrentRecording)
{
    const int threads = 4, names = 300;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
    {
        // t is captured by value, because the loop changes it while the workers run.
        workers.emplace_back([t] {
            char name[48];
            for (int i = 0; i < names; ++i)
            {
                snprintf(name, sizeof(name), "shared_%d", i);
                zvHashString64(name); // every thread hashes the shared names too
                snprintf(name, sizeof(name), "thread_%d_%d", t, i);
                HashState64 state;
                zvHashInit64(&state, true);
                zvHashUpdateBuffer64(&state, "thread_", 7);
                // Skips the 7 bytes of "thread_" already added, so the record is put together from
                // two updates while other threads do the same.
                zvHashUpdateBuffer64(&state, name + 7, (uint32_t)strlen(name + 7));
                zvHashFinal64(&state);
                // Looks up while other threads are writing. The result is ignored, as the point is
                // the concurrent access itself.
                zvHashReverseSafe64(zvHashBufferNoReverse64(name, (uint32_t)strlen(name)));
            }
        });
    }
    // The checks below expect every text to be present, so all workers have to finish first.
    for (std::thread& w : workers)
        w.join();
    char name[48];
    for (int i = 0; i < names; ++i)
    {
        snprintf(name, sizeof(name), "shared_%d", i);
        // The NoReverse form keeps the check from recording a text that a worker failed to record.
        ASSERT_EQ(name, Reversed64(zvHashBufferNoReverse64(name, (uint32_t)strlen(name))));
        for (int t = 0; t < threads; ++t)
        {
            snprintf(name, sizeof(name), "thread_%d_%d", t, i);
            ASSERT_EQ(name, Reversed64(zvHashBufferNoReverse64(name, (uint32_t)strlen(name))));
        }
    }
    EXPECT_EQ(1u, SlotsInUse());
}
