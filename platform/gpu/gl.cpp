// The OpenGL 4.5 core backend of the GPU layer, over EGL (Mesa's llvmpipe here).
//
// Requests reach it already validated. OpenGL runs commands in call order, so queue writes
// are applied when they are made and each command list is replayed at submit. The layer's
// clip space is kept: every context renders with glClipControl(GL_UPPER_LEFT), so NDC +y is
// up, row 0 of a texture is its top and scissor and viewport rectangles count rows from the
// top; only a window's default framebuffer, whose row 0 is the bottom, gets a flipped blit
// at present. Shaders are the layer's GLSL, rewritten for OpenGL (detail/glsl_gl.hpp) and
// compiled when a pipeline is made, with the slots of its layout. Bind group (set, binding)
// pairs map to consecutive OpenGL slots in layout order; each namespace (uniform blocks,
// storage blocks, texture units, image units) uses only the slots of its kind.
//
// Contexts are robust with lose-on-reset notification: a reset seen after a submit or a read
// loses the device with reason Unknown. A device without a window surface is current with no
// draw surface (EGL_KHR_surfaceless_context); the surfaceless EGL platform serves
// instances made without a window.
//
// Sections (each opens with a "// ---- name ----" line):
//   displays and contexts
//   formats and enums
//   objects
//   the device .................. creation, writes, submission (passes, copies), reads
//   adapters and instance
//   raw handles for the window-surface code
#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "base/stderr.hpp"
#include "platform/gpu/detail/backend.hpp"
#include "platform/gpu/detail/gl_crudo.hpp"
#include "platform/gpu/detail/glsl_gl.hpp"

namespace platform::gpu::detail {

// ---- displays and contexts ----

namespace {
thread_local ContextoGl* tl_actual = nullptr;
}  // namespace

void ContextoGl::actual() {
  if (tl_actual == this) return;
  p_->f->eglMakeCurrent(p_->dpy, sup_, sup_, ctx_);
  tl_actual = this;
}

void ContextoGl::con_superficie(EGLSurface s) {
  if (tl_actual == this && sup_ == s) return;
  sup_ = s;
  p_->f->eglMakeCurrent(p_->dpy, s, s, ctx_);
  tl_actual = this;
}

ContextoGl::~ContextoGl() {
  actual();
  if (fbo_lectura) p_->f->glDeleteFramebuffers(1, &fbo_lectura);
  p_->f->glFinish();
  p_->f->eglMakeCurrent(p_->dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  tl_actual = nullptr;
  p_->f->eglDestroyContext(p_->dpy, ctx_);
}

namespace {

bool tiene_extension(const char* lista, std::string_view ext) {
  if (lista == nullptr) return false;
  std::string_view l(lista);
  for (size_t i = 0; i < l.size();) {
    size_t j = l.find(' ', i);
    if (j == std::string_view::npos) j = l.size();
    if (l.substr(i, j - i) == ext) return true;
    i = j + 1;
  }
  return false;
}

// The display of the instance: X11 when the instance has an Xlib window, else surfaceless.
// Displays are never terminated: EGL shares one per native display across the process.
std::shared_ptr<PantallaGl> abrir_pantalla(const FuncionesGl* f, const InstanceDescriptor& desc) {
  auto p = std::make_shared<PantallaGl>();
  p->f = f;
  void* x11 = nullptr;
  if (desc.display) {
    const RawWindow raw = desc.display->raw();
    if (raw.tipo == RawWindow::Tipo::Xlib && raw.display) x11 = raw.display;
  }
  const char* cliente = f->eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (x11) {
    if (!tiene_extension(cliente, "EGL_KHR_platform_x11") && !tiene_extension(cliente, "EGL_EXT_platform_x11"))
      return nullptr;
    p->dpy = f->eglGetPlatformDisplay(EGL_PLATFORM_X11_KHR, x11, nullptr);
    p->x11 = x11;
  } else {
    if (!tiene_extension(cliente, "EGL_MESA_platform_surfaceless")) return nullptr;
    p->dpy = f->eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  }
  if (p->dpy == EGL_NO_DISPLAY) return nullptr;
  EGLint ma = 0, mi = 0;
  if (!f->eglInitialize(p->dpy, &ma, &mi) || ma * 10 + mi < 15) return nullptr;
  const char* exts = f->eglQueryString(p->dpy, EGL_EXTENSIONS);
  if (!tiene_extension(exts, "EGL_KHR_surfaceless_context")) return nullptr;
  p->sin_config = tiene_extension(exts, "EGL_KHR_no_config_context");
  if (!p->sin_config) {
    const EGLint pide[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8,
                           EGL_BLUE_SIZE, 8, EGL_NONE};
    EGLint n = 0;
    if (!f->eglChooseConfig(p->dpy, pide, &p->config, 1, &n) || n < 1) return nullptr;
  }
  return p;
}

// A 4.5 core context, robust with lose-on-reset when the driver offers it.
EGLContext crear_contexto(const PantallaGl& p, bool depuracion) {
  const auto& f = *p.f;
  if (!f.eglBindAPI(EGL_OPENGL_API)) return EGL_NO_CONTEXT;
  for (bool robusto : {true, false}) {
    std::vector<EGLint> a = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5,
                             EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT};
    if (robusto) {
      a.insert(a.end(), {EGL_CONTEXT_OPENGL_ROBUST_ACCESS, EGL_TRUE, EGL_CONTEXT_OPENGL_RESET_NOTIFICATION_STRATEGY,
                         EGL_LOSE_CONTEXT_ON_RESET});
    }
    if (depuracion) a.insert(a.end(), {EGL_CONTEXT_OPENGL_DEBUG, EGL_TRUE});
    a.push_back(EGL_NONE);
    EGLContext c = f.eglCreateContext(p.dpy, p.sin_config ? EGL_NO_CONFIG_KHR : p.config, EGL_NO_CONTEXT, a.data());
    if (c != EGL_NO_CONTEXT) return c;
  }
  return EGL_NO_CONTEXT;
}

// Messages of the driver's debug output, for instances made with validation.
struct Depuracion {
  std::function<void(bool, std::string_view)> mensajes;
};

void APIENTRY al_mensaje(GLenum, GLenum tipo, GLuint, GLenum severidad, GLsizei largo, const GLchar* texto,
                           const void* user) {
  if (severidad == GL_DEBUG_SEVERITY_NOTIFICATION || severidad == GL_DEBUG_SEVERITY_LOW) return;
  const bool error = tipo == GL_DEBUG_TYPE_ERROR || tipo == GL_DEBUG_TYPE_UNDEFINED_BEHAVIOR;
  if (!error && tipo == GL_DEBUG_TYPE_PERFORMANCE) return;
  const std::string_view m(texto, largo < 0 ? std::strlen(texto) : size_t(largo));
  auto* d = static_cast<const Depuracion*>(user);
  if (d && d->mensajes) {
    d->mensajes(error, m);
    return;
  }
  std::lock_guard l(base::cerrojo_stderr());
  (void)base::escribir_todo_stderr(fmt::format("gpu: opengl {}: {}\n", error ? "error" : "warning", m));
}

// ---- formats and enums ----

struct FormatoGl {
  GLenum interno, formato, tipo;
  bool almacen;
};

FormatoGl formato_gl(TextureFormat f) {
  switch (f) {
    case TextureFormat::R8Unorm: return {GL_R8, GL_RED, GL_UNSIGNED_BYTE, true};
    case TextureFormat::R32Float: return {GL_R32F, GL_RED, GL_FLOAT, true};
    case TextureFormat::Rgba8Unorm: return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, true};
    case TextureFormat::Rgba8UnormSrgb: return {GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE, false};
    // OpenGL has no BGRA storage: the texels are kept as RGBA and swizzled by every transfer.
    case TextureFormat::Bgra8Unorm: return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, false};
    case TextureFormat::Bgra8UnormSrgb: return {GL_SRGB8_ALPHA8, GL_BGRA, GL_UNSIGNED_BYTE, false};
    case TextureFormat::Rgb10a2Unorm: return {GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, true};
    case TextureFormat::Rgba16Float: return {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, true};
    case TextureFormat::Rgba32Float: return {GL_RGBA32F, GL_RGBA, GL_FLOAT, true};
  }
  return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, true};
}

