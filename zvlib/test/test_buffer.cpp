/*
 * Exercises buffers that interleave several named, typed streams in one block of memory, with
 * guard bytes behind the data to reveal overruns. A buffer is reached through a 32-bit handle
 * whose low half is a table slot and whose high half is a version, so a handle kept after Destroy
 * is recognised as stale. The buffers live in a global context that must exist before Create; the
 * fixture makes it before each test, and afterwards destroys the buffers still alive and then the
 * context. The tests cover memory layout, stream queries, guard checks, handle reuse, copying and
 * refused creations.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <set>
#include <string>
#include <vector>

#include "expect_assert.h"
#include "log_capture.h"
#include "zvsdk/zvlib/buffer.h"
#include "zvsdk/zvlib/hash.h"

using namespace zvBuffer;

static StreamDeclaration Decl(const char* name, ValueType type, uint8_t count)
{
    StreamDeclaration decl;
    // Cleared first, so that any field not set below holds zero instead of stack contents.
    memset(&decl, 0, sizeof(decl));
    decl.m_Name = zvHashString64(name);
    decl.m_Type = type;
    decl.m_Count = count;
    return decl;
}

// Gives each test a fresh context, so slots and versions start from the beginning; the tests that
// expect exact slot numbers depend on that.
class Buffers : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Switched on before any name is hashed: a declaration carries only the hash, yet
        // CopyStreamMismatch expects the log to show the text "colour".
        zvHashEnableReverseHash(true);
        NewContext();
        m_Position = zvHashString64("position");
        m_Colour = zvHashString64("colour");
        m_Decls[0] = Decl("position", VALUE_TYPE_FLOAT32, 3);
        m_Decls[1] = Decl("colour", VALUE_TYPE_UINT8, 4);
    }

    void TearDown() override
    {
        // The list also holds handles that a test has destroyed itself. GetStructSize gives 0 for
        // those, so they are skipped, as destroying them again would log an error. It does not
        // look at the guard, so buffers damaged on purpose are still released. All this has to
        // happen while the context exists.
        for (HBuffer buffer : m_Created)
        {
            if (GetStructSize(buffer) != 0)
                Destroy(buffer);
        }
        DeleteContext();
    }

    // Creates a buffer that must succeed and records it for TearDown. The checks are EXPECTs, so
    // after a failure the caller goes on with whatever handle it got.
    HBuffer Make(uint32_t count, const StreamDeclaration* decls, uint8_t num_decls)
    {
        HBuffer buffer = 0;
        EXPECT_EQ(RESULT_OK, Create(count, decls, num_decls, &buffer));
        EXPECT_NE(0u, buffer);
        m_Created.push_back(buffer);
        return buffer;
    }

    // Position takes 3 * 4 = 12 bytes and colour 4 * 1 = 4, so an element is 16 bytes with colour
    // at offset 12. The sizes and offsets expected from this mesh follow from that.
    HBuffer MakeMesh(uint32_t count) { return Make(count, m_Decls, 2); }

    zvhash_t m_Position;
    zvhash_t m_Colour;
    // The order here decides the stream index: 0 is position, 1 is colour.
    StreamDeclaration m_Decls[2];
    std::vector<HBuffer> m_Created;
};

TEST_F(Buffers, InterleavedLayout)
{
    struct Case
    {
        const char* what;
        StreamDeclaration decls[3];
        uint8_t num_decls;
        uint32_t stride;
        // Only the first num_decls entries are compared; the rest are zero filler.
        uint32_t offsets[3];
    };
    // The expected numbers follow one rule: every stream's byte size is rounded up to the largest
    // component size in the declaration. For u8x5 u16x1 u32x2 that is 4, so 5, 2 and 8 bytes take
    // up 8, 4 and 8. This gives offsets 0, 8 and 12 and a stride of 20. Placing the u16 at offset
    // 6, as a C struct would, fails the test. A lone u8 needs no rounding and keeps a stride of 1.
    const Case cases[] = {
        { "f32x3 u8x4", { Decl("a", VALUE_TYPE_FLOAT32, 3), Decl("b", VALUE_TYPE_UINT8, 4) }, 2, 16, { 0, 12 } },
        { "u8x3 f32x1", { Decl("a", VALUE_TYPE_UINT8, 3), Decl("b", VALUE_TYPE_FLOAT32, 1) }, 2, 8, { 0, 4 } },
        { "u8x1", { Decl("a", VALUE_TYPE_UINT8, 1) }, 1, 1, { 0 } },
        { "u16x3", { Decl("a", VALUE_TYPE_UINT16, 3) }, 1, 6, { 0 } },
        { "i64x1 i8x1", { Decl("a", VALUE_TYPE_INT64, 1), Decl("b", VALUE_TYPE_INT8, 1) }, 2, 16, { 0, 8 } },
        { "u8x5 u16x1 u32x2",
          { Decl("a", VALUE_TYPE_UINT8, 5), Decl("b", VALUE_TYPE_UINT16, 1), Decl("c", VALUE_TYPE_UINT32, 2) },
          3, 20, { 0, 8, 12 } },
        { "i16x1 u64x1 i32x3",
          { Decl("a", VALUE_TYPE_INT16, 1), Decl("b", VALUE_TYPE_UINT64, 1), Decl("c", VALUE_TYPE_INT32, 3) },
          3, 32, { 0, 8, 16 } },
    };
    for (const Case& c : cases)
    {
        HBuffer buffer = Make(3, c.decls, c.num_decls);
        EXPECT_EQ(c.stride, GetStructSize(buffer)) << c.what;
        for (uint32_t i = 0; i < c.num_decls; ++i)
        {
            // 99 matches no expected offset, so an output left unwritten shows up as a failure.
            uint32_t offset = 99;
            EXPECT_EQ(RESULT_OK, GetStreamOffset(buffer, i, &offset)) << c.what;
            EXPECT_EQ(c.offsets[i], offset) << c.what << " stream " << i;
        }
        void* bytes;
        uint32_t size;
        EXPECT_EQ(RESULT_OK, GetBytes(buffer, &bytes, &size));
        // The reported size covers the elements only, not the guard. The start of the data is
        // aligned to 16 bytes even when the elements are single bytes.
        EXPECT_EQ(3 * c.stride, size) << c.what;
        EXPECT_EQ(0u, (uintptr_t)bytes % 16) << c.what;
    }
}

TEST_F(Buffers, PositionAndColour)
{
    HBuffer buffer = MakeMesh(10);
    void* bytes;
    uint32_t size;
    ASSERT_EQ(RESULT_OK, GetBytes(buffer, &bytes, &size));
    EXPECT_EQ(160u, size);

    void* stream;
    uint32_t count = 0, components = 0, stride = 0;
    ASSERT_EQ(RESULT_OK, GetStream(buffer, m_Position, &stream, &count, &components, &stride));
    EXPECT_EQ(bytes, stream);
    EXPECT_EQ(10u, count);
    EXPECT_EQ(3u, components);
    // Strides count components, not bytes: 16 bytes are 4 floats here, but 16 steps for the uint8
    // colour stream. A caller can thus add the stride directly to a typed pointer.
    EXPECT_EQ(4u, stride);
    ASSERT_EQ(RESULT_OK, GetStream(buffer, m_Colour, &stream, &count, &components, &stride));
    EXPECT_EQ((uint8_t*)bytes + 12, stream);
    EXPECT_EQ(4u, components);
    EXPECT_EQ(16u, stride);
    // The optional outputs may be left out.
    EXPECT_EQ(RESULT_OK, GetStream(buffer, m_Colour, &stream, 0, 0, 0));
    // The loop below still writes through `stream`, so this failed lookup has to leave the pointer
    // to the colour data as it is.
    EXPECT_EQ(RESULT_STREAM_MISSING, GetStream(buffer, zvHashString64("normal"), &stream, 0, 0, 0));

    // Element e of the colour stream lies one stride after element e - 1.
    float* positions = (float*)bytes;
    // The last write goes to byte 12 + 9 * 16 + 3 = 159, the final byte of the 160. Validation
    // after the loop shows that filling the buffer to its very end leaves the guard intact.
    for (uint32_t e = 0; e < 10; ++e)
    {
        positions[e * 4 + 0] = (float)e;
        ((uint8_t*)stream)[e * 16 + 3] = (uint8_t)e;
    }
    EXPECT_EQ(RESULT_OK, ValidateBuffer(buffer));
    EXPECT_EQ(9.0f, positions[9 * 4]);

    uint32_t value = 0;
    EXPECT_EQ(RESULT_OK, GetCount(buffer, &value));
    EXPECT_EQ(10u, value);
    EXPECT_EQ(RESULT_OK, GetNumStreams(buffer, &value));
    EXPECT_EQ(2u, value);
    zvhash_t name = 0;
    EXPECT_EQ(RESULT_OK, GetStreamName(buffer, 1, &name));
    EXPECT_EQ(m_Colour, name);
    // Stream indices run from 0 to the number of streams minus one, so 2 is the first one refused.
    EXPECT_EQ(RESULT_STREAM_MISSING, GetStreamName(buffer, 2, &name));
    EXPECT_EQ(RESULT_STREAM_MISSING, GetStreamOffset(buffer, 2, &value));

    ValueType type;
    EXPECT_EQ(RESULT_OK, GetStreamType(buffer, m_Position, &type, &value));
    EXPECT_EQ(VALUE_TYPE_FLOAT32, type);
    EXPECT_EQ(3u, value);
    EXPECT_EQ(RESULT_STREAM_MISSING, GetStreamType(buffer, 1234, &type, &value));

    struct Check { zvhash_t name; ValueType type; uint32_t count; Result expect; };
    const Check checks[] = {
        { m_Position, VALUE_TYPE_FLOAT32, 3, RESULT_OK },
        { m_Position, VALUE_TYPE_INT32, 3, RESULT_STREAM_TYPE_MISMATCH },
        { m_Position, VALUE_TYPE_INT32, 4, RESULT_STREAM_TYPE_MISMATCH },   // type is tested first
        { m_Position, VALUE_TYPE_FLOAT32, 4, RESULT_STREAM_COUNT_MISMATCH },
        { m_Colour, VALUE_TYPE_UINT8, 4, RESULT_OK },
        { 1234, VALUE_TYPE_UINT8, 4, RESULT_STREAM_MISSING },
    };
    for (const Check& c : checks)
        EXPECT_EQ(c.expect, CheckStreamType(buffer, c.name, c.type, c.count));
    EXPECT_TRUE(IsBufferValid(buffer));
}

TEST_F(Buffers, NoElements)
{
    HBuffer buffer = MakeMesh(0);
    void* bytes = 0;
    uint32_t size = 99;
    ASSERT_EQ(RESULT_OK, GetBytes(buffer, &bytes, &size));
    EXPECT_EQ(0u, size);
    // With no elements the data pointer is still usable and points straight at the guard bytes.
    EXPECT_EQ(0, memcmp(bytes, GUARD_VALUES, sizeof(GUARD_VALUES)));
    EXPECT_TRUE(IsBufferValid(buffer));
}

TEST_F(Buffers, GuardOverrun)
{
    HBuffer buffer = MakeMesh(10);
    void* bytes;
    uint32_t size;
    // The pointer has to be fetched before the damage, because GetBytes refuses a buffer whose
    // guard is broken. Flipping a bit changes the byte whatever it held.
    ASSERT_EQ(RESULT_OK, GetBytes(buffer, &bytes, &size));
    ((uint8_t*)bytes)[size] ^= 0x01;    // one byte past the last element

    void* stream;
    EXPECT_EQ(RESULT_GUARD_INVALID, GetBytes(buffer, &bytes, &size));
    EXPECT_EQ(RESULT_GUARD_INVALID, GetStream(buffer, m_Position, &stream, 0, 0, 0));
    EXPECT_EQ(RESULT_GUARD_INVALID, ValidateBuffer(buffer));
    EXPECT_FALSE(IsBufferValid(buffer));
    // Metadata queries do not look at the guard.
    uint32_t count = 0;
    EXPECT_EQ(RESULT_OK, GetCount(buffer, &count));
    EXPECT_EQ(10u, count);
    EXPECT_EQ(16u, GetStructSize(buffer));

    // The last guard byte too.
    HBuffer other = MakeMesh(1);
    // One element is 16 bytes, so the guard fills bytes 16 to 31 and size + 15 is its last byte.
    // Writing 0 there counts as damage only because that guard value is not 0 itself.
    ASSERT_EQ(RESULT_OK, GetBytes(other, &bytes, &size));
    ((uint8_t*)bytes)[size + 15] = 0;
    EXPECT_EQ(RESULT_GUARD_INVALID, ValidateBuffer(other));

    HBuffer copy = MakeMesh(10);
    // Copy checks the guards of both sides: the damaged buffer is refused as source and as
    // destination.
    EXPECT_EQ(RESULT_GUARD_INVALID, Copy(copy, buffer));
    EXPECT_EQ(RESULT_GUARD_INVALID, Copy(buffer, copy));
}

TEST_F(Buffers, StaleHandle)
{
    HBuffer first = MakeMesh(4);
    Destroy(first);
    HBuffer second = MakeMesh(4);
    // The freed slot is handed out again at once, with a new version in the upper 16 bits. Only
    // that version tells the old handle from the new one.
    EXPECT_EQ(first & 0xffff, second & 0xffff);    // same slot
    EXPECT_NE(first, second);

    void* bytes;
    uint32_t value;
    zvhash_t name;
    ValueType type;
    EXPECT_EQ(RESULT_BUFFER_INVALID, GetBytes(first, &bytes, &value));
    EXPECT_EQ(RESULT_BUFFER_INVALID, GetStream(first, m_Position, &bytes, 0, 0, 0));
    EXPECT_EQ(RESULT_BUFFER_INVALID, GetCount(first, &value));
    EXPECT_EQ(RESULT_BUFFER_INVALID, GetNumStreams(first, &value));
    EXPECT_EQ(RESULT_BUFFER_INVALID, GetStreamName(first, 0, &name));
    EXPECT_EQ(RESULT_BUFFER_INVALID, GetStreamType(first, m_Position, &type, &value));
    EXPECT_EQ(RESULT_BUFFER_INVALID, CheckStreamType(first, m_Position, VALUE_TYPE_FLOAT32, 3));
    EXPECT_EQ(RESULT_BUFFER_INVALID, GetStreamOffset(first, 0, &value));
    EXPECT_EQ(RESULT_BUFFER_INVALID, ValidateBuffer(first));
    EXPECT_EQ(RESULT_BUFFER_INVALID, Copy(second, first));
    EXPECT_EQ(RESULT_BUFFER_INVALID, Copy(first, second));
    // GetStructSize has no result code, so 0 is its sign of an invalid handle.
    EXPECT_EQ(0u, GetStructSize(first));
    EXPECT_FALSE(IsBufferValid(first));

    const HBuffer not_current[] = { first, 0, 0x00010000u | 500 /* beyond the table */, 0x00010000u | 7 /* free slot */ };
    for (HBuffer handle : not_current)
    {
        EXPECT_EQ(RESULT_BUFFER_INVALID, ValidateBuffer(handle)) << handle;
        // A capture per handle, so each comparison sees only the lines of its own Destroy.
        LogCapture log;
        Destroy(handle);
        // Handle 0 means no buffer and is ignored in silence; any other handle that is not current
        // logs one error and changes nothing.
        if (handle == 0)
            EXPECT_TRUE(log.Lines().empty());
        else
            EXPECT_EQ((std::vector<std::string>{ "ERROR:ZVLIB: Stale buffer handle when freeing buffer\n" }), log.Lines());
    }
    EXPECT_TRUE(IsBufferValid(second));
}

