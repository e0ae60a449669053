// The project-file reader: the grammar, the "--config=" arguments and the typed lookups.
//
// A parse error unwinds the whole parse at once with longjmp back to LoadFromBufferInternal. For that
// to be sound, the parse functions between the setjmp and a longjmp keep only trivially destructible
// locals (plain character buffers and numbers); everything that owns memory lives in the Context,
// which the frame that called setjmp allocates and releases.
#include "zvlib/configfile_private.h"

#include <assert.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "zvsdk/zvlib/dstrings.h"
#include "zvsdk/zvlib/hash.h"
#include "zvsdk/zvlib/log.h"

#define ZV_LOG_DOMAIN "ZVLIB"

namespace zvConfigFile
{
    static const char CONFIG_PREFIX[] = "--config=";
    static const uint32_t CONFIG_PREFIX_LENGTH = sizeof(CONFIG_PREFIX) - 1;

    static const uint32_t INITIAL_ENTRIES = 128;
    static const int32_t  ENTRIES_GROWTH = 32;
    static const uint32_t INITIAL_STRING_BUFFER = 256;
    static const uint32_t MIN_STRING_BUFFER_GROWTH = 1024;

    // Buffer sizes; the longest accepted texts are one character shorter.
    static const uint32_t MAX_KEY_BUFFER = 1024;   // section, point and key together
    static const uint32_t MAX_VALUE_BUFFER = 2048;

    // ---------------------------------------------------------------------------------------------
    // Entries

    static bool ContainsKey(const zvArray<Entry>& entries, uint64_t key)
    {
        for (uint32_t i = 0; i < entries.Size(); ++i)
        {
            if (entries[i].m_Key == key)
                return true;
        }
        return false;
    }

    static void AddEntryWithHashedKey(Context* context, uint64_t key, const char* value)
    {
        uint32_t length = (uint32_t)strlen(value) + 1;
        zvArray<char>& strings = context->m_StringBuffer;
        if (strings.Remaining() < length)
            strings.OffsetCapacity((int32_t)(length > MIN_STRING_BUFFER_GROWTH ? length : MIN_STRING_BUFFER_GROWTH));
        Entry entry;
        entry.m_Key = key;
        entry.m_ValueIndex = strings.Size();
        strings.PushArray(value, length);

        if (context->m_Entries.Full())
            context->m_Entries.OffsetCapacity(ENTRIES_GROWTH);
        context->m_Entries.Push(entry);
    }

    static void AddEntry(Context* context, const char* key, const char* value)
    {
        uint64_t hash = zvHashString64(key);
        if (ContainsKey(context->m_Entries, hash))
        {
            ZV_LOG_WARNING("Config value '%s' specified twice. First value will be used.", key);
            return;
        }
        AddEntryWithHashedKey(context, hash, value);
    }

    // ---------------------------------------------------------------------------------------------
    // "--config=" arguments

    // Calls visit(key, key_length, value) for each "--config=key=value" argument in order, until visit
    // returns true. An argument with no second "=" is skipped with a warning, each time a scan meets it.
    template <typename Visit>
    static void ScanArguments(Context* context, Visit visit)
    {
        for (int32_t i = 0; i < context->m_Argc; ++i)
        {
            const char* argument = context->m_Argv[i];
            if (strncmp(argument, CONFIG_PREFIX, CONFIG_PREFIX_LENGTH) != 0)
                continue;
            const char* key = argument + CONFIG_PREFIX_LENGTH;
            const char* equals = strchr(key, '=');
            if (!equals)
            {
                ZV_LOG_WARNING("Invalid config option: %s", argument);
                continue;
            }
            if (visit(key, (uint32_t)(equals - key), equals + 1))
                return;
        }
    }

    // The value of the first argument for the full key, or null.
    static const char* FindOverride(Context* context, const char* full_key)
    {
        size_t full_key_length = strlen(full_key);
        const char* found = 0;
        ScanArguments(context, [&](const char* key, uint32_t key_length, const char* value) {
            if (key_length != full_key_length || memcmp(key, full_key, key_length) != 0)
                return false;
            found = value;
            return true;
        });
        return found;
    }

    // Keys that only the arguments give, appended in argument order.
    static void AddArgumentOnlyEntries(Context* context)
    {
        ScanArguments(context, [context](const char* key, uint32_t key_length, const char* value) {
            uint64_t hash = zvHashBuffer64(key, key_length);
            if (!ContainsKey(context->m_Entries, hash))
                AddEntryWithHashedKey(context, hash, value);
            return false;
        });
    }

    // ---------------------------------------------------------------------------------------------
    // The grammar

    static const int END_OF_TEXT = -1;

    [[noreturn]] static void ParseError(Context* context, Result result)
    {
        ZV_LOG_ERROR("Config file parse error in file '%s' at line: %d", context->m_URI, (int)context->m_Line);
        longjmp(context->m_JmpBuf, -(int)result); // positive: 0 is setjmp's own return
    }

