-- Many create/delete cycles of scripted nodes with callbacks leave the Lua registry, the scene's
-- context table and the node pool as they were.

function test_cycles_leave_nothing_behind()
    host_update(0)
    local registry, context, counted = host_refs()
    local nodes = host_node_count()
    local calls = 0
    local f = function() calls = calls + 1 end
    for i = 1, 10000 do
        local n = gui.new_box_node(vmath.vector3(i, 0, 0), vmath.vector3(1, 1, 0))
        gui.animate(n, "position", vmath.vector3(0, 1, 0), gui.EASING_LINEAR, 1, 0, f)
        gui.animate(n, "color.w", 0, vmath.vector({ 1, 0 }), 1, 0, f)
        gui.set_texture(n, "atlas")
        gui.play_flipbook(n, "walk", f)
        if i % 10 == 0 then
            local s = gui.new_spine_node(vmath.vector3(), "spine")
            gui.play_spine(s, host_hash(100), gui.PLAYBACK_LOOP_FORWARD, 0)
            gui.play_spine(s, host_hash(100), gui.PLAYBACK_ONCE_FORWARD, 0, f)
            gui.delete_node(s)
            local p = gui.new_particlefx_node(vmath.vector3(), "spark")
            gui.play_particlefx(p, f)
            gui.delete_node(p)
        end
        host_update(0.01)
        gui.delete_node(n)
        host_update(0.01)
    end
    for _ = 1, 40 do host_update(0.05) end
    assert_equal(0, host_animation_count())
    assert_equal(0, host_spine_animation_count())
    assert_equal(0, host_particlefx_count())
    assert_equal(nodes, host_node_count(), "node pool")
    collectgarbage()
    local r, c, k = host_refs()
    assert_equal(registry, r, "registry")
    assert_equal(context, c, "context table")
    assert_equal(counted, k, "counted references")
end
