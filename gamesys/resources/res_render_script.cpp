// "render_scriptc": a render script, compiled into the render context's script context. A reload
// recompiles the same script object, so the instances that run it keep their handle.
#include "gamesys/gamesys_private.h"
#include "zvsdk/gameobject/gameobject_script.h"
#include "gameobject/proto/lua_rsf.h"
#include "render/render.h"
#include "rsf/rsf.h"
#include "zvsdk/zvlib/log.h"

namespace zvGameSystem
{
    // Loads the module and makes the modules it requires available to the render scripts; null on
    // failure (the message is freed).
    static zvLuaRSF::LuaModule* LoadRenderScriptModule(zvResource::HFactory factory, zvRender::HRenderContext rc,
                                                       const void* buffer, uint32_t size)
    {
        zvLuaRSF::LuaModule* module = 0;
        if (!buffer || zvRSF::LoadMessage(buffer, size, &module) != zvRSF::RESULT_OK)
            return 0;
        // Each required module needs a resource beside it: three modules with two resources are
        // refused before RegisterSubModules runs, while two modules with three resources pass this
        // test.
        if (module->m_Modules.m_Count > module->m_Resources.m_Count ||
            !zvGameObject::RegisterSubModules(factory, zvRender::GetScriptContext(rc), module))
        {
            ZV_LOG_ERROR("Could not load the modules that the render script '%s' requires.",
                         module->m_Source.m_Filename ? module->m_Source.m_Filename : "");
            zvRSF::FreeMessage(module);
            return 0;
        }
        // The caller now owns the message and must free it once the script is compiled.
        return module;
    }

    // Gives the file size less the script text, stopping at 0. A file of 1000 bytes with 800 of
    // text gives 200; with 1200 of text, the unsigned subtraction would wrap to 4294967096, so 0
    // is returned.
    static uint32_t ScriptResourceSize(uint32_t file_size, const zvLuaRSF::LuaModule* module)
    {
        uint32_t text = module->m_Source.m_Script.m_Count;
        return file_size > text ? file_size - text : 0;
    }

    zvResource::Result ResRenderScriptCreate(const zvResource::ResourceCreateParams& params)
    {
        zvRender::HRenderContext rc = (zvRender::HRenderContext)params.m_Context;
        zvLuaRSF::LuaModule* module = LoadRenderScriptModule(params.m_Factory, rc, params.m_Buffer, params.m_BufferSize);
        if (!module)
            return zvResource::RESULT_FORMAT_ERROR;
        zvRender::HRenderScript script = zvRender::NewRenderScript(rc, &module->m_Source);
        // The size is computed while the message is still loaded, since it reads the text length
        // from it.
        if (script)
            params.m_Resource->m_ResourceSize = ScriptResourceSize(params.m_BufferSize, module);
        // Freed before the script is tested, so the failing and the succeeding path share this one
        // call.
        zvRSF::FreeMessage(module);
        if (!script)
            return zvResource::RESULT_FORMAT_ERROR;
        params.m_Resource->m_Resource = script;
        return zvResource::RESULT_OK;
    }

    zvResource::Result ResRenderScriptDestroy(const zvResource::ResourceDestroyParams& params)
    {
        zvRender::DeleteRenderScript((zvRender::HRenderContext)params.m_Context,
                                     (zvRender::HRenderScript)params.m_Resource->m_Resource);
        return zvResource::RESULT_OK;
    }

    // Loads the module as creation does, then compiles it into the script object already stored in
    // the resource. If loading fails, that object has not been touched.
    zvResource::Result ResRenderScriptRecreate(const zvResource::ResourceRecreateParams& params)
    {
        zvRender::HRenderContext rc = (zvRender::HRenderContext)params.m_Context;
        zvLuaRSF::LuaModule* module = LoadRenderScriptModule(params.m_Factory, rc, params.m_Buffer, params.m_BufferSize);
        if (!module)
            return zvResource::RESULT_FORMAT_ERROR;
        zvResource::Result r = zvResource::RESULT_FORMAT_ERROR;
        if (zvRender::ReloadRenderScript(rc, (zvRender::HRenderScript)params.m_Resource->m_Resource, &module->m_Source))
        {
            // The recorded size changes only when the new source was accepted; a failed reload
            // leaves the earlier figure.
            params.m_Resource->m_ResourceSize = ScriptResourceSize(params.m_BufferSize, module);
            r = zvResource::RESULT_OK;
        }
        // Reached after a failed recompile too, with r still holding the format error it started
        // with.
        zvRSF::FreeMessage(module);
        return r;
    }
}
