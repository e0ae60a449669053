// The service's own endpoints against curl and python3 on loopback: posts into message sockets and
// every way they are refused, "/ping", "/info", "/upnp", the redirect, who may connect, and the open
// service's refusal of remote "reboot" posts (in a network namespace of the test's own).
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "engine/service/test/service_test_util.h"
#include "rsf/process_internal.h"
#include "engine/service/test/proto/service_test_rsf.h"
#include "script/proto/system_rsf.h"
#include "zvlib/test/log_capture.h"
#include "zvlib/test/netns_test_util.h"
#include "zvsdk/zvlib/message.h"

using namespace zvServiceTest;

// The test's stand-in for a message type that carries addresses of the process.
static zvRSF::ProcessInternalMark g_HandOverIsInternal(zvServiceTestRSF::HandOver::m_RSFDescriptor);

// "exit" becomes the path of exit.bin in the fixture directory. Callers put it after curl's "@",
// which makes curl send the file's bytes as the request body.
static std::string Fixture(const char* name)
{
    return std::string(ZV_SERVICE_FIXTURES "/") + name + ".bin";
}

// What one dispatch of a socket found.
struct Received
{
    zvhash_t    m_Id;
    uintptr_t   m_Descriptor;
    // A copy of the message bytes, so a test can look at them after the dispatch is over.
    std::string m_Data;
    bool        m_FromNobody;
};

// Runs once for each message of a dispatch; user_ptr is the vector that DispatchSystem passes in.
static void Collect(zvMessage::Message* message, void* user_ptr)
{
    std::vector<Received>* out = (std::vector<Received>*)user_ptr;
    // memcmp looks at padding as well as fields. A static object starts out with all its bytes
    // zero, padding included, before any constructor runs, which a local one would not.
    static const zvMessage::URL nobody;
    bool from_nobody = memcmp(&message->m_Sender, &nobody, sizeof(nobody)) == 0;
    // Built with an explicit length, because the message is a binary struct and may hold zero
    // bytes.
    out->push_back({ message->m_Id, message->m_Descriptor, std::string((const char*)message->m_Data, message->m_DataSize),
                     from_nobody });
}

class ServiceTest : public ServiceFixture
{
public:
    // The base runs first, as it initializes the libraries. The socket has to exist before a test
    // posts, since a post to an unknown socket name is refused.
    void SetUp() override
    {
        ServiceFixture::SetUp();
        ASSERT_EQ(zvMessage::RESULT_OK, zvMessage::NewSocket("@system", &m_System));
    }

    void TearDown() override
    {
        // The base stops the service first, so no poll can still post to the socket when it is
        // deleted.
        ServiceFixture::TearDown();
        zvMessage::DeleteSocket(m_System);
    }

    // Called after m_Poller.Stop() in these tests, so everything the service accepted is already
    // waiting and nothing is added during the dispatch.
    std::vector<Received> DispatchSystem()
    {
        std::vector<Received> received;
        zvMessage::Dispatch(m_System, Collect, &received);
        return received;
    }

    zvMessage::HSocket m_System = 0;
};

TEST_F(ServiceTest, ExitPostArrivesOnTheSystemSocket)
{
    StartService();
    // --data-binary makes the request a POST and sends the file unchanged; curl's plain -d would
    // strip line breaks from these binary bodies.
    Answer a = Fetch("--data-binary @" + Fixture("exit"), Url("/post/@system/exit"));
    EXPECT_EQ(200, a.m_Status);
    EXPECT_EQ("OK", a.m_Body);
    m_Poller.Stop();

    std::vector<Received> received = DispatchSystem();
    ASSERT_EQ(1u, received.size());
    EXPECT_EQ(zvHashString64("exit"), received[0].m_Id);
    // The message carries the address of its type's descriptor as an integer, so being equal means
    // being the same descriptor object.
    EXPECT_EQ((uintptr_t)zvSystemRSF::Exit::m_RSFDescriptor, received[0].m_Descriptor);
    EXPECT_TRUE(received[0].m_FromNobody);
    // Exit arrives as exactly one struct with nothing behind it. The assertion also guards the
    // memcpy below, which reads sizeof(exit) bytes.
    ASSERT_EQ(sizeof(zvSystemRSF::Exit), received[0].m_Data.size());
    zvSystemRSF::Exit exit;
    // Copied into a real object, as the bytes of a string need not be aligned for the struct.
    memcpy(&exit, received[0].m_Data.data(), sizeof(exit));
    EXPECT_EQ(42, exit.m_Code);
}