GLenum factor(BlendFactor f) {
  switch (f) {
    case BlendFactor::Zero: return GL_ZERO;
    case BlendFactor::One: return GL_ONE;
    case BlendFactor::Src: return GL_SRC_COLOR;
    case BlendFactor::OneMinusSrc: return GL_ONE_MINUS_SRC_COLOR;
    case BlendFactor::SrcAlpha: return GL_SRC_ALPHA;
    case BlendFactor::OneMinusSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    case BlendFactor::Dst: return GL_DST_COLOR;
    case BlendFactor::OneMinusDst: return GL_ONE_MINUS_DST_COLOR;
    case BlendFactor::DstAlpha: return GL_DST_ALPHA;
    case BlendFactor::OneMinusDstAlpha: return GL_ONE_MINUS_DST_ALPHA;
  }
  return GL_ONE;
}

GLenum operacion(BlendOperation o) {
  switch (o) {
    case BlendOperation::Add: return GL_FUNC_ADD;
    case BlendOperation::Subtract: return GL_FUNC_SUBTRACT;
    case BlendOperation::ReverseSubtract: return GL_FUNC_REVERSE_SUBTRACT;
    case BlendOperation::Min: return GL_MIN;
    case BlendOperation::Max: return GL_MAX;
  }
  return GL_FUNC_ADD;
}

GLint direccion(AddressMode a) {
  switch (a) {
    case AddressMode::ClampToEdge: return GL_CLAMP_TO_EDGE;
    case AddressMode::Repeat: return GL_REPEAT;
    case AddressMode::MirrorRepeat: return GL_MIRRORED_REPEAT;
  }
  return GL_CLAMP_TO_EDGE;
}

// ---- objects ----

using Ctx = std::shared_ptr<ContextoGl>;

struct BufferGl final : Objeto {
  Ctx c;
  GLuint id = 0;
  ~BufferGl() override {
    c->actual();
    c->f().glDeleteBuffers(1, &id);
  }
};

struct TexturaGl final : Objeto {
  Ctx c;
  GLuint id = 0;
  GLenum objetivo = GL_TEXTURE_2D;
  TextureDescriptor td;
  FormatoGl fmt{};
  ~TexturaGl() override {
    c->actual();
    c->f().glDeleteTextures(1, &id);
  }
};

// Views are always of the whole texture in its own format: the texture itself.
struct VistaGl final : Objeto {
  std::shared_ptr<TexturaGl> tex;
};

struct SamplerGl final : Objeto {
  Ctx c;
  GLuint id = 0;
  ~SamplerGl() override {
    c->actual();
    c->f().glDeleteSamplers(1, &id);
  }
};

struct ShaderGl final : Objeto {
  std::string glsl;
  std::string label;
};

struct BglGl final : Objeto {
  BindGroupLayoutDescriptor d;
};

struct PlGl final : Objeto {
  std::vector<std::shared_ptr<BglGl>> sets;
  // The OpenGL slot of a (set, binding): its position among all entries, sets in order.
  [[nodiscard]] std::optional<uint32_t> slot(Ranura r) const {
    uint32_t base = 0;
    for (uint32_t s = 0; s < sets.size(); ++s) {
      const auto& e = sets[s]->d.entries;
      if (s == r.set) {
        for (uint32_t k = 0; k < e.size(); ++k)
          if (e[k].binding == r.binding) return base + k;
        return std::nullopt;
      }
      base += uint32_t(e.size());
    }
    return std::nullopt;
  }
};

struct EnlaceGl {
  uint32_t binding = 0;
  BindingType tipo;
  std::shared_ptr<Objeto> obj;  // BufferGl, SamplerGl or VistaGl
  uint64_t offset = 0, size = 0;
};

struct BindGroupGl final : Objeto {
  std::vector<EnlaceGl> enlaces;
};

