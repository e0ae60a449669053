// The debug renderer: immediate-mode faces and lines in four streams (3D and 2D, faces and lines),
// collected during the frame into preallocated client buffers and handed to the render list by every
// DrawRenderList. Only passes whose predicate selects "_debug3d" or "_debug2d" draw them.
//
// Every flush uploads all shapes of the frame so far with a new batch version; the dispatch keeps only
// the entries of the newest flush, so a shape is drawn once per matching pass however many flushes
// the frame makes.
//
// The two programs are compiled at the first flush that has shapes (or when asked whether the
// renderer is on), not when the render context is made: most games never draw a debug shape, and
// compiling them was a noticeable part of start-up.
#include <assert.h>
#include <string.h>

#include "render/render_private.h"
#include "zvsdk/zvlib/log.h"

#define ZV_LOG_DOMAIN "RENDER"

using namespace zvVectormath;

namespace zvRender
{
    // What a failed shader creation leaves in a program handle.
    static const uintptr_t MISSING_PROGRAM = 0xffffffff;

    // Two values mean "no program": 0, which the memset of the renderer leaves, and
    // MISSING_PROGRAM, which a failed or not yet tried compilation leaves. Neither may reach the
    // delete functions.
    static bool HasProgram(uintptr_t program)
    {
        return program != MISSING_PROGRAM && program != 0;
    }

    // The shader description of a debug program, kept until the program is compiled; 0 (after a
    // warning) when the data is no description.
    static zvGraphics::ShaderDesc* LoadDebugShader(const void* desc_data, uint32_t desc_size, bool vertex)
    {
        zvGraphics::ShaderDesc* desc = 0;
        zvRSF::Result result = zvRSF::LoadMessage(desc_data, desc_size, &desc);
        if (result != zvRSF::RESULT_OK || !desc)
        {
            if (vertex)
                ZV_LOG_WARNING("Failed to create DebugRenderer vertex shader (%d)", (int)result);
            else
                ZV_LOG_WARNING("Failed to create DebugRenderer fragment shader (%d)", (int)result);
            // Loading can report an error and still have set desc. The caller only gets 0 and
            // could not free it.
            if (desc)
                zvRSF::FreeMessage(desc);
            return 0;
        }
        return desc;
    }

    // A null description, a description without a shader for this device and a failed creation all
    // end as MISSING_PROGRAM, so callers need only HasProgram.
    static uintptr_t NewDebugProgram(HRenderContext context, zvGraphics::ShaderDesc* desc, bool vertex)
    {
        uintptr_t program = MISSING_PROGRAM;
        zvGraphics::ShaderDesc::Shader* shader = desc ? zvGraphics::GetShaderProgram(context->m_GraphicsContext, desc) : 0;
        if (shader)
        {
            program = vertex ? zvGraphics::NewVertexProgram(context->m_GraphicsContext, shader)
                             : zvGraphics::NewFragmentProgram(context->m_GraphicsContext, shader);
            if (!program)
                program = MISSING_PROGRAM;
        }
        return program;
    }

    // The tag decides which pass draws the material. It must be the same string that
    // InitializeDebugRenderer hashes into the 3D or 2D predicate, otherwise the shapes are
    // collected but not selected.
    static HMaterial NewDebugMaterial(HRenderContext context, DebugRenderer& debug, const char* tag)
    {
        HMaterial material = NewMaterial(context, debug.m_VertexProgram, debug.m_FragmentProgram);
        SetMaterialProgramConstantType(material, zvHashString64("view_proj"),
                                       zvRenderRSF::MaterialDesc::CONSTANT_TYPE_VIEWPROJ);
        zvhash_t tag_hash = zvHashString64(tag);
        SetMaterialTags(material, 1, &tag_hash);
        return material;
    }

