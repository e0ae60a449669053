// GUI scripts: the script runner's entry points and callbacks, and the gui module's functions run
// from Lua test files against a real scene.
#include "gui/test/gui_script_test_util.h"
#include "zvsdk/script/script_table.h"

using namespace zvGuiTest;

namespace
{
    // Most of these tests load Lua source with Load, drive it through InitScene, UpdateScene,
    // DispatchMessage or DispatchInput, and then read back through m_L the globals that the script
    // wrote. Each value a test pushes or reads must be popped again, since several tests end by
    // requiring an empty Lua stack.
    class GuiScript : public ScriptTest
    {
    };

    // The parameter is the bare name of a Lua test file; the test body adds the directory and the
    // .lua extension.
    class GuiLuaFile : public ScriptTest, public ::testing::WithParamInterface<const char*>
    {
    };
}

TEST_P(GuiLuaFile, Passes)
{
    LogCapture log;
    m_Log = &log;
    LuaTestReport report = RunFile(std::string(ZV_TEST_SOURCE_DIR) + "/lua/" + GetParam() + ".lua");
    // The capture is a local of this test, so the fixture's pointer is cleared before it goes out
    // of scope.
    m_Log = 0;
    // A file in which no test was found would also have an empty failure list, so the count is
    // checked first.
    EXPECT_GT(report.m_TestCount, 0u);
    EXPECT_TRUE(report.m_Failures.empty()) << FormatLuaTestFailures(report);
}

// The lambda uses the file name as the test name suffix, so a name here may hold only letters,
// digits and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Files, GuiLuaFile, ::testing::Values("node", "animation", "spine", "particlefx", "leaks"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// Every function of the gui module is called by the Lua test files: each function is wrapped with a
// counter and all files run against one scene.
TEST_F(GuiScript, CoverageWalk)
{
    // Lua allows assigning to an existing field while pairs walks the table, so gui can be
    // rewritten in place. Each pass of the loop has its own fn, so every wrapper keeps its own
    // original function. Values that are not functions get no counter.
    static const char* WRAP =
        "gui_coverage = {}\n"
        "for name, fn in pairs(gui) do\n"
        "    if type(fn) == 'function' then\n"
        "        gui_coverage[name] = 0\n"
        "        gui[name] = function(...) gui_coverage[name] = gui_coverage[name] + 1; return fn(...) end\n"
        "    end\n"
        "end\n";
    ASSERT_EQ(0, luaL_loadstring(m_L, WRAP));
    ASSERT_EQ(0, zvScript::PCall(m_L, 0, 0));
    LogCapture log;
    m_Log = &log;
    for (const char* file : { "node", "animation", "spine", "particlefx" })
    {
        LuaTestReport report = RunFile(std::string(ZV_TEST_SOURCE_DIR) + "/lua/" + file + ".lua");
        // An expectation rather than an assertion: after a failure the remaining files still run,
        // and the list of uncalled functions stays meaningful.
        EXPECT_TRUE(report.m_Failures.empty()) << file << "\n" << FormatLuaTestFailures(report);
        // The next file runs only its own tests.
        ASSERT_EQ(0, luaL_loadstring(m_L, "for k in pairs(_G) do if type(k) == 'string' and k:sub(1, 5) == 'test_' then _G[k] = nil end end"));
        // Setting existing keys to nil during pairs is allowed too, so this chunk clears the test_
        // globals while walking _G.
        ASSERT_EQ(0, zvScript::PCall(m_L, 0, 0));
    }
    m_Log = 0;
    lua_getglobal(m_L, "gui_coverage");
    uint32_t functions = 0;
    std::string uncalled;
    // A nil key makes lua_next start at the first entry. From then on each call pops the key and
    // pushes the next key with its value.
    lua_pushnil(m_L);
    while (lua_next(m_L, -2) != 0)
    {
        ++functions;
        // Here the value is at -1 and the key at -2. The key is already a string, so lua_tostring
        // does not convert it in place, which would confuse the next lua_next.
        if (lua_tonumber(m_L, -1) == 0)
            uncalled += std::string(" ") + lua_tostring(m_L, -2);
        // Only the value goes; the key must stay on the stack for lua_next to continue from.
        lua_pop(m_L, 1);
    }
    // The last lua_next popped the key and pushed nothing, so just the table is left.
    lua_pop(m_L, 1);
    // The exact count pins the size of the module: adding or removing a gui function means
    // changing this number, and a new one must also be called by one of the four files above.
    EXPECT_EQ(117u, functions);
    EXPECT_EQ("", uncalled);
}

