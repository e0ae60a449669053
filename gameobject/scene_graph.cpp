// A read-only walk over collections, their game objects and components for development tools: a
// collection's root objects, under each object its child objects then its components, below a
// component whatever its type shows. Each node offers a few named properties.
#include <assert.h>
#include <string.h>

#include "gameobject/gameobject_private.h"

namespace zvGameObject
{
    // Hashed on the first property walk rather than at start-up, so that tools reading the names back
    // through the reverse hash find them once it is enabled.
    static zvhash_t PROP_ID, PROP_TYPE, PROP_RESOURCE, PROP_NODE_POSITION, PROP_NODE_ROTATION, PROP_NODE_SCALE,
        PROP_WORLD_POSITION, PROP_WORLD_ROTATION, PROP_WORLD_SCALE, TYPE_COLLECTION, TYPE_GAMEOBJECT;
    // While this is false the hashes above are still zero, as static storage starts out.
    static bool g_PropertyNamesHashed = false;

    // Runs at the start of TraverseIterateProperties, before the iterator it returns can be
    // stepped, so the property functions below use the hashes without checking them. The flag goes
    // up after the last hash, and later calls return at once.
    static void HashPropertyNames()
    {
        if (g_PropertyNamesHashed)
            return;
        PROP_ID = zvHashString64("id");
        PROP_TYPE = zvHashString64("type");
        PROP_RESOURCE = zvHashString64("resource");
        PROP_NODE_POSITION = zvHashString64("position");
        PROP_NODE_ROTATION = zvHashString64("rotation");
        PROP_NODE_SCALE = zvHashString64("scale");
        PROP_WORLD_POSITION = zvHashString64("world_position");
        PROP_WORLD_ROTATION = zvHashString64("world_rotation");
        PROP_WORLD_SCALE = zvHashString64("world_scale");
        TYPE_COLLECTION = zvHashString64("collectionc");
        TYPE_GAMEOBJECT = zvHashString64("goc");
        g_PropertyNamesHashed = true;
    }

    // Positions of a game object's child walk: sibling indices below 0x7FFF, then components.
    static const uint64_t COMPONENTS_START = 0xFFFF;
    // Marks a walk whose last component has been handed out. It has to stay above COMPONENTS_START
    // plus the highest component index, or a component would be taken for the end.
    static const uint64_t WALK_END = 0xFFFFFFFF;

    // An iterator in this state holds no lock and has no step function, so TraverseIterateNext
    // answers false for it.
    SceneNodeIterator::SceneNodeIterator() : m_FnIterateNext(0), m_LockedMutex(0)
    {
    }

    // TraverseIterateChildren returns its iterator by value, possibly with a collection mutex
    // locked. Moving hands the duty to unlock over to the new iterator.
    SceneNodeIterator::SceneNodeIterator(SceneNodeIterator&& other)
    : m_Node(other.m_Node), m_Parent(other.m_Parent), m_NextChild(other.m_NextChild),
      m_FnIterateNext(other.m_FnIterateNext), m_LockedMutex(other.m_LockedMutex)
    {
        // If the pointer stayed here, both destructors would unlock the same mutex.
        other.m_LockedMutex = 0;
    }

    // A caller that stops before the last child still gives the collection mutex back here.
    SceneNodeIterator::~SceneNodeIterator()
    {
        Unlock();
    }

    // May be called repeatedly: the pointer is cleared after the first unlock, so the destructor
    // does nothing more when IterateCollectionChildren has already unlocked at the end of its
    // roots.
    void SceneNodeIterator::Unlock()
    {
        if (m_LockedMutex)
            zvMutex::Unlock(m_LockedMutex);
        m_LockedMutex = 0;
    }

    // Answers with the first collection of the register. When there is none it returns false and
    // leaves *node untouched. The register mutex is held only for the length of this call.
    bool TraverseGetRoot(HRegister reg, SceneNode* node)
    {
        zvMutex::ScopedLock lock(reg->m_Mutex);
        if (reg->m_Collections.Size() == 0)
            return false;
        *node = SceneNode();
        node->m_Type = SCENE_NODE_TYPE_COLLECTION;
        node->m_Collection = reg->m_Collections[0]->m_HCollection;
        // What m_Node holds depends on the kind of node: the handle for a collection, a position
        // or index for a game object, the user data word for a component.
        node->m_Node = (uint64_t)(uintptr_t)node->m_Collection;
        return true;
    }

    // Placeholder step that stays in the iterator when a component type has no m_IterChildren.
    static bool IterateNoChildren(SceneNodeIterator*)
    {
        return false;
    }

