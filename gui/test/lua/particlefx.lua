-- Particle-effect nodes: playing and stopping, the emitter state function, nodes deleted while their
-- particles live on, and an effect removed from the scene after it was set on a node.

local function pfx()
    return gui.new_particlefx_node(vmath.vector3(5, 5, 0), "spark")
end

local function run(seconds)
    for _ = 1, math.floor(seconds / 0.05 + 0.5) do host_update(0.05) end
end

function test_play_stop_and_emitter_states()
    local n = pfx()
    assert_equal(hash("spark"), gui.get_particlefx(n))
    gui.set_particlefx(n, hash("spark"))
    local states, nodes, emitters = {}, {}, {}
    gui.play_particlefx(n, function(self, node, emitter, state)
        states[#states + 1] = state
        nodes[#nodes + 1] = node
        emitters[#emitters + 1] = emitter
    end)
    gui.play_particlefx(n)
    assert_equal(2, host_particlefx_count())
    run(1)
    assert_equal(0, host_particlefx_count(), "asleep effects retire")
    assert(#states >= 2, "states seen: " .. #states)
    assert_equal(0, states[#states], "the last state is sleeping")
    local spawning = false
    for i, s in ipairs(states) do
        spawning = spawning or s == 2
        assert_equal(n, nodes[i])
        assert_equal(hash("spark"), emitters[i])
    end
    assert(spawning, "a spawning state")
    local seen = #states
    run(0.5)
    assert_equal(seen, #states, "no callback after the last emitter slept")

    gui.play_particlefx(n)
    gui.play_particlefx(n)
    gui.stop_particlefx(n)
    run(0.5)
    assert_equal(0, host_particlefx_count(), "stopped effects die out")
    gui.delete_node(n)
    host_update(0)
end

function test_deleted_node_gets_nil()
    local count = host_node_count()
    local n = pfx()
    local nodes = {}
    gui.play_particlefx(n, function(self, node, emitter, state) nodes[#nodes + 1] = node or "nil" end)
    host_update(0.05)
    gui.delete_node(n)
    host_update(0.05)
    expect_error("Deleted node", gui.get_position, n)
    run(1)
    assert_equal("nil", nodes[#nodes])
    assert_equal(count, host_node_count(), "the headless node went with its effect")
end

function test_removed_effect_is_not_played()
    local n = pfx()
    local registry, context, counted = host_refs()
    host_remove_particlefx("spark")
    gui.play_particlefx(n, function() end)
    assert(host_log("ERROR:GUI: Particle FX 'spark' of node"), "log line of the missing effect")
    assert_equal(0, host_particlefx_count())
    local r, c, k = host_refs()
    assert_equal(registry, r)
    assert_equal(context, c)
    assert_equal(counted, k)
    expect_error("No particle system named: 'spark'", gui.set_particlefx, n, "spark")
    assert_equal(0, host_add_particlefx("spark"))
    gui.play_particlefx(n)
    assert_equal(1, host_particlefx_count())
    gui.delete_node(n)
    host_update(0)
end

function test_stretch_falls_back_to_fit()
    local n = pfx()
    gui.set_adjust_mode(n, gui.ADJUST_STRETCH)
    gui.play_particlefx(n)
    assert_equal(gui.ADJUST_FIT, gui.get_adjust_mode(n))
    gui.delete_node(n)
    host_update(0)
end

function test_errors()
    local plain = gui.new_box_node(vmath.vector3(), vmath.vector3(1, 1, 0))
    local n = pfx()
    local cases = {
        { "Can only set particle system on particlefx nodes!", gui.set_particlefx, plain, "spark" },
        { "Can only get particle system on particlefx nodes!", gui.get_particlefx, plain },
        { "Could not play particlefx on non-particlefx node.", gui.play_particlefx, plain, function() end },
        { "Could not stop particlefx on GUI node", gui.stop_particlefx, plain },
        { "function expected", gui.play_particlefx, n, 5 },
        { "No particle system named: 'nofx'", gui.set_particlefx, n, "nofx" },
        { "No particlefx resource 'nofx' found.", gui.new_particlefx_node, vmath.vector3(), "nofx" },
    }
    local registry, context, counted = host_refs()
    expect_errors(cases)
    local _, _, k = host_refs()
    assert_equal(counted, k, "a refused play keeps no callback")
end