// ---- The script runner -------------------------------------------------------------------------------

TEST_F(GuiScript, OnlyUpdateDefinedRunsEveryEntryPoint)
{
    // With only update defined, every other entry point finds no callback and still has to return
    // RESULT_OK.
    ASSERT_EQ(RESULT_OK, Load("frames = 0\nfunction update(self, dt) frames = frames + 1 end\n"));
    EXPECT_EQ(RESULT_OK, InitScene(m_Scene));
    EXPECT_EQ(RESULT_OK, UpdateScene(m_Scene, 0.016f));
    zvMessage::Message message;
    memset((void*)&message, 0, sizeof(message));
    message.m_Id = zvHashString64("ping");
    EXPECT_EQ(RESULT_OK, DispatchMessage(m_Scene, &message));
    InputAction action;
    // Starts as true so that the check below proves DispatchInput wrote false itself when there is
    // no on_input.
    bool consumed = true;
    EXPECT_EQ(RESULT_OK, DispatchInput(m_Scene, &action, 1, &consumed));
    EXPECT_FALSE(consumed);
    ReloadScene(m_Scene);
    EXPECT_EQ(RESULT_OK, FinalScene(m_Scene));
    lua_getglobal(m_L, "frames");
    // One UpdateScene call gives one frame; init, message, input, reload and final did not run
    // update.
    EXPECT_EQ(1, lua_tonumber(m_L, -1));
    lua_pop(m_L, 1);
    // The callbacks left the globals.
    lua_getglobal(m_L, "update");
    EXPECT_TRUE(lua_isnil(m_L, -1));
    lua_pop(m_L, 1);
}

TEST_F(GuiScript, LoadFailuresKeepTheCallbacks)
{
    LogCapture log;
    ASSERT_EQ(RESULT_OK, Load("function update(self) hits = (hits or 0) + 1 end"));
    // The missing parenthesis stops this at compile time, while the error call below compiles and
    // fails only when the chunk runs, hence the two different results.
    EXPECT_EQ(RESULT_SYNTAX_ERROR, Load("function update(self"));
    EXPECT_TRUE(log.Contains("ERROR:GUI: Error compiling script: "));
    EXPECT_EQ(RESULT_SCRIPT_ERROR, Load("error('boom')"));
    // A callback name bound to something other than a function is only a warning. The load
    // succeeds, and the second argument is the name shown in the log line.
    EXPECT_EQ(RESULT_OK, Load("init = 5\nfunction update(self) hits = (hits or 0) + 1 end", "numbers.gui_script"));
    EXPECT_TRUE(log.Contains("WARNING:GUI: 'init' is not a function (numbers.gui_script)"));
    lua_getglobal(m_L, "init");
    // The name is taken out of the globals even though its value was refused as a callback.
    EXPECT_TRUE(lua_isnil(m_L, -1));
    lua_pop(m_L, 1);
    EXPECT_EQ(RESULT_OK, UpdateScene(m_Scene, 0.0f));
    // An empty stack after two failed loads, one load with a warning and an update shows that none
    // of them left an error message or a chunk behind.
    EXPECT_EQ(0, lua_gettop(m_L));
}