    // Carriage returns are dropped wherever they stand, so every read skips them first.
    static int PeekChar(Context* context)
    {
        while (context->m_BufferPos < context->m_BufferSize && context->m_Buffer[context->m_BufferPos] == '\r')
            ++context->m_BufferPos;
        if (context->m_BufferPos >= context->m_BufferSize)
            return END_OF_TEXT;
        return (unsigned char)context->m_Buffer[context->m_BufferPos];
    }

    static int GetChar(Context* context)
    {
        int c = PeekChar(context);
        if (c != END_OF_TEXT)
            ++context->m_BufferPos;
        return c;
    }

    // ASCII only, whatever the process's locale.
    static bool IsNameChar(int c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    }

    static bool IsBlank(int c)
    {
        return c == ' ' || c == '\t';
    }

    // Skips white space and comments. A comment starts only with the first character this step reads
    // or the first character after a line feed; an indented "#" is left for the entry parser to refuse.
    static void EatSpace(Context* context)
    {
        bool line_start = true;
        for (;;)
        {
            int c = PeekChar(context);
            if (c == '\n')
            {
                ++context->m_Line;
                line_start = true;
                GetChar(context);
            }
            else if (c == ' ' || c == '\t' || c == '\v' || c == '\f')
            {
                line_start = false;
                GetChar(context);
            }
            else if ((c == '#' || c == ';') && line_start)
            {
                // The line feed itself is left for the loop, which counts it.
                while (PeekChar(context) != '\n' && PeekChar(context) != END_OF_TEXT)
                    GetChar(context);
            }
            else
            {
                return;
            }
        }
    }

    static void ParseSection(Context* context)
    {
        GetChar(context); // "["
        char* name = context->m_CategoryBuffer;
        uint32_t length = 0;
        while (IsNameChar(PeekChar(context)))
        {
            if (length + 1 >= sizeof(context->m_CategoryBuffer))
                ParseError(context, RESULT_LITERAL_TOO_LONG);
            name[length++] = (char)GetChar(context);
        }
        name[length] = 0;
        if (GetChar(context) != ']')
            ParseError(context, RESULT_SYNTAX_ERROR);
    }

    static void ParseEntry(Context* context)
    {
        char key[MAX_KEY_BUFFER];
        uint32_t key_length = (uint32_t)zvSnPrintf(key, sizeof(key), "%s.", context->m_CategoryBuffer);
        while (IsNameChar(PeekChar(context)))
        {
            if (key_length + 1 >= sizeof(key))
                ParseError(context, RESULT_LITERAL_TOO_LONG);
            key[key_length++] = (char)GetChar(context);
        }
        key[key_length] = 0;

        while (IsBlank(PeekChar(context)))
            GetChar(context);
        if (GetChar(context) != '=')
            ParseError(context, RESULT_SYNTAX_ERROR);
        while (IsBlank(PeekChar(context)))
            GetChar(context);

        // The value is the rest of the line exactly as it stands; the text always ends in a line feed.
        char value[MAX_VALUE_BUFFER];
        uint32_t value_length = 0;
        while (PeekChar(context) != '\n' && PeekChar(context) != END_OF_TEXT)
        {
            if (value_length + 1 >= sizeof(value))
                ParseError(context, RESULT_LITERAL_TOO_LONG);
            value[value_length++] = (char)GetChar(context);
        }
        value[value_length] = 0;

        const char* override_value = FindOverride(context, key);
        AddEntry(context, key, override_value ? override_value : value);
    }

    static void Parse(Context* context)
    {
        for (;;)
        {
            EatSpace(context);
            int c = PeekChar(context);
            if (c == END_OF_TEXT)
                return;
            if (c == '[')
                ParseSection(context);
            else
                ParseEntry(context);
        }
    }

    // ---------------------------------------------------------------------------------------------
    // Loading

    // Texts whose copy with its line feed would not fit the context's signed 32-bit length.
    static const uint32_t MAX_TEXT_SIZE = INT32_MAX - 1;

    Result LoadFromBufferInternal(const char* name, const char* buffer, uint32_t size, int argc,
                                  const char* const* argv, HConfig* config)
    {
        assert(argc >= 0 && (argc == 0 || argv));
        if (size > MAX_TEXT_SIZE)
            return RESULT_LITERAL_TOO_LONG;

        // On the heap: automatic objects changed between setjmp and longjmp would hold indeterminate
        // values afterwards, while this pointer is set before setjmp and never changes.
        Context* context = new Context;
        context->m_Argc = argc;
        context->m_Argv = argv;
        context->m_Buffer = (char*)malloc((size_t)size + 1);
        if (!context->m_Buffer)
        {
            delete context;
            return RESULT_UNEXPECTED_EOF;
        }
        if (size)
            memcpy(context->m_Buffer, buffer, size);
        context->m_Buffer[size] = '\n';
        context->m_BufferPos = 0;
        context->m_BufferSize = (int32_t)size + 1;
        context->m_URI = name;
        context->m_CategoryBuffer[0] = 0;
        context->m_Line = 1;
        context->m_Entries.SetCapacity(INITIAL_ENTRIES);
        context->m_StringBuffer.SetCapacity(INITIAL_STRING_BUFFER);

        // setjmp stands as a whole switch expression, one of the few places where its value is defined.
        Result result = RESULT_OK;
        switch (setjmp(context->m_JmpBuf))
        {
            case 0:
            {
                Parse(context);
                AddArgumentOnlyEntries(context);

                Config* c = new Config;
                c->m_Entries.SetCapacity(context->m_Entries.Size());
                c->m_Entries.PushArray(context->m_Entries.Begin(), context->m_Entries.Size());
                c->m_StringBuffer.SetCapacity(context->m_StringBuffer.Size());
                c->m_StringBuffer.PushArray(context->m_StringBuffer.Begin(), context->m_StringBuffer.Size());
                *config = c;
                result = RESULT_OK;
                break;
            }
            case -RESULT_LITERAL_TOO_LONG:
                result = RESULT_LITERAL_TOO_LONG;
                break;
            default:
                result = RESULT_SYNTAX_ERROR;
                break;
        }
        free(context->m_Buffer);
        delete context;
        return result;
    }

