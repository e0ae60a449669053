#!/usr/bin/python3
"""Writes seed requests for the service fuzz target: make_seeds.py <protoc> <source root> <corpus directory>.
Message bodies are encoded by protoc from text, as the development tools make them."""
import os
import subprocess
import sys


def encode(protoc, root, message, text):
    return subprocess.run([protoc, "--proto_path=" + root, "--encode=" + message,
                           os.path.join(root, "script/proto/system.proto")],
                          input=text.encode(), capture_output=True, check=True).stdout


def post(path, body, headers=()):
    head = "POST %s HTTP/1.1\r\nHost: 127.0.0.1:8001\r\n%sContent-Length: %d\r\n\r\n" % (
        path, "".join(h + "\r\n" for h in headers), len(body))
    return head.encode() + body


def main():
    protoc, root, out = sys.argv[1:4]
    os.makedirs(out, exist_ok=True)
    exit_body = encode(protoc, root, "zvSystemRSF.Exit", "code: 7\n")
    reboot_body = encode(protoc, root, "zvSystemRSF.Reboot", 'arg1: "--config=a.b=1"\narg2: "game.projectc"\n')
    seeds = {
        "post_exit": post("/post/@system/exit", exit_body),
        "post_reboot": post("/post/@system/reboot", reboot_body),
        "post_toggle": post("/post/@system/toggle_profile", b""),
        "post_origin": post("/post/@system/exit", exit_body, ["Origin: http://127.0.0.1:8001"]),
        "post_keepalive": post("/post/@system/exit", exit_body) + post("/post/@nowhere/exit", exit_body),
        "get_post": b"GET /post/@system/exit HTTP/1.1\r\nHost: localhost\r\n\r\n",
        "ping_http10": b"GET /ping HTTP/1.0\r\n\r\n",
        "upnp_host": b"GET /upnp HTTP/1.1\r\nHOST: [::1]:80\r\nConnection: close\r\n\r\n",
        "info": b"GET /info HTTP/1.1\r\nhost: 127.0.0.1\r\norigin: null\r\n\r\n",
    }
    for name, data in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
