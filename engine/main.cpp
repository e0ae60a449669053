// Entry point of the Ombrik runtime.
#include "engine/engine.h"

static int engine_main(int argc, char* argv[])
{
    return EngineMain(argc, argv);
}

int main(int argc, char* argv[])
{
    return engine_main(argc, argv);
}
