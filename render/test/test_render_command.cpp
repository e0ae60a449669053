// Render commands on the recording device: each command type reaches the device or the context as
// recorded, floats travel bit for bit, unknown types and out-of-range texture units are refused with a
// log line, and draw commands run the render list with the enabled material.
#include "render/test/render_test_util.h"

using namespace zvRenderTest;

class RenderCommandTest : public RenderTest
{
};

// Pairs one command with the single device call it has to produce.
struct DeviceCase
{
    Command                m_Command;
    const char*            m_Call;
    // Every argument is compared as a 64-bit integer, handles and enum values alike.
    std::vector<uint64_t> m_Args; // after the context argument
};

TEST_F(RenderCommandTest, StateCommandsReachTheDevice)
{
    zvGraphics::HRenderTarget target = (zvGraphics::HRenderTarget)(uintptr_t)0x77;
    // Operands are expected to arrive unchanged and in order, except for the colour mask, where
    // any nonzero operand counts as true: 5 arrives as 1. A render target of 0 is passed on like
    // any other handle.
    const DeviceCase cases[] = {
        { Command(COMMAND_TYPE_ENABLE_STATE, zvGraphics::STATE_BLEND), "EnableState", { zvGraphics::STATE_BLEND } },
        { Command(COMMAND_TYPE_DISABLE_STATE, zvGraphics::STATE_DEPTH_TEST), "DisableState", { zvGraphics::STATE_DEPTH_TEST } },
        { Command(COMMAND_TYPE_SET_RENDER_TARGET, (uintptr_t)target, zvGraphics::BUFFER_TYPE_DEPTH_BIT), "SetRenderTarget",
          { 0x77, zvGraphics::BUFFER_TYPE_DEPTH_BIT } },
        { Command(COMMAND_TYPE_SET_RENDER_TARGET, 0, 0), "SetRenderTarget", { 0, 0 } },
        { Command(COMMAND_TYPE_SET_VIEWPORT, 1, 2, 300, 400), "SetViewport", { 1, 2, 300, 400 } },
        { Command(COMMAND_TYPE_SET_BLEND_FUNC, zvGraphics::BLEND_FACTOR_SRC_ALPHA, zvGraphics::BLEND_FACTOR_ONE_MINUS_SRC_ALPHA),
          "SetBlendFunc", { zvGraphics::BLEND_FACTOR_SRC_ALPHA, zvGraphics::BLEND_FACTOR_ONE_MINUS_SRC_ALPHA } },
        { Command(COMMAND_TYPE_SET_COLOR_MASK, 1, 0, 5, 0), "SetColorMask", { 1, 0, 1, 0 } },
        { Command(COMMAND_TYPE_SET_DEPTH_MASK, 0), "SetDepthMask", { 0 } },
        { Command(COMMAND_TYPE_SET_DEPTH_FUNC, zvGraphics::COMPARE_FUNC_LEQUAL), "SetDepthFunc", { zvGraphics::COMPARE_FUNC_LEQUAL } },
        { Command(COMMAND_TYPE_SET_STENCIL_MASK, 0x0f), "SetStencilMask", { 0x0f } },
        { Command(COMMAND_TYPE_SET_STENCIL_FUNC, zvGraphics::COMPARE_FUNC_EQUAL, 1, 0xff), "SetStencilFunc",
          { zvGraphics::COMPARE_FUNC_EQUAL, 1, 0xff } },
        { Command(COMMAND_TYPE_SET_STENCIL_OP, zvGraphics::STENCIL_OP_KEEP, zvGraphics::STENCIL_OP_REPLACE, zvGraphics::STENCIL_OP_INVERT),
          "SetStencilOp", { zvGraphics::STENCIL_OP_KEEP, zvGraphics::STENCIL_OP_REPLACE, zvGraphics::STENCIL_OP_INVERT } },
        { Command(COMMAND_TYPE_SET_CULL_FACE, zvGraphics::FACE_TYPE_BACK), "SetCullFace", { zvGraphics::FACE_TYPE_BACK } },
    };
    for (const DeviceCase& c : cases)
    {
        SCOPED_TRACE(c.m_Call);
        Device().Clear();
        // ParseCommands takes a pointer to commands it may change, so it gets a copy of the const
        // row.
        Command command = c.m_Command;
        ParseCommands(m_Context, &command, 1);
        // Exactly one call is allowed, so a command that also touched other device state would
        // fail here.
        ASSERT_EQ(1u, Device().m_Calls.size());
        const Call& call = Device().m_Calls[0];
        EXPECT_STREQ(c.m_Call, call.m_Name);
        // Argument 0 is the graphics context, not the render context, which is why the loop below
        // starts at 1.
        EXPECT_EQ((uint64_t)(uintptr_t)m_Graphics, call.U(0));
        std::vector<uint64_t> args;
        for (uint32_t i = 1; i < call.m_ArgCount; ++i)
            args.push_back(call.U(i));
        // Comparing whole vectors also catches a missing or surplus argument.
        EXPECT_EQ(c.m_Args, args);
    }
}