struct PipelineGl final : Objeto {
  Ctx c;
  GLuint programa = 0;
  std::shared_ptr<PlGl> pl;
  std::vector<std::pair<Ranura, Ranura>> pares;
  GLenum modo = GL_TRIANGLES;
  CullMode cull = CullMode::None;
  std::vector<ColorTargetState> targets;
  ~PipelineGl() override {
    c->actual();
    c->f().glDeleteProgram(programa);
  }
};

template <class T>
T& como(const std::shared_ptr<Objeto>& o) {
  return static_cast<T&>(*o);
}
template <class T>
std::shared_ptr<T> como_ptr(const std::shared_ptr<Objeto>& o) {
  return std::static_pointer_cast<T>(o);
}

// ---- the device ----

class DeviceGl final : public DeviceImpl {
 public:
  DeviceGl(Ctx c, EstadoDevice* estado) : c_(std::move(c)), f_(c_->f()), estado_(estado) {}

  void iniciar(const Depuracion* dep) {
    c_->actual();
    f_.glCreateVertexArrays(1, &vao_);
    f_.glBindVertexArray(vao_);
    f_.glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    f_.glEnable(GL_FRAMEBUFFER_SRGB);  // writes to sRGB attachments are encoded, as elsewhere
    f_.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    f_.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    f_.glCreateFramebuffers(1, &c_->fbo_lectura);
    if (dep) {
      f_.glEnable(GL_DEBUG_OUTPUT);
      f_.glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
      f_.glDebugMessageCallback(al_mensaje, dep);
    }
  }

  ~DeviceGl() override {
    c_->actual();
    f_.glDeleteVertexArrays(1, &vao_);
  }

  [[nodiscard]] const Ctx& contexto() const { return c_; }
  void simular_reinicio() { reinicio_simulado_ = true; }

  // A driver error of the calls just made: out of memory, or an internal fault.
  std::optional<Error> error_gl(std::string_view que) {
    std::optional<Error> e;
    for (GLenum g; (g = f_.glGetError()) != GL_NO_ERROR;) {
      if (e) continue;
      if (g == GL_OUT_OF_MEMORY)
        e = Error{ErrorFilter::OutOfMemory, fmt::format("{}: out of memory", que)};
      else
        e = Error{ErrorFilter::Internal, fmt::format("{} failed (GL error {:#x})", que, g)};
    }
    return e;
  }

  // A context reset loses the device; true while it is usable.
  bool revisar_reinicio() {
    GLenum r = f_.glGetGraphicsResetStatus();
    if (reinicio_simulado_) r = GL_UNKNOWN_CONTEXT_RESET;
    if (r == GL_NO_ERROR) return true;
    const char* cual = r == GL_GUILTY_CONTEXT_RESET ? "guilty" : r == GL_INNOCENT_CONTEXT_RESET ? "innocent" : "unknown";
    estado_->perder(DeviceLostReason::Unknown, fmt::format("opengl: context reset ({})", cual));
    return false;
  }

  std::expected<std::shared_ptr<Objeto>, Error> crear_buffer(const BufferDescriptor& d) override {
    c_->actual();
    auto b = std::make_shared<BufferGl>();
    b->c = c_;
    f_.glCreateBuffers(1, &b->id);
    // Fresh buffers read as zeros, as WebGPU promises.
    f_.glNamedBufferStorage(b->id, GLsizeiptr(std::max<uint64_t>(d.size, 4)), nullptr, GL_DYNAMIC_STORAGE_BIT);
    f_.glClearNamedBufferData(b->id, GL_R8, GL_RED, GL_UNSIGNED_BYTE, nullptr);
    if (auto e = error_gl("glNamedBufferStorage")) return std::unexpected(*e);
    return std::shared_ptr<Objeto>(b);
  }

  std::expected<std::shared_ptr<Objeto>, Error> crear_textura(const TextureDescriptor& d) override {
    c_->actual();
    auto t = std::make_shared<TexturaGl>();
    t->c = c_;
    t->td = d;
    t->fmt = formato_gl(d.format);
    const auto [w, h, capas] = d.size;
    switch (d.dimension) {
      case TextureDimension::D1: t->objetivo = GL_TEXTURE_1D; break;
      case TextureDimension::D2: t->objetivo = capas > 1 ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D; break;
      case TextureDimension::D3: t->objetivo = GL_TEXTURE_3D; break;
    }
    f_.glCreateTextures(t->objetivo, 1, &t->id);
    const GLsizei mips = GLsizei(d.mip_level_count);
    if (t->objetivo == GL_TEXTURE_1D)
      f_.glTextureStorage1D(t->id, mips, t->fmt.interno, GLsizei(w));
    else if (t->objetivo == GL_TEXTURE_2D)
      f_.glTextureStorage2D(t->id, mips, t->fmt.interno, GLsizei(w), GLsizei(h));
    else
      f_.glTextureStorage3D(t->id, mips, t->fmt.interno, GLsizei(w), GLsizei(h), GLsizei(capas));
    if (auto e = error_gl("glTextureStorage")) return std::unexpected(*e);
    return std::shared_ptr<Objeto>(t);
  }

  std::expected<std::shared_ptr<Objeto>, Error> crear_vista(const std::shared_ptr<Objeto>& tex, const TextureDescriptor&,
                                                            TextureFormat) override {
    auto v = std::make_shared<VistaGl>();
    v->tex = como_ptr<TexturaGl>(tex);
    return std::shared_ptr<Objeto>(v);
  }

