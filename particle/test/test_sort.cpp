// The draw-order sort over the particle storage with room in front: for tables of out-of-order cases the
// sorted particles are exactly those of a plain sort by key, whole records in the same order, wherever in
// the block they end up; and the storage keeps its particles through capacity changes.
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "particle/particle_private.h"

using namespace zvParticle;

namespace
{
    typedef ParticleArray<Particle> Particles;

    // A record whose every byte follows from `tag`, with the sort key of life part `life` at place `index`.
    Particle Make(uint32_t tag, uint32_t life, uint32_t index)
    {
        Particle p;
        uint8_t* bytes = (uint8_t*)&p;
        for (size_t b = 0; b < sizeof(p); ++b)
            bytes[b] = (uint8_t)(tag * 131u + b * 7u + (tag >> 8));
        p.m_SortKey.m_Key = (life << 16) | index;
        return p;
    }

    // Sorts `particles` (the scratch sized as the update sizes it) and checks the result against a plain
    // sort of the same records by key.
    void SortAndCheck(Particles* particles, const char* what)
    {
        uint32_t count = particles->Size();
        std::vector<Particle> expected(particles->Begin(), particles->End());
        std::sort(expected.begin(), expected.end(),
                  [](const Particle& a, const Particle& b) { return a.m_SortKey.m_Key < b.m_SortKey.m_Key; });
        std::vector<uint32_t> keys(3 * particles->Capacity() + 1);
        std::vector<Particle> scratch(particles->Capacity() + 1);
        SortParticles(particles, keys.data(), scratch.data());
        ASSERT_EQ(count, particles->Size()) << what;
        ASSERT_LE(particles->Offset(), particles->Slack()) << what;
        ASSERT_EQ(particles->Capacity() - count, particles->Remaining()) << what;
        for (uint32_t i = 0; i < count; ++i)
            ASSERT_EQ(0, memcmp(&expected[i], &(*particles)[i], sizeof(Particle))) << what << ": place " << i;
    }

    void Fill(Particles* particles, const std::vector<uint32_t>& lives, uint32_t tag_base = 0)
    {
        particles->SetSize(0);
        for (uint32_t i = 0; i < lives.size(); ++i)
            particles->Push(Make(tag_base + i, lives[i], i));
    }

    std::vector<uint32_t> Ascending(uint32_t n, uint32_t from = 100)
    {
        std::vector<uint32_t> lives(n);
        for (uint32_t i = 0; i < n; ++i)
            lives[i] = from + 3 * i;
        return lives;
    }
}

TEST(ParticleSort, TablesOfOutOfOrderCases)
{
    struct Case
    {
        const char*           m_Name;
        std::vector<uint32_t> m_Lives;
    };
    std::vector<Case> cases;
    cases.push_back({ "in order", Ascending(500) });
    {
        // Young particles appended at the back sort to the front, some between the old ones.
        std::vector<uint32_t> lives = Ascending(480);
        for (uint32_t i = 0; i < 20; ++i)
            lives.push_back(i % 2 ? 1 + i : 100 + 37 * i);
        cases.push_back({ "new particles in front", lives });
    }
    {
        std::vector<uint32_t> lives = Ascending(500);
        for (uint32_t i = 3; i + 1 < lives.size(); i += 23)
            std::swap(lives[i], lives[i + 1]);
        cases.push_back({ "local swaps", lives });
    }
    {
        std::vector<uint32_t> lives = Ascending(500);
        std::reverse(lives.begin(), lives.end());
        cases.push_back({ "all reversed", lives });
    }
    {
        // Old particles at the very front, before a long ascending run.
        std::vector<uint32_t> lives = Ascending(500);
        lives[0] = 1200;
        lives[1] = 1300;
        lives[2] = 900;
        cases.push_back({ "outliers in front", lives });
    }
    {
        // Equal life parts, ordered by place, some leaving the tie.
        std::vector<uint32_t> lives(500, 0);
        for (uint32_t i = 0; i < lives.size(); i += 7)
            lives[i] = 1 + i / 50;
        cases.push_back({ "ties", lives });
    }
    {
        std::mt19937 random(7);
        std::vector<uint32_t> lives(500);
        for (uint32_t& life : lives)
            life = random() % 600;
        cases.push_back({ "random", lives });
    }
    cases.push_back({ "two", { 5, 1 } });
    cases.push_back({ "three", { 2, 9, 1 } });
    {
        // Every particle of a full array displaced by more than the room in front.
        std::vector<uint32_t> lives = Ascending(900);
        for (uint32_t i = 0; i < 100; ++i)
            lives.push_back(i);
        cases.push_back({ "full, more new than room", lives });
    }

    for (const Case& c : cases)
    {
        // From every place the particles can begin at: the slack's end, inside it, and the block's start.
        Particles particles;
        particles.SetCapacity(1000);
        for (uint32_t offset : { particles.Slack(), particles.Slack() / 2, 10u, 0u })
        {
            particles.SetSize(0);
            particles.SetOffset(offset);
            Fill(&particles, c.m_Lives);
            SCOPED_TRACE(offset);
            SortAndCheck(&particles, c.m_Name);
        }
    }
}

