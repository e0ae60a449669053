// Materials on the recording device: uniform reflection, constants and their elements, the engine
// matrices fed to each constant type (with the depth remap of SPIR-V), samplers and tag lists.
#include "render/test/render_test_util.h"

using namespace zvRenderTest;
typedef zvRenderRSF::MaterialDesc MaterialDesc;

class MaterialTest : public RenderTest
{
};

// Each uniform goes one of three ways by its type: vec4 and mat4 become constants, sampler2D
// becomes a sampler, and the float is dropped with a warning.
TEST_F(MaterialTest, ReflectsConstantsAndSamplers)
{
    // The capture must exist before the material, because the warning about alpha is logged while
    // the material is being created.
    LogCapture log;
    HMaterial m = Material({ "tile" }, { { "tint", ShaderDesc::SHADER_TYPE_VEC4 }, { "view_proj", ShaderDesc::SHADER_TYPE_MAT4 } },
                           { { "tex", ShaderDesc::SHADER_TYPE_SAMPLER2D }, { "alpha", ShaderDesc::SHADER_TYPE_FLOAT } });
    EXPECT_TRUE(log.Contains("WARNING:RENDER: Type for uniform alpha is not supported (6)"));

    ASSERT_EQ(2u, m->m_Constants.Size());
    const MaterialConstant& tint = m->m_Constants[0];
    EXPECT_EQ(zvHashString64("tint"), tint.m_Constant.m_NameHash);
    EXPECT_EQ(0, tint.m_Constant.m_Location);
    EXPECT_EQ(MaterialDesc::CONSTANT_TYPE_USER, tint.m_Constant.m_Type);
    const char* elements[] = { "tint.x", "tint.y", "tint.z", "tint.w" };
    // A vec4 constant also gets one hash per component, made from its name plus ".x" to ".w", so
    // that a single component can be looked up by name.
    for (int e = 0; e < 4; ++e)
        EXPECT_EQ(zvHashString64(elements[e]), tint.m_ElementIds[e]);
    const MaterialConstant& view_proj = m->m_Constants[1];
    EXPECT_EQ(zvHashString64("view_proj"), view_proj.m_Constant.m_NameHash);
    // A matrix has no named components, so its four ids are 0.
    for (int e = 0; e < 4; ++e)
        EXPECT_EQ(0u, view_proj.m_ElementIds[e]);

    ASSERT_EQ(1u, m->m_Samplers.Size());
    // A sampler found by reflection starts without a location, although the name table already has
    // 2 for "tex". SetMaterialSampler is what ties a name to a unit.
    EXPECT_EQ(-1, m->m_Samplers[0].m_Location);
    EXPECT_EQ(0u, m->m_Samplers[0].m_Unit);
    EXPECT_EQ(zvGraphics::TEXTURE_FILTER_LINEAR_MIPMAP_NEAREST, m->m_Samplers[0].m_MinFilter);
    // The three names are tint at 0, view_proj at 1 and tex at 2. The dropped alpha is not
    // entered, so looking it up gives -1 like an unknown name.
    EXPECT_EQ(3u, m->m_NameHashToLocation.Size());
    EXPECT_EQ(2, GetMaterialConstantLocation(m, zvHashString64("tex")));
    EXPECT_EQ(-1, GetMaterialConstantLocation(m, zvHashString64("alpha")));
    EXPECT_EQ(MaterialDesc::VERTEX_SPACE_LOCAL, GetMaterialVertexSpace(m));
}

