// The hierarchy of instances (re-parenting and the level moves it causes) and their transforms: the
// level-by-level world matrix pass and the local and world getters and setters.
#include <assert.h>
#include <math.h>
#include <stddef.h>

#include "gameobject/gameobject_private.h"
#include "zvlib/vmath.h"
#include "zvsdk/zvlib/log.h"

// Keeps parent links, depths and per-level index lists in step, and turns local transforms into
// world matrices. SetParent checks a request in full before changing anything, then relinks the
// child, puts it in the list of its new depth and shifts its descendants level by level with
// MoveAllDown or MoveAllUp. UpdateTransforms walks those lists from the roots down, so a child
// listed at the wrong level could be combined with a stale parent matrix. The setters write only
// the local transform, while the world getters read what the last UpdateTransforms stored, so a
// change shows there after the next pass.
#define ZV_LOG_DOMAIN "GAMEOBJECT"

namespace zvGameObject
{
    Matrix4 CombineWithParent(const Matrix4& parent, const Matrix4& local, bool scale_along_z)
    {
        if (scale_along_z)
            return parent * local;
        return zvTransform::MulNoScaleZ(parent, local);
    }

    // The axis columns of the world matrix: parent times the local rotation and scale. The local
    // matrix's axis columns have w 0 and its translation column w 1, so a quarter of the products of
    // CombineWithParent(parent, ToMatrix4(local), ...) drop out.
    static inline void ComposeAxes(const Matrix4& parent, const zvTransform::Transform& local, Matrix4* out)
    {
        // Each column of the local rotation is multiplied by one scale factor, so the scale acts
        // along the instance's own axes before the rotation. With no rotation and scale (2, 1, 1),
        // only column 0 doubles.
        const zvVectormath::Matrix3 r(local.m_Rotation);
        const Vector3& s = local.m_Scale;
        const zvVectormath::Vector4 p0 = parent.getCol0(), p1 = parent.getCol1(), p2 = parent.getCol2();
        const Vector3 c0 = r.getCol0() * s.x, c1 = r.getCol1() * s.y, c2 = r.getCol2() * s.z;
        out->setCol0(p0 * c0.x + p1 * c0.y + p2 * c0.z);
        out->setCol1(p0 * c1.x + p1 * c1.y + p2 * c1.z);
        out->setCol2(p0 * c2.x + p1 * c2.y + p2 * c2.z);
    }

    // CombineWithParent(parent, ToMatrix4(local), true).
    static inline void ComposeWithParent(const Matrix4& parent, const zvTransform::Transform& local, Matrix4* out)
    {
        ComposeAxes(parent, local, out);
        const Vector3& t = local.m_Translation;
        out->setCol3(parent.getCol0() * t.x + parent.getCol1() * t.y + parent.getCol2() * t.z + parent.getCol3());
    }

    // CombineWithParent(parent, ToMatrix4(local), false): the parent's Z scale must not move the child
    // along Z, so the translation takes the parent's Z axis made unit length.
    static inline void ComposeWithParentNoScaleZ(const Matrix4& parent, const zvTransform::Transform& local,
                                                 Matrix4* out)
    {
        // The axes still take the parent's Z scale; only the translation below leaves it out. With
        // an unrotated parent of Z scale 2 and a child at local z 3, the child sits 3 units along
        // the parent's Z, not 6, but its own Z axis is twice as long.
        ComposeAxes(parent, local, out);
        const zvVectormath::Vector4 p2 = parent.getCol2();
        zvVectormath::Vector4 pz = p2;
        float length_sqr = zvVectormath::lengthSqr(p2);
        // A parent scaled to zero along Z has a zero column: it stays zero, because dividing by
        // its length would put NaN into the child's translation.
        if (length_sqr > 0.0f)
            pz = p2 * (1.0f / sqrtf(length_sqr));
        const Vector3& t = local.m_Translation;
        out->setCol3(parent.getCol0() * t.x + parent.getCol1() * t.y + pz * t.z + parent.getCol3());
    }

    // The instances of a level are separate allocations visited by index: fetch the lines the pass reads
    // (the transform and Euler angles, then the parent index) a few instances ahead.
    static const uint32_t PREFETCH_AHEAD = 8;
    static inline void PrefetchInstance(const Instance* instance)
    {
        // Prefetches are only hints. Three addresses are given because the record can span several
        // cache lines.
        __builtin_prefetch(instance);
        __builtin_prefetch((const uint8_t*)instance + offsetof(Instance, m_EulerRotation));
        __builtin_prefetch(&instance->m_Parent);
    }

