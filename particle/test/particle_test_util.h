// Helpers the particle tests share: fixtures encoded at build time, prototypes held for a scope, a clock
// that tests set, and short-hands for descriptor text.
#ifndef PARTICLE_TEST_PARTICLE_TEST_UTIL_H
#define PARTICLE_TEST_PARTICLE_TEST_UTIL_H

#include <stdint.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zvlib/test/test_util.h"

#include "particle/particle_private.h"

namespace zvParticleTest
{
    // The bytes of fixture `name` (fixtures/<name>.bin in the test's binary directory).
    inline std::string Fixture(const char* name)
    {
        std::string bytes;
        std::string path = std::string(ZV_TEST_BINARY_DIR) + "/fixtures/" + name + ".bin";
        EXPECT_TRUE(zvTest::ReadFile(path, &bytes)) << path;
        return bytes;
    }

    inline std::string BinaryPath(const char* name)
    {
        return std::string(ZV_TEST_BINARY_DIR) + "/" + name;
    }

    // The prototype of a fixture, deleted at the end of the scope.
    struct ScopedPrototype
    {
        explicit ScopedPrototype(const char* name)
        {
            std::string bytes = Fixture(name);
            m_Prototype = zvParticle::NewPrototype(bytes.data(), (uint32_t)bytes.size());
        }
        ~ScopedPrototype() { zvParticle::DeletePrototype(m_Prototype); }
        ScopedPrototype(const ScopedPrototype&) = delete;
        ScopedPrototype& operator=(const ScopedPrototype&) = delete;
        zvParticle::HPrototype m_Prototype;
    };

    // A clock that reads *(uint64_t*)context.
    inline uint64_t ManualClock(void* context)
    {
        return *(uint64_t*)context;
    }

    // A context whose clock the test sets, destroyed at the end of the scope.
    struct ScopedContext
    {
        ScopedContext(uint32_t instances = 8, uint32_t particles = 1024, uint64_t now = 1000)
        : m_Now(now)
        {
            m_Context = zvParticle::CreateContext(instances, particles);
            zvParticle::SetContextClock(m_Context, ManualClock, &m_Now);
        }
        ~ScopedContext() { zvParticle::DestroyContext(m_Context); }
        ScopedContext(const ScopedContext&) = delete;
        ScopedContext& operator=(const ScopedContext&) = delete;
        operator zvParticle::HParticleContext() const { return m_Context; }
        uint64_t                     m_Now;
        zvParticle::HParticleContext m_Context;
    };

    // Appends the bytes of each field (not the records as a whole, whose padding lanes hold nothing).
    template <typename T>
    inline void Append(std::vector<uint8_t>* out, const T& value)
    {
        const uint8_t* bytes = (const uint8_t*)&value;
        out->insert(out->end(), bytes, bytes + sizeof(value));
    }

    inline void AppendParticle(std::vector<uint8_t>* out, const zvParticle::Particle& p)
    {
        const float xyz[] = { p.m_Position.x, p.m_Position.y, p.m_Position.z, p.m_Velocity.x, p.m_Velocity.y,
                              p.m_Velocity.z, p.m_Scale.x, p.m_Scale.y, p.m_Scale.z };
        Append(out, xyz);
        Append(out, p.m_Rotation);
        Append(out, p.m_SourceRotation);
        Append(out, p.m_Color);
        const float scalars[] = { p.m_TimeLeft, p.m_StretchFactorX, p.m_StretchFactorY, p.m_SourceSize };
        Append(out, scalars);
        Append(out, p.m_SortKey.m_Key);
    }

    inline size_t FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
    {
        size_t i = 0;
        while (i < a.size() && i < b.size() && a[i] == b[i])
            ++i;
        return i;
    }
}

#endif
