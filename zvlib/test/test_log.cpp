/*
 * Checks the logger from its text format to its behaviour under threads: level and debug gates,
 * cutting of long lines, the byte cap on the file, and the swapping of callback, hand-over and
 * file while lines are being logged. A line that passes the gates goes either to a custom callback
 * or to stderr, the open log file and the hand-over. Those settings are process-wide, so the Log
 * fixture resets them around each test. The scope of a capture object decides which route a line
 * takes, which is why many tests nest blocks. The receivers are plain functions, so what they
 * record sits in file-level globals.
 */
#include <gtest/gtest.h>

#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "zvlib/log_private.h"
#include "zvlib/test/expect_assert.h"
#include "zvlib/test/log_capture.h"
#include "zvlib/test/test_util.h"
#include "zvsdk/zvlib/log.h"

// This is 23 characters long, so a cut line keeps 3982 - 23 = 3959 characters of its own text
// before it.
static const char TRUNCATED[] = "...\n[Output truncated]\n";
// Length of the longest line let through, counting its newline and, for a cut line, the truncation
// notice.
static const size_t MAX_LINE = 3982;
// Compared with the running count of logged bytes, not with the size of the file on disk. The
// count also grows while a callback keeps lines away from the file.
static const uint64_t FILE_CAP = 32 * 1024 * 1024;

using zvTest::ReadFile;
using zvTest::WriteFile;

// Every test starts from the process defaults and leaves them behind.
class Log : public ::testing::Test
{
protected:
    // A failed ASSERT here keeps the test body from running, so no test goes on without a
    // directory for its log file.
    void SetUp() override
    {
        zvLib::SetDebugMode(true);
        zvLogSetlevel(ZV_LOG_SEVERITY_USER_DEBUG);
        ASSERT_FALSE(m_Dir.Path().empty());
        m_LogPath = m_Dir / "log.txt";
    }

    // GoogleTest runs this even when an ASSERT left the test early, so a callback, hand-over or
    // open file cannot leak into the next test.
    void TearDown() override
    {
        zvSetCustomLogCallback(0, 0);
        zvLogSetHandOver(0);
        CloseLogFile();
        zvLib::SetDebugMode(true);
        zvLogSetlevel(ZV_LOG_SEVERITY_USER_DEBUG);
        zvLogSetTotalBytesLogged(0);
    }

    // Opens the log file quietly; returns its first line.
    std::string OpenLog()
    {
        // Opening a log file logs a line of its own, to stderr as well as to the file. Swallowing
        // it here lets a test start its own capture with no header in it. The file is read while
        // still open, so the line has to be visible there without a close.
        StderrCapture quiet;
        zvSetLogFile(m_LogPath.c_str());
        return ReadFile(m_LogPath);
    }

    // Being a member, the directory outlives TearDown, which closes the log file inside it.
    zvTest::TempDir m_Dir{"zv_log"};
    std::string     m_LogPath;
};

// One call to the logger and the exact bytes it must produce.
struct LineCase
{
    zvLogSeverity severity;
    const char*   domain;
    const char*   text;
    const char*   expect;
};

// The form is severity, colon, domain, colon, space, text, newline. The last two rows show that an
// empty text or domain leaves the separators in place.
static const LineCase kLineCases[] = {
    { ZV_LOG_SEVERITY_USER_DEBUG, "ZVLIB",  "x",       "DEBUG:ZVLIB: x\n" },
    { ZV_LOG_SEVERITY_INFO,       "ENGINE", "started", "INFO:ENGINE: started\n" },
    { ZV_LOG_SEVERITY_WARNING,    "ZVLIB",  "x",       "WARNING:ZVLIB: x\n" },
    { ZV_LOG_SEVERITY_ERROR,      "SOUND",  "a\tb",    "ERROR:SOUND: a\tb\n" },
    { ZV_LOG_SEVERITY_FATAL,      "RENDER", "",        "FATAL:RENDER: \n" },
    { ZV_LOG_SEVERITY_WARNING,    "",       "no domain", "WARNING:: no domain\n" },
};

