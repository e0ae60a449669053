// Hierarchy and transforms: re-parenting with its limits, level moves, deletion inside the tree, and
// world matrices checked against glm.
#include <math.h>

#include "gameobject/test/gameobject_test_util.h"
#include "gameobject/test/glm_oracle.h"
#include "zvlib/test/log_capture.h"

using namespace zvGameObjectTest;

// Builds small trees of instances and checks how parent links, the per-depth index lists and world
// matrices react to re-parenting and deletion. The fixture's checker walks the level lists of one
// collection, and tests call it after each group of changes, since an operation can return the
// right result and still leave those lists stale. Deletions are only marked by Delete, so the
// checks on the tree wait until PostUpdate has run. The transform tests set local values, run
// UpdateTransforms and then compare the world results with matrices from the glm helpers or with
// literals.
class HierarchyTest : public GameObjectTest
{
public:
    // Every level list names instances of that depth at their recorded positions, and every live
    // instance is listed exactly once.
    void ExpectLevelIndexConsistent(HCollection hcollection)
    {
        Collection* c = hcollection->m_Collection;
        uint32_t listed = 0;
        for (uint32_t d = 0; d < MAX_HIERARCHICAL_DEPTH; ++d)
        {
            for (uint32_t i = 0; i < c->m_LevelIndices[d].Size(); ++i)
            {
                // A level list holds indices into m_Instances, not pointers, so an entry left
                // behind by a removed instance can show up here as null.
                Instance* instance = c->m_Instances[c->m_LevelIndices[d][i]];
                // A fatal assertion leaves only this helper, not the calling test. It has to come
                // before the reads below, which dereference the instance.
                ASSERT_NE(nullptr, instance);
                EXPECT_EQ(d, instance->m_Depth);
                // The back reference: the instance must know its own place in the list. It also
                // catches duplicates, since an instance listed twice has a single depth and
                // position and so cannot match both entries.
                EXPECT_EQ(i, instance->m_LevelIndex);
                HInstance parent = GetParent(instance);
                // Roots have no parent to ask for a depth, hence the split; below them the depth
                // must be exactly one more than the parent's.
                EXPECT_EQ(d == 0 ? 0u : GetDepth(parent) + 1, d);
                ++listed;
            }
        }
        // With duplicates ruled out above, equal totals mean that no live instance is missing from
        // the lists.
        EXPECT_EQ((uint32_t)c->m_InstanceIndices.Size(), listed);
    }
};

TEST_F(HierarchyTest, DepthLimitAndCycles)
{
    HCollection collection = NewTestCollection("deep", 200);
    std::vector<HInstance> chain;
    // One more than the chain can hold: entries 0 to 127 take depths 0 to 127, and chain[128]
    // stays a root for the refusals below. The capacity of 200 leaves room for the further
    // instance made later.
    for (uint32_t i = 0; i < 129; ++i)
        chain.push_back(MakeInstance(collection, 0, 0));
    for (uint32_t i = 1; i < 128; ++i)
        ASSERT_EQ(RESULT_OK, SetParent(chain[i], chain[i - 1]));
    EXPECT_EQ(127u, GetDepth(chain[127]));

    LogCapture log;
    EXPECT_EQ(RESULT_MAXIMUM_HIEARCHICAL_DEPTH, SetParent(chain[128], chain[127]));
    EXPECT_TRUE(log.Contains("ERROR:GAMEOBJECT: Unable to set parent to child. Parent at maximum depth 127"));
    // The refused call would have put it at depth 128; it must remain a root rather than end up
    // half linked.
    EXPECT_EQ(nullptr, GetParent(chain[128]));

    // A subtree whose deepest object would pass the last level is refused the same way.
    ASSERT_EQ(RESULT_OK, SetParent(chain[128], chain[0]));
    HInstance grandchild = MakeInstance(collection, 0, 0);
    ASSERT_EQ(RESULT_OK, SetParent(grandchild, chain[128]));
    // The moved instance alone would fit, at 126 + 1 = 127, but its child would land on 128. The
    // limit therefore applies to the deepest descendant, not just to the instance being moved.
    EXPECT_EQ(RESULT_MAXIMUM_HIEARCHICAL_DEPTH, SetParent(chain[128], chain[126]));
    // A refusal keeps the earlier link to chain[0] instead of detaching the instance first.
    EXPECT_TRUE(IsChildOf(chain[128], chain[0]));
    ExpectLevelIndexConsistent(collection);

    // Emptied so that the message looked for below can only come from the two calls that follow.
    log.Clear();
    EXPECT_EQ(RESULT_INVALID_OPERATION, SetParent(chain[5], chain[5]));
    // chain[7] hangs below chain[5] through chain[6], so this link would close a loop. The call
    // before it is the shortest loop, an instance as its own parent.
    EXPECT_EQ(RESULT_INVALID_OPERATION, SetParent(chain[5], chain[7]));
    EXPECT_TRUE(log.Contains(
        "ERROR:GAMEOBJECT: Unable to set parent to child. Child is present in tree above parent. Unsupported"));
    EXPECT_TRUE(IsChildOf(chain[5], chain[4]));

    // Parents from another collection come from data; they are refused, not asserted.
    HCollection other = NewTestCollection("other");
    HInstance stranger = MakeInstance(other, 0, 0);
    EXPECT_EQ(RESULT_INVALID_OPERATION, SetParent(stranger, chain[0]));
    EXPECT_EQ(nullptr, GetParent(stranger));
    ExpectLevelIndexConsistent(collection);
}

