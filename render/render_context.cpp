// The render context, render objects, predicates, named constant buffers and Draw, which issues the
// collected render objects to the graphics device.
#include <assert.h>
#include <string.h>

#include "render/render_private.h"
#include "zvsdk/script/script.h"
#include "zvsdk/zvlib/log.h"

// Keeps the state that drawing works from and turns a queue of borrowed render object pointers
// into device calls. Callers set the matrices, queue objects with AddToRender and then call Draw,
// which walks the queue in order, filters by predicate, layers constants and binds state around
// one device call per drawn object. The queue survives Draw, so the same objects can be drawn
// again under another predicate until ClearRenderObjects or DrawRenderList empties it. A constant
// slot is in use while its location differs from -1, a convention shared by object setup, the
// constant setters and Draw.
#define ZV_LOG_DOMAIN "RENDER"

using namespace zvVectormath;

namespace zvRender
{
    static const char* const RENDER_SOCKET_NAME = "@render";
    // The dispatch index fills bits 24 to 31 of the sort key built in MakeSortBuffer, and 255
    // dispatches are numbered 0 to 254, so the index fits in those eight bits.
    // RenderListMakeDispatch refuses when this capacity is used up instead of growing the array.
    static const uint32_t    MAX_DISPATCH_COUNT = 255;

    const char* ResultToString(Result result)
    {
        switch (result)
        {
            case RESULT_OK:                return "RESULT_OK";
            case RESULT_INVALID_CONTEXT:   return "RESULT_INVALID_CONTEXT";
            case RESULT_OUT_OF_RESOURCES:  return "RESULT_OUT_OF_RESOURCES";
            case RESULT_BUFFER_IS_FULL:    return "RESULT_BUFFER_IS_FULL";
            case RESULT_INVALID_PARAMETER: return "RESULT_INVALID_PARAMETER";
        }
        return "<unknown render result>";
    }

    RenderContextParams::RenderContextParams()
    {
        // Zeroing the record makes the pointers null and the counts 0, so a caller that fills in
        // nothing gets a context without script world or debug renderer. It has to come before the
        // buffer size, which it would otherwise wipe.
        memset(this, 0, sizeof(*this));
        m_CommandBufferSize = 1024;
    }

    Constant::Constant(zvhash_t name_hash, int32_t location)
        : m_Value(0.0f)
        , m_NameHash(name_hash)
        , m_Type(zvRenderRSF::MaterialDesc::CONSTANT_TYPE_USER)
        , m_Location(location)
    {
    }

    // The defaults let fragments pass whatever the stencil buffer holds and keep its contents. The
    // colour mask 0xf sets the four bits that ApplyStencilTest reads as separate channels, so
    // colour output is fully on.
    void StencilTestParams::Init()
    {
        m_Func = zvGraphics::COMPARE_FUNC_ALWAYS;
        m_OpSFail = zvGraphics::STENCIL_OP_KEEP;
        m_OpDPFail = zvGraphics::STENCIL_OP_KEEP;
        m_OpDPPass = zvGraphics::STENCIL_OP_KEEP;
        m_Ref = 0;
        m_RefMask = 0xff;
        m_BufferMask = 0xff;
        m_ColorBufferMask = 0xf;
        m_ClearBuffer = 0;
        m_Padding = 0;
    }

    // Must run before the object gets its material, buffers or constants, because it wipes the
    // whole record. Location 0 counts as a set slot, so ClearConstants has to follow the memset;
    // otherwise Draw would upload the zeroed slots to location 0.
    void RenderObject::Init()
    {
        memset((void*)this, 0, sizeof(*this));
        m_WorldTransform = Matrix4::identity();
        m_TextureTransform = Matrix4::identity();
        ClearConstants();
    }

    // Frees the slots by location alone. Old names and values stay in memory, so code that reads a
    // slot has to look at m_Location first.
    void RenderObject::ClearConstants()
    {
        for (uint32_t i = 0; i < MAX_CONSTANT_COUNT; ++i)
            m_Constants[i].m_Location = -1;
    }