TEST_F(Buffers, TableGrowsBySixtyFour)
{
    std::set<HBuffer> handles;
    // 193 is 3 * 64 + 1, so with steps of 64 the table has to grow past 64, 128 and 192. Slots are
    // given out in rising order while none is freed.
    for (uint32_t i = 0; i < 193; ++i)
    {
        HBuffer buffer = MakeMesh(1);
        EXPECT_EQ(i, buffer & 0xffff);
        handles.insert(buffer);
    }
    EXPECT_EQ(193u, handles.size());
    // Checked only after the last growth: handles given out earlier must survive the enlarging of
    // the table.
    for (HBuffer buffer : handles)
        EXPECT_TRUE(IsBufferValid(buffer));
}

TEST_F(Buffers, VersionsWrapToOne)
{
    // The 65535 versions are used up once, then start again at 1; no handle is ever 0.
    for (uint32_t i = 0; i < 65535 + 2; ++i)
    {
        // Create is called directly, since Make would record more than 65000 dead handles for
        // TearDown to walk through.
        HBuffer buffer = 0;
        ASSERT_EQ(RESULT_OK, Create(1, m_Decls, 2, &buffer));
        ASSERT_NE(0u, buffer);
        ASSERT_EQ(0u, buffer & 0xffff);
        // Round 0 expects version 1, round 65534 expects 65535, and round 65535 expects 1 again.
        // Version 0 is left out because slot 0 with version 0 would be handle 0.
        ASSERT_EQ(i % 65535 + 1, buffer >> 16) << i;
        Destroy(buffer);
    }
}

