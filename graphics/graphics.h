// The graphics device: every GPU operation of the engine, as free functions in zvGraphics (the front
// end). The front end holds no GPU logic: each call forwards to one slot of the selected adapter's
// function table (graphics_adapter.h). This build has one adapter, OpenGL 3.1 over the window layer
// (graphics/opengl/), which the engine's start-up hook registers with GraphicsAdapterOpenGL().
//
// Lifecycle, in call order (main thread):
//   GraphicsAdapterOpenGL()            register the adapter (before the first Initialize)
//   Initialize()                       select the adapter once per process, start the window layer
//   NewContext(params)                 the one graphics context
//   OpenWindow(context, &params)       window, GPU limits and formats, device log lines, upload worker
//   per frame: BeginFrame, Clear, state, EnableVertexDeclaration / EnableProgram / EnableTexture,
//              DrawElements or Draw, ..., Flip (which also retries deferred texture deletions)
//              (a window opened with m_PresentAtNextFrame under a CPU rasteriser is presented at the
//              next BeginFrame instead of at Flip)
//   CloseWindow(context)               stops the upload worker, frees deferred textures (after
//                                      SetProcessEnding(true) the window itself is left to the OS)
//   DeleteContext(context); Finalize()
//
// Buffers, shaders and programs are plain GPU names (0 = none); contexts, textures, render targets and
// vertex declarations are adapter records. Textures may be filled asynchronously (SetTextureAsync):
// the upload runs on the "graphicsworker" thread when the window layer offers a shared auxiliary
// context, and GetTextureStatusFlags reports TEXTURE_STATUS_DATA_PENDING until it is done. The front
// end copies the pixels of an asynchronous upload, so the caller may free them as soon as the call
// returns, and DeleteTexture is safe at any time: a texture with uploads in flight is deleted once
// they are done.
//
// With GL-call verification on (ContextParams::m_VerifyGraphicsCalls; on by default in debug builds)
// every GL call is followed by glGetError, and an error is logged and stops the program.
#ifndef GRAPHICS_GRAPHICS_H
#define GRAPHICS_GRAPHICS_H

#include <stdint.h>

#include "graphics/proto/graphics_rsf.h"
#include "zvsdk/zvlib/hash.h"
#include "zvsdk/zvlib/vectormath.h"

namespace zvGraphics
{
    typedef struct Context*           HContext;
    typedef struct Texture*           HTexture;
    typedef struct RenderTarget*      HRenderTarget;
    typedef struct VertexDeclaration* HVertexDeclaration;
    typedef uintptr_t                 HVertexBuffer;
    typedef uintptr_t                 HIndexBuffer;
    typedef uintptr_t                 HVertexProgram;
    typedef uintptr_t                 HFragmentProgram;
    typedef uintptr_t                 HProgram;

    enum WindowResult
    {
        WINDOW_RESULT_OK = 0,
        WINDOW_RESULT_ALREADY_OPENED = 1,
        WINDOW_RESULT_WINDOW_OPEN_ERROR = -2,
        WINDOW_RESULT_UNKNOWN_ERROR = -1000,
    };
    const char* ResultToString(WindowResult result);

    // The window layer's window-parameter codes.
    enum WindowState
    {
        WINDOW_STATE_OPENED = 0x20001,
        WINDOW_STATE_ACTIVE = 0x20002,
        WINDOW_STATE_ICONIFIED = 0x20003,
        WINDOW_STATE_ACCELERATED = 0x20004,
        WINDOW_STATE_RED_BITS = 0x20005,
        WINDOW_STATE_GREEN_BITS = 0x20006,
        WINDOW_STATE_BLUE_BITS = 0x20007,
        WINDOW_STATE_ALPHA_BITS = 0x20008,
        WINDOW_STATE_DEPTH_BITS = 0x20009,
        WINDOW_STATE_STENCIL_BITS = 0x2000A,
        WINDOW_STATE_REFRESH_RATE = 0x2000B,
        WINDOW_STATE_ACCUM_RED_BITS = 0x2000C,
        WINDOW_STATE_ACCUM_GREEN_BITS = 0x2000D,
        WINDOW_STATE_ACCUM_BLUE_BITS = 0x2000E,
        WINDOW_STATE_ACCUM_ALPHA_BITS = 0x2000F,
        WINDOW_STATE_AUX_BUFFERS = 0x20010,
        WINDOW_STATE_STEREO = 0x20011,
        WINDOW_STATE_WINDOW_NO_RESIZE = 0x20012,
        WINDOW_STATE_FSAA_SAMPLES = 0x20013,
    };

