// Render scripts run by LuaJIT against a real GL context on Xvfb (Mesa's llvmpipe): a script's update
// clears, sets the viewport, view and projection and draws render-list entries through a predicate,
// and the frame read back shows it. Around that: the render module's errors (one table), the full
// command buffer, commands recorded outside update, the "@render" messages, the per-instance data,
// script load failures, and a hot reload through the resource factory after an edit on disc.
#include "graphics/test/graphics_test_util.h"
#include "render/proto/render_rsf.h"
#include "render/render_private.h"
#include "resource/resource.h"
#include "rsf/rsf.h"
#include "script/proto/lua_source_rsf.h"
#include "zvlib/test/log_capture.h"
#include "zvlib/test/test_util.h"
#include "zvsdk/script/script.h"
#include "zvsdk/script/script_table.h"

using namespace zvRender;
using namespace zvVectormath;

namespace
{
    // The projections set by the scripts below map 64 by 48 units onto a viewport of the same
    // size, so one unit is one pixel and quad corners can be compared directly with pixel
    // coordinates.
    const uint32_t WIDTH = 64, HEIGHT = 48;

    // There is no world matrix: vertex positions are already in world space, and what the script
    // sets as view and projection is the only thing that moves a quad.
    const char* const QUAD_VS =
        "#version 140\n"
        "uniform mat4 view_proj;\n"
        "in vec2 position;\n"
        "void main() { gl_Position = view_proj * vec4(position, 0.0, 1.0); }\n";
    // The colour comes from tint alone, so a pixel read back tells which tint was in force for
    // that draw: the material's own or one from a constant buffer.
    const char* const QUAD_FS =
        "#version 140\n"
        "uniform vec4 tint;\n"
        "out vec4 out_color;\n"
        "void main() { out_color = tint; }\n";

    // Wraps a Lua text as the message a render script is loaded from. The message points into the
    // strings of the same object, so it is valid only while that object lives, and a copy would
    // still point at the strings of the one it was copied from.
    struct Source
    {
        Source(const char* filename, const std::string& text) : m_Filename(filename), m_Text(text)
        {
            memset(&m_Source, 0, sizeof(m_Source));
            m_Source.m_Filename = m_Filename.c_str();
            m_Source.m_Script.m_Data = (uint8_t*)m_Text.data();
            m_Source.m_Script.m_Count = (uint32_t)m_Text.size();
        }
        std::string         m_Filename;
        std::string         m_Text;
        zvLuaRSF::LuaSource m_Source;
    };

    // Render list callback that turns submitted entries back into render objects. Frame stores the
    // address of a RenderObject in each entry's user data, and this casts it back. Operations
    // other than the batch one carry nothing to add here and are skipped.
    void ObjectDispatch(RenderListDispatchParams& params)
    {
        if (params.m_Operation != RENDER_LIST_OPERATION_BATCH)
            return;
        // The range from begin to end holds indices into m_Buf, not entries, hence the double
        // indirection.
        for (uint32_t* i = params.m_Begin; i != params.m_End; ++i)
            AddToRender(params.m_Context, (RenderObject*)(uintptr_t)params.m_Buf[*i].m_UserData);
    }
}

// Fixture with a script context, a render context on top of it and at most one render script with
// one instance. A test calls MakeQuads if it wants something to draw, then Load, then Frame or the
// update directly. Handles left non-zero are deleted in TearDown, so a test that deletes one
// itself must set it back to 0.
class RenderScriptTest : public zvGraphicsTest::GraphicsTest
{
protected:
    void SetUp() override
    {
        GraphicsTest::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so the failure has to
        // be checked here before the graphics context is used.
        ASSERT_FALSE(HasFatalFailure());
        zvHashEnableReverseHash(true);
        m_ScriptContext = zvScript::NewContext(0, 0, true);
        zvScript::Initialize(m_ScriptContext);
        L = zvScript::GetLuaState(m_ScriptContext);
        // Stack height after the script modules are registered; TearDown compares against it to
        // find calls that leave values behind.
        m_Top = lua_gettop(L);
        RenderContextParams params;
        params.m_ScriptContext = m_ScriptContext;
        params.m_MaxInstances = 32;
        params.m_MaxCharacters = 256;
        m_Render = NewRenderContext(m_Context, params);
        ASSERT_TRUE(m_Render != 0);
    }

    // Also runs when SetUp stopped half way, which is why each handle is tested first. The order
    // is that of dependence: instance before script, materials before the render context, and the
    // script context after the render context that was built on it.
    void TearDown() override
    {
        if (m_Render)
        {
            if (m_Instance)
                DeleteRenderScriptInstance(m_Instance);
            if (m_Script)
                DeleteRenderScript(m_Render, m_Script);
            for (HMaterial material : m_Materials)
                DeleteMaterial(m_Render, material);
            if (m_VertexBuffer)
                zvGraphics::DeleteVertexBuffer(m_VertexBuffer);
            if (m_Declaration)
                zvGraphics::DeleteVertexDeclaration(m_Declaration);
            // Checked after the instance and script are deleted, so that their deletion is covered
            // too, and while the Lua state still exists.
            EXPECT_EQ(m_Top, lua_gettop(L)) << "the Lua stack is unbalanced";
            EXPECT_EQ(RESULT_OK, DeleteRenderContext(m_Render, m_ScriptContext));
        }
        if (m_ScriptContext)
        {
            zvScript::Finalize(m_ScriptContext);
            zvScript::DeleteContext(m_ScriptContext);
        }
        GraphicsTest::TearDown();
    }

