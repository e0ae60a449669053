-- Compiled with Debian's luajit -b when the tests are built; the module test loads the result through
-- the bytecode field of a Lua source.
local M = {}

function M.origin()
    return "bytecode"
end

function M.name(...)
    return ...
end

M.loaded_as = ...

return M
