// The url value type and the msg module: msg.url parsing and resolution against the current instance,
// the url meta functions, and msg.post with table and rsf payloads through real message sockets.
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rsf/rsf.h"
#include "script/test/proto/script_test_rsf.h"
#include "script/test/script_test_util.h"
#include "zvsdk/script/script_msg.h"
#include "zvsdk/script/script_rsf.h"
#include "zvsdk/script/script_table.h"
#include "zvsdk/zvlib/message.h"

namespace
{
    // A script instance as the msg module sees one: a URL, and relative paths resolved below a prefix.
    struct MsgInstance
    {
        // What `__get_url` hands out. Its function reference matters as well as its three hashes,
        // because some forms of msg.url carry it over and others reset it to 0.
        zvMessage::URL m_URL;
        std::string    m_Prefix;
    };

    // The metatable name. SetUp registers the type under it and SetCurrent looks the metatable up
    // by the same string, so both must use this constant.
    const char* INSTANCE_TYPE = "ZvMsgTestInstance";
    // Filled by RegisterUserType in SetUp. CheckInstance compares against it, so no metamethod may
    // run before that.
    uint32_t    g_InstanceTypeHash = 0;

    // The userdata holds just a pointer to the fixture's MsgInstance, hence the double
    // indirection. The instance is taken from stack index 1, where a metamethod receives its
    // object.
    MsgInstance* CheckInstance(lua_State* L)
    {
        return *(MsgInstance**)zvScript::CheckUserType(L, 1, g_InstanceTypeHash, 0);
    }

    int Instance_GetURL(lua_State* L)
    {
        zvScript::PushURL(L, CheckInstance(L)->m_URL);
        return 1;
    }

    // Hashes an absolute path as it stands and puts the prefix before any other: "other" becomes
    // "/level/other", "/abs" stays "/abs".
    int Instance_ResolvePath(lua_State* L)
    {
        MsgInstance* instance = CheckInstance(L);
        std::string path = luaL_checkstring(L, 2);
        // For an empty string path[0] is the terminating zero, so it would be prefixed to
        // "/level/". The cases with an empty path expect "/level/go" instead, so they can't come
        // from this branch.
        if (path[0] != '/')
            path = instance->m_Prefix + path;
        zvScript::PushHash(L, zvHashString64(path.c_str()));
        return 1;
    }

    int Instance_IsValid(lua_State* L)
    {
        lua_pushboolean(L, 1);
        return 1;
    }

    // One delivered message, copied out in full so that a test can look at it after the dispatch
    // call has returned.
    struct Received
    {
        zvMessage::URL           m_Sender;
        zvMessage::URL           m_Receiver;
        zvhash_t                 m_Id;
        // The address of the schema descriptor as an integer, or 0 when the payload is a
        // serialized table.
        uintptr_t                m_Descriptor;
        std::vector<uint32_t>    m_Words; // the payload, 4-byte aligned
        // The true payload size in bytes. m_Words is rounded up and must not be used to derive it.
        uint32_t                 m_DataSize;
        const char* Data() const { return (const char*)m_Words.data(); }
    };

    // Dispatch callback; user_ptr is the std::vector<Received> that Dispatch() passes along.
    void Collect(zvMessage::Message* message, void* user_ptr)
    {
        Received r;
        r.m_Sender = message->m_Sender;
        r.m_Receiver = message->m_Receiver;
        r.m_Id = message->m_Id;
        r.m_Descriptor = message->m_Descriptor;
        r.m_DataSize = message->m_DataSize;
        // Always at least one word more than the full words need: 5 bytes give 2 words, 0 bytes
        // give 1. The tail of a size that is not a multiple of 4 therefore fits, and Data() points
        // at real storage even for an empty payload.
        r.m_Words.resize(message->m_DataSize / 4 + 1);
        memcpy(r.m_Words.data(), message->m_Data, message->m_DataSize);
        ((std::vector<Received>*)user_ptr)->push_back(r);
    }

    // Raised errors carry a position such as "test:1: " in front, so most tests compare only the
    // end of the text.
    bool EndsWith(const std::string& text, const std::string& end)
    {
        // The size test must come first: with a shorter text the unsigned subtraction would wrap,
        // and compare would throw for a position past the end.
        return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
    }