TEST_F(Log, LinesAreByteExactOnStderrAndInTheFile)
{
    std::string expect_file = OpenLog();
    EXPECT_EQ("INFO:ZVLIB: Writing log to: " + m_LogPath + "\n", expect_file);
    std::string expect_stderr;
    {
        StderrCapture err;
        for (const LineCase& c : kLineCases)
        {
            // The text goes in as an argument rather than as the format, so the rows are compared
            // as plain data.
            zvLogInternal(c.severity, c.domain, "%s", c.text);
            expect_stderr += c.expect;
            expect_file += c.expect;
        }
        EXPECT_EQ(expect_stderr, err.Text());
    }
    // Closed before reading, so the comparison sees the finished file: the header from OpenLog
    // followed by the same lines as stderr.
    CloseLogFile();
    EXPECT_EQ(expect_file, ReadFile(m_LogPath));
}

TEST_F(Log, MacrosUseTheDomainAndFormat)
{
    LogCapture capture;
// The domain is looked up where the logging macros expand, so defining it here, after the header
// was included, still takes effect. It is undefined again to keep it from the rest of the file.
#define ZV_LOG_DOMAIN "TESTDOM"
    ZV_LOG_WARNING("%d-%s", 42, "z");
    ZV_LOG_ERROR("plain");
#undef ZV_LOG_DOMAIN
    std::vector<std::string> lines = capture.Lines();
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ("WARNING:TESTDOM: 42-z\n", lines[0]);
    EXPECT_EQ("ERROR:TESTDOM: plain\n", lines[1]);
}

// A line passes when its severity is at or above the level. USER_DEBUG ranks above DEBUG yet both
// print as "DEBUG", so only the texts tell which of the two came through.
TEST_F(Log, LevelGate)
{
    LogCapture capture;
    zvLogInternal(ZV_LOG_SEVERITY_DEBUG, "ZVLIB", "hidden");
    zvLogInternal(ZV_LOG_SEVERITY_USER_DEBUG, "ZVLIB", "shown");
    zvLogSetlevel(ZV_LOG_SEVERITY_DEBUG);
    zvLogInternal(ZV_LOG_SEVERITY_DEBUG, "ZVLIB", "now shown");
    zvLogSetlevel(ZV_LOG_SEVERITY_ERROR);
    zvLogInternal(ZV_LOG_SEVERITY_WARNING, "ZVLIB", "below the level");
    zvLogInternal(ZV_LOG_SEVERITY_ERROR, "ZVLIB", "at the level");
    std::vector<std::string> lines = capture.Lines();
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ("DEBUG:ZVLIB: shown\n", lines[0]);
    EXPECT_EQ("DEBUG:ZVLIB: now shown\n", lines[1]);
    EXPECT_EQ("ERROR:ZVLIB: at the level\n", lines[2]);
}

// The prefix "WARNING:ZVLIB: " takes 15 characters; text_length is what follows it.
struct CutCase { size_t text_length; bool cut; };
static const CutCase kCutCases[] = {
    { 0,           false },
    { 3981 - 15,   false },   // with its newline the line is exactly 3982 characters
    { 3982 - 15,   true },    // the newline no longer fits
    { 3983 - 15,   true },
    { 5000,        true },
    { 100000,      true },
};

TEST_F(Log, LongLinesAreCutTo3982Characters)
{
    LogCapture capture;
    for (const CutCase& c : kCutCases)
    {
        std::string text(c.text_length, 'a');
        // A running alphabet makes a shifted or repeated piece show up in the comparison, which a
        // single repeated letter would hide.
        for (size_t i = 0; i < text.size(); ++i)
            text[i] = (char)('a' + i % 26);
        std::string full = "WARNING:ZVLIB: " + text + "\n";

        capture.Clear();
        // The count must grow by what was emitted, not by what was asked for: a text of 100000
        // characters adds 3982. It grows here although the capture's callback takes the line.
        uint64_t before = zvLogGetTotalBytesLogged();
        zvLogInternal(ZV_LOG_SEVERITY_WARNING, "ZVLIB", "%s", text.c_str());
        std::vector<std::string> lines = capture.Lines();
        ASSERT_EQ(1u, lines.size());
        const std::string& line = lines[0];
        if (c.cut)
        {
            ASSERT_EQ(MAX_LINE, line.size()) << c.text_length;
            // The first 3959 characters must match the uncut line, prefix included; the notice
            // fills the remaining 23.
            EXPECT_EQ(full.substr(0, MAX_LINE - strlen(TRUNCATED)), line.substr(0, MAX_LINE - strlen(TRUNCATED)));
            EXPECT_EQ(TRUNCATED, line.substr(MAX_LINE - strlen(TRUNCATED)));
        }
        else
        {
            EXPECT_EQ(full, line) << c.text_length;
        }
        EXPECT_EQ(before + line.size(), zvLogGetTotalBytesLogged());
    }
}

