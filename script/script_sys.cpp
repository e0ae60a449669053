// The sys module. Save files go through a temporary file that replaces the target by a rename only once
// it is completely written, so a save file holds either its previous contents or a whole new save.
#define ZV_LOG_DOMAIN "SCRIPT"

#include "script/script_sys.h"

#include <assert.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "resource/resource.h"
#include "script/proto/system_rsf.h"
#include "script/script_private.h"
#include "zvsdk/script/script_rsf.h"
#include "zvsdk/script/script_table.h"
#include "zvsdk/zvlib/dstrings.h"
#include "zvsdk/zvlib/log.h"
#include "zvsdk/zvlib/message.h"
#include "zvsdk/zvlib/sys.h"
#include "zvlib/socket.h"

namespace zvScript
{
    // PushTable reads numbers and userdata in place at 4-byte aligned addresses.
    alignas(16) static char g_saveload[SAVELOAD_BUFFER_SIZE];
    // Makes the temporary names of successive saves of one file differ.
    static uint32_t g_SaveCounter = 0;

    // Bounds both the temporary name in Sys_Save and the path built in Sys_GetSaveFile. The
    // terminator is included, so 1023 characters fit.
    static const uint32_t PATH_BUFFER_SIZE = 1024;
    static const uint32_t APPLICATION_PATH_BUFFER_SIZE = 4098;
    // The serialised reboot request has to fit into one message, so its buffer is as large as a
    // message's data may be.
    static const uint32_t REBOOT_BUFFER_SIZE = zvMessage::MAX_MESSAGE_DATA_SIZE;
    static const uint32_t MAX_REBOOT_ARGUMENTS = 6;
    // Capacity of the array handed to GetIfAddresses. Sys_GetIfaddrs indexes that array up to the
    // returned count, so the two must stay tied to this constant.
    static const uint32_t MAX_IF_ADDRESSES = 16;
    static const char* const SAVE_HOME_VARIABLE = "ZV_SAVE_HOME";

    // The engine's socket, path and fragment 0.
    static zvMessage::URL GetSystemURL()
    {
        zvMessage::URL url;
        zvMessage::HSocket socket = 0;
        zvMessage::Result result = zvMessage::GetSocket("@system", &socket);
        assert(result == zvMessage::RESULT_OK && "the engine's @system socket must exist");
        (void)result;
        url.m_Socket = socket;
        url.m_Path = 0;
        url.m_Fragment = 0;
        return url;
    }

    // Posts a message of one plain struct to "@system"; a failure is an assertion.
    static void PostSystemMessage(const zvRSF::Descriptor* descriptor, const void* data, uint32_t size)
    {
        zvMessage::URL receiver = GetSystemURL();
        // The descriptor gives the message id through its name hash, and its own address goes
        // along as an integer. Sys_Reboot posts in the same form but turns a failure into a Lua
        // error instead of an assertion.
        zvMessage::Result result =
            zvMessage::Post(0, &receiver, descriptor->m_NameHash, 0, (uintptr_t)descriptor, data, size, 0);
        assert(result == zvMessage::RESULT_OK);
        (void)result;
    }

    // ---- Save files ------------------------------------------------------------------------------------

