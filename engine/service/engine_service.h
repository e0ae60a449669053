// The development web service: while a game runs, tools find the engine over HTTP and SSDP, post rsf
// messages into its sockets, and read live data about its resources, game objects, profiler and scene
// graph.
//
// The service is process-wide. The process creates it once before the first engine instance and
// deletes it after the last, so it outlives reboots. It owns three servers, all polled from Update on
// the main thread (every request handler runs there, inside the frame):
//   - the service server on the service port (8001, or ZV_SERVICE_PORT): "/post", "/ping", "/info",
//     "/upnp" and, once an engine instance is attached, the data endpoints and the profiler page "/";
//   - the redirect server (port 8002) that sends browsers on to the service port;
//   - SSDP, which announces the engine as a UPnP root device.
//
// Who may call: the servers listen on 127.0.0.1 unless NewParams::m_Open (from ZV_SERVICE_OPEN) opens
// them to every interface. Every request whose Host is not an address or name of this machine (DNS
// rebinding) or whose Origin is not the service itself (a cross-site page) is refused, no answer
// allows other origins to read it, and when the service is open "/post" refuses "run_script" and
// "reboot" from peers that are not on loopback.
//
// Lifecycle, in call order (main thread):
//   GetServicePort / IsServiceOpen -> New
//   per engine instance: AttachEngine (its factory and register) -> Update once per frame ->
//     DetachEngine before the instance frees its factory and register
//   Delete.
// The data endpoints are registered with the first AttachEngine and read the attached instance through
// the service, so after a reboot they serve the new instance and never reach the freed one; while no
// instance is attached they answer 503.
#ifndef ENGINE_SERVICE_ENGINE_SERVICE_H
#define ENGINE_SERVICE_ENGINE_SERVICE_H

#include <stdint.h>

#include "resource/resource.h"
#include "zvlib/profile.h"
#include "zvlib/webserver.h"
#include "zvsdk/gameobject/gameobject.h"

namespace zvEngineService
{
    typedef struct EngineService* HEngineService;

    // The service port: ZV_SERVICE_PORT when it holds a decimal number (kept in 16 bits), 0 (any free
    // port) when it holds "dynamic", else default_port.
    uint16_t GetServicePort(uint16_t default_port);
    // True when ZV_SERVICE_OPEN is "1", "true" or "yes": the service then listens on every interface.
    bool     IsServiceOpen();

    struct NewParams
    {
        NewParams();
        uint16_t    m_Port;          // 8001; 0 lets the system choose (GetPort tells which)
        uint16_t    m_RedirectPort;  // 8002; 0 lets the system choose (GetRedirectPort)
        // false: every server listens on 127.0.0.1 only. true: on every interface, for tools on other
        // machines; "run_script" and "reboot" are then still refused from other machines.
        bool        m_Open;
        bool        m_UseSSDP;       // true: announce the engine as a root device
        const char* m_Version;       // "/info" and the device description; null: the engine info's
        const char* m_VersionSHA1;   // null: the engine info's
    };

    // Null when the service server cannot be created (logged) or there is no local address.
    HEngineService New(const NewParams& params);
    void           Delete(HEngineService service);

    // Serves the requests that have arrived; profile is the profile frame of this frame (may be null),
    // read by the profiler endpoints.
    void Update(HEngineService service, zvProfile::HProfile profile);

    // Points the data endpoints at an engine instance; the first call adds them to the service server.
    void AttachEngine(HEngineService service, zvResource::HFactory factory, zvGameObject::HRegister reg);
    // Forgets the instance: the data endpoints answer 503 until the next AttachEngine.
    void DetachEngine(HEngineService service);

    uint16_t              GetPort(HEngineService service);
    uint16_t              GetRedirectPort(HEngineService service); // 0 without a redirect server
    zvWebServer::HServer  GetWebServer(HEngineService service);    // null for a null service
    // The friendly name announced and logged ("Target listening with name: ...").
    const char*           GetName(HEngineService service);
}

#endif
