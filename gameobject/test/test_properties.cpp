// The instance's own transform properties and the routing of other component ids.
#include <math.h>

#include "gameobject/test/gameobject_test_util.h"

using namespace zvGameObjectTest;

// Reads and writes properties through SetProperty and GetProperty and compares the results with
// the instance's actual transform. SetUp gives each test a new collection with one instance,
// "/go", made without a prototype, so component id 0 addresses the instance itself. The first two
// tests write to that instance step by step, each step starting from the state the last one left.
// The third needs component types of its own and therefore builds a separate collection after
// registering them.
class PropertiesTest : public GameObjectTest
{
public:
    void SetUp() override
    {
        GameObjectTest::SetUp();
        m_Collection = NewTestCollection();
        m_Instance = MakeInstance(m_Collection, 0, "/go");
    }

    HCollection m_Collection;
    HInstance   m_Instance;
};

TEST_F(PropertiesTest, WritesByTypeAndElement)
{
    struct Case
    {
        const char*    property;
        PropertyVar    value;
        PropertyResult expect;
        float          position[3];
        float          scale[3];
    };
    // The rows depend on their order: position and scale are the full state after that row, not
    // just its own effect. After the mismatch on "position.y", for example, y is still the 7
    // written one row earlier. A single number is accepted for scale, where 2.0 gives (2, 2, 2),
    // but not for position.
    const Case cases[] = {
        { "position", PropertyVar(Vector3(1, 2, 3)), PROPERTY_RESULT_OK, { 1, 2, 3 }, { 1, 1, 1 } },
        { "position", PropertyVar(4.0), PROPERTY_RESULT_TYPE_MISMATCH, { 1, 2, 3 }, { 1, 1, 1 } },
        { "position.y", PropertyVar(7.0), PROPERTY_RESULT_OK, { 1, 7, 3 }, { 1, 1, 1 } },
        { "position.y", PropertyVar(true), PROPERTY_RESULT_TYPE_MISMATCH, { 1, 7, 3 }, { 1, 1, 1 } },
        { "scale", PropertyVar(2.0), PROPERTY_RESULT_OK, { 1, 7, 3 }, { 2, 2, 2 } },
        { "scale", PropertyVar(Quat::identity()), PROPERTY_RESULT_TYPE_MISMATCH, { 1, 7, 3 }, { 2, 2, 2 } },
        { "scale", PropertyVar(Vector3(1, 2, 3)), PROPERTY_RESULT_OK, { 1, 7, 3 }, { 1, 2, 3 } },
        { "scale.z", PropertyVar(0.0), PROPERTY_RESULT_OK, { 1, 7, 3 }, { 1, 2, 0 } }, // not range checked
        { "size", PropertyVar(1.0), PROPERTY_RESULT_NOT_FOUND, { 1, 7, 3 }, { 1, 2, 0 } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.property);
        EXPECT_EQ(c.expect, SetProperty(m_Instance, 0, zvHashString64(c.property), c.value));
        Point3 p = GetPosition(m_Instance);
        Vector3 s = GetScale(m_Instance);
        EXPECT_EQ(c.position[0], p.getX());
        EXPECT_EQ(c.position[1], p.getY());
        EXPECT_EQ(c.position[2], p.getZ());
        EXPECT_EQ(c.scale[0], s.getX());
        EXPECT_EQ(c.scale[1], s.getY());
        EXPECT_EQ(c.scale[2], s.getZ());
    }
    // The number would also be a type mismatch for position; the missing instance is reported
    // first.
    EXPECT_EQ(PROPERTY_RESULT_INVALID_INSTANCE, SetProperty(0, 0, PROP_POSITION, PropertyVar(1.0)));
}

