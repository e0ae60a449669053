// Script instances for tests of the libraries that work on behalf of the current instance (timers,
// http): a small user type that answers the instance meta functions the runtime calls (context table,
// validity, URL), with helpers to make one current and to run it through a script world's instance
// hooks the way the script component does.
#ifndef SCRIPT_TEST_INSTANCE_FIXTURE_H
#define SCRIPT_TEST_INSTANCE_FIXTURE_H

#include <string.h>

#include <vector>

#include "script/test/script_test_util.h"
#include "zvsdk/zvlib/message.h"

struct FixtureInstance
{
    int            m_ContextTableRef; // counted registry reference of its context table
    int            m_SelfRef;         // counted registry reference that keeps the userdata alive
    bool           m_Valid;
    bool           m_HasURL;
    zvMessage::URL m_URL;
};

namespace instance_fixture_detail
{
    static const char* const INSTANCE_TYPE = "ZvFixtureInstance";

    inline uint32_t& InstanceTypeHash()
    {
        static uint32_t hash = 0;
        return hash;
    }

    inline FixtureInstance* Check(lua_State* L)
    {
        return *(FixtureInstance**)zvScript::CheckUserType(L, 1, InstanceTypeHash(), 0);
    }

    inline int GetContextTableRef(lua_State* L)
    {
        lua_pushinteger(L, Check(L)->m_ContextTableRef);
        return 1;
    }

    inline int IsValid(lua_State* L)
    {
        lua_pushboolean(L, Check(L)->m_Valid);
        return 1;
    }

    // A url value as the runtime reads it: a userdata of the user type "url" holding the URL record.
    inline int GetURL(lua_State* L)
    {
        FixtureInstance* instance = Check(L);
        if (!instance->m_HasURL)
            return 0;
        zvMessage::URL* url = (zvMessage::URL*)lua_newuserdata(L, sizeof(zvMessage::URL));
        *url = instance->m_URL;
        lua_newtable(L);
        zvScript::SetUserType(L, -1, "url");
        lua_setmetatable(L, -2);
        return 1;
    }
}

// The instances of one Lua state; Attach registers their type, ReleaseAll frees those still there.
class FixtureInstances
{
public:
    FixtureInstances() : L(0) {}

    void Attach(lua_State* state)
    {
        using namespace instance_fixture_detail;
        L = state;
        static const luaL_Reg meta[] = {
            { "__get_instance_context_table_ref", GetContextTableRef },
            { "__is_valid", IsValid },
            { "__get_url", GetURL },
            { 0, 0 },
        };
        InstanceTypeHash() = zvScript::RegisterUserType(L, INSTANCE_TYPE, 0, meta);
    }

    void ReleaseAll()
    {
        for (FixtureInstance* instance : m_Instances)
            Release(instance);
        m_Instances.clear();
        lua_pushnil(L);
        zvScript::SetInstance(L);
    }

    FixtureInstance* NewInstance()
    {
        FixtureInstance* instance = new FixtureInstance();
        instance->m_Valid = true;
        lua_newtable(L);
        instance->m_ContextTableRef = zvScript::Ref(L, LUA_REGISTRYINDEX);
        *(FixtureInstance**)lua_newuserdata(L, sizeof(FixtureInstance*)) = instance;
        luaL_getmetatable(L, instance_fixture_detail::INSTANCE_TYPE);
        lua_setmetatable(L, -2);
        instance->m_SelfRef = zvScript::Ref(L, LUA_REGISTRYINDEX);
        m_Instances.push_back(instance);
        return instance;
    }

    // Makes `instance` (null: none) the current instance.
    void SetCurrent(FixtureInstance* instance)
    {
        if (instance)
            lua_rawgeti(L, LUA_REGISTRYINDEX, instance->m_SelfRef);
        else
            lua_pushnil(L);
        zvScript::SetInstance(L);
    }

    // The id the runtime gives the instance (the address of its userdata).
    uintptr_t InstanceId(FixtureInstance* instance)
    {
        SetCurrent(instance);
        uintptr_t id = zvScript::GetInstanceId(L);
        SetCurrent(0);
        return id;
    }

    // As the owners of instances do: the instance hooks run with the instance current.
    void InitializeInWorld(FixtureInstance* instance, zvScript::HScriptWorld world)
    {
        SetCurrent(instance);
        zvScript::InitializeInstance(world);
        SetCurrent(0);
    }

    void FinalizeInWorld(FixtureInstance* instance, zvScript::HScriptWorld world)
    {
        SetCurrent(instance);
        zvScript::FinalizeInstance(world);
        SetCurrent(0);
    }

    // Deletes the instance at once: its context table and userdata references go, so callbacks bound
    // to it find nothing any more.
    void DeleteInstance(FixtureInstance* instance)
    {
        for (size_t i = 0; i < m_Instances.size(); ++i)
        {
            if (m_Instances[i] == instance)
            {
                m_Instances.erase(m_Instances.begin() + i);
                break;
            }
        }
        Release(instance);
    }

private:
    void Release(FixtureInstance* instance)
    {
        // Lua may still hold the userdata (a callback's self): it answers as a deleted instance.
        static FixtureInstance deleted = { LUA_NOREF, LUA_NOREF, false, false, zvMessage::URL() };
        lua_rawgeti(L, LUA_REGISTRYINDEX, instance->m_SelfRef);
        *(FixtureInstance**)lua_touserdata(L, -1) = &deleted;
        lua_pop(L, 1);
        zvScript::Unref(L, LUA_REGISTRYINDEX, instance->m_ContextTableRef);
        zvScript::Unref(L, LUA_REGISTRYINDEX, instance->m_SelfRef);
        delete instance;
    }

    lua_State*                    L;
    std::vector<FixtureInstance*> m_Instances;
};

// A ScriptTest whose tests make script instances.
struct InstanceFixture : public ScriptTest
{
    void SetUp() override
    {
        ScriptTest::SetUp();
        m_Fixtures.Attach(L);
    }

    void TearDown() override
    {
        m_Fixtures.ReleaseAll();
        ScriptTest::TearDown();
    }

    FixtureInstance* NewInstance() { return m_Fixtures.NewInstance(); }
    void SetCurrent(FixtureInstance* instance) { m_Fixtures.SetCurrent(instance); }
    uintptr_t InstanceId(FixtureInstance* instance) { return m_Fixtures.InstanceId(instance); }
    void InitializeInWorld(FixtureInstance* instance, zvScript::HScriptWorld world) { m_Fixtures.InitializeInWorld(instance, world); }
    void FinalizeInWorld(FixtureInstance* instance, zvScript::HScriptWorld world) { m_Fixtures.FinalizeInWorld(instance, world); }
    void DeleteInstance(FixtureInstance* instance) { m_Fixtures.DeleteInstance(instance); }

    FixtureInstances m_Fixtures;
};

#endif
