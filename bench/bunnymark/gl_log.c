// GL call log for comparing what engines send to the driver (a tool, not built by CMake).
// Logs the state, buffer, texture and draw calls that decide a frame's cost (blend, depth, clears,
// vertex layout, buffer uploads, sampler filters, draws, swaps) before the first swap and during frame
// GLLOG_FRAME (default 200), one line each, "[frame] call args", into GLLOG (default /tmp/gllog.txt).
// It wraps both direct calls and the entry points handed out by glXGetProcAddress(ARB) and dlsym,
// so it also sees programs that load GL through a window library.
//
//   gcc -O1 -shared -fPIC -o gl_log.so bench/bunnymark/gl_log.c -ldl
//   LD_PRELOAD=$PWD/gl_log.so GLLOG=/tmp/ours.txt GLLOG_FRAME=150 bench/bunnymark/run.py loop 200 2
//
// Every process of the run loads it, and each one opens GLLOG anew: the last one to start writes it.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <GL/gl.h>
#include <GL/glx.h>
// This library defines dlsym itself, so calling that name here would land in the override at the
// end and recurse. dlvsym is not overridden, so it is used to fetch libc's own dlsym. The version
// must match one glibc exports: 2.34 moved dlsym from libdl into libc, and 2.2.5 is the x86-64
// baseline for older systems. RTLD_NEXT starts the search after this library.
static void* real_dlsym(void* h, const char* n) {
    static void* (*r)(void*, const char*);
    if (!r) r = dlvsym(RTLD_NEXT, "dlsym", "GLIBC_2.34");
    if (!r) r = dlvsym(RTLD_NEXT, "dlsym", "GLIBC_2.2.5");
    return r(h, n);
}

// The log stays open from the first logged call until the process ends. The frame number is the
// count of swaps completed so far.
static FILE* out;
static int frame, want = 200;
// Opens the log and reads both settings on first use, so no constructor is needed. GLLOG_FRAME
// goes through atoi, so 0 or text that is not a number leaves frame 0 as the only one logged.
static int on(void) {
    if (!out) { const char* p = getenv("GLLOG"); out = fopen(p ? p : "/tmp/gllog.txt", "w");
                const char* f = getenv("GLLOG_FRAME"); if (f) want = atoi(f); }
    return frame == 0 || frame == want;
}
// Writes the line before the wrapper forwards the call, and flushes it, so a crash in the driver
// still leaves the offending call as the last line. The arguments are evaluated only when the
// frame is logged.
#define L(...) do { if (on()) { fprintf(out, "[%d] ", frame); fprintf(out, __VA_ARGS__); fputc('\n', out); fflush(out);} } while (0)
// Finds the driver's entry point for a GL name. The lookup function is taken with RTLD_NEXT
// because calling glXGetProcAddressARB by name would reach the version below, which hands back
// this file's wrapper, and the wrapper would then call itself forever.
static void* real(const char* n) {
    static void* (*gpa)(const GLubyte*);
    if (!gpa) gpa = real_dlsym(RTLD_NEXT, "glXGetProcAddressARB");
    return gpa((const GLubyte*)n);
}
// Gives each wrapper its own static pointer r_<name>, resolved on the first call and reused after
// that. It expands to a declaration and a statement, so it must stand directly in the function
// body, ahead of the forwarding call.
#define R(T, name, args) static T (*r_##name) args; if (!r_##name) r_##name = real(#name)

