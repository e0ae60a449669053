// Render targets of the OpenGL adapter: a frame buffer with a colour texture and depth and stencil
// render buffers (one packed buffer when the GPU offers it), binding with optional invalidation of the
// previous target's transient attachments, and resizing in place.
#include <assert.h>
#include <stdlib.h>

#include "glfw/glfw.h"
#include "graphics/opengl/graphics_opengl_private.h"

namespace zvGraphics
{
    // Creates, binds, resizes and frees off-screen frame buffers. Each record keeps the parameters
    // of its buffers, so a resize can redefine the same texture and render buffers while their GL
    // names and attachments stay. Binding works with state in the context: transient bits given
    // with one target are acted on at the next bind, when that target is left. Creation ends with
    // the default frame buffer bound, so a target has to be set before it is drawn to. Creating
    // and binding both check completeness, and an incomplete frame buffer ends here, in a logged
    // status and an abort.
    void LogFrameBufferError(GLenum status)
    {
        const char* name = 0;
        switch (status)
        {
            case GL_FRAMEBUFFER_UNDEFINED:                     name = "GL_FRAMEBUFFER_UNDEFINED"; break;
            case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT:         name = "GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT"; break;
            case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT: name = "GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT"; break;
            case GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER:        name = "GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER"; break;
            case GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER:        name = "GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER"; break;
            case GL_FRAMEBUFFER_UNSUPPORTED:                   name = "GL_FRAMEBUFFER_UNSUPPORTED"; break;
            case GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE:        name = "GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE"; break;
            case 0x8DA8:                                       name = "GL_FRAMEBUFFER_INCOMPLETE_LAYER_TARGETS_EXT"; break;
            default: break;
        }
        // The status is printed in decimal, so GL_FRAMEBUFFER_UNSUPPORTED, 0x8CDD, appears as
        // 36061. A status without a name is logged by number alone.
        if (name)
            ZV_LOG_ERROR("gl error %d: %s", (int)status, name);
        else
            ZV_LOG_ERROR("gl error %d", (int)status);
        abort();
    }

    static void CheckFrameBufferStatus()
    {
        // Looks at whichever frame buffer is bound now, so it has to run before the target is
        // unbound. It does not depend on m_VerifyGraphicsCalls.
        GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
        if (status != GL_FRAMEBUFFER_COMPLETE)
            LogFrameBufferError(status);
    }

