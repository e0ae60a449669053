// The register of component types: registration, lookup, update order and default capacities.
#include <assert.h>
#include <string.h>

#include <algorithm>

#include "gameobject/gameobject_private.h"
#include "zvsdk/zvlib/log.h"

// Keeps component types in the order they were registered, with a separate table of indices that
// gives the update order. RegisterComponentType appends a type and its profiling data,
// SetUpdateOrderPrio changes a priority, and SortComponentTypes must run afterwards for the index
// table to reflect it. The rest sets default capacities, looks up component worlds, and maps an
// instance's components to their user data words, which are packed without gaps for components
// that have none.
#define ZV_LOG_DOMAIN "GAMEOBJECT"

namespace zvGameObject
{
    // Zeroing the whole object makes callbacks that are not filled in read as null and the update
    // priority start at 0. Members with constructors of their own or virtual functions would be
    // overwritten by this, so they must not be added.
    ComponentType::ComponentType()
    {
        memset((void*)this, 0, sizeof(*this));
    }

    // The rotation starts as identity because an all-zero quaternion is not a rotation.
    ComponentCreateParams::ComponentCreateParams()
    : m_Instance(0), m_Position(0.0f, 0.0f, 0.0f), m_Rotation(Quat::identity()), m_PropertySet(), m_Resource(0),
      m_World(0), m_Context(0), m_UserData(0), m_ComponentIndex(0)
    {
    }

    ComponentSetPropertiesParams::ComponentSetPropertiesParams() : m_Instance(0), m_PropertySet(), m_UserData(0)
    {
    }

    ComponentSetPropertyParams::ComponentSetPropertyParams()
    : m_Context(0), m_World(0), m_Instance(0), m_PropertyId(0), m_UserData(0), m_Value()
    {
    }

    InputAction::InputAction()
    {
        memset((void*)this, 0, sizeof(*this));
    }

    // The switch has no default, so a value outside the list falls through to "RESULT_UNKNOWN",
    // which differs from the name of RESULT_UNKNOWN_ERROR.
    const char* ResultToString(Result result)
    {
        switch (result)
        {
        case RESULT_OK: return "RESULT_OK";
        case RESULT_OUT_OF_RESOURCES: return "RESULT_OUT_OF_RESOURCES";
        case RESULT_ALREADY_REGISTERED: return "RESULT_ALREADY_REGISTERED";
        case RESULT_IDENTIFIER_IN_USE: return "RESULT_IDENTIFIER_IN_USE";
        case RESULT_IDENTIFIER_ALREADY_SET: return "RESULT_IDENTIFIER_ALREADY_SET";
        case RESULT_COMPONENT_NOT_FOUND: return "RESULT_COMPONENT_NOT_FOUND";
        case RESULT_MAXIMUM_HIEARCHICAL_DEPTH: return "RESULT_MAXIMUM_HIEARCHICAL_DEPTH";
        case RESULT_INVALID_OPERATION: return "RESULT_INVALID_OPERATION";
        case RESULT_RESOURCE_TYPE_NOT_FOUND: return "RESULT_RESOURCE_TYPE_NOT_FOUND";
        case RESULT_BUFFER_OVERFLOW: return "RESULT_BUFFER_OVERFLOW";
        case RESULT_UNKNOWN_ERROR: return "RESULT_UNKNOWN_ERROR";
        }
        return "RESULT_UNKNOWN";
    }

    Register::Register()
    : m_ComponentTypeCount(0), m_Mutex(zvMutex::New()), m_DefaultCollectionCapacity(1024),
      m_DefaultInputStackCapacity(16), m_SpawnDepth(0)
    {
        memset(m_ComponentTypesOrder, 0, sizeof(m_ComponentTypesOrder));
        // Filled with 0xff bytes rather than zeros, so that an unused entry does not look like
        // counter 0.
        memset(m_ComponentProfileCounterIndex, 0xff, sizeof(m_ComponentProfileCounterIndex));
        memset(m_ComponentNameHash32, 0, sizeof(m_ComponentNameHash32));
        m_SocketToCollection.SetCapacity(15, 17);
    }

    Register::~Register()
    {
        zvMutex::Delete(m_Mutex);
    }

    HRegister NewRegister()
    {
        return new Register();
    }

    void DeleteRegister(HRegister reg)
    {
        // Takes the first collection again on each round, so the loop ends only because these two
        // calls remove it from m_Collections. The register is deleted last, since it holds that
        // list.
        while (reg->m_Collections.Size() > 0)
        {
            Collection* collection = reg->m_Collections[0];
            FinalCollection(collection);
            DeleteCollection(collection);
        }
        delete reg;
    }