// Frame after frame as the update does it: all age, the oldest die from the back, new ones come at the back
// with lives that reach into the middle; the room in front runs out and the particles move back into it.
TEST(ParticleSort, FramesUseAndRefillTheRoomInFront)
{
    Particles particles;
    particles.SetCapacity(1000);
    std::mt19937 random(11);
    uint32_t tag = 0;
    std::vector<uint32_t> lives = Ascending(1000, 0);
    Fill(&particles, lives, tag);
    tag += 1000;
    uint32_t lowest_offset = particles.Offset(), moves_back = 0;
    for (uint32_t frame = 0; frame < 60; ++frame)
    {
        uint32_t size = particles.Size();
        uint32_t dying = 15 + random() % 10;
        particles.SetSize(size - dying);
        for (uint32_t i = 0; i < particles.Size(); ++i)
        {
            uint32_t life = (particles[i].m_SortKey.m_Key >> 16) + 40;
            particles[i].m_SortKey.m_Key = (life << 16) | i;
        }
        while (particles.Remaining() > 0)
        {
            uint32_t index = particles.Size();
            particles.Push(Make(tag++, random() % 1200, index));
        }
        uint32_t before = particles.Offset();
        SortAndCheck(&particles, "frame");
        moves_back += particles.Offset() > before;
        lowest_offset = std::min(lowest_offset, particles.Offset());
        if (HasFatalFailure())
            return;
    }
    EXPECT_GT(moves_back, 0u);
    EXPECT_LT(lowest_offset, particles.Slack() / 2);
}

TEST(ParticleSort, CapacityChangesKeepTheParticles)
{
    Particles particles;
    EXPECT_EQ(0u, particles.Capacity());
    EXPECT_TRUE(particles.Empty());
    particles.SetCapacity(100);
    EXPECT_EQ(64u, particles.Slack()); // a quarter, at least 64
    EXPECT_EQ(particles.Slack(), particles.Offset());
    std::vector<uint32_t> lives = Ascending(90);
    std::reverse(lives.begin(), lives.end());
    Fill(&particles, lives);
    SortAndCheck(&particles, "before");
    std::vector<Particle> kept(particles.Begin(), particles.End());

    struct Step
    {
        uint32_t m_Capacity;
        uint32_t m_Slack;
    };
    for (Step step : { Step{ 400, 100 }, Step{ 90, 64 }, Step{ 40, 64 }, Step{ 1000, 250 } })
    {
        particles.SetCapacity(step.m_Capacity);
        SCOPED_TRACE(step.m_Capacity);
        EXPECT_EQ(step.m_Capacity, particles.Capacity());
        EXPECT_EQ(step.m_Slack, particles.Slack());
        EXPECT_EQ(particles.Slack(), particles.Offset());
        uint32_t size = std::min<uint32_t>((uint32_t)kept.size(), step.m_Capacity);
        ASSERT_EQ(size, particles.Size());
        kept.resize(size);
        for (uint32_t i = 0; i < size; ++i)
            ASSERT_EQ(0, memcmp(&kept[i], &particles[i], sizeof(Particle))) << i;
    }
    // The particles still sort after the changes: reversed once more and appended to.
    std::vector<uint32_t> more = Ascending(600);
    std::reverse(more.begin(), more.end());
    Fill(&particles, more);
    SortAndCheck(&particles, "after");
    particles.SetCapacity(0);
    EXPECT_EQ(0u, particles.Capacity());
    EXPECT_EQ(0u, particles.Size());
}

// The largest emitter: places and ranks use all 16 bits of their halves of the merge's words.
TEST(ParticleSort, LargestEmitter)
{
    Particles particles;
    particles.SetCapacity(MAX_EMITTER_PARTICLE_COUNT);
    std::vector<uint32_t> lives(MAX_EMITTER_PARTICLE_COUNT);
    for (uint32_t i = 0; i < lives.size(); ++i)
        lives[i] = i < 60000 ? 1000 + i : (i * 7) % 1000; // the last 5,536 young, sorting to the front
    std::swap(lives[1], lives[65535]);
    Fill(&particles, lives);
    SortAndCheck(&particles, "largest");
}