TEST_F(Log, CutLineOnStderrIsExact)
{
    std::string text(5000, 'q');
    StderrCapture err;
    zvLogInternal(ZV_LOG_SEVERITY_ERROR, "ZVLIB", "%s", text.c_str());
    // The prefix "ERROR:ZVLIB: " takes 13 characters, so 3946 of the 5000 letters survive: 13 +
    // 3946 + 23 = 3982.
    std::string expect = "ERROR:ZVLIB: " + std::string(3959 - 13, 'q') + TRUNCATED;
    ASSERT_EQ(MAX_LINE, expect.size());
    EXPECT_EQ(expect, err.Text());
}

// Uses FATAL so that the level cannot be what holds the lines back, and tries both routes: first
// with a callback installed, then without. Neither the file nor the byte count may move.
TEST_F(Log, DebugModeOffEmitsNothing)
{
    std::string file_before = OpenLog();
    uint64_t total_before = zvLogGetTotalBytesLogged();
    zvLib::SetDebugMode(false);
    EXPECT_FALSE(zvLib::IsDebugMode());
    {
        StderrCapture err;
        {
            LogCapture capture;
            zvLogInternal(ZV_LOG_SEVERITY_FATAL, "ZVLIB", "with callback");
            EXPECT_TRUE(capture.Lines().empty());
        }
        zvLogInternal(ZV_LOG_SEVERITY_FATAL, "ZVLIB", "without callback");
        EXPECT_EQ("", err.Text());
    }
    EXPECT_EQ(file_before, ReadFile(m_LogPath));
    EXPECT_EQ(total_before, zvLogGetTotalBytesLogged());

    zvLib::SetDebugMode(true);
    EXPECT_TRUE(zvLib::IsDebugMode());
    StderrCapture err;
    zvLogInternal(ZV_LOG_SEVERITY_INFO, "ZVLIB", "back");
    EXPECT_EQ("INFO:ZVLIB: back\n", err.Text());
}

// Lines gathered by RecordHandOver. It is global because the hand-over is registered as a bare
// function with no user data, and locked because a hand-over can run on whichever thread logs.
struct HandOverRecord
{
    std::mutex               m_Mutex;
    std::vector<std::string> m_Lines;
};
static HandOverRecord g_HandOverRecord;

static void RecordHandOver(char* buffer, uint32_t line_length)
{
    // The line follows one free byte and is terminated right after its length.
    std::lock_guard<std::mutex> lock(g_HandOverRecord.m_Mutex);
    // For "INFO:ZVLIB: to outputs\n" the length is 23: the line fills buffer[1] to buffer[23] and
    // the zero is at buffer[24]. The second check rules out an earlier zero inside the line.
    EXPECT_EQ(0, buffer[1 + line_length]);
    EXPECT_EQ(line_length, strlen(buffer + 1));
    buffer[0] = 7; // the byte is the receiver's to use
    g_HandOverRecord.m_Lines.push_back(std::string(buffer + 1, line_length));
}

// Empties the record as it returns it, so each call yields just the lines handed over since the
// previous one.
static std::vector<std::string> TakeHandOverLines()
{
    std::lock_guard<std::mutex> lock(g_HandOverRecord.m_Mutex);
    std::vector<std::string> lines;
    lines.swap(g_HandOverRecord.m_Lines);
    return lines;
}

