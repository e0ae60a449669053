-- Node functions of the gui module, run with a scene as the current script instance.

local function near(a, b) return math.abs(a - b) < 1e-4 end

local function assert_vector(expected, actual, message)
    for _, c in ipairs({ "x", "y", "z", "w" }) do
        if expected[c] ~= nil and not near(expected[c], actual[c]) then
            error(string.format("%s: %s expected %s, got %s", message or "vector", c, tostring(expected[c]),
                                tostring(actual[c])), 2)
        end
    end
end

local function box(x, y)
    return gui.new_box_node(vmath.vector3(x or 0, y or 0, 0), vmath.vector3(10, 10, 0))
end

function test_node_values_and_tostring()
    local t = gui.new_text_node(vmath.vector3(1.5, 2, 0), "hi")
    assert_equal("hi@(1.5, 2, 0)", tostring(t))
    -- The default font measured the text: two glyphs of 10, ascent 8 plus descent 2.
    assert_vector({ x = 20, y = 10, z = 1 }, gui.get_size(t))
    -- A vector4 position gives x, y and z; the node keeps 32-bit floats, printed with at most 14
    -- significant digits.
    assert_equal("box@(0.25, -3, 0.10000000149012)",
                 tostring(gui.new_box_node(vmath.vector4(0.25, -3, 0.1, 7), vmath.vector3(1, 1, 0))))
    assert_equal("unknown@(0, 0, 0)", tostring(gui.new_pie_node(vmath.vector3(), vmath.vector3(1, 1, 0))))
    assert_equal("spine@(1, 1, 0)", tostring(gui.new_spine_node(vmath.vector3(1, 1, 0), "spine")))
    assert_equal("particlefx@(3, 0, 0)", tostring(gui.new_particlefx_node(vmath.vector3(3, 0, 0), "spark")))
    assert_equal("box@(1.0000000200409e+20, 1099511627776, 0)", tostring(box(1e20, 2 ^ 40)))

    local a = box()
    gui.set_id(a, "first")
    assert_equal(hash("first"), gui.get_id(a))
    assert_equal(a, gui.get_node("first"))
    assert_equal(a, gui.get_node(hash("first")))
    assert(a ~= box(), "two nodes differ")
    gui.set_id(a, hash("second"))
    assert_equal(a, gui.get_node("second"))
end

function test_vector_properties()
    local n = box(1, 2)
    -- A vector3 keeps the w the property had.
    gui.set_position(n, vmath.vector4(0, 0, 0, 5))
    gui.set_position(n, vmath.vector3(1, 2, 3))
    assert_vector({ x = 1, y = 2, z = 3 }, gui.get_position(n))
    gui.set_rotation(n, vmath.quat_rotation_z(math.pi / 2))
    assert_vector({ x = 0, y = 0, z = 90 }, gui.get_rotation(n))
    gui.set_rotation(n, vmath.vector3(10, 20, 30))
    assert_vector({ x = 10, y = 20, z = 30 }, gui.get_rotation(n))
    gui.set_scale(n, vmath.vector3(2, 3, 1))
    assert_vector({ x = 2, y = 3, z = 1 }, gui.get_scale(n))
    gui.set_color(n, vmath.vector4(0.1, 0.2, 0.3, 0.4))
    assert_vector({ x = 0.1, y = 0.2, z = 0.3, w = 0.4 }, gui.get_color(n))
    gui.set_color(n, vmath.vector3(1, 1, 1))
    assert_vector({ x = 1, y = 1, z = 1, w = 0.4 }, gui.get_color(n))
    gui.set_outline(n, vmath.vector4(1, 0, 0, 1))
    assert_vector({ x = 1, y = 0, z = 0, w = 1 }, gui.get_outline(n))
    gui.set_shadow(n, vmath.vector4(0, 1, 0, 0.5))
    assert_vector({ x = 0, y = 1, z = 0, w = 0.5 }, gui.get_shadow(n))
    gui.set_size(n, vmath.vector3(7, 8, 0))
    assert_vector({ x = 7, y = 8, z = 0 }, gui.get_size(n))
    gui.set_slice9(n, vmath.vector4(1, 2, 3, 4))
    assert_vector({ x = 1, y = 2, z = 3, w = 4 }, gui.get_slice9(n))

    -- An auto-sized node keeps its size and warns.
    gui.set_size_mode(n, gui.SIZE_MODE_AUTO)
    assert_equal(gui.SIZE_MODE_AUTO, gui.get_size_mode(n))
    gui.set_size(n, vmath.vector3(100, 100, 0))
    assert(gui.get_size(n).x ~= 100, "auto-sized node took a size")
    assert(host_log("WARNING:GUI: Can not set size on auto-sized nodes."), "warning missing")
end