TEST_F(Buffers, Copy)
{
    HBuffer src = MakeMesh(3);
    HBuffer dst = MakeMesh(5);
    void* src_bytes;
    void* dst_bytes;
    uint32_t src_size, dst_size;
    ASSERT_EQ(RESULT_OK, GetBytes(src, &src_bytes, &src_size));
    ASSERT_EQ(RESULT_OK, GetBytes(dst, &dst_bytes, &dst_size));
    memset(src_bytes, 0xab, src_size);
    memset(dst_bytes, 0x11, dst_size);
    ASSERT_EQ(RESULT_OK, Copy(dst, src));
    // Only the 3 * 16 = 48 source bytes are replaced; the other 32 of the destination's 80 keep
    // their 0x11.
    for (uint32_t i = 0; i < dst_size; ++i)
        ASSERT_EQ(i < src_size ? 0xab : 0x11, ((uint8_t*)dst_bytes)[i]) << i;
    EXPECT_TRUE(IsBufferValid(dst));

    EXPECT_EQ(RESULT_BUFFER_SIZE_ERROR, Copy(src, dst));
    // Five 12-byte elements are 60 bytes, enough for the 48 of the source, so the differing number
    // of streams is the only reason to refuse.
    HBuffer one_stream = Make(5, m_Decls, 1);
    EXPECT_EQ(RESULT_STREAM_COUNT_MISMATCH, Copy(one_stream, src));
}