    enum BufferType
    {
        BUFFER_TYPE_COLOR_BIT = 1,
        BUFFER_TYPE_DEPTH_BIT = 2,
        BUFFER_TYPE_STENCIL_BIT = 4,
    };
    static const uint32_t MAX_BUFFER_TYPE_COUNT = 3;

    enum RenderTargetAttachment
    {
        ATTACHMENT_COLOR = 0,
        ATTACHMENT_DEPTH = 1,
        ATTACHMENT_STENCIL = 2,
        MAX_ATTACHMENT_COUNT = 3,
    };

    enum BufferUsage
    {
        BUFFER_USAGE_STREAM_DRAW = 0,
        BUFFER_USAGE_DYNAMIC_DRAW = 1,
        BUFFER_USAGE_STATIC_DRAW = 2,
    };

    enum BufferAccess
    {
        BUFFER_ACCESS_READ_ONLY = 0,
        BUFFER_ACCESS_WRITE_ONLY = 1,
        BUFFER_ACCESS_READ_WRITE = 2,
    };

    enum IndexBufferFormat
    {
        INDEXBUFFER_FORMAT_16 = 0,
        INDEXBUFFER_FORMAT_32 = 1,
    };

    // Data types of attributes, indices and uniforms. Uniform types without a Type read as the
    // all-ones value, hence the fixed underlying type.
    enum Type : uint32_t
    {
        TYPE_BYTE = 0,
        TYPE_UNSIGNED_BYTE = 1,
        TYPE_SHORT = 2,
        TYPE_UNSIGNED_SHORT = 3,
        TYPE_INT = 4,
        TYPE_UNSIGNED_INT = 5,
        TYPE_FLOAT = 6,
        TYPE_FLOAT_VEC4 = 7,
        TYPE_FLOAT_MAT4 = 8,
        TYPE_SAMPLER_2D = 9,
        TYPE_SAMPLER_CUBE = 10,
    };

    enum State
    {
        STATE_DEPTH_TEST = 0,
        STATE_SCISSOR_TEST = 1,
        STATE_STENCIL_TEST = 2,
        STATE_ALPHA_TEST = 3,
        STATE_BLEND = 4,
        STATE_CULL_FACE = 5,
        STATE_POLYGON_OFFSET_FILL = 6,
        STATE_ALPHA_TEST_SUPPORTED = 7,
    };

    enum BlendFactor
    {
        BLEND_FACTOR_ZERO = 0,
        BLEND_FACTOR_ONE = 1,
        BLEND_FACTOR_SRC_COLOR = 2,
        BLEND_FACTOR_ONE_MINUS_SRC_COLOR = 3,
        BLEND_FACTOR_DST_COLOR = 4,
        BLEND_FACTOR_ONE_MINUS_DST_COLOR = 5,
        BLEND_FACTOR_SRC_ALPHA = 6,
        BLEND_FACTOR_ONE_MINUS_SRC_ALPHA = 7,
        BLEND_FACTOR_DST_ALPHA = 8,
        BLEND_FACTOR_ONE_MINUS_DST_ALPHA = 9,
        BLEND_FACTOR_SRC_ALPHA_SATURATE = 10,
        BLEND_FACTOR_CONSTANT_COLOR = 11,
        BLEND_FACTOR_ONE_MINUS_CONSTANT_COLOR = 12,
        BLEND_FACTOR_CONSTANT_ALPHA = 13,
        BLEND_FACTOR_ONE_MINUS_CONSTANT_ALPHA = 14,
    };