    // Errors that name paths are raised with luaL_error, which formats texts of any length.
    static int Sys_Save(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        luaL_checktype(L, 2, LUA_TTABLE);
        // The table is serialised before any file is opened, so an unsupported value or a table
        // too large for the buffer raises its error without touching the disc. The size returned
        // includes the format's header.
        uint32_t size = CheckTable(L, g_saveload, sizeof(g_saveload), 2);
        const char* filename = luaL_checkstring(L, 1);

        char tmp_filename[PATH_BUFFER_SIZE];
        // The temporary file lies in the target's own directory, because the name only gets a
        // suffix; the later rename therefore stays within that directory. With counter 0 the file
        // "a/save" is written as "a/save.ombriktmp_", the hash in hex and "_0". The counter
        // advances even if the save fails afterwards.
        int length = snprintf(tmp_filename, sizeof(tmp_filename), "%s.ombriktmp_%x_%d", filename,
                              zvHashString32(filename), (int)g_SaveCounter++);
        // snprintf returns the length the whole text needs, not what it stored. 1023 still fits
        // with the terminator; 1024 or more means that the name was cut, and a cut name must not
        // be opened.
        if (length < 0 || length >= (int)sizeof(tmp_filename))
            return luaL_error(L, "Could not write to the file %s. Path too long.", filename);

        // The counter starts at 0 in each process, so a file left by an earlier run can have this
        // very name; "wb" empties it first.
        FILE* file = fopen(tmp_filename, "wb");
        if (!file)
            return luaL_error(L, "Could not open the file %s.", tmp_filename);
        // Failures are gathered in flags and not raised here, because luaL_error does not return
        // and would leave the file open.
        bool written = fwrite(g_saveload, 1, size, file) == size;
        // On the disc before the rename, so that a crash after it cannot leave an empty save file.
        written = written && fflush(file) == 0 && fsync(fileno(file)) == 0;
        // Closing happens whether or not the write succeeded, and its result counts too, since
        // fclose can report a write error of its own.
        bool closed = fclose(file) == 0;
        if (!written || !closed)
        {
            // Only the incomplete temporary file is removed; the target has not been touched at
            // this point.
            zvSys::Unlink(tmp_filename);
            return luaL_error(L, "Could not write to the file %s.", filename);
        }
        // The destination is the first argument and the temporary file the second. Swapping them
        // would move the old save over the new one.
        if (zvSys::RenameFile(filename, tmp_filename) != zvSys::RESULT_OK)
            return luaL_error(L, "Could not rename %s to the file %s.", tmp_filename, filename);
        // The result is true whenever the function returns at all; failures reach the script as
        // Lua errors, not as false.
        lua_pushboolean(L, 1);
        return 1;
    }

    // Reads the file in one go into the shared buffer and lets PushTable rebuild the table from
    // it. A file that cannot be opened gives an empty table, which a script cannot tell from a
    // saved empty one.
    static int Sys_Load(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        const char* filename = luaL_checkstring(L, 1);
        FILE* file = fopen(filename, "rb");
        if (!file)
        {
            // No save yet is no error.
            lua_newtable(L);
            return 1;
        }
        size_t size = fread(g_saveload, 1, sizeof(g_saveload), file);
        bool read_error = ferror(file) != 0;
        // A full buffer alone does not mean the file is too large. A file of exactly 524288 bytes
        // fills it, fgetc then meets the end and the file is accepted; with one byte more fgetc
        // returns that byte and the file is refused.
        bool larger = !read_error && size == sizeof(g_saveload) && fgetc(file) != EOF;
        // fgetc returns EOF for an error as well as for the end, so the error state is asked for
        // again, and this must happen before the file is closed.
        read_error = read_error || ferror(file) != 0;
        // The file is closed ahead of the checks below because each of their errors, and those of
        // PushTable, leaves the function for good.
        fclose(file);
        if (larger)
            return luaL_error(L, "File size exceeding size limit of %dkb: %s.", (int)(SAVELOAD_BUFFER_SIZE / 1024), filename);
        if (read_error)
            return luaL_error(L, "Could not read from the file %s.", filename);
        // PushTable checks the header, the version and the bounds of what it reads, so a truncated
        // file, or an empty one, ends in a Lua error and not in a partial table.
        PushTable(L, g_saveload, (uint32_t)size);
        return 1;
    }