    static void FreeDebugShaders(DebugRenderer& debug)
    {
        if (debug.m_VertexDesc)
            zvRSF::FreeMessage(debug.m_VertexDesc);
        if (debug.m_FragmentDesc)
            zvRSF::FreeMessage(debug.m_FragmentDesc);
        // Clearing the pointers does more than prevent a second free: CompileDebugPrograms and
        // FlushDebug read a description that is still there as "not compiled yet".
        debug.m_VertexDesc = 0;
        debug.m_FragmentDesc = 0;
    }

    // Works on a renderer at any stage of its set-up, since each resource is checked before it is
    // deleted. Materials go before the programs they were made from.
    static void DeleteDebugResources(HRenderContext context, DebugRenderer& debug)
    {
        FreeDebugShaders(debug);
        if (debug.m_3dMaterial)
            DeleteMaterial(context, debug.m_3dMaterial);
        if (debug.m_2dMaterial)
            DeleteMaterial(context, debug.m_2dMaterial);
        if (HasProgram(debug.m_VertexProgram))
            zvGraphics::DeleteVertexProgram(debug.m_VertexProgram);
        if (HasProgram(debug.m_FragmentProgram))
            zvGraphics::DeleteFragmentProgram(debug.m_FragmentProgram);
        for (uint32_t i = 0; i < MAX_DEBUG_RENDER_TYPE_COUNT; ++i)
            delete[] debug.m_TypeData[i].m_ClientBuffer;
        if (debug.m_VertexBuffer)
            zvGraphics::DeleteVertexBuffer(debug.m_VertexBuffer);
        if (debug.m_VertexDeclaration)
            zvGraphics::DeleteVertexDeclaration(debug.m_VertexDeclaration);
        // This also zeroes m_RenderContext, which is the on/off switch: from here on the shape
        // functions, FlushDebug and the draw calls return early.
        memset((void*)&debug, 0, sizeof(debug));
    }

    static void TurnOffForMissingProgram(HRenderContext render_context, DebugRenderer& debug, bool has_vertex)
    {
        // When the vertex program is there, the missing one must be the fragment program.
        ZV_LOG_ERROR("The debug renderer has no %s program; debug drawing is off.", has_vertex ? "fragment" : "vertex");
        DeleteDebugResources(render_context, debug);
    }

    // Compiles and links the kept shaders into the two materials; without both programs, or when they
    // do not link, the debug renderer is turned off (its shapes so far are dropped). True when on.
    static bool CompileDebugPrograms(HRenderContext render_context, DebugRenderer& debug)
    {
        // With both descriptions gone, the programs were either compiled by an earlier call or the
        // renderer was turned off; m_RenderContext tells which. This keeps repeated calls cheap.
        if (!debug.m_VertexDesc && !debug.m_FragmentDesc)
            return debug.m_RenderContext != 0;
        if (debug.m_VertexDesc)
            debug.m_VertexProgram = NewDebugProgram(render_context, debug.m_VertexDesc, true);
        // Not tried after a failed vertex program. m_FragmentProgram then keeps the
        // MISSING_PROGRAM set at initialization.
        if (debug.m_FragmentDesc && HasProgram(debug.m_VertexProgram))
            debug.m_FragmentProgram = NewDebugProgram(render_context, debug.m_FragmentDesc, false);
        // Freed whether or not compilation worked, so it is attempted once and not again every
        // frame.
        FreeDebugShaders(debug);
        // Materials linked from a missing program would draw with no program at all: without both
        // programs there is no debug drawing.
        if (!HasProgram(debug.m_VertexProgram) || !HasProgram(debug.m_FragmentProgram))
        {
            TurnOffForMissingProgram(render_context, debug, HasProgram(debug.m_VertexProgram));
            return false;
        }

        debug.m_3dMaterial = NewDebugMaterial(render_context, debug, "_debug3d");
        debug.m_2dMaterial = NewDebugMaterial(render_context, debug, "_debug2d");
        // Both programs can compile and still not fit together; a material without a linked
        // program shows that.
        if (!GetMaterialProgram(debug.m_3dMaterial) || !GetMaterialProgram(debug.m_2dMaterial))
        {
            ZV_LOG_ERROR("The debug renderer's programs do not link; debug drawing is off.");
            DeleteDebugResources(render_context, debug);
            return false;
        }
        // Indexed by stream: 3D faces, 3D lines, 2D faces, 2D lines. PRIMITIVES in
        // InitializeDebugRenderer uses the same order, and the two tables have to change together.
        static const HMaterial DebugRenderer::*const MATERIALS[MAX_DEBUG_RENDER_TYPE_COUNT] = {
            &DebugRenderer::m_3dMaterial, &DebugRenderer::m_3dMaterial, &DebugRenderer::m_2dMaterial,
            &DebugRenderer::m_2dMaterial };
        // Until this loop has run the render objects have no material, which is why FlushDebug
        // compiles before it asks for their tag list keys.
        for (uint32_t i = 0; i < MAX_DEBUG_RENDER_TYPE_COUNT; ++i)
            debug.m_TypeData[i].m_RenderObject.m_Material = debug.*MATERIALS[i];
        return true;
    }