TEST_F(MaterialTest, ConstantValuesAndInfo)
{
    // One name is a prefix of the other, so the lookup of "tint2.z" below has to end at the second
    // constant and not at "tint".
    HMaterial m = Material({}, { { "tint", ShaderDesc::SHADER_TYPE_VEC4 }, { "tint2", ShaderDesc::SHADER_TYPE_VEC4 } });
    SetMaterialProgramConstant(m, zvHashString64("tint"), Vector4(1, 2, 3, 4));
    float element = 0;
    // Elements are numbered 0 to 3 for x to w, so element 2 of (1, 2, 3, 4) is 3. Index 4 is the
    // first one refused.
    ASSERT_TRUE(GetMaterialProgramConstantElement(m, zvHashString64("tint"), 2, element));
    EXPECT_EQ(3.0f, element);
    EXPECT_FALSE(GetMaterialProgramConstantElement(m, zvHashString64("tint"), 4, element));
    Constant constant;
    ASSERT_TRUE(GetMaterialProgramConstant(m, zvHashString64("tint"), constant));
    EXPECT_EQ(4.0f, constant.m_Value.w);
    EXPECT_FALSE(GetMaterialProgramConstant(m, zvHashString64("none"), constant));

    // The outputs start at zero so that the checks can tell a pointer that was written from one
    // that was left alone.
    zvhash_t id = 0;
    zvhash_t* element_ids = 0;
    uint32_t index = 0;
    ASSERT_TRUE(GetMaterialProgramConstantInfo(m, zvHashString64("tint2.z"), &id, &element_ids, &index));
    EXPECT_EQ(zvHashString64("tint2"), id);
    EXPECT_EQ(2u, index);
    EXPECT_EQ(0, element_ids) << "the element pointer is left alone for an element";
    // The hash of a whole constant gives index ~0u and a pointer to its four element hashes; the
    // hash of an element gives its index instead.
    ASSERT_TRUE(GetMaterialProgramConstantInfo(m, zvHashString64("tint"), &id, &element_ids, &index));
    EXPECT_EQ(zvHashString64("tint"), id);
    EXPECT_EQ(~0u, index);
    ASSERT_TRUE(element_ids != 0);
    EXPECT_EQ(zvHashString64("tint.y"), element_ids[1]);
    EXPECT_FALSE(GetMaterialProgramConstantInfo(m, zvHashString64("tint.q"), &id, &element_ids, &index));
    // A failed lookup leaves ~0u here, the same value a whole constant gives, so callers have to
    // go by the return value to tell the two apart.
    EXPECT_EQ(~0u, index);
}

// One row pairs a constant type with a shader language and the matrix the device must receive. In
// column order the translation sits in elements 12 to 14, so a view translation of -5 in z is
// element 14.
struct MatrixCase
{
    MaterialDesc::ConstantType m_Type;
    ShaderDesc::Language       m_Language;
    float                      m_Expected[16]; // column by column
};

// World = scale 2, view = translation (0, 0, -5), projection = identity with z flipped; worked by
// hand, not by the code under test.
TEST_F(MaterialTest, ConstantTypesReceiveEngineMatrices)
{
    // View-projection works out as z' = -(z - 5) = -z + 5, hence -1 in element 10 and 5 in element
    // 14. The SPIR-V remap makes that 0.5(-z + 5) + 0.5 = -0.5z + 3. With the world scale of 2 it
    // is -2z + 5, remapped to -z + 3. For the normal matrix, the inverse of z' = 2z - 5 is 0.5z' +
    // 2.5, and the transpose moves the 2.5 from element 14 to element 11.
    const MatrixCase cases[] = {
        { MaterialDesc::CONSTANT_TYPE_WORLD, ShaderDesc::LANGUAGE_GLSL_SM140, { 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1 } },
        { MaterialDesc::CONSTANT_TYPE_TEXTURE, ShaderDesc::LANGUAGE_GLSL_SM140, { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5f, 0, 0, 1 } },
        { MaterialDesc::CONSTANT_TYPE_VIEW, ShaderDesc::LANGUAGE_GLSL_SM140, { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -5, 1 } },
        { MaterialDesc::CONSTANT_TYPE_PROJECTION, ShaderDesc::LANGUAGE_GLSL_SM140, { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1 } },
        { MaterialDesc::CONSTANT_TYPE_VIEWPROJ, ShaderDesc::LANGUAGE_GLSL_SM140, { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 5, 1 } },
        // z' = 0.5 z + 0.5 w
        { MaterialDesc::CONSTANT_TYPE_VIEWPROJ, ShaderDesc::LANGUAGE_SPIRV, { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -0.5f, 0, 0, 0, 3, 1 } },
        { MaterialDesc::CONSTANT_TYPE_PROJECTION, ShaderDesc::LANGUAGE_SPIRV, { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -0.5f, 0, 0, 0, 0.5f, 1 } },
        { MaterialDesc::CONSTANT_TYPE_WORLDVIEW, ShaderDesc::LANGUAGE_GLSL_SM140, { 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, -5, 1 } },
        { MaterialDesc::CONSTANT_TYPE_WORLDVIEWPROJ, ShaderDesc::LANGUAGE_GLSL_SM140, { 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, -2, 0, 0, 0, 5, 1 } },
        { MaterialDesc::CONSTANT_TYPE_WORLDVIEWPROJ, ShaderDesc::LANGUAGE_SPIRV, { 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, -1, 0, 0, 0, 3, 1 } },
        // The transpose of the inverse of view x world: scale 1/2 with the translation moved to row 3.
        { MaterialDesc::CONSTANT_TYPE_NORMAL, ShaderDesc::LANGUAGE_GLSL_SM140, { 0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.5f, 2.5f, 0, 0, 0, 1 } },
        // The SPIR-V remap touches only the three projecting types.
        { MaterialDesc::CONSTANT_TYPE_VIEW, ShaderDesc::LANGUAGE_SPIRV, { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -5, 1 } },
    };
    HMaterial m = Material({}, { { "m", ShaderDesc::SHADER_TYPE_MAT4 } });
    // The values make the order of multiplication visible: projection x view gives 5 in element
    // 14, while view x projection would give -5.
    SetViewMatrix(m_Context, Matrix4::translation(Vector3(0.0f, 0.0f, -5.0f)));
    SetProjectionMatrix(m_Context, Matrix4::scale(Vector3(1.0f, 1.0f, -1.0f)));
    std::unique_ptr<RenderObject> ro = Object(m);
    ro->m_WorldTransform = Matrix4::scale(Vector3(2.0f));
    ro->m_TextureTransform = Matrix4::translation(Vector3(0.5f, 0.0f, 0.0f));
    for (const MatrixCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "type " << c.m_Type << " language " << c.m_Language);
        // The language belongs to the device, so the same material serves GLSL and SPIR-V rows. It
        // has to be set before the constants are applied.
        Device().m_Language = c.m_Language;
        SetMaterialProgramConstantType(m, zvHashString64("m"), c.m_Type);
        // Calls recorded for earlier rows are dropped, otherwise the check for exactly one
        // SetConstantM4 would fail from the second row on.
        Device().Clear();
        ApplyMaterialConstants(m_Context, m, ro.get());
        std::vector<Call> calls = Device().Calls("SetConstantM4");
        ASSERT_EQ(1u, calls.size());
        // "m" is the only uniform of the program, so its location is 0.
        EXPECT_EQ(0u, calls[0].U(1));
        for (int i = 0; i < 16; ++i)
            EXPECT_FLOAT_EQ(c.m_Expected[i], calls[0].m_Data[i]) << "element " << i;
    }
}

