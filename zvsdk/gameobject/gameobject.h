// Game objects: the register of component types, collections of instances with their hierarchy and
// transforms, the frame passes, and message and input dispatch.
//
// A component kind (script, sprite, sound ...) plugs in by filling a ComponentType record of callbacks
// and registering it with the register; every collection made from the register then gets one world of
// that type, and every instance whose prototype names a resource of the type's resource type gets one
// component of it. Nothing else ties a component kind to this module.
//
// Lifecycle, in call order: NewRegister; RegisterComponentType for every kind; NewCollection (or a
// collection resource); New / spawning of instances; Init; then once a frame DispatchInput, Update,
// Render, PostUpdate(collection) and PostUpdate(register); Final; DeleteCollection (deferred to the next
// PostUpdate(register)); DeleteRegister.
//
// Structural changes are deferred: instances join the update at the start of the next Update (the
// add-to-update list), deletions take effect in PostUpdate in at most 10 passes, and collections marked
// for deletion go in the register's PostUpdate. World matrices are recomputed level by level (parents
// before children, at most 128 levels) whenever they are dirty and a reader needs them.
//
// Messages to game objects are posted to the collection's socket (named as the collection) or its frame
// socket (the name plus "_frame") with the instance identifier as the URL path and the component id as
// the fragment. Everything runs on the main thread; other threads may only post to the sockets.
#ifndef ZVSDK_GAMEOBJECT_GAMEOBJECT_H
#define ZVSDK_GAMEOBJECT_GAMEOBJECT_H

#include <stdint.h>

#include "zvsdk/gameobject/gameobject_props.h"
#include "zvsdk/gameobject/hid_touch.h"
#include "zvsdk/zvlib/hash.h"
#include "zvsdk/zvlib/message.h"
#include "zvsdk/zvlib/vectormath.h"
#include "zvlib/transform.h"
#include "resource/resource.h"
#include "zvlib/hashtable.h"

namespace zvPropertiesRSF { struct PropertyDeclarations; }
namespace zvGameObjectRSF { struct CollectionDesc; }
namespace zvScript { typedef struct Context* HContext; }

namespace zvGameObject
{
    using zvVectormath::Matrix4;
    using zvVectormath::Point3;
    using zvVectormath::Quat;
    using zvVectormath::Vector3;

    typedef struct CollectionHandle* HCollection;
    typedef struct Instance*         HInstance;
    typedef struct Register*         HRegister;
    struct Prototype;
    struct SceneNode;
    struct SceneNodeIterator;
    struct SceneNodePropertyIterator;
    struct ModuleContext;

    enum Result
    {
        RESULT_OK = 0,
        RESULT_OUT_OF_RESOURCES = -1,
        RESULT_ALREADY_REGISTERED = -2,
        RESULT_IDENTIFIER_IN_USE = -3,
        RESULT_IDENTIFIER_ALREADY_SET = -4,
        RESULT_COMPONENT_NOT_FOUND = -5,
        RESULT_MAXIMUM_HIEARCHICAL_DEPTH = -6,
        RESULT_INVALID_OPERATION = -7,
        RESULT_RESOURCE_TYPE_NOT_FOUND = -8,
        RESULT_BUFFER_OVERFLOW = -9,
        RESULT_UNKNOWN_ERROR = -1000,
    };

    enum CreateResult
    {
        CREATE_RESULT_OK = 0,
        CREATE_RESULT_UNKNOWN_ERROR = -1000,
    };

    enum UpdateResult
    {
        UPDATE_RESULT_OK = 0,
        UPDATE_RESULT_UNKNOWN_ERROR = -1000,
    };

    enum InputResult
    {
        INPUT_RESULT_IGNORED = 0,
        INPUT_RESULT_CONSUMED = 1,
        INPUT_RESULT_UNKNOWN_ERROR = -1000,
    };

    const char* ResultToString(Result result);

    static const uint32_t MAX_COMPONENT_TYPES = 255;
    static const uint32_t MAX_HIERARCHICAL_DEPTH = 128;
    static const uint16_t INVALID_INSTANCE_INDEX = 0x7FFF;
    static const uint32_t INVALID_INSTANCE_POOL_INDEX = 0xFFFFFFFF;
    static const uint32_t MAX_INSTANCES = 32767;
    extern const char* ID_SEPARATOR;
    // The hash of "__unnamed__": the identifier of an instance that has none.
    extern const zvhash_t UNNAMED_IDENTIFIER;

    struct UpdateContext
    {
        float m_DT; // seconds of this frame
    };

