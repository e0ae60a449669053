// Game object scripts in real collections: compiled ".script" files (as text and as LuaJIT bytecode)
// run through the frame passes, the go module's functions and error texts, messages, input, hot
// reload, and the release of everything an instance holds.
#include <math.h>

#include "gameobject/test/script_test_util.h"
#include "gameobject/proto/gameobject_rsf.h"
#include "zvsdk/script/script_msg.h"
#include "zvsdk/script/script_table.h"

using namespace zvGameObjectTest;

// ---- the script lifecycle, once from text and once from bytecode ----

class ScriptLifecycle : public ScriptTest, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(ScriptLifecycle, CallbacksPropertiesAndMessagesThroughTheFrame)
{
    std::string proto = std::string("/") + GetParam() + ".goc";
    ASSERT_TRUE(Init(m_Collection));
    HInstance a = Spawn(proto.c_str(), "/a");
    HInstance b = Spawn(proto.c_str(), "/b");
    ASSERT_TRUE(a && b);
    EXPECT_EQ("init hash: [/a]", Eval("LOG[1]"));
    EXPECT_EQ("init hash: [/b]", Eval("LOG[2]"));

    // Declared defaults reach self before init; init gets self twice.
    EXPECT_EQ("true", RunInScript("return tostring(self.same_self)"));
    EXPECT_EQ("2 hash: [hero] true", RunInScript("return self.speed .. ' ' .. tostring(self.tag) .. ' ' .. tostring(self.enabled)"));
    EXPECT_EQ("vmath.vector3(1, 0, 0)", RunInScript("return tostring(self.dir)"));
    EXPECT_EQ("url: [main:/a#script]", RunInScript("return tostring(self.target)"));
    EXPECT_EQ("url: [main:/a#script]", RunInScript("return tostring(msg.url())"));
    EXPECT_EQ("0.25", RunInScript("return tostring(self.dt)"));

    // A message with a reply: /a pings /b, /b answers the sender, /a sees the answer.
    EXPECT_EQ("ok", RunInScript("msg.post('/b#script', 'ping', { n = 1 })"));
    Frame();
    EXPECT_EQ("2", RunInScript("return tostring(self.pong)"));
    EXPECT_EQ("url: [main:/b#script]", RunInScript("return tostring(self.last_sender)"));

    // go.get reads another instance's script property through its URL.
    EXPECT_EQ("ok", RunInScript("self.speed = 7", "/b"));
    EXPECT_EQ("7", RunInScript("return tostring(go.get('/b#script', 'speed'))"));
    EXPECT_EQ("", Errors());

    Final(m_Collection);
    EXPECT_EQ("final hash: [/a]", Eval("LOG[#LOG - 1]"));
}

INSTANTIATE_TEST_SUITE_P(TextAndBytecode, ScriptLifecycle, ::testing::Values("probe", "probe_bc"));

// ---- loading ----

TEST_F(ScriptTest, OnlyDefinedCallbacksAreReferencedAndGlobalsAreCleared)
{
    void* resource = 0;
    ASSERT_EQ(zvResource::RESULT_OK, zvResource::Get(m_Factory, "/update_only.scriptc", &resource));
    HScript script = (HScript)resource;
    for (uint32_t i = 0; i < MAX_SCRIPT_FUNCTION_COUNT; ++i)
        EXPECT_EQ(i == SCRIPT_FUNCTION_UPDATE, script->m_FunctionReferences[i] != LUA_NOREF) << SCRIPT_FUNCTION_NAMES[i];
    EXPECT_EQ("nil", Eval("update"));
    zvResource::Release(m_Factory, resource);
}

TEST_F(ScriptTest, BadScriptsFailWithAFormatErrorAndALogLine)
{
    struct Case { const char* path; const char* log; };
    const Case cases[] = {
        { "/bad_init.scriptc", "The global name 'init' in '/bad_init.script' must be a function." },
        { "/bad_syntax.scriptc", "Error running script: " },
        { "/raises.scriptc", "raised while loading" },
        { "/missing_module.scriptc", "" },
    };
    for (const Case& c : cases)
    {
        LogCapture log;
        void* resource = 0;
        EXPECT_EQ(zvResource::RESULT_FORMAT_ERROR, zvResource::Get(m_Factory, c.path, &resource)) << c.path;
        EXPECT_TRUE(log.Contains(c.log)) << c.path;
        EXPECT_EQ("nil", Eval("init")) << c.path;
        EXPECT_EQ(m_RefBaseline, zvScript::GetLuaRefCount()) << c.path;
    }
    EXPECT_EQ(m_RefBaseline, zvScript::GetLuaRefCount());
}

