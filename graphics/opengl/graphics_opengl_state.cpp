// Render state and draw calls of the OpenGL adapter. No state is shadowed: every call reaches GL.
#include <assert.h>

#include "graphics/opengl/graphics_opengl_private.h"
#include "zvlib/profile.h"

namespace zvGraphics
{
    // STATE_ALPHA_TEST has no capability in a core context (the operations refuse it); the value 1 of
    // STATE_ALPHA_TEST_SUPPORTED is no capability either, so GL reports GL_INVALID_ENUM for it.
    static const GLenum STATES[] = { GL_DEPTH_TEST, GL_SCISSOR_TEST, GL_STENCIL_TEST, 0x0BC0 /* GL_ALPHA_TEST */,
                                     GL_BLEND, GL_CULL_FACE, GL_POLYGON_OFFSET_FILL, 1 };
    // Indexed by BlendFactor, so the entries must stay in that enum's order. The four constant
    // factors at the end read glBlendColor, which GL starts at all zeros.
    static const GLenum BLEND_FACTORS[] = {
        GL_ZERO, GL_ONE, GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR, GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR, GL_SRC_ALPHA,
        GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_SRC_ALPHA_SATURATE, GL_CONSTANT_COLOR,
        GL_ONE_MINUS_CONSTANT_COLOR, GL_CONSTANT_ALPHA, GL_ONE_MINUS_CONSTANT_ALPHA };
    // Serves both OpenGLSetDepthFunc and OpenGLSetStencilFunc. It follows the CompareFunc order,
    // not the numeric order of the GL constants, so adding the value to GL_NEVER would not replace
    // it.
    static const GLenum COMPARE_FUNCS[] = { GL_NEVER, GL_LESS, GL_LEQUAL, GL_GREATER, GL_GEQUAL, GL_EQUAL, GL_NOTEQUAL, GL_ALWAYS };
    // GL_INCR and GL_DECR stop at the ends of the range while the WRAP forms go round: in an 8-bit
    // stencil buffer 255 stays 255 with GL_INCR and becomes 0 with GL_INCR_WRAP.
    static const GLenum STENCIL_OPS[] = { GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_INCR_WRAP, GL_DECR, GL_DECR_WRAP, GL_INVERT };
    static const GLenum FACE_TYPES[] = { GL_FRONT, GL_BACK, GL_FRONT_AND_BACK };
    static const GLenum PRIMITIVES[] = { GL_LINES, GL_TRIANGLES, GL_TRIANGLE_STRIP };

// The comma expression checks the index, then yields the entry. The cast turns a negative value
// into a huge one, so one comparison covers both ends. The table must be a real array for sizeof
// to count its entries, and value must have no side effects, since a build with asserts evaluates
// it twice. With NDEBUG the lookup is unchecked.
#define ZV_MAP(table, value) (assert((uint32_t)(value) < sizeof(table) / sizeof(table[0])), table[value])

    static bool RefuseAlphaTest(State state, bool enable)
    {
        if (state != STATE_ALPHA_TEST)
            return false;
        static bool enable_warned = false;
        static bool disable_warned = false;
        // Enabling and disabling have separate flags, so each direction logs once per process.
        // Later calls are still refused, but silently.
        bool& warned = enable ? enable_warned : disable_warned;
        if (!warned)
        {
            warned = true;
            if (enable)
                ZV_LOG_WARNING("Enabling the render.STATE_ALPHA_TEST state is not supported in this OpenGL version.");
            else
                ZV_LOG_WARNING("Disabling the render.STATE_ALPHA_TEST state is not supported in this OpenGL version.");
        }
        return true;
    }

    void OpenGLEnableState(HContext context, State state)
    {
        assert(context && "context");
        if (RefuseAlphaTest(state, true))
            return;
        glEnable(ZV_MAP(STATES, state));
        ZV_CHECK_GL_ERROR;
    }

    void OpenGLDisableState(HContext context, State state)
    {
        assert(context && "context");
        if (RefuseAlphaTest(state, false))
            return;
        glDisable(ZV_MAP(STATES, state));
        ZV_CHECK_GL_ERROR;
    }