TEST_F(Log, CustomCallbackTakesEveryLine)
{
    std::string file_before = OpenLog();
    zvLogSetHandOver(RecordHandOver);
    // Drops whatever an earlier test left in the global record.
    TakeHandOverLines();
    {
        StderrCapture err;
        {
            LogCapture capture;
            zvLogInternal(ZV_LOG_SEVERITY_INFO, "ZVLIB", "to callback");
            std::vector<std::string> lines = capture.Lines();
            ASSERT_EQ(1u, lines.size());
            EXPECT_EQ("INFO:ZVLIB: to callback\n", lines[0]);
        }
        // The capture has gone out of scope here, but the line logged during its life must have
        // reached none of the three other outputs.
        EXPECT_EQ("", err.Text());
        EXPECT_EQ(file_before, ReadFile(m_LogPath));
        EXPECT_TRUE(TakeHandOverLines().empty());

        // With the callback removed, stderr, the file and the hand-over receive lines again.
        zvLogInternal(ZV_LOG_SEVERITY_INFO, "ZVLIB", "to outputs");
        EXPECT_EQ("INFO:ZVLIB: to outputs\n", err.Text());
    }
    EXPECT_EQ(file_before + "INFO:ZVLIB: to outputs\n", ReadFile(m_LogPath));
    std::vector<std::string> handed = TakeHandOverLines();
    ASSERT_EQ(1u, handed.size());
    EXPECT_EQ("INFO:ZVLIB: to outputs\n", handed[0]);
}

static void* g_SeenUserData = 0;
static void UserDataCallback(void* user_data, const char* line) { g_SeenUserData = user_data; }

TEST_F(Log, CustomCallbackGetsItsUserData)
{
    int token = 0;
    // The address of a local serves as a value nothing else would pass. The callback is removed
    // again before that local goes out of scope.
    zvSetCustomLogCallback(UserDataCallback, &token);
    zvLogInternal(ZV_LOG_SEVERITY_INFO, "ZVLIB", "x");
    zvSetCustomLogCallback(0, 0);
    EXPECT_EQ(&token, g_SeenUserData);
}

// Four threads that log "spin" as fast as they can until stopped.
struct SpinningLoggers
{
    // Both members have their initial values before this body runs, so a thread never sees an
    // unset stop flag. The threads hold the address of this object, so it must stay in place until
    // they are joined.
    SpinningLoggers()
    {
        for (int t = 0; t < 4; ++t)
        {
            m_Threads.emplace_back([this] {
                while (!m_Stop.load())
                    zvLogInternal(ZV_LOG_SEVERITY_INFO, "ZVLIB", "spin");
            });
        }
    }
    ~SpinningLoggers() { Stop(); }
    // The flag has to be set before the joins, or they would wait forever. Clearing the vector
    // makes a second call harmless, which matters because the destructor calls this again after an
    // explicit stop.
    void Stop()
    {
        m_Stop = true;
        for (std::thread& th : m_Threads)
            th.join();
        m_Threads.clear();
    }
    std::atomic<bool>        m_Stop{ false };
    std::vector<std::thread> m_Threads;
};

// A receiver of lines that knows which callback must come with it and whether it was replaced.
struct Receiver
{
    std::atomic<int>  m_Lines{ 0 };
    std::atomic<bool> m_Replaced{ false };
    std::atomic<int>  m_Wrong{ 0 };
};

static void ReceiverA(void* user_data, const char*);
static void ReceiverB(void* user_data, const char*);
static Receiver g_ReceiverA, g_ReceiverB;

// Counts a line as wrong in two cases: the callback came with the other receiver's user data, or
// the line arrived after the swap that replaced this receiver had returned.
static void Receive(Receiver* expected, void* user_data)
{
    Receiver* receiver = (Receiver*)user_data;
    if (receiver != expected || receiver->m_Replaced.load())
        expected->m_Wrong++;
    receiver->m_Lines++;
}
static void ReceiverA(void* user_data, const char*) { Receive(&g_ReceiverA, user_data); }
static void ReceiverB(void* user_data, const char*) { Receive(&g_ReceiverB, user_data); }

// Threads log while the callback is swapped back and forth: every line reaches a callback with its own
// user data, and once the swap returns the replaced receiver gets no more lines (so it may be freed).
TEST_F(Log, CustomCallbackSwapsWhileThreadsLog)
{
    zvSetCustomLogCallback(ReceiverA, &g_ReceiverA);
    SpinningLoggers loggers;
    for (int i = 0; i < 200; ++i)
    {
        bool to_b = i % 2 == 0;
        Receiver* next = to_b ? &g_ReceiverB : &g_ReceiverA;
        Receiver* old = to_b ? &g_ReceiverA : &g_ReceiverB;
        // Cleared before the swap, since lines can arrive the moment the new callback is in place.
        // The old receiver is marked only after the swap returns, because until then it may still
        // rightly get lines.
        next->m_Replaced = false;
        zvSetCustomLogCallback(to_b ? ReceiverB : ReceiverA, next);
        old->m_Replaced = true;
        int lines = next->m_Lines.load();
        // Waits for five fresh lines so that each swap happens under real traffic. Over 200 rounds
        // that gives the 1000 lines checked at the end.
        while (next->m_Lines.load() < lines + 5)
            sched_yield();
    }
    loggers.Stop();
    zvSetCustomLogCallback(0, 0);
    EXPECT_EQ(0, g_ReceiverA.m_Wrong.load());
    EXPECT_EQ(0, g_ReceiverB.m_Wrong.load());
    EXPECT_GE(g_ReceiverA.m_Lines.load() + g_ReceiverB.m_Lines.load(), 1000);
}