    HRenderContext NewRenderContext(zvGraphics::HContext graphics_context, const RenderContextParams& params)
    {
        RenderContext* context = new RenderContext;
        // Plain records and empty containers: zero is the starting state of every member but the
        // containers, which construct themselves empty.
        memset((void*)&context->m_DebugRenderer, 0, sizeof(context->m_DebugRenderer));
        context->m_TextContext = 0;
        // The queue has a fixed size: once it holds m_MaxInstances pointers, AddToRender returns
        // RESULT_OUT_OF_RESOURCES and does not grow it.
        context->m_RenderObjects.SetCapacity(params.m_MaxInstances);
        context->m_GraphicsContext = graphics_context;
        context->m_SystemFontMap = params.m_SystemFontMap;
        // While this is null, Draw switches to the material of the object at hand; a material set
        // here overrides them.
        context->m_Material = 0;
        context->m_View = Matrix4::identity();
        context->m_Projection = Matrix4::identity();
        context->m_ViewProj = context->m_Projection * context->m_View;
        context->m_ScriptContext = params.m_ScriptContext;
        context->m_RenderScriptContext.m_LuaState = 0;
        context->m_RenderScriptContext.m_CommandBufferSize = params.m_CommandBufferSize;
        if (params.m_ScriptContext)
            InitializeRenderScriptContext(context->m_RenderScriptContext, params.m_ScriptContext,
                                          params.m_CommandBufferSize);
        // Render scripts need a script context; a context made without one draws from native code only.
        context->m_ScriptWorld = params.m_ScriptContext ? zvScript::NewScriptWorld(params.m_ScriptContext) : 0;
        // Both shaders need a description and a nonzero size. If one of the four values is
        // missing, the debug renderer stays the zeroed record prepared above.
        if (params.m_VertexShaderDesc && params.m_VertexShaderDescSize && params.m_FragmentShaderDesc &&
            params.m_FragmentShaderDescSize)
        {
            InitializeDebugRenderer(context, params.m_MaxDebugVertexCount, params.m_VertexShaderDesc,
                                    params.m_VertexShaderDescSize, params.m_FragmentShaderDesc,
                                    params.m_FragmentShaderDescSize);
        }
        InitializeTextContext(context, params.m_MaxCharacters);
        memset(context->m_Textures, 0, sizeof(context->m_Textures));
        context->m_OutOfResources = 0;
        context->m_StencilBufferCleared = 0;
        context->m_RenderListDispatch.SetCapacity(MAX_DISPATCH_COUNT);
        // DeleteRenderContext deletes the socket when the handle is nonzero, so the handle gets a
        // defined value before the call that fills it.
        context->m_Socket = 0;
        zvMessage::Result socket_result = zvMessage::NewSocket(RENDER_SOCKET_NAME, &context->m_Socket);
        assert(socket_result == zvMessage::RESULT_OK && "the render socket could not be created");
        (void)socket_result;
        return context;
    }

    // The helpers are finalized while the context they receive is still alive, and the record
    // itself goes last. Afterwards the handle dangles and must not be used again. A null context
    // is reported, not dereferenced.
    Result DeleteRenderContext(HRenderContext render_context, zvScript::HContext script_context)
    {
        if (!render_context)
            return RESULT_INVALID_CONTEXT;
        FinalizeRenderScriptContext(render_context->m_RenderScriptContext, script_context);
        FinalizeTextContext(render_context);
        if (render_context->m_ScriptWorld)
            zvScript::DeleteScriptWorld(render_context->m_ScriptWorld);
        FinalizeDebugRenderer(render_context);
        if (render_context->m_Socket)
            zvMessage::DeleteSocket(render_context->m_Socket);
        delete render_context;
        return RESULT_OK;
    }

    zvScript::HContext GetScriptContext(HRenderContext render_context)
    {
        return render_context->m_ScriptContext;
    }

    zvGraphics::HContext GetGraphicsContext(HRenderContext render_context)
    {
        return render_context->m_GraphicsContext;
    }

    void SetSystemFontMap(HRenderContext render_context, HFontMap font_map)
    {
        render_context->m_SystemFontMap = font_map;
    }

    // The product is recomputed here so that readers such as MakeSortBuffer can use m_ViewProj as
    // it is. Assigning m_View directly would leave depth sorting on the old camera.
    void SetViewMatrix(HRenderContext render_context, const Matrix4& view)
    {
        render_context->m_View = view;
        render_context->m_ViewProj = render_context->m_Projection * view;
    }

    // Either matrix setter may be called first, since each combines its new matrix with the stored
    // other one. The factors keep their order, projection on the left, because matrix products do
    // not commute.
    void SetProjectionMatrix(HRenderContext render_context, const Matrix4& projection)
    {
        render_context->m_Projection = projection;
        render_context->m_ViewProj = projection * render_context->m_View;
    }

