-- The LÖVE side of the start-up comparison: a 1280x720 window, the modules a small game keeps.
function love.conf(t)
    t.window.title = "Startup"
    t.window.width = 1280
    t.window.height = 720
    t.window.vsync = 0
end