  std::expected<std::shared_ptr<Objeto>, Error> crear_sampler(const SamplerDescriptor& d) override {
    c_->actual();
    auto s = std::make_shared<SamplerGl>();
    s->c = c_;
    f_.glCreateSamplers(1, &s->id);
    const bool min_lineal = d.min_filter == FilterMode::Linear;
    const bool mip_lineal = d.mipmap_filter == FilterMode::Linear;
    const GLint min = min_lineal ? (mip_lineal ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                                 : (mip_lineal ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);
    f_.glSamplerParameteri(s->id, GL_TEXTURE_MIN_FILTER, min);
    f_.glSamplerParameteri(s->id, GL_TEXTURE_MAG_FILTER, d.mag_filter == FilterMode::Linear ? GL_LINEAR : GL_NEAREST);
    f_.glSamplerParameteri(s->id, GL_TEXTURE_WRAP_S, direccion(d.address_mode_u));
    f_.glSamplerParameteri(s->id, GL_TEXTURE_WRAP_T, direccion(d.address_mode_v));
    f_.glSamplerParameteri(s->id, GL_TEXTURE_WRAP_R, direccion(d.address_mode_w));
    f_.glSamplerParameterf(s->id, GL_TEXTURE_MIN_LOD, d.lod_min_clamp);
    f_.glSamplerParameterf(s->id, GL_TEXTURE_MAX_LOD, d.lod_max_clamp);
    if (auto e = error_gl("glCreateSamplers")) return std::unexpected(*e);
    return std::shared_ptr<Objeto>(s);
  }

  std::expected<std::shared_ptr<Objeto>, Error> crear_shader(const ShaderModuleDescriptor& d) override {
    if (d.glsl.empty())
      return std::unexpected(Error{ErrorFilter::Validation,
                                   fmt::format("shader module '{}': the OpenGL backend needs its GLSL text", d.label)});
    auto s = std::make_shared<ShaderGl>();
    s->glsl = std::string(d.glsl);
    s->label = d.label;
    return std::shared_ptr<Objeto>(s);
  }

  std::expected<std::shared_ptr<Objeto>, Error> crear_bgl(const BindGroupLayoutDescriptor& d) override {
    auto l = std::make_shared<BglGl>();
    l->d = d;
    return std::shared_ptr<Objeto>(l);
  }

  std::expected<std::shared_ptr<Objeto>, Error> crear_pl(const PipelineLayoutDescriptor& d) override {
    auto l = std::make_shared<PlGl>();
    for (const auto& b : d.bind_group_layouts) l->sets.push_back(como_ptr<BglGl>(Acceso::impl(*b)));
    return std::shared_ptr<Objeto>(l);
  }

  std::expected<std::shared_ptr<Objeto>, Error> crear_bind_group(const BindGroupDescriptor& d) override {
    auto g = std::make_shared<BindGroupGl>();
    const auto& le = d.layout->descriptor().entries;
    for (const auto& e : d.entries) {
      const auto& l = *std::find_if(le.begin(), le.end(), [&](auto& x) { return x.binding == e.binding; });
      EnlaceGl en{e.binding, l.type, nullptr, 0, 0};
      if (auto* bb = std::get_if<BufferBinding>(&e.resource)) {
        en.obj = Acceso::impl(*bb->buffer);
        en.offset = bb->offset;
        en.size = bb->size.value_or(bb->buffer->size() - bb->offset);
      } else if (auto* s = std::get_if<std::shared_ptr<Sampler>>(&e.resource)) {
        en.obj = Acceso::impl(**s);
      } else {
        en.obj = Acceso::impl(*std::get<std::shared_ptr<TextureView>>(e.resource));
      }
      g->enlaces.push_back(std::move(en));
    }
    return std::shared_ptr<Objeto>(g);
  }

  // Compiles and links the stages with the layout's slots.
  std::expected<std::shared_ptr<PipelineGl>, Error> programa(
      const std::string& label, const std::shared_ptr<PlGl>& pl,
      std::initializer_list<std::pair<GLenum, const ProgrammableStage*>> etapas) {
    c_->actual();
    auto p = std::make_shared<PipelineGl>();
    p->c = c_;
    p->pl = pl;
    auto validacion = [&](std::string m) {
      return std::unexpected(Error{ErrorFilter::Validation, fmt::format("pipeline '{}': {}", label, m)});
    };
    std::vector<GLuint> shaders;
    auto limpiar = [&] {
      for (GLuint s : shaders) f_.glDeleteShader(s);
    };
    for (auto [tipo, etapa] : etapas) {
      if (etapa->entry_point != "main") {
        limpiar();
        return validacion(fmt::format("entry point '{}': OpenGL shaders start at main", etapa->entry_point));
      }
      const auto& sm = como<ShaderGl>(Acceso::impl(*etapa->module));
      auto t = traducir_glsl(sm.glsl, [&](Ranura r) { return pl->slot(r); });
      if (!t) {
        limpiar();
        return validacion(fmt::format("shader '{}': {}", sm.label, t.error()));
      }
      for (auto& par : t->pares)
        if (std::find(p->pares.begin(), p->pares.end(), par) == p->pares.end()) p->pares.push_back(par);
      GLuint s = f_.glCreateShader(tipo);
      shaders.push_back(s);
      const char* fuente = t->fuente.c_str();
      f_.glShaderSource(s, 1, &fuente, nullptr);
      f_.glCompileShader(s);
      GLint ok = 0;
      f_.glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
      if (!ok) {
        char log[2048] = {};
        f_.glGetShaderInfoLog(s, sizeof log, nullptr, log);
        limpiar();
        return validacion(fmt::format("shader '{}' does not compile: {}", sm.label, log));
      }
    }
    p->programa = f_.glCreateProgram();
    for (GLuint s : shaders) f_.glAttachShader(p->programa, s);
    f_.glLinkProgram(p->programa);
    for (GLuint s : shaders) f_.glDetachShader(p->programa, s);
    limpiar();
    GLint ok = 0;
    f_.glGetProgramiv(p->programa, GL_LINK_STATUS, &ok);
    if (!ok) {
      char log[2048] = {};
      f_.glGetProgramInfoLog(p->programa, sizeof log, nullptr, log);
      return validacion(fmt::format("program does not link: {}", log));
    }
    if (auto e = error_gl("glLinkProgram")) return std::unexpected(*e);
    return p;
  }

  std::expected<std::shared_ptr<Objeto>, Error> crear_render_pipeline(const RenderPipelineDescriptor& d) override {
    auto p = programa(d.label, como_ptr<PlGl>(Acceso::impl(*d.layout)),
                      {{GL_VERTEX_SHADER, &d.vertex}, {GL_FRAGMENT_SHADER, &d.fragment}});
    if (!p) return std::unexpected(p.error());
    static constexpr GLenum kModos[] = {GL_POINTS, GL_LINES, GL_LINE_STRIP, GL_TRIANGLES, GL_TRIANGLE_STRIP};
    (*p)->modo = kModos[size_t(d.primitive.topology)];
    (*p)->cull = d.primitive.cull_mode;
    (*p)->targets = d.targets;
    return std::shared_ptr<Objeto>(*p);
  }

  std::expected<std::shared_ptr<Objeto>, Error> crear_compute_pipeline(const ComputePipelineDescriptor& d) override {
    auto p = programa(d.label, como_ptr<PlGl>(Acceso::impl(*d.layout)), {{GL_COMPUTE_SHADER, &d.compute}});
    if (!p) return std::unexpected(p.error());
    return std::shared_ptr<Objeto>(*p);
  }

  // Writes land at once: OpenGL orders them after every command issued before.
  void escribir_buffer(const std::shared_ptr<Buffer>& b, uint64_t offset, std::span<const uint8_t> data) override {
    c_->actual();
    f_.glNamedBufferSubData(como<BufferGl>(Acceso::impl(*b)).id, GLintptr(offset), GLsizeiptr(data.size()), data.data());
    if (auto e = error_gl("write_buffer")) estado_->reportar(*e);
  }

  void escribir_textura(const ImageCopyTexture& dst, std::span<const uint8_t> data, uint32_t bpr, uint32_t rpi,
                        Extent3d s) override {
    c_->actual();
    auto& t = como<TexturaGl>(Acceso::impl(*dst.texture));
    const uint32_t bpt = bytes_por_texel(t.td.format);
    std::vector<uint8_t> apretado;
    // Row lengths are counted in texels: rows that are not a whole number of texels apart
    // are repacked.
    if (bpr % bpt) {
      const size_t fila = size_t(s.width) * bpt;
      apretado.resize(fila * s.height * s.depth_or_array_layers);
      for (uint32_t z = 0; z < s.depth_or_array_layers; ++z)
        for (uint32_t y = 0; y < s.height; ++y)
          std::memcpy(apretado.data() + (size_t(z) * s.height + y) * fila, data.data() + (size_t(z) * rpi + y) * bpr, fila);
      data = apretado;
      bpr = uint32_t(fila);
      rpi = s.height;
    }
    subir(t, data.data(), bpr / bpt, rpi, dst.mip_level, dst.origin, s);
    if (auto e = error_gl("write_texture")) estado_->reportar(*e);
  }

  void enviar(std::vector<std::unique_ptr<Grabacion>> listas) override {
    c_->actual();
    for (auto& l : listas)
      for (auto& cmd : l->comandos) std::visit([&](auto& x) { grabar(x); }, cmd);
    f_.glFlush();
    if (auto e = error_gl("submit")) estado_->reportar(*e);
    revisar_reinicio();
  }

  std::expected<std::vector<uint8_t>, Error> leer_buffer(const std::shared_ptr<Objeto>& b, uint64_t offset,
                                                         uint64_t size) override {
    c_->actual();
    std::vector<uint8_t> out(size);
    f_.glGetNamedBufferSubData(como<BufferGl>(b).id, GLintptr(offset), GLsizeiptr(size), out.data());
    if (!revisar_reinicio()) return std::unexpected(Error{ErrorFilter::Internal, "device lost"});
    return out;
  }

  void esperar() override {
    c_->actual();
    f_.glFinish();
    revisar_reinicio();
  }

  void destruir() override {
    c_->actual();
    f_.glFinish();
  }

 private:
  // Texels from `origen` (client memory, or an offset into the bound unpack buffer).
  void subir(const TexturaGl& t, const void* origen, uint32_t fila_texeles, uint32_t filas, uint32_t mip, Origin3d o,
             Extent3d s) {
    f_.glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(fila_texeles));
    f_.glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, GLint(filas));
    if (t.objetivo == GL_TEXTURE_1D)
      f_.glTextureSubImage1D(t.id, GLint(mip), GLint(o.x), GLsizei(s.width), t.fmt.formato, t.fmt.tipo, origen);
    else if (t.objetivo == GL_TEXTURE_2D)
      f_.glTextureSubImage2D(t.id, GLint(mip), GLint(o.x), GLint(o.y), GLsizei(s.width), GLsizei(s.height),
                             t.fmt.formato, t.fmt.tipo, origen);
    else
      f_.glTextureSubImage3D(t.id, GLint(mip), GLint(o.x), GLint(o.y), GLint(o.z), GLsizei(s.width), GLsizei(s.height),
                             GLsizei(s.depth_or_array_layers), t.fmt.formato, t.fmt.tipo, origen);
    f_.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    f_.glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
  }

  // Binds the groups' resources to the slots of the pipeline's layout.
  void enlazar(const PipelineGl& p, const std::vector<BindGroupGl*>& grupos) {
    bool almacen = false;
    for (uint32_t s = 0; s < p.pl->sets.size() && s < grupos.size(); ++s) {
      if (!grupos[s]) continue;
      for (const auto& e : grupos[s]->enlaces) {
        const auto n = p.pl->slot({s, e.binding});
        if (!n) continue;
        if (auto* bl = std::get_if<BufferBindingLayout>(&e.tipo)) {
          const GLenum dest = bl->type == BufferBindingType::Uniform ? GL_UNIFORM_BUFFER : GL_SHADER_STORAGE_BUFFER;
          f_.glBindBufferRange(dest, *n, como<BufferGl>(e.obj).id, GLintptr(e.offset), GLsizeiptr(e.size));
        } else if (std::holds_alternative<TextureBindingLayout>(e.tipo)) {
          f_.glBindTextureUnit(*n, como<VistaGl>(e.obj).tex->id);
          f_.glBindSampler(*n, 0);
        } else if (auto* st = std::get_if<StorageTextureBindingLayout>(&e.tipo)) {
          const auto& t = *como<VistaGl>(e.obj).tex;
          const GLenum acceso = st->access == StorageTextureAccess::WriteOnly  ? GL_WRITE_ONLY
                                : st->access == StorageTextureAccess::ReadOnly ? GL_READ_ONLY
                                                                               : GL_READ_WRITE;
          const bool capas = t.objetivo == GL_TEXTURE_2D_ARRAY || t.objetivo == GL_TEXTURE_3D;
          f_.glBindImageTexture(*n, t.id, 0, capas ? GL_TRUE : GL_FALSE, 0, acceso, t.fmt.interno);
          almacen = true;
        }
      }
    }
    // Each sampler object goes to the unit of the texture it samples.
    for (const auto& [tex, samp] : p.pares) {
      const auto n = p.pl->slot(tex);
      if (!n || samp.set >= grupos.size() || !grupos[samp.set]) continue;
      for (const auto& e : grupos[samp.set]->enlaces)
        if (e.binding == samp.binding && std::holds_alternative<SamplerBindingLayout>(e.tipo))
          f_.glBindSampler(*n, como<SamplerGl>(e.obj).id);
    }
    almacen_ = almacen_ || almacen;
  }

  void estado_de(const PipelineGl& p) {
    f_.glUseProgram(p.programa);
    if (p.cull == CullMode::None) {
      f_.glDisable(GL_CULL_FACE);
    } else {
      f_.glEnable(GL_CULL_FACE);
      f_.glCullFace(p.cull == CullMode::Front ? GL_FRONT : GL_BACK);
      f_.glFrontFace(GL_CCW);
    }
    for (GLuint i = 0; i < p.targets.size(); ++i) {
      const auto& t = p.targets[i];
      f_.glColorMaski(i, t.write_mask & ColorWrites::RED, t.write_mask & ColorWrites::GREEN,
                      t.write_mask & ColorWrites::BLUE, t.write_mask & ColorWrites::ALPHA);
      if (!t.blend) {
        f_.glDisablei(GL_BLEND, i);
        continue;
      }
      f_.glEnablei(GL_BLEND, i);
      f_.glBlendFuncSeparatei(i, factor(t.blend->color.src_factor), factor(t.blend->color.dst_factor),
                              factor(t.blend->alpha.src_factor), factor(t.blend->alpha.dst_factor));
      f_.glBlendEquationSeparatei(i, operacion(t.blend->color.operation), operacion(t.blend->alpha.operation));
    }
  }

  void comandos_de_pase(const std::vector<CmdPase>& cmds) {
    PipelineGl* actual = nullptr;
    std::vector<BindGroupGl*> grupos;
    for (const auto& c : cmds) {
      if (auto* p = std::get_if<CmdSetRenderPipeline>(&c)) {
        actual = &como<PipelineGl>(Acceso::impl(*p->pipeline));
        estado_de(*actual);
      } else if (auto* p = std::get_if<CmdSetComputePipeline>(&c)) {
        actual = &como<PipelineGl>(Acceso::impl(*p->pipeline));
        f_.glUseProgram(actual->programa);
      } else if (auto* b = std::get_if<CmdSetBindGroup>(&c)) {
        if (grupos.size() <= b->index) grupos.resize(b->index + 1, nullptr);
        grupos[b->index] = &como<BindGroupGl>(Acceso::impl(*b->group));
      } else if (auto* s = std::get_if<CmdScissor>(&c)) {
        f_.glScissor(GLint(s->x), GLint(s->y), GLsizei(s->w), GLsizei(s->h));
      } else if (auto* v = std::get_if<CmdViewport>(&c)) {
        f_.glViewportIndexedf(0, v->x, v->y, v->w, v->h);
        f_.glDepthRangeIndexed(0, v->min_depth, v->max_depth);
      } else if (auto* d = std::get_if<CmdDraw>(&c)) {
        enlazar(*actual, grupos);
        f_.glDrawArraysInstancedBaseInstance(actual->modo, GLint(d->first_vertex), GLsizei(d->vertex_count),
                                             GLsizei(d->instance_count), d->first_instance);
      } else if (auto* d = std::get_if<CmdDispatch>(&c)) {
        enlazar(*actual, grupos);
        f_.glDispatchCompute(d->x, d->y, d->z);
        almacen_ = true;
      }
    }
  }

  // Work that wrote storage is made visible to everything after it.
  void barrera() {
    if (!almacen_) return;
    f_.glMemoryBarrier(GL_ALL_BARRIER_BITS);
    almacen_ = false;
  }

  void grabar(CmdRenderPass& p) {
    barrera();
    GLuint fbo = 0;
    f_.glCreateFramebuffers(1, &fbo);
    std::vector<GLenum> dibujo;
    for (size_t i = 0; i < p.attachments.size(); ++i) {
      const auto& t = *como<VistaGl>(Acceso::impl(*p.attachments[i].view)).tex;
      f_.glNamedFramebufferTexture(fbo, GLenum(GL_COLOR_ATTACHMENT0 + i), t.id, 0);
      dibujo.push_back(GLenum(GL_COLOR_ATTACHMENT0 + i));
    }
    f_.glNamedFramebufferDrawBuffers(fbo, GLsizei(dibujo.size()), dibujo.data());
    f_.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    f_.glDisable(GL_SCISSOR_TEST);
    for (size_t i = 0; i < p.attachments.size(); ++i) {
      const auto& a = p.attachments[i];
      if (a.load != LoadOp::Clear) continue;
      f_.glColorMaski(GLuint(i), GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
      const GLfloat c[4] = {float(a.clear_value.r), float(a.clear_value.g), float(a.clear_value.b),
                            float(a.clear_value.a)};
      f_.glClearNamedFramebufferfv(fbo, GL_COLOR, GLint(i), c);
    }
    f_.glEnable(GL_SCISSOR_TEST);
    f_.glViewportIndexedf(0, 0, 0, float(p.width), float(p.height));
    f_.glDepthRangeIndexed(0, 0, 1);
    f_.glScissor(0, 0, GLsizei(p.width), GLsizei(p.height));
    comandos_de_pase(p.cmds);
    f_.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    f_.glDeleteFramebuffers(1, &fbo);
  }

  void grabar(CmdComputePass& p) {
    barrera();
    comandos_de_pase(p.cmds);
  }

  void grabar(CmdCopyBufferToBuffer& c) {
    barrera();
    f_.glCopyNamedBufferSubData(como<BufferGl>(Acceso::impl(*c.src)).id, como<BufferGl>(Acceso::impl(*c.dst)).id,
                                GLintptr(c.src_offset), GLintptr(c.dst_offset), GLsizeiptr(c.size));
  }

  void grabar(CmdCopyBufferTexture& c) {
    barrera();
    const auto& b = como<BufferGl>(Acceso::impl(*c.buffer));
    const auto& t = como<TexturaGl>(Acceso::impl(*c.texture));
    const uint32_t bpt = bytes_por_texel(t.td.format);
    const auto* desde = reinterpret_cast<const void*>(uintptr_t(c.offset));
    if (c.hacia_textura) {
      f_.glBindBuffer(GL_PIXEL_UNPACK_BUFFER, b.id);
      subir(t, desde, c.bytes_per_row / bpt, c.rows_per_image, c.mip_level, c.origin, c.size);
      f_.glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
      return;
    }
    f_.glBindBuffer(GL_PIXEL_PACK_BUFFER, b.id);
    f_.glPixelStorei(GL_PACK_ROW_LENGTH, GLint(c.bytes_per_row / bpt));
    f_.glPixelStorei(GL_PACK_IMAGE_HEIGHT, GLint(c.rows_per_image));
    const uint64_t cabe = c.buffer->size() - c.offset;
    f_.glGetTextureSubImage(t.id, GLint(c.mip_level), GLint(c.origin.x), GLint(c.origin.y), GLint(c.origin.z),
                            GLsizei(c.size.width), GLsizei(c.size.height), GLsizei(c.size.depth_or_array_layers),
                            t.fmt.formato, t.fmt.tipo, GLsizei(std::min<uint64_t>(cabe, INT32_MAX)),
                            const_cast<void*>(desde));
    f_.glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    f_.glPixelStorei(GL_PACK_IMAGE_HEIGHT, 0);
    f_.glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  }

  Ctx c_;
  const FuncionesGl& f_;
  EstadoDevice* estado_;
  GLuint vao_ = 0;
  bool almacen_ = false;  // storage written since the last barrier
  bool reinicio_simulado_ = false;
};

