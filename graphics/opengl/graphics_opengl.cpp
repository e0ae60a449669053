// The OpenGL adapter: its registration and function table, the one context, the window with
// everything probed when it opens (device lines, extensions, formats, limits, the upload worker and
// its check), the frame operations and GL-call verification.
// The GL headers with their prototypes come first, before anything else includes them.
#include "graphics/opengl/graphics_opengl_private.h"

#include <assert.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

#include <GL/glu.h>

#include "glfw/glfw.h"
#include "graphics/opengl/async/job_queue.h"
#include "zvlib/profile.h"
#include "zvsdk/zvlib/time.h"

namespace zvGraphics
{
    // Set by OpenGLNewContext and cleared by OpenGLDeleteContext. The window callbacks below
    // depend on it, because the window layer gives them no argument that leads to the context.
    Context*                g_Context = 0;
    // Looked up when the first window opens and kept for later ones. It stays null if neither the
    // extension nor the core name can be resolved.
    InvalidateFramebufferFn g_InvalidateFramebuffer = 0;

    static GraphicsAdapter g_opengl_adapter;
    // A frame was swapped since the window opened.
    static bool            g_FramePresented = false;
    // A CPU rasteriser draws a frame on its own threads once it is flushed, and swapping the buffers
    // waits until they are done. With g_PresentAtNextFrame, Flip only flushes the frame and the swap
    // comes at the next BeginFrame (or Flip, or CloseWindow): the rasteriser then draws the frame while
    // the next frame's scripts and updates run on the CPU, instead of one after the other.
    static bool            g_PresentAtNextFrame = false;
    // True between the flush in OpenGLFlip and the swap that presents that frame. At most one
    // frame is pending, since Flip presents an earlier one before it sets the flag again.
    static bool            g_SwapPending = false;

    // Mesa's software rasterisers; their renderer strings start with these names.
    static bool IsCpuRasteriser(const char* renderer)
    {
        // Only the start of the renderer string is compared, because the driver appends details to
        // the name. For "llvmpipe" the first 8 characters decide. A null string matches nothing.
        static const char* const names[] = { "llvmpipe", "softpipe" };
        for (const char* name : names)
            if (renderer && strncmp(renderer, name, strlen(name)) == 0)
                return true;
        return false;
    }

    // Presents the flushed frame if there is one and does nothing otherwise, so BeginFrame and
    // Flip can both call it in the same frame without a double swap.
    static void SwapPendingFrame()
    {
        if (!g_SwapPending)
            return;
        g_SwapPending = false;
        glfwSwapBuffers();
    }

    // A GL error ends the process here, except when the window has been destroyed from outside. In
    // that case the function returns, so callers must be able to carry on after a failed call
    // until the close request arrives.
    void CheckGLError(const char* function, int line, GLenum error)
    {
        // Another client may destroy the window between two event polls; the driver then fails calls on
        // its drawable (llvmpipe: out of memory) until the close request that follows is handled.
        if (glfwIsWindowGone())
        {
            // The exchange lets exactly one caller log the warning, even if the main thread and
            // the worker fail at the same moment. The flag is never reset, so the warning appears
            // once per process.
            static std::atomic<bool> s_Told(false);
            if (!s_Told.exchange(true))
                ZV_LOG_WARNING("%s(%d): gl error %d after another client destroyed the window; closing", function,
                               line, (int)error);
            return;
        }
        ZV_LOG_ERROR("%s(%d): gl error %d: %s\n", function, line, (int)error, (const char*)gluErrorString(error));
        abort();
    }

    // Drains the error state of the context current on the calling thread. GL can hold several
    // error flags and glGetError returns and clears one per call, so a single call might leave one
    // behind for the next check, which would abort.
    void ClearGLError()
    {
        while (glGetError() != GL_NO_ERROR)
        {
        }
    }

    static bool OpenGLIsSupported()
    {
        return glfwInit() == 1;
    }

    static GraphicsAdapterFunctionTable OpenGLRegisterFunctionTable()
    {
        // Zeroing first leaves the optional slots null, because their macro expands to nothing.
        // Whoever reads the table can tell by the null that this adapter does not provide them.
        GraphicsAdapterFunctionTable table;
        memset(&table, 0, sizeof(table));
#define ZV_OPENGL_FILL_FWD(slot, suffix) table.m_##slot = OpenGL##suffix;
#define ZV_OPENGL_FILL_CUSTOM(slot, suffix) table.m_##slot = OpenGL##suffix;
#define ZV_OPENGL_FILL_OPTIONAL(slot, suffix)
// Pastes the kind of a slot onto the macro name to choose how it is filled. An entry of kind FWD
// with slot Clear and suffix Clear becomes table.m_Clear = OpenGLClear. A new slot that is not
// optional therefore needs a matching OpenGL function, or this file does not compile.
#define ZV_OPENGL_FILL(kind, ret, slot, front, suffix, params, args) ZV_OPENGL_FILL_##kind(slot, suffix)
        ZV_GRAPHICS_SLOTS(ZV_OPENGL_FILL)
#undef ZV_OPENGL_FILL
#undef ZV_OPENGL_FILL_OPTIONAL
#undef ZV_OPENGL_FILL_CUSTOM
#undef ZV_OPENGL_FILL_FWD
        return table;
    }

