#!/usr/bin/python3
"""An SSDP peer for the tests, run inside the test's own network namespace, on loopback only.

search   sends M-SEARCH requests and prints every answer with its delay; --fetch then GETs the first
         answer's LOCATION and prints the status and body.
notify   sends NOTIFY ssdp:alive or ssdp:byebye messages to the group.
listen   joins the group, prints "READY", then prints every datagram until one contains --until.
spoof    sends one M-SEARCH with a forged IPv4 source address through a raw socket.

Output blocks are "<KIND> key=value ...", the text, then a line "END".
"""
import argparse
import select
import socket
import struct
import sys
import time
import urllib.request

GROUP = "239.255.255.250"
PORT = 1900
LOOPBACK = "127.0.0.1"


def block(kind, fields, text):
    head = " ".join(["%s=%s" % (k, v) for k, v in fields])
    sys.stdout.write("%s %s\n%s\nEND\n" % (kind, head, text))
    sys.stdout.flush()


def search_message(st, mx):
    lines = ["M-SEARCH * HTTP/1.1", "HOST: 239.255.255.250:1900", 'MAN: "ssdp:discover"']
    if mx is not None:
        lines.append("MX: %s" % mx)
    if st is not None:
        lines.append("ST: %s" % st)
    return ("\r\n".join(lines) + "\r\n\r\n").encode()


def sender():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(LOOPBACK))
    s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 2)
    s.bind((LOOPBACK, 0))
    return s


def cmd_search(args):
    mx = None if args.mx == "none" else args.mx
    sockets = [sender() for _ in range(args.count)]
    start = time.monotonic()
    for s in sockets:
        s.sendto(search_message(args.st, mx), (GROUP, PORT))
    answers = []
    end = start + args.timeout
    while time.monotonic() < end and len(answers) < args.count * args.expect:
        ready, _, _ = select.select(sockets, [], [], max(0.0, end - time.monotonic()))
        for s in ready:
            data, sender_address = s.recvfrom(2048)
            delay = time.monotonic() - start
            answers.append(data.decode("latin-1"))
            block("ANSWER", [("delay", "%.3f" % delay), ("from", sender_address[0])], answers[-1])
    if args.fetch and answers:
        location = None
        for line in answers[0].split("\r\n"):
            if line.upper().startswith("LOCATION:"):
                location = line.split(":", 1)[1].strip()
        opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))  # never a proxy
        try:
            with opener.open(location, timeout=5) as response:
                block("FETCH", [("status", response.status)], response.read().decode())
        except urllib.error.HTTPError as error:
            block("FETCH", [("status", error.code)], error.read().decode())


def cmd_notify(args):
    s = sender()
    for i in range(args.count):
        usn = args.usn if args.count == 1 else "%s-%d" % (args.usn, i)
        lines = ["NOTIFY * HTTP/1.1", "HOST: 239.255.255.250:1900", "NTS: ssdp:%s" % args.nts,
                 "NT: upnp:rootdevice"]
        if args.max_age != "none":
            lines.append("CACHE-CONTROL: max-age=%s" % args.max_age)
        lines.append("LOCATION: http://127.0.0.1:9/%d" % i)
        extra = ["X-Extra-%02d: %d" % (k, k) for k in range(args.extra)]
        usn_line = [] if args.no_usn else ["USN: %s" % usn]
        lines += usn_line + extra if args.usn_first else extra + usn_line
        s.sendto(("\r\n".join(lines) + "\r\n\r\n").encode(), (GROUP, PORT))
        if args.pace and i % 20 == 19:
            time.sleep(args.pace)


def cmd_listen(args):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
    s.bind(("0.0.0.0", PORT))
    membership = struct.pack("4s4s", socket.inet_aton(GROUP), socket.inet_aton(LOOPBACK))
    s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, membership)
    sys.stdout.write("READY\n")
    sys.stdout.flush()
    end = time.monotonic() + args.timeout
    while time.monotonic() < end:
        ready, _, _ = select.select([s], [], [], max(0.0, end - time.monotonic()))
        if not ready:
            continue
        data, sender_address = s.recvfrom(2048)
        text = data.decode("latin-1")
        block("DATAGRAM", [("from", sender_address[0])], text)
        if args.until and args.until in text:
            break


def checksum(data):
    if len(data) % 2:
        data += b"\0"
    total = sum(struct.unpack("!%dH" % (len(data) // 2), data))
    total = (total >> 16) + (total & 0xFFFF)
    total += total >> 16
    return ~total & 0xFFFF


def cmd_spoof(args):
    payload = search_message(args.st, "0")
    udp = struct.pack("!HHHH", 40000, PORT, 8 + len(payload), 0) + payload
    ip = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(udp), 0, 0, 2, socket.IPPROTO_UDP, 0,
                     socket.inet_aton(args.src), socket.inet_aton(GROUP))
    ip = ip[:10] + struct.pack("!H", checksum(ip)) + ip[12:]
    s = socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_RAW)
    s.setsockopt(socket.IPPROTO_IP, socket.IP_HDRINCL, 1)
    s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(LOOPBACK))
    s.sendto(ip + udp, (GROUP, 0))


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("search")
    p.add_argument("--st")
    p.add_argument("--mx", default="0")
    p.add_argument("--count", type=int, default=1)
    p.add_argument("--expect", type=int, default=1, help="answers expected per search")
    p.add_argument("--timeout", type=float, default=3.0)
    p.add_argument("--fetch", action="store_true")
    p = sub.add_parser("notify")
    p.add_argument("--nts", default="alive")
    p.add_argument("--usn", required=True)
    p.add_argument("--max-age", default="none")
    p.add_argument("--count", type=int, default=1)
    p.add_argument("--extra", type=int, default=0)
    p.add_argument("--usn-first", action="store_true")
    p.add_argument("--no-usn", action="store_true")
    p.add_argument("--pace", type=float, default=0.0, help="seconds to pause after every 20 messages")
    p = sub.add_parser("listen")
    p.add_argument("--timeout", type=float, default=5.0)
    p.add_argument("--until")
    p = sub.add_parser("spoof")
    p.add_argument("--src", required=True)
    p.add_argument("--st", required=True)
    args = parser.parse_args()
    {"search": cmd_search, "notify": cmd_notify, "listen": cmd_listen, "spoof": cmd_spoof}[args.command](args)


if __name__ == "__main__":
    main()
