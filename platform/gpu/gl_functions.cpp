// Run-time loading of libEGL and of the GL entry points behind it.
#include "platform/gpu/detail/gl_functions.hpp"

#include <dlfcn.h>

#include <mutex>

namespace platform::gpu::detail {
namespace {

struct Carga {
  std::mutex m;
  std::string nombre;  // empty: the system's
  bool attempted = false;
  GlFunctions* table = nullptr;
};
Carga& carga() {
  static auto* c = new Carga();  // leaked on purpose: the table is used until exit
  return *c;
}

GlFunctions* cargar(const std::string& nombre) {
  // Never closed: GL entry points stay valid for the life of the process.
  void* h = dlopen(nombre.empty() ? "libEGL.so.1" : nombre.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr) return nullptr;
  auto* proc = reinterpret_cast<PFNEGLGETPROCADDRESSPROC>(dlsym(h, "eglGetProcAddress"));
  if (proc == nullptr) return nullptr;
  auto* f = new GlFunctions();
  bool complete = true;
#define PLATFORM_GPU_EGL(tipo, name_)                                       \
  f->name_ = reinterpret_cast<tipo>(dlsym(h, #name_));                      \
  if (f->name_ == nullptr) f->name_ = reinterpret_cast<tipo>(proc(#name_)); \
  complete = complete && f->name_ != nullptr;
  PLATFORM_GPU_FUNCTIONS_EGL(PLATFORM_GPU_EGL)
#undef PLATFORM_GPU_EGL
#define PLATFORM_GPU_GL(tipo, name_)               \
  f->name_ = reinterpret_cast<tipo>(proc(#name_)); \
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
  auto& c = carga();
  std::lock_guard l(c.m);
  if (!c.nombre.empty()) return cargar(c.nombre);  // tests only: not kept
  if (!c.attempted) {
    c.attempted = true;
    c.table = cargar({});
  }
  return c.table;
}

void set_egl_library(std::string nombre) {
  auto& c = carga();
  std::lock_guard l(c.m);
  c.nombre = std::move(nombre);
}

}  // namespace platform::gpu::detail