    // The reference points into the context, so what it shows changes with the next matrix setter.
    // Copy the matrix to keep the old value.
    const Matrix4& GetViewProjectionMatrix(HRenderContext render_context)
    {
        return render_context->m_ViewProj;
    }

    // Stores the pointer, not a copy: the object must stay alive and in place until the queue is
    // emptied or the last Draw over it is done. An object queued twice is drawn twice.
    Result AddToRender(HRenderContext render_context, RenderObject* ro)
    {
        if (!render_context)
            return RESULT_INVALID_CONTEXT;
        if (render_context->m_RenderObjects.Full())
        {
            // The flag keeps a full queue from logging once per rejected object. The caller still
            // gets the error result for each of them.
            if (!render_context->m_OutOfResources)
            {
                ZV_LOG_WARNING("Renderer is out of resources, some objects will not be rendered.");
                render_context->m_OutOfResources = 1;
            }
            return RESULT_OUT_OF_RESOURCES;
        }
        render_context->m_RenderObjects.Push(ro);
        return RESULT_OK;
    }

    // Nothing here deletes the queued objects; that stays with their owner. Debug and text state
    // are reset together with the queue.
    Result ClearRenderObjects(HRenderContext render_context)
    {
        render_context->m_RenderObjects.SetSize(0);
        ClearDebugRenderObjects(render_context);
        ClearTextContext(render_context);
        return RESULT_OK;
    }

    void EnableRenderObjectConstant(RenderObject* ro, zvhash_t name_hash, const Vector4& value)
    {
        assert(ro && "ro");
        assert(ro->m_Material && "ro->m_Material");
        // The location is resolved against the material set at this moment, so m_Material has to
        // be assigned first. A name the material does not know yields -1, and the object is left
        // unchanged without a log message.
        int32_t location = GetMaterialConstantLocation(ro->m_Material, name_hash);
        if (location == -1)
            return;
        for (uint32_t i = 0; i < RenderObject::MAX_CONSTANT_COUNT; ++i)
        {
            Constant& c = ro->m_Constants[i];
            if (c.m_Location == -1 || c.m_NameHash == name_hash)
            {
                c.m_Value = value;
                c.m_NameHash = name_hash;
                c.m_Type = zvRenderRSF::MaterialDesc::CONSTANT_TYPE_USER;
                c.m_Location = location;
                return;
            }
        }
        ZV_LOG_ERROR("Out of per object constant slots, max %d, when setting constant '%s' '",
                     (int)RenderObject::MAX_CONSTANT_COUNT, zvHashReverseSafe64(name_hash));
    }

    void DisableRenderObjectConstant(RenderObject* ro, zvhash_t name_hash)
    {
        assert(ro && "ro");
        for (uint32_t i = 0; i < RenderObject::MAX_CONSTANT_COUNT; ++i)
        {
            Constant& c = ro->m_Constants[i];
            if (c.m_NameHash == name_hash && c.m_Location != -1)
            {
                c.m_Location = -1;
                return;
            }
        }
    }

    HPredicate NewPredicate()
    {
        Predicate* predicate = new Predicate;
        // A tag count of 0 is a usable predicate: MakeSortBuffer then skips tag matching and
        // selects every range.
        memset(predicate, 0, sizeof(*predicate));
        return predicate;
    }

    void DeletePredicate(HPredicate predicate)
    {
        delete predicate;
    }

    // The caller must handle the full case, where the predicate stays as it was. Adding 5 to the
    // tags 3, 7 moves 7 to slot 2, stops at 3 because it is not greater, and writes 5 to slot 1. A
    // tag added twice takes two slots.
    Result AddPredicateTag(HPredicate predicate, zvhash_t tag)
    {
        if (predicate->m_TagCount == Predicate::MAX_TAG_COUNT)
            return RESULT_OUT_OF_RESOURCES;
        // Insertion keeps the tags sorted; equal tags stay side by side.
        uint32_t i = predicate->m_TagCount++;
        while (i > 0 && predicate->m_Tags[i - 1] > tag)
        {
            predicate->m_Tags[i] = predicate->m_Tags[i - 1];
            --i;
        }
        predicate->m_Tags[i] = tag;
        return RESULT_OK;
    }