    // Null maps to 0, the value an unset URL part has, so one table column can express both "this
    // name" and "nothing here".
    zvhash_t Hash(const char* text)
    {
        return text ? zvHashString64(text) : 0;
    }

    // Runs each test with a real socket "main" and a current instance at main:/level/go#script.
    // Tests evaluate Lua through Error() or Url(), then fetch what was posted with Dispatch().
    struct MsgTest : public ScriptTest
    {
        // The order matters: the socket handle goes into the instance URL, and the user type must
        // be registered before SetCurrent asks for its metatable.
        void SetUp() override
        {
            ScriptTest::SetUp();
            zvRSF::RegisterAllTypes();
            ASSERT_EQ(zvMessage::RESULT_OK, zvMessage::NewSocket("main", &m_Socket));
            static const luaL_Reg meta[] = {
                { "__get_url", Instance_GetURL },
                { "__resolve_path", Instance_ResolvePath },
                { "__is_valid", Instance_IsValid },
                { 0, 0 },
            };
            g_InstanceTypeHash = zvScript::RegisterUserType(L, INSTANCE_TYPE, 0, meta);
            m_Instance.m_URL.m_Socket = m_Socket;
            m_Instance.m_URL.m_Path = zvHashString64("/level/go");
            m_Instance.m_URL.m_Fragment = zvHashString64("script");
            // Any nonzero value would do. It shows whether msg.url returned the instance's URL
            // whole or built a new one from parts, which leaves 0.
            m_Instance.m_URL.m_FunctionRef = 5;
            m_Instance.m_Prefix = "/level/";
            SetCurrent(true);
        }

        // Undoes SetUp in reverse. The instance is cleared first because the Lua userdata points
        // into this fixture, and the Lua state is still needed for that.
        void TearDown() override
        {
            SetCurrent(false);
            zvMessage::DeleteSocket(m_Socket);
            ScriptTest::TearDown();
        }

        // Makes m_Instance the current script instance, or leaves none. Both branches end with
        // exactly one new value on top of the stack, the userdata or nil, for SetInstance to take.
        void SetCurrent(bool current)
        {
            if (current)
            {
                *(MsgInstance**)lua_newuserdata(L, sizeof(MsgInstance*)) = &m_Instance;
                // Pushes the metatable above the userdata. lua_setmetatable pops it again, so the
                // userdata is back on top.
                luaL_getmetatable(L, INSTANCE_TYPE);
                lua_setmetatable(L, -2);
            }
            else
            {
                lua_pushnil(L);
            }
            zvScript::SetInstance(L);
        }

        // Runs `code` in protected mode; "" or the error text.
        std::string Error(const std::string& code)
        {
            // The "=" makes Lua use "test" as the chunk name unchanged, so runtime errors begin
            // with "test:1: ". Tests that compare a whole message or its start rely on this.
            if (luaL_loadbuffer(L, code.c_str(), code.size(), "=test") != 0)
            {
                // Copied before the pop, since the pointer from lua_tostring is only guaranteed
                // while the value is on the stack.
                std::string error = lua_tostring(L, -1);
                lua_pop(L, 1);
                return "does not compile: " + error;
            }
            // Zero results are requested, so a successful run leaves the stack as it was; a failed
            // one leaves the error value, popped below.
            if (lua_pcall(L, 0, 0, 0) == 0)
                return "";
            std::string error = lua_tostring(L, -1);
            lua_pop(L, 1);
            return error;
        }

        // The url that `expression` gives, or an error text in *error.
        zvMessage::URL Url(const std::string& expression, std::string* error)
        {
            // Returned unchanged when the expression fails or gives something else, so callers
            // must look at *error before trusting the fields.
            zvMessage::URL url;
            *error = Error("__url = " + expression);
            if (!error->empty())
                return url;
            // The value travels through a global because Error() discards results. The type is
            // tested with IsURL first, as there is no lua_pcall around this part to catch a raised
            // error.
            lua_getglobal(L, "__url");
            if (!zvScript::IsURL(L, -1))
                *error = "not a url";
            else
                url = *zvScript::CheckURL(L, -1);
            lua_pop(L, 1);
            return url;
        }

