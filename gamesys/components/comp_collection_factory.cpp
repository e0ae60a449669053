// The collection factory component: slots for the collection factory Lua module, and the background
// loads of dynamically loading collection factories with their Lua completion calls. Spawning itself is
// done by collectionfactory.create.
#include "gamesys/components/comp_spawn.h"
#include "zvsdk/script/script.h"
#include "zvsdk/zvlib/log.h"

extern "C" {
#include <lua.h>
}

namespace zvGameSystem
{
    using namespace zvGameObject;

    // Manages the slots of collection factories and carries their background loads from request to
    // completion call. CompCollectionFactoryLoad marks a component as loading and, when prototypes
    // have to be fetched, gives it a preloader. Update then drives that preloader until it is no
    // longer pending and passes the outcome to CompleteFactoryLoad. The loaded prototypes are held
    // by the resource and not by the component, so the status and the unload look at the
    // resource's list.
    static CollectionFactoryContext* Context(void* context) { return (CollectionFactoryContext*)context; }

    static lua_State* ContextLuaState(void* context)
    {
        return zvScript::GetLuaState(Context(context)->m_ScriptContext);
    }

    // The slot count comes from the context, and Create passes the same number on for its error
    // text, so the message names the real limit.
    static CreateResult CompCollectionFactoryNewWorld(const ComponentNewWorldParams& params)
    {
        return NewFactoryWorld(Context(params.m_Context)->m_MaxCollectionFactoryCount, params.m_World);
    }

    static CreateResult CompCollectionFactoryDeleteWorld(const ComponentDeleteWorldParams& params)
    {
        delete (FactoryWorld*)params.m_World;
        return CREATE_RESULT_OK;
    }

    static CreateResult CompCollectionFactoryCreate(const ComponentCreateParams& params)
    {
        return CreateFactoryComponent(
            (FactoryWorld*)params.m_World, params.m_Resource, params.m_UserData,
            Context(params.m_Context)->m_MaxCollectionFactoryCount,
            "Can not create more collection factory components since the buffer is full (%d).");
    }

    static CreateResult CompCollectionFactoryDestroy(const ComponentDestroyParams& params)
    {
        DestroyFactoryComponent(ContextLuaState(params.m_Context), (FactoryWorld*)params.m_World,
                                (FactoryComponent*)*params.m_UserData);
        return CREATE_RESULT_OK;
    }

    static CreateResult CompCollectionFactoryAddToUpdate(const ComponentAddToUpdateParams& params)
    {
        ((FactoryComponent*)*params.m_UserData)->m_AddedToUpdate = 1;
        return CREATE_RESULT_OK;
    }

    // Has the resource take hold of its prototypes at the point where the preloader reports
    // completion. Anything but an OK result from that step is returned as false.
    static bool CollectionPreloaderComplete(const zvResource::PreloaderCompleteCallbackParams* params)
    {
        CollectionFactoryResource* resource = (CollectionFactoryResource*)params->m_UserData;
        return HoldCollectionPrototypes(params->m_Factory, resource) == zvResource::RESULT_OK;
    }

    // Advances the pending loads of one world. A component that is not yet added to update keeps
    // its load waiting, and its completion call comes after it has been added.
    static UpdateResult CompCollectionFactoryUpdate(const ComponentsUpdateParams& params, ComponentsUpdateResult&)
    {
        FactoryWorld* world = (FactoryWorld*)params.m_World;
        lua_State* L = ContextLuaState(params.m_Context);
        for (uint32_t i = 0; i < world->m_Components.Size(); ++i)
        {
            FactoryComponent* component = &world->m_Components[i];
            // A slot without a resource is unused, so this test has to come before the other
            // fields are trusted.
            if (!component->m_Resource || !component->m_AddedToUpdate || !component->m_Loading)
                continue;
            // Starts as OK so that a load without a preloader counts as finished the first time it
            // is seen here. Its completion call therefore comes from an update, just as it does
            // for a real background load.
            zvResource::Result r = zvResource::RESULT_OK;
            if (component->m_Preloader)
            {
                // Built again for each call and kept on the stack, so the callback must not keep
                // the pointer after UpdatePreloader returns.
                zvResource::PreloaderCompleteCallbackParams cb;
                cb.m_Factory = GetFactory(params.m_Collection);
                cb.m_UserData = component->m_Resource;
                r = zvResource::UpdatePreloader(component->m_Preloader, CollectionPreloaderComplete, &cb, 10000);
            }
            // Any result other than pending ends the load, an error included; the flag passed on
            // tells success from failure.
            if (r != zvResource::RESULT_PENDING)
                CompleteFactoryLoad(
                    L, component, r == zvResource::RESULT_OK,
                    "Could not run collectionfactory.load complete callback because the instance has been deleted.");
        }
        return UPDATE_RESULT_OK;
    }