    static int Sys_GetSaveFile(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        const char* application_id = luaL_checkstring(L, 1);
        const char* file_name = luaL_checkstring(L, 2);
        char path[PATH_BUFFER_SIZE];
        // This lookup runs even when the environment variable replaces its result below, so its
        // failure is an error in either case.
        zvSys::Result result = zvSys::GetApplicationSavePath(application_id, path, sizeof(path));
        if (result != zvSys::RESULT_OK)
            return luaL_error(L, "Unable to locate application support path for \"%s\": (%d)", application_id, (int)result);
        const char* save_home = zvSys::GetEnv(SAVE_HOME_VARIABLE);
        // The variable replaces the whole directory, and the application id then has no part in
        // the path: with "/tmp/s" and the file name "a" the result is "/tmp/s/a".
        if (save_home)
            zvStrlCpy(path, save_home, sizeof(path));
        // The size given to zvStrlCat is that of the whole buffer, not of the room left.
        zvStrlCat(path, "/", sizeof(path));
        zvStrlCat(path, file_name, sizeof(path));
        lua_pushstring(L, path);
        return 1;
    }

    // ---- Configuration, resources, paths ---------------------------------------------------------------

    static int Sys_GetConfig(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        const char* key = luaL_checkstring(L, 1);
        const char* default_value = 0;
        // For a missing second argument lua_type gives LUA_TNONE, so the default stays null, as it
        // does for types other than string and number.
        int default_type = lua_type(L, 2);
        if (default_type == LUA_TSTRING || default_type == LUA_TNUMBER)
            default_value = lua_tostring(L, 2);
        zvConfigFile::HConfig config = GetConfigFile(GetScriptContext(L));
        // A default given as a number has become text by now, so the script receives a string or
        // nil, never a number.
        const char* value = config ? zvConfigFile::GetString(config, key, default_value) : 0;
        if (value)
            lua_pushstring(L, value);
        else
            lua_pushnil(L);
        return 1;
    }

    static int Sys_OpenURL(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        // The height is kept so that one lua_settop can drop the "target" field, whether or not it
        // was pushed.
        int top = lua_gettop(L);
        const char* url = luaL_checkstring(L, 1);
        const char* target = 0;
        if (top > 1)
        {
            // An explicit nil as second argument also counts towards the height and is refused
            // here; to open a URL without options the argument must be left out.
            luaL_checktype(L, 2, LUA_TTABLE);
            lua_getfield(L, 2, "target");
            if (!lua_isnil(L, -1))
            {
                // The exact type is compared because lua_isstring would also accept numbers.
                if (lua_type(L, -1) != LUA_TSTRING)
                    luaL_argerror(L, 2, "the field 'target' must be a string");
                target = lua_tostring(L, -1); // stays on the stack until the call is done
            }
        }
        zvSys::Result result = zvSys::OpenURL(url, target);
        // This must follow OpenURL: target points into a Lua string that the stack keeps alive.
        lua_settop(L, top);
        lua_pushboolean(L, result == zvSys::RESULT_OK);
        return 1;
    }

    // Returns the resource's bytes as a string, or nil and a message, so a missing resource can be
    // handled by the script without pcall.
    static int Sys_LoadResource(lua_State* L)
    {
        const char* filename = luaL_checkstring(L, 1);
        HContext context = GetScriptContext(L);
        zvResource::HFactory factory = context ? context->m_ResourceFactory : 0;
        void* data = 0;
        uint32_t size = 0;
        // A context without a factory sees no resources.
        zvResource::Result result =
            factory ? zvResource::GetRaw(factory, filename, &data, &size) : zvResource::RESULT_RESOURCE_NOT_FOUND;
        if (result != zvResource::RESULT_OK)
        {
            // The two exits leave different numbers of values, so each has its own stack check
            // instead of one at the top.
            ZV_LUA_STACK_CHECK(L, 2);
            lua_pushnil(L);
            lua_pushfstring(L, "Failed to load resource: %s (%d)", filename, (int)result);
            return 2;
        }
        ZV_LUA_STACK_CHECK(L, 1);
        // The explicit length keeps zero bytes inside the resource. Lua makes its own copy, after
        // which the buffer obtained from GetRaw is freed here.
        lua_pushlstring(L, (const char*)data, size);
        free(data);
        return 1;
    }

