-- json.decode and the zlib module from a script's side.

function test_json_array_with_null_and_object()
    local t = json.decode('[1, "a", true, null, {"k": 2}]')
    assert_equal(1, t[1])
    assert_equal("a", t[2])
    assert_equal(true, t[3])
    assert_equal(nil, t[4])
    assert_equal(2, t[5].k)
end

function test_json_keys_keep_their_type()
    local t = json.decode('{"1": "string key", "n": null, "nested": {"list": [false]}}')
    assert_equal("string key", t["1"])
    assert_equal(nil, t[1])
    assert_equal(nil, t.n)
    assert_equal(false, t.nested.list[1])
end

function test_json_numbers_and_escapes()
    assert_equal(-2.5e10, json.decode("-2.5e+10"))
    assert_equal("a\nb", json.decode('"a\\nb"'))
    assert_equal("\195\169", json.decode('"\\u00e9"'))
end

function test_json_errors()
    assert_error("Failed to parse json '' %(0%)%.", json.decode, "")
    assert_error("Invalid JSON primitive: 12abc", json.decode, "12abc")
    assert_error("nested deeper than 128 levels", json.decode, string.rep("[", 129) .. string.rep("]", 129))
    assert_error("string expected", json.decode, {})
end

function test_zlib_round_trip()
    for _, s in ipairs({ "", "a", string.rep("abc", 10000), "\0\1\2\255" }) do
        local deflated = zlib.deflate(s)
        assert_equal(s, zlib.inflate(deflated))
    end
    assert(#zlib.deflate(string.rep("x", 100000)) < 1000, "repetitive data compresses")
end

function test_zlib_refuses_what_is_no_stream()
    assert_error("Failed to inflate buffer %(%-3%)", zlib.inflate, "not a stream")
end

function test_image_constants()
    assert_equal("rgb", image.TYPE_RGB)
    assert_equal("rgba", image.TYPE_RGBA)
    assert_equal("l", image.TYPE_LUMINANCE)
    assert_equal(nil, image.load("no image"))
end