function test_settings()
    local n = box()
    gui.set_blend_mode(n, 17)
    assert_equal(gui.BLEND_ADD, gui.get_blend_mode(n))
    gui.set_blend_mode(n, gui.BLEND_MULT)
    assert_equal(3, gui.get_blend_mode(n))
    -- Low bits that name no blend mode are refused, and the node keeps its mode.
    for _, value in ipairs({ 5, -1, 15, 2 ^ 40 + 4, 0 / 0, math.huge }) do
        local ok, message = pcall(gui.set_blend_mode, n, value)
        assert(not ok and message:find("Invalid blend mode: " .. tostring(value), 1, true), tostring(message))
    end
    assert_equal(3, gui.get_blend_mode(n))
    gui.set_blend_mode(n, 2 ^ 40 + 2.9)
    assert_equal(gui.BLEND_ADD_ALPHA, gui.get_blend_mode(n))
    -- Clipping and adjust modes keep any low bits: the unnamed ones draw as no clipping and stretch.
    gui.set_clipping_mode(n, 7)
    assert_equal(3, gui.get_clipping_mode(n))
    gui.set_size_mode(n, 3)
    assert_equal(gui.SIZE_MODE_AUTO, gui.get_size_mode(n))
    gui.set_size_mode(n, gui.SIZE_MODE_MANUAL)
    gui.set_clipping_mode(n, gui.CLIPPING_MODE_STENCIL)
    assert_equal(2, gui.get_clipping_mode(n))
    gui.set_clipping_visible(n, false)
    assert_equal(false, gui.get_clipping_visible(n))
    gui.set_clipping_inverted(n, true)
    assert_equal(true, gui.get_clipping_inverted(n))
    gui.set_adjust_mode(n, gui.ADJUST_STRETCH)
    assert_equal(gui.ADJUST_STRETCH, gui.get_adjust_mode(n))
    gui.set_xanchor(n, gui.ANCHOR_RIGHT)
    assert_equal(gui.ANCHOR_RIGHT, gui.get_xanchor(n))
    gui.set_yanchor(n, gui.ANCHOR_TOP)
    assert_equal(gui.ANCHOR_TOP, gui.get_yanchor(n))
    gui.set_pivot(n, gui.PIVOT_SW)
    assert_equal(gui.PIVOT_SW, gui.get_pivot(n))
    gui.set_inherit_alpha(n, 1)
    assert_equal(true, gui.get_inherit_alpha(n))
    gui.set_inherit_alpha(n, nil)
    assert_equal(false, gui.get_inherit_alpha(n))
    gui.set_enabled(n, false)
    assert_equal(false, gui.is_enabled(n))
    gui.set_enabled(n, true)
    assert_equal(true, gui.is_enabled(n))

    local t = gui.new_text_node(vmath.vector3(), "one")
    assert_equal("one", gui.get_text(t))
    gui.set_text(t, "two")
    assert_equal("two", gui.get_text(t))
    assert_equal(nil, gui.get_text(n))
    gui.set_line_break(t, true)
    assert_equal(true, gui.get_line_break(t))
    gui.set_leading(t, 2)
    assert_equal(2, gui.get_leading(t))
    gui.set_tracking(t, 0.5)
    assert_equal(0.5, gui.get_tracking(t))

    local p = gui.new_pie_node(vmath.vector3(), vmath.vector3(10, 10, 0))
    gui.set_fill_angle(p, -90)
    assert_equal(-90, gui.get_fill_angle(p))
    gui.set_perimeter_vertices(p, 64)
    assert_equal(64, gui.get_perimeter_vertices(p))
    gui.set_inner_radius(p, 3)
    assert_equal(3, gui.get_inner_radius(p))
    gui.set_outer_bounds(p, gui.PIEBOUNDS_RECTANGLE)
    assert_equal(gui.PIEBOUNDS_RECTANGLE, gui.get_outer_bounds(p))
end

function test_resources_by_name()
    local n = box()
    gui.set_texture(n, "tex")
    assert_equal(hash("tex"), gui.get_texture(n))
    gui.set_texture(n, hash("atlas"))
    assert_equal(hash("atlas"), gui.get_texture(n))
    local t = gui.new_text_node(vmath.vector3(), "abc")
    gui.set_font(t, "font")
    assert_equal(hash("font"), gui.get_font(t))
    gui.set_layer(n, "layer1")
    assert_equal(hash("layer1"), gui.get_layer(n))
    assert_equal(hash(""), gui.get_layout())

    local m = gui.get_text_metrics("font", "abcd", 1000, false, 1, 2)
    assert_equal(46, m.width)
    assert_equal(10, m.height)
    assert_equal(8, m.max_ascent)
    assert_equal(2, m.max_descent)
    assert_equal(30, gui.get_text_metrics_from_node(t).width)
end