    // Loads the script and makes its instance; false when the script does not load.
    bool Load(const std::string& text, const char* filename = "/test.render_scriptc")
    {
        // Lives on the stack only for this call, so the script may not keep pointers into the
        // source once it has been created.
        Source source(filename, text);
        m_Script = NewRenderScript(m_Render, &source.m_Source);
        if (!m_Script)
            return false;
        m_Instance = NewRenderScriptInstance(m_Render, m_Script);
        return m_Instance != 0;
    }

    // Reads a global as text for comparison. Numbers are converted, so 16 gives "16"; nil gives
    // "nil"; other values without a text form give their type name, such as "boolean". The
    // conversion changes only the copy on the stack, and the text is copied into the string before
    // the pop, after which Lua may free it.
    std::string Global(const char* name)
    {
        lua_getglobal(L, name);
        const char* text = lua_tostring(L, -1);
        std::string value = text ? text : (lua_isnil(L, -1) ? "nil" : lua_typename(L, lua_type(L, -1)));
        lua_pop(L, 1);
        return value;
    }

    // Makes a material with one tag and registers it for deletion in TearDown. The view_proj
    // constant is of the view-projection type, so its value comes from the matrices the script
    // sets, while tint is a plain constant that holds the given colour until a draw supplies
    // another.
    HMaterial QuadMaterial(const char* tag, const Vector4& tint)
    {
        zvGraphicsTest::ShaderSource vs(QUAD_VS), fs(QUAD_FS);
        zvGraphics::HVertexProgram vp = zvGraphics::NewVertexProgram(m_Context, &vs.m_Shader);
        zvGraphics::HFragmentProgram fp = zvGraphics::NewFragmentProgram(m_Context, &fs.m_Shader);
        HMaterial material = NewMaterial(m_Render, vp, fp);
        // The programs are deleted as soon as the material is built from them, so there is nothing
        // but the material left to clean up.
        zvGraphics::DeleteVertexProgram(vp);
        zvGraphics::DeleteFragmentProgram(fp);
        SetMaterialProgramConstantType(material, zvHashString64("view_proj"), zvRenderRSF::MaterialDesc::CONSTANT_TYPE_VIEWPROJ);
        SetMaterialProgramConstant(material, zvHashString64("tint"), tint);
        zvhash_t tag_hash = zvHashString64(tag);
        SetMaterialTags(material, 1, &tag_hash);
        m_Materials.push_back(material);
        return material;
    }

    // Two quads, (8,8)-(24,24) tagged "tile" and (32,8)-(48,24) tagged "gui".
    void MakeQuads()
    {
        HMaterial tile = QuadMaterial("tile", Vector4(1, 0, 0, 1));
        HMaterial gui = QuadMaterial("gui", Vector4(0, 1, 0, 1));
        // Twelve x, y pairs, six for each quad as two triangles. The first quad takes vertices 0
        // to 5 and the second 6 to 11, which is what the vertex start of i * 6 below selects.
        const float v[] = { 8, 8, 24, 8, 8, 24, 24, 8, 24, 24, 8, 24, 32, 8, 48, 8, 32, 24, 48, 8, 48, 24, 32, 24 };
        m_VertexBuffer = zvGraphics::NewVertexBuffer(m_Context, sizeof(v), v, zvGraphics::BUFFER_USAGE_STATIC_DRAW);
        zvGraphics::VertexElement elements[] = { { "position", 0, 2, zvGraphics::TYPE_FLOAT, false } };
        m_Declaration = zvGraphics::NewVertexDeclaration(m_Context, elements, 1);
        HMaterial materials[2] = { tile, gui };
        for (uint32_t i = 0; i < 2; ++i)
        {
            RenderObject& ro = m_Objects[i];
            // Resets the whole object first, so that the fields not set below have their defaults.
            ro.Init();
            ro.m_Material = materials[i];
            ro.m_VertexBuffer = m_VertexBuffer;
            ro.m_VertexDeclaration = m_Declaration;
            ro.m_PrimitiveType = zvGraphics::PRIMITIVE_TRIANGLES;
            ro.m_VertexStart = i * 6;
            ro.m_VertexCount = 6;
        }
    }

    // One frame as the engine runs it; the pixels read back, bottom row first.
    std::vector<uint8_t> Frame(RenderScriptResult expect = RENDER_SCRIPT_RESULT_OK)
    {
        zvGraphics::BeginFrame(m_Context);
        RenderListBegin(m_Render);
        // Without MakeQuads the list stays empty, and the frame shows only clears.
        if (m_VertexBuffer)
        {
            HRenderListDispatch dispatch = RenderListMakeDispatch(m_Render, ObjectDispatch, 0);
            RenderListEntry* entries = RenderListAlloc(m_Render, 2);
            for (uint32_t i = 0; i < 2; ++i)
            {
                RenderListEntry& e = entries[i];
                // Allocated entries are not assumed to be zeroed, so fields that are not set below
                // get a known value.
                memset((void*)&e, 0, sizeof(e));
                e.m_MajorOrder = RENDER_ORDER_AFTER_WORLD;
                e.m_Order = i;
                // The two quads have different materials, so each gets its own batch key as well
                // as its own order.
                e.m_BatchKey = i;
                // The key stands for the material's tags and is what lets a predicate pick this
                // entry: 'tile' finds the first and 'gui' the second.
                e.m_TagListKey = GetMaterialTagListKey(m_Objects[i].m_Material);
                // Points at a member of the fixture, so the address is still good when
                // ObjectDispatch reads it back.
                e.m_UserData = (uint64_t)(uintptr_t)&m_Objects[i];
                e.m_Dispatch = dispatch;
            }
            RenderListSubmit(m_Render, entries, entries + 2);
        }
        EXPECT_EQ(RENDER_SCRIPT_RESULT_OK, DispatchRenderScriptInstance(m_Instance));
        RenderListEnd(m_Render);
        // The recorded commands have run by the time this returns, also when the script failed, so
        // the pixels can be read straight after.
        EXPECT_EQ(expect, UpdateRenderScriptInstance(m_Instance, 1.0f / 60.0f));
        std::vector<uint8_t> pixels = Read(WIDTH, HEIGHT);
        // Drops the objects that ObjectDispatch added, so that they do not pile up from one frame
        // to the next.
        ClearRenderObjects(m_Render);
        return pixels;
    }