    // The composing function is a template argument, so the scale choice is made once for a level
    // and not for each instance. The world matrices of the level above must already be written.
    template <void (*COMPOSE)(const Matrix4&, const zvTransform::Transform&, Matrix4*)>
    static void UpdateLevel(Instance** instances, Matrix4* world, const zvArray<uint16_t>& indices)
    {
        uint32_t count = indices.Size();
        const uint16_t* index_of = indices.Begin();
        for (uint32_t i = 0; i < count; ++i)
        {
            // The bound keeps the look-ahead inside the index list. With 10 entries, steps 0 and 1
            // fetch entries 8 and 9 and the later steps fetch nothing.
            if (i + PREFETCH_AHEAD < count)
                PrefetchInstance(instances[index_of[i + PREFETCH_AHEAD]]);
            uint16_t index = index_of[i];
            Instance* instance = instances[index];
            // Must come before the composition, which reads the rotation that pending Euler angles
            // may replace.
            CheckEuler(instance);
            assert(instance->m_Parent != INVALID_INSTANCE_INDEX);
            COMPOSE(world[instance->m_Parent], instance->m_Transform, &world[index]);
        }
    }

    // Takes the instance out of its parent's child list and leaves it without parent or sibling.
    // Its own children stay attached, and its depth and level list are left for the caller to
    // update. The instance must have a parent.
    void Unlink(Collection* collection, Instance* instance)
    {
        assert(instance->m_Parent != INVALID_INSTANCE_INDEX);
        Instance* parent = collection->m_Instances[instance->m_Parent];
        uint16_t index = instance->m_Index;
        if (parent->m_FirstChildIndex == index)
        {
            parent->m_FirstChildIndex = instance->m_SiblingIndex;
        }
        else
        {
            // Siblings are linked one way only, so the predecessor has to be searched from the
            // first child. In the list 4, 7, 9, removing 7 makes 4 point to 9.
            Instance* prev = collection->m_Instances[parent->m_FirstChildIndex];
            while (prev->m_SiblingIndex != index)
            {
                assert(prev->m_SiblingIndex != INVALID_INSTANCE_INDEX);
                prev = collection->m_Instances[prev->m_SiblingIndex];
            }
            prev->m_SiblingIndex = instance->m_SiblingIndex;
        }
        instance->m_SiblingIndex = INVALID_INSTANCE_INDEX;
        instance->m_Parent = INVALID_INSTANCE_INDEX;
    }

    void MoveUp(Collection* collection, Instance* instance)
    {
        assert(instance->m_Depth > 0);
        // The instance leaves its level list while m_Depth still names that level, and joins the
        // new one after the change.
        EraseInstanceFromLevelIndex(collection, instance);
        instance->m_Depth = instance->m_Depth - 1;
        InsertInstanceInLevelIndex(collection, instance);
    }

    void MoveDown(Collection* collection, Instance* instance)
    {
        assert(instance->m_Depth < MAX_HIERARCHICAL_DEPTH - 1);
        EraseInstanceFromLevelIndex(collection, instance);
        instance->m_Depth = instance->m_Depth + 1;
        InsertInstanceInLevelIndex(collection, instance);
    }

    // Each child's own descendants move before the child itself.
    void MoveAllUp(Collection* collection, Instance* instance)
    {
        for (uint16_t child = instance->m_FirstChildIndex; child != INVALID_INSTANCE_INDEX;)
        {
            Instance* c = collection->m_Instances[child];
            MoveAllUp(collection, c);
            MoveUp(collection, c);
            child = c->m_SiblingIndex;
        }
    }

    // Shifts the descendants by one level and leaves the instance itself where it is. MoveDown
    // asserts that a level remains below, which SetParent makes sure of beforehand through
    // SubtreeHeight.
    void MoveAllDown(Collection* collection, Instance* instance)
    {
        for (uint16_t child = instance->m_FirstChildIndex; child != INVALID_INSTANCE_INDEX;)
        {
            Instance* c = collection->m_Instances[child];
            MoveAllDown(collection, c);
            MoveDown(collection, c);
            child = c->m_SiblingIndex;
        }
    }

    // How many levels the deepest descendant lies below the instance (0 without children).
    static uint32_t SubtreeHeight(Collection* collection, Instance* instance)
    {
        uint32_t height = 0;
        for (uint16_t child = instance->m_FirstChildIndex; child != INVALID_INSTANCE_INDEX;)
        {
            Instance* c = collection->m_Instances[child];
            // A leaf child counts 1, a child with a leaf of its own counts 2; the largest value
            // wins.
            uint32_t h = 1 + SubtreeHeight(collection, c);
            if (h > height)
                height = h;
            child = c->m_SiblingIndex;
        }
        return height;
    }

