// Archive lookups over fixed 64-byte slots, and reads of a 256 KiB LZ4 entry: decoded straight from
// memory, deciphered first, and read through the data file.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "resource/resource_archive.h"
#include "zvlib/crypt.h"
#include "zvlib/endian.h"
#include "zvlib/lz4.h"

using namespace zvResourceArchive;

namespace
{
    // Builds one archive of 4096 entries in memory, wraps it as one container and loads it again
    // from temporary files as a second, then times lookups and reads against them. Both benchmarks
    // take the same Fixture from GetFixture, so the packing, hashing and file writing happen once,
    // outside the timed loops. An entry is reached by its digest: the benchmarks pick one from
    // m_Digests, and its position there is also its slot in the index.
    const uint32_t ENTRY_COUNT = 4096;
    const uint32_t BIG_SIZE = 256 * 1024;

    void Put32(std::string& s, size_t at, uint32_t v)
    {
        // Index fields are stored in network byte order, so the value is swapped before its bytes
        // are copied; memcpy also allows an offset of any alignment.
        v = zvEndian::ToNetwork(v);
        memcpy(&s[at], &v, 4);
    }

    // Slot 0 is the big entry, plain; slot 1 the same bytes enciphered; the rest are small stored ones.
    struct Fixture
    {
        Fixture()
        {
            // Words in a pseudo-random order: about the ratio of compiled resources.
            static const char* WORDS[] = {"sprite ", "collection ", "material ", "atlas ", "font ", "go "};
            std::string text;
            // The fixed seed and unsigned wraparound give the same text on every run, so stored
            // sizes can be compared between runs. The loop may overshoot by part of a word; the
            // resize below cuts it to exactly BIG_SIZE.
            for (uint32_t seed = 1; text.size() < BIG_SIZE;)
            {
                seed = seed * 1103515245u + 12345u;
                text += WORDS[(seed >> 16) % 6];
                text += (char)('0' + (seed >> 8) % 10);
            }
            text.resize(BIG_SIZE);
            int max_size = 0;
            zvLZ4::MaxCompressedSize((int)BIG_SIZE, &max_size);
            std::string packed((size_t)max_size, 0);
            int packed_size = 0;
            zvLZ4::CompressBuffer(text.data(), BIG_SIZE, &packed[0], &packed_size);
            packed.resize((size_t)packed_size);
            // The cipher works in place, so it gets a copy. Both forms have the same length, which
            // lets slots 0 and 1 share one stored size.
            std::string enciphered = packed;
            zvCrypt::Encrypt(zvCrypt::ALGORITHM_XTEA, (uint8_t*)&enciphered[0], (uint32_t)enciphered.size(),
                             (const uint8_t*)KEY, (uint32_t)strlen(KEY));

            for (uint32_t i = 0; i < ENTRY_COUNT; ++i)
            {
                uint8_t digest[20];
                zvCrypt::HashSha1((const uint8_t*)&i, sizeof(i), digest);
                // The length is given explicitly because a digest may contain zero bytes.
                m_Digests.push_back(std::string((const char*)digest, 20));
            }
            // Slots are written in ascending byte order of digest. After the sort, position i no
            // longer belongs to the hash of the number i; slots 0 and 1 are simply the two
            // smallest digests.
            std::sort(m_Digests.begin(), m_Digests.end());

            // Zero filling also supplies what is not written later: the rest of each hash slot
            // after its 20 bytes, and the flags of the small entries.
            m_Index.assign(INDEX_HEADER_SIZE + (MAX_HASH + ENTRY_SIZE) * ENTRY_COUNT, 0);
            Put32(m_Index, 0, VERSION);
            Put32(m_Index, 16, ENTRY_COUNT);
            Put32(m_Index, 20, INDEX_HEADER_SIZE + MAX_HASH * ENTRY_COUNT);
            Put32(m_Index, 24, INDEX_HEADER_SIZE);
            Put32(m_Index, 28, 20);
            for (uint32_t i = 0; i < ENTRY_COUNT; ++i)
            {
                memcpy(&m_Index[INDEX_HEADER_SIZE + MAX_HASH * i], m_Digests[i].data(), 20);
                size_t e = INDEX_HEADER_SIZE + MAX_HASH * ENTRY_COUNT + ENTRY_SIZE * i;
                // The offset is the data size before this entry is appended, so it must be written
                // before m_Data grows. With packed size P the offsets run 0, P, 2P, 2P + 64 and so
                // on.
                Put32(m_Index, e, (uint32_t)m_Data.size());
                if (i < 2)
                {
                    Put32(m_Index, e + 4, BIG_SIZE);
                    Put32(m_Index, e + 8, (uint32_t)packed.size());
                    Put32(m_Index, e + 12, i == 1 ? ENTRY_FLAG_ENCRYPTED : 0);
                    m_Data += i == 1 ? enciphered : packed;
                }
                else
                {
                    Put32(m_Index, e + 4, 64);
                    Put32(m_Index, e + 8, UNCOMPRESSED);
                    m_Data += std::string(64, (char)i);
                }
            }
            m_Memory = 0;
            WrapArchiveBuffer(m_Index.data(), (uint32_t)m_Index.size(), true, m_Data.data(), (uint32_t)m_Data.size(), true,
                              &m_Memory);
            SetDefaultReader(m_Memory);

            // mkdtemp writes the final name into its argument, so this must be a writable array
            // and not a pointer to a literal.
            char dir[] = "/tmp/zv_bench_archive_XXXXXX";
            m_Dir = mkdtemp(dir);
            std::string index_path = m_Dir + "/a.arci";
            std::string data_path = m_Dir + "/a.arcd";
            for (auto& f : {std::make_pair(index_path, &m_Index), std::make_pair(data_path, &m_Data)})
            {
                FILE* out = fopen(f.first.c_str(), "wb");
                fwrite(f.second->data(), 1, f.second->size(), out);
                fclose(out);
            }
            LoadArchiveFromFile(index_path.c_str(), data_path.c_str(), &m_File);
            SetDefaultReader(m_File);
            // Names are removed only after loading, which needs the paths; on POSIX a file already
            // open outlives its name. The directory goes last because rmdir needs it empty.
            unlink(index_path.c_str());
            unlink(data_path.c_str());
            rmdir(m_Dir.c_str());
        }

