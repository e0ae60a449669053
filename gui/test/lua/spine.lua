-- Spine nodes: bone nodes that follow the rig's pose, playback, completion functions and their
-- references, and the spine functions' errors. The rig fixtures name bones (1, 2, 3), the animation
-- (100) and skins (300, 310) by plain numbers.

local function near(a, b) return math.abs(a - b) < 1e-4 end
local function same(a, b) return near(a.x, b.x) and near(a.y, b.y) and near(a.z, b.z) end

local ANIM = host_hash(100)
local BONES = { host_hash(1), host_hash(2), host_hash(3) }

local function spine()
    return gui.new_spine_node(vmath.vector3(10, 20, 0), "spine")
end

function test_bone_nodes_follow_the_pose()
    local before = host_node_count()
    local n = spine()
    assert_equal(before + 4, host_node_count())
    assert_equal(hash("spine"), gui.get_spine_scene(n))
    local bones = {}
    for k, id in ipairs(BONES) do bones[k] = gui.get_spine_bone(n, id) end
    -- Skeleton order, each under its skeleton parent, at its bind-pose translation with size 0.
    assert_equal(n, gui.get_parent(bones[1]))
    assert_equal(bones[1], gui.get_parent(bones[2]))
    assert_equal(bones[2], gui.get_parent(bones[3]))
    assert(same(vmath.vector3(1, 2, 0), gui.get_position(bones[1])), tostring(gui.get_position(bones[1])))
    assert(same(vmath.vector3(2, 0, 0.5), gui.get_position(bones[2])), tostring(gui.get_position(bones[2])))
    assert(same(vmath.vector3(1.5, 0.5, 0), gui.get_position(bones[3])), tostring(gui.get_position(bones[3])))
    assert(same(vmath.vector3(0, 0, 0), gui.get_size(bones[1])), "bone size 0")

    gui.play_spine(n, ANIM, gui.PLAYBACK_LOOP_FORWARD, 0)
    assert_equal(hash("") ~= ANIM, true)
    assert_equal(ANIM, gui.get_spine_animation(n))
    local moved = false
    for _ = 1, 3 do
        host_update(0.25)
        for k = 1, 3 do
            local p = gui.get_position(bones[k])
            assert(same(host_bone_pose(n, k - 1), p), "bone " .. k .. " at " .. tostring(p))
        end
        moved = moved or not same(vmath.vector3(1.5, 0.5, 0), gui.get_position(bones[3]))
    end
    assert(moved, "the animated bone moved")
    -- Bone nodes only move with the skeleton.
    gui.set_position(bones[1], vmath.vector3(99, 99, 0))
    assert(not same(vmath.vector3(99, 99, 0), gui.get_position(bones[1])), "bone setter ignored")
    expect_error("Unable to delete bone nodes of a spine node.", gui.delete_node, bones[1])
    gui.set_spine_scene(bones[1], "spine")
    gui.delete_node(n)
    host_update(0)
    assert_equal(before, host_node_count())
end

function test_bones_keep_their_place_and_clones_are_no_bones()
    local before = host_node_count()
    local n = spine()
    local bones = {}
    for k, id in ipairs(BONES) do bones[k] = gui.get_spine_bone(n, id) end
    -- A clone of a bone is a plain node: it can be deleted, and the pool does not fill up.
    for _ = 1, 600 do
        gui.delete_node(gui.clone(bones[2]))
        host_update(0)
    end
    -- Moving a bone leaves it where it is, under its skeleton parent.
    local other = gui.new_box_node(vmath.vector3(), vmath.vector3(1, 1, 0))
    gui.move_above(bones[2], nil)
    gui.move_below(bones[3], nil)
    gui.move_above(bones[2], other)
    gui.move_below(bones[1], other)
    assert_equal(n, gui.get_parent(bones[1]))
    assert_equal(bones[1], gui.get_parent(bones[2]))
    assert_equal(bones[2], gui.get_parent(bones[3]))
    gui.play_spine(n, ANIM, gui.PLAYBACK_LOOP_FORWARD, 0)
    host_update(0.25)
    for k = 1, 3 do
        assert(same(host_bone_pose(n, k - 1), gui.get_position(bones[k])), "bone " .. k .. " posed")
    end
    -- The bones go with their spine node.
    gui.delete_node(n)
    gui.delete_node(other)
    host_update(0)
    assert_equal(before, host_node_count())
