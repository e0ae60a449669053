// "vpc" and "fpc": compiled vertex and fragment programs. A reload recompiles the shader object in
// place, so the handle (the resource object) never changes and materials relink through their reload
// callback.
#include "gamesys/gamesys_private.h"
#include "graphics/graphics.h"
#include "rsf/rsf.h"
#include "zvsdk/zvlib/log.h"

namespace zvGameSystem
{
    // Picks the vertex or fragment calls at compile time. Both specializations offer the same
    // Handle, New, Reload and Delete, so the create, destroy and recreate code below is written
    // once; a member added to one is needed in the other as soon as that shared code uses it.
    template <bool VERTEX> struct ProgramType;

    template <> struct ProgramType<true>
    {
        typedef zvGraphics::HVertexProgram Handle;
        static Handle New(zvGraphics::HContext c, zvGraphics::ShaderDesc::Shader* s) { return zvGraphics::NewVertexProgram(c, s); }
        static bool Reload(Handle p, zvGraphics::ShaderDesc::Shader* s) { return zvGraphics::ReloadVertexProgram(p, s); }
        static void Delete(Handle p) { zvGraphics::DeleteVertexProgram(p); }
    };

    template <> struct ProgramType<false>
    {
        typedef zvGraphics::HFragmentProgram Handle;
        static Handle New(zvGraphics::HContext c, zvGraphics::ShaderDesc::Shader* s) { return zvGraphics::NewFragmentProgram(c, s); }
        static bool Reload(Handle p, zvGraphics::ShaderDesc::Shader* s) { return zvGraphics::ReloadFragmentProgram(p, s); }
        static void Delete(Handle p) { zvGraphics::DeleteFragmentProgram(p); }
    };

    // One plain function serves both kinds, because parsing does not depend on the kind of
    // program. The message is handed on unfreed, and ProgramCreate frees it.
    static zvResource::Result ProgramPreload(const zvResource::ResourcePreloadParams& params)
    {
        zvGraphics::ShaderDesc* desc = 0;
        if (zvRSF::LoadMessage(params.m_Buffer, params.m_BufferSize, &desc) != zvRSF::RESULT_OK)
            return zvResource::RESULT_RSF_ERROR;
        *params.m_PreloadData = desc;
        return zvResource::RESULT_OK;
    }

    // Builds the program from the preloaded message, or parses the buffer itself when there is
    // none. Either way the message belongs to this function from then on.
    template <bool VERTEX> static zvResource::Result ProgramCreate(const zvResource::ResourceCreateParams& params)
    {
        zvGraphics::ShaderDesc* desc = (zvGraphics::ShaderDesc*)params.m_PreloadData;
        // The buffer is parsed only if the preload data is null; the && skips LoadMessage
        // otherwise, so a preloaded message is not overwritten and lost.
        if (!desc && zvRSF::LoadMessage(params.m_Buffer, params.m_BufferSize, &desc) != zvRSF::RESULT_OK)
            return zvResource::RESULT_RSF_ERROR;
        zvGraphics::HContext context = (zvGraphics::HContext)params.m_Context;
        zvResource::Result result = zvResource::RESULT_OK;
        zvGraphics::ShaderDesc::Shader* shader = zvGraphics::GetShaderProgram(context, desc);
        // A null shader skips New and gives a null program, so a description without a usable
        // shader and a failed compile both end as a format error.
        typename ProgramType<VERTEX>::Handle program = shader ? ProgramType<VERTEX>::New(context, shader) : 0;
        if (!program)
            result = zvResource::RESULT_FORMAT_ERROR;
        else
            params.m_Resource->m_Resource = (void*)program;
        // Success and failure both come through here. The message must outlive New, which reads
        // the shader that was looked up in it.
        zvRSF::FreeMessage(desc);
        return result;
    }

    // The resource is stored as an untyped pointer, so VERTEX must be the same value that
    // ProgramCreate was instantiated with.
    template <bool VERTEX> static zvResource::Result ProgramDestroy(const zvResource::ResourceDestroyParams& params)
    {
        ProgramType<VERTEX>::Delete((typename ProgramType<VERTEX>::Handle)params.m_Resource->m_Resource);
        return zvResource::RESULT_OK;
    }

    // Compiles the new code into the existing program and never writes the resource pointer, on
    // success or on failure.
    template <bool VERTEX> static zvResource::Result ProgramRecreate(const zvResource::ResourceRecreateParams& params)
    {
        typename ProgramType<VERTEX>::Handle program = (typename ProgramType<VERTEX>::Handle)params.m_Resource->m_Resource;
        // Checked before parsing, so this early return has no message to free.
        if (!program || !params.m_Buffer)
            return zvResource::RESULT_FORMAT_ERROR;
        zvGraphics::ShaderDesc* desc = 0;
        // Unlike ProgramCreate, a parse failure is reported here as a format error and not as an
        // RSF error.
        if (zvRSF::LoadMessage(params.m_Buffer, params.m_BufferSize, &desc) != zvRSF::RESULT_OK)
            return zvResource::RESULT_FORMAT_ERROR;
        zvGraphics::ShaderDesc::Shader* shader = zvGraphics::GetShaderProgram((zvGraphics::HContext)params.m_Context, desc);
        zvResource::Result result = zvResource::RESULT_OK;
        // A failed recompile keeps the old code in use.
        if (!shader || !ProgramType<VERTEX>::Reload(program, shader))
            result = zvResource::RESULT_FORMAT_ERROR;
        // Freed after Reload has used the shader, whether or not the reload worked.
        zvRSF::FreeMessage(desc);
        return result;
    }

    // The entry points fix the template argument, true for vertex and false for fragment. Create,
    // Destroy and Recreate of one kind must agree on it, since it decides the type the stored
    // pointer is cast to.
    zvResource::Result ResVertexProgramPreload(const zvResource::ResourcePreloadParams& params) { return ProgramPreload(params); }
    zvResource::Result ResVertexProgramCreate(const zvResource::ResourceCreateParams& params) { return ProgramCreate<true>(params); }
    zvResource::Result ResVertexProgramDestroy(const zvResource::ResourceDestroyParams& params) { return ProgramDestroy<true>(params); }
    zvResource::Result ResVertexProgramRecreate(const zvResource::ResourceRecreateParams& params) { return ProgramRecreate<true>(params); }
    zvResource::Result ResFragmentProgramPreload(const zvResource::ResourcePreloadParams& params) { return ProgramPreload(params); }
    zvResource::Result ResFragmentProgramCreate(const zvResource::ResourceCreateParams& params) { return ProgramCreate<false>(params); }
    zvResource::Result ResFragmentProgramDestroy(const zvResource::ResourceDestroyParams& params) { return ProgramDestroy<false>(params); }
    zvResource::Result ResFragmentProgramRecreate(const zvResource::ResourceRecreateParams& params) { return ProgramRecreate<false>(params); }
}