function test_hierarchy_and_order()
    local root = box()
    local a, b, c = box(), box(), box()
    for _, child in ipairs({ a, b, c }) do gui.set_parent(child, root) end
    assert_equal(root, gui.get_parent(c))
    assert_equal(nil, gui.get_parent(root))
    assert_equal(2, gui.get_index(c))
    gui.move_below(c, a)
    assert_equal(0, gui.get_index(c))
    gui.move_above(c, b)
    assert_equal(2, gui.get_index(c))
    -- Without a reference the node goes to the top of the root list.
    gui.move_above(a)
    assert_equal(nil, gui.get_parent(a))
    gui.set_parent(a, root)
    gui.set_parent(c, nil)
    assert_equal(nil, gui.get_parent(c))
    gui.set_parent(c, root, true)
    assert_equal(root, gui.get_parent(c))

    gui.set_id(root, "root")
    gui.set_id(a, "a")
    local copy = gui.clone(a)
    assert_equal(root, gui.get_parent(copy))
    assert_equal(gui.get_index(a) + 1, gui.get_index(copy))

    local before = host_node_count()
    local tree = gui.clone_tree(root)
    assert_equal(before + 5, host_node_count())
    assert(tree.root ~= root and tree[hash("root")] == tree.root, "string and hash keys find the clone")
    assert_equal(tree.root, gui.get_parent(tree.a))
    local all = gui.clone_tree(nil)
    assert(all.root and all.a, "the whole scene cloned")

    gui.set_render_order(20)
    assert(host_log("WARNING:GUI: Render must be in range [0,15]"), "render order warning")
    gui.reset_nodes()
end

function test_queries()
    local n = gui.new_box_node(vmath.vector3(100, 200, 0), vmath.vector3(20, 20, 0))
    assert_equal(640, gui.get_width())
    assert_equal(960, gui.get_height())
    local p = gui.get_screen_position(n)
    assert(near(p.x, 100) and near(p.y, 200), "screen position " .. tostring(p))
    assert_equal(true, gui.pick_node(n, 105, 195))
    assert_equal(false, gui.pick_node(n, 300, 300))
    gui.show_keyboard(gui.KEYBOARD_TYPE_DEFAULT, true)
    gui.hide_keyboard()
    gui.reset_keyboard()
end

function test_delete_makes_handles_stale()
    local n = box()
    gui.set_id(n, "doomed")
    gui.delete_node(n)
    -- Pending deletion until the next update: still found, still usable.
    assert_equal(n, gui.get_node("doomed"))
    gui.get_position(n)
    host_update(0)
    expect_error("No such node: doomed", gui.get_node, "doomed")
    expect_error("Deleted node", gui.get_position, n)
    expect_error("Deleted node", tostring, n)
    expect_error("Deleted node", function() return n == box() end)
end

function test_errors()
    local n = box()
    local t = gui.new_text_node(vmath.vector3(), "x")
    local p = gui.new_pie_node(vmath.vector3(), vmath.vector3(1, 1, 0))
    local cases = {
        { "No such node: nope", gui.get_node, "nope" },
        { "No such node: 'unknown_hash'", gui.get_node, hash("unknown_hash") },
        { "Illegal operation, try gui.get_position(<node>)", function() return n.position end },
        { "Illegal operation, try gui.set_color(<node>, <value>)", function() n.color = 1 end },
        { "NodeProxy expected", gui.get_position, 1 },
        { "Invalid x-anchor: 3", gui.set_xanchor, n, 3 },
        { "Invalid y-anchor: -1", gui.set_yanchor, n, -1 },
        { "Invalid pivot: 9", gui.set_pivot, n, 9 },
        { "Fill angle out of bounds 361", gui.set_fill_angle, p, 361 },
        { "Unreasonable number of vertices: 1", gui.set_perimeter_vertices, p, 1 },
        { "Inner radius out of bounds -0.5", gui.set_inner_radius, p, -0.5 },
        { "Invalid value for outer bounds! 2", gui.set_outer_bounds, p, 2 },
        { "Texture 'missing' is not specified in scene", gui.set_texture, n, "missing" },
        { "Texture 'missing_hash' is not specified in scene", gui.set_texture, n, hash("missing_hash") },
        { "Font 'nofont' is not specified in scene", gui.set_font, t, "nofont" },
        { "Layer 'nolayer' is not specified in scene", gui.set_layer, n, "nolayer" },
        { "Font 'nofont' is not specified in scene", gui.get_text_metrics, "nofont", "abc" },
        { "invalid parameter given", gui.set_slice9, n, vmath.vector3(1, 2, 3) },
        { "Unable to set parent since it would cause an infinite loop", gui.set_parent, n, n },
        { "vector3 expected", gui.new_box_node, vmath.vector3(), 4 },
        { "boolean expected", gui.show_keyboard, 0, 1 },
    }
    expect_errors(cases)
    local child = box()
    gui.set_parent(child, n)
    expect_error("Unable to set parent since it would cause an infinite loop", gui.set_parent, n, child)
end

function test_out_of_nodes()
    local made = {}
    local ok, err
    repeat
        ok, err = pcall(box)
        if ok then made[#made + 1] = err end
    until not ok
    assert(string.find(err, "Out of nodes (max 512)", 1, true), err)
    expect_error("Not enough resources to clone the node", gui.clone, made[1])
    for _, n in ipairs(made) do gui.delete_node(n) end
    host_update(0)
end
