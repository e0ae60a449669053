// What the game object tests share: a component type that records every callback it receives, and a
// fixture with a register, one collection and prototypes built in memory.
#ifndef GAMEOBJECT_TEST_GAMEOBJECT_TEST_UTIL_H
#define GAMEOBJECT_TEST_GAMEOBJECT_TEST_UTIL_H

#include <stdio.h>

#include <list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gameobject/gameobject_private.h"
#include "rsf/rsf.h"

namespace zvGameObjectTest
{
    using namespace zvGameObject;

    // One recording type. Every callback appends "<name>:<callback>[:<instance id text>]" to the shared log;
    // the fail_* members make the matching callback report failure.
    struct RecordingType
    {
        // Prefix of each log line and also the registered type name, whose characters MakeType
        // hands out by pointer. Set it before MakeType and leave it alone afterwards.
        std::string               m_Name;
        // Not owned. The fixture points both recorders at one vector, so the order of lines shows
        // how callbacks of different types interleave.
        std::vector<std::string>* m_Log;
        // Counts create calls, including the one made to fail; it is not lowered by destroy.
        uint32_t                  m_Created = 0;
        // With 1, the first create sees a count of 0 and succeeds, the second sees 1 and fails,
        // and later ones succeed again. The default of -1 matches no count.
        int                       m_FailCreateAt = -1; // fail the create of the n-th component (0 based)
        bool                      m_FailUpdate = false;
        InputResult               m_InputResult = INPUT_RESULT_IGNORED;
        // Called from the update callback, with the collection being updated.
        void (*m_OnUpdate)(RecordingType* self, HCollection collection) = 0;
        // Called from the final callback.
        void (*m_OnFinal)(RecordingType* self, HInstance instance) = 0;
        // Grows in step with the "message:" lines, so entry n belongs to the n-th such line of
        // this recorder.
        std::vector<zvMessage::Message> m_Messages;   // envelopes of the messages received
        // Only successful creates add an entry, and the entry is null when the component was given
        // no word.
        std::vector<uintptr_t*>   m_UserData;           // user data word of each create
        // Free for the test, so that the captureless m_OnUpdate and m_OnFinal functions can reach
        // its data through self.
        void*                     m_User = 0;

        // The id is left out for a null or unnamed instance. A component "typea" created before
        // naming logs "typea:create", and after naming "/a" its init logs "typea:init:/a".
        void Add(const std::string& event, HInstance instance)
        {
            std::string line = m_Name + ":" + event;
            if (instance && GetIdentifier(instance) != UNNAMED_IDENTIFIER)
                line += std::string(":") + zvHashReverseSafe64(GetIdentifier(instance));
            m_Log->push_back(line);
        }

        static RecordingType* Self(void* context) { return (RecordingType*)context; }