    // Packs one pixel as 0xRRGGBBAA. For (8, 8) the offset is (8 * 64 + 8) * 4 = 2080, and the
    // bytes 255, 0, 0, 255 there give 0xff0000ff. Row 0 is the bottom one, which matches the
    // upward y axis of the projections used here. There is no range check: x must be below 64 and
    // y below 48.
    static uint32_t Pixel(const std::vector<uint8_t>& pixels, uint32_t x, uint32_t y)
    {
        const uint8_t* p = &pixels[(y * WIDTH + x) * 4];
        return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
    }

    // Paints the frame buffer without going through the render script. Tests use it to lay down a
    // colour which survives if the script's own clear does not run. Only the colour bit is given,
    // so the depth and stencil values have no effect.
    void ClearDevice(uint8_t r, uint8_t g, uint8_t b)
    {
        zvGraphics::SetViewport(m_Context, 0, 0, WIDTH, HEIGHT);
        zvGraphics::Clear(m_Context, zvGraphics::BUFFER_TYPE_COLOR_BIT, r, g, b, 255, 1.0f, 0);
    }

    // Queues a message for the render socket; it is delivered at the next dispatch. A descriptor
    // of 0 means the data is a serialised Lua table or empty, otherwise it is a message of that
    // type. The ASSERT returns only from this helper, so a caller carries on after a failed post.
    void Post(const char* id, const zvRSF::Descriptor* descriptor, const void* data, uint32_t size)
    {
        zvMessage::URL receiver;
        receiver.m_Socket = m_Render->m_Socket;
        ASSERT_EQ(zvMessage::RESULT_OK, zvMessage::Post(0, &receiver, zvHashString64(id), 0, (uintptr_t)descriptor, data,
                                                        size, 0));
    }

    zvScript::HContext             m_ScriptContext = 0;
    lua_State*                     L = 0;
    int                            m_Top = 0;
    HRenderContext                 m_Render = 0;
    HRenderScript                  m_Script = 0;
    HRenderScriptInstance          m_Instance = 0;
    std::vector<HMaterial>         m_Materials;
    // Render list entries hold pointers to these, so they live in the fixture and not in
    // MakeQuads.
    RenderObject                   m_Objects[2];
    zvGraphics::HVertexBuffer      m_VertexBuffer = 0;
    zvGraphics::HVertexDeclaration m_Declaration = 0;
};

static const uint32_t CLEAR_COLOR = 0x3f7fbfff; // (0.25, 0.5, 0.75, 1) packed by truncation
static const uint32_t RED = 0xff0000ff, GREEN = 0x00ff00ff, BLUE = 0x0000ffff;

TEST_F(RenderScriptTest, UpdateClearsSetsViewAndProjectionAndDrawsByPredicate)
{
    MakeQuads();
    // The predicates and the constant buffer are made once in init and kept in self. The field
    // with_gui is unset until the message arrives, so the first frame draws the tile quad alone
    // with a shift of 0.
    ASSERT_TRUE(Load(
        "function init(self)\n"
        "  self.tile = render.predicate({'tile'})\n"
        "  self.gui = render.predicate({hash('gui')})\n"
        "  self.blue = render.constant_buffer()\n"
        "  self.blue.tint = vmath.vector4(0, 0, 1, 1)\n"
        "  self.shift = 0\n"
        "end\n"
        "function update(self, dt)\n"
        "  render.set_viewport(0, 0, 64, 48)\n"
        "  render.clear({[render.BUFFER_COLOR_BIT] = vmath.vector4(0.25, 0.5, 0.75, 1), [render.BUFFER_DEPTH_BIT] = 1})\n"
        "  render.disable_state(render.STATE_DEPTH_TEST)\n"
        "  render.set_view(vmath.matrix4_translation(vmath.vector3(self.shift, 0, 0)))\n"
        "  render.set_projection(vmath.matrix4_orthographic(0, 64, 0, 48, -1, 1))\n"
        "  render.draw(self.tile)\n"
        "  if self.with_gui then render.draw(self.gui, self.blue) end\n"
        "end\n"
        "function on_message(self, message_id, message)\n"
        "  if message_id == hash('shift') then self.shift = message.x; self.with_gui = true end\n"
        "end\n"));
    EXPECT_EQ(RENDER_SCRIPT_RESULT_OK, InitRenderScriptInstance(m_Instance));

    std::vector<uint8_t> pixels = Frame();
    // Pixels on both sides of the quad's edges. It spans 8 to 24, so the pixel centres 8.5 to 23.5
    // are covered: (8, 8) and (23, 23) are red and x = 24 is background. (40, 16) lies inside the
    // gui quad.
    EXPECT_EQ(CLEAR_COLOR, Pixel(pixels, 2, 2));
    EXPECT_EQ(RED, Pixel(pixels, 8, 8));
    EXPECT_EQ(RED, Pixel(pixels, 23, 23));
    EXPECT_EQ(CLEAR_COLOR, Pixel(pixels, 24, 16));
    EXPECT_EQ(CLEAR_COLOR, Pixel(pixels, 40, 16)) << "the gui predicate is not drawn yet";

    // A message moves the view 20 pixels right and adds the gui pass with its constant buffer.
    char payload[64];
    // The message body is a Lua table {x = 20} serialised into the payload buffer; the returned
    // size is the number of bytes used, and only those are posted. The pop keeps the stack
    // balanced for the check in TearDown.
    lua_newtable(L);
    lua_pushnumber(L, 20);
    lua_setfield(L, -2, "x");
    uint32_t size = zvScript::CheckTable(L, payload, sizeof(payload), -1);
    lua_pop(L, 1);
    Post("shift", 0, payload, size);
    pixels = Frame();
    // With the shift of 20 the tile quad covers x from 28 to 44 and the gui quad 52 to 68, cut off
    // at the frame's edge of 64. The old corner (8, 8) is therefore background again, and (50, 30)
    // lies in the gap between the quads and above both.
    EXPECT_EQ(CLEAR_COLOR, Pixel(pixels, 8, 8));
    EXPECT_EQ(RED, Pixel(pixels, 28, 8));
    EXPECT_EQ(RED, Pixel(pixels, 43, 23));
    EXPECT_EQ(BLUE, Pixel(pixels, 52, 16)) << "the constant buffer replaces the material's tint";
    EXPECT_EQ(CLEAR_COLOR, Pixel(pixels, 50, 30));
}