        // Delivers what is queued on "main" and returns it in posting order. Delivered messages
        // are gone from the queue, so a second call sees only what was posted in between.
        std::vector<Received> Dispatch()
        {
            std::vector<Received> received;
            zvMessage::Dispatch(m_Socket, Collect, &received);
            return received;
        }

        // The handle has the same value as the hash of "main", which is why tests can compare it
        // with a parsed socket part.
        zvMessage::HSocket m_Socket;
        // The userdata made by SetCurrent points here, so changes to this member are visible to
        // the module at once.
        MsgInstance        m_Instance;
    };

    // One msg.url expression with the URL it must give. When m_Error is set, the four expected
    // parts are ignored.
    struct UrlCase
    {
        const char* m_Lua;
        const char* m_Socket;   // the name whose hash is expected; null for 0
        const char* m_Path;
        const char* m_Fragment;
        int         m_FunctionRef;
        const char* m_Error;    // the end of the expected error, or null
    };

    // Without a socket, a relative path is resolved by the instance: 'other' gives /level/other.
    // With a socket it is hashed as written: 'main:rel' gives "rel". An empty path means the
    // instance's own path, and in the one-argument form it keeps the instance's fragment unless
    // another is named, while '.' drops it. In the three-argument form a fragment with a socket
    // but no path is an error. The function reference survives only for no argument, a single nil
    // and '#'.
    const UrlCase URL_CASES[] = {
        // The current instance is main:/level/go#script with function reference 5.
        { "msg.url()", "main", "/level/go", "script", 5, 0 },
        { "msg.url(nil)", "main", "/level/go", "script", 5, 0 },
        { "msg.url('#')", "main", "/level/go", "script", 5, 0 },
        { "msg.url('.')", "main", "/level/go", 0, 0, 0 },
        { "msg.url('')", "main", "/level/go", "script", 0, 0 },
        { "msg.url('#sprite')", "main", "/level/go", "sprite", 0, 0 },
        { "msg.url('other')", "main", "/level/other", 0, 0, 0 },
        { "msg.url('other#sprite')", "main", "/level/other", "sprite", 0, 0 },
        { "msg.url('/abs#frag')", "main", "/abs", "frag", 0, 0 },
        { "msg.url(12)", "main", "/level/12", 0, 0, 0 },
        { "msg.url('main:/go#script')", "main", "/go", "script", 0, 0 },
        { "msg.url('later:/go')", "later", "/go", 0, 0, 0 },
        { "msg.url('main:')", "main", 0, 0, 0, 0 },
        { "msg.url('main:rel#f')", "main", "rel", "f", 0, 0 },
        { "msg.url('main:#f')", "main", 0, "f", 0, 0 },
        { "msg.url(hash('/h'))", "main", "/h", 0, 0, 0 },
        { "msg.url(msg.url('later:/go#x'))", "later", "/go", "x", 0, 0 },
        { "msg.url(nil, nil, nil)", "main", "/level/go", "script", 0, 0 },
        { "msg.url('main', '/x', 'f')", "main", "/x", "f", 0, 0 },
        { "msg.url('main', 'x', nil)", "main", "x", 0, 0, 0 },
        { "msg.url('main', nil, nil)", "main", 0, 0, 0, 0 },
        { "msg.url('later', nil, nil)", "later", 0, 0, 0, 0 },
        { "msg.url(nil, 'rel', nil)", "main", "/level/rel", 0, 0, 0 },
        { "msg.url(nil, '', nil)", "main", "/level/go", 0, 0, 0 },
        { "msg.url(nil, nil, 'f')", "main", "/level/go", "f", 0, 0 },
        { "msg.url(nil, hash('/p'), hash('f'))", "main", "/p", "f", 0, 0 },
        { "msg.url(hash('main'), 'p', nil)", "main", "p", 0, 0, 0 },
        { "msg.url('a:b:c')", 0, 0, 0, 0,
          "Could not parse 'a:b:c' because the URL is invalid (should be [socket:][path][#fragment])." },
        { "msg.url('#a#b')", 0, 0, 0, 0,
          "Could not parse '#a#b' because the URL is invalid (should be [socket:][path][#fragment])." },
        { "msg.url('a#b:c')", 0, 0, 0, 0,
          "Could not parse 'a#b:c' because the URL is invalid (should be [socket:][path][#fragment])." },
        { "msg.url(':rel')", 0, 0, 0, 0, "The socket name in ':rel' is invalid." },
        { "msg.url(':/abs')", 0, 0, 0, 0, "The socket '' name is invalid." },
        { "msg.url({})", 0, 0, 0, 0, "bad argument #1 to 'url' (url expected, got table)" },
        { "msg.url('main', nil, 'f')", 0, 0, 0, 0, "Can't resolve id with specified socket and fragment." },
        { "msg.url('in#valid', nil, nil)", 0, 0, 0, 0, "The socket 'in#valid' name is invalid." },
        { "msg.url(1, 2)", 0, 0, 0, 0,
          "Only msg.url(), msg.url(\"[socket:][path][#fragment]\") or msg.url(socket, path, fragment) is supported." },
        { "msg.url(1, 2, 3, 4)", 0, 0, 0, 0,
          "Only msg.url(), msg.url(\"[socket:][path][#fragment]\") or msg.url(socket, path, fragment) is supported." },
    };
}

