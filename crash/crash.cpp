// The crash record, its set-up, the dump file and the readers of the previous dump. The signal handler
// and the back trace live in linux/crash_linux.cpp.
#define ZV_LOG_DOMAIN "CRASH"

#include "crash/crash.h"
#include "crash/crash_private.h"

#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <stddef.h>
#include <stdlib.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "zvsdk/zvlib/dstrings.h"
#include "zvsdk/zvlib/log.h"
#include "zvsdk/zvlib/sys.h"

namespace zvCrash
{
    // The record goes to disc as raw bytes, so these offsets are the file format: 8 + 51144 =
    // 51152 bytes in all. LoadPath compares only version and size; a field that moved without
    // changing the size would pass that test and be read from the wrong place.
    static_assert(sizeof(AppStateHeader) == 8, "dump header is 8 bytes");
    static_assert(offsetof(AppState, m_UserData) == 448, "dump layout");
    static_assert(offsetof(AppState, m_ModuleName) == 8640, "dump layout");
    static_assert(offsetof(AppState, m_ModuleAddr) == 16832, "dump layout");
    static_assert(offsetof(AppState, m_Signum) == 17856, "dump layout");
    static_assert(offsetof(AppState, m_Ptr) == 17864, "dump layout");
    static_assert(offsetof(AppState, m_Extra) == 18376, "dump layout");
    static_assert(sizeof(AppState) == 51144, "dump record is 51144 bytes");

    // The record of this process, filled by Init and SetUserField ahead of time and completed in
    // OnCrash. Being static, it needs no allocation in the handler.
    AppState                g_AppState;
    // The one dump that can be loaded at a time, which is why the only valid handle is 1. The
    // getters return pointers into it.
    AppState                g_PreviousAppState;
    // Where dumps are written; SetFilePath changes it, while the default path below stays as Init
    // made it.
    char                    g_FilePath[AppState::FILEPATH_MAX];
    char                    g_FilePathDefault[AppState::FILEPATH_MAX];
    // The setting as the caller wants it, kept apart from g_HandlerEnabled so that a SetEnabled
    // before Init still counts: Init copies it over at its end.
    bool                    g_CrashDumpEnabled = true;
    volatile bool           g_HandlerEnabled = true;
    FCrashExtraInfoCallback g_CrashExtraInfoCallback = 0;
    void*                   g_CrashExtraInfoCallbackCtx = 0;
    // End and load base of each recorded module's executable mapping, so that a back trace address can
    // be named as module and offset without looking anything up in the handler. Not part of the dump.
    uint64_t                g_ModuleEnd[AppState::MODULES_MAX];
    uint64_t                g_ModuleBase[AppState::MODULES_MAX];

    // Clears the whole field first, so that a short value leaves no tail of a longer one in the
    // dump: "xy" over "abcdef" is "xy" and zeros. A null source empties the field, and text too
    // long for it is cut to size - 1 characters.
    static void CopyField(char* dst, const char* src, uint32_t size)
    {
        memset(dst, 0, size);
        if (src)
            zvStrlCpy(dst, src, size);
    }

    // Reads a hexadecimal number up to `stop`; false when anything else comes first.
    static bool ParseHex(const char** text, char stop, uint64_t* value)
    {
        const char* p = *text;
        uint64_t    v = 0;
        if (*p == stop)
            return false;
        // The end of the string is no digit, so a line without the stop character ends here with
        // false and the loop cannot run past it. The caller's pointer and value change only on
        // success.
        for (; *p != stop; ++p)
        {
            char c = *p;
            uint32_t digit;
            if (c >= '0' && c <= '9')
                digit = (uint32_t)(c - '0');
            else if (c >= 'a' && c <= 'f')
                digit = (uint32_t)(c - 'a' + 10);
            else
                return false;
            // Each digit moves the earlier ones up four bits: "7f1a" goes 0x7, 0x7f, 0x7f1,
            // 0x7f1a.
            v = (v << 4) | digit;
        }
        *value = v;
        *text = p + 1;
        return true;
    }

