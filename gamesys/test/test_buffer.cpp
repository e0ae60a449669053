// Buffers in a real script context: the Lua test file of the buffer module, raw bytes against python3's
// struct.pack, ownership through garbage collection, and "bufferc" resources made from protobuf text,
// hostile ones refused with a result code and a log line.
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "gamesys/gamesys.h"
#include "gamesys/resources/res_buffer.h"
#include "gamesys/scripts/script_buffer.h"
#include "resource/resource.h"
#include "script/test/lua_runner.h"
#include "zvlib/test/log_capture.h"
#include "zvlib/test/test_util.h"

namespace
{
    // Exercises script buffers and buffer resources end to end, with each test getting its own
    // buffer context, resource factory and Lua state from the fixture. Tests drive the module by
    // passing Lua chunks to Run, leave results in Lua globals, and then read those back through
    // GlobalString or inspect the native BufferResource and buffer handles directly. Checks
    // therefore cross the boundary both ways: native handles are tested after Lua collects its
    // userdata, and old userdata is tested after native code destroys or replaces the buffer.
    // Since globals keep userdata alive, a test that wants a collection first sets the global to
    // nil.
    struct BufferTest : ::testing::Test
    {
        // The order follows the dependencies: the script context is created over the factory, and
        // the script libraries need both the Lua state and the factory. A failed ASSERT returns
        // from here at once, leaving the later handles null.
        void SetUp() override
        {
            zvBuffer::NewContext();
            zvHashEnableReverseHash(true);
            zvResource::NewFactoryParams params;
            params.m_Flags = zvResource::FACTORY_FLAG_RELOAD;
            m_Factory = zvResource::NewFactory(&params, ZV_BUFFER_FIXTURES);
            ASSERT_TRUE(m_Factory);
            ASSERT_EQ(zvResource::RESULT_OK,
                      zvResource::RegisterType(m_Factory, "bufferc", 0, zvGameSystem::ResBufferPreload,
                                               zvGameSystem::ResBufferCreate, 0, zvGameSystem::ResBufferDestroy,
                                               zvGameSystem::ResBufferRecreate));
            m_Context = zvScript::NewContext(0, m_Factory, false);
            zvScript::Initialize(m_Context);
            L = zvScript::GetLuaState(m_Context);
            m_Lib.m_LuaState = L;
            m_Lib.m_Factory = m_Factory;
            ASSERT_TRUE(zvGameSystem::InitializeScriptLibs(m_Lib));
        }

        // GoogleTest calls this even after a fatal failure in SetUp, hence the null checks. The
        // Lua state goes before the factory because userdata still alive in it can hold references
        // to resources, and the buffer context goes last because destroying resources can still
        // destroy buffers.
        void TearDown() override
        {
            if (m_Context)
            {
                zvGameSystem::FinalizeScriptLibs(m_Lib);
                zvScript::Finalize(m_Context);
                zvScript::DeleteContext(m_Context);
            }
            if (m_Factory)
                zvResource::DeleteFactory(m_Factory);
            zvBuffer::DeleteContext();
        }

