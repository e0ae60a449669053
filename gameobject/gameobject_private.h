// What the sources of the game object module share: the records behind the handles and the internal
// operations the passes call on each other. Everything here runs on the main thread unless a comment
// names a lock.
#ifndef GAMEOBJECT_GAMEOBJECT_PRIVATE_H
#define GAMEOBJECT_GAMEOBJECT_PRIVATE_H

#include <stdint.h>

#include "zvsdk/gameobject/gameobject.h"
#include "zvsdk/zvlib/array.h"
#include "zvsdk/zvlib/hash.h"
#include "zvsdk/zvlib/mutex.h"
#include "zvlib/hashtable.h"
#include "zvlib/index_pool.h"
#include "zvlib/profile.h"

namespace zvGameObjectRSF { struct InstanceDesc; }

namespace zvGameObject
{
    struct Collection;

    struct Prototype
    {
        struct Component
        {
            zvhash_t       m_Id;          // hash of the component id
            zvhash_t       m_ResourceId;  // the factory's name hash of the component's resource
            ComponentType* m_Type;        // the type in the register
            uint32_t       m_TypeIndex;
            void*          m_Resource;
            uint32_t       m_ResourceType; // as the factory reports it; lookups go through m_Type
            Point3         m_Position;
            Quat           m_Rotation;
            PropertySet    m_PropertySet;  // freed by the prototype itself, not through the set
        };

        Prototype() : m_Components(0), m_ComponentCount(0) {}

        Component*     m_Components;
        uint32_t       m_ComponentCount;
        zvArray<void*> m_PropertyResources;
    };

    // An immutable property table in one allocation: the record, then the ids, indexes and types of
    // the entries, then the value areas their indexes point into.
    enum PropertyContainerType
    {
        PROPERTY_CONTAINER_TYPE_NUMBER = 0,
        PROPERTY_CONTAINER_TYPE_HASH = 1,
        PROPERTY_CONTAINER_TYPE_URL = 2,
        PROPERTY_CONTAINER_TYPE_VECTOR3 = 3,
        PROPERTY_CONTAINER_TYPE_VECTOR4 = 4,
        PROPERTY_CONTAINER_TYPE_QUAT = 5,
        PROPERTY_CONTAINER_TYPE_BOOLEAN = 6,
        PROPERTY_CONTAINER_TYPE_URL_STRING = 7,
        PROPERTY_CONTAINER_TYPE_COUNT = 8,
    };

    struct PropertyContainer
    {
        uint32_t               m_Count;
        zvhash_t*              m_Ids;
        uint32_t*              m_Indexes;
        PropertyContainerType* m_Types;
        zvhash_t*              m_HashData;
        float*                 m_FloatData;
        char*                  m_URLData;
        char*                  m_StringData;
    };

    struct PropertyContainerBuilder
    {
        PropertyContainer* m_PropertyContainer;
        uint32_t           m_EntryOffset;
        uint32_t           m_FloatOffset;
        uint32_t           m_HashOffset;
        uint32_t           m_StringOffset;
        uint32_t           m_URLOffset;
    };

    // Instances made without a prototype point here; it is never released to the factory.
    extern Prototype EMPTY_PROTOTYPE;

    struct Instance
    {
        Instance(Prototype* prototype);

        zvTransform::Transform m_Transform;          // local
        Vector3                m_EulerRotation;      // last written through the "euler" property
        Vector3                m_PrevEulerRotation;  // the Euler angles the rotation was made from
        Collection*            m_Collection;
        Prototype*             m_Prototype;
        uint32_t               m_IdentifierIndex;    // generated identifier number, 0xFFFFFFFF when none
        zvhash_t               m_Identifier;
        HashState64            m_CollectionPathHashState; // the path prefix, for relative identifiers
        uint32_t               m_Depth : 8;
        uint32_t               m_Initialized : 1;
        uint32_t               m_ScaleAlongZ : 1;
        uint32_t               m_Bone : 1;
        uint32_t               m_Generated : 1;
        uint32_t               m_PathHashStateSet : 1; // m_CollectionPathHashState needs a release
        uint16_t               m_Parent;
        uint16_t               m_Index : 15;
        uint16_t               m_ToBeDeleted : 1;
        uint16_t               m_LevelIndex : 15;
        uint16_t               m_Pad0 : 1;
        uint16_t               m_NextToDelete;
        uint16_t               m_NextToAdd;
        uint16_t               m_SiblingIndex : 15;
        uint16_t               m_ToBeAdded : 1;
        uint16_t               m_FirstChildIndex : 15;
        uint16_t               m_Pad1 : 1;
        uint32_t               m_ComponentInstanceUserDataCount;
        uintptr_t              m_ComponentInstanceUserData[0];
    };

    struct Register
    {
        Register();
        ~Register();

