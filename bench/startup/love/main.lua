-- Two frames cleared to white, then quit: start to first frame and exit.
local frames = 0

function love.update(dt)
    frames = frames + 1
    if frames > 2 then
        love.event.quit(0)
    end
end

function love.draw()
    love.graphics.clear(1, 1, 1, 1)
end
