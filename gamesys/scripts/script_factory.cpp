// The "factory" and "collectionfactory" Lua modules. Both find a component of their type in the caller's
// collection and share load, unload and get_status; create differs: factory.create spawns one object,
// collectionfactory.create a whole description with per-object properties.
#include <string.h>

#include "gamesys/components/comp_spawn.h"
#include "gamesys/gamesys.h"
#include "zvsdk/script/script.h"
#include "zvsdk/script/script_msg.h"
#include "zvsdk/script/script_table.h"
#include "zvsdk/script/script_vmath.h"
#include "zvsdk/zvlib/log.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace zvGameSystem
{
    using namespace zvGameObject;

    // Carries the input and the result of one serialisation across lua_pcall, as the protected
    // function is reached only through the Lua stack. It lives in CheckPropertyTable's frame,
    // which outlasts the call.
    struct SerialiseTable
    {
        char*    m_Buffer;
        uint32_t m_BufferSize;
        uint32_t m_Written;
    };

    // Runs under lua_pcall with the table at index 1 and the SerialiseTable pointer at index 2. It
    // returns no Lua values; the size goes back through m_Written.
    static int DoSerialiseTable(lua_State* L)
    {
        SerialiseTable* s = (SerialiseTable*)lua_touserdata(L, 2);
        s->m_Written = zvScript::CheckTable(L, s->m_Buffer, s->m_BufferSize, 1);
        return 0;
    }

    // Serialises the table at index into buffer and returns the number of bytes written. The work
    // runs under lua_pcall so that an overflow error can be replaced by too_many_error. The index
    // must be an absolute stack position: the function is pushed before lua_pushvalue reads the
    // index, so -1 would then name the function and not the table. On success the stack is left as
    // it was found.
    uint32_t CheckPropertyTable(lua_State* L, int index, char* buffer, uint32_t buffer_size, const char* too_many_error)
    {
        luaL_checktype(L, index, LUA_TTABLE);
        SerialiseTable s = { buffer, buffer_size, 0 };
        lua_pushcfunction(L, DoSerialiseTable);
        lua_pushvalue(L, index);
        lua_pushlightuserdata(L, &s);
        if (lua_pcall(L, 2, 0, 0) != 0)
        {
            // Running out of room is the caller's limit; any other refusal keeps the serialiser's words.
            const char* error = lua_tostring(L, -1);
            // The cause is recognised by its wording, so if the serialiser's messages change,
            // overflow falls through to the plain rethrow below.
            if (error && (strstr(error, "too small") || strstr(error, "too large")))
                luaL_error(L, "%s", too_many_error);
            // The error value is still on top of the stack, so it is raised again unchanged.
            lua_error(L);
        }
        return s.m_Written;
    }

    // Each output comes from its own argument, or from the caller's world transform when that
    // argument is absent or nil, so any of the three can be left out alone. Scale may be a vector
    // or one number: 2 becomes (2, 2, 2). Bad values raise a Lua error, so FactoryCreate calls
    // this before it reserves an instance index.
    void CheckSpawnTransform(lua_State* L, HInstance caller, int position_index, int rotation_index, int scale_index,
                             Point3* position, Quat* rotation, Vector3* scale)
    {
        *position = lua_isnoneornil(L, position_index) ? GetWorldPosition(caller)
                                                       : Point3(*zvScript::CheckVector3(L, position_index));
        *rotation = lua_isnoneornil(L, rotation_index) ? GetWorldRotation(caller) : *zvScript::CheckQuat(L, rotation_index);
        if (lua_isnoneornil(L, scale_index))
            *scale = GetWorldScale(caller);
        else if (zvScript::IsVector3(L, scale_index))
            *scale = *zvScript::ToVector3(L, scale_index);
        else
        {
            float s = (float)luaL_checknumber(L, scale_index);
            *scale = Vector3(s, s, s);
        }
    }

    // ---- what the two modules share ----

    struct FactoryKind
    {
        // The component type to look for; the cast to FactoryComponent in CheckComponent depends
        // on it.
        const char* m_Extension;
        // A false result makes Load give up the references it stored and raise m_LoadError.
        bool (*m_Load)(HCollection collection, FactoryComponent* component);
        bool (*m_Unload)(HCollection collection, FactoryComponent* component);
        int (*m_Status)(FactoryComponent* component);
        // Goes to the log only; the script sees m_LoadError in this case too.
        const char* m_AlreadyLoading;
        const char* m_LoadError;
        const char* m_UnloadError;
    };

    // These two wrappers turn each status into a plain int, so that both kinds fit the one
    // m_Status pointer type.
    static int FactoryStatus(FactoryComponent* c) { return (int)CompFactoryGetStatus(c); }
    static int CollectionFactoryStatus(FactoryComponent* c) { return (int)CompCollectionFactoryGetStatus(c); }

    // The initialiser is positional and must follow the field order of FactoryKind. Load and
    // unload have the same signature, so swapping them would still compile.
    static const FactoryKind FACTORY = {
        "factoryc", CompFactoryLoad, CompFactoryUnload, FactoryStatus,
        "Trying to load factory prototype resource when already loading.", "Error loading factory resources",
        "Error unloading factory resources",
    };
    static const FactoryKind COLLECTION_FACTORY = {
        "collectionfactoryc", CompCollectionFactoryLoad, CompCollectionFactoryUnload, CollectionFactoryStatus,
        "Trying to load collection factory resource when already loading.",
        "Error loading collection factory resources", "Error unloading collection factory resources",
    };

    // Finds the component of the given kind from argument 1. The url may be null when the caller
    // has no use for the resolved address; only Load asks for it, to store it with the callback.
    static FactoryComponent* CheckComponent(lua_State* L, const FactoryKind& kind, HCollection collection,
                                            zvMessage::URL* url)
    {
        uintptr_t user_data = 0;
        GetComponentUserDataFromLua(L, 1, collection, kind.m_Extension, &user_data, url, 0);
        return (FactoryComponent*)user_data;
    }

    // Starts a load with argument 2 as the completion function. The function, the calling script
    // instance and the URL are stored on the component as registry references before m_Load is
    // called, so they are in place from the moment loading begins.
    static int Load(lua_State* L, const FactoryKind& kind)
    {
        int top = lua_gettop(L);
        HCollection collection = GetCollection(CheckGoInstance(L));
        if (top < 2 || !lua_isfunction(L, 2))
            return luaL_error(L, "Argument #2 is expected to be completion function.");
        zvMessage::URL url;
        FactoryComponent* component = CheckComponent(L, kind, collection, &url);
        // A second load would overwrite the three references that belong to the one in progress.
        if (component->m_Loading)
        {
            ZV_LOG_ERROR("%s", kind.m_AlreadyLoading);
            return luaL_error(L, "%s", kind.m_LoadError);
        }
        // Ref pops the value it stores, so a copy is pushed and the argument stays in its slot.
        lua_pushvalue(L, 2);
        component->m_PreloaderCallbackRef = zvScript::Ref(L, LUA_REGISTRYINDEX);
        zvScript::GetInstance(L);
        component->m_PreloaderSelfRef = zvScript::Ref(L, LUA_REGISTRYINDEX);
        zvScript::PushURL(L, url);
        component->m_PreloaderURLRef = zvScript::Ref(L, LUA_REGISTRYINDEX);
        if (!kind.m_Load(collection, component))
        {
            // This has to come before luaL_error, which does not return here.
            AbandonFactoryLoad(L, component);
            return luaL_error(L, "%s", kind.m_LoadError);
        }
        assert(lua_gettop(L) == top);
        return 0;
    }

    static int Unload(lua_State* L, const FactoryKind& kind)
    {
        HCollection collection = GetCollection(CheckGoInstance(L));
        FactoryComponent* component = CheckComponent(L, kind, collection, 0);
        if (!kind.m_Unload(collection, component))
            return luaL_error(L, "%s", kind.m_UnloadError);
        return 0;
    }

    // Returns a number that scripts compare with the STATUS_ constants RegisterModule puts in the
    // same module.
    static int GetStatus(lua_State* L, const FactoryKind& kind)
    {
        HCollection collection = GetCollection(CheckGoInstance(L));
        FactoryComponent* component = CheckComponent(L, kind, collection, 0);
        lua_pushinteger(L, kind.m_Status(component));
        return 1;
    }

    // Spawning runs the new objects' init, which may spawn again: the nesting is bounded, and a script
    // that goes past the bound gets an error it can catch, the objects made so far staying.
    static void CheckSpawnDepth(lua_State* L, HCollection collection, const char* function)
    {
        // A depth equal to the maximum is already refused. Both create functions check this before
        // they reserve an index or serialise properties, so there is nothing to undo when the
        // error is raised.
        if (GetSpawnDepth(collection) >= MAX_SPAWN_DEPTH)
            luaL_error(L, "%s: spawn depth exceeded (spawns made from init nest at most %d deep)", function,
                       (int)MAX_SPAWN_DEPTH);
    }

    // ---- factory ----

    static const uint32_t FACTORY_PROPERTY_BUFFER_SIZE = 512;

    // A caller with a script instance spawns at once; one without posts a Create message to the
    // factory. Both paths reserve an instance index first and build the id from it, so the script
    // gets the id even if the object is made later. After the reservation, a path that fails must
    // release the index. The result is the id, or nil when no index is free, the post fails or the
    // spawn fails.
    static int FactoryCreate(lua_State* L)
    {
        int top = lua_gettop(L);
        HInstance caller = CheckGoInstance(L);
        HCollection collection = GetCollection(caller);
        // A gui script cannot spawn while its scene runs: it posts a "create" message instead.
        bool post = GetInstanceFromLua(L) == 0;
        zvMessage::URL receiver;
        uintptr_t user_data = 0;
        void* world = 0;
        GetComponentUserDataFromLua(L, 1, collection, FACTORY.m_Extension, &user_data, &receiver, &world);
        FactoryComponent* component = (FactoryComponent*)user_data;
        CheckSpawnDepth(L, collection, "factory.create");
        Point3 position;
        Quat rotation;
        Vector3 scale;
        CheckSpawnTransform(L, caller, 2, 3, 5, &position, &rotation, &scale);
        alignas(16) char buffer[FACTORY_PROPERTY_BUFFER_SIZE];
        // In a message the properties follow directly after the Create struct, so they are
        // serialised into their final place. The struct uses up part of the 512 bytes: posted
        // properties have 512 - sizeof(Create) bytes, directly spawned ones the full 512.
        uint32_t header = post ? (uint32_t)sizeof(zvGameSystemRSF::Create) : 0;
        char* properties = buffer + header;
        uint32_t property_size = 0;
        if (!lua_isnoneornil(L, 4))
            property_size = CheckPropertyTable(L, 4, properties, sizeof(buffer) - header,
                                               "the properties supplied to factory.create are too many.");
        // Reserved only after the arguments have been checked, because a Lua error raised from
        // those checks would jump past the release and lose the index.
        uint32_t index = AcquireInstanceIndex(collection);
        if (index == INVALID_INSTANCE_POOL_INDEX)
        {
            ZV_LOG_ERROR("factory.create can not create gameobject since the buffer is full.");
            lua_pushnil(L);
            return 1;
        }
        zvhash_t id = ConstructInstanceId(index);
        if (post)
        {
            zvMessage::URL sender;
            if (!zvScript::GetURL(L, &sender))
            {
                ReleaseInstanceIndex(index, collection);
                return luaL_error(L, "factory.create can not be called from this script type");
            }
            zvGameSystemRSF::Create* create = (zvGameSystemRSF::Create*)buffer;
            // Clears the struct only; the properties behind it are already written.
            memset((void*)create, 0, sizeof(*create));
            create->m_Id = id;
            create->m_Index = index;
            create->m_Position = position;
            create->m_Rotation = rotation;
            // The scale argument travels in m_Scale3, while this single value is held at 1.
            create->m_Scale = 1.0f;
            create->m_Scale3 = scale;
            const zvRSF::Descriptor* desc = zvGameSystemRSF::Create::m_RSFDescriptor;
            FactoryWorld* factory_world = (FactoryWorld*)world;
            if (factory_world->m_PostedIndices.Full())
                factory_world->m_PostedIndices.OffsetCapacity(16);
            factory_world->m_PostedIndices.Push(index);
            zvMessage::Result mr = zvMessage::Post(&sender, &receiver, desc->m_NameHash, (uintptr_t)caller,
                                                   (uintptr_t)desc, buffer, header + property_size, 0);
            if (mr != zvMessage::RESULT_OK)
            {
                // The index pushed above is still the last entry, so Pop removes exactly that one.
                // Without it the index would be listed as posted and also be free for reuse.
                factory_world->m_PostedIndices.Pop();
                ReleaseInstanceIndex(index, collection);
                ZV_LOG_ERROR("factory.create could not post its create message (%d).", (int)mr);
                lua_pushnil(L);
                return 1;
            }
            zvScript::PushHash(L, id);
            return 1;
        }
        // Spawning runs the new objects' init, which changes the current script instance.
        zvScript::GetInstance(L);
        // An absolute position, so the saved instance can be found again whatever is above it
        // after the spawn.
        int previous = lua_gettop(L);
        Prototype* prototype = CompFactoryGetPrototype(collection, component);
        FactoryResource* resource = (FactoryResource*)component->m_Resource;
        // With a property_size of 0 a null pointer is passed instead of the unfilled buffer.
        HInstance spawned = Spawn(collection, prototype, resource->m_FactoryDesc->m_Prototype, id,
                                  property_size ? (uint8_t*)properties : 0, property_size, position, rotation, scale);
        // A spawned object takes over the index; without one it goes back to the collection.
        if (spawned)
            AssignInstanceIndex(index, spawned);
        else
            ReleaseInstanceIndex(index, collection);
        lua_pushvalue(L, previous);
        zvScript::SetInstance(L);
        lua_settop(L, top);
        if (spawned)
            zvScript::PushHash(L, id);
        else
            lua_pushnil(L);
        return 1;
    }

    static int FactoryLoad(lua_State* L) { return Load(L, FACTORY); }
    static int FactoryUnload(lua_State* L) { return Unload(L, FACTORY); }
    static int FactoryGetStatus(lua_State* L) { return GetStatus(L, FACTORY); }

    // ---- collectionfactory ----

    static const uint32_t COLLECTION_PROPERTY_BLOCK_SIZE = 4096;
    // Counts distinct object ids in argument 4, not single properties.
    static const uint32_t MAX_PROPERTY_OVERRIDES = 32;

    // The returned table's __index: a string key is looked up as its hash.
    static int IdTableIndex(lua_State* L)
    {
        // A hash key that is not in the table arrives here too; returning nothing gives the script
        // nil.
        if (lua_type(L, 2) != LUA_TSTRING)
            return 0;
        zvScript::PushHash(L, zvHashString64(lua_tostring(L, 2)));
        // The raw read looks in the table alone, so an unknown id does not call __index a second
        // time.
        lua_rawget(L, 1);
        return 1;
    }

    // Serialises the property tables of argument 4, keyed by object id, into one local block,
    // spawns the whole collection and returns the resulting id map as a table. There is no posting
    // path here. A failed spawn gives an empty table without a metatable, not nil, so a script has
    // to look at the contents to notice it.
    static int CollectionFactoryCreate(lua_State* L)
    {
        int top = lua_gettop(L);
        HInstance caller = CheckGoInstance(L);
        HCollection collection = GetCollection(caller);
        FactoryComponent* component = CheckComponent(L, COLLECTION_FACTORY, collection, 0);
        CheckSpawnDepth(L, collection, "collectionfactory.create");
        Point3 position;
        Quat rotation;
        Vector3 scale;
        CheckSpawnTransform(L, caller, 2, 3, 5, &position, &rotation, &scale);

        InstancePropertyBuffers buffers;
        buffers.SetCapacity(8, MAX_PROPERTY_OVERRIDES);
        alignas(16) char block[COLLECTION_PROPERTY_BLOCK_SIZE];
        uint32_t offset = 0;
        if (!lua_isnoneornil(L, 4))
        {
            if (!lua_istable(L, 4))
                return luaL_error(L, "expected table at argument #4 to collectionfactory.create");
            lua_pushnil(L);
            while (lua_next(L, 4))
            {
                // An id that is already in buffers needs no new slot, so the check below lets it
                // through even when the table is full.
                zvhash_t id = zvScript::CheckHashOrString(L, -2);
                // The override table has a fixed room; more entries than it holds are the script's error.
                if (!buffers.Get(id) && buffers.Full())
                    return luaL_error(L, "too many property tables supplied to collectionfactory.create, %d is max",
                                      (int)MAX_PROPERTY_OVERRIDES);
                // Rounding can bring offset to exactly 4096, for example after 4090 bytes written
                // at 0. A further table is then refused here, before it is given a room of zero
                // bytes.
                if (offset >= COLLECTION_PROPERTY_BLOCK_SIZE)
                    return luaL_error(L, "the properties supplied to collectionfactory.create are too many.");
                // The value from lua_next is on top of the stack; it is passed by absolute
                // position, as CheckPropertyTable requires.
                uint32_t size = CheckPropertyTable(L, lua_gettop(L), block + offset,
                                                   COLLECTION_PROPERTY_BLOCK_SIZE - offset,
                                                   "the properties supplied to collectionfactory.create are too many.");
                // Points into block without copying, so block must stay untouched until
                // SpawnFromCollection returns.
                InstancePropertyBuffer buffer = { (uint8_t*)block + offset, size };
                buffers.Put(id, buffer);
                // Rounds up to a multiple of 16, so each table's data starts as aligned as block
                // itself: 20 bytes at offset 0 give 35 & ~15 = 32.
                offset = (offset + size + 15) & ~15u;
                // Drops the value but keeps the key, which the next lua_next call needs to go on.
                lua_pop(L, 1);
            }
        }

        CollectionFactoryResource* resource = (CollectionFactoryResource*)component->m_Resource;
        InstanceIdMap ids;
        // As in FactoryCreate, the init of new objects changes the current script instance, so the
        // caller's is kept on the Lua stack and set again after the spawn.
        zvScript::GetInstance(L);
        int previous = lua_gettop(L);
        bool ok = SpawnFromCollection(collection, resource->m_CollectionDesc, &buffers, position, rotation, scale, &ids);
        lua_pushvalue(L, previous);
        zvScript::SetInstance(L);
        lua_settop(L, top);

        lua_newtable(L);
        if (ok)
        {
            struct Fill
            {
                static void Pair(lua_State* L, const unsigned long* key, unsigned long* value)
                {
                    // The result table is on top when Iterate starts, so with key and value pushed
                    // above it lua_rawset finds it at -3.
                    zvScript::PushHash(L, *key);
                    zvScript::PushHash(L, *value);
                    lua_rawset(L, -3);
                }
            };
            ids.Iterate(Fill::Pair, L);
            // The map's keys are hashes, so a plain string key misses and reaches IdTableIndex,
            // which hashes it and looks again.
            lua_newtable(L);
            lua_pushcfunction(L, IdTableIndex);
            lua_setfield(L, -2, "__index");
            lua_setmetatable(L, -2);
        }
        assert(lua_gettop(L) == top + 1);
        return 1;
    }

    static int CollectionFactoryLoad(lua_State* L) { return Load(L, COLLECTION_FACTORY); }
    static int CollectionFactoryUnload(lua_State* L) { return Unload(L, COLLECTION_FACTORY); }
    static int CollectionFactoryGetStatus(lua_State* L) { return GetStatus(L, COLLECTION_FACTORY); }

    static const luaL_Reg FACTORY_FUNCTIONS[] = {
        {"create", FactoryCreate},
        {"load", FactoryLoad},
        {"unload", FactoryUnload},
        {"get_status", FactoryGetStatus},
        {0, 0},
    };

    static const luaL_Reg COLLECTION_FACTORY_FUNCTIONS[] = {
        {"create", CollectionFactoryCreate},
        {"load", CollectionFactoryLoad},
        {"unload", CollectionFactoryUnload},
        {"get_status", CollectionFactoryGetStatus},
        {0, 0},
    };

    // Registers the functions and adds the same three status constants to either module, so the
    // numbers returned through both kinds' m_Status have to agree with COMP_FACTORY_STATUS values.
    // The final pop removes the module table that luaL_register left.
    static void RegisterModule(lua_State* L, const char* name, const luaL_Reg* functions)
    {
        luaL_register(L, name, functions);
        static const struct { const char* m_Name; int m_Value; } STATUS[] = {
            {"STATUS_UNLOADED", COMP_FACTORY_STATUS_UNLOADED},
            {"STATUS_LOADING", COMP_FACTORY_STATUS_LOADING},
            {"STATUS_LOADED", COMP_FACTORY_STATUS_LOADED},
        };
        for (const auto& s : STATUS)
        {
            lua_pushinteger(L, s.m_Value);
            lua_setfield(L, -2, s.m_Name);
        }
        lua_pop(L, 1);
    }

    void ScriptFactoryRegister(const ScriptLibContext& context)
    {
        RegisterModule(context.m_LuaState, "factory", FACTORY_FUNCTIONS);
    }

    void ScriptCollectionFactoryRegister(const ScriptLibContext& context)
    {
        RegisterModule(context.m_LuaState, "collectionfactory", COLLECTION_FACTORY_FUNCTIONS);
    }
}
