// The result codes of the rendering module, shared by every part of it.
#ifndef RENDER_RENDER_RESULT_H
#define RENDER_RENDER_RESULT_H

namespace zvRender
{
    enum Result
    {
        RESULT_OK = 0,
        RESULT_INVALID_CONTEXT = -1,
        RESULT_OUT_OF_RESOURCES = -2,
        RESULT_BUFFER_IS_FULL = -3,
        RESULT_INVALID_PARAMETER = -4,
    };
}

#endif