    enum CompareFunc
    {
        COMPARE_FUNC_NEVER = 0,
        COMPARE_FUNC_LESS = 1,
        COMPARE_FUNC_LEQUAL = 2,
        COMPARE_FUNC_GREATER = 3,
        COMPARE_FUNC_GEQUAL = 4,
        COMPARE_FUNC_EQUAL = 5,
        COMPARE_FUNC_NOTEQUAL = 6,
        COMPARE_FUNC_ALWAYS = 7,
    };

    enum StencilOp
    {
        STENCIL_OP_KEEP = 0,
        STENCIL_OP_ZERO = 1,
        STENCIL_OP_REPLACE = 2,
        STENCIL_OP_INCR = 3,
        STENCIL_OP_INCR_WRAP = 4,
        STENCIL_OP_DECR = 5,
        STENCIL_OP_DECR_WRAP = 6,
        STENCIL_OP_INVERT = 7,
    };

    enum FaceType
    {
        FACE_TYPE_FRONT = 0,
        FACE_TYPE_BACK = 1,
        FACE_TYPE_FRONT_AND_BACK = 2,
    };

    enum PrimitiveType
    {
        PRIMITIVE_LINES = 0,
        PRIMITIVE_TRIANGLES = 1,
        PRIMITIVE_TRIANGLE_STRIP = 2,
    };

    enum TextureType
    {
        TEXTURE_TYPE_2D = 0,
        TEXTURE_TYPE_CUBE_MAP = 1,
    };

    // A fixed underlying type: a value from a file may lie outside the list and is refused, not undefined.
    enum TextureFormat : int32_t
    {
        TEXTURE_FORMAT_LUMINANCE = 0,
        TEXTURE_FORMAT_LUMINANCE_ALPHA = 1,
        TEXTURE_FORMAT_RGB = 2,
        TEXTURE_FORMAT_RGBA = 3,
        TEXTURE_FORMAT_RGB_16BPP = 4,
        TEXTURE_FORMAT_RGBA_16BPP = 5,
        TEXTURE_FORMAT_DEPTH = 6,
        TEXTURE_FORMAT_STENCIL = 7,
        TEXTURE_FORMAT_RGB_PVRTC_2BPPV1 = 8,
        TEXTURE_FORMAT_RGB_PVRTC_4BPPV1 = 9,
        TEXTURE_FORMAT_RGBA_PVRTC_2BPPV1 = 10,
        TEXTURE_FORMAT_RGBA_PVRTC_4BPPV1 = 11,
        TEXTURE_FORMAT_RGB_ETC1 = 12,
        TEXTURE_FORMAT_R_ETC2 = 13,
        TEXTURE_FORMAT_RG_ETC2 = 14,
        TEXTURE_FORMAT_RGBA_ETC2 = 15,
        TEXTURE_FORMAT_RGBA_ASTC_4x4 = 16,
        TEXTURE_FORMAT_RGB_BC1 = 17,
        TEXTURE_FORMAT_RGBA_BC3 = 18,
        TEXTURE_FORMAT_R_BC4 = 19,
        TEXTURE_FORMAT_RG_BC5 = 20,
        TEXTURE_FORMAT_RGBA_BC7 = 21,
        TEXTURE_FORMAT_RGB16F = 22,
        TEXTURE_FORMAT_RGB32F = 23,
        TEXTURE_FORMAT_RGBA16F = 24,
        TEXTURE_FORMAT_RGBA32F = 25,
        TEXTURE_FORMAT_R16F = 26,
        TEXTURE_FORMAT_RG16F = 27,
        TEXTURE_FORMAT_R32F = 28,
        TEXTURE_FORMAT_RG32F = 29,
        TEXTURE_FORMAT_COUNT = 30,
    };

    enum TextureFilter
    {
        TEXTURE_FILTER_DEFAULT = 0, // callers replace it with GetDefaultTextureFilters first
        TEXTURE_FILTER_NEAREST = 1,
        TEXTURE_FILTER_LINEAR = 2,
        TEXTURE_FILTER_NEAREST_MIPMAP_NEAREST = 3,
        TEXTURE_FILTER_NEAREST_MIPMAP_LINEAR = 4,
        TEXTURE_FILTER_LINEAR_MIPMAP_NEAREST = 5,
        TEXTURE_FILTER_LINEAR_MIPMAP_LINEAR = 6,
    };

