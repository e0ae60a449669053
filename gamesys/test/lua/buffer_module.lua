-- The buffer module from scripts: streams, value conversion, index ranges, copies and their refusals.

local function vec3_buffer(count, name)
    return buffer.create(count, { { name = hash(name or "position"), type = buffer.VALUE_TYPE_FLOAT32, count = 3 } })
end

function test_constants()
    local names = { "UINT8", "UINT16", "UINT32", "UINT64", "INT8", "INT16", "INT32", "INT64", "FLOAT32" }
    for i, n in ipairs(names) do
        assert_equal(i - 1, buffer["VALUE_TYPE_" .. n], n)
    end
end

function test_stream_lengths_and_indices()
    local b = vec3_buffer(4)
    assert_equal(4, #b)
    local s = buffer.get_stream(b, "position")
    assert_equal(12, #s)
    s[12] = 5.5
    assert_equal(5.5, s[12])
    for _, i in ipairs({ 0, 13, -1 }) do
        assert_error("buffer.bufferstream only has valid indices between 1 and 12.", function() return s[i] end)
        assert_error("buffer.bufferstream only has valid indices between 1 and 12.", function() s[i] = 1 end)
    end
    assert_error("number expected", function() s[1] = "x" end)
end

function test_conversions()
    local b = buffer.create(1, {
        { name = hash("u8"), type = buffer.VALUE_TYPE_UINT8, count = 1 },
        { name = hash("i16"), type = buffer.VALUE_TYPE_INT16, count = 1 },
        { name = hash("u16"), type = buffer.VALUE_TYPE_UINT16, count = 1 },
    })
    local u8, i16, u16 = buffer.get_stream(b, "u8"), buffer.get_stream(b, "i16"), buffer.get_stream(b, "u16")
    u8[1] = 3.9
    assert_equal(3, u8[1])
    i16[1] = -1.5
    assert_equal(-1, i16[1])
    -- Out of range: clamped instead of the undefined C conversion.
    u8[1] = 300
    assert_equal(255, u8[1])
    u16[1] = -4
    assert_equal(0, u16[1])
end

function test_create_refusals()
    local f32 = buffer.VALUE_TYPE_FLOAT32
    local cases = {
        { "Number of elements must be positive: 0", 0, { { name = "a", type = f32, count = 1 } } },
        { "Second argument must be a table", 1, 5 },
        { "You must specify at least one stream declaration", 1, {} },
        { "Expected table, got number", 1, { 3 } },
        { "Unknown index type: number %- 1", 1, { { 7 } } },
        { "Unknown index name: size", 1, { { name = "a", type = f32, size = 1 } } },
        { "Invalid stream value type: 9. Must be between 0 and 8. Is it a nil value", 1, { { name = "a", count = 1 } } },
        { "Invalid stream value type: %-1", 1, { { name = "a", type = -1, count = 1 } } },
        { "Invalid stream value count: 256", 1, { { name = "a", type = f32, count = 256 } } },
        { "Invalid stream value count: 0", 1, { { name = "a", type = f32, count = 0 } } },
        { "Failed creating buffer: RESULT_STREAM_SIZE_ERROR", 1, { { name = "a", type = f32 } } },
    }
    for _, c in ipairs(cases) do
        assert_error("buffer.create: " .. c[1], buffer.create, c[2], c[3])
    end
    local many = {}
    for i = 1, 256 do many[i] = { name = "s" .. i, type = f32, count = 1 } end
    assert_error("At most 255 stream declarations", buffer.create, 1, many)
    many[256] = nil
    assert_equal(1, #buffer.create(1, many))
end

function test_get_stream_refusals()
    local b = vec3_buffer(2)
    assert_error("Failed to get stream type: RESULT_STREAM_MISSING", buffer.get_stream, b, "normal")
    assert_error("buffer expected", buffer.get_stream, 4, "position")
    assert_error("buffer expected", buffer.get_bytes, {})
end

function test_copy_stream()
    local dst = buffer.get_stream(vec3_buffer(4), "position")
    local src_b = buffer.create(4, {
        { name = hash("position"), type = buffer.VALUE_TYPE_FLOAT32, count = 3 },
        { name = hash("color"), type = buffer.VALUE_TYPE_UINT8, count = 4 },
        { name = hash("uv"), type = buffer.VALUE_TYPE_FLOAT32, count = 2 },
    })
    local src = buffer.get_stream(src_b, "position")
    for i = 1, #src do src[i] = i end
    buffer.copy_stream(dst, 2, src, 5, 4)
    for i = 1, 12 do
        local expect = (i >= 3 and i <= 6) and (i + 3) or 0
        if i < 3 or i > 6 then dst[i] = 0 end
        assert_equal(expect, dst[i], "value " .. i)
    end
    local color = buffer.get_stream(src_b, "color")
    local uv = buffer.get_stream(src_b, "uv")
    local cases = {
        { "The types of the streams differ. Expected 'buffer.VALUE_TYPE_FLOAT32', got 'buffer.VALUE_TYPE_UINT8'",
          dst, 0, color, 0, 1 },
        { "The type count of the streams differ. Expected 3 'buffer.VALUE_TYPE_FLOAT32', got 2 'buffer.VALUE_TYPE_FLOAT32'",
          dst, 0, uv, 0, 1 },
        -- The stream length printed is the element count.
        { "Trying to write too many values: Stream length: 4, Offset: 10, Values to copy: 3", dst, 10, src, 0, 3 },
        { "Trying to read too many values: Stream length: 4, Offset: 11, Values to copy: 2", dst, 0, src, 11, 2 },
        { "must not be negative", dst, -1, src, 0, 1 },
        { "must not be negative", dst, 0, src, -3, 1 },
        { "must not be negative", dst, 0, src, 0, -1 },
        { "bufferstream expected", dst, 0, src_b, 0, 1 },
        { "bufferstream expected", 7, 0, src, 0, 1 },
    }
    for _, c in ipairs(cases) do
        assert_error(c[1], buffer.copy_stream, c[2], c[3], c[4], c[5], c[6])
    end
    buffer.copy_stream(dst, 12, src, 12, 0)
end

function test_copy_buffer()
    local f32, u8 = buffer.VALUE_TYPE_FLOAT32, buffer.VALUE_TYPE_UINT8
    local src = buffer.create(3, { { name = "a", type = f32, count = 2 }, { name = "b", type = u8, count = 1 } })
    local dst = buffer.create(5, { { name = "a", type = f32, count = 2 }, { name = "b", type = u8, count = 1 },
                                   { name = "c", type = f32, count = 1 } })
    local sa, sb = buffer.get_stream(src, "a"), buffer.get_stream(src, "b")
    for i = 1, #sa do sa[i] = i end
    for i = 1, #sb do sb[i] = 10 + i end
    local dc = buffer.get_stream(dst, "c")
    for i = 1, #dc do dc[i] = -1 end
    buffer.copy_buffer(dst, 2, src, 1, 2)
    local da, db = buffer.get_stream(dst, "a"), buffer.get_stream(dst, "b")
    assert_equal(3, da[5]) assert_equal(4, da[6]) assert_equal(5, da[7]) assert_equal(6, da[8])
    assert_equal(12, db[3]) assert_equal(13, db[4])
    for i = 1, #dc do assert_equal(-1, dc[i], "stream c is untouched") end

    local other = buffer.create(5, { { name = "a", type = u8, count = 2 }, { name = "b", type = u8, count = 1 } })
    local wide = buffer.create(5, { { name = "a", type = f32, count = 3 }, { name = "b", type = u8, count = 1 } })
    local lacking = buffer.create(5, { { name = "a", type = f32, count = 2 } })
    local la = buffer.get_stream(lacking, "a")
    for i = 1, #la do la[i] = 7 end
    local cases = {
        { "Invalid elements to copy: 0", dst, 0, src, 0, 0 },
        { "Trying to write too many elements: Destination buffer length: 5, Offset: 4, Values to copy: 2", dst, 4, src, 0, 2 },
        { "Trying to read too many elements: Source buffer length: 3, Offset: 2, Values to copy: 2", dst, 0, src, 2, 2 },
        { "must not be negative", dst, -1, src, 0, 1 },
        { "must not be negative", dst, 0, src, -1, 1 },
        { "buffer.copy_buffer: Destination buffer has no stream named: b", lacking, 0, src, 0, 1 },
        { "buffer.copy_buffer: The streams %(a%) have mismatching types: VALUE_TYPE_UINT8 != VALUE_TYPE_FLOAT32",
          other, 0, src, 0, 1 },
        { "buffer.copy_buffer: The streams %(a%) have mismatching type count: 3 != 2", wide, 0, src, 0, 1 },
    }
    for _, c in ipairs(cases) do
        assert_error(c[1], buffer.copy_buffer, c[2], c[3], c[4], c[5], c[6])
    end
    -- A refused copy changed nothing, also in the streams checked before the failing one.
    for i = 1, #la do assert_equal(7, la[i]) end
end

function test_tostring()
    local b = buffer.create(2, { { name = hash("position"), type = buffer.VALUE_TYPE_FLOAT32, count = 3 },
                                 { name = hash("color"), type = buffer.VALUE_TYPE_UINT8, count = 4 } })
    assert_equal('buffer.buffer(count = 2, { hash("position"), buffer.VALUE_TYPE_FLOAT32, 3 }, ' ..
                 '{ hash("color"), buffer.VALUE_TYPE_UINT8, 4 })', tostring(b))
    assert_equal('buffer.bufferstream({ hash("color"), buffer.VALUE_TYPE_UINT8, 4 })',
                 tostring(buffer.get_stream(b, "color")))
end

function test_stream_keeps_its_buffer_alive()
    local s = buffer.get_stream(vec3_buffer(3), "position")
    collectgarbage()
    collectgarbage()
    s[9] = 2
    assert_equal(2, s[9])
end