    // One input action as the engine hands it to a collection; zeroed by the constructor. Dispatch
    // writes only the consumption.
    struct InputAction
    {
        InputAction();

        zvhash_t     m_ActionId;
        float        m_Value;
        float        m_X, m_Y;
        float        m_DX, m_DY;
        float        m_ScreenX, m_ScreenY;
        float        m_ScreenDX, m_ScreenDY;
        float        m_AccX, m_AccY, m_AccZ;
        zvHID::Touch m_Touch[11];
        int32_t      m_TouchCount;
        char         m_Text[256];
        uint32_t     m_TextCount;
        uint32_t     m_GamepadIndex;
        uint32_t     m_IsGamepad : 1;
        uint32_t     m_GamepadDisconnected : 1;
        uint32_t     m_GamepadConnected : 1;
        uint32_t     m_HasText : 1;
        uint32_t     m_Pressed : 1;
        uint32_t     m_Released : 1;
        uint32_t     m_Repeated : 1;
        uint32_t     m_PositionSet : 1;
        uint32_t     m_AccelerationSet : 1;
        uint32_t     m_Consumed : 1;
    };

    // ---- component type callbacks and their parameter records ----

    struct ComponentNewWorldParams
    {
        void*    m_Context;
        uint8_t  m_ComponentIndex; // the type index
        uint32_t m_MaxInstances;   // the collection's instance capacity
        void**   m_World;          // where the type stores its world
    };

    struct ComponentDeleteWorldParams
    {
        void* m_Context;
        void* m_World;
    };

    struct ComponentCreateParams
    {
        ComponentCreateParams();

        HInstance   m_Instance;
        Point3      m_Position;       // the component's offset inside the object
        Quat        m_Rotation;
        PropertySet m_PropertySet;
        void*       m_Resource;
        void*       m_World;
        void*       m_Context;
        uintptr_t*  m_UserData;       // the component's user data word, or null
        uint16_t    m_ComponentIndex; // the component's index in its prototype
    };

    // Shared shape of the destroy, init, final and add-to-update parameters.
    struct ComponentInstanceParams
    {
        HCollection m_Collection;
        HInstance   m_Instance;
        void*       m_World;
        void*       m_Context;
        uintptr_t*  m_UserData;
    };
    struct ComponentDestroyParams : ComponentInstanceParams {};
    struct ComponentInitParams : ComponentInstanceParams {};
    struct ComponentFinalParams : ComponentInstanceParams {};
    struct ComponentAddToUpdateParams : ComponentInstanceParams {};

    struct ComponentGetParams
    {
        void*      m_World;
        uintptr_t* m_UserData;
    };

    struct ComponentsUpdateParams
    {
        HCollection          m_Collection;
        const UpdateContext* m_UpdateContext;
        void*                m_World;
        void*                m_Context;
    };

    struct ComponentsUpdateResult
    {
        bool m_TransformsUpdated; // false on entry; true when the update moved instances
    };

    struct ComponentsRenderParams
    {
        HCollection m_Collection;
        void*       m_World;
        void*       m_Context;
    };

    struct ComponentsPostUpdateParams
    {
        HCollection m_Collection;
        void*       m_World;
        void*       m_Context;
    };

    struct ComponentOnMessageParams
    {
        HInstance           m_Instance;
        void*               m_World;
        void*               m_Context;
        uintptr_t*          m_UserData;
        zvMessage::Message* m_Message;
    };

    struct ComponentOnInputParams
    {
        HInstance          m_Instance;
        const InputAction* m_InputAction;
        void*              m_Context;
        uintptr_t*         m_UserData;
    };

    struct ComponentOnReloadParams
    {
        HInstance  m_Instance;
        void*      m_Resource; // the new resource
        void*      m_World;
        void*      m_Context;
        uintptr_t* m_UserData;
    };

    struct ComponentSetPropertiesParams
    {
        ComponentSetPropertiesParams();

        HInstance   m_Instance;
        PropertySet m_PropertySet;
        uintptr_t*  m_UserData;
    };

    struct ComponentGetPropertyParams
    {
        void*      m_Context;
        void*      m_World;
        HInstance  m_Instance;
        zvhash_t   m_PropertyId;
        uintptr_t* m_UserData;
    };

    struct ComponentSetPropertyParams
    {
        ComponentSetPropertyParams();

        void*       m_Context;
        void*       m_World;
        HInstance   m_Instance;
        zvhash_t    m_PropertyId;
        uintptr_t*  m_UserData;
        PropertyVar m_Value;
    };

