// Shared by the GUI script tests: a script context with a GUI context and one scene that knows a font,
// textures, a flipbook atlas, a layer, a spine scene (rig data from the rig fixtures) and a particle
// effect; host functions that Lua test files call to drive the scene; and the runner of Lua test files
// with the scene as the current script instance.
#ifndef GUI_TEST_GUI_SCRIPT_TEST_UTIL_H
#define GUI_TEST_GUI_SCRIPT_TEST_UTIL_H

#include <string>

#include <gtest/gtest.h>

#include "gui/gui.h"
#include "gui/gui_private.h"
#include "particle/particle.h"
#include "rig/rig.h"
#include "rsf/rsf.h"
#include "script/proto/lua_source_rsf.h"
#include "script/test/lua_runner.h"
#include "zvsdk/script/script.h"
#include "zvsdk/script/script_vmath.h"
#include "zvlib/test/log_capture.h"
#include "zvlib/test/test_util.h"

namespace zvGuiTest
{
    using namespace zvGui;

    // Rig data of one spine scene, as the owner of a rig resource keeps it.
    struct SpineData
    {
        // Reads name.bin from the fixture folder and decodes it with T's own descriptor, so the
        // type argument must match the message that the file holds. A failed load records a test
        // failure with the path but does not stop the test. The caller owns the message and has to
        // free it with zvRSF::FreeMessage.
        template <typename T>
        static T* Load(const char* name)
        {
            std::string path = std::string(GUI_SCRIPT_FIXTURES) + "/" + name + ".bin";
            void* message = 0;
            EXPECT_EQ(zvRSF::RESULT_OK, zvRSF::LoadMessageFromFile(path.c_str(), T::m_RSFDescriptor, &message)) << path;
            return (T*)message;
        }
        // The three messages must be loaded first, because the bind pose and both index arrays are
        // computed from them.
        SpineData()
        {
            m_Skeleton = Load<zvRigRSF::Skeleton>("chain3_skeleton");
            m_AnimationSet = Load<zvRigRSF::AnimationSet>("chain3_animations");
            m_MeshSet = Load<zvRigRSF::MeshSet>("skin_mesh_set");
            zvRig::CreateBindPose(*m_Skeleton, m_BindPose);
            zvRig::FillBoneListArrays(*m_MeshSet, *m_AnimationSet, *m_Skeleton, m_TrackIdxToPose,
                                      m_PoseIdxToInfluence);
        }
        // Runs after TearDown, since the fixture holds this object as a member. By then the scene
        // and the rig context, which were given pointers into this data, are gone.
        ~SpineData()
        {
            zvRSF::FreeMessage(m_Skeleton);
            zvRSF::FreeMessage(m_AnimationSet);
            zvRSF::FreeMessage(m_MeshSet);
        }
        // Hands out pointers into the SpineData rather than copies, so the object must outlive the
        // scenes that fetch from it. The hash is ignored: whatever id is asked for, the same chain
        // of bones and the same mesh set come back, and the fetch cannot fail.
        static bool Fetch(void* spine_scene, zvhash_t, void* out)
        {
            SpineData* d = (SpineData*)spine_scene;
            RigSceneDataDesc* desc = (RigSceneDataDesc*)out;
            desc->m_BindPose = &d->m_BindPose;
            desc->m_Skeleton = d->m_Skeleton;
            desc->m_MeshSet = d->m_MeshSet;
            desc->m_AnimationSet = d->m_AnimationSet;
            desc->m_PoseIdxToInfluence = &d->m_PoseIdxToInfluence;
            desc->m_TrackIdxToPose = &d->m_TrackIdxToPose;
            // No texture is behind this pointer. It is only a handle that is not null, and nothing
            // may read it as texture data.
            desc->m_Texture = (void*)d;
            desc->m_TextureSet = 0;
            return true;
        }
        zvRigRSF::Skeleton*     m_Skeleton;
        zvRigRSF::AnimationSet* m_AnimationSet;
        zvRigRSF::MeshSet*      m_MeshSet;
        // The three arrays are derived from the messages in the constructor. Fetch gives out their
        // addresses, so they are not to be rebuilt while a scene uses them.
        zvArray<zvRig::RigBone> m_BindPose;
        zvArray<uint32_t>       m_TrackIdxToPose;
        zvArray<uint32_t>       m_PoseIdxToInfluence;
    };

