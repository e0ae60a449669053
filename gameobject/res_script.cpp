// The script resource types: "scriptc" (a game object script, made into a Script when created and
// reloaded in place), "luac" (a Lua module that scripts require; never run when created, run again in
// every context that has it when it changes) and "animc" (a name for the property animation component;
// no file of it loads). Also the loading of the modules a file requires, and LuaLoad.
#include <assert.h>
#include <string.h>

#include "gameobject/script_private.h"
#include "rsf/rsf.h"
#include "zvsdk/zvlib/log.h"

// Decodes Lua modules and registers with a script context the modules they require before the code
// that needs them runs. RegisterSubModules does this depth first and is shared by LuaLoad and by
// the create and recreate of "scriptc". Decoded messages are long-lived here: a Script or a
// LuaScript owns its module, which is freed on destroy or replaced on reload. Both keep their
// address over a reload, so pointers to them stay valid.
#define ZV_LOG_DOMAIN "GAMEOBJECT"

namespace zvGameObject
{
    typedef zvLuaRSF::LuaModule LuaModule;

    // The resource data of a "luac" resource.
    struct LuaScript
    {
        // Owned by this record: freed on destroy, and replaced on reload while the record itself
        // stays in place.
        LuaModule* m_LuaModule;
    };

    // On success the caller owns the message; on failure out is 0 and nothing is left to free. A
    // null buffer counts as a format error.
    static zvResource::Result LoadLuaModule(const void* buffer, uint32_t size, LuaModule** out)
    {
        *out = 0;
        void* message = 0;
        if (!buffer || zvRSF::LoadMessage(buffer, size, LuaModule::m_RSFDescriptor, &message) != zvRSF::RESULT_OK)
            return zvResource::RESULT_FORMAT_ERROR;
        LuaModule* module = (LuaModule*)message;
        // Module names and resource paths are parallel lists, and later code indexes the paths by
        // module position. Three names with two paths would read past the end, so such a file is
        // refused; extra paths do no harm.
        if (module->m_Modules.m_Count > module->m_Resources.m_Count)
        {
            ZV_LOG_ERROR("The Lua module '%s' names %u modules but only %u module resources.",
                         module->m_Source.m_Filename, module->m_Modules.m_Count, module->m_Resources.m_Count);
            zvRSF::FreeMessage(message);
            return zvResource::RESULT_FORMAT_ERROR;
        }
        *out = module;
        return zvResource::RESULT_OK;
    }

    // The size without the script text. A file of 1000 bytes with 700 bytes of text gives 300; if
    // the text is larger than the file size the result is 0, since the unsigned subtraction would
    // wrap round.
    static uint32_t ModuleSize(uint32_t file_size, const LuaModule* module)
    {
        uint32_t text = module->m_Source.m_Script.m_Count;
        return file_size > text ? file_size - text : 0;
    }

    // Loads the modules that lua_module requires into the context, each one after the modules it
    // requires itself. On failure it returns false at once, and modules added before that stay in
    // the context.
    bool RegisterSubModules(zvResource::HFactory factory, zvScript::HContext script_context, LuaModule* lua_module)
    {
        for (uint32_t i = 0; i < lua_module->m_Modules.m_Count; ++i)
        {
            const char* path = lua_module->m_Resources.m_Data[i];
            void* resource = 0;
            if (zvResource::Get(factory, path, &resource) != zvResource::RESULT_OK)
                return false;
            zvResource::SResourceDescriptor descriptor;
            zvResource::Result r = zvResource::GetDescriptor(factory, path, &descriptor);
            (void)r;
            // The look-up is expected to succeed because Get has just loaded the same path. In
            // builds without assertions this line vanishes, which is why r is also cast to void.
            assert(r == zvResource::RESULT_OK);
            // If two modules both require a third, the second meets it here as already loaded. Its
            // extra reference is given back, and the one handed over when the module was added
            // remains.
            if (zvScript::ModuleLoaded(script_context, descriptor.m_NameHash))
            {
                zvResource::Release(factory, resource);
                continue;
            }
            LuaModule* sub = ((LuaScript*)resource)->m_LuaModule;
            // The module's own requirements come first, so that they are there when its code runs.
            // On success the reference from Get is not released here, as the resource was handed
            // to AddModule.
            if (!RegisterSubModules(factory, script_context, sub) ||
                zvScript::AddModule(script_context, &sub->m_Source, lua_module->m_Modules.m_Data[i], resource,
                                    descriptor.m_NameHash) != zvScript::RESULT_OK)
            {
                zvResource::Release(factory, resource);
                return false;
            }
        }
        return true;
    }

