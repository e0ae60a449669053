// Particle effect components in a real collection on a real OpenGL context under Xvfb, with content made
// from text at build time: plays, stops and orphaned effects seen through the references their instances
// hold on the effect and through the emitter state functions; the module's errors; hostile resources
// and play messages.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gamesys/gamesys.h"
#include "gamesys/gamesys_private.h"
#include "gamesys/proto/gamesys_rsf.h"
#include "gamesys/test/component_test_util.h"
#include "zvlib/test/log_capture.h"
#include "zvsdk/zvlib/log.h"

namespace
{
    const float DT = 1.0f / 60.0f;

    class ParticleFXTest : public zvGameSystemTest::GLComponentTest
    {
    protected:
        void SetUp() override
        {
            m_ContentDir = ZV_PARTICLEFX_CONTENT;
            m_ParticleFX.m_MaxParticleFXCount = 4;
            m_ParticleFX.m_MaxParticleCount = m_MaxParticleCount;
            m_Sound.m_MaxComponentCount = 4;
            GLComponentTest::SetUp();
            if (HasFatalFailure())
                return;
            Run("STATES = {}\n"
                "function recorder(name)\n"
                "    local states = {}\n"
                "    STATES[name] = states\n"
                "    return function(self, id, emitter, state)\n"
                "        states[#states + 1] = tostring(id == hash('fx') and emitter == hash('spark')) .. state\n"
                "    end\n"
                "end");
            ASSERT_EQ(zvResource::RESULT_OK, zvResource::Get(m_Factory, "/main/spark.particlefxc", &m_Effect));
        }

        void TearDown() override
        {
            if (m_Effect)
                zvResource::Release(m_Factory, m_Effect);
            GLComponentTest::TearDown();
        }

        // One frame: update, a render pass through the render list, post-update.
        void Frame() { GLComponentTest::Frame(DT); }

        void Frames(float seconds)
        {
            for (int i = 0; i < (int)(seconds / DT); ++i)
                Frame();
        }

        // Runs `code` inside the script of the object "fx" on the next frame.
        void Step(const std::string& code)
        {
            Run("STEP = function(self) " + code + " end");
            Frame();
        }

        // The references on the effect beyond this test's own and the one of each object prototype that
        // has the effect: those of the playing instances.
        uint32_t PlayingInstances()
        {
            uint32_t prototypes = (uint32_t)m_Prototypes.size();
            return zvResource::GetRefCount(m_Factory, m_Effect) - 1 - prototypes;
        }

        void* m_Effect = 0;
        uint32_t m_MaxParticleCount = 256; // a fixture may change it before SetUp
    };
}

TEST_F(ParticleFXTest, TwoPlaysStopAndAnOrphanDyingOut)
{
    ASSERT_TRUE(Spawn("/test/fx.goc", "/fx"));
    zvGameObject::HInstance orphan = Spawn("/main/orphan.goc", "/orphan");
    ASSERT_TRUE(orphan);
    EXPECT_EQ(0u, PlayingInstances());

    Step("particlefx.play('#fx', recorder('first')) particlefx.play('#fx', recorder('second')) "
         "particlefx.play('/orphan#fx', recorder('orphan'))");
    Frames(0.5f);
    EXPECT_EQ(3u, PlayingInstances());
    // Every function was told its component and emitter, and hears the emitters spawn.
    EXPECT_EQ("true1", Eval("STATES.first[1]"));
    EXPECT_EQ("true2", Eval("STATES.first[2]"));
    EXPECT_EQ("true2", Eval("STATES.second[#STATES.second]"));

    // The orphan keeps playing out its loop after its object is gone, then falls asleep and lets go.
    zvGameObject::Delete(m_Collection, orphan, false);
    Frame();
    EXPECT_EQ(3u, PlayingInstances());
    Frames(2.0f);
    EXPECT_EQ(2u, PlayingInstances());
    EXPECT_EQ("true0", Eval("STATES.orphan[#STATES.orphan]"));

    // Looping effects play until stopped; a stop reaches both plays of the component.
    EXPECT_EQ("true2", Eval("STATES.first[#STATES.first]"));
    Step("particlefx.stop('#fx')");
    Frames(1.0f);
    EXPECT_EQ(0u, PlayingInstances());
    for (const char* name : {"first", "second"})
    {
        EXPECT_EQ("true3", Eval(std::string("STATES.") + name + "[#STATES." + name + " - 1]")) << name;
        EXPECT_EQ("true0", Eval(std::string("STATES.") + name + "[#STATES." + name + "]")) << name;
    }
    // Released after the last call: nothing more arrives.
    std::string count = Eval("#STATES.first");
    Step("particlefx.play('#fx')");
    Frames(0.2f);
    EXPECT_EQ(count, Eval("#STATES.first"));

    // An effect still playing, with a function, when the collection goes: both are released (LSan).
    Step("particlefx.play('#fx', recorder('last'))");
    Frame();
    EXPECT_EQ(2u, PlayingInstances());
}

TEST_F(ParticleFXTest, ConstantsNeedAPlayingEffect)
{
    ASSERT_TRUE(Spawn("/test/fx.goc", "/fx"));
    {
        LogCapture log;
        Step("particlefx.set_constant('#fx', 'spark', 'tint', vmath.vector4(1, 0, 0, 1))");
        Step("particlefx.reset_constant('#fx', hash('spark'), hash('tint'))");
        EXPECT_TRUE(log.Contains("Particle FX to set constant for could not be found. You need to start playing it "
                                 "before setting constants."));
        EXPECT_TRUE(log.Contains("Particle FX to reset constant for could not be found."));
    }
    Step("particlefx.play('#fx')");
    LogCapture log;
    Step("particlefx.set_constant('#fx', 'spark', 'tint', vmath.vector4(1, 0, 0, 1))");
    Frame();
    Step("particlefx.reset_constant('#fx', 'spark', 'tint')");
    EXPECT_FALSE(log.Contains("could not be found")) << log.Text();
}

