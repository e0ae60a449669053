-- Property animation, flipbook and dynamic texture functions of the gui module.

local function near(a, b) return math.abs(a - b) < 1e-3 end

local function box()
    return gui.new_box_node(vmath.vector3(), vmath.vector3(10, 10, 0))
end

function test_animate_components_and_completion()
    local n = box()
    gui.animate(n, "position.x", 100, gui.EASING_LINEAR, 1)
    gui.animate(n, "color", 0.5, gui.EASING_LINEAR, 1)
    host_update(0.5)
    host_update(0.5)
    local p = gui.get_position(n)
    assert(near(p.x, 100) and p.y == 0, "only x animated: " .. tostring(p))
    local c = gui.get_color(n)
    assert(near(c.x, 0.5) and near(c.w, 0.5), "all four colour components: " .. tostring(c))

    local calls, got_self, got_node = 0, nil, nil
    gui.animate(n, gui.PROP_POSITION, vmath.vector3(10, 20, 0), gui.EASING_OUTQUAD, 0.5, 0,
                function(self, node) calls = calls + 1; got_self = self; got_node = node end)
    host_update(0.25)
    assert_equal(0, calls)
    host_update(0.3)
    host_update(0.3)
    assert_equal(1, calls)
    assert_equal(n, got_node)
    assert(got_self ~= nil, "self given")
    assert_equal(0, host_animation_count())
end

function test_unknown_playback_plays_once_forward()
    for _, playback in ipairs({ 17, -1, 0 / 0, 2 ^ 40 }) do
        local n = box()
        local done = 0
        gui.animate(n, "position.x", 10, gui.EASING_LINEAR, 1, 0, function() done = done + 1 end, playback)
        host_update(0.5)
        assert(near(gui.get_position(n).x, 5), "half way forward with playback " .. playback)
        host_update(0.5)
        assert(near(gui.get_position(n).x, 10) and done == 1, "ended once with playback " .. playback)
        gui.delete_node(n)
    end
    host_update(0)
    assert_equal(0, host_animation_count())
end

function test_negative_duration_ends_at_the_first_update()
    -- 32 colour animations fill the 128 slots; ended, they leave room for as many again. A Lua
    -- completion function runs only for an animation that ran to its end.
    local done, nodes = 0, {}
    for round = 1, 2 do
        for i = 1, 32 do
            nodes[i] = nodes[i] or box()
            gui.animate(nodes[i], "color", vmath.vector4(0, 0, 0, 0), gui.EASING_LINEAR, -1, 0,
                        function() done = done + 1 end)
        end
        assert_equal(128, host_animation_count())
        host_update(1 / 60)
        assert_equal(32 * round, done)
        assert_equal(0, host_animation_count())
    end
    -- Also one still in its delay; the float keeps its value.
    local n = box()
    gui.animate(n, "position.x", 10, gui.EASING_LINEAR, -0.5, 0.2, function() done = done + 1 end)
    host_update(1 / 60)
    assert_equal(65, done)
    assert_equal(0, gui.get_position(n).x)
    gui.delete_node(n)
    for _, m in ipairs(nodes) do gui.delete_node(m) end
    host_update(0)
end

function test_replaced_callback_is_released_and_never_called()
    local n = box()
    local _, _, refs_before = host_refs()
    local f_calls, g_calls = 0, 0
    gui.animate(n, "scale", 2, gui.EASING_LINEAR, 1, 0, function() f_calls = f_calls + 1 end)
    gui.animate(n, "scale", 3, gui.EASING_LINEAR, 1, 0, function() g_calls = g_calls + 1 end)
    for _ = 1, 11 do host_update(0.1) end
    assert_equal(0, f_calls)
    assert_equal(1, g_calls)
    local _, _, refs_after = host_refs()
    assert_equal(refs_before, refs_after, "counted references")
end