end

function test_playback_map()
    local n = spine()
    local cases = {
        { gui.PLAYBACK_ONCE_FORWARD, 1 }, { gui.PLAYBACK_ONCE_BACKWARD, 2 }, { gui.PLAYBACK_ONCE_PINGPONG, 3 },
        { gui.PLAYBACK_LOOP_FORWARD, 4 }, { gui.PLAYBACK_LOOP_BACKWARD, 5 }, { gui.PLAYBACK_LOOP_PINGPONG, 6 },
        { 6, 0 },
        -- Numbers that name no playback play once forward.
        { 17, 1 }, { -1, 1 }, { 2.5, 3 },
    }
    for _, case in ipairs(cases) do
        gui.play_spine_anim(n, ANIM, case[1], { offset = 0, playback_rate = 1 })
        assert_equal(case[2], host_rig_playback(n), "gui playback " .. case[1])
    end
    gui.delete_node(n)
    host_update(0)
end

function test_completion_runs_once_and_replacing_releases()
    local n = spine()
    local registry, context, counted = host_refs()
    local f_calls, g_calls, got = 0, 0, nil
    gui.play_spine(n, ANIM, gui.PLAYBACK_ONCE_FORWARD, 0, function() f_calls = f_calls + 1 end)
    gui.play_spine_anim(n, ANIM, gui.PLAYBACK_ONCE_FORWARD, { blend_duration = 0 },
                        function(self, node) g_calls = g_calls + 1; got = node end)
    for _ = 1, 12 do host_update(0.25) end
    assert_equal(0, f_calls)
    assert_equal(1, g_calls)
    assert_equal(n, got)
    -- Plays without a function hold the node until replaced or deleted: only one at a time.
    for _ = 1, 50 do gui.play_spine(n, ANIM, gui.PLAYBACK_LOOP_FORWARD, 0) end
    local r2, c2, n2 = host_refs()
    assert_equal(registry, r2, "registry")
    assert_equal(context + 1, c2, "context table: the last play's node")
    assert_equal(counted + 1, n2, "counted references")
    assert_equal(1, host_spine_animation_count())
    gui.delete_node(n)
    host_update(0)
    assert_equal(0, host_spine_animation_count())
    local r3, c3, n3 = host_refs()
    assert_equal(registry, r3)
    assert_equal(context, c3)
    assert_equal(counted, n3)
end

function test_delete_mid_animation_frees_entries()
    local registry, context, counted = host_refs()
    local calls = 0
    for _ = 1, 200 do
        local n = spine()
        gui.play_spine(n, ANIM, gui.PLAYBACK_ONCE_FORWARD, 0, function() calls = calls + 1 end)
        host_update(0.1)
        gui.delete_node(n)
        host_update(0.1)
    end
    -- More plays than the scene's 128 entries: deleted nodes gave theirs back.
    assert_equal(0, calls)
    assert_equal(0, host_spine_animation_count())
    local r, c, k = host_refs()
    assert_equal(registry, r)
    assert_equal(context, c)
    assert_equal(counted, k)
    local n = spine()
    local done = 0
    gui.play_spine(n, ANIM, gui.PLAYBACK_ONCE_FORWARD, 0, function() done = done + 1 end)
    for _ = 1, 6 do host_update(0.25) end
    assert_equal(1, done, "completions still reach their function")
    gui.delete_node(n)
    host_update(0)
end

function test_skin_cursor_rate_and_rebinding()
    local n = spine()
    gui.set_spine_skin(n, host_hash(310))
    assert_equal(host_hash(310), gui.get_spine_skin(n))
    gui.set_spine_skin(n, host_hash(300), host_hash(301))
    gui.play_spine(n, ANIM, gui.PLAYBACK_LOOP_FORWARD, 0)
    gui.set_spine_cursor(n, 0.5)
    assert(near(0.5, gui.get_spine_cursor(n)), "cursor")
    gui.set_spine_playback_rate(n, 2)
    assert_equal(2, gui.get_spine_playback_rate(n))
    gui.cancel_spine(n)
    -- Rebinding deletes every child and makes the bone nodes again.
    local other = gui.new_box_node(vmath.vector3(), vmath.vector3(1, 1, 0))
    gui.set_parent(other, n)
    local count = host_node_count()
    gui.set_spine_scene(n, "spine")
    assert_equal(count - 1, host_node_count())
    assert(gui.get_spine_bone(n, BONES[3]), "bones made again")
    expect_error("Deleted node", gui.get_position, other)
    gui.delete_node(n)
    host_update(0)