// A predicate and a constant buffer made only for one draw are kept until the command has run, even
// when the collector runs in between (the sanitiser build catches a use after free).
TEST_F(RenderScriptTest, DrawKeepsItsPredicateAndConstantsAlive)
{
    MakeQuads();
    // After the draw the predicate has no Lua reference left, and cb = nil drops the last one to
    // the constant buffer, so only the recorded command can keep them. Lua finalises a userdata in
    // one collection and frees its memory in a later one, hence two calls.
    ASSERT_TRUE(Load(
        "function update(self)\n"
        "  render.set_viewport(0, 0, 64, 48)\n"
        "  render.clear({[render.BUFFER_COLOR_BIT] = vmath.vector4(0, 0, 0, 1)})\n"
        "  render.disable_state(render.STATE_DEPTH_TEST)\n"
        "  render.set_projection(vmath.matrix4_orthographic(0, 64, 0, 48, -1, 1))\n"
        "  local cb = render.constant_buffer()\n"
        "  cb.tint = vmath.vector4(0, 0, 1, 1)\n"
        "  render.draw(render.predicate({'tile'}), cb)\n"
        "  cb = nil\n"
        "  collectgarbage()\n"
        "  collectgarbage()\n"
        "end\n"));
    std::vector<uint8_t> pixels = Frame();
    // Blue needs both objects intact: the predicate to select the quad and the constants to
    // replace its red tint.
    EXPECT_EQ(BLUE, Pixel(pixels, 10, 10));
    // Afterwards they are free to go.
    lua_gc(L, LUA_GCCOLLECT, 0);
    // The second frame records fresh objects after the old ones were collected, which shows that
    // letting go of the first pair did not disturb the context.
    pixels = Frame();
    EXPECT_EQ(BLUE, Pixel(pixels, 10, 10));
}

