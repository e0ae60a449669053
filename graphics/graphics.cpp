// The graphics front end: adapter registration and selection, the forwarding functions of the
// function table, the parameter records' defaults and the backend-neutral helpers that need an adapter.
#include "graphics/graphics.h"

#include <assert.h>
#include <string.h>

#include "graphics/graphics_adapter.h"

namespace zvGraphics
{
    // Linked through each adapter's own m_Next, newest first, so registration allocates nothing
    // and a registered adapter must stay alive until selection has walked the list.
    static GraphicsAdapter*             g_adapter_list = 0;
    // Zero-initialised as a static, so each slot is null until SelectGraphicsAdapter fills it; the
    // plain forwarders below therefore need Initialize to have run.
    static GraphicsAdapterFunctionTable g_functions;
    static bool                         g_adapter_selected = false;

    // Adding or removing a slot means changing this count too; with 8-byte pointers the table is
    // 808 bytes.
    static_assert(sizeof(GraphicsAdapterFunctionTable) == 101 * sizeof(void*), "the function table has 101 slots");

#ifdef ZV_GRAPHICS_DEBUG_BUILD
    static const uint32_t VERIFY_GRAPHICS_CALLS_DEFAULT = 1;
#else
    static const uint32_t VERIFY_GRAPHICS_CALLS_DEFAULT = 0;
#endif

    ContextParams::ContextParams()
    {
        // The clear has to come first, as it would wipe any default set before it.
        memset(this, 0, sizeof(*this));
        m_DefaultTextureMinFilter = TEXTURE_FILTER_LINEAR_MIPMAP_NEAREST;
        m_DefaultTextureMagFilter = TEXTURE_FILTER_LINEAR;
        m_VerifyGraphicsCalls = VERIFY_GRAPHICS_CALLS_DEFAULT;
    }

    WindowParams::WindowParams()
    {
        // Leaves the four callbacks null and the flags false.
        memset(this, 0, sizeof(*this));
        m_Width = 640;
        m_Height = 480;
        m_Samples = 1;
        m_Title = "Zarvel App";
    }

    TextureCreationParams::TextureCreationParams()
    {
        memset(this, 0, sizeof(*this));
        m_Type = TEXTURE_TYPE_2D;
        m_MipMapCount = 1;
    }

    TextureParams::TextureParams()
    {
        memset(this, 0, sizeof(*this));
        // These need explicit values because zero stands for LUMINANCE, TEXTURE_FILTER_DEFAULT and
        // CLAMP_TO_BORDER.
        m_Format = TEXTURE_FORMAT_RGBA;
        m_MinFilter = TEXTURE_FILTER_LINEAR_MIPMAP_NEAREST;
        m_MagFilter = TEXTURE_FILTER_LINEAR;
        m_UWrap = TEXTURE_WRAP_CLAMP_TO_EDGE;
        m_VWrap = TEXTURE_WRAP_CLAMP_TO_EDGE;
    }

    const char* ResultToString(WindowResult result)
    {
        switch (result)
        {
            case WINDOW_RESULT_OK:                return "WINDOW_RESULT_OK";
            case WINDOW_RESULT_ALREADY_OPENED:    return "WINDOW_RESULT_ALREADY_OPENED";
            case WINDOW_RESULT_WINDOW_OPEN_ERROR: return "WINDOW_RESULT_WINDOW_OPEN_ERROR";
            case WINDOW_RESULT_UNKNOWN_ERROR:     return "WINDOW_RESULT_UNKNOWN_ERROR";
        }
        return "<unknown window result>";
    }

    // Pushes the adapter onto the list head. Register each adapter once, before the first
    // Initialize: pushing the current head again would link it to itself, and a later registration
    // is not considered.
    void RegisterGraphicsAdapter(GraphicsAdapter* adapter, GraphicsAdapterIsSupportedCb is_supported_cb,
                                 GraphicsAdapterRegisterFunctionsCb register_functions_cb, int8_t priority)
    {
        adapter->m_Next = g_adapter_list;
        adapter->m_IsSupportedCb = is_supported_cb;
        adapter->m_RegisterCb = register_functions_cb;
        adapter->m_Priority = priority;
        g_adapter_list = adapter;
    }