// ---- adapters and instance ----

struct Sonda {
  AdapterInfo info;
  Limits limits;
};

GLint entero(const FuncionesGl& f, GLenum e) {
  GLint v = 0;
  f.glGetIntegerv(e, &v);
  return v;
}

Sonda sondear(const FuncionesGl& f) {
  Sonda s;
  auto texto = [&](GLenum e) {
    const auto* t = reinterpret_cast<const char*>(f.glGetString(e));
    return std::string(t ? t : "");
  };
  s.info.name = texto(GL_RENDERER);
  s.info.driver = texto(GL_VENDOR);
  s.info.driver_info = texto(GL_VERSION);
  s.info.backend = Backend::Gl;
  // OpenGL names no device type: the known software rasterisers are CPU adapters.
  const std::string& n = s.info.name;
  const bool cpu = n.find("llvmpipe") != std::string::npos || n.find("softpipe") != std::string::npos ||
                   n.find("SwiftShader") != std::string::npos || n.find("swrast") != std::string::npos;
  s.info.device_type = cpu ? DeviceType::Cpu : DeviceType::Other;
  Limits& l = s.limits;
  const uint32_t tex = uint32_t(entero(f, GL_MAX_TEXTURE_SIZE));
  l.max_texture_dimension_1d = tex;
  l.max_texture_dimension_2d = std::min({tex, uint32_t(entero(f, GL_MAX_FRAMEBUFFER_WIDTH)),
                                         uint32_t(entero(f, GL_MAX_FRAMEBUFFER_HEIGHT))});
  l.max_texture_dimension_3d = uint32_t(entero(f, GL_MAX_3D_TEXTURE_SIZE));
  l.max_texture_array_layers = uint32_t(entero(f, GL_MAX_ARRAY_TEXTURE_LAYERS));
  l.max_bind_groups = 4;
  l.max_bind_groups_plus_vertex_buffers = 24;
  l.max_bindings_per_bind_group = 1000;
  l.max_dynamic_uniform_buffers_per_pipeline_layout = 8;
  l.max_dynamic_storage_buffers_per_pipeline_layout = 4;
  auto minimo = [&](GLenum a, GLenum b) { return uint32_t(std::min(entero(f, a), entero(f, b))); };
  l.max_sampled_textures_per_shader_stage = minimo(GL_MAX_TEXTURE_IMAGE_UNITS, GL_MAX_COMPUTE_TEXTURE_IMAGE_UNITS);
  l.max_samplers_per_shader_stage = l.max_sampled_textures_per_shader_stage;
  l.max_storage_buffers_per_shader_stage =
      minimo(GL_MAX_FRAGMENT_SHADER_STORAGE_BLOCKS, GL_MAX_COMPUTE_SHADER_STORAGE_BLOCKS);
  l.max_storage_textures_per_shader_stage = minimo(GL_MAX_FRAGMENT_IMAGE_UNIFORMS, GL_MAX_COMPUTE_IMAGE_UNIFORMS);
  l.max_uniform_buffers_per_shader_stage = minimo(GL_MAX_FRAGMENT_UNIFORM_BLOCKS, GL_MAX_COMPUTE_UNIFORM_BLOCKS);
  GLint64 g64 = 0;
  f.glGetInteger64v(GL_MAX_UNIFORM_BLOCK_SIZE, &g64);
  l.max_uniform_buffer_binding_size = uint64_t(g64);
  f.glGetInteger64v(GL_MAX_SHADER_STORAGE_BLOCK_SIZE, &g64);
  l.max_storage_buffer_binding_size = uint64_t(g64);
  l.min_uniform_buffer_offset_alignment = uint32_t(entero(f, GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT));
  l.min_storage_buffer_offset_alignment = uint32_t(entero(f, GL_SHADER_STORAGE_BUFFER_OFFSET_ALIGNMENT));
  l.max_vertex_buffers = std::min<uint32_t>(uint32_t(entero(f, GL_MAX_VERTEX_ATTRIB_BINDINGS)), 16);
  l.max_buffer_size = uint64_t{1} << 31;
  l.max_vertex_attributes = std::min<uint32_t>(uint32_t(entero(f, GL_MAX_VERTEX_ATTRIBS)), 32);
  l.max_vertex_buffer_array_stride = uint32_t(entero(f, GL_MAX_VERTEX_ATTRIB_STRIDE));
  l.max_inter_stage_shader_variables = uint32_t(entero(f, GL_MAX_VERTEX_OUTPUT_COMPONENTS)) / 4;
  l.max_color_attachments = std::min<uint32_t>(minimo(GL_MAX_DRAW_BUFFERS, GL_MAX_COLOR_ATTACHMENTS), 8);
  l.max_color_attachment_bytes_per_sample = 128;
  l.max_compute_workgroup_storage_size = uint32_t(entero(f, GL_MAX_COMPUTE_SHARED_MEMORY_SIZE));
  l.max_compute_invocations_per_workgroup = uint32_t(entero(f, GL_MAX_COMPUTE_WORK_GROUP_INVOCATIONS));
  GLint v[3] = {}, cuenta[3] = {};
  for (GLuint i = 0; i < 3; ++i) {
    f.glGetIntegeri_v(GL_MAX_COMPUTE_WORK_GROUP_SIZE, i, &v[i]);
    f.glGetIntegeri_v(GL_MAX_COMPUTE_WORK_GROUP_COUNT, i, &cuenta[i]);
  }
  l.max_compute_workgroup_size_x = uint32_t(v[0]);
  l.max_compute_workgroup_size_y = uint32_t(v[1]);
  l.max_compute_workgroup_size_z = uint32_t(v[2]);
  l.max_compute_workgroups_per_dimension = uint32_t(std::min({cuenta[0], cuenta[1], cuenta[2]}));
  l.max_non_sampler_bindings = UINT32_MAX;
  return s;
}