    // Takes apart a line such as "7f1000-7f3000 r-xp 00001000 08:01 42 /usr/lib/libm.so": start
    // 0x7f1000, end 0x7f3000, offset 0x1000. The name is what follows the first slash,
    // "usr/lib/libm.so", and points into the line, so it lasts only as long as that buffer.
    // Mappings without a path, such as "[stack]", succeed with a null name.
    bool ParseMapsLine(const char* line, MapsLine* out)
    {
        const char* p = line;
        if (!ParseHex(&p, '-', &out->m_Start) || !ParseHex(&p, ' ', &out->m_End))
            return false;
        // The four permission letters and their space must be there before they are read by index.
        if (strnlen(p, 5) < 5 || p[4] != ' ')
            return false;
        out->m_Readable = p[0] == 'r';
        out->m_Executable = p[2] == 'x';
        p += 5;
        if (!ParseHex(&p, ' ', &out->m_Offset))
            return false;
        const char* slash = strchr(p, '/');
        out->m_Name = slash ? slash + 1 : 0;
        return true;
    }

    // Gives the value to subtract from a run-time address to get the address inside the file. The
    // image is read straight from memory, so the caller must pass a readable mapping that starts
    // at file offset 0. Whatever does not look like a 64-bit ELF file falls back to first_start.
    uint64_t LoadBias(uint64_t first_start, uint64_t first_end)
    {
        // The file's first mapping holds its ELF header and, in every layout the linkers make, the
        // program headers; the first loadable segment's page says where address 0 of the file went.
        const unsigned char* image = (const unsigned char*)(uintptr_t)first_start;
        uint64_t             size = first_end - first_start;
        // The size is tested first, so that neither the magic nor the header is read beyond a
        // short mapping.
        if (size < sizeof(Elf64_Ehdr) || memcmp(image, ELFMAG, SELFMAG) != 0 || image[EI_CLASS] != ELFCLASS64)
            return first_start;
        const Elf64_Ehdr* header = (const Elf64_Ehdr*)image;
        // The whole program header table has to lie within this mapping, since the loop below
        // reads it from there.
        if (header->e_phentsize != sizeof(Elf64_Phdr) ||
            header->e_phoff + (uint64_t)header->e_phnum * sizeof(Elf64_Phdr) > size)
            return first_start;
        const Elf64_Phdr* phdrs = (const Elf64_Phdr*)(image + header->e_phoff);
        // A position-independent library with its first segment at 0 yields first_start. A program
        // linked at 0x400000 and mapped there yields 0x400000 - 0x400000 = 0, so its addresses are
        // already those of the file. The mask rounds the segment down to its 4 KiB page, as the
        // mapping is.
        for (uint32_t i = 0; i < header->e_phnum; ++i)
            if (phdrs[i].p_type == PT_LOAD)
                return first_start - (phdrs[i].p_vaddr & ~(uint64_t)0xFFF);
        return first_start;
    }

    // Splits a memory map into lines with read(2) alone, so that the handler can take it anew.
    struct MapsReader
    {
        // Bytes from m_Begin up to m_End are read but not yet handed out; when the two are equal
        // the buffer is refilled.
        int      m_Fd;
        char     m_Buffer[4096];
        uint32_t m_Begin, m_End;
        bool     m_Eof;
    };

    // The next line, cut at 1023 characters (the rest of a longer line is skipped); false at the end.
    static bool ReadMapsLine(MapsReader* reader, char* line, uint32_t line_size)
    {
        uint32_t len = 0;
        // Tells an empty line, which returns true with "", from the end of the input. A last line
        // without a newline is still returned.
        bool     any = false;
        for (;;)
        {
            if (reader->m_Begin == reader->m_End)
            {
                if (reader->m_Eof)
                    break;
                ssize_t n = read(reader->m_Fd, reader->m_Buffer, sizeof(reader->m_Buffer));
                if (n < 0 && errno == EINTR)
                    continue;
                // A read error ends the map like its real end, and m_Eof makes later calls stop
                // without reading again.
                if (n <= 0)
                {
                    reader->m_Eof = true;
                    break;
                }
                reader->m_Begin = 0;
                reader->m_End = (uint32_t)n;
            }
            any = true;
            char c = reader->m_Buffer[reader->m_Begin++];
            if (c == '\n')
                break;
            // One byte stays free for the terminator; characters beyond it are consumed but not
            // stored, so the next call starts on a new line.
            if (len + 1 < line_size)
                line[len++] = c;
        }
        line[len] = 0;
        return any;
    }

