// What the service's sources share: the service record, the request checks every handler makes first,
// the escapes of text put into JSON and XML, and the writer of binary answers.
#ifndef ENGINE_SERVICE_ENGINE_SERVICE_PRIVATE_H
#define ENGINE_SERVICE_ENGINE_SERVICE_PRIVATE_H

#include <stdint.h>

#include "engine/service/engine_service.h"
#include "zvlib/hashtable.h"
#include "zvlib/ssdp.h"
#include "zvlib/webserver.h"

namespace zvEngineService
{
    static const char* const DEVICE_ID = "ombrik";
    static const uint32_t MAX_POST_SIZE = 1024;

    struct EngineService
    {
        zvWebServer::HServer m_WebServer;
        zvWebServer::HServer m_WebServerRedirect; // or null
        uint16_t             m_Port;              // where the service server really listens
        uint16_t             m_RedirectPort;
        char                 m_PortText[16];
        char                 m_LogPortText[16];   // "0" when the log server does not run
        char                 m_Name[128];
        // Where tools reach the service: the local IPv4 address as text (or "localhost") when the
        // service is open, else "127.0.0.1", the only address it listens on.
        char                 m_LocalAddress[128];
        char                 m_HostName[256];     // this machine's name, a Host that is our own
        zvSSDP::DeviceDesc   m_DeviceDesc;
        char                 m_DeviceDescXml[1110];
        zvSSDP::HSSDP        m_SSDP;              // or null
        char                 m_InfoJson[605];
        zvProfile::HProfile  m_Profile;           // set only while the servers are updated
        bool                 m_Open;

        // The attached engine instance; both null while none is.
        zvResource::HFactory    m_Factory;
        zvGameObject::HRegister m_Register;
        bool                    m_DataHandlersAdded;

        // Profiler strings, scopes and counters are named in answers by ids handed out in order of first
        // sight, so no answer carries an address of the process. The records never move, so their
        // address is the key.
        zvHashTable64<uint64_t> m_ProfileIds;
        uint64_t                m_NextProfileId;
    };

    // A path and its handler, registered with the service as user data.
    struct HandlerEntry
    {
        const char*          m_Path;
        zvWebServer::Handler m_Handler;
    };
    void AddHandlers(zvWebServer::HServer server, EngineService* service, const HandlerEntry* entries, uint32_t count);

    // The request checks of every handler. Refuses (answers 403 and logs) a request whose Host is not an
    // address or a name of this machine, or whose Origin is not this service, and returns false then.
    bool CheckCaller(EngineService* service, zvWebServer::Request* request);
    // Reads and drops the rest of the request body, in reads of at most 256 bytes.
    void SlurpHttpContent(zvWebServer::Request* request);
    // Drains the body, logs the text as an error and answers it with the status.
    void Refuse(zvWebServer::Request* request, int status, const char* text);
    void SendText(zvWebServer::Request* request, int status, const char* text);

    // Splits a Host header value into host and port. The host must be a host name (letters, digits,
    // '-' and '.'), an IPv4 address or a bracketed IPv6 address, and the port, when present, a decimal
    // number; false otherwise. host receives the host without the port (brackets kept).
    bool SplitHost(const char* value, char* host, uint32_t host_size, uint32_t* port);
    bool IsLoopbackPeer(const zvSocket::Address& address);

    // Escapes text into out (always terminated); false when it had to be cut.
    bool EscapeXml(const char* text, char* out, uint32_t out_size);
    bool EscapeJson(const char* text, char* out, uint32_t out_size);

    // The data endpoints and the profiler page.
    void AddDataHandlers(EngineService* service);
    uint64_t GetProfileId(EngineService* service, const void* address);
    extern const char PROFILER_PAGE[];
    extern const uint32_t PROFILER_PAGE_SIZE;
}

#endif
