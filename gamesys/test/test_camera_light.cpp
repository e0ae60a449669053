// Cameras and lights report to the render socket: the matrices against glm, and both payloads read
// back by python3 through their documented byte layouts.
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "gamesys/proto/camera_desc_rsf.h"
#include "gamesys/proto/gamesys_rsf.h"
#include "gamesys/test/component_test_util.h"
#include "zvlib/test/log_capture.h"
#include "zvlib/test/test_util.h"

using namespace zvGameSystemTest;
using namespace zvVectormath;

namespace
{
    // Owns a copy of one message's bytes, so a test can read them after the dispatch that
    // delivered them has returned.
    struct Received
    {
        zvhash_t             m_Id;
        std::vector<uint8_t> m_Data;
    };

    // Callback for zvMessage::Dispatch. The cast of user is unchecked: it must point to a
    // std::vector<Received>, as RenderMessageTest::Dispatch passes it.
    void Collect(zvMessage::Message* message, void* user)
    {
        Received r;
        r.m_Id = message->m_Id;
        r.m_Data.assign(message->m_Data, message->m_Data + message->m_DataSize);
        ((std::vector<Received>*)user)->push_back(r);
    }

    // What python3 reads from the payload, one "name values" line per field.
    std::string PythonReading(const char* kind, const std::vector<uint8_t>& data)
    {
        char path[64];
        // The process id in the name keeps test processes that run at the same time from
        // overwriting one another's payload.
        snprintf(path, sizeof(path), "/tmp/zv_render_message_%d.bin", (int)getpid());
        zvTest::WriteFile(path, std::string((const char*)data.data(), data.size()));
        std::string command = std::string("/usr/bin/python3 ") + ZV_TEST_SOURCE_DIR + "/render_messages.py " + kind +
                              " " + path;
        FILE* p = popen(command.c_str(), "r");
        std::string out;
        char buffer[256];
        // If popen fails, the reading stays empty and the callers' checks fail on it. Lines longer
        // than the buffer arrive in pieces and are joined again here.
        while (p && fgets(buffer, sizeof(buffer), p))
            out += buffer;
        if (p)
            pclose(p);
        remove(path);
        return out;
    }

    std::vector<float> Floats(const std::string& reading, const std::string& name)
    {
        std::vector<float> values;
        // The space after the name keeps it from matching a longer name that starts the same way.
        // The match may lie anywhere in the text, so no earlier field's name may end in this one.
        size_t at = reading.find(name + " ");
        if (at == std::string::npos)
            return values;
        const char* s = reading.c_str() + at + name.size();
        // strtof skips white space, newlines included, so the loop itself has to stop at the end
        // of the line before it could run on into the next field.
        while (*s && *s != '\n')
        {
            char* end;
            float v = strtof(s, &end);
            // Text that is no number leaves end at s; without the break the loop would never move
            // on.
            if (end == s)
                break;
            values.push_back(v);
            s = end;
        }
        return values;
    }

    // Both sides are indexed column first: column 3, row 1 is got[13]. The caller must have made
    // sure that got holds 16 floats.
    void ExpectMatrix(const glm::mat4& expect, const float* got, const char* what)
    {
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r)
                EXPECT_NEAR(expect[c][r], got[c * 4 + r], 1e-5) << what << " column " << c << " row " << r;
    }

    class RenderMessageTest : public ComponentTest
    {
    public:
        void SetUp() override
        {
            ComponentTest::SetUp();
            ASSERT_EQ(zvMessage::RESULT_OK, zvMessage::NewSocket("@render", &m_RenderSocket));
        }
        void TearDown() override
        {
            // The base class is taken down first, so the render socket is still there while its
            // components go.
            ComponentTest::TearDown();
            zvMessage::DeleteSocket(m_RenderSocket);
        }
        std::vector<Received> Dispatch()
        {
            std::vector<Received> received;
            zvMessage::Dispatch(m_RenderSocket, Collect, &received);
            return received;
        }
        zvMessage::HSocket m_RenderSocket = 0;
    };
}