function test_custom_curve_and_cancel()
    local n = box()
    local curve = vmath.vector({ 0, 1, 0 })
    gui.animate(n, "position", vmath.vector3(10, 0, 0), curve, 1)
    host_update(0.5)
    assert(near(gui.get_position(n).x, 10), "custom curve peaks half-way")
    gui.cancel_animation(n, "position")
    host_update(0)
    assert_equal(0, host_animation_count())
    gui.animate(n, "position.y", 5, gui.EASING_INOUTSINE, 1, 0.5, nil, gui.PLAYBACK_LOOP_PINGPONG)
    gui.cancel_animation(n, hash("position.y"))
    host_update(0)
    assert_equal(0, host_animation_count())
end

function test_flipbook()
    local n = box()
    gui.set_texture(n, "atlas")
    local done = 0
    gui.play_flipbook(n, "walk", function(self, node) done = done + 1 end)
    assert_equal(hash("walk"), gui.get_flipbook(n))
    assert_equal(1, gui.get_flipbook_playback_rate(n))
    gui.set_flipbook_playback_rate(n, 2)
    assert_equal(2, gui.get_flipbook_playback_rate(n))
    gui.set_flipbook_cursor(n, 0.25)
    assert(near(gui.get_flipbook_cursor(n), 0.25), "cursor set")
    for _ = 1, 10 do host_update(0.1) end
    assert_equal(1, done)
    gui.play_flipbook(n, hash("walk"), nil, { offset = 0.5 })
    assert(near(gui.get_flipbook_cursor(n), 0.5), "offset starts half-way")
    gui.cancel_flipbook(n)
    host_update(0)
    assert_equal(0, host_animation_count())
end

function test_dynamic_textures()
    local ok, code = gui.new_texture("dyn", 1, 1, "rgb", string.char(255, 0, 0))
    assert_equal(true, ok)
    assert_equal(nil, code)
    ok, code = gui.new_texture("dyn", 1, 1, "rgb", string.char(255, 0, 0))
    assert_equal(false, ok)
    assert_equal(gui.RESULT_TEXTURE_ALREADY_EXISTS, code)
    ok, code = gui.new_texture(hash("dyn2"), 2, 1, "rgba", string.rep("\0", 8), true)
    assert_equal(true, ok)
    ok, code = gui.new_texture("small", 2, 2, "l", "abc")
    assert_equal(false, ok)
    assert_equal(-7, code)
    local n = box()
    gui.set_texture(n, "dyn")
    assert_equal(true, gui.set_texture_data("dyn", 1, 1, "rgb", string.char(0, 255, 0)))
    gui.delete_texture("dyn")
    assert_equal(false, gui.set_texture_data("dyn", 1, 1, "rgb", string.char(0, 0, 255)))
    assert(host_log("WARNING:GUI: Failed to set texture data (-7)"), "warning of a deleted texture")
    gui.delete_texture(hash("dyn2"))
end

function test_errors()
    local n = box()
    gui.set_id(n, "flip_node")
    local cases = {
        { "property 'nope' not found", gui.animate, n, "nope", 1, gui.EASING_LINEAR, 1 },
        { "property 'nope' not found", gui.cancel_animation, n, "nope" },
        { "invalid easing constant", gui.animate, n, "position", 1, 42, 1 },
        { "invalid easing constant", gui.animate, n, "position", 1, -1, 1 },
        { "easing must be either a easing constant or a vmath.vector", gui.animate, n, "position", 1, "x", 1 },
        { "number expected", gui.animate, n, "position", 1, gui.EASING_LINEAR, 1, nil, function() end },
        { "number expected", gui.animate, n, "position", 1, gui.EASING_LINEAR },
        { "Animation 'run' invalid for node 'flip_node' (no animation set)", gui.play_flipbook, n, "run" },
        { "table expected", gui.play_flipbook, n, "walk", nil, 3 },
        { "unsupported texture format 'bgr'", gui.new_texture, "t", 1, 1, "bgr", "abc" },
        { "boolean expected", gui.new_texture, "t", 1, 1, "rgb", "abc", 1 },
        { "string expected", gui.new_texture, "t", 1, 1, "rgb", 5 },
        { "failed to delete texture 'never' (result = -5)", gui.delete_texture, "never" },
    }
    expect_errors(cases)
    -- Failed calls keep no references.
    assert_equal(0, host_animation_count())
end