    // Loads and runs one module in the context. Required modules that fail give
    // RESULT_COMPONENT_NOT_FOUND, a chunk that does not load gives RESULT_UNKNOWN_ERROR, and the
    // Lua stack is put back to its entry height on each path that touches it.
    Result LuaLoad(zvResource::HFactory factory, zvScript::HContext context, LuaModule* module)
    {
        if (!RegisterSubModules(factory, context, module))
        {
            ZV_LOG_ERROR("Failed to load sub modules to module %s", module->m_Source.m_Filename);
            return RESULT_COMPONENT_NOT_FOUND;
        }
        lua_State* L = zvScript::GetLuaState(context);
        int top = lua_gettop(L);
        if (zvScript::LuaLoad(L, &module->m_Source) != 0)
        {
            ZV_LOG_ERROR("Error running script: %s", lua_tostring(L, -1));
            lua_settop(L, top);
            return RESULT_UNKNOWN_ERROR;
        }
        // Calls the chunk that LuaLoad left on the stack, with no arguments and no results.
        zvScript::PCall(L, 0, 0);
        lua_settop(L, top);
        return RESULT_OK;
    }

    // ---- "scriptc" ----

    static zvResource::Result ResScriptPreload(const zvResource::ResourcePreloadParams& params)
    {
        LuaModule* module = 0;
        zvResource::Result result = LoadLuaModule(params.m_Buffer, params.m_BufferSize, &module);
        if (result != zvResource::RESULT_OK)
            return result;
        if (params.m_HintInfo)
        {
            // Bounded by the number of modules, not of paths, which matches what
            // RegisterSubModules will load; the check in LoadLuaModule keeps the index in range.
            for (uint32_t i = 0; i < module->m_Modules.m_Count; ++i)
                zvResource::PreloadHint(params.m_HintInfo, module->m_Resources.m_Data[i]);
            for (uint32_t i = 0; i < module->m_PropertyResources.m_Count; ++i)
                zvResource::PreloadHint(params.m_HintInfo, module->m_PropertyResources.m_Data[i]);
        }
        *params.m_PreloadData = module;
        return zvResource::RESULT_OK;
    }

    // Takes over the module decoded by preload. On success it lives on with the script, whose
    // destroy function frees it; on the failure paths it is freed here.
    static zvResource::Result ResScriptCreate(const zvResource::ResourceCreateParams& params)
    {
        zvScript::HContext context = (zvScript::HContext)params.m_Context;
        LuaModule* module = (LuaModule*)params.m_PreloadData;
        if (!module)
            return zvResource::RESULT_FORMAT_ERROR;
        lua_State* L = zvScript::GetLuaState(context);
        HScript script = 0;
        // Required modules must be in the context before NewScript handles the source. If they
        // cannot be registered, script stays 0 and takes the same failure path as a script that
        // could not be made.
        if (RegisterSubModules(params.m_Factory, context, module))
            script = NewScript(L, module);
        if (!script)
        {
            zvRSF::FreeMessage(module);
            return zvResource::RESULT_FORMAT_ERROR;
        }
        zvResource::Result result =
            LoadPropertyResources(params.m_Factory, module->m_PropertyResources.m_Data,
                                  module->m_PropertyResources.m_Count, script->m_PropertyResources);
        if (result != zvResource::RESULT_OK)
        {
            DeleteScript(script);
            zvRSF::FreeMessage(module);
            return result;
        }
        params.m_Resource->m_Resource = script;
        params.m_Resource->m_ResourceSize = ModuleSize(params.m_BufferSize, module);
        return zvResource::RESULT_OK;
    }

    static zvResource::Result ResScriptDestroy(const zvResource::ResourceDestroyParams& params)
    {
        HScript script = (HScript)params.m_Resource->m_Resource;
        UnloadPropertyResources(params.m_Factory, script->m_PropertyResources);
        // Read before DeleteScript, since the script cannot be asked for it afterwards; the
        // message is freed last because the script refers to it.
        LuaModule* module = script->m_LuaModule;
        DeleteScript(script);
        zvRSF::FreeMessage(module);
        return zvResource::RESULT_OK;
    }

    // The Script record keeps its address, so its users see the new code without being told.
    // Failures to decode, to register modules or to reload return before the old module is freed.
    static zvResource::Result ResScriptRecreate(const zvResource::ResourceRecreateParams& params)
    {
        zvScript::HContext context = (zvScript::HContext)params.m_Context;
        HScript script = (HScript)params.m_Resource->m_Resource;
        LuaModule* module = 0;
        if (LoadLuaModule(params.m_Buffer, params.m_BufferSize, &module) != zvResource::RESULT_OK)
            return zvResource::RESULT_FORMAT_ERROR;
        if (!RegisterSubModules(params.m_Factory, context, module))
        {
            zvRSF::FreeMessage(module);
            return zvResource::RESULT_FORMAT_ERROR;
        }
        LuaModule* previous = script->m_LuaModule;
        if (!ReloadScript(script, module))
        {
            // Puts back the old module in case ReloadScript had already exchanged it, since the
            // new one is freed on the next line.
            script->m_LuaModule = previous;
            zvRSF::FreeMessage(module);
            return zvResource::RESULT_FORMAT_ERROR;
        }
        // The new property resources are loaded before the old ones are released, so a resource
        // named by both lists keeps a reference throughout and is not unloaded in between.
        zvArray<void*> resources;
        if (LoadPropertyResources(params.m_Factory, module->m_PropertyResources.m_Data,
                                  module->m_PropertyResources.m_Count, resources) == zvResource::RESULT_OK)
        {
            UnloadPropertyResources(params.m_Factory, script->m_PropertyResources);
            script->m_PropertyResources.Swap(resources);
        }
        zvRSF::FreeMessage(previous);
        params.m_Resource->m_ResourceSize = ModuleSize(params.m_BufferSize, module);
        return zvResource::RESULT_OK;
    }