    // Defines the render buffers' storage at the stored size; attaches them unless update_current.
    static void OpenGLSetDepthStencilRenderBuffer(RenderTarget* rt, bool update_current)
    {
        // Depth and stencil share one size, since the attachments belong to the same target: the
        // depth entry's when there is a depth buffer, otherwise the stencil entry's.
        uint32_t index = (rt->m_BufferTypeFlags & BUFFER_TYPE_DEPTH_BIT) ? GetBufferTypeIndex(BUFFER_TYPE_DEPTH_BIT)
                                                                          : GetBufferTypeIndex(BUFFER_TYPE_STENCIL_BIT);
        GLsizei width = rt->m_BufferTextureParams[index].m_Width;
        GLsizei height = rt->m_BufferTextureParams[index].m_Height;
        // OpenGLNewRenderTarget makes either the packed buffer or separate ones, never both, so
        // the two branches do not overlap.
        if (rt->m_DepthStencilBuffer)
        {
            glBindRenderbuffer(GL_RENDERBUFFER, rt->m_DepthStencilBuffer);
            glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
            ZV_CHECK_GL_ERROR;
            // Attaching acts on the bound frame buffer. During a resize that may be a different
            // one, and the attachment made at creation still refers to this render buffer, so only
            // the storage is redefined.
            if (!update_current)
            {
                glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, rt->m_DepthStencilBuffer);
                ZV_CHECK_GL_ERROR;
            }
        }
        else
        {
            if (rt->m_DepthBuffer)
            {
                glBindRenderbuffer(GL_RENDERBUFFER, rt->m_DepthBuffer);
                // 16 bits ask for that exact format; for other depths the driver picks the
                // precision.
                GLenum format = rt->m_DepthBufferBits == 16 ? GL_DEPTH_COMPONENT16 : GL_DEPTH_COMPONENT;
                glRenderbufferStorage(GL_RENDERBUFFER, format, width, height);
                ZV_CHECK_GL_ERROR;
                if (!update_current)
                {
                    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, rt->m_DepthBuffer);
                    ZV_CHECK_GL_ERROR;
                }
                glBindRenderbuffer(GL_RENDERBUFFER, 0);
            }
            if (rt->m_StencilBuffer)
            {
                glBindRenderbuffer(GL_RENDERBUFFER, rt->m_StencilBuffer);
                glRenderbufferStorage(GL_RENDERBUFFER, GL_STENCIL_INDEX8, width, height);
                ZV_CHECK_GL_ERROR;
                if (!update_current)
                {
                    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, rt->m_StencilBuffer);
                    ZV_CHECK_GL_ERROR;
                }
            }
        }
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
    }

    HRenderTarget OpenGLNewRenderTarget(HContext context, uint32_t buffer_type_flags,
                                        const TextureCreationParams creation_params[MAX_BUFFER_TYPE_COUNT],
                                        const TextureParams params[MAX_BUFFER_TYPE_COUNT])
    {
        RenderTarget* rt = (RenderTarget*)calloc(1, sizeof(RenderTarget));
        rt->m_BufferTypeFlags = buffer_type_flags;
        // Copied into the record because a resize gets no context and still has to choose the same
        // depth format.
        rt->m_DepthBufferBits = context->m_DepthBufferBits;
        glGenFramebuffers(1, &rt->m_Id);
        ZV_CHECK_GL_ERROR;
        // Stays bound through the attachments and the completeness check below, which all act on
        // the bound frame buffer.
        glBindFramebuffer(GL_FRAMEBUFFER, rt->m_Id);
        ZV_CHECK_GL_ERROR;
        for (uint32_t i = 0; i < MAX_BUFFER_TYPE_COUNT; ++i)
        {
            rt->m_BufferTextureParams[i] = params[i];
            // The caller's pixel pointer may be invalid by the time a resize passes these
            // parameters to SetTexture, so only the description is kept.
            rt->m_BufferTextureParams[i].m_Data = 0;
            rt->m_BufferTextureParams[i].m_DataSize = 0;
        }
        if (buffer_type_flags & BUFFER_TYPE_COLOR_BIT)
        {
            rt->m_ColorBufferTexture = NewTexture(context, creation_params[0]);
            // Uses the caller's own parameters, pixel data included. The texture gets its storage
            // here, before it is attached; an attachment without an image would make the frame
            // buffer incomplete.
            SetTexture(rt->m_ColorBufferTexture, params[0]);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                                   rt->m_ColorBufferTexture->m_Texture, 0);
            ZV_CHECK_GL_ERROR;
        }
        if (buffer_type_flags & (BUFFER_TYPE_DEPTH_BIT | BUFFER_TYPE_STENCIL_BIT))
        {
            // Depth alone gets a depth buffer. Depth with stencil gets one packed buffer where
            // supported, otherwise two separate ones. The names not generated stay 0, which later
            // code reads as absent.
            if (!(buffer_type_flags & BUFFER_TYPE_STENCIL_BIT))
            {
                glGenRenderbuffers(1, &rt->m_DepthBuffer);
                ZV_CHECK_GL_ERROR;
            }
            else if (context->m_PackedDepthStencil)
            {
                glGenRenderbuffers(1, &rt->m_DepthStencilBuffer);
                ZV_CHECK_GL_ERROR;
            }
            else
            {
                // A depth buffer is made even for a stencil-only target.
                glGenRenderbuffers(1, &rt->m_DepthBuffer);
                ZV_CHECK_GL_ERROR;
                glGenRenderbuffers(1, &rt->m_StencilBuffer);
                ZV_CHECK_GL_ERROR;
            }
            OpenGLSetDepthStencilRenderBuffer(rt, false);
        }
        if (!(buffer_type_flags & BUFFER_TYPE_COLOR_BIT))
        {
            // Without a colour attachment, drawing to and reading from colour are switched off;
            // otherwise some drivers report the frame buffer as incomplete. The setting is stored
            // in the frame buffer object, so once is enough.
            glDrawBuffer(GL_NONE);
            ZV_CHECK_GL_ERROR;
            glReadBuffer(GL_NONE);
            ZV_CHECK_GL_ERROR;
        }
        CheckFrameBufferStatus();
        // The window's frame buffer is asked for by name, as it need not be 0.
        glBindFramebuffer(GL_FRAMEBUFFER, (GLuint)glfwGetDefaultFramebuffer());
        ZV_CHECK_GL_ERROR;
        return rt;
    }

    void OpenGLDeleteRenderTarget(HRenderTarget render_target)
    {
        // Deleting the bound frame buffer binds the default one; the transient bits given with it name
        // attachments the default frame buffer does not have, so they go with it.
        if (g_Context && g_Context->m_CurrentRenderTarget == render_target)
        {
            g_Context->m_CurrentRenderTarget = 0;
            g_Context->m_FrameBufferInvalidateBits = 0;
            g_Context->m_FrameBufferInvalidateAttachments = 0;
        }
        glDeleteFramebuffers(1, &render_target->m_Id);
        // The target owns its colour texture, so a handle taken from OpenGLGetRenderTargetTexture
        // must not be used after this.
        if (render_target->m_ColorBufferTexture)
            DeleteTexture(render_target->m_ColorBufferTexture);
        if (render_target->m_DepthStencilBuffer)
            glDeleteRenderbuffers(1, &render_target->m_DepthStencilBuffer);
        if (render_target->m_DepthBuffer)
            glDeleteRenderbuffers(1, &render_target->m_DepthBuffer);
        if (render_target->m_StencilBuffer)
            glDeleteRenderbuffers(1, &render_target->m_StencilBuffer);
        free(render_target);
    }

    // For example, without packed depth-stencil, setting target A with the depth bit only stores
    // that bit; setting the window's buffer next invalidates GL_DEPTH_ATTACHMENT of A and then
    // binds the window's.
    void OpenGLSetRenderTarget(HContext context, HRenderTarget render_target, uint32_t transient_buffer_types)
    {
        assert(context && "context");
        if (g_InvalidateFramebuffer)
        {
            uint32_t bits = context->m_FrameBufferInvalidateBits;
            if (bits)
            {
                // Clears both bits, so only colour can remain: colour and depth leave a list with
                // the one colour entry, depth alone an empty list with count 0.
                if ((bits & (BUFFER_TYPE_DEPTH_BIT | BUFFER_TYPE_STENCIL_BIT)) && context->m_PackedDepthStencil)
                    bits &= ~(uint32_t)(BUFFER_TYPE_DEPTH_BIT | BUFFER_TYPE_STENCIL_BIT);
                // Describes the target being left, not the new one. GL names the buffers of a
                // frame buffer object by attachment and those of the default frame buffer by
                // GL_COLOR, GL_DEPTH and GL_STENCIL.
                bool attachments = context->m_FrameBufferInvalidateAttachments;
                GLenum list[MAX_BUFFER_TYPE_COUNT];
                GLsizei count = 0;
                if (bits & BUFFER_TYPE_COLOR_BIT)
                    list[count++] = attachments ? GL_COLOR_ATTACHMENT0 : GL_COLOR;
                if (bits & BUFFER_TYPE_DEPTH_BIT)
                    list[count++] = attachments ? GL_DEPTH_ATTACHMENT : GL_DEPTH;
                if (bits & BUFFER_TYPE_STENCIL_BIT)
                    list[count++] = attachments ? GL_STENCIL_ATTACHMENT : GL_STENCIL;
                // Must precede glBindFramebuffer, because it discards the contents of the frame
                // buffer that is still bound.
                g_InvalidateFramebuffer(GL_FRAMEBUFFER, count, list);
            }
            // Overwritten even when the new bits are 0, so the previous target's bits are not
            // applied twice.
            context->m_FrameBufferInvalidateBits = transient_buffer_types;
            context->m_FrameBufferInvalidateAttachments = render_target != 0;
        }
        glBindFramebuffer(GL_FRAMEBUFFER, render_target ? render_target->m_Id : (GLuint)glfwGetDefaultFramebuffer());
        ZV_CHECK_GL_ERROR;
        // Remembered so that OpenGLDeleteRenderTarget can tell when it deletes the bound target.
        context->m_CurrentRenderTarget = render_target;
        CheckFrameBufferStatus();
    }

    HTexture OpenGLGetRenderTargetTexture(HRenderTarget render_target, BufferType buffer_type)
    {
        // Depth and stencil live in render buffers, which cannot be sampled, so they have no
        // texture to return. A target without colour returns 0 as well.
        return buffer_type == BUFFER_TYPE_COLOR_BIT ? render_target->m_ColorBufferTexture : 0;
    }

    void OpenGLGetRenderTargetSize(HRenderTarget render_target, BufferType buffer_type, uint32_t& width, uint32_t& height)
    {
        assert(render_target && "render_target");
        uint32_t i = GetBufferTypeIndex(buffer_type);
        assert(i < MAX_BUFFER_TYPE_COUNT && "i < MAX_BUFFER_TYPE_COUNT");
        // Comes from the stored parameters, not from GL, so it follows OpenGLSetRenderTargetSize.
        width = render_target->m_BufferTextureParams[i].m_Width;
        height = render_target->m_BufferTextureParams[i].m_Height;
    }

    void OpenGLSetRenderTargetSize(HRenderTarget render_target, uint32_t width, uint32_t height)
    {
        assert(render_target && "render_target");
        // Every entry gets the new size, including those of buffers the target lacks, so all
        // buffer types report the same size afterwards. Sizes are kept in 16 bits, up to 65535.
        for (uint32_t i = 0; i < MAX_BUFFER_TYPE_COUNT; ++i)
        {
            render_target->m_BufferTextureParams[i].m_Width = (uint16_t)width;
            render_target->m_BufferTextureParams[i].m_Height = (uint16_t)height;
        }
        // The stored parameters carry no pixels, so this sets a new size without contents; the
        // target has to be drawn again after a resize.
        if (render_target->m_ColorBufferTexture)
            SetTexture(render_target->m_ColorBufferTexture, render_target->m_BufferTextureParams[0]);
        // Passes true because this target need not be bound here; new storage under the same names
        // is enough.
        if (render_target->m_DepthBuffer || render_target->m_StencilBuffer || render_target->m_DepthStencilBuffer)
            OpenGLSetDepthStencilRenderBuffer(render_target, true);
    }
}
