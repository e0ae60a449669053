// A small runner for Lua test files. A file runs in a script context: its main chunk first, then every
// global function whose name begins with "test_", in name order, each through zvScript::PCall. Failures
// are collected through the runtime's own error hook (debug.__error_handler), so each comes with the
// error text and the traceback that the runtime built.
//
// Lua test files may use, besides plain assert and error:
//   assert_equal(expected, actual [, message])
//   assert_error(pattern, function, ...)   the call must fail with an error text matching the pattern
#ifndef SCRIPT_TEST_LUA_RUNNER_H
#define SCRIPT_TEST_LUA_RUNNER_H

#include <dirent.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "zvsdk/script/script.h"
#include "script/proto/lua_source_rsf.h"
#include "zvlib/test/test_util.h"

struct LuaTestFailure
{
    std::string m_Test;
    std::string m_Error;
    std::string m_Traceback;
};

struct LuaTestReport
{
    uint32_t                    m_TestCount;
    std::vector<LuaTestFailure> m_Failures;
};

namespace lua_runner_detail
{
    static const char* PRELUDE =
        "function assert_equal(expected, actual, message)\n"
        "    if expected ~= actual then\n"
        "        error(string.format('%sexpected %s, got %s', message and (message .. ': ') or '',\n"
        "                            tostring(expected), tostring(actual)), 2)\n"
        "    end\n"
        "end\n"
        "function assert_error(pattern, fn, ...)\n"
        "    local ok, err = pcall(fn, ...)\n"
        "    if ok then error('expected an error matching \"' .. pattern .. '\"', 2) end\n"
        "    if not string.find(tostring(err), pattern) then\n"
        "        error('error \"' .. tostring(err) .. '\" does not match \"' .. pattern .. '\"', 2)\n"
        "    end\n"
        "end\n";

    struct RunState
    {
        LuaTestReport* m_Report;
        std::string    m_Test;
    };

    // debug.__error_handler: ("lua", error, traceback).
    inline int ErrorHook(lua_State* L)
    {
        RunState* state = (RunState*)lua_touserdata(L, lua_upvalueindex(1));
        LuaTestFailure failure;
        failure.m_Test = state->m_Test;
        failure.m_Error = lua_tostring(L, 2) ? lua_tostring(L, 2) : "?";
        failure.m_Traceback = lua_tostring(L, 3) ? lua_tostring(L, 3) : "";
        state->m_Report->m_Failures.push_back(failure);
        return 0;
    }
}

// Runs one Lua test file in `context`, which must be initialised.
inline LuaTestReport RunLuaTestFile(zvScript::HContext context, const std::string& path)
{
    using namespace lua_runner_detail;
    LuaTestReport report;
    report.m_TestCount = 0;
    RunState state;
    state.m_Report = &report;
    state.m_Test = "(main chunk)";

    lua_State* L = zvScript::GetLuaState(context);
    int top = lua_gettop(L);
    std::string code;
    if (!zvTest::ReadFile(path, &code))
    {
        report.m_Failures.push_back({ "(load)", "cannot read " + path, "" });
        return report;
    }

    lua_getglobal(L, "debug");
    lua_pushlightuserdata(L, &state);
    lua_pushcclosure(L, ErrorHook, 1);
    lua_setfield(L, -2, "__error_handler");
    lua_pop(L, 1);
    if (luaL_loadbuffer(L, PRELUDE, strlen(PRELUDE), "=lua_runner") != 0 || zvScript::PCall(L, 0, 0) != 0)
        report.m_Failures.push_back({ "(prelude)", "the runner's prelude does not run", "" });

    std::string filename = path.substr(path.find_last_of('/') + 1);
    zvLuaRSF::LuaSource source;
    memset(&source, 0, sizeof(source));
    source.m_Filename = filename.c_str();
    source.m_Script.m_Data = (uint8_t*)code.data();
    source.m_Script.m_Count = (uint32_t)code.size();
    if (zvScript::LuaLoad(L, &source) != 0)
    {
        report.m_Failures.push_back({ "(load)", lua_tostring(L, -1), "" });
        lua_settop(L, top);
        return report;
    }
    zvScript::PCall(L, 0, 0);

    std::vector<std::string> tests;
    lua_pushnil(L);
    while (lua_next(L, LUA_GLOBALSINDEX) != 0)
    {
        if (lua_type(L, -2) == LUA_TSTRING && lua_isfunction(L, -1) && strncmp(lua_tostring(L, -2), "test_", 5) == 0)
            tests.push_back(lua_tostring(L, -2));
        lua_pop(L, 1);
    }
    std::sort(tests.begin(), tests.end());
    for (const std::string& test : tests)
    {
        state.m_Test = test;
        ++report.m_TestCount;
        lua_getglobal(L, test.c_str());
        zvScript::PCall(L, 0, 0);
    }

    lua_getglobal(L, "debug");
    lua_pushnil(L);
    lua_setfield(L, -2, "__error_handler");
    lua_settop(L, top);
    return report;
}

// The .lua files directly in `directory`, sorted.
inline std::vector<std::string> ListLuaTestFiles(const std::string& directory)
{
    std::vector<std::string> files;
    DIR* dir = opendir(directory.c_str());
    if (!dir)
        return files;
    while (dirent* entry = readdir(dir))
    {
        size_t n = strlen(entry->d_name);
        if (entry->d_type == DT_REG && n > 4 && strcmp(entry->d_name + n - 4, ".lua") == 0)
            files.push_back(directory + "/" + entry->d_name);
    }
    closedir(dir);
    std::sort(files.begin(), files.end());
    return files;
}

// One line per failure: the test, the error and the indented traceback.
inline std::string FormatLuaTestFailures(const LuaTestReport& report)
{
    std::string text;
    for (const LuaTestFailure& f : report.m_Failures)
        text += f.m_Test + ": " + f.m_Error + "\n" + f.m_Traceback + "\n";
    return text;
}

#endif
