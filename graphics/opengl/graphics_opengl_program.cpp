// Shaders, programs, their hot reload and uniforms in the OpenGL adapter. A reload first compiles or
// links a throw-away object and replaces the live one only when that succeeded.
#include <assert.h>
#include <stdlib.h>

#include "graphics/opengl/graphics_opengl_private.h"

namespace zvGraphics
{
    // Turns shader source into GL shader objects, links pairs of them into programs and gives
    // access to the uniforms of linked programs. Handles are the GL names themselves, with 0 for a
    // failed compile or link. Changed source takes effect in two steps: the shaders are recompiled
    // under their old names, then the program is relinked; until then it runs its earlier
    // executable. The constant and sampler setters write to the program in use, so
    // OpenGLEnableProgram has to come before them.
    enum LogKind
    {
        LOG_KIND_SHADER,
        LOG_KIND_PROGRAM,
    };

    // The driver's log of a failed compile or link, at WARNING for new objects and at ERROR for the
    // trials of a reload.
    static void LogInfoLog(GLuint object, LogKind kind, zvLogSeverity severity)
    {
        GLint length = 0;
        // Shaders and programs have separate query functions, and GL raises an error when one is
        // given the other kind of object.
        if (kind == LOG_KIND_SHADER)
            glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
        else
            glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
        // GL reports 0 when there is no log. Otherwise the length counts the terminating null, so
        // a buffer of exactly this size holds a complete string.
        if (length <= 0)
            return;
        char* text = (char*)malloc((size_t)length);
        if (kind == LOG_KIND_SHADER)
            glGetShaderInfoLog(object, length, 0, text);
        else
            glGetProgramInfoLog(object, length, 0, text);
        zvLogInternal(severity, ZV_LOG_DOMAIN, "%s\n", text);
        free(text);
    }

    // Returns a compiled shader or 0; a failed one is deleted here, so the caller has nothing to
    // free. The length is passed to GL, so the source needs no terminating null.
    static GLuint CreateShader(GLenum type, const void* source, GLint length)
    {
        GLuint shader = glCreateShader(type);
        ZV_CHECK_GL_ERROR;
        const GLchar* text = (const GLchar*)source;
        glShaderSource(shader, 1, &text, &length);
        ZV_CHECK_GL_ERROR;
        glCompileShader(shader);
        ZV_CHECK_GL_ERROR;
        GLint status = 0;
        glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
        if (status)
            return shader;
        // The log belongs to the shader object and has to be read before the deletion.
        LogInfoLog(shader, LOG_KIND_SHADER, ZV_LOG_SEVERITY_WARNING);
        glDeleteShader(shader);
        return 0;
    }

    // Leaves the shader alive on success and on failure; the caller deletes it.
    static bool TryCompileShader(GLuint shader, const void* source, GLint length)
    {
        const GLchar* text = (const GLchar*)source;
        glShaderSource(shader, 1, &text, &length);
        ZV_CHECK_GL_ERROR;
        glCompileShader(shader);
        ZV_CHECK_GL_ERROR;
        GLint status = 0;
        glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
        if (!status)
        {
            LogInfoLog(shader, LOG_KIND_SHADER, ZV_LOG_SEVERITY_ERROR);
            ZV_CHECK_GL_ERROR;
            return false;
        }
        return true;
    }

    HVertexProgram OpenGLNewVertexProgram(HContext context, ShaderDesc::Shader* rsf)
    {
        assert(rsf && "rsf");
        return CreateShader(GL_VERTEX_SHADER, rsf->m_Source.m_Data, (GLint)rsf->m_Source.m_Count);
    }

    HFragmentProgram OpenGLNewFragmentProgram(HContext context, ShaderDesc::Shader* rsf)
    {
        assert(rsf && "rsf");
        return CreateShader(GL_FRAGMENT_SHADER, rsf->m_Source.m_Data, (GLint)rsf->m_Source.m_Count);
    }