    // Fills the module lists from the executable mappings, one entry for each, until the map or
    // the table ends. When the map cannot be opened it returns before clearing, so the lists taken
    // earlier stay in use. The static buffers mean that two calls must not overlap.
    bool RecordModules(const char* maps_path)
    {
        static MapsReader reader; // 4 KiB: kept off the stack of the handler
        reader.m_Fd = open(maps_path, O_RDONLY | O_CLOEXEC);
        if (reader.m_Fd < 0)
            return false;
        reader.m_Begin = reader.m_End = 0;
        reader.m_Eof = false;
        // Unused slots must be zero: FormatSymbolLine takes the first zero address as the end of
        // the list.
        memset(g_AppState.m_ModuleName, 0, sizeof(g_AppState.m_ModuleName));
        memset(g_AppState.m_ModuleAddr, 0, sizeof(g_AppState.m_ModuleAddr));
        memset(g_ModuleEnd, 0, sizeof(g_ModuleEnd));
        memset(g_ModuleBase, 0, sizeof(g_ModuleBase));

        // A file's mappings follow one another in the map; its first one gives the load base.
        static char first_name[1024];
        uint64_t    first_start = 0, first_end = 0;
        bool        first_readable = false;
        first_name[0] = 0;
        char     line[1024];
        uint32_t count = 0;
        while (count < AppState::MODULES_MAX && ReadMapsLine(&reader, line, sizeof(line)))
        {
            MapsLine m;
            if (!ParseMapsLine(line, &m) || !m.m_Name)
                continue;
            // Offset 0 opens a new group even under the same name, so a file mapped twice gets a
            // base for each copy.
            if (m.m_Offset == 0 || strcmp(first_name, m.m_Name) != 0)
            {
                zvStrlCpy(first_name, m.m_Name, sizeof(first_name));
                first_start = m.m_Start;
                first_end = m.m_End;
                // LoadBias reads the mapping's memory, so it is called only when the group begins
                // at the file's header and can be read.
                first_readable = m.m_Readable && m.m_Offset == 0;
            }
            if (!m.m_Executable)
                continue;
            CopyField(g_AppState.m_ModuleName[count], m.m_Name, AppState::MODULE_NAME_SIZE);
            // For a library with its header at 0x7f0000000000 and its code at 0x7f0000010000, the
            // second address is recorded here and the first, if its first segment is at 0, becomes
            // the base. Addresses are matched against the code range but printed relative to the
            // base.
            g_AppState.m_ModuleAddr[count] = m.m_Start;
            g_ModuleEnd[count] = m.m_End;
            // Without the file's header in view, the mapping's file offset stands for its address.
            g_ModuleBase[count] = first_readable ? LoadBias(first_start, first_end) : m.m_Start - m.m_Offset;
            ++count;
        }
        close(reader.m_Fd);
        return true;
    }

    // Has to run before a dump can be written. It starts the record and the path afresh, so user
    // fields and a file path set earlier are lost, while the enabled setting and the callback are
    // kept.
    void Init(const char* version, const char* hash)
    {
        g_FilePath[0] = 0;
        memset(&g_AppState, 0, sizeof(g_AppState));
        memset(g_ModuleEnd, 0, sizeof(g_ModuleEnd));
        memset(g_ModuleBase, 0, sizeof(g_ModuleBase));

        // zvStrlCat reports the length it would have needed, so a result not below the buffer size
        // means the path was cut. Without a whole path Init gives up here: no handler is installed
        // and IsInitialized stays false.
        if (zvSys::GetApplicationSupportPath("Ombrik", g_FilePathDefault, sizeof(g_FilePathDefault)) !=
                zvSys::RESULT_OK ||
            zvStrlCat(g_FilePathDefault, "/", sizeof(g_FilePathDefault)) >= sizeof(g_FilePathDefault) ||
            zvStrlCat(g_FilePathDefault, "_crash", sizeof(g_FilePathDefault)) >= sizeof(g_FilePathDefault))
        {
            g_FilePathDefault[0] = 0;
            return;
        }
        zvStrlCpy(g_FilePath, g_FilePathDefault, sizeof(g_FilePath));

        zvSys::SystemInfo info;
        zvSys::GetSystemInfo(&info);
        CopyField(g_AppState.m_DeviceModel, info.m_DeviceModel, sizeof(g_AppState.m_DeviceModel));
        CopyField(g_AppState.m_Manufacturer, info.m_Manufacturer, sizeof(g_AppState.m_Manufacturer));
        CopyField(g_AppState.m_SystemName, info.m_SystemName, sizeof(g_AppState.m_SystemName));
        CopyField(g_AppState.m_SystemVersion, info.m_SystemVersion, sizeof(g_AppState.m_SystemVersion));
        CopyField(g_AppState.m_Language, info.m_Language, sizeof(g_AppState.m_Language));
        CopyField(g_AppState.m_DeviceLanguage, info.m_DeviceLanguage, sizeof(g_AppState.m_DeviceLanguage));
        CopyField(g_AppState.m_Territory, info.m_Territory, sizeof(g_AppState.m_Territory));
        // The version doubles as the mark of a filled record: with an empty one IsInitialized is
        // false, WriteDump refuses, and a dump read back counts as invalid.
        CopyField(g_AppState.m_EngineVersion, version, sizeof(g_AppState.m_EngineVersion));
        CopyField(g_AppState.m_EngineHash, hash, sizeof(g_AppState.m_EngineHash));

        // The unwinder registers its tables on first use: before the module list is taken, and never
        // in the handler.
        PrepareBacktrace();
        // The memory map, not smaps: the same mapping lines without the kernel counting every
        // mapping's pages for the lines in between.
        if (!RecordModules("/proc/self/maps"))
            ZV_LOG_WARNING("Could not read /proc/self/maps");
        // Comes after the record, the paths and the module list are ready, because a crash may
        // arrive from this call on.
        InstallHandlers();
        g_HandlerEnabled = g_CrashDumpEnabled;
    }

