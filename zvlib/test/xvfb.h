// A private X server for tests that open windows: zvTest::Xvfb starts
//   Xvfb -displayfd <fd> -screen 0 1280x720x24 -nolisten tcp
// so the server picks a free display number itself (tests running in parallel under ctest -j never
// collide), waits until the server has written that number (it is then accepting connections), and
// stops the server by its pid at the end of its scope. The server also dies with the test process,
// so a crashed test leaves no server behind.
//
//   zvTest::Xvfb xvfb;                        // starts the server
//   ASSERT_TRUE(xvfb.Ok()) << xvfb.Error();
//   zvTest::ScopedEnv display("DISPLAY", xvfb.Display().c_str());
//   ... open windows; close every X connection (glfwTerminate) before xvfb leaves its scope:
//   Xlib ends the process when the server under an open connection goes away.
//
// zvTest::ChildProcess runs any other helper program with its output dropped (a window manager, for
// example), stopped by its pid the same way; WaitForWindowManager waits until an EWMH window manager
// announces itself on the root window of a display.
#ifndef ZVLIB_TEST_XVFB_H
#define ZVLIB_TEST_XVFB_H

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "zvlib/test/test_util.h"

namespace zvTest
{
    // Milliseconds of a monotonic clock, for bounded waits.
    inline int64_t MonotonicMs()
    {
        struct timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
    }

    // A child process started from an argument list (searched on PATH), with standard input and
    // output on /dev/null. `keep_fd` (when >= 0) stays open in the child; every other descriptor the
    // parent made with O_CLOEXEC is closed by exec as usual. `env` entries "NAME=value" are added to
    // the child's environment.
    class ChildProcess
    {
    public:
        ChildProcess() : m_Pid(-1) {}
        ~ChildProcess() { Stop(); }
        ChildProcess(const ChildProcess&) = delete;
        ChildProcess& operator=(const ChildProcess&) = delete;

        bool Start(const std::vector<std::string>& args, const std::vector<std::string>& env = {}, int keep_fd = -1)
        {
            Stop();
            // Everything the child touches is prepared before fork: between fork and exec only
            // async-signal-safe calls run.
            std::vector<char*> argv;
            for (const std::string& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(0);
            std::vector<std::string> env_copy = env;
            int dev_null = open("/dev/null", O_RDWR | O_CLOEXEC);
            if (dev_null < 0)
                return false;
            pid_t parent = getpid();
            pid_t pid = fork();
            if (pid < 0)
            {
                close(dev_null);
                return false;
            }
            if (pid == 0)
            {
                // Die with the test process.
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                if (getppid() != parent)
                    _exit(127);
                dup2(dev_null, 0);
                dup2(dev_null, 1);
                dup2(dev_null, 2);
                if (keep_fd >= 0)
                    fcntl(keep_fd, F_SETFD, 0);
                for (std::string& e : env_copy)
                    putenv(&e[0]);
                execvp(argv[0], argv.data());
                _exit(127);
            }
            close(dev_null);
            m_Pid = pid;
            return true;
        }

        // Whether the process is still running (reaps it when it has ended).
        bool Running()
        {
            if (m_Pid <= 0)
                return false;
            int status;
            if (waitpid(m_Pid, &status, WNOHANG) == m_Pid)
            {
                m_Pid = -1;
                return false;
            }
            return true;
        }

        // SIGTERM, up to two seconds to exit, then SIGKILL.
        void Stop()
        {
            if (m_Pid <= 0)
                return;
            kill(m_Pid, SIGTERM);
            int64_t deadline = MonotonicMs() + 2000;
            int status;
            while (waitpid(m_Pid, &status, WNOHANG) == 0)
            {
                if (MonotonicMs() > deadline)
                {
                    kill(m_Pid, SIGKILL);
                    waitpid(m_Pid, &status, 0);
                    break;
                }
                usleep(2000);
            }
            m_Pid = -1;
        }

        pid_t Pid() const { return m_Pid; }

    private:
        pid_t m_Pid;
    };