        uint32_t                m_ComponentTypeCount;
        ComponentType           m_ComponentTypes[MAX_COMPONENT_TYPES];
        uint16_t                m_ComponentTypesOrder[MAX_COMPONENT_TYPES];
        uint32_t                m_ComponentProfileCounterIndex[MAX_COMPONENT_TYPES];
        uint32_t                m_ComponentNameHash32[MAX_COMPONENT_TYPES]; // profiler sample names
        zvMutex::HMutex         m_Mutex;
        zvArray<Collection*>    m_Collections;
        uint32_t                m_DefaultCollectionCapacity;
        uint32_t                m_DefaultInputStackCapacity;
        uint32_t                m_SpawnDepth; // spawns whose init is running, one inside the other
        zvHashTable64<Collection*> m_SocketToCollection;
    };

    struct CollectionHandle
    {
        Collection* m_Collection;
    };

    struct Collection
    {
        Collection(zvResource::HFactory factory, HRegister reg, uint32_t max_instances, uint32_t max_input_stack);

        zvResource::HFactory     m_Factory;
        HRegister                m_Register;
        CollectionHandle*        m_HCollection;
        void*                    m_ComponentWorlds[MAX_COMPONENT_TYPES];
        uint32_t                 m_ComponentInstanceCount[MAX_COMPONENT_TYPES];
        uint32_t                 m_MaxInstances;
        zvArray<Instance*>       m_Instances;
        zvIndexPool16            m_InstanceIndices;
        zvArray<void*>           m_PropertyResources;
        zvArray<uint16_t>        m_LevelIndices[MAX_HIERARCHICAL_DEPTH];
        zvArray<Matrix4>         m_WorldTransforms;
        zvHashTable64<Instance*> m_IDToInstance;
        zvArray<Instance*>       m_InputFocusStack;
        zvhash_t                 m_NameHash;
        zvMessage::HSocket       m_ComponentSocket;
        zvMessage::HSocket       m_FrameSocket;
        zvMutex::HMutex          m_Mutex;
        uint32_t                 m_GenCollectionInstanceCounter;
        zvIndexPool32            m_InstanceIdPool;
        uint16_t                 m_InstancesToDeleteHead;
        uint16_t                 m_InstancesToDeleteTail;
        uint16_t                 m_InstancesToAddHead;
        uint16_t                 m_InstancesToAddTail;
        uint32_t                 m_InUpdate : 1;
        uint32_t                 m_ToBeDeleted : 1;
        uint32_t                 m_ScaleAlongZ : 1;
        uint32_t                 m_DirtyTransforms : 1;
        uint32_t                 m_Initialized : 1;
    };

    // What every delivery of one dispatch shares.
    struct DispatchMessagesContext
    {
        Collection* m_Collection;
        bool        m_Success;
    };

    // The user data word of component `component_index`, or null when its type keeps none.
    uintptr_t* ComponentUserData(Instance* instance, uint32_t component_index);
    // Advances over the components of an instance in order, keeping the user data numbering.
    struct ComponentWalk
    {
        ComponentWalk(Instance* instance) : m_Instance(instance), m_Index(0), m_NextWord(0) {}
        // False past the last component; else hands out the type, type index and word of component
        // m_Index and advances, so that m_Index - 1 names the component just handed out.
        bool Next(ComponentType** type, uint32_t* type_index, uintptr_t** user_data);
        Instance* m_Instance;
        uint32_t  m_Index;     // the component that Next hands out next
        uint32_t  m_NextWord;
    };

    // Collections
    Collection* AllocCollection(const char* name, HRegister reg, uint32_t max_instances);
    Result      AttachCollection(Collection* collection, const char* name, zvResource::HFactory factory,
                                 HRegister reg, HCollection handle);
    void        DetachCollection(Collection* collection);
    void        DeallocCollection(Collection* collection);
    void        DeleteCollection(Collection* collection); // immediate
    void        DoDeleteAll(Collection* collection);
    bool        InitCollection(Collection* collection);
    bool        FinalCollection(Collection* collection);
    bool        IsCollectionInitialized(Collection* collection);