    enum TextureWrap
    {
        TEXTURE_WRAP_CLAMP_TO_BORDER = 0,
        TEXTURE_WRAP_CLAMP_TO_EDGE = 1,
        TEXTURE_WRAP_MIRRORED_REPEAT = 2,
        TEXTURE_WRAP_REPEAT = 3,
    };

    enum TextureStatusFlags
    {
        TEXTURE_STATUS_OK = 0,
        TEXTURE_STATUS_DATA_PENDING = 1,
    };

    enum HandleResult
    {
        HANDLE_RESULT_OK = 0,
        HANDLE_RESULT_NOT_AVAILABLE = -1,
        HANDLE_RESULT_ERROR = -2,
    };

    typedef void (*WindowResizeCallback)(void* user_data, uint32_t width, uint32_t height);
    typedef bool (*WindowCloseCallback)(void* user_data); // true lets the window close
    typedef void (*WindowFocusCallback)(void* user_data, uint32_t focus);
    typedef void (*WindowIconifyCallback)(void* user_data, uint32_t iconified);
    typedef void (*WindowStepMethod)(void* user_data);
    typedef int32_t (*WindowIsRunning)(void* user_data);

    struct ContextParams
    {
        ContextParams();
        TextureFilter m_DefaultTextureMinFilter; // LINEAR_MIPMAP_NEAREST
        TextureFilter m_DefaultTextureMagFilter; // LINEAR
        uint32_t      m_GraphicsMemorySize;      // not used by the OpenGL adapter
        uint32_t      m_VerifyGraphicsCalls : 1; // on by default in debug builds only
        uint32_t      m_RenderDocSupport : 1;    // recorded, no effect
        uint32_t      m_UseValidationLayers : 1; // not used by the OpenGL adapter
    };

    struct WindowParams
    {
        WindowParams();
        WindowResizeCallback  m_ResizeCallback;
        void*                 m_ResizeCallbackUserData;
        WindowCloseCallback   m_CloseCallback;
        void*                 m_CloseCallbackUserData;
        WindowFocusCallback   m_FocusCallback;
        void*                 m_FocusCallbackUserData;
        WindowIconifyCallback m_IconifyCallback;
        void*                 m_IconifyCallbackUserData;
        uint32_t              m_Width;   // 640
        uint32_t              m_Height;  // 480
        uint32_t              m_Samples; // 1
        const char*           m_Title;   // "Zarvel App"
        bool                  m_Fullscreen;
        bool                  m_PrintDeviceInfo; // the OpenGL adapter always logs the device and sets it
        bool                  m_HighDPI;
        // Under a CPU rasteriser (Mesa's llvmpipe, softpipe), Flip flushes the frame and the next
        // BeginFrame presents it, so the frame is drawn while the CPU runs the next one; elsewhere, and
        // when false (the default), Flip presents the frame at once.
        bool                  m_PresentAtNextFrame;
    };

    // One attribute of an interleaved vertex.
    struct VertexElement
    {
        const char* m_Name;      // the attribute name in the shaders; must outlive the declaration
        uint32_t    m_Stream;    // not used: all streams live in one buffer
        uint32_t    m_Size;      // components
        Type        m_Type;
        bool        m_Normalize;
    };

    struct TextureCreationParams
    {
        TextureCreationParams();
        TextureType m_Type;
        uint16_t    m_Width;
        uint16_t    m_Height;
        uint16_t    m_OriginalWidth;  // 0: the width and height are the original size
        uint16_t    m_OriginalHeight;
        uint8_t     m_MipMapCount;    // not read by the OpenGL adapter
    };

