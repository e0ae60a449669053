// SSDP, the discovery protocol of UPnP: HTTP-formatted messages in UDP datagrams to and from the
// multicast group 239.255.255.250, port 1900. An instance announces its registered devices on every
// interface (NOTIFY ssdp:alive at a fixed interval, ssdp:byebye on deregistration), answers M-SEARCH
// requests for their types from hosts on its own subnets, after the random delay the request's MX
// allows, and serves each device's description over a small HTTP server on a port the system
// chooses, which the announcements and answers point at. It also discovers others: it sends M-SEARCH
// on demand and keeps the devices that announce themselves or answer until their max-age runs out.
//
// Everything happens inside Update, which the owner polls once a frame; there is no thread, and Update
// never waits.
//
// Lifecycle: New -> RegisterDevice -> Update (repeatedly) -> DeregisterDevice (sends byebye) -> Delete.
#ifndef ZVLIB_SSDP_H
#define ZVLIB_SSDP_H

#include <stdint.h>

#include "zvlib/socket.h"
#include "zvsdk/zvlib/hash.h"

namespace zvSSDP
{
    typedef struct SSDP* HSSDP;

    static const char* const SSDP_MCAST_ADDR_IPV4 = "239.255.255.250";
    static const uint16_t SSDP_MCAST_PORT = 1900;
    static const int SSDP_MCAST_TTL = 4;
    static const uint32_t SSDP_LOCAL_ADDRESS_EXPIRATION = 4; // seconds between reads of the interfaces
    static const uint32_t SSDP_MAX_LOCAL_ADDRESSES = 32;

    enum Result
    {
        RESULT_OK = 0,
        RESULT_NETWORK_ERROR = -1,
        RESULT_ALREADY_REGISTERED = -2,
        RESULT_NOT_REGISTERED = -3,
        RESULT_OUT_OF_RESOURCES = -4,
    };

    struct NewParams
    {
        NewParams();
        uint32_t m_MaxAge;           // 1800 seconds, sent as the max-age of announcements and answers
        uint32_t m_AnnounceInterval; // 900 seconds; must not exceed m_MaxAge
        uint32_t m_Announce : 1;     // on: announce periodically
        // The IPv4 any-address by default: the description server listens on every interface and
        // every interface is announced on. Any other address (the loopback address, say) restricts both
        // to the interface that carries it, since a LOCATION elsewhere would point at nothing.
        zvSocket::Address m_BindAddress;
    };

    // A device as its owner registers it. The instance keeps this pointer, so the owner keeps the
    // record alive and unchanged while the device is registered.
    struct DeviceDesc
    {
        const char* m_Id;                // registration key and last path segment of the description URL
        const char* m_DeviceType;        // NT, part of the USN, matched against a search's ST
        const char* m_DeviceDescription; // served text; ${HTTP-HOST} becomes the request's host
        char        m_UDN[128];          // first part of the USN
    };

    // A registered or a discovered device.
    struct Device
    {
        struct IfAddrState
        {
            uint64_t          m_Expires; // microseconds: when the device is next announced there
            zvSocket::Address m_Address;
        };

        const DeviceDesc* m_DeviceDesc; // null for a discovered device
        IfAddrState       m_IfAddrState[SSDP_MAX_LOCAL_ADDRESSES];
        uint32_t          m_IfAddrStateCount;
        // Microseconds: a discovered device expires then; for a registered one, its registration time.
        uint64_t          m_Expires;
    };

    // *ssdp stays null on failure (RESULT_NETWORK_ERROR).
    Result New(const NewParams* params, HSSDP* ssdp);
    // Sends no byebye: deregister the devices first to take them off the network.
    void   Delete(HSSDP ssdp);
    Result RegisterDevice(HSSDP ssdp, const DeviceDesc* desc);
    Result DeregisterDevice(HSSDP ssdp, const char* id);
    // One step: refresh the interfaces every 4 s, expire discovered devices, announce on schedule,
    // serve descriptions, handle what arrived, send due search answers; with search set, also send an
    // M-SEARCH for root devices on every interface.
    void   Update(HSSDP ssdp, bool search);
    void   ClearDiscovered(HSSDP ssdp);
    // callback(context, hash of the device's USN, device) for every discovered device, in table order.
    void   IterateDevicesInternal(HSSDP ssdp, void (*callback)(void* context, const zvhash_t* id, Device* device),
                                  void* context);
}

#endif
