// Input focus and the dispatch of input actions down the focus stack.
#include "gameobject/test/gameobject_test_util.h"
#include "zvlib/test/log_capture.h"

using namespace zvGameObjectTest;

// Gives three instances with two components each a place on the input focus stack, then compares
// the log of input callbacks, or the stack itself, with the order expected. The instance that
// acquired focus last sits at the end of the stack and is asked first. Tests steer the outcome
// through the result that the first component type returns. The instances are never initialised
// here; focus and dispatch work on them without it.
class InputTest : public GameObjectTest
{
public:
    void SetUp() override
    {
        GameObjectTest::SetUp();
        RegisterTypes(0, 1);
        m_Collection = NewTestCollection();
        m_Proto = MakePrototype({ { "a", 0 }, { "b", 1 } });
        m_First = MakeInstance(m_Collection, m_Proto, "/first");
        m_Second = MakeInstance(m_Collection, m_Proto, "/second");
        m_Third = MakeInstance(m_Collection, m_Proto, "/third");
        // Making the collection and the instances logs lines of its own, which would otherwise
        // precede the input lines the tests compare.
        m_Log.clear();
    }

    static InputAction Action(float value)
    {
        InputAction action;
        action.m_ActionId = zvHashString64("jump");
        // The value is printed in each log line, which is how the expected lists tell one action
        // from another.
        action.m_Value = value;
        return action;
    }

    HCollection m_Collection;
    Prototype*  m_Proto;
    HInstance   m_First, m_Second, m_Third;
};

TEST_F(InputTest, OffersTopDownAndZeroesConsumedActions)
{
    AcquireInputFocus(m_Collection, m_First);
    AcquireInputFocus(m_Collection, m_Second);
    AcquireInputFocus(m_Collection, m_Third);
    InputAction actions[2] = { Action(1.0f), Action(2.0f) };
    actions[1].m_PositionSet = 1;
    // The first action goes down the entire stack before the second starts, so the log is grouped
    // by action, then by instance, then by component.
    EXPECT_EQ(UPDATE_RESULT_OK, DispatchInput(m_Collection, actions, 2));
    EXPECT_EQ((std::vector<std::string>{ "typea:input:1:/third", "typeb:input:1:/third", "typea:input:1:/second",
                                         "typeb:input:1:/second", "typea:input:1:/first", "typeb:input:1:/first",
                                         "typea:input:2:/third", "typeb:input:2:/third", "typea:input:2:/second",
                                         "typeb:input:2:/second", "typea:input:2:/first", "typeb:input:2:/first" }),
              m_Log);
    EXPECT_FALSE(actions[0].m_Consumed);

    // The first component of the top instance consumes: its second component still gets the action,
    // nobody below does, and the record comes back zeroed with only the consumed flag.
    AcquireInputFocus(m_Collection, m_First); // again: now on top
    m_A.m_InputResult = INPUT_RESULT_CONSUMED;
    InputAction action = Action(3.0f);
    m_Log.clear();
    EXPECT_EQ(UPDATE_RESULT_OK, DispatchInput(m_Collection, &action, 1));
    EXPECT_EQ((std::vector<std::string>{ "typea:input:3:/first", "typeb:input:3:/first" }), m_Log);
    InputAction zero;
    zero.m_Consumed = 1;
    // Comparing all bytes shows that the id and the value 3 were wiped too, not just that the flag
    // was set.
    EXPECT_EQ(0, memcmp(&zero, &action, sizeof(action)));

    // Nothing to offer: no id, no position, no acceleration.
    InputAction empty;
    m_Log.clear();
    EXPECT_EQ(UPDATE_RESULT_OK, DispatchInput(m_Collection, &empty, 1));
    EXPECT_TRUE(m_Log.empty());

    // An unknown error ends the whole dispatch.
    m_A.m_InputResult = INPUT_RESULT_UNKNOWN_ERROR;
    InputAction more[2] = { Action(4.0f), Action(5.0f) };
    m_Log.clear();
    // Neither the second component, nor the instances below, nor action 5 is reached, and the
    // input error comes back as an update result.
    EXPECT_EQ(UPDATE_RESULT_UNKNOWN_ERROR, DispatchInput(m_Collection, more, 2));
    EXPECT_EQ((std::vector<std::string>{ "typea:input:4:/first" }), m_Log);
}

TEST_F(InputTest, FocusStackOrderCapacityAndDeletion)
{
    Collection* c = m_Collection->m_Collection;
    AcquireInputFocus(m_Collection, m_First);
    AcquireInputFocus(m_Collection, m_Second);
    // Acquiring again moves the entry instead of adding a second one: first, second becomes
    // second, first.
    AcquireInputFocus(m_Collection, m_First);
    ASSERT_EQ(2u, c->m_InputFocusStack.Size());
    EXPECT_EQ(m_Second, c->m_InputFocusStack[0]);
    EXPECT_EQ(m_First, c->m_InputFocusStack[1]);

    ReleaseInputFocus(m_Collection, m_Third); // not there: nothing
    AcquireInputFocus(m_Collection, m_Third);
    Delete(m_Collection, m_First, false);
    // The marked instance leaves the stack only when this pass deletes it; otherwise the stack
    // would keep a pointer to a dead instance.
    ASSERT_TRUE(PostUpdate(m_Collection));
    ASSERT_EQ(2u, c->m_InputFocusStack.Size());
    EXPECT_EQ(m_Second, c->m_InputFocusStack[0]);
    EXPECT_EQ(m_Third, c->m_InputFocusStack[1]);

    // Set before the collection is made, which takes its stack size from this default. The 32
    // instances allowed leave room for 17, so the stack is what runs full.
    SetInputStackDefaultCapacity(m_Register, 16);
    HCollection small = NewTestCollection("small", 32);
    std::vector<HInstance> instances;
    for (int i = 0; i < 17; ++i)
        instances.push_back(MakeInstance(small, 0, 0));
    LogCapture log;
    for (HInstance instance : instances)
        AcquireInputFocus(small, instance);
    EXPECT_TRUE(log.Contains("WARNING:GAMEOBJECT: Input focus could not be acquired since the buffer is full (16)."));
    EXPECT_EQ(16u, small->m_Collection->m_InputFocusStack.Size());
    // The seventeenth request is dropped; it does not push out an older entry, and the sixteenth
    // instance stays on top.
    EXPECT_EQ(instances[15], small->m_Collection->m_InputFocusStack[15]);
}