class AdapterGl final : public AdapterImpl {
 public:
  AdapterGl(std::shared_ptr<PantallaGl> p, std::shared_ptr<Depuracion> dep, const Sonda& s)
      : p_(std::move(p)), dep_(std::move(dep)) {
    info = s.info;
    limits = s.limits;
    using U = uint32_t;
    for (U i = 0; i <= indice(TextureFormat::Rgba32Float); ++i) {
      U u = TextureUsage::COPY_SRC | TextureUsage::COPY_DST | TextureUsage::TEXTURE_BINDING |
            TextureUsage::RENDER_ATTACHMENT;
      if (formato_gl(static_cast<TextureFormat>(i)).almacen) u |= TextureUsage::STORAGE_BINDING;
      usos_por_formato[i] = u;
    }
  }

  std::expected<std::unique_ptr<DeviceImpl>, std::string> crear_device(
      const DeviceDescriptor&, const std::shared_ptr<EstadoDevice>& estado) override {
    EGLContext c = crear_contexto(*p_, dep_ != nullptr);
    if (c == EGL_NO_CONTEXT)
      return std::unexpected(fmt::format("eglCreateContext failed (EGL error {:#x})", p_->f->eglGetError()));
    auto ctx = std::make_shared<ContextoGl>(p_, c);
    ctx->depuracion = dep_;
    auto dev = std::make_unique<DeviceGl>(ctx, estado.get());
    dev->iniciar(dep_.get());
    return std::unique_ptr<DeviceImpl>(std::move(dev));
  }