    typedef CreateResult (*ComponentNewWorld)(const ComponentNewWorldParams& params);
    typedef CreateResult (*ComponentDeleteWorld)(const ComponentDeleteWorldParams& params);
    typedef CreateResult (*ComponentCreate)(const ComponentCreateParams& params);
    typedef CreateResult (*ComponentDestroy)(const ComponentDestroyParams& params);
    typedef CreateResult (*ComponentInit)(const ComponentInitParams& params);
    typedef CreateResult (*ComponentFinal)(const ComponentFinalParams& params);
    typedef CreateResult (*ComponentAddToUpdate)(const ComponentAddToUpdateParams& params);
    typedef void* (*ComponentGet)(const ComponentGetParams& params);
    typedef UpdateResult (*ComponentsUpdate)(const ComponentsUpdateParams& params, ComponentsUpdateResult& result);
    typedef UpdateResult (*ComponentsRender)(const ComponentsRenderParams& params);
    typedef UpdateResult (*ComponentsPostUpdate)(const ComponentsPostUpdateParams& params);
    typedef UpdateResult (*ComponentOnMessage)(const ComponentOnMessageParams& params);
    typedef InputResult (*ComponentOnInput)(const ComponentOnInputParams& params);
    typedef void (*ComponentOnReload)(const ComponentOnReloadParams& params);
    typedef PropertyResult (*ComponentSetProperties)(const ComponentSetPropertiesParams& params);
    typedef PropertyResult (*ComponentGetProperty)(const ComponentGetPropertyParams& params, PropertyDesc& out_value);
    typedef PropertyResult (*ComponentSetProperty)(const ComponentSetPropertyParams& params);
    typedef void (*FIteratorChildren)(SceneNodeIterator* it, SceneNode* node);
    typedef void (*FIteratorProperties)(SceneNodePropertyIterator* it, SceneNode* node);

    // The plug-in record of a component kind; all zero after construction, registered by value.
    // m_CreateFunction and m_DestroyFunction are required; every other callback may be null.
    struct ComponentType
    {
        ComponentType();

        zvResource::ResourceType m_ResourceType; // unique key of the register
        const char*              m_Name;         // by convention the resource extension ("spritec")
        zvhash_t                 m_NameHash;     // set by registration
        void*                    m_Context;      // passed to every callback
        ComponentNewWorld        m_NewWorldFunction;
        ComponentDeleteWorld     m_DeleteWorldFunction;
        ComponentCreate          m_CreateFunction;
        ComponentDestroy         m_DestroyFunction;
        ComponentInit            m_InitFunction;
        ComponentFinal           m_FinalFunction;
        ComponentAddToUpdate     m_AddToUpdateFunction;
        ComponentGet             m_GetFunction;
        ComponentsUpdate         m_UpdateFunction;
        ComponentsRender         m_RenderFunction;
        ComponentsPostUpdate     m_PostUpdateFunction;
        ComponentOnMessage       m_OnMessageFunction;
        ComponentOnInput         m_OnInputFunction;
        ComponentOnReload        m_OnReloadFunction;
        ComponentSetProperties   m_SetPropertiesFunction;
        ComponentGetProperty     m_GetPropertyFunction;
        ComponentSetProperty     m_SetPropertyFunction;
        FIteratorChildren        m_IterChildren;
        FIteratorProperties      m_IterProperties;
        uint32_t                 m_InstanceHasUserData : 1; // each component owns one user data word
        uint32_t                 m_ReadsTransforms : 1;     // world transforms must be current for its update
        uint16_t                 m_UpdateOrderPrio;         // lower runs earlier
    };

    // ---- register ----

    HRegister NewRegister();
    // Finalises and deletes every collection still attached.
    void DeleteRegister(HRegister reg);
    Result RegisterComponentType(HRegister reg, const ComponentType& type);
    ComponentType* FindComponentType(HRegister reg, zvResource::ResourceType resource_type, uint32_t* index_out);
    // Takes effect at the next SortComponentTypes.
    Result SetUpdateOrderPrio(HRegister reg, zvResource::ResourceType resource_type, uint16_t prio);
    void SortComponentTypes(HRegister reg);
    // The collection's world of a type index; null for an index above 254.
    void* GetWorld(HCollection collection, uint32_t component_index);

    Result   SetCollectionDefaultCapacity(HRegister reg, uint32_t capacity); // at most 32765
    uint32_t GetCollectionDefaultCapacity(HRegister reg);
    void     SetInputStackDefaultCapacity(HRegister reg, uint32_t capacity);
    uint32_t GetInputStackDefaultCapacity(HRegister reg);