TEST_F(ServiceTest, PostedStringsArriveAsOffsetsIntoTheMessage)
{
    StartService();
    Answer a = Fetch("--data-binary @" + Fixture("note"), Url("/post/@system/note"));
    EXPECT_EQ(200, a.m_Status) << a.m_Body;
    m_Poller.Stop();
    std::vector<Received> received = DispatchSystem();
    ASSERT_EQ(1u, received.size());
    // A copy that may be written to, because resolving changes the message in place.
    std::string data = received[0].m_Data;
    zvServiceTestRSF::Note* note = (zvServiceTestRSF::Note*)&data[0];
    // Until this call m_Text holds an offset from the start of the message and must not be
    // followed. Afterwards it points into data, so data must not be resized or moved while note is
    // in use.
    zvRSF::ResolvePointers(zvServiceTestRSF::Note::m_RSFDescriptor, note);
    EXPECT_STREQ("hello \"there\"", note->m_Text);
    EXPECT_EQ(3, note->m_Level);
}

// Every refused post answers its status and text, and none of them reaches the socket.
TEST_F(ServiceTest, RefusedPostsAnswerTheirErrorAndDeliverNothing)
{
    m_Dir.Write("undecodable.bin", "\xff\xff\xff\xff\x0f");
    m_Dir.Write("truncated.bin", "\x08");
    m_Dir.Write("empty.bin", "");
    m_Dir.Write("large.bin", std::string(1025, '\x08'));
    StartService();
    // Same host, neighbouring port: a service on 40000 gives an origin on 39999. Port 1 goes up to
    // 2 so that the origin does not name port 0. It needs m_Port and so comes after StartService.
    const std::string other_origin = "http://127.0.0.1:" + std::to_string(m_Port == 1 ? 2 : m_Port - 1);
    // m_Body is the path of the file to send and not its content; m_Args are further curl
    // arguments, mostly a forged header.
    struct Case
    {
        std::string m_Path;
        std::string m_Body;
        std::string m_Args;
        int         m_Status;
        const char* m_Text;
    };
    const Case cases[] = {
        { "/post/@system/exit", m_Dir / "undecodable.bin", "", 400, "Invalid message data" },
        { "/post/@system/exit", m_Dir / "truncated.bin", "", 400, "Invalid message data" },
        { "/post/@system/exit", m_Dir / "empty.bin", "", 400, "Invalid message data" }, // code is required
        { "/post/@system/exit", m_Dir / "large.bin", "", 400, "Too large message" },
        { "/post/@system/inflating", Fixture("inflating"), "", 400, "Too large message" },
        { "/post/@system/hand_over", Fixture("hand_over"), "", 400, "Process-internal message refused" },
        { "/post/@nowhere/exit", Fixture("exit"), "", 400, "Invalid request" },
        { "/post/@system/no_such_message", Fixture("exit"), "", 400, "Invalid request" },
        { "/post/@system", Fixture("exit"), "", 400, "Invalid request" },
        { "/postal/@system/exit", Fixture("exit"), "", 400, "Invalid request" },
        // A page elsewhere, or of another port, posting through the browser; and a rebound name.
        { "/post/@system/exit", Fixture("exit"), "-H 'Origin: http://evil.example'", 403, "Forbidden origin" },
        { "/post/@system/exit", Fixture("exit"), "-H 'Origin: null'", 403, "Forbidden origin" },
        { "/post/@system/exit", Fixture("exit"), "-H 'Origin: " + other_origin + "'", 403, "Forbidden origin" },
        { "/post/@system/exit", Fixture("exit"), "-H 'Host: evil.example:" + std::to_string(m_Port) + "'", 403,
          "Forbidden host" },
        { "/post/@system/exit", Fixture("exit"), "-H 'Host: 127.0.0.1:1<b>'", 403, "Forbidden host" },
        // Header names have no case.
        { "/post/@system/exit", Fixture("exit"), "-H 'ORIGIN: http://evil.example'", 403, "Forbidden origin" },
        { "/post/@system/exit", Fixture("exit"), "-H 'oRiGiN: null'", 403, "Forbidden origin" },
        { "/post/@system/exit", Fixture("exit"), "-H 'HOST: evil.example:" + std::to_string(m_Port) + "'", 403,
          "Forbidden host" },
        // Headers beyond what the web server keeps could hide an Origin.
        { "/post/@system/exit", Fixture("exit"), "-H 'X-Pad: " + std::string(1100, 'p') + "'", 431,
          "Request header fields too large" },
    };
    // Created before the posts, so that it catches what the service logs while refusing them.
    LogCapture log;
    for (const Case& c : cases)
    {
        Answer a = Fetch(c.m_Args + " --data-binary @" + c.m_Body, Url(c.m_Path));
        EXPECT_EQ(c.m_Status, a.m_Status) << c.m_Path << " " << c.m_Args;
        EXPECT_EQ(c.m_Text, a.m_Body) << c.m_Path << " " << c.m_Args;
        // A refusal must not let a page of another origin read the answer either, so the whole
        // header block is searched.
        EXPECT_EQ(std::string::npos, a.m_Headers.find("Access-Control-Allow-Origin")) << a.m_Headers;
    }
    EXPECT_TRUE(log.Contains("Unable to decode the posted 'exit' message"));

    // The service's own page may post.
    Answer own = Fetch("-H 'Origin: http://127.0.0.1:" + std::to_string(m_Port) + "' --data-binary @" + Fixture("exit"),
                       Url("/post/@system/exit"));
    EXPECT_EQ(200, own.m_Status) << own.m_Body;
    m_Poller.Stop();
    std::vector<Received> received = DispatchSystem();
    // The one message is from the service's own page just above. Any refused post that got through
    // would raise the count.
    ASSERT_EQ(1u, received.size());
    EXPECT_EQ(zvHashString64("exit"), received[0].m_Id);
}