// Each case is a piece of Lua and a text that its error must contain. All run in the same Lua
// state, so every case has to clean up after itself.
TEST_F(RenderScriptTest, ModuleErrors)
{
    // The limit depends on the driver, so the expected messages are built from it at run time.
    uint32_t max_size = zvGraphics::GetMaxTextureSize(m_Context);
    // A global, so that the case runner can delete a target left behind by a failing case.
    const std::string rt = "rt = render.render_target({[render.BUFFER_COLOR_BIT] = {format = render.FORMAT_RGBA, "
                           "width = 8, height = 8}, [render.BUFFER_DEPTH_BIT] = {format = render.FORMAT_DEPTH, "
                           "width = 8, height = 8}})\n";
    const std::string color = "[render.BUFFER_COLOR_BIT] = ";
    // The error is searched for as a substring, because Lua puts the chunk name and line in front
    // of the message.
    struct Case
    {
        std::string m_Code;
        std::string m_Error;
    };
    const Case cases[] = {
        { "render.enable_state(1)", "Invalid state: render.enable_state(1)." },
        { "render.disable_state(9)", "Invalid state: render.disable_state(9)." },
        { "render.set_render_target(1)", "Invalid render target supplied to render.set_render_target." },
        { "render.set_render_target({})", "Invalid render target supplied to render.set_render_target." },
        { "render.enable_render_target(nil)", "Invalid render target (nil) supplied to render.enable_render_target." },
        { "render.enable_texture(0, nil, render.BUFFER_COLOR_BIT)",
          "render.enable_texture(unit, render_target, buffer_type) called with illegal parameters." },
        { rt + "render.enable_texture(0, rt, render.BUFFER_DEPTH_BIT)",
          "Render target does not have a texture for the specified buffer type." },
        { "render.get_render_target_width(nil, 1)",
          "Expected render target as the first argument to render.get_render_target_width." },
        { rt + "render.get_render_target_height(rt, 3)", "Unknown buffer type supplied to render.get_render_target_height." },
        { "render.clear({[8] = 1})", "Unknown buffer type supplied to render.clear." },
        { "render.set_blend_func(1, 15)", "Invalid blend types: render.set_blend_func(self, 1, 15)" },
        { "render.set_color_mask(true, true, true, 1)", "Expected booleans but got boolean, boolean, boolean, number." },
        { "render.set_depth_mask(1)", "Expected boolean but got number." },
        { "render.set_depth_func(8)", "Invalid depth func: render.set_depth_func(self, 8)" },
        { "render.set_stencil_func(9, 0, 255)", "Invalid stencil func: render.set_stencil_func(self, 9)" },
        { "render.set_stencil_op(0, 8, 0)", "Invalid stencil ops: render.set_stencil_op(self, 0, 8, 0)" },
        { "render.set_cull_face(3)", "Invalid face types: render.set_cull_face(self, 3)" },
        { "render.draw()", "No render predicate specified." },
        { "render.draw(render.constant_buffer())",
          "Expected a render predicate (acquired from the render.predicate function)" },
        { "render.draw(render.predicate({'a'}), render.predicate({'b'}))",
          "Expected a constant buffer (acquired from a render.* function)" },
        { "render.predicate({{}})", "hash or string expected" },
        { "render.enable_material(nil)", "render.enable_material was supplied nil as material." },
        { "render.enable_material('missing')",
          "Could not find material 'missing' " + std::to_string((unsigned long long)zvHashString64("missing")) },
        { "local x = render.constant_buffer().tint", "Constant tint not set." },
        { "render.render_target({" + color + "{format = render.FORMAT_RGBA, width = 8}})",
          "Required parameter key not found: 'height'" },
        { "render.render_target({[render.BUFFER_DEPTH_BIT] = {format = render.FORMAT_RGBA, width = 8, height = 8}})",
          "The only valid format for depth buffers is FORMAT_DEPTH." },
        { "render.render_target({[render.BUFFER_STENCIL_BIT] = {format = render.FORMAT_DEPTH, width = 8, height = 8}})",
          "The only valid format for stencil buffers is FORMAT_STENCIL." },
        { "render.render_target({" + color + "{format = render.FORMAT_RGBA, width = 8, height = 8, size = 1}})",
          "Unknown key supplied to render.rendertarget: size. Available keys are: format, width, height, min_filter, "
          "mag_filter, u_wrap, v_wrap." },
        // 70000 narrowed to 16 bits would be 4464 and pass.
        { "render.render_target({" + color + "{format = render.FORMAT_RGBA, width = 70000, height = 8}})",
          "Render target (type BUFFER_TYPE_COLOR_BIT) of width 70000 and height 8 is greater than max supported "
          "texture size " + std::to_string(max_size) + " for this platform." },
        // Empty attachments would leave the frame buffer incomplete.
        { "render.render_target({" + color + "{format = render.FORMAT_RGBA, width = 0, height = 8}})",
          "Render target (type BUFFER_TYPE_COLOR_BIT) of width 0 and height 8 is empty: both must be at least 1." },
        { rt + "render.set_render_target_size(rt, 0, 0)",
          "Render target size 0 x 0 supplied to render.set_render_target_size is outside 1 to " +
              std::to_string(max_size) + "." },
        { rt + "render.set_render_target_size(rt, 8, " + std::to_string(max_size + 1) + ")",
          "Render target size 8 x " + std::to_string(max_size + 1) +
              " supplied to render.set_render_target_size is outside 1 to " + std::to_string(max_size) + "." },
        // A deleted render target is refused by every function that takes one.
        { rt + "render.delete_render_target(rt) render.enable_render_target(rt)",
          "Deleted render target supplied to render.enable_render_target." },
        { rt + "render.delete_render_target(rt) render.delete_render_target(rt)",
          "Deleted render target supplied to render.delete_render_target." },
        { rt + "render.delete_render_target(rt) render.set_render_target(rt)",
          "Deleted render target supplied to render.set_render_target." },
        { rt + "render.delete_render_target(rt) render.get_render_target_width(rt, render.BUFFER_COLOR_BIT)",
          "Deleted render target supplied to render.get_render_target_width." },
        { rt + "render.delete_render_target(rt) render.enable_texture(0, rt, render.BUFFER_COLOR_BIT)",
          "Deleted render target supplied to render.enable_texture." },
        { rt + "render.delete_render_target(rt) render.set_render_target_size(rt, 4, 4)",
          "Deleted render target supplied to render.set_render_target_size." },
    };
    for (const Case& c : cases)
    {
        // The case runs inside pcall, so update itself succeeds and the message ends up in a
        // global. A case that raises nothing yields 'no error', which matches none of the expected
        // texts. The clean-up uses pcall too, since deleting a target the case has already deleted
        // raises an error; rt = nil then keeps it from being seen by the next case.
        std::string script = "function update(self)\n"
                             "  local ok, err = pcall(function()\n" + c.m_Code + "\n  end)\n"
                             "  case_error = ok and 'no error' or tostring(err)\n"
                             "  if rt then pcall(render.delete_render_target, rt) rt = nil end\n"
                             "end\n";
        // A syntax error in a case makes the load fail here, so it cannot pass for an error raised
        // by the module.
        ASSERT_TRUE(Load(script)) << c.m_Code;
        EXPECT_EQ(RENDER_SCRIPT_RESULT_OK, UpdateRenderScriptInstance(m_Instance, 0.0f));
        std::string error = Global("case_error");
        EXPECT_NE(std::string::npos, error.find(c.m_Error)) << c.m_Code << "\n  gave: " << error;
        // The next Load overwrites both handles, so they are released here, instance first.
        // Setting them to 0 keeps TearDown from deleting them again if a later load fails.
        DeleteRenderScriptInstance(m_Instance);
        DeleteRenderScript(m_Render, m_Script);
        m_Instance = 0;
        m_Script = 0;
    }
}