    void InitializeDebugRenderer(HRenderContext render_context, uint32_t max_vertex_count, const void* vp_desc,
                                 uint32_t vp_desc_size, const void* fp_desc, uint32_t fp_desc_size)
    {
        DebugRenderer& debug = render_context->m_DebugRenderer;
        zvGraphics::HContext graphics_context = render_context->m_GraphicsContext;
        // Leaves m_RenderContext at 0 until the last line of this function, so an early return
        // leaves the renderer off.
        memset((void*)&debug, 0, sizeof(debug));
        debug.m_MaxVertexCount = max_vertex_count;
        // Each pass with shapes sizes the buffer afresh for its streams: made empty, it costs nothing until
        // shapes are drawn (the driver would clear the room for every stream at its maximum).
        debug.m_VertexBuffer = zvGraphics::NewVertexBuffer(graphics_context, 0, 0, zvGraphics::BUFFER_USAGE_STREAM_DRAW);
        // Has to match DebugVertex, whose bytes are copied into the buffer as they are: four
        // floats of position, then four of colour.
        zvGraphics::VertexElement elements[] = {
            { "position", 0, 4, zvGraphics::TYPE_FLOAT, false },
            { "color", 1, 4, zvGraphics::TYPE_FLOAT, false },
        };
        debug.m_VertexDeclaration = zvGraphics::NewVertexDeclaration(graphics_context, elements, 2);

        debug.m_VertexProgram = MISSING_PROGRAM;
        debug.m_FragmentProgram = MISSING_PROGRAM;
        // Shader data that is no description, or has no variant for this device, turns the renderer
        // off now; compiling, which costs start-up time, waits for the first shapes.
        if (vp_desc_size > 0)
            debug.m_VertexDesc = LoadDebugShader(vp_desc, vp_desc_size, true);
        // Only looks for a shader that suits the device; nothing is compiled here.
        bool has_vertex = debug.m_VertexDesc && zvGraphics::GetShaderProgram(graphics_context, debug.m_VertexDesc);
        // Without a usable vertex shader the fragment shader is not even loaded, so the log names
        // the vertex program as the missing one.
        if (fp_desc_size > 0 && has_vertex)
            debug.m_FragmentDesc = LoadDebugShader(fp_desc, fp_desc_size, false);
        bool has_fragment = debug.m_FragmentDesc && zvGraphics::GetShaderProgram(graphics_context, debug.m_FragmentDesc);
        if (!has_vertex || !has_fragment)
        {
            TurnOffForMissingProgram(render_context, debug, has_vertex);
            return;
        }

        static const zvGraphics::PrimitiveType PRIMITIVES[MAX_DEBUG_RENDER_TYPE_COUNT] = {
            zvGraphics::PRIMITIVE_TRIANGLES, zvGraphics::PRIMITIVE_LINES, zvGraphics::PRIMITIVE_TRIANGLES,
            zvGraphics::PRIMITIVE_LINES };
        for (uint32_t i = 0; i < MAX_DEBUG_RENDER_TYPE_COUNT; ++i)
        {
            DebugRenderTypeData& data = debug.m_TypeData[i];
            data.m_RenderObject.Init();
            data.m_RenderObject.m_PrimitiveType = PRIMITIVES[i];
            // All four streams share one vertex buffer. FlushDebug gives each its own range
            // through m_VertexStart.
            data.m_RenderObject.m_VertexBuffer = debug.m_VertexBuffer;
            data.m_RenderObject.m_VertexDeclaration = debug.m_VertexDeclaration;
            data.m_RenderObject.m_VertexCount = 0;
            // A maximum of 0 still allocates one vertex, but AddShape then refuses every shape.
            data.m_ClientBuffer = new DebugVertex[max_vertex_count ? max_vertex_count : 1];
        }

        debug.m_3dPredicate.m_Tags[0] = zvHashString64("_debug3d");
        debug.m_3dPredicate.m_TagCount = 1;
        debug.m_2dPredicate.m_Tags[0] = zvHashString64("_debug2d");
        debug.m_2dPredicate.m_TagCount = 1;
        debug.m_RenderBatchVersion = 0;
        // Set last, because this is what turns the renderer on for all the other functions.
        debug.m_RenderContext = render_context;
    }

