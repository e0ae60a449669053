-- The hash value type and the hash globals (run with reverse hashing on).

function test_hash_is_interned()
    local a = hash("interned_name")
    local b = hash("interned_name")
    assert(a == b)
    assert(rawequal(a, b), "one userdata per value")
    assert(rawequal(a, hash(a)), "hash of a hash is the same userdata")
    assert(a ~= hash("other_name"))
end

function test_hash_as_table_key()
    local t = {}
    t[hash("key")] = 1
    assert_equal(1, t[hash("key")])
end

function test_hash_to_hex()
    assert_equal("0000000000000000", hash_to_hex(hash("")))
    assert_equal("d2019de674be78f9", hash_to_hex(hash("hide_app")))
    assert_error("hash expected", hash_to_hex, "hide_app")
end

function test_tostring_shows_the_text()
    assert_equal("hash: [hide_app]", tostring(hash("hide_app")))
end

function test_concat()
    assert_equal("id: [hide_app]", "id: " .. hash("hide_app"))
    assert_equal("[hide_app]!", hash("hide_app") .. "!")
    assert_equal("1[hide_app]", 1 .. hash("hide_app"))
    assert_error("string expected", function() return {} .. hash("x") end)
end

function test_hash_has_no_fields()
    assert_error("attempt to index", function() return hash("x").value end)
end

function test_hash_argument_errors()
    assert_error("string expected", hash, {})
    assert_error("string expected", hash)
end

function test_many_hashes_stay_interned()
    local held = {}
    for i = 1, 600 do
        held[i] = hash("many_" .. i)
    end
    for i = 1, 600 do
        assert(rawequal(held[i], hash("many_" .. i)), "hash " .. i)
    end
end

function test_hashmd5()
    assert_equal("d41d8cd98f00b204e9800998ecf8427e", hashmd5(""))
    assert_equal("900150983cd24fb0d6963f7d28e17f72", hashmd5("abc"))
end
