// The log server. Logging threads hand every line to the "@log" message socket through the hook of
// log_private.h; the log thread accepts clients and forwards the queued lines to them every 30 ms, so
// network sends never hold up the thread that logged. Between rounds it waits on an event that the
// shutdown signals, so the process does not wait out the rest of an interval when it ends.
#include "zvlib/log_server.h"

#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "zvlib/log_private.h"
#include "zvlib/socket.h"
#include "zvsdk/zvlib/array.h"
#include "zvsdk/zvlib/dstrings.h"
#include "zvsdk/zvlib/log.h"
#include "zvsdk/zvlib/message.h"
#include "zvsdk/zvlib/thread.h"
#include "zvsdk/zvlib/time.h"

#define ZV_LOG_DOMAIN "ZVLIB"

static const uint32_t FEATURE_NETWORK_SERVICES = 4;
static const uint32_t MAX_LOG_CONNECTIONS = 16;
static const uint32_t LOG_THREAD_STACK_SIZE = 0x80000;
static const uint32_t LOG_THREAD_INTERVAL = 30000; // microseconds
static const int LISTEN_BACKLOG = 32;

static const char OK_REPLY[] = "0 OK\n";
static const char TOO_MANY_REPLY[] = "1 Too many log connections opened\n";

enum zvLogMessageType
{
    MESSAGE = 0,
    SHUTDOWN = 1,
};

struct zvLogConnection
{
    zvSocket::Socket m_Socket;
};

struct zvLogServer
{
    zvArray<zvLogConnection> m_Connections;
    zvSocket::Socket         m_ServerSocket;
    uint16_t                 m_Port;
    zvMessage::HSocket       m_MessgeSocket;
    zvThread::Thread         m_Thread;
    int                      m_WakeFd; // an eventfd the shutdown writes to; -1 when there is none
    bool                     m_Run; // read and cleared on the log thread only
    bool                     m_ListenAllInterfaces;
};

static zvLogServer* g_LogServer = 0;
// The receiver of the hand-over; written before the hook is installed and read only through it.
static zvMessage::HSocket g_LogMessageSocket = 0;

zvLogParams::zvLogParams()
: m_ListenAllInterfaces(false)
{
}

static bool ServerSupported()
{
    return zvLib::IsDebugMode() && zvLib::FeaturesSupported(FEATURE_NETWORK_SERVICES);
}

static uint16_t PortFromEnvironment()
{
    const char* text = getenv("ZV_LOG_PORT");
    if (!text)
        return 0;
    char* end = 0;
    long port = strtol(text, &end, 10);
    if (end == text || *end != 0 || port < 1 || port > 65534)
        return 0;
    return (uint16_t)port;
}

static void PrintSocketError(const char* format, zvSocket::Result r)
{
    char message[1024];
    zvSnPrintf(message, sizeof(message), format, (int)r, zvSocket::ResultToString(r));
    fprintf(stderr, "ERROR:ZVLIB: %s\n", message);
}

// Creates the listening socket, or re-creates it on the address and port of `current` (which is then
// deleted). Returns -1 after printing the reason when any step fails.
static zvSocket::Socket zvLogInitSocket(zvSocket::Socket current, bool listen_all_interfaces)
{
    if (!ServerSupported())
        return -1;

    uint16_t port = PortFromEnvironment();
    zvSocket::Address address;
    zvSocket::Result r;
    if (current < 0)
    {
        r = zvSocket::GetHostByName(listen_all_interfaces ? "0.0.0.0" : "127.0.0.1", &address, true, false);
        if (r != zvSocket::RESULT_OK)
        {
            PrintSocketError("Unable to get listening address for log socket (%d): %s", r);
            return -1;
        }
    }
    else
    {
        r = zvSocket::GetName(current, &address, &port);
        if (r != zvSocket::RESULT_OK)
        {
            PrintSocketError("Unable to retrieve socket information (%d): %s", r);
            return -1;
        }
        r = zvSocket::Delete(current);
        if (r != zvSocket::RESULT_OK)
        {
            PrintSocketError("Unable to delete old log socket (%d): %s", r);
            return -1;
        }
    }

    zvSocket::Socket s = -1;
    r = zvSocket::New(address.m_family, zvSocket::TYPE_STREAM, zvSocket::PROTOCOL_TCP, &s);
    if (r != zvSocket::RESULT_OK)
    {
        PrintSocketError("Unable to create log socket (%d): %s", r);
        return -1;
    }
    zvSocket::SetReuseAddress(s, true);
    r = zvSocket::Bind(s, address, port);
    if (r != zvSocket::RESULT_OK)
    {
        PrintSocketError("Unable to bind to log socket (%d): %s", r);
        zvSocket::Delete(s);
        return -1;
    }
    r = zvSocket::Listen(s, LISTEN_BACKLOG);
    if (r != zvSocket::RESULT_OK)
    {
        PrintSocketError("Unable to listen on log socket (%d): %s", r);
        zvSocket::Delete(s);
        return -1;
    }
    return s;
}

