// The service record, its servers and SSDP, the checks of who calls, and the handlers "/post",
// "/ping", "/info", "/upnp" and the redirect.
#include "engine/service/engine_service_private.h"

#include <arpa/inet.h>
#include <assert.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "rsf/process_internal.h"
#include "rsf/rsf.h"
#include "zvlib/log_server.h"
#include "zvlib/template.h"
#include "zvsdk/zvlib/dstrings.h"
#include "zvsdk/zvlib/log.h"
#include "zvsdk/zvlib/message.h"
#include "zvsdk/zvlib/sys.h"

#define ZV_LOG_DOMAIN "ENGINE"

namespace zvEngineService
{
    static const char ENGINE_PLATFORM[] = "x86_64-linux";

    static const char INFO_TEMPLATE[] =
        "{\"version\": \"${ENGINE_VERSION}\", \"platform\": \"${ENGINE_PLATFORM}\", \"sha1\": \"${ENGINE_SHA1}\"}";

    static const char DEVICE_DESC_TEMPLATE[] =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<root xmlns=\"urn:schemas-upnp-org:device-1-0\" xmlns:ombrik=\"urn:ombrik-engine:device-1-0\">\n"
        "    <specVersion>\n"
        "        <major>1</major>\n"
        "        <minor>0</minor>\n"
        "    </specVersion>\n"
        "    <device>\n"
        "        <deviceType>upnp:rootdevice</deviceType>\n"
        "        <friendlyName>${NAME}</friendlyName>\n"
        "        <manufacturer>Ombrik</manufacturer>\n"
        "        <modelName>Ombrik Engine 1.0</modelName>\n"
        "        <UDN>${UDN}</UDN>\n"
        "        <ombrik:url>http://${HOSTNAME}:${OMBRIK_PORT}</ombrik:url>\n"
        "        <ombrik:logPort>${OMBRIK_LOG_PORT}</ombrik:logPort>\n"
        "    </device>\n"
        "</root>\n";

    NewParams::NewParams()
    : m_Port(8001)
    , m_RedirectPort(8002)
    , m_Open(false)
    , m_UseSSDP(true)
    , m_Version(0)
    , m_VersionSHA1(0)
    {
    }

    uint16_t GetServicePort(uint16_t default_port)
    {
        const char* text = getenv("ZV_SERVICE_PORT");
        if (!text || !text[0])
            return default_port;
        if (strcmp(text, "dynamic") == 0)
            return 0;
        char* end = 0;
        unsigned long port = strtoul(text, &end, 10);
        if (*end != 0 || text[0] < '0' || text[0] > '9')
            return default_port;
        return (uint16_t)port;
    }

    bool IsServiceOpen()
    {
        const char* text = getenv("ZV_SERVICE_OPEN");
        return text && (strcmp(text, "1") == 0 || strcmp(text, "true") == 0 || strcmp(text, "yes") == 0);
    }

    // ---- text escapes ----

    static bool Append(char* out, uint32_t out_size, uint32_t* n, const char* piece, uint32_t piece_len)
    {
        if (*n + piece_len >= out_size)
            return false;
        memcpy(out + *n, piece, piece_len);
        *n += piece_len;
        out[*n] = 0;
        return true;
    }

    bool EscapeXml(const char* text, char* out, uint32_t out_size)
    {
        assert(out_size > 0);
        uint32_t n = 0;
        out[0] = 0;
        for (const char* p = text; *p; ++p)
        {
            const char* piece;
            switch (*p)
            {
            case '<': piece = "&lt;"; break;
            case '>': piece = "&gt;"; break;
            case '&': piece = "&amp;"; break;
            case '"': piece = "&quot;"; break;
            case '\'': piece = "&apos;"; break;
            default: piece = 0; break;
            }
            // Control characters other than tab and newlines are not allowed in XML 1.0 at all.
            if (!piece && (unsigned char)*p < 0x20 && *p != '\t' && *p != '\n' && *p != '\r')
                piece = "?";
            if (!(piece ? Append(out, out_size, &n, piece, (uint32_t)strlen(piece)) : Append(out, out_size, &n, p, 1)))
                return false;
        }
        return true;
    }