    struct TextureParams
    {
        TextureParams();
        TextureFormat m_Format;      // RGBA
        TextureFilter m_MinFilter;   // LINEAR_MIPMAP_NEAREST
        TextureFilter m_MagFilter;   // LINEAR
        TextureWrap   m_UWrap;       // CLAMP_TO_EDGE
        TextureWrap   m_VWrap;       // CLAMP_TO_EDGE
        const void*   m_Data;        // one image; cube maps: the six faces +X -X +Y -Y -Z +Z back to back
        uint32_t      m_DataSize;    // bytes of one image (one face)
        uint16_t      m_MipMap;
        uint16_t      m_Width;
        uint16_t      m_Height;
        bool          m_SubUpdate;   // write the rectangle at (m_X, m_Y) of a defined level
        uint32_t      m_X;
        uint32_t      m_Y;
    };

    // Adapter registration and selection.
    struct GraphicsAdapter;
    struct GraphicsAdapterFunctionTable;
    typedef GraphicsAdapterFunctionTable (*GraphicsAdapterRegisterFunctionsCb)();
    typedef bool (*GraphicsAdapterIsSupportedCb)();
    void RegisterGraphicsAdapter(GraphicsAdapter* adapter, GraphicsAdapterIsSupportedCb is_supported_cb,
                                 GraphicsAdapterRegisterFunctionsCb register_functions_cb, int8_t priority);

    bool Initialize();
    void Finalize();
    // Set before the last CloseWindow of a process that exits right after: CloseWindow and Finalize then
    // leave the GPU contexts, the window and the window-system connection to the window system, which
    // frees them with the process, instead of taking them down one by one.
    void SetProcessEnding(bool ending);
    bool IsProcessEnding();

    // Context and window.
    HContext     NewContext(const ContextParams& params);
    void         DeleteContext(HContext context);
    uint32_t     GetWindowRefreshRate(HContext context);
    WindowResult OpenWindow(HContext context, WindowParams* params);
    void         CloseWindow(HContext context);
    void         IconifyWindow(HContext context);
    uint32_t     GetWindowState(HContext context, WindowState state);
    uint32_t     GetDisplayDpi(HContext context);
    uint32_t     GetWidth(HContext context);
    uint32_t     GetHeight(HContext context);
    uint32_t     GetWindowWidth(HContext context);
    uint32_t     GetWindowHeight(HContext context);
    void         SetWindowSize(HContext context, uint32_t width, uint32_t height);
    void         ResizeWindow(HContext context, uint32_t width, uint32_t height);
    void         GetDefaultTextureFilters(HContext context, TextureFilter& out_min_filter, TextureFilter& out_mag_filter);
    void         BeginFrame(HContext context);
    void         Flip(HContext context);
    void         SetSwapInterval(HContext context, uint32_t swap_interval);
    void         Clear(HContext context, uint32_t flags, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha,
                       float depth, uint32_t stencil);
    void         SetViewport(HContext context, int32_t x, int32_t y, int32_t width, int32_t height);
    // The logical back buffer (GetWidth x GetHeight) as BGRA bytes, bottom row first.
    void         ReadPixels(HContext context, void* buffer, uint32_t buffer_size);
    void         RunApplicationLoop(void* user_data, WindowStepMethod step_method, WindowIsRunning is_running);

    // Vertex and index buffers.
    HVertexBuffer NewVertexBuffer(HContext context, uint32_t size, const void* data, BufferUsage buffer_usage);
    void          DeleteVertexBuffer(HVertexBuffer buffer);
    // A size of 0 keeps the buffer's current contents.
    void          SetVertexBufferData(HVertexBuffer buffer, uint32_t size, const void* data, BufferUsage buffer_usage);
    void          SetVertexBufferSubData(HVertexBuffer buffer, uint32_t offset, uint32_t size, const void* data);
    // Not offered by the OpenGL adapter: null and false.
    void*         MapVertexBuffer(HVertexBuffer buffer, BufferAccess access);
    bool          UnmapVertexBuffer(HVertexBuffer buffer);
    uint32_t      GetMaxElementsVertices(HContext context);