// Failed expectations name the Lua expression, so a broken row can be found without counting
// through the table.
TEST_F(MsgTest, UrlParsingAndResolution)
{
    for (const UrlCase& c : URL_CASES)
    {
        std::string error;
        zvMessage::URL url = Url(c.m_Lua, &error);
        if (c.m_Error)
        {
            EXPECT_TRUE(EndsWith(error, c.m_Error)) << c.m_Lua << ": " << error;
            continue;
        }
        // An unexpected error ends the whole test here, because the URL would hold only defaults
        // and the checks below would say nothing useful.
        ASSERT_EQ("", error) << c.m_Lua;
        EXPECT_EQ(Hash(c.m_Socket), url.m_Socket) << c.m_Lua;
        EXPECT_EQ(Hash(c.m_Path), url.m_Path) << c.m_Lua;
        EXPECT_EQ(Hash(c.m_Fragment), url.m_Fragment) << c.m_Lua;
        EXPECT_EQ(c.m_FunctionRef, url.m_FunctionRef) << c.m_Lua;
    }
}

// Pins the limit from both sides: a socket name of 63 characters parses, 64 is reported as a
// malformed URL rather than a bad socket name. No socket of either name exists, and parsing
// doesn't need one.
TEST_F(MsgTest, SocketPieceLongerThan63IsMalformed)
{
    std::string name63(63, 's');
    std::string error;
    zvMessage::URL url = Url("msg.url('" + name63 + ":/go')", &error);
    ASSERT_EQ("", error);
    EXPECT_EQ(zvHashString64(name63.c_str()), url.m_Socket);
    std::string text64 = std::string(64, 's') + ":/go";
    Url("msg.url('" + text64 + "')", &error);
    EXPECT_TRUE(EndsWith(error, "Could not parse '" + text64 +
                                    "' because the URL is invalid (should be [socket:][path][#fragment]).")) << error;
}

// A text with socket and absolute path resolves with no current instance. Forms that depend on the
// instance leave the missing parts at 0.
TEST_F(MsgTest, GlobalTextsNeedNoInstance)
{
    SetCurrent(false);
    std::string error;
    zvMessage::URL url = Url("msg.url('main:/go#script')", &error);
    ASSERT_EQ("", error);
    EXPECT_EQ(m_Socket, url.m_Socket);
    EXPECT_EQ(zvHashString64("/go"), url.m_Path);
    EXPECT_EQ(zvHashString64("script"), url.m_Fragment);
    url = Url("msg.url()", &error);
    EXPECT_EQ(0u, url.m_Socket);
    EXPECT_EQ(0u, url.m_Path);
    url = Url("msg.url('rel')", &error);
    EXPECT_EQ(0u, url.m_Path) << "nothing resolves a relative path";
}