// Threads log while the log file is replaced and closed over and over: no line goes to a closed file
// (a race ThreadSanitizer reports on the file pointer without the lock), and the last file set gets lines.
TEST_F(Log, LogFileSwapsWhileThreadsLog)
{
    std::string other = m_Dir / "other.txt";
    // Declared before the loggers and so destroyed after them: their threads are joined before
    // stderr is restored.
    StderrCapture quiet;
    SpinningLoggers loggers;
    for (int i = 0; i < 2000; ++i)
    {
        zvSetLogFile(i % 2 ? other.c_str() : m_LogPath.c_str());
        // Rounds 9, 19 and so on close the file just set, leaving the loggers without one until
        // the next round. Round 1999 is one of these, so the loop ends with no file open.
        if (i % 10 == 9)
            CloseLogFile();
    }
    loggers.Stop();
    // The spinning may have logged past the file cap: start the count again for the last file.
    zvLogSetTotalBytesLogged(0);
    zvSetLogFile(m_LogPath.c_str());
    zvLogInternal(ZV_LOG_SEVERITY_INFO, "ZVLIB", "after the swaps");
    CloseLogFile();
    EXPECT_NE(std::string::npos, ReadFile(m_LogPath).find("INFO:ZVLIB: after the swaps\n"));
    unlink(other.c_str());
}

TEST_F(Log, HandOverStopsWhenRemoved)
{
    zvLogSetHandOver(RecordHandOver);
    TakeHandOverLines();
    StderrCapture err;
    std::string long_text(6000, 'L');
    zvLogInternal(ZV_LOG_SEVERITY_WARNING, "ZVLIB", "one");
    zvLogInternal(ZV_LOG_SEVERITY_WARNING, "ZVLIB", "%s", long_text.c_str());
    zvLogSetHandOver(0);
    zvLogInternal(ZV_LOG_SEVERITY_WARNING, "ZVLIB", "after");
    std::vector<std::string> handed = TakeHandOverLines();
    ASSERT_EQ(2u, handed.size());
    EXPECT_EQ("WARNING:ZVLIB: one\n", handed[0]);
    EXPECT_EQ(MAX_LINE, handed[1].size());
    // The hand-over comes in addition to stderr, and a cut line is the same on both. The line
    // logged after removal appears on stderr alone.
    EXPECT_EQ(err.Text(), "WARNING:ZVLIB: one\n" + handed[1] + "WARNING:ZVLIB: after\n");
}

static std::atomic<bool> g_HandOverRemoved;
static std::atomic<int>  g_HandOverCalls;
static std::atomic<int>  g_LateHandOverCalls;

// Sleeps before looking at the flag, so a call that outlasts the removal finds the flag set and
// counts itself as late.
static void SlowHandOver(char* buffer, uint32_t line_length)
{
    g_HandOverCalls++;
    usleep(50); // widens the window in which removal must wait
    if (g_HandOverRemoved.load())
        g_LateHandOverCalls++;
}

// Once removal returns, no thread is inside the receiver any more, so its state may be torn down.
TEST_F(Log, RemovingHandOverWaitsForThreadsInside)
{
    g_HandOverRemoved = false;
    g_HandOverCalls = 0;
    g_LateHandOverCalls = 0;
    StderrCapture err;
    zvLogSetHandOver(SlowHandOver);
    SpinningLoggers loggers;
    // Waits until the receiver is in steady use by the four threads, so the removal is likely to
    // meet some of them inside it.
    while (g_HandOverCalls.load() < 200)
        usleep(100);
    zvLogSetHandOver(0);
    // Set only after the removal has returned; a call that is still running before that point is
    // allowed.
    g_HandOverRemoved = true;
    // Gives a straggler, which sleeps about 50 microseconds, time to reach its check while the
    // loggers keep going.
    usleep(2000);
    loggers.Stop();
    EXPECT_EQ(0, g_LateHandOverCalls.load());
}