    // The head (newest registration) is taken without asking it; an older node replaces it only with a
    // strictly lower priority and a positive support check.
    static bool SelectGraphicsAdapter()
    {
        // Finalize leaves this flag set, so a later Initialize reuses the table already chosen.
        if (g_adapter_selected)
            return true;
        GraphicsAdapter* selected = g_adapter_list;
        assert(selected && "selected");
        for (GraphicsAdapter* node = g_adapter_list; node; node = node->m_Next)
        {
            // Priority is compared first, so support is asked only of a node that could win. With
            // supported nodes of priority 2, 1, 1 from the head, the second replaces the first and
            // the third is passed over, as 1 < 1 is false.
            if (node->m_Priority < selected->m_Priority && node->m_IsSupportedCb())
                selected = node;
        }
        GraphicsAdapterFunctionTable table = selected->m_RegisterCb();
        memcpy(&g_functions, &table, sizeof(g_functions));
        g_adapter_selected = true;
        return true;
    }

    bool Initialize()
    {
        SelectGraphicsAdapter();
        return g_functions.m_Initialize();
    }

    void Finalize()
    {
        // Without a selection the slot is still null, so the call is skipped.
        if (g_adapter_selected)
            g_functions.m_Finalize();
    }

    static bool g_ProcessEnding = false;

    void SetProcessEnding(bool ending)
    {
        g_ProcessEnding = ending;
    }

    bool IsProcessEnding()
    {
        return g_ProcessEnding;
    }

// params and args carry their own parentheses, so (HContext context) and (context) paste into a
// complete definition and call.
#define ZV_GRAPHICS_FRONT_FWD(ret, slot, front, params, args) \
    ret front params { return g_functions.m_##slot args; }
// Expands to nothing, leaving the front function to be written by hand without a duplicate
// definition.
#define ZV_GRAPHICS_FRONT_CUSTOM(ret, slot, front, params, args)
    // An adapter may leave these empty (OpenGL does); the answer is then null or false.
#define ZV_GRAPHICS_FRONT_OPTIONAL(ret, slot, front, params, args) \
    ret front params { return g_functions.m_##slot ? g_functions.m_##slot args : (ret)0; }
// Pastes kind onto the macro name to pick one of the three forms above; suffix is ignored here.
#define ZV_GRAPHICS_FRONT(kind, ret, slot, front, suffix, params, args) ZV_GRAPHICS_FRONT_##kind(ret, slot, front, params, args)
    ZV_GRAPHICS_SLOTS(ZV_GRAPHICS_FRONT)
#undef ZV_GRAPHICS_FRONT
#undef ZV_GRAPHICS_FRONT_OPTIONAL
#undef ZV_GRAPHICS_FRONT_CUSTOM
#undef ZV_GRAPHICS_FRONT_FWD

    static BufferType GetAttachmentBufferType(RenderTargetAttachment attachment)
    {
        // Indexed by attachment, so the order must follow RenderTargetAttachment: 0, 1, 2 give the
        // bits 1, 2, 4.
        static const BufferType AttachmentToBufferType[MAX_ATTACHMENT_COUNT] = {
            BUFFER_TYPE_COLOR_BIT, BUFFER_TYPE_DEPTH_BIT, BUFFER_TYPE_STENCIL_BIT };
        assert(attachment < MAX_ATTACHMENT_COUNT && "attachment < MAX_ATTACHMENT_COUNT");
        return AttachmentToBufferType[attachment];
    }

    HTexture GetRenderTargetAttachment(HRenderTarget render_target, RenderTargetAttachment attachment)
    {
        return GetRenderTargetTexture(render_target, GetAttachmentBufferType(attachment));
    }

    // The result points into shader_desc's own array, so it is valid only as long as that array
    // is.
    ShaderDesc::Shader* GetShaderProgram(HContext context, ShaderDesc* shader_desc)
    {
        assert(shader_desc && "shader_desc");
        ShaderDesc::Language language = GetShaderProgramLanguage(context);
        for (uint32_t i = 0; i < shader_desc->m_Shaders.m_Count; ++i)
        {
            if (shader_desc->m_Shaders.m_Data[i].m_Language == language)
                return &shader_desc->m_Shaders.m_Data[i];
        }
        return 0;
    }
}
