// The render context and Draw on the recording device: program binds per material change, the context
// material, texture overrides, the stencil clear after a clear command, predicates, per-object and
// named constants, and the full object list.
#include "render/test/render_test_util.h"

using namespace zvRenderTest;

// Fixture for the tests on m_Context. Most of them add objects, empty the device's record, call
// Draw and then read back what the device recorded.
class RenderContextTest : public RenderTest
{
protected:
    // An ASSERT in a void helper returns from the helper only, so the calling test goes on after a
    // failed add. The test's unique_ptr keeps ownership and has to outlive the Draw calls.
    void Add(const std::unique_ptr<RenderObject>& ro) { ASSERT_EQ(RESULT_OK, AddToRender(m_Context, ro.get())); }

    // Collects one argument of each recorded call of that name, in call order, so a single vector
    // comparison checks both count and sequence. The index counts from 0, and its meaning depends
    // on the call: the texture is argument 2 of EnableTexture but argument 0 of SetTextureParams.
    std::vector<uint64_t> Args(const char* name, uint32_t arg)
    {
        std::vector<uint64_t> out;
        for (const Call& call : Device().Calls(name))
            out.push_back(call.U(arg));
        return out;
    }
};

TEST_F(RenderContextTest, OneProgramBindPerMaterialChange)
{
    HMaterial a = Material({ "a" }), b = Material({ "b" });
    // The second argument of Object is the vertex count. The zero-vertex object sits inside the
    // run of b, so the list has three material runs: a, b and a.
    std::unique_ptr<RenderObject> objects[] = { Object(a), Object(a), Object(b), Object(b, 0), Object(b), Object(a) };
    for (auto& ro : objects)
        Add(ro);
    // Empties the record, so that the counts below cover this Draw alone.
    Device().Clear();
    ASSERT_EQ(RESULT_OK, Draw(m_Context, 0, 0));

    // The second run of a binds its program again: the bind depends on the change from the
    // previous object, not on whether the program was used earlier in the list.
    std::vector<uint64_t> programs = { GetMaterialProgram(a), GetMaterialProgram(b), GetMaterialProgram(a) };
    EXPECT_EQ(programs, Args("EnableProgram", 1));
    // Five objects have vertices; each draw binds its declaration with its own buffer for the program.
    EXPECT_EQ(5u, Device().Count("Draw"));
    // objects[3] is left out because it has no vertices and so reaches neither the declaration
    // bind nor the draw.
    std::vector<uint64_t> buffers = { objects[0]->m_VertexBuffer, objects[1]->m_VertexBuffer, objects[2]->m_VertexBuffer,
                                      objects[4]->m_VertexBuffer, objects[5]->m_VertexBuffer };
    EXPECT_EQ(buffers, Args("EnableVertexDeclarationProgram", 2));
    std::vector<std::string> order = { "EnableVertexDeclarationProgram", "Draw", "DisableVertexDeclaration" };
    // Names returns just the listed calls, in recorded order. Five drawn objects with three calls
    // each give 15, and i % 3 checks that enable, draw and disable never interleave between
    // objects.
    std::vector<std::string> names = Device().Names(order);
    ASSERT_EQ(15u, names.size());
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(order[i % 3], names[i]);
}

TEST_F(RenderContextTest, IndexedObjectsDrawElements)
{
    HMaterial a = Material({ "a" });
    std::unique_ptr<RenderObject> ro = Object(a, 6);
    ro->m_IndexBuffer = 77;
    ro->m_IndexType = zvGraphics::TYPE_UNSIGNED_SHORT;
    // A start other than zero shows that the value reaches DrawElements unchanged, as argument 2.
    ro->m_VertexStart = 12;
    Add(ro);
    Device().Clear();
    ASSERT_EQ(RESULT_OK, Draw(m_Context, 0, 0));
    std::vector<Call> calls = Device().Calls("DrawElements");
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(zvGraphics::PRIMITIVE_TRIANGLES, calls[0].U(1));
    EXPECT_EQ(12u, calls[0].U(2));
    EXPECT_EQ(6u, calls[0].U(3));
    EXPECT_EQ(zvGraphics::TYPE_UNSIGNED_SHORT, calls[0].U(4));
    EXPECT_EQ(77u, calls[0].U(5));
    // An index buffer replaces the plain Draw call; the object must not be drawn both ways.
    EXPECT_EQ(0u, Device().Count("Draw"));
}

