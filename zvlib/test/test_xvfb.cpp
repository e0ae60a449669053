// The Xvfb test fixture: servers started side by side get displays of their own, accept connections,
// and are gone once stopped.
#include <signal.h>

#include "zvlib/test/xvfb.h"

TEST(Xvfb, ParallelServersGetTheirOwnDisplays)
{
    zvTest::Xvfb a, b;
    ASSERT_TRUE(a.Ok()) << a.Error();
    ASSERT_TRUE(b.Ok()) << b.Error();
    EXPECT_NE(a.Display(), b.Display());
    for (zvTest::Xvfb* x : { &a, &b })
    {
        std::string out;
        ASSERT_EQ(0, zvTest::RunCommand("xdpyinfo -display " + x->Display() + " 2>&1", &out)) << out;
        EXPECT_NE(std::string::npos, out.find("dimensions:    1280x720 pixels")) << out;
        EXPECT_NE(std::string::npos, out.find("depth of root window:    24 planes")) << out;
    }

    // Gone and reaped (its display number may already serve a server of a parallel test).
    pid_t pid = a.Pid();
    a.Stop();
    EXPECT_FALSE(a.Ok());
    EXPECT_NE(0, kill(pid, 0));
}

TEST(Xvfb, OtherScreenGeometry)
{
    zvTest::Xvfb x("320x240x24");
    ASSERT_TRUE(x.Ok()) << x.Error();
    std::string out;
    zvTest::RunCommand("xdpyinfo -display " + x.Display() + " 2>&1", &out);
    EXPECT_NE(std::string::npos, out.find("dimensions:    320x240 pixels")) << out;
}