    // A font whose glyphs are 10 wide, 8 above and 2 below the base line.
    inline void FakeTextMetrics(const void*, const char* text, float, bool, float, float tracking, TextMetrics* out)
    {
        // Counts bytes, not characters, so a UTF-8 character of two bytes is as wide as two
        // glyphs.
        size_t n = strlen(text);
        // Tracking is added between glyphs only: "abc" with a tracking of 2 is 3 * 10 + 2 * 2 = 34
        // wide. The test for n > 0 matters because n is unsigned and n - 1 would wrap around to a
        // huge number for an empty text.
        out->m_Width = 10.0f * n + tracking * (n > 0 ? n - 1 : 0);
        out->m_Height = 10.0f;
        out->m_MaxAscent = 8.0f;
        out->m_MaxDescent = 2.0f;
    }

    // The atlas knows "walk": four frames at 4 per second, once forward.
    inline FetchTextureSetAnimResult FetchAtlas(void*, zvhash_t animation, TextureSetAnimDesc* out)
    {
        // Eight floats for each of the four frames. The array is static because the descriptor
        // receives just a pointer to it, which has to stay valid after the return.
        static const float uvs[8 * 4] = {};
        if (animation != zvHashString64("walk"))
            return FETCH_ANIMATION_NOT_FOUND;
        out->Init();
        out->m_State.m_Start = 0;
        // The end is exclusive: frames 0 to 3, which at 4 frames per second last one second.
        out->m_State.m_End = 4;
        out->m_State.m_FPS = 4;
        out->m_State.m_Playback = PLAYBACK_ONCE_FORWARD;
        out->m_State.m_OriginalTextureWidth = 32;
        out->m_State.m_OriginalTextureHeight = 8;
        out->m_TexCoords = uvs;
        return FETCH_ANIMATION_OK;
    }

    // The context is the address of the fixture's m_Now, so time stands still for the particles
    // until host_update moves it. This keeps the tests independent of the real clock.
    inline uint64_t ManualClock(void* context) { return *(uint64_t*)context; }

    // Fixture that builds script, GUI, rig and particle contexts plus one scene for each test.
    // Tests either call the GUI functions on m_Scene directly, or load a script with Load, or run
    // a Lua file with RunFile, which reaches back into the fixture through the host functions.
    class ScriptTest : public ::testing::Test
    {
    protected:
        // The order follows the dependencies: the GUI context needs the script context, and
        // MakeScene passes on the rig context, the particle context and the prototype, so these
        // must exist before it is called.
        void SetUp() override
        {
            zvLib::SetDebugMode(true);
            zvHashEnableReverseHash(true);
            m_ScriptContext = zvScript::NewContext(0, 0, false);
            zvScript::Initialize(m_ScriptContext);
            m_L = zvScript::GetLuaState(m_ScriptContext);
            NewContextParams params;
            SetDefaultNewContextParams(&params);
            params.m_ScriptContext = m_ScriptContext;
            params.m_DefaultProjectWidth = 640;
            params.m_DefaultProjectHeight = 960;
            params.m_GetTextMetricsCallback = FakeTextMetrics;
            m_Context = NewContext(&params);

            zvRig::NewContextParams rig_params;
            // An output parameter: NewContext stores the new rig context through this pointer.
            rig_params.m_Context = &m_RigContext;
            rig_params.m_MaxRigInstanceCount = 64;
            zvRig::NewContext(rig_params);
            m_ParticleContext = zvParticle::CreateContext(16, 1024);
            zvParticle::SetContextClock(m_ParticleContext, ManualClock, &m_Now);
            std::string bytes;
            EXPECT_TRUE(zvTest::ReadFile(std::string(GUI_SCRIPT_FIXTURES) + "/spark.bin", &bytes));
            m_Prototype = zvParticle::NewPrototype(bytes.data(), (uint32_t)bytes.size());

            // MaxNodes is virtual and is called here rather than in a constructor, where an
            // override in a derived fixture would not be reached yet.
            m_Scene = MakeScene(MaxNodes());
            RegisterHostFunctions();
        }

        // Takes things down from user to used: script, scene, GUI context, then the particle and
        // rig contexts that the scene was working with, and last the script context that owns the
        // Lua state.
        void TearDown() override
        {
            // Null when the test never called Load. Otherwise the script is detached from the
            // scene first, so that the scene does not refer to a deleted script.
            if (m_Script)
            {
                SetSceneScript(m_Scene, 0);
                DeleteScript(m_Script);
            }
            DeleteScene(m_Scene);
            DeleteContext(m_Context, m_ScriptContext);
            zvParticle::DeletePrototype(m_Prototype);
            zvParticle::DestroyContext(m_ParticleContext);
            zvRig::DeleteContext(m_RigContext);
            zvScript::Finalize(m_ScriptContext);
            zvScript::DeleteContext(m_ScriptContext);
        }