TEST_F(RenderCommandTest, ClearAndPolygonOffsetCarryTheirValues)
{
    // CommandFloat carries a float's bits in an integer operand. The operands of a clear are the
    // buffer bits, the packed colour, the depth and the stencil value.
    Command commands[] = {
        Command(COMMAND_TYPE_CLEAR, zvGraphics::BUFFER_TYPE_STENCIL_BIT, 0, CommandFloat(1.0f), 0),
        Command(COMMAND_TYPE_CLEAR, zvGraphics::BUFFER_TYPE_DEPTH_BIT, 0x80402010, CommandFloat(0.25f), 7),
        Command(COMMAND_TYPE_SET_POLYGON_OFFSET, CommandFloat(-1.5f), CommandFloat(-2.0f)),
    };
    // The first clear runs alone so that the flag can be seen set before the next batch changes
    // it.
    ParseCommands(m_Context, commands, 1);
    EXPECT_TRUE(m_Context->m_StencilBufferCleared);
    Device().Clear();
    ParseCommands(m_Context, commands + 1, 2);
    EXPECT_FALSE(m_Context->m_StencilBufferCleared) << "a clear without the stencil bit";
    std::vector<Call> clears = Device().Calls("Clear");
    ASSERT_EQ(1u, clears.size());
    // The colour is unpacked from the lowest byte up: 0x80402010 gives 0x10, 0x20, 0x40 and 0x80.
    EXPECT_EQ((std::vector<uint64_t>{ zvGraphics::BUFFER_TYPE_DEPTH_BIT, 0x10, 0x20, 0x40, 0x80 }),
              (std::vector<uint64_t>{ clears[0].U(1), clears[0].U(2), clears[0].U(3), clears[0].U(4), clears[0].U(5) }));
    // 0.25, -1.5 and -2 have exact binary forms, so they can be compared for equality after
    // widening to double.
    EXPECT_EQ(0.25, clears[0].F(6));
    EXPECT_EQ(7u, clears[0].U(7));
    std::vector<Call> offsets = Device().Calls("SetPolygonOffset");
    ASSERT_EQ(1u, offsets.size());
    EXPECT_EQ(-1.5, offsets[0].F(1));
    EXPECT_EQ(-2.0, offsets[0].F(2));
}

TEST_F(RenderCommandTest, ViewAndProjectionTakeOwnedMatrices)
{
    // Execution frees the copies (the leak checker would see them otherwise).
    Command commands[] = {
        Command(COMMAND_TYPE_SET_VIEW, (uintptr_t) new Matrix4(Matrix4::translation(Vector3(0.0f, 0.0f, -2.0f)))),
        Command(COMMAND_TYPE_SET_PROJECTION, (uintptr_t) new Matrix4(Matrix4::scale(Vector3(3.0f)))),
    };
    // After this call the two operands point to freed matrices, so the same array must not be
    // parsed twice.
    ParseCommands(m_Context, commands, 2);
    // The view moves (1, 0, 0) to (1, 0, -2), then the projection scales it to (3, 0, -6). In the
    // opposite order z would stay at -2.
    Vector4 p = GetViewProjectionMatrix(m_Context) * Point3(1.0f, 0.0f, 0.0f);
    EXPECT_EQ(3.0f, p.x);
    EXPECT_EQ(-6.0f, p.z);
}

TEST_F(RenderCommandTest, BadCommandsAreRefusedAndTheRestRuns)
{
    zvGraphics::HTexture texture = (zvGraphics::HTexture)(uintptr_t)0x42;
    DebugRenderer before;
    // The snapshot is taken byte by byte, padding included, so the later memcmp cannot differ
    // because of padding alone.
    memcpy((void*)&before, (const void*)&m_Context->m_DebugRenderer, sizeof(before));
    // Unit 8 is the first past the end, and ~0 would turn into -1 if it were narrowed to a signed
    // int. Unit 7, the last valid one, and the depth mask come after the bad commands to show that
    // parsing goes on.
    Command commands[] = {
        Command((CommandType)23),
        Command(COMMAND_TYPE_ENABLE_TEXTURE, 8, (uintptr_t)texture),
        Command(COMMAND_TYPE_ENABLE_TEXTURE, ~(uintptr_t)0, (uintptr_t)texture),
        Command(COMMAND_TYPE_DISABLE_TEXTURE, 1000),
        Command((CommandType)-1),
        Command(COMMAND_TYPE_ENABLE_TEXTURE, 7, (uintptr_t)texture),
        Command(COMMAND_TYPE_SET_DEPTH_MASK, 1),
    };
    LogCapture log;
    ParseCommands(m_Context, commands, sizeof(commands) / sizeof(commands[0]));
    EXPECT_TRUE(log.Contains("ERROR:RENDER: No such render command (23)."));
    EXPECT_TRUE(log.Contains("ERROR:RENDER: No such render command (-1)."));
    EXPECT_TRUE(log.Contains("ERROR:RENDER: Texture unit 8 is out of range (units 0 to 7); the command is ignored."));
    EXPECT_TRUE(log.Contains("ERROR:RENDER: Texture unit 1000 is out of range"));
    // The refused units must not land in another slot either: reduced modulo 8, unit 8 would show
    // up in slot 0.
    for (uint32_t unit = 0; unit < 7; ++unit)
        EXPECT_EQ(0, m_Context->m_Textures[unit]);
    EXPECT_EQ(texture, m_Context->m_Textures[7]);
    EXPECT_EQ(0, memcmp((const void*)&before, (const void*)&m_Context->m_DebugRenderer, sizeof(before)))
        << "nothing written past the texture slots";
    EXPECT_EQ(1u, Device().Count("SetDepthMask"));

    Command disable(COMMAND_TYPE_DISABLE_TEXTURE, 7);
    ParseCommands(m_Context, &disable, 1);
    EXPECT_EQ(0, m_Context->m_Textures[7]);
}