    HIndexBuffer NewIndexBuffer(HContext context, uint32_t size, const void* data, BufferUsage buffer_usage);
    void         DeleteIndexBuffer(HIndexBuffer buffer);
    // A size of 0 empties the buffer.
    void         SetIndexBufferData(HIndexBuffer buffer, uint32_t size, const void* data, BufferUsage buffer_usage);
    void         SetIndexBufferSubData(HIndexBuffer buffer, uint32_t offset, uint32_t size, const void* data);
    void*        MapIndexBuffer(HIndexBuffer buffer, BufferAccess access);
    bool         UnmapIndexBuffer(HIndexBuffer buffer);
    bool         IsIndexBufferFormatSupported(HContext context, IndexBufferFormat format);
    uint32_t     GetMaxElementsIndices(HContext context);

    // Vertex declarations: at most 8 streams of one interleaved vertex.
    HVertexDeclaration NewVertexDeclaration(HContext context, VertexElement* element, uint32_t count);
    HVertexDeclaration NewVertexDeclaration(HContext context, VertexElement* element, uint32_t count, uint32_t stride);
    bool               SetStreamOffset(HVertexDeclaration vertex_declaration, uint32_t stream_index, uint16_t offset);
    void               DeleteVertexDeclaration(HVertexDeclaration vertex_declaration);
    // Attribute locations 0, 1, 2 ... in stream order.
    void EnableVertexDeclaration(HContext context, HVertexDeclaration vertex_declaration, HVertexBuffer vertex_buffer);
    // Attribute locations from the program by name; streams the program lacks are skipped.
    void EnableVertexDeclaration(HContext context, HVertexDeclaration vertex_declaration, HVertexBuffer vertex_buffer,
                                 HProgram program);
    void DisableVertexDeclaration(HContext context, HVertexDeclaration vertex_declaration);
    void HashVertexDeclaration(HashState32* state, HVertexDeclaration vertex_declaration);

    // Draws. first is a byte offset into the index buffer for DrawElements, a vertex number for Draw.
    void DrawElements(HContext context, PrimitiveType prim_type, uint32_t first, uint32_t count, Type type,
                      HIndexBuffer index_buffer);
    void Draw(HContext context, PrimitiveType prim_type, uint32_t first, uint32_t count);

    // Shaders and programs. A failed compile or link logs the driver's text and gives 0 (or false for
    // the reloads, which keep the old shader or program working).
    HVertexProgram         NewVertexProgram(HContext context, ShaderDesc::Shader* rsf);
    HFragmentProgram       NewFragmentProgram(HContext context, ShaderDesc::Shader* rsf);
    HProgram               NewProgram(HContext context, HVertexProgram vertex_program, HFragmentProgram fragment_program);
    void                   DeleteProgram(HContext context, HProgram program);
    bool                   ReloadVertexProgram(HVertexProgram prog, ShaderDesc::Shader* rsf);
    bool                   ReloadFragmentProgram(HFragmentProgram prog, ShaderDesc::Shader* rsf);
    void                   DeleteVertexProgram(HVertexProgram prog);
    void                   DeleteFragmentProgram(HFragmentProgram prog);
    ShaderDesc::Language   GetShaderProgramLanguage(HContext context);
    // The first variant of the context's language, null when there is none.
    ShaderDesc::Shader*    GetShaderProgram(HContext context, ShaderDesc* shader_desc);
    void                   EnableProgram(HContext context, HProgram program);
    void                   DisableProgram(HContext context);
    bool                   ReloadProgram(HContext context, HProgram program, HVertexProgram vert_program,
                                         HFragmentProgram frag_program);
    // The name's length as GL reports it; *type is the all-ones value for types without a Type.
    uint32_t               GetUniformName(HProgram prog, uint32_t index, char* buffer, uint32_t buffer_size, Type* type);
    uint32_t               GetUniformCount(HProgram prog);
    int32_t                GetUniformLocation(HProgram prog, const char* name);
    void                   SetConstantV4(HContext context, const zvVectormath::Vector4* data, int base_register);
    void                   SetConstantM4(HContext context, const zvVectormath::Vector4* data, int base_register);
    void                   SetSampler(HContext context, int32_t location, int32_t unit);

