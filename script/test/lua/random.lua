-- math.random, math.randomseed and math.mod.

function test_interval_errors()
    assert_error("bad argument #1 to 'random' %(interval is empty%)", function() local r = math.random(0) return r end)
    assert_error("bad argument #2 to 'random' %(interval is empty%)", function() local r = math.random(5, 4) return r end)
    assert_error("random.lua:%d+: wrong number of arguments", function() local r = math.random(1, 2, 3) return r end)
end

function test_ranges()
    for i = 1, 200 do
        local r = math.random()
        assert(r >= 0 and r < 1)
        local m = math.random(6)
        assert(m >= 1 and m <= 6 and m == math.floor(m))
        local n = math.random(-3, 3)
        assert(n >= -3 and n <= 3 and n == math.floor(n))
    end
    assert_equal(7, math.random(7, 7))
end

function test_seed_repeats_the_sequence()
    math.randomseed(7)
    local first = { math.random(), math.random(100), math.random(-5, 5) }
    math.randomseed(7)
    assert_equal(first[1], math.random())
    assert_equal(first[2], math.random(100))
    assert_equal(first[3], math.random(-5, 5))
end

function test_seed_takes_the_low_32_bits()
    math.randomseed(2 ^ 32 + 7)
    local a = math.random()
    math.randomseed(7)
    assert_equal(a, math.random())
    math.randomseed(-1)
    local b = math.random()
    math.randomseed(4294967295)
    assert_equal(b, math.random())
end

function test_seed_global_is_not_needed()
    __random_seed = nil
    math.randomseed(3)
    assert(math.random() >= 0)
end

function test_mod_is_fmod()
    assert_equal(math.fmod(7, 3), math.mod(7, 3))
    assert_equal(math.fmod(-7, 3), math.mod(-7, 3))
end