  [[nodiscard]] const std::shared_ptr<PantallaGl>& pantalla() const { return p_; }

 private:
  std::shared_ptr<PantallaGl> p_;
  std::shared_ptr<Depuracion> dep_;
};

class InstanciaGl final : public InstanceImpl {
 public:
  InstanciaGl(std::shared_ptr<PantallaGl> p, std::shared_ptr<Depuracion> dep) : p_(std::move(p)), dep_(std::move(dep)) {}

  // One adapter per display, probed once with a context of its own.
  std::vector<std::shared_ptr<AdapterImpl>> adapters() override {
    if (!sondeado_) {
      sondeado_ = true;
      EGLContext c = crear_contexto(*p_, false);
      if (c != EGL_NO_CONTEXT) {
        {
          ContextoGl ctx(p_, c);  // destroys the context when done
          ctx.actual();
          const Sonda s = sondear(*p_->f);
          if (p_->f->glGetError() == GL_NO_ERROR) adapter_ = std::make_shared<AdapterGl>(p_, dep_, s);
        }
      }
    }
    if (!adapter_) return {};
    return {adapter_};
  }
  bool validacion_activa() const override { return dep_ != nullptr; }

 private:
  std::shared_ptr<PantallaGl> p_;
  std::shared_ptr<Depuracion> dep_;
  bool sondeado_ = false;
  std::shared_ptr<AdapterImpl> adapter_;
};

}  // namespace

