-- A Lua module that scripts require.
local M = {}
function M.name()
    return tostring(go.get_id())
end
return M