end

function test_errors()
    local n = spine()
    local bone = gui.get_spine_bone(n, BONES[2])
    local plain = gui.new_box_node(vmath.vector3(), vmath.vector3(1, 1, 0))
    local cases = {
        { "cannot set skin for bone, did you mean to set skin for the spine model?", gui.set_spine_skin, bone, "a" },
        { "cannot get skin for bone, did you mean to get skin for the spine model?", gui.get_spine_skin, bone },
        { "cannot get animation for bone, did you mean to get animation for the spine model?", gui.get_spine_animation, bone },
        { "cannot set cursor for bone, did you mean to set cursor for the spine model?", gui.set_spine_cursor, bone, 0 },
        { "cannot get cursor for bone, did you mean to get cursor for the spine model?", gui.get_spine_cursor, bone },
        { "cannot set playback rate for bone, did you mean to set playnack rate for the spine model?", gui.set_spine_playback_rate, bone, 1 },
        { "cannot get playback rate for bone, did you mean to get playback rate for the spine model?", gui.get_spine_playback_rate, bone },
        { "cannot get cursor for bone", gui.get_flipbook_cursor, bone },
        { "cannot set cursor for bone", gui.set_flipbook_cursor, bone, 0 },
        { "cannot get playback rate for bone", gui.get_flipbook_playback_rate, bone },
        { "cannot set playback rate for bone", gui.set_flipbook_playback_rate, bone, 1 },
        { "no gui node found for the bone 'nobone'", gui.get_spine_bone, n, "nobone" },
        { "failed to set spine scene for gui node", gui.set_spine_scene, n, "nospine" },
        { "failed to set spine scene for new node", gui.new_spine_node, vmath.vector3(), "nospine" },
        { "failed to set spine skin 'noskin' for gui node", gui.set_spine_skin, n, "noskin" },
        { "failed to set spine skin ('noskin') slot 'noslot' for gui node", gui.set_spine_skin, n, "noskin", "noslot" },
        { "failed to set spine cursor for gui spine node", gui.set_spine_cursor, plain, 0 },
        { "failed to set spine playback rate for gui spine node", gui.set_spine_playback_rate, plain, 1 },
        { "table expected", gui.play_spine_anim, n, ANIM, 0, 5 },
    }
    local registry, context, counted = host_refs()
    expect_errors(cases)
    -- Logged, not raised; and nothing kept.
    gui.play_spine(plain, ANIM, 0, 0, function() end)
    assert(host_log("ERROR:GUI: Could not play spine animation on non-spine node."), "non-spine log")
    gui.play_spine(n, "nosuchanim", 0, 0)
    assert(host_log("ERROR:GUI: Could not find and play spine animation 'nosuchanim'."), "unknown animation log")
    gui.cancel_spine(plain)
    assert(host_log("ERROR:GUI: Could not cancel spine animation on GUI spine node."), "cancel log")
    local r, c, k = host_refs()
    assert_equal(registry, r)
    assert_equal(context, c)
    assert_equal(counted, k)
    gui.delete_node(n)
    gui.delete_node(plain)
    host_update(0)
end

function test_pool_full_leaves_nothing_half_made()
    local made = {}
    while host_node_count() < 510 do
        made[#made + 1] = gui.new_box_node(vmath.vector3(), vmath.vector3(1, 1, 0))
    end
    local count, instances = host_node_count(), host_rig_instance_count()
    -- The spine node fits, its three bones do not.
    expect_error("failed to set spine scene for new node (RESULT_OUT_OF_RESOURCES)", spine)
    assert_equal(count, host_node_count())
    assert_equal(instances, host_rig_instance_count())
    for _, m in ipairs(made) do gui.delete_node(m) end
    host_update(0)
    local n = spine()
    assert(gui.get_spine_bone(n, BONES[1]), "room again")
    gui.delete_node(n)
    host_update(0)
end