    Result RegisterComponentType(HRegister reg, const ComponentType& type)
    {
        // Checked before the duplicate test, so a full register answers RESULT_OUT_OF_RESOURCES
        // even for a type it already has.
        if (reg->m_ComponentTypeCount == MAX_COMPONENT_TYPES)
            return RESULT_OUT_OF_RESOURCES;
        if (FindComponentType(reg, type.m_ResourceType, 0))
            return RESULT_ALREADY_REGISTERED;
        if (type.m_UpdateFunction && !type.m_AddToUpdateFunction)
        {
            ZV_LOG_WARNING("Registering an Update function for '%s' requires the registration of an AddToUpdate function.",
                           type.m_Name);
            return RESULT_INVALID_OPERATION;
        }
        // Create and destroy are mandatory, but this is checked only in builds with asserts
        // enabled.
        assert(type.m_CreateFunction && type.m_DestroyFunction);
        uint32_t index = reg->m_ComponentTypeCount;
        reg->m_ComponentTypes[index] = type;
        const char* name = type.m_Name ? type.m_Name : "";
        // Replaces any m_NameHash the caller filled in; a null name is hashed as the empty string.
        reg->m_ComponentTypes[index].m_NameHash = zvHashString64(name);
        // Each type starts at its own index, so the update order is the registration order until
        // SortComponentTypes runs.
        reg->m_ComponentTypesOrder[index] = (uint16_t)index;
        // A counter is allocated only if the profiler is already initialised at registration;
        // otherwise the entry is marked invalid.
        reg->m_ComponentProfileCounterIndex[index] =
            zvProfile::g_IsInitialized ? zvProfile::AllocateCounter(name) : zvProfile::INVALID_INDEX;
        reg->m_ComponentNameHash32[index] = zvProfile::GetNameHash(name, (uint32_t)strlen(name));
        ++reg->m_ComponentTypeCount;
        return RESULT_OK;
    }

    // Linear search by resource type. index_out may be null, and it is left untouched when nothing
    // is found.
    ComponentType* FindComponentType(HRegister reg, zvResource::ResourceType resource_type, uint32_t* index_out)
    {
        for (uint32_t i = 0; i < reg->m_ComponentTypeCount; ++i)
        {
            if (reg->m_ComponentTypes[i].m_ResourceType == resource_type)
            {
                if (index_out)
                    *index_out = i;
                return &reg->m_ComponentTypes[i];
            }
        }
        return 0;
    }

    // Stores the priority without reordering anything; the order table changes at the next
    // SortComponentTypes.
    Result SetUpdateOrderPrio(HRegister reg, zvResource::ResourceType resource_type, uint16_t prio)
    {
        ComponentType* type = FindComponentType(reg, resource_type, 0);
        if (!type)
            return RESULT_RESOURCE_TYPE_NOT_FOUND;
        type->m_UpdateOrderPrio = prio;
        return RESULT_OK;
    }

    // Sorts the indices and leaves the types in place, so type indices held elsewhere stay valid.
    // Priorities 300, 100, 200 for types 0, 1, 2 give the order 1, 2, 0. std::sort is not stable,
    // so types with equal priorities may come out in either order.
    void SortComponentTypes(HRegister reg)
    {
        const ComponentType* types = reg->m_ComponentTypes;
        std::sort(reg->m_ComponentTypesOrder, reg->m_ComponentTypesOrder + reg->m_ComponentTypeCount,
                  [types](uint16_t a, uint16_t b) { return types[a].m_UpdateOrderPrio < types[b].m_UpdateOrderPrio; });
    }

    // The index is a component type index, not a position in a prototype. An index out of range, a
    // null handle or a handle without a collection gives 0.
    void* GetWorld(HCollection hcollection, uint32_t component_index)
    {
        if (component_index >= MAX_COMPONENT_TYPES || !hcollection || !hcollection->m_Collection)
            return 0;
        return hcollection->m_Collection->m_ComponentWorlds[component_index];
    }

    // 32765 is accepted; 32766 is refused and the previous default stays.
    Result SetCollectionDefaultCapacity(HRegister reg, uint32_t capacity)
    {
        assert(reg);
        // Two indices below the slot limit stay free: 0x7FFF is the invalid index.
        if (capacity > 32765)
            return RESULT_INVALID_OPERATION;
        reg->m_DefaultCollectionCapacity = capacity;
        return RESULT_OK;
    }

    uint32_t GetCollectionDefaultCapacity(HRegister reg)
    {
        assert(reg);
        return reg->m_DefaultCollectionCapacity;
    }

    void SetInputStackDefaultCapacity(HRegister reg, uint32_t capacity)
    {
        assert(reg);
        reg->m_DefaultInputStackCapacity = capacity;
    }

    uint32_t GetInputStackDefaultCapacity(HRegister reg)
    {
        assert(reg);
        return reg->m_DefaultInputStackCapacity;
    }

    // Counts the earlier components that have user data to find the word. With user data on
    // components 0 and 2 but not 1, component 2 uses word 1 and component 1 gives 0.
    // component_index must be below the prototype's component count.
    uintptr_t* ComponentUserData(Instance* instance, uint32_t component_index)
    {
        Prototype* proto = instance->m_Prototype;
        uint32_t word = 0;
        for (uint32_t i = 0; i < component_index; ++i)
        {
            if (proto->m_Components[i].m_Type->m_InstanceHasUserData)
                ++word;
        }
        if (!proto->m_Components[component_index].m_Type->m_InstanceHasUserData)
            return 0;
        return &instance->m_ComponentInstanceUserData[word];
    }

    // Gives the same mapping as ComponentUserData without recounting from the start for each
    // component. m_NextWord advances only past components with user data, so it stays right only
    // if the walk begins at the first component and skips none. On false the outputs are not
    // written.
    bool ComponentWalk::Next(ComponentType** type, uint32_t* type_index, uintptr_t** user_data)
    {
        Prototype* proto = m_Instance->m_Prototype;
        if (m_Index >= proto->m_ComponentCount)
            return false;
        Prototype::Component& component = proto->m_Components[m_Index];
        *type = component.m_Type;
        *type_index = component.m_TypeIndex;
        *user_data = component.m_Type->m_InstanceHasUserData ? &m_Instance->m_ComponentInstanceUserData[m_NextWord++] : 0;
        ++m_Index;
        return true;
    }
}