        // Override to get a scene with another node limit, for example a small one that a test can
        // fill up.
        virtual uint32_t MaxNodes() { return 512; }

        // Can be called by a test for further scenes. These share the contexts and resources of
        // the fixture, but TearDown deletes only m_Scene, so a test has to delete the others
        // itself before it ends.
        HScene MakeScene(uint32_t max_nodes)
        {
            NewSceneParams p;
            SetDefaultNewSceneParams(&p);
            p.m_MaxNodes = max_nodes;
            p.m_MaxParticlefx = 8;
            p.m_RigContext = m_RigContext;
            p.m_ParticlefxContext = m_ParticleContext;
            p.m_FetchTextureSetAnimCallback = FetchAtlas;
            p.m_FetchRigSceneDataCallback = SpineData::Fetch;
            HScene scene = NewScene(m_Context, &p);
            // Fonts and textures are opaque handles here. The addresses of three int members serve
            // to give each resource a distinct one.
            EXPECT_EQ(RESULT_OK, AddFont(scene, "font", (void*)&m_Font));
            EXPECT_EQ(RESULT_OK, AddTexture(scene, "tex", (void*)&m_Texture, NODE_TEXTURE_TYPE_TEXTURE, 16, 16));
            EXPECT_EQ(RESULT_OK, AddTexture(scene, "atlas", (void*)&m_Atlas, NODE_TEXTURE_TYPE_TEXTURE_SET, 32, 8));
            EXPECT_EQ(RESULT_OK, AddLayer(scene, "layer1"));
            // This pointer is what SpineData::Fetch later casts back to a SpineData.
            EXPECT_EQ(RESULT_OK, AddSpineScene(scene, "spine", &m_Spine));
            EXPECT_EQ(RESULT_OK, AddParticlefx(scene, "spark", m_Prototype));
            return scene;
        }

        // A script from source text, set on the scene.
        Result Load(const char* code, const char* filename = "test.gui_script")
        {
            // The script is created and set on the scene at the first call only. Later calls put
            // new source into the same script, which acts like a reload.
            if (!m_Script)
            {
                m_Script = NewScript(m_Context);
                SetSceneScript(m_Scene, m_Script);
            }
            zvLuaRSF::LuaSource source;
            // Clears the fields that are not set below, so that none holds a stray value.
            memset(&source, 0, sizeof(source));
            source.m_Filename = filename;
            // The source points at the caller's text without a copy, and the count leaves out the
            // terminating zero.
            source.m_Script.m_Data = (uint8_t*)code;
            source.m_Script.m_Count = (uint32_t)strlen(code);
            return SetScript(m_Script, &source);
        }

        // Makes the scene's Lua instance the current one, which the gui functions called from Lua
        // work on. The instance is looked up through its registry reference and handed to
        // SetInstance by way of the stack.
        void PushInstance(HScene scene)
        {
            lua_rawgeti(m_L, LUA_REGISTRYINDEX, scene->m_InstanceReference);
            zvScript::SetInstance(m_L);
        }

        // Sets nil as the current instance, so that later Lua calls cannot act on a scene by
        // accident.
        void ClearInstance()
        {
            lua_pushnil(m_L);
            zvScript::SetInstance(m_L);
        }

        // Runs a Lua test file with the scene as the current instance.
        LuaTestReport RunFile(const std::string& path)
        {
            // The instance has to be current before the file is loaded, as its top level code may
            // already call gui functions. Test failures in the file are in the report, which the
            // caller has to check.
            PushInstance(m_Scene);
            LuaTestReport report = RunLuaTestFile(m_ScriptContext, path);
            ClearInstance();
            return report;
        }

        // Entries of the registry and of the scene's context table that hold a value (the free lists
        // of luaL_ref keep numbers in released slots).
        static uint32_t CountRefs(lua_State* L, int table)
        {
            uint32_t count = 0;
            lua_pushnil(L);
            // The key pushed for lua_next moves a relative index down by one, so -1 has to become
            // -2. LUA_REGISTRYINDEX is a pseudo-index that does not depend on the stack and is
            // used as it is.
            while (lua_next(L, table < 0 && table > LUA_REGISTRYINDEX ? table - 1 : table) != 0)
            {
                // luaL_ref uses integer keys, so entries with other keys are left out. A reference
                // to a plain number would be skipped too, as it looks the same as a released slot.
                if (lua_type(L, -1) != LUA_TNUMBER && lua_type(L, -2) == LUA_TNUMBER)
                    ++count;
                // Removes the value but leaves the key, which lua_next needs to find the next
                // entry.
                lua_pop(L, 1);
            }
            return count;
        }