TEST_F(GuiScript, ReturnValues)
{
    // m_Body is the body of on_input, and a null m_Log means that no log line is checked for that
    // case.
    struct Case { const char* m_Body; Result m_Expect; bool m_Consumed; const char* m_Log; };
    const Case cases[] = {
        { "return true", RESULT_OK, true, 0 },
        { "return false", RESULT_OK, false, 0 },
        { "", RESULT_OK, false, 0 },
        { "return 1", RESULT_SCRIPT_ERROR, false,
          "ERROR:GUI: The function on_input must either return true/false, or no value at all." },
        { "return true, true", RESULT_SCRIPT_ERROR, false,
          "ERROR:GUI: The function on_input must either return true/false, or no value at all." },
        { "error('bad')", RESULT_SCRIPT_ERROR, false, 0 },
    };
    for (const Case& c : cases)
    {
        LogCapture log;
        std::string code = std::string("function on_input(self, id, action) ") + c.m_Body + " end";
        // Each load replaces the on_input of the case before it.
        ASSERT_EQ(RESULT_OK, Load(code.c_str()));
        InputAction action;
        action.m_ActionId = zvHashString64("touch");
        bool consumed = false;
        EXPECT_EQ(c.m_Expect, DispatchInput(m_Scene, &action, 1, &consumed)) << c.m_Body;
        EXPECT_EQ(c.m_Consumed, consumed) << c.m_Body;
        if (c.m_Log)
        {
            EXPECT_TRUE(log.Contains(c.m_Log)) << c.m_Body;
        }
        // Extra return values, as in the case returning two, must be popped by the dispatcher as
        // well.
        EXPECT_EQ(0, lua_gettop(m_L));
    }
    LogCapture log;
    ASSERT_EQ(RESULT_OK, Load("function update(self, dt) return dt end"));
    // Only on_input may return something; here update returns 0.5 and that alone turns the result
    // into a script error.
    EXPECT_EQ(RESULT_SCRIPT_ERROR, UpdateScene(m_Scene, 0.5f));
    EXPECT_TRUE(log.Contains("ERROR:GUI: The function update must have exactly 0 return values."));
}

TEST_F(GuiScript, InputActionTable)
{
    // Ten values are joined into one string, so a single comparison below covers them all and a
    // mismatch shows the whole set.
    ASSERT_EQ(RESULT_OK, Load(
        "function on_input(self, id, a)\n"
        "    got = string.format('%s %s %s %s %s %s %s %s %s %s', tostring(id == hash('jump')), a.value, tostring(a.pressed),\n"
        "        tostring(a.released), a.x, a.screen_dy, a.acc_z, a.text, #a.touch, tostring(a.touch[2].released))\n"
        "    gamepad = a.gamepad\n"
        "end\n"));
    InputAction action;
    action.m_ActionId = zvHashString64("jump");
    action.m_Value = 0.5f;
    action.m_Pressed = 1;
    action.m_PositionSet = 1;
    action.m_X = 3.0f;
    action.m_ScreenDY = -2.0f;
    action.m_AccelerationSet = 1;
    action.m_AccZ = 9.5f;
    action.m_HasText = 1;
    // Four bytes are copied without a terminator, but m_TextCount is 3, so Lua must receive "hey":
    // the length comes from the count and not from the bytes.
    memcpy(action.m_Text, "hey!", 4);
    action.m_TextCount = 3;
    action.m_TouchCount = 2;
    // Index 1 here is touch[2] in Lua, whose arrays start at 1. Its phase of 4 is what makes
    // released read as true.
    action.m_Touch[1].m_Phase = 4;
    bool consumed = false;
    ASSERT_EQ(RESULT_OK, DispatchInput(m_Scene, &action, 1, &consumed));
    lua_getglobal(m_L, "got");
    EXPECT_STREQ("true 0.5 true false 3 -2 9.5 hey 2 true", lua_tostring(m_L, -1));
    lua_getglobal(m_L, "gamepad");
    // No gamepad field was set on the action, so the table has no such key rather than a default
    // number.
    EXPECT_TRUE(lua_isnil(m_L, -1));
    lua_pop(m_L, 2);
}

