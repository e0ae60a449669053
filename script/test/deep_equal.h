// deep_equal(a, b [, path]) for Lua tests of the conversions: true, or false and the path of the
// first difference. Userdata compare with the global __same(a, b) when a test defines one (bit by bit,
// a url's function reference included), else with ==.
#ifndef SCRIPT_TEST_DEEP_EQUAL_H
#define SCRIPT_TEST_DEEP_EQUAL_H

static const char* const DEEP_EQUAL_LUA =
    "function deep_equal(a, b, path)\n"
    "    path = path or ''\n"
    "    if type(a) ~= type(b) then return false, path .. ': ' .. type(a) .. ' against ' .. type(b) end\n"
    "    if type(a) == 'table' then\n"
    "        for k, v in pairs(a) do\n"
    "            local ok, why = deep_equal(v, b[k], path .. '/' .. tostring(k))\n"
    "            if not ok then return false, why end\n"
    "        end\n"
    "        for k in pairs(b) do\n"
    "            if a[k] == nil then return false, path .. ': extra key ' .. tostring(k) end\n"
    "        end\n"
    "        return true\n"
    "    end\n"
    "    local same\n"
    "    if type(a) == 'userdata' and __same then same = __same(a, b) else same = a == b end\n"
    "    return same, path .. ': ' .. tostring(a) .. ' against ' .. tostring(b)\n"
    "end\n";

#endif
