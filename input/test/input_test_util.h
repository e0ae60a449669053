// Shared by the input tests: the HID fixture (Xvfb, a window, fake joysticks) with an input context and
// one binding on top, fixtures loaded from the build's encoded texts, fixed-dt frames and the table of
// active actions.
#ifndef INPUT_TEST_INPUT_TEST_UTIL_H
#define INPUT_TEST_INPUT_TEST_UTIL_H

#include <stdio.h>

#include <map>
#include <string>
#include <vector>

#include "hid/test/hid_test_util.h"
#include "input/input.h"
#include "rsf/rsf.h"
#include "zvlib/test/test_util.h"

namespace inputTest
{
    // A loaded rsf message, freed with its owner.
    template <typename T>
    struct Loaded
    {
        Loaded() = default;
        Loaded(const Loaded&) = delete;
        Loaded& operator=(const Loaded&) = delete;
        ~Loaded()
        {
            if (m_Message)
                zvRSF::FreeMessage(m_Message);
        }
        T* operator->() { return m_Message; }
        T* m_Message = 0;
    };

    template <typename T>
    bool LoadFixture(const std::string& file, Loaded<T>* out)
    {
        std::string bytes = zvTest::ReadFile(std::string(ZV_TEST_BINARY_DIR "/fixtures/") + file);
        return !bytes.empty() && zvRSF::LoadMessage(bytes.data(), (uint32_t)bytes.size(), &out->m_Message) == zvRSF::RESULT_OK;
    }

    // A readable summary of an action: its value and the flags that are set.
    inline std::string Describe(const zvInput::Action& a)
    {
        char value[32];
        snprintf(value, sizeof(value), "%g", a.m_Value);
        std::string s = value;
        if (a.m_Pressed) s += " pressed";
        if (a.m_Released) s += " released";
        if (a.m_Repeated) s += " repeated";
        if (a.m_HasText) s += " text=" + std::string(a.m_Text, a.m_TextCount);
        if (a.m_TouchCount) s += " touches=" + std::to_string(a.m_TouchCount);
        if (a.m_GamepadConnected) s += " connected=" + std::string(a.m_Text, a.m_TextCount);
        if (a.m_GamepadDisconnected) s += " disconnected";
        return s;
    }

    class InputTest : public hidTest::HidTest
    {
    protected:
        void SetUp() override
        {
            m_HidParams.m_GamepadConnectivityCallback = zvInput::GamepadConnectivityCallback;
            hidTest::HidTest::SetUp();
            if (HasFatalFailure())
                return;
            zvInput::NewContextParams params;
            params.m_HidContext = m_Hid;
            m_Input = zvInput::NewContext(params);
            m_Binding = zvInput::NewBinding(m_Input);
        }

        void TearDown() override
        {
            zvInput::DeleteBinding(m_Binding);
            zvInput::DeleteContext(m_Input);
            hidTest::HidTest::TearDown();
        }

        void SetBinding(const std::string& fixture)
        {
            Loaded<zvInputRSF::InputBinding> description;
            ASSERT_TRUE(LoadFixture(fixture + ".input_bindingc", &description)) << fixture;
            ASSERT_EQ(zvInput::RESULT_OK, zvInput::SetBinding(m_Binding, description.m_Message));
        }

        void Frame(float dt)
        {
            zvHID::Update(m_Hid);
            zvInput::UpdateBinding(m_Binding, dt);
        }

        // Runs frames until `done` holds, a millisecond apart so that X events can arrive; false when
        // the time is up.
        template <typename F>
        bool FramesUntil(float dt, F done, int timeout_ms = 5000)
        {
            int64_t deadline = zvTest::MonotonicMs() + timeout_ms;
            for (;;)
            {
                Frame(dt);
                if (done())
                    return true;
                if (zvTest::MonotonicMs() > deadline)
                    return false;
                usleep(1000);
            }
        }

        // Action name (one of `names`, "0" or the decimal id; "padN/" before gamepad actions) to summary.
        std::map<std::string, std::string> Active(const std::vector<std::string>& names)
        {
            struct Collect
            {
                const std::vector<std::string>* m_Names;
                std::map<std::string, std::string> m_Table;
            } collect{ &names, {} };
            zvInput::ForEachActive(m_Binding, [](zvhash_t id, zvInput::Action* action, void* user_data) {
                Collect* c = (Collect*)user_data;
                std::string name = id == 0 ? "0" : std::to_string(id);
                for (const std::string& n : *c->m_Names)
                {
                    if (zvHashString64(n.c_str()) == id)
                        name = n;
                }
                if (action->m_IsGamepad)
                    name = "pad" + std::to_string(action->m_GamepadIndex) + "/" + name;
                EXPECT_EQ(0u, c->m_Table.count(name)) << name << " reported twice";
                c->m_Table[name] = Describe(*action);
            }, &collect);
            return collect.m_Table;
        }

        static zvhash_t Id(const char* name) { return zvHashString64(name); }

        zvInput::HContext m_Input = 0;
        zvInput::HBinding m_Binding = 0;
    };
}

#endif
