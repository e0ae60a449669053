// Render lists on the recording device: the 64-bit sort keys with depth and tie-break order, batches,
// tag-list ranges and predicates, the dispatch table's limit and re-sorting after a submission.
#include <algorithm>

#include "render/test/render_test_util.h"

using namespace zvRenderTest;

namespace
{
    // Writes down every call it gets: "BEGIN", "END" and "BATCH" followed by the user data of the
    // batch's entries.
    struct DispatchLog
    {
        // Calls in the order they arrive. Several dispatches may share one log, and their calls
        // then appear interleaved.
        std::vector<std::string> m_Calls;

        // Static, so that it can be passed as a plain function pointer; the log to write to comes
        // back through the user data given to RenderListMakeDispatch.
        static void Fn(RenderListDispatchParams& params)
        {
            DispatchLog* log = (DispatchLog*)params.m_UserData;
            if (params.m_Operation == RENDER_LIST_OPERATION_BEGIN)
                log->m_Calls.push_back("BEGIN");
            else if (params.m_Operation == RENDER_LIST_OPERATION_END)
                log->m_Calls.push_back("END");
            else
            {
                std::string batch = "BATCH";
                // The range holds indices into m_Buf, not entries, so each step needs a second
                // lookup. Entries 0 and 1 in one batch give "BATCH 0 1".
                for (uint32_t* i = params.m_Begin; i != params.m_End; ++i)
                    batch += " " + std::to_string(params.m_Buf[*i].m_UserData);
                log->m_Calls.push_back(batch);
            }
        }
    };

    // The fields of an entry that take part in sorting and batching. For RENDER_ORDER_WORLD the
    // key is built from m_Z, for the other major orders used here from m_Order.
    struct EntrySpec
    {
        uint32_t m_MinorOrder;
        uint32_t m_MajorOrder;
        uint32_t m_Order;
        uint32_t m_BatchKey;
        float    m_Z; // world z; clip z with the identity view-projection
    };
}

class RenderList : public RenderTest
{
protected:
    void SetUp() override
    {
        // The base set-up comes first, because the material and the list both need what it
        // creates.
        RenderTest::SetUp();
        m_Material = Material({ "tile" });
        RenderListBegin(m_Context);
    }

    // Submits the entries with one dispatch; user data is the entry's position in `specs`.
    // A dispatch of -1 makes a new one.
    void Submit(const std::vector<EntrySpec>& specs, uint32_t tag_list_key, DispatchLog* log, int dispatch_index = -1)
    {
        // Passing an existing index lets several submissions share one dispatch. Otherwise each
        // call makes its own, which then gets a BEGIN and END of its own.
        HRenderListDispatch dispatch = dispatch_index >= 0 ? (HRenderListDispatch)dispatch_index
                                                           : RenderListMakeDispatch(m_Context, DispatchLog::Fn, log);
        // The entries are filled and submitted before the next allocation, which may have to grow
        // the list.
        RenderListEntry* entries = RenderListAlloc(m_Context, (uint32_t)specs.size());
        for (size_t i = 0; i < specs.size(); ++i)
        {
            RenderListEntry& e = entries[i];
            // Zeroes the fields that are not assigned below, so that nothing left in the memory
            // affects the result.
            memset((void*)&e, 0, sizeof(e));
            e.m_WorldPosition = Point3(0.0f, 0.0f, specs[i].m_Z);
            e.m_MinorOrder = specs[i].m_MinorOrder;
            e.m_MajorOrder = specs[i].m_MajorOrder;
            e.m_Order = specs[i].m_Order;
            e.m_BatchKey = specs[i].m_BatchKey;
            e.m_TagListKey = tag_list_key;
            // The counter runs on across calls: two submissions of two entries get 0, 1 and then
            // 2, 3.
            e.m_UserData = m_NextUserData++;
            e.m_Dispatch = dispatch;
        }
        RenderListSubmit(m_Context, entries, entries + specs.size());
    }

    // The sort key of an entry by its position in the list, which is submission order and not draw
    // order. Valid once DrawRenderList has built the keys.
    uint64_t Key(uint32_t index) { return m_Context->m_RenderListSortValues[index].m_SortKey; }