static const uint64_t LOG_CLIENT_SEND_TIMEOUT = 1000000; // microseconds

static zvSocket::Result SendAll(zvSocket::Socket socket, const char* buffer, int length)
{
    while (length > 0)
    {
        int sent = 0;
        zvSocket::Result r = zvSocket::Send(socket, buffer, length, &sent);
        if (r == zvSocket::RESULT_TRY_AGAIN)
            continue;
        if (r != zvSocket::RESULT_OK)
            return r;
        buffer += sent;
        length -= sent;
    }
    return zvSocket::RESULT_OK;
}

static void CloseClient(zvSocket::Socket socket)
{
    zvSocket::Shutdown(socket, zvSocket::SHUTDOWNTYPE_READWRITE);
    zvSocket::Delete(socket);
}

// Accepts at most one new client.
static void zvLogUpdateNetwork(zvLogServer* server)
{
    if (server->m_ServerSocket < 0)
        return;

    zvSocket::Selector selector;
    zvSocket::SelectorSet(&selector, zvSocket::SELECTOR_KIND_READ, server->m_ServerSocket);
    if (zvSocket::Select(&selector, 0) != zvSocket::RESULT_OK ||
        !zvSocket::SelectorIsSet(&selector, zvSocket::SELECTOR_KIND_READ, server->m_ServerSocket))
        return;

    zvSocket::Address address;
    zvSocket::Socket client = -1;
    zvSocket::Result r = zvSocket::Accept(server->m_ServerSocket, &address, &client);
    if (r == zvSocket::RESULT_OK)
    {
        if (server->m_Connections.Full())
        {
            ZV_LOG_ERROR("Too many log connections opened");
            SendAll(client, TOO_MANY_REPLY, sizeof(TOO_MANY_REPLY) - 1);
            CloseClient(client);
            return;
        }
        // A client that stops reading must not hold the log thread (and so the shutdown) forever:
        // a send that cannot finish within the limit drops that client.
        zvSocket::SetSendTimeout(client, LOG_CLIENT_SEND_TIMEOUT);
        SendAll(client, OK_REPLY, sizeof(OK_REPLY) - 1);
        zvSocket::SetNoDelay(client, true);
        zvLogConnection connection;
        connection.m_Socket = client;
        server->m_Connections.Push(connection);
    }
    else if (r == zvSocket::RESULT_BADF || r == zvSocket::RESULT_CONNABORTED)
    {
        server->m_ServerSocket = zvLogInitSocket(server->m_ServerSocket, server->m_ListenAllInterfaces);
    }
}

static void zvLogDispatch(zvMessage::Message* message, void* user_ptr)
{
    zvLogServer* server = (zvLogServer*)user_ptr;
    if (message->m_DataSize < 1)
        return;
    const char* data = (const char*)message->m_Data;
    if (data[0] == SHUTDOWN)
    {
        server->m_Run = false;
        return;
    }

    const char* line = data + 1;
    int length = (int)strnlen(line, message->m_DataSize - 1);
    zvArray<zvLogConnection>& connections = server->m_Connections;
    uint32_t i = 0;
    while (i < connections.Size())
    {
        zvSocket::Socket socket = connections[i].m_Socket;
        if (SendAll(socket, line, length) == zvSocket::RESULT_OK)
        {
            ++i;
            continue;
        }
        CloseClient(socket);
        connections.EraseSwap(i); // the last client moves here and is served next
    }
}