    // ---- collections ----

    // Null (with a log line) for a capacity above 32767 or a name its sockets cannot take.
    HCollection NewCollection(const char* name, zvResource::HFactory factory, HRegister reg, uint32_t max_instances);
    // Marks the collection; the next PostUpdate(HRegister) finalises and deletes it.
    void DeleteCollection(HCollection collection);
    // Finalises and deletes at once the collection marked for deletion whose socket is named by
    // `name_hash` (the hash of the collection's name), with the collections its deletion marks, so that
    // successors of the same names can be made in the same frame. False, and nothing done, when no
    // collection of that name waits for deletion or it is inside its update.
    bool DeleteMarkedCollection(HRegister reg, zvhash_t name_hash);
    bool Init(HCollection collection);
    bool Final(HCollection collection);

    zvResource::HFactory GetFactory(HCollection collection);
    HRegister            GetRegister(HCollection collection);
    zvMessage::HSocket   GetMessageSocket(HCollection collection);
    zvMessage::HSocket   GetFrameMessageSocket(HCollection collection);
    zvResource::HFactory GetFactory(HInstance instance);
    HCollection          GetCollection(HInstance instance);
    bool                 ScaleAlongZ(HCollection collection);

    // ---- instances ----

    // An instance of the prototype at prototype_name (the empty prototype for null) with its components
    // created; not initialised, not in the update, without identifier.
    HInstance New(HCollection collection, const char* prototype_name);
    // Marks the instance (and with recursive its descendants first) for deletion in the next PostUpdate.
    void Delete(HCollection collection, HInstance instance, bool recursive);
    void DeleteAll(HCollection collection);

    Result    SetIdentifier(HCollection collection, HInstance instance, zvhash_t identifier);
    Result    SetIdentifier(HCollection collection, HInstance instance, const char* identifier);
    zvhash_t  GetIdentifier(HInstance instance);
    // An id beginning with "/" is absolute; any other resolves against the path prefix of the instance.
    zvhash_t  GetAbsoluteIdentifier(HInstance instance, const char* id, uint32_t id_size);
    HInstance GetInstanceFromIdentifier(HCollection collection, zvhash_t identifier);
    Result    GetComponentIndex(HInstance instance, zvhash_t component_id, uint16_t* index_out);
    Result    GetComponentId(HInstance instance, uint16_t index, zvhash_t* id_out);

    // Generated identifiers ("/instance0", "/instance1" ...): acquire a number, build the id, and after
    // the spawn either assign the number to the instance or release it.
    uint32_t AcquireInstanceIndex(HCollection collection); // 0xFFFFFFFF when exhausted
    zvhash_t ConstructInstanceId(uint32_t index);
    void     AssignInstanceIndex(uint32_t index, HInstance instance);
    void     ReleaseInstanceIndex(uint32_t index, HCollection collection);

    Prototype* GetResource(HInstance instance); // null for the empty prototype
    uint32_t   GetAddToUpdateCount(HCollection collection);
    uint32_t   GetRemoveFromUpdateCount(HCollection collection);

    // ---- hierarchy and transforms ----

    // A null parent makes the child a root. Refuses cycles (RESULT_INVALID_OPERATION) and trees deeper
    // than 128 levels (RESULT_MAXIMUM_HIEARCHICAL_DEPTH); neither changes anything.
    Result    SetParent(HInstance child, HInstance parent);
    HInstance GetParent(HInstance instance);
    uint32_t  GetDepth(HInstance instance);
    uint32_t  GetChildCount(HInstance instance);
    bool      IsChildOf(HInstance child, HInstance parent); // direct children only
    void      UpdateTransforms(HCollection collection);

    // Local transform. The setters neither mark transforms dirty nor touch the world matrix.
    Point3  GetPosition(HInstance instance);
    Quat    GetRotation(HInstance instance);
    Vector3 GetScale(HInstance instance);
    float   GetUniformScale(HInstance instance); // the smallest component
    void    SetPosition(HInstance instance, Point3 position);
    void    SetRotation(HInstance instance, Quat rotation);
    void    SetScale(HInstance instance, float scale);
    void    SetScale(HInstance instance, Vector3 scale);