    HMaterial m_Material = 0;
    uint64_t  m_NextUserData = 0;
};

struct KeyCase
{
    const char*           m_What;
    std::vector<EntrySpec> m_Entries;
    // One key per entry, in submission order.
    std::vector<uint64_t> m_Keys; // without the dispatch bits (dispatch 0)
    // The whole log joined with "|", so one string shows the draw order and where batches split.
    const char*           m_Batches;
};

// The major order starts at bit 56 of the key. The cast comes first because shifting a 32-bit
// value by 56 is undefined.
static const uint64_t W = (uint64_t)RENDER_ORDER_WORLD << 56;
static const uint64_t A = (uint64_t)RENDER_ORDER_AFTER_WORLD << 56;
static const uint64_t B = (uint64_t)RENDER_ORDER_BEFORE_WORLD << 56;

TEST_F(RenderList, SortKeysAndDrawOrder)
{
    // Keys sort ascending: minor order from bit 60, major order from 56, 24 bits of depth or order
    // from 32, and the low 24 bits of the batch key at the bottom. World depth is spread linearly
    // and inverted between 8 for the farthest and 0xfffff8 for the nearest, so the middle one gets
    // (16777208 + 8) / 2 = 8388608. Order 0x1000005 keeps its low 24 bits, 5. Batches are split on
    // the full batch key, which is why 0x42 and 0x1000042 share a sort key but not a batch.
    const KeyCase cases[] = {
        { "depths -1, 0, 1: far (1) first, near (-1) last",
          { { 0, RENDER_ORDER_WORLD, 0, 7, -1.0f }, { 0, RENDER_ORDER_WORLD, 0, 8, 0.0f }, { 0, RENDER_ORDER_WORLD, 0, 9, 1.0f } },
          { W | (0xfffff8ull << 32) | 7, W | (8388608ull << 32) | 8, W | (8ull << 32) | 9 },
          "BEGIN|BATCH 2|BATCH 1|BATCH 0|END" },
        { "one WORLD entry, and two at one depth, get 0xfffff8",
          { { 0, RENDER_ORDER_WORLD, 0, 1, 0.25f }, { 0, RENDER_ORDER_WORLD, 0, 1, 0.25f } },
          { W | (0xfffff8ull << 32) | 1, W | (0xfffff8ull << 32) | 1 },
          "BEGIN|BATCH 0 1|END" },
        { "explicit orders: 6 after 5, bit 24 of the order ignored, minor order 1 after everything",
          { { 1, RENDER_ORDER_BEFORE_WORLD, 0, 0, 0 }, { 0, RENDER_ORDER_AFTER_WORLD, 6, 1, 0 },
            { 0, RENDER_ORDER_AFTER_WORLD, 0x1000005, 2, 0 } },
          { (1ull << 60) | B, A | (6ull << 32) | 1, A | (5ull << 32) | 2 },
          "BEGIN|BATCH 2|BATCH 1|BATCH 0|END" },
        { "batch keys differing in bit 24 sort together but are two batches; major order does not split",
          { { 0, RENDER_ORDER_AFTER_WORLD, 3, 0x42, 0 }, { 0, RENDER_ORDER_AFTER_WORLD, 3, 0x1000042, 0 },
            { 0, RENDER_ORDER_BEFORE_WORLD, 3, 0x42, 0 } },
          { A | (3ull << 32) | 0x42, A | (3ull << 32) | 0x42, B | (3ull << 32) | 0x42 },
          "BEGIN|BATCH 2 0|BATCH 1|END" },
        { "equal keys keep submission order and form one batch",
          { { 0, RENDER_ORDER_AFTER_WORLD, 1, 5, 0 }, { 0, RENDER_ORDER_AFTER_WORLD, 1, 5, 0 },
            { 0, RENDER_ORDER_AFTER_WORLD, 1, 5, 0 } },
          { A | (1ull << 32) | 5, A | (1ull << 32) | 5, A | (1ull << 32) | 5 },
          "BEGIN|BATCH 0 1 2|END" },
    };
    for (const KeyCase& c : cases)
    {
        SCOPED_TRACE(c.m_What);
        // Each case needs an empty list and dispatch table: its dispatch must be number 0, which
        // adds nothing to the key, and Key(i) must be its own entry i.
        RenderListBegin(m_Context);
        m_NextUserData = 0;
        // DrawRenderList calls back into the log, so it has to live until the draw is done.
        DispatchLog log;
        Submit(c.m_Entries, GetMaterialTagListKey(m_Material), &log);
        ASSERT_EQ(RESULT_OK, DrawRenderList(m_Context, 0, 0));
        for (size_t i = 0; i < c.m_Keys.size(); ++i)
            EXPECT_EQ(c.m_Keys[i], Key((uint32_t)i)) << "entry " << i << std::hex << " key 0x" << Key((uint32_t)i);
        std::string calls;
        for (const std::string& call : log.m_Calls)
            calls += (calls.empty() ? "" : "|") + call;
        EXPECT_EQ(c.m_Batches, calls);
    }
}