    void FinalizeDebugRenderer(HRenderContext render_context)
    {
        // A renderer that was turned off has released its resources already.
        if (render_context->m_DebugRenderer.m_RenderContext)
            DeleteDebugResources(render_context, render_context->m_DebugRenderer);
    }

    // Not a plain query: the first call may compile the programs, and if that fails it frees the
    // renderer together with the shapes collected so far.
    bool IsDebugRendererEnabled(HRenderContext render_context)
    {
        // Whether it is on depends on the programs: compile them when that is not known yet.
        return render_context->m_DebugRenderer.m_RenderContext != 0 &&
               CompileDebugPrograms(render_context, render_context->m_DebugRenderer);
    }

    void ClearDebugRenderObjects(HRenderContext render_context)
    {
        DebugRenderer& debug = render_context->m_DebugRenderer;
        if (!debug.m_RenderContext)
            return;
        // Only the counts go back to 0; the client buffers are kept and overwritten by the next
        // frame's shapes.
        for (uint32_t i = 0; i < MAX_DEBUG_RENDER_TYPE_COUNT; ++i)
            debug.m_TypeData[i].m_RenderObject.m_VertexCount = 0;
        // The next flush gets version 1 again, so entries of the previous frame must have left the
        // render list by then, or DebugDispatch would take them for new ones.
        debug.m_RenderBatchVersion = 0;
    }

    // Appends a shape to the client buffer of its stream; nothing reaches the graphics device
    // before FlushDebug. A shape is stored whole or not at all, so a stream never ends in half a
    // triangle or line.
    static void AddShape(HRenderContext render_context, DebugRenderType type, const DebugVertex* vertices, uint32_t count)
    {
        DebugRenderer& debug = render_context->m_DebugRenderer;
        if (!debug.m_RenderContext)
            return;
        DebugRenderTypeData& data = debug.m_TypeData[type];
        uint32_t used = data.m_RenderObject.m_VertexCount;
        // The stored count stays below the maximum: at 8192, a line added to 8190 vertices is
        // dropped.
        if (used + count >= debug.m_MaxVertexCount)
        {
            // One flag for the whole process, so the warning comes once, whichever stream or
            // render context runs out first.
            static bool warned = false;
            if (!warned)
            {
                ZV_LOG_WARNING("Out of debug vertex data (%u). Increase graphics.max_debug_vertices to avoid this "
                               "warning.", debug.m_MaxVertexCount);
                warned = true;
            }
            return;
        }
        memcpy(data.m_ClientBuffer + used, vertices, count * sizeof(DebugVertex));
        data.m_RenderObject.m_VertexCount = used + count;
    }

