-- The vmath value types and every function of the vmath module: results, texts and errors.

local function error_of(fn, ...)
    local ok, err = pcall(fn, ...)
    if ok then error("expected an error", 3) end
    return tostring(err)
end

-- The call fails with an error whose text ends with `text` (the position prefix is not compared).
local function assert_error_text(text, fn, ...)
    local err = error_of(fn, ...)
    if err:sub(-#text) ~= text then
        error(string.format("error %q does not end with %q", err, text), 2)
    end
end

local function assert_near(expected, actual, message)
    if math.abs(expected - actual) > 1e-5 * math.max(1, math.abs(expected)) then
        error(string.format("%s: expected %.9g, got %.9g", message or "value", expected, actual), 2)
    end
end

local function assert_v3(x, y, z, v)
    assert_equal("userdata", type(v))
    assert_near(x, v.x, "x"); assert_near(y, v.y, "y"); assert_near(z, v.z, "z")
end

local function assert_v4(x, y, z, w, v)
    assert_near(x, v.x, "x"); assert_near(y, v.y, "y"); assert_near(z, v.z, "z"); assert_near(w, v.w, "w")
end

-- rows: the sixteen elements row by row.
local function assert_m4(rows, m)
    for r = 0, 3 do
        for c = 0, 3 do
            assert_near(rows[r * 4 + c + 1], m["m" .. r .. c], "m" .. r .. c)
        end
    end
end

local function f32(x)
    return vmath.vector3(x).x
end

-- ---- constructors ----------------------------------------------------------------------------------

function test_vector3_constructors()
    assert_v3(0, 0, 0, vmath.vector3())
    assert_v3(1, 1, 1, vmath.vector3(1))
    assert_v3(1, 2, 3, vmath.vector3(1, 2, 3))
    local a = vmath.vector3(4, 5, 6)
    local b = vmath.vector3(a)
    b.x = 9
    assert_equal(4, a.x, "a copy is a new value")
    assert_error_text("bad argument #3 to '?' (number expected, got no value)", vmath.vector3, 1, 2)
    assert_error_text("bad argument #1 to '?' (number expected, got table)", vmath.vector3, {})
end

function test_vector4_constructors()
    assert_v4(0, 0, 0, 0, vmath.vector4())
    assert_v4(2, 2, 2, 2, vmath.vector4(2))
    assert_v4(1, 2, 3, 4, vmath.vector4(1, 2, 3, 4))
    assert_v4(1, 2, 3, 4, vmath.vector4(vmath.vector4(1, 2, 3, 4)))
    assert_error_text("bad argument #4 to '?' (number expected, got no value)", vmath.vector4, 1, 2, 3)
end

function test_quat_constructors()
    assert_v4(0, 0, 0, 1, vmath.quat())
    assert_v4(1, 2, 3, 4, vmath.quat(1, 2, 3, 4))
    assert_v4(1, 2, 3, 4, vmath.quat(vmath.quat(1, 2, 3, 4)))
    assert_error_text("bad argument #1 to '?' (quat expected, got number)", vmath.quat, 1)
end

function test_matrix4_constructors()
    assert_m4({ 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 }, vmath.matrix4())
    local m = vmath.matrix4()
    m.m03 = 5
    local c = vmath.matrix4(m)
    m.m03 = 6
    assert_equal(5, c.m03)
    assert_error_text("A vmath.matrix4 can only be constructed with empty argument list or from another matrix4.",
                      vmath.matrix4, m, m)
    assert_error_text("bad argument #1 to '?' (matrix4 expected, got number)", vmath.matrix4, 1)
end

function test_vector_constructor_and_indices()
    local v = vmath.vector({ 1, 2.5, "x", 4 })
    assert_equal(4, #v)
    assert_equal(1, v[1])
    assert_equal(2.5, v[2])
    assert_equal(0, v[3], "non-numbers become 0")
    assert_equal(4, v[4])
    v[3] = 7
    assert_equal(7, v[3])
    assert_equal("vmath.vector (size: 4)", tostring(v))

    local three = vmath.vector({ 1, 2, 3 })
    assert_error_text("vmath.vector only has valid indices between 1 and 3.", function() return three[0] end)
    assert_error_text("vmath.vector only has valid indices between 1 and 3.", function() return three[4] end)
    assert_error_text("vmath.vector only has valid indices between 1 and 3.", function() three[4] = 1 end)
    -- Keys are whole numbers from 1 to the size: no low bits of a larger number, no fraction.
    for _, key in ipairs({ 2^32 + 1, -2^32 + 1, 1.5, 0.999, 2^53, -0.5, math.huge, -math.huge, 0/0 }) do
        assert_error_text("vmath.vector only has valid indices between 1 and 3.", function() return three[key] end)
        assert_error_text("vmath.vector only has valid indices between 1 and 3.", function() three[key] = 9 end)
    end
    assert(three[1] ~= 9)
    local empty = vmath.vector()
    assert_equal(0, #empty)
    assert_error_text("vmath.vector has no addressable indices, size is 0.", function() return empty[1] end)
    assert_error_text("bad argument #1 to '?' (table expected, got number)", vmath.vector, 3)
end

function test_vector_is_collected()
    for i = 1, 200 do
        vmath.vector({ i, i, i })
    end
    collectgarbage()
    collectgarbage()
end

function test_type_tables_exist()
    for _, name in ipairs({ "vector", "vector3", "vector4", "quat", "matrix4" }) do
        assert_equal("table", type(_G[name]), name)
    end
end

-- ---- texts -----------------------------------------------------------------------------------------

function test_tostring_uses_the_shortest_number_form()
    assert_equal("vmath.vector3(1, 2, 3)", tostring(vmath.vector3(1, 2, 3)))
    assert_equal("vmath.vector3(0.10000000149012, 0, -2.5)", tostring(vmath.vector3(0.1, 0, -2.5)))
    assert_equal("vmath.vector4(1, 2, 3, 4)", tostring(vmath.vector4(1, 2, 3, 4)))
    assert_equal("vmath.quat(0, 0, 0, 1)", tostring(vmath.quat()))
    assert_equal("vmath.vector3(1.0000000200409e+20, 0.5, 9.999999869911e+14)", tostring(vmath.vector3(1e20, 0.5, 1e15)))
    -- Row by row: the translation is the last column.
    assert_equal("vmath.matrix4(1, 0, 0, 5, 0, 1, 0, 6, 0, 0, 1, 7, 0, 0, 0, 1)",
                 tostring(vmath.matrix4_translation(vmath.vector3(5, 6, 7))))
end

function test_concat_uses_c_formatting()
    assert_equal("v[1.000000, 2.000000, 3.000000]", "v" .. vmath.vector3(1, 2, 3))
    assert_equal("v[1.000000, 2.000000, 3.000000, 4.000000]", "v" .. vmath.vector4(1, 2, 3, 4))
    assert_equal("q[0.000000, 0.000000, 0.000000, 1.000000]", "q" .. vmath.quat())
    assert_equal("m[1.000000, 0.000000, 0.000000, 5.000000| 0.000000, 1.000000, 0.000000, 6.000000| "
                 .. "0.000000, 0.000000, 1.000000, 7.000000| 0.000000, 0.000000, 0.000000, 1.000000]",
                 "m" .. vmath.matrix4_translation(vmath.vector3(5, 6, 7)))
    assert_equal("1[0.500000, 0.500000, 0.500000]", 1 .. vmath.vector3(0.5))
    assert_error_text("bad argument #1 to '__concat' (string expected, got userdata)",
                      function() return vmath.vector3() .. "v" end)
end

function test_concat_cuts_long_texts()
    -- The text buffer holds the string's length plus 48 bytes (vector3), terminator included.
    local text = "ab" .. vmath.vector3(1e20)
    assert_equal(2 + 47, #text)
    assert_equal("ab[100000002004087734272.000000, 1000000020040877", text)
    assert_equal(2 + 63, #("ab" .. vmath.vector4(1e20)))
end

-- ---- fields ----------------------------------------------------------------------------------------

function test_vector3_fields()
    local v = vmath.vector3(1, 2, 3)
    assert_equal(2, v.y)
    assert_equal(1, v.xray, "only the first character selects")
    assert_equal(f32(0.1), vmath.vector3(0.1, 0, 0).x)
    assert_equal("0.10000000149012", tostring(vmath.vector3(0.1, 0, 0).x))
    v.z = 7
    assert_equal(7, v.z)
    assert_error_text("vmath.vector3 only has fields x, y, z.", function() return v.q end)
    assert_error_text("vmath.vector3 only has fields x, y, z.", function() return v.w end)
    assert_error_text("vmath.vector3 only has fields x, y, z.", function() v.w = 1 end)
    assert_error_text("bad argument #3 to '__newindex' (number expected, got string)", function() v.x = "a" end)
end

function test_vector4_and_quat_fields()
    local v = vmath.vector4(1, 2, 3, 4)
    assert_equal(4, v.w)
    v.w = 9
    assert_equal(9, v.w)
    assert_error_text("vmath.vector4 only has fields x, y, z, w.", function() return v.q end)
    local q = vmath.quat(1, 2, 3, 4)
    assert_equal(3, q.zed)
    q.x = -1
    assert_equal(-1, q.x)
    assert_error_text("vmath.quat only has fields x, y, z, w.", function() return q.a end)
    assert_error_text("vmath.quat only has fields x, y, z, w.", function() q[1] = 0 end)
end

function test_matrix4_fields()
    local m = vmath.matrix4_translation(vmath.vector3(5, 6, 7))
    assert_v4(5, 6, 7, 1, m.c3)
    assert_v4(0, 1, 0, 0, m.c1)
    assert_v4(5, 6, 7, 1, m.x3, "the first character is not examined")
    assert_equal(6, m.m13)
    m.m12 = 8
    assert_equal(8, m.m12)
    assert_v4(0, 8, 1, 0, m.c2, "m12 is row 1 of column 2")
    m.c0 = vmath.vector4(2, 3, 4, 5)
    assert_equal(3, m.m10)
    assert_error_text("vmath.matrix4 only has fields c0, ..., c3 and m00, m01, ..., m10, ..., m33.", function() return m.m44 end)
    assert_error_text("vmath.matrix4 only has fields c0, ..., c3 and m00, m01, ..., m10, ..., m33.", function() return m.c4 end)
    assert_error_text("vmath.matrix4 only has fields c0, ..., c3 and m00, m01, ..., m10, ..., m33.", function() return m.m001 end)
    assert_error_text("vmath.matrix4 only has fields c0, ..., c3 and m00, m01, ..., m10, ..., m33.", function() m.c9 = 1 end)
    assert_error_text("bad argument #3 to '__newindex' (vector4 expected, got userdata)", function() m.c0 = vmath.vector3() end)
    local nan4 = vmath.normalize(vmath.vector4())
    assert_error_text("argument #3 contains one or more values which are not numbers: vmath.vector4(nan, nan, nan, nan)",
                      function() m.c0 = nan4 end)
end

-- ---- operators -------------------------------------------------------------------------------------

function test_vector3_operators()
    local a = vmath.vector3(1, 2, 3)
    local b = vmath.vector3(4, 5, 6)
    assert_v3(5, 7, 9, a + b)
    assert_v3(-3, -3, -3, a - b)
    assert_v3(2, 4, 6, a * 2)
    assert_v3(2, 4, 6, 2 * a)
    assert_v3(3, 6, 9, "3" * a)
    assert_v3(0.5, 1, 1.5, a / 2)
    assert_v3(-1, -2, -3, -a)
    local inf = a / 0
    assert_equal(math.huge, inf.x)
    assert_error_text("bad argument #2 to '__add' (vector3 expected, got userdata)", function() return a + vmath.vector4() end)
    assert_error_text("bad argument #2 to '__mul' (number expected, got userdata)", function() return a * a end)
end

function test_vector4_operators()
    local a = vmath.vector4(1, 2, 3, 4)
    local b = vmath.vector4(4, 3, 2, 1)
    assert_v4(5, 5, 5, 5, a + b)
    assert_v4(-3, -1, 1, 3, a - b)
    assert_v4(3, 6, 9, 12, 3 * a)
    assert_v4(3, 6, 9, 12, a * 3)
    assert_v4(0.25, 0.5, 0.75, 1, a / 4)
    assert_v4(-1, -2, -3, -4, -a)
end

function test_quat_product()
    local q = vmath.quat_rotation_z(0.25) * vmath.quat_rotation_z(0.5)
    assert_v4(0, 0, math.sin(0.375), math.cos(0.375), q)
    assert_error_text("bad argument #2 to '__mul' (quat expected, got number)", function() return q * 2 end)
    assert_error("attempt to perform arithmetic on", function() return q + q end)
end

function test_matrix4_products()
    local t = vmath.matrix4_translation(vmath.vector3(1, 2, 3))
    local r = vmath.matrix4_rotation_z(math.pi / 2)
    local tr = t * r
    assert_v4(1, 2, 3, 1, tr.c3)
    assert_v4(0, 1, 0, 0, tr.c0)
    assert_v4(2, 2, 3, 1, t * vmath.vector4(1, 0, 0, 1))
    assert(2 * t == t * 2)
    assert_equal(2, (t * "2").m03)
    assert_error_text("vmath.matrix4 can only be multiplied with a number, another matrix4 or a vector4.",
                      function() return t * vmath.vector3() end)
end

function test_equality()
    assert(vmath.vector3(1, 2, 3) == vmath.vector3(1, 2, 3))
    assert(vmath.vector3(1, 2, 3) ~= vmath.vector3(1, 2, 4))
    assert(vmath.vector3(1, 2, 3) ~= vmath.vector4(1, 2, 3, 0))
    assert(vmath.vector4(1, 2, 3, 4) == vmath.vector4(1, 2, 3, 4))
    assert(vmath.quat(1, 2, 3, 4) == vmath.quat(1, 2, 3, 4))
    assert(vmath.quat(1, 2, 3, 4) ~= vmath.vector4(1, 2, 3, 4))
    assert(vmath.matrix4() == vmath.matrix4())
    assert(vmath.matrix4() ~= vmath.matrix4_rotation_x(1))
    -- NaN is never equal, not even to a value with the same bits.
    assert(vmath.normalize(vmath.vector3()) ~= vmath.normalize(vmath.vector3()))
end

-- ---- module functions ------------------------------------------------------------------------------

function test_quat_functions()
    local h = math.sqrt(0.5)
    assert_v4(0, 0, h, h, vmath.quat_from_to(vmath.vector3(1, 0, 0), vmath.vector3(0, 1, 0)))
    assert_v4(0, math.sin(0.5), 0, math.cos(0.5), vmath.quat_axis_angle(vmath.vector3(0, 1, 0), 1))
    assert_v4(0, 0, 0, 1, vmath.quat_basis(vmath.vector3(1, 0, 0), vmath.vector3(0, 1, 0), vmath.vector3(0, 0, 1)))
    assert_v4(math.sin(0.3), 0, 0, math.cos(0.3), vmath.quat_rotation_x(0.6))
    assert_v4(0, math.sin(0.3), 0, math.cos(0.3), vmath.quat_rotation_y(0.6))
    assert_v4(0, 0, math.sin(0.3), math.cos(0.3), vmath.quat_rotation_z(0.6))
    assert_v4(-1, -2, -3, 4, vmath.conj(vmath.quat(1, 2, 3, 4)))
    assert_v3(0, 1, 0, vmath.rotate(vmath.quat_rotation_z(math.pi / 2), vmath.vector3(1, 0, 0)))
    assert_error_text("bad argument #1 to '?' (number expected, got nil)", vmath.quat_rotation_x, nil)
end

function test_matrix_functions()
    assert_m4({ 1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1 }, vmath.matrix4_rotation_x(math.pi / 2))
    assert_m4({ 0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 1 }, vmath.matrix4_rotation_y(math.pi / 2))
    assert_m4({ 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 }, vmath.matrix4_rotation_z(math.pi / 2))
    assert_m4({ 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 },
              vmath.matrix4_axis_angle(vmath.vector3(0, 0, 1), math.pi / 2))
    assert_m4({ 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 },
              vmath.matrix4_from_quat(vmath.quat_rotation_z(math.pi / 2)))
    assert_m4({ 1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1 }, vmath.matrix4_translation(vmath.vector4(1, 2, 3, 9)))
    assert_error_text("vmath.matrix4_translation accepts (vector3|vector4) as arguments.",
                      vmath.matrix4_translation, vmath.quat())
    assert_m4({ 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1 }, vmath.matrix4_orthographic(-1, 1, -1, 1, -1, 1))
    assert_m4({ 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -3, -4, 0, 0, -1, 0 }, vmath.matrix4_frustum(-1, 1, -1, 1, 1, 2))
    assert_m4({ 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -3, -4, 0, 0, -1, 0 }, vmath.matrix4_perspective(math.pi / 2, 1, 1, 2))
    assert_m4({ 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -5, 0, 0, 0, 1 },
              vmath.matrix4_look_at(vmath.vector3(0, 0, 5), vmath.vector3(), vmath.vector3(0, 1, 0)))
    local m = vmath.matrix4_translation(vmath.vector3(1, 2, 3)) * vmath.matrix4_rotation_y(0.7)
    assert_m4({ 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 }, m * vmath.inv(m))
    assert_m4({ 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 }, vmath.ortho_inv(m) * m)
    assert_error_text("bad argument #1 to '?' (matrix4 expected, got userdata)", vmath.inv, vmath.quat())
end

function test_dot_and_mul_per_elem()
    assert_equal(32, vmath.dot(vmath.vector3(1, 2, 3), vmath.vector3(4, 5, 6)))
    assert_equal(70, vmath.dot(vmath.vector4(1, 2, 3, 4), vmath.vector4(5, 6, 7, 8)))
    assert_v3(4, 10, 18, vmath.mul_per_elem(vmath.vector3(1, 2, 3), vmath.vector3(4, 5, 6)))
    assert_v4(5, 12, 21, 32, vmath.mul_per_elem(vmath.vector4(1, 2, 3, 4), vmath.vector4(5, 6, 7, 8)))
    for _, name in ipairs({ "dot", "mul_per_elem" }) do
        assert_error_text("vmath." .. name .. " Arguments needs to be of same type!",
                          vmath[name], vmath.vector3(), vmath.vector4())
        assert_error_text("vmath." .. name .. " accepts (vector3|vector4) as arguments.",
                          vmath[name], vmath.quat(), vmath.quat())
        assert_error_text("vmath." .. name .. " accepts (vector3|vector4) as arguments.", vmath[name], 1, 2)
    end
end

function test_lengths_and_normalize()
    assert_equal(25, vmath.length_sqr(vmath.vector3(3, 4, 0)))
    assert_equal(5, vmath.length(vmath.vector3(3, 4, 0)))
    assert_equal(30, vmath.length_sqr(vmath.vector4(1, 2, 3, 4)))
    assert_equal(30, vmath.length_sqr(vmath.quat(1, 2, 3, 4)))
    assert_near(math.sqrt(30), vmath.length(vmath.quat(1, 2, 3, 4)))
    assert_near(math.sqrt(30), vmath.length(vmath.vector4(1, 2, 3, 4)))
    assert_v3(0.6, 0.8, 0, vmath.normalize(vmath.vector3(3, 4, 0)))
    assert_v4(0, 0.6, 0, 0.8, vmath.normalize(vmath.vector4(0, 3, 0, 4)))
    assert_v4(0, 0.6, 0, 0.8, vmath.normalize(vmath.quat(0, 3, 0, 4)))
    assert_equal("userdata", type(vmath.normalize(vmath.quat(0, 3, 0, 4))))
    assert_error_text("vmath.lengthSqr accepts (vector3|vector4|quat) as argument.", vmath.length_sqr, vmath.matrix4())
    assert_error_text("vmath.length accepts (vector3|vector4|quat) as argument.", vmath.length, 1)
    assert_error_text("vmath.normalize accepts (vector3|vector4|quat) as argument.", vmath.normalize, "x")
end

function test_cross_and_project()
    assert_v3(0, 0, 1, vmath.cross(vmath.vector3(1, 0, 0), vmath.vector3(0, 1, 0)))
    assert_equal(0.5, vmath.project(vmath.vector3(1, 1, 0), vmath.vector3(2, 0, 0)))
    assert_error_text("The second vmath.vector3 to vmath.project must have a length bigger than 0.",
                      vmath.project, vmath.vector3(1), vmath.vector3())
end

function test_lerp()
    assert_equal(2, vmath.lerp(0.5, 1, 3))
    assert_equal(2, vmath.lerp(0.5, "1", "3"))
    assert_equal(f32(0.1) + f32(0.3) * (f32(0.7) - f32(0.1)), vmath.lerp(0.3, 0.1, 0.7))
    assert_v3(2, 3, 4, vmath.lerp(0.5, vmath.vector3(1, 2, 3), vmath.vector3(3, 4, 5)))
    assert_v4(2, 3, 4, 5, vmath.lerp(0.5, vmath.vector4(1, 2, 3, 4), vmath.vector4(3, 4, 5, 6)))
    local q = vmath.lerp(0.5, vmath.quat(), vmath.quat_rotation_z(math.pi))
    assert_v4(0, 0, 0.5, 0.5, q, "quats are not renormalised")
    local text = "vmath.lerp takes one number and a pair of either vmath.vector3s, vmath.vector4s, vmath.quats or numbers as arguments."
    assert_error_text(text, vmath.lerp, 0.5, vmath.matrix4(), vmath.matrix4())
    assert_error_text(text, vmath.lerp, 0.5, vmath.vector3(), vmath.vector4())
    assert_error_text(text, vmath.lerp, 0.5, 1, vmath.vector3())
    assert_error_text("bad argument #1 to '?' (number expected, got userdata)", vmath.lerp, vmath.vector3(), 1, 2)
end

function test_slerp()
    local h = math.sqrt(0.5)
    assert_v3(h, h, 0, vmath.slerp(0.5, vmath.vector3(1, 0, 0), vmath.vector3(0, 1, 0)))
    assert_v4(h, 0, 0, h, vmath.slerp(0.5, vmath.vector4(1, 0, 0, 0), vmath.vector4(0, 0, 0, 1)))
    assert_v4(0, 0, math.sin(math.pi / 8), math.cos(math.pi / 8),
              vmath.slerp(0.5, vmath.quat(), vmath.quat_rotation_z(math.pi / 2)))
    local text = "vmath.slerp takes one number and either two vmath.vector3 or two vmath.quat as arguments."
    assert_error_text(text, vmath.slerp, 0.5, vmath.matrix4(), vmath.matrix4())
    assert_error_text(text, vmath.slerp, 0.5, vmath.quat(), vmath.vector3())
    assert_error_text(text, vmath.slerp, 0.5, 1, 2)
    -- Quats are taken as they are; vectors are checked.
    local nan_quat = vmath.normalize(vmath.quat(0, 0, 0, 0))
    vmath.slerp(0.5, nan_quat, vmath.quat())
    assert_error_text("argument #2 contains one or more values which are not numbers: vmath.vector3(nan, nan, nan)",
                      vmath.slerp, 0.5, vmath.normalize(vmath.vector3()), vmath.vector3(1, 0, 0))
end

function test_nan_is_refused_by_checks()
    local nan3 = vmath.normalize(vmath.vector3())
    assert_equal("vmath.vector3(nan, nan, nan)", tostring(nan3), "tostring shows it")
    assert_error_text("argument #1 contains one or more values which are not numbers: vmath.vector3(nan, nan, nan)",
                      vmath.length, nan3)
    assert_error_text("argument #2 contains one or more values which are not numbers: vmath.vector3(nan, nan, nan)",
                      vmath.cross, vmath.vector3(), nan3)
    assert_error_text("argument #1 contains one or more values which are not numbers: vmath.vector3(nan, nan, nan)",
                      function() return nan3 + nan3 end)
    assert_error_text("argument #1 contains one or more values which are not numbers: vmath.quat(nan, nan, nan, nan)",
                      vmath.conj, vmath.normalize(vmath.quat(0, 0, 0, 0)))
    local m = vmath.matrix4()
    m.m01 = 0 / 0
    assert_error_text("argument #1 contains one or more values which are not numbers: vmath.matrix4(1, nan, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)",
                      vmath.inv, m)
end

function test_function_count()
    local count = 0
    for _ in pairs(vmath) do count = count + 1 end
    assert_equal(34, count)
end
