// The spawning and sub-world component types (factories, collection factories, collection proxies),
// their resource types and Lua modules: what their units share with each other and with the
// registration in gamesys.cpp.
#ifndef GAMESYS_COMPONENTS_COMP_SPAWN_H
#define GAMESYS_COMPONENTS_COMP_SPAWN_H

#include "gamesys/gamesys_private.h"
#include "gamesys/proto/gamesys_spawn_rsf.h"
#include "gameobject/proto/gameobject_desc_rsf.h"
#include "zvlib/index_pool.h"
#include "zvsdk/gameobject/gameobject_script.h"

namespace zvGameSystem
{
    // ---- factory ----

    struct FactoryResource
    {
        zvGameSystemRSF::FactoryDesc* m_FactoryDesc;
        zvGameObject::Prototype*      m_Prototype; // shared by every component of the same file
    };

    enum CompFactoryStatus
    {
        COMP_FACTORY_STATUS_UNLOADED = 0,
        COMP_FACTORY_STATUS_LOADING = 1,
        COMP_FACTORY_STATUS_LOADED = 2,
    };

    // One record shape serves both factories; m_Resource is a FactoryResource or a
    // CollectionFactoryResource by the world it lives in.
    struct FactoryComponent
    {
        void*                  m_Resource; // null while the slot is free
        zvResource::HPreloader m_Preloader;
        int                    m_PreloaderCallbackRef;
        int                    m_PreloaderSelfRef;
        int                    m_PreloaderURLRef;
        uint32_t               m_Loading : 1;
        uint32_t               m_AddedToUpdate : 1;
    };

    struct FactoryWorld
    {
        zvArray<FactoryComponent> m_Components;
        zvIndexPool32             m_IndexPool;
        // Instance indices reserved by factory.create for a "create" message it posted and not yet
        // taken by the handler; the handler accepts no other index.
        zvArray<uint32_t>         m_PostedIndices;
    };

    // The world and record handling that the factory and the collection factory share.
    void ResetFactoryComponent(FactoryComponent* component);
    zvGameObject::CreateResult NewFactoryWorld(uint32_t max_count, void** out_world);
    zvGameObject::CreateResult CreateFactoryComponent(FactoryWorld* world, void* resource, uintptr_t* user_data,
                                                      uint32_t max_count, const char* full_error);
    void AbandonFactoryLoad(lua_State* L, FactoryComponent* component);
    void DestroyFactoryComponent(lua_State* L, FactoryWorld* world, FactoryComponent* component);
    void CompleteFactoryLoad(lua_State* L, FactoryComponent* component, bool success, const char* deleted_error);

    bool               CompFactoryLoad(zvGameObject::HCollection collection, FactoryComponent* component);
    bool               CompFactoryUnload(zvGameObject::HCollection collection, FactoryComponent* component);
    CompFactoryStatus  CompFactoryGetStatus(FactoryComponent* component);
    zvGameObject::Prototype* CompFactoryGetPrototype(zvGameObject::HCollection collection, FactoryComponent* component);

    // ---- collection factory ----

    struct CollectionFactoryResource
    {
        zvGameObjectRSF::CollectionDesc* m_CollectionDesc;
        zvArray<void*>                   m_CollectionResources; // prototypes in description order
        bool                             m_LoadDynamically;
    };

    enum CompCollectionFactoryStatus
    {
        COMP_COLLECTION_FACTORY_STATUS_UNLOADED = 0,
        COMP_COLLECTION_FACTORY_STATUS_LOADING = 1,
        COMP_COLLECTION_FACTORY_STATUS_LOADED = 2,
    };

    bool CompCollectionFactoryLoad(zvGameObject::HCollection collection, FactoryComponent* component);
    bool CompCollectionFactoryUnload(zvGameObject::HCollection collection, FactoryComponent* component);
    CompCollectionFactoryStatus CompCollectionFactoryGetStatus(FactoryComponent* component);
    // Gets the prototype of every object of the description that names one, after releasing what was held.
    zvResource::Result HoldCollectionPrototypes(zvResource::HFactory factory, CollectionFactoryResource* resource);
    void ReleaseCollectionPrototypes(zvResource::HFactory factory, CollectionFactoryResource* resource);

