-- What every initialised context provides.

function test_libraries()
    assert_equal("table", type(socket))
    assert_equal("function", type(socket.tcp))
    assert(rawequal(socket, require("socket")))
    assert_equal("table", type(bit))
    assert_equal(5, bit.bor(4, 1))
    assert_equal("function", type(hash))
    assert_equal("function", type(hash_to_hex))
    assert_equal("function", type(hashmd5))
    assert_equal("function", type(pprint))
end

function test_context_globals()
    assert_equal("userdata", type(__script_context))
    assert_equal("userdata", type(__script_main_thread))
end

function test_require_uses_only_the_context_loader()
    assert_equal(1, #package.loaders)
    -- Debian's Lua part of LuaSocket lies on the default search path, but no file loader remains.
    local ok, err = pcall(require, "ltn12")
    assert(not ok)
    assert(string.find(err, "module 'ltn12' not found:\n\tno file 'ltn12'", 1, true), err)
end

function test_print_argument_errors()
    local bad = setmetatable({}, { __tostring = function() return nil end })
    assert_error("'tostring' must return a string to 'print'", print, bad)
    assert_error("'tostring' must return a string to 'print'", pprint, { [bad] = 1 })
end
