// What the OpenGL adapter's sources share: the adapter records behind the front end's handles, the
// one context (g_Context), GL-call verification and the adapter functions of every table slot.
#ifndef GRAPHICS_OPENGL_GRAPHICS_OPENGL_PRIVATE_H
#define GRAPHICS_OPENGL_GRAPHICS_OPENGL_PRIVATE_H

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include "graphics/graphics.h"
#include "graphics/graphics_adapter.h"
#include "zvsdk/zvlib/mutex.h"

#define ZV_LOG_DOMAIN "GRAPHICS"
#include "zvsdk/zvlib/log.h"

namespace zvGraphics
{
    struct RenderTarget;

    struct Context
    {
        zvMutex::HMutex       m_AsyncMutex;
        WindowResizeCallback  m_WindowResizeCallback;
        void*                 m_WindowResizeCallbackUserData;
        WindowCloseCallback   m_WindowCloseCallback;
        void*                 m_WindowCloseCallbackUserData;
        WindowFocusCallback   m_WindowFocusCallback;
        void*                 m_WindowFocusCallbackUserData;
        WindowIconifyCallback m_WindowIconifyCallback;
        void*                 m_WindowIconifyCallbackUserData;
        uint32_t              m_Width;            // logical back-buffer size
        uint32_t              m_Height;
        uint32_t              m_WindowWidth;      // as the window layer reports it
        uint32_t              m_WindowHeight;
        uint32_t              m_Dpi;
        uint32_t              m_MaxTextureSize;   // 0 until the window opens
        TextureFilter         m_DefaultTextureMinFilter;
        TextureFilter         m_DefaultTextureMagFilter;
        uint32_t              m_MaxElementVertices;
        uint32_t              m_MaxElementIndices;
        uint32_t              m_ModificationVersion; // raised by every program link
        uint32_t              m_IndexBufferFormatSupport;
        uint64_t              m_TextureFormatSupport;
        uint32_t              m_DepthBufferBits;
        uint32_t              m_FrameBufferInvalidateBits;
        RenderTarget*         m_CurrentRenderTarget; // bound by SetRenderTarget, null for the window's
        uint32_t              m_FrameBufferInvalidateAttachments : 1;
        uint32_t              m_PackedDepthStencil : 1;
        uint32_t              m_WindowOpened : 1;
        uint32_t              m_RenderDocSupport : 1;
        uint32_t              m_IsGles3Version : 1;
        uint32_t              m_IsShaderLanguageGles : 1;
        // Apart from the bit fields: the upload worker reads it while the main thread writes the bits
        // beside it.
        bool                  m_VerifyGraphicsCalls;
    };

    struct Texture
    {
        TextureType       m_Type;
        GLuint            m_Texture;
        uint32_t          m_ResourceSize;   // data size of the last full upload of level 0
        uint16_t          m_Width;
        uint16_t          m_Height;
        uint16_t          m_OriginalWidth;
        uint16_t          m_OriginalHeight;
        uint16_t          m_MipMapCount;    // one more than the highest level written
        // One bit per mip level with an asynchronous upload in flight. Changed only by atomic
        // read-modify-writes (the main thread sets, the worker clears); read with acquire so that the
        // worker's writes of the fields above are visible once a bit reads clear.
        volatile uint16_t m_DataState;
        TextureParams     m_Params;         // of the last SetTexture; EnableTexture re-applies its sampling
    };

    struct VertexDeclaration
    {
        struct Stream
        {
            const char* m_Name;
            uint16_t    m_LogicalIndex;
            int16_t     m_PhysicalIndex; // location in m_BoundForProgram, -1 for none
            uint16_t    m_Size;
            uint16_t    m_Offset;
            Type        m_Type;
            bool        m_Normalize;
        };

        Stream   m_Streams[8];
        uint16_t m_StreamCount;
        uint16_t m_Stride;
        HProgram m_BoundForProgram;
        uint32_t m_ModificationVersion; // the context's version when the locations were taken
    };

    struct RenderTarget
    {
        TextureParams m_BufferTextureParams[MAX_BUFFER_TYPE_COUNT];
        HTexture      m_ColorBufferTexture;
        GLuint        m_DepthBuffer;
        GLuint        m_StencilBuffer;
        GLuint        m_DepthStencilBuffer;
        GLuint        m_Id;
        uint32_t      m_BufferTypeFlags;
        uint32_t      m_DepthBufferBits;
    };

    extern Context* g_Context;
    typedef void (*InvalidateFramebufferFn)(GLenum target, GLsizei count, const GLenum* attachments);
    extern InvalidateFramebufferFn g_InvalidateFramebuffer;

    // GL-call verification: logs "<function>(<line>): gl error <code>: <text>" and stops the program.
    void CheckGLError(const char* function, int line, GLenum error);
    // Drains pending errors of a query that may legitimately fail.
    void ClearGLError();

#define ZV_CHECK_GL_ERROR                                                       \
    do                                                                          \
    {                                                                           \
        if (g_Context->m_VerifyGraphicsCalls)                                   \
        {                                                                       \
            GLenum zv_gl_error = glGetError();                                  \
            if (zv_gl_error != GL_NO_ERROR)                                     \
                zvGraphics::CheckGLError(__FUNCTION__, __LINE__, zv_gl_error);  \
        }                                                                       \
    } while (0)

#define ZV_CLEAR_GL_ERROR                                                       \
    do                                                                          \
    {                                                                           \
        if (g_Context->m_VerifyGraphicsCalls)                                   \
            zvGraphics::ClearGLError();                                         \
    } while (0)

    // The GL type of a Type (attributes, indices, uniforms).
    GLenum GetGLType(Type type);

    // Whether a space-separated extension list names `name` as a whole word.
    bool IsExtensionSupported(const char* name, const char* list);

    // Logs the frame-buffer status as an error and stops the program, as verification does.
    void LogFrameBufferError(GLenum status);

    // The adapter function of every slot the OpenGL adapter fills.
#define ZV_OPENGL_DECLARE_FWD(ret, suffix, params) ret OpenGL##suffix params;
#define ZV_OPENGL_DECLARE_CUSTOM(ret, suffix, params) ret OpenGL##suffix params;
#define ZV_OPENGL_DECLARE_OPTIONAL(ret, suffix, params)
#define ZV_OPENGL_DECLARE(kind, ret, slot, front, suffix, params, args) ZV_OPENGL_DECLARE_##kind(ret, suffix, params)
    ZV_GRAPHICS_SLOTS(ZV_OPENGL_DECLARE)
#undef ZV_OPENGL_DECLARE
#undef ZV_OPENGL_DECLARE_OPTIONAL
#undef ZV_OPENGL_DECLARE_CUSTOM
#undef ZV_OPENGL_DECLARE_FWD

    // Asynchronous uploads and deferred deletion (graphics_opengl_texture_async.cpp).
    void PostDeleteTextures(bool force_delete);
    // After the worker stopped: frees what dropped upload jobs still held.
    void ResetAsyncUploads();
    // Slots of the upload pool, and the deferred-deletion list, for tests.
    uint32_t GetAsyncUploadSlotCount();
    uint32_t GetDeferredTextureCount();
    HTexture GetDeferredTexture(uint32_t index);
    // The GL deletion and the record's freeing, on whichever thread runs it.
    void OpenGLDoDeleteTexture(void* texture);

    // Bytes one uploaded image of params needs, 0 when the format is refused or unknown.
    uint64_t GetTextureDataSize(const TextureParams& params);
}

#endif