    bool OpenGLInitialize()
    {
        return glfwInit() == 1;
    }

    void OpenGLFinalize()
    {
        glfwTerminate();
    }

    // Allows one context at a time: a second call returns 0 until OpenGLDeleteContext has run. It
    // creates no window and makes no GL call, so what depends on the driver is filled in by
    // OpenGLOpenWindow.
    HContext OpenGLNewContext(const ContextParams& params)
    {
        if (g_Context)
            return 0;
        if (glfwInit() != 1)
        {
            ZV_LOG_ERROR("Could not initialize glfw.");
            return 0;
        }
        // The zeroed memory is the starting state the other functions rely on: no window opened,
        // no callbacks, and empty format masks to which bits are then added.
        Context* context = (Context*)calloc(1, sizeof(Context));
        context->m_ModificationVersion = 1;
        context->m_VerifyGraphicsCalls = params.m_VerifyGraphicsCalls;
        context->m_RenderDocSupport = params.m_RenderDocSupport;
        context->m_DefaultTextureMinFilter = params.m_DefaultTextureMinFilter;
        context->m_DefaultTextureMagFilter = params.m_DefaultTextureMagFilter;
        // These formats are reported without asking the driver. The mask has one bit per
        // enumerator, so a format's value must stay below 64 for the shift to be valid.
        static const TextureFormat uncompressed[] = { TEXTURE_FORMAT_LUMINANCE, TEXTURE_FORMAT_LUMINANCE_ALPHA,
                                                      TEXTURE_FORMAT_RGB, TEXTURE_FORMAT_RGBA,
                                                      TEXTURE_FORMAT_RGB_16BPP, TEXTURE_FORMAT_RGBA_16BPP };
        for (TextureFormat format : uncompressed)
            context->m_TextureFormatSupport |= 1ull << format;
        context->m_IndexBufferFormatSupport |= 1u << INDEXBUFFER_FORMAT_16;
        g_Context = context;
        context->m_AsyncMutex = zvMutex::New();
        return context;
    }

    // Frees the mutex and the context but does not touch the window or the worker. Call
    // OpenGLCloseWindow first, since the window callbacks assert on g_Context and the close path
    // needs the context.
    void OpenGLDeleteContext(HContext context)
    {
        if (!context)
            return;
        zvMutex::Delete(context->m_AsyncMutex);
        free(context);
        g_Context = 0;
    }

    // Window-layer callbacks: the layer passes no user data, so they reach the context through
    // g_Context.
    static void OnWindowResize(int width, int height)
    {
        // Records the new size before calling the user's callback, so that a callback which asks
        // for the window size already gets the new one. m_Width and m_Height, the requested size,
        // stay as they are.
        assert(g_Context && "g_Context");
        g_Context->m_WindowWidth = (uint32_t)width;
        g_Context->m_WindowHeight = (uint32_t)height;
        if (g_Context->m_WindowResizeCallback)
            g_Context->m_WindowResizeCallback(g_Context->m_WindowResizeCallbackUserData, (uint32_t)width, (uint32_t)height);
    }

    // Returns 1 to let the window close and 0 to keep it open. Without a user callback the window
    // may close.
    static int OnWindowClose()
    {
        assert(g_Context && "g_Context");
        if (g_Context->m_WindowCloseCallback)
            return g_Context->m_WindowCloseCallback(g_Context->m_WindowCloseCallbackUserData) ? 1 : 0;
        return 1;
    }

    static void OnWindowFocus(int focused)
    {
        assert(g_Context && "g_Context");
        if (g_Context->m_WindowFocusCallback)
            g_Context->m_WindowFocusCallback(g_Context->m_WindowFocusCallbackUserData, (uint32_t)focused);
    }

    static void OnWindowIconify(int iconified)
    {
        assert(g_Context && "g_Context");
        if (g_Context->m_WindowIconifyCallback)
            g_Context->m_WindowIconifyCallback(g_Context->m_WindowIconifyCallbackUserData, (uint32_t)iconified);
    }

    // A whole-word search of a space-separated list: a hit counts only when it starts the list or follows
    // a space and ends at a space or the end.
    bool IsExtensionSupported(const char* name, const char* list)
    {
        // Both pointers must be valid; callers test the list for null first. An empty name, or one
        // containing a space, is never supported, because it could not be a single word of the
        // list.
        assert(name && list);
        if (name[0] == 0 || strchr(name, ' '))
            return false;
        size_t length = strlen(name);
        // Goes on after a partial hit. Looking for "GL_ARB_texture_rg" in "GL_ARB_texture_rgtc
        // GL_ARB_texture_rg", the first hit has 't' at hit[17] and is passed over; the second, at
        // offset 20, follows a space and ends the list, so it counts.
        for (const char* hit = strstr(list, name); hit; hit = strstr(hit + 1, name))
        {
            // The comparison with list must come first: it keeps hit[-1] from reading before the
            // start of the string.
            bool starts = hit == list || hit[-1] == ' ';
            bool ends = hit[length] == ' ' || hit[length] == 0;
            if (starts && ends)
                return true;
        }
        return false;
    }