TEST_F(RenderMessageTest, FocusedCameraSendsGlmMatrices)
{
    zvGameObject::HInstance a = Spawn("/camera.goc", "/a");
    zvGameObject::HInstance b = Spawn("/camera.goc", "/b");
    ASSERT_TRUE(a && b);
    // Four different components, so a swapped axis or a misplaced w shows up in the view matrix.
    Quat q = normalize(Quat(0.1f, 0.3f, -0.2f, 0.9f));
    zvGameObject::SetPosition(a, Point3(1.0f, 2.0f, 3.0f));
    zvGameObject::SetRotation(a, q);
    Frame(0.016f);
    EXPECT_TRUE(Dispatch().empty()); // no camera in focus

    zvGamesysRSF::AcquireCameraFocus acquire;
    // Both cameras take the focus and "/b" gives it back, so the matrices have to come from "/a",
    // the only one that was moved.
    PostTo("/a", "camera", zvGamesysRSF::AcquireCameraFocus::m_RSFDescriptor, &acquire, sizeof(acquire));
    PostTo("/b", "camera", zvGamesysRSF::AcquireCameraFocus::m_RSFDescriptor, &acquire, sizeof(acquire));
    zvGamesysRSF::ReleaseCameraFocus release;
    PostTo("/b", "camera", zvGamesysRSF::ReleaseCameraFocus::m_RSFDescriptor, &release, sizeof(release));
    Frame(0.016f); // the messages
    // Throws away what the frame that handled the focus messages sent; the check for exactly one
    // message is made on the next, undisturbed frame.
    Dispatch();
    Frame(0.016f);
    std::vector<Received> got = Dispatch();
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(zvGameSystemRSF::SetViewProjection::m_RSFDescriptor->m_NameHash, got[0].m_Id);
    // The 8-byte id and two matrices of 64 bytes each account for 136 of these bytes.
    ASSERT_EQ(144u, got[0].m_Data.size());

    glm::mat4 projection = glm::perspective(0.9f, 1.5f, 0.5f, 250.0f);
    // glm's constructor takes w first, while Quat takes it last.
    glm::quat gq(q.getW(), q.getX(), q.getY(), q.getZ());
    glm::vec3 eye(1.0f, 2.0f, 3.0f);
    // The camera looks along its own negative z axis with y up; both directions are turned by the
    // object's rotation.
    glm::mat4 view = glm::lookAt(eye, eye + gq * glm::vec3(0, 0, -1), gq * glm::vec3(0, 1, 0));

    std::string reading = PythonReading("view_projection", got[0].m_Data);
    std::vector<float> v = Floats(reading, "view"), p = Floats(reading, "projection");
    ASSERT_EQ(16u, v.size()) << reading;
    ASSERT_EQ(16u, p.size()) << reading;
    ExpectMatrix(view, v.data(), "view");
    ExpectMatrix(projection, p.data(), "projection");
    zvhash_t id = 0;
    // The id is the first 8 bytes of the payload; memcpy reads them without asking the byte buffer
    // for any alignment.
    memcpy(&id, got[0].m_Data.data(), 8);
    EXPECT_EQ(zvHashString64("camera"), id);
    EXPECT_NE(std::string::npos, reading.find("id " + std::to_string((unsigned long long)id))) << reading;
}

TEST_F(RenderMessageTest, NinthCameraCannotTakeFocus)
{
    LogCapture log;
    char id[8];
    zvGamesysRSF::AcquireCameraFocus acquire;
    // Nine requests wait for the same frame: "/c0" to "/c7" fill the eight places and "/c8" finds
    // none.
    for (int i = 0; i < 9; ++i)
    {
        snprintf(id, sizeof(id), "/c%d", i);
        ASSERT_TRUE(Spawn("/camera.goc", id));
        PostTo(id, "camera", zvGamesysRSF::AcquireCameraFocus::m_RSFDescriptor,
               &acquire, sizeof(acquire));
    }
    Frame(0.016f);
    EXPECT_TRUE(log.Contains("Could not acquire camera focus since the buffer is full (8)."));
}

TEST_F(RenderMessageTest, LightPayloadMatchesItsLayout)
{
    // Opened before the spawn, because the line about the emitter is logged while the prototype
    // loads.
    LogCapture log;
    zvGameObject::HInstance lamp = Spawn("/lamp.goc", "lamp");
    ASSERT_TRUE(lamp);
    EXPECT_TRUE(log.Contains("/old.emitterc will not be loaded since emitter files are deprecated"));
    // Already of unit length (0.36 + 0.64 = 1), so the reading can be compared with the components
    // as written.
    Quat q = normalize(Quat(0.0f, 0.6f, 0.0f, 0.8f));
    zvGameObject::SetPosition(lamp, Point3(4.0f, -5.0f, 6.0f));
    zvGameObject::SetRotation(lamp, q);
    Frame(0.016f);
    std::vector<Received> got = Dispatch();
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(zvGameSystemRSF::SetLight::m_RSFDescriptor->m_NameHash, got[0].m_Id);
    std::string reading = PythonReading("light", got[0].m_Data);
    EXPECT_EQ((std::vector<float>{ 4.0f, -5.0f, 6.0f }), Floats(reading, "position")) << reading;
    EXPECT_EQ((std::vector<float>{ 0.0f, 0.6f, 0.0f, 0.8f }), Floats(reading, "rotation")) << reading;
    EXPECT_NE(std::string::npos, reading.find("id_offset 96\n")) << reading;
    EXPECT_NE(std::string::npos, reading.find("type 1\n")) << reading;
    EXPECT_EQ((std::vector<float>{ 2.5f }), Floats(reading, "intensity"));
    EXPECT_EQ((std::vector<float>{ 1.0f, 0.5f, 0.25f }), Floats(reading, "color"));
    EXPECT_EQ((std::vector<float>{ 12.0f, 0.75f, 0.6f, 0.1f, 0.3f }), Floats(reading, "range_decay_cone_penumbra_dropoff"));
    char hex[16];
    // %X writes capitals without leading zeros, and the newline in the search makes the whole text
    // count, not just its start.
    snprintf(hex, sizeof(hex), "%X", zvHashString32("lamp"));
    EXPECT_NE(std::string::npos, reading.find(std::string("id_text ") + hex + "\n")) << reading;
}
