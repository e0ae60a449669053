#!/usr/bin/python3
"""A development host for the HTTP resource tests: serves the files of a directory over HTTP/1.1 on
127.0.0.1 with ETags (the SHA-1 of the content) and answers a matching If-None-Match with 304.

Routes besides plain files:
  /status/CODE/...    answers CODE with a short text body
  /broken/...         the file's Content-Length, half of its bytes, then the connection closes
  /__verify_etags__   404: this host offers no cache verification

Every request is appended to the log file as "METHOD PATH STATUS" before it is answered. The port is written to the port file
once the server listens.
"""

import argparse
import hashlib
import http.server
import os
import threading
import urllib.parse


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        pass

    def record(self, status):
        with self.server.log_lock:
            with open(self.server.log_file, "a") as log:
                log.write("%s %s %d\n" % (self.command, self.path, status))

    # Logged before the answer goes out, so that a client that has its answer finds the line.
    def answer(self, status, body=b"", headers=()):
        self.record(status)
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def file_bytes(self, path):
        relative = urllib.parse.unquote(path).lstrip("/")
        full = os.path.realpath(os.path.join(self.server.root, relative))
        if not full.startswith(self.server.root + os.sep) or not os.path.isfile(full):
            return None
        with open(full, "rb") as f:
            return f.read()

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        self.rfile.read(length)
        self.answer(404, b"no verification here")

    def do_GET(self):
        path = self.path
        if path.startswith("/status/"):
            code = int(path.split("/")[2])
            self.answer(code, b"status %d" % code)
            return
        if path.startswith("/broken/"):
            data = self.file_bytes(path[len("/broken"):])
            if data is None:
                self.answer(404)
                return
            self.record(200)
            self.send_response(200)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data[: len(data) // 2])
            self.wfile.flush()
            self.close_connection = True
            return
        data = self.file_bytes(path)
        if data is None:
            self.answer(404, b"not found")
            return
        etag = '"%s"' % hashlib.sha1(data).hexdigest()
        if self.headers.get("If-None-Match") == etag:
            self.answer(304, b"", [("ETag", etag)])
            return
        self.answer(200, data, [("ETag", etag)])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--log-file", required=True)
    args = parser.parse_args()

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.root = os.path.realpath(args.root)
    server.log_file = args.log_file
    server.log_lock = threading.Lock()
    open(args.log_file, "w").close()
    temp = args.port_file + ".tmp"
    with open(temp, "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(temp, args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