    // A null parent makes the child a root. On an error result nothing has been changed. Passing
    // the current parent again succeeds and moves the child to the front of the sibling list.
    Result SetParent(HInstance child, HInstance parent)
    {
        if (!parent && child->m_Parent == INVALID_INSTANCE_INDEX)
            return RESULT_OK;
        Collection* collection = child->m_Collection;
        if (parent)
        {
            if (parent->m_Depth >= MAX_HIERARCHICAL_DEPTH - 1)
            {
                ZV_LOG_ERROR("Unable to set parent to child. Parent at maximum depth %d", MAX_HIERARCHICAL_DEPTH - 1);
                return RESULT_MAXIMUM_HIEARCHICAL_DEPTH;
            }
            if (parent->m_Collection != collection)
            {
                // Parent ids come from messages and collection files: refused, never trusted.
                ZV_LOG_ERROR("Unable to set parent to child. Parent and child belong to different collections");
                return RESULT_INVALID_OPERATION;
            }
            // The walk starts at the parent itself, so an instance is also refused as its own
            // parent. A cycle would make the recursive walks over children endless.
            for (Instance* i = parent; i;)
            {
                if (i == child)
                {
                    ZV_LOG_ERROR("Unable to set parent to child. Child is present in tree above parent. Unsupported");
                    return RESULT_INVALID_OPERATION;
                }
                i = i->m_Parent != INVALID_INSTANCE_INDEX ? collection->m_Instances[i->m_Parent] : 0;
            }
            // The whole subtree moves with the child: its deepest object must stay within the levels.
            if (parent->m_Depth + 1 + SubtreeHeight(collection, child) > MAX_HIERARCHICAL_DEPTH - 1)
            {
                ZV_LOG_ERROR("Unable to set parent to child. Parent at maximum depth %d", MAX_HIERARCHICAL_DEPTH - 1);
                return RESULT_MAXIMUM_HIEARCHICAL_DEPTH;
            }
        }

        // Read before the relinking overwrites it; the difference decides how far the descendants
        // must move.
        int32_t old_depth = child->m_Depth;
        if (child->m_Parent != INVALID_INSTANCE_INDEX)
            Unlink(collection, child);
        EraseInstanceFromLevelIndex(collection, child);
        if (parent)
        {
            // The child becomes the first in the list, so it has to take over the old first index
            // before the parent's field is overwritten.
            child->m_SiblingIndex = parent->m_FirstChildIndex;
            parent->m_FirstChildIndex = child->m_Index;
            child->m_Parent = parent->m_Index;
            child->m_Depth = parent->m_Depth + 1;
        }
        else
        {
            child->m_Parent = INVALID_INSTANCE_INDEX;
            child->m_Depth = 0;
        }
        InsertInstanceInLevelIndex(collection, child);

        // The child is already at its new depth, so only its descendants remain. A root placed
        // under a parent of depth 2 gets depth 3, d is -3, and three passes each move the
        // descendants down one level.
        int32_t d = old_depth - (int32_t)child->m_Depth;
        for (; d < 0; ++d)
            MoveAllDown(collection, child);
        for (; d > 0; --d)
            MoveAllUp(collection, child);
        return RESULT_OK;
    }

    HInstance GetParent(HInstance instance)
    {
        if (instance->m_Parent == INVALID_INSTANCE_INDEX)
            return 0;
        return instance->m_Collection->m_Instances[instance->m_Parent];
    }

    uint32_t GetDepth(HInstance instance)
    {
        return instance->m_Depth;
    }

    // Counts direct children only, by walking the sibling list, so the cost grows with their
    // number.
    uint32_t GetChildCount(HInstance instance)
    {
        Collection* collection = instance->m_Collection;
        uint32_t count = 0;
        for (uint16_t child = instance->m_FirstChildIndex; child != INVALID_INSTANCE_INDEX;
             child = collection->m_Instances[child]->m_SiblingIndex)
            ++count;
        return count;
    }

    // True for a direct parent only, not for a grandparent. The collections are compared first
    // because indexes repeat between collections.
    bool IsChildOf(HInstance child, HInstance parent)
    {
        return child->m_Collection == parent->m_Collection && child->m_Parent == parent->m_Index;
    }