        // Runs the chunk; the error text, or "" when it succeeded.
        std::string Run(const std::string& chunk)
        {
            // Restoring this height afterwards drops the error message, so failed chunks do not
            // pile up on the stack. The message is copied into a std::string first, because the
            // Lua string may be collected once it is popped.
            int top = lua_gettop(L);
            std::string error;
            // A syntax error stops at the load, and a runtime error at the call; both leave their
            // message on top of the stack. The call asks for 0 results, so a chunk such as "return
            // #stale" is useful only for the error it raises.
            if (luaL_loadstring(L, chunk.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0)
                error = lua_tostring(L, -1);
            lua_settop(L, top);
            return error;
        }

        std::string GlobalString(const char* name)
        {
            // Copying by length keeps zero bytes inside the string, which raw buffer contents
            // have: the UINT8 case starts with one. A global that is nil comes back as an empty
            // string.
            lua_getglobal(L, name);
            size_t n = 0;
            const char* s = lua_tolstring(L, -1, &n);
            std::string out = s ? std::string(s, n) : std::string();
            lua_pop(L, 1);
            return out;
        }

        zvResource::HFactory           m_Factory = 0;
        zvScript::HContext             m_Context = 0;
        lua_State*                     L = 0;
        zvGameSystem::ScriptLibContext m_Lib;
    };
}

TEST_F(BufferTest, LuaModule)
{
    LuaTestReport report = RunLuaTestFile(m_Context, std::string(ZV_TEST_SOURCE_DIR) + "/lua/buffer_module.lua");
    // Requiring at least six tests keeps a Lua file that runs few or no tests from passing merely
    // because it has no failures.
    EXPECT_GT(report.m_TestCount, 5u);
    EXPECT_TRUE(report.m_Failures.empty()) << FormatLuaTestFailures(report);
}

// One row feeds both sides of the comparison, so m_Values must read the same as a Lua table body
// and as Python call arguments.
struct BytesCase
{
    const char* m_Type;    // buffer.VALUE_TYPE_...
    const char* m_Format;  // struct.pack format of one value
    const char* m_Values;  // written into the stream, as Lua and as python list text
};

// Each row needs exactly six values, to fill three elements of two components. The 64-bit rows go
// no further than 9007199254740992 (2^53) in magnitude because Lua numbers are doubles and larger
// integers may be rounded, and the FLOAT32 values are ones a float holds exactly.
static const BytesCase kBytesCases[] = {
    {"UINT8", "B", "0, 1, 127, 200, 255, 42"},
    {"UINT16", "H", "0, 1, 300, 65535, 4096, 7"},
    {"UINT32", "I", "0, 1, 70000, 4294967295, 123456789, 9"},
    {"UINT64", "Q", "0, 1, 4294967296, 9007199254740992, 5, 6"},
    {"INT8", "b", "-128, -1, 0, 1, 127, -7"},
    {"INT16", "h", "-32768, -1, 0, 1, 32767, 300"},
    {"INT32", "i", "-2147483648, -1, 0, 1, 2147483647, 65536"},
    {"INT64", "q", "-9007199254740992, -1, 0, 1, 4294967296, -4294967296"},
    {"FLOAT32", "f", "0.5, -1.25, 3.0, 1024.0, -0.0, 100.125"},
};

TEST_F(BufferTest, BytesEqualStructPack)
{
    for (const BytesCase& c : kBytesCases)
    {
        SCOPED_TRACE(c.m_Type);
        // Three elements of two components: one stream, so the elements lie packed.
        std::string chunk = std::string("local b = buffer.create(3, { { name = 'v', type = buffer.VALUE_TYPE_") + c.m_Type +
                            ", count = 2 } }) local s = buffer.get_stream(b, 'v') local values = { " + c.m_Values +
                            " } for i, v in ipairs(values) do s[i] = v end bytes = buffer.get_bytes(b)";
        ASSERT_EQ("", Run(chunk));
        std::string expected;
        // The "<" selects little-endian order without padding, so "<6H" yields 12 bytes and "<6Q"
        // 48. Writing through sys.stdout.buffer avoids the text encoding and the newline that
        // print would add.
        ASSERT_EQ(0, zvTest::RunCommand(std::string(ZV_PYTHON) + " -c \"import struct, sys; sys.stdout.buffer.write("
                                        "struct.pack('<6" + c.m_Format + "', " + c.m_Values + "))\"", &expected));
        EXPECT_EQ(expected, GlobalString("bytes"));
    }
}

TEST_F(BufferTest, OwnershipThroughCollection)
{
    // Lua-owned: destroyed with its userdata.
    ASSERT_EQ("", Run("lua_owned = buffer.create(2, { { name = 'a', type = buffer.VALUE_TYPE_UINT8, count = 1 } })"));
    // The raw handle is copied out and the stack slot popped, so that the global is the last
    // reference to the userdata. The handle itself keeps nothing alive and can still be asked for
    // validity after the collection.
    lua_getglobal(L, "lua_owned");
    zvBuffer::HBuffer lua_buffer = zvScript::GetBuffer(zvScript::CheckBuffer(L, -1));
    EXPECT_TRUE(zvScript::IsBuffer(L, -1));
    lua_pop(L, 1);
    EXPECT_TRUE(zvBuffer::IsBufferValid(lua_buffer));
    ASSERT_EQ("", Run("lua_owned = nil collectgarbage() collectgarbage()"));
    EXPECT_FALSE(zvBuffer::IsBufferValid(lua_buffer));

    // Native-owned: survives its userdata.
    zvBuffer::StreamDeclaration decl = {zvHashString64("a"), zvBuffer::VALUE_TYPE_FLOAT32, 2, 0, 0};
    zvBuffer::HBuffer c_buffer = 0;
    ASSERT_EQ(zvBuffer::RESULT_OK, zvBuffer::Create(4, &decl, 1, &c_buffer));
    zvScript::LuaHBuffer lb;
    lb.m_Buffer = c_buffer;
    // With this owner, collecting the userdata leaves the buffer alone, so the test has to destroy
    // it itself.
    lb.m_Owner = zvScript::OWNER_C;
    zvScript::PushBuffer(L, lb);
    lua_setglobal(L, "c_owned");
    ASSERT_EQ("", Run("assert(#c_owned == 4) c_owned = nil collectgarbage() collectgarbage()"));
    EXPECT_TRUE(zvBuffer::IsBufferValid(c_buffer));
    zvBuffer::Destroy(c_buffer);

    // A destroyed buffer seen through old userdata is refused, not read.
    ASSERT_EQ(zvBuffer::RESULT_OK, zvBuffer::Create(4, &decl, 1, &c_buffer));
    // The record still carries OWNER_C from above; only the handle changes.
    lb.m_Buffer = c_buffer;
    zvScript::PushBuffer(L, lb);
    lua_setglobal(L, "stale");
    // The stream is fetched while the buffer is still valid, so that both kinds of userdata
    // outlive it.
    ASSERT_EQ("", Run("stale_stream = buffer.get_stream(stale, 'a')"));
    zvBuffer::Destroy(c_buffer);
    EXPECT_NE(std::string::npos, Run("return #stale").find("The buffer handle is invalid"));
    EXPECT_NE(std::string::npos, Run("return stale_stream[1]").find("The buffer handle is invalid"));
    // The comma operator pushes the global before the check looks at index -1; the slot is popped
    // on the next statement. This variant reports an invalid buffer by returning null, where a Lua
    // error raised outside a protected call would end the process.
    EXPECT_EQ(nullptr, (void*)(lua_getglobal(L, "stale"), zvScript::CheckBufferNoError(L, -1)));
    lua_pop(L, 1);
    EXPECT_EQ("buffer.buffer(invalid)", (Run("text = tostring(stale)"), GlobalString("text")));

    // Resource-owned: one reference per userdata, released when collected.
    void* resource = 0;
    ASSERT_EQ(zvResource::RESULT_OK, zvResource::Get(m_Factory, "/two_streams.bufferc", &resource));
    ASSERT_EQ("", Run("res_owned = resource.get_buffer('/two_streams.bufferc') assert(#res_owned == 3)"));
    // One reference is the test's own from Get, the other belongs to the userdata; after the
    // collection only the first is left.
    EXPECT_EQ(2u, zvResource::GetRefCount(m_Factory, resource));
    ASSERT_EQ("", Run("res_owned = nil collectgarbage() collectgarbage()"));
    EXPECT_EQ(1u, zvResource::GetRefCount(m_Factory, resource));
    zvResource::Release(m_Factory, resource);
}

TEST_F(BufferTest, ResourceFromText)
{
    LogCapture log;
    void* resource = 0;
    ASSERT_EQ(zvResource::RESULT_OK, zvResource::Get(m_Factory, "/two_streams.bufferc", &resource));
    zvGameSystem::BufferResource* br = (zvGameSystem::BufferResource*)resource;
    EXPECT_EQ(3u, br->m_ElementCount);
    EXPECT_EQ(0u, br->m_Version);
    size_t padded = 0;
    // Each matching line adds 1. The expected two agree with the two zeros that end the texcoord0
    // values checked below.
    for (const std::string& line : log.Lines())
        padded += line.find("Trying to get stream data outside of input RSF array.") != std::string::npos;
    EXPECT_EQ(2u, padded);
    ASSERT_EQ("", Run("local b = resource.get_buffer('/two_streams.bufferc') "
                      "local p, t = buffer.get_stream(b, 'position'), buffer.get_stream(b, 'texcoord0') "
                      "for i = 1, 9 do assert(p[i] == i, i) end "
                      "local uv = { 0.5, 0.25, 0.75, 1, 0, 0 } "
                      "for i = 1, 6 do assert(t[i] == uv[i], i) end"));

    // The narrower integer types are truncated from the 32-bit fields.
    void* narrow = 0;
    ASSERT_EQ(zvResource::RESULT_OK, zvResource::Get(m_Factory, "/narrow.bufferc", &narrow));
    // Truncation keeps the low bits: 70000, for example, becomes 70000 - 65536 = 4464 in 16 bits.
    // The value -5000000000 does not fit in 32 bits, so it also shows that 64-bit streams keep
    // their full width.
    ASSERT_EQ("", Run("local b = resource.get_buffer('/narrow.bufferc') assert(#b == 2) "
                      "local u, s, l = buffer.get_stream(b, 'bytes'), buffer.get_stream(b, 'shorts'), "
                      "buffer.get_stream(b, 'longs') "
                      "assert(u[1] == 1 and u[2] == 255 and u[3] == 0 and u[4] == 1) "
                      "assert(s[1] == -1 and s[2] == 4464) assert(l[1] == -5000000000 and l[2] == 7)"));
    zvResource::Release(m_Factory, narrow);
    zvResource::Release(m_Factory, resource);
}

struct HostileCase
{
    const char*        m_Path;
    zvResource::Result m_Result;
    const char*        m_Line;
};

// The counts 0 and 256 sit just outside both ends of the allowed range. Descriptions that parse
// but break a rule give RESULT_INVALID_DATA, while bytes that cannot be parsed give
// RESULT_RSF_ERROR.
static const HostileCase kHostile[] = {
    {"/count_zero.bufferc", zvResource::RESULT_INVALID_DATA, "has 0 values per element; 1 to 255 are allowed"},
    {"/count_256.bufferc", zvResource::RESULT_INVALID_DATA, "has 256 values per element; 1 to 255 are allowed"},
    {"/no_streams.bufferc", zvResource::RESULT_INVALID_DATA, "A buffer needs 1 to 255 streams, the description has 0"},
    {"/truncated.bufferc", zvResource::RESULT_RSF_ERROR, "Buffer description /truncated.bufferc could not be loaded"},
};

TEST_F(BufferTest, HostileResourcesAreRefused)
{
    for (const HostileCase& c : kHostile)
    {
        SCOPED_TRACE(c.m_Path);
        LogCapture log;
        // Starting from a non-null value proves that the failed Get itself sets the pointer to
        // null.
        void* resource = (void*)1;
        EXPECT_EQ(c.m_Result, zvResource::Get(m_Factory, c.m_Path, &resource));
        EXPECT_EQ(nullptr, resource);
        EXPECT_TRUE(!c.m_Line || log.Contains(c.m_Line));
    }
}

TEST_F(BufferTest, RecreateSwapsOnlyOnSuccess)
{
    void* resource = 0;
    ASSERT_EQ(zvResource::RESULT_OK, zvResource::Get(m_Factory, "/two_streams.bufferc", &resource));
    // This pointer is kept across the reloads below, which works because a recreate updates the
    // record in place.
    zvGameSystem::BufferResource* br = (zvGameSystem::BufferResource*)resource;
    ASSERT_EQ("", Run("old = resource.get_buffer('/two_streams.bufferc')"));

    // Broken bytes leave the buffer as it was.
    {
        LogCapture log;
        EXPECT_NE(std::string::npos,
                  Run("resource.set('/two_streams.bufferc', resource.load('/count_zero.bufferc'))")
                      .find("The resource was not updated (-1)"));
        EXPECT_TRUE(log.Contains("could not be rebuilt; it keeps its buffer"));
        EXPECT_EQ(3u, br->m_ElementCount);
        EXPECT_EQ(0u, br->m_Version);
        EXPECT_TRUE(zvBuffer::IsBufferValid(br->m_Buffer));
    }
    // New content: the same record, a rebuilt buffer seen through the old userdata.
    ASSERT_EQ("", Run("resource.set('/two_streams.bufferc', resource.load('/replacement.bufferc'))"));
    EXPECT_EQ(1u, br->m_Version);
    EXPECT_EQ(2u, br->m_ElementCount);
    // Index 6 is the third component of the second element, the last value of the rebuilt
    // two-element stream.
    ASSERT_EQ("", Run("assert(#old == 2) local p = buffer.get_stream(old, 'position') assert(p[6] == 60)"));
    zvResource::Release(m_Factory, resource);
}

TEST_F(BufferTest, SetBufferReplacesTheResourceBuffer)
{
    void* resource = 0;
    ASSERT_EQ(zvResource::RESULT_OK, zvResource::Get(m_Factory, "/two_streams.bufferc", &resource));
    zvGameSystem::BufferResource* br = (zvGameSystem::BufferResource*)resource;
    // The source has the same two streams as the resource but five elements instead of three, so
    // the element count may change while the stream layout must match. Each position value is 100
    // plus its index, making the last one, at 5 * 3 = 15, equal to 115.
    ASSERT_EQ("", Run("old = resource.get_buffer('/two_streams.bufferc') old_stream = buffer.get_stream(old, 'position') "
                      "src = buffer.create(5, { { name = 'position', type = buffer.VALUE_TYPE_FLOAT32, count = 3 }, "
                      "{ name = 'texcoord0', type = buffer.VALUE_TYPE_FLOAT32, count = 2 } }) "
                      "local p = buffer.get_stream(src, 'position') for i = 1, #p do p[i] = 100 + i end "
                      "resource.set_buffer('/two_streams.bufferc', src)"));
    EXPECT_EQ(5u, br->m_ElementCount);
    // Unlike resource.set, which raised the version to 1 in the previous test, set_buffer leaves
    // it unchanged.
    EXPECT_EQ(0u, br->m_Version);
    ASSERT_EQ("", Run("assert(#old == 5) assert(buffer.get_stream(old, 'position')[15] == 115) "
                      "assert(#resource.get_buffer('/two_streams.bufferc') == 5)"));
    // The old buffer userdata follows the resource to its new buffer, but a stream stays tied to
    // the buffer it was taken from and must be fetched again.
    EXPECT_NE(std::string::npos, Run("return old_stream[1]").find("The buffer handle is invalid"));
    // A source with one stream against the resource's two is refused before anything changes, so
    // the count stays 5 and does not become 2.
    EXPECT_NE(std::string::npos,
              Run("resource.set_buffer('/two_streams.bufferc', buffer.create(2, { { name = 'position', "
                  "type = buffer.VALUE_TYPE_FLOAT32, count = 3 } }))")
                  .find("Could not copy data from buffer: RESULT_STREAM_COUNT_MISMATCH (8)."));
    EXPECT_EQ(5u, br->m_ElementCount);
    zvResource::Release(m_Factory, resource);
}
