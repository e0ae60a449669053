// What the prototype, collection, spawn and scene graph tests share: a directory mount with hot reload,
// the real resource factory with the game object types registered, and two component types over
// small text resources ("spritec" and a stand-in "scriptc") that keep what they were given.
#ifndef GAMEOBJECT_TEST_RESOURCE_TEST_UTIL_H
#define GAMEOBJECT_TEST_RESOURCE_TEST_UTIL_H

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gameobject/gameobject_private.h"
#include "gameobject/proto/gameobject_desc_rsf.h"
#include "rsf/rsf.h"
#include "zvlib/test/log_capture.h"
#include "zvlib/test/test_util.h"
#include "zvsdk/script/script.h"

namespace zvGameObjectTest
{
    using namespace zvGameObject;

    // Builds the path from the binary directory, so Fixture("goc", "hero.goc") reads
    // fixtures/goc/hero.goc below it. The kind is the subdirectory and the name carries its own
    // extension.
    inline std::string Fixture(const std::string& kind, const std::string& name)
    {
        return zvTest::ReadFile(std::string(ZV_TEST_BINARY_DIR) + "/fixtures/" + kind + "/" + name);
    }

    // A resource of text; its object is a std::string.
    inline zvResource::Result TextCreate(const zvResource::ResourceCreateParams& p)
    {
        // The length comes with the buffer, so the string is built from both and does not depend
        // on a terminating zero. TextDestroy deletes what is allocated here.
        p.m_Resource->m_Resource = new std::string((const char*)p.m_Buffer, p.m_BufferSize);
        return zvResource::RESULT_OK;
    }
    inline zvResource::Result TextDestroy(const zvResource::ResourceDestroyParams& p)
    {
        // The resource is stored untyped. The cast back to std::string is what lets the right
        // destructor run.
        delete (std::string*)p.m_Resource->m_Resource;
        return zvResource::RESULT_OK;
    }
    // Assigns into the existing string instead of allocating a new one, so the resource keeps its
    // address across a hot reload and pointers to it stay valid.
    inline zvResource::Result TextRecreate(const zvResource::ResourceRecreateParams& p)
    {
        *(std::string*)p.m_Resource->m_Resource = std::string((const char*)p.m_Buffer, p.m_BufferSize);
        return zvResource::RESULT_OK;
    }

    // One component as its type saw it.
    struct Component
    {
        HInstance   m_Instance;
        // A copy of the resource text, taken in Create and again in OnReload. A changed file
        // therefore shows up here only once the reload callback has run.
        std::string m_Resource;
        // The last set that SetProperties accepted. The component owns its user data and frees it
        // through the set's own callback, on replacement or in Destroy.
        PropertySet m_Properties;
        bool        m_Initialized;
        uint32_t    m_Reloads;
    };

    // A component type keeping one Component per user data word. Its set-properties callback refuses a
    // "speed" that is not a number, as a real type refuses a wrongly typed value.
    struct KeepingType
    {
        const char*            m_Name;
        // Create appends and Destroy removes, so the order is creation order. The components are
        // allocated in Create and deleted in Destroy.
        std::vector<Component*> m_Live;
        uint32_t               m_Destroyed = 0;
        HProperties            m_Lookup = NewProperties(NewPropertiesParams());

        // The keeper owns m_Lookup, and MakeType records the keeper's address, so a keeper must be
        // neither copied nor moved while its type is in use.
        ~KeepingType() { DeleteProperties(m_Lookup); }

        // The type of a context: the keeper itself, or the script context a keeper stands for.
        static std::map<void*, KeepingType*>& Contexts()
        {
            // One map shared by all keepers. The callbacks are static and receive only a context
            // pointer, and this map leads them back to their keeper.
            static std::map<void*, KeepingType*> contexts;
            return contexts;
        }
        // The context must have gone through MakeType first, because indexing the map with an
        // unknown pointer yields a null keeper.
        static KeepingType* Self(void* context) { return Contexts()[context]; }