    // The position counts through m_LevelIndices[0], whose entries are indices into m_Instances.
    // With roots {4, 9}, position 0 gives instance 4, position 1 gives instance 9 and position 2
    // ends the walk.
    static bool IterateCollectionChildren(SceneNodeIterator* it)
    {
        Collection* collection = it->m_Parent.m_Collection->m_Collection;
        const zvArray<uint16_t>& roots = collection->m_LevelIndices[0];
        uint64_t position = it->m_NextChild.m_Node;
        if (position >= roots.Size())
        {
            // The lock is returned as soon as the roots run out, without waiting for the iterator
            // to be destroyed. The position does not advance, so a further call ends here again.
            it->Unlock();
            return false;
        }
        it->m_Node = SceneNode();
        it->m_Node.m_Type = SCENE_NODE_TYPE_GAMEOBJECT;
        it->m_Node.m_Instance = collection->m_Instances[roots[position]];
        it->m_Node.m_Node = position;
        it->m_NextChild.m_Node = position + 1;
        return true;
    }

    // One number drives both phases: below INVALID_INSTANCE_INDEX it is the instance index of the
    // next child, from COMPONENTS_START on it is a component index with that offset added, and
    // WALK_END stops the walk.
    static bool IterateGameObjectChildren(SceneNodeIterator* it)
    {
        Instance* instance = it->m_Parent.m_Instance;
        Collection* collection = instance->m_Collection;
        uint64_t position = it->m_NextChild.m_Node;
        if (position < INVALID_INSTANCE_INDEX)
        {
            Instance* child = collection->m_Instances[position];
            it->m_Node = SceneNode();
            it->m_Node.m_Type = SCENE_NODE_TYPE_GAMEOBJECT;
            it->m_Node.m_Instance = child;
            it->m_Node.m_Node = position;
            // Siblings are chained by index. The last one has INVALID_INSTANCE_INDEX, which here
            // means going on to the components rather than stopping.
            it->m_NextChild.m_Node =
                child->m_SiblingIndex != INVALID_INSTANCE_INDEX ? child->m_SiblingIndex : COMPONENTS_START;
            return true;
        }
        if (position == WALK_END)
            return false;
        // Keeps the subtraction below from wrapping if the position lies between the two ranges.
        if (position < COMPONENTS_START)
            position = COMPONENTS_START;

        // Only components that keep user data are nodes; the walk numbers their words as it goes.
        uint32_t first = (uint32_t)(position - COMPONENTS_START);
        Prototype* proto = instance->m_Prototype;
        ComponentWalk walk(instance);
        ComponentType* type;
        uint32_t type_index;
        uintptr_t* user_data;
        // Each call walks from the first component again and passes over those before first. Take
        // three components, the middle one without user data: the first call returns 0 and stores
        // 0x10000; the second has first = 1, passes over 0 and 1, returns 2 and stores WALK_END,
        // since 3 < 3 is false.
        while (walk.Next(&type, &type_index, &user_data))
        {
            // m_Index has already moved past the component that Next just delivered.
            uint32_t k = walk.m_Index - 1;
            if (k < first || !user_data)
                continue;
            it->m_Node = SceneNode();
            it->m_Node.m_Type = SCENE_NODE_TYPE_COMPONENT;
            it->m_Node.m_Instance = instance;
            it->m_Node.m_Node = *user_data;
            it->m_Node.m_Component = *user_data;
            it->m_Node.m_ComponentType = type;
            it->m_Node.m_ComponentPrototype = &proto->m_Components[k];
            it->m_Node.m_ComponentWorld = collection->m_ComponentWorlds[type_index];
            it->m_NextChild.m_Node = k + 1 < proto->m_ComponentCount ? COMPONENTS_START + k + 1 : WALK_END;
            return true;
        }
        // Reached when no component from first on has user data, which includes an object without
        // components. Storing the end saves later calls the walk.
        it->m_NextChild.m_Node = WALK_END;
        return false;
    }