struct PredicateCase
{
    const char*              m_What;
    // Tells a null predicate from one without tags: the first draws everything that has vertices,
    // the second draws nothing. m_Tags is not read when this is set.
    bool                     m_NullPredicate;
    std::vector<const char*> m_Tags;
    uint32_t                 m_Draws;
};

TEST_F(RenderContextTest, Predicates)
{
    HMaterial tile = Material({ "tile", "world" }), gui = Material({ "gui" });
    // The third object matches the same predicates as the first but has no vertices, so a
    // predicate on "world" selects two objects and still gives one draw.
    std::unique_ptr<RenderObject> objects[] = { Object(tile), Object(gui), Object(tile, 0) };
    const PredicateCase cases[] = {
        { "no predicate: every object with vertices", true, {}, 2 },
        { "a predicate without tags: nothing", false, {}, 0 },
        { "one tag of two", false, { "world" }, 1 },
        { "both tags, added out of order", false, { "world", "tile" }, 1 },
        { "a tag no material has", false, { "tile", "nope" }, 0 },
    };
    for (const PredicateCase& c : cases)
    {
        SCOPED_TRACE(c.m_What);
        // Draw leaves the object list as it is, so it has to be emptied between cases. Otherwise
        // the third case would hold three copies of the objects and draw 3 instead of 1.
        m_Context->m_RenderObjects.SetSize(0);
        for (auto& ro : objects)
            Add(ro);
        Device().Clear();
        ASSERT_EQ(RESULT_OK, Draw(m_Context, c.m_NullPredicate ? 0 : MakePredicate(c.m_Tags), 0));
        EXPECT_EQ(c.m_Draws, Device().Count("Draw"));
    }
}

TEST_F(RenderContextTest, PredicateTagsStaySorted)
{
    HPredicate predicate = MakePredicate({});
    // Each tag is inserted at its sorted place, and a duplicate is kept: 9, 3, 5, 3 becomes 3, 3,
    // 5, 9. The order matters because tag matching walks both lists forward only.
    for (zvhash_t tag : { 9, 3, 5, 3 })
        ASSERT_EQ(RESULT_OK, AddPredicateTag(predicate, tag));
    std::vector<zvhash_t> tags(predicate->m_Tags, predicate->m_Tags + predicate->m_TagCount);
    EXPECT_EQ((std::vector<zvhash_t>{ 3, 3, 5, 9 }), tags);
    // Fills the remaining places. The ASSERT also ends the loop if an add fails, since the count
    // would then stop growing.
    for (zvhash_t tag = 100; predicate->m_TagCount < Predicate::MAX_TAG_COUNT; ++tag)
        ASSERT_EQ(RESULT_OK, AddPredicateTag(predicate, tag));
    // Tag 1 would sort to the very front, so a refused add that had already shifted the array
    // would show in m_Tags[0] below.
    EXPECT_EQ(RESULT_OUT_OF_RESOURCES, AddPredicateTag(predicate, 1));
    EXPECT_EQ(3u, predicate->m_Tags[0]);
    EXPECT_EQ(Predicate::MAX_TAG_COUNT, predicate->m_TagCount);
}