    // Joins the driver's extension names into one string, each followed by a space, in the form
    // IsExtensionSupported searches. A core context offers the names only one by one through
    // glGetStringi. Returns null when there are none; otherwise the caller frees the result.
    static char* MakeExtensionList()
    {
        GLint count = 0;
        glGetIntegerv(GL_NUM_EXTENSIONS, &count);
        if (count <= 0)
            return 0;
        // The first pass measures and the second copies. Names of 3 and 5 characters give 4 + 6 =
        // 10, so 11 bytes are allocated and the terminator lands at index 10, after the last
        // space.
        size_t length = 0;
        for (GLint i = 0; i < count; ++i)
            length += strlen((const char*)glGetStringi(GL_EXTENSIONS, (GLuint)i)) + 1;
        char* list = (char*)malloc(length + 1);
        char* end = list;
        for (GLint i = 0; i < count; ++i)
        {
            const char* name = (const char*)glGetStringi(GL_EXTENSIONS, (GLuint)i);
            size_t n = strlen(name);
            memcpy(end, name, n);
            end[n] = ' ';
            end += n + 1;
        }
        *end = 0;
        return list;
    }

    // A log line holds at most a few thousand characters and the list is longer on desktop drivers:
    // it is logged in as many "Extensions:" lines as it needs, each cut after a whole name.
    static void LogExtensions(const char* extensions)
    {
        const size_t MAX_CHUNK = 3000;
        const char* start = extensions;
        while (*start)
        {
            size_t length = strlen(start);
            if (length > MAX_CHUNK)
            {
                // Steps back from index 3000 to the nearest space, then adds one so that the space
                // goes with this line and the next one starts on a name. With the space at index
                // 2990, 2991 characters are logged and start moves on by the same number.
                length = MAX_CHUNK;
                while (length > 0 && start[length] != ' ')
                    --length;
                length += 1;
            }
            ZV_LOG_INFO("Extensions: %.*s\n", (int)length, start);
            start += length;
        }
    }

    // Prefers the discard extension under its vendor names and falls back to the core function.
    // Both take a target, a count and a list of attachments, so one pointer type serves for
    // either.
    static void LookUpInvalidateFramebuffer(const char* extensions)
    {
        if (g_InvalidateFramebuffer)
            return;
        static const char* const prefixes[] = { "GL_ARB_", "GL_EXT_", "GL_OES_" };
        // Paired with the prefixes by index, so the two arrays must keep the same order: at index
        // 1, "GL_EXT_discard_framebuffer" in the list leads to "glDiscardFramebufferEXT".
        static const char* const suffixes[] = { "ARB", "EXT", "OES" };
        char name[256];
        for (uint32_t i = 0; i < 3 && !g_InvalidateFramebuffer; ++i)
        {
            snprintf(name, sizeof(name), "%sdiscard_framebuffer", prefixes[i]);
            if (extensions && IsExtensionSupported(name, extensions))
            {
                snprintf(name, sizeof(name), "glDiscardFramebuffer%s", suffixes[i]);
                g_InvalidateFramebuffer = (InvalidateFramebufferFn)glfwGetProcAddress(name);
            }
        }
        if (!g_InvalidateFramebuffer)
            g_InvalidateFramebuffer = (InvalidateFramebufferFn)glfwGetProcAddress("glInvalidateFramebuffer");
    }

    // One row of the table: if at least one of the names is listed, all four formats are
    // supported. Unused name slots are null and are skipped by the probe.
    struct FormatExtensions
    {
        const char*   m_Names[4];
        // The probe reads all four slots, so rows with fewer formats repeat one. A slot left out
        // would be zero and would set the bit of whichever format has the value 0.
        TextureFormat m_Formats[4];
    };

    static const FormatExtensions FORMAT_EXTENSIONS[] = {
        { { "GL_IMG_texture_compression_pvrtc", "WEBGL_compressed_texture_pvrtc" },
          { TEXTURE_FORMAT_RGB_PVRTC_2BPPV1, TEXTURE_FORMAT_RGB_PVRTC_4BPPV1, TEXTURE_FORMAT_RGBA_PVRTC_2BPPV1,
            TEXTURE_FORMAT_RGBA_PVRTC_4BPPV1 } },
        { { "GL_OES_compressed_ETC1_RGB8_texture", "WEBGL_compressed_texture_etc", "WEBGL_compressed_texture_etc1" },
          { TEXTURE_FORMAT_RGB_ETC1, TEXTURE_FORMAT_RGB_ETC1, TEXTURE_FORMAT_RGB_ETC1, TEXTURE_FORMAT_RGB_ETC1 } },
        { { "GL_EXT_texture_compression_s3tc", "WEBGL_compressed_texture_s3tc" },
          { TEXTURE_FORMAT_RGB_BC1, TEXTURE_FORMAT_RGBA_BC3, TEXTURE_FORMAT_RGBA_BC3, TEXTURE_FORMAT_RGBA_BC3 } },
        { { "GL_ARB_texture_compression_rgtc", "GL_EXT_texture_compression_rgtc", "EXT_texture_compression_rgtc" },
          { TEXTURE_FORMAT_R_BC4, TEXTURE_FORMAT_RG_BC5, TEXTURE_FORMAT_RG_BC5, TEXTURE_FORMAT_RG_BC5 } },
        { { "GL_ARB_texture_compression_bptc" },
          { TEXTURE_FORMAT_RGBA_BC7, TEXTURE_FORMAT_RGBA_BC7, TEXTURE_FORMAT_RGBA_BC7, TEXTURE_FORMAT_RGBA_BC7 } },
        { { "GL_ARB_ES3_compatibility" },
          { TEXTURE_FORMAT_RGBA_ETC2, TEXTURE_FORMAT_RGBA_ETC2, TEXTURE_FORMAT_RGBA_ETC2, TEXTURE_FORMAT_RGBA_ETC2 } },
        { { "GL_KHR_texture_compression_astc_ldr", "GL_OES_texture_compression_astc", "OES_texture_compression_astc",
            "WEBGL_compressed_texture_astc" },
          { TEXTURE_FORMAT_RGBA_ASTC_4x4, TEXTURE_FORMAT_RGBA_ASTC_4x4, TEXTURE_FORMAT_RGBA_ASTC_4x4,
            TEXTURE_FORMAT_RGBA_ASTC_4x4 } },
    };