    // Starts a load and returns before it is done. False means that the preloader could not be
    // made, and the component is then not marked as loading by this call.
    bool CompCollectionFactoryLoad(HCollection collection, FactoryComponent* component)
    {
        CollectionFactoryResource* resource = (CollectionFactoryResource*)component->m_Resource;
        const zvGameObjectRSF::CollectionDesc* desc = resource->m_CollectionDesc;
        // A preloader is needed just when the factory loads dynamically, holds no prototypes yet
        // and describes at least one instance. In the other cases the component is still marked as
        // loading, so the caller gets its completion call all the same.
        if (resource->m_LoadDynamically && resource->m_CollectionResources.Size() == 0 && desc->m_Instances.m_Count)
        {
            zvArray<const char*> names;
            // Sized for one name per instance, the most the loop can push. Two instances of the
            // same prototype add its name twice.
            names.SetCapacity(desc->m_Instances.m_Count);
            for (uint32_t i = 0; i < desc->m_Instances.m_Count; ++i)
            {
                const char* prototype = desc->m_Instances.m_Data[i].m_Prototype;
                // An instance without a prototype path has nothing to load and is passed over;
                // with five instances and one such entry, four names are left.
                if (prototype && *prototype)
                    names.Push(prototype);
            }
            if (names.Size())
            {
                component->m_Preloader = zvResource::NewPreloader(GetFactory(collection), names);
                if (!component->m_Preloader)
                    return false;
            }
        }
        component->m_Loading = 1;
        return true;
    }

    // A factory that doesn't load dynamically reports success and keeps its prototypes. For a
    // dynamic one the release is refused during a load, since the preloader's completion step
    // fills the same resource.
    bool CompCollectionFactoryUnload(HCollection collection, FactoryComponent* component)
    {
        CollectionFactoryResource* resource = (CollectionFactoryResource*)component->m_Resource;
        if (!resource->m_LoadDynamically)
            return true;
        if (component->m_Loading)
        {
            ZV_LOG_ERROR("Trying to unload factory prototype resources while loading.");
            return false;
        }
        ReleaseCollectionPrototypes(GetFactory(collection), resource);
        return true;
    }

    CompCollectionFactoryStatus CompCollectionFactoryGetStatus(FactoryComponent* component)
    {
        // Tested first, so a factory whose prototypes are already held still reads as loading
        // between a new load call and the update that completes it.
        if (component->m_Loading)
            return COMP_COLLECTION_FACTORY_STATUS_LOADING;
        CollectionFactoryResource* resource = (CollectionFactoryResource*)component->m_Resource;
        return resource->m_CollectionResources.Size() ? COMP_COLLECTION_FACTORY_STATUS_LOADED
                                                       : COMP_COLLECTION_FACTORY_STATUS_UNLOADED;
    }

    Result RegisterCollectionFactoryComponent(HRegister reg, zvResource::HFactory factory,
                                              CollectionFactoryContext* context)
    {
        ComponentType type;
        // The resource type must be registered with the factory before this runs; otherwise
        // nothing is registered here and the caller gets an error.
        if (zvResource::GetTypeFromExtension(factory, "collectionfactoryc", &type.m_ResourceType) !=
            zvResource::RESULT_OK)
            return RESULT_RESOURCE_TYPE_NOT_FOUND;
        type.m_Name = "collectionfactoryc";
        type.m_Context = context;
        type.m_NewWorldFunction = CompCollectionFactoryNewWorld;
        type.m_DeleteWorldFunction = CompCollectionFactoryDeleteWorld;
        type.m_CreateFunction = CompCollectionFactoryCreate;
        type.m_DestroyFunction = CompCollectionFactoryDestroy;
        type.m_AddToUpdateFunction = CompCollectionFactoryAddToUpdate;
        type.m_UpdateFunction = CompCollectionFactoryUpdate;
        // The callbacks above depend on this word: it holds the FactoryComponent pointer that
        // Destroy and AddToUpdate read back.
        type.m_InstanceHasUserData = 1;
        type.m_UpdateOrderPrio = 950;
        return RegisterComponentType(reg, type);
    }
}
