// Interface listing for SSDP through getifaddrs, which also gives each address's netmask.
#include "zvlib/ssdp_private.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <string.h>

#include "zvsdk/zvlib/dstrings.h"

namespace zvSSDPPrivate
{
    // The caller must have checked for AF_INET, since the cast relies on it. s_addr is copied as
    // it stands, so the address stays in network byte order.
    static zvSocket::Address ToAddress(const struct sockaddr* address)
    {
        zvSocket::Address a;
        a.m_family = zvSocket::DOMAIN_IPV4;
        a.m_address[3] = ((const struct sockaddr_in*)address)->sin_addr.s_addr;
        return a;
    }

    // Entry k of both arrays describes the same address, so each needs room for max entries. An
    // interface with two IPv4 addresses yields two entries.
    void GetInterfaces(zvSocket::IfAddr* addresses, zvSocket::Address* netmasks, uint32_t max, uint32_t* count)
    {
        *count = 0;
        struct ifaddrs* list = 0;
        if (getifaddrs(&list) != 0)
            return;
        for (struct ifaddrs* i = list; i && *count < max; i = i->ifa_next)
        {
            // ifa_addr is null for an interface without an address, so that test has to come
            // before sa_family is read.
            if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP))
                continue;
            zvSocket::IfAddr* a = &addresses[*count];
            memset(a->m_Name, 0, sizeof(a->m_Name));
            memset(a->m_MacAddress, 0, sizeof(a->m_MacAddress));
            zvStrlCpy(a->m_Name, i->ifa_name, sizeof(a->m_Name));
            a->m_Flags = zvSocket::FLAGS_UP | zvSocket::FLAGS_INET;
            if (i->ifa_flags & IFF_RUNNING)
                a->m_Flags |= zvSocket::FLAGS_RUNNING;
            a->m_Address = ToAddress(i->ifa_addr);
            netmasks[*count] = i->ifa_netmask ? ToAddress(i->ifa_netmask) : zvSocket::Address();
            ++*count;
        }
        // Must follow the loop, which reads names and addresses out of the list.
        freeifaddrs(list);
    }
}