TEST_F(HierarchyTest, MovingSubtreesKeepsTheLevelIndex)
{
    HCollection collection = NewTestCollection();
    HInstance a = MakeInstance(collection, 0, "/a");
    HInstance b = MakeInstance(collection, 0, "/b");
    HInstance c = MakeInstance(collection, 0, "/c");
    HInstance d = MakeInstance(collection, 0, "/d");
    HInstance e = MakeInstance(collection, 0, "/e");
    HInstance f = MakeInstance(collection, 0, "/f");
    ASSERT_EQ(RESULT_OK, SetParent(b, a));
    ASSERT_EQ(RESULT_OK, SetParent(c, b));
    ASSERT_EQ(RESULT_OK, SetParent(d, c)); // d at depth 3
    ASSERT_EQ(RESULT_OK, SetParent(e, d));
    ASSERT_EQ(RESULT_OK, SetParent(f, e));
    EXPECT_EQ(5u, GetDepth(f));

    // From depth 3 to depth 1: every descendant two levels up.
    ASSERT_EQ(RESULT_OK, SetParent(d, a));
    EXPECT_EQ(1u, GetDepth(d));
    EXPECT_EQ(2u, GetDepth(e));
    EXPECT_EQ(3u, GetDepth(f));
    // b and d are now both children of a, while c has lost its only child.
    EXPECT_EQ(2u, GetChildCount(a));
    EXPECT_EQ(0u, GetChildCount(c));
    ExpectLevelIndexConsistent(collection);

    // And back down, to depth 4.
    ASSERT_EQ(RESULT_OK, SetParent(d, c));
    // c is at depth 2, so d returns to 3 and e to 4.
    EXPECT_EQ(5u, GetDepth(e) + 1);
    ExpectLevelIndexConsistent(collection);

    // A null parent on a root changes nothing; re-parenting to the same parent moves it to the front.
    EXPECT_EQ(RESULT_OK, SetParent(a, 0));
    ASSERT_EQ(RESULT_OK, SetParent(d, a));
    ASSERT_EQ(RESULT_OK, SetParent(b, a));
    // Children are linked by instance index. d was put in front by the call before, so b can only
    // be first if re-parenting to the same parent relinked it.
    EXPECT_EQ(b->m_Index, a->m_FirstChildIndex);
    // On an instance that has a parent, null detaches it: d goes to depth 0 and takes e to 1 and f
    // to 2.
    EXPECT_EQ(RESULT_OK, SetParent(d, 0));
    EXPECT_EQ(0u, GetDepth(d));
    EXPECT_EQ(2u, GetDepth(f));
    ExpectLevelIndexConsistent(collection);
}