    // Render state. No state is cached: each call reaches GL.
    void EnableState(HContext context, State state);
    void DisableState(HContext context, State state);
    void SetBlendFunc(HContext context, BlendFactor source_factor, BlendFactor destinaton_factor);
    void SetColorMask(HContext context, bool red, bool green, bool blue, bool alpha);
    void SetDepthMask(HContext context, bool mask);
    void SetDepthFunc(HContext context, CompareFunc func);
    void SetScissor(HContext context, int32_t x, int32_t y, int32_t width, int32_t height);
    void SetStencilMask(HContext context, uint32_t mask);
    void SetStencilFunc(HContext context, CompareFunc func, uint32_t ref, uint32_t mask);
    void SetStencilOp(HContext context, StencilOp sfail, StencilOp dpfail, StencilOp dppass);
    void SetCullFace(HContext context, FaceType face_type);
    void SetPolygonOffset(HContext context, float factor, float units);

    // Render targets: params and creation_params are indexed by attachment (colour, depth, stencil).
    HRenderTarget NewRenderTarget(HContext context, uint32_t buffer_type_flags,
                                  const TextureCreationParams creation_params[MAX_BUFFER_TYPE_COUNT],
                                  const TextureParams params[MAX_BUFFER_TYPE_COUNT]);
    void          DeleteRenderTarget(HRenderTarget render_target);
    // Null binds the window's frame buffer. transient_buffer_types: attachments whose contents may be
    // dropped when the next SetRenderTarget switches away.
    void          SetRenderTarget(HContext context, HRenderTarget render_target, uint32_t transient_buffer_types);
    HTexture      GetRenderTargetTexture(HRenderTarget render_target, BufferType buffer_type);
    HTexture      GetRenderTargetAttachment(HRenderTarget render_target, RenderTargetAttachment attachment);
    void          GetRenderTargetSize(HRenderTarget render_target, BufferType buffer_type, uint32_t& width, uint32_t& height);
    void          SetRenderTargetSize(HRenderTarget render_target, uint32_t width, uint32_t height);

    // Textures.
    bool         IsTextureFormatSupported(HContext context, TextureFormat format);
    HTexture     NewTexture(HContext context, const TextureCreationParams& params);
    // The handle is dead from this call on; the GL deletion waits for uploads in flight.
    void         DeleteTexture(HTexture texture);
    void         SetTexture(HTexture texture, const TextureParams& params);
    // Copies the pixels and queues the upload of params.m_MipMap; at most one upload per level may be
    // pending (wait for TEXTURE_STATUS_OK before queuing the same level again).
    void         SetTextureAsync(HTexture texture, const TextureParams& params);
    // Acts on the texture bound to the texture's target; does not bind it.
    void         SetTextureParams(HTexture texture, TextureFilter min_filter, TextureFilter mag_filter,
                                  TextureWrap u_wrap, TextureWrap v_wrap);
    uint32_t     GetTextureResourceSize(HTexture texture);
    uint32_t     GetTextureWidth(HTexture texture);
    uint32_t     GetTextureHeight(HTexture texture);
    uint32_t     GetOriginalTextureWidth(HTexture texture);
    uint32_t     GetOriginalTextureHeight(HTexture texture);
    void         EnableTexture(HContext context, uint32_t unit, HTexture texture);
    void         DisableTexture(HContext context, uint32_t unit, HTexture texture);
    uint32_t     GetMaxTextureSize(HContext context);
    uint32_t     GetTextureStatusFlags(HTexture texture);
    HandleResult GetTextureHandle(HTexture texture, void** out_handle);

    // Texture formats (backend-neutral).
    uint32_t      GetTextureFormatBitsPerPixel(TextureFormat format);
    bool          IsTextureFormatCompressed(TextureFormat format);
    // The format a Basis texture of `format`'s family should be transcoded into on this GPU.
    TextureFormat GetSupportedCompressionFormat(HContext context, TextureFormat format);
    uint32_t      PackRGBA(const zvVectormath::Vector4& in_color);
    zvVectormath::Vector4 UnpackRGBA(uint32_t in_color);
    uint32_t      GetBufferTypeIndex(BufferType buffer_type);
    const char*   GetBufferTypeLiteral(BufferType buffer_type);
}

// Registers the OpenGL adapter (priority 1); the engine's start-up hook calls it before Initialize.
extern "C" void GraphicsAdapterOpenGL();

#endif