    // Collects formats from two sources, the extension names and the driver's own list of
    // compressed formats. Bits are only ever added, so a format found by both, such as ETC2 RGBA,
    // does no harm. Without an extension list the second source still runs.
    static void ProbeTextureFormats(Context* context, const char* extensions)
    {
        if (extensions)
        {
            for (const FormatExtensions& entry : FORMAT_EXTENSIONS)
            {
                bool listed = false;
                for (const char* name : entry.m_Names)
                    listed = listed || (name && IsExtensionSupported(name, extensions));
                if (listed)
                {
                    for (TextureFormat format : entry.m_Formats)
                        context->m_TextureFormatSupport |= 1ull << format;
                }
            }
            // Float textures: three- and four-channel ones with float textures, one- and two-channel
            // ones with red-green textures as well.
            static const TextureFormat FLOAT_RGBA[] = { TEXTURE_FORMAT_RGB16F, TEXTURE_FORMAT_RGB32F,
                                                        TEXTURE_FORMAT_RGBA16F, TEXTURE_FORMAT_RGBA32F };
            static const TextureFormat FLOAT_RG[] = { TEXTURE_FORMAT_R16F, TEXTURE_FORMAT_RG16F, TEXTURE_FORMAT_R32F,
                                                      TEXTURE_FORMAT_RG32F };
            if (IsExtensionSupported("GL_ARB_texture_float", extensions))
            {
                for (TextureFormat format : FLOAT_RGBA)
                    context->m_TextureFormatSupport |= 1ull << format;
                if (IsExtensionSupported("GL_ARB_texture_rg", extensions))
                {
                    for (TextureFormat format : FLOAT_RG)
                        context->m_TextureFormatSupport |= 1ull << format;
                }
            }
        }
        GLint count = 0;
        glGetIntegerv(GL_NUM_COMPRESSED_TEXTURE_FORMATS, &count);
        if (count > 0)
        {
            // The driver writes as many values as it reported, so the array must have exactly that
            // count. Formats with no case in the switch are ignored.
            GLint* formats = (GLint*)malloc(sizeof(GLint) * (size_t)count);
            glGetIntegerv(GL_COMPRESSED_TEXTURE_FORMATS, formats);
            for (GLint i = 0; i < count; ++i)
            {
                switch (formats[i])
                {
                    case GL_COMPRESSED_R11_EAC:            context->m_TextureFormatSupport |= 1ull << TEXTURE_FORMAT_R_ETC2; break;
                    case GL_COMPRESSED_RG11_EAC:           context->m_TextureFormatSupport |= 1ull << TEXTURE_FORMAT_RG_ETC2; break;
                    case GL_COMPRESSED_RGBA8_ETC2_EAC:     context->m_TextureFormatSupport |= 1ull << TEXTURE_FORMAT_RGBA_ETC2; break;
                    case GL_COMPRESSED_RGBA_ASTC_4x4_KHR:  context->m_TextureFormatSupport |= 1ull << TEXTURE_FORMAT_RGBA_ASTC_4x4; break;
                    default: break;
                }
            }
            free(formats);
        }
    }

    // The process's first shader compile pays for the driver's one-time set-up of its shader compiler
    // (milliseconds under Mesa, and shared by every context of the process). A throw-away compile on the
    // worker's context pays it while the main thread goes on with start-up; it logs nothing, and when it
    // fails the first real compile pays as it would have.
    static void WarmUpShaderCompiler(void*)
    {
        // GLSL 1.40 is the shader version that goes with the OpenGL 3.1 context requested in
        // OpenGLOpenWindow. The compile status is not read, as only the work of compiling matters.
        static const GLchar* source = "#version 140\nvoid main() { gl_Position = vec4(0.0); }\n";
        GLuint shader = glCreateShader(GL_VERTEX_SHADER);
        if (shader)
        {
            glShaderSource(shader, 1, &source, 0);
            glCompileShader(shader);
            glDeleteShader(shader);
        }
        // The worker's later jobs check for errors of their own calls.
        ClearGLError();
    }