// Only a POST posts: what a page's image or link sends (a GET, no Origin) is answered 405 with the
// method to use, whatever its path or body, and nothing is delivered.
TEST_F(ServiceTest, PostsNeedThePostMethod)
{
    StartService();
    struct Case
    {
        std::string m_Args;
        const char* m_Path;
    };
    // The methods range from curl's default GET, also with a body, to PUT, the OPTIONS a browser
    // sends ahead of some cross-origin requests, and the HEAD that -I makes.
    const Case cases[] = {
        { "", "/post/@system/exit" },
        { "", "/post/@system/reboot" },
        { "-X GET --data-binary @" + Fixture("exit"), "/post/@system/exit" },
        { "-X PUT --data-binary @" + Fixture("exit"), "/post/@system/exit" },
        { "-X OPTIONS -H 'Origin: http://evil.example'", "/post/@system/exit" },
        { "-I", "/post/@system/toggle_profile" },
    };
    for (const Case& c : cases)
    {
        Answer a = Fetch(c.m_Args, Url(c.m_Path));
        EXPECT_EQ(405, a.m_Status) << c.m_Args << " " << c.m_Path;
        // Found at position 0, so the header block starts with this status line.
        EXPECT_EQ(0u, a.m_Headers.find("HTTP/1.1 405 Method Not Allowed\r\n")) << a.m_Headers;
        EXPECT_EQ("POST", HeaderValue(a.m_Headers, "Allow")) << a.m_Headers;
    }
    // The connection of a refused request serves the next one.
    std::string out = Curl("-w ' %{http_code} %{num_connects}\\n' " + Url("/post/@system/exit") +
                           " --next -s -w ' %{http_code} %{num_connects}\\n' " + Url("/ping"));
    // Each part is the body followed by the status and the number of new connections curl made.
    // The 1 is the first request connecting and the 0 is the ping reusing that connection. Options
    // are reset by --next, so -s and -w are given again.
    EXPECT_EQ("Method not allowed 405 1\nPONG\n 200 0\n", out);
    m_Poller.Stop();
    // An empty list shows that neither the listed requests nor the one above delivered anything.
    EXPECT_TRUE(DispatchSystem().empty());
}

// The body of a refused post is drained: the next request on the same connection is answered.
TEST_F(ServiceTest, TooLargePostIsDrainedFromItsConnection)
{
    m_Dir.Write("large.bin", std::string(5000, 'x'));
    StartService();
    // Any of the 5000 bytes left unread would be taken for the start of the next request, and the
    // ping would not get its answer. The 0 after its status shows that it went over the same
    // connection.
    std::string out = Curl("-w ' %{http_code} %{num_connects}\\n' --data-binary @" + (m_Dir / "large.bin") + " " +
                           Url("/post/@system/exit") + " --next -s -w ' %{http_code} %{num_connects}\\n' " + Url("/ping"));
    EXPECT_EQ("Too large message 400 1\nPONG\n 200 0\n", out);
}