// Ties between equal keys of different tag lists follow the range order: the middle key of the
// tag-sorted list first, then the lower keys, then the upper ones.
TEST_F(RenderList, EqualKeysFollowRangeOrder)
{
    uint32_t keys[3] = { GetMaterialTagListKey(Material({ "a" })), GetMaterialTagListKey(Material({ "b" })),
                         GetMaterialTagListKey(Material({ "c" })) };
    // Tag-list keys need not follow the order in which the materials were made, so they are sorted
    // to know which is lowest, middle and highest.
    std::sort(keys, keys + 3);
    DispatchLog log;
    // One dispatch for all entries, since different dispatch numbers would make the sort keys
    // differ.
    int dispatch = RenderListMakeDispatch(m_Context, DispatchLog::Fn, &log);
    // User data 0 .. 5: two entries per key, submitted highest key first. The batch keys differ above
    // bit 23 only, so every sort key is the same while each range is a batch of its own.
    for (int k = 2; k >= 0; --k)
    {
        // For k = 2 the batch key is 0x2000001. Its low 24 bits are 1, as they are for k = 1 and k
        // = 0, so the sort alone cannot separate the ranges.
        const EntrySpec spec = { 0, RENDER_ORDER_AFTER_WORLD, 1, ((uint32_t)k << 24) | 1, 0 };
        Submit({ spec, spec }, keys[k], &log, dispatch);
    }
    ASSERT_EQ(RESULT_OK, DrawRenderList(m_Context, 0, 0));

    ASSERT_EQ(3u, m_Context->m_RenderListRanges.Size());
    // Ranges are found by splitting at the middle key, then going into the lower part and after it
    // the upper one.
    EXPECT_EQ(keys[1], m_Context->m_RenderListRanges[0].m_TagListKey);
    EXPECT_EQ(keys[0], m_Context->m_RenderListRanges[1].m_TagListKey);
    EXPECT_EQ(keys[2], m_Context->m_RenderListRanges[2].m_TagListKey);
    RenderListRange range;
    ASSERT_TRUE(FindTagListRange(m_Context->m_RenderListRanges.Begin(), 3, keys[2], range));
    // The highest key's two entries come last in the tag-sorted list, at positions 4 and 5,
    // although they were submitted first.
    EXPECT_EQ(4u, range.m_Start);
    EXPECT_EQ(2u, range.m_Count);
    EXPECT_FALSE(FindTagListRange(m_Context->m_RenderListRanges.Begin(), 3, keys[0] ^ 1, range));

    // The middle key was submitted second (2 and 3), the lowest last (4 and 5) and the highest
    // first (0 and 1). The sort is stable, so equal keys keep the range order.
    std::vector<std::string> expected = { "BEGIN", "BATCH 2 3", "BATCH 4 5", "BATCH 0 1", "END" };
    EXPECT_EQ(expected, log.m_Calls);
}