// The native form returns the bus result instead of raising.
TEST_F(MsgTest, NativeResolveReturnsResults)
{
    // "later" has no socket but still gives RESULT_OK: resolving checks the form of the name, not
    // whether the socket exists.
    struct Case { const char* m_Text; zvMessage::Result m_Result; };
    const Case cases[] = {
        { "main:/x", zvMessage::RESULT_OK },
        { "later:/x", zvMessage::RESULT_OK },
        { "a:b:c", zvMessage::RESULT_MALFORMED_URL },
        { ":x", zvMessage::RESULT_INVALID_SOCKET_NAME },
    };
    zvMessage::URL default_url = m_Instance.m_URL;
    for (const Case& c : cases)
    {
        zvMessage::URL out;
        EXPECT_EQ(c.m_Result, zvScript::ResolveURL(L, c.m_Text, &out, &default_url)) << c.m_Text;
    }
    zvMessage::URL out;
    // A marker value. "." writes the path but leaves the output's fragment alone, so a caller that
    // wants no fragment must pass in a URL whose fragment is 0. The Lua form msg.url('.') does
    // give 0.
    out.m_Fragment = 77;
    ASSERT_EQ(zvMessage::RESULT_OK, zvScript::ResolveURL(L, ".", &out, &default_url));
    EXPECT_EQ(77u, out.m_Fragment) << "'.' keeps the fragment that came in";
    EXPECT_EQ(default_url.m_Path, out.m_Path);
}

// tostring gives "url: [...]", while concatenation adds only the bracketed part. Concatenation
// works with a string or number on the left and the URL on the right; the reverse order and a
// table are refused.
TEST_F(MsgTest, UrlTexts)
{
    EXPECT_EQ("url: [main:/go#script]", Eval("msg.url('main:/go#script')"));
    EXPECT_EQ("url: [main:]", Eval("msg.url('main:')"));
    EXPECT_EQ("url: [later:/go]", Eval("msg.url('later:/go')")) << "a socket not made yet shows its hashed name";
    EXPECT_EQ("x[main:/go#script]", Eval("'x' .. msg.url('main:/go#script')"));
    EXPECT_EQ("1[main:]", Eval("1 .. msg.url('main:')"));
    EXPECT_TRUE(EndsWith(Error("local s = msg.url() .. 'x'"), "(string expected, got userdata)"));
    EXPECT_TRUE(EndsWith(Error("local s = {} .. msg.url()"), "(string expected, got table)"));
    // Each reverse-looked-up piece is cut at 31 characters, the whole text at 63.
    EXPECT_EQ("url: [main:/" + std::string(30, 'p') + "#" + std::string(20, 'f') + "]",
              Eval(("msg.url('main:/" + std::string(40, 'p') + "#" + std::string(20, 'f') + "')").c_str()));
    // The path piece is 31 characters with its slash, so "main:" (5), the path (31) and "#" (1)
    // leave 26 of the 63 for the fragment. The "url: [" and "]" around it are not counted.
    EXPECT_EQ("url: [main:/" + std::string(30, 'p') + "#" + std::string(26, 'f') + "]",
              Eval(("msg.url('main:/" + std::string(40, 'p') + "#" + std::string(40, 'f') + "')").c_str()));
    // A hash with no known name prints as "<unknown>", and the zero path and fragment add nothing
    // after the colon.
    zvMessage::URL unknown;
    unknown.m_Socket = 0x1234;
    zvScript::PushURL(L, unknown);
    lua_setglobal(L, "unknown");
    EXPECT_EQ("url: [<unknown>:]", Eval("unknown"));
}