    static int Sys_GetApplicationPath(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        char path[APPLICATION_PATH_BUFFER_SIZE];
        zvSys::Result result = zvSys::GetApplicationPath(path, sizeof(path));
        if (result != zvSys::RESULT_OK)
            return ZV_LUA_ERROR("Unable to locate application path: (%d)", (int)result);
        lua_pushstring(L, path);
        return 1;
    }

    // Stores the function as debug.__error_handler, replacing an earlier one. If the global
    // "debug" is not a table, nothing is stored and no error is raised.
    static int Sys_SetErrorHandler(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 0);
        luaL_checktype(L, 1, LUA_TFUNCTION);
        lua_getglobal(L, "debug");
        if (lua_istable(L, -1))
        {
            lua_pushvalue(L, 1);
            lua_setfield(L, -2, "__error_handler");
        }
        lua_pop(L, 1);
        return 0;
    }

    // ---- System, engine and network information -----------------------------------------------------

    static void SetStringField(lua_State* L, const char* key, const char* value)
    {
        // The table must be on top of the stack on entry. Null becomes an empty string because
        // lua_pushstring would push nil for it, and assigning nil would leave the key out of the
        // table.
        lua_pushstring(L, value ? value : "");
        lua_setfield(L, -2, key);
    }

    static int Sys_GetSysInfo(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        zvSys::SystemInfo info;
        zvSys::GetSystemInfo(&info);
        lua_newtable(L);
        SetStringField(L, "device_model", info.m_DeviceModel);
        SetStringField(L, "manufacturer", info.m_Manufacturer);
        SetStringField(L, "system_name", info.m_SystemName);
        SetStringField(L, "system_version", info.m_SystemVersion);
        SetStringField(L, "api_version", info.m_ApiVersion);
        SetStringField(L, "language", info.m_Language);
        SetStringField(L, "device_language", info.m_DeviceLanguage);
        SetStringField(L, "territory", info.m_Territory);
        lua_pushinteger(L, info.m_GmtOffset);
        lua_setfield(L, -2, "gmt_offset");
        SetStringField(L, "device_ident", info.m_DeviceIdentifier);
        SetStringField(L, "user_agent", info.m_UserAgent);
        return 1;
    }

    static int Sys_GetEngineInfo(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        zvSys::EngineInfo info;
        zvSys::GetEngineInfo(&info);
        lua_newtable(L);
        SetStringField(L, "version", info.m_Version);
        SetStringField(L, "version_sha1", info.m_VersionSHA1);
        lua_pushboolean(L, info.m_IsDebug);
        lua_setfield(L, -2, "is_debug");
        return 1;
    }

    static int Sys_GetApplicationInfo(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        const char* id = luaL_checkstring(L, 1);
        zvSys::ApplicationInfo info;
        // Zeroed first, so that "installed" reads false if the call leaves the structure unfilled.
        memset(&info, 0, sizeof(info));
        zvSys::GetApplicationInfo(id, &info);
        lua_newtable(L);
        lua_pushboolean(L, info.m_Installed);
        lua_setfield(L, -2, "installed");
        return 1;
    }

    // A hardware address is hidden from applications there; the platform answers with this one.
    static bool HidesHardwareAddresses()
    {
        zvSys::SystemInfo info;
        zvSys::GetSystemInfo(&info);
        // The version is text and is compared as a number: "22" gives false, "23" gives true. It
        // is looked at only when the system name matches.
        return strcmp(info.m_SystemName, "Android") == 0 && atoi(info.m_ApiVersion) >= 23;
    }

    static int Sys_GetIfaddrs(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        zvSocket::IfAddr addresses[MAX_IF_ADDRESSES];
        uint32_t count = 0;
        zvSocket::GetIfAddresses(addresses, MAX_IF_ADDRESSES, &count);
        bool hidden_mac = HidesHardwareAddresses();
        lua_createtable(L, (int)count, 0);
        for (uint32_t i = 0; i < count; ++i)
        {
            const zvSocket::IfAddr& a = addresses[i];
            // Six is the largest number of fields an entry can get: name, address, family, mac, up
            // and running. The middle three depend on the interface's flags and may be absent.
            lua_createtable(L, 0, 6);
            lua_pushstring(L, a.m_Name);
            lua_setfield(L, -2, "name");
            if (a.m_Flags & zvSocket::FLAGS_INET)
            {
                // The text belongs to this function and is freed once Lua has copied it; without a
                // text the entry simply has no "address".
                char* text = zvSocket::AddressToIPString(a.m_Address);
                if (text)
                {
                    lua_pushstring(L, text);
                    lua_setfield(L, -2, "address");
                    free(text);
                }
                if (a.m_Address.m_family == zvSocket::DOMAIN_IPV4 || a.m_Address.m_family == zvSocket::DOMAIN_IPV6)
                {
                    lua_pushstring(L, a.m_Address.m_family == zvSocket::DOMAIN_IPV4 ? "ipv4" : "ipv6");
                    lua_setfield(L, -2, "family");
                }
            }
            if (a.m_Flags & zvSocket::FLAGS_LINK)
            {
                const uint8_t* m = a.m_MacAddress;
                // Six pairs of digits, five colons and the terminator make 18 bytes.
                char mac[18];
                snprintf(mac, sizeof(mac), "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
                lua_pushstring(L, mac);
                lua_setfield(L, -2, "mac");
            }
            else if (hidden_mac)
            {
                // Reached only for an interface without a link address, so an address that was
                // reported takes precedence over the placeholder.
                lua_pushstring(L, "02:00:00:00:00:00");
                lua_setfield(L, -2, "mac");
            }
            lua_pushboolean(L, (a.m_Flags & zvSocket::FLAGS_UP) != 0);
            lua_setfield(L, -2, "up");
            lua_pushboolean(L, (a.m_Flags & zvSocket::FLAGS_RUNNING) != 0);
            lua_setfield(L, -2, "running");
            // Lua arrays start at 1, so interface 0 becomes entry 1. The call also pops the entry,
            // leaving the outer table on top for the next round.
            lua_rawseti(L, -2, (int)i + 1);
        }
        return 1;
    }

    static int Sys_SetConnectivityHost(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 0);
        zvSys::SetNetworkConnectivityHost(luaL_checkstring(L, 1));
        return 0;
    }

    static int Sys_GetConnectivity(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 1);
        // The number is meant to be compared with the sys.NETWORK_ constants that InitializeSys
        // registers.
        lua_pushinteger(L, (lua_Integer)zvSys::GetNetworkConnectivity());
        return 1;
    }

    // ---- Requests to the engine ------------------------------------------------------------------------

    // Posts a one-field message with the integer argument.
    template <typename MESSAGE>
    static int PostIntegerRequest(lua_State* L, int32_t MESSAGE::*field)
    {
        ZV_LUA_STACK_CHECK(L, 0);
        MESSAGE message;
        // A fraction is cut towards zero as ever; a value the field cannot hold would arrive as another
        // one (2^40 as 0) and is refused.
        lua_Number number = luaL_checknumber(L, 1);
        // Rounding comes before the range check: 2.7 becomes 2, -2.7 becomes -2, and 2147483647.5
        // becomes 2147483647, which still fits.
        if (!NumberToInt32(number < 0 ? ceil(number) : floor(number), &(message.*field)))
            return luaL_argerror(L, 1, "integer between -2147483648 and 2147483647 expected");
        PostSystemMessage(MESSAGE::m_RSFDescriptor, &message, sizeof(message));
        return 0;
    }

    static int Sys_Exit(lua_State* L)
    {
        // The member pointer alone selects the message: the template deduces the type from it, and
        // with the type the descriptor and size to post.
        return PostIntegerRequest(L, &zvSystemRSF::Exit::m_Code);
    }

    static int Sys_SetUpdateFrequency(lua_State* L)
    {
        return PostIntegerRequest(L, &zvSystemRSF::SetUpdateFrequency::m_Frequency);
    }

    static int Sys_SetVsyncSwapInterval(lua_State* L)
    {
        return PostIntegerRequest(L, &zvSystemRSF::SetVsync::m_SwapInterval);
    }

    static int Sys_Reboot(lua_State* L)
    {
        ZV_LUA_STACK_CHECK(L, 0);
        // Counted before the table is pushed, which would otherwise count as an argument.
        int argc = lua_gettop(L);
        lua_newtable(L);
        for (uint32_t i = 0; i < MAX_REBOOT_ARGUMENTS && (int)i < argc; ++i)
        {
            int type = lua_type(L, (int)i + 1);
            // A skipped argument keeps its number: for ("a", true, "b") the table gets arg1 and
            // arg3 but no arg2. Arguments after the sixth are not looked at.
            if (type != LUA_TSTRING && type != LUA_TNUMBER)
                continue;
            char key[8];
            snprintf(key, sizeof(key), "arg%u", i + 1);
            lua_pushvalue(L, (int)i + 1);
            lua_setfield(L, -2, key);
        }
        alignas(16) char buffer[REBOOT_BUFFER_SIZE];
        const zvRSF::Descriptor* descriptor = zvSystemRSF::Reboot::m_RSFDescriptor;
        // CheckRSF serialises the table on top of the stack according to the descriptor. The size
        // it returns is what gets posted, not the size of the buffer.
        uint32_t size = CheckRSF(L, descriptor, buffer, sizeof(buffer), -1);
        lua_pop(L, 1);
        zvMessage::URL receiver = GetSystemURL();
        if (zvMessage::Post(0, &receiver, descriptor->m_NameHash, 0, (uintptr_t)descriptor, buffer, size, 0) !=
            zvMessage::RESULT_OK)
            return luaL_error(L, "Failed to send reboot message!");
        return 0;
    }

    void InitializeSys(lua_State* L)
    {
        static const luaL_Reg SYS_FUNCTIONS[] = {
            { "save", Sys_Save },
            { "load", Sys_Load },
            { "get_save_file", Sys_GetSaveFile },
            { "get_config", Sys_GetConfig },
            { "open_url", Sys_OpenURL },
            { "load_resource", Sys_LoadResource },
            { "get_sys_info", Sys_GetSysInfo },
            { "get_engine_info", Sys_GetEngineInfo },
            { "get_application_info", Sys_GetApplicationInfo },
            { "get_application_path", Sys_GetApplicationPath },
            { "get_ifaddrs", Sys_GetIfaddrs },
            { "set_error_handler", Sys_SetErrorHandler },
            { "set_connectivity_host", Sys_SetConnectivityHost },
            { "get_connectivity", Sys_GetConnectivity },
            { "exit", Sys_Exit },
            { "reboot", Sys_Reboot },
            { "set_update_frequency", Sys_SetUpdateFrequency },
            { "set_vsync_swap_interval", Sys_SetVsyncSwapInterval },
            { 0, 0 },
        };
        ZV_LUA_STACK_CHECK(L, 0);
        // luaL_register leaves the module table on the stack, and the constants below are set in
        // it.
        luaL_register(L, "sys", SYS_FUNCTIONS);
// The name is used twice, as the zvSys constant and, turned into text, as the Lua key, so both
// sides carry the same name.
#define ZV_SYS_CONSTANT(name)                                                                             \
    lua_pushinteger(L, (lua_Integer)zvSys::name);                                                         \
    lua_setfield(L, -2, #name)
        ZV_SYS_CONSTANT(NETWORK_DISCONNECTED);
        ZV_SYS_CONSTANT(NETWORK_CONNECTED);
        ZV_SYS_CONSTANT(NETWORK_CONNECTED_CELLULAR);
#undef ZV_SYS_CONSTANT
        // Removes the module table, which keeps the promise of an unchanged stack; the module
        // stays reachable as the global "sys".
        lua_pop(L, 1);
    }
}
