// Servers for the HTTP tests, all on 127.0.0.1 and stopped by pid: the python3 test server
// (http_test_server.py), nginx with a temporary configuration, and python3's own http.server. Also
// a private CA with a server certificate for "localhost", made with openssl at test time.
#ifndef ZVLIB_TEST_HTTP_CLIENT_TEST_UTIL_H
#define ZVLIB_TEST_HTTP_CLIENT_TEST_UTIL_H

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "net_test_util.h"
#include "test_util.h"
#include "zvlib/http_client.h"
#include "zvlib/sslsocket.h"

namespace zvHttpClientTest
{
    using zvTest::ReadFile;
    using zvTest::TempDir;
    using zvTest::WriteFile;

    // Waits until something accepts connections on 127.0.0.1:port.
    inline bool WaitForPort(uint16_t port, int wait_ms = 5000)
    {
        zvSocket::Socket s = zvNetTest::ConnectWithRetry(port, wait_ms);
        if (s < 0)
            return false;
        zvSocket::Delete(s);
        return true;
    }

    // Waits until the server on 127.0.0.1:port answers a request. A connection accepted before nginx's
    // worker is ready can go unanswered for good in this sandbox, so every probe has a short limit.
    inline bool WaitForHttp(uint16_t port, int tries = 50)
    {
        for (int i = 0; i < tries; ++i)
        {
            zvSocket::Socket s = zvNetTest::ConnectWithRetry(port, 100);
            if (s < 0)
                continue;
            const char request[] = "HEAD / HTTP/1.0\r\n\r\n";
            int sent = 0;
            zvSocket::Send(s, request, sizeof(request) - 1, &sent);
            std::string text = zvNetTest::ReceiveText(s, 5, 200);
            zvSocket::Delete(s);
            if (text.compare(0, 5, "HTTP/") == 0)
                return true;
        }
        return false;
    }

    inline std::string SourcePath(const char* name)
    {
        return std::string(ZV_TEST_SOURCE_DIR) + "/" + name;
    }

    // http_test_server.py; Log() gives its request log, one JSON line per request.
    class PythonServer
    {
    public:
        bool Start(const TempDir& dir, const std::vector<std::string>& extra = {})
        {
            // Several servers may share a directory: every start gets files of its own.
            static int s_Started = 0;
            int n = s_Started++;
            m_PortFile = dir / ("port" + std::to_string(n));
            m_LogFile = dir / ("requests" + std::to_string(n) + ".log");
            std::vector<std::string> args = { "/usr/bin/python3", SourcePath("http_test_server.py"), "--port-file",
                                              m_PortFile, "--log-file", m_LogFile };
            args.insert(args.end(), extra.begin(), extra.end());
            if (!m_Child.Start(args))
                return false;
            for (int i = 0; i < 500; ++i)
            {
                std::string port = ReadFile(m_PortFile);
                if (!port.empty())
                {
                    m_Port = (uint16_t)atoi(port.c_str());
                    return WaitForPort(m_Port);
                }
                usleep(10 * 1000);
            }
            return false;
        }
        // Over TLS with the certificate MakePki made in dir.
        bool StartTls(const TempDir& dir, std::vector<std::string> extra = {})
        {
            extra.insert(extra.end(), { "--cert", dir / "server.crt", "--key", dir / "server.key" });
            return Start(dir, extra);
        }
        void Stop() { m_Child.Stop(); }
        uint16_t Port() const { return m_Port; }
        std::string Log() const { return ReadFile(m_LogFile); }
        // Requests logged so far.
        int Requests() const
        {
            std::string log = Log();
            int n = 0;
            for (char c : log)
                n += c == '\n';
            return n;
        }

    private:
        zvNetTest::Child m_Child;
        std::string      m_PortFile;
        std::string      m_LogFile;
        uint16_t         m_Port = 0;
    };

    // nginx on a free port with a configuration in dir; `server_extra` goes into the server block.
    // The access log records the connection number and its request count for every request.
    class Nginx
    {
    public:
        bool Start(const TempDir& dir, const std::string& root, const std::string& server_extra = "")
        {
            m_Port = zvNetTest::FreePort();
            m_AccessLog = dir / "access.log";
            std::string conf =
                "worker_processes 1;\n"
                "user root;\n"
                "error_log " + dir / "error.log" + ";\n"
                "pid " + dir / "nginx.pid" + ";\n"
                "events { worker_connections 64; }\n"
                "http {\n"
                "  access_log " + m_AccessLog + " conn;\n"
                "  log_format conn '$connection $connection_requests $request_method $uri $status';\n"
                "  client_body_temp_path " + dir / "body" + ";\n"
                "  proxy_temp_path " + dir / "proxy" + ";\n"
                "  fastcgi_temp_path " + dir / "fastcgi" + ";\n"
                "  uwsgi_temp_path " + dir / "uwsgi" + ";\n"
                "  scgi_temp_path " + dir / "scgi" + ";\n"
                "  keepalive_requests 100000;\n"
                "  server {\n"
                "    listen 127.0.0.1:" + std::to_string(m_Port) + " " + m_ListenFlags + ";\n"
                "    root " + root + ";\n" + server_extra +
                "  }\n"
                "}\n";
            // log_format must come before its use.
            size_t use = conf.find("  access_log");
            size_t def = conf.find("  log_format");
            std::string def_line = conf.substr(def, conf.find('\n', def) - def + 1);
            conf.erase(def, def_line.size());
            conf.insert(use, def_line);
            std::string conf_path = dir / "nginx.conf";
            if (!WriteFile(conf_path, conf))
                return false;
            if (!m_Child.Start({ "nginx", "-p", dir.Path(), "-c", conf_path, "-g", "daemon off;" }))
                return false;
            // A plain request to a TLS port gets an answer too (an error page). Its log line is
            // written after the answer: wait for it, so that counts taken later are steady.
            return WaitForHttp(m_Port) && !AccessLog(1).empty();
        }
        void SetListenFlags(const std::string& flags) { m_ListenFlags = flags; }
        void Stop() { m_Child.Stop(); }
        uint16_t Port() const { return m_Port; }
        // One line per request: "<connection> <request number on it> <method> <uri> <status>". nginx writes
        // the line after the response, so wait for the count expected.
        // The lines from number `from` on, waiting until `expect` of them are there.
        std::vector<std::string> AccessLogSince(size_t from, size_t expect) const
        {
            std::vector<std::string> all = AccessLog(from + expect);
            return std::vector<std::string>(all.begin() + (all.size() < from ? all.size() : from), all.end());
        }
        std::vector<std::string> AccessLog(size_t expect = 0) const
        {
            std::vector<std::string> lines;
            for (int i = 0; i < 200; ++i)
            {
                lines.clear();
                std::stringstream s(ReadFile(m_AccessLog));
                std::string line;
                while (std::getline(s, line))
                    lines.push_back(line);
                if (lines.size() >= expect)
                    break;
                usleep(10 * 1000);
            }
            return lines;
        }