TEST_F(Buffers, CopyStreamMismatch)
{
    // Three colour bytes are rounded up to 4, so offset and stride equal those of the mesh and
    // only the component count differs. Copy must therefore compare the declarations, not just the
    // sizes.
    StreamDeclaration other[2] = { m_Decls[0], Decl("colour", VALUE_TYPE_UINT8, 3) };
    HBuffer src = MakeMesh(2);
    HBuffer dst = Make(2, other, 2);
    LogCapture log;
    Result result = Copy(dst, src);
    EXPECT_EQ(RESULT_STREAM_MISMATCH, result);
    EXPECT_STREQ("RESULT_STREAM_MISMATCH", GetResultString(result));
    EXPECT_EQ((std::vector<std::string>{
                  "ERROR:ZVLIB: Stream mismatch: src(name: colour, offset: 12, type: VALUE_TYPE_UINT8, count: 4) != "
                  "dst(name: colour, offset: 12, type: VALUE_TYPE_UINT8, count: 3)\n" }),
              log.Lines());
}

TEST_F(Buffers, CreateRefusals)
{
    StreamDeclaration empty_stream = Decl("empty", VALUE_TYPE_UINT8, 0);
    StreamDeclaration bad_type = Decl("bad", (ValueType)MAX_VALUE_TYPE_COUNT, 1);
    StreamDeclaration big = Decl("big", VALUE_TYPE_UINT64, 2);
    // An arbitrary value that has to survive all refusals below: a failed Create does not touch
    // the output handle.
    HBuffer buffer = 77;
    // Missing declarations and a missing output pointer share the allocation error, while an empty
    // list of streams and a stream without components are size errors.
    EXPECT_EQ(RESULT_ALLOCATION_ERROR, Create(1, 0, 1, &buffer));
    EXPECT_EQ(RESULT_ALLOCATION_ERROR, Create(1, m_Decls, 2, 0));
    EXPECT_EQ(RESULT_STREAM_SIZE_ERROR, Create(1, m_Decls, 0, &buffer));
    EXPECT_EQ(RESULT_STREAM_SIZE_ERROR, Create(1, &empty_stream, 1, &buffer));
    {
        LogCapture log;
        EXPECT_EQ(RESULT_STREAM_SIZE_ERROR, Create(1, &bad_type, 1, &buffer));
        EXPECT_TRUE(log.Contains("unknown value type 9"));
    }
    // 16-byte elements: 2^28 of them would need a 4 GiB block, beyond its 32-bit size.
    EXPECT_EQ(RESULT_ALLOCATION_ERROR, Create(0x10000000u, &big, 1, &buffer));
    EXPECT_EQ(77u, buffer);
}