TEST_F(ScriptTest, FailingCallbacksAreReportedAndTheFrameGoesOn)
{
    HInstance failing = NewUninitialised("/failing.goc", "/failing");
    HInstance a = NewUninitialised("/probe.goc", "/a");
    ASSERT_TRUE(failing && a);
    EXPECT_FALSE(Init(m_Collection));
    Frame();
    Frame();
    // Two frames and the one that runs the code.
    EXPECT_EQ("3", RunInScript("return tostring(self.updates)"));
    std::string errors = Errors();
    EXPECT_NE(std::string::npos, errors.find("init failed")) << errors;
    EXPECT_NE(std::string::npos, errors.find("update failed")) << errors;
    // The current instance is cleared after a failing callback.
    zvScript::GetInstance(m_L);
    EXPECT_TRUE(lua_isnil(m_L, -1));
    lua_pop(m_L, 1);
}

// The update pass keeps one message handler below all its calls and sets each instance current in
// turn: failures are reported exactly as every protected call reports them, also after a script has
// replaced what it can reach of the handler, and the instance after a failing one is current for its
// own update.
TEST_F(ScriptTest, UpdateFailuresAreReportedAsByEveryProtectedCall)
{
    HInstance failing = NewUninitialised("/failing.goc", "/failing");
    HInstance a = NewUninitialised("/probe.goc", "/a");
    ASSERT_TRUE(failing && a);
    EXPECT_FALSE(Init(m_Collection));
    const std::string tampering =
        "local registry = debug.getregistry() "
        "for key, value in pairs(registry) do "
        "  if type(value) == 'function' and (type(key) ~= 'number' or key < 1) then "
        "    registry[key] = function(e) return 'forged' end "
        "  end "
        "end "
        "debug = { __error_handler = debug.__error_handler } ";
    EXPECT_EQ("url: [main:/a#script]", RunInScript(tampering + "return tostring(msg.url())"));
    for (int frame = 0; frame < 2; ++frame)
    {
        Run("ERRORS = {}");
        LogCapture log;
        Frame();
        EXPECT_EQ("/failing.script:3: update failed", Errors());
        std::string line;
        for (const std::string& l : log.Lines())
        {
            if (l.find("update failed") != std::string::npos)
                line = l;
        }
        EXPECT_EQ("ERROR:SCRIPT: /failing.script:3: update failed\n"
                  "stack traceback:\n"
                  "  [C]:-1: in function error\n"
                  "  /failing.script:3: in function </failing.script:3>\n\n",
                  line);
        zvScript::GetInstance(m_L);
        EXPECT_TRUE(lua_isnil(m_L, -1));
        lua_pop(m_L, 1);
    }
}

TEST_F(ScriptTest, BuiltInTypesComeFirstWithTheirPriorities)
{
    ASSERT_GE(m_Register->m_ComponentTypeCount, 2u);
    EXPECT_STREQ("scriptc", m_Register->m_ComponentTypes[0].m_Name);
    EXPECT_EQ(200, m_Register->m_ComponentTypes[0].m_UpdateOrderPrio);
    EXPECT_STREQ("animc", m_Register->m_ComponentTypes[1].m_Name);
    EXPECT_EQ(250, m_Register->m_ComponentTypes[1].m_UpdateOrderPrio);
    void* resource = 0;
    m_Dir.Write("x.animc", "anything");
    EXPECT_EQ(zvResource::RESULT_NOT_SUPPORTED, zvResource::Get(m_Factory, "/x.animc", &resource));
}

// ---- the go module ----

class GoModule : public ScriptTest
{
public:
    void SetUp() override
    {
        ScriptTest::SetUp();
        ASSERT_TRUE(Init(m_Collection));
        m_A = Spawn("/probe.goc", "/a");
        m_B = Spawn("/probe.goc", "/b");
        m_Plain = Spawn("/plain.goc", "/plain");
        ASSERT_TRUE(m_A && m_B && m_Plain);
        Frame();
    }

    HInstance m_A = 0;
    HInstance m_B = 0;
    HInstance m_Plain = 0;
};

