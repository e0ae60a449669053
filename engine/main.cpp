// Entry point of the Ombrik runtime. The engine record and its frame loop do not exist yet, so this
// only reads its command line and says what it would run.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    const char* project = 0;
    if (argc > 1 && argv[argc - 1][0] != '-')
        project = argv[argc - 1];
    if (project)
        std::printf("ombrik: the engine cannot run projects yet; '%s' was not loaded\n", project);
    else
        std::printf("ombrik: the engine cannot run projects yet; no built-in project is loaded\n");
    return 0;
}
