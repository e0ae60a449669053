// Hostile zip archives: open, walk every entry by index and by name, and read what is small enough.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "zvlib/zip.h"

// Entries claiming more than this are only looked at, not read.
static const uint32_t MAX_READ = 1 << 20;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The reader takes a path: one scratch file per process, rewritten for every input and removed at exit.
    static std::string path = "/tmp/zv_fuzz_zip_" + std::to_string(getpid()) + ".zip";
    static bool registered = atexit([] { unlink(path.c_str()); }) == 0;
    (void)registered;
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        abort();
    fwrite(data, 1, size, f);
    fclose(f);

    zvZip::HZip zip = 0;
    if (zvZip::Open(path.c_str(), &zip) != zvZip::RESULT_OK)
    {
        if (zip)
            abort();
        return 0;
    }
    uint32_t count = zvZip::GetNumEntries(zip);
    for (uint32_t i = 0; i < count && i < 256; ++i)
    {
        if (zvZip::OpenEntry(zip, i) != zvZip::RESULT_OK)
            continue;
        std::string name = zvZip::GetEntryName(zip);
        zvZip::IsEntryDir(zip);
        uint32_t entry_size = 0;
        zvZip::GetEntrySize(zip, &entry_size);
        if (entry_size <= MAX_READ)
        {
            // Exactly sized, so any write past the entry is caught.
            std::vector<uint8_t> buffer(entry_size);
            zvZip::GetEntryData(zip, buffer.data(), entry_size);
            if (entry_size > 0)
                zvZip::GetEntryData(zip, buffer.data(), entry_size - 1);
        }
        zvZip::CloseEntry(zip);
        if (zvZip::OpenEntry(zip, name.c_str()) == zvZip::RESULT_OK)
            zvZip::CloseEntry(zip);
    }
    zvZip::OpenEntry(zip, count);
    zvZip::Close(zip);
    return 0;
}