TEST_F(GoModule, ErrorTexts)
{
    // A second collection, for the same-collection checks.
    HCollection other = NewCollection("other", m_Factory, m_Register, 8);
    ASSERT_TRUE(other);
    struct Case { const char* code; const char* error; };
    const Case cases[] = {
        { "go.get('/nobody', 'position')", "Could not find any instance with id '/nobody'." },
        { "go.get('.', 'speed')", "'/a' does not have any property called 'speed'" },
        { "go.get('#script', 'position')", "'/a#script' does not have any property called 'position'" },
        { "go.get('#sprite', 'position')", "could not find component 'sprite' when resolving '#sprite'" },
        { "go.get('other:/a', 'position')", "go.get can only access instances within the same collection." },
        { "go.set('.', 'position', 5)", "the property 'position' of '.' must be a vmath.vector3" },
        { "go.set('/nobody', 'position', 5)", "could not find any instance with id '/nobody'." },
        { "go.set('#script', 'position', vmath.vector3())", "'#script' does not have any property called 'position'" },
        { "go.set('other:/a', 'position', 1)", "go.set can only access instances within the same collection." },
        { "go.set('.', 'position', 'text')", "the property 'position' of '.' must be a vmath.vector3" },
        { "go.get_position('/nobody')", "Instance /nobody not found" },
        { "go.get_position('other:/a')", "function called can only access instances within the same collection." },
        { "go.set_scale(0)", "The scale supplied to go.set_scale must be greater than 0." },
        { "go.set_scale(vmath.vector3(1, 0, 1))", "Vector passed to go.set_scale contains components that are below or equal to zero" },
        { "go.set_parent('/nobody')", "Could not find any instance with id '/nobody'." },
        // A url argument is named by its text, as a hash argument by its name.
        { "go.get(msg.url('#sprite'), 'position')", "could not find component 'sprite' when resolving '[main:/a#sprite]'" },
        { "go.get(hash('/nobody'), 'position')", "Could not find any instance with id '/nobody'." },
        { "go.get_position(hash('/nobody'))", "Instance /nobody not found" },
        { "go.animate('.', 'position.x', 1, 10, 42, 1)", "invalid easing constant" },
        { "go.animate('.', 'position.x', 1, 10, -1, 1)", "invalid easing constant" },
        { "go.animate('.', 'position.x', 7, 10, 0, 1)", "invalid playback mode when starting an animation" },
        { "go.animate('.', 'position.x', 1, 'x', 0, 1)", "only numerical values can be used as target values for animation" },
        { "go.animate('.', 'position.x', 1, 10, {}, 1)", "easing must be either a easing constant or a vmath.vector" },
        { "go.animate('.', 'rotation', 1, 10, 0, 1)", "The property 'rotation' of '[main:/a]' has incorrect type" },
        { "go.animate('.', 'nothing', 1, 10, 0, 1)", "'[main:/a]' does not have any property called 'nothing'" },
        { "go.animate('other:/a', 'position.x', 1, 10, 0, 1)", "go.animate can only animate instances within the same collection." },
        { "go.cancel_animations('.', 'nothing')", "'[main:/a]' does not have any property called 'nothing'" },
        { "go.delete(true, true)", "go.delete expected one argument when argument #1 is boolean type" },
        { "go.delete('/b', '/plain')", "go.delete expected boolean as argument #2" },
        { "go.delete('/b', true, 1)", "go.delete invoked with too many argumengs" },
        { "go.delete({ 'other:/a' })", "Function called can only access instances within the same collection." },
        { "go.property('x', 'text')", "go.property can only be called outside the functions." },
    };
    for (const Case& c : cases)
    {
        std::string result = RunInScript(c.code);
        EXPECT_NE(std::string::npos, result.find(c.error)) << c.code << " gave: " << result;
        EXPECT_NE("ok", result) << c.code;
    }
    // Outside a script instance every function but go.property refuses to run.
    EXPECT_NE(std::string::npos,
              Eval("select(2, pcall(go.get_position))")
                  .find("You can only access go.* functions and values from a script instance (.script file)"));
    DeleteCollection(other);
}