    // There is no flag of its own: memset in Init empties the version, and only a complete Init
    // fills it.
    bool IsInitialized()
    {
        return g_AppState.m_EngineVersion[0] != 0;
    }

    // The handlers stay installed; OnCrash looks at the flag and returns early. This silences
    // WriteDump as well, since it goes through OnCrash.
    void SetEnabled(bool enable)
    {
        g_CrashDumpEnabled = enable;
        g_HandlerEnabled = enable;
    }

    bool IsEnabled()
    {
        return g_CrashDumpEnabled;
    }

    // Only the two pointers are kept, so the context must stay valid for as long as the callback
    // is set. The callback may be run inside the signal handler and must keep to what is allowed
    // there. A null callback turns the step off.
    void SetExtraInfoCallback(FCrashExtraInfoCallback callback, void* context)
    {
        g_CrashExtraInfoCallback = callback;
        g_CrashExtraInfoCallbackCtx = context;
    }

    // Call it after Init, which sets the path back to the default. Dumps then go to the new path,
    // but LoadPrevious still looks at the default one first.
    void SetFilePath(const char* path)
    {
        zvStrlCpy(g_FilePath, path, sizeof(g_FilePath));
    }

    const char* GetFilePath()
    {
        return g_FilePath;
    }

    // A null value clears the slot, and a value longer than the slot is cut. The text is copied
    // into the record now, so nothing needs to be fetched at the time of a crash.
    Result SetUserField(uint32_t index, const char* value)
    {
        if (index >= AppState::USERDATA_SLOTS)
            return RESULT_INVALID_PARAM;
        CopyField(g_AppState.m_UserData[index], value, AppState::USERDATA_SIZE);
        return RESULT_OK;
    }

    // ---- Writing ----------------------------------------------------------------------------------------

    // Plain write(2) of a whole buffer; safe inside a signal handler.
    static bool WriteAll(int fd, const void* data, size_t size)
    {
        const char* p = (const char*)data;
        while (size > 0)
        {
            // write may take only part of the buffer, so the pointer and the remaining size move
            // on by what was taken. An interrupted call is repeated.
            ssize_t n = write(fd, p, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            p += n;
            size -= (size_t)n;
        }
        return true;
    }

    void WriteText(int fd, const char* text)
    {
        WriteAll(fd, text, strlen(text));
    }

    // Inside the signal handler the logging system must not run (it formats, locks and may allocate):
    // the same line goes straight to standard error there.
    static void Report(bool in_signal, int severity, const char* text, const char* arg)
    {
        if (in_signal)
        {
            WriteText(STDERR_FILENO, severity == ZV_LOG_SEVERITY_INFO ? "INFO:CRASH: " : "ERROR:CRASH: ");
            WriteText(STDERR_FILENO, text);
            if (arg)
                WriteText(STDERR_FILENO, arg);
            WriteText(STDERR_FILENO, "\n");
            return;
        }
        // Debug mode is switched on for this one line and then put back as it was.
        bool debug_mode = zvLib::IsDebugMode();
        zvLib::SetDebugMode(true);
        if (severity == ZV_LOG_SEVERITY_INFO)
            ZV_LOG_INFO("%s%s", text, arg ? arg : "");
        else
            ZV_LOG_ERROR("%s%s", text, arg ? arg : "");
        zvLib::SetDebugMode(debug_mode);
    }

    // Writes the header and then the whole record. WRITE_REWRITE overwrites the file of an earlier
    // write from its start, and WRITE_ANNOUNCE reports success with the path.
    bool WriteCrash(const char* path, const AppState* record, bool in_signal, uint32_t flags)
    {
        // Rewriting in place keeps a whole file on disc at every moment: the size never changes.
        bool rewrite = (flags & WRITE_REWRITE) != 0;
        int  fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC | (rewrite ? 0 : O_TRUNC), 0644);
        if (fd < 0)
        {
            Report(in_signal, ZV_LOG_SEVERITY_ERROR, "Failed to write Crashdump file.", 0);
            return false;
        }
        AppStateHeader header = { AppState::VERSION, (uint32_t)sizeof(AppState) };
        const char*    failure = 0;
        if (!WriteAll(fd, &header, sizeof(header)))
            failure = "Failed to write Crashdump header.";
        else if (!WriteAll(fd, record, sizeof(*record)))
            failure = "Failed to write Crashdump content.";
        close(fd);
        // A first write that failed part way is removed, so that no half file is left for
        // LoadPrevious to find.
        if (failure)
        {
            Report(in_signal, ZV_LOG_SEVERITY_ERROR, failure, 0);
            // A failed rewrite leaves the whole record an earlier write made.
            if (!rewrite)
                unlink(path);
            return false;
        }
        if (flags & WRITE_ANNOUNCE)
            Report(in_signal, ZV_LOG_SEVERITY_INFO, "Successfully wrote Crashdump to file: ", path);
        return true;
    }

