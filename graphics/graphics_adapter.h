// The adapter side of the graphics front end: the registry node an adapter keeps in static storage
// and the 101-slot function table it fills. The table's layout is one list (ZV_GRAPHICS_SLOTS), from
// which the table, the front end's forwarding functions and an adapter's table filler are all made, so
// the three can never disagree on a slot's order or signature.
#ifndef GRAPHICS_GRAPHICS_ADAPTER_H
#define GRAPHICS_GRAPHICS_ADAPTER_H

#include "graphics/graphics.h"

namespace zvGraphics
{
    // X(kind, return type, slot, front-end name, adapter function suffix, parameters, arguments)
    //   kind FWD:     the front end forwards unchanged
    //   kind CUSTOM:  the front end has a body of its own (graphics.cpp)
    //   kind OPTIONAL: an adapter may leave the slot empty; the front end then answers null or false
#define ZV_GRAPHICS_SLOTS(X)                                                                                                  \
    X(FWD, HContext, NewContext, NewContext, NewContext, (const ContextParams& params), (params))                             \
    X(FWD, void, DeleteContext, DeleteContext, DeleteContext, (HContext context), (context))                                  \
    X(CUSTOM, bool, Initialize, Initialize, Initialize, (), ())                                                               \
    X(CUSTOM, void, Finalize, Finalize, Finalize, (), ())                                                                     \
    X(FWD, uint32_t, GetWindowRefreshRate, GetWindowRefreshRate, GetWindowRefreshRate, (HContext context), (context))         \
    X(FWD, WindowResult, OpenWindow, OpenWindow, OpenWindow, (HContext context, WindowParams* params), (context, params))     \
    X(FWD, void, CloseWindow, CloseWindow, CloseWindow, (HContext context), (context))                                        \
    X(FWD, void, IconifyWindow, IconifyWindow, IconifyWindow, (HContext context), (context))                                  \
    X(FWD, uint32_t, GetWindowState, GetWindowState, GetWindowState, (HContext context, WindowState state), (context, state)) \
    X(FWD, uint32_t, GetDisplayDpi, GetDisplayDpi, GetDisplayDpi, (HContext context), (context))                              \
    X(FWD, uint32_t, GetWidth, GetWidth, GetWidth, (HContext context), (context))                                             \
    X(FWD, uint32_t, GetHeight, GetHeight, GetHeight, (HContext context), (context))                                          \
    X(FWD, uint32_t, GetWindowWidth, GetWindowWidth, GetWindowWidth, (HContext context), (context))                           \
    X(FWD, uint32_t, GetWindowHeight, GetWindowHeight, GetWindowHeight, (HContext context), (context))                        \
    X(FWD, void, SetWindowSize, SetWindowSize, SetWindowSize, (HContext context, uint32_t width, uint32_t height),            \
      (context, width, height))                                                                                               \
    X(FWD, void, ResizeWindow, ResizeWindow, ResizeWindow, (HContext context, uint32_t width, uint32_t height),               \
      (context, width, height))                                                                                               \
    X(FWD, void, GetDefaultTextureFilters, GetDefaultTextureFilters, GetDefaultTextureFilters,                                \
      (HContext context, TextureFilter& out_min_filter, TextureFilter& out_mag_filter),                                       \
      (context, out_min_filter, out_mag_filter))                                                                              \
    X(FWD, void, BeginFrame, BeginFrame, BeginFrame, (HContext context), (context))                                           \
    X(FWD, void, Flip, Flip, Flip, (HContext context), (context))                                                             \
    X(FWD, void, SetSwapInterval, SetSwapInterval, SetSwapInterval, (HContext context, uint32_t swap_interval),               \
      (context, swap_interval))                                                                                               \
    X(FWD, void, Clear, Clear, Clear,                                                                                         \
      (HContext context, uint32_t flags, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha, float depth,                \
       uint32_t stencil),                                                                                                     \
      (context, flags, red, green, blue, alpha, depth, stencil))                                                              \
    X(FWD, HVertexBuffer, NewVertexBuffer, NewVertexBuffer, NewVertexBuffer,                                                  \
      (HContext context, uint32_t size, const void* data, BufferUsage buffer_usage), (context, size, data, buffer_usage))     \
    X(FWD, void, DeleteVertexBuffer, DeleteVertexBuffer, DeleteVertexBuffer, (HVertexBuffer buffer), (buffer))                \
    X(FWD, void, SetVertexBufferData, SetVertexBufferData, SetVertexBufferData,                                               \
      (HVertexBuffer buffer, uint32_t size, const void* data, BufferUsage buffer_usage), (buffer, size, data, buffer_usage))  \
    X(FWD, void, SetVertexBufferSubData, SetVertexBufferSubData, SetVertexBufferSubData,                                      \
      (HVertexBuffer buffer, uint32_t offset, uint32_t size, const void* data), (buffer, offset, size, data))                 \
    X(OPTIONAL, void*, MapVertexBuffer, MapVertexBuffer, MapVertexBuffer, (HVertexBuffer buffer, BufferAccess access),        \
      (buffer, access))                                                                                                       \
    X(OPTIONAL, bool, UnmapVertexBuffer, UnmapVertexBuffer, UnmapVertexBuffer, (HVertexBuffer buffer), (buffer))              \
    X(FWD, uint32_t, GetMaxElementsVertices, GetMaxElementsVertices, GetMaxElementsVertices, (HContext context), (context))   \
    X(FWD, HIndexBuffer, NewIndexBuffer, NewIndexBuffer, NewIndexBuffer,                                                      \
      (HContext context, uint32_t size, const void* data, BufferUsage buffer_usage), (context, size, data, buffer_usage))     \
    X(FWD, void, DeleteIndexBuffer, DeleteIndexBuffer, DeleteIndexBuffer, (HIndexBuffer buffer), (buffer))                    \
    X(FWD, void, SetIndexBufferData, SetIndexBufferData, SetIndexBufferData,                                                  \
      (HIndexBuffer buffer, uint32_t size, const void* data, BufferUsage buffer_usage), (buffer, size, data, buffer_usage))   \
    X(FWD, void, SetIndexBufferSubData, SetIndexBufferSubData, SetIndexBufferSubData,                                         \
      (HIndexBuffer buffer, uint32_t offset, uint32_t size, const void* data), (buffer, offset, size, data))                  \
    X(OPTIONAL, void*, MapIndexBuffer, MapIndexBuffer, MapIndexBuffer, (HIndexBuffer buffer, BufferAccess access),            \
      (buffer, access))                                                                                                       \
    X(OPTIONAL, bool, UnmapIndexBuffer, UnmapIndexBuffer, UnmapIndexBuffer, (HIndexBuffer buffer), (buffer))                  \
    X(FWD, bool, IsIndexBufferFormatSupported, IsIndexBufferFormatSupported, IsIndexBufferFormatSupported,                    \
      (HContext context, IndexBufferFormat format), (context, format))                                                        \
    X(FWD, uint32_t, GetMaxElementsIndices, GetMaxElementsIndices, GetMaxElementIndices, (HContext context), (context))       \
    X(FWD, HVertexDeclaration, NewVertexDeclaration, NewVertexDeclaration, NewVertexDeclaration,                              \
      (HContext context, VertexElement* element, uint32_t count), (context, element, count))                                  \
    X(FWD, HVertexDeclaration, NewVertexDeclarationStride, NewVertexDeclaration, NewVertexDeclarationStride,                  \
      (HContext context, VertexElement* element, uint32_t count, uint32_t stride), (context, element, count, stride))         \
    X(FWD, bool, SetStreamOffset, SetStreamOffset, SetStreamOffset,                                                           \
      (HVertexDeclaration vertex_declaration, uint32_t stream_index, uint16_t offset),                                        \
      (vertex_declaration, stream_index, offset))                                                                             \
    X(FWD, void, DeleteVertexDeclaration, DeleteVertexDeclaration, DeleteVertexDeclaration,                                   \
      (HVertexDeclaration vertex_declaration), (vertex_declaration))                                                          \
    X(FWD, void, EnableVertexDeclaration, EnableVertexDeclaration, EnableVertexDeclaration,                                   \
      (HContext context, HVertexDeclaration vertex_declaration, HVertexBuffer vertex_buffer),                                 \
      (context, vertex_declaration, vertex_buffer))                                                                           \
    X(FWD, void, EnableVertexDeclarationProgram, EnableVertexDeclaration, EnableVertexDeclarationProgram,                     \
      (HContext context, HVertexDeclaration vertex_declaration, HVertexBuffer vertex_buffer, HProgram program),               \
      (context, vertex_declaration, vertex_buffer, program))                                                                  \
    X(FWD, void, DisableVertexDeclaration, DisableVertexDeclaration, DisableVertexDeclaration,                                \
      (HContext context, HVertexDeclaration vertex_declaration), (context, vertex_declaration))                                \
    X(FWD, void, HashVertexDeclaration, HashVertexDeclaration, HashVertexDeclaration,                                         \
      (HashState32 * state, HVertexDeclaration vertex_declaration), (state, vertex_declaration))                              \
    X(FWD, void, DrawElements, DrawElements, DrawElements,                                                                    \
      (HContext context, PrimitiveType prim_type, uint32_t first, uint32_t count, Type type, HIndexBuffer index_buffer),      \
      (context, prim_type, first, count, type, index_buffer))                                                                 \
    X(FWD, void, Draw, Draw, Draw, (HContext context, PrimitiveType prim_type, uint32_t first, uint32_t count),               \
      (context, prim_type, first, count))                                                                                     \
    X(FWD, HVertexProgram, NewVertexProgram, NewVertexProgram, NewVertexProgram,                                              \
      (HContext context, ShaderDesc::Shader * rsf), (context, rsf))                                                           \
    X(FWD, HFragmentProgram, NewFragmentProgram, NewFragmentProgram, NewFragmentProgram,                                      \
      (HContext context, ShaderDesc::Shader * rsf), (context, rsf))                                                           \
    X(FWD, HProgram, NewProgram, NewProgram, NewProgram,                                                                      \
      (HContext context, HVertexProgram vertex_program, HFragmentProgram fragment_program),                                   \
      (context, vertex_program, fragment_program))                                                                            \
    X(FWD, void, DeleteProgram, DeleteProgram, DeleteProgram, (HContext context, HProgram program), (context, program))       \
    X(FWD, bool, ReloadVertexProgram, ReloadVertexProgram, ReloadVertexProgram,                                               \
      (HVertexProgram prog, ShaderDesc::Shader * rsf), (prog, rsf))                                                           \
    X(FWD, bool, ReloadFragmentProgram, ReloadFragmentProgram, ReloadFragmentProgram,                                         \
      (HFragmentProgram prog, ShaderDesc::Shader * rsf), (prog, rsf))                                                         \
    X(FWD, void, DeleteVertexProgram, DeleteVertexProgram, DeleteVertexProgram, (HVertexProgram prog), (prog))                \
    X(FWD, void, DeleteFragmentProgram, DeleteFragmentProgram, DeleteFragmentProgram, (HFragmentProgram prog), (prog))        \
    X(FWD, ShaderDesc::Language, GetShaderProgramLanguage, GetShaderProgramLanguage, GetShaderProgramLanguage,                \
      (HContext context), (context))                                                                                          \
    X(FWD, void, EnableProgram, EnableProgram, EnableProgram, (HContext context, HProgram program), (context, program))       \
    X(FWD, void, DisableProgram, DisableProgram, DisableProgram, (HContext context), (context))                               \
    X(FWD, bool, ReloadProgram, ReloadProgram, ReloadProgram,                                                                 \
      (HContext context, HProgram program, HVertexProgram vert_program, HFragmentProgram frag_program),                       \
      (context, program, vert_program, frag_program))                                                                         \
    X(FWD, uint32_t, GetUniformName, GetUniformName, GetUniformName,                                                          \
      (HProgram prog, uint32_t index, char* buffer, uint32_t buffer_size, Type* type),                                        \
      (prog, index, buffer, buffer_size, type))                                                                               \
    X(FWD, uint32_t, GetUniformCount, GetUniformCount, GetUniformCount, (HProgram prog), (prog))                              \
    X(FWD, int32_t, GetUniformLocation, GetUniformLocation, GetUniformLocation, (HProgram prog, const char* name),            \
      (prog, name))                                                                                                           \
    X(FWD, void, SetConstantV4, SetConstantV4, SetConstantV4,                                                                 \
      (HContext context, const zvVectormath::Vector4* data, int base_register), (context, data, base_register))               \
    X(FWD, void, SetConstantM4, SetConstantM4, SetConstantM4,                                                                 \
      (HContext context, const zvVectormath::Vector4* data, int base_register), (context, data, base_register))               \
    X(FWD, void, SetSampler, SetSampler, SetSampler, (HContext context, int32_t location, int32_t unit),                      \
      (context, location, unit))                                                                                              \
    X(FWD, void, SetViewport, SetViewport, SetViewport, (HContext context, int32_t x, int32_t y, int32_t width, int32_t height), \
      (context, x, y, width, height))                                                                                         \
    X(FWD, void, EnableState, EnableState, EnableState, (HContext context, State state), (context, state))                    \
    X(FWD, void, DisableState, DisableState, DisableState, (HContext context, State state), (context, state))                 \
    X(FWD, void, SetBlendFunc, SetBlendFunc, SetBlendFunc,                                                                    \
      (HContext context, BlendFactor source_factor, BlendFactor destinaton_factor),                                           \
      (context, source_factor, destinaton_factor))                                                                            \
    X(FWD, void, SetColorMask, SetColorMask, SetColorMask, (HContext context, bool red, bool green, bool blue, bool alpha),   \
      (context, red, green, blue, alpha))                                                                                     \
    X(FWD, void, SetDepthMask, SetDepthMask, SetDepthMask, (HContext context, bool mask), (context, mask))                    \
    X(FWD, void, SetDepthFunc, SetDepthFunc, SetDepthFunc, (HContext context, CompareFunc func), (context, func))             \
    X(FWD, void, SetScissor, SetScissor, SetScissor, (HContext context, int32_t x, int32_t y, int32_t width, int32_t height), \
      (context, x, y, width, height))                                                                                         \
    X(FWD, void, SetStencilMask, SetStencilMask, SetStencilMask, (HContext context, uint32_t mask), (context, mask))          \
    X(FWD, void, SetStencilFunc, SetStencilFunc, SetStencilFunc,                                                              \
      (HContext context, CompareFunc func, uint32_t ref, uint32_t mask), (context, func, ref, mask))                          \
    X(FWD, void, SetStencilOp, SetStencilOp, SetStencilOp,                                                                    \
      (HContext context, StencilOp sfail, StencilOp dpfail, StencilOp dppass), (context, sfail, dpfail, dppass))              \
    X(FWD, void, SetCullFace, SetCullFace, SetCullFace, (HContext context, FaceType face_type), (context, face_type))         \
    X(FWD, void, SetPolygonOffset, SetPolygonOffset, SetPolygonOffset, (HContext context, float factor, float units),        \
      (context, factor, units))                                                                                               \
    X(FWD, HRenderTarget, NewRenderTarget, NewRenderTarget, NewRenderTarget,                                                  \
      (HContext context, uint32_t buffer_type_flags, const TextureCreationParams creation_params[MAX_BUFFER_TYPE_COUNT],      \
       const TextureParams params[MAX_BUFFER_TYPE_COUNT]),                                                                    \
      (context, buffer_type_flags, creation_params, params))                                                                  \
    X(FWD, void, DeleteRenderTarget, DeleteRenderTarget, DeleteRenderTarget, (HRenderTarget render_target), (render_target))  \
    X(FWD, void, SetRenderTarget, SetRenderTarget, SetRenderTarget,                                                           \
      (HContext context, HRenderTarget render_target, uint32_t transient_buffer_types),                                       \
      (context, render_target, transient_buffer_types))                                                                       \
    X(FWD, HTexture, GetRenderTargetTexture, GetRenderTargetTexture, GetRenderTargetTexture,                                  \
      (HRenderTarget render_target, BufferType buffer_type), (render_target, buffer_type))                                    \
    X(FWD, void, GetRenderTargetSize, GetRenderTargetSize, GetRenderTargetSize,                                               \
      (HRenderTarget render_target, BufferType buffer_type, uint32_t & width, uint32_t & height),                             \
      (render_target, buffer_type, width, height))                                                                            \
    X(FWD, void, SetRenderTargetSize, SetRenderTargetSize, SetRenderTargetSize,                                               \
      (HRenderTarget render_target, uint32_t width, uint32_t height), (render_target, width, height))                         \
    X(FWD, bool, IsTextureFormatSupported, IsTextureFormatSupported, IsTextureFormatSupported,                                \
      (HContext context, TextureFormat format), (context, format))                                                            \
    X(FWD, HTexture, NewTexture, NewTexture, NewTexture, (HContext context, const TextureCreationParams& params),            \
      (context, params))                                                                                                      \
    X(FWD, void, DeleteTexture, DeleteTexture, DeleteTexture, (HTexture texture), (texture))                                  \
    X(FWD, void, SetTexture, SetTexture, SetTexture, (HTexture texture, const TextureParams& params), (texture, params))      \
    X(FWD, void, SetTextureAsync, SetTextureAsync, SetTextureAsync, (HTexture texture, const TextureParams& params),         \
      (texture, params))                                                                                                      \
    X(FWD, void, SetTextureParams, SetTextureParams, SetTextureParams,                                                        \
      (HTexture texture, TextureFilter min_filter, TextureFilter mag_filter, TextureWrap u_wrap, TextureWrap v_wrap),         \
      (texture, min_filter, mag_filter, u_wrap, v_wrap))                                                                      \
    X(FWD, uint32_t, GetTextureResourceSize, GetTextureResourceSize, GetTextureResourceSize, (HTexture texture), (texture))   \
    X(FWD, uint32_t, GetTextureWidth, GetTextureWidth, GetTextureWidth, (HTexture texture), (texture))                        \
    X(FWD, uint32_t, GetTextureHeight, GetTextureHeight, GetTextureHeight, (HTexture texture), (texture))                     \
    X(FWD, uint32_t, GetOriginalTextureWidth, GetOriginalTextureWidth, GetOriginalTextureWidth, (HTexture texture),          \
      (texture))                                                                                                              \
    X(FWD, uint32_t, GetOriginalTextureHeight, GetOriginalTextureHeight, GetOriginalTextureHeight, (HTexture texture),       \
      (texture))                                                                                                              \
    X(FWD, void, EnableTexture, EnableTexture, EnableTexture, (HContext context, uint32_t unit, HTexture texture),            \
      (context, unit, texture))                                                                                               \
    X(FWD, void, DisableTexture, DisableTexture, DisableTexture, (HContext context, uint32_t unit, HTexture texture),         \
      (context, unit, texture))                                                                                               \
    X(FWD, uint32_t, GetMaxTextureSize, GetMaxTextureSize, GetMaxTextureSize, (HContext context), (context))                  \
    X(FWD, uint32_t, GetTextureStatusFlags, GetTextureStatusFlags, GetTextureStatusFlags, (HTexture texture), (texture))      \
    X(FWD, void, ReadPixels, ReadPixels, ReadPixels, (HContext context, void* buffer, uint32_t buffer_size),                  \
      (context, buffer, buffer_size))                                                                                         \
    X(FWD, void, RunApplicationLoop, RunApplicationLoop, RunApplicationLoop,                                                  \
      (void* user_data, WindowStepMethod step_method, WindowIsRunning is_running), (user_data, step_method, is_running))      \
    X(FWD, HandleResult, GetTextureHandle, GetTextureHandle, GetTextureHandle, (HTexture texture, void** out_handle),         \
      (texture, out_handle))

// Each list entry becomes one function-pointer type named after its slot: the GetWidth entry
// expands to typedef uint32_t(*GetWidthFn) (HContext context). The params argument brings its own
// parentheses, so it can stand directly behind the pointer as the parameter list. The name is
// built from slot and not from front because front can repeat: NewVertexDeclaration is the
// front-end name of two entries, told apart by overloading, which typedef names can't do. Their
// slots, NewVertexDeclaration and NewVertexDeclarationStride, differ. A new entry therefore needs
// a slot name that is unique in the list, even when it only adds an overload.
#define ZV_GRAPHICS_SLOT_TYPEDEF(kind, ret, slot, front, suffix, params, args) typedef ret(*slot##Fn) params;
    // Expands at namespace scope, so the types are zvGraphics::GetWidthFn and so on, usable
    // outside the table as well. It has to come before the table struct, whose members are
    // declared with these names. The closing semicolon is part of the macro above, which is why
    // the list is invoked without one. Every type named in a params argument must be declared by
    // this point, so a slot that uses a new enum or handle needs that declaration in graphics.h
    // first.
    ZV_GRAPHICS_SLOTS(ZV_GRAPHICS_SLOT_TYPEDEF)
#undef ZV_GRAPHICS_SLOT_TYPEDEF