TEST_F(RenderScriptTest, RenderTargetsWork)
{
    // The width is read before the resize to 32 x 4 and the height after it, so 16 and 4 show both
    // the creation size and the new size. The target is described once alive and once deleted, as
    // tostring must work on both.
    ASSERT_TRUE(Load(
        "function update(self)\n"
        "  local rt = render.render_target('rt', {[render.BUFFER_COLOR_BIT] = {format = render.FORMAT_RGBA,\n"
        "    width = 16, height = 8, min_filter = render.FILTER_NEAREST, u_wrap = render.WRAP_REPEAT}})\n"
        "  width = render.get_render_target_width(rt, render.BUFFER_COLOR_BIT)\n"
        "  render.set_render_target_size(rt, 32, 4)\n"
        "  height = render.get_render_target_height(rt, render.BUFFER_COLOR_BIT)\n"
        "  render.set_render_target(rt, {transient = {render.BUFFER_DEPTH_BIT}})\n"
        "  render.set_render_target(nil)\n"
        "  render.enable_render_target(rt)\n"
        "  render.disable_render_target()\n"
        "  render.enable_texture(0, rt, render.BUFFER_COLOR_BIT)\n"
        "  render.disable_texture(0)\n"
        "  described = tostring(rt)\n"
        "  render.delete_render_target(rt)\n"
        "  deleted = tostring(rt)\n"
        "end\n"));
    // The target is deleted in update after commands that name it were recorded: it stays until they
    // have run.
    EXPECT_EQ(RENDER_SCRIPT_RESULT_OK, UpdateRenderScriptInstance(m_Instance, 0.0f));
    EXPECT_EQ("16", Global("width"));
    EXPECT_EQ("4", Global("height"));
    // Position 0 means that the text starts with this prefix; the rest of it is not fixed.
    EXPECT_EQ(0u, Global("described").find("RenderTarget: "));
    EXPECT_NE(std::string::npos, Global("deleted").find("(deleted)"));
}

TEST_F(RenderScriptTest, TheCommandAfterAFullBufferIsRefused)
{
    // The 1024 depth mask calls fill the buffer exactly, so set_view is command 1025. It and the
    // clear are called through pcall, which lets update succeed and each error be looked at on its
    // own.
    ASSERT_TRUE(Load(
        "function update(self)\n"
        "  for i = 1, 1024 do render.set_depth_mask(true) end\n"
        "  local ok, err = pcall(render.set_view, vmath.matrix4())\n"
        "  view_error = tostring(err)\n"
        "  ok, err = pcall(render.clear, {[render.BUFFER_COLOR_BIT] = vmath.vector4(1, 0, 0, 1)})\n"
        "  clear_error = tostring(err)\n"
        "end\n"));
    // The script's clear would paint red, so blue left in the frame proves that it did not run.
    ClearDevice(0, 0, 255);
    std::vector<uint8_t> pixels = Frame();
    EXPECT_NE(std::string::npos, Global("view_error").find("Command buffer is full (1024)."));
    EXPECT_NE(std::string::npos, Global("clear_error").find("Command buffer is full (1024)."));
    EXPECT_EQ(BLUE, Pixel(pixels, 10, 10)) << "the refused clear must not run";
}

// Commands recorded in init and on_message are dropped at the next update without running, and the
// matrices they hold are freed (the leak checker of the sanitiser build watches).
TEST_F(RenderScriptTest, CommandsOutsideUpdateAreDropped)
{
    // Both callbacks record a red clear, while update records nothing. Red in the frame would
    // therefore mean that a command from outside update had run.
    ASSERT_TRUE(Load(
        "function init(self)\n"
        "  render.set_view(vmath.matrix4())\n"
        "  render.clear({[render.BUFFER_COLOR_BIT] = vmath.vector4(1, 0, 0, 1)})\n"
        "  self.value = 1\n"
        "end\n"
        "function on_message(self, message_id, message, sender)\n"
        "  render.set_projection(vmath.matrix4())\n"
        "  render.clear({[render.BUFFER_COLOR_BIT] = vmath.vector4(1, 0, 0, 1)})\n"
        "  resized = message_id == hash('window_resized') and message.width .. 'x' .. message.height\n"
        "end\n"
        "function update(self)\n"
        "  seen = self.value\n"
        "end\n"));
    EXPECT_EQ(RENDER_SCRIPT_RESULT_OK, InitRenderScriptInstance(m_Instance));
    // Posted with its descriptor, so on_message receives a table with the fields width and height.
    zvRenderRSF::WindowResized resized = { 640, 360 };
    Post("window_resized", zvRenderRSF::WindowResized::m_RSFDescriptor, &resized, sizeof(resized));
    // Done after init and right before the frame, so that a leftover clear running at the update
    // would cover the green.
    ClearDevice(0, 255, 0);
    std::vector<uint8_t> pixels = Frame();
    EXPECT_EQ(GREEN, Pixel(pixels, 10, 10));
    EXPECT_EQ("640x360", Global("resized"));
    EXPECT_EQ("1", Global("seen")) << "fields of self live in the instance's data table";
}

TEST_F(RenderScriptTest, AFailingUpdateStillRunsWhatItRecorded)
{
    // The error comes after the clear was recorded and is not caught, so the update reports
    // failure. Red over the blue background then shows that the commands before the error still
    // ran.
    ASSERT_TRUE(Load(
        "function update(self)\n"
        "  render.set_viewport(0, 0, 64, 48)\n"
        "  render.clear({[render.BUFFER_COLOR_BIT] = vmath.vector4(1, 0, 0, 1)})\n"
        "  error('late failure')\n"
        "end\n"));
    // Has to exist before the update, or the error would be logged unseen.
    LogCapture log;
    ClearDevice(0, 0, 255);
    std::vector<uint8_t> pixels = Frame(RENDER_SCRIPT_RESULT_FAILED);
    EXPECT_EQ(RED, Pixel(pixels, 10, 10));
    EXPECT_TRUE(log.Contains("late failure"));
}