TEST_F(GuiScript, SelfFieldsAndResponseCallbacks)
{
    // init stores 41 in self and update adds one, so seeing 42 proves that both callbacks got the
    // same self. update also deletes the node made by init and then prints it.
    ASSERT_EQ(RESULT_OK, Load(
        "function init(self) self.count = 41; gui.set_id(gui.new_box_node(vmath.vector3(), vmath.vector3(1, 1, 0)), 'n') end\n"
        "function update(self) self.count = self.count + 1; seen = self.count\n"
        "    local n = gui.get_node('n'); gui.delete_node(n); still = tostring(n) end\n"
        "function on_message(self, id, message, sender) messages = (messages or 0) + 1 end\n"));
    ASSERT_EQ(RESULT_OK, InitScene(m_Scene));
    // Counted after init, so that the difference below comes from the deletion in update alone.
    uint32_t nodes = GetNodeCount(m_Scene);
    ASSERT_EQ(RESULT_OK, UpdateScene(m_Scene, 0.1f));
    lua_getglobal(m_L, "seen");
    EXPECT_EQ(42, lua_tonumber(m_L, -1));
    lua_getglobal(m_L, "still");
    // The handle still prints as a box right after delete_node. The node is gone from the count
    // only once UpdateScene has returned, so deletion is deferred within the update.
    EXPECT_STREQ("box@(0, 0, 0)", lua_tostring(m_L, -1));
    lua_pop(m_L, 2);
    EXPECT_EQ(nodes - 1, GetNodeCount(m_Scene));

    // A response function made in the scene's context table gets the message instead of on_message,
    // once.
    PushInstance(m_Scene);
    ASSERT_EQ(0, luaL_dostring(m_L, "return function(self, id) responses = (responses or 0) + 1 end"));
    // The reference is made while the scene is the current instance, so it is held in that scene's
    // context table, where DispatchMessage looks it up.
    int ref = zvScript::RefInInstance(m_L);
    ClearInstance();
    zvMessage::Message message;
    memset((void*)&message, 0, sizeof(message));
    message.m_Id = zvHashString64("reply");
    // The reference travels shifted by 2. LUA_NOREF is -2 and becomes 0, which is what a zeroed
    // message carries when it should go to on_message; a reference of 1 would be sent as 3.
    message.m_Receiver.m_FunctionRef = ref + 2;
    EXPECT_EQ(RESULT_OK, DispatchMessage(m_Scene, &message));
    LogCapture log;
    // The same message again: its reference was released by the first call, so this gives a
    // warning and still RESULT_OK.
    EXPECT_EQ(RESULT_OK, DispatchMessage(m_Scene, &message));
    EXPECT_TRUE(log.Contains("WARNING:GUI: Failed to call message response callback function, has it been deleted?"));
    lua_getglobal(m_L, "responses");
    EXPECT_EQ(1, lua_tonumber(m_L, -1));
    lua_getglobal(m_L, "messages");
    // on_message stayed uncalled both times, so a spent response reference does not fall back to
    // it.
    EXPECT_TRUE(lua_isnil(m_L, -1));
    lua_pop(m_L, 2);
}

TEST_F(GuiScript, GuiFunctionsOutsideAGuiScript)
{
    // No current instance: the scene check refuses.
    ASSERT_NE(0, luaL_dostring(m_L, "gui.get_node('x')"));
    // Matched as a substring, because Lua puts the chunk name and position in front of the
    // message.
    EXPECT_TRUE(strstr(lua_tostring(m_L, -1),
                       "You can only access gui.* functions and values from a gui script instance (.gui_script file)"));
    lua_pop(m_L, 1);
    // Without an instance this returns null instead of raising a Lua error, unlike the gui
    // functions.
    EXPECT_EQ((HScene)0, GetSceneFromLua(m_L));
    PushInstance(m_Scene);
    EXPECT_EQ(m_Scene, GetSceneFromLua(m_L));
    ClearInstance();
}

TEST_F(GuiScript, ForeignSceneNodes)
{
    HScene other = MakeScene(16);
    // Both scenes share one Lua state, so the global set under this instance is still visible
    // after m_Scene becomes the current one.
    PushInstance(other);
    ASSERT_EQ(0, luaL_dostring(m_L, "foreign = gui.new_box_node(vmath.vector3(), vmath.vector3(1, 1, 0))"));
    PushInstance(m_Scene);
    ASSERT_EQ(0, luaL_dostring(m_L, "return tostring(foreign)"));
    // Printing a node of another scene must not raise, so that it can still be logged; using it in
    // a gui function does raise.
    EXPECT_STREQ("<foreign scene node>", lua_tostring(m_L, -1));
    lua_pop(m_L, 1);
    ASSERT_NE(0, luaL_dostring(m_L, "gui.get_position(foreign)"));
    EXPECT_TRUE(strstr(lua_tostring(m_L, -1), "Node used in the wrong scene"));
    lua_pop(m_L, 1);
    ClearInstance();
    // The fixture's own scene is m_Scene, so this second one is deleted here.
    DeleteScene(other);
}

