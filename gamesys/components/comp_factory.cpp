// The factory component: spawns game objects of its resource's prototype into its own collection, on a
// "create" message or from the factory Lua module, and runs the background loads of dynamically
// loading factories, calling the Lua completion function from its update.
#include <string.h>

#include "gamesys/components/comp_spawn.h"
#include "zvsdk/script/script.h"
#include "zvsdk/script/script_msg.h"
#include "zvsdk/zvlib/log.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace zvGameSystem
{
    using namespace zvGameObject;

    // The limit is given to each UpdatePreloader call, and CompFactoryUpdate makes one such call
    // per loading component, so three components loading at once have a budget of about 30 ms in a
    // single update.
    static const uint32_t PRELOADER_TIME_LIMIT_US = 10000;
    // The property buffer of a "create" message starts right after the message struct.
    static_assert(sizeof(zvGameSystemRSF::Create) == 80, "the create message struct is 80 bytes");

    // Brings a slot to its unused state, where a null m_Resource makes CompFactoryUpdate pass over
    // it. Nothing is released here, so whatever the slot holds has to be given back first, as
    // DestroyFactoryComponent does through AbandonFactoryLoad.
    void ResetFactoryComponent(FactoryComponent* component)
    {
        memset(component, 0, sizeof(*component));
        // These have to follow the memset, which leaves the references at 0. luaL_unref ignores
        // negative values such as LUA_NOREF, but 0 is not one of them.
        component->m_PreloaderCallbackRef = LUA_NOREF;
        component->m_PreloaderSelfRef = LUA_NOREF;
        component->m_PreloaderURLRef = LUA_NOREF;
    }

    // The array gets its full size at once, so that the component pointers handed out as user data
    // stay valid while the world lives. Slots are taken and returned through m_IndexPool, not by
    // growing or shrinking the array.
    CreateResult NewFactoryWorld(uint32_t max_count, void** out_world)
    {
        FactoryWorld* world = new FactoryWorld;
        world->m_Components.SetCapacity(max_count);
        world->m_Components.SetSize(max_count);
        // Unused slots are reset too, because the update walks the whole array and reads the
        // fields of each slot.
        for (uint32_t i = 0; i < max_count; ++i)
            ResetFactoryComponent(&world->m_Components[i]);
        world->m_IndexPool.SetCapacity(max_count);
        *out_world = world;
        return CREATE_RESULT_OK;
    }

    // Takes a free slot from the pool and stores its address as the user data. full_error is a
    // printf format that must take exactly one int, the limit. With max_count 2, a third create
    // with no destroy in between finds nothing remaining, logs and leaves user_data unwritten.
    CreateResult CreateFactoryComponent(FactoryWorld* world, void* resource, uintptr_t* user_data, uint32_t max_count,
                                        const char* full_error)
    {
        if (world->m_IndexPool.Remaining() == 0)
        {
            ZV_LOG_ERROR(full_error, (int)max_count);
            return CREATE_RESULT_UNKNOWN_ERROR;
        }
        FactoryComponent* component = &world->m_Components[world->m_IndexPool.Pop()];
        ResetFactoryComponent(component);
        component->m_Resource = resource;
        *user_data = (uintptr_t)component;
        return CREATE_RESULT_OK;
    }

    // Abandons a load in progress: the references go back to the Lua state, the preloader is deleted.
    void AbandonFactoryLoad(lua_State* L, FactoryComponent* component)
    {
        // The fields are set to LUA_NOREF once the references are released, so that a second run
        // cannot release a number Lua has since handed out again. Second runs do happen:
        // CompleteFactoryLoad ends with this method, and DestroyFactoryComponent calls it for the
        // same component later.
        zvScript::Unref(L, LUA_REGISTRYINDEX, component->m_PreloaderCallbackRef);
        zvScript::Unref(L, LUA_REGISTRYINDEX, component->m_PreloaderSelfRef);
        zvScript::Unref(L, LUA_REGISTRYINDEX, component->m_PreloaderURLRef);
        component->m_PreloaderCallbackRef = LUA_NOREF;
        component->m_PreloaderSelfRef = LUA_NOREF;
        component->m_PreloaderURLRef = LUA_NOREF;
        if (component->m_Preloader)
            zvResource::DeletePreloader(component->m_Preloader);
        component->m_Preloader = 0;
        component->m_Loading = 0;
    }

    // The component has to belong to this world, since its pool index is its distance from the
    // start of the array: a component at Begin() + 3 gives back index 3.
    void DestroyFactoryComponent(lua_State* L, FactoryWorld* world, FactoryComponent* component)
    {
        // This must come before the reset, which overwrites the references and the preloader
        // pointer without releasing them.
        AbandonFactoryLoad(L, component);
        uint32_t index = (uint32_t)(component - world->m_Components.Begin());
        ResetFactoryComponent(component);
        world->m_IndexPool.Push(index);
    }

    // Calls the completion function of a finished load with (instance, url, success) and releases the
    // references. The Lua stack ends as it began.
    void CompleteFactoryLoad(lua_State* L, FactoryComponent* component, bool success, const char* deleted_error)
    {
        // Cleared before the Lua call, so that a status asked for by the completion function is
        // already loaded or unloaded and no longer loading.
        component->m_Loading = 0;
        int top = lua_gettop(L);
        // The current script instance is kept on the stack, because the instance that started the
        // load takes its place during the call and the old one has to be put back afterwards.
        zvScript::GetInstance(L);
        int previous = lua_gettop(L);
        lua_rawgeti(L, LUA_REGISTRYINDEX, component->m_PreloaderCallbackRef);
        lua_rawgeti(L, LUA_REGISTRYINDEX, component->m_PreloaderSelfRef);
        // The copy is for SetInstance; the original stays above the function as the first of the
        // three arguments, followed by the url and the success flag.
        lua_pushvalue(L, -1);
        zvScript::SetInstance(L);
        // The instance can be deleted while its load runs over several updates. The completion
        // function is then left uncalled, but the clean-up below still takes place.
        if (!zvScript::IsInstanceValid(L))
        {
            ZV_LOG_ERROR("%s", deleted_error);
        }
        else
        {
            lua_rawgeti(L, LUA_REGISTRYINDEX, component->m_PreloaderURLRef);
            lua_pushboolean(L, success);
            zvScript::PCall(L, 3, 0);
        }
        // Both branches come through here. When the call was left out, the function and the
        // instance are still on the stack, and lua_settop drops them.
        lua_pushvalue(L, previous);
        zvScript::SetInstance(L);
        lua_settop(L, top);
        AbandonFactoryLoad(L, component);
    }

    // ---- the factory's own callbacks ----

    static FactoryContext* Context(void* context) { return (FactoryContext*)context; }

    static lua_State* ContextLuaState(void* context)
    {
        return zvScript::GetLuaState(Context(context)->m_ScriptContext);
    }

    static CreateResult CompFactoryNewWorld(const ComponentNewWorldParams& params)
    {
        return NewFactoryWorld(Context(params.m_Context)->m_MaxFactoryCount, params.m_World);
    }

    static CreateResult CompFactoryDeleteWorld(const ComponentDeleteWorldParams& params)
    {
        delete (FactoryWorld*)params.m_World;
        return CREATE_RESULT_OK;
    }

    static CreateResult CompFactoryCreate(const ComponentCreateParams& params)
    {
        return CreateFactoryComponent((FactoryWorld*)params.m_World, params.m_Resource, params.m_UserData,
                                      Context(params.m_Context)->m_MaxFactoryCount,
                                      "Can not create more factory components since the buffer is full (%d).");
    }

    static CreateResult CompFactoryDestroy(const ComponentDestroyParams& params)
    {
        DestroyFactoryComponent(ContextLuaState(params.m_Context), (FactoryWorld*)params.m_World,
                                (FactoryComponent*)*params.m_UserData);
        return CREATE_RESULT_OK;
    }

    // Until this flag is set the update passes over the component, so a load begun earlier keeps
    // the loading status and its completion function waits.
    static CreateResult CompFactoryAddToUpdate(const ComponentAddToUpdateParams& params)
    {
        ((FactoryComponent*)*params.m_UserData)->m_AddedToUpdate = 1;
        return CREATE_RESULT_OK;
    }

    // Carries the collection and the component through the preloader's user data pointer. It lives
    // on the stack of CompFactoryUpdate for one UpdatePreloader call, so the pointer must not be
    // kept.
    struct PrototypeLoadContext
    {
        HCollection      m_Collection;
        FactoryComponent* m_Component;
    };

    // Stores the prototype in the resource while the preloader still exists, since
    // CompleteFactoryLoad deletes the preloader afterwards. Returning false reports that the
    // prototype could not be fetched.
    static bool FactoryPreloaderComplete(const zvResource::PreloaderCompleteCallbackParams* params)
    {
        PrototypeLoadContext* context = (PrototypeLoadContext*)params->m_UserData;
        return CompFactoryGetPrototype(context->m_Collection, context->m_Component) != 0;
    }

    static UpdateResult CompFactoryUpdate(const ComponentsUpdateParams& params, ComponentsUpdateResult&)
    {
        FactoryWorld* world = (FactoryWorld*)params.m_World;
        lua_State* L = ContextLuaState(params.m_Context);
        for (uint32_t i = 0; i < world->m_Components.Size(); ++i)
        {
            FactoryComponent* component = &world->m_Components[i];
            if (!component->m_Resource || !component->m_AddedToUpdate || !component->m_Loading)
                continue;
            // A load without a preloader keeps this value and completes with success in this pass.
            // CompFactoryLoad makes no preloader when the prototype is already there or the
            // factory is not dynamic, so the completion function is called from an update in those
            // cases as well.
            zvResource::Result r = zvResource::RESULT_OK;
            if (component->m_Preloader)
            {
                PrototypeLoadContext load = { params.m_Collection, component };
                zvResource::PreloaderCompleteCallbackParams cb;
                cb.m_Factory = GetFactory(params.m_Collection);
                cb.m_UserData = &load;
                r = zvResource::UpdatePreloader(component->m_Preloader, FactoryPreloaderComplete, &cb,
                                                PRELOADER_TIME_LIMIT_US);
            }
            // A pending load is left untouched for the next update. Any other result ends it, and
            // only RESULT_OK reaches the script as success.
            if (r != zvResource::RESULT_PENDING)
                CompleteFactoryLoad(L, component, r == zvResource::RESULT_OK,
                                    "Could not run factory.load complete callback because the instance has been deleted.");
        }
        return UPDATE_RESULT_OK;
    }

    // Takes an index the factory module reserved for this message, or reports why it cannot.
    static bool TakePostedIndex(FactoryWorld* world, uint32_t index)
    {
        // An entry is good for one message: it is erased when found, so a second message with the
        // same index gets false. Nothing is logged here; the caller does that. EraseSwap may
        // reorder the list, which does not matter to a search over all of it.
        for (uint32_t i = 0; i < world->m_PostedIndices.Size(); ++i)
        {
            if (world->m_PostedIndices[i] == index)
            {
                world->m_PostedIndices.EraseSwap(i);
                return true;
            }
        }
        return false;
    }

    // Spawns one object per valid "create" message. A failure is logged or undone here, and the
    // result is UPDATE_RESULT_OK in every case, so a bad message does not stop the update.
    static UpdateResult CompFactoryOnMessage(const ComponentOnMessageParams& params)
    {
        zvMessage::Message* message = params.m_Message;
        // The size test also keeps the subtraction for property_size from wrapping around. A
        // message of 100 bytes leaves 20 bytes of properties; one of exactly 80 gives size 0 and a
        // null pointer.
        if (message->m_Descriptor != (uintptr_t)zvGameSystemRSF::Create::m_RSFDescriptor ||
            message->m_DataSize < sizeof(zvGameSystemRSF::Create))
            return UPDATE_RESULT_OK;
        FactoryWorld* world = (FactoryWorld*)params.m_World;
        FactoryComponent* component = (FactoryComponent*)*params.m_UserData;
        HCollection collection = GetCollection(params.m_Instance);
        const zvGameSystemRSF::Create* create = (const zvGameSystemRSF::Create*)message->m_Data;
        uint32_t property_size = message->m_DataSize - (uint32_t)sizeof(zvGameSystemRSF::Create);
        uint8_t* properties = property_size ? message->m_Data + sizeof(zvGameSystemRSF::Create) : 0;

        // A script may post any number as the index: only one that factory.create reserved for a
        // message it posted is bound, so the collection's index pool never sees a foreign or repeated one.
        uint32_t index = create->m_Index;
        if (index != INVALID_INSTANCE_POOL_INDEX && (index >= MAX_INSTANCES || !TakePostedIndex(world, index)))
        {
            ZV_LOG_ERROR("The index %u of the create message was not reserved by factory.create; nothing is spawned.",
                         index);
            return UPDATE_RESULT_OK;
        }
        zvhash_t id = create->m_Id;
        // Id 0 asks for a generated id, which is made from a pool index, so an index is acquired
        // if the message brought none. A message with its own id and no index spawns an object
        // without one.
        if (id == 0)
        {
            if (index == INVALID_INSTANCE_POOL_INDEX)
            {
                index = AcquireInstanceIndex(collection);
                if (index == INVALID_INSTANCE_POOL_INDEX)
                {
                    ZV_LOG_ERROR("Can not create gameobject since the buffer is full.");
                    return UPDATE_RESULT_OK;
                }
            }
            id = ConstructInstanceId(index);
        }
        const Vector3& s3 = create->m_Scale3;
        bool use_scale3 = !(s3.getX() == 0.0f && s3.getY() == 0.0f && s3.getZ() == 0.0f); // NaN counts as set
        // The uniform scale applies only when all three parts of m_Scale3 are zero: (0, 0, 0) with
        // m_Scale 2 gives (2, 2, 2), while (0, 1, 1) is used as it stands.
        Vector3 scale = use_scale3 ? s3 : Vector3(create->m_Scale, create->m_Scale, create->m_Scale);
        Prototype* prototype = CompFactoryGetPrototype(collection, component);
        FactoryResource* resource = (FactoryResource*)component->m_Resource;
        HInstance spawned = Spawn(collection, prototype, resource->m_FactoryDesc->m_Prototype, id, properties,
                                  property_size, create->m_Position, create->m_Rotation, scale);
        // An index held at this point is out of the pool. It is either bound to the new object or
        // given back, or else each failed spawn would leave the pool one index smaller.
        if (index != INVALID_INSTANCE_POOL_INDEX)
        {
            if (spawned)
                AssignInstanceIndex(index, spawned);
            else
                ReleaseInstanceIndex(index, collection);
        }
        return UPDATE_RESULT_OK;
    }

    // ---- for the Lua module ----

    Prototype* CompFactoryGetPrototype(HCollection collection, FactoryComponent* component)
    {
        // The prototype is kept in the resource, so components of the same resource share it and
        // one Get stands behind it. A failed Get leaves the field null, and the next call tries
        // again.
        FactoryResource* resource = (FactoryResource*)component->m_Resource;
        if (!resource->m_Prototype)
        {
            void* prototype = 0;
            if (zvResource::Get(GetFactory(collection), resource->m_FactoryDesc->m_Prototype, &prototype) !=
                zvResource::RESULT_OK)
            {
                ZV_LOG_ERROR("Failed to get factory prototype resource: %s", resource->m_FactoryDesc->m_Prototype);
                return 0;
            }
            resource->m_Prototype = (Prototype*)prototype;
        }
        return resource->m_Prototype;
    }

    // Starts a load that CompFactoryUpdate carries on. The caller has to make sure that none is
    // running, because m_Preloader is overwritten, and has to set the Lua references itself. When
    // no preloader can be made, m_Loading is not set.
    bool CompFactoryLoad(HCollection collection, FactoryComponent* component)
    {
        FactoryResource* resource = (FactoryResource*)component->m_Resource;
        if (resource->m_FactoryDesc->m_LoadDynamically && !resource->m_Prototype)
        {
            component->m_Preloader = zvResource::NewPreloader(GetFactory(collection), resource->m_FactoryDesc->m_Prototype);
            if (!component->m_Preloader)
                return false;
        }
        component->m_Loading = 1;
        return true;
    }

    // Returns true with nothing done for a factory that is not dynamic, whose prototype stays in
    // place. Only a load of this very component stands in the way of unloading.
    bool CompFactoryUnload(HCollection collection, FactoryComponent* component)
    {
        FactoryResource* resource = (FactoryResource*)component->m_Resource;
        if (!resource->m_FactoryDesc->m_LoadDynamically)
            return true;
        if (component->m_Loading)
        {
            ZV_LOG_ERROR("Trying to unload factory prototype resource while loading.");
            return false;
        }
        // Pairs with the single Get in CompFactoryGetPrototype. The field must be nulled
        // afterwards, so that the next spawn or load fetches the prototype again instead of using
        // the released one.
        if (resource->m_Prototype)
            zvResource::Release(GetFactory(collection), resource->m_Prototype);
        resource->m_Prototype = 0;
        return true;
    }

    // m_Loading is tested first, so a component whose prototype is already there still counts as
    // loading until its completion function is due.
    CompFactoryStatus CompFactoryGetStatus(FactoryComponent* component)
    {
        if (component->m_Loading)
            return COMP_FACTORY_STATUS_LOADING;
        return ((FactoryResource*)component->m_Resource)->m_Prototype ? COMP_FACTORY_STATUS_LOADED
                                                                       : COMP_FACTORY_STATUS_UNLOADED;
    }

    // Ties the callbacks above to the "factoryc" resource type, which has to be known to the
    // resource factory already. The context pointer is stored as it is and read in later
    // callbacks, so the context must outlive the registration.
    Result RegisterFactoryComponent(HRegister reg, zvResource::HFactory factory, FactoryContext* context)
    {
        ComponentType type;
        if (zvResource::GetTypeFromExtension(factory, "factoryc", &type.m_ResourceType) != zvResource::RESULT_OK)
            return RESULT_RESOURCE_TYPE_NOT_FOUND;
        type.m_Name = "factoryc";
        type.m_Context = context;
        type.m_NewWorldFunction = CompFactoryNewWorld;
        type.m_DeleteWorldFunction = CompFactoryDeleteWorld;
        type.m_CreateFunction = CompFactoryCreate;
        type.m_DestroyFunction = CompFactoryDestroy;
        type.m_AddToUpdateFunction = CompFactoryAddToUpdate;
        type.m_UpdateFunction = CompFactoryUpdate;
        type.m_OnMessageFunction = CompFactoryOnMessage;
        type.m_InstanceHasUserData = 1;
        type.m_UpdateOrderPrio = 900;
        return RegisterComponentType(reg, type);
    }
}
