// Prototype and collection resources through the real factory and a directory mount: a collection
// made from text loads with its ids, hierarchy, properties and world transforms; bad data is refused
// with a result and a log line; hot reload re-creates instances in place; bones take their poses.
#include <math.h>

#include "gameobject/test/glm_oracle.h"
#include "gameobject/test/resource_test_util.h"

using namespace zvGameObjectTest;

class CollectionResource : public ResourceTest
{
};

TEST_F(CollectionResource, LoadsInstancesHierarchyPropertiesAndTransforms)
{
    HCollection collection = LoadCollection("/level.collectionc");
    ASSERT_TRUE(collection);
    HInstance root = Find(collection, "/root");
    HInstance child = Find(collection, "/child");
    HInstance grand = Find(collection, "/grand");
    ASSERT_TRUE(root && child && grand);
    EXPECT_FALSE(Find(collection, "/embedded")); // embedded instances are the build pipeline's input
    EXPECT_EQ(root, GetParent(child));
    EXPECT_EQ(child, GetParent(grand));
    EXPECT_EQ(nullptr, GetParent(root));
    // One prototype resource serves all three instances, each holding a reference.
    void* proto = GetResource(root);
    EXPECT_EQ(proto, GetResource(grand));
    EXPECT_EQ(3u, zvResource::GetRefCount(m_Factory, proto));

    // Components exist but are not initialised until the owner initialises the collection.
    ASSERT_EQ(3u, m_Sprite.m_Live.size());
    for (Component* c : m_Sprite.m_Live)
    {
        EXPECT_FALSE(c->m_Initialized);
        EXPECT_EQ("hero sprite", c->m_Resource);
    }
    ASSERT_TRUE(Init(collection));
    for (Component* c : m_Sprite.m_Live)
        EXPECT_TRUE(c->m_Initialized);

    // The property overrides of /child, every kind of value.
    Component* sprite = m_Sprite.Of(child)[0];
    PropertyVar v;
    ASSERT_EQ(PROPERTY_RESULT_OK, Property(sprite, "speed", v));
    EXPECT_EQ(PROPERTY_TYPE_NUMBER, v.m_Type);
    EXPECT_EQ(7.0, v.m_Number);
    ASSERT_EQ(PROPERTY_RESULT_OK, Property(sprite, "skin", v));
    EXPECT_EQ(zvHashString64("gold"), v.m_Hash);
    ASSERT_EQ(PROPERTY_RESULT_OK, Property(sprite, "tint", v));
    EXPECT_EQ(PROPERTY_TYPE_VECTOR3, v.m_Type);
    EXPECT_EQ(0.25f, v.m_V4[0]);
    EXPECT_EQ(0.75f, v.m_V4[2]);
    ASSERT_EQ(PROPERTY_RESULT_OK, Property(sprite, "visible", v));
    EXPECT_TRUE(v.m_Bool); // 0.5 reads as true
    // A URL text resolves only against a script instance: without one it is no valid value.
    EXPECT_EQ(PROPERTY_RESULT_INVALID_FORMAT, Property(sprite, "target", v));
    EXPECT_EQ(PROPERTY_RESULT_NOT_FOUND, Property(m_Sprite.Of(root)[0], "speed", v));

    // World transforms against glm; the collection does not scale along Z.
    glm::mat4 w_root = GlmLocal({ { 1, 2, 0 }, { 0, 0, 1 }, 0, { 2, 2, 2 } });
    glm::mat4 w_child = GlmCombine(w_root, GlmLocal({ { 0, 1, 0 }, { 0, 0, 1 }, 90, { 1, 1, 1 } }), false);
    glm::mat4 w_grand = GlmCombine(w_child, GlmLocal({ { 0, 0, 3 }, { 0, 0, 1 }, 0, { 1, 1, 2 } }), false);
    const glm::mat4* expected[] = { &w_root, &w_child, &w_grand };
    HInstance instances[] = { root, child, grand };
    for (int i = 0; i < 3; ++i)
    {
        const Matrix4& m = GetWorldMatrix(instances[i]);
        for (int col = 0; col < 4; ++col)
            for (int row = 0; row < 4; ++row)
                EXPECT_NEAR((*expected[i])[col][row], m.getElem(col, row), 1e-5f) << i << " m" << col << row;
    }
    EXPECT_NEAR(3.0f, GetWorldPosition(grand).getZ(), 1e-5f); // not 6: the parent's Z scale is left out
}

struct RefusalCase
{
    const char*        path;
    zvResource::Result expect;
    const char*        log;
};

