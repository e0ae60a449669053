/*
 * Exercises an array whose capacity the caller sets and which never grows on its own: a push
 * without room is an assertion, not a reallocation. The tests first fix the effect of single
 * operations on size, capacity, order and block address, then look at arrays laid over storage the
 * caller owns and at what a swap does to that ownership. A table of misuse cases pairs each
 * forbidden call with the text of the assertion it must raise. The last test runs random
 * operations on the array and on a std::vector side by side and compares the two after every step.
 */
#include "zvsdk/zvlib/array.h"

#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "expect_assert.h"

// With size and capacity both 0, a new array is empty and full at once. Code that tests Full()
// before a push therefore also reserves room for the very first element.
TEST(Array, NewArrayHasNoStorage)
{
    zvArray<int> a;
    EXPECT_EQ(0u, a.Size());
    EXPECT_EQ(0u, a.Capacity());
    EXPECT_EQ(0u, a.Remaining());
    EXPECT_EQ(nullptr, a.Begin());
    EXPECT_TRUE(a.Empty());
    EXPECT_TRUE(a.Full());
}

TEST(Array, SetCapacityToCurrentKeepsTheBlock)
{
    zvArray<int> a;
    a.SetCapacity(4);
    a.Push(1);
    a.Push(2);
    int* block = a.Begin();
    // Asking for the capacity the array already has must not reallocate, so pointers taken before
    // the call stay valid.
    a.SetCapacity(4);
    EXPECT_EQ(block, a.Begin());
    EXPECT_EQ(2u, a.Size());
    EXPECT_EQ(4u, a.Capacity());
}

TEST(Array, ShrinkingTruncatesInOrder)
{
    zvArray<int> a;
    a.SetCapacity(8);
    for (int i = 0; i < 6; ++i)
        a.Push(i * 10);
    // A capacity below the size drops elements from the end: of 0, 10, 20, 30, 40, 50 the first
    // three stay, and the array is full again.
    a.SetCapacity(3);
    ASSERT_EQ(3u, a.Size());
    ASSERT_EQ(3u, a.Capacity());
    EXPECT_EQ(0, a[0]);
    EXPECT_EQ(10, a[1]);
    EXPECT_EQ(20, a[2]);
    EXPECT_TRUE(a.Full());

    a.SetCapacity(0);
    EXPECT_EQ(nullptr, a.Begin());
    EXPECT_EQ(nullptr, a.End());
    EXPECT_EQ(0u, a.Size());
    EXPECT_EQ(0u, a.Capacity());
}

TEST(Array, OffsetCapacity)
{
    zvArray<uint32_t> a;
    a.SetCapacity(16);
    for (uint32_t i = 0; i < 16; ++i)
        a.Push(i);
    ASSERT_TRUE(a.Full());
    // The offset is signed: 16 + 16 gives 32, then 32 - 8 gives 24. That is still above the 16
    // elements, so neither step may lose one.
    a.OffsetCapacity(16);
    EXPECT_EQ(32u, a.Capacity());
    EXPECT_EQ(16u, a.Size());
    a.OffsetCapacity(-8);
    EXPECT_EQ(24u, a.Capacity());
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(i, a[i]);
}

TEST(Array, SetSizeUpToCapacity)
{
    zvArray<int> a;
    a.SetCapacity(5);
    a.SetSize(a.Capacity());
    EXPECT_EQ(5u, a.Size());
    EXPECT_TRUE(a.Full());
    a.SetSize(1);
    EXPECT_EQ(1u, a.Size());
}