TEST_F(RenderContextTest, ContextMaterialReplacesObjectMaterials)
{
    HMaterial a = Material({ "a" }, { { "tint", ShaderDesc::SHADER_TYPE_VEC4 } });
    HMaterial b = Material({ "b" }, { { "tint", ShaderDesc::SHADER_TYPE_VEC4 }, { "only_b", ShaderDesc::SHADER_TYPE_VEC4 } });
    // "pad" pushes "tint" to location 1 in the override, while it is at 0 in a and b. A constant
    // sent to the location of the object's own material would thus land in the wrong place.
    HMaterial override_material = Material({}, { { "pad", ShaderDesc::SHADER_TYPE_VEC4 },
                                                 { "tint", ShaderDesc::SHADER_TYPE_VEC4 } });
    std::unique_ptr<RenderObject> ra = Object(a), rb = Object(b);
    // These are set while b is still the material in use, where "only_b" is at location 1. That is
    // the override's location for "tint", so the draw has to look constants up by name again and
    // not reuse the stored location.
    EnableRenderObjectConstant(rb.get(), zvHashString64("only_b"), Vector4(1, 2, 3, 4));
    EnableRenderObjectConstant(rb.get(), zvHashString64("tint"), Vector4(5, 6, 7, 8));
    Add(ra);
    Add(rb);
    // The material pointer travels as the command's first operand. The override stays in the
    // context until the disable command below.
    Command enable(COMMAND_TYPE_ENABLE_MATERIAL, (uintptr_t)override_material);
    ParseCommands(m_Context, &enable, 1);
    Device().Clear();
    ASSERT_EQ(RESULT_OK, Draw(m_Context, 0, 0));

    // The objects have different materials, yet there is one bind, because the material that
    // counts for both is the override.
    EXPECT_EQ((std::vector<uint64_t>{ GetMaterialProgram(override_material) }), Args("EnableProgram", 1));
    EXPECT_EQ((std::vector<uint64_t>(2, GetMaterialProgram(override_material))),
              Args("EnableVertexDeclarationProgram", 3));
    // Material constants of the override (pad, tint at 0 and 1) for each object, then b's object
    // constant "tint" at the override's location; "only_b" has no place in the override.
    std::vector<Call> constants = Device().Calls("SetConstantV4");
    // Two objects with two material constants each make four calls, and b's own "tint" is the
    // fifth. It comes last so that it replaces the material's value at location 1.
    ASSERT_EQ(5u, constants.size());
    EXPECT_EQ(1u, constants[4].U(1));
    EXPECT_EQ(5.0f, constants[4].m_Data[0]);

    Command disable(COMMAND_TYPE_DISABLE_MATERIAL);
    ParseCommands(m_Context, &disable, 1);
    Device().Clear();
    // The same two objects are drawn again without being added again, and each is back on its own
    // program.
    ASSERT_EQ(RESULT_OK, Draw(m_Context, 0, 0));
    EXPECT_EQ((std::vector<uint64_t>{ GetMaterialProgram(a), GetMaterialProgram(b) }), Args("EnableProgram", 1));
}

TEST_F(RenderContextTest, TextureOverridesAndSamplers)
{
    HMaterial a = Material({ "a" }, {}, { { "tex0", ShaderDesc::SHADER_TYPE_SAMPLER2D },
                                          { "tex1", ShaderDesc::SHADER_TYPE_SAMPLER2D } });
    // Only "tex1" gets sampler settings; "tex0" is left alone to show that its sampler is not
    // applied.
    SetMaterialSampler(a, zvHashString64("tex1"), 1, zvGraphics::TEXTURE_WRAP_REPEAT, zvGraphics::TEXTURE_WRAP_REPEAT,
                       zvGraphics::TEXTURE_FILTER_NEAREST, zvGraphics::TEXTURE_FILTER_NEAREST);
    // Plain numbers cast to handles, chosen to be easy to recognise among the recorded arguments.
    zvGraphics::HTexture t1 = (zvGraphics::HTexture)(uintptr_t)0x501, t2 = (zvGraphics::HTexture)(uintptr_t)0x502;
    zvGraphics::HTexture over = (zvGraphics::HTexture)(uintptr_t)0x600;
    std::unique_ptr<RenderObject> with = Object(a), without = Object(a);
    with->m_Textures[0] = t1;
    with->m_Textures[1] = t2;
    Add(with);
    Add(without);
    // The operands are the texture unit, 0, and the texture that takes its place on that unit.
    Command enable(COMMAND_TYPE_ENABLE_TEXTURE, 0, (uintptr_t)over);
    ParseCommands(m_Context, &enable, 1);
    Device().Clear();
    ASSERT_EQ(RESULT_OK, Draw(m_Context, 0, 0));

    // Unit 0 is the override for both objects; unit 1 only for the object that has a texture there.
    std::vector<uint64_t> units = Args("EnableTexture", 1), textures = Args("EnableTexture", 2);
    // The first object gives unit 0 with the override in place of t1, then unit 1 with t2. The
    // second has no textures of its own and gives unit 0 alone.
    EXPECT_EQ((std::vector<uint64_t>{ 0, 1, 0 }), units);
    EXPECT_EQ((std::vector<uint64_t>{ (uintptr_t)over, (uintptr_t)t2, (uintptr_t)over }), textures);
    // Each enabled texture is disabled again, in the same order, so none stays bound for a later
    // object.
    EXPECT_EQ(textures, Args("DisableTexture", 2));
    // Only the sampler of unit 1 was assigned a uniform: unit 0's stays unapplied.
    std::vector<Call> samplers = Device().Calls("SetSampler");
    // One call and not two, because the second object has no texture on unit 1.
    ASSERT_EQ(1u, samplers.size());
    EXPECT_EQ((uint64_t)GetMaterialConstantLocation(a, zvHashString64("tex1")), samplers[0].U(1));
    EXPECT_EQ(1u, samplers[0].U(2));
    std::vector<Call> params = Device().Calls("SetTextureParams");
    ASSERT_EQ(1u, params.size());
    EXPECT_EQ((uintptr_t)t2, params[0].U(0));
    EXPECT_EQ(zvGraphics::TEXTURE_FILTER_NEAREST, params[0].U(1));
    EXPECT_EQ(zvGraphics::TEXTURE_WRAP_REPEAT, params[0].U(3));
}

