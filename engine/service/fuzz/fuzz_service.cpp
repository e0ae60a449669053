// Fuzz target of what a browser or any local process can send to the development service: the bytes
// go to the HTTP server's request parser as they are, then over a loopback connection to a running
// service, whose "/post" decodes bodies into the messages of the engine's schemas and posts them to
// "@system". Every input must end in an answer or a closed connection, never a crash, a read outside
// a buffer or a connection that hangs.
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "engine/service/engine_service.h"
#include "rsf/rsf.h"
#include "zvlib/http_server_private.h"
#include "zvlib/socket.h"
#include "zvsdk/zvlib/log.h"
#include "zvsdk/zvlib/message.h"

static void Quiet(void*, const char*) {}

static void OnRequestLine(void*, const char*, const char*, int, int) {}
static void OnHeader(void*, const char* key, const char* value)
{
    // Both must be terminated text inside the parsed buffer.
    if (strlen(key) + strlen(value) > 1u << 20)
        abort();
}
static void OnHeadEnd(void*, int) {}

static void Ignore(zvMessage::Message*, void*) {}

struct Service
{
    zvEngineService::HEngineService m_Service;
    zvMessage::HSocket              m_System;
    uint16_t                        m_Port;
};

static Service* service = 0;

static void DeleteService()
{
    zvEngineService::Delete(service->m_Service);
    zvMessage::Dispatch(service->m_System, Ignore, 0);
    zvMessage::DeleteSocket(service->m_System);
    zvSocket::Finalize();
    delete service;
    service = 0;
}

static Service* GetService()
{
    if (service)
        return service;
    atexit(DeleteService);
    zvSetCustomLogCallback(Quiet, 0);
    zvLib::SetDebugMode(false);
    zvRSF::RegisterAllTypes();
    zvSocket::Initialize();
    service = new Service();
    zvMessage::NewSocket("@system", &service->m_System);
    zvEngineService::NewParams params;
    params.m_Port = 0;
    params.m_RedirectPort = 0;
    params.m_UseSSDP = false;
    service->m_Service = zvEngineService::New(params);
    if (!service->m_Service)
        abort();
    service->m_Port = zvEngineService::GetPort(service->m_Service);
    return service;
}

// The parser alone, on a terminated copy of the input (as the server keeps its buffer).
static void Parse(const uint8_t* data, size_t size)
{
    std::vector<char> text(data, data + size);
    text.push_back(0);
    uint32_t head = zvHttpServerPrivate::HeaderBlockLength(text.data());
    if (head > size)
        abort();
    if (head)
        zvHttpServerPrivate::ScanContentLength(text.data(), head);
    zvHttpServerPrivate::ParseHeader(text.data(), 0, OnRequestLine, OnHeader, OnHeadEnd);
}

// The input over a connection of its own; the write side is shut after it, so every request ends.
static void Send(Service* service, const uint8_t* data, size_t size)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address;
    memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    address.sin_port = htons(service->m_Port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || connect(fd, (sockaddr*)&address, sizeof(address)) != 0)
        abort();
    size_t sent = 0;
    bool   closed = false;
    char   answer[4096];
    // Bounded: an answer arrives and the server closes within a few hundred polls, or it hangs.
    for (int round = 0; round < 2000 && !closed; ++round)
    {
        if (sent < size)
        {
            ssize_t n = send(fd, data + sent, size - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0)
                sent += (size_t)n;
            else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                sent = size;
            if (sent == size)
                shutdown(fd, SHUT_WR);
        }
        zvEngineService::Update(service->m_Service, 0);
        zvMessage::Dispatch(service->m_System, Ignore, 0);
        struct pollfd pfd = { fd, POLLIN, 0 };
        while (poll(&pfd, 1, round < 20 ? 0 : 1) == 1)
        {
            ssize_t n = recv(fd, answer, sizeof(answer), MSG_DONTWAIT);
            if (n <= 0)
            {
                closed = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
                break;
            }
        }
        if (size == 0 && round == 0)
            shutdown(fd, SHUT_WR);
    }
    close(fd);
    if (!closed)
        abort(); // the service kept a connection whose request had ended
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 16384)
        return 0;
    Parse(data, size);
    Send(GetService(), data, size);
    return 0;
}