    // Reads a whole file and parses it under its path.
    static Result LoadFromFileInternal(const char* path, int argc, const char* const* argv, HConfig* config)
    {
        FILE* file = fopen(path, "rb");
        if (!file)
            return RESULT_FILE_NOT_FOUND;

        // Only a regular file tells its size by seeking to the end.
        struct stat st;
        if (fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode))
        {
            fclose(file);
            return RESULT_FILE_NOT_FOUND;
        }
        long size = -1;
        if (fseek(file, 0, SEEK_END) == 0)
            size = ftell(file);
        if (size < 0 || fseek(file, 0, SEEK_SET) != 0)
        {
            fclose(file);
            return RESULT_UNEXPECTED_EOF;
        }
        if ((unsigned long)size > MAX_TEXT_SIZE)
        {
            fclose(file);
            return RESULT_LITERAL_TOO_LONG;
        }

        char* buffer = (char*)malloc(size ? (size_t)size : 1);
        if (!buffer)
        {
            fclose(file);
            return RESULT_UNEXPECTED_EOF;
        }
        size_t n = fread(buffer, 1, (size_t)size, file);
        fclose(file);
        Result r = RESULT_UNEXPECTED_EOF;
        if (n == (size_t)size)
            r = LoadFromBufferInternal(path, buffer, (uint32_t)size, argc, argv, config);
        free(buffer);
        return r;
    }

    Result Load(const char* url, int argc, const char* const* argv, HConfig* config)
    {
        assert(url && config);
        *config = 0;

        zvURI::Parts parts;
        zvURI::Parse(url, &parts);
        if (strcmp(parts.m_Scheme, "http") == 0 || strcmp(parts.m_Scheme, "https") == 0)
            return LoadFromHttpInternal(url, parts, argc, argv, config);
        if (strcmp(parts.m_Scheme, "file") == 0)
        {
            // A path that filled its field may have been cut, and would name another file.
            if (strlen(parts.m_Path) >= sizeof(parts.m_Path) - 1)
                return RESULT_FILE_NOT_FOUND;
            return LoadFromFileInternal(parts.m_Path, argc, argv, config);
        }
        if (strcmp(parts.m_Scheme, "data") == 0 || strcmp(parts.m_Scheme, "host") == 0)
            return LoadFromFileInternal(url, argc, argv, config);
        return RESULT_INVALID_URI;
    }

    Result LoadFromBuffer(const char* buffer, uint32_t buffer_size, int argc, const char* const* argv,
                          HConfig* config)
    {
        assert(config && (buffer || buffer_size == 0));
        return LoadFromBufferInternal("<buffer>", buffer, buffer_size, argc, argv, config);
    }

    void Delete(HConfig config)
    {
        delete config;
    }

    // ---------------------------------------------------------------------------------------------
    // Lookups

    const char* GetString(HConfig config, const char* key, const char* default_value)
    {
        assert(config && key);
        uint64_t hash = zvHashString64(key);
        const zvArray<Entry>& entries = config->m_Entries;
        for (uint32_t i = 0; i < entries.Size(); ++i)
        {
            if (entries[i].m_Key == hash)
                return config->m_StringBuffer.Begin() + entries[i].m_ValueIndex;
        }
        return default_value;
    }

    int32_t GetInt(HConfig config, const char* key, int32_t default_value)
    {
        const char* text = GetString(config, key, 0);
        if (!text)
            return default_value;
        char* end = 0;
        errno = 0;
        long value = strtol(text, &end, 10);
        if (end == text || *end != 0 || errno == ERANGE || value < INT32_MIN || value > INT32_MAX)
        {
            ZV_LOG_WARNING("Unable to convert '%s' to int", text);
            return default_value;
        }
        return (int32_t)value;
    }

    float GetFloat(HConfig config, const char* key, float default_value)
    {
        const char* text = GetString(config, key, 0);
        if (!text)
            return default_value;
        char* end = 0;
        double value = strtod(text, &end);
        if (end == text || *end != 0)
        {
            ZV_LOG_WARNING("Unable to convert '%s' to float", text);
            return default_value;
        }
        return (float)value;
    }
}