TEST_F(ServiceTest, PingInfoAndUpnp)
{
    StartService();
    // Each round is a curl process and a connection of its own, so the service has to go on
    // accepting after it has answered.
    for (int i = 0; i < 3; ++i)
    {
        Answer ping = Get("/ping");
        EXPECT_EQ(200, ping.m_Status);
        EXPECT_EQ("PONG\n", ping.m_Body);
    }

    // json.tool fails on text that is not JSON and drops the optional blanks, so the comparison is
    // about content and not layout. The version and the sha1 are the ones StartService passes in.
    std::string info = Curl(Url("/info") + " | /usr/bin/python3 -m json.tool --compact");
    EXPECT_EQ("{\"version\":\"1.2.3\",\"platform\":\"x86_64-linux\",\"sha1\":\"0123456789abcdef0123456789abcdef01234567\"}\n",
              info);

    // The address of the Host header with the service's own port, however the header's port reads.
    const std::string check = m_Dir / "check_upnp.py";
    // The script reads the port as its third argument, so the command passes an "x" ahead of it.
    // On success it prints just the url element; a failed assertion leaves a traceback in the same
    // string.
    m_Dir.Write("check_upnp.py",
                "import sys, xml.etree.ElementTree as ET\n"
                "ns = {'u': 'urn:schemas-upnp-org:device-1-0', 'o': 'urn:ombrik-engine:device-1-0'}\n"
                "root = ET.parse(sys.argv[1]).getroot()\n"
                "assert root.tag == '{urn:schemas-upnp-org:device-1-0}root', root.tag\n"
                "d = root.find('u:device', ns)\n"
                "assert d.find('u:deviceType', ns).text == 'upnp:rootdevice'\n"
                "assert d.find('u:manufacturer', ns).text == 'Ombrik'\n"
                "assert d.find('u:UDN', ns).text.startswith('ombrik-127.0.0.1:' + sys.argv[3] + '-')\n"
                "assert d.find('o:logPort', ns).text.isdigit()\n"
                "print(d.find('o:url', ns).text)\n");
    struct Case
    {
        const char* m_Host;
        std::string m_Url;
    };
    const std::string port = std::to_string(m_Port);
    // The empty entry lets curl send its own Host, the address and port it connects to. In the
    // others the header names port 9, none or 80, and the document must still carry the service's
    // port after the host as given.
    const Case cases[] = {
        { "", "http://127.0.0.1:" + port },
        { "-H 'Host: 127.0.0.1:9'", "http://127.0.0.1:" + port },
        { "-H 'Host: localhost'", "http://localhost:" + port },
        { "-H 'Host: [::1]:80'", "http://[::1]:" + port },
    };
    for (const Case& c : cases)
    {
        Answer a = Get("/upnp", c.m_Host);
        EXPECT_EQ(200, a.m_Status) << c.m_Host;
        m_Dir.Write("upnp.xml", a.m_Body);
        std::string url;
        EXPECT_EQ(0, zvTest::RunCommand("/usr/bin/python3 " + check + " " + (m_Dir / "upnp.xml") + " x " + port + " 2>&1",
                                        &url))
            << url << a.m_Body;
        // The newline comes from Python's print.
        EXPECT_EQ(c.m_Url + "\n", url) << c.m_Host;
    }
    // A Host that is no host never reaches the document.
    Answer hostile = Get("/upnp", "-H 'Host: a\"></ombrik:url><x y=\"'");
    // Refused with the same status as a post with a foreign Host.
    EXPECT_EQ(403, hostile.m_Status);
    EXPECT_EQ(std::string::npos, hostile.m_Body.find("<x"));
}