    void CheckEuler(Instance* instance)
    {
        // The angles are compared as bits. An unchanged NaN therefore counts as equal, where a
        // float comparison would convert it again on each pass, while 0.0 and -0.0 count as
        // different.
        const uint32_t* a = (const uint32_t*)&instance->m_EulerRotation;
        const uint32_t* b = (const uint32_t*)&instance->m_PrevEulerRotation;
        if (a[0] != b[0] || a[1] != b[1] || a[2] != b[2])
            UpdateEulerToRotation(instance);
    }

    void UpdateTransforms(Collection* collection)
    {
        ZV_PROFILE("GameObject", "UpdateTransforms");
        Instance** instances = collection->m_Instances.Begin();
        Matrix4* world = collection->m_WorldTransforms.Begin();

        // Roots have no parent to combine with, so their world matrix is just the local one.
        const zvArray<uint16_t>& roots = collection->m_LevelIndices[0];
        uint32_t root_count = roots.Size();
        for (uint32_t i = 0; i < root_count; ++i)
        {
            if (i + PREFETCH_AHEAD < root_count)
                PrefetchInstance(instances[roots[i + PREFETCH_AHEAD]]);
            Instance* instance = instances[roots[i]];
            CheckEuler(instance);
            world[roots[i]] = zvTransform::ToMatrix4(instance->m_Transform);
        }

        // Parents live one level up, so their world matrices are current when a level is reached.
        const zvArray<uint16_t>* levels = collection->m_LevelIndices;
        // The collection's flag decides for all levels of the pass; the flag of the single
        // instance is not consulted.
        if (collection->m_ScaleAlongZ)
        {
            for (uint32_t level = 1; level < MAX_HIERARCHICAL_DEPTH; ++level)
                UpdateLevel<ComposeWithParent>(instances, world, levels[level]);
        }
        else
        {
            for (uint32_t level = 1; level < MAX_HIERARCHICAL_DEPTH; ++level)
                UpdateLevel<ComposeWithParentNoScaleZ>(instances, world, levels[level]);
        }
        collection->m_DirtyTransforms = 0;
    }

    void UpdateTransforms(HCollection hcollection)
    {
        UpdateTransforms(hcollection->m_Collection);
    }

    Point3 GetPosition(HInstance instance)
    {
        return Point3(instance->m_Transform.GetTranslation());
    }

    Quat GetRotation(HInstance instance)
    {
        return instance->m_Transform.GetRotation();
    }

    Vector3 GetScale(HInstance instance)
    {
        return instance->m_Transform.GetScale();
    }

    float GetUniformScale(HInstance instance)
    {
        return instance->m_Transform.GetUniformScale();
    }

    void SetPosition(HInstance instance, Point3 position)
    {
        instance->m_Transform.SetTranslation(Vector3(position));
    }

    // The Euler fields are not touched. CheckEuler leaves this rotation alone as long as the two
    // of them hold the same bits.
    void SetRotation(HInstance instance, Quat rotation)
    {
        instance->m_Transform.SetRotation(rotation);
    }

    void SetScale(HInstance instance, float scale)
    {
        instance->m_Transform.SetUniformScale(scale);
    }

    void SetScale(HInstance instance, Vector3 scale)
    {
        instance->m_Transform.SetScale(scale);
    }

    // The reference points into the collection's array, so a later UpdateTransforms changes the
    // matrix behind it. Copy it to keep a value across passes.
    const Matrix4& GetWorldMatrix(HInstance instance)
    {
        return instance->m_Collection->m_WorldTransforms[instance->m_Index];
    }

    Point3 GetWorldPosition(HInstance instance)
    {
        return Point3(GetWorldMatrix(instance).getTranslation());
    }

    Quat GetWorldRotation(HInstance instance)
    {
        // Works on a copy, since ResetScale changes the matrix in place. The scale has to go first
        // because a quaternion can only be taken correctly from a pure rotation.
        Matrix4 m = GetWorldMatrix(instance);
        zvTransform::ResetScale(&m);
        return Quat(m.getUpper3x3());
    }

    Vector3 GetWorldScale(HInstance instance)
    {
        return zvTransform::ExtractScale(GetWorldMatrix(instance));
    }

    // Reduces the scale to its largest component: (1, 2, 3) gives 3.
    float GetWorldUniformScale(HInstance instance)
    {
        return zvVectormath::maxElem(GetWorldScale(instance));
    }

    zvTransform::Transform GetWorldTransform(HInstance instance)
    {
        return zvTransform::ToTransform(GetWorldMatrix(instance));
    }

    bool ScaleAlongZ(HInstance instance)
    {
        return instance->m_ScaleAlongZ;
    }
}