    // World values, read from the world matrix as last computed.
    Point3                GetWorldPosition(HInstance instance);
    Quat                  GetWorldRotation(HInstance instance);
    Vector3               GetWorldScale(HInstance instance);
    float                 GetWorldUniformScale(HInstance instance); // the largest axis length
    zvTransform::Transform GetWorldTransform(HInstance instance);
    const Matrix4&        GetWorldMatrix(HInstance instance);
    bool                  ScaleAlongZ(HInstance instance);

    // ---- frame passes ----

    bool Update(HCollection collection, const UpdateContext* update_context);
    bool Render(HCollection collection);
    bool PostUpdate(HCollection collection);
    // Deletes the collections marked for deletion.
    bool PostUpdate(HRegister reg);

    // ---- input ----

    void AcquireInputFocus(HCollection collection, HInstance instance);
    void ReleaseInputFocus(HCollection collection, HInstance instance);
    // Offers each action to the focus stack from the top; a consumed action is zeroed and m_Consumed set.
    UpdateResult DispatchInput(HCollection collection, InputAction* actions, uint32_t count);

    // ---- the instance's own properties ----

    extern const zvhash_t PROP_POSITION, PROP_POSITION_X, PROP_POSITION_Y, PROP_POSITION_Z;
    extern const zvhash_t PROP_ROTATION, PROP_ROTATION_X, PROP_ROTATION_Y, PROP_ROTATION_Z, PROP_ROTATION_W;
    extern const zvhash_t PROP_EULER, PROP_EULER_X, PROP_EULER_Y, PROP_EULER_Z;
    extern const zvhash_t PROP_SCALE, PROP_SCALE_X, PROP_SCALE_Y, PROP_SCALE_Z;

    // Component id 0 addresses the instance's own transform; any other routes to the component's type.
    PropertyResult GetProperty(HInstance instance, zvhash_t component_id, zvhash_t property_id, PropertyDesc& out_value);
    PropertyResult SetProperty(HInstance instance, zvhash_t component_id, zvhash_t property_id, const PropertyVar& value);
    void UpdateRotationToEuler(HInstance instance);
    void UpdateEulerToRotation(HInstance instance);
    // ---- prototype and collection resources ----

    // Registers "goc", "scriptc" (in the script context; left out when script_context is null),
    // "luac" (reloads run again in the module context's script contexts; it may be null),
    // "collectionc" and "animc" with the factory, stopping at the first failure.
    zvResource::Result RegisterResourceTypes(zvResource::HFactory factory, HRegister reg,
                                             zvScript::HContext script_context, ModuleContext* module_context);

    // ---- property containers from compiled data, and the resources property values name ----

    // Null (with a log line) when a declaration's values lie outside the value lists.
    HPropertyContainer CreatePropertyContainerFromRSF(const zvPropertiesRSF::PropertyDeclarations* decls);
    // A container from a serialised Lua table in the script context's state; null on a bad value.
    HPropertyContainer CreatePropertyContainerFromLua(void* script_context, const uint8_t* buffer, uint32_t buffer_size);
    // out must be empty; on failure nothing stays acquired and the factory's result is returned.
    zvResource::Result LoadPropertyResources(zvResource::HFactory factory, const char** paths, uint32_t count,
                                             zvArray<void*>& out_resources);
    void               UnloadPropertyResources(zvResource::HFactory factory, zvArray<void*>& resources);

    // ---- spawning ----

    // A serialised Lua table of script property values for one instance.
    struct InstancePropertyBuffer
    {
        uint8_t* property_buffer;
        uint32_t property_buffer_size;
    };
    // Keyed by the hash of an instance id as the collection description writes it.
    typedef zvHashTable<unsigned long, InstancePropertyBuffer> InstancePropertyBuffers;
    // Description id hash to the identifier the spawned instance received.
    typedef zvHashTable<unsigned long, unsigned long> InstanceIdMap;

    // Spawns made from the init of a spawned instance nest on the native stack; a spawn deeper than this
    // is refused. GetSpawnDepth counts the spawns whose init is running now.
    static const uint32_t MAX_SPAWN_DEPTH = 128;
    uint32_t GetSpawnDepth(HCollection collection);

    // One initialised instance joining the next update, or null (with log lines).
    HInstance Spawn(HCollection collection, Prototype* proto, const char* prototype_name, zvhash_t id,
                    uint8_t* property_buffer, uint32_t property_buffer_size, const Point3& position,
                    const Quat& rotation, const Vector3& scale);
    // Every instance of the description under a new "/collectionN" prefix, below the root transform.
    bool SpawnFromCollection(HCollection collection, zvGameObjectRSF::CollectionDesc* desc,
                             InstancePropertyBuffers* property_buffers, const Point3& position,
                             const Quat& rotation, const Vector3& scale, InstanceIdMap* id_mapping);