namespace
{
    // The ageing as a plain walk, one particle at a time: the last particle moves into a dead one's place
    // and is examined there; survivors get the key of their life part and place; then a plain sort.
    std::vector<Particle> AgeAndSortPlainly(const Particles& particles, float dt, float max_life_time)
    {
        std::vector<Particle> out(particles.Begin(), particles.End());
        float inv_life = 1.0f / max_life_time;
        uint32_t size = (uint32_t)out.size();
        for (uint32_t i = 0; i < size;)
        {
            out[i].m_TimeLeft -= dt;
            if (!(out[i].m_TimeLeft >= 0.0f))
            {
                out[i] = out[--size];
                continue;
            }
            float life = (1.0f - out[i].m_TimeLeft * inv_life) * 65535.0f;
            life = life > 0.0f ? life : 0.0f; // a NaN too
            life = life < 65535.0f ? life : 65535.0f;
            out[i].m_SortKey.m_Key = ((uint32_t)life << 16) | i;
            ++i;
        }
        out.resize(size);
        std::sort(out.begin(), out.end(),
                  [](const Particle& a, const Particle& b) { return a.m_SortKey.m_Key < b.m_SortKey.m_Key; });
        return out;
    }
}

// Ageing, removal, keys and sort against the plain walk, for arrangements that put deaths, NaN lives and
// ties anywhere among groups of four: in front, in the middle, at the back, every one, none, and counts that
// leave every remainder of four. In both builds of the ageing loop.
TEST(ParticleSort, AgeingMatchesAPlainWalk)
{
    for (bool baseline : { false, true })
    {
        SetBaselineLoops(baseline);
        SCOPED_TRACE(baseline ? "baseline build" : "native build");
        const float NAN_LIFE = std::numeric_limits<float>::quiet_NaN();
        struct Case
        {
            const char* m_What;
            uint32_t    m_Count;
            float       m_Dead;      // share of particles whose time runs out this step
            float       m_Nan;       // share with a NaN time left
            float       m_MaxLife;   // the prototype's longest life
            bool        m_InOrder;   // ascending life parts (last frame's order), or shuffled
            uint32_t    m_Ties;      // time lefts drawn from this many values (0: any)
        };
        static const Case CASES[] = {
            { "none die", 1000, 0.0f, 0.0f, 1.2f, true, 0 },
            { "the back dies", 1000, 0.05f, 0.0f, 1.2f, true, 0 },
            { "deaths anywhere", 1000, 0.1f, 0.0f, 1.2f, false, 0 },
            { "every one dies", 37, 1.0f, 0.0f, 1.0f, false, 0 },
            { "half die, ties", 301, 0.5f, 0.0f, 1.0f, false, 7 },
            { "NaN lives", 203, 0.05f, 0.1f, 1.0f, false, 0 },
            { "ties in order", 999, 0.02f, 0.0f, 1.0f, true, 40 },
            { "zero longest life", 50, 0.1f, 0.0f, 0.0f, false, 0 },
            { "lives beyond the longest", 64, 0.0f, 0.0f, 0.25f, false, 0 },
        };
        std::mt19937 random(5);
        const float dt = 1.0f / 60.0f;
        for (const Case& c : CASES)
        {
            // Every count from c.m_Count - 5 up, so that the groups of four end at each remainder.
            for (uint32_t count = c.m_Count > 5 ? c.m_Count - 5 : 0; count <= c.m_Count; ++count)
            {
                SCOPED_TRACE(testing::Message() << c.m_What << ", " << count << " particles");
                Particles particles;
                particles.SetCapacity(1000);
                std::uniform_real_distribution<float> unit(0.0f, 1.0f);
                std::vector<float> time_left(count);
                for (uint32_t i = 0; i < count; ++i)
                {
                    float t = c.m_Ties ? (float)(random() % c.m_Ties) / (float)c.m_Ties : unit(random);
                    t = dt + t * (c.m_MaxLife > 0.0f ? c.m_MaxLife : 1.0f);
                    if (unit(random) < c.m_Dead)
                        t = unit(random) * dt * 0.999f;
                    if (unit(random) < c.m_Nan)
                        t = NAN_LIFE;
                    time_left[i] = t;
                }
                if (c.m_InOrder)
                    std::sort(time_left.begin(), time_left.end(), std::greater<float>());
                for (uint32_t i = 0; i < count; ++i)
                {
                    Particle p = Make(i, 0, i);
                    p.m_TimeLeft = time_left[i];
                    particles.Push(p);
                }
                std::vector<Particle> expected = AgeAndSortPlainly(particles, dt, c.m_MaxLife);
                std::vector<uint32_t> keys(3 * particles.Capacity());
                std::vector<Particle> scratch(particles.Capacity());
                AgeAndSortParticles(&particles, dt, c.m_MaxLife, keys.data(), scratch.data());
                ASSERT_EQ(expected.size(), particles.Size());
                for (uint32_t i = 0; i < expected.size(); ++i)
                    ASSERT_EQ(0, memcmp(&expected[i], &particles[i], sizeof(Particle))) << "place " << i;
            }
        }
    }
    SetBaselineLoops(false);
}
