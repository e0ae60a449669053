// A process for the crash tests to kill. It initialises crash reporting (the dump goes to
// $HOME/.Ombrik/_crash), sets user fields, prints "ready" and waits for a line on standard input; then,
// by the mode given as its argument:
//   wait     does nothing more: the test sends it a signal while it waits
//   abort    calls abort()
//   segv     writes to a page mapped without access
//   deep     calls abort() 100 calls deep
//   nested   crashes with SIGSEGV and its extra-info callback faults again
//   dump     runs crash.write_dump() in a script context and exits with 0
//   extra    aborts with an extra-info callback that writes "extra text"
//   late     loads a library after crash reporting started (as the graphics driver is), then waits
//   jit      prints "ready" from a Lua script and spins in a loop that LuaJIT has compiled, for the
//            test's signal to land in machine code without unwind tables
#include <dlfcn.h>
#include <signal.h>
#include <sys/mman.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "crash/crash.h"
#include "zvsdk/script/script.h"

// A page that may not be touched: a real fault, which the sanitizers do not report as their own error.
static volatile int* g_Forbidden = 0;

static void FaultingExtraInfo(void*, char*, uint32_t)
{
    *g_Forbidden = 1;
}

static void ExtraInfo(void*, char* buffer, uint32_t size)
{
    static const char TEXT[] = "extra text";
    if (size > sizeof(TEXT))
        memcpy(buffer, TEXT, sizeof(TEXT));
}

static int __attribute__((noinline)) Deep(int depth)
{
    if (depth < 0)
        return 0;
    if (depth == 0)
        abort();
    return Deep(depth - 1) + 1;
}

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    std::string mode = argv[1];
    alarm(20); // never outlive a broken test

    g_Forbidden = (volatile int*)mmap(0, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    zvCrash::Init("1.2.3", "0123456789abcdef");
    zvCrash::SetUserField(0, "player=42");
    zvCrash::SetUserField(31, std::string(300, 'u').c_str());
    if (mode == "nested")
        zvCrash::SetExtraInfoCallback(FaultingExtraInfo, 0);
    if (mode == "extra")
        zvCrash::SetExtraInfoCallback(ExtraInfo, 0);

    if (mode == "late" && !dlopen("libX11.so.6", RTLD_NOW))
        return 7;
    if (mode == "jit")
    {
        zvScript::HContext context = zvScript::NewContext(0, 0, true);
        zvScript::Initialize(context);
        lua_State* L = zvScript::GetLuaState(context);
        lua_pushcfunction(L, [](lua_State*) -> int {
            printf("ready\n");
            fflush(stdout);
            return 0;
        });
        lua_setglobal(L, "ready");
        // The second loop is hot (and compiled) a few microseconds after "ready".
        luaL_dostring(L, "local x = 0\n"
                         "for i = 1, 1000000 do x = x + i % 7 end\n"
                         "ready()\n"
                         "while true do x = (x + 3) % 1000003 end\n");
        return 6;
    }

    printf("ready\n");
    fflush(stdout);
    char line[16];
    if (!fgets(line, sizeof(line), stdin))
        return 3;

    if (mode == "late")
        pause();
    if (mode == "abort" || mode == "extra")
        abort();
    if (mode == "segv" || mode == "nested")
        *g_Forbidden = 1;
    if (mode == "deep")
        return Deep(100);
    if (mode == "dump")
    {
        zvScript::HContext context = zvScript::NewContext(0, 0, true);
        zvScript::Initialize(context);
        lua_State* L = zvScript::GetLuaState(context);
        int        error = luaL_dostring(L, "crash.write_dump()");
        zvScript::Finalize(context);
        zvScript::DeleteContext(context);
        return error ? 4 : 0;
    }
    pause();
    return 5;
}
