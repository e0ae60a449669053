// Vertex and index buffers and vertex declarations of the OpenGL adapter.
#include <assert.h>
#include <stdlib.h>
#include <string.h>

#include "graphics/opengl/graphics_opengl_private.h"
#include "zvlib/profile.h"

namespace zvGraphics
{
    // The hints are crossed on purpose: dynamic data is given GL_STATIC_DRAW and static data
    // GL_DYNAMIC_DRAW, as the engine has always passed them.
    static GLenum GetGLUsage(BufferUsage usage)
    {
        // Indexed by the enum's value, so the order here has to follow BufferUsage: value 0 gives
        // GL_STREAM_DRAW. The hint can change speed, not what may be done with the buffer.
        static const GLenum USAGE[] = { GL_STREAM_DRAW, GL_STATIC_DRAW, GL_DYNAMIC_DRAW };
        assert((uint32_t)usage < 3);
        return USAGE[usage];
    }

    GLenum GetGLType(Type type)
    {
        // Indexed by the Type value, so the order has to follow the enum. A new Type needs an
        // entry here, one in GetTypeSize if vertices can use it and one in GetUniformType if
        // uniforms can.
        static const GLenum TYPES[] = { GL_BYTE, GL_UNSIGNED_BYTE, GL_SHORT, GL_UNSIGNED_SHORT, GL_INT, GL_UNSIGNED_INT,
                                        GL_FLOAT, GL_FLOAT_VEC4, GL_FLOAT_MAT4, GL_SAMPLER_2D, GL_SAMPLER_CUBE };
        assert((uint32_t)type <= TYPE_SAMPLER_CUBE);
        return TYPES[type];
    }

    // Bytes of one component, not of a whole attribute; the caller multiplies by the component
    // count. The vector, matrix and sampler types have no entry: they assert, and with asserts
    // compiled out they count as 0 bytes.
    static uint32_t GetTypeSize(Type type)
    {
        switch (type)
        {
            case TYPE_BYTE:
            case TYPE_UNSIGNED_BYTE:  return 1;
            case TYPE_SHORT:
            case TYPE_UNSIGNED_SHORT: return 2;
            case TYPE_INT:
            case TYPE_UNSIGNED_INT:
            case TYPE_FLOAT:          return 4;
            default: break;
        }
        assert(false && "the type has no byte size");
        return 0;
    }

    // The handle is the GL buffer name itself, so no record is allocated here. glGenBuffers only
    // reserves the name; the storage comes with the data.
    HVertexBuffer OpenGLNewVertexBuffer(HContext context, uint32_t size, const void* data, BufferUsage buffer_usage)
    {
        GLuint buffer = 0;
        glGenBuffers(1, &buffer);
        ZV_CHECK_GL_ERROR;
        SetVertexBufferData(buffer, size, data, buffer_usage);
        return buffer;
    }

    void OpenGLDeleteVertexBuffer(HVertexBuffer buffer)
    {
        if (!buffer)
            return;
        // glDeleteBuffers wants the address of a GLuint, so the handle is narrowed into a local
        // first.
        GLuint name = (GLuint)buffer;
        glDeleteBuffers(1, &name);
        ZV_CHECK_GL_ERROR;
    }

    // Replaces the whole data store, so the size may differ from the last one. A null data pointer
    // allocates the bytes and leaves their contents undefined.
    static void SetBufferData(GLenum target, HVertexBuffer buffer, uint32_t size, const void* data, BufferUsage usage)
    {
        glBindBuffer(target, (GLuint)buffer);
        ZV_CHECK_GL_ERROR;
        glBufferData(target, size, data, GetGLUsage(usage));
        ZV_CHECK_GL_ERROR;
        // The earlier binding is not restored: whatever was bound to this target before the call
        // is unbound after it, so buffers are filled before they are bound for drawing.
        glBindBuffer(target, 0);
        ZV_CHECK_GL_ERROR;
    }