TEST_F(Log, UnopenableLogFileLogsFatalAndStderrGoesOn)
{
    // The parent directories do not exist, so the open fails. The failure is itself reported as a
    // log line, and later lines reach stderr as before.
    std::string bad = m_Dir / "missing/dir/log.txt";
    StderrCapture err;
    zvSetLogFile(bad.c_str());
    zvLogInternal(ZV_LOG_SEVERITY_INFO, "ZVLIB", "still here");
    EXPECT_EQ("FATAL:ZVLIB: Failed to open log-file '" + bad + "'\nINFO:ZVLIB: still here\n", err.Text());
}

TEST_F(Log, SetLogFileTruncatesAndReplaces)
{
    WriteFile(m_LogPath, "old contents\n");
    StderrCapture err;
    zvSetLogFile(m_LogPath.c_str());
    zvLogInternal(ZV_LOG_SEVERITY_INFO, "ZVLIB", "first");
    std::string second = m_Dir / "second.txt";
    zvSetLogFile(second.c_str());
    zvLogInternal(ZV_LOG_SEVERITY_INFO, "ZVLIB", "second");
    CloseLogFile();
    // Each file starts with its own header and holds only the lines logged while it was the
    // current one; the old contents are gone.
    EXPECT_EQ("INFO:ZVLIB: Writing log to: " + m_LogPath + "\nINFO:ZVLIB: first\n", ReadFile(m_LogPath));
    EXPECT_EQ("INFO:ZVLIB: Writing log to: " + second + "\nINFO:ZVLIB: second\n", ReadFile(second));
    unlink(second.c_str());
}

// Real lines fill the count up to the cap: with the callback installed they are counted but reach no
// file, then the file refuses the lines that follow.
TEST_F(Log, FileCapAppliesToRealLines)
{
    std::string file_before = OpenLog();
    zvLogSetTotalBytesLogged(0);
    // Longer than a line may be, so each pass adds 3982 bytes and the cap of 33554432 is reached
    // after 8427 lines.
    std::string text(4000, 'f');
    {
        LogCapture capture;
        while (zvLogGetTotalBytesLogged() < FILE_CAP)
        {
            zvLogInternal(ZV_LOG_SEVERITY_INFO, "ZVLIB", "%s", text.c_str());
            // Keeps the capture from piling up 32 MiB of lines.
            capture.Clear();
        }
    }
    StderrCapture err;
    zvLogInternal(ZV_LOG_SEVERITY_INFO, "ZVLIB", "past the cap");
    // The cap binds only the file; stderr still gets the line.
    EXPECT_EQ("INFO:ZVLIB: past the cap\n", err.Text());
    EXPECT_EQ(file_before, ReadFile(m_LogPath));
}

TEST_F(Log, FileCapExactBoundary)
{
    std::string file_before = OpenLog();
    StderrCapture err;
    // "INFO:ZVLIB: a\n" is 14 bytes.
    zvLogSetTotalBytesLogged(FILE_CAP - 15);
    zvLogInternal(ZV_LOG_SEVERITY_INFO, "ZVLIB", "a"); // total cap - 1: written
    zvLogInternal(ZV_LOG_SEVERITY_INFO, "ZVLIB", "b"); // crosses the cap: not written
    zvLogInternal(ZV_LOG_SEVERITY_INFO, "ZVLIB", "c");
    EXPECT_EQ(FILE_CAP - 15 + 3 * 14, zvLogGetTotalBytesLogged());
    EXPECT_EQ(file_before + "INFO:ZVLIB: a\n", ReadFile(m_LogPath));
    EXPECT_EQ("INFO:ZVLIB: a\nINFO:ZVLIB: b\nINFO:ZVLIB: c\n", err.Text());
}