// Names are hashed on assignment, ready hashes are stored as they are, and nil clears a part,
// which then reads back as nil.
TEST_F(MsgTest, UrlFields)
{
    ASSERT_TRUE(Run("u = msg.url('main:/go#script')\n"
                    "assert(u.socket == hash('main') and u.path == hash('/go') and u.fragment == hash('script'))\n"
                    "assert(msg.url('main:').path == nil and msg.url('main:').fragment == nil)\n"
                    "u.socket = 'later' assert(u.socket == hash('later'))\n"
                    "u.socket = hash('main') assert(u.socket == hash('main'))\n"
                    "u.socket = nil assert(u.socket == nil)\n"
                    "u.path = '/p' assert(u.path == hash('/p'))\n"
                    "u.path = hash('/q') assert(u.path == hash('/q'))\n"
                    "u.path = nil assert(u.path == nil)\n"
                    "u.fragment = 'f' assert(u.fragment == hash('f'))\n"
                    "u.fragment = nil assert(u.fragment == nil)\n"));
    // These run against the global u left by the block above, which is why it is not a local and
    // is cleared only at the end.
    struct Case { const char* m_Lua; const char* m_Error; };
    const Case cases[] = {
        { "local x = u.other", "msg.url only has fields socket, path, fragment." },
        { "u.other = 1", "msg.url only has fields socket, path, fragment." },
        { "u.socket = {}", "Invalid type for socket, must be number, string or nil." },
        { "u.socket = 'in:valid'", "The socket 'in:valid' name is invalid." },
        { "u.path = {}", "Invalid type for path, must be hash, string or nil." },
        { "u.fragment = true", "Invalid type for fragment, must be hash, string or nil." },
    };
    for (const Case& c : cases)
        EXPECT_TRUE(EndsWith(Error(c.m_Lua), c.m_Error)) << c.m_Lua << ": " << Error(c.m_Lua);
    ASSERT_TRUE(Run("u = nil"));
}

TEST_F(MsgTest, UrlEquality)
{
    // The function reference is not compared.
    EXPECT_EQ("true", Eval("msg.url() == msg.url('main:/level/go#script')"));
    // The missing fragment alone makes the two differ.
    EXPECT_EQ("false", Eval("msg.url() == msg.url('main:/level/go')"));
    EXPECT_EQ("false", Eval("msg.url('main:/a') == msg.url('later:/a')"));
    // Comparing with a value of another type gives false and raises nothing.
    EXPECT_EQ("false", Eval("msg.url() == hash('x')"));
}

// ---- msg.post ------------------------------------------------------------------------------------

TEST_F(MsgTest, PostTablePayload)
{
    // "hello" names no schema, so the table is serialized generically and the descriptor stays 0.
    // The sender is taken from the current instance, not from the script's arguments.
    ASSERT_EQ("", Error("msg.post('main:/go#script', 'hello', { a = 1, b = 'two', v = vmath.vector3(1, 2, 3) })"));
    std::vector<Received> received = Dispatch();
    ASSERT_EQ(1u, received.size());
    // Refers into the vector, which the next Dispatch() result replaces; r must not be used after
    // that.
    const Received& r = received[0];
    EXPECT_EQ(zvHashString64("hello"), r.m_Id);
    EXPECT_EQ(0u, r.m_Descriptor);
    EXPECT_EQ(m_Instance.m_URL.m_Socket, r.m_Sender.m_Socket);
    EXPECT_EQ(m_Instance.m_URL.m_Path, r.m_Sender.m_Path);
    EXPECT_EQ(m_Instance.m_URL.m_Fragment, r.m_Sender.m_Fragment);
    EXPECT_EQ(m_Socket, r.m_Receiver.m_Socket);
    EXPECT_EQ(zvHashString64("/go"), r.m_Receiver.m_Path);
    EXPECT_EQ(zvHashString64("script"), r.m_Receiver.m_Fragment);
    zvScript::PushTable(L, r.Data(), r.m_DataSize);
    lua_setglobal(L, "payload");
    EXPECT_EQ("true", Eval("payload.a == 1 and payload.b == 'two' and payload.v == vmath.vector3(1, 2, 3)"));

    // No table, or nil: an empty payload. A hash id, the own URL as "#".
    ASSERT_EQ("", Error("msg.post('#', hash('bare')) msg.post('.', 'bare', nil)"));
    received = Dispatch();
    // The two receivers differ only in the fragment: '#' addresses the instance's own script, '.'
    // its path with fragment 0.
    ASSERT_EQ(2u, received.size());
    EXPECT_EQ(0u, received[0].m_DataSize);
    EXPECT_EQ(zvHashString64("bare"), received[0].m_Id);
    EXPECT_EQ(m_Instance.m_URL.m_Fragment, received[0].m_Receiver.m_Fragment);
    EXPECT_EQ(0u, received[1].m_Receiver.m_Fragment);
    EXPECT_EQ(0u, received[1].m_DataSize);
}