    // Overwrites part of an existing store and never grows it. offset + size must stay within the
    // size last given to SetBufferData, or GL raises an error and changes nothing: for a 64-byte
    // buffer, offset 48 allows at most 16 bytes.
    static void SetBufferSubData(GLenum target, uintptr_t buffer, uint32_t offset, uint32_t size, const void* data)
    {
        glBindBuffer(target, (GLuint)buffer);
        ZV_CHECK_GL_ERROR;
        glBufferSubData(target, offset, size, data);
        ZV_CHECK_GL_ERROR;
        glBindBuffer(target, 0);
        ZV_CHECK_GL_ERROR;
    }

    void OpenGLSetVertexBufferData(HVertexBuffer buffer, uint32_t size, const void* data, BufferUsage buffer_usage)
    {
        ZV_PROFILE("Graphics", "SetVertexBufferData");
        // Nothing at all for 0 bytes: the buffer keeps what it holds.
        if (size == 0)
            return;
        SetBufferData(GL_ARRAY_BUFFER, buffer, size, data, buffer_usage);
    }

    void OpenGLSetVertexBufferSubData(HVertexBuffer buffer, uint32_t offset, uint32_t size, const void* data)
    {
        ZV_PROFILE("Graphics", "SetVertexBufferSubData");
        SetBufferSubData(GL_ARRAY_BUFFER, buffer, offset, size, data);
    }

    uint32_t OpenGLGetMaxElementsVertices(HContext context)
    {
        return context->m_MaxElementVertices;
    }

    HIndexBuffer OpenGLNewIndexBuffer(HContext context, uint32_t size, const void* data, BufferUsage buffer_usage)
    {
        GLuint buffer = 0;
        glGenBuffers(1, &buffer);
        ZV_CHECK_GL_ERROR;
        // Calls SetBufferData directly, so a size of 0 still defines an empty store, where
        // OpenGLSetVertexBufferData would return early.
        SetBufferData(GL_ELEMENT_ARRAY_BUFFER, buffer, size, data, buffer_usage);
        return buffer;
    }

    void OpenGLDeleteIndexBuffer(HIndexBuffer buffer)
    {
        if (!buffer)
            return;
        GLuint name = (GLuint)buffer;
        glDeleteBuffers(1, &name);
        ZV_CHECK_GL_ERROR;
    }

    // Has no early return for 0 bytes, unlike the vertex version: a size of 0 drops the indices
    // the buffer held.
    void OpenGLSetIndexBufferData(HIndexBuffer buffer, uint32_t size, const void* data, BufferUsage buffer_usage)
    {
        ZV_PROFILE("Graphics", "SetIndexBufferData");
        SetBufferData(GL_ELEMENT_ARRAY_BUFFER, buffer, size, data, buffer_usage);
    }

    void OpenGLSetIndexBufferSubData(HIndexBuffer buffer, uint32_t offset, uint32_t size, const void* data)
    {
        ZV_PROFILE("Graphics", "SetIndexBufferSubData");
        SetBufferSubData(GL_ELEMENT_ARRAY_BUFFER, buffer, offset, size, data);
    }

    bool OpenGLIsIndexBufferFormatSupported(HContext context, IndexBufferFormat format)
    {
        // One bit per format, at the position of the enum's value: format 1 tests mask 0x2.
        return (context->m_IndexBufferFormatSupport & (1u << format)) != 0;
    }

    uint32_t OpenGLGetMaxElementIndices(HContext context)
    {
        return context->m_MaxElementIndices;
    }