    // Instances
    // An instance record with a user data word for each component that keeps one; in no collection.
    Instance* AllocInstance(Prototype* proto, const char* prototype_name);
    void      FreeInstance(Instance* instance);
    // Drops the reference an instance holds on its prototype (nothing for the empty prototype).
    void      ReleasePrototype(Collection* collection, Prototype* proto);
    HInstance NewInstance(Collection* collection, Prototype* proto, const char* prototype_name);
    void      UndoNewInstance(Collection* collection, HInstance instance);
    bool      CreateComponents(Collection* collection, HInstance instance);
    void      DestroyComponents(Collection* collection, HInstance instance);
    bool      InitInstance(Collection* collection, HInstance instance);
    bool      InitComponents(Collection* collection, HInstance instance);
    bool      FinalInstance(Collection* collection, HInstance instance);
    bool      FinalComponents(Collection* collection, HInstance instance);
    void      Delete(Collection* collection, HInstance instance, bool recursive);
    void      DoDeleteInstance(Collection* collection, HInstance instance);
    Result    SetIdentifier(Collection* collection, HInstance instance, zvhash_t identifier);
    Result    SetIdentifier(Collection* collection, HInstance instance, const char* identifier);
    void      ReleaseIdentifier(Collection* collection, HInstance instance);
    HInstance GetInstanceFromIdentifier(Collection* collection, zvhash_t identifier);
    void      InsertInstanceInLevelIndex(Collection* collection, Instance* instance);
    void      EraseInstanceFromLevelIndex(Collection* collection, Instance* instance);

    // Hierarchy
    void Unlink(Collection* collection, Instance* instance);
    void MoveUp(Collection* collection, Instance* instance);
    void MoveDown(Collection* collection, Instance* instance);
    void MoveAllUp(Collection* collection, Instance* instance);
    void MoveAllDown(Collection* collection, Instance* instance);
    void CheckEuler(Instance* instance);
    void UpdateTransforms(Collection* collection);
    // The local matrix of the instance combined with a parent's world matrix, by the full product or
    // the product that ignores the parent's Z scale.
    Matrix4 CombineWithParent(const Matrix4& parent, const Matrix4& local, bool scale_along_z);

    // Frame passes
    void AddToUpdate(Collection* collection, HInstance instance);
    bool DoAddToUpdate(Collection* collection);
    bool DoAddToUpdate(Collection* collection, HInstance instance);
    void RemoveFromAddToUpdate(Collection* collection, HInstance instance);
    bool DispatchMessages(Collection* collection, const zvMessage::HSocket* sockets, uint32_t count);
    bool DispatchAllSockets(Collection* collection);
    void DispatchMessagesFunction(zvMessage::Message* message, void* context);

    // Input
    void AcquireInputFocus(Collection* collection, HInstance instance);
    void ReleaseInputFocus(Collection* collection, HInstance instance);
    UpdateResult DispatchInput(Collection* collection, InputAction* actions, uint32_t count);
    // Removes the instance from the focus stack (entries above move down); false when it was not there.
    bool RemoveFromInputFocus(Collection* collection, Instance* instance);

    // Properties
    // The set of one layer, which the lookup no longer holds nor frees.
    PropertySet TakePropertySet(HProperties properties, PropertyLayer layer);
    bool        CheckPropertyDeclarations(const zvPropertiesRSF::PropertyDeclarations* decls);
    // A property set serving the container and destroying it when freed; empty for a null container.
    PropertySet ContainerPropertySet(HPropertyContainer container);
    // A URL text resolved against the URL of the script instance asking through `properties`;
    // PROPERTY_RESULT_INVALID_FORMAT when it does not resolve.
    PropertyResult ResolveURLText(HProperties properties, const char* text, PropertyVar& out_var);

    // Prototype and collection resources
    zvResource::Result RegisterPrototypeType(zvResource::HFactory factory, HRegister reg);
    zvResource::Result RegisterCollectionType(zvResource::HFactory factory, HRegister reg);
    void     ReleaseResources(zvResource::HFactory factory, Prototype* proto);
    uint32_t CalcSize(Collection* collection);
    // scale3 when any component is not zero, else the uniform scale.
    Vector3  DescriptionScale(float scale, const Vector3& scale3);
    // Starts the instance's path hash state (recording text) with the id up to its last "/"; false for
    // an id without "/".
    bool     StartPathHashState(Instance* instance, const char* id);
    // The declarations of the first component_properties entry for the component, or null.
    const zvPropertiesRSF::PropertyDeclarations* FindComponentPropertyDecls(const zvGameObjectRSF::InstanceDesc& desc,
                                                                            zvhash_t component_id);

    // Reloading
    void RecreateInstance(Collection* collection, uint16_t index, Prototype* old_proto, Prototype* new_proto,
                          const char* new_proto_name);

    // Per-type profiling: the scope of `site` with a sample named after type `type_index`.
#define ZV_GO_TYPE_PROFILE(scope_name, reg, type_index)                                                  \
    static const zvProfile::Site ZV_PROFILE_CAT(zv_go_site_, __LINE__) = zvProfile::MakeSite(scope_name, "");\
    zvProfile::ProfileScope ZV_PROFILE_CAT(zv_go_scope_, __LINE__)(                                       \
        ZV_PROFILE_CAT(zv_go_site_, __LINE__).m_ScopeIndex, (reg)->m_ComponentTypes[type_index].m_Name,  \
        (reg)->m_ComponentNameHash32[type_index])
}

#endif