TEST_F(ServiceTest, RedirectServerSendsBrowsersToTheServicePort)
{
    StartService();
    uint16_t redirect = zvEngineService::GetRedirectPort(m_Service);
    // The port was requested as 0, so a number other than 0 shows that the redirect server got a
    // port of its own.
    ASSERT_NE(0, redirect);
    struct Case
    {
        const char* m_Path;
        const char* m_Expect;
    };
    const Case cases[] = {
        { "/", "/" },
        { "/profile?x=1", "/profile?x=1" },
    };
    for (const Case& c : cases)
    {
        // -I asks with HEAD, and curl does not follow a redirect unless told to, so the 302 itself
        // can be examined.
        std::string head = Curl("-sI http://127.0.0.1:" + std::to_string(redirect) + c.m_Path);
        EXPECT_EQ(0u, head.find("HTTP/1.1 302")) << head;
        // The path and the query survive: "/profile?x=1" comes back behind the service's address
        // unchanged.
        EXPECT_EQ("http://127.0.0.1:" + std::to_string(m_Port) + c.m_Expect, HeaderValue(head, "Location")) << head;
        EXPECT_EQ("no-store", HeaderValue(head, "Cache-Control")) << head;
    }
    // A request target that is not a path cannot move the redirect to another host.
    zvSocket::Socket s = RawConnect(redirect);
    ASSERT_GE(s, 0);
    RawSend(s, "GET @evil.example/ HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    // The pump function is empty because the fixture's own thread already polls the service.
    std::string answer = PumpUntil([] {}, s, ResponseDone, 5000);
    zvSocket::Delete(s);
    // Holds as well when the answer has no Location at all, since HeaderValue then gives "".
    EXPECT_EQ(std::string::npos, HeaderValue(answer, "Location").find("evil")) << answer;
}

// Local addresses other than 127.0.0.1: another loopback address and every interface address.
static std::vector<std::string> OtherLocalAddresses()
{
    std::vector<std::string> addresses = { "127.0.0.2" };
    zvSocket::IfAddr interfaces[32];
    uint32_t count = 0;
    zvSocket::GetIfAddresses(interfaces, 32, &count);
    for (uint32_t i = 0; i < count; ++i)
    {
        const zvSocket::Address& a = interfaces[i].m_Address;
        if (a.m_family != zvSocket::DOMAIN_IPV4 || ((const uint8_t*)&a.m_address[3])[0] == 127)
            continue;
        char* text = zvSocket::AddressToIPString(a);
        if (text)
            addresses.push_back(text);
        // The list holds its own copy of the text, and free does nothing when given a null
        // pointer.
        free(text);
    }
    return addresses;
}

// errno of a connection attempt, 0 when it was taken.
static int ConnectErrno(const std::string& address, uint16_t port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa;
    memset(&sa, 0, sizeof(sa));
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
    int r = connect(fd, (sockaddr*)&sa, sizeof(sa));
    // errno is read before close, which may overwrite it.
    int error = r == 0 ? 0 : errno;
    close(fd);
    return error;
}

TEST_F(ServiceTest, ByDefaultOnlyLoopbackAnswers)
{
    StartService();
    uint16_t redirect = zvEngineService::GetRedirectPort(m_Service);
    EXPECT_EQ(0, ConnectErrno("127.0.0.1", m_Port));
    for (const std::string& address : OtherLocalAddresses())
    {
        // Asks for a refused connection in particular: nothing listens at that address. A service
        // that took the connection and then answered with an error would give 0 here.
        EXPECT_EQ(ECONNREFUSED, ConnectErrno(address, m_Port)) << address;
        EXPECT_EQ(ECONNREFUSED, ConnectErrno(address, redirect)) << address;
    }
}

TEST(ServicePort, FromTheEnvironment)
{
    struct Case
    {
        const char* m_Value; // null: unset
        uint16_t    m_Port;
    };
    // Unset, empty and anything not wholly a number give the default that was passed in, 8001, so
    // "12ab" does not become 12. "dynamic" has to be spelled out and gives 0, the value
    // StartService uses for a dynamic port. 70000 wraps to 70000 - 65536 = 4464.
    static const Case cases[] = {
        { 0, 8001 }, { "", 8001 }, { "9000", 9000 }, { "dynamic", 0 }, { "dyn", 8001 }, { "12ab", 8001 }, { "-5", 8001 },
        { "70000", (uint16_t)70000 }, // kept in 16 bits by the caller
    };
    for (const Case& c : cases)
    {
        // Lives for one turn of the loop, so each case is read with its own value; a null pointer
        // stands for an unset variable.
        zvTest::ScopedEnv env("ZV_SERVICE_PORT", c.m_Value);
        EXPECT_EQ(c.m_Port, zvEngineService::GetServicePort(8001)) << (c.m_Value ? c.m_Value : "(unset)");
    }
    // A word that is not recognized, such as "on?", leaves the service closed.
    static const struct
    {
        const char* m_Value;
        bool        m_Open;
    } open_cases[] = { { 0, false }, { "0", false }, { "1", true }, { "true", true }, { "yes", true }, { "on?", false } };
    for (const auto& c : open_cases)
    {
        zvTest::ScopedEnv env("ZV_SERVICE_OPEN", c.m_Value);
        EXPECT_EQ(c.m_Open, zvEngineService::IsServiceOpen()) << (c.m_Value ? c.m_Value : "(unset)");
    }
}

TEST_F(ServiceTest, StartUpLineNamesTheDynamicPort)
{
    // The lines are written while the service starts, so the capture has to exist before
    // StartService.
    LogCapture log;
    StartService();
    // m_Port is what the service reported after starting, so the line must name the port in use
    // and not the 0 that was requested.
    EXPECT_TRUE(log.Contains("Engine service started on port " + std::to_string(m_Port)));
    EXPECT_TRUE(log.Contains("Engine service listens on 127.0.0.1 only"));
    EXPECT_TRUE(log.Contains(std::string("Target listening with name: ") + zvEngineService::GetName(m_Service)));
}

// An open service answers on every interface, but "reboot" only from loopback peers. Run in a namespace
// of the test's own whose loopback device also carries an address outside 127.0.0.0/8, so nothing is
// opened on the machine; a client that connects to that address comes from it.
TEST_F(ServiceTest, OpenServiceRefusesRemoteReboot)
{
    NETNS_TEST([this] {
        // The address has to be there before the client uses it as its destination, and with it as
        // its source.
        ASSERT_EQ(0, system("ip addr add 10.77.0.1/32 dev lo"));
        StartService(true);
        const std::string remote = "10.77.0.1";
        Answer ping = Fetch("", Url("/ping", remote));
        EXPECT_EQ(200, ping.m_Status);
        EXPECT_EQ("PONG\n", ping.m_Body);

        Answer refused = Fetch("--data-binary @" + Fixture("reboot"), Url("/post/@system/reboot", remote));
        EXPECT_EQ(403, refused.m_Status);
        EXPECT_EQ("Refused from a peer that is not on loopback", refused.m_Body);
        // Shows that the refusal concerns "reboot" and not every post from this peer.
        Answer exit = Fetch("--data-binary @" + Fixture("exit"), Url("/post/@system/exit", remote));
        EXPECT_EQ(200, exit.m_Status) << exit.m_Body;
        Answer local = Fetch("--data-binary @" + Fixture("reboot"), Url("/post/@system/reboot"));
        EXPECT_EQ(200, local.m_Status) << local.m_Body;
        m_Poller.Stop();

        std::vector<Received> received = DispatchSystem();
        // Two of the three posts arrive, in the order they were sent. The remote reboot would have
        // made a third, ahead of the others.
        ASSERT_EQ(2u, received.size());
        EXPECT_EQ(zvHashString64("exit"), received[0].m_Id);
        EXPECT_EQ(zvHashString64("reboot"), received[1].m_Id);
        StopService();
    });
}

// Found through SSDP: an M-SEARCH from a python3 client gets the root device's answer, and the
// description at its LOCATION names the service port.
TEST_F(ServiceTest, SsdpAnswersSearchesWithTheDescription)
{
    NETNS_TEST([this] {
        // SSDP is on while the service stays closed, so the search has to be answered on loopback.
        StartService(false, true);
        std::string out = Capture("/usr/bin/python3 " ZV_TEST_SOURCE_DIR
                                  "/../../../zvlib/test/ssdp_oracle.py search --st upnp:rootdevice --mx 1 --fetch");
        EXPECT_NE(std::string::npos, out.find("ST: upnp:rootdevice\r\n")) << out;
        EXPECT_NE(std::string::npos, out.find("USN: ombrik-127.0.0.1:" + std::to_string(m_Port) + "-")) << out;
        EXPECT_NE(std::string::npos, out.find("LOCATION: http://127.0.0.1:")) << out;
        size_t fetch = out.find("FETCH status=200\n");
        ASSERT_NE(std::string::npos, fetch) << out;
        // "FETCH status=200\n" is 17 characters long, and the document runs from there to the last
        // "\nEND\n". With the first at 100 and the second at 500, it starts at 117 and has 500 -
        // 100 - 17 = 383 characters.
        std::string document = out.substr(fetch + 17, out.rfind("\nEND\n") - fetch - 17);
        m_Dir.Write("description.xml", document);
        std::string url;
        EXPECT_EQ(0, zvTest::RunCommand("/usr/bin/python3 -c \"import sys, xml.etree.ElementTree as ET; "
                                        "print(ET.parse(sys.argv[1]).getroot().find('.//{urn:ombrik-engine:device-1-0}url').text)\" " +
                                            (m_Dir / "description.xml") + " 2>&1",
                                        &url))
            << url << document;
        // LOCATION was checked for its host alone; this ties the description it leads to to the
        // service's own port.
        EXPECT_EQ("http://127.0.0.1:" + std::to_string(m_Port) + "\n", url);
        StopService();
    });
}