    // Lays the elements out one after another without padding. Three floats followed by four
    // unsigned bytes get offsets 0 and 12 and a stride of 16.
    HVertexDeclaration OpenGLNewVertexDeclaration(HContext context, VertexElement* element, uint32_t count)
    {
        // Zeroed memory leaves m_BoundForProgram at 0, so the first enable with a real program
        // looks the locations up.
        VertexDeclaration* vd = (VertexDeclaration*)calloc(1, sizeof(VertexDeclaration));
        // The streams sit in a fixed array inside the record, so a declaration holds at most 8
        // elements.
        assert(count <= (sizeof(vd->m_Streams) / sizeof(vd->m_Streams[0]) ));
        uint32_t stride = 0;
        for (uint32_t i = 0; i < count; ++i)
        {
            VertexDeclaration::Stream& stream = vd->m_Streams[i];
            // Only the pointer is kept. The name has to outlive the declaration, because the
            // location lookup and the hash read it later.
            stream.m_Name = element[i].m_Name;
            stream.m_LogicalIndex = (uint16_t)i;
            stream.m_PhysicalIndex = -1;
            stream.m_Size = (uint16_t)element[i].m_Size;
            // Taken before this element's size is added, so it is the sum of the elements before
            // it. Eight streams of up to four 4-byte components make 128 bytes, well within 16
            // bits.
            stream.m_Offset = (uint16_t)stride;
            stream.m_Type = element[i].m_Type;
            stream.m_Normalize = element[i].m_Normalize;
            stride += element[i].m_Size * GetTypeSize(element[i].m_Type);
        }
        vd->m_StreamCount = (uint16_t)count;
        vd->m_Stride = (uint16_t)stride;
        return vd;
    }

    // Replaces just the computed stride; the offsets stay packed from 0. This suits vertices with
    // trailing bytes that no element describes: 16 bytes of elements with a stride of 24 skip 8
    // bytes per vertex.
    HVertexDeclaration OpenGLNewVertexDeclarationStride(HContext context, VertexElement* element, uint32_t count,
                                                        uint32_t stride)
    {
        HVertexDeclaration vd = NewVertexDeclaration(context, element, count);
        vd->m_Stride = (uint16_t)stride;
        return vd;
    }

    // Moves one stream within the vertex and leaves the stride and the other offsets alone. GL
    // sees the new offset at the next enable, when PointStream passes it on.
    bool OpenGLSetStreamOffset(HVertexDeclaration vertex_declaration, uint32_t stream_index, uint16_t offset)
    {
        if (stream_index >= vertex_declaration->m_StreamCount)
            return false;
        vertex_declaration->m_Streams[stream_index].m_Offset = offset;
        return true;
    }

    void OpenGLDeleteVertexDeclaration(HVertexDeclaration vertex_declaration)
    {
        // One free is enough, since the streams are part of the record and the names belong to the
        // caller.
        free(vertex_declaration);
    }

    // glVertexAttribPointer records the buffer bound to GL_ARRAY_BUFFER at the time of the call,
    // so callers bind the vertex buffer first.
    static void PointStream(GLuint location, const VertexDeclaration::Stream& stream, uint16_t stride)
    {
        glEnableVertexAttribArray(location);
        ZV_CHECK_GL_ERROR;
        // With a buffer bound, the last argument is a byte offset into it, not an address. Integer
        // components reach the shader as floats, scaled to 0..1 or -1..1 when m_Normalize is set:
        // unsigned byte 255 becomes 1.0 instead of 255.0.
        glVertexAttribPointer(location, stream.m_Size, GetGLType(stream.m_Type), stream.m_Normalize, stride,
                              (const void*)(uintptr_t)stream.m_Offset);
        ZV_CHECK_GL_ERROR;
    }

    // Uses each stream's position as its attribute location, so the shader's locations must follow
    // the order of the elements. The vertex buffer stays bound until
    // OpenGLDisableVertexDeclaration.
    void OpenGLEnableVertexDeclaration(HContext context, HVertexDeclaration vertex_declaration, HVertexBuffer vertex_buffer)
    {
        assert(context && "context");
        assert(vertex_buffer && "vertex_buffer");
        assert(vertex_declaration && "vertex_declaration");
        glBindBuffer(GL_ARRAY_BUFFER, (GLuint)vertex_buffer);
        ZV_CHECK_GL_ERROR;
        for (uint32_t i = 0; i < vertex_declaration->m_StreamCount; ++i)
            PointStream(vertex_declaration->m_Streams[i].m_LogicalIndex, vertex_declaration->m_Streams[i],
                        vertex_declaration->m_Stride);
    }