TEST_F(PropertiesTest, EulerAndRotationStayInLine)
{
    // A quarter turn about Z written as a quaternion reads back as Euler (0, 0, 90).
    Quat quarter(0.0f, 0.0f, sqrtf(0.5f), sqrtf(0.5f));
    ASSERT_EQ(PROPERTY_RESULT_OK, SetProperty(m_Instance, 0, PROP_ROTATION, PropertyVar(quarter)));
    PropertyDesc desc;
    ASSERT_EQ(PROPERTY_RESULT_OK, GetProperty(m_Instance, 0, PROP_EULER, desc));
    EXPECT_EQ(PROPERTY_TYPE_VECTOR3, desc.m_Variant.m_Type);
    EXPECT_NEAR(90.0f, desc.m_Variant.m_V4[2], 1e-3f);
    EXPECT_EQ(PROP_EULER_Z, desc.m_ElementIds[2]);
    // Writing the quaternion brings both Euler copies to the same value, so the pass below finds
    // no Euler change to convert. 12 bytes are the three floats x, y and z.
    EXPECT_EQ(0, memcmp(&m_Instance->m_EulerRotation, &m_Instance->m_PrevEulerRotation, 12));
    UpdateTransforms(m_Collection);
    // The comparison is exact on purpose, since a conversion to degrees and back could change the
    // last bits.
    EXPECT_EQ(quarter.getZ(), GetRotation(m_Instance).getZ()); // the pass did not rewrite it

    // euler.z written on an unrotated instance turns the quaternion at once.
    ASSERT_EQ(PROPERTY_RESULT_OK, SetProperty(m_Instance, 0, PROP_ROTATION, PropertyVar(Quat::identity())));
    ASSERT_EQ(PROPERTY_RESULT_OK, SetProperty(m_Instance, 0, PROP_EULER_X, PropertyVar(0.0)));
    ASSERT_EQ(PROPERTY_RESULT_OK, SetProperty(m_Instance, 0, PROP_EULER_Y, PropertyVar(0.0)));
    // The reset to identity above matters: the instance still held this same quarter turn, and the
    // checks below would have passed without the Euler write.
    ASSERT_EQ(PROPERTY_RESULT_OK, SetProperty(m_Instance, 0, PROP_EULER_Z, PropertyVar(90.0)));
    EXPECT_NEAR(sqrtf(0.5f), GetRotation(m_Instance).getZ(), 1e-4f);
    EXPECT_NEAR(sqrtf(0.5f), GetRotation(m_Instance).getW(), 1e-4f);

    // A writer through the value pointer leaves the quaternion until the next transform pass.
    ASSERT_EQ(PROPERTY_RESULT_OK, GetProperty(m_Instance, 0, PROP_EULER_Z, desc));
    ASSERT_NE(nullptr, desc.m_ValuePtr);
    *desc.m_ValuePtr = 180.0f;
    EXPECT_NEAR(sqrtf(0.5f), GetRotation(m_Instance).getZ(), 1e-4f);
    UpdateTransforms(m_Collection);
    // Half a turn about Z is (0, 0, 1, 0) or its negation, which is the same rotation, so the sign
    // is dropped.
    EXPECT_NEAR(1.0f, fabsf(GetRotation(m_Instance).getZ()), 1e-4f);

    // rotation.w's pointer is the live fourth float of the rotation.
    PropertyDesc w;
    ASSERT_EQ(PROPERTY_RESULT_OK, GetProperty(m_Instance, 0, PROP_ROTATION_W, w));
    EXPECT_EQ(PROPERTY_TYPE_NUMBER, w.m_Variant.m_Type);
    EXPECT_EQ(0u, w.m_ElementIds[0]); // not written for single elements
    EXPECT_EQ(GetRotation(m_Instance).getW(), (float)w.m_Variant.m_Number);
    *w.m_ValuePtr = 1.0f;
    // Unlike the write through the Euler pointer, this one shows at once, with no transform pass
    // in between.
    EXPECT_EQ(1.0f, GetRotation(m_Instance).getW());
}

// Stands in as a component type's property getter. It knows "size" alone and answers with the
// component's user data word as a number; for other ids it returns before touching out, which the
// test below relies on.
static PropertyResult GetSize(const ComponentGetPropertyParams& p, PropertyDesc& out)
{
    if (p.m_PropertyId != zvHashString64("size"))
        return PROPERTY_RESULT_NOT_FOUND;
    out.m_Variant = PropertyVar((double)*p.m_UserData);
    return PROPERTY_RESULT_OK;
}

TEST_F(PropertiesTest, OtherComponentIdsGoToTheirType)
{
    RegisterTypes(0, 1);
    // RegisterTypes has filled the type indices 0 and 1, so this type gets 2, the index used for
    // "sized" in the prototype.
    ComponentType sized = m_A.MakeType(3, 0);
    sized.m_GetPropertyFunction = GetSize;
    ASSERT_EQ(RESULT_OK, RegisterComponentType(m_Register, sized));
    // The fixture's own collection was created in SetUp, before these types were registered, so it
    // is not used here.
    HCollection collection = NewTestCollection("sized");
    HInstance go = MakeInstance(collection, MakePrototype({ { "plain", 1 }, { "sized", 2 } }), "/go");

    PropertyDesc desc;
    // A marker value: if one of the three failing reads wrote to the record, it would no longer be
    // -1.
    desc.m_Variant = PropertyVar(-1.0);
    // PROP_POSITION exists on the instance, but an unknown component id is an error and does not
    // fall back to it.
    EXPECT_EQ(PROPERTY_RESULT_COMP_NOT_FOUND, GetProperty(go, zvHashString64("none"), PROP_POSITION, desc));
    EXPECT_EQ(PROPERTY_RESULT_NOT_FOUND, GetProperty(go, zvHashString64("plain"), zvHashString64("size"), desc));
    EXPECT_EQ(PROPERTY_RESULT_NOT_FOUND, GetProperty(go, zvHashString64("sized"), zvHashString64("mass"), desc));
    EXPECT_EQ(-1.0, desc.m_Variant.m_Number); // a failed component read leaves the record alone
    ASSERT_EQ(PROPERTY_RESULT_OK, GetProperty(go, zvHashString64("sized"), zvHashString64("size"), desc));
    // "plain" comes first and has 0x1000, so "sized" has 0x1001.
    EXPECT_EQ((double)0x1001, desc.m_Variant.m_Number); // its own user data word, the second one
    // Being readable does not make the property writable.
    EXPECT_EQ(PROPERTY_RESULT_NOT_FOUND, SetProperty(go, zvHashString64("sized"), zvHashString64("size"), PropertyVar(1.0)));
}