TEST_F(GuiScript, PlaybackMapIsTheOnlyTranslation)
{
    HNode n = NewNode(m_Scene, Point3(0.0f), Vector3(1.0f), NODE_TYPE_SPINE);
    ASSERT_EQ(RESULT_OK, SetNodeSpineScene(m_Scene, n, "spine", 0, 0, false));
    // Outside the GUI's range: refused by the rig, nothing played.
    EXPECT_EQ(RESULT_INVAL_ERROR, PlayNodeSpineAnim(m_Scene, n, 100, (Playback)7, 0, 0, 1, 0, 0, 0));
    EXPECT_EQ(RESULT_INVAL_ERROR, PlayNodeSpineAnim(m_Scene, n, 100, (Playback)-1, 0, 0, 1, 0, 0, 0));
    // A refused play leaves no animation record behind.
    EXPECT_EQ(0u, GetSpineAnimationCount(m_Scene));
    EXPECT_EQ(RESULT_OK, PlayNodeSpineAnim(m_Scene, n, 100, PLAYBACK_LOOP_FORWARD, 0, 0, 1, 0, 0, 0));
    EXPECT_EQ(1u, GetSpineAnimationCount(m_Scene));
    HNode box = NewNode(m_Scene, Point3(0.0f), Vector3(1.0f), NODE_TYPE_BOX);
    EXPECT_EQ(RESULT_WRONG_TYPE, PlayNodeSpineAnim(m_Scene, box, 100, PLAYBACK_LOOP_FORWARD, 0, 0, 1, 0, 0, 0));
    // The two calls report a node of the wrong type differently: playing gives RESULT_WRONG_TYPE,
    // setting the scene gives RESULT_INVAL_ERROR.
    EXPECT_EQ(RESULT_INVAL_ERROR, SetNodeSpineScene(m_Scene, box, "spine", 0, 0, false));
}

// A spine node that a reload left without a rig instance keeps its bone nodes for the next reload; bound
// anew it is bound as a node with an instance is: its children go and its bone nodes are made again.
TEST_F(GuiScript, SpineNodeLeftEmptyByAReloadIsBoundAnew)
{
    HNode n = NewNode(m_Scene, Point3(0.0f), Vector3(1.0f), NODE_TYPE_SPINE);
    ASSERT_EQ(RESULT_OK, SetNodeSpineScene(m_Scene, n, "spine", 0, 0, true));
    HNode child = NewNode(m_Scene, Point3(0.0f), Vector3(1.0f), NODE_TYPE_BOX);
    ASSERT_EQ(RESULT_OK, SetNodeParent(m_Scene, child, n, false));
    // Counts bone nodes in used slots only. A freed slot has INVALID_INDEX and is skipped,
    // whatever its m_IsBone still says.
    auto bone_nodes = [this]() {
        uint32_t count = 0;
        for (uint32_t i = 0; i < m_Scene->m_Nodes.Size(); ++i)
            count += m_Scene->m_Nodes[i].m_Index != INVALID_INDEX && m_Scene->m_Nodes[i].m_Node.m_IsBone;
        return count;
    };
    uint32_t bones = m_Spine.m_Skeleton->m_Bones.m_Count;
    ASSERT_EQ(bones, bone_nodes());
    {
        LogCapture log;
        // With an empty bind pose the rebuild cannot make a new rig instance, which is how the
        // node comes to be left without one.
        m_Spine.m_BindPose.SetSize(0); // a skeleton reloaded alone, before its scene's bind pose follows
        RebuildSpineNodes(m_Scene, &m_Spine);
        EXPECT_TRUE(log.Contains("could not follow the reload of its rig data")) << log.Text();
    }
    EXPECT_FALSE(GetNodeRigInstance(m_Scene, n));
    EXPECT_EQ(bones, bone_nodes());
    // The bind pose has to be filled again before the node can be bound successfully.
    ASSERT_EQ(zvRig::RESULT_OK, zvRig::CreateBindPose(*m_Spine.m_Skeleton, m_Spine.m_BindPose));
    ASSERT_EQ(RESULT_OK, SetNodeSpineScene(m_Scene, n, "spine", 0, 0, false));
    EXPECT_TRUE(GetNodeRigInstance(m_Scene, n));
    // The same count, not twice the count, shows that the old bone nodes were removed before the
    // new ones were made.
    EXPECT_EQ(bones, bone_nodes());
    EXPECT_FALSE(IsNodeValid(m_Scene, child));
}