TEST_F(RenderScriptTest, RenderSocketMessages)
{
    // No on_message: the messages are consumed and the dispatch succeeds.
    ASSERT_TRUE(Load("function update(self) end\n"));
    Post("anything", 0, 0, 0);
    EXPECT_EQ(RENDER_SCRIPT_RESULT_OK, DispatchRenderScriptInstance(m_Instance));
    // An empty socket shows that the message was taken off the queue and not left for the next
    // dispatch.
    EXPECT_FALSE(zvMessage::HasMessages(m_Render->m_Socket));

    // Text drawing without a system font fails the dispatch with a warning.
    struct
    {
        zvRenderRSF::DrawText m_Message;
        char                  m_Text[8];
    } draw_text;
    memset(&draw_text, 0, sizeof(draw_text));
    // In a posted message a string field holds the offset from the start of the message, not an
    // address. Here that is the offset of the text that follows.
    draw_text.m_Message.m_Text = (const char*)(uintptr_t)sizeof(zvRenderRSF::DrawText);
    strcpy(draw_text.m_Text, "hi");
    LogCapture log;
    Post("draw_text", zvRenderRSF::DrawText::m_RSFDescriptor, &draw_text, sizeof(draw_text));
    // Dispatched directly, because Frame expects the dispatch to succeed.
    EXPECT_EQ(RENDER_SCRIPT_RESULT_FAILED, DispatchRenderScriptInstance(m_Instance));
    EXPECT_TRUE(log.Contains("WARNING:RENDER: The text can not be rendered since the system font is not set."));

    // The instance answers as a script instance: its URL names the "@render" socket.
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_Instance->m_InstanceReference);
    zvScript::SetInstance(L);
    zvMessage::URL url;
    EXPECT_TRUE(zvScript::GetURL(L, &url));
    EXPECT_EQ(m_Render->m_Socket, url.m_Socket);
    EXPECT_TRUE(zvScript::IsInstanceValid(L));
    // Sets the current instance back to none, so that the state does not refer to one that
    // TearDown is about to delete.
    lua_pushnil(L);
    zvScript::SetInstance(L);
}

TEST_F(RenderScriptTest, LoadFailures)
{
    // A Lua source that must not load, and a part of the log line that has to say why.
    struct Case
    {
        const char* m_Source;
        const char* m_Log;
    };
    // In order: an entry point that is not a function, a syntax error, an error raised while the
    // chunk runs, and a render function called at the top level.
    const Case cases[] = {
        { "update = 1", "ERROR:RENDER: The global name 'update' in '/test.render_scriptc' must be a function." },
        { "function update(self", "ERROR:RENDER: Error running script: " },
        { "error('top level failure')", "top level failure" },
        // The chunk runs with the script current, not an instance.
        { "render.clear({})", "You can only access render.* functions and values from a render script instance" },
    };
    for (const Case& c : cases)
    {
        // A new capture for each case, so a line logged by an earlier case cannot satisfy this
        // one.
        LogCapture log;
        EXPECT_FALSE(Load(c.m_Source)) << c.m_Source;
        EXPECT_TRUE(log.Contains(c.m_Log)) << c.m_Source;
        m_Script = 0;
        // The globals of a failed load do not leak into the next script.
        EXPECT_EQ("nil", Global("update"));
    }
    // constant_buffer needs no instance.
    EXPECT_TRUE(Load("local cb = render.constant_buffer()\nfunction update(self) end\n"));
}

TEST_F(RenderScriptTest, MaterialsByName)
{
    HMaterial tile = QuadMaterial("tile", Vector4(1, 0, 0, 1));
    ASSERT_TRUE(Load("function update(self) render.enable_material('tile') render.disable_material() end\n"));
    // Nine names for the same material, enough to make the table grow: its capacity is then 16, so
    // it grows in steps and not by one. 'tile' is added after the growth as the tenth name.
    for (uint32_t i = 0; i < 9; ++i)
        AddRenderScriptInstanceMaterial(m_Instance, ("material" + std::to_string(i)).c_str(), tile);
    EXPECT_EQ(16u, m_Instance->m_Materials.Capacity());
    AddRenderScriptInstanceMaterial(m_Instance, "tile", tile);
    EXPECT_EQ(RENDER_SCRIPT_RESULT_OK, UpdateRenderScriptInstance(m_Instance, 0.0f));
    // The script enables and then disables the material, so the context must end up with none set.
    // The casts only make the handle comparable with 0.
    EXPECT_EQ(0, (int)(uintptr_t)m_Render->m_Material);
    // The same script now fails, as the name is looked up at each call. The error is not caught in
    // Lua, so it reaches both the result and the log.
    ClearRenderScriptInstanceMaterials(m_Instance);
    LogCapture log;
    EXPECT_EQ(RENDER_SCRIPT_RESULT_FAILED, UpdateRenderScriptInstance(m_Instance, 0.0f));
    EXPECT_TRUE(log.Contains("Could not find material 'tile'"));
}

// The render script as a resource: the factory loads it from disc, and after the file is edited one
// reload replaces its functions in place; the instance keeps its data and runs on_reload once.
namespace
{
    // Context shared by the resource callbacks below. The instance is filled in after the first
    // load, because it can only be made from the script that load returns; a reload needs it to be
    // set.
    struct ScriptType
    {
        HRenderContext        m_Render;
        HRenderScriptInstance m_Instance;
        uint32_t              m_Recreates;
    };