TEST_F(RenderContextTest, StencilClearIsSkippedOnceAfterAClearCommand)
{
    HMaterial a = Material({ "a" });
    std::unique_ptr<RenderObject> objects[] = { Object(a), Object(a), Object(a) };
    for (auto& ro : objects)
    {
        ro->m_SetStencilTest = 1;
        // Init has to come before the assignments, which would otherwise be overwritten. The 0xff
        // masks expected at the end are not set in this loop.
        ro->m_StencilTestParams.Init();
        ro->m_StencilTestParams.m_ClearBuffer = 1;
        ro->m_StencilTestParams.m_ColorBufferMask = 0x8 | 0x1; // red and alpha
        ro->m_StencilTestParams.m_Func = zvGraphics::COMPARE_FUNC_EQUAL;
        ro->m_StencilTestParams.m_Ref = 3;
        Add(ro);
    }
    // The stencil bit among the flags is what sets m_StencilBufferCleared. The later operands
    // carry the depth, 1.0, and the stencil value, 0.
    Command clear(COMMAND_TYPE_CLEAR, zvGraphics::BUFFER_TYPE_COLOR_BIT | zvGraphics::BUFFER_TYPE_STENCIL_BIT, 0,
                  CommandFloat(1.0f), 0);
    ParseCommands(m_Context, &clear, 1);
    EXPECT_TRUE(m_Context->m_StencilBufferCleared);
    // This empties the device's record and clears no buffer. Without it the "Clear" recorded for
    // the command would be counted among those made by Draw.
    Device().Clear();
    ASSERT_EQ(RESULT_OK, Draw(m_Context, 0, 0));

    // The first object skips the clear, the second clears, and the third clears again.
    std::vector<Call> clears = Device().Calls("Clear");
    // Three objects ask for a clear and one is skipped, since the flag is used up by the first
    // object. The clears touch the stencil buffer only, not colour or depth.
    ASSERT_EQ(2u, clears.size());
    EXPECT_EQ(zvGraphics::BUFFER_TYPE_STENCIL_BIT, clears[0].U(1));
    EXPECT_EQ(1.0, clears[0].F(6));
    std::vector<std::string> first = Device().Names({ "Clear", "Draw" });
    EXPECT_EQ((std::vector<std::string>{ "Draw", "Clear", "Draw", "Clear", "Draw" }), first);
    std::vector<Call> masks = Device().Calls("SetColorMask");
    ASSERT_EQ(3u, masks.size());
    // The mask 0x9 is 1001 in binary, read from the high bit down as red, green, blue and alpha.
    EXPECT_EQ((std::vector<uint64_t>{ 1, 0, 0, 1 }),
              (std::vector<uint64_t>{ masks[0].U(1), masks[0].U(2), masks[0].U(3), masks[0].U(4) }));
    std::vector<Call> funcs = Device().Calls("SetStencilFunc");
    ASSERT_EQ(3u, funcs.size());
    EXPECT_EQ(zvGraphics::COMPARE_FUNC_EQUAL, funcs[0].U(1));
    EXPECT_EQ(3u, funcs[0].U(2));
    EXPECT_EQ(0xffu, funcs[0].U(3));
    // Each clear writes the whole stencil mask first, then the object's own mask follows.
    EXPECT_EQ((std::vector<uint64_t>{ 0xff, 0xff, 0xff, 0xff, 0xff }), Args("SetStencilMask", 1));
}