TEST_F(RenderList, PredicatesSelectRanges)
{
    HMaterial sprite = Material({ "sprite", "world" });
    HMaterial gui = Material({ "gui" });
    DispatchLog log;
    const EntrySpec spec = { 0, RENDER_ORDER_AFTER_WORLD, 1, 1, 0 };
    Submit({ spec }, GetMaterialTagListKey(sprite), &log); // 0
    Submit({ spec }, GetMaterialTagListKey(gui), &log);    // 1

    ASSERT_EQ(RESULT_OK, DrawRenderList(m_Context, MakePredicate({ "world" }), 0));
    // Each submission made its own dispatch and both write to this log. The one for gui gets BEGIN
    // and END too, although none of its entries match.
    std::vector<std::string> world = { "BEGIN", "BEGIN", "BATCH 0", "END", "END" };
    EXPECT_EQ(world, log.m_Calls);

    log.m_Calls.clear();
    // A material must carry all tags of the predicate. Here each tag exists, but on different
    // materials.
    ASSERT_EQ(RESULT_OK, DrawRenderList(m_Context, MakePredicate({ "world", "gui" }), 0));
    EXPECT_TRUE(log.m_Calls.empty()) << "nothing matches: no dispatch, not even BEGIN or END";
    // The log's callback adds no render objects, so nothing reaches the device.
    EXPECT_EQ(0u, Device().Count("Draw"));
}

struct MatchCase
{
    std::vector<zvhash_t> m_Predicate;
    bool                  m_Match;
};

TEST(MaterialTags, Match)
{
    const zvhash_t material[] = { 1, 4, 9 };
    // For { 4, 7 } the walk finds 4 and then runs past 9 without meeting 7. An empty predicate
    // matches nothing.
    const MatchCase cases[] = {
        { { 4, 9 }, true }, { { 1, 4, 9 }, true }, { { 1 }, true }, { { 4, 7 }, false },
        { { 9, 4 }, false }, // the lists must be sorted: the walk only goes forward
        { { 10 }, false },   { {}, false },
    };
    for (const MatchCase& c : cases)
        EXPECT_EQ(c.m_Match, MatchMaterialTags(3, material, (uint32_t)c.m_Predicate.size(), c.m_Predicate.data()))
            << c.m_Predicate.size() << " tags";
    // A material count of zero matches nothing, even though the pointer leads to real tags.
    EXPECT_FALSE(MatchMaterialTags(0, material, 1, material));
}

TEST_F(RenderList, DispatchTableHolds255)
{
    LogCapture capture;
    DispatchLog log;
    for (uint32_t i = 0; i < 255; ++i)
        ASSERT_EQ(i, RenderListMakeDispatch(m_Context, DispatchLog::Fn, &log));
    EXPECT_FALSE(capture.Contains("Exhausted number of render dispatches"));

    // A log of its own, so that any call made for the refused dispatch would show up.
    DispatchLog lost;
    HRenderListDispatch dispatch = RenderListMakeDispatch(m_Context, DispatchLog::Fn, &lost);
    EXPECT_EQ(RENDERLIST_INVALID_DISPATCH, dispatch);
    EXPECT_TRUE(capture.Contains("ERROR:RENDER: Exhausted number of render dispatches. Too many collections?"));

    RenderListEntry* entry = RenderListAlloc(m_Context, 1);
    memset((void*)entry, 0, sizeof(*entry));
    entry->m_MajorOrder = RENDER_ORDER_AFTER_WORLD;
    entry->m_TagListKey = GetMaterialTagListKey(m_Material);
    // An entry with the invalid handle may still be submitted and drawn; its batch is simply
    // passed over.
    entry->m_Dispatch = dispatch;
    RenderListSubmit(m_Context, entry, entry + 1);
    ASSERT_EQ(RESULT_OK, DrawRenderList(m_Context, 0, 0));
    EXPECT_TRUE(lost.m_Calls.empty());
    // 255 BEGINs and 255 ENDs make 510 calls.
    EXPECT_EQ(255u * 2u, log.m_Calls.size()) << "every real dispatch gets BEGIN and END, no batch";

    // The next frame starts with an empty table.
    RenderListBegin(m_Context);
    EXPECT_EQ(0, RenderListMakeDispatch(m_Context, DispatchLog::Fn, &log));
}