    static DebugVertex MakeVertex(float x, float y, float z, float w, const Vector4& color)
    {
        DebugVertex v;
        v.m_Position = Vector4(x, y, z, w);
        v.m_Color = color;
        return v;
    }

    void Square2d(HRenderContext render_context, float x0, float y0, float x1, float y1, Vector4 color)
    {
        // Two triangles that share the diagonal from (x0, y1) to (x1, y0), both wound the same
        // way.
        DebugVertex v[6] = { MakeVertex(x0, y0, 0, 0, color), MakeVertex(x0, y1, 0, 0, color),
                             MakeVertex(x1, y0, 0, 0, color), MakeVertex(x1, y0, 0, 0, color),
                             MakeVertex(x0, y1, 0, 0, color), MakeVertex(x1, y1, 0, 0, color) };
        AddShape(render_context, DEBUG_RENDER_TYPE_FACE_2D, v, 6);
    }

    // Reads exactly three points, so the array must hold at least that many.
    void Triangle3d(HRenderContext render_context, Point3* points, Vector4 color)
    {
        DebugVertex v[3];
        for (uint32_t i = 0; i < 3; ++i)
            v[i] = MakeVertex(points[i].x, points[i].y, points[i].z, 1.0f, color);
        AddShape(render_context, DEBUG_RENDER_TYPE_FACE_3D, v, 3);
    }

    void Line2D(HRenderContext render_context, float x0, float y0, float x1, float y1, Vector4 color0, Vector4 color1)
    {
        DebugVertex v[2] = { MakeVertex(x0, y0, 0, 0, color0), MakeVertex(x1, y1, 0, 0, color1) };
        AddShape(render_context, DEBUG_RENDER_TYPE_LINE_2D, v, 2);
    }

    void Line3D(HRenderContext render_context, Point3 start, Point3 end, Vector4 start_color, Vector4 end_color)
    {
        DebugVertex v[2] = { MakeVertex(start.x, start.y, start.z, 1.0f, start_color),
                             MakeVertex(end.x, end.y, end.z, 1.0f, end_color) };
        AddShape(render_context, DEBUG_RENDER_TYPE_LINE_3D, v, 2);
    }

    // Called by the render list for the entries that FlushDebug submitted. m_UserData is the
    // DebugRenderer inside the render context, so that context must outlive the list.
    static void DebugDispatch(RenderListDispatchParams& params)
    {
        if (params.m_Operation != RENDER_LIST_OPERATION_BATCH)
            return;
        DebugRenderer* debug = (DebugRenderer*)params.m_UserData;
        for (uint32_t* i = params.m_Begin; i != params.m_End; ++i)
        {
            const RenderListEntry& entry = params.m_Buf[*i];
            // After two flushes in a frame the list holds entries with keys 1 and 2 that point to
            // the same render object. Only key 2 passes; without the test the stream would be
            // drawn twice in the second pass.
            if (entry.m_BatchKey == debug->m_RenderBatchVersion)
                AddToRender(params.m_Context, (RenderObject*)(uintptr_t)entry.m_UserData);
        }
    }

