-- Native code does not trust the context globals: scripts may overwrite or clear them.

function test_clearing_the_numeric_globals_keeps_hash_working()
    local saved = {}
    for key, value in pairs(_G) do
        if type(key) == "number" then
            saved[key] = value
        end
    end
    for key in pairs(saved) do
        _G[key] = nil
    end
    local ok, err = pcall(function() return hash("x") == hash("x") end)
    for key, value in pairs(saved) do
        _G[key] = value
    end
    assert(ok, err)
    assert(next(saved) ~= nil, "the context global has a numeric key")
end

function test_overwritten_context_globals_are_not_used()
    local context, main_thread = __script_context, __script_main_thread
    __script_main_thread = __script_context
    __script_context = "not a context"
    local ok, err = pcall(function() return hash("y") == hash("y") end)
    __script_context, __script_main_thread = context, main_thread
    assert(ok, err)
end