    // Appends "0x<hex>" for `value` at `out`; returns the characters written (at most 18).
    static uint32_t FormatHex(char* out, uint64_t value)
    {
        char     digits[16];
        uint32_t n = 0;
        // Digits come out lowest first and are turned round below: 0x1f3 gives '3', 'f', '1' and
        // ends as "0x1f3", length 5. The loop runs at least once, so zero becomes "0x0". No
        // terminator is written; the caller goes on appending.
        do
        {
            digits[n++] = "0123456789abcdef"[value & 0xF];
            value >>= 4;
        } while (value && n < 16);
        out[0] = '0';
        out[1] = 'x';
        for (uint32_t i = 0; i < n; ++i)
            out[2 + i] = digits[n - 1 - i];
        return n + 2;
    }

    // Names an address by the module whose range holds it: 0x7f0000012345, with base
    // 0x7f0000000000 and name "usr/lib/libm.so", becomes "0x7f0000012345 usr/lib/libm.so+0x12345".
    // An address in no module ends in " ?". Returns the length without the terminator, or 0 with
    // nothing written when out is too small.
    uint32_t FormatSymbolLine(const AppState* record, const uint64_t* module_end, const uint64_t* module_base,
                              uint64_t address, char* out, uint32_t out_size)
    {
        // Longest line: "0x" + 16 digits, " ", a name of 63, "+0x" + 16 digits.
        char     line[2 + 16 + 1 + AppState::MODULE_NAME_SIZE + 3 + 16 + 1];
        uint32_t len = FormatHex(line, address);
        int      best = -1;
        for (uint32_t i = 0; i < AppState::MODULES_MAX && record->m_ModuleAddr[i]; ++i)
        {
            uint64_t start = record->m_ModuleAddr[i];
            // The end is exclusive. Should two ranges hold the address, the one that starts
            // higher, and so closer to it, wins.
            if (address >= start && address < module_end[i] &&
                (best < 0 || start > record->m_ModuleAddr[best]))
                best = (int)i;
        }
        line[len++] = ' ';
        if (best >= 0)
        {
            const char* name = record->m_ModuleName[best];
            uint32_t    name_len = (uint32_t)strnlen(name, AppState::MODULE_NAME_SIZE - 1);
            memcpy(line + len, name, name_len);
            len += name_len;
            line[len++] = '+';
            len += FormatHex(line + len, address - module_base[best]);
        }
        else
        {
            line[len++] = '?';
        }
        if (len + 1 > out_size)
            return 0;
        memcpy(out, line, len);
        out[len] = 0;
        return len;
    }

    // The characters m_Extra may hold before its terminator.
    static const uint32_t EXTRA_LIMIT = AppState::EXTRA_MAX - 1;

    // Captures straight into the record and not into a local copy, so whatever was stored before a
    // fault is still there afterwards.
    static void CaptureStep(void*)
    {
        CaptureBacktrace(g_AppState.m_Ptr, AppState::PTRS_MAX, &g_AppState.m_PtrCount);
    }