        static CreateResult Create(const ComponentCreateParams& p)
        {
            // Starts with a copy of the text, an empty property set, not initialized and no
            // reloads. The pointer then goes into the user data word, where every later callback
            // finds the component.
            Component* c = new Component{ p.m_Instance, *(std::string*)p.m_Resource, PropertySet(), false, 0 };
            *p.m_UserData = (uintptr_t)c;
            Self(p.m_Context)->m_Live.push_back(c);
            return CREATE_RESULT_OK;
        }
        static CreateResult Destroy(const ComponentDestroyParams& p)
        {
            KeepingType* self = Self(p.m_Context);
            Component* c = (Component*)*p.m_UserData;
            // The property data has to be freed before the component that refers to it is deleted.
            // A set without this callback has nothing to free.
            if (c->m_Properties.m_FreeUserDataCallback)
                c->m_Properties.m_FreeUserDataCallback(c->m_Properties.m_UserData);
            for (size_t i = 0; i < self->m_Live.size(); ++i)
            {
                if (self->m_Live[i] == c)
                    self->m_Live.erase(self->m_Live.begin() + i);
            }
            delete c;
            // Keeps counting after m_Live has lost the component, so a test can still tell that a
            // destroy took place.
            ++self->m_Destroyed;
            return CREATE_RESULT_OK;
        }
        static CreateResult Init(const ComponentInitParams& p)
        {
            ((Component*)*p.m_UserData)->m_Initialized = true;
            return CREATE_RESULT_OK;
        }
        static CreateResult Final(const ComponentFinalParams& p)
        {
            ((Component*)*p.m_UserData)->m_Initialized = false;
            return CREATE_RESULT_OK;
        }
        static void OnReload(const ComponentOnReloadParams& p)
        {
            // A reload keeps the same component and its properties. Only the text is refreshed and
            // the count goes up.
            Component* c = (Component*)*p.m_UserData;
            c->m_Resource = *(std::string*)p.m_Resource;
            ++c->m_Reloads;
        }
        // Checks the new set before touching the old one. On a mismatch the component keeps its
        // previous properties and does not take over the refused set, so it never frees it.
        static PropertyResult SetProperties(const ComponentSetPropertiesParams& p)
        {
            PropertyVar speed;
            // A set with no callback or without a "speed" passes. A "speed" of 3.0 passes too,
            // while one holding a hash is refused.
            if (p.m_PropertySet.m_GetPropertyCallback &&
                p.m_PropertySet.m_GetPropertyCallback(0, p.m_PropertySet.m_UserData, zvHashString64("speed"), speed) ==
                    PROPERTY_RESULT_OK &&
                speed.m_Type != PROPERTY_TYPE_NUMBER)
                return PROPERTY_RESULT_TYPE_MISMATCH;
            Component* c = (Component*)*p.m_UserData;
            // Releases the previous set's data before it is overwritten below, as nothing else
            // would still refer to it.
            if (c->m_Properties.m_FreeUserDataCallback)
                c->m_Properties.m_FreeUserDataCallback(c->m_Properties.m_UserData);
            c->m_Properties = p.m_PropertySet;
            return PROPERTY_RESULT_OK;
        }

        // Records the keeper under its context, then fills in the callbacks. The extension must
        // already be registered with the factory, since the resource type is looked up from it.
        ComponentType MakeType(zvResource::HFactory factory, const char* extension, void* context)
        {
            Contexts()[context] = this;
            ComponentType type;
            zvResource::GetTypeFromExtension(factory, extension, &type.m_ResourceType);
            type.m_Name = m_Name;
            type.m_Context = context;
            type.m_CreateFunction = Create;
            type.m_DestroyFunction = Destroy;
            type.m_InitFunction = Init;
            type.m_FinalFunction = Final;
            type.m_OnReloadFunction = OnReload;
            type.m_SetPropertiesFunction = SetProperties;
            // Asks for the per-instance user data word that Create writes and the other callbacks
            // read.
            type.m_InstanceHasUserData = 1;
            return type;
        }

        // The components of one instance, in creation order.
        std::vector<Component*> Of(HInstance instance) const
        {
            std::vector<Component*> out;
            for (Component* c : m_Live)
            {
                if (c->m_Instance == instance)
                    out.push_back(c);
            }
            return out;
        }
    };

    // The value of one property as the component received it.
    inline PropertyResult Property(Component* c, const char* name, PropertyVar& out)
    {
        // A component that was never given properties answers "not found" instead of calling
        // through a null pointer.
        if (!c->m_Properties.m_GetPropertyCallback)
            return PROPERTY_RESULT_NOT_FOUND;
        return c->m_Properties.m_GetPropertyCallback(0, c->m_Properties.m_UserData, zvHashString64(name), out);
    }

