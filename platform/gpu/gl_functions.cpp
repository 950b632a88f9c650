// Run-time loading of libEGL and of the GL entry points behind it.
#include "platform/gpu/detail/gl_functions.hpp"

#include <dlfcn.h>

#include <mutex>

namespace platform::gpu::detail {
namespace {

struct GlLibrary {
  std::mutex m;
  std::string name;  // empty: the system's
  bool attempted = false;
  GlFunctions* table = nullptr;
};
GlLibrary& gl_library() {
  static auto* c = new GlLibrary();  // leaked on purpose: the table is used until exit
  return *c;
}

GlFunctions* load(const std::string& name) {
  // Never closed: GL entry points stay valid for the life of the process.
  void* h = dlopen(name.empty() ? "libEGL.so.1" : name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr) return nullptr;
  auto* proc = reinterpret_cast<PFNEGLGETPROCADDRESSPROC>(dlsym(h, "eglGetProcAddress"));
  if (proc == nullptr) return nullptr;
  auto* f = new GlFunctions();
  bool complete = true;
#define PLATFORM_GPU_EGL(type, name_)                                       \
  f->name_ = reinterpret_cast<type>(dlsym(h, #name_));                      \
  if (f->name_ == nullptr) f->name_ = reinterpret_cast<type>(proc(#name_)); \
  complete = complete && f->name_ != nullptr;
  PLATFORM_GPU_FUNCTIONS_EGL(PLATFORM_GPU_EGL)
#undef PLATFORM_GPU_EGL
#define PLATFORM_GPU_GL(type, name_)               \
  f->name_ = reinterpret_cast<type>(proc(#name_)); \
  complete = complete && f->name_ != nullptr;
  PLATFORM_GPU_FUNCTIONS_GL(PLATFORM_GPU_GL)
#undef PLATFORM_GPU_GL
  if (!complete) {
    delete f;
    return nullptr;
  }
  return f;
}

}  // namespace

const GlFunctions* gl_functions() {
  auto& c = gl_library();
  std::lock_guard l(c.m);
  if (!c.name.empty()) return load(c.name);  // tests only: not kept
  if (!c.attempted) {
    c.attempted = true;
    c.table = load({});
  }
  return c.table;
}

void set_egl_library(std::string name) {
  auto& c = gl_library();
  std::lock_guard l(c.m);
  c.name = std::move(name);
}

}  // namespace platform::gpu::detail