    // Symbol lines, each ended by "\n", cut at the last whole line that fits; returns the length.
    static uint32_t WriteSymbolLines(bool in_signal)
    {
        uint32_t used = 0;
        for (uint32_t i = 0; i < g_AppState.m_PtrCount; ++i)
        {
            char     line[128];
            uint32_t len = FormatSymbolLine(&g_AppState, g_ModuleEnd, g_ModuleBase, g_AppState.m_Ptr[i], line,
                                            sizeof(line));
            // Counts the line and its newline and stays below the limit, so at least one byte is
            // left for the callback. Lines are copied without a terminator, which relies on
            // OnCrash having zeroed m_Extra.
            if (used + len + 1 >= EXTRA_LIMIT)
            {
                Report(in_signal, ZV_LOG_SEVERITY_ERROR, "Not enough space to write entire stacktrace!", 0);
                break;
            }
            memcpy(g_AppState.m_Extra + used, line, len);
            used += len;
            g_AppState.m_Extra[used++] = '\n';
        }
        return used;
    }

    // Carries the length of the symbol lines through the single void pointer that a guarded step
    // receives.
    struct ExtraInfoStep
    {
        uint32_t m_Used;
    };

    static void ExtraInfoStepRun(void* context)
    {
        // The callback gets only the space behind the symbol lines. The last byte of m_Extra is
        // not offered to it, as OnCrash ends the text there.
        ExtraInfoStep* step = (ExtraInfoStep*)context;
        g_CrashExtraInfoCallback(g_CrashExtraInfoCallbackCtx, g_AppState.m_Extra + step->m_Used,
                                 EXTRA_LIMIT - step->m_Used);
    }

    // A step of the handler that may fault on a broken process runs guarded; a dump on request runs it
    // as it is (its own crash would be reported like any other).
    static bool RunStep(void (*step)(void* context), void* context, bool in_signal)
    {
        // False means that the step did not run to its end. Outside a signal the result is true
        // whenever the step returns.
        if (in_signal)
            return RunGuarded(step, context);
        step(context);
        return true;
    }

    // Completes the record and writes it in stages, each of which leaves a usable file if the next
    // one fails. In a signal that is two writes, or three with a callback; a dump on request is
    // written once, at the end.
    void OnCrash(int signum, bool in_signal)
    {
        // Brings buffered output out ahead of the trace, which bypasses stdio. In a signal the
        // flush is left out, because the crash may have happened while a stdio lock was held.
        if (!in_signal)
        {
            fflush(stdout);
            fflush(stderr);
        }
        if (!g_HandlerEnabled)
            return;

        // Libraries loaded since start-up (the graphics driver, say) are named too.
        RecordModules("/proc/self/maps");

        // The record as it stands goes to disc before anything that could fail on a broken process.
        bool written = false;
        // An earlier dump on request may have left its frames and text in the record, so both are
        // reset before the first write.
        g_AppState.m_Signum = signum;
        g_AppState.m_PtrCount = 0;
        memset(g_AppState.m_Extra, 0, sizeof(g_AppState.m_Extra));
        if (in_signal && WriteCrash(g_FilePath, &g_AppState, in_signal, 0))
            written = true;

        // The frames found before a fault inside the unwinder are kept.
        RunStep(CaptureStep, 0, in_signal);
        uint32_t used = WriteSymbolLines(in_signal);

        if (g_CrashExtraInfoCallback)
        {
            // Puts the back trace and its symbol lines on disc before foreign code runs.
            if (written)
                WriteCrash(g_FilePath, &g_AppState, in_signal, WRITE_REWRITE);
            ExtraInfoStep step = { used };
            if (!RunStep(ExtraInfoStepRun, &step, in_signal))
            {
                // What the callback wrote up to its fault may be cut anywhere.
                memset(g_AppState.m_Extra + used, 0, sizeof(g_AppState.m_Extra) - used);
            }
            // The callback may have filled its space without a terminator, and the text is printed
            // below with strlen.
            g_AppState.m_Extra[EXTRA_LIMIT] = 0;
        }

        // If the first write failed, `written` is still false and this one creates the file anew
        // instead of overwriting it in place.
        WriteCrash(g_FilePath, &g_AppState, in_signal, WRITE_ANNOUNCE | (written ? WRITE_REWRITE : 0));

        WriteText(STDOUT_FILENO, "\n");
        WriteText(STDOUT_FILENO, g_AppState.m_Extra);
        WriteText(STDOUT_FILENO, "\n");
    }