    // Packs the streams that have shapes into the shared vertex buffer and submits one render list
    // entry for each. The client buffers are not emptied, so a later flush in the same frame
    // includes these shapes again.
    void FlushDebug(HRenderContext render_context, uint32_t render_order)
    {
        DebugRenderer& debug = render_context->m_DebugRenderer;
        if (!debug.m_RenderContext)
            return;
        // A description still held means the programs are not compiled. A frame without shapes
        // passes by and leaves compilation for later.
        if (debug.m_VertexDesc)
        {
            bool shapes = false;
            for (uint32_t i = 0; i < MAX_DEBUG_RENDER_TYPE_COUNT; ++i)
                shapes = shapes || debug.m_TypeData[i].m_RenderObject.m_VertexCount != 0;
            if (shapes && !CompileDebugPrograms(render_context, debug))
                return;
        }
        const uint32_t vertex_size = (uint32_t)sizeof(DebugVertex);
        zvGraphics::SetVertexBufferData(debug.m_VertexBuffer, 0, 0, zvGraphics::BUFFER_USAGE_STREAM_DRAW);
        uint32_t total = 0;
        uint32_t streams = 0;
        // Places the streams one after another, before the buffer is sized. With 3 vertices of 3D
        // faces, no 3D lines, 6 vertices of 2D faces and 2 of 2D lines, the starts are 0, 3 and 9,
        // the total is 11 and streams is 3.
        for (uint32_t i = 0; i < MAX_DEBUG_RENDER_TYPE_COUNT; ++i)
        {
            RenderObject& ro = debug.m_TypeData[i].m_RenderObject;
            if (ro.m_VertexCount == 0)
                continue;
            ro.m_VertexStart = total;
            total += ro.m_VertexCount;
            ++streams;
        }
        // Makes room only, with no data; the second loop fills in each range.
        zvGraphics::SetVertexBufferData(debug.m_VertexBuffer, total * vertex_size, 0,
                                        zvGraphics::BUFFER_USAGE_STREAM_DRAW);

        // With no shapes this asks for 0 entries, and the submit at the end gets an empty range.
        RenderListEntry* entries = RenderListAlloc(render_context, streams);
        HRenderListDispatch dispatch = RenderListMakeDispatch(render_context, DebugDispatch, &debug);
        // Raised before the entries are written, so they carry the new version and those of
        // earlier flushes become stale.
        debug.m_RenderBatchVersion++;

        RenderListEntry* entry = entries;
        // Must skip the same empty streams as the first loop, otherwise it would write more
        // entries than were allocated.
        for (uint32_t i = 0; i < MAX_DEBUG_RENDER_TYPE_COUNT; ++i)
        {
            DebugRenderTypeData& data = debug.m_TypeData[i];
            RenderObject& ro = data.m_RenderObject;
            if (ro.m_VertexCount == 0)
                continue;
            zvGraphics::SetVertexBufferSubData(debug.m_VertexBuffer, ro.m_VertexStart * vertex_size,
                                               ro.m_VertexCount * vertex_size, data.m_ClientBuffer);
            // Clears the fields that are not set below.
            memset((void*)entry, 0, sizeof(*entry));
            entry->m_WorldPosition = Point3(0.0f);
            entry->m_MinorOrder = 0;
            entry->m_MajorOrder = RENDER_ORDER_AFTER_WORLD;
            entry->m_Order = render_order;
            // A pointer to the render object itself, not a copy; DebugDispatch casts it back.
            entry->m_UserData = (uint64_t)(uintptr_t)&ro;
            entry->m_BatchKey = debug.m_RenderBatchVersion;
            // Taken from the material's tags, this is how a predicate tells 3D from 2D shapes.
            entry->m_TagListKey = GetMaterialTagListKey(ro.m_Material);
            entry->m_Dispatch = dispatch;
            ++entry;
        }
        RenderListSubmit(render_context, entries, entry);
    }

    // Does not call FlushDebug itself, as DrawRenderList hands the shapes over. With the renderer
    // off it returns an error, unlike the shape functions, which then do nothing silently.
    Result DrawDebug3d(HRenderContext render_context)
    {
        DebugRenderer& debug = render_context->m_DebugRenderer;
        if (!debug.m_RenderContext)
            return RESULT_INVALID_CONTEXT;
        return DrawRenderList(render_context, &debug.m_3dPredicate, 0);
    }

    Result DrawDebug2d(HRenderContext render_context)
    {
        DebugRenderer& debug = render_context->m_DebugRenderer;
        if (!debug.m_RenderContext)
            return RESULT_INVALID_CONTEXT;
        return DrawRenderList(render_context, &debug.m_2dPredicate, 0);
    }
}
