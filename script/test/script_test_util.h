// Shared by the script runtime's tests: a fixture with an initialised context and log capture, running
// Lua text through the runtime's own protected call, and sources built in memory.
#ifndef SCRIPT_TEST_SCRIPT_TEST_UTIL_H
#define SCRIPT_TEST_SCRIPT_TEST_UTIL_H

#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zvsdk/script/script.h"
#include "zvsdk/zvlib/hash.h"
#include "zvsdk/zvlib/log.h"
#include "script/proto/lua_source_rsf.h"
#include "zvlib/crypt.h"
#include "zvlib/test/log_capture.h"

// A LuaSource with its own copies of the name, the text and the bytecode.
struct TestSource
{
    // The bytecode's digest is written beside it as the content builder writes it, unless `digest_of`
    // names other bytes to take it from (a damaged resource: bytecode changed after it was compiled).
    TestSource(const std::string& filename, const std::string& script, const std::string& bytecode_64 = std::string(),
               const std::string* digest_of = 0)
    : m_Filename(filename)
    , m_Script(script)
    , m_Bytecode64(bytecode_64)
    {
        memset(&m_Source, 0, sizeof(m_Source));
        m_Source.m_Filename = m_Filename.c_str();
        m_Source.m_Script.m_Data = (uint8_t*)m_Script.data();
        m_Source.m_Script.m_Count = (uint32_t)m_Script.size();
        m_Source.m_Bytecode64.m_Data = (uint8_t*)m_Bytecode64.data();
        m_Source.m_Bytecode64.m_Count = (uint32_t)m_Bytecode64.size();
        if (!m_Bytecode64.empty())
        {
            const std::string& signed_bytes = digest_of ? *digest_of : m_Bytecode64;
            m_Digest.resize(32);
            zvCrypt::HashSha256((const uint8_t*)signed_bytes.data(), (uint32_t)signed_bytes.size(), (uint8_t*)&m_Digest[0]);
            m_Source.m_Bytecode64Sha256.m_Data = (uint8_t*)m_Digest.data();
            m_Source.m_Bytecode64Sha256.m_Count = 32;
        }
    }
    TestSource(const TestSource&) = delete;
    TestSource& operator=(const TestSource&) = delete;

    zvLuaRSF::LuaSource* Get() { return &m_Source; }

    std::string         m_Filename;
    std::string         m_Script;
    std::string         m_Bytecode64;
    std::string         m_Digest;
    zvLuaRSF::LuaSource m_Source;
};

struct ScriptTest : public ::testing::Test
{
    void SetUp() override
    {
        zvLib::SetDebugMode(true);
        zvHashEnableReverseHash(true);
        m_Context = zvScript::NewContext(0, 0, EnableExtensions());
        zvScript::Initialize(m_Context);
        L = zvScript::GetLuaState(m_Context);
        m_Top = lua_gettop(L);
    }

    void TearDown() override
    {
        EXPECT_EQ(m_Top, lua_gettop(L)) << "a test left the Lua stack unbalanced";
        zvScript::Finalize(m_Context);
        zvScript::DeleteContext(m_Context);
    }

    virtual bool EnableExtensions() { return false; }

    // Compiles `code` as the chunk "=test" and runs it through PCall; true when it ran without error.
    bool Run(const char* code)
    {
        if (luaL_loadbuffer(L, code, strlen(code), "=test") != 0)
        {
            ADD_FAILURE() << "does not compile: " << lua_tostring(L, -1);
            lua_pop(L, 1);
            return false;
        }
        return zvScript::PCall(L, 0, 0) == 0;
    }

    // Runs `code`, which must return one value, and gives its tostring text ("" after an error).
    std::string Eval(const char* code)
    {
        std::string chunk = std::string("return tostring(") + code + ")";
        if (luaL_loadbuffer(L, chunk.c_str(), chunk.size(), "=test") != 0)
        {
            ADD_FAILURE() << "does not compile: " << lua_tostring(L, -1);
            lua_pop(L, 1);
            return "";
        }
        if (zvScript::PCall(L, 0, 1) != 0)
            return "";
        std::string result = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
        lua_pop(L, 1);
        return result;
    }

    zvScript::HContext m_Context;
    lua_State*         L;
    int                m_Top;
    LogCapture         m_Log;
};

#endif