    struct GraphicsAdapterFunctionTable
    {
// Turns an entry into a member such as GetWidthFn m_GetWidth. Kind plays no part here: CUSTOM and
// OPTIONAL entries get a member like the forwarded ones. The members have no initialisers, so a
// table that is neither static nor explicitly zeroed starts with indeterminate pointers, and an
// OPTIONAL slot the adapter skips would then not read as null. Zero the table before it is filled.
#define ZV_GRAPHICS_SLOT_MEMBER(kind, ret, slot, front, suffix, params, args) slot##Fn m_##slot;
        // Members are laid out in list order, from m_NewContext down to m_GetTextureHandle.
        // Inserting, removing or moving an entry shifts the offset of every member behind it, so
        // all code that shares a table must be compiled against the same list; a module built with
        // an older one would call through the wrong slot. The suffix column has no influence on
        // member names: the slot GetMaxElementsIndices is paired with the suffix
        // GetMaxElementIndices, and its member is m_GetMaxElementsIndices.
        ZV_GRAPHICS_SLOTS(ZV_GRAPHICS_SLOT_MEMBER)
#undef ZV_GRAPHICS_SLOT_MEMBER
    };

    // One registry node, owned by the adapter's module (static storage, never freed).
    struct GraphicsAdapter
    {
        // The link is stored in the node itself, so registering needs no allocation, but the node
        // has to stay alive and in place as long as the list is in use. With a single link a node
        // can sit at only one position: linking it a second time would overwrite this pointer and
        // cut off or loop the chain. Links run from newer to older, so a walk meets the latest
        // registration first.
        GraphicsAdapter*                   m_Next;       // the next older registration
        // The node carries this callback instead of a function table of its own, so an adapter
        // that is registered but not chosen costs one small node and no table.
        GraphicsAdapterRegisterFunctionsCb m_RegisterCb;
        // A function pointer rather than a stored flag, so the answer can depend on the machine
        // the program is running on and need not be known when the static node is set up.
        GraphicsAdapterIsSupportedCb       m_IsSupportedCb;
        // The range is -128 to 127, and negative values are legal: -1 is preferred over 0, and 0
        // over 1. The list is linked by registration order and not by this value, so finding the
        // preferred adapter takes a comparison over the whole list; stopping at the first usable
        // node would pick the newest one. Equal priorities are not ordered by anything in the
        // node.
        int8_t                             m_Priority;   // lower is preferred
    };
}

#endif
