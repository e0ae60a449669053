// Random messages over every supported field type, encoded by python3-protobuf at build time
// (make_random_messages.py), load to the values protobuf holds: the dumps must match line for line.
#include <string.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "rsf/test/proto/rsf_test_rsf.h"
#include "rsf/test/rsf_test_util.h"
#include "zvlib/memory.h"

TEST(RsfRandom, MessagesOfProtobufLoadToItsValues)
{
    std::string messages, dumps;
    ASSERT_TRUE(zvRsfTestUtil::ReadFile(ZV_TEST_BINARY_DIR "/fixtures/random.bin", &messages));
    ASSERT_TRUE(zvRsfTestUtil::ReadFile(ZV_TEST_BINARY_DIR "/fixtures/random.txt", &dumps));
    const zvRSF::Descriptor* desc = &zvRsfTest_AllTypes_DESCRIPTOR;

    size_t at = 0, line_start = 0;
    int count = 0;
    while (at + 4 <= messages.size())
    {
        uint32_t size;
        memcpy(&size, messages.data() + at, 4);
        at += 4;
        ASSERT_LE(at + size, messages.size());
        // Each message in a block of its own size, so that any read past it is caught.
        std::vector<char> bytes(messages.begin() + at, messages.begin() + at + size);
        at += size;
        size_t line_end = dumps.find('\n', line_start);
        ASSERT_NE(std::string::npos, line_end);
        std::string expect = dumps.substr(line_start, line_end - line_start);
        line_start = line_end + 1;

        void* message = 0;
        ASSERT_EQ(zvRSF::RESULT_OK, zvRSF::LoadMessage(size ? bytes.data() : "", size, desc, &message)) << count;
        std::string dump = zvRsfTestUtil::Dump(desc, message);
        EXPECT_EQ(expect, dump) << "message " << count;

        // With offsets, moved and resolved: the same values.
        void* offsets = 0;
        uint32_t block_size = 0;
        ASSERT_EQ(zvRSF::RESULT_OK, zvRSF::LoadMessage(size ? bytes.data() : "", size, desc, &offsets,
                                                       zvRSF::OPTION_OFFSET_POINTERS, &block_size));
        void* moved = 0;
        ASSERT_EQ(zvMemory::RESULT_OK, zvMemory::AlignedMalloc(&moved, 16, block_size));
        memcpy(moved, offsets, block_size);
        zvRSF::FreeMessage(offsets);
        zvRSF::ResolvePointers(desc, moved);
        EXPECT_EQ(dump, zvRsfTestUtil::Dump(desc, moved)) << "message " << count;
        zvMemory::AlignedFree(moved);

        // Saved and loaded again: the same values, absent strings now empty.
        zvArray<uint8_t> saved;
        ASSERT_EQ(zvRSF::RESULT_OK, zvRSF::SaveMessageToArray(message, desc, saved));
        void* again = 0;
        ASSERT_EQ(zvRSF::RESULT_OK, zvRSF::LoadMessage(saved.Size() ? (const void*)saved.Begin() : "", saved.Size(), desc, &again));
        EXPECT_EQ(zvRsfTestUtil::Dump(desc, message, true), zvRsfTestUtil::Dump(desc, again)) << "message " << count;
        zvRSF::FreeMessage(again);
        zvRSF::FreeMessage(message);
        ++count;
    }
    EXPECT_EQ(messages.size(), at);
    EXPECT_EQ(500, count);
}

// Loads on several threads at once: each thread counts elements in a table of its own.
TEST(RsfRandom, LoadsOnManyThreadsAtOnce)
{
    std::string messages;
    ASSERT_TRUE(zvRsfTestUtil::ReadFile(ZV_TEST_BINARY_DIR "/fixtures/random.bin", &messages));
    std::vector<std::string> inputs;
    for (size_t at = 0; at + 4 <= messages.size();)
    {
        uint32_t size;
        memcpy(&size, messages.data() + at, 4);
        inputs.push_back(messages.substr(at + 4, size));
        at += 4 + size;
    }
    const zvRSF::Descriptor* desc = &zvRsfTest_AllTypes_DESCRIPTOR;
    std::vector<std::string> expect;
    for (const std::string& input : inputs)
    {
        void* message = 0;
        ASSERT_EQ(zvRSF::RESULT_OK, zvRSF::LoadMessage(input.data(), (uint32_t)input.size(), desc, &message));
        expect.push_back(zvRsfTestUtil::Dump(desc, message));
        zvRSF::FreeMessage(message);
    }

    const int THREADS = 4;
    int mismatches[THREADS] = { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
    {
        threads.emplace_back([&, t]() {
            // Each thread walks the messages from another starting point.
            for (size_t k = 0; k < inputs.size(); ++k)
            {
                size_t i = (k + t * inputs.size() / THREADS) % inputs.size();
                void* message = 0;
                if (zvRSF::LoadMessage(inputs[i].data(), (uint32_t)inputs[i].size(), desc, &message) != zvRSF::RESULT_OK)
                {
                    ++mismatches[t];
                    continue;
                }
                if (zvRsfTestUtil::Dump(desc, message) != expect[i])
                    ++mismatches[t];
                zvRSF::FreeMessage(message);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < THREADS; ++t)
        EXPECT_EQ(0, mismatches[t]) << "thread " << t;
}