TEST_F(MsgTest, PostSchemaPayloadArrivesAsTheStruct)
{
    // The id matches a registered schema, so the table is converted to that struct and the
    // descriptor's address travels with the message. Offset is left out on purpose to show its
    // default being filled in.
    ASSERT_EQ("", Error("msg.post('main:/go', 'test_play_animation', { id = hash('run'), rate = 2 })"));
    std::vector<Received> received = Dispatch();
    ASSERT_EQ(1u, received.size());
    const Received& r = received[0];
    const zvRSF::Descriptor* desc = zvScriptTest::TestPlayAnimation::m_RSFDescriptor;
    EXPECT_EQ((uintptr_t)desc, r.m_Descriptor);
    EXPECT_EQ(desc->m_NameHash, r.m_Id);
    // Exactly the struct size, since this schema has no strings to store behind it.
    ASSERT_EQ((uint32_t)sizeof(zvScriptTest::TestPlayAnimation), r.m_DataSize);
    const zvScriptTest::TestPlayAnimation* play = (const zvScriptTest::TestPlayAnimation*)r.Data();
    EXPECT_EQ(zvHashString64("run"), play->m_Id);
    EXPECT_EQ(0.25f, play->m_Offset) << "the schema default";
    EXPECT_EQ(2.0f, play->m_Rate);

    // And back into a table, as the receiving script gets it.
    zvScript::PushRSF(L, desc, r.Data(), true);
    lua_setglobal(L, "payload");
    EXPECT_EQ("true", Eval("payload.id == hash('run') and payload.offset == 0.25 and payload.rate == 2"));

    // Strings travel as offsets into the payload.
    ASSERT_EQ("", Error("msg.post('main:/go', hash('test_scalars'), { s = 'text', inner = { label = 'lbl' } })"));
    received = Dispatch();
    ASSERT_EQ(1u, received.size());
    const zvRSF::Descriptor* scalars = zvScriptTest::TestScalars::m_RSFDescriptor;
    EXPECT_EQ((uintptr_t)scalars, received[0].m_Descriptor);
    // The text of the strings is stored in the payload too, which makes it larger than the bare
    // struct.
    EXPECT_GT(received[0].m_DataSize, (uint32_t)sizeof(zvScriptTest::TestScalars));
    // ResolvePointers turns offsets into addresses in place, so it works on a copy. The received
    // bytes must keep their offsets for PushRSF below, and the string pointers in s are valid only
    // as long as this buffer.
    alignas(16) char copy[zvScript::MAX_MESSAGE_PAYLOAD_SIZE];
    memcpy(copy, received[0].Data(), received[0].m_DataSize);
    zvRSF::ResolvePointers(scalars, copy);
    const zvScriptTest::TestScalars* s = (const zvScriptTest::TestScalars*)copy;
    EXPECT_STREQ("text", s->m_S);
    EXPECT_STREQ("lbl", s->m_Inner.m_Label);
    EXPECT_STREQ("dflt", s->m_WithDefault);
    // Takes the untouched payload, not the resolved copy.
    zvScript::PushRSF(L, scalars, received[0].Data(), true);
    lua_setglobal(L, "payload");
    EXPECT_EQ("text lbl dflt", Eval("payload.s .. ' ' .. payload.inner.label .. ' ' .. payload.with_default"));
}