    HNamedConstantBuffer NewNamedConstantBuffer()
    {
        NamedConstantBuffer* buffer = new NamedConstantBuffer;
        buffer->m_Constants.SetCapacity(16, 8);
        return buffer;
    }

    void DeleteNamedConstantBuffer(HNamedConstantBuffer buffer)
    {
        delete buffer;
    }

    void SetNamedConstant(HNamedConstantBuffer buffer, const char* name, const Vector4& value)
    {
        zvHashTable64<Vector4>& constants = buffer->m_Constants;
        // Room is made before the insert. A full table of 8 entries goes to capacity 16 with 32 as
        // the first argument, the same two to one ratio that NewNamedConstantBuffer starts with.
        if (constants.Full())
        {
            uint32_t capacity = constants.Capacity() + 8;
            constants.SetCapacity(capacity * 2, capacity);
        }
        constants.Put(zvHashString64(name), value);
    }

    // A missing name leaves value untouched, so a caller can load it with a default beforehand.
    bool GetNamedConstant(HNamedConstantBuffer buffer, const char* name, Vector4& value)
    {
        Vector4* stored = buffer->m_Constants.Get(zvHashString64(name));
        if (!stored)
            return false;
        value = *stored;
        return true;
    }

    // Iterate hands its callback one user pointer, so the device context and the material whose
    // locations apply travel together in this record.
    struct ApplyContext
    {
        zvGraphics::HContext m_GraphicsContext;
        HMaterial            m_Material;
    };

    // Names the material lacks are skipped, so one buffer can serve objects with different
    // materials in the same Draw.
    static void ApplyNamedConstant(ApplyContext* context, const uint64_t* name_hash, Vector4* value)
    {
        int32_t* location = context->m_Material->m_NameHashToLocation.Get(*name_hash);
        if (location)
            zvGraphics::SetConstantV4(context->m_GraphicsContext, value, *location);
    }

    static void ApplyStencilTest(RenderContext* context, const StencilTestParams& stencil)
    {
        zvGraphics::HContext graphics_context = context->m_GraphicsContext;
        if (stencil.m_ClearBuffer)
        {
            // A clear command that just cleared the stencil buffer spares the first object its clear.
            if (context->m_StencilBufferCleared)
            {
                context->m_StencilBufferCleared = 0;
            }
            else
            {
                // The stencil write mask also limits clears, so it is opened fully first. A mask
                // of 0x0f left by an earlier object would keep the upper four bits uncleared. The
                // object's own mask is set further down.
                zvGraphics::SetStencilMask(graphics_context, 0xff);
                zvGraphics::Clear(graphics_context, zvGraphics::BUFFER_TYPE_STENCIL_BIT, 0, 0, 0, 0, 1.0f, 0);
            }
        }
        // Bit 8 controls the first channel argument and bit 1 the fourth. A mask of 0xf writes the
        // four channels, 0x8 just the first, and 0 turns colour writes off, so that an object can
        // shape the stencil buffer without showing.
        uint32_t mask = stencil.m_ColorBufferMask;
        zvGraphics::SetColorMask(graphics_context, (mask & 8) != 0, (mask & 4) != 0, (mask & 2) != 0, (mask & 1) != 0);
        zvGraphics::SetStencilMask(graphics_context, stencil.m_BufferMask);
        zvGraphics::SetStencilFunc(graphics_context, stencil.m_Func, stencil.m_Ref, stencil.m_RefMask);
        zvGraphics::SetStencilOp(graphics_context, stencil.m_OpSFail, stencil.m_OpDPFail, stencil.m_OpDPPass);
    }

    // Without a predicate every object passes; with one, its tags must all be among the object's (its
    // material's, unless it carries tags of its own).
    static bool PassesPredicate(RenderContext* context, const RenderObject* ro, HPredicate predicate)
    {
        if (!predicate)
            return true;
        // A key of 0 stands for no tags on the object. The fallback is the object's own material
        // even when Draw runs with a context material, so an override does not change which
        // objects are selected.
        uint32_t key = ro->m_TagListKey ? ro->m_TagListKey : ro->m_Material->m_TagListKey;
        const MaterialTagList* tag_list = FindMaterialTagList(context, key);
        return MatchMaterialTags(tag_list->m_Count, tag_list->m_Tags, predicate->m_TagCount, predicate->m_Tags);
    }

