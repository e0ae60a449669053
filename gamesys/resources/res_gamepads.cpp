// "gamepadsc": the gamepad maps message itself is the resource; the engine registers it with the input
// context. Gamepad maps are not reloaded.
#include "gamesys/gamesys_private.h"
#include "input/input.h"
#include "rsf/rsf.h"

namespace zvGameSystem
{
    zvResource::Result ResGamepadMapCreate(const zvResource::ResourceCreateParams& params)
    {
        zvInputRSF::GamepadMaps* maps = 0;
        if (zvRSF::LoadMessage(params.m_Buffer, params.m_BufferSize, &maps) != zvRSF::RESULT_OK)
            return zvResource::RESULT_FORMAT_ERROR;
        params.m_Resource->m_Resource = maps;
        return zvResource::RESULT_OK;
    }

    zvResource::Result ResGamepadMapDestroy(const zvResource::ResourceDestroyParams& params)
    {
        zvRSF::FreeMessage(params.m_Resource->m_Resource);
        return zvResource::RESULT_OK;
    }

    zvResource::Result ResGamepadMapRecreate(const zvResource::ResourceRecreateParams&)
    {
        return zvResource::RESULT_NOT_SUPPORTED;
    }
}