    // Expects two shaders that compiled. They stay attached to the program, which is what lets
    // OpenGLReloadProgram relink it later without attaching anything.
    HProgram OpenGLNewProgram(HContext context, HVertexProgram vertex_program, HFragmentProgram fragment_program)
    {
        // Every link makes vertex declarations look their attribute locations up again.
        context->m_ModificationVersion++;
        GLuint program = glCreateProgram();
        ZV_CHECK_GL_ERROR;
        glAttachShader(program, (GLuint)vertex_program);
        ZV_CHECK_GL_ERROR;
        glAttachShader(program, (GLuint)fragment_program);
        ZV_CHECK_GL_ERROR;
        glLinkProgram(program);
        GLint status = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &status);
        if (status)
        {
            ZV_CHECK_GL_ERROR;
            return program;
        }
        LogInfoLog(program, LOG_KIND_PROGRAM, ZV_LOG_SEVERITY_WARNING);
        // Deleting the program detaches the shaders but does not delete them; they still belong to
        // the caller.
        glDeleteProgram(program);
        ZV_CHECK_GL_ERROR;
        return 0;
    }

    void OpenGLDeleteProgram(HContext context, HProgram program)
    {
        // GL ignores 0 here. A program that is in use is only marked, and goes away once another
        // one is made current.
        glDeleteProgram((GLuint)program);
    }

    static bool ReloadShader(GLenum type, uintptr_t prog, ShaderDesc::Shader* rsf)
    {
        assert(prog && "prog");
        assert(rsf && "rsf");
        GLuint trial = glCreateShader(type);
        bool compiled = TryCompileShader(trial, rsf->m_Source.m_Data, (GLint)rsf->m_Source.m_Count);
        // Deleted before the result is tested, so neither outcome leaks the trial object. Its log
        // has been written by then.
        glDeleteShader(trial);
        ZV_CHECK_GL_ERROR;
        if (!compiled)
            return false;
        const GLchar* text = (const GLchar*)rsf->m_Source.m_Data;
        GLint length = (GLint)rsf->m_Source.m_Count;
        // Compiling replaces the live shader's earlier result even when it fails, which is why the
        // trial came first. The name stays the same, so programs that have this shader attached
        // pick up the new code at their next link.
        glShaderSource((GLuint)prog, 1, &text, &length);
        ZV_CHECK_GL_ERROR;
        glCompileShader((GLuint)prog);
        ZV_CHECK_GL_ERROR;
        return true;
    }

    bool OpenGLReloadVertexProgram(HVertexProgram prog, ShaderDesc::Shader* rsf)
    {
        return ReloadShader(GL_VERTEX_SHADER, prog, rsf);
    }

    bool OpenGLReloadFragmentProgram(HFragmentProgram prog, ShaderDesc::Shader* rsf)
    {
        return ReloadShader(GL_FRAGMENT_SHADER, prog, rsf);
    }

    void OpenGLDeleteVertexProgram(HVertexProgram prog)
    {
        assert(prog && "program");
        // A shader still attached to a program is only marked for deletion and lives until that
        // program is deleted, so shaders may be deleted before the programs built from them.
        glDeleteShader((GLuint)prog);
        ZV_CHECK_GL_ERROR;
    }

    void OpenGLDeleteFragmentProgram(HFragmentProgram prog)
    {
        assert(prog && "program");
        glDeleteShader((GLuint)prog);
        ZV_CHECK_GL_ERROR;
    }

    ShaderDesc::Language OpenGLGetShaderProgramLanguage(HContext context)
    {
        // The GLES3 flag counts only when the shader language is GLES: with both set the answer is
        // SM300, with just the language flag SM100, and without it SM140.
        if (context->m_IsShaderLanguageGles)
            return context->m_IsGles3Version ? ShaderDesc::LANGUAGE_GLES_SM300 : ShaderDesc::LANGUAGE_GLES_SM100;
        return ShaderDesc::LANGUAGE_GLSL_SM140;
    }

    void OpenGLEnableProgram(HContext context, HProgram program)
    {
        glUseProgram((GLuint)program);
        ZV_CHECK_GL_ERROR;
    }

    void OpenGLDisableProgram(HContext context)
    {
        glUseProgram(0);
    }

    static bool TryLinkProgram(HVertexProgram vert_program, HFragmentProgram frag_program)
    {
        GLuint trial = glCreateProgram();
        ZV_CHECK_GL_ERROR;
        glAttachShader(trial, (GLuint)vert_program);
        ZV_CHECK_GL_ERROR;
        glAttachShader(trial, (GLuint)frag_program);
        ZV_CHECK_GL_ERROR;
        glLinkProgram(trial);
        GLint status = 0;
        glGetProgramiv(trial, GL_LINK_STATUS, &status);
        if (!status)
            LogInfoLog(trial, LOG_KIND_PROGRAM, ZV_LOG_SEVERITY_ERROR);
        // Detaches the two shaders without deleting them. The status was read before this, as the
        // object may be gone afterwards.
        glDeleteProgram(trial);
        return status != 0;
    }

    // The two shader handles feed only the trial; the live link uses the shaders attached when the
    // program was created, so they have to be the same pair for the trial to predict the result.
    // Linking also resets the program's uniforms, so constants and samplers must be set again.
    bool OpenGLReloadProgram(HContext context, HProgram program, HVertexProgram vert_program, HFragmentProgram frag_program)
    {
        if (!TryLinkProgram(vert_program, frag_program))
            return false;
        // The version stays: declarations keep the locations they took from this program.
        glLinkProgram((GLuint)program);
        ZV_CHECK_GL_ERROR;
        return true;
    }

    // The reverse of GetGLType for types reported by the driver.
    static Type GetUniformType(GLenum type)
    {
        switch (type)
        {
            case GL_BYTE:           return TYPE_BYTE;
            case GL_UNSIGNED_BYTE:  return TYPE_UNSIGNED_BYTE;
            case GL_SHORT:          return TYPE_SHORT;
            case GL_UNSIGNED_SHORT: return TYPE_UNSIGNED_SHORT;
            case GL_INT:            return TYPE_INT;
            case GL_UNSIGNED_INT:   return TYPE_UNSIGNED_INT;
            case GL_FLOAT:          return TYPE_FLOAT;
            case GL_FLOAT_VEC4:     return TYPE_FLOAT_VEC4;
            case GL_FLOAT_MAT4:     return TYPE_FLOAT_MAT4;
            case GL_SAMPLER_2D:     return TYPE_SAMPLER_2D;
            case GL_SAMPLER_CUBE:   return TYPE_SAMPLER_CUBE;
            default: break;
        }
        // A value outside the enum marks uniforms with no matching Type, for example
        // GL_FLOAT_VEC3. It must not be passed to GetGLType, whose assert rejects it.
        return (Type)~0u;
    }

    // Valid indices run from 0 to OpenGLGetUniformCount - 1. buffer_size includes the terminating
    // null and the returned length does not: a name of 9 characters needs 10 bytes and returns 9,
    // and a longer name is cut to fit.
    uint32_t OpenGLGetUniformName(HProgram prog, uint32_t index, char* buffer, uint32_t buffer_size, Type* type)
    {
        GLint size = 0;
        GLenum gl_type = 0;
        GLsizei length = 0;
        glGetActiveUniform((GLuint)prog, index, (GLsizei)buffer_size, &length, &size, &gl_type, buffer);
        *type = GetUniformType(gl_type);
        ZV_CHECK_GL_ERROR;
        return (uint32_t)length;
    }

    uint32_t OpenGLGetUniformCount(HProgram prog)
    {
        GLint count = 0;
        glGetProgramiv((GLuint)prog, GL_ACTIVE_UNIFORMS, &count);
        ZV_CHECK_GL_ERROR;
        return (uint32_t)count;
    }

    // Returns -1 for a name that is not an active uniform. The glUniform calls silently ignore
    // location -1, so passing it on to a setter does nothing.
    int32_t OpenGLGetUniformLocation(HProgram prog, const char* name)
    {
        GLint location = glGetUniformLocation((GLuint)prog, name);
        if (location == -1)
            ZV_CLEAR_GL_ERROR;
        return location;
    }

    void OpenGLSetConstantV4(HContext context, const zvVectormath::Vector4* data, int base_register)
    {
        glUniform4fv(base_register, 1, (const GLfloat*)data);
        ZV_CHECK_GL_ERROR;
    }

    void OpenGLSetConstantM4(HContext context, const zvVectormath::Vector4* data, int base_register)
    {
        // Reads four consecutive Vector4 values, 16 floats, as the columns of one matrix; GL_FALSE
        // means they are not transposed.
        glUniformMatrix4fv(base_register, 1, GL_FALSE, (const GLfloat*)data);
        ZV_CHECK_GL_ERROR;
    }

    void OpenGLSetSampler(HContext context, int32_t location, int32_t unit)
    {
        // A sampler uniform takes the plain unit number: unit 2 is passed as 2, not as
        // GL_TEXTURE2.
        glUniform1i(location, unit);
        ZV_CHECK_GL_ERROR;
    }
}
