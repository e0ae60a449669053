// Program and material resources on a real OpenGL context under Xvfb, from GLSL and material text built
// at build time: creation, refusals, and reloads that must leave the live material intact.
#include <stdio.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "gamesys/gamesys.h"
#include "gamesys/test/graphics_content_test.h"
#include "graphics/graphics.h"
#include "render/render.h"
#include "resource/resource.h"
#include "zvsdk/zvlib/log.h"

namespace
{
    // Scoped hook on the log: the constructor passes `this` as the callback's user pointer, so the
    // object must stay where it was built. The destructor clears the callback instead of putting
    // back an earlier one, so captures cannot be nested: after an inner one ends, the outer one
    // hears nothing more.
    struct LogCapture
    {
        LogCapture() { zvSetCustomLogCallback(Callback, this); }
        ~LogCapture() { zvSetCustomLogCallback(0, 0); }
        static void Callback(void* user, const char* line) { ((LogCapture*)user)->m_Lines += line; }
        std::string m_Lines;
    };

    class Materials : public zvTest::GraphicsContentTest
    {
    protected:
        void SetUp() override { SetUpContent(ZV_MATERIAL_CONTENT, "materials"); }

        // Replaces the file of `target` with the built file `source` and reloads it.
        zvResource::Result Reload(const char* target, const char* source)
        {
            // The qualified name is needed: this two-string overload hides the base class's
            // Reload, which takes the file's bytes. Both arguments are bare file names, while
            // zvResource::Get wants the full "/materials/..." path.
            return GraphicsContentTest::Reload(target, Built(source));
        }
    };
}

TEST_F(Materials, CreateFromDescription)
{
    void* resource = 0;
    ASSERT_EQ(zvResource::RESULT_OK, zvResource::Get(m_Factory, "/materials/solid.materialc", &resource));
    zvRender::HMaterial material = (zvRender::HMaterial)resource;
    // The material carries the path hashes of its two programs as user data, the .vpc in the first
    // slot and the .fpc in the second.
    EXPECT_EQ(zvHashString64("/materials/solid.vpc"), zvRender::GetMaterialUserData1(material));
    EXPECT_EQ(zvHashString64("/materials/solid.fpc"), zvRender::GetMaterialUserData2(material));
    zvRender::Constant tint;
    ASSERT_TRUE(zvRender::GetMaterialProgramConstant(material, zvHashString64("tint"), tint));
    EXPECT_FLOAT_EQ(0.5f, tint.m_Value.getX());
    EXPECT_FLOAT_EQ(0.25f, tint.m_Value.getY());
    // The programs are held once each by the material.
    EXPECT_EQ(1u, RefCount("/materials/solid.vpc"));
    EXPECT_EQ(1u, RefCount("/materials/solid.fpc"));
    // This was the one reference to the material, so destroying it must also give up its programs:
    // the count of solid.vpc goes from 1 to 0.
    zvResource::Release(m_Factory, resource);
    EXPECT_EQ(0u, RefCount("/materials/solid.vpc"));
}

TEST_F(Materials, RefusedDescriptionsLeaveNothingBehind)
{
    void* resource = 0;
    EXPECT_EQ(zvResource::RESULT_FORMAT_ERROR, zvResource::Get(m_Factory, "/materials/unnamed.materialc", &resource));
    EXPECT_EQ(zvResource::RESULT_RESOURCE_NOT_FOUND,
              zvResource::Get(m_Factory, "/materials/missing_program.materialc", &resource));
    // Checked after both refusals, so a reference to solid.vpc kept by either failed load would
    // show up here.
    EXPECT_EQ(0u, RefCount("/materials/solid.vpc"));
    // A program that does not compile.
    EXPECT_EQ(zvResource::RESULT_FORMAT_ERROR, zvResource::Get(m_Factory, "/materials/broken.vpc", &resource));
}