TEST_F(MsgTest, PostSchemaArgumentRules)
{
    // Absent: the schema defaults; nil: the table type error; a required field must be there.
    ASSERT_EQ("", Error("msg.post('main:/go', 'test_holder')"));
    std::vector<Received> received = Dispatch();
    ASSERT_EQ(1u, received.size());
    EXPECT_EQ((uint32_t)sizeof(zvScriptTest::TestHolder), received[0].m_DataSize);
    // An explicit nil is not the same as a missing argument here, whereas a message without a
    // schema accepts both and sends an empty payload.
    EXPECT_TRUE(EndsWith(Error("msg.post('main:/go', 'test_holder', nil)"), "bad argument #3 to 'post' (table expected, got nil)"))
        << Error("msg.post('main:/go', 'test_holder', nil)");
    // With no table the defaults are used, but a required field has none, so the post fails just
    // as it would for an incomplete table.
    EXPECT_TRUE(EndsWith(Error("msg.post('main:/go', 'test_play_animation')"), "Field id not specified in table"));
    // An empty table is enough to fail, because the struct alone takes 2560 bytes.
    EXPECT_TRUE(EndsWith(Error("msg.post('main:/go', 'test_huge', {})"),
                         "The message is too large to be sent (2560 bytes, max is 2048)."));
    EXPECT_FALSE(zvMessage::HasMessages(m_Socket)) << "a failed post leaves the bus as it was";
}

// Messages whose fields hold the process's own heap addresses are never built from a script's table.
TEST_F(MsgTest, ProcessInternalMessagesAreRefused)
{
    // Makes sure the name has a registered schema. With an unknown name the empty table would
    // simply be posted as a generic payload, and the refusal below would not be what is tested.
    ASSERT_TRUE(zvRSF::GetDescriptor("http_request") != 0);
    for (const char* name : { "http_request", "http_response" })
    {
        std::string post = std::string("msg.post('main:/go', '") + name + "', {})";
        EXPECT_TRUE(EndsWith(Error(post.c_str()),
                             std::string("The message '") + name + "' can only be posted by the engine itself."))
            << Error(post.c_str());
    }
    EXPECT_FALSE(zvMessage::HasMessages(m_Socket));
}

TEST_F(MsgTest, PostPayloadLimit)
{
    // Header 8, count 2, tags 2, key "s" 5, length 4: 21 bytes besides the string.
    ASSERT_EQ("", Error("msg.post('main:/go', 'big', { s = string.rep('x', 2048 - 21) })"));
    // 2048 - 21 = 2027 characters plus the 21 bytes around them fill the limit exactly, and that
    // still goes through.
    std::vector<Received> received = Dispatch();
    ASSERT_EQ(1u, received.size());
    EXPECT_EQ(2048u, received[0].m_DataSize);
    // One character more makes 2049 bytes. The 2040 in the message is the limit without the 8-byte
    // header.
    std::string error = Error("msg.post('main:/go', 'big', { s = string.rep('x', 2048 - 20) })");
    // The error quotes the long string, so its start and end are checked separately and only 80
    // characters are printed on failure.
    EXPECT_EQ(0u, error.find("test:1: buffer (2040 bytes) too small for table, exceeded at 'xxx")) << error.substr(0, 80);
    EXPECT_TRUE(EndsWith(error, "x' for element #1")) << error;
    EXPECT_FALSE(zvMessage::HasMessages(m_Socket));
}

TEST_F(MsgTest, PostErrors)
{
    EXPECT_TRUE(EndsWith(Error("msg.post(nil, 'x')"), "The receiver shouldn't be `nil`"));
    EXPECT_TRUE(EndsWith(Error("msg.post()"), "The receiver shouldn't be `nil`"));
    // Compared whole, to show that sender and receiver are both spelled out. The receiver parses
    // although "nosock" doesn't exist; only sending needs the socket.
    EXPECT_EQ("test:1: Could not send message 'hi' from 'main:/level/go#script' to 'nosock:/x'.",
              Error("msg.post('nosock:/x', 'hi')"));
    EXPECT_TRUE(EndsWith(Error("msg.post('main:/x', {})"), "(hash expected, got table)"));
    // The table is refused while it is being serialized, before anything reaches the queue, as the
    // last check confirms.
    EXPECT_TRUE(EndsWith(Error("msg.post('main:/x', 'hi', { f = print })"), "unsupported value type in table: function"));
    EXPECT_TRUE(EndsWith(Error("msg.post('a:b:c', 'hi')"),
                         "Could not parse 'a:b:c' because the URL is invalid (should be [socket:][path][#fragment])."));
    EXPECT_FALSE(zvMessage::HasMessages(m_Socket));
}