TEST_F(HierarchyTest, DeletingInsideTheTree)
{
    HCollection collection = NewTestCollection();
    HInstance root = MakeInstance(collection, 0, "/root");
    HInstance parent = MakeInstance(collection, 0, "/parent");
    HInstance sibling = MakeInstance(collection, 0, "/sibling");
    HInstance child1 = MakeInstance(collection, 0, "/child1");
    HInstance child2 = MakeInstance(collection, 0, "/child2");
    HInstance leaf = MakeInstance(collection, 0, "/leaf");
    // A new child goes to the front of the list, so these calls leave root with parent, sibling
    // and parent with child2, child1. The order expected after the deletion depends on it.
    ASSERT_EQ(RESULT_OK, SetParent(sibling, root));
    ASSERT_EQ(RESULT_OK, SetParent(parent, root));
    ASSERT_EQ(RESULT_OK, SetParent(child1, parent));
    ASSERT_EQ(RESULT_OK, SetParent(child2, parent));
    ASSERT_EQ(RESULT_OK, SetParent(leaf, child1));

    // Non-recursive: the children join the grandparent's child list, one level up, leaf with them.
    Delete(collection, parent, false);
    ASSERT_TRUE(PostUpdate(collection));
    EXPECT_EQ(3u, GetChildCount(root));
    EXPECT_TRUE(IsChildOf(child1, root));
    EXPECT_TRUE(IsChildOf(child2, root));
    EXPECT_EQ(1u, GetDepth(child2));
    // The whole subtree moves up, not just the direct children: leaf goes from 3 to 2 along with
    // child1.
    EXPECT_EQ(2u, GetDepth(leaf));
    // Appended after the grandparent's last child, in their own order.
    Collection* c = collection->m_Collection;
    std::vector<HInstance> children;
    for (uint16_t i = root->m_FirstChildIndex; i != INVALID_INSTANCE_INDEX; i = c->m_Instances[i]->m_SiblingIndex)
        children.push_back(c->m_Instances[i]);
    EXPECT_EQ((std::vector<HInstance>{ sibling, child2, child1 }), children);
    ExpectLevelIndexConsistent(collection);

    // Recursive: each child, with its descendants ahead of it, is listed before the parent.
    Delete(collection, child1, true);
    Delete(collection, root, true);
    std::vector<std::string> order;
    // The pending list is threaded through the instances themselves, so it must be read before
    // PostUpdate removes them.
    for (uint16_t i = c->m_InstancesToDeleteHead; i != INVALID_INSTANCE_INDEX; i = c->m_Instances[i]->m_NextToDelete)
        order.push_back(zvHashReverseSafe64(GetIdentifier(c->m_Instances[i])));
    EXPECT_EQ((std::vector<std::string>{ "/leaf", "/child1", "/sibling", "/child2", "/root" }), order);
    ASSERT_TRUE(PostUpdate(collection));
    EXPECT_EQ(0u, (uint32_t)c->m_InstanceIndices.Size());
    ExpectLevelIndexConsistent(collection);

    // Deleting a root with children makes them roots.
    HInstance top = MakeInstance(collection, 0, "/top");
    HInstance under = MakeInstance(collection, 0, "/under");
    ASSERT_EQ(RESULT_OK, SetParent(under, top));
    Delete(collection, top, false);
    ASSERT_TRUE(PostUpdate(collection));
    EXPECT_EQ(nullptr, GetParent(under));
    EXPECT_EQ(0u, GetDepth(under));
    ExpectLevelIndexConsistent(collection);
}

struct ChainCase
{
    const char* name;
    bool scale_along_z;
    std::vector<LocalTransform> chain; // each entry the child of the one before
};

// Each entry gives translation, rotation axis, angle in degrees and scale. The same chains appear
// with the flag off and on, so that a difference in the result can only come from the z rule.
static const ChainCase kChains[] = {
    { "root only", false, { { { 1, 2, 3 }, { 0, 0, 1 }, 30, { 2, 2, 2 } } } },
    { "no z scale", false, { { { 0, 0, 0 }, { 0, 0, 1 }, 0, { 1, 1, 2 } }, { { 0, 0, 1 }, { 0, 0, 1 }, 0, { 1, 1, 1 } } } },
    { "z scale", true, { { { 0, 0, 0 }, { 0, 0, 1 }, 0, { 1, 1, 2 } }, { { 0, 0, 1 }, { 0, 0, 1 }, 0, { 1, 1, 1 } } } },
    { "rotated chain", false,
      { { { 5, 0, 0 }, { 0, 1, 0 }, 90, { 1, 2, 3 } },
        { { 1, 1, 1 }, { 1, 0, 0 }, 45, { 0.5f, 1, 2 } },
        { { 0, -2, 4 }, { 1, 1, 0 }, 120, { 3, 1, 1 } } } },
    { "rotated chain z", true,
      { { { 5, 0, 0 }, { 0, 1, 0 }, 90, { 1, 2, 3 } },
        { { 1, 1, 1 }, { 1, 0, 0 }, 45, { 0.5f, 1, 2 } },
        { { 0, -2, 4 }, { 1, 1, 0 }, 120, { 3, 1, 1 } } } },
    { "zero z scale", false, { { { 1, 0, 0 }, { 0, 0, 1 }, 10, { 1, 1, 0 } }, { { 0, 3, 2 }, { 0, 0, 1 }, 0, { 1, 1, 1 } } } },
};

