#include "zvlib/hashtable.h"

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>

#include "expect_assert.h"

template <typename KEY, typename T>
static void CollectKey(std::vector<KEY>* keys, const KEY* key, T* value)
{
    keys->push_back(*key);
}

template <typename KEY, typename T>
static std::vector<KEY> VisitOrder(zvHashTable<KEY, T>& table)
{
    std::vector<KEY> keys;
    table.Iterate(&CollectKey<KEY, T>, &keys);
    return keys;
}

TEST(HashTable, NewTableHasNoStorage)
{
    zvHashTable64<int> table;
    EXPECT_EQ(0u, table.Size());
    EXPECT_EQ(0u, table.Capacity());
    EXPECT_TRUE(table.Full());
    EXPECT_EQ(nullptr, table.Get(0));
    EXPECT_EQ(nullptr, table.Get(12345));
    EXPECT_TRUE(VisitOrder(table).empty());
}

// Iteration order follows the keys, the bucket count and the history. Operations: "+k" puts k (value
// k), "=k" puts k again with value k + 1000, "-k" erases k, "Rb,c" rebuilds with b buckets and
// capacity c.
struct OrderCase
{
    uint32_t    m_Buckets;
    uint32_t    m_Capacity;
    const char* m_Ops;
    const char* m_Order;
};

static const OrderCase kOrderCases[] = {
    { 1, 4, "+5 +9 +7", "5 9 7" },
    { 1, 4, "+5 +9 +7 =9", "5 9 7" },                       // overwrite keeps the chain place
    { 10, 4, "+13 +3 +10", "10 13 3" },                     // bucket 0, then bucket 3 in insertion order
    { 10, 4, "+4294967297 +1", "1 4294967297" },            // the whole 64-bit key: buckets 1 and 7
    { 10, 4, "+4294967297 +7", "4294967297 7" },            // both in bucket 7
    { 1, 4, "+5 +9 +7 -9", "5 7" },
    { 1, 4, "+5 +9 +7 -9 +11", "5 7 11" },                  // a new key is appended to its chain
    { 1, 4, "+5 +9 +7 -5 +5", "9 7 5" },                    // erasing the head, then re-adding
    { 2, 4, "+1 +3 +2 +4", "2 4 1 3" },
    { 2, 4, "+1 +3 +2 +4 R1,8", "2 4 1 3" },                // the rebuild keeps the walk order
    { 2, 4, "+1 +3 +2 +4 R2,4", "2 4 1 3" },                // same numbers: still rebuilt, same order
    { 3, 6, "+1 +2 +3 +4 +5 +6 R2,6", "6 4 2 3 1 5" },      // walk 3 6 | 1 4 | 2 5 refilled into 2 buckets
};

static std::string RunOps(zvHashTable64<uint64_t>& table, const char* ops)
{
    std::istringstream in(ops);
    std::string op;
    while (in >> op)
    {
        if (op[0] == 'R')
        {
            uint32_t buckets = 0, capacity = 0;
            sscanf(op.c_str() + 1, "%u,%u", &buckets, &capacity);
            table.SetCapacity(buckets, capacity);
            continue;
        }
        uint64_t key = strtoull(op.c_str() + 1, 0, 10);
        if (op[0] == '+')
            table.Put(key, key);
        else if (op[0] == '=')
            table.Put(key, key + 1000);
        else
            table.Erase(key);
    }
    std::string order;
    for (uint64_t key : VisitOrder(table))
        order += (order.empty() ? "" : " ") + std::to_string(key);
    return order;
}

TEST(HashTable, IterationOrder)
{
    for (const OrderCase& c : kOrderCases)
    {
        SCOPED_TRACE(c.m_Ops);
        zvHashTable64<uint64_t> table;
        table.SetCapacity(c.m_Buckets, c.m_Capacity);
        EXPECT_EQ(c.m_Order, RunOps(table, c.m_Ops));
    }
}

TEST(HashTable, OverwriteKeepsSize)
{
    zvHashTable32<int> table;
    table.SetCapacity(1, 4);
    table.Put(5, 1);
    table.Put(9, 2);
    table.Put(7, 3);
    table.Put(9, 20);
    EXPECT_EQ(3u, table.Size());
    ASSERT_NE(nullptr, table.Get(9));
    EXPECT_EQ(20, *table.Get(9));
}

TEST(HashTable, RebuildMovesEntries)
{
    zvHashTable64<int> table;
    table.SetCapacity(2, 4);
    table.Put(1, 10);
    table.Put(3, 30);
    table.Put(2, 20);
    table.Put(4, 40);
    int* before = table.Get(1);
    table.SetCapacity(1, 8);
    EXPECT_EQ(4u, table.Size());
    EXPECT_EQ(8u, table.Capacity());
    EXPECT_NE(before, table.Get(1));
    EXPECT_EQ(10, *table.Get(1));
    EXPECT_EQ(40, *table.Get(4));
    // After a rebuild the entries are packed at the pool's start, in the old walk order 2 4 1 3.
    const ptrdiff_t entry = sizeof(zvHashTable64<int>::Entry);
    EXPECT_EQ(2 * entry, (uint8_t*)table.Get(1) - (uint8_t*)table.Get(2));
    EXPECT_EQ(3 * entry, (uint8_t*)table.Get(3) - (uint8_t*)table.Get(2));

    int* moved = table.Get(3);
    table.SetCapacity(1, 8); // unchanged numbers still rebuild
    EXPECT_NE(moved, table.Get(3));
    EXPECT_EQ(30, *table.Get(3));
}