// Each GL wrapper resolves the real function, logs, then forwards the arguments unchanged. A new
// wrapper also needs a W() entry in wrap(), or programs that fetch the function by pointer will
// bypass it. Enums and bit masks are printed in hex, to match the GL headers.
void glEnable(GLenum c) { R(void, glEnable, (GLenum)); L("glEnable 0x%x", c); r_glEnable(c); }
void glDisable(GLenum c) { R(void, glDisable, (GLenum)); L("glDisable 0x%x", c); r_glDisable(c); }
void glBlendFunc(GLenum a, GLenum b) { R(void, glBlendFunc, (GLenum, GLenum)); L("glBlendFunc 0x%x 0x%x", a, b); r_glBlendFunc(a, b); }
void glBlendFuncSeparate(GLenum a, GLenum b, GLenum c, GLenum d) { R(void, glBlendFuncSeparate, (GLenum, GLenum, GLenum, GLenum)); L("glBlendFuncSeparate 0x%x 0x%x 0x%x 0x%x", a, b, c, d); r_glBlendFuncSeparate(a, b, c, d); }
void glBlendEquation(GLenum a) { R(void, glBlendEquation, (GLenum)); L("glBlendEquation 0x%x", a); r_glBlendEquation(a); }
void glDrawArrays(GLenum m, GLint f, GLsizei c) { R(void, glDrawArrays, (GLenum, GLint, GLsizei)); L("glDrawArrays 0x%x %d %d", m, f, c); r_glDrawArrays(m, f, c); }
void glDrawElements(GLenum m, GLsizei c, GLenum t, const void* i) { R(void, glDrawElements, (GLenum, GLsizei, GLenum, const void*)); L("glDrawElements 0x%x %d 0x%x %p", m, c, t, i); r_glDrawElements(m, c, t, i); }
// "null" marks a call that only allocates or orphans the storage; "data" marks one that also
// uploads.
void glBufferData(GLenum t, GLsizeiptr s, const void* d, GLenum u) { R(void, glBufferData, (GLenum, GLsizeiptr, const void*, GLenum)); L("glBufferData 0x%x %ld %s 0x%x", t, (long)s, d ? "data" : "null", u); r_glBufferData(t, s, d, u); }
void glBufferSubData(GLenum t, GLintptr o, GLsizeiptr s, const void* d) { R(void, glBufferSubData, (GLenum, GLintptr, GLsizeiptr, const void*)); L("glBufferSubData 0x%x %ld %ld", t, (long)o, (long)s); r_glBufferSubData(t, o, s, d); }
// Only the mapped range and access flags are logged. What the program writes through the returned
// pointer is not seen.
void* glMapBufferRange(GLenum t, GLintptr o, GLsizeiptr s, GLbitfield a) { R(void*, glMapBufferRange, (GLenum, GLintptr, GLsizeiptr, GLbitfield)); L("glMapBufferRange 0x%x %ld %ld 0x%x", t, (long)o, (long)s, a); return r_glMapBufferRange(t, o, s, a); }
void glClear(GLbitfield b) { R(void, glClear, (GLbitfield)); L("glClear 0x%x", b); r_glClear(b); }
void glViewport(GLint x, GLint y, GLsizei w, GLsizei h) { R(void, glViewport, (GLint, GLint, GLsizei, GLsizei)); L("glViewport %d %d %d %d", x, y, w, h); r_glViewport(x, y, w, h); }
void glScissor(GLint x, GLint y, GLsizei w, GLsizei h) { R(void, glScissor, (GLint, GLint, GLsizei, GLsizei)); L("glScissor %d %d %d %d", x, y, w, h); r_glScissor(x, y, w, h); }
void glUseProgram(GLuint p) { R(void, glUseProgram, (GLuint)); L("glUseProgram %u", p); r_glUseProgram(p); }
void glTexParameteri(GLenum t, GLenum p, GLint v) { R(void, glTexParameteri, (GLenum, GLenum, GLint)); L("glTexParameteri 0x%x 0x%x 0x%x", t, p, v); r_glTexParameteri(t, p, v); }
void glTexImage2D(GLenum t, GLint l, GLint i, GLsizei w, GLsizei h, GLint b, GLenum f, GLenum ty, const void* d) { R(void, glTexImage2D, (GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)); L("glTexImage2D 0x%x l%d if0x%x %dx%d f0x%x t0x%x", t, l, i, w, h, f, ty); r_glTexImage2D(t, l, i, w, h, b, f, ty, d); }
void glGenerateMipmap(GLenum t) { R(void, glGenerateMipmap, (GLenum)); L("glGenerateMipmap 0x%x", t); r_glGenerateMipmap(t); }
void glBindFramebuffer(GLenum t, GLuint f) { R(void, glBindFramebuffer, (GLenum, GLuint)); L("glBindFramebuffer 0x%x %u", t, f); r_glBindFramebuffer(t, f); }
void glBindTexture(GLenum t, GLuint x) { R(void, glBindTexture, (GLenum, GLuint)); L("glBindTexture 0x%x %u", t, x); r_glBindTexture(t, x); }
void glDepthMask(GLboolean m) { R(void, glDepthMask, (GLboolean)); L("glDepthMask %d", m); r_glDepthMask(m); }
void glColorMask(GLboolean a, GLboolean b, GLboolean c, GLboolean d) { R(void, glColorMask, (GLboolean, GLboolean, GLboolean, GLboolean)); L("glColorMask %d%d%d%d", a, b, c, d); r_glColorMask(a, b, c, d); }
void glDepthFunc(GLenum f) { R(void, glDepthFunc, (GLenum)); L("glDepthFunc 0x%x", f); r_glDepthFunc(f); }
void glFlush(void) { R(void, glFlush, (void)); L("glFlush"); r_glFlush(); }
void glFinish(void) { R(void, glFinish, (void)); L("glFinish"); r_glFinish(); }
void glReadPixels(GLint x, GLint y, GLsizei w, GLsizei h, GLenum f, GLenum t, void* d) { R(void, glReadPixels, (GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)); L("glReadPixels %d %d %d %d", x, y, w, h); r_glReadPixels(x, y, w, h, f, t, d); }
// With a vertex buffer bound, GL takes the pointer argument as a byte offset into it, so it is
// printed as a number.
void glVertexAttribPointer(GLuint i, GLint s, GLenum t, GLboolean n, GLsizei st, const void* p) { R(void, glVertexAttribPointer, (GLuint, GLint, GLenum, GLboolean, GLsizei, const void*)); L("glVertexAttribPointer %u %d 0x%x n%d stride%d off%ld", i, s, t, n, st, (long)p); r_glVertexAttribPointer(i, s, t, n, st, p); }
void glSamplerParameteri(GLuint s, GLenum p, GLint v) { R(void, glSamplerParameteri, (GLuint, GLenum, GLint)); L("glSamplerParameteri %u 0x%x 0x%x", s, p, v); r_glSamplerParameteri(s, p, v); }
// The count is in vec4s, not floats, and the values themselves are not logged.
void glUniform4fv(GLint l, GLsizei c, const GLfloat* v) { R(void, glUniform4fv, (GLint, GLsizei, const GLfloat*)); L("glUniform4fv %d %d", l, c); r_glUniform4fv(l, c, v); }
// The frame number goes up after the swap, so the swap line closes the frame it ends. Frame 0
// therefore holds all the loading up to the first swap, and frame 200 is what lies between the
// 200th and 201st swaps. Nothing else advances the number.
void glXSwapBuffers(Display* d, GLXDrawable w) { static void (*r)(Display*, GLXDrawable); if (!r) r = real_dlsym(RTLD_NEXT, "glXSwapBuffers"); L("glXSwapBuffers"); r(d, w); ++frame; }