        // The recorder serves as its own world, which lets Create check that the world made here
        // is the one handed back.
        static CreateResult NewWorld(const ComponentNewWorldParams& p)
        {
            *p.m_World = p.m_Context;
            Self(p.m_Context)->Add("new_world", 0);
            return CREATE_RESULT_OK;
        }
        static CreateResult DeleteWorld(const ComponentDeleteWorldParams& p)
        {
            Self(p.m_Context)->Add("delete_world", 0);
            return CREATE_RESULT_OK;
        }
        static CreateResult Create(const ComponentCreateParams& p)
        {
            RecordingType* self = Self(p.m_Context);
            EXPECT_EQ(p.m_World, p.m_Context);
            // The count is raised whether or not the call fails, so the failure hits a single
            // component and a retry gets through.
            if ((int)self->m_Created++ == self->m_FailCreateAt)
            {
                self->Add("create_failed", p.m_Instance);
                return CREATE_RESULT_UNKNOWN_ERROR;
            }
            self->m_UserData.push_back(p.m_UserData);
            // Leaves a recognisable value per component, such as 0x1002 for component index 2, so
            // a test can tell whether a later callback refers to the right word.
            if (p.m_UserData)
                *p.m_UserData = 0x1000 + p.m_ComponentIndex;
            self->Add("create", p.m_Instance);
            return CREATE_RESULT_OK;
        }
        static CreateResult Destroy(const ComponentDestroyParams& p)
        {
            Self(p.m_Context)->Add("destroy", p.m_Instance);
            return CREATE_RESULT_OK;
        }
        static CreateResult Init(const ComponentInitParams& p)
        {
            Self(p.m_Context)->Add("init", p.m_Instance);
            return CREATE_RESULT_OK;
        }
        static CreateResult Final(const ComponentFinalParams& p)
        {
            RecordingType* self = Self(p.m_Context);
            self->Add("final", p.m_Instance);
            // Called after the line is logged, so events the hook sets off appear below their
            // "final" line.
            if (self->m_OnFinal)
                self->m_OnFinal(self, p.m_Instance);
            return CREATE_RESULT_OK;
        }
        static CreateResult AddToUpdate(const ComponentAddToUpdateParams& p)
        {
            Self(p.m_Context)->Add("add_to_update", p.m_Instance);
            return CREATE_RESULT_OK;
        }
        static UpdateResult Update(const ComponentsUpdateParams& p, ComponentsUpdateResult& result)
        {
            RecordingType* self = Self(p.m_Context);
            // Expects the caller to pass in a result whose flag is clear, not one left set by a
            // type updated earlier.
            EXPECT_FALSE(result.m_TransformsUpdated);
            self->Add("update", 0);
            if (self->m_OnUpdate)
                self->m_OnUpdate(self, p.m_Collection);
            // The failure is reported only after logging and running the hook, so a failing update
            // still leaves its trace.
            return self->m_FailUpdate ? UPDATE_RESULT_UNKNOWN_ERROR : UPDATE_RESULT_OK;
        }
        static UpdateResult Render(const ComponentsRenderParams& p)
        {
            Self(p.m_Context)->Add("render", 0);
            return UPDATE_RESULT_OK;
        }
        static UpdateResult PostUpdate(const ComponentsPostUpdateParams& p)
        {
            Self(p.m_Context)->Add("post_update", 0);
            return UPDATE_RESULT_OK;
        }
        static UpdateResult OnMessage(const ComponentOnMessageParams& p)
        {
            RecordingType* self = Self(p.m_Context);
            // Logs the text of the message id ahead of the instance id, as in
            // "typea:message:hello:/a".
            self->Add(std::string("message:") + zvHashReverseSafe64(p.m_Message->m_Id), p.m_Instance);
            self->m_Messages.push_back(*p.m_Message);
            return UPDATE_RESULT_OK;
        }
        static InputResult OnInput(const ComponentOnInputParams& p)
        {
            RecordingType* self = Self(p.m_Context);
            char line[64];
            // %g drops trailing zeros: a value of 1.0 logs as "input:1" and 0.5 as "input:0.5",
            // which is the form expected lines must use.
            snprintf(line, sizeof(line), "input:%g", p.m_InputAction->m_Value);
            self->Add(line, p.m_Instance);
            // The test chooses the answer through m_InputResult, to see how the dispatch reacts to
            // each result.
            return self->m_InputResult;
        }

        // A type record with every callback of this recorder.
        ComponentType MakeType(zvResource::ResourceType resource_type, uint16_t prio, bool user_data = true)
        {
            ComponentType type;
            type.m_ResourceType = resource_type;
            // The record points into this recorder, through both the name and m_Context, so the
            // recorder must stay at its address for as long as the type is registered.
            type.m_Name = m_Name.c_str();
            type.m_Context = this;
            type.m_NewWorldFunction = NewWorld;
            type.m_DeleteWorldFunction = DeleteWorld;
            type.m_CreateFunction = Create;
            type.m_DestroyFunction = Destroy;
            type.m_InitFunction = Init;
            type.m_FinalFunction = Final;
            type.m_AddToUpdateFunction = AddToUpdate;
            type.m_UpdateFunction = Update;
            type.m_RenderFunction = Render;
            type.m_PostUpdateFunction = PostUpdate;
            type.m_OnMessageFunction = OnMessage;
            type.m_OnInputFunction = OnInput;
            // Pass false to register a type without a user data word; Create copes with a null
            // pointer for it.
            type.m_InstanceHasUserData = user_data;
            type.m_UpdateOrderPrio = prio;
            return type;
        }
    };

    // A prototype built in memory from (component id, type index) pairs.
    struct TestPrototype
    {
        Prototype m_Prototype;
        std::vector<Prototype::Component> m_Components;

