// The EGL and OpenGL entry points the OpenGL backend calls, loaded at run time from
// libEGL, so a machine without it (or without a usable driver behind it) simply has no
// OpenGL adapter. GL functions come through eglGetProcAddress and are the same for every
// context of the process.
#pragma once

// No Xlib through eglplatform.h: native handles are plain pointers here.
#ifndef EGL_NO_X11
#define EGL_NO_X11
#endif
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glcorearb.h>

#include <string>

namespace platform::gpu::detail {

// Each entry pairs a function pointer type with the function's exact name, and the macro passed as
// X decides what a line expands to. Adding a line adds a member to GlFunctions and also makes that
// function required, since gl_functions() gives null when an entry point is missing. Every line
// but the last must end in a backslash. eglBindAPI matters more than it looks: EGL starts each
// thread on OpenGL ES, so desktop OpenGL has to be bound before eglCreateContext.
// eglGetProcAddress is not listed and so is not reachable through the table.
#define PLATFORM_GPU_FUNCTIONS_EGL(X)                                      \
  X(PFNEGLGETPLATFORMDISPLAYPROC, eglGetPlatformDisplay)                   \
  X(PFNEGLINITIALIZEPROC, eglInitialize)                                   \
  X(PFNEGLQUERYSTRINGPROC, eglQueryString)                                 \
  X(PFNEGLCHOOSECONFIGPROC, eglChooseConfig)                               \
  X(PFNEGLGETCONFIGSPROC, eglGetConfigs)                                   \
  X(PFNEGLGETCONFIGATTRIBPROC, eglGetConfigAttrib)                         \
  X(PFNEGLBINDAPIPROC, eglBindAPI)                                         \
  X(PFNEGLCREATECONTEXTPROC, eglCreateContext)                             \
  X(PFNEGLDESTROYCONTEXTPROC, eglDestroyContext)                           \
  X(PFNEGLMAKECURRENTPROC, eglMakeCurrent)                                 \
  X(PFNEGLGETCURRENTCONTEXTPROC, eglGetCurrentContext)                     \
  X(PFNEGLCREATEPLATFORMWINDOWSURFACEPROC, eglCreatePlatformWindowSurface) \
  X(PFNEGLDESTROYSURFACEPROC, eglDestroySurface)                           \
  X(PFNEGLSWAPBUFFERSPROC, eglSwapBuffers)                                 \
  X(PFNEGLSWAPINTERVALPROC, eglSwapInterval)                               \
  X(PFNEGLQUERYSURFACEPROC, eglQuerySurface)                               \
  X(PFNEGLGETERRORPROC, eglGetError)

// Most object calls here are the direct state access kind from OpenGL 4.5, which take the object's
// name and leave the current bindings alone. A pointer from eglGetProcAddress may be non-null even
// for a function the driver does not support, so a full table does not prove that a context is
// recent enough; its version or extensions tell that. The calls need a context current on the
// calling thread. In a core profile a draw also needs a vertex array bound, even without vertex
// buffers, and image writes from shaders need glMemoryBarrier before later commands read them.
#define PLATFORM_GPU_FUNCTIONS_GL(X)                                             \
  X(PFNGLGETERRORPROC, glGetError)                                               \
  X(PFNGLGETSTRINGPROC, glGetString)                                             \
  X(PFNGLGETSTRINGIPROC, glGetStringi)                                           \
  X(PFNGLGETINTEGERVPROC, glGetIntegerv)                                         \
  X(PFNGLGETINTEGER64VPROC, glGetInteger64v)                                     \
  X(PFNGLGETINTEGERI_VPROC, glGetIntegeri_v)                                     \
  X(PFNGLENABLEPROC, glEnable)                                                   \
  X(PFNGLDISABLEPROC, glDisable)                                                 \
  X(PFNGLENABLEIPROC, glEnablei)                                                 \
  X(PFNGLDISABLEIPROC, glDisablei)                                               \
  X(PFNGLCLIPCONTROLPROC, glClipControl)                                         \
  X(PFNGLVIEWPORTPROC, glViewport)                                               \
  X(PFNGLVIEWPORTINDEXEDFPROC, glViewportIndexedf)                               \
  X(PFNGLDEPTHRANGEINDEXEDPROC, glDepthRangeIndexed)                             \
  X(PFNGLSCISSORPROC, glScissor)                                                 \
  X(PFNGLCOLORMASKIPROC, glColorMaski)                                           \
  X(PFNGLBLENDFUNCSEPARATEIPROC, glBlendFuncSeparatei)                           \
  X(PFNGLBLENDEQUATIONSEPARATEIPROC, glBlendEquationSeparatei)                   \
  X(PFNGLCULLFACEPROC, glCullFace)                                               \
  X(PFNGLFRONTFACEPROC, glFrontFace)                                             \
  X(PFNGLFINISHPROC, glFinish)                                                   \
  X(PFNGLFLUSHPROC, glFlush)                                                     \
  X(PFNGLPIXELSTOREIPROC, glPixelStorei)                                         \
  X(PFNGLCREATEBUFFERSPROC, glCreateBuffers)                                     \
  X(PFNGLNAMEDBUFFERSTORAGEPROC, glNamedBufferStorage)                           \
  X(PFNGLNAMEDBUFFERSUBDATAPROC, glNamedBufferSubData)                           \
  X(PFNGLGETNAMEDBUFFERSUBDATAPROC, glGetNamedBufferSubData)                     \
  X(PFNGLCLEARNAMEDBUFFERDATAPROC, glClearNamedBufferData)                       \
  X(PFNGLCOPYNAMEDBUFFERSUBDATAPROC, glCopyNamedBufferSubData)                   \
  X(PFNGLDELETEBUFFERSPROC, glDeleteBuffers)                                     \
  X(PFNGLBINDBUFFERPROC, glBindBuffer)                                           \
  X(PFNGLBINDBUFFERRANGEPROC, glBindBufferRange)                                 \
  X(PFNGLCREATETEXTURESPROC, glCreateTextures)                                   \
  X(PFNGLTEXTURESTORAGE1DPROC, glTextureStorage1D)                               \
  X(PFNGLTEXTURESTORAGE2DPROC, glTextureStorage2D)                               \
  X(PFNGLTEXTURESTORAGE3DPROC, glTextureStorage3D)                               \
  X(PFNGLTEXTURESUBIMAGE1DPROC, glTextureSubImage1D)                             \
  X(PFNGLTEXTURESUBIMAGE2DPROC, glTextureSubImage2D)                             \
  X(PFNGLTEXTURESUBIMAGE3DPROC, glTextureSubImage3D)                             \
  X(PFNGLGETTEXTURESUBIMAGEPROC, glGetTextureSubImage)                           \
  X(PFNGLDELETETEXTURESPROC, glDeleteTextures)                                   \
  X(PFNGLBINDTEXTUREUNITPROC, glBindTextureUnit)                                 \
  X(PFNGLBINDIMAGETEXTUREPROC, glBindImageTexture)                               \
  X(PFNGLCREATESAMPLERSPROC, glCreateSamplers)                                   \
  X(PFNGLSAMPLERPARAMETERIPROC, glSamplerParameteri)                             \
  X(PFNGLSAMPLERPARAMETERFPROC, glSamplerParameterf)                             \
  X(PFNGLDELETESAMPLERSPROC, glDeleteSamplers)                                   \
  X(PFNGLBINDSAMPLERPROC, glBindSampler)                                         \
  X(PFNGLCREATESHADERPROC, glCreateShader)                                       \
  X(PFNGLSHADERSOURCEPROC, glShaderSource)                                       \
  X(PFNGLCOMPILESHADERPROC, glCompileShader)                                     \
  X(PFNGLGETSHADERIVPROC, glGetShaderiv)                                         \
  X(PFNGLGETSHADERINFOLOGPROC, glGetShaderInfoLog)                               \
  X(PFNGLDELETESHADERPROC, glDeleteShader)                                       \
  X(PFNGLCREATEPROGRAMPROC, glCreateProgram)                                     \
  X(PFNGLATTACHSHADERPROC, glAttachShader)                                       \
  X(PFNGLDETACHSHADERPROC, glDetachShader)                                       \
  X(PFNGLLINKPROGRAMPROC, glLinkProgram)                                         \
  X(PFNGLGETPROGRAMIVPROC, glGetProgramiv)                                       \
  X(PFNGLGETPROGRAMINFOLOGPROC, glGetProgramInfoLog)                             \
  X(PFNGLDELETEPROGRAMPROC, glDeleteProgram)                                     \
  X(PFNGLUSEPROGRAMPROC, glUseProgram)                                           \
  X(PFNGLCREATEFRAMEBUFFERSPROC, glCreateFramebuffers)                           \
  X(PFNGLNAMEDFRAMEBUFFERTEXTUREPROC, glNamedFramebufferTexture)                 \
  X(PFNGLNAMEDFRAMEBUFFERTEXTURELAYERPROC, glNamedFramebufferTextureLayer)       \
  X(PFNGLNAMEDFRAMEBUFFERDRAWBUFFERSPROC, glNamedFramebufferDrawBuffers)         \
  X(PFNGLNAMEDFRAMEBUFFERDRAWBUFFERPROC, glNamedFramebufferDrawBuffer)           \
  X(PFNGLNAMEDFRAMEBUFFERREADBUFFERPROC, glNamedFramebufferReadBuffer)           \
  X(PFNGLCHECKNAMEDFRAMEBUFFERSTATUSPROC, glCheckNamedFramebufferStatus)         \
  X(PFNGLCLEARNAMEDFRAMEBUFFERFVPROC, glClearNamedFramebufferfv)                 \
  X(PFNGLBINDFRAMEBUFFERPROC, glBindFramebuffer)                                 \
  X(PFNGLDELETEFRAMEBUFFERSPROC, glDeleteFramebuffers)                           \
  X(PFNGLBLITNAMEDFRAMEBUFFERPROC, glBlitNamedFramebuffer)                       \
  X(PFNGLCREATEVERTEXARRAYSPROC, glCreateVertexArrays)                           \
  X(PFNGLBINDVERTEXARRAYPROC, glBindVertexArray)                                 \
  X(PFNGLDELETEVERTEXARRAYSPROC, glDeleteVertexArrays)                           \
  X(PFNGLDRAWARRAYSINSTANCEDBASEINSTANCEPROC, glDrawArraysInstancedBaseInstance) \
  X(PFNGLDISPATCHCOMPUTEPROC, glDispatchCompute)                                 \
  X(PFNGLMEMORYBARRIERPROC, glMemoryBarrier)                                     \
  X(PFNGLGETGRAPHICSRESETSTATUSPROC, glGetGraphicsResetStatus)                   \
  X(PFNGLDEBUGMESSAGECALLBACKPROC, glDebugMessageCallback)                       \
  X(PFNGLDEBUGMESSAGECONTROLPROC, glDebugMessageControl)

// Members carry the real function names, so a call through a table pointer `gl` reads
// gl->glFinish(). The prefix is important for EGL: egl.h also declares these names as ordinary
// functions, so a bare eglInitialize() can compile but then needs libEGL at link time, which
// defeats loading it at run time. Keep calls going through the table. The pointers belong to the
// loaded library and are of no use if it is unloaded.
struct GlFunctions {
// Turns one list entry into one member, so the pair for glFinish becomes `PFNGLFINISHPROC glFinish
// = nullptr;`. The null default lets a loader tell an entry it has not filled from one it has. The
// semicolon is part of the macro, which is why the lists need no separators, and the macro is
// undefined right after use so that it does not leak into files including this header.
#define PLATFORM_GPU_MEMBER(type, name) type name = nullptr;
  // Both lists expand into the same struct, EGL members first, so a name that appears twice in
  // either or both is a duplicate member and fails to compile. Code that fills the table can
  // expand the same two lists with its own macro, which keeps the members and the loaded names in
  // step without a second list to maintain.
  PLATFORM_GPU_FUNCTIONS_EGL(PLATFORM_GPU_MEMBER)
  PLATFORM_GPU_FUNCTIONS_GL(PLATFORM_GPU_MEMBER)
#undef PLATFORM_GPU_MEMBER
};

// The process's table, loaded on first use from libEGL; null when the library or one of
// its entry points is missing.
[[nodiscard]] const GlFunctions* gl_functions();

// For tests: the library file the next loads try (empty: the system's libEGL.so.1). A
// name that cannot be loaded makes every later OpenGL instance enumerate no adapter.
void set_egl_library(std::string name);

}  // namespace platform::gpu::detail
