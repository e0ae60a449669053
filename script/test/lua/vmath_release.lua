-- A vector whose own __gc has run is still reachable from Lua: every use raises an error.

local RELEASED = "vmath.vector was already released"

local function check_released(v)
    assert_error(RELEASED, function() return #v end)
    assert_error(RELEASED, function() return v[1] end)
    assert_error(RELEASED, function() v[1] = 2 end)
    assert_error(RELEASED, function() return tostring(v) end)
end

-- The vector is only a weak key of the finalisers' table, so it is finalised in the same cycle as the
-- proxies; one of them runs after it and keeps it alive.
function test_vector_reached_from_another_finaliser()
    local weak = setmetatable({}, { __mode = "k" })
    local seen = {}
    local function finaliser()
        for v in pairs(weak) do
            seen[#seen + 1] = v
        end
    end
    do
        local before = newproxy(true)
        getmetatable(before).__gc = finaliser
        weak[vmath.vector({ 1, 2, 3 })] = true
        local after = newproxy(true)
        getmetatable(after).__gc = finaliser
    end
    collectgarbage()
    collectgarbage()
    local released = 0
    for _, v in ipairs(seen) do
        if not pcall(function() return #v end) then
            check_released(v)
            released = released + 1
        end
    end
    assert(released > 0, "no finaliser ran after the vector's own")
end