        // The second value of each pair indexes the register's component types, so the types must
        // be registered before a prototype is built. The index is not checked.
        TestPrototype(HRegister reg, std::initializer_list<std::pair<const char*, uint32_t>> components)
        {
            for (const auto& c : components)
            {
                Prototype::Component component;
                // Clears the fields not set below, so that they do not hold stack garbage.
                memset((void*)&component, 0, sizeof(component));
                component.m_Id = zvHashString64(c.first);
                component.m_Type = &reg->m_ComponentTypes[c.second];
                component.m_TypeIndex = c.second;
                component.m_Position = Point3(0.0f, 0.0f, 0.0f);
                component.m_Rotation = Quat::identity();
                m_Components.push_back(component);
            }
            // Taken after the last push_back, since growth would move the array. It points into
            // this object's own vector, so a copy of a TestPrototype would still refer to the
            // original's components.
            m_Prototype.m_Components = m_Components.empty() ? 0 : m_Components.data();
            m_Prototype.m_ComponentCount = (uint32_t)m_Components.size();
        }
    };

    // An instance of the prototype (or of the empty one) with its components, named when id is given.
    inline HInstance MakeInstance(HCollection collection, Prototype* proto, const char* id)
    {
        // Creates the components but runs no init and does not queue the instance for update; a
        // test that needs those steps calls them itself.
        Collection* c = collection->m_Collection;
        HInstance instance = NewInstance(c, proto ? proto : &EMPTY_PROTOTYPE, "test");
        if (!instance)
            return 0;
        // Runs before the naming below, so create lines of these instances carry no id, unlike
        // those of spawned ones.
        if (!CreateComponents(c, instance))
        {
            UndoNewInstance(c, instance);
            return 0;
        }
        // EXPECT rather than ASSERT, because googletest allows ASSERT only in functions returning
        // void. A refused id fails the test but the instance is still returned.
        if (id)
            EXPECT_EQ(RESULT_OK, SetIdentifier(collection, instance, id));
        return instance;
    }

    class GameObjectTest : public ::testing::Test
    {
    public:
        void SetUp() override
        {
            // Log lines turn hashes back into text, so this has to come before the tests hash
            // their ids.
            zvHashEnableReverseHash(true);
            zvRSF::RegisterAllTypes();
            m_Register = NewRegister();
            // The names and log are filled in here because MakeType, called later by
            // RegisterTypes, reads the name.
            m_A.m_Name = "typea";
            m_A.m_Log = &m_Log;
            m_B.m_Name = "typeb";
            m_B.m_Log = &m_Log;
        }

        // Registers m_A (resource type 1) and m_B (resource type 2) with the given priorities.
        void RegisterTypes(uint16_t prio_a, uint16_t prio_b)
        {
            // A failed ASSERT leaves this helper only, not the test that called it; m_B then stays
            // unregistered.
            ASSERT_EQ(RESULT_OK, RegisterComponentType(m_Register, m_A.MakeType(1, prio_a)));
            ASSERT_EQ(RESULT_OK, RegisterComponentType(m_Register, m_B.MakeType(2, prio_b)));
        }

        // Posts a message without payload to path#fragment on the collection's socket.
        void PostTo(HCollection collection, const char* path, const char* fragment, const char* message_id)
        {
            // The path is hashed as given, so it must be the full id such as "/a". A null fragment
            // becomes 0.
            zvMessage::URL receiver;
            receiver.m_Socket = GetMessageSocket(collection);
            receiver.m_Path = zvHashString64(path);
            receiver.m_Fragment = fragment ? zvHashString64(fragment) : 0;
            ASSERT_EQ(zvMessage::RESULT_OK,
                      zvMessage::Post(0, &receiver, zvHashString64(message_id), 0, 0, 0, 0, 0));
        }

        void TearDown() override
        {
            // Runs before the members are destroyed, so the recorders, the log and the prototypes
            // are still there for the callbacks it triggers.
            DeleteRegister(m_Register);
        }

        HCollection NewTestCollection(const char* name = "level1", uint32_t capacity = 64)
        {
            // Made without a resource factory, so SpawnFromCollection would skip each description
            // here; prototypes come from MakePrototype instead.
            HCollection collection = NewCollection(name, 0, m_Register, capacity);
            EXPECT_NE(nullptr, collection);
            return collection;
        }

        // Prototypes live as long as the fixture: the register's deletion still walks their components.
        Prototype* MakePrototype(std::initializer_list<std::pair<const char*, uint32_t>> components)
        {
            // Built in place, and a std::list does not move its elements when it grows, so
            // pointers returned earlier stay valid.
            m_Prototypes.emplace_back(m_Register, components);
            return &m_Prototypes.back().m_Prototype;
        }

        std::list<TestPrototype> m_Prototypes;
        // Declared ahead of nothing that outlives them: the register's deletion still calls into them.
        std::vector<std::string> m_Log;
        RecordingType            m_A;
        RecordingType            m_B;
        HRegister                m_Register;
    };
}

#endif