    bool EscapeJson(const char* text, char* out, uint32_t out_size)
    {
        assert(out_size > 0);
        uint32_t n = 0;
        out[0] = 0;
        for (const char* p = text; *p; ++p)
        {
            char piece[8];
            unsigned char c = (unsigned char)*p;
            if (c == '"' || c == '\\')
                snprintf(piece, sizeof(piece), "\\%c", c);
            else if (c < 0x20)
                snprintf(piece, sizeof(piece), "\\u%04x", c);
            else
            {
                piece[0] = (char)c;
                piece[1] = 0;
            }
            if (!Append(out, out_size, &n, piece, (uint32_t)strlen(piece)))
                return false;
        }
        return true;
    }

    // ---- who calls ----

    static bool IsHostNameChar(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    }

    bool SplitHost(const char* value, char* host, uint32_t host_size, uint32_t* port)
    {
        *port = 0;
        host[0] = 0;
        const char* end;
        if (value[0] == '[')
        {
            end = strchr(value, ']');
            if (!end)
                return false;
            ++end;
            char inner[64];
            uint32_t inner_len = (uint32_t)(end - value) - 2;
            struct in6_addr a6;
            if (inner_len >= sizeof(inner))
                return false;
            memcpy(inner, value + 1, inner_len);
            inner[inner_len] = 0;
            if (inet_pton(AF_INET6, inner, &a6) != 1)
                return false;
        }
        else
        {
            end = value;
            while (*end && *end != ':')
            {
                if (!IsHostNameChar(*end))
                    return false;
                ++end;
            }
        }
        uint32_t host_len = (uint32_t)(end - value);
        if (host_len + 1 > host_size)
            return false;
        memcpy(host, value, host_len);
        host[host_len] = 0;
        if (*end == 0)
            return true;
        if (*end != ':' || end[1] == 0)
            return false;
        uint32_t p = 0;
        for (const char* d = end + 1; *d; ++d)
        {
            if (*d < '0' || *d > '9')
                return false;
            p = p * 10 + (uint32_t)(*d - '0');
            if (p > 65535)
                return false;
        }
        *port = p;
        return true;
    }

    // A Host of our own: an IP address literal (a page at an address has that address as its origin, so
    // it cannot be a rebound name), "localhost" or this machine's name.
    static bool IsOwnHost(EngineService* service, const char* host)
    {
        if (host[0] == '[')
            return true; // SplitHost checked the address
        struct in_addr a4;
        if (inet_pton(AF_INET, host, &a4) == 1)
            return true;
        if (zvStrCaseCmp(host, "localhost") == 0)
            return true;
        return service->m_HostName[0] && zvStrCaseCmp(host, service->m_HostName) == 0;
    }

    bool CheckCaller(EngineService* service, zvWebServer::Request* request)
    {
        char host[64];
        uint32_t port;
        const char* host_header = zvWebServer::GetHeaderNoCase(request, "Host");
        if (host_header && (!SplitHost(host_header, host, sizeof(host), &port) || !IsOwnHost(service, host)))
        {
            ZV_LOG_WARNING("Refused a request for the host '%s'", host_header);
            SlurpHttpContent(request);
            SendText(request, 403, "Forbidden host");
            return false;
        }
        // Browsers name the page that makes a request in Origin: only the service's own pages may.
        const char* origin = zvWebServer::GetHeaderNoCase(request, "Origin");
        if (origin)
        {
            static const char SCHEME[] = "http://";
            bool own = strncmp(origin, SCHEME, sizeof(SCHEME) - 1) == 0 &&
                       SplitHost(origin + sizeof(SCHEME) - 1, host, sizeof(host), &port) &&
                       IsOwnHost(service, host) && (port == service->m_Port || (port == 0 && service->m_Port == 80));
            if (!own)
            {
                ZV_LOG_WARNING("Refused a request from the origin '%s'", origin);
                SlurpHttpContent(request);
                SendText(request, 403, "Forbidden origin");
                return false;
            }
        }
        return true;
    }