    // Attribute locations are looked up again only when the program changed or any program was linked
    // since the last use (a new program may reuse a deleted one's name).
    static void BindVertexDeclarationProgram(HContext context, HVertexDeclaration vd, HProgram program)
    {
        for (uint32_t i = 0; i < vd->m_StreamCount; ++i)
        {
            // GL gives -1 for a name the linked program does not use, including an attribute the
            // shader declares but the compiler removed. That is no failure: the stream is skipped
            // when enabling.
            GLint location = glGetAttribLocation((GLuint)program, vd->m_Streams[i].m_Name);
            if (location == -1)
            {
                vd->m_Streams[i].m_PhysicalIndex = -1;
                ZV_CLEAR_GL_ERROR;
            }
            else
            {
                vd->m_Streams[i].m_PhysicalIndex = (int16_t)location;
            }
        }
        // Both keys are stored after the lookup, so the next enable with the same program and
        // version reuses the locations.
        vd->m_BoundForProgram = program;
        vd->m_ModificationVersion = context->m_ModificationVersion;
    }

    void OpenGLEnableVertexDeclarationProgram(HContext context, HVertexDeclaration vertex_declaration,
                                              HVertexBuffer vertex_buffer, HProgram program)
    {
        assert(context && "context");
        assert(vertex_buffer && "vertex_buffer");
        assert(vertex_declaration && "vertex_declaration");
        if (context->m_ModificationVersion != vertex_declaration->m_ModificationVersion ||
            program != vertex_declaration->m_BoundForProgram)
            BindVertexDeclarationProgram(context, vertex_declaration, program);
        // Has to come before the PointStream calls, which tie each attribute to this buffer.
        glBindBuffer(GL_ARRAY_BUFFER, (GLuint)vertex_buffer);
        ZV_CHECK_GL_ERROR;
        for (uint32_t i = 0; i < vertex_declaration->m_StreamCount; ++i)
        {
            const VertexDeclaration::Stream& stream = vertex_declaration->m_Streams[i];
            if (stream.m_PhysicalIndex != -1)
                PointStream((GLuint)stream.m_PhysicalIndex, stream, vertex_declaration->m_Stride);
        }
    }

    void OpenGLDisableVertexDeclaration(HContext context, HVertexDeclaration vertex_declaration)
    {
        assert(context && "context");
        assert(vertex_declaration && "vertex_declaration");
        // Both the stream positions (the enable without a program) and the program's locations: a
        // location left enabled would make a later draw that lacks that attribute read this buffer
        // with this stride, past its end when that draw has more vertices.
        for (uint32_t i = 0; i < vertex_declaration->m_StreamCount; ++i)
        {
            glDisableVertexAttribArray(i);
            ZV_CHECK_GL_ERROR;
            int16_t location = vertex_declaration->m_Streams[i].m_PhysicalIndex;
            // Locations below the stream count were or will be disabled by the call on i, so only
            // higher ones need their own call. With two streams at locations 0 and 5, the loop
            // disables 0, 1 and 5.
            if (location >= 0 && (uint32_t)location >= vertex_declaration->m_StreamCount)
            {
                glDisableVertexAttribArray((GLuint)location);
                ZV_CHECK_GL_ERROR;
            }
        }
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        ZV_CHECK_GL_ERROR;
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        ZV_CHECK_GL_ERROR;
    }

    // Feeds the fields one by one: hashing the whole record would take in padding bytes and the
    // name's address. The cached location is left out, so the hash does not depend on the program
    // last used.
    void OpenGLHashVertexDeclaration(HashState32* state, HVertexDeclaration vertex_declaration)
    {
        for (uint32_t i = 0; i < vertex_declaration->m_StreamCount; ++i)
        {
            const VertexDeclaration::Stream& stream = vertex_declaration->m_Streams[i];
            zvHashUpdateBuffer32(state, stream.m_Name, (uint32_t)strlen(stream.m_Name));
            zvHashUpdateBuffer32(state, &stream.m_LogicalIndex, 2);
            zvHashUpdateBuffer32(state, &stream.m_Size, 2);
            zvHashUpdateBuffer32(state, &stream.m_Offset, 2);
            // Widened to a fixed 4 bytes, so the number of bytes hashed does not depend on how the
            // enum is stored.
            uint32_t type = (uint32_t)stream.m_Type;
            zvHashUpdateBuffer32(state, &type, 4);
            zvHashUpdateBuffer32(state, &stream.m_Normalize, 1);
        }
    }
}