static const RefusalCase kRefusals[] = {
    { "/bad_index.collectionc", zvResource::RESULT_FORMAT_ERROR, "past the 3 values declared" },
    { "/bad_hash_index.collectionc", zvResource::RESULT_FORMAT_ERROR, "past the 1 values declared" },
    { "/wrong_type.collectionc", zvResource::RESULT_FORMAT_ERROR, "Could not load properties for component 'sprite'" },
    { "/missing_prototype.collectionc", zvResource::RESULT_FORMAT_ERROR,
      "Could not instantiate game object from prototype /nowhere.goc." },
    { "/duplicate_id.goc", zvResource::RESULT_FORMAT_ERROR, "The id 'sprite' has already been used in the prototype" },
    { "/unknown_type.goc", zvResource::RESULT_FORMAT_ERROR, "Unable to find component type" },
    { "/truncated.collectionc", zvResource::RESULT_FORMAT_ERROR, "" },
    { "/level.collectionc", zvResource::RESULT_FORMAT_ERROR,
      "Could not instantiate game object from prototype /hero.goc." }, // over a capacity of 2
};

TEST_F(CollectionResource, RefusesBadDataWithResultAndLogLine)
{
    std::string level = Fixture("collection", "level.collectionc");
    m_Dir.Write("truncated.collectionc", level.substr(0, level.size() / 2));
    for (const RefusalCase& c : kRefusals)
    {
        SCOPED_TRACE(c.path);
        bool capacity = std::string(c.path) == "/level.collectionc";
        if (capacity)
            ASSERT_EQ(RESULT_OK, SetCollectionDefaultCapacity(m_Register, 2));
        LogCapture log;
        void* resource = 0;
        EXPECT_EQ(c.expect, zvResource::Get(m_Factory, c.path, &resource));
        EXPECT_EQ(nullptr, resource);
        EXPECT_TRUE(log.Contains(c.log));
        // Nothing stays: no component, no collection, no prototype reference.
        EXPECT_EQ(0u, m_Sprite.m_Live.size());
        EXPECT_EQ(0u, m_Register->m_Collections.Size());
        zvResource::SResourceDescriptor descriptor;
        EXPECT_NE(zvResource::RESULT_OK, zvResource::GetDescriptor(m_Factory, "/hero.goc", &descriptor));
        if (capacity)
            SetCollectionDefaultCapacity(m_Register, 1024);
    }
    // The name is free again after every refusal.
    EXPECT_TRUE(LoadCollection("/level.collectionc"));
}

TEST_F(CollectionResource, SameNameAsLoadedCollectionIsRefused)
{
    ASSERT_TRUE(LoadCollection("/level.collectionc"));
    LogCapture log;
    LoadCollection("/two_level.collectionc", zvResource::RESULT_OUT_OF_RESOURCES);
    EXPECT_TRUE(log.Contains("AcquireResources NewCollection RESULT_OUT_OF_RESOURCES"));
}

TEST_F(CollectionResource, PrototypeReloadRecreatesInstancesKeepingIdentity)
{
    HCollection collection = LoadCollection("/level.collectionc");
    ASSERT_TRUE(collection);
    ASSERT_TRUE(Init(collection));
    HInstance child = Find(collection, "/child");
    uint16_t index = child->m_Index;
    AcquireInputFocus(collection->m_Collection, child);
    Point3 position = GetPosition(child);

    // A failed reload (two components of one id) keeps the old instances and components.
    m_Dir.Write("hero.goc", Fixture("goc", "duplicate_id.goc"));
    EXPECT_EQ(zvResource::RESULT_FORMAT_ERROR, zvResource::ReloadResource(m_Factory, "/hero.goc", 0));
    EXPECT_EQ(child, Find(collection, "/child"));
    EXPECT_EQ(3u, m_Sprite.m_Live.size());

    m_Dir.Write("hero.goc", Fixture("goc", "hero_two.goc"));
    ASSERT_EQ(zvResource::RESULT_OK, zvResource::ReloadResource(m_Factory, "/hero.goc", 0));
    HInstance fresh = Find(collection, "/child");
    ASSERT_TRUE(fresh);
    EXPECT_EQ(index, fresh->m_Index);
    EXPECT_EQ(Find(collection, "/root"), GetParent(fresh));
    EXPECT_EQ(fresh, GetParent(Find(collection, "/grand")));
    EXPECT_EQ(position.getY(), GetPosition(fresh).getY());
    ASSERT_EQ(1u, collection->m_Collection->m_InputFocusStack.Size());
    EXPECT_EQ(fresh, collection->m_Collection->m_InputFocusStack[0]);
    // Two new, initialised components per instance; the old three were destroyed.
    std::vector<Component*> components = m_Sprite.Of(fresh);
    ASSERT_EQ(2u, components.size());
    EXPECT_EQ("hero sprite", components[0]->m_Resource);
    EXPECT_EQ("shadow sprite", components[1]->m_Resource);
    EXPECT_TRUE(components[0]->m_Initialized && components[1]->m_Initialized);
    EXPECT_EQ(6u, m_Sprite.m_Live.size());
    EXPECT_EQ(3u, m_Sprite.m_Destroyed);
    uint16_t component_index = 0;
    EXPECT_EQ(RESULT_OK, GetComponentIndex(fresh, zvHashString64("shadow"), &component_index));
    EXPECT_EQ(1u, component_index);

    // A reloaded component resource reaches its components through the type's reload callback.
    m_Dir.Write("gfx/shadow.spritec", "new shadow");
    ASSERT_EQ(zvResource::RESULT_OK, zvResource::ReloadResource(m_Factory, "/gfx/shadow.spritec", 0));
    EXPECT_EQ(fresh, Find(collection, "/child"));
    EXPECT_EQ(1u, m_Sprite.Of(fresh)[1]->m_Reloads);
    EXPECT_EQ("new shadow", m_Sprite.Of(fresh)[1]->m_Resource);
    EXPECT_EQ(0u, m_Sprite.Of(fresh)[0]->m_Reloads);
}