    void OpenGLSetBlendFunc(HContext context, BlendFactor source_factor, BlendFactor destinaton_factor)
    {
        assert(context && "context");
        glBlendFunc(ZV_MAP(BLEND_FACTORS, source_factor), ZV_MAP(BLEND_FACTORS, destinaton_factor));
        ZV_CHECK_GL_ERROR;
    }

    void OpenGLSetColorMask(HContext context, bool red, bool green, bool blue, bool alpha)
    {
        assert(context && "context");
        glColorMask(red, green, blue, alpha);
        ZV_CHECK_GL_ERROR;
    }

    void OpenGLSetDepthMask(HContext context, bool mask)
    {
        assert(context && "context");
        glDepthMask(mask);
        ZV_CHECK_GL_ERROR;
    }

    void OpenGLSetDepthFunc(HContext context, CompareFunc func)
    {
        assert(context && "context");
        glDepthFunc(ZV_MAP(COMPARE_FUNCS, func));
        ZV_CHECK_GL_ERROR;
    }

    void OpenGLSetScissor(HContext context, int32_t x, int32_t y, int32_t width, int32_t height)
    {
        assert(context && "context");
        glScissor(x, y, width, height);
        ZV_CHECK_GL_ERROR;
    }

    void OpenGLSetStencilMask(HContext context, uint32_t mask)
    {
        assert(context && "context");
        glStencilMask(mask);
        ZV_CHECK_GL_ERROR;
    }

    // GL compares (ref & mask) on the left with (stored & mask) on the right. With mask 0x0F, ref
    // 0x12 and stored 0x32 both give 2, so GL_EQUAL passes and GL_LESS fails.
    void OpenGLSetStencilFunc(HContext context, CompareFunc func, uint32_t ref, uint32_t mask)
    {
        assert(context && "context");
        glStencilFunc(ZV_MAP(COMPARE_FUNCS, func), (GLint)ref, mask);
        ZV_CHECK_GL_ERROR;
    }

    void OpenGLSetStencilOp(HContext context, StencilOp sfail, StencilOp dpfail, StencilOp dppass)
    {
        assert(context && "context");
        // GL also takes the dppass operation when the stencil test passes and depth testing is
        // off.
        glStencilOp(ZV_MAP(STENCIL_OPS, sfail), ZV_MAP(STENCIL_OPS, dpfail), ZV_MAP(STENCIL_OPS, dppass));
        ZV_CHECK_GL_ERROR;
    }

    void OpenGLSetCullFace(HContext context, FaceType face_type)
    {
        assert(context && "context");
        glCullFace(ZV_MAP(FACE_TYPES, face_type));
        ZV_CHECK_GL_ERROR;
    }

    // Takes effect only while GL_POLYGON_OFFSET_FILL is enabled, and then for filled triangles,
    // not lines.
    void OpenGLSetPolygonOffset(HContext context, float factor, float units)
    {
        assert(context && "context");
        glPolygonOffset(factor, units);
        ZV_CHECK_GL_ERROR;
    }

    // count is in indices, not bytes. To skip 30 indices of 16 bits each, first must be 60.
    void OpenGLDrawElements(HContext context, PrimitiveType prim_type, uint32_t first, uint32_t count, Type type,
                            HIndexBuffer index_buffer)
    {
        assert(context && "context");
        assert(index_buffer && "index_buffer");
        ZV_PROFILE("Graphics", "DrawElements");
        ZV_COUNTER("DrawCalls", 1);
        // The handle is the GL buffer name itself. The binding is stored in the current vertex
        // array object and stays there after the draw.
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, (GLuint)index_buffer);
        ZV_CHECK_GL_ERROR;
        // first is a byte offset into the index buffer.
        glDrawElements(ZV_MAP(PRIMITIVES, prim_type), (GLsizei)count, GetGLType(type), (const void*)(uintptr_t)first);
        ZV_CHECK_GL_ERROR;
    }

    // Here first is a vertex number, unlike the byte offset that OpenGLDrawElements takes.
    void OpenGLDraw(HContext context, PrimitiveType prim_type, uint32_t first, uint32_t count)
    {
        assert(context && "context");
        ZV_PROFILE("Graphics", "Draw");
        ZV_COUNTER("DrawCalls", 1);
        glDrawArrays(ZV_MAP(PRIMITIVES, prim_type), (GLint)first, (GLsizei)count);
        ZV_CHECK_GL_ERROR;
    }
}
