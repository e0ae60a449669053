// Property containers and the layered lookup: entry order, merging, first id wins, float narrowing,
// and a lookup that ends at the first layer that knows the id.
#include <gtest/gtest.h>

#include "gameobject/gameobject_private.h"
#include "zvlib/test/log_capture.h"

using namespace zvGameObject;

// Builds small containers of numbers and reads them back, first directly and then as the layers of
// a property lookup. Numbers makes a container from a list of pairs, and Get reads it through the
// same callback that the layers use, so both routes run the same code. Ownership differs between
// the tests: containers used directly are destroyed by hand, while those put into a layer belong
// to the lookup and go with DeleteProperties.
static HPropertyContainer Numbers(std::initializer_list<std::pair<const char*, float>> values)
{
    PropertyContainerParameters params;
    // The count is fixed before the builder exists and must match the pushes below; an id given
    // twice counts as two entries.
    params.m_NumberCount = (uint32_t)values.size();
    HPropertyContainerBuilder builder = CreatePropertyContainerBuilder(params);
    for (const auto& v : values)
        PushFloatType(builder, zvHashString64(v.first), PROPERTY_TYPE_NUMBER, &v.second);
    return CreatePropertyContainer(builder);
}

// The container travels as the callback's user data, and 0 stands for no container. When a failure
// is expected, the returned number has no meaning and callers ignore it.
static double Get(HPropertyContainer container, const char* name, PropertyResult expect = PROPERTY_RESULT_OK)
{
    PropertyVar v;
    EXPECT_EQ(expect, PropertyContainerGetPropertyCallback(0, (uintptr_t)container, zvHashString64(name), v)) << name;
    return v.m_Number;
}

TEST(PropertyContainer, MergeKeepsOverridesFirstAndFirstIdWins)
{
    HPropertyContainer base = Numbers({ { "a", 1 }, { "b", 2 } });
    HPropertyContainer overrides = Numbers({ { "b", 3 }, { "b", 4 } });
    EXPECT_EQ(3.0, Get(overrides, "b")); // the same id twice: the first entry answers
    HPropertyContainer merged = MergePropertyContainers(base, overrides);
    // Merging appends and removes no duplicates: 2 overrides and 1 base entry give b, b, a. A
    // search from the front therefore meets the override b = 3 before the base's b = 2.
    ASSERT_EQ(3u, GetPropertyContainerCount(merged));
    EXPECT_EQ(zvHashString64("b"), merged->m_Ids[0]);
    EXPECT_EQ(zvHashString64("a"), merged->m_Ids[2]);
    EXPECT_EQ(3.0, Get(merged, "b"));
    EXPECT_EQ(1.0, Get(merged, "a"));
    DestroyPropertyContainer(base);
    DestroyPropertyContainer(overrides);
    DestroyPropertyContainer(merged);

    HPropertyContainer narrow = Numbers({ { "x", 0.1f } });
    // 0.1f widened to double is about 0.1000000015, so it equals the widened float and not the
    // double 0.1.
    EXPECT_EQ((double)0.1f, Get(narrow, "x"));
    EXPECT_NE(0.1, Get(narrow, "x"));
    Get(0, "x", PROPERTY_RESULT_NOT_FOUND);
    DestroyPropertyContainer(narrow);

    HPropertyContainer empty = CreatePropertyContainer(CreatePropertyContainerBuilder(PropertyContainerParameters()));
    Get(empty, "x", PROPERTY_RESULT_NOT_FOUND);
    DestroyPropertyContainer(empty);
}

static PropertyResult Failing(HProperties, uintptr_t, zvhash_t, PropertyVar&)
{
    return PROPERTY_RESULT_INVALID_FORMAT;
}

TEST(PropertyLookup, LayersAnswerInOrderAndTheFirstKnowerEndsIt)
{
    // Must be on before the names are hashed, or the log line checked below could not show
    // 'missing_one' as text.
    zvHashEnableReverseHash(true);
    HProperties properties = NewProperties(NewPropertiesParams());
    // Instance: a; prototype: a and b; default: c. Deleting the lookup destroys the three containers.
    HPropertyContainer layers[] = { Numbers({ { "a", 1 } }), Numbers({ { "a", 2 }, { "b", 2 } }), Numbers({ { "c", 3 } }) };
    // The loop index doubles as the layer, so the array has to be in the order of PropertyLayer.
    for (int i = 0; i < 3; ++i)
    {
        PropertySet set;
        set.m_GetPropertyCallback = PropertyContainerGetPropertyCallback;
        set.m_FreeUserDataCallback = DestroyPropertyContainerCallback;
        set.m_UserData = (uintptr_t)layers[i];
        SetPropertySet(properties, (PropertyLayer)i, set);
    }
    struct Case { const char* name; PropertyResult result; double value; };
    // "a" is in two layers with the values 1 and 2; reading 1 shows that the instance layer is
    // asked before the prototype.
    const Case cases[] = { { "a", PROPERTY_RESULT_OK, 1 }, { "b", PROPERTY_RESULT_OK, 2 }, { "c", PROPERTY_RESULT_OK, 3 } };
    for (const Case& c : cases)
    {
        PropertyVar v;
        EXPECT_EQ(c.result, GetProperty(properties, zvHashString64(c.name), v)) << c.name;
        EXPECT_EQ(c.value, v.m_Number) << c.name;
    }
    LogCapture log;
    PropertyVar v;
    EXPECT_EQ(PROPERTY_RESULT_NOT_FOUND, GetProperty(properties, zvHashString64("missing_one"), v));
    EXPECT_TRUE(log.Contains("The property with id 'missing_one' could not be found."));
    DeleteProperties(properties);

    // A layer that fails ends the lookup: the layers behind it are not asked.
    HProperties failing = NewProperties(NewPropertiesParams());
    PropertySet bad;
    bad.m_GetPropertyCallback = Failing;
    SetPropertySet(failing, PROPERTY_LAYER_INSTANCE, bad);
    HPropertyContainer fallback = Numbers({ { "a", 5 } });
    PropertySet good;
    good.m_GetPropertyCallback = PropertyContainerGetPropertyCallback;
    good.m_FreeUserDataCallback = DestroyPropertyContainerCallback;
    good.m_UserData = (uintptr_t)fallback;
    SetPropertySet(failing, PROPERTY_LAYER_DEFAULT, good);
    // The default layer does hold a = 5, yet the error is returned: the lookup moves on after
    // PROPERTY_RESULT_NOT_FOUND, not after other failures.
    EXPECT_EQ(PROPERTY_RESULT_INVALID_FORMAT, GetProperty(failing, zvHashString64("a"), v));
    // Frees fallback as well, through its layer's callback, so it must not be destroyed
    // separately.
    DeleteProperties(failing);
}