    private:
        zvNetTest::Child m_Child;
        std::string      m_AccessLog;
        std::string      m_ListenFlags;
        uint16_t         m_Port = 0;
    };

    // A CA and a server certificate for "localhost" only, signed by it, in dir: ca.crt, server.crt, server.key.
    inline bool MakePki(const TempDir& dir)
    {
        const std::string d = dir.Path();
        const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes ";
        std::string ca = "openssl req -x509" + ec + "-keyout " + d + "/ca.key -out " + d +
                         "/ca.crt -subj /CN=Http-Test-CA -days 2 -addext basicConstraints=critical,CA:TRUE"
                         " -addext keyUsage=critical,keyCertSign,cRLSign >/dev/null 2>&1";
        if (zvTest::RunCommand(ca) != 0)
            return false;
        if (!WriteFile(d + "/server.ext", "subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\n"
                                          "extendedKeyUsage=serverAuth\n"))
            return false;
        std::string server = "openssl req" + ec + "-keyout " + d + "/server.key -out " + d +
                             "/server.csr -subj /CN=localhost >/dev/null 2>&1 && openssl x509 -req -in " + d +
                             "/server.csr -CA " + d + "/ca.crt -CAkey " + d + "/ca.key -CAcreateserial -out " + d +
                             "/server.crt -days 2 -extfile " + d + "/server.ext >/dev/null 2>&1";
        return zvTest::RunCommand(server) == 0;
    }

    // Sockets and TLS for a test program, with the private CA made in dir as the only one trusted.
    inline bool InitializeNetworking(const TempDir& dir)
    {
        zvSocket::Initialize();
        if (!MakePki(dir))
            return false;
        zvSSLSocket::InitializeParams params;
        std::string ca = dir / "ca.crt";
        params.m_CACertificatesPath = ca.c_str();
        return zvSSLSocket::Initialize(params) == zvSSLSocket::RESULT_OK;
    }

    // Closes the idle pooled connections before TLS goes away.
    inline void FinalizeNetworking()
    {
        zvHttpClient::ReopenConnectionPool();
        zvSSLSocket::Finalize();
        zvSocket::Finalize();
    }

    // What most HTTP test programs run on: networking with the private CA, and the python test server
    // over plain HTTP and over TLS. Networking ends first, then the servers stop, then the files go.
    struct ServerPair
    {
        bool Start()
        {
            return InitializeNetworking(m_Dir) && m_Plain.Start(m_Dir) && m_Tls.StartTls(m_Dir);
        }
        ~ServerPair() { FinalizeNetworking(); }

        TempDir      m_Dir;
        PythonServer m_Plain;
        PythonServer m_Tls;
    };

    // The fixture of the test programs that share one ServerPair: it starts before the suite's first test
    // and stops after its last. A suite with more to set up calls these from its own, first.
    class ServerPairTest : public ::testing::Test
    {
    protected:
        static void SetUpTestSuite()
        {
            s_Servers = new ServerPair();
            ASSERT_TRUE(s_Servers->Start()) << "the test servers or certificates could not be made";
            s_Server = &s_Servers->m_Plain;
            s_TlsServer = &s_Servers->m_Tls;
        }
        static void TearDownTestSuite()
        {
            delete s_Servers;
            s_Servers = 0;
        }

        static inline ServerPair*   s_Servers = 0;
        static inline PythonServer* s_Server = 0;    // plain HTTP
        static inline PythonServer* s_TlsServer = 0; // HTTPS, trusted through the private CA
    };

    // Resident set size of this process in bytes.
    inline uint64_t ResidentBytes()
    {
        std::string statm = ReadFile("/proc/self/statm");
        unsigned long size = 0, resident = 0;
        sscanf(statm.c_str(), "%lu %lu", &size, &resident);
        return (uint64_t)resident * (uint64_t)sysconf(_SC_PAGESIZE);
    }
}

#endif