    zvResource::Result RegisterScriptType(zvResource::HFactory factory, zvScript::HContext script_context)
    {
        return zvResource::RegisterType(factory, "scriptc", script_context, ResScriptPreload, ResScriptCreate, 0,
                                        ResScriptDestroy, ResScriptRecreate);
    }

    // ---- "luac" ----

    static zvResource::Result ResLuaCreate(const zvResource::ResourceCreateParams& params)
    {
        // The type has no preload function, so the buffer is decoded here. There is no script
        // context at this point either; the modules it requires are registered when a script that
        // needs it is loaded.
        LuaModule* module = 0;
        if (LoadLuaModule(params.m_Buffer, params.m_BufferSize, &module) != zvResource::RESULT_OK)
            return zvResource::RESULT_FORMAT_ERROR;
        LuaScript* lua_script = new LuaScript();
        lua_script->m_LuaModule = module;
        params.m_Resource->m_Resource = lua_script;
        // The record counts towards the size: with an 8-byte LuaScript, a file of 1000 bytes with
        // 700 bytes of text gives 1008 - 700 = 308.
        params.m_Resource->m_ResourceSize = ModuleSize(params.m_BufferSize + (uint32_t)sizeof(LuaScript), module);
        return zvResource::RESULT_OK;
    }

    static zvResource::Result ResLuaDestroy(const zvResource::ResourceDestroyParams& params)
    {
        LuaScript* lua_script = (LuaScript*)params.m_Resource->m_Resource;
        zvRSF::FreeMessage(lua_script->m_LuaModule);
        delete lua_script;
        return zvResource::RESULT_OK;
    }

    // Hands the new source to each known script context under the resource's name hash, the same
    // kind of key that RegisterSubModules adds modules with. The old message is freed only after
    // that loop, and the record then takes the new one.
    static zvResource::Result ResLuaRecreate(const zvResource::ResourceRecreateParams& params)
    {
        ModuleContext* module_context = (ModuleContext*)params.m_Context;
        LuaScript* lua_script = (LuaScript*)params.m_Resource->m_Resource;
        LuaModule* module = 0;
        if (LoadLuaModule(params.m_Buffer, params.m_BufferSize, &module) != zvResource::RESULT_OK)
            return zvResource::RESULT_FORMAT_ERROR;
        // The type may be registered without a module context; then just the stored module is
        // replaced.
        if (module_context)
        {
            // A context that never loaded the module answers RESULT_MODULE_NOT_LOADED and is left alone.
            for (uint32_t i = 0; i < module_context->m_ScriptContexts.Size(); ++i)
                zvScript::ReloadModule(module_context->m_ScriptContexts[i], &module->m_Source,
                                       params.m_Resource->m_NameHash);
        }
        params.m_Resource->m_ResourceSize = ModuleSize(params.m_BufferSize + (uint32_t)sizeof(LuaScript), module);
        zvRSF::FreeMessage(lua_script->m_LuaModule);
        lua_script->m_LuaModule = module;
        return zvResource::RESULT_OK;
    }

    // The module context comes back as m_Context on reload, where it lists the script contexts to
    // update.
    zvResource::Result RegisterLuaType(zvResource::HFactory factory, ModuleContext* module_context)
    {
        return zvResource::RegisterType(factory, "luac", module_context, 0, ResLuaCreate, 0, ResLuaDestroy,
                                        ResLuaRecreate);
    }

    // ---- "animc" ----

    static zvResource::Result ResAnimCreate(const zvResource::ResourceCreateParams&)
    {
        // The type exists to be looked up by name, so an attempt to load a file of it is turned
        // down and no resource is ever made.
        return zvResource::RESULT_NOT_SUPPORTED;
    }

    static zvResource::Result ResAnimDestroy(const zvResource::ResourceDestroyParams&)
    {
        return zvResource::RESULT_NOT_SUPPORTED;
    }

    zvResource::Result RegisterAnimType(zvResource::HFactory factory)
    {
        // There is no context, preload or recreate function, as there is no data for them to work
        // on.
        return zvResource::RegisterType(factory, "animc", 0, 0, ResAnimCreate, 0, ResAnimDestroy, 0);
    }
}