    // Only prepares the walk; the first child comes from the first TraverseIterateNext. The node
    // is copied into m_Parent, and the collection and game object steps read that copy, not the
    // caller's node.
    SceneNodeIterator TraverseIterateChildren(SceneNode* node)
    {
        ZV_PROFILE("Inspect", "TraverseIterateChildren");
        SceneNodeIterator it;
        it.m_Parent = *node;
        it.m_FnIterateNext = IterateNoChildren;
        switch (node->m_Type)
        {
        case SCENE_NODE_TYPE_COLLECTION:
        {
            Collection* collection = node->m_Collection->m_Collection;
            // Taken before any root is read and kept between steps, because each step reads the
            // root list afresh. Recording it in m_LockedMutex makes the iterator responsible for
            // the unlock.
            zvMutex::Lock(collection->m_Mutex);
            it.m_LockedMutex = collection->m_Mutex;
            it.m_NextChild.m_Node = 0;
            it.m_FnIterateNext = IterateCollectionChildren;
            break;
        }
        case SCENE_NODE_TYPE_GAMEOBJECT:
        {
            uint16_t first = node->m_Instance->m_FirstChildIndex;
            // An object without children starts directly at its components.
            it.m_NextChild.m_Node = first != INVALID_INSTANCE_INDEX ? first : COMPONENTS_START;
            it.m_FnIterateNext = IterateGameObjectChildren;
            break;
        }
        case SCENE_NODE_TYPE_COMPONENT:
        case SCENE_NODE_TYPE_SUBCOMPONENT:
            // The type's function gets the iterator with m_Parent filled in and IterateNoChildren
            // as its step, so a type that sets no step of its own shows no children.
            if (node->m_ComponentType && node->m_ComponentType->m_IterChildren)
                node->m_ComponentType->m_IterChildren(&it, node);
            break;
        default:
            assert(false && "unknown scene node type");
        }
        return it;
    }

    // it->m_Node describes a new child only when this returns true.
    bool TraverseIterateNext(SceneNodeIterator* it)
    {
        ZV_PROFILE("Inspect", "TraverseIterateNext");
        return it->m_FnIterateNext ? it->m_FnIterateNext(it) : false;
    }

    static void SetHash(SceneNodeProperty& p, zvhash_t name, zvhash_t value)
    {
        p.m_NameHash = name;
        p.m_Type = SCENE_NODE_PROPERTY_TYPE_HASH;
        p.m_Value.m_Hash = value;
    }

    // All four floats are written even for three-component vectors, so none keeps a value from the
    // property before. Callers pass 1 as the fourth for positions and 0 for scales.
    static void SetV4(SceneNodeProperty& p, zvhash_t name, SceneNodePropertyType type, float x, float y, float z,
                      float w)
    {
        p.m_NameHash = name;
        p.m_Type = type;
        p.m_Value.m_V4[0] = x;
        p.m_Value.m_V4[1] = y;
        p.m_Value.m_V4[2] = z;
        p.m_Value.m_V4[3] = w;
    }

    // Gives 0 when the factory or the resource is null, so the property is still listed, with an
    // empty hash.
    static uint64_t ResourcePathHash(zvResource::HFactory factory, const void* resource)
    {
        uint64_t hash = 0;
        if (factory && resource)
            zvResource::GetPath(factory, resource, &hash);
        return hash;
    }

    static bool IterateNoProperties(SceneNodePropertyIterator*)
    {
        return false;
    }

    // m_Next is the step number. It also rises on the call that answers false, so later calls fall
    // to the default case again.
    static bool IterateCollectionProperties(SceneNodePropertyIterator* it)
    {
        Collection* collection = it->m_Node->m_Collection->m_Collection;
        switch (it->m_Next++)
        {
        case 0: SetHash(it->m_Property, PROP_ID, collection->m_NameHash); return true;
        case 1: SetHash(it->m_Property, PROP_TYPE, TYPE_COLLECTION); return true;
        case 2:
            SetHash(it->m_Property, PROP_RESOURCE, ResourcePathHash(collection->m_Factory, collection->m_HCollection));
            return true;
        default: return false;
        }
    }