TEST(BufferStrings, Names)
{
    const char* results[] = { "RESULT_OK", "RESULT_GUARD_INVALID", "RESULT_ALLOCATION_ERROR",
                              "RESULT_BUFFER_INVALID", "RESULT_BUFFER_SIZE_ERROR", "RESULT_STREAM_SIZE_ERROR",
                              "RESULT_STREAM_MISSING", "RESULT_STREAM_TYPE_MISMATCH",
                              "RESULT_STREAM_COUNT_MISMATCH", "RESULT_STREAM_MISMATCH" };
    // The tables are indexed by enum value, so a value inserted in the middle of either enum needs
    // its row at the same place here.
    for (int i = 0; i < 10; ++i)
        EXPECT_STREQ(results[i], GetResultString((Result)i));
    // One past the end and -1 are both tried, so the lookup has to check the lower bound as well
    // as the upper.
    EXPECT_STREQ("buffer: Unknown result", GetResultString((Result)10));
    EXPECT_STREQ("buffer: Unknown result", GetResultString((Result)-1));

    struct Type { const char* name; uint32_t size; };
    const Type types[] = { { "VALUE_TYPE_UINT8", 1 }, { "VALUE_TYPE_UINT16", 2 }, { "VALUE_TYPE_UINT32", 4 },
                           { "VALUE_TYPE_UINT64", 8 }, { "VALUE_TYPE_INT8", 1 }, { "VALUE_TYPE_INT16", 2 },
                           { "VALUE_TYPE_INT32", 4 }, { "VALUE_TYPE_INT64", 8 }, { "VALUE_TYPE_FLOAT32", 4 } };
    for (int i = 0; i < 9; ++i)
    {
        EXPECT_STREQ(types[i].name, GetValueTypeString((ValueType)i));
        EXPECT_EQ(types[i].size, GetSizeForValueType((ValueType)i));
    }
    EXPECT_STREQ("buffer: Unknown value type", GetValueTypeString(MAX_VALUE_TYPE_COUNT));
    EXPECT_STREQ("buffer: Unknown value type", GetValueTypeString((ValueType)42));
}

// Wrapped in a function so that ZV_EXPECT_ASSERT is given a single call.
static void CreateWithoutContext()
{
    StreamDeclaration decl = Decl("a", VALUE_TYPE_UINT8, 1);
    HBuffer buffer;
    Create(1, &decl, 1, &buffer);
}

static void NewContextTwice()
{
    NewContext();
    NewContext();
}

// Not part of the fixture, whose SetUp would create the context that the first case needs to be
// absent.
TEST(BufferMisuse, Context)
{
    ZV_EXPECT_ASSERT(CreateWithoutContext(), "the buffer context does not exist");
    ZV_EXPECT_ASSERT(NewContextTwice(), "the buffer context already exists");
}