TEST_F(MaterialTest, SamplerSettings)
{
    HMaterial m = Material({}, {}, { { "a", ShaderDesc::SHADER_TYPE_SAMPLER2D }, { "b", ShaderDesc::SHADER_TYPE_SAMPLER_CUBE } });
    // A made-up handle is enough, since the test looks only at the calls the device records.
    zvGraphics::HTexture texture = (zvGraphics::HTexture)(uintptr_t)0x99;
    // Refused: a unit past the samplers, the zero hash, a name the program lacks.
    SetMaterialSampler(m, zvHashString64("a"), 2, zvGraphics::TEXTURE_WRAP_REPEAT, zvGraphics::TEXTURE_WRAP_REPEAT,
                       zvGraphics::TEXTURE_FILTER_NEAREST, zvGraphics::TEXTURE_FILTER_NEAREST);
    SetMaterialSampler(m, 0, 0, zvGraphics::TEXTURE_WRAP_REPEAT, zvGraphics::TEXTURE_WRAP_REPEAT,
                       zvGraphics::TEXTURE_FILTER_NEAREST, zvGraphics::TEXTURE_FILTER_NEAREST);
    SetMaterialSampler(m, zvHashString64("c"), 0, zvGraphics::TEXTURE_WRAP_REPEAT, zvGraphics::TEXTURE_WRAP_REPEAT,
                       zvGraphics::TEXTURE_FILTER_NEAREST, zvGraphics::TEXTURE_FILTER_NEAREST);
    // Units 0 and 1 exist but still have no location after the refused settings, and unit 2 lies
    // past the two samplers. None of them may bind anything.
    for (uint32_t unit = 0; unit < 3; ++unit)
        ApplyMaterialSampler(m_Context, m, unit, texture);
    EXPECT_EQ(0u, Device().Count("SetSampler"));

    // Unit 1 takes "a" with default filters: the unit is assigned, the texture keeps its filters.
    SetMaterialSampler(m, zvHashString64("a"), 1, zvGraphics::TEXTURE_WRAP_REPEAT, zvGraphics::TEXTURE_WRAP_REPEAT,
                       zvGraphics::TEXTURE_FILTER_DEFAULT, zvGraphics::TEXTURE_FILTER_LINEAR);
    Device().Clear();
    ApplyMaterialSampler(m_Context, m, 1, texture);
    std::vector<Call> samplers = Device().Calls("SetSampler");
    ASSERT_EQ(1u, samplers.size());
    // The location comes from the name and the unit from the caller: "a" has location 0 but is
    // bound to unit 1, where reflection had first put "b".
    EXPECT_EQ(0u, samplers[0].U(1));
    EXPECT_EQ(1u, samplers[0].U(2));
    // One of the two filters is a real one, LINEAR, and even so no texture parameters are set.
    EXPECT_EQ(0u, Device().Count("SetTextureParams"));
}