    bool IsLoopbackPeer(const zvSocket::Address& address)
    {
        const uint8_t* v4 = (const uint8_t*)&address.m_address[3];
        if (address.m_family == zvSocket::DOMAIN_IPV4)
            return v4[0] == 127;
        if (address.m_family != zvSocket::DOMAIN_IPV6 || address.m_address[0] != 0 || address.m_address[1] != 0)
            return false;
        if (address.m_address[2] == 0)
            return address.m_address[3] == htonl(1);
        return address.m_address[2] == htonl(0xffff) && v4[0] == 127; // IPv4 mapped
    }

    // ---- answers ----

    void AddHandlers(zvWebServer::HServer server, EngineService* service, const HandlerEntry* entries, uint32_t count)
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            zvWebServer::HandlerParams params;
            params.m_Userdata = service;
            params.m_Handler = entries[i].m_Handler;
            zvWebServer::AddHandler(server, entries[i].m_Path, &params);
        }
    }

    void SendText(zvWebServer::Request* request, int status, const char* text)
    {
        zvWebServer::SetStatusCode(request, status);
        zvWebServer::Send(request, text, (uint32_t)strlen(text));
    }

    void SlurpHttpContent(zvWebServer::Request* request)
    {
        char buffer[256];
        uint32_t total = 0;
        while (total < request->m_ContentLength)
        {
            uint32_t want = request->m_ContentLength - total;
            if (want > sizeof(buffer))
                want = sizeof(buffer);
            uint32_t received = 0;
            if (zvWebServer::Receive(request, buffer, want, &received) != zvWebServer::RESULT_OK || received == 0)
                return;
            total += received;
        }
    }

    void Refuse(zvWebServer::Request* request, int status, const char* text)
    {
        SlurpHttpContent(request);
        ZV_LOG_ERROR("%s", text);
        SendText(request, status, text);
    }

    // ---- "/post" ----

    static bool IsRemoteOnlyRefused(const zvRSF::Descriptor* descriptor)
    {
        // The requests that run code in the game or replace it.
        return strcmp(descriptor->m_Name, "run_script") == 0 || strcmp(descriptor->m_Name, "reboot") == 0;
    }

    static void PostHandler(void* user_data, zvWebServer::Request* request)
    {
        EngineService* service = (EngineService*)user_data;
        // Any page can make a browser send a GET (an image, a link) without saying where it came from;
        // a POST names its origin, which CheckCaller looks at.
        if (strcmp(request->m_Method, "POST") != 0)
        {
            ZV_LOG_WARNING("Refused a %s request of '%s'", request->m_Method, request->m_Resource);
            SlurpHttpContent(request);
            zvWebServer::SetStatusCode(request, 405);
            zvWebServer::SendAttribute(request, "Allow", "POST");
            zvWebServer::Send(request, "Method not allowed", 18);
            return;
        }
        // A header that did not fit the web server's store could be the Origin the check needs.
        if (!zvWebServer::AreHeadersComplete(request))
        {
            Refuse(request, 431, "Request header fields too large");
            return;
        }
        if (!CheckCaller(service, request))
            return;
        if (request->m_ContentLength > MAX_POST_SIZE)
        {
            Refuse(request, 400, "Too large message");
            return;
        }

        // "/post/<socket>/<message>"; anything after the message name is ignored.
        char path[256];
        zvStrlCpy(path, request->m_Resource, sizeof(path));
        char* parts[3] = { 0, 0, 0 };
        uint32_t count = 0;
        char* save = 0;
        for (char* part = strtok_r(path, "/", &save); part && count < 3; part = strtok_r(0, "/", &save))
            parts[count++] = part;
        zvMessage::HSocket socket = 0;
        const zvRSF::Descriptor* descriptor = 0;
        if (count == 3 && strcmp(parts[0], "post") == 0 &&
            zvMessage::GetSocket(parts[1], &socket) == zvMessage::RESULT_OK)
            descriptor = zvRSF::GetDescriptorFromHash(zvHashString64(parts[2]));
        if (!descriptor)
        {
            Refuse(request, 400, "Invalid request");
            return;
        }
        // Such messages carry addresses of this process; from outside they would name any memory.
        if (zvRSF::IsProcessInternal(descriptor))
        {
            Refuse(request, 400, "Process-internal message refused");
            return;
        }
        if (service->m_Open && IsRemoteOnlyRefused(descriptor))
        {
            zvSocket::Address peer;
            zvWebServer::GetPeerAddress(request, &peer);
            if (!IsLoopbackPeer(peer))
            {
                Refuse(request, 403, "Refused from a peer that is not on loopback");
                return;
            }
        }

        char body[MAX_POST_SIZE];
        uint32_t received = 0;
        if (request->m_ContentLength > 0)
        {
            zvWebServer::Result r = zvWebServer::Receive(request, body, request->m_ContentLength, &received);
            if (r != zvWebServer::RESULT_OK)
            {
                ZV_LOG_ERROR("Error while reading message post data (%d)", r);
                Refuse(request, 400, "(500) Internal server error");
                return;
            }
        }

        void* message = 0;
        uint32_t message_size = 0;
        zvRSF::Result lr = zvRSF::LoadMessage(body, received, descriptor, &message, zvRSF::OPTION_OFFSET_POINTERS,
                                              &message_size);
        if (lr != zvRSF::RESULT_OK)
        {
            ZV_LOG_ERROR("Unable to decode the posted '%s' message (%s)", descriptor->m_Name, zvRSF::ResultToString(lr));
            SendText(request, 400, "Invalid message data");
            return;
        }
        // A small body can still load into a block larger than a message may carry.
        if (message_size > zvMessage::MAX_MESSAGE_DATA_SIZE)
        {
            zvRSF::FreeMessage(message);
            SendText(request, 400, "Too large message");
            ZV_LOG_ERROR("The posted '%s' message is %u bytes when loaded; at most %u fit a message",
                         descriptor->m_Name, message_size, zvMessage::MAX_MESSAGE_DATA_SIZE);
            return;
        }
        zvMessage::URL receiver;
        receiver.m_Socket = socket;
        zvMessage::Result pr = zvMessage::Post(0, &receiver, descriptor->m_NameHash, 0, (uintptr_t)descriptor, message,
                                               message_size, 0);
        zvRSF::FreeMessage(message);
        if (pr != zvMessage::RESULT_OK)
        {
            char text[128];
            snprintf(text, sizeof(text), "Unable to post the message to '%s' (%d)", parts[1], pr);
            ZV_LOG_ERROR("%s", text);
            SendText(request, 400, text);
            return;
        }
        SendText(request, 200, "OK");
    }

    // ---- "/ping", "/info", "/upnp", redirect ----

    static void PingHandler(void* user_data, zvWebServer::Request* request)
    {
        if (!CheckCaller((EngineService*)user_data, request))
            return;
        SlurpHttpContent(request);
        SendText(request, 200, "PONG\n");
    }

    static void InfoHandler(void* user_data, zvWebServer::Request* request)
    {
        EngineService* service = (EngineService*)user_data;
        if (!CheckCaller(service, request))
            return;
        SlurpHttpContent(request);
        zvWebServer::SetStatusCode(request, 200);
        zvWebServer::SendAttribute(request, "Content-Type", "application/json");
        zvWebServer::Send(request, service->m_InfoJson, (uint32_t)strlen(service->m_InfoJson));
    }

    static const char* ReplaceHttpHostVar(void* user_data, const char* key)
    {
        return strcmp(key, "HTTP-HOST") == 0 ? (const char*)user_data : 0;
    }

    static void UpnpHandler(void* user_data, zvWebServer::Request* request)
    {
        EngineService* service = (EngineService*)user_data;
        if (!CheckCaller(service, request))
            return;
        SlurpHttpContent(request);
        char host[64] = { 0 };
        const char* host_header = zvWebServer::GetHeaderNoCase(request, "Host");
        if (host_header)
        {
            // The caller checked the header; the escape keeps the document well-formed whatever it holds.
            char bare[64];
            uint32_t port;
            if (!SplitHost(host_header, bare, sizeof(bare), &port) || !EscapeXml(bare, host, sizeof(host)))
            {
                SendText(request, 400, "Invalid host");
                return;
            }
        }
        char document[1024];
        zvTemplate::Result tr =
            zvTemplate::Format(host, document, sizeof(document), service->m_DeviceDescXml, ReplaceHttpHostVar);
        if (tr != zvTemplate::RESULT_OK)
        {
            ZV_LOG_ERROR("Error formating http response (%d)", tr);
            static const char INTERNAL_ERROR[] = "(500) Internal server error";
            zvWebServer::SetStatusCode(request, 500);
            zvWebServer::Send(request, INTERNAL_ERROR, sizeof(INTERNAL_ERROR));
            return;
        }
        zvWebServer::SetStatusCode(request, 200);
        zvWebServer::SendAttribute(request, "Content-Type", "text/xml; charset=utf-8");
        zvWebServer::Send(request, document, (uint32_t)strlen(document));
    }

    static void RedirectHandler(void* user_data, zvWebServer::Request* request)
    {
        EngineService* service = (EngineService*)user_data;
        if (!CheckCaller(service, request))
            return;
        SlurpHttpContent(request);
        // Only a path may follow the address: "@host" after it would send the browser elsewhere.
        const char* path = request->m_Resource[0] == '/' ? request->m_Resource : "/";
        char location[256];
        snprintf(location, sizeof(location), "http://%s:%d%s", service->m_LocalAddress, (int)service->m_Port, path);
        zvWebServer::SetStatusCode(request, 302);
        zvWebServer::SendAttribute(request, "Location", location);
        zvWebServer::SendAttribute(request, "Cache-Control", "no-store");
    }

    // ---- set-up ----

    struct TemplateValues
    {
        const char* m_Version;
        const char* m_VersionSHA1;
        const char* m_Name;
        const char* m_UDN;
        const char* m_Port;
        const char* m_LogPort;
    };

    static const char* ReplaceCallback(void* user_data, const char* key)
    {
        const TemplateValues* v = (const TemplateValues*)user_data;
        if (strcmp(key, "UDN") == 0) return v->m_UDN;
        if (strcmp(key, "OMBRIK_PORT") == 0) return v->m_Port;
        if (strcmp(key, "OMBRIK_LOG_PORT") == 0) return v->m_LogPort;
        if (strcmp(key, "NAME") == 0) return v->m_Name;
        if (strcmp(key, "HOSTNAME") == 0) return "${HTTP-HOST}";
        if (strcmp(key, "ENGINE_VERSION") == 0) return v->m_Version;
        if (strcmp(key, "ENGINE_SHA1") == 0) return v->m_VersionSHA1;
        if (strcmp(key, "ENGINE_PLATFORM") == 0) return ENGINE_PLATFORM;
        return 0;
    }

    static zvSocket::Address BindAddress(bool open)
    {
        zvWebServer::NewParams defaults;
        if (open)
            return defaults.m_BindAddress;
        zvSocket::Address loopback;
        loopback.m_family = zvSocket::DOMAIN_IPV4;
        loopback.m_address[3] = htonl(0x7f000001);
        return loopback;
    }

    static bool Init(EngineService* service, const NewParams& params)
    {
        service->m_Open = params.m_Open;
        zvSys::EngineInfo engine_info;
        zvSys::GetEngineInfo(&engine_info);
        const char* version = params.m_Version ? params.m_Version : engine_info.m_Version;
        const char* sha1 = params.m_VersionSHA1 ? params.m_VersionSHA1 : engine_info.m_VersionSHA1;
        char version_json[64], sha1_json[96];
        EscapeJson(version, version_json, sizeof(version_json));
        EscapeJson(sha1, sha1_json, sizeof(sha1_json));
        TemplateValues info_values = { version_json, sha1_json, "", "", "", "" };
        zvTemplate::Format(&info_values, service->m_InfoJson, sizeof(service->m_InfoJson), INFO_TEMPLATE,
                           ReplaceCallback);

        zvSys::SystemInfo system_info;
        zvSys::GetSystemInfo(&system_info);
        zvSocket::Address local_address;
        if (zvSocket::GetLocalAddress(&local_address) != zvSocket::RESULT_OK)
            return false;
        char* address_text = zvSocket::AddressToIPString(local_address);
        char address[64] = "localhost";
        if (address_text && local_address.m_family == zvSocket::DOMAIN_IPV4)
            zvStrlCpy(address, address_text, sizeof(address));
        free(address_text);
        if (!params.m_Open)
            zvStrlCpy(address, "127.0.0.1", sizeof(address));
        zvStrlCpy(service->m_LocalAddress, address, sizeof(service->m_LocalAddress));

        if (zvSocket::GetHostname(service->m_HostName, sizeof(service->m_HostName)) != zvSocket::RESULT_OK)
            service->m_HostName[0] = 0;
        zvStrlCpy(service->m_Name, service->m_HostName, sizeof(service->m_Name));
        if (!strstr(service->m_Name, address))
        {
            zvStrlCat(service->m_Name, " - ", sizeof(service->m_Name));
            zvStrlCat(service->m_Name, address, sizeof(service->m_Name));
        }
        zvStrlCat(service->m_Name, " - ", sizeof(service->m_Name));
        zvStrlCat(service->m_Name, system_info.m_SystemName, sizeof(service->m_Name));

        zvWebServer::NewParams server_params;
        server_params.m_Port = params.m_Port;
        server_params.m_BindAddress = BindAddress(params.m_Open);
        zvWebServer::Result r = zvWebServer::New(&server_params, &service->m_WebServer);
        if (r != zvWebServer::RESULT_OK)
        {
            ZV_LOG_ERROR("Unable to create engine web-server (%d)", r);
            return false;
        }
        zvSocket::Address bound;
        zvWebServer::GetName(service->m_WebServer, &bound, &service->m_Port);
        snprintf(service->m_PortText, sizeof(service->m_PortText), "%d", (int)service->m_Port);
        snprintf(service->m_LogPortText, sizeof(service->m_LogPortText), "%d", (int)zvLogGetPort());

        server_params.m_Port = params.m_RedirectPort;
        r = zvWebServer::New(&server_params, &service->m_WebServerRedirect);
        if (r != zvWebServer::RESULT_OK)
            ZV_LOG_WARNING("Unable to create engine (redirect) web-server (%d), use port %d for engine services instead",
                           r, (int)service->m_Port);
        else
            zvWebServer::GetName(service->m_WebServerRedirect, &bound, &service->m_RedirectPort);

        snprintf(service->m_DeviceDesc.m_UDN, sizeof(service->m_DeviceDesc.m_UDN), "ombrik-%s:%s-%s", address,
                 service->m_PortText, system_info.m_DeviceModel);
        char name_xml[sizeof(service->m_Name) * 6], udn_xml[sizeof(service->m_DeviceDesc.m_UDN) * 6];
        EscapeXml(service->m_Name, name_xml, sizeof(name_xml));
        EscapeXml(service->m_DeviceDesc.m_UDN, udn_xml, sizeof(udn_xml));
        TemplateValues desc_values = { "", "", name_xml, udn_xml, service->m_PortText, service->m_LogPortText };
        zvTemplate::Result tr = zvTemplate::Format(&desc_values, service->m_DeviceDescXml,
                                                   sizeof(service->m_DeviceDescXml), DEVICE_DESC_TEMPLATE,
                                                   ReplaceCallback);
        if (tr != zvTemplate::RESULT_OK)
        {
            ZV_LOG_ERROR("Unable to format the device description (%d)", tr);
            return false;
        }
        service->m_DeviceDesc.m_Id = DEVICE_ID;
        service->m_DeviceDesc.m_DeviceType = "upnp:rootdevice";
        service->m_DeviceDesc.m_DeviceDescription = service->m_DeviceDescXml;

        if (params.m_UseSSDP)
        {
            zvSSDP::NewParams ssdp_params;
            ssdp_params.m_MaxAge = 60;
            ssdp_params.m_AnnounceInterval = 30;
            ssdp_params.m_Announce = 1;
            ssdp_params.m_BindAddress = BindAddress(params.m_Open);
            zvSSDP::Result sr = zvSSDP::New(&ssdp_params, &service->m_SSDP);
            if (sr != zvSSDP::RESULT_OK)
                ZV_LOG_WARNING("Unable to create ssdp service (%d)", sr);
            else if ((sr = zvSSDP::RegisterDevice(service->m_SSDP, &service->m_DeviceDesc)) != zvSSDP::RESULT_OK)
            {
                zvSSDP::Delete(service->m_SSDP);
                service->m_SSDP = 0;
                ZV_LOG_WARNING("Unable to register ssdp device (%d)", sr);
            }
        }

        static const HandlerEntry HANDLERS[] = {
            { "/post", PostHandler },
            { "/ping", PingHandler },
            { "/info", InfoHandler },
            { "/upnp", UpnpHandler },
        };
        static const HandlerEntry REDIRECT_HANDLERS[] = { { "/", RedirectHandler } };
        AddHandlers(service->m_WebServer, service, HANDLERS, sizeof(HANDLERS) / sizeof(HANDLERS[0]));
        if (service->m_WebServerRedirect)
            AddHandlers(service->m_WebServerRedirect, service, REDIRECT_HANDLERS, 1);

        service->m_ProfileIds.SetCapacity(509, 1024);
        service->m_NextProfileId = 1;
        service->m_Profile = 0;
        ZV_LOG_INFO("Target listening with name: %s", service->m_Name);
        return true;
    }

    static void Final(EngineService* service)
    {
        if (service->m_WebServer)
            zvWebServer::Delete(service->m_WebServer);
        if (service->m_WebServerRedirect)
            zvWebServer::Delete(service->m_WebServerRedirect);
        if (service->m_SSDP)
        {
            zvSSDP::DeregisterDevice(service->m_SSDP, DEVICE_ID);
            zvSSDP::Delete(service->m_SSDP);
        }
    }

    HEngineService New(const NewParams& params)
    {
        EngineService* service = new EngineService();
        if (!Init(service, params))
        {
            Final(service);
            delete service;
            return 0;
        }
        ZV_LOG_INFO("Engine service started on port %u", (unsigned)service->m_Port);
        if (service->m_Open)
            ZV_LOG_WARNING("Engine service listens on every interface (ZV_SERVICE_OPEN)");
        else
            ZV_LOG_INFO("Engine service listens on 127.0.0.1 only (ZV_SERVICE_OPEN=1 opens it)");
        return service;
    }

    void Delete(HEngineService service)
    {
        if (!service)
            return;
        Final(service);
        delete service;
    }

    void Update(HEngineService service, zvProfile::HProfile profile)
    {
        ZV_PROFILE("Engine", "Service");
        service->m_Profile = profile;
        zvWebServer::Update(service->m_WebServer);
        if (service->m_WebServerRedirect)
            zvWebServer::Update(service->m_WebServerRedirect);
        service->m_Profile = 0;
        if (service->m_SSDP)
            zvSSDP::Update(service->m_SSDP, false);
    }

    void AttachEngine(HEngineService service, zvResource::HFactory factory, zvGameObject::HRegister reg)
    {
        service->m_Factory = factory;
        service->m_Register = reg;
        if (!service->m_DataHandlersAdded)
        {
            AddDataHandlers(service);
            service->m_DataHandlersAdded = true;
        }
    }

    void DetachEngine(HEngineService service)
    {
        service->m_Factory = 0;
        service->m_Register = 0;
    }

    uint16_t GetPort(HEngineService service)
    {
        return service->m_Port;
    }

    uint16_t GetRedirectPort(HEngineService service)
    {
        return service->m_WebServerRedirect ? service->m_RedirectPort : 0;
    }

    zvWebServer::HServer GetWebServer(HEngineService service)
    {
        return service ? service->m_WebServer : 0;
    }

    const char* GetName(HEngineService service)
    {
        return service->m_Name;
    }
}