// Past 2 GiB a signed 32-bit count turns negative, and past 4 GiB an unsigned one wraps to a small
// value: in both cases the file would take lines again.
TEST_F(Log, FileCapHoldsPastTwoAndFourGiB)
{
    // The first line adds 14 bytes, taking the first start to 2^31 + 4, negative as a signed
    // 32-bit value, and the second to 2^32 + 4, which would wrap to 4. The low 32 bits of the
    // third start are all zero, so a narrowed count would begin again from nothing.
    static const uint64_t kStarts[] = { (1ull << 31) - 10, (1ull << 32) - 10, 1ull << 40 };
    std::string file_before = OpenLog();
    StderrCapture err;
    for (uint64_t start : kStarts)
    {
        zvLogSetTotalBytesLogged(start);
        zvLogInternal(ZV_LOG_SEVERITY_INFO, "ZVLIB", "a");
        zvLogInternal(ZV_LOG_SEVERITY_INFO, "ZVLIB", "b");
        EXPECT_EQ(start + 28, zvLogGetTotalBytesLogged());
    }
    EXPECT_EQ(file_before, ReadFile(m_LogPath));
    // A reset lets the file take lines again.
    zvLogSetTotalBytesLogged(0);
    zvLogInternal(ZV_LOG_SEVERITY_INFO, "ZVLIB", "z");
    EXPECT_EQ(file_before + "INFO:ZVLIB: z\n", ReadFile(m_LogPath));
}

TEST_F(Log, LinesFromManyThreadsStayWhole)
{
    uint64_t header = 0;
    {
        StderrCapture err;
        // Reset before the file is opened so that the header is counted too; otherwise the total
        // could not equal the size of the file and of the stderr text.
        zvLogSetTotalBytesLogged(0);
        zvSetLogFile(m_LogPath.c_str());
        const int kThreads = 4, kLines = 500;
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
        {
            threads.emplace_back([t] {
                // Each thread has its own letter and length (100, 800, 1500 and 2200), so a line
                // mixed from two threads fails the comparison. The longest stays below the cut,
                // and the whole run stays far below the file cap.
                std::string pad(100 + t * 700, (char)('A' + t));
                for (int i = 0; i < kLines; ++i)
                    zvLogInternal(ZV_LOG_SEVERITY_INFO, "ZVLIB", "t%d %d %s", t, i, pad.c_str());
            });
        }
        // Joined before the first ASSERT, which returns from the function on failure: destroying a
        // thread that is still joinable ends the process.
        for (std::thread& th : threads)
            th.join();

        std::string text = err.Text();
        std::istringstream in(text);
        std::string line;
        int count = 0;
        ASSERT_TRUE(std::getline(in, line));
        EXPECT_EQ("INFO:ZVLIB: Writing log to: " + m_LogPath, line);
        while (std::getline(in, line))
        {
            int t = -1, i = -1;
            ASSERT_EQ(2, sscanf(line.c_str(), "INFO:ZVLIB: t%d %d ", &t, &i)) << line.substr(0, 40);
            ASSERT_TRUE(t >= 0 && t < kThreads);
            // The padding holds no space, so the last space in the line marks where it starts.
            EXPECT_EQ(std::string(100 + t * 700, (char)('A' + t)), line.substr(line.rfind(' ') + 1));
            ++count;
        }
        EXPECT_EQ(kThreads * kLines, count);
        header = text.size();
    }
    CloseLogFile();
    // Stderr, the byte count and the file must agree to the byte, so no line was lost or written
    // twice on one route alone.
    EXPECT_EQ(header, zvLogGetTotalBytesLogged());
    EXPECT_EQ(header, ReadFile(m_LogPath).size());
}

// The five low bits are accepted, alone or combined. In 0x21 one unsupported bit next to a
// supported one is enough to refuse the whole mask.
TEST(LogFeatures, Mask)
{
    EXPECT_TRUE(zvLib::FeaturesSupported(4));
    EXPECT_TRUE(zvLib::FeaturesSupported(12));
    EXPECT_TRUE(zvLib::FeaturesSupported(0x1f));
    EXPECT_FALSE(zvLib::FeaturesSupported(32));
    EXPECT_FALSE(zvLib::FeaturesSupported(0x21));
}

// GoogleTest runs suites whose names end in DeathTest ahead of the others, so this comes before
// the tests above that start threads.
TEST(LogDeathTest, SeverityOutOfRange)
{
    ZV_EXPECT_ASSERT(zvLogInternal((zvLogSeverity)6, "ZVLIB", "x"), "invalid log severity");
}