// Returns from the enclosing function on a match, and expects a variable called name in scope
// there.
#define W(n) if (!strcmp((const char*)name, #n)) return (void (*)(void))n
// Maps a GL or GLX name to this file's wrapper, or returns 0 so that the caller falls back to the
// real lookup. Both pointer lookups below depend on this one list.
static void (*wrap(const GLubyte* name))(void) {
    W(glEnable); W(glDisable); W(glBlendFunc); W(glBlendFuncSeparate); W(glBlendEquation); W(glDrawArrays);
    W(glDrawElements); W(glBufferData); W(glBufferSubData); W(glMapBufferRange); W(glClear); W(glViewport);
    W(glScissor); W(glUseProgram); W(glTexParameteri); W(glTexImage2D); W(glGenerateMipmap); W(glBindFramebuffer);
    W(glBindTexture); W(glDepthMask); W(glColorMask); W(glDepthFunc); W(glFlush); W(glFinish); W(glReadPixels);
    W(glVertexAttribPointer); W(glSamplerParameteri); W(glUniform4fv); W(glXSwapBuffers);
    return 0;
}
// Programs that load GL by pointer get the wrapper when there is one, and the driver's own pointer
// for any other name.
void (*glXGetProcAddressARB(const GLubyte* name))(void) {
    static void (*(*r)(const GLubyte*))(void); if (!r) r = real_dlsym(RTLD_NEXT, "glXGetProcAddressARB");
    void (*w)(void) = wrap(name); return w ? w : r(name);
}
void (*glXGetProcAddress(const GLubyte* name))(void) { return glXGetProcAddressARB(name); }
// The two lookup functions are matched first because wrap() does not list them; without this a
// program would get the driver's lookup and every pointer from it would go unlogged. Wrapped names
// ignore the handle, and the rest are resolved with the caller's handle.
void* dlsym(void* h, const char* name) {
    if (!strcmp(name, "glXGetProcAddressARB")) return (void*)glXGetProcAddressARB;
    if (!strcmp(name, "glXGetProcAddress")) return (void*)glXGetProcAddress;
    void (*w)(void) = wrap((const GLubyte*)name);
    if (w) return (void*)w;
    return real_dlsym(h, name);
}