    // Parses the file's bytes into a Lua source message and builds the script from it. The message
    // is freed before the result is checked, so neither outcome leaks it, and the script must not
    // refer to it later.
    zvResource::Result CreateScript(const zvResource::ResourceCreateParams& params)
    {
        ScriptType* type = (ScriptType*)params.m_Context;
        void* message = 0;
        if (zvRSF::LoadMessage(params.m_Buffer, params.m_BufferSize, zvLuaRSF::LuaSource::m_RSFDescriptor, &message) !=
            zvRSF::RESULT_OK)
            return zvResource::RESULT_RSF_ERROR;
        HRenderScript script = NewRenderScript(type->m_Render, (zvLuaRSF::LuaSource*)message);
        zvRSF::FreeMessage(message);
        if (!script)
            return zvResource::RESULT_INVALID_DATA;
        params.m_Resource->m_Resource = script;
        return zvResource::RESULT_OK;
    }

    // Reloads into the existing script object, so handles held elsewhere, the instance's among
    // them, stay valid. A file that does not parse or load returns before the counter and the
    // instance are touched.
    zvResource::Result RecreateScript(const zvResource::ResourceRecreateParams& params)
    {
        ScriptType* type = (ScriptType*)params.m_Context;
        void* message = 0;
        if (zvRSF::LoadMessage(params.m_Buffer, params.m_BufferSize, zvLuaRSF::LuaSource::m_RSFDescriptor, &message) !=
            zvRSF::RESULT_OK)
            return zvResource::RESULT_RSF_ERROR;
        HRenderScript script = (HRenderScript)params.m_Resource->m_Resource;
        bool ok = ReloadRenderScript(type->m_Render, script, (zvLuaRSF::LuaSource*)message);
        zvRSF::FreeMessage(message);
        if (!ok)
            return zvResource::RESULT_INVALID_DATA;
        ++type->m_Recreates;
        // The instance is given the script again before on_reload runs, so that the callback is
        // the one from the new file.
        SetRenderScriptInstanceRenderScript(type->m_Instance, script);
        OnReloadRenderScriptInstance(type->m_Instance);
        return zvResource::RESULT_OK;
    }

    // Called by the factory when the resource goes away. The factory owns the script, so the tests
    // never delete it through m_Script.
    zvResource::Result DestroyScript(const zvResource::ResourceDestroyParams& params)
    {
        ScriptType* type = (ScriptType*)params.m_Context;
        DeleteRenderScript(type->m_Render, (HRenderScript)params.m_Resource->m_Resource);
        return zvResource::RESULT_OK;
    }
}

TEST_F(RenderScriptTest, AnEditOnDiscReloadsTheScriptOnce)
{
    // The fixtures hold serialised Lua source messages, as CreateScript expects, so they are
    // written to the temporary directory unchanged.
    std::string first = zvTest::ReadFile(std::string(ZV_RENDER_SCRIPT_FIXTURES) + "/script_first.bin");
    std::string second = zvTest::ReadFile(std::string(ZV_RENDER_SCRIPT_FIXTURES) + "/script_second.bin");
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    zvTest::TempDir dir;
    dir.Write("main.render_scriptc", first);

    zvResource::NewFactoryParams factory_params;
    // Asks for a factory that supports reloading, which ReloadResource below depends on.
    factory_params.m_Flags = zvResource::FACTORY_FLAG_RELOAD;
    zvResource::HFactory factory = zvResource::NewFactory(&factory_params, dir.Path().c_str());
    ASSERT_TRUE(factory != 0);
    // The factory keeps a pointer to this local, so it must outlive the factory, which is deleted
    // at the end of the test.
    ScriptType type = { m_Render, 0, 0 };
    ASSERT_EQ(zvResource::RESULT_OK, zvResource::RegisterType(factory, "render_scriptc", &type, 0, CreateScript, 0,
                                                              DestroyScript, RecreateScript));
    void* resource = 0;
    ASSERT_EQ(zvResource::RESULT_OK, zvResource::Get(factory, "/main.render_scriptc", &resource));
    HRenderScript script = (HRenderScript)resource;
    // Load is not used here: m_Script stays 0, since the script belongs to the factory and
    // TearDown would otherwise delete it a second time.
    m_Instance = NewRenderScriptInstance(m_Render, script);
    type.m_Instance = m_Instance;
    EXPECT_EQ(RENDER_SCRIPT_RESULT_OK, InitRenderScriptInstance(m_Instance));
    EXPECT_EQ(RENDER_SCRIPT_RESULT_OK, UpdateRenderScriptInstance(m_Instance, 0.0f));
    EXPECT_EQ("first", Global("version"));

    // Overwrites the file under the same name, so the reload finds the new text at the path the
    // resource was loaded from.
    dir.Write("main.render_scriptc", second);
    ASSERT_EQ(zvResource::RESULT_OK, zvResource::ReloadResource(factory, "/main.render_scriptc", 0));
    // Run after the explicit reload to show that the factory's own update does not reload the file
    // again: the count must still be 1.
    zvResource::UpdateFactory(factory);
    EXPECT_EQ(1u, type.m_Recreates);
    EXPECT_EQ("1", Global("reloads"));
    EXPECT_EQ(RENDER_SCRIPT_RESULT_OK, UpdateRenderScriptInstance(m_Instance, 0.0f));
    EXPECT_EQ("second", Global("version"));
    // Two updates have run, one on each side of the reload. A count of 2 means that the second
    // went on from the value left by the first.
    EXPECT_EQ("2", Global("frames")) << "the instance keeps its data across the reload";

    // The instance uses the script, so it goes first; the release then lets the factory destroy
    // the script, which needs the render context that TearDown deletes later.
    DeleteRenderScriptInstance(m_Instance);
    m_Instance = 0;
    zvResource::Release(factory, resource);
    zvResource::DeleteFactory(factory);
}