        uint32_t RegistryRefs() { return CountRefs(m_L, LUA_REGISTRYINDEX); }
        // The context table is pushed for the count and popped again, so the stack is unchanged
        // for the caller.
        uint32_t ContextTableRefs()
        {
            lua_rawgeti(m_L, LUA_REGISTRYINDEX, m_Scene->m_ContextTableReference);
            uint32_t count = CountRefs(m_L, -1);
            lua_pop(m_L, 1);
            return count;
        }

        // Works only inside closures made by RegisterHostFunctions, which stores the fixture as
        // their first upvalue.
        static ScriptTest* Self(lua_State* L) { return (ScriptTest*)lua_touserdata(L, lua_upvalueindex(1)); }

        // host_update(dt): updates rig and particles, then the scene (which runs the script's update).
        static int HostUpdate(lua_State* L)
        {
            ScriptTest* t = Self(L);
            float dt = (float)luaL_checknumber(L, 1);
            zvRig::Update(t->m_RigContext, dt);
            // The clock counts microseconds: host_update(0.5) adds 500000. It has to move before
            // the particle update so that both agree on the time passed.
            t->m_Now += (uint64_t)(dt * 1000000.0);
            zvParticle::Update(t->m_ParticleContext, dt, 0);
            Result r = UpdateScene(t->m_Scene, dt);
            // The calling Lua file goes on after this function, so the scene is made the current
            // instance again, whatever UpdateScene left behind.
            t->PushInstance(t->m_Scene);
            lua_pushnumber(L, r);
            return 1;
        }
        static int HostNodeCount(lua_State* L) { lua_pushnumber(L, GetNodeCount(Self(L)->m_Scene)); return 1; }
        static int HostAnimationCount(lua_State* L) { lua_pushnumber(L, GetAnimationCount(Self(L)->m_Scene)); return 1; }
        static int HostSpineAnimationCount(lua_State* L)
        {
            lua_pushnumber(L, GetSpineAnimationCount(Self(L)->m_Scene));
            return 1;
        }
        static int HostParticlefxCount(lua_State* L) { lua_pushnumber(L, GetParticlefxCount(Self(L)->m_Scene)); return 1; }
        // Returns three counts: registry references, references in the scene's context table, and
        // the count that zvScript keeps itself. A Lua test can compare them before and after an
        // action to find references that were not released.
        static int HostRefs(lua_State* L)
        {
            ScriptTest* t = Self(L);
            lua_pushnumber(L, t->RegistryRefs());
            lua_pushnumber(L, t->ContextTableRefs());
            lua_pushnumber(L, zvScript::GetLuaRefCount());
            return 3;
        }
        // host_hash(n): the hash value n (the rig fixtures name things by plain numbers).
        static int HostHash(lua_State* L)
        {
            // The argument passes through a Lua number, a double, so it is exact only up to 2^53.
            // That is enough for small numbers but not for a full 64-bit hash.
            zvScript::PushHash(L, (zvhash_t)luaL_checknumber(L, 1));
            return 1;
        }
        static int HostRemoveParticlefx(lua_State* L)
        {
            RemoveParticlefx(Self(L)->m_Scene, luaL_checkstring(L, 1));
            return 0;
        }
        static int HostAddParticlefx(lua_State* L)
        {
            ScriptTest* t = Self(L);
            // Adds the shared prototype under the given name and returns the result code as a
            // number.
            lua_pushnumber(L, AddParticlefx(t->m_Scene, luaL_checkstring(L, 1), t->m_Prototype));
            return 1;
        }
        // host_bone_pose(spine_node, k): the rig's pose translation of bone k.
        static int HostBonePose(lua_State* L)
        {
            ScriptTest* t = Self(L);
            HNode node = 0;
            LuaCheckNode(L, 1, &node);
            zvRig::HRigInstance rig = (zvRig::HRigInstance)GetNodeRigInstance(t->m_Scene, node);
            uint32_t k = (uint32_t)luaL_checkinteger(L, 2);
            zvArray<zvTransform::Transform>* pose = zvRig::GetPose(rig);
            // Bones are counted from 0. A negative index wraps when cast to unsigned, -1 to
            // 4294967295, so this one comparison rejects it as well; the cast in the message turns
            // it back into -1.
            if (!pose || k >= pose->Size())
                return luaL_error(L, "no pose for bone %d", (int)k);
            zvScript::PushVector3(L, (*pose)[k].GetTranslation());
            return 1;
        }
        static int HostRigPlayback(lua_State* L)
        {
            ScriptTest* t = Self(L);
            HNode node = 0;
            LuaCheckNode(L, 1, &node);
            zvRig::HRigInstance rig = (zvRig::HRigInstance)GetNodeRigInstance(t->m_Scene, node);
            // A rig instance has several players; this reads the playback of the one it is on now.
            lua_pushnumber(L, rig->m_Players[rig->m_CurrentPlayer].m_Playback);
            return 1;
        }
        static int HostRigInstanceCount(lua_State* L)
        {
            // Counts the instances of the whole rig context, which includes those of other scenes
            // made with MakeScene.
            lua_pushnumber(L, Self(L)->m_RigContext->m_Instances.m_Objects.Size());
            return 1;
        }
        static int HostLog(lua_State* L)
        {
            // Gives false when the test has set no log capture. The argument is then not looked
            // at, because the second operand is skipped.
            ScriptTest* t = Self(L);
            lua_pushboolean(L, t->m_Log && t->m_Log->Contains(luaL_checkstring(L, 1)));
            return 1;
        }

