// Frames of the profiler core made by hand, with exact ticks, for the render profile's tests.
//
//   FrameMaker f;
//   f.Scope("Engine", 1000, 2);
//   f.Sample("Engine", "Frame", 0, 16000);
//   f.Counter("Messages", 3);
//   UpdateRenderProfile(profile, f.Frame(now_tick, frame_ms, max_ms));
#ifndef PROFILER_TEST_PROFILE_FRAMES_H
#define PROFILER_TEST_PROFILE_FRAMES_H

#include <string.h>

#include <deque>
#include <string>
#include <vector>

#include "profiler/render_profile.h"

namespace zvProfilerTest
{
    inline uint32_t NameHash(const char* name)
    {
        return zvProfile::GetNameHash(name, (uint32_t)strlen(name));
    }

    // The argument order matters: GetCombinedHash mixes its two hashes asymmetrically, so swapping
    // scope and sample gives a different key in general.
    inline uint32_t AggregateKey(const char* scope, const char* sample)
    {
        return zvProfileRender::GetCombinedHash(NameHash(scope), NameHash(sample));
    }

    // Scopes, counters and names sit in deques because appending to a deque leaves existing
    // elements in place, and the frame entries hold raw pointers to them. The per-frame entries
    // sit in vectors because CoreFrame needs contiguous arrays.
    class FrameMaker
    {
    public:
        // Empties only the per-frame entries. Core scopes, counters and names stay, so name
        // pointers a profile took from an earlier frame remain valid while the maker lives.
        void Clear()
        {
            m_ScopeData.clear();
            m_Samples.clear();
            m_CounterData.clear();
        }

        void Scope(const char* name, uint32_t elapsed, uint32_t count)
        {
            zvProfile::ScopeData data;
            data.m_Scope = CoreScope(name);
            data.m_Elapsed = elapsed;
            data.m_Count = count;
            m_ScopeData.push_back(data);
        }

        // Does not touch the scope's total; a matching Scope call has to supply it.
        void Sample(const char* scope, const char* name, uint32_t start, uint32_t elapsed)
        {
            zvProfile::Sample sample;
            memset(&sample, 0, sizeof(sample));
            sample.m_Name = Intern(name);
            sample.m_Scope = CoreScope(scope);
            sample.m_Start = start;
            sample.m_Elapsed = elapsed;
            sample.m_NameHash = NameHash(name);
            m_Samples.push_back(sample);
        }

        // A sample with its scope's total, as the core reports a scope with one sample.
        void ScopeSample(const char* scope, const char* name, uint32_t start, uint32_t elapsed)
        {
            // Two calls for one scope append two totals with count 1 each. For samples of 300 and
            // 500 ticks under a single total, use Scope(name, 800, 2) and then Sample twice.
            Scope(scope, elapsed, 1);
            Sample(scope, name, start, elapsed);
        }

        // Each call makes a new core counter, even for a repeated name; the repeats share the name
        // text and hash.
        void Counter(const char* name, int32_t value)
        {
            zvProfile::CounterData data;
            m_Counters.emplace_back();
            zvProfile::Counter& counter = m_Counters.back();
            counter.m_Name = Intern(name);
            counter.m_NameHash = NameHash(name);
            data.m_Counter = &counter;
            data.m_Value = value;
            m_CounterData.push_back(data);
        }

        // The result borrows the vectors' storage. Make it after the last item is added and use it
        // before the next add or Clear, since either can invalidate its arrays.
        zvProfileRender::CoreFrame Frame(uint64_t now_tick, float frame_ms = 16.0f, float max_ms = 16.0f)
        {
            zvProfileRender::CoreFrame frame;
            frame.m_NowTick = now_tick;
            frame.m_FrameTime = frame_ms;
            frame.m_MaxFrameTime = max_ms;
            frame.m_Scopes = m_ScopeData.data();
            frame.m_ScopeCount = (uint32_t)m_ScopeData.size();
            frame.m_Samples = m_Samples.data();
            frame.m_SampleCount = (uint32_t)m_Samples.size();
            frame.m_Counters = m_CounterData.data();
            frame.m_CounterCount = (uint32_t)m_CounterData.size();
            return frame;
        }

    private:
        // Names live as long as the maker, at stable addresses, as the core's own strings do.
        const char* Intern(const char* name)
        {
            // Equal texts share one pointer. A short string may keep its characters inside the
            // string object, so m_Names must not relocate its elements.
            for (const std::string& s : m_Names)
                if (s == name)
                    return s.c_str();
            m_Names.push_back(name);
            return m_Names.back().c_str();
        }

        zvProfile::Scope* CoreScope(const char* name)
        {
            // Reusing the scope by name gives a total and its samples the same core scope pointer,
            // whichever is added first.
            for (zvProfile::Scope& scope : m_Scopes)
                if (strcmp(scope.m_Name, name) == 0)
                    return &scope;
            m_Scopes.emplace_back();
            zvProfile::Scope& scope = m_Scopes.back();
            memset(&scope, 0, sizeof(scope));
            scope.m_Name = Intern(name);
            scope.m_NameHash = NameHash(name);
            return &scope;
        }

        std::deque<std::string>                m_Names;
        std::deque<zvProfile::Scope>           m_Scopes;
        std::deque<zvProfile::Counter>         m_Counters;
        std::vector<zvProfile::ScopeData>      m_ScopeData;
        std::vector<zvProfile::Sample>         m_Samples;
        std::vector<zvProfile::CounterData>    m_CounterData;
    };
}

#endif
