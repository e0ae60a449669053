// Requests per second on a trivial route, measured by wrk (-t2 -c16, 3 s, loopback), for our web server
// and for nginx with one worker process as the yardstick. Our server runs as a child process of this
// program (started again with --serve), one thread polling Update in a loop as fast as it can; nginx
// runs from a temporary configuration. Each benchmark is one iteration; the figure is the counter
// "req_per_s" (with "errors" for wrk's socket errors and non-2xx answers).
#include <benchmark/benchmark.h>

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "zvlib/socket.h"
#include "zvlib/webserver.h"

// volatile sig_atomic_t is the type the language allows a signal handler to write while the main
// loop reads it.
static volatile sig_atomic_t g_Stop = 0;

static void OnStop(int) { g_Stop = 1; }

// Sends the same two-byte body as the nginx configuration below, so both servers answer with equal
// content.
static void Trivial(void*, zvWebServer::Request* request)
{
    zvWebServer::Send(request, "ok", 2);
}

// The child: a web server on 127.0.0.1 with one route, polled until SIGTERM. Prints its port.
static int Serve()
{
    // Installed before anything else, so a SIGTERM during start-up only sets the flag. The loop is
    // then skipped and the server is still deleted.
    signal(SIGTERM, OnStop);
    zvSocket::Initialize();
    zvWebServer::NewParams params;
    params.m_BindAddress = zvSocket::AddressFromIPString("127.0.0.1");
    // Leaves room above the 16 connections wrk opens.
    params.m_MaxConnections = 64;
    zvWebServer::HServer server = 0;
    // Exits without printing a port. The parent's read then returns 0 at end of file and it
    // reports that the server did not start.
    if (zvWebServer::New(&params, &server) != zvWebServer::RESULT_OK)
        return 1;
    zvWebServer::HandlerParams handler;
    handler.m_Handler = Trivial;
    zvWebServer::AddHandler(server, "/", &handler);
    zvSocket::Address address;
    uint16_t port = 0;
    zvWebServer::GetName(server, &address, &port);
    printf("%u\n", (unsigned)port);
    // stdout is a pipe here and therefore fully buffered. Without the flush the port would stay in
    // this process and the parent would block in read.
    fflush(stdout);
    while (!g_Stop)
        zvWebServer::Update(server);
    zvWebServer::Delete(server);
    return 0;
}

// Runs a shell command and returns its output with stderr merged in, so a tool's error text can
// reach the benchmark's message. If popen fails the result is empty, which RunWrk reports as a
// missing figure.
static std::string Capture(const std::string& command)
{
    std::string text;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        text.append(buffer, n);
    pclose(pipe);
    return text;
}

// Waiting after the signal reaps the child and ensures it has gone, with its listening socket,
// before the next step.
static void StopChild(pid_t pid)
{
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
}

// Runs wrk against the URL and reports its figures as counters.
static void RunWrk(benchmark::State& state, const std::string& url)
{
    std::string out = Capture("wrk -t2 -c16 -d3s " + url);
    const char* rps = strstr(out.c_str(), "Requests/sec:");
    if (!rps)
    {
        state.SkipWithError(("wrk gave no figure: " + out).c_str());
        return;
    }
    double errors = 0;
    const char* socket_errors = strstr(out.c_str(), "Socket errors:");
    if (socket_errors)
    {
        // They start at zero because sscanf leaves unmatched ones untouched. "Socket errors:
        // connect 0, read 3, write 0, timeout 2" adds 5.
        int connect = 0, read = 0, write = 0, timeout = 0;
        sscanf(socket_errors, "Socket errors: connect %d, read %d, write %d, timeout %d", &connect, &read, &write,
               &timeout);
        errors += connect + read + write + timeout;
    }
    // wrk prints this line only when there were such answers, so its absence counts as zero.
    const char* non2xx = strstr(out.c_str(), "Non-2xx or 3xx responses:");
    if (non2xx)
        errors += atof(non2xx + strlen("Non-2xx or 3xx responses:"));
    state.counters["req_per_s"] = atof(rps + strlen("Requests/sec:"));
    state.counters["errors"] = errors;
}

static bool HaveTool(const char* path)
{
    return access(path, X_OK) == 0;
}