        std::vector<std::string> m_Digests;
        std::string              m_Index;
        std::string              m_Data;
        std::string              m_Dir;
        HArchiveIndexContainer   m_Memory;
        HArchiveIndexContainer   m_File;
    };

    Fixture& GetFixture()
    {
        static Fixture fixture;
        return fixture;
    }
}

static void BM_FindEntry(benchmark::State& state)
{
    Fixture& f = GetFixture();
    uint32_t i = 0;
    EntryData entry;
    for (auto _ : state)
    {
        // The multiplier is odd, so modulo 4096 it permutes the slots: each run of 4096 lookups,
        // counted from the first, visits every digest once, in scattered order 0, 2481, 866,
        // 3347...
        const std::string& d = f.m_Digests[(i++ * 2654435761u) % ENTRY_COUNT];
        benchmark::DoNotOptimize(FindEntry(f.m_Memory, (const uint8_t*)d.data(), 20, 0, &entry));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FindEntry);

// Arguments: the entry (0 plain, 1 enciphered) and the container (0 memory, 1 file).
static void BM_ReadLZ4Entry(benchmark::State& state)
{
    Fixture& f = GetFixture();
    const std::string& d = f.m_Digests[state.range(0)];
    HArchiveIndexContainer archive = state.range(1) ? f.m_File : f.m_Memory;
    EntryData entry;
    // Looked up once before timing, so the loop measures Read alone, into a buffer already sized
    // for the decoded entry.
    FindEntry(archive, (const uint8_t*)d.data(), 20, 0, &entry);
    std::vector<uint8_t> buffer(entry.m_ResourceSize);
    for (auto _ : state)
    {
        if (Read(archive, (const uint8_t*)d.data(), 20, &entry, buffer.data()) != RESULT_OK)
            state.SkipWithError("read failed");
    }
    // Throughput counts decoded bytes, not stored ones, so the three argument pairs share one
    // scale.
    state.SetBytesProcessed(state.iterations() * (int64_t)entry.m_ResourceSize);
    state.counters["stored_bytes"] = entry.m_ResourceCompressedSize;
}
BENCHMARK(BM_ReadLZ4Entry)->ArgNames({"enciphered", "file"})->Args({0, 0})->Args({1, 0})->Args({0, 1});

BENCHMARK_MAIN();