TEST_F(GuiScript, ParticlefxPlayFailures)
{
    LogCapture log;
    HNode n = NewNode(m_Scene, Point3(0.0f), Vector3(1.0f), NODE_TYPE_PARTICLEFX);
    EXPECT_EQ(RESULT_RESOURCE_NOT_FOUND, PlayNodeParticlefx(m_Scene, n, 0));
    EXPECT_TRUE(log.Contains("ERROR:GUI: Particle FX node does not have a particle fx set"));
    // The node keeps the hash and not the effect, so removing the effect by name leaves the node
    // pointing at nothing, and adding it again below makes the node playable without setting it
    // anew.
    ASSERT_EQ(RESULT_OK, SetNodeParticlefx(m_Scene, n, zvHashString64("spark")));
    RemoveParticlefx(m_Scene, "spark");
    // The effect went after it was set on the node: refused, not played from a null prototype.
    EXPECT_EQ(RESULT_RESOURCE_NOT_FOUND, PlayNodeParticlefx(m_Scene, n, 0));
    EXPECT_TRUE(log.Contains("ERROR:GUI: Particle FX 'spark' of node '' is not registered in the scene"));
    EXPECT_EQ(0u, GetParticlefxCount(m_Scene));
    ASSERT_EQ(RESULT_OK, AddParticlefx(m_Scene, "spark", m_Prototype));

    // A full particle context: the effect is recorded with handle 0, and the Lua function's callback
    // and record are released (the sanitizer sees the record).
    std::vector<zvParticle::HInstance> filler;
    // CreateInstance returns 0 once the context is full, which ends the loop.
    while (zvParticle::HInstance i = zvParticle::CreateInstance(m_ParticleContext, m_Prototype, 0))
        filler.push_back(i);
    // Taken before the Lua callback is created, so an equal count afterwards means that its
    // reference was released.
    int counted = zvScript::GetLuaRefCount();
    PushInstance(m_Scene);
    LuaPushNode(m_L, m_Scene, n);
    lua_setglobal(m_L, "fx");
    ASSERT_EQ(0, luaL_dostring(m_L, "gui.play_particlefx(fx, function() end)"));
    ClearInstance();
    EXPECT_EQ(counted, zvScript::GetLuaRefCount());
    EXPECT_EQ(1u, GetParticlefxCount(m_Scene));
    EXPECT_EQ(0u, m_Scene->m_AliveParticlefxs[0].m_Instance);
    // The filler instances belong to the test, so it gives them back itself.
    for (zvParticle::HInstance i : filler)
        zvParticle::DestroyInstance(m_ParticleContext, i);
    EXPECT_EQ(RESULT_OK, UpdateScene(m_Scene, 0.1f));
    EXPECT_EQ(0u, GetParticlefxCount(m_Scene)) << "a handle 0 effect retires at the next update";
}

TEST_F(GuiScript, OnMessageGetsTheTableAndSender)
{
    ASSERT_EQ(RESULT_OK, Load(
        "function on_message(self, id, message, sender)\n"
        "    got = tostring(id == hash('score')) .. ' ' .. message.points .. ' ' .. message.name .. ' ' .. type(sender)\n"
        "end\n"));
    // The payload m_Data follows the message header, so the buffer holds the header plus 256
    // bytes, aligned for the cast.
    alignas(16) uint8_t storage[sizeof(zvMessage::Message) + 256];
    zvMessage::Message* message = (zvMessage::Message*)storage;
    memset(storage, 0, sizeof(storage));
    message->m_Id = zvHashString64("score");
    ASSERT_EQ(0, luaL_dostring(m_L, "return { points = 12, name = 'ann' }"));
    // Serializes the table on top of the stack into the payload, 256 bytes at most, and returns
    // the size used; the dispatcher needs that size to rebuild the table.
    message->m_DataSize = zvScript::CheckTable(m_L, (char*)message->m_Data, 256, -1);
    lua_pop(m_L, 1);
    ASSERT_EQ(RESULT_OK, DispatchMessage(m_Scene, message));
    lua_getglobal(m_L, "got");
    // The sender is passed as userdata even though the sender address in this message is all
    // zeros.
    EXPECT_STREQ("true 12 ann userdata", lua_tostring(m_L, -1));
    lua_pop(m_L, 1);
}