static void zvLogThread(void* arg)
{
    zvLogServer* server = (zvLogServer*)arg;
    while (server->m_Run)
    {
        struct pollfd wake = { server->m_WakeFd, POLLIN, 0 };
        if (server->m_WakeFd < 0 || poll(&wake, 1, (int)(LOG_THREAD_INTERVAL / 1000)) < 0)
            zvTime::Sleep(LOG_THREAD_INTERVAL);
        zvLogUpdateNetwork(server);
        zvMessage::Dispatch(server->m_MessgeSocket, zvLogDispatch, server);
    }
}

// Runs on whichever thread logged; buffer[0] is free for the message type.
static void zvLogHandOver(char* buffer, uint32_t line_length)
{
    buffer[0] = MESSAGE;
    zvMessage::URL receiver;
    receiver.m_Socket = g_LogMessageSocket;
    zvMessage::Post(0, &receiver, 0, 0, 0, buffer, line_length + 2, 0);
}

void zvLogInitialize(const zvLogParams* params)
{
    zvLogSetTotalBytesLogged(0);
    if (!ServerSupported())
        return;
    if (g_LogServer)
    {
        fprintf(stderr, "ERROR:ZVLIB: zvLog already initialized\n");
        return;
    }

    const bool listen_all_interfaces = params && params->m_ListenAllInterfaces;
    zvSocket::Socket server_socket = zvLogInitSocket(-1, listen_all_interfaces);
    if (server_socket < 0)
        return;

    zvSocket::Address address;
    uint16_t port = 0;
    zvSocket::GetName(server_socket, &address, &port);

    zvMessage::HSocket message_socket = 0;
    if (zvMessage::NewSocket("@log", &message_socket) != zvMessage::RESULT_OK)
    {
        fprintf(stderr, "ERROR:ZVLIB: Unable to create @log message socket\n");
        zvSocket::Delete(server_socket);
        return;
    }

    zvLogServer* server = new zvLogServer;
    server->m_Connections.SetCapacity(MAX_LOG_CONNECTIONS);
    server->m_ServerSocket = server_socket;
    server->m_Port = port;
    server->m_MessgeSocket = message_socket;
    server->m_WakeFd = eventfd(0, EFD_CLOEXEC);
    server->m_Run = true;
    server->m_ListenAllInterfaces = listen_all_interfaces;
    g_LogServer = server;

    g_LogMessageSocket = message_socket;
    zvLogSetHandOver(zvLogHandOver);
    server->m_Thread = zvThread::New(zvLogThread, LOG_THREAD_STACK_SIZE, server, "log");

    ZV_LOG_INFO("Log server started on port %u", (unsigned)port);
}

void zvLogFinalize()
{
    zvLogServer* server = g_LogServer;
    if (server)
    {
        // No more lines after this; every line handed over so far is queued before the shutdown.
        zvLogSetHandOver(0);
        char shutdown = SHUTDOWN;
        zvMessage::URL receiver;
        receiver.m_Socket = server->m_MessgeSocket;
        zvMessage::Post(0, &receiver, 0, 0, 0, &shutdown, 1, 0);
        if (server->m_WakeFd >= 0)
        {
            uint64_t one = 1;
            if (write(server->m_WakeFd, &one, sizeof(one)) != (ssize_t)sizeof(one))
                fprintf(stderr, "WARNING:ZVLIB: Unable to wake the log thread\n");
        }
        zvThread::Join(server->m_Thread);
        if (server->m_WakeFd >= 0)
            close(server->m_WakeFd);

        for (uint32_t i = 0; i < server->m_Connections.Size(); ++i)
            CloseClient(server->m_Connections[i].m_Socket);
        if (server->m_ServerSocket >= 0)
            zvSocket::Delete(server->m_ServerSocket);
        zvMessage::DeleteSocket(server->m_MessgeSocket);
        g_LogMessageSocket = 0;
        g_LogServer = 0;
        delete server;
    }
    CloseLogFile();
}

uint16_t zvLogGetPort()
{
    return g_LogServer ? g_LogServer->m_Port : 0;
}