TEST_F(MaterialTest, TagLists)
{
    zvhash_t tile = zvHashString64("tile");
    uint32_t key = RegisterMaterialTagList(m_Context, 1, &tile);
    // The key is a 32-bit hash over the tag hashes as bytes, here one tag of 8 bytes. Registering
    // the same list again finds the existing entry, so the table still holds one.
    EXPECT_EQ(zvHashBuffer32(&tile, 8), key);
    EXPECT_EQ(key, RegisterMaterialTagList(m_Context, 1, &tile));
    EXPECT_EQ(1u, m_Context->m_MaterialTagLists.Size());
    MaterialTagList list;
    GetMaterialTagList(m_Context, key, list);
    ASSERT_EQ(1u, list.m_Count);
    EXPECT_EQ(tile, list.m_Tags[0]);

    HMaterial untagged = Material({});
    // A material without tags still has a list: the empty one, whose key is the hash of zero
    // bytes. It takes an entry of its own in the table.
    EXPECT_EQ(zvHashBuffer32(0, 0), GetMaterialTagListKey(untagged));
    GetMaterialTagList(m_Context, GetMaterialTagListKey(untagged), list);
    EXPECT_EQ(0u, list.m_Count);
    HMaterial tagged = Material({ "tile" });
    EXPECT_EQ(key, GetMaterialTagListKey(tagged));
    // Clearing resets only the material's key. The list stays registered in the context, as the
    // count of 11 below includes it.
    ClearMaterialTags(tagged);
    EXPECT_EQ(0u, GetMaterialTagListKey(tagged));

    // Nine distinct lists grow the table past its first 8 entries.
    for (zvhash_t t = 1; t <= 9; ++t)
        RegisterMaterialTagList(m_Context, 1, &t);
    // The entries are "tile", the empty list and the nine single-tag lists: 1 + 1 + 9 = 11. The
    // capacity went from 8 to 16 to hold them.
    EXPECT_EQ(11u, m_Context->m_MaterialTagLists.Size());
    EXPECT_EQ(16u, m_Context->m_MaterialTagLists.Capacity());

    LogCapture log;
    // An unknown key is not fatal: the caller gets an empty list and an error is logged with the
    // key padded to eight hex digits.
    GetMaterialTagList(m_Context, 0x1234, list);
    EXPECT_EQ(0u, list.m_Count);
    EXPECT_TRUE(log.Contains("ERROR:RENDER: Failed to get material tag list with hash 0x00001234"));
}

TEST_F(MaterialTest, UserDataAndDeletion)
{
    HMaterial m = Material({});
    // The value needs all 64 bits, so a setter or getter that cut it to 32 would be caught.
    SetMaterialUserData1(m, 0x1122334455667788ull);
    SetMaterialUserData2(m, 7);
    EXPECT_EQ(0x1122334455667788ull, GetMaterialUserData1(m));
    EXPECT_EQ(7u, GetMaterialUserData2(m));
    SetMaterialVertexSpace(m, MaterialDesc::VERTEX_SPACE_WORLD);
    EXPECT_EQ(MaterialDesc::VERTEX_SPACE_WORLD, GetMaterialVertexSpace(m));
    EXPECT_EQ(m_Context, GetMaterialRenderContext(m));
    // The handles are read while the material still exists; m must not be used after
    // DeleteMaterial.
    zvGraphics::HProgram program = GetMaterialProgram(m);
    zvGraphics::HVertexProgram vp = GetMaterialVertexProgram(m);
    Device().Clear();
    DeleteMaterial(m_Context, m);
    // The deleted handle must leave the fixture's list too. Clearing the whole list will do
    // because m is the only material of this test.
    m_Materials.clear();
    // The linked program goes with the material; the shaders stay with their owner.
    std::vector<Call> deletes = Device().Calls("DeleteProgram");
    ASSERT_EQ(1u, deletes.size());
    EXPECT_EQ(program, deletes[0].U(1));
    EXPECT_EQ(0u, Device().Count("DeleteVertexProgram"));
    // There was a vertex program that could have been deleted, so the count of zero above means
    // something.
    EXPECT_NE(0u, vp);
}
