// Runs a test body in a network namespace of its own: the test forks, the child unshares its network
// namespace (root is needed), brings up loopback with multicast and a route for 239.0.0.0/8, and runs
// the body there, so nothing reaches a real network. Where namespaces are unavailable the test is
// skipped, with the reason.
#ifndef ZVLIB_TEST_NETNS_TEST_UTIL_H
#define ZVLIB_TEST_NETNS_TEST_UTIL_H

#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "zvlib/socket.h"
#include "zvsdk/zvlib/log.h"

static const int NETNS_UNAVAILABLE = 77;
// Runs body in a forked child inside a new network namespace and returns the child's exit code: 0 when
// the body had no failure, NETNS_UNAVAILABLE (with *reason set) when the namespace could not be made.
inline int RunInNetNamespace(const std::function<void()>& body, std::string* reason)
{
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0)
    {
        *reason = "pipe failed";
        return NETNS_UNAVAILABLE;
    }
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0)
    {
        close(pipe_fds[0]);
        const char* why = 0;
        if (unshare(CLONE_NEWNET) != 0)
            why = "network namespaces are unavailable here (unshare(CLONE_NEWNET) failed; needs root)";
        else if (system("ip link set lo up multicast on && ip route add 239.0.0.0/8 dev lo") != 0)
            why = "could not set up loopback multicast in the namespace (ip link/route failed)";
        if (why)
        {
            ssize_t ignored = write(pipe_fds[1], why, strlen(why));
            (void)ignored;
            _exit(NETNS_UNAVAILABLE);
        }
        close(pipe_fds[1]);
        zvSocket::Initialize();
        zvLogSetlevel(ZV_LOG_SEVERITY_DEBUG);
        body();
        fflush(stdout);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    close(pipe_fds[1]);
    if (pid < 0)
    {
        close(pipe_fds[0]);
        *reason = "fork failed";
        return NETNS_UNAVAILABLE;
    }

    int status = 0;
    bool exited = false;
    for (int waited = 0; waited < 60000 && !exited; waited += 10)
    {
        exited = waitpid(pid, &status, WNOHANG) == pid;
        if (!exited)
            usleep(10000);
    }
    if (!exited)
    {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        close(pipe_fds[0]);
        ADD_FAILURE() << "the namespace child did not finish within 60 s";
        return 1;
    }
    char text[256] = { 0 };
    ssize_t n = read(pipe_fds[0], text, sizeof(text) - 1);
    close(pipe_fds[0]);
    if (n > 0)
        *reason = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

#define NETNS_TEST(...)                                                                                    \
    do                                                                                                     \
    {                                                                                                      \
        std::string reason;                                                                                \
        int rc = RunInNetNamespace(__VA_ARGS__, &reason);                                                  \
        if (rc == NETNS_UNAVAILABLE)                                                                       \
            GTEST_SKIP() << reason;                                                                        \
        EXPECT_EQ(0, rc) << "the test failed inside its network namespace; its messages are above";       \
    } while (0)

#endif
