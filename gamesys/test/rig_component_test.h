// A harness for the model and spine model tests: the GL component harness over the rig test content
// with reload support, every frame stepped by DT. Objects of the content run the test's STEP function
// inside their update (test/step.script) and record what reaches their on_message in MESSAGES.
#ifndef GAMESYS_TEST_RIG_COMPONENT_TEST_H
#define GAMESYS_TEST_RIG_COMPONENT_TEST_H

#include <string>

#include <gtest/gtest.h>

#include "gamesys/test/component_test_util.h"
#include "gamesys/test/rig_test_util.h"

namespace zvRigTest
{
    const float DT = 1.0f / 60.0f;

    class RigComponentTest : public zvGameSystemTest::GLComponentTest
    {
    protected:
        RigComponentTest()
        {
            m_ContentDir = ZV_RIG_CONTENT "/content";
            m_FactoryFlags = zvResource::FACTORY_FLAG_RELOAD; // a test may clear it before SetUp
            m_Model.m_MaxModelCount = 8;
            m_Spine.m_MaxSpineModelCount = 8;
            m_ParticleFX.m_MaxParticleFXCount = 1;
            m_ParticleFX.m_MaxParticleCount = 1;
            m_Sound.m_MaxComponentCount = 1;
        }

        // One frame of DT: the number of render objects drawn, copies of them in m_LastObjects.
        uint32_t Frame() { return GLComponentTest::Frame(DT); }

        void Frames(float seconds)
        {
            for (int i = 0; i < (int)(seconds / DT + 0.5f); ++i)
                Frame();
        }

        // Runs `code` inside the update of a stepping object on the next frame.
        uint32_t Step(const std::string& code)
        {
            Run("STEP = function(self) " + code + " end");
            return Frame();
        }

        // Recreates a loaded resource from the compiled bytes of another file of the content.
        zvResource::Result ReloadFrom(const char* path, const char* source)
        {
            std::string bytes = zvTest::ReadFile(m_ContentDir + source);
            EXPECT_FALSE(bytes.empty()) << source;
            return zvResource::SetResource(m_Factory, zvHashString64(path), (void*)bytes.data(), (uint32_t)bytes.size());
        }
    };
}

#endif