    // Steps 3 to 5 give the object's own transform, steps 6 to 8 its world transform. The values
    // are read at each step, not when the iterator is made.
    static bool IterateGameObjectProperties(SceneNodePropertyIterator* it)
    {
        Instance* instance = it->m_Node->m_Instance;
        SceneNodeProperty& p = it->m_Property;
        switch (it->m_Next++)
        {
        case 0: SetHash(p, PROP_ID, instance->m_Identifier); return true;
        case 1: SetHash(p, PROP_TYPE, TYPE_GAMEOBJECT); return true;
        case 2: SetHash(p, PROP_RESOURCE, ResourcePathHash(instance->m_Collection->m_Factory, GetResource(instance))); return true;
        case 3:
        {
            Point3 v = GetPosition(instance);
            SetV4(p, PROP_NODE_POSITION, SCENE_NODE_PROPERTY_TYPE_VECTOR3, v.getX(), v.getY(), v.getZ(), 1.0f);
            return true;
        }
        case 4:
        {
            Quat q = GetRotation(instance);
            SetV4(p, PROP_NODE_ROTATION, SCENE_NODE_PROPERTY_TYPE_QUAT, q.getX(), q.getY(), q.getZ(), q.getW());
            return true;
        }
        case 5:
        {
            Vector3 v = GetScale(instance);
            SetV4(p, PROP_NODE_SCALE, SCENE_NODE_PROPERTY_TYPE_VECTOR3, v.getX(), v.getY(), v.getZ(), 0.0f);
            return true;
        }
        case 6:
        {
            Point3 v = GetWorldPosition(instance);
            SetV4(p, PROP_WORLD_POSITION, SCENE_NODE_PROPERTY_TYPE_VECTOR3, v.getX(), v.getY(), v.getZ(), 1.0f);
            return true;
        }
        case 7:
        {
            Quat q = GetWorldRotation(instance);
            SetV4(p, PROP_WORLD_ROTATION, SCENE_NODE_PROPERTY_TYPE_QUAT, q.getX(), q.getY(), q.getZ(), q.getW());
            return true;
        }
        case 8:
        {
            Vector3 v = GetWorldScale(instance);
            SetV4(p, PROP_WORLD_SCALE, SCENE_NODE_PROPERTY_TYPE_VECTOR3, v.getX(), v.getY(), v.getZ(), 0.0f);
            return true;
        }
        default: return false;
        }
    }

    // The first three properties come from the prototype entry and the component type, so they are
    // the same set for every component; what follows is up to the type.
    static bool IterateComponentProperties(SceneNodePropertyIterator* it)
    {
        SceneNode* node = it->m_Node;
        const Prototype::Component* component = (const Prototype::Component*)node->m_ComponentPrototype;
        switch (it->m_Next++)
        {
        case 0: SetHash(it->m_Property, PROP_ID, component->m_Id); return true;
        case 1: SetHash(it->m_Property, PROP_TYPE, node->m_ComponentType->m_NameHash); return true;
        case 2: SetHash(it->m_Property, PROP_RESOURCE, component->m_ResourceId); return true;
        default:
            if (!node->m_ComponentType->m_IterProperties)
                return false;
            // The type takes the iterator over and answers the rest itself.
            node->m_ComponentType->m_IterProperties(it, node);
            // Until m_IterProperties replaces it, m_FnIterateNext is still this very function, so
            // the type has to install its own step. That step is called at once, because the
            // caller is waiting for a property from this call.
            return it->m_FnIterateNext ? it->m_FnIterateNext(it) : false;
        }
    }

    // The iterator keeps the node's address rather than a copy, so the node must outlive it and
    // stay unchanged while it is stepped.
    SceneNodePropertyIterator TraverseIterateProperties(SceneNode* node)
    {
        ZV_PROFILE("Inspect", "TraverseIterateProperties");
        HashPropertyNames();
        SceneNodePropertyIterator it;
        // Among other fields this sets m_Next to 0, the first case in the switches above.
        memset((void*)&it, 0, sizeof(it));
        it.m_Node = node;
        it.m_FnIterateNext = IterateNoProperties;
        switch (node->m_Type)
        {
        case SCENE_NODE_TYPE_COLLECTION: it.m_FnIterateNext = IterateCollectionProperties; break;
        case SCENE_NODE_TYPE_GAMEOBJECT: it.m_FnIterateNext = IterateGameObjectProperties; break;
        case SCENE_NODE_TYPE_COMPONENT: it.m_FnIterateNext = IterateComponentProperties; break;
        case SCENE_NODE_TYPE_SUBCOMPONENT:
            // A subcomponent has no fixed properties, so its type takes over from the start.
            // Without such a function the null m_Node makes TraverseIteratePropertiesNext answer
            // false.
            if (node->m_ComponentType && node->m_ComponentType->m_IterProperties)
                node->m_ComponentType->m_IterProperties(&it, node);
            else
                it.m_Node = 0;
            break;
        default: assert(false && "unknown scene node type");
        }
        return it;
    }

    // Each successful step overwrites it->m_Property, so a caller that wants to keep a property
    // copies it before the next call.
    bool TraverseIteratePropertiesNext(SceneNodePropertyIterator* it)
    {
        ZV_PROFILE("Inspect", "TraverseIterateNext");
        if (!it->m_Node || !it->m_FnIterateNext)
            return false;
        return it->m_FnIterateNext(it);
    }
}