TEST_F(GoModule, GetAndSetTransformAndScriptProperties)
{
    struct Case { const char* code; const char* expect; };
    const Case cases[] = {
        { "go.set('.', 'position', vmath.vector3(1, 2, 3)) return tostring(go.get_position())", "vmath.vector3(1, 2, 3)" },
        { "go.set('.', 'position.y', 5) return tostring(go.get('.', 'position.y'))", "5" },
        { "go.set_position(vmath.vector3(4, 0, 0), '/b') return tostring(go.get_position('/b'))", "vmath.vector3(4, 0, 0)" },
        // The instance argument counts only as the last argument.
        { "return tostring(go.get_position('/b', nil))", "vmath.vector3(1, 5, 3)" },
        { "go.set_scale(2) return tostring(go.get_scale_uniform())", "2" },
        { "go.set_scale(vmath.vector3(1, 2, 3)) return tostring(go.get_scale())", "vmath.vector3(1, 2, 3)" },
        { "go.set('#script', 'speed', 9) return tostring(self.speed)", "9" },
        { "go.set('#script', 'dir.y', 4) return tostring(self.dir)", "vmath.vector3(1, 4, 0)" },
        { "return tostring(go.get('#script', 'dir.y'))", "4" },
        { "return tostring(go.get('/b#script', hash('tag')))", "hash: [hero]" },
        { "return tostring(go.get_id())", "hash: [/a]" },
        { "return tostring(go.get_id('b'))", "hash: [/b]" },
        { "return tostring(go.get_parent())", "nil" },
        { "local a, b = go.screen_ray(3, 4) return tostring(a) .. tostring(b)", "vmath.vector3(3, 4, 1)vmath.vector3(0, 0, -1)" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expect, RunInScript(c.code)) << c.code;
    EXPECT_EQ("", Errors());
}

TEST_F(GoModule, SetParentTakesEffectAtTheNextDispatch)
{
    EXPECT_EQ("ok", RunInScript("go.set_parent('/b', '/a')"));
    Frame();
    EXPECT_EQ(m_A, GetParent(m_B));
    EXPECT_EQ("hash: [/a]", RunInScript("return tostring(go.get_parent())", "/b"));
    EXPECT_EQ("ok", RunInScript("go.set_parent('/b', nil, true)"));
    Frame();
    EXPECT_EQ(nullptr, GetParent(m_B));
}

TEST_F(GoModule, BoneObjectsKeepTheirParent)
{
    LogCapture log;
    EXPECT_EQ("ok", RunInScript("go.set_parent('/b', '/a')"));
    Frame();
    SetBone(m_B, true);
    // The skeleton poses its bones through their place under the model's object: neither go.set_parent
    // nor a set_parent message moves one.
    for (const char* code : { "go.set_parent('/b')", "go.set_parent('/b', '/plain', true)" })
    {
        std::string result = RunInScript(code);
        EXPECT_NE(std::string::npos, result.find("Can not re-parent subinstances of spine or model components. '/b'"))
            << code << " gave: " << result;
    }
    EXPECT_EQ("ok", RunInScript("msg.post('/b', 'set_parent', { parent_id = hash('/plain') })"));
    Frame();
    EXPECT_EQ(m_A, GetParent(m_B));
    EXPECT_TRUE(log.Contains("Can not re-parent subinstances of spine or model components. '/b'"));
    SetBone(m_B, false);
    EXPECT_EQ("ok", RunInScript("go.set_parent('/b')"));
    Frame();
    EXPECT_EQ(nullptr, GetParent(m_B));
}

TEST_F(GoModule, DeleteTableSkipsUnknownIdsAndDeletesTheRest)
{
    LogCapture log;
    EXPECT_EQ("ok", RunInScript("go.delete({ '/plain', '/nobody' })"));
    Frame();
    EXPECT_EQ(nullptr, GetInstanceFromIdentifier(m_Collection, zvHashString64("/plain")));
    EXPECT_TRUE(log.Contains("go.delete(): instance could not be resolved"));
    EXPECT_EQ("ok", RunInScript("go.delete(true)", "/b"));
    Frame();
    EXPECT_EQ(nullptr, GetInstanceFromIdentifier(m_Collection, zvHashString64("/b")));
}

// ---- input ----

TEST_F(GoModule, OnInputConsumesWhenTheScriptSaysSo)
{
    AcquireInputFocus(m_Collection, m_A);
    InputAction actions[3];
    actions[0].m_ActionId = zvHashString64("walk");
    actions[0].m_Value = 0.5f;
    actions[0].m_Pressed = 1;
    actions[1].m_ActionId = zvHashString64("jump");
    actions[1].m_PositionSet = 1;
    actions[1].m_X = 10;
    actions[2].m_ActionId = 0;
    actions[2].m_PositionSet = 1;
    actions[2].m_TouchCount = 1;
    actions[2].m_Touch[0].m_Phase = zvHID::PHASE_MOVED;
    actions[2].m_Touch[0].m_X = 7;
    DispatchInput(m_Collection, actions, 3);
    EXPECT_FALSE(actions[0].m_Consumed);
    EXPECT_TRUE(actions[1].m_Consumed);
    EXPECT_EQ("3", Eval("#INPUT"));
    EXPECT_EQ("0.5 true", Eval("INPUT[1].action.value .. ' ' .. tostring(INPUT[1].action.pressed)"));
    EXPECT_EQ("10 nil", Eval("INPUT[2].action.x .. ' ' .. tostring(INPUT[2].action.touch)"));
    EXPECT_EQ("nil 7 false false", Eval("tostring(INPUT[3].id) .. ' ' .. INPUT[3].action.touch[1].x .. ' ' .. "
                                        "tostring(INPUT[3].action.touch[1].pressed) .. ' ' .. tostring(INPUT[3].action.touch[1].released)"));

    // An explicit nil is an error and stops the dispatch of that action.
    LogCapture log;
    InputAction bad;
    bad.m_ActionId = zvHashString64("bad");
    EXPECT_EQ(UPDATE_RESULT_UNKNOWN_ERROR, DispatchInput(m_Collection, &bad, 1));
    EXPECT_TRUE(log.Contains("Script on_input must return a boolean value (true/false), or no value at all."));
}

// ---- messages ----

TEST_F(GoModule, AnRSFMessageArrivesAsATable)
{
    zvGameObjectRSF::TransformResponse message;
    memset((void*)&message, 0, sizeof(message));
    message.m_Position = Point3(1, 2, 3);
    message.m_Scale = 2;
    zvMessage::URL receiver;
    receiver.m_Socket = GetMessageSocket(m_Collection);
    receiver.m_Path = zvHashString64("/a");
    receiver.m_Fragment = zvHashString64("script");
    const zvRSF::Descriptor* desc = zvGameObjectRSF::TransformResponse::m_RSFDescriptor;
    ASSERT_EQ(zvMessage::RESULT_OK, zvMessage::Post(0, &receiver, desc->m_NameHash, 0, (uintptr_t)desc, &message,
                                                    sizeof(message), 0));
    Frame();
    EXPECT_EQ("hash: [transform_response] vmath.vector3(1, 2, 3) 2",
              RunInScript("return tostring(self.last_id) .. ' ' .. tostring(self.last_message.position) .. ' ' .. "
                          "self.last_message.scale"));
    // Neither descriptor nor payload: an empty table.
    PostTo("/a", "script", "bare");
    Frame();
    EXPECT_EQ("hash: [bare] nil", RunInScript("return tostring(self.last_id) .. ' ' .. tostring(next(self.last_message))"));
}

// ---- hot reload ----

TEST_F(GoModule, HotReloadCallsOnReloadWithTheNewProperties)
{
    m_Dir.Write("probe.scriptc", ScriptFixture("probe_v2.scriptc"));
    ASSERT_EQ(zvResource::RESULT_OK, zvResource::ReloadResource(m_Factory, "/probe.scriptc", 0));
    EXPECT_EQ("reload v2 speed 5", Eval("LOG[#LOG]"));
    Frame();
    Frame();
    // The new update runs on the same instances, whose fields stayed.
    HScriptInstance si = (HScriptInstance)*ComponentUserData(m_A, 0);
    lua_rawgeti(m_L, LUA_REGISTRYINDEX, si->m_ScriptDataReference);
    lua_getfield(m_L, -1, "v2_updates");
    EXPECT_EQ(2, lua_tointeger(m_L, -1));
    lua_getfield(m_L, -2, "same_self");
    EXPECT_TRUE(lua_toboolean(m_L, -1));
    lua_pop(m_L, 3);
    EXPECT_EQ("", Errors());
}

// ---- property animation ----

TEST_F(GoModule, LinearAnimationStepsAndReportsItsEnd)
{
    EXPECT_EQ("ok", RunInScript("go.animate('.', 'position.x', go.PLAYBACK_ONCE_FORWARD, 10, go.EASING_LINEAR, 1, 0, "
                                "function(s, url, property) DONE = { s == self, tostring(url), tostring(property) } end)"));
    // The animation started in the frame that ran the code: its first step is already done.
    const float expect[] = { 2.5f, 5.0f, 7.5f, 10.0f };
    for (int i = 0; i < 4; ++i)
    {
        if (i > 0)
            Frame();
        EXPECT_FLOAT_EQ(expect[i], GetPosition(m_A).getX()) << i;
    }
    EXPECT_EQ("true url: [main:/a] hash: [position.x]", Eval("tostring(DONE[1]) .. ' ' .. DONE[2] .. ' ' .. DONE[3]"));
    EXPECT_EQ(0u, GetAnimationCount(m_Collection));
    EXPECT_EQ("", Errors());
}

TEST_F(GoModule, PlaybacksOverSeveralPeriods)
{
    struct Case { Playback playback; float values[8]; bool finishes; };
    const Case cases[] = {
        { PLAYBACK_ONCE_FORWARD, { 2.5f, 5, 7.5f, 10, 10, 10, 10, 10 }, true },
        { PLAYBACK_ONCE_BACKWARD, { 7.5f, 5, 2.5f, 0, 0, 0, 0, 0 }, true },
        { PLAYBACK_ONCE_PINGPONG, { 5, 10, 5, 0, 0, 0, 0, 0 }, true },
        { PLAYBACK_LOOP_FORWARD, { 2.5f, 5, 7.5f, 0, 2.5f, 5, 7.5f, 0 }, false },
        { PLAYBACK_LOOP_BACKWARD, { 7.5f, 5, 2.5f, 10, 7.5f, 5, 2.5f, 10 }, false },
        { PLAYBACK_LOOP_PINGPONG, { 5, 10, 5, 0, 5, 10, 5, 0 }, false },
        { PLAYBACK_NONE, { 0, 0, 0, 0, 0, 0, 0, 0 }, false },
    };
    for (const Case& c : cases)
    {
        SetPosition(m_B, Point3(0, 0, 0));
        char code[160];
        snprintf(code, sizeof(code), "go.animate('/b', 'position.x', %d, 10, go.EASING_LINEAR, 1)", (int)c.playback);
        ASSERT_EQ("ok", RunInScript(code)) << c.playback;
        for (int i = 0; i < 8; ++i)
        {
            if (i > 0)
                Frame();
            EXPECT_NEAR(c.values[i], GetPosition(m_B).getX(), 1e-5f) << "playback " << c.playback << " step " << i;
        }
        EXPECT_EQ(c.finishes ? 0u : 1u, GetAnimationCount(m_Collection)) << c.playback;
        ASSERT_EQ("ok", RunInScript("go.cancel_animations('/b', 'position.x')"));
        Frame();
        EXPECT_EQ(0u, GetAnimationCount(m_Collection)) << c.playback;
    }
}

TEST_F(GoModule, EasingFollowsTheClosedForms)
{
    std::string oracle = ScriptFixture("easing_oracle.txt");
    int constant = -1, k = 0;
    double value = 0;
    const char* p = oracle.c_str();
    int consumed = 0;
    int checked = 0;
    while (sscanf(p, "%d %d %lf%n", &constant, &k, &value, &consumed) == 3)
    {
        p += consumed;
        if (k == 0)
        {
            SetPosition(m_B, Point3(0, 0, 0));
            char code[160];
            snprintf(code, sizeof(code), "go.animate('/b', 'position.x', go.PLAYBACK_ONCE_FORWARD, 100, %d, 1)", constant);
            // The code runs in /a's update, before this frame's animation update takes its first step.
            lua_pushstring(m_L, code);
            lua_setglobal(m_L, "CODE");
            zvScript::PushHash(m_L, zvHashString64("/a"));
            lua_setglobal(m_L, "CODE_TARGET");
            Frame(0.125f);
            ASSERT_EQ("ok", Eval("RESULT"));
            continue;
        }
        EXPECT_NEAR(100.0 * value, GetPosition(m_B).getX(), 0.2) << "easing " << constant << " at " << k << "/8";
        ++checked;
        if (k < 8)
            Frame(0.125f);
    }
    EXPECT_EQ(7 * 8, checked);
}

TEST_F(GoModule, DeletingInstancesReleasesAnimationsAndCallbacks)
{
    // /a animates /b with a callback and a curve vector, and its own position with another callback.
    ASSERT_EQ("ok", RunInScript("go.animate('/b', 'position.x', go.PLAYBACK_LOOP_FORWARD, 10, vmath.vector({0, 1}), 1, 0, "
                                "function() CALLED_B = true end) "
                                "go.animate('.', 'scale', go.PLAYBACK_ONCE_FORWARD, 3, go.EASING_LINEAR, 2, 0, "
                                "function() CALLED_A = true end)"));
    EXPECT_EQ(5u, GetAnimationCount(m_Collection)); // one on /b, a composite and three elements on /a
    int refs = zvScript::GetLuaRefCount();
    Run("collectgarbage()");
    // Deleting /a cancels its own animations and detaches its callback on /b's animation.
    ASSERT_EQ("ok", RunInScript("go.delete()"));
    Frame();
    EXPECT_EQ(1u, GetAnimationCount(m_Collection));
    for (int i = 0; i < 8; ++i)
        Frame();
    EXPECT_EQ("nil nil", Eval("tostring(CALLED_A) .. ' ' .. tostring(CALLED_B)"));
    // Deleting /b frees the last animation and its curve.
    Delete(m_Collection, m_B, false);
    Frame();
    EXPECT_EQ(0u, GetAnimationCount(m_Collection));
    // Each script instance held three references; the callbacks and the curve hold none any more.
    EXPECT_EQ(refs - 2 * 3 - 2 - 1, zvScript::GetLuaRefCount());
    EXPECT_EQ("", Errors());
}

TEST_F(GoModule, AnimationsFollowAnInstanceReCreatedByAReload)
{
    // /a animates its own position.x (with a callback) and its scale; /b animates /a's script property
    // "speed", which is written through the script component's setter.
    ASSERT_EQ("ok", RunInScript("go.animate('.', 'position.x', go.PLAYBACK_ONCE_FORWARD, 10, go.EASING_LINEAR, 1, 0, "
                                "function(s, url, property) s.done = tostring(url) .. ' ' .. tostring(property) end) "
                                "go.animate('.', 'scale', go.PLAYBACK_ONCE_FORWARD, 3, go.EASING_LINEAR, 1)"));
    ASSERT_EQ("ok", RunInScript("go.animate('/a#script', 'speed', go.PLAYBACK_ONCE_FORWARD, 6, go.EASING_LINEAR, 1)", "/b"));
    EXPECT_FLOAT_EQ(5.0f, GetPosition(m_A).getX());
    // The prototype reload re-creates /a in place: the old record is freed.
    m_Dir.Write("probe.goc", ScriptFixture("probe.goc"));
    ASSERT_EQ(zvResource::RESULT_OK, zvResource::ReloadResource(m_Factory, "/probe.goc", 0));
    HInstance a = GetInstanceFromIdentifier(m_Collection, zvHashString64("/a"));
    ASSERT_TRUE(a);
    m_A = a;
    Frame();
    EXPECT_FLOAT_EQ(7.5f, GetPosition(a).getX());
    Frame();
    EXPECT_FLOAT_EQ(10.0f, GetPosition(a).getX());
    EXPECT_FLOAT_EQ(3.0f, GetScale(a).getX());
    // The callback ran on the new script instance; its script property, which the new instance has
    // from its declaration, reaches its end value a frame later (it started a frame later).
    Frame();
    EXPECT_EQ("url: [main:/a] hash: [position.x] 6",
              RunInScript("return tostring(self.done) .. ' ' .. tostring(go.get('#script', 'speed'))"));
    EXPECT_EQ(0u, GetAnimationCount(m_Collection));
    EXPECT_EQ("", Errors());
}

TEST_F(GoModule, AReloadedInstanceKeepsTheScriptPropertiesItWasSpawnedWith)
{
    // /c is spawned with the override speed = 5; a prototype reload re-creates /a, /b and /c, whose new
    // scripts see, from their init on, the values the old ones were given (overrides, else defaults).
    alignas(16) char buffer[256];
    ASSERT_EQ(0, luaL_dostring(m_L, "return { speed = 5 }"));
    uint32_t size = zvScript::CheckTable(m_L, buffer, sizeof(buffer), -1);
    lua_pop(m_L, 1);
    void* proto = 0;
    ASSERT_EQ(zvResource::RESULT_OK, zvResource::Get(m_Factory, "/probe.goc", &proto));
    m_Prototypes.push_back(proto);
    ASSERT_TRUE(zvGameObject::Spawn(m_Collection, (Prototype*)proto, "/probe.goc", zvHashString64("/c"), (uint8_t*)buffer,
                                    size, Point3(0, 0, 0), Quat::identity(), Vector3(1, 1, 1)));
    Frame();
    m_Dir.Write("probe.goc", ScriptFixture("probe.goc"));
    ASSERT_EQ(zvResource::RESULT_OK, zvResource::ReloadResource(m_Factory, "/probe.goc", 0));
    m_A = GetInstanceFromIdentifier(m_Collection, zvHashString64("/a"));
    EXPECT_EQ("5 hash: [hero]", RunInScript("return self.speed .. ' ' .. tostring(self.tag)", "/c"));
    EXPECT_EQ("2 2", RunInScript("return self.speed .. ' ' .. go.get('/b#script', 'speed')"));
    EXPECT_EQ("", Errors());
}

TEST_F(GoModule, ANewerAnimationReplacesTheOlderWhenItStarts)
{
    ASSERT_EQ("ok", RunInScript("go.animate('/b', 'position.x', 1, 10, 0, 1, 0, function() FIRST = true end) "
                                "go.animate('/b', 'position.x', 1, 20, 0, 1, 0.5, function(s, url, p) SECOND = true end)"));
    Frame(); // first runs
    Frame(); // second starts after its delay and replaces the first (without calling it as finished)
    Frame();
    Frame();
    Frame();
    EXPECT_EQ("nil true", Eval("tostring(FIRST) .. ' ' .. tostring(SECOND)"));
    EXPECT_FLOAT_EQ(20.0f, GetPosition(m_B).getX());
}

TEST_F(GoModule, CancellingAPropertyStopsItsAnimationsAndThoseOfItsElementsOnly)
{
    // On /b: "position" as a whole (a composite and its three elements), "position.x" once more after
    // a delay, and "scale.x"; on /a: "position.x". Cancelling one property of /b stops its animations,
    // whether they have started or not, and those of its elements; never the whole an element belongs
    // to, another property, or another instance. The cancel comes in the frame of the start (nothing
    // has started) or in the next (all but the delayed one have).
    const std::string START =
        "go.animate('/b', 'position', go.PLAYBACK_LOOP_FORWARD, vmath.vector3(10, 10, 10), go.EASING_LINEAR, 1) "
        "go.animate('/b', 'position.x', go.PLAYBACK_LOOP_FORWARD, 20, go.EASING_LINEAR, 1, 5) "
        "go.animate('/b', 'scale.x', go.PLAYBACK_LOOP_FORWARD, 3, go.EASING_LINEAR, 1) "
        "go.animate('.', 'position.x', go.PLAYBACK_LOOP_FORWARD, 10, go.EASING_LINEAR, 1) ";
    struct Case { const char* property; uint32_t left; };
    const Case cases[] = {
        { "position", 2 },   // all five of /b's position
        { "position.x", 5 }, // the composite's x and the delayed one
        { "position.z", 6 },
        { "scale", 6 },
        { "scale.x", 6 },
        { "scale.y", 7 },
        { "euler", 7 },
    };
    for (const Case& c : cases)
        for (bool same_frame : { true, false })
        {
            std::string cancel = std::string("go.cancel_animations('/b', '") + c.property + "')";
            if (same_frame)
                ASSERT_EQ("ok", RunInScript(START + cancel)) << c.property;
            else
            {
                ASSERT_EQ("ok", RunInScript(START)) << c.property;
                EXPECT_EQ(7u, GetAnimationCount(m_Collection));
                ASSERT_EQ("ok", RunInScript(cancel)) << c.property;
            }
            EXPECT_EQ(c.left, GetAnimationCount(m_Collection)) << c.property << (same_frame ? " same frame" : "");
            CancelAnimations(m_Collection, m_A);
            CancelAnimations(m_Collection, m_B);
            ASSERT_EQ(0u, GetAnimationCount(m_Collection));
        }
    EXPECT_EQ("", Errors());
}

TEST_F(GoModule, CancellingAPropertyReachesTheAnimationsOfAReCreatedInstance)
{
    // /a animates its position.x, which starts, and its position.y after a delay, which has not started
    // when the prototype reload re-creates /a: a cancel on the new instance finds each of them.
    ASSERT_EQ("ok", RunInScript("go.animate('.', 'position.x', go.PLAYBACK_LOOP_FORWARD, 10, go.EASING_LINEAR, 1) "
                                "go.animate('.', 'position.y', go.PLAYBACK_LOOP_FORWARD, 10, go.EASING_LINEAR, 1, 5)"));
    m_Dir.Write("probe.goc", ScriptFixture("probe.goc"));
    ASSERT_EQ(zvResource::RESULT_OK, zvResource::ReloadResource(m_Factory, "/probe.goc", 0));
    m_A = GetInstanceFromIdentifier(m_Collection, zvHashString64("/a"));
    ASSERT_TRUE(m_A);
    EXPECT_EQ(2u, GetAnimationCount(m_Collection));
    ASSERT_EQ("ok", RunInScript("go.cancel_animations('.', 'position.y')"));
    EXPECT_EQ(1u, GetAnimationCount(m_Collection));
    ASSERT_EQ("ok", RunInScript("go.cancel_animations('.', 'position.x')"));
    EXPECT_EQ(0u, GetAnimationCount(m_Collection));
    EXPECT_EQ("", Errors());
}