TEST(Array, EraseSwap)
{
    zvArray<char> a;
    a.SetCapacity(3);
    a.Push('a');
    a.Push('b');
    a.Push('c');
    // The hole is filled with the last element instead of shifting the rest, so a b c becomes c b
    // and order is lost. The returned reference is the refilled slot, where a loop that erases
    // must look again before moving on.
    char& slot = a.EraseSwap(0);
    EXPECT_EQ(&a[0], &slot);
    ASSERT_EQ(2u, a.Size());
    EXPECT_EQ('c', a[0]);
    EXPECT_EQ('b', a[1]);

    a.EraseSwap(1); // the last element: only the size shrinks
    ASSERT_EQ(1u, a.Size());
    EXPECT_EQ('c', a[0]);
    EXPECT_EQ('c', a.Front());
    EXPECT_EQ('c', a.Back());
}

TEST(Array, PushArray)
{
    zvArray<int> a;
    a.SetCapacity(4);
    const int values[] = { 7, 8, 9 };
    a.PushArray(values, 3);
    a.Push(10);
    ASSERT_TRUE(a.Full());
    a.PushArray(values, 0); // nothing to copy onto a full array
    ASSERT_EQ(4u, a.Size());
    EXPECT_EQ(7, a[0]);
    EXPECT_EQ(9, a[2]);
    EXPECT_EQ(10, a.Back());
}

TEST(Array, CallerOwnedStorage)
{
    int storage[4] = { 1, 2, 3, 4 };
    {
        // The arguments are storage, size and capacity: two elements count as present, so the next
        // push lands in storage[2] and overwrites the 3.
        zvArray<int> a(storage, 2, 4);
        EXPECT_EQ(2u, a.Size());
        EXPECT_EQ(2u, a.Remaining());
        EXPECT_EQ(storage, a.Begin());
        a.Push(30);
        EXPECT_EQ(30, storage[2]);
    }
    // Destruction left the storage alone (ASan would report a free of a stack block).
    EXPECT_EQ(1, storage[0]);
    EXPECT_EQ(30, storage[2]);
}

TEST(Array, SwapMovesOwnershipWithTheStorage)
{
    int storage[2] = { 5, 6 };
    zvArray<int> owning;
    owning.SetCapacity(3);
    owning.Push(1);
    {
        zvArray<int> user(storage, 2, 2);
        // Whether the block is the caller's must travel with the pointer. If it stayed behind,
        // `owning` would free a stack array and `user` would leak the heap block.
        owning.Swap(user);
        EXPECT_EQ(storage, owning.Begin());
        EXPECT_EQ(2u, owning.Size());
        ASSERT_EQ(1u, user.Size());
        EXPECT_EQ(3u, user.Capacity());
        EXPECT_EQ(1, user[0]);
    } // `user` frees the heap block it now owns
    ZV_EXPECT_ASSERT(owning.SetCapacity(4), "SetCapacity is not allowed for user-allocated arrays");
}

struct Big
{
    uint8_t m_Bytes[16];
};

TEST(ArrayDeathTest, Misuse)
{
    // Static, so the lambdas below can name it without capturing anything.
    static int storage[4];
    const zvMisuseCase cases[] = {
        { "push on new array", [] { zvArray<int> a; a.Push(1); }, "Capacity() - Size() > 0" },
        { "push on full", [] { zvArray<int> a; a.SetCapacity(1); a.Push(1); a.Push(2); }, "Capacity() - Size() > 0" },
        { "size above capacity", [] { zvArray<int> a; a.SetCapacity(2); a.SetSize(3); }, "size <= Capacity()" },
        { "index at size", [] { zvArray<int> a; a.SetCapacity(2); a.Push(1); a[a.Size()]; }, "i < Size()" },
        { "const index at size", [] { zvArray<int> a; a.SetCapacity(2); const zvArray<int>& c = a; c[0]; }, "i < Size()" },
        { "erase at size", [] { zvArray<int> a; a.SetCapacity(2); a.Push(1); a.EraseSwap(a.Size()); }, "index < Size()" },
        { "front of empty", [] { zvArray<int> a; a.Front(); }, "Size() > 0" },
        { "back of empty", [] { zvArray<int> a; a.SetCapacity(1); a.Back(); }, "Size() > 0" },
        { "pop of empty", [] { zvArray<int> a; a.Pop(); }, "Size() > 0" },
        { "push array past remaining", [] { zvArray<int> a; a.SetCapacity(2); int v[3] = {}; a.PushArray(v, 3); }, "Capacity() - Size() >= count" },
        { "resize user storage", [] { zvArray<int> a(storage, 2, 4); a.SetCapacity(8); }, "SetCapacity is not allowed for user-allocated arrays" },
        { "offset user storage", [] { zvArray<int> a(storage, 2, 4); a.OffsetCapacity(1); }, "SetCapacity is not allowed for user-allocated arrays" },
        { "null user storage", [] { zvArray<int> a((int*)0, 0, 4); }, "user_array != 0" },
        { "user size above capacity", [] { zvArray<int> a(storage, 5, 4); }, "size <= capacity" },
        // 0x10000000 slots of 16 bytes would wrap the 32-bit byte count to 0.
        { "byte count past 4 GiB", [] { zvArray<Big> a; a.SetCapacity(0x10000000); }, "SetCapacity size does not fit in 32 bits" },
    };
    zvExpectMisuse(cases);
}