TEST_F(ParticleFXTest, ModuleErrors)
{
    ASSERT_TRUE(Spawn("/test/fx.goc", "/fx"));
    struct Case
    {
        const char* m_Call;
        const char* m_Error;
    } cases[] = {
        {"particlefx.play()", "particlefx.play expects atleast URL as parameter"},
        {"particlefx.stop()", "particlefx.stop only takes a URL as parameter"},
        {"particlefx.stop('#fx', 1)", "particlefx.stop only takes a URL as parameter"},
        {"particlefx.play('#fx', 3)", "function expected"},
        {"particlefx.set_constant('#fx', 'spark', 'tint', 1)", "vector4"},
        {"particlefx.reset_constant('#fx', {}, 'tint')", "argument #2"},
    };
    for (const Case& c : cases)
    {
        std::string code = std::string("ERROR = select(2, pcall(function() ") + c.m_Call + " end))";
        Step(code);
        EXPECT_NE(std::string::npos, Eval("ERROR").find(c.m_Error)) << c.m_Call << ": " << Eval("ERROR");
    }
    // Outside a game object's script there is no caller.
    EXPECT_NE(std::string::npos, Eval("select(2, pcall(particlefx.stop, '#fx'))")
                                     .find("no instance could be found in the current script environment"));
    EXPECT_EQ("0 1 2 3", Eval("particlefx.EMITTER_STATE_SLEEPING .. ' ' .. particlefx.EMITTER_STATE_PRESPAWN .. ' ' .. "
                              "particlefx.EMITTER_STATE_SPAWNING .. ' ' .. particlefx.EMITTER_STATE_POSTSPAWN"));
}

// A play message cannot name a function that particlefx.play did not keep: one with a made-up number
// plays without a function, after an error line.
TEST_F(ParticleFXTest, PlayWithAnUnknownFunctionNumber)
{
    ASSERT_TRUE(Spawn("/test/fx.goc", "/fx"));
    zvMessage::URL receiver;
    receiver.m_Socket = zvGameObject::GetMessageSocket(m_Collection);
    receiver.m_Path = zvHashString64("/fx");
    receiver.m_Fragment = zvHashString64("fx");
    zvGameSystem::PlayParticleFXPayload payload = {0x1234567};
    const zvRSF::Descriptor* desc = zvGameSystemRSF::PlayParticleFX::m_RSFDescriptor;
    LogCapture log;
    ASSERT_EQ(zvMessage::RESULT_OK,
              zvMessage::Post(0, &receiver, desc->m_NameHash, 0, (uintptr_t)desc, &payload, sizeof(payload), 0));
    Frame();
    EXPECT_TRUE(log.Contains("The emitter state function of the play is unknown or was taken."));
    EXPECT_EQ(1u, PlayingInstances());
}

TEST_F(ParticleFXTest, HostileEffectsAreRefused)
{
    struct Case
    {
        const char*        m_Path;
        zvResource::Result m_Result;
        const char*        m_Log;
    } cases[] = {
        {"/test/local.particlefxc", zvResource::RESULT_NOT_SUPPORTED, "vertex-space-world"},
        {"/test/missing.particlefxc", zvResource::RESULT_RESOURCE_NOT_FOUND,
         "Could not load texture \"/test/nowhere.texturesetc\" for particle fx"},
        {"/test/garbage.particlefxc", zvResource::RESULT_RSF_ERROR, ""},
    };
    for (const Case& c : cases)
    {
        LogCapture log;
        void* resource = 0;
        EXPECT_EQ(c.m_Result, zvResource::Get(m_Factory, c.m_Path, &resource)) << c.m_Path;
        EXPECT_EQ(0, resource) << c.m_Path;
        EXPECT_TRUE(log.Contains(c.m_Log)) << c.m_Path << ": " << log.Text();
    }
}

namespace
{
    // A "particle_fx.max_particle_count" whose vertex buffer passes 4 GB (216 bytes a particle) is
    // refused once, as the world starts, with a line that names the setting; effects still play, none is
    // drawn, and no frame warns.
    class ParticleFXHugeCountTest : public ParticleFXTest
    {
    protected:
        void SetUp() override
        {
            m_Log = new LogCapture();
            m_MaxParticleCount = 19884108;
            ParticleFXTest::SetUp();
        }
        void TearDown() override
        {
            ParticleFXTest::TearDown();
            delete m_Log;
        }
        LogCapture* m_Log = 0;
    };
}

TEST_F(ParticleFXHugeCountTest, IsRefusedAtStartWithTheSetting)
{
    EXPECT_EQ(1u, m_Log->Count("\"particle_fx.max_particle_count\" is 19884108: a vertex buffer of 4294967328 bytes"))
        << m_Log->Text();
    EXPECT_TRUE(m_Log->Contains("(at most 19884107 particles)"));
    ASSERT_TRUE(Spawn("/test/fx.goc", "/fx"));
    Step("particlefx.play('#fx', recorder('huge'))");
    Frames(0.5f);
    EXPECT_EQ(1u, PlayingInstances());
    EXPECT_EQ("true2", Eval("STATES.huge[#STATES.huge]"));
    EXPECT_TRUE(m_LastObjects.empty());
    EXPECT_FALSE(m_Log->Contains("Maximum number of particles")) << m_Log->Text();
}