TEST_F(HierarchyTest, WorldMatricesMatchGlm)
{
    for (const ChainCase& c : kChains)
    {
        SCOPED_TRACE(c.name);
        HCollection collection = NewTestCollection("chains");
        // Set before the transform pass, and handed to GlmCombine as well, so that both sides
        // follow the same rule.
        collection->m_Collection->m_ScaleAlongZ = c.scale_along_z;
        HInstance parent = 0;
        std::vector<HInstance> instances;
        std::vector<glm::mat4> expected;
        for (const LocalTransform& l : c.chain)
        {
            HInstance instance = MakeInstance(collection, 0, 0);
            SetPosition(instance, Point3(l.t[0], l.t[1], l.t[2]));
            // The table's axes need not have unit length, as with { 1, 1, 0 }, but a rotation
            // quaternion needs a unit axis.
            Vector3 axis = zvVectormath::normalize(Vector3(l.axis[0], l.axis[1], l.axis[2]));
            SetRotation(instance, Quat::rotation(l.degrees * (float)M_PI / 180.0f, axis));
            SetScale(instance, Vector3(l.s[0], l.s[1], l.s[2]));
            if (parent)
                ASSERT_EQ(RESULT_OK, SetParent(instance, parent));
            glm::mat4 local = GlmLocal(l);
            // The last matrix pushed is the parent's world matrix, so each entry builds on the one
            // before; the root's world matrix is its local one.
            expected.push_back(parent ? GlmCombine(expected.back(), local, c.scale_along_z) : local);
            instances.push_back(instance);
            parent = instance;
        }
        UpdateTransforms(collection);
        for (size_t i = 0; i < instances.size(); ++i)
        {
            const Matrix4& m = GetWorldMatrix(instances[i]);
            for (int col = 0; col < 4; ++col)
                for (int row = 0; row < 4; ++row)
                    EXPECT_NEAR(expected[i][col][row], m.getElem(col, row), 1e-4f) << "instance " << i << " m" << col << row;
        }
        // The next round makes a collection of the same name, so this one must be gone by then;
        // the overload taking the handle would only mark it for the register's post-update.
        DeleteCollection(collection->m_Collection);
    }
}

TEST_F(HierarchyTest, NoZScaleExample)
{
    struct Case { bool scale_along_z; float z; };
    // The parent is at z 0 with z scale 2 and the child at local z 1. With the flag the offset is
    // stretched to 0 + 2 * 1 = 2; without it, it stays 1.
    for (const Case& c : { Case{ false, 1.0f }, Case{ true, 2.0f } })
    {
        HCollection collection = NewTestCollection("z");
        collection->m_Collection->m_ScaleAlongZ = c.scale_along_z;
        HInstance parent = MakeInstance(collection, 0, 0);
        HInstance child = MakeInstance(collection, 0, 0);
        SetPosition(parent, Point3(3.0f, 0.0f, 0.0f));
        SetScale(parent, Vector3(1.0f, 1.0f, 2.0f));
        SetPosition(child, Point3(0.0f, 0.0f, 1.0f));
        ASSERT_EQ(RESULT_OK, SetParent(child, parent));
        UpdateTransforms(collection);
        EXPECT_FLOAT_EQ(c.z, GetWorldPosition(child).getZ());
        EXPECT_FLOAT_EQ(3.0f, GetWorldPosition(child).getX());
        DeleteCollection(collection->m_Collection);
    }
}

TEST_F(HierarchyTest, LocalAndWorldGetters)
{
    HCollection collection = NewTestCollection();
    HInstance instance = MakeInstance(collection, 0, 0);
    SetScale(instance, Vector3(1.0f, 2.0f, 3.0f));
    SetRotation(instance, Quat::rotation((float)M_PI / 2.0f, Vector3(0.0f, 0.0f, 1.0f)));
    EXPECT_FLOAT_EQ(1.0f, GetUniformScale(instance));
    UpdateTransforms(collection);
    // With the scale (1, 2, 3) the local getter gives 1 and this one 3, so the two are not
    // interchangeable when the scale is uneven.
    EXPECT_NEAR(3.0f, GetWorldUniformScale(instance), 1e-6f);
    Vector3 scale = GetWorldScale(instance);
    EXPECT_NEAR(2.0f, scale.getY(), 1e-6f);
    Quat q = GetWorldRotation(instance);
    // A quarter turn about z is the quaternion with z = sin 45° and w = cos 45°, both the square
    // root of 0.5.
    EXPECT_NEAR(sqrtf(0.5f), q.getZ(), 1e-5f);
    EXPECT_NEAR(sqrtf(0.5f), q.getW(), 1e-5f);
    zvTransform::Transform t = GetWorldTransform(instance);
    EXPECT_NEAR(3.0f, t.GetScale().getZ(), 1e-5f);

    // Local setters leave the world matrix alone until the next transform pass.
    SetPosition(instance, Point3(4.0f, 5.0f, 6.0f));
    EXPECT_FLOAT_EQ(0.0f, GetWorldPosition(instance).getX());
    UpdateTransforms(collection);
    EXPECT_FLOAT_EQ(4.0f, GetWorldPosition(instance).getX());
}