TEST_F(Materials, ReloadKeepsTheMaterial)
{
    void* resource = 0;
    ASSERT_EQ(zvResource::RESULT_OK, zvResource::Get(m_Factory, "/materials/solid.materialc", &resource));
    // The handle is fetched once and used after every reload below, which works because a reload
    // changes the material in place instead of making a new one.
    zvRender::HMaterial material = (zvRender::HMaterial)resource;

    // A new constant value reaches the same material.
    ASSERT_EQ(zvResource::RESULT_OK, Reload("solid.materialc", "retinted.materialc"));
    zvRender::Constant tint;
    ASSERT_TRUE(zvRender::GetMaterialProgramConstant(material, zvHashString64("tint"), tint));
    // The description first loaded gives x as 0.5, so 0.75 can come only from the reloaded file.
    EXPECT_FLOAT_EQ(0.75f, tint.m_Value.getX());
    // Still 1: a reload that took the program again without giving back its earlier reference
    // would show 2.
    EXPECT_EQ(1u, RefCount("/materials/solid.vpc"));

    // Other programs cannot be linked into a live material: the reload is refused and nothing changes,
    // neither the material nor any reference.
    {
        LogCapture log;
        EXPECT_NE(zvResource::RESULT_OK, Reload("solid.materialc", "other_program.materialc"));
        EXPECT_NE(std::string::npos, log.m_Lines.find("names other programs")) << log.m_Lines;
    }
    EXPECT_EQ(1u, RefCount("/materials/solid.vpc"));
    // A count of 0 means that the refused reload holds no reference to the program it named.
    EXPECT_EQ(0u, RefCount("/materials/other.vpc"));
    // Read again after the refusal: 0.75 from the last good reload must survive, so a refused
    // description may not be applied in part.
    ASSERT_TRUE(zvRender::GetMaterialProgramConstant(material, zvHashString64("tint"), tint));
    EXPECT_FLOAT_EQ(0.75f, tint.m_Value.getX());

    // A program that no longer compiles keeps its old code; the material's program stays linked.
    zvGraphics::HVertexProgram vp = zvRender::GetMaterialVertexProgram(material);
    // This also leaves the broken text in the target file, so solid.vpc stays bad on disk until
    // the next reload writes the good one back.
    EXPECT_NE(zvResource::RESULT_OK, Reload("solid.vpc", "broken.vpc"));
    EXPECT_EQ(vp, zvRender::GetMaterialVertexProgram(material));
    // A good program reload relinks without a warning.
    {
        LogCapture log;
        // The same name twice is not a no-op: it copies the built solid.vpc over the broken file
        // and then reloads it.
        EXPECT_EQ(zvResource::RESULT_OK, Reload("solid.vpc", "solid.vpc"));
        // Here npos is the expected result, meaning the warning is absent; the earlier log check
        // expects its text to be present.
        EXPECT_EQ(std::string::npos, log.m_Lines.find("Reloading the material failed")) << log.m_Lines;
    }
    zvResource::Release(m_Factory, resource);
}

// ---- the helpers drawing components share, over the same material ----

#include "gamesys/components/comp_private.h"

namespace
{
    // The least a drawing component needs for overrides: its own constants and the material they
    // start from. A pointer to it travels as the `user` argument of the two callbacks below.
    struct Component
    {
        zvGameSystem::CompRenderConstants m_Constants;
        zvRender::HMaterial               m_Material;
    };

    bool GetOverride(void* user, zvhash_t name_hash, zvRender::Constant** out)
    {
        return zvGameSystem::GetRenderConstant(&((Component*)user)->m_Constants, name_hash, out);
    }

    // `element` selects one component of the constant, and null means the whole vector. The
    // callback returns nothing, so running out of slots shows up in the log and not in a result.
    void SetOverride(void* user, zvhash_t name_hash, uint32_t* element, const zvGameObject::PropertyVar& var)
    {
        Component* c = (Component*)user;
        zvGameSystem::SetRenderConstant(&c->m_Constants, c->m_Material, name_hash, element, var);
    }
}