    // Fixture that owns the whole setup for one test. Collections loaded through LoadCollection
    // stay referenced until TearDown, so handles found in them can be used for the length of the
    // test.
    class ResourceTest : public ::testing::Test
    {
    public:
        void SetUp() override
        {
            zvHashEnableReverseHash(true);
            zvRSF::RegisterAllTypes();
            // The names are set before MakeType, which copies them into the component types.
            m_Sprite.m_Name = "spritec";
            m_Script.m_Name = "scriptc";
            zvResource::NewFactoryParams params;
            params.m_Flags = zvResource::FACTORY_FLAG_RELOAD;
            m_Factory = zvResource::NewFactory(&params, m_Dir.Path().c_str());
            ASSERT_TRUE(m_Factory);
            // "texturec" gets a resource type but no component type, so hero.texturec loads as a
            // resource yet cannot serve as a component.
            for (const char* ext : { "spritec", "scriptc", "texturec" })
                ASSERT_EQ(zvResource::RESULT_OK,
                          zvResource::RegisterType(m_Factory, ext, 0, 0, TextCreate, 0, TextDestroy, TextRecreate));
            // Created before the script type is registered, because its pointer is the key under
            // which m_Script is recorded.
            m_ScriptContext = zvScript::NewContext(0, m_Factory, false);
            zvScript::Initialize(m_ScriptContext);
            m_Register = NewRegister();
            ASSERT_EQ(RESULT_OK, RegisterComponentType(m_Register, m_Sprite.MakeType(m_Factory, "spritec", &m_Sprite)));
            // Script property buffers are read in the type's context, a script context.
            ASSERT_EQ(RESULT_OK,
                      RegisterComponentType(m_Register, m_Script.MakeType(m_Factory, "scriptc", m_ScriptContext)));
            ASSERT_EQ(zvResource::RESULT_OK, RegisterResourceTypes(m_Factory, m_Register, 0, 0));

            m_Dir.Write("gfx/hero.spritec", "hero sprite");
            m_Dir.Write("gfx/shadow.spritec", "shadow sprite");
            m_Dir.Write("gfx/hero.texturec", "not a component");
            m_Dir.Write("logic/hero.scriptc", "hero script");
            for (const char* name : { "hero", "hero_two", "duplicate_id", "scripted", "unknown_type" })
                m_Dir.Write(std::string(name) + ".goc", Fixture("goc", std::string(name) + ".goc"));
            for (const char* name : { "level", "spawnable", "bad_index", "bad_hash_index", "wrong_type",
                                      "missing_prototype", "two_level" })
                m_Dir.Write(std::string(name) + ".collectionc", Fixture("collection", std::string(name) + ".collectionc"));
        }

        void TearDown() override
        {
            // Releasing comes first, while the register, the script context and the factory still
            // exist for the destroy callbacks. PostUpdate then runs before the register is
            // deleted, and the factory goes last.
            for (void* resource : m_Held)
                zvResource::Release(m_Factory, resource);
            m_Held.clear();
            PostUpdate(m_Register);
            DeleteRegister(m_Register);
            zvScript::Finalize(m_ScriptContext);
            zvScript::DeleteContext(m_ScriptContext);
            zvResource::DeleteFactory(m_Factory);
        }

        // Passing another expected result lets a test load a broken file. The handle is then null
        // if no resource was given back, and nothing is held.
        HCollection LoadCollection(const char* path, zvResource::Result expect = zvResource::RESULT_OK)
        {
            void* resource = 0;
            EXPECT_EQ(expect, zvResource::Get(m_Factory, path, &resource)) << path;
            if (resource)
                m_Held.push_back(resource);
            return (HCollection)resource;
        }

        HInstance Find(HCollection collection, const char* id)
        {
            return GetInstanceFromIdentifier(collection, zvHashString64(id));
        }

        zvTest::TempDir      m_Dir{ "zv_gameobject" };
        zvResource::HFactory m_Factory = 0;
        zvScript::HContext   m_ScriptContext = 0;
        HRegister            m_Register = 0;
        // Both keepers are fixture members and so outlive TearDown, during which Destroy still
        // looks them up.
        KeepingType          m_Sprite;
        KeepingType          m_Script;
        // One entry per successful load, so loading a path twice gives two entries and two
        // releases to match the two calls to Get.
        std::vector<void*>   m_Held;
    };
}

#endif
