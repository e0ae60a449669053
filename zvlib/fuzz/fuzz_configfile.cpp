// Feeds arbitrary bytes to the project-file parser and the URI functions: every input must end in a
// result code, never a crash or a read outside its buffer. The input is split at the first NUL: the
// part before it is the text, the parts after it are "--config=" arguments.
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "zvlib/uri.h"
#include "zvsdk/zvlib/configfile.h"
#include "zvsdk/zvlib/log.h"

static void Quiet(void*, const char*) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zvSetCustomLogCallback(Quiet, 0);

    const char* bytes = (const char*)data;
    const char* nul = (const char*)memchr(bytes, 0, size);
    size_t text_size = nul ? (size_t)(nul - bytes) : size;

    std::vector<std::string> args;
    for (size_t pos = text_size + 1; pos < size;)
    {
        const char* next = (const char*)memchr(bytes + pos, 0, size - pos);
        size_t len = next ? (size_t)(next - (bytes + pos)) : size - pos;
        args.push_back("--config=" + std::string(bytes + pos, len));
        pos += len + 1;
    }
    std::vector<const char*> argv;
    for (const std::string& a : args)
        argv.push_back(a.c_str());

    zvConfigFile::HConfig config = 0;
    if (zvConfigFile::LoadFromBuffer(bytes, (uint32_t)text_size, (int)argv.size(), argv.data(), &config) ==
        zvConfigFile::RESULT_OK)
    {
        zvConfigFile::GetString(config, "a.b", 0);
        zvConfigFile::GetInt(config, "a.b", 0);
        zvConfigFile::GetFloat(config, "a.b", 0);
        zvConfigFile::Delete(config);
    }

    std::string text(bytes, text_size);
    zvURI::Parts parts;
    zvURI::Parse(text.c_str(), &parts);
    char encoded[256];
    zvURI::Encode(text.c_str(), encoded, sizeof(encoded), 0);
    std::string decoded = text;
    zvURI::Decode(decoded.c_str(), &decoded[0]);
    return 0;
}