TEST_F(Materials, ConstantOverridesStartFromTheMaterial)
{
    void* resource = 0;
    ASSERT_EQ(zvResource::RESULT_OK, zvResource::Get(m_Factory, "/materials/solid.materialc", &resource));
    Component c;
    // The component borrows the handle without a reference of its own, so `resource` must not be
    // released until the last use of `c`.
    c.m_Material = (zvRender::HMaterial)resource;

    // Only x of "tint" is written: the override keeps the material's y, z and w.
    EXPECT_EQ(zvGameObject::PROPERTY_RESULT_OK, zvGameSystem::SetMaterialConstant(c.m_Material, zvHashString64("tint.x"),
                                                                                  zvGameObject::PropertyVar(2.0f), SetOverride, &c));
    zvGameObject::PropertyDesc desc;
    EXPECT_EQ(zvGameObject::PROPERTY_RESULT_OK,
              zvGameSystem::GetMaterialConstant(c.m_Material, zvHashString64("tint"), desc, false, GetOverride, &c));
    EXPECT_FLOAT_EQ(2.0f, desc.m_Variant.m_V4[0]);
    // The material's tint starts with 0.5, 0.25; after writing 2 to x the override reads 2, 0.25.
    // A new override that began at zero would give 0 here.
    EXPECT_FLOAT_EQ(0.25f, desc.m_Variant.m_V4[1]);
    EXPECT_EQ(0, desc.m_ValuePtr);
    // A whole constant needs a vector; an element needs a number; unknown names are not found.
    EXPECT_EQ(zvGameObject::PROPERTY_RESULT_TYPE_MISMATCH,
              zvGameSystem::SetMaterialConstant(c.m_Material, zvHashString64("tint"), zvGameObject::PropertyVar(1.0f),
                                                SetOverride, &c));
    EXPECT_EQ(zvGameObject::PROPERTY_RESULT_NOT_FOUND,
              zvGameSystem::SetMaterialConstant(c.m_Material, zvHashString64("nothing"),
                                                zvGameObject::PropertyVar(1.0f), SetOverride, &c));

    // The key changes only when a value does.
    HashState32 state;
    zvHashInit32(&state, false);
    // Rehashing sets the values that AreRenderConstantsUpdated compares against, so it has to come
    // before the two checks. The finished hash itself is not needed.
    zvGameSystem::ReHashRenderConstants(&c.m_Constants, &state);
    zvHashFinal32(&state);
    EXPECT_FALSE(zvGameSystem::AreRenderConstantsUpdated(&c.m_Constants));
    // Slot 0 is "tint", the first override made. Its value is changed directly, past the setter,
    // so the update must be detected from the value itself.
    c.m_Constants.m_RenderConstants[0].m_Value.setY(9.0f);
    EXPECT_TRUE(zvGameSystem::AreRenderConstantsUpdated(&c.m_Constants));

    // Sixteen overrides at most; clearing moves the last into the freed slot.
    for (uint32_t i = 1; i < zvGameSystem::MAX_COMP_RENDER_CONSTANTS; ++i)
        zvGameSystem::SetRenderConstant(&c.m_Constants, c.m_Material, 1000 + i, 0,
                                        zvGameObject::PropertyVar(zvVectormath::Vector4((float)i)));
    // "tint" holds slot 0 and the loop adds names 1001 to 1015 in slots 1 to 15, which makes 16.
    // The two refused calls above therefore took no slot.
    EXPECT_EQ(16u, c.m_Constants.m_ConstantCount);
    {
        LogCapture log;
        // 5000 is a new name, so it would need a seventeenth slot; it is logged and dropped, and
        // the count stays at 16.
        zvGameSystem::SetRenderConstant(&c.m_Constants, c.m_Material, 5000, 0, zvGameObject::PropertyVar(zvVectormath::Vector4(1.0f)));
        EXPECT_NE(std::string::npos, log.m_Lines.find("Out of component constants (16)")) << log.m_Lines;
    }
    EXPECT_EQ(16u, c.m_Constants.m_ConstantCount);
    EXPECT_TRUE(zvGameSystem::ClearRenderConstant(&c.m_Constants, zvHashString64("tint")));
    // The last slot held 1000 + 15 = 1015, which now sits in slot 0. Clearing therefore changes
    // the order, and a slot index must not be kept across it.
    EXPECT_EQ(1015u, c.m_Constants.m_RenderConstants[0].m_NameHash);
    EXPECT_FALSE(zvGameSystem::ClearRenderConstant(&c.m_Constants, zvHashString64("tint")));
    zvResource::Release(m_Factory, resource);
}