    // Mesa unloads its GLX and DRI drivers when the last display connection closes; what they
    // allocated once per process is then reported as leaked by LeakSanitizer, with no module left to
    // name. Loading them first and for good keeps those allocations reachable. Called by Xvfb.
    inline void PinGLDrivers()
    {
        static const char* const drivers[] = { "libGLX_mesa.so.0", "libglapi.so.0",
                                               "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so" };
        for (const char* driver : drivers)
            dlopen(driver, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
    }

    class Xvfb
    {
    public:
        // `screen` is the -screen 0 geometry, WIDTHxHEIGHTxDEPTH.
        explicit Xvfb(const char* screen = "1280x720x24", int timeout_ms = 10000)
        {
            PinGLDrivers();
            int fds[2];
            if (pipe2(fds, O_CLOEXEC) != 0)
            {
                m_Error = std::string("pipe: ") + strerror(errno);
                return;
            }
            std::string fd = std::to_string(fds[1]);
            bool started = m_Process.Start({ "Xvfb", "-displayfd", fd, "-screen", "0", screen, "-nolisten", "tcp", "-noreset" }, {}, fds[1]);
            close(fds[1]);
            if (!started)
            {
                close(fds[0]);
                m_Error = "could not start Xvfb";
                return;
            }
            // The server writes its display number and a newline once it listens.
            std::string number;
            int64_t deadline = MonotonicMs() + timeout_ms;
            while (number.find('\n') == std::string::npos)
            {
                int left = (int)(deadline - MonotonicMs());
                struct pollfd p = { fds[0], POLLIN, 0 };
                if (left <= 0 || poll(&p, 1, left) <= 0)
                {
                    m_Error = "Xvfb did not report a display in time";
                    break;
                }
                char chunk[32];
                ssize_t n = read(fds[0], chunk, sizeof(chunk));
                if (n <= 0)
                {
                    m_Error = "Xvfb exited before reporting a display";
                    break;
                }
                number.append(chunk, (size_t)n);
            }
            close(fds[0]);
            if (!m_Error.empty())
            {
                m_Process.Stop();
                return;
            }
            number.resize(number.find('\n'));
            m_Display = ":" + number;
        }

        ~Xvfb() { Stop(); }
        Xvfb(const Xvfb&) = delete;
        Xvfb& operator=(const Xvfb&) = delete;

        bool Ok() const { return !m_Display.empty(); }
        const std::string& Error() const { return m_Error; }
        // ":N", for DISPLAY or XOpenDisplay.
        const std::string& Display() const { return m_Display; }
        pid_t Pid() const { return m_Process.Pid(); }

        void Stop()
        {
            m_Process.Stop();
            m_Display.clear();
        }

    private:
        ChildProcess m_Process;
        std::string  m_Display;
        std::string  m_Error;
    };

    // Waits until the root window of `display` names a supporting EWMH window manager whose own
    // window names itself too (what a window manager sets up last). Uses xprop (x11-utils).
    inline bool WaitForWindowManager(const std::string& display, int timeout_ms = 10000)
    {
        int64_t deadline = MonotonicMs() + timeout_ms;
        std::string command = "xprop -display " + display + " -root _NET_SUPPORTING_WM_CHECK 2>/dev/null";
        while (MonotonicMs() < deadline)
        {
            std::string out;
            RunCommand(command, &out);
            size_t hash = out.find("# 0x");
            if (hash != std::string::npos)
            {
                std::string id = out.substr(hash + 2);
                id = id.substr(0, id.find_first_of(" \n,"));
                std::string child;
                RunCommand("xprop -display " + display + " -id " + id + " _NET_SUPPORTING_WM_CHECK 2>/dev/null", &child);
                if (child.find("# " + id) != std::string::npos)
                    return true;
            }
            usleep(20000);
        }
        return false;
    }
}

#endif
