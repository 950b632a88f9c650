// Run-time loading of libEGL and of the GL entry points behind it.
#include "platform/gpu/detail/gl_funciones.hpp"

#include <dlfcn.h>

#include <mutex>

namespace platform::gpu::detail {
namespace {

struct Carga {
  std::mutex m;
  std::string nombre;  // empty: the system's
  bool intentada = false;
  FuncionesGl* tabla = nullptr;
};
Carga& carga() {
  static auto* c = new Carga();  // leaked on purpose: the table is used until exit
  return *c;
}

FuncionesGl* cargar(const std::string& nombre) {
  // Never closed: GL entry points stay valid for the life of the process.
  void* h = dlopen(nombre.empty() ? "libEGL.so.1" : nombre.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr) return nullptr;
  auto* proc = reinterpret_cast<PFNEGLGETPROCADDRESSPROC>(dlsym(h, "eglGetProcAddress"));
  if (proc == nullptr) return nullptr;
  auto* f = new FuncionesGl();
  bool completa = true;
#define PLATFORM_GPU_EGL(tipo, nombre_)                                 \
  f->nombre_ = reinterpret_cast<tipo>(dlsym(h, #nombre_));              \
  if (f->nombre_ == nullptr) f->nombre_ = reinterpret_cast<tipo>(proc(#nombre_)); \
  completa = completa && f->nombre_ != nullptr;
  PLATFORM_GPU_FUNCIONES_EGL(PLATFORM_GPU_EGL)
#undef PLATFORM_GPU_EGL
#define PLATFORM_GPU_GL(tipo, nombre_)                     \
  f->nombre_ = reinterpret_cast<tipo>(proc(#nombre_));     \
  completa = completa && f->nombre_ != nullptr;
  PLATFORM_GPU_FUNCIONES_GL(PLATFORM_GPU_GL)
#undef PLATFORM_GPU_GL
  if (!completa) {
    delete f;
    return nullptr;
  }
  return f;
}

}  // namespace

const FuncionesGl* funciones_gl() {
  auto& c = carga();
  std::lock_guard l(c.m);
  if (!c.nombre.empty()) return cargar(c.nombre);  // tests only: not kept
  if (!c.intentada) {
    c.intentada = true;
    c.tabla = cargar({});
  }
  return c.tabla;
}

void fijar_biblioteca_egl(std::string nombre) {
  auto& c = carga();
  std::lock_guard l(c.m);
  c.nombre = std::move(nombre);
}

}  // namespace platform::gpu::detail