// Random operations against std::vector, with the caller-driven growth the array expects.
TEST(Array, ModelAgainstVector)
{
    // The fixed seed repeats the same sequence on every run, so a failing step can be reproduced.
    std::mt19937 rng(1234);
    zvArray<uint64_t> a;
    std::vector<uint64_t> model;
    for (int step = 0; step < 20000; ++step)
    {
        // Values 0 to 2 push, which gives adding more weight than the single removals. Value 7
        // does nothing, and neither do 3 and 4 while the model is empty.
        uint32_t op = rng() % 8;
        if (op <= 2)
        {
            if (a.Full())
                a.OffsetCapacity(1 + rng() % 16);
            uint64_t v = rng();
            a.Push(v);
            model.push_back(v);
        }
        else if (op == 3 && !model.empty())
        {
            a.Pop();
            model.pop_back();
        }
        else if (op == 4 && !model.empty())
        {
            // The model copies its last element over slot i and drops the end, just as EraseSwap
            // does. For the last index this is a self-assignment followed by the pop.
            uint32_t i = rng() % model.size();
            a.EraseSwap(i);
            model[i] = model.back();
            model.pop_back();
        }
        else if (op == 5)
        {
            uint64_t chunk[5] = { rng(), rng(), rng(), rng(), rng() };
            // The count runs from 0 to 5, so empty copies occur too. When room is short the
            // capacity becomes exactly size + n, which leaves the array full after the copy.
            uint32_t n = rng() % 6;
            if (a.Remaining() < n)
                a.SetCapacity(a.Size() + n);
            a.PushArray(chunk, n);
            model.insert(model.end(), chunk, chunk + n);
        }
        else if (op == 6)
        {
            // Occasionally shrink, truncating like resize() does.
            uint32_t capacity = model.empty() ? 0 : (uint32_t)(rng() % (model.size() + 8));
            // With 10 elements the capacity is drawn from 0 to 17, so the step may truncate, fit
            // exactly or leave spare room. The model is cut only in the first case.
            a.SetCapacity(capacity);
            if (model.size() > capacity)
                model.resize(capacity);
        }
        ASSERT_EQ(model.size(), a.Size());
        ASSERT_LE(a.Size(), a.Capacity());
        ASSERT_EQ(a.Capacity() - a.Size(), a.Remaining());
        // Front and Back assert on an empty array, hence the guard.
        if (!model.empty())
        {
            ASSERT_EQ(model.front(), a.Front());
            ASSERT_EQ(model.back(), a.Back());
        }
    }
    // The loop above compares only sizes and both ends; this pass finds a wrong element in the
    // middle.
    for (uint32_t i = 0; i < model.size(); ++i)
        ASSERT_EQ(model[i], a[i]);
}