TEST_F(CollectionResource, CollectionReloadKeepsTheHandle)
{
    HCollection collection = LoadCollection("/level.collectionc");
    ASSERT_TRUE(collection);
    ASSERT_TRUE(Init(collection));
    Collection* before = collection->m_Collection;

    // A description that fails leaves the old collection in service under its handle, initialised
    // again.
    std::string good = Fixture("collection", "level.collectionc");
    m_Dir.Write("level.collectionc", Fixture("collection", "missing_prototype.collectionc"));
    EXPECT_EQ(zvResource::RESULT_FORMAT_ERROR, zvResource::ReloadResource(m_Factory, "/level.collectionc", 0));
    EXPECT_EQ(before, collection->m_Collection);
    EXPECT_TRUE(Find(collection, "/root"));
    EXPECT_EQ(1u, m_Register->m_Collections.Size());
    EXPECT_TRUE(IsCollectionInitialized(before));
    for (Component* c : m_Sprite.m_Live)
        EXPECT_TRUE(c->m_Initialized);

    m_Dir.Write("level.collectionc", Fixture("collection", "two_level.collectionc"));
    ASSERT_EQ(zvResource::RESULT_OK, zvResource::ReloadResource(m_Factory, "/level.collectionc", 0));
    EXPECT_NE(before, collection->m_Collection);
    EXPECT_TRUE(Find(collection, "/only"));
    EXPECT_FALSE(Find(collection, "/root"));
    EXPECT_TRUE(IsCollectionInitialized(collection->m_Collection));
    EXPECT_EQ(1u, m_Register->m_Collections.Size());
    EXPECT_EQ(2u, m_Sprite.m_Live.size());
    for (Component* c : m_Sprite.m_Live)
        EXPECT_TRUE(c->m_Initialized);
}

TEST_F(CollectionResource, BonesTakeThePoseDepthFirst)
{
    HCollection collection = LoadCollection("/two_level.collectionc");
    ASSERT_TRUE(collection);
    Collection* c = collection->m_Collection;
    HInstance model = Find(collection, "/only");
    // Bones A (children B, C) and D under the model, and a plain child E with a bone F below it.
    const char* names[] = { "A", "B", "C", "D", "E", "F" };
    HInstance bones[6];
    for (int i = 0; i < 6; ++i)
    {
        bones[i] = NewInstance(c, &EMPTY_PROTOTYPE, 0);
        ASSERT_TRUE(bones[i]);
        SetIdentifier(collection, bones[i], names[i]);
        SetBone(bones[i], i != 4);
    }
    HInstance parents[] = { model, bones[0], bones[0], model, model, bones[4] };
    // New children go to the front: parented last to first, each list reads in name order.
    for (int i = 5; i >= 0; --i)
        ASSERT_EQ(RESULT_OK, SetParent(bones[i], parents[i]));

    zvTransform::Transform pose[4];
    for (int i = 0; i < 4; ++i)
        pose[i] = zvTransform::Transform(Vector3((float)i + 1, 0, 0), Quat::identity(), 1.0f);
    zvTransform::Transform component(Vector3(0, 10, 0), Quat::identity(), 1.0f);
    EXPECT_EQ(4u, SetBoneTransforms(bones[0], component, pose, 4));
    EXPECT_EQ(1.0f, GetPosition(bones[0]).getX());
    EXPECT_EQ(10.0f, GetPosition(bones[0]).getY()); // only the first is composed
    EXPECT_EQ(2.0f, GetPosition(bones[1]).getX());
    EXPECT_EQ(0.0f, GetPosition(bones[1]).getY());
    EXPECT_EQ(3.0f, GetPosition(bones[2]).getX());
    EXPECT_EQ(4.0f, GetPosition(bones[3]).getX());
    EXPECT_EQ(0.0f, GetPosition(bones[5]).getX()); // below a non-bone: not posed
    EXPECT_EQ(2u, SetBoneTransforms(bones[0], component, pose, 2));

    DeleteBones(model);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(i != 4 && i != 5, (bool)bones[i]->m_ToBeDeleted) << names[i];
    PostUpdate(collection);
}