std::shared_ptr<InstanceImpl> instancia_gl(const InstanceDescriptor& desc) {
  const FuncionesGl* f = funciones_gl();
  if (f == nullptr) return nullptr;
  auto p = abrir_pantalla(f, desc);
  if (!p) return nullptr;
  std::shared_ptr<Depuracion> dep;
  if (desc.validation) dep = std::make_shared<Depuracion>(Depuracion{desc.on_validation_message});
  return std::make_shared<InstanciaGl>(std::move(p), std::move(dep));
}

// ---- raw handles for the window-surface code ----

std::shared_ptr<PantallaGl> gl_pantalla(Instance& instance) {
  for (const auto& a : instance.enumerate_adapters())
    if (auto* gl = dynamic_cast<AdapterGl*>(Acceso::impl_adapter(*a).get())) return gl->pantalla();
  return nullptr;
}

std::shared_ptr<ContextoGl> gl_contexto(const Device& device) {
  auto* d = dynamic_cast<DeviceGl*>(Acceso::estado(device)->impl.get());
  return d ? d->contexto() : nullptr;
}

std::optional<uint32_t> gl_textura(const Texture& texture) {
  auto* t = dynamic_cast<TexturaGl*>(Acceso::impl(texture).get());
  if (t == nullptr) return std::nullopt;
  return t->id;
}

void gl_simular_reinicio(const Device& device) {
  if (auto* d = dynamic_cast<DeviceGl*>(Acceso::estado(device)->impl.get())) d->simular_reinicio();
}

}  // namespace platform::gpu::detail