TEST_F(Materials, VectorAndResourceProperties)
{
    // The hash of the whole property comes first, then one for each axis, then the read-only flag.
    // The hash passed to GetProperty or SetProperty decides whether a vector or a single number is
    // meant.
    zvGameSystem::PropVector3 scale = {zvHashString64("scale"), zvHashString64("scale.x"), zvHashString64("scale.y"),
                                       zvHashString64("scale.z"), false};
    zvVectormath::Vector3 v(1.0f, 2.0f, 3.0f);
    zvGameObject::PropertyDesc desc;
    EXPECT_EQ(zvGameObject::PROPERTY_RESULT_OK, zvGameSystem::GetProperty(desc, scale.m_Y, v, scale));
    EXPECT_DOUBLE_EQ(2.0, desc.m_Variant.m_Number);
    EXPECT_EQ(zvGameObject::PROPERTY_RESULT_TYPE_MISMATCH,
              zvGameSystem::SetProperty(scale.m_X, zvGameObject::PropertyVar(v), v, scale));
    EXPECT_EQ(zvGameObject::PROPERTY_RESULT_OK, zvGameSystem::SetProperty(scale.m_Z, zvGameObject::PropertyVar(7.0f), v, scale));
    EXPECT_FLOAT_EQ(7.0f, v.getZ());
    zvGameSystem::PropVector3 size = scale;
    // The value set below has the right type, so the read-only flag is what causes the refusal.
    size.m_ReadOnly = true;
    EXPECT_EQ(zvGameObject::PROPERTY_RESULT_UNSUPPORTED_OPERATION,
              zvGameSystem::SetProperty(size.m_Vector, zvGameObject::PropertyVar(v), v, size));

    // Resource slots: only loaded resources of the accepted extensions, references moved once.
    void* material = 0;
    void* program = 0;
    ASSERT_EQ(zvResource::RESULT_OK, zvResource::Get(m_Factory, "/materials/solid.materialc", &material));
    // other.vpc is loaded so that its refusal below comes from its extension and not from its
    // being absent.
    ASSERT_EQ(zvResource::RESULT_OK, zvResource::Get(m_Factory, "/materials/other.vpc", &program));
    void* slot = 0;
    EXPECT_EQ(zvGameObject::PROPERTY_RESULT_UNSUPPORTED_VALUE,
              zvGameSystem::SetResourceProperty(m_Factory, zvGameObject::PropertyVar(zvHashString64("/materials/other.vpc")),
                                                zvGameSystem::MATERIAL_EXT_HASH, &slot));
    // The extension is right here, but nothing has loaded this material: setting a property looks
    // among loaded resources and does not load one.
    EXPECT_EQ(zvGameObject::PROPERTY_RESULT_RESOURCE_NOT_FOUND,
              zvGameSystem::SetResourceProperty(m_Factory, zvGameObject::PropertyVar(zvHashString64("/materials/retinted.materialc")),
                                                zvGameSystem::MATERIAL_EXT_HASH, &slot));
    EXPECT_EQ(zvGameObject::PROPERTY_RESULT_OK,
              zvGameSystem::SetResourceProperty(m_Factory, zvGameObject::PropertyVar(zvHashString64("/materials/solid.materialc")),
                                                zvGameSystem::MATERIAL_EXT_HASH, &slot));
    EXPECT_EQ(material, slot);
    // One reference belongs to `material` and one to the slot.
    EXPECT_EQ(2u, RefCount("/materials/solid.materialc"));
    EXPECT_EQ(zvGameObject::PROPERTY_RESULT_OK,
              zvGameSystem::SetResourceProperty(m_Factory, zvGameObject::PropertyVar(zvHashString64("/materials/solid.materialc")),
                                                zvGameSystem::MATERIAL_EXT_HASH, &slot));
    // Setting the same resource again must leave the count at 2; an extra reference would outlive
    // the releases below.
    EXPECT_EQ(2u, RefCount("/materials/solid.materialc"));
    EXPECT_EQ(zvGameObject::PROPERTY_RESULT_OK, zvGameSystem::GetResourceProperty(m_Factory, slot, desc));
    EXPECT_EQ(zvHashString64("/materials/solid.materialc"), desc.m_Variant.m_Hash);
    // `slot` and `material` are the same pointer, but each owns a reference, so both releases are
    // needed.
    zvResource::Release(m_Factory, slot);
    zvResource::Release(m_Factory, material);
    zvResource::Release(m_Factory, program);
}