TEST_F(RenderContextTest, ObjectConstants)
{
    std::vector<Uniform> uniforms;
    std::vector<std::string> names;
    // Seventeen names, one more than an object has constant slots.
    for (int i = 0; i < 17; ++i)
        names.push_back("c" + std::to_string(i));
    // The uniforms keep raw pointers into the strings, so all names must be in place first: a
    // push_back that reallocates the vector would move the strings and leave earlier pointers
    // dangling.
    for (const std::string& name : names)
        uniforms.push_back({ name.c_str(), ShaderDesc::SHADER_TYPE_VEC4 });
    HMaterial a = Material({ "a" }, uniforms);
    std::unique_ptr<RenderObject> ro = Object(a);

    EnableRenderObjectConstant(ro.get(), zvHashString64("missing"), Vector4(1.0f));
    EXPECT_EQ(-1, ro->m_Constants[0].m_Location) << "a name the program lacks changes nothing";
    // c0 to c15 fill slots 0 to 15 in order, so the slot index equals the number in the name from
    // here on.
    for (int i = 0; i < 16; ++i)
        EnableRenderObjectConstant(ro.get(), zvHashString64(names[i].c_str()), Vector4((float)i));
    // All slots are taken by now, and a name that already has one can still be changed.
    EnableRenderObjectConstant(ro.get(), zvHashString64("c3"), Vector4(33.0f));
    EXPECT_EQ(33.0f, ro->m_Constants[3].m_Value.x) << "the slot of the same name is reused";
    {
        LogCapture log;
        // The program does have c16, so the missing slot is the only reason for the refusal.
        EnableRenderObjectConstant(ro.get(), zvHashString64("c16"), Vector4(16.0f));
        EXPECT_TRUE(log.Contains("ERROR:RENDER: Out of per object constant slots, max 16, when setting constant"));
    }
    // A location of -1 marks a slot as free. Slot 5 is then the only free one, and c16 must land
    // there with both its name hash and its location replaced.
    DisableRenderObjectConstant(ro.get(), zvHashString64("c5"));
    EXPECT_EQ(-1, ro->m_Constants[5].m_Location);
    EnableRenderObjectConstant(ro.get(), zvHashString64("c16"), Vector4(16.0f));
    EXPECT_EQ(zvHashString64("c16"), ro->m_Constants[5].m_NameHash);
    EXPECT_EQ(GetMaterialConstantLocation(a, zvHashString64("c16")), ro->m_Constants[5].m_Location);
}