    // Writes a dump without a crash, with SIGNUM_WRITE_DUMP standing where the signal number would
    // be. The process carries on afterwards.
    void WriteDump()
    {
        if (!IsInitialized())
        {
            ZV_LOG_ERROR("Crash reporting is not initialized, no dump written.");
            return;
        }
        OnCrash(SIGNUM_WRITE_DUMP, false);
    }

    // ---- The previous dump -----------------------------------------------------------------------------

    static size_t ReadAll(int fd, void* data, size_t size)
    {
        char*  p = (char*)data;
        size_t total = 0;
        // Reads on until the size is reached, the file ends or an error occurs. Callers compare
        // the returned count with what they asked for, so a short file and a failed read look the
        // same to them.
        while (total < size)
        {
            ssize_t n = read(fd, p + total, size - total);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            total += (size_t)n;
        }
        return total;
    }

    // Text fields of a file are whatever the file says: each is cut in its last byte so that no reader
    // runs past it.
    static void TerminateTextFields(AppState* record)
    {
        // The two arrays run in parallel and the loop goes up to SYSFIELD_MAX, so a new system
        // field needs an entry at the same position in both.
        char* fields[] = { record->m_EngineVersion, record->m_EngineHash, record->m_DeviceModel,
                           record->m_Manufacturer, record->m_SystemName, record->m_SystemVersion,
                           record->m_Language, record->m_DeviceLanguage, record->m_Territory,
                           record->m_AndroidBuildFingerprint };
        uint32_t sizes[] = { sizeof(record->m_EngineVersion), sizeof(record->m_EngineHash),
                             sizeof(record->m_DeviceModel), sizeof(record->m_Manufacturer),
                             sizeof(record->m_SystemName), sizeof(record->m_SystemVersion),
                             sizeof(record->m_Language), sizeof(record->m_DeviceLanguage),
                             sizeof(record->m_Territory), sizeof(record->m_AndroidBuildFingerprint) };
        for (uint32_t i = 0; i < SYSFIELD_MAX; ++i)
            fields[i][sizes[i] - 1] = 0;
        for (uint32_t i = 0; i < AppState::USERDATA_SLOTS; ++i)
            record->m_UserData[i][AppState::USERDATA_SIZE - 1] = 0;
        for (uint32_t i = 0; i < AppState::MODULES_MAX; ++i)
            record->m_ModuleName[i][AppState::MODULE_NAME_SIZE - 1] = 0;
        record->m_Extra[AppState::EXTRA_MAX - 1] = 0;
    }

    // Returns handle 1 only for a file of exactly the expected length, version and record size;
    // otherwise it returns 0.
    static HDump LoadPath(const char* path)
    {
        if (!path || !path[0])
            return 0;
        int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return 0;
        HDump          result = 0;
        AppStateHeader header;
        // A file that is missing or too short for a header leaves a dump loaded before untouched.
        // Once the header has been read, that older dump is gone even if this file is then
        // refused.
        if (ReadAll(fd, &header, sizeof(header)) != sizeof(header))
        {
            ZV_LOG_ERROR("Crashdump does not contain a valid header.");
        }
        else
        {
            memset(&g_PreviousAppState, 0, sizeof(g_PreviousAppState));
            // The record is taken as raw bytes, so it is read only when both the version and the
            // size agree with this build.
            if (header.version != AppState::VERSION || header.struct_size != sizeof(AppState))
            {
                ZV_LOG_WARNING("Crashdump version or format does not match: Crash version: %d.%d  Tool Version: %d.%d",
                               (int)header.version, (int)header.struct_size, (int)AppState::VERSION,
                               (int)sizeof(AppState));
            }
            else if (ReadAll(fd, &g_PreviousAppState, sizeof(AppState)) != sizeof(AppState))
            {
                ZV_LOG_ERROR("Crashdump is incomplete.");
                memset(&g_PreviousAppState, 0, sizeof(g_PreviousAppState));
            }
            else
            {
                char extra;
                // One more byte is asked for, and none may come: a longer file was not written in
                // this format.
                if (ReadAll(fd, &extra, 1) != 0)
                {
                    ZV_LOG_ERROR("Crashdump is larger than its format allows.");
                    memset(&g_PreviousAppState, 0, sizeof(g_PreviousAppState));
                }
                else
                {
                    // Has to come before the handle is given out, because the getters return these
                    // fields as plain C strings.
                    TerminateTextFields(&g_PreviousAppState);
                    result = 1;
                }
            }
        }
        close(fd);
        return result;
    }