    // ---- collection proxy ----

    struct CollectionProxyResource
    {
        zvGameSystemRSF::CollectionProxyDesc* m_RSF;
        zvhash_t                              m_UrlHash; // hash of the proxy file's own path
    };

    struct CollectionProxyComponent
    {
        zvMessage::URL                m_Unloader;
        zvhash_t                      m_UnloadedName; // socket name of the collection the last "unload" released
        CollectionProxyResource*      m_Resource;
        zvGameObject::HCollection     m_Collection;
        zvGameObject::HInstance       m_Instance;
        zvGameSystemRSF::TimeStepMode m_TimeStepMode;
        float                         m_TimeStepFactor;
        float                         m_AccumulatedTime;
        uint32_t                      m_ComponentIndex : 16;
        uint32_t                      m_Initialized : 1;
        uint32_t                      m_Enabled : 1;
        uint32_t                      m_DelayedEnable : 1;
        uint32_t                      m_Unloaded : 1;
        uint32_t                      m_AddedToUpdate : 1;
        zvResource::HPreloader        m_Preloader;
        zvMessage::URL                m_LoadSender;
        zvMessage::URL                m_LoadReceiver;
    };

    struct CollectionProxyWorld
    {
        zvArray<CollectionProxyComponent> m_Components;
        zvIndexPool32                     m_IndexPool;
    };

    // ---- shared by the Lua modules ----

    // Serialises the table at `index` into buffer; a table that does not fit raises too_many_error,
    // other bad tables raise the serialiser's own error. The bytes written.
    uint32_t CheckPropertyTable(lua_State* L, int index, char* buffer, uint32_t buffer_size, const char* too_many_error);
    // Reads the optional position, rotation and scale arguments, defaulting to the caller's world values.
    void CheckSpawnTransform(lua_State* L, zvGameObject::HInstance caller, int position_index, int rotation_index,
                             int scale_index, zvGameObject::Point3* position, zvGameObject::Quat* rotation,
                             zvGameObject::Vector3* scale);

    // ---- entry points of the registration ----

    zvResource::Result ResFactoryPreload(const zvResource::ResourcePreloadParams& params);
    zvResource::Result ResFactoryCreate(const zvResource::ResourceCreateParams& params);
    zvResource::Result ResFactoryDestroy(const zvResource::ResourceDestroyParams& params);
    zvResource::Result ResFactoryRecreate(const zvResource::ResourceRecreateParams& params);
    zvResource::Result ResCollectionFactoryPreload(const zvResource::ResourcePreloadParams& params);
    zvResource::Result ResCollectionFactoryCreate(const zvResource::ResourceCreateParams& params);
    zvResource::Result ResCollectionFactoryDestroy(const zvResource::ResourceDestroyParams& params);
    zvResource::Result ResCollectionFactoryRecreate(const zvResource::ResourceRecreateParams& params);
    zvResource::Result ResCollectionProxyCreate(const zvResource::ResourceCreateParams& params);
    zvResource::Result ResCollectionProxyDestroy(const zvResource::ResourceDestroyParams& params);
    zvResource::Result ResCollectionProxyRecreate(const zvResource::ResourceRecreateParams& params);

    zvGameObject::Result RegisterCollectionProxyComponent(zvGameObject::HRegister reg, zvResource::HFactory factory,
                                                          CollectionProxyContext* context);
    zvGameObject::Result RegisterFactoryComponent(zvGameObject::HRegister reg, zvResource::HFactory factory,
                                                  FactoryContext* context);
    zvGameObject::Result RegisterCollectionFactoryComponent(zvGameObject::HRegister reg, zvResource::HFactory factory,
                                                            CollectionFactoryContext* context);

    void ScriptFactoryRegister(const ScriptLibContext& context);
    void ScriptCollectionFactoryRegister(const ScriptLibContext& context);
    void ScriptCollectionProxyRegister(const ScriptLibContext& context);
}

#endif
