// "input_bindingc": an input binding description turned into a live binding of the input context. A
// reload rewrites the triggers of the same binding, so its holders keep their handle.
#include "gamesys/gamesys_private.h"
#include "input/input.h"
#include "rsf/rsf.h"
#include "zvsdk/zvlib/log.h"

namespace zvGameSystem
{
    // On success the caller owns the message in out and has to free it. Any parse failure is
    // reported as a format error.
    static zvResource::Result LoadDescription(const void* buffer, uint32_t size, zvInputRSF::InputBinding** out)
    {
        if (zvRSF::LoadMessage(buffer, size, out) != zvRSF::RESULT_OK)
            return zvResource::RESULT_FORMAT_ERROR;
        return zvResource::RESULT_OK;
    }

    zvResource::Result ResInputBindingCreate(const zvResource::ResourceCreateParams& params)
    {
        zvInputRSF::InputBinding* desc = 0;
        zvResource::Result r = LoadDescription(params.m_Buffer, params.m_BufferSize, &desc);
        if (r != zvResource::RESULT_OK)
            return r;
        // The binding is created only after the description has been parsed, so a bad file leaves
        // no binding to clean up.
        zvInput::HBinding binding = zvInput::NewBinding((zvInput::HContext)params.m_Context);
        zvInput::Result ir = zvInput::SetBinding(binding, desc);
        // The description is freed before the result is looked at, which covers both outcomes with
        // one call. The binding must therefore not depend on the message after SetBinding returns.
        zvRSF::FreeMessage(desc);
        if (ir != zvInput::RESULT_OK)
        {
            // The input layer has named the refused trigger.
            zvInput::DeleteBinding(binding);
            return zvResource::RESULT_FORMAT_ERROR;
        }
        params.m_Resource->m_Resource = binding;
        return zvResource::RESULT_OK;
    }

    // The binding is all that this resource owns; its description was freed when it was created.
    zvResource::Result ResInputBindingDestroy(const zvResource::ResourceDestroyParams& params)
    {
        zvInput::DeleteBinding((zvInput::HBinding)params.m_Resource->m_Resource);
        return zvResource::RESULT_OK;
    }

    zvResource::Result ResInputBindingRecreate(const zvResource::ResourceRecreateParams& params)
    {
        zvInput::HBinding binding = (zvInput::HBinding)params.m_Resource->m_Resource;
        // A reload may bring an already parsed message instead of a buffer. That message belongs
        // to the caller, so it is read but not freed, in contrast to the one parsed below.
        if (params.m_Message)
            return zvInput::SetBinding(binding, (const zvInputRSF::InputBinding*)params.m_Message) == zvInput::RESULT_OK
                       ? zvResource::RESULT_OK
                       : zvResource::RESULT_FORMAT_ERROR;
        zvInputRSF::InputBinding* desc = 0;
        zvResource::Result r = LoadDescription(params.m_Buffer, params.m_BufferSize, &desc);
        if (r != zvResource::RESULT_OK)
            return r;
        zvInput::Result ir = zvInput::SetBinding(binding, desc);
        zvRSF::FreeMessage(desc);
        // Any refusal by the input layer becomes a format error. The binding is not deleted in
        // that case, because its holders still have the handle.
        return ir == zvInput::RESULT_OK ? zvResource::RESULT_OK : zvResource::RESULT_FORMAT_ERROR;
    }
}