    // The default path comes first, so a dump there hides one at the path given to SetFilePath.
    // Both paths are set by Init, so before it there is nothing to load.
    HDump LoadPrevious()
    {
        HDump handle = LoadPath(g_FilePathDefault);
        if (!handle)
            handle = LoadPath(g_FilePath);
        return handle;
    }

    // Pointers obtained from the getters stay readable, but the text behind them becomes empty.
    // Any other handle is ignored.
    void Release(HDump handle)
    {
        if (handle == 1)
            memset(&g_PreviousAppState, 0, sizeof(g_PreviousAppState));
    }

    // Removes the files only; a dump already loaded can still be read until it is released. When
    // both paths are the same, the second unlink finds nothing and its result is ignored.
    void Purge()
    {
        if (g_FilePath[0])
            unlink(g_FilePath);
        if (g_FilePathDefault[0])
            unlink(g_FilePathDefault);
    }

    // Clearing the record in Release empties the version, which makes handle 1 invalid until the
    // next load.
    bool IsValidHandle(HDump handle)
    {
        return handle == 1 && g_PreviousAppState.m_EngineVersion[0] != 0;
    }

    // The result points into the loaded record, not to a copy, so it changes with the next load or
    // Release.
    const char* GetExtraData(HDump handle)
    {
        return IsValidHandle(handle) ? g_PreviousAppState.m_Extra : 0;
    }

    int GetSignum(HDump handle)
    {
        return IsValidHandle(handle) ? g_PreviousAppState.m_Signum : 0;
    }

    const char* GetSysField(HDump handle, SysField field)
    {
        // Null stands for a bad handle or an unknown field; a field that was never filled comes
        // back as an empty string.
        if (!IsValidHandle(handle))
            return 0;
        AppState* s = &g_PreviousAppState;
        switch (field)
        {
        case SYSFIELD_ENGINE_VERSION:            return s->m_EngineVersion;
        case SYSFIELD_ENGINE_HASH:               return s->m_EngineHash;
        case SYSFIELD_DEVICE_MODEL:              return s->m_DeviceModel;
        case SYSFIELD_MANUFACTURER:              return s->m_Manufacturer;
        case SYSFIELD_SYSTEM_NAME:               return s->m_SystemName;
        case SYSFIELD_SYSTEM_VERSION:            return s->m_SystemVersion;
        case SYSFIELD_LANGUAGE:                  return s->m_Language;
        case SYSFIELD_DEVICE_LANGUAGE:           return s->m_DeviceLanguage;
        case SYSFIELD_TERRITORY:                 return s->m_Territory;
        case SYSFIELD_ANDROID_BUILD_FINGERPRINT: return s->m_AndroidBuildFingerprint;
        default:                                 return 0;
        }
    }

    const char* GetUserField(HDump handle, uint32_t index)
    {
        // A slot that was never set gives an empty string, while an index out of range gives null.
        if (!IsValidHandle(handle) || index >= AppState::USERDATA_SLOTS)
            return 0;
        return g_PreviousAppState.m_UserData[index];
    }

    uint32_t GetBacktraceAddrCount(HDump handle)
    {
        if (!IsValidHandle(handle))
            return 0;
        // The count comes from the file and may be any number, so it is held to the size of the
        // array.
        uint32_t count = g_PreviousAppState.m_PtrCount;
        return count < AppState::PTRS_MAX ? count : AppState::PTRS_MAX;
    }

    void* GetBacktraceAddr(HDump handle, uint32_t index)
    {
        // The count is 0 for an invalid handle, so this one test covers the handle and the index.
        if (index >= GetBacktraceAddrCount(handle))
            return 0;
        return (void*)(uintptr_t)g_PreviousAppState.m_Ptr[index];
    }

    const char* GetModuleName(HDump handle, uint32_t index)
    {
        if (!IsValidHandle(handle) || index >= AppState::MODULES_MAX)
            return 0;
        const char* name = g_PreviousAppState.m_ModuleName[index];
        // Unused slots give null instead of "", so a caller can walk the modules from 0 until the
        // first null.
        return name[0] ? name : 0;
    }

    void* GetModuleAddr(HDump handle, uint32_t index)
    {
        if (!IsValidHandle(handle) || index >= AppState::MODULES_MAX)
            return 0;
        // An address from the process that wrote the dump: a number to show or compare, not memory
        // to read here. Unused slots give null.
        return (void*)(uintptr_t)g_PreviousAppState.m_ModuleAddr[index];
    }
}