    Result Draw(HRenderContext render_context, HPredicate predicate, HNamedConstantBuffer constant_buffer)
    {
        if (!render_context)
            return RESULT_INVALID_CONTEXT;
        zvGraphics::HContext graphics_context = render_context->m_GraphicsContext;
        HMaterial context_material = render_context->m_Material;
        if (context_material)
            zvGraphics::EnableProgram(graphics_context, context_material->m_Program);
        HMaterial material = context_material;

        uint32_t count = render_context->m_RenderObjects.Size();
        for (uint32_t i = 0; i < count; ++i)
        {
            RenderObject* ro = render_context->m_RenderObjects[i];
            if (ro->m_VertexCount == 0)
                continue;
            if (!PassesPredicate(render_context, ro, predicate))
                continue;
            // The program is switched when the material differs from that of the last object
            // drawn: materials A, A, B enable two programs. With a context material the branch is
            // not taken, and material stays the override for the whole loop.
            if (!context_material && ro->m_Material != material)
            {
                material = ro->m_Material;
                zvGraphics::EnableProgram(graphics_context, material->m_Program);
            }

            // Constants are layered: material values first, then the object's own, then the named
            // buffer. Where two layers write the same location the later upload wins, so the order
            // of these three steps is the precedence rule.
            ApplyMaterialConstants(render_context, material, ro);

            for (uint32_t c = 0; c < RenderObject::MAX_CONSTANT_COUNT; ++c)
            {
                const Constant& constant = ro->m_Constants[c];
                if (constant.m_Location == -1)
                    continue;
                if (context_material)
                {
                    // The stored location belongs to the object's own material and can mean
                    // something else in the override's program, so the name is looked up again.
                    // Constants the override lacks are dropped.
                    int32_t* location = context_material->m_NameHashToLocation.Get(constant.m_NameHash);
                    if (location)
                        zvGraphics::SetConstantV4(graphics_context, &constant.m_Value, *location);
                }
                else
                {
                    zvGraphics::SetConstantV4(graphics_context, &constant.m_Value, constant.m_Location);
                }
            }

            if (constant_buffer)
            {
                ApplyContext apply = { graphics_context, material };
                constant_buffer->m_Constants.Iterate(ApplyNamedConstant, &apply);
            }

            // Blend and stencil settings are not restored after the draw call. An object that sets
            // neither is drawn with the state left before it, which makes the order of the queue
            // matter.
            if (ro->m_SetBlendFactors)
                zvGraphics::SetBlendFunc(graphics_context, ro->m_SourceBlendFactor, ro->m_DestinationBlendFactor);
            if (ro->m_SetStencilTest)
                ApplyStencilTest(render_context, ro->m_StencilTestParams);

            // Remembers what was bound per unit, so that the loop after the draw call unbinds
            // exactly that. A texture set on the context wins over the object's texture for the
            // same unit; a unit with neither is left alone.
            zvGraphics::HTexture textures[RenderObject::MAX_TEXTURE_COUNT];
            for (uint32_t unit = 0; unit < RenderObject::MAX_TEXTURE_COUNT; ++unit)
            {
                zvGraphics::HTexture texture = render_context->m_Textures[unit];
                if (!texture)
                    texture = ro->m_Textures[unit];
                textures[unit] = texture;
                if (texture)
                {
                    zvGraphics::EnableTexture(graphics_context, unit, texture);
                    ApplyMaterialSampler(render_context, material, unit, texture);
                }
            }

            // The declaration is bound against the program of the material in force, so this must
            // come after the program switch above.
            zvGraphics::EnableVertexDeclaration(graphics_context, ro->m_VertexDeclaration, ro->m_VertexBuffer,
                                                material->m_Program);
            if (ro->m_IndexBuffer)
                zvGraphics::DrawElements(graphics_context, ro->m_PrimitiveType, ro->m_VertexStart, ro->m_VertexCount,
                                         ro->m_IndexType, ro->m_IndexBuffer);
            else
                zvGraphics::Draw(graphics_context, ro->m_PrimitiveType, ro->m_VertexStart, ro->m_VertexCount);
            zvGraphics::DisableVertexDeclaration(graphics_context, ro->m_VertexDeclaration);

            for (uint32_t unit = 0; unit < RenderObject::MAX_TEXTURE_COUNT; ++unit)
            {
                if (textures[unit])
                    zvGraphics::DisableTexture(graphics_context, unit, textures[unit]);
            }
        }
        return RESULT_OK;
    }
}
