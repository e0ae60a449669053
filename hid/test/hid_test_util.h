// Shared by the HID and input tests: a private Xvfb with a window of the window layer, fake joystick
// devices in a temporary directory, and an initialised HID context. A test adds the devices that are
// present at start-up in BeforeInit, and plays the user with the XTest helpers of glfwTest::WindowTest
// or with xdotool.
#ifndef HID_TEST_HID_TEST_UTIL_H
#define HID_TEST_HID_TEST_UTIL_H

#include <string>

#include "glfw/test/fake_joystick.h"
#include "glfw/test/glfw_test_util.h"
#include "hid/hid.h"

namespace hidTest
{
    class HidTest : public glfwTest::WindowTest
    {
    protected:
        void SetUp() override
        {
            glfwTest::g_FakeDevices.clear();
            glfwSetJoystickDevices(m_Dir.Path().c_str(), (m_Dir / "legacy-js").c_str(), &glfwTest::kFakeJoystickIO);
            BeforeInit();
            glfwTest::WindowTest::SetUp();
            if (HasFatalFailure())
                return;
            glfwOpenWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
            ASSERT_EQ(1, glfwOpenWindow(320, 240, 0, 0, 0, 0, 0, 0, GLFW_WINDOW));
            Focus();
            m_Hid = zvHID::NewContext(m_HidParams);
            ASSERT_TRUE(zvHID::Init(m_Hid));
        }

        void TearDown() override
        {
            if (m_Hid)
            {
                zvHID::Final(m_Hid);
                zvHID::DeleteContext(m_Hid);
                m_Hid = 0;
            }
            glfwTest::WindowTest::TearDown();
            EXPECT_TRUE(glfwTest::g_FakeOpen.empty()) << "every device file is closed";
        }

        // Devices present before the window layer starts.
        virtual void BeforeInit() {}

        // A device file in the watched directory with its fake device; after start-up a hot-plug.
        glfwTest::FakeDevice& AddDevice(const std::string& file, const std::string& name = "Fake Pad")
        {
            glfwTest::FakeDevice& d = glfwTest::g_FakeDevices[m_Dir / file];
            d.name = name;
            m_Dir.Write(file, "");
            return d;
        }

        void RemoveDevice(const std::string& file) { m_Dir.Remove(file); }

        // Runs xdotool on the test's display; true when it succeeded.
        bool Xdotool(const std::string& args)
        {
            return zvTest::RunCommand("xdotool " + args + " 2>&1") == 0;
        }

        zvHID::NewContextParams m_HidParams;
        zvHID::HContext m_Hid = 0;
        zvTest::TempDir m_Dir{ "hid_joystick" };
    };
}

#endif
