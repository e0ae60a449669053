// Helpers the particle tests share: fixtures encoded at build time, prototypes held for a scope, a clock
// that tests set, and short-hands for descriptor text.
#ifndef PARTICLE_TEST_PARTICLE_TEST_UTIL_H
#define PARTICLE_TEST_PARTICLE_TEST_UTIL_H

#include <stdint.h>

#include <string>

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
}

#endif