static void BM_WebServer(benchmark::State& state)
{
    if (!HaveTool("/usr/bin/wrk"))
    {
        state.SkipWithError("wrk is not installed");
        return;
    }
    for (auto _ : state)
    {
        int fds[2];
        if (pipe(fds) != 0)
        {
            state.SkipWithError("pipe failed");
            return;
        }
        pid_t pid = fork();
        if (pid == 0)
        {
            dup2(fds[1], STDOUT_FILENO);
            close(fds[0]);
            // Executes this same binary again, so the server gets a fresh process instead of a
            // forked copy of the benchmark's state. main recognises --serve.
            execl("/proc/self/exe", "http_server_bench", "--serve", (char*)0);
            // Reached only if execl fails. _exit skips the exit handlers and stdio buffers
            // inherited from the parent, which exit would run and flush a second time.
            _exit(127);
        }
        // The parent must drop its copy of the write end, or read would never see end of file if
        // the child died without printing.
        close(fds[1]);
        char line[32] = { 0 };
        // Also serves as the ready signal, since the child prints its port only after creating the
        // server. One byte is held back so that line stays NUL-terminated for atoi.
        ssize_t n = read(fds[0], line, sizeof(line) - 1);
        close(fds[0]);
        if (n <= 0)
        {
            StopChild(pid);
            state.SkipWithError("the server did not start");
            return;
        }
        RunWrk(state, "http://127.0.0.1:" + std::to_string(atoi(line)) + "/");
        StopChild(pid);
    }
}

static uint16_t FreePort()
{
    zvSocket::Socket s = -1;
    zvSocket::New(zvSocket::DOMAIN_IPV4, zvSocket::TYPE_STREAM, zvSocket::PROTOCOL_TCP, &s);
    zvSocket::Address address;
    uint16_t port = 0;
    // Port 0 lets the system pick an unused port, which GetName then reads back. The socket is
    // closed afterwards so that nginx can bind the number.
    zvSocket::Bind(s, zvSocket::AddressFromIPString("127.0.0.1"), 0);
    zvSocket::GetName(s, &address, &port);
    zvSocket::Delete(s);
    return port;
}

static bool WaitForPort(uint16_t port)
{
    // Up to 300 attempts with 10 ms pauses, about 3 s of sleeping. Each attempt uses a new socket,
    // as one whose connect failed cannot be reused portably.
    for (int i = 0; i < 300; ++i)
    {
        zvSocket::Socket s = -1;
        zvSocket::New(zvSocket::DOMAIN_IPV4, zvSocket::TYPE_STREAM, zvSocket::PROTOCOL_TCP, &s);
        bool up = zvSocket::Connect(s, zvSocket::AddressFromIPString("127.0.0.1"), port) == zvSocket::RESULT_OK;
        zvSocket::Delete(s);
        if (up)
            return true;
        usleep(10000);
    }
    return false;
}

static void BM_Nginx(benchmark::State& state)
{
    if (!HaveTool("/usr/bin/wrk") || !HaveTool("/usr/sbin/nginx"))
    {
        state.SkipWithError("wrk or nginx is not installed");
        return;
    }
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/zv_nginx_bench_XXXXXX";
    if (!mkdtemp(dir))
    {
        state.SkipWithError("mkdtemp failed");
        return;
    }
    const uint16_t port = FreePort();
    const std::string conf = std::string(dir) + "/nginx.conf";
    FILE* f = fopen(conf.c_str(), "w");
    // "daemon off" keeps nginx in the forked process, so pid is the one StopChild must signal. The
    // pid, log and temporary paths all point into dir, away from the system's own locations.
    fprintf(f,
            "worker_processes 1;\n"
            "daemon off;\n"
            "pid %s/nginx.pid;\n"
            "error_log %s/error.log;\n"
            "events { worker_connections 1024; }\n"
            "http {\n"
            "  access_log off;\n"
            "  client_body_temp_path %s/body; proxy_temp_path %s/proxy; fastcgi_temp_path %s/fastcgi;\n"
            "  uwsgi_temp_path %s/uwsgi; scgi_temp_path %s/scgi;\n"
            "  server { listen 127.0.0.1:%u; location / { return 200 \"ok\"; } }\n"
            "}\n",
            dir, dir, dir, dir, dir, dir, dir, (unsigned)port);
    fclose(f);

    for (auto _ : state)
    {
        pid_t pid = fork();
        if (pid == 0)
        {
            execl("/usr/sbin/nginx", "nginx", "-p", dir, "-c", conf.c_str(), (char*)0);
            _exit(127);
        }
        if (!WaitForPort(port))
        {
            StopChild(pid);
            state.SkipWithError("nginx did not start");
            // Leaves the loop instead of returning, so the directory is still removed below.
            break;
        }
        RunWrk(state, "http://127.0.0.1:" + std::to_string(port) + "/");
        StopChild(pid);
    }
    Capture(std::string("rm -rf ") + dir);
}

// One iteration is enough because wrk itself averages over 3 seconds; the time column just shows
// how long the whole run took.
BENCHMARK(BM_WebServer)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Nginx)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    // Tested before the benchmark library sees the arguments, so the child serves requests and
    // runs no benchmarks.
    if (argc > 1 && strcmp(argv[1], "--serve") == 0)
        return Serve();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