    // ---- bones and reloading ----

    void     SetBone(HInstance instance, bool bone);
    bool     IsBone(HInstance instance);
    // Writes the pose depth first from `first` and its following siblings; only the first bone written
    // is composed with component_transform. Returns the number written.
    uint32_t SetBoneTransforms(HInstance first, zvTransform::Transform& component_transform,
                               zvTransform::Transform* transforms, uint32_t count);
    // Marks every bone below parent (bones only, deepest first) for deletion.
    void     DeleteBones(HInstance parent);
    // Registered with the factory by every attached collection (the collection is the user data).
    void     ResourceReloadedCallback(const zvResource::ResourceReloadedParams& params);

    // ---- scene graph traversal (development tools) ----

    enum SceneNodeType
    {
        SCENE_NODE_TYPE_COLLECTION = 0,
        SCENE_NODE_TYPE_GAMEOBJECT = 1,
        SCENE_NODE_TYPE_COMPONENT = 2,
        SCENE_NODE_TYPE_SUBCOMPONENT = 3,
    };

    struct SceneNode
    {
        SceneNode() { memset((void*)this, 0, sizeof(*this)); }

        uint64_t                    m_Node;      // component: its user data; collection: its handle
        SceneNodeType               m_Type;
        HCollection                 m_Collection; // collection nodes
        HInstance                   m_Instance;
        ComponentType*              m_ComponentType;
        const void*                 m_ComponentPrototype; // the Prototype::Component of the component
        void*                       m_ComponentWorld;
        uintptr_t                   m_Component;
    };

    typedef bool (*FIteratorNext)(SceneNodeIterator* it);

    // Walks the children of one node. A collection's walk holds the collection's mutex from the first
    // call to the end of the walk or the iterator's destruction, whichever comes first, so a walk may
    // stop early. Iterators move but do not copy.
    struct SceneNodeIterator
    {
        SceneNodeIterator();
        ~SceneNodeIterator();
        SceneNodeIterator(SceneNodeIterator&& other);
        SceneNodeIterator& operator=(SceneNodeIterator&& other) = delete;
        SceneNodeIterator(const SceneNodeIterator&) = delete;
        SceneNodeIterator& operator=(const SceneNodeIterator&) = delete;
        void Unlock();

        SceneNode       m_Node;      // the current child
        SceneNode       m_Parent;
        SceneNode       m_NextChild; // its m_Node holds the position of the next child
        FIteratorNext   m_FnIterateNext;
        zvMutex::HMutex m_LockedMutex; // held while a collection walk runs
    };

    enum SceneNodePropertyType
    {
        SCENE_NODE_PROPERTY_TYPE_NUMBER = 0,
        SCENE_NODE_PROPERTY_TYPE_HASH = 1,
        SCENE_NODE_PROPERTY_TYPE_URL = 2,
        SCENE_NODE_PROPERTY_TYPE_VECTOR3 = 3,
        SCENE_NODE_PROPERTY_TYPE_VECTOR4 = 4,
        SCENE_NODE_PROPERTY_TYPE_QUAT = 5,
        SCENE_NODE_PROPERTY_TYPE_BOOLEAN = 6,
        SCENE_NODE_PROPERTY_TYPE_TEXT = 7,
    };

    struct SceneNodeProperty
    {
        zvhash_t              m_NameHash;
        SceneNodePropertyType m_Type;
        union
        {
            double      m_Number;
            zvhash_t    m_Hash;
            char        m_URL[1024];
            float       m_V4[4];
            bool        m_Bool;
            const char* m_Text;
        } m_Value;
    };

    typedef bool (*FIteratorPropertiesNext)(SceneNodePropertyIterator* it);

    struct SceneNodePropertyIterator
    {
        SceneNodeProperty       m_Property;
        SceneNode*              m_Node; // null when the node has no properties
        uint64_t                m_Next;
        FIteratorPropertiesNext m_FnIterateNext;
    };

    // The register's first collection; false without one.
    bool                      TraverseGetRoot(HRegister reg, SceneNode* node);
    SceneNodeIterator         TraverseIterateChildren(SceneNode* node);
    bool                      TraverseIterateNext(SceneNodeIterator* it);
    SceneNodePropertyIterator TraverseIterateProperties(SceneNode* node);
    bool                      TraverseIteratePropertiesNext(SceneNodePropertyIterator* it);
}

#endif