    // Uploads four known pixels through the worker and reads them back on the main thread: the worker
    // is kept only when its context really shares objects with the main one.
    static bool ValidateAsyncJobProcessing(HContext context)
    {
        // Each of the four pixels has its 0xFF in a different channel, so swapped channels,
        // swapped rows or missing data all show up in the comparison.
        static const uint8_t uploaded[16] = { 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0xFF, 0x00,
                                              0x00, 0xFF, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00 };
        TextureCreationParams creation_params;
        creation_params.m_Width = creation_params.m_Height = 2;
        creation_params.m_OriginalWidth = creation_params.m_OriginalHeight = 2;
        HTexture texture = NewTexture(context, creation_params);
        TextureParams params;
        params.m_Format = TEXTURE_FORMAT_RGBA;
        params.m_MinFilter = TEXTURE_FILTER_NEAREST;
        params.m_MagFilter = TEXTURE_FILTER_NEAREST;
        params.m_Data = uploaded;
        params.m_DataSize = sizeof(uploaded);
        params.m_Width = params.m_Height = 2;
        SetTextureAsync(texture, params);
        // Blocks the main thread until the upload is no longer pending. Reading earlier could
        // compare a texture the worker has not filled yet.
        while (GetTextureStatusFlags(texture) & TEXTURE_STATUS_DATA_PENDING)
            zvTime::Sleep(100);

        uint8_t read_back[16];
        // Zeros cannot equal the uploaded pattern, so an incomplete frame buffer, which skips the
        // read, ends as a failed check without a separate return path.
        memset(read_back, 0, sizeof(read_back));
        glBindTexture(GL_TEXTURE_2D, texture->m_Texture);
        ZV_CHECK_GL_ERROR;
        GLuint fbo = 0;
        glGenFramebuffers(1, &fbo);
        ZV_CHECK_GL_ERROR;
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        ZV_CHECK_GL_ERROR;
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture->m_Texture, 0);
        ZV_CHECK_GL_ERROR;
        GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
        if (status == GL_FRAMEBUFFER_COMPLETE)
        {
            GLint viewport[4];
            glGetIntegerv(GL_VIEWPORT, viewport);
            glViewport(0, 0, 2, 2);
            glReadPixels(0, 0, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, read_back);
            glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
            ZV_CHECK_GL_ERROR;
        }
        else
        {
            ZV_LOG_DEBUG("ValidateAsyncJobProcessing glCheckFramebufferStatus failed (%d)", (int)status);
        }
        glBindTexture(GL_TEXTURE_2D, 0);
        // Goes back to the frame buffer the window layer names as default, which need not be 0.
        // The temporary one is unbound before it is deleted, and the texture goes last because it
        // was attached to it.
        glBindFramebuffer(GL_FRAMEBUFFER, (GLuint)glfwGetDefaultFramebuffer());
        glDeleteFramebuffers(1, &fbo);
        ZV_CHECK_GL_ERROR;
        DeleteTexture(texture);
        if (memcmp(read_back, uploaded, sizeof(uploaded)) != 0)
        {
            ZV_LOG_DEBUG("ValidateAsyncJobProcessing cpu<->gpu data check failed. Unable to verify async texture access integrity.");
            return false;
        }
        return true;
    }

    // The window and its GL context, and the context's record of them.
    static void DestroyWindow(HContext context)
    {
        // Mesa's software driver frees a window's back buffer only once it has been presented; a process
        // that is ending leaves that, the contexts and the window to the OS and the X server.
        bool ending = IsProcessEnding();
        // Both flags are needed: Flip sets g_FramePresented even when it has only flushed, so a
        // frame that is still waiting shows up in g_SwapPending alone.
        if (!ending && (!g_FramePresented || g_SwapPending))
            glfwSwapBuffers();
        g_SwapPending = false;
        // Told before the close, so that the window layer knows while closing whether the process
        // is ending.
        glfwSetProcessEnding(ending);
        glfwCloseWindow();
        context->m_WindowResizeCallback = 0;
        context->m_Width = 0;
        context->m_Height = 0;
        context->m_WindowWidth = 0;
        context->m_WindowHeight = 0;
        context->m_WindowOpened = 0;
    }

    // The order of the steps matters: hints, window, callbacks, probing, size check, worker, and
    // last the vertex array. Every GL query needs the context that glfwOpenWindow creates, and the
    // worker starts only once the size check can no longer fail. If the window cannot be opened,
    // the context is left unchanged.
    WindowResult OpenGLOpenWindow(HContext context, WindowParams* params)
    {
        assert(context && "context");
        assert(params && "params");
        if (context->m_WindowOpened)
            return WINDOW_RESULT_ALREADY_OPENED;

        // Hints apply to the next window opened, so they all have to be set before glfwOpenWindow.
        if (params->m_HighDPI)
            glfwOpenWindowHint(GLFW_WINDOW_HIGH_DPI, 1);
        glfwOpenWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);
        glfwOpenWindowHint(GLFW_FSAA_SAMPLES, (int)params->m_Samples);
        params->m_PrintDeviceInfo = true;
        glfwOpenWindowHint(GLFW_OPENGL_VERSION_MAJOR, 3);
        glfwOpenWindowHint(GLFW_OPENGL_VERSION_MINOR, 1);
        glfwOpenWindowHint(GLFW_OPENGL_FORWARD_COMPAT, 1);
        int mode = params->m_Fullscreen ? GLFW_FULLSCREEN : GLFW_WINDOW;
        // Asks for 8 bits in each colour channel, 32 bits of depth and 8 of stencil.
        if (!glfwOpenWindow((int)params->m_Width, (int)params->m_Height, 8, 8, 8, 8, 32, 8, mode))
            return WINDOW_RESULT_WINDOW_OPEN_ERROR;

        glfwSetWindowTitle(params->m_Title);
        glfwSetWindowSizeCallback(OnWindowResize);
        glfwSetWindowCloseCallback(OnWindowClose);
        glfwSetWindowFocusCallback(OnWindowFocus);
        glfwSetWindowIconifyCallback(OnWindowIconify);
        glfwSwapInterval(1);
        ZV_CHECK_GL_ERROR;

        context->m_WindowResizeCallback = params->m_ResizeCallback;
        context->m_WindowResizeCallbackUserData = params->m_ResizeCallbackUserData;
        context->m_WindowCloseCallback = params->m_CloseCallback;
        context->m_WindowCloseCallbackUserData = params->m_CloseCallbackUserData;
        context->m_WindowFocusCallback = params->m_FocusCallback;
        context->m_WindowFocusCallbackUserData = params->m_FocusCallbackUserData;
        context->m_WindowIconifyCallback = params->m_IconifyCallback;
        context->m_WindowIconifyCallbackUserData = params->m_IconifyCallbackUserData;
        context->m_WindowOpened = 1;
        g_FramePresented = false;
        g_SwapPending = false;
        // Both conditions must hold: the caller asked for it and the renderer is a CPU rasteriser.
        // On other renderers Flip swaps at once. The renderer string can be read only now that a
        // context is current.
        g_PresentAtNextFrame =
            params->m_PresentAtNextFrame && IsCpuRasteriser((const char*)glGetString(GL_RENDERER));
        // m_Width and m_Height keep the size that was asked for, while m_WindowWidth and
        // m_WindowHeight hold what the window layer reports. The two can differ, for example on a
        // high-DPI display.
        context->m_Width = params->m_Width;
        context->m_Height = params->m_Height;
        int window_width = 0, window_height = 0;
        glfwGetWindowSize(&window_width, &window_height);
        context->m_WindowWidth = (uint32_t)window_width;
        context->m_WindowHeight = (uint32_t)window_height;
        context->m_Dpi = 0;
        // This flag turns on the queries for the element limits further down.
        context->m_IsGles3Version = 1;
        context->m_IsShaderLanguageGles = 0;

        if (params->m_PrintDeviceInfo)
        {
            ZV_LOG_INFO("Device: OpenGL");
            ZV_LOG_INFO("Renderer: %s\n", (const char*)glGetString(GL_RENDERER));
            ZV_LOG_INFO("Version: %s\n", (const char*)glGetString(GL_VERSION));
            ZV_LOG_INFO("Vendor: %s\n", (const char*)glGetString(GL_VENDOR));
        }
        char* extensions = MakeExtensionList();
        if (extensions && params->m_PrintDeviceInfo)
            LogExtensions(extensions);

        LookUpInvalidateFramebuffer(extensions);
        ProbeTextureFormats(context, extensions);
        if (extensions && (IsExtensionSupported("GL_OES_packed_depth_stencil", extensions) ||
                           IsExtensionSupported("GL_EXT_packed_depth_stencil", extensions)))
            context->m_PackedDepthStencil = 1;

        GLint depth_bits = 0;
        glGetIntegerv(GL_DEPTH_BITS, &depth_bits);
        // A core context has no GL_DEPTH_BITS: the window layer knows the default frame buffer's depth.
        if (depth_bits == 0)
        {
            // The rejected query leaves an error behind. It has to be removed here, or the next
            // ZV_CHECK_GL_ERROR would blame its own call and abort.
            ClearGLError();
            depth_bits = glfwGetWindowParam(GLFW_DEPTH_BITS);
        }
        context->m_DepthBufferBits = (uint32_t)depth_bits;

        // Starts at -1 so that a query the driver rejects can be told from an answer; the limit
        // then falls back to 1024.
        GLint max_texture_size = -1;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_texture_size);
        ZV_CLEAR_GL_ERROR;
        context->m_MaxTextureSize = max_texture_size > 0 ? (uint32_t)max_texture_size : 1024;
        // A back buffer beyond the GPU's largest side fails in the first draws or uploads, far from the
        // setting that asked for it.
        uint32_t widest = params->m_Width > context->m_WindowWidth ? params->m_Width : context->m_WindowWidth;
        uint32_t tallest = params->m_Height > context->m_WindowHeight ? params->m_Height : context->m_WindowHeight;
        if (widest > context->m_MaxTextureSize || tallest > context->m_MaxTextureSize)
        {
            ZV_LOG_ERROR("The window size %ux%u exceeds the largest size the GPU supports, %u (display.width and "
                         "display.height).",
                         widest, tallest, context->m_MaxTextureSize);
            // This early return has to release by hand what was made so far: the extension list
            // and the window. The worker has not started yet, so there is no queue to shut down.
            free(extensions);
            DestroyWindow(context);
            context->m_MaxTextureSize = 0;
            return WINDOW_RESULT_WINDOW_OPEN_ERROR;
        }
        // 65536 is the lower bound for both limits. A driver that reports 4096, or rejects the
        // query, leaves it in place; one that reports 1048576 raises it.
        context->m_MaxElementVertices = 65536;
        context->m_MaxElementIndices = 65536;
        if (context->m_IsGles3Version)
        {
            GLint value = 0;
            glGetIntegerv(GL_MAX_ELEMENTS_VERTICES, &value);
            ZV_CLEAR_GL_ERROR;
            if (value > 65536)
                context->m_MaxElementVertices = (uint32_t)value;
            value = 0;
            glGetIntegerv(GL_MAX_ELEMENTS_INDICES, &value);
            ZV_CLEAR_GL_ERROR;
            if (value > 65536)
                context->m_MaxElementIndices = (uint32_t)value;
        }
        context->m_IndexBufferFormatSupport |= 1u << INDEXBUFFER_FORMAT_32;

        JobQueueInitialize();
        // The check runs only with a real worker, since without one the upload would run on this
        // thread and prove nothing about sharing.
        if (JobQueueIsAsync() && !ValidateAsyncJobProcessing(context))
        {
            ZV_LOG_DEBUG("AsyncInitialize: Failed to verify async job processing. Fallback to single thread processing.");
            // From here on, pushed jobs run at once on the pushing thread, so later uploads still
            // work without the worker. ResetAsyncUploads follows once no worker can be running a
            // job.
            JobQueueFinalize();
            ResetAsyncUploads();
        }
        // Asks again because the worker may just have been shut down. Without one, the warm-up
        // would run on the main thread and delay start-up instead of hiding the cost.
        if (JobQueueIsAsync())
        {
            JobDesc warm_up;
            warm_up.m_Context = 0;
            warm_up.m_Func = WarmUpShaderCompiler;
            warm_up.m_FuncComplete = 0;
            JobQueuePush(warm_up);
        }

        free(extensions);
        // One vertex array object holds all attribute state for the life of the window.
        GLuint vao = 0;
        glGenVertexArrays(1, &vao);
        // A core context rejects vertex attribute set-up while no vertex array object is bound.
        // These objects are not shared between contexts, so this one belongs to the main context
        // and has to be bound there.
        glBindVertexArray(vao);
        ZV_CHECK_GL_ERROR;
        return WINDOW_RESULT_OK;
    }

    // Does nothing when no window is open, so a second call is harmless. The texture and upload
    // clean-up must come before DestroyWindow, while there is still a context to delete objects
    // in.
    void OpenGLCloseWindow(HContext context)
    {
        assert(context && "context");
        if (!context->m_WindowOpened)
            return;
        // Queued deletions and uploads finish first: a dropped deletion would leak its texture.
        JobQueueWaitIdle();
        // Has to follow the wait, because finalizing drops whatever is still queued. With the
        // worker gone, the two clean-up calls below have no running job to compete with.
        JobQueueFinalize();
        PostDeleteTextures(true);
        ResetAsyncUploads();
        DestroyWindow(context);
    }

    void OpenGLIconifyWindow(HContext context)
    {
        assert(context && "context");
        if (context->m_WindowOpened)
            glfwIconifyWindow();
    }

    // Passes the enumerator straight on as the window layer's parameter number, so the values of
    // WindowState must match those numbers. Returns 0 without a window.
    uint32_t OpenGLGetWindowState(HContext context, WindowState state)
    {
        assert(context && "context");
        return context->m_WindowOpened ? (uint32_t)glfwGetWindowParam((int)state) : 0;
    }

    uint32_t OpenGLGetWindowRefreshRate(HContext context)
    {
        assert(context && "context");
        return context->m_WindowOpened ? (uint32_t)glfwGetWindowRefreshRate() : 0;
    }

    uint32_t OpenGLGetDisplayDpi(HContext context)
    {
        assert(context && "context");
        return context->m_Dpi;
    }

    uint32_t OpenGLGetWidth(HContext context)
    {
        assert(context && "context");
        return context->m_Width;
    }

    uint32_t OpenGLGetHeight(HContext context)
    {
        assert(context && "context");
        return context->m_Height;
    }

    uint32_t OpenGLGetWindowWidth(HContext context)
    {
        assert(context && "context");
        return context->m_WindowWidth;
    }

    uint32_t OpenGLGetWindowHeight(HContext context)
    {
        assert(context && "context");
        return context->m_WindowHeight;
    }

    // Changes the requested size as well as the window, then reads back the size the window really
    // got, which may differ. The user's callback is given that actual size. Without a window,
    // nothing is stored.
    void OpenGLSetWindowSize(HContext context, uint32_t width, uint32_t height)
    {
        assert(context && "context");
        if (!context->m_WindowOpened)
            return;
        context->m_Width = width;
        context->m_Height = height;
        glfwSetWindowSize((int)width, (int)height);
        int window_width = 0, window_height = 0;
        glfwGetWindowSize(&window_width, &window_height);
        context->m_WindowWidth = (uint32_t)window_width;
        context->m_WindowHeight = (uint32_t)window_height;
        if (context->m_WindowResizeCallback)
            context->m_WindowResizeCallback(context->m_WindowResizeCallbackUserData, (uint32_t)window_width,
                                            (uint32_t)window_height);
    }

    // Unlike OpenGLSetWindowSize, this leaves m_Width and m_Height alone and does not call the
    // resize callback itself. A size change reaches the context through OnWindowResize.
    void OpenGLResizeWindow(HContext context, uint32_t width, uint32_t height)
    {
        assert(context && "context");
        if (context->m_WindowOpened)
            glfwSetWindowSize((int)width, (int)height);
    }

    void OpenGLGetDefaultTextureFilters(HContext context, TextureFilter& out_min_filter, TextureFilter& out_mag_filter)
    {
        out_min_filter = context->m_DefaultTextureMinFilter;
        out_mag_filter = context->m_DefaultTextureMagFilter;
    }

    // With deferred presentation, the wait for the rasteriser falls here, after the work done
    // between Flip and this call. Otherwise nothing is pending and the call costs one test.
    void OpenGLBeginFrame(HContext context)
    {
        if (g_SwapPending)
        {
            ZV_PROFILE("VSync", "Wait");
            SwapPendingFrame();
        }
    }

    void OpenGLFlip(HContext context)
    {
        ZV_PROFILE("VSync", "Wait");
        // Runs in both modes, so texture deletions that were put off get a chance to finish once
        // per frame. OpenGLCloseWindow passes true instead, for the last round.
        PostDeleteTextures(false);
        if (g_PresentAtNextFrame)
        {
            // The frame before, when no BeginFrame came since, is presented first.
            SwapPendingFrame();
            // Starts the drawing without waiting for it. Without the flush, the commands could sit
            // in the driver's buffer until the swap, and the rasteriser would gain no time.
            glFlush();
            g_SwapPending = true;
        }
        else
        {
            glfwSwapBuffers();
        }
        // Set in the deferred case too, although the swap is still to come; DestroyWindow
        // therefore looks at g_SwapPending as well.
        g_FramePresented = true;
        ZV_CHECK_GL_ERROR;
    }

    void OpenGLSetSwapInterval(HContext context, uint32_t swap_interval)
    {
        glfwSwapInterval((int)swap_interval);
    }

    void OpenGLClear(HContext context, uint32_t flags, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha,
                     float depth, uint32_t stencil)
    {
        assert(context && "context");
        ZV_PROFILE("Graphics", "Clear");
        // Maps bytes to the range 0 to 1: 255 becomes 1.0 and 128 about 0.502. All the clear
        // values are set on every call, and the flags alone decide which buffers use them.
        glClearColor(red / 255.0f, green / 255.0f, blue / 255.0f, alpha / 255.0f);
        ZV_CHECK_GL_ERROR;
        glClearDepth(depth);
        ZV_CHECK_GL_ERROR;
        glClearStencil((GLint)stencil);
        ZV_CHECK_GL_ERROR;
        GLbitfield gl_flags = 0;
        if (flags & BUFFER_TYPE_COLOR_BIT)
            gl_flags |= GL_COLOR_BUFFER_BIT;
        if (flags & BUFFER_TYPE_DEPTH_BIT)
            gl_flags |= GL_DEPTH_BUFFER_BIT;
        if (flags & BUFFER_TYPE_STENCIL_BIT)
            gl_flags |= GL_STENCIL_BUFFER_BIT;
        // glClear obeys the scissor box and the write masks. With depth writes masked off, for
        // example, the depth bit has no effect, so callers must set that state first.
        glClear(gl_flags);
        ZV_CHECK_GL_ERROR;
    }

    void OpenGLSetViewport(HContext context, int32_t x, int32_t y, int32_t width, int32_t height)
    {
        assert(context && "context");
        glViewport(x, y, width, height);
        ZV_CHECK_GL_ERROR;
    }

    // Reads from the lower left corner, so the first row in the buffer is the bottom of the
    // picture. Pixels are 4 bytes in the order blue, green, red, alpha. The area is the requested
    // size, not the window size: 640 by 480 needs 1228800 bytes.
    void OpenGLReadPixels(HContext context, void* buffer, uint32_t buffer_size)
    {
        uint32_t w = GetWidth(context);
        uint32_t h = GetHeight(context);
        assert(buffer_size >= w * h * 4 && "buffer_size >= w * h * 4");
        glReadPixels(0, 0, (GLsizei)w, (GLsizei)h, GL_BGRA, GL_UNSIGNED_BYTE, buffer);
    }

    void OpenGLRunApplicationLoop(void* user_data, WindowStepMethod step_method, WindowIsRunning is_running)
    {
        // The test comes before each step, so no step runs if the application has already stopped.
        // Both functions receive the same user data, and the call returns only when is_running
        // gives false.
        while (is_running(user_data))
            step_method(user_data);
    }
}

// C linkage gives the function a plain name that other code can declare without the C++ namespace.
// The adapter object is static, so the pointer handed over here stays valid for the life of the
// process.
extern "C" void GraphicsAdapterOpenGL()
{
    zvGraphics::RegisterGraphicsAdapter(&zvGraphics::g_opengl_adapter, zvGraphics::OpenGLIsSupported,
                                        zvGraphics::OpenGLRegisterFunctionTable, 1);
}