// Free-list cases: names are keys, "e" marks the pool entry a key took (index from the pool's start).
TEST(HashTable, EntriesComeFromNeverUsedPartThenFreeList)
{
    zvHashTable64<int> table;
    table.SetCapacity(3, 4);
    const ptrdiff_t entry = sizeof(zvHashTable64<int>::Entry);
    table.Put('a', 1);
    uint8_t* first = (uint8_t*)table.Get('a');
    auto slot = [&](uint64_t key) { return ((uint8_t*)table.Get(key) - first) / entry; };
    table.Put('b', 2);
    table.Put('c', 3);
    int* b = table.Get('b');
    table.Erase('b');
    table.Put('d', 4);
    EXPECT_EQ(3, slot('d')); // the fourth, never-used entry
    table.Put('e', 5);
    EXPECT_EQ(b, table.Get('e')); // b's former entry
    EXPECT_TRUE(table.Full());

    // All never-used entries are gone: last erased, first reused.
    int64_t slot_a = slot('a'), slot_c = slot('c');
    table.Erase('a');
    table.Erase('c');
    table.Put('x', 6);
    table.Put('y', 7);
    EXPECT_EQ(slot_c, slot('x'));
    EXPECT_EQ(slot_a, slot('y'));
}

TEST(HashTable, Clear)
{
    zvHashTable64<int> table;
    table.SetCapacity(7, 5);
    table.Put(1, 1);
    int* first = table.Get(1);
    table.Put(2, 2);
    table.Put(3, 3);
    table.Erase(1);
    table.Clear();
    EXPECT_EQ(0u, table.Size());
    EXPECT_EQ(5u, table.Capacity());
    EXPECT_EQ(nullptr, table.Get(2));
    EXPECT_TRUE(VisitOrder(table).empty());
    table.Put(9, 9);
    EXPECT_EQ(first, table.Get(9)); // the pool's first entry again, not the free list
}

static void AddTen(void* context, const uint32_t* key, int* value)
{
    *value += 10;
}

TEST(HashTable, IterateMayChangeValues)
{
    zvHashTable32<int> table;
    table.SetCapacity(4, 4);
    table.Put(1, 1);
    table.Put(2, 2);
    table.Iterate(&AddTen, (void*)0);
    EXPECT_EQ(11, *table.Get(1));
    EXPECT_EQ(12, *table.Get(2));
}

TEST(HashTable, CallerMemoryWithOddBucketCount)
{
    typedef zvHashTable<uint64_t, uint32_t> Table;
    static_assert(sizeof(Table::Entry) == 16, "16-byte entries");
    const size_t bytes = 341 * 4 + 1024 * 16;
    ASSERT_EQ(17748u, bytes);
    // 8-aligned block: with 341 bucket words the entries land on a 4-byte boundary only.
    std::vector<uint64_t> block_words(bytes / 8 + 2, 0xa5a5a5a5a5a5a5a5ULL);
    uint8_t* block = (uint8_t*)block_words.data();
    {
        Table table(block, 341, 1024);
        const uint32_t* buckets = (const uint32_t*)block;
        for (uint32_t i = 0; i < 341; ++i)
            ASSERT_EQ(0xffffffffu, buckets[i]);
        EXPECT_EQ(1024u, table.Capacity());
        EXPECT_EQ(0u, table.Size());

        std::unordered_map<uint64_t, uint32_t> model;
        for (uint32_t i = 0; i < 1024; ++i)
        {
            uint64_t key = 0x9e3779b97f4a7c15ULL * (i + 1);
            table.Put(key, i);
            model[key] = i;
        }
        EXPECT_TRUE(table.Full());
        std::vector<uint64_t> keys = VisitOrder(table);
        EXPECT_EQ(1024u, keys.size());
        for (uint64_t key : keys)
            ASSERT_EQ(model[key], *table.Get(key));
        table.Erase(keys[100]);
        EXPECT_EQ(nullptr, table.Get(keys[100]));
    }
    // Nothing past the table's exact size was touched, and destruction freed nothing (ASan checks).
    for (size_t i = bytes; i < block_words.size() * 8; ++i)
        ASSERT_EQ(0xa5, block[i]) << i;
}