TEST_F(RenderContextTest, NamedConstantBuffers)
{
    HMaterial a = Material({ "a" }, { { "tint", ShaderDesc::SHADER_TYPE_VEC4 } });
    HNamedConstantBuffer buffer = NewNamedConstantBuffer();
    SetNamedConstant(buffer, "tint", Vector4(1.0f));
    // Setting a name again overwrites its value, so three calls leave two constants. The buffer
    // belongs to no material and also keeps names that no program has.
    SetNamedConstant(buffer, "tint", Vector4(2.0f));
    SetNamedConstant(buffer, "elsewhere", Vector4(3.0f));
    EXPECT_EQ(2u, buffer->m_Constants.Size());
    Vector4 value;
    ASSERT_TRUE(GetNamedConstant(buffer, "tint", value));
    EXPECT_EQ(2.0f, value.x);
    EXPECT_FALSE(GetNamedConstant(buffer, "nothing", value));

    std::unique_ptr<RenderObject> ro = Object(a);
    Add(ro);
    Device().Clear();
    ASSERT_EQ(RESULT_OK, Draw(m_Context, 0, buffer));
    // The material's own tint (0), then the buffer's; "elsewhere" has no location in the material.
    std::vector<Call> constants = Device().Calls("SetConstantV4");
    ASSERT_EQ(2u, constants.size());
    // The buffer's value follows the material's, so the later write wins.
    EXPECT_EQ(0.0f, constants[0].m_Data[0]);
    EXPECT_EQ(2.0f, constants[1].m_Data[0]);

    // Six more names bring the count from 2 to 8, which just fills the first allocation. The ninth
    // makes it grow to 16.
    for (int i = 0; i < 6; ++i)
        SetNamedConstant(buffer, ("n" + std::to_string(i)).c_str(), Vector4((float)i));
    EXPECT_EQ(8u, buffer->m_Constants.Capacity());
    SetNamedConstant(buffer, "ninth", Vector4(9.0f));
    EXPECT_EQ(16u, buffer->m_Constants.Capacity());
    EXPECT_EQ(9u, buffer->m_Constants.Size());
    // Looks up a value stored before the growth, to show that the entries survive it.
    ASSERT_TRUE(GetNamedConstant(buffer, "n3", value));
    EXPECT_EQ(3.0f, value.x);
    DeleteNamedConstantBuffer(buffer);
}

TEST_F(RenderContextTest, ViewProjection)
{
    Matrix4 view = Matrix4::translation(Vector3(1.0f, 2.0f, 3.0f));
    Matrix4 projection = Matrix4::scale(Vector3(2.0f, 2.0f, -1.0f));
    SetViewMatrix(m_Context, view);
    SetProjectionMatrix(m_Context, projection);
    // A point through the view, then the projection.
    Vector4 p = GetViewProjectionMatrix(m_Context) * Point3(1.0f, 1.0f, 1.0f);
    EXPECT_EQ(4.0f, p.x);
    EXPECT_EQ(6.0f, p.y);
    EXPECT_EQ(-4.0f, p.z);
    // A null context is answered with an error code before anything else is used.
    EXPECT_EQ(RESULT_INVALID_CONTEXT, Draw(0, 0, 0));
    EXPECT_EQ(RESULT_INVALID_CONTEXT, AddToRender(0, 0));
    EXPECT_EQ(RESULT_INVALID_CONTEXT, DeleteRenderContext(0, 0));
}

// Same fixture with room for just two objects, so that a test can fill the list at once.
class SmallContext : public RenderContextTest
{
protected:
    uint32_t MaxInstances() override { return 2; }
};

TEST_F(SmallContext, FullObjectListLogsOnce)
{
    HMaterial a = Material({ "a" });
    std::unique_ptr<RenderObject> ro = Object(a);
    // Captures from before the first add, so that the count at the end covers the whole test.
    LogCapture log;
    // The same object may be added repeatedly: each add takes a place of its own.
    EXPECT_EQ(RESULT_OK, AddToRender(m_Context, ro.get()));
    EXPECT_EQ(RESULT_OK, AddToRender(m_Context, ro.get()));
    EXPECT_EQ(RESULT_OUT_OF_RESOURCES, AddToRender(m_Context, ro.get()));
    EXPECT_EQ(RESULT_OUT_OF_RESOURCES, AddToRender(m_Context, ro.get()));
    // Clearing makes room for two objects again but does not re-arm the warning: three adds are
    // refused in this test and one warning is logged.
    ClearRenderObjects(m_Context);
    EXPECT_EQ(RESULT_OK, AddToRender(m_Context, ro.get()));
    EXPECT_EQ(RESULT_OK, AddToRender(m_Context, ro.get()));
    EXPECT_EQ(RESULT_OUT_OF_RESOURCES, AddToRender(m_Context, ro.get()));
    size_t warnings = 0;
    for (const std::string& line : log.Lines())
        warnings += line.find("WARNING:RENDER: Renderer is out of resources, some objects will not be rendered.") == 0;
    EXPECT_EQ(1u, warnings);
    // The list stays at its configured size; a refused add does not make it grow.
    EXPECT_EQ(2u, m_Context->m_RenderObjects.Capacity());
}
