// The project file: an INI-style text of "[section]" headers and "key = value" lines, read once and
// then answered by typed lookups on the full key ("section.key") with a caller-supplied default.
// Command-line arguments "--config=section.key=value" override keys of the text or add keys it lacks;
// the first argument given for a key wins.
//
// Calling order: one Load or LoadFromBuffer, any number of lookups (from any thread: a loaded
// configuration never changes), one Delete. Keys are kept only as 64-bit hashes, so a configuration
// cannot list its keys.
#ifndef ZVSDK_ZVLIB_CONFIGFILE_H
#define ZVSDK_ZVLIB_CONFIGFILE_H

#include <stdint.h>

namespace zvConfigFile
{
    enum Result
    {
        RESULT_OK = 0,
        RESULT_FILE_NOT_FOUND = -1,   // the file could not be opened, or the download failed
        RESULT_LITERAL_TOO_LONG = -2, // a section name, key or value does not fit its limit
        RESULT_SYNTAX_ERROR = -3,     // a required "]" or "=" is missing
        RESULT_UNEXPECTED_EOF = -4,   // the file could not be read to its end
        RESULT_INVALID_URI = -5,      // the address has a scheme the reader does not serve, or parts it cannot hold
    };

    typedef struct Config* HConfig;

    // Loads from a plain path, a "file:", "data:" or "host:" address, or an "http"/"https" address,
    // and applies the "--config=" arguments among argv (the process's whole argument list; argc may be
    // 0). *config is null after every failure.
    Result Load(const char* url, int argc, const char* const* argv, HConfig* config);
    // Parses buffer_size bytes of text (no terminator needed; the bytes are not changed) under the name
    // "<buffer>". On failure *config is left as it was.
    Result LoadFromBuffer(const char* buffer, uint32_t buffer_size, int argc, const char* const* argv,
                          HConfig* config);
    // Accepts null.
    void Delete(HConfig config);

    // The value of the full key, or default_value (which may be null). The text lives until Delete.
    const char* GetString(HConfig config, const char* key, const char* default_value);
    // Base-10 integer of the whole value (leading white space and a sign allowed). An absent key gives
    // the default; a value that is not such a number, or lies outside the 32-bit range, logs a warning
    // and gives the default.
    int32_t GetInt(HConfig config, const char* key, int32_t default_value);
    // strtod forms (decimal, hexadecimal, exponents, "inf", "nan") of the whole value, narrowed to float.
    float GetFloat(HConfig config, const char* key, float default_value);
}

#endif