namespace
{
    // Hands its objects to the context in every batch.
    struct ObjectDispatch
    {
        // The pointers are borrowed; the test's unique_ptrs own the objects and must outlive the
        // draw. The position in this vector is what an entry carries as m_UserData.
        std::vector<RenderObject*> m_Objects;
        static void Fn(RenderListDispatchParams& params)
        {
            // The callback is called for other operations too; objects are added only for a batch.
            if (params.m_Operation != RENDER_LIST_OPERATION_BATCH)
                return;
            ObjectDispatch* self = (ObjectDispatch*)params.m_UserData;
            // The range holds indices into m_Buf, not entries. An index leads to an entry, and
            // that entry's m_UserData to the object: 1 gives the second object.
            for (uint32_t* i = params.m_Begin; i != params.m_End; ++i)
                AddToRender(params.m_Context, self->m_Objects[params.m_Buf[*i].m_UserData]);
        }
    };
}

TEST_F(RenderCommandTest, DrawCommandsUseTheEnabledMaterialUntilDisabled)
{
    HMaterial a = Material({ "a" }), b = Material({ "b" }), override_material = Material({});
    std::unique_ptr<RenderObject> ra = Object(a), rb = Object(b);
    ObjectDispatch dispatch;
    dispatch.m_Objects = { ra.get(), rb.get() };
    RenderListBegin(m_Context);
    // The context keeps a pointer to the local dispatch as user data, so it has to stay alive
    // until the draw commands have run.
    HRenderListDispatch d = RenderListMakeDispatch(m_Context, ObjectDispatch::Fn, &dispatch);
    RenderListEntry* entries = RenderListAlloc(m_Context, 2);
    for (uint32_t i = 0; i < 2; ++i)
    {
        // Zeroing first gives the fields not set below a defined value.
        memset((void*)&entries[i], 0, sizeof(entries[i]));
        entries[i].m_MajorOrder = RENDER_ORDER_AFTER_WORLD;
        // The order puts a's object before b's, which the expected list of programs relies on.
        entries[i].m_Order = i;
        // The key ties the entry to its material's tags, and that is what a predicate selects by.
        entries[i].m_TagListKey = GetMaterialTagListKey(i == 0 ? a : b);
        entries[i].m_UserData = i;
        entries[i].m_Dispatch = d;
    }
    RenderListSubmit(m_Context, entries, entries + 2);
    HPredicate pa = MakePredicate({ "a" });
    // The draw with pa selects only a's entry, and a null predicate selects both. With the
    // override enabled that makes 1 + 2 draws with its program; after the disable, the last draw
    // uses the objects' own materials. The debug draws add no program to the list.
    Command commands[] = {
        Command(COMMAND_TYPE_ENABLE_MATERIAL, (uintptr_t)override_material),
        Command(COMMAND_TYPE_DRAW, (uintptr_t)pa, 0),
        Command(COMMAND_TYPE_DRAW, 0, 0),
        Command(COMMAND_TYPE_DISABLE_MATERIAL),
        Command(COMMAND_TYPE_DRAW, 0, 0),
        Command(COMMAND_TYPE_DRAW_DEBUG3D),
        Command(COMMAND_TYPE_DRAW_DEBUG2D),
    };
    Device().Clear();
    ParseCommands(m_Context, commands, sizeof(commands) / sizeof(commands[0]));
    std::vector<uint64_t> programs;
    // Argument 3 of this call is the program, so the list shows which material each draw really
    // used, in order.
    for (const Call& call : Device().Calls("EnableVertexDeclarationProgram"))
        programs.push_back(call.U(3));
    uint64_t o = GetMaterialProgram(override_material);
    EXPECT_EQ((std::vector<uint64_t>{ o, o, o, GetMaterialProgram(a), GetMaterialProgram(b) }), programs);
}