        // Lua helpers of the test files: expect_error(text, fn, ...) and expect_errors(cases), where each
        // case is { text, fn, arguments... } and the call must fail with an error containing the text.
        static constexpr const char* LUA_HELPERS =
            "function expect_error(text, fn, ...)\n"
            "    local ok, err = pcall(fn, ...)\n"
            "    if ok then error(\"expected an error containing '\" .. text .. \"'\", 2) end\n"
            "    if not string.find(tostring(err), text, 1, true) then\n"
            "        error(\"error '\" .. tostring(err) .. \"' does not contain '\" .. text .. \"'\", 2)\n"
            "    end\n"
            "end\n"
            "function expect_errors(cases)\n"
            "    for i, case in ipairs(cases) do\n"
            "        local ok, err = pcall(case[2], unpack(case, 3, table.maxn(case)))\n"
            "        if ok then error('case ' .. i .. ' did not fail: ' .. case[1], 2) end\n"
            "        if not string.find(tostring(err), case[1], 1, true) then\n"
            "            error('case ' .. i .. \": '\" .. tostring(err) .. \"' lacks '\" .. case[1] .. \"'\", 2)\n"
            "        end\n"
            "    end\n"
            "end\n";

        void RegisterHostFunctions()
        {
            // Running the chunk defines both helpers as globals. expect_errors unpacks up to
            // table.maxn, so that nil arguments count: { "text", fn, nil, 5 } calls fn(nil, 5).
            // The texts are matched plainly, not as Lua patterns.
            EXPECT_EQ(0, luaL_loadstring(m_L, LUA_HELPERS));
            EXPECT_EQ(0, zvScript::PCall(m_L, 0, 0));
            static const luaL_Reg functions[] = {
                { "host_update", HostUpdate },
                { "host_node_count", HostNodeCount },
                { "host_animation_count", HostAnimationCount },
                { "host_spine_animation_count", HostSpineAnimationCount },
                { "host_particlefx_count", HostParticlefxCount },
                { "host_refs", HostRefs },
                { "host_hash", HostHash },
                { "host_remove_particlefx", HostRemoveParticlefx },
                { "host_add_particlefx", HostAddParticlefx },
                { "host_bone_pose", HostBonePose },
                { "host_rig_playback", HostRigPlayback },
                { "host_rig_instance_count", HostRigInstanceCount },
                { "host_log", HostLog },
                { 0, 0 },
            };
            for (const luaL_Reg* f = functions; f->name; ++f)
            {
                // Each function gets the fixture as its upvalue, since a Lua C function cannot be
                // a member function. The pointer stays valid because TearDown deletes the script
                // context while the fixture is alive.
                lua_pushlightuserdata(m_L, this);
                lua_pushcclosure(m_L, f->func, 1);
                lua_setglobal(m_L, f->name);
            }
        }

        zvScript::HContext           m_ScriptContext = 0;
        lua_State*                   m_L = 0;
        HContext                     m_Context = 0;
        HScene                       m_Scene = 0;
        HScript                      m_Script = 0;
        zvRig::HRigContext           m_RigContext = 0;
        zvParticle::HParticleContext m_ParticleContext = 0;
        zvParticle::HPrototype       m_Prototype = 0;
        // Time in microseconds as ManualClock returns it; its address is registered with the
        // particle context.
        uint64_t                     m_Now = 1000;
        SpineData                    m_Spine;
        // Not owned. A test points it at its own LogCapture to make host_log work.
        LogCapture*                  m_Log = 0;
        int                          m_Font = 0, m_Texture = 0, m_Atlas = 0;
    };
}

#endif