TEST(HashTable, SwapOwningAndCallerMemory)
{
    std::vector<uint32_t> block(4 + 2 * 4); // 4 buckets, 2 entries of 16 bytes
    zvHashTable<uint32_t, uint64_t> owning;
    owning.SetCapacity(8, 8);
    owning.Put(1, 100);
    {
        zvHashTable<uint32_t, uint64_t> user(block.data(), 4, 2);
        user.Put(7, 700);
        owning.Swap(user);
        EXPECT_EQ(2u, owning.Capacity());
        EXPECT_EQ(700u, *owning.Get(7));
        EXPECT_EQ(8u, user.Capacity());
        EXPECT_EQ(100u, *user.Get(1));
    } // frees the heap storage it now holds
    ZV_EXPECT_ASSERT(owning.SetCapacity(8, 8), "SetCapacity is not allowed for user-allocated tables");
}

TEST(HashTableDeathTest, Misuse)
{
    const zvMisuseCase cases[] = {
        { "put without storage", [] { zvHashTable64<int> t; t.Put(1, 1); }, "!Full()" },
        { "erase without storage", [] { zvHashTable64<int> t; t.Erase(1); }, "m_HashTableSize != 0" },
        { "zero buckets", [] { zvHashTable64<int> t; t.SetCapacity(0, 8); }, "table_size > 0" },
        { "shrinking capacity", [] { zvHashTable64<int> t; t.SetCapacity(8, 8); t.SetCapacity(8, 4); }, "capacity >= Capacity()" },
        { "bucket count limit", [] { zvHashTable64<int> t; t.SetCapacity(0xffffffff, 8); }, "table_size < 0xffffffff" },
        { "capacity limit", [] { zvHashTable64<int> t; t.SetCapacity(8, 0xffffffff); }, "capacity < 0xffffffff" },
        { "put present key into full table", [] { zvHashTable64<int> t; t.SetCapacity(2, 1); t.Put(1, 1); t.Put(1, 2); }, "!Full()" },
        { "erase from empty bucket", [] { zvHashTable64<int> t; t.SetCapacity(4, 4); t.Put(1, 1); t.Erase(2); }, "entry_ptr != 0xffffffff" },
        { "erase absent key", [] { zvHashTable64<int> t; t.SetCapacity(4, 4); t.Put(1, 1); t.Erase(5); }, "Key not found (erase)" },
        { "caller memory bucket limit", [] { uint32_t b[4]; zvHashTable<uint32_t, int> t(b, 0xffffffff, 1); }, "table_size < 0xffffffff" },
        { "caller memory capacity limit", [] { uint32_t b[4]; zvHashTable<uint32_t, int> t(b, 1, 0xffffffff); }, "capacity < 0xffffffff" },
        { "caller memory without buckets", [] { uint32_t b[4]; zvHashTable<uint32_t, int> t(b, 0, 1); }, "table_size > 0" },
    };
    zvExpectMisuse(cases);
}

// Random puts, gets, erases and rebuilds against std::unordered_map for the contents, and against a
// bucket-by-bucket list model for the exact order of visits.
TEST(HashTable, ModelAgainstUnorderedMap)
{
    std::mt19937_64 rng(42);
    zvHashTable64<uint64_t> table;
    std::unordered_map<uint64_t, uint64_t> model;
    uint32_t buckets = 13;
    table.SetCapacity(buckets, 16);
    std::vector<std::vector<uint64_t>> chains(buckets);

    for (int step = 0; step < 20000; ++step)
    {
        uint64_t key = rng() % 600; // small key range so keys repeat and erase hits
        if (rng() % 4 == 0)
            key |= rng() << 32; // some keys beyond 32 bits
        uint32_t op = rng() % 10;
        if (op < 5)
        {
            if (table.Full())
            {
                // Rebuild: chains are refilled in the old walk order.
                std::vector<uint64_t> walk;
                for (auto& chain : chains)
                    walk.insert(walk.end(), chain.begin(), chain.end());
                buckets = 1 + rng() % 97;
                table.SetCapacity(buckets, table.Capacity() + 1 + rng() % 32);
                chains.assign(buckets, {});
                for (uint64_t k : walk)
                    chains[k % buckets].push_back(k);
            }
            uint64_t value = rng();
            if (!model.count(key))
                chains[key % buckets].push_back(key);
            table.Put(key, value);
            model[key] = value;
        }
        else if (op < 8)
        {
            const uint64_t* got = table.Get(key);
            auto it = model.find(key);
            ASSERT_EQ(it != model.end(), got != nullptr);
            if (got)
            {
                ASSERT_EQ(it->second, *got);
            }
        }
        else if (!model.empty() && model.count(key))
        {
            table.Erase(key);
            model.erase(key);
            auto& chain = chains[key % buckets];
            chain.erase(std::find(chain.begin(), chain.end(), key));
        }
        ASSERT_EQ(model.size(), table.Size());
    }

    std::vector<uint64_t> expected;
    for (auto& chain : chains)
        expected.insert(expected.end(), chain.begin(), chain.end());
    EXPECT_EQ(expected, VisitOrder(table));
}