TEST_F(RenderList, SubmittingAgainSortsAgain)
{
    DispatchLog log;
    const EntrySpec spec = { 0, RENDER_ORDER_AFTER_WORLD, 1, 1, 0 };
    Submit({ spec }, GetMaterialTagListKey(m_Material), &log);
    ASSERT_EQ(RESULT_OK, DrawRenderList(m_Context, 0, 0));
    // The ranges are built during the draw, one for each distinct tag-list key.
    EXPECT_EQ(1u, m_Context->m_RenderListRanges.Size());

    HMaterial other = Material({ "other" });
    Submit({ spec }, GetMaterialTagListKey(other), &log);
    // A new submission throws the ranges away. If they were kept, the next draw would know nothing
    // of the key for "other".
    EXPECT_TRUE(m_Context->m_RenderListRanges.Empty());
    log.m_Calls.clear();
    ASSERT_EQ(RESULT_OK, DrawRenderList(m_Context, MakePredicate({ "other" }), 0));
    // The first entry is still in the list, because only RenderListBegin empties it. The predicate
    // then picks the second range alone.
    EXPECT_EQ(2u, m_Context->m_RenderListRanges.Size());
    std::vector<std::string> expected = { "BEGIN", "BEGIN", "BATCH 1", "END", "END" };
    EXPECT_EQ(expected, log.m_Calls);
}

TEST_F(RenderList, AllocGrowsInSteps)
{
    RenderListAlloc(m_Context, 10);
    EXPECT_EQ(256u, m_Context->m_RenderList.Capacity());
    EXPECT_EQ(256u, m_Context->m_RenderListSortIndices.Capacity());
    // 10 + 246 fills the 256 places exactly, so nothing grows.
    RenderListAlloc(m_Context, 246);
    EXPECT_EQ(256u, m_Context->m_RenderList.Capacity());
    RenderListAlloc(m_Context, 1000);
    // The list grows by 256 or by what is missing, whichever is more: 256 + 1000 = 1256. Allocated
    // entries count towards the size without being submitted.
    EXPECT_EQ(1256u, m_Context->m_RenderList.Capacity());
    EXPECT_EQ(1256u, m_Context->m_RenderList.Size());
}

// The radix sort against std::stable_sort on keys that share some bytes and differ in others.
TEST(RenderListSort, RadixIsStable)
{
    // The sort needs a scratch array as long as its input.
    std::vector<RenderListSortPair> pairs, scratch(5000);
    // A fixed seed gives the same keys on every run; the unsigned arithmetic below wraps around,
    // which is well defined.
    uint32_t seed = 7;
    for (uint32_t i = 0; i < 5000; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        // Only bits 60 to 63, 32 to 33 and 0 to 2 vary, so there are at most 16 * 4 * 8 = 512
        // different keys for 5000 pairs. That guarantees many ties, and five of the eight key
        // bytes are zero throughout.
        uint64_t key = ((uint64_t)(seed >> 28) << 60) | ((uint64_t)((seed >> 8) & 0x3) << 32) | ((seed >> 20) & 0x7);
        pairs.push_back({ key, i });
    }
    std::vector<RenderListSortPair> expected = pairs;
    // Compares the key only. m_Index holds the original position, so a pair of equal keys that
    // changed places shows up in the second check below.
    std::stable_sort(expected.begin(), expected.end(),
                     [](const RenderListSortPair& a, const RenderListSortPair& b) { return a.m_Key < b.m_Key; });
    // The result has to end up in the first array, not in the scratch one.
    RadixSortPairs(pairs.data(), scratch.data(), (uint32_t)pairs.size());
    for (size_t i = 0; i < pairs.size(); ++i)
    {
        // ASSERT stops at the first difference, where EXPECT could report thousands.
        ASSERT_EQ(expected[i].m_Key, pairs[i].m_Key) << i;
        ASSERT_EQ(expected[i].m_Index, pairs[i].m_Index) << i;
    }
}
