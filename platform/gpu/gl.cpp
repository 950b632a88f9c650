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
#include "platform/gpu/detail/gl_raw.hpp"
#include "platform/gpu/detail/glsl_gl.hpp"

namespace platform::gpu::detail {

// ---- displays and contexts ----

namespace {
// The context this thread last made current through GlContext, kept to skip redundant
// eglMakeCurrent calls. It does not own the context. A direct eglMakeCurrent elsewhere on the
// thread would leave it stale, and GL calls would then go to the wrong context.
thread_local GlContext* tl_actual = nullptr;
}  // namespace

// GL calls act on whatever context is current on the calling thread, so the device's entry points
// and the objects' destructors call this before their first GL call.
void GlContext::actual() {
  if (tl_actual == this) return;
  p_->f->eglMakeCurrent(p_->dpy, sup_, sup_, ctx_);
  tl_actual = this;
}

void GlContext::with_surface(EGLSurface s) {
  // Both must match: the same context with another surface still needs a new eglMakeCurrent.
  if (tl_actual == this && sup_ == s) return;
  // Remembered so that a later actual(), after another context was current, restores the same
  // surface.
  sup_ = s;
  p_->f->eglMakeCurrent(p_->dpy, s, s, ctx_);
  tl_actual = this;
}

// The order matters: deleting the framebuffer needs this context current, and the context is
// released before eglDestroyContext, because EGL defers the destruction of a context that is still
// current.
GlContext::~GlContext() {
  actual();
  if (fbo_read) p_->f->glDeleteFramebuffers(1, &fbo_read);
  p_->f->glFinish();
  p_->f->eglMakeCurrent(p_->dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  // Cleared so the thread's cache does not keep pointing at the dead object; a new GlContext at
  // the same address would otherwise pass for current.
  tl_actual = nullptr;
  p_->f->eglDestroyContext(p_->dpy, ctx_);
}

namespace {

// Compares whole space-separated names, not substrings: in the list "EGL_KHR_image_base", a search
// for "EGL_KHR_image" finds nothing. A null list holds no extensions.
bool has_extension(const char* list, std::string_view ext) {
  if (list == nullptr) return false;
  std::string_view l(list);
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
std::shared_ptr<GlDisplay> open_display(const GlFunctions* f, const InstanceDescriptor& desc) {
  auto p = std::make_shared<GlDisplay>();
  p->f = f;
  void* x11 = nullptr;
  if (desc.display) {
    const RawWindow raw = desc.display->raw();
    if (raw.type == RawWindow::Type::Xlib && raw.display) x11 = raw.display;
  }
  // Asking with EGL_NO_DISPLAY gives the client extensions, which can be read before a display
  // exists. The result may be null, which has_extension takes as an empty list.
  const char* client = f->eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (x11) {
    // Either extension will do, since the KHR and EXT platform tokens have the same value.
    if (!has_extension(client, "EGL_KHR_platform_x11") &&
        !has_extension(client, "EGL_EXT_platform_x11"))
      return nullptr;
    p->dpy = f->eglGetPlatformDisplay(EGL_PLATFORM_X11_KHR, x11, nullptr);
    p->x11 = x11;
  } else {
    if (!has_extension(client, "EGL_MESA_platform_surfaceless")) return nullptr;
    p->dpy = f->eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  }
  if (p->dpy == EGL_NO_DISPLAY) return nullptr;
  EGLint ma = 0, mi = 0;
  // Requires EGL 1.5: version 1.5 gives 15 and passes, 1.4 gives 14 and is refused.
  // eglGetPlatformDisplay and the unsuffixed context attributes used here are core from 1.5.
  if (!f->eglInitialize(p->dpy, &ma, &mi) || ma * 10 + mi < 15) return nullptr;
  const char* exts = f->eglQueryString(p->dpy, EGL_EXTENSIONS);
  // Needed because a device without a window makes its context current with EGL_NO_SURFACE.
  if (!has_extension(exts, "EGL_KHR_surfaceless_context")) return nullptr;
  // With this extension contexts are made without a config; without it, one config is chosen below
  // and every context of the display uses it.
  p->no_config = has_extension(exts, "EGL_KHR_no_config_context");
  if (!p->no_config) {
    const EGLint asks[] = {EGL_RENDERABLE_TYPE,
                           EGL_OPENGL_BIT,
                           EGL_RED_SIZE,
                           8,
                           EGL_GREEN_SIZE,
                           8,
                           EGL_BLUE_SIZE,
                           8,
                           EGL_NONE};
    EGLint n = 0;
    // eglChooseConfig can succeed with zero matches, so the count is checked too.
    if (!f->eglChooseConfig(p->dpy, asks, &p->config, 1, &n) || n < 1) return nullptr;
  }
  return p;
}

// A 4.5 core context, robust with lose-on-reset when the driver offers it.
EGLContext create_context(const GlDisplay& p, bool debug) {
  const auto& f = *p.f;
  // The bound API is per-thread state and starts as OpenGL ES, so it is set on each call;
  // otherwise eglCreateContext would take the request as one for ES.
  if (!f.eglBindAPI(EGL_OPENGL_API)) return EGL_NO_CONTEXT;
  // The robust request goes first, and a driver that refuses it gets a second try without those
  // attributes. Nothing tells the caller which of the two succeeded.
  for (bool robust : {true, false}) {
    std::vector<EGLint> a = {EGL_CONTEXT_MAJOR_VERSION,       4,
                             EGL_CONTEXT_MINOR_VERSION,       5,
                             EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT};
    if (robust) {
      a.insert(a.end(),
               {EGL_CONTEXT_OPENGL_ROBUST_ACCESS, EGL_TRUE,
                EGL_CONTEXT_OPENGL_RESET_NOTIFICATION_STRATEGY, EGL_LOSE_CONTEXT_ON_RESET});
    }
    if (debug) a.insert(a.end(), {EGL_CONTEXT_OPENGL_DEBUG, EGL_TRUE});
    // EGL reads the list up to EGL_NONE, so the terminator goes in after all optional attributes.
    a.push_back(EGL_NONE);
    // The second EGL_NO_CONTEXT is the share context: each context has its own objects, so names
    // from one device mean nothing in another.
    EGLContext c = f.eglCreateContext(p.dpy, p.no_config ? EGL_NO_CONFIG_KHR : p.config,
                                      EGL_NO_CONTEXT, a.data());
    if (c != EGL_NO_CONTEXT) return c;
  }
  return EGL_NO_CONTEXT;
}

// Messages of the driver's debug output, for instances made with validation.
struct Debug {
  // Called with true for errors and false for warnings. When empty, on_message writes to stderr
  // instead.
  std::function<void(bool, std::string_view)> messages;
};

// Called by the driver with the Debug that start() registered. GlContext::debug shares ownership
// of it, so the pointer stays good while the context exists.
void APIENTRY on_message(GLenum, GLenum type, GLuint, GLenum severity, GLsizei long_text,
                         const GLchar* text, const void* user) {
  if (severity == GL_DEBUG_SEVERITY_NOTIFICATION || severity == GL_DEBUG_SEVERITY_LOW) return;
  const bool error = type == GL_DEBUG_TYPE_ERROR || type == GL_DEBUG_TYPE_UNDEFINED_BEHAVIOR;
  // Performance hints are dropped whatever their severity; other types that are not errors go out
  // as warnings.
  if (!error && type == GL_DEBUG_TYPE_PERFORMANCE) return;
  // A negative length means the text is null-terminated; otherwise the length counts its
  // characters.
  const std::string_view m(text, long_text < 0 ? std::strlen(text) : size_t(long_text));
  auto* d = static_cast<const Debug*>(user);
  if (d && d->messages) {
    d->messages(error, m);
    return;
  }
  // Held until the function ends, so the message is not mixed with output from other holders of
  // the same lock.
  std::lock_guard l(base::cerrojo_stderr());
  (void)base::escribir_todo_stderr(
      fmt::format("gpu: opengl {}: {}\n", error ? "error" : "warning", m));
}

// ---- formats and enums ----

struct GlFormat {
  // `inner` is the sized format of the storage, while `format` and `type` describe texels in
  // client memory or pixel buffers. `storage` decides whether the adapter offers STORAGE_BINDING.
  GLenum inner, format, type;
  bool storage;
};

GlFormat gl_format(TextureFormat f) {
  switch (f) {
    case TextureFormat::R8Unorm:
      return {GL_R8, GL_RED, GL_UNSIGNED_BYTE, true};
    case TextureFormat::R32Float:
      return {GL_R32F, GL_RED, GL_FLOAT, true};
    case TextureFormat::Rgba8Unorm:
      return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, true};
    case TextureFormat::Rgba8UnormSrgb:
      // No storage use: OpenGL's image units have no sRGB formats.
      return {GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE, false};
    // OpenGL has no BGRA storage: the texels are kept as RGBA and swizzled by every transfer.
    case TextureFormat::Bgra8Unorm:
      return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, false};
    case TextureFormat::Bgra8UnormSrgb:
      return {GL_SRGB8_ALPHA8, GL_BGRA, GL_UNSIGNED_BYTE, false};
    case TextureFormat::Rgb10a2Unorm:
      // The REV packing puts red in the lowest 10 bits and alpha in the top 2.
      return {GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, true};
    case TextureFormat::Rgba16Float:
      return {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, true};
    case TextureFormat::Rgba32Float:
      return {GL_RGBA32F, GL_RGBA, GL_FLOAT, true};
  }
  // Reached only for a value outside the enumerators; the switch covers the formats without a
  // default label, so compilers can warn when a new one is missing.
  return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, true};
}

GLenum gl_factor(BlendFactor f) {
  switch (f) {
    case BlendFactor::Zero:
      return GL_ZERO;
    case BlendFactor::One:
      return GL_ONE;
    case BlendFactor::Src:
      return GL_SRC_COLOR;
    case BlendFactor::OneMinusSrc:
      return GL_ONE_MINUS_SRC_COLOR;
    case BlendFactor::SrcAlpha:
      return GL_SRC_ALPHA;
    case BlendFactor::OneMinusSrcAlpha:
      return GL_ONE_MINUS_SRC_ALPHA;
    case BlendFactor::Dst:
      return GL_DST_COLOR;
    case BlendFactor::OneMinusDst:
      return GL_ONE_MINUS_DST_COLOR;
    case BlendFactor::DstAlpha:
      return GL_DST_ALPHA;
    case BlendFactor::OneMinusDstAlpha:
      return GL_ONE_MINUS_DST_ALPHA;
  }
  return GL_ONE;
}

GLenum gl_operation(BlendOperation o) {
  switch (o) {
    case BlendOperation::Add:
      return GL_FUNC_ADD;
    case BlendOperation::Subtract:
      return GL_FUNC_SUBTRACT;
    case BlendOperation::ReverseSubtract:
      // Destination minus source; GL_FUNC_SUBTRACT above is source minus destination.
      return GL_FUNC_REVERSE_SUBTRACT;
    case BlendOperation::Min:
      return GL_MIN;
    case BlendOperation::Max:
      return GL_MAX;
  }
  return GL_FUNC_ADD;
}

GLint gl_direction(AddressMode a) {
  switch (a) {
    case AddressMode::ClampToEdge:
      return GL_CLAMP_TO_EDGE;
    case AddressMode::Repeat:
      return GL_REPEAT;
    case AddressMode::MirrorRepeat:
      return GL_MIRRORED_REPEAT;
  }
  return GL_CLAMP_TO_EDGE;
}

// ---- objects ----

using Ctx = std::shared_ptr<GlContext>;

// Holds the context by shared pointer, as the other GL objects do, so the context outlives the
// objects made in it. The destructor makes it current because deletion acts on the current context
// and may run after another device was used.
struct BufferGl final : Object {
  Ctx c;
  GLuint id = 0;
  ~BufferGl() override {
    c->actual();
    c->f().glDeleteBuffers(1, &id);
  }
};

// `target` is fixed at creation and later selects the matching upload call and whether image
// bindings are layered.
struct GlTexture final : Object {
  Ctx c;
  GLuint id = 0;
  GLenum target = GL_TEXTURE_2D;
  TextureDescriptor td;
  GlFormat fmt{};
  ~GlTexture() override {
    c->actual();
    c->f().glDeleteTextures(1, &id);
  }
};

// Views are always of the whole texture in its own format: the texture itself.
struct GlView final : Object {
  std::shared_ptr<GlTexture> tex;
};

struct SamplerGl final : Object {
  Ctx c;
  GLuint id = 0;
  ~SamplerGl() override {
    c->actual();
    c->f().glDeleteSamplers(1, &id);
  }
};

// Keeps only the text: binding numbers depend on a pipeline layout, so nothing can be compiled
// until a pipeline names both.
struct ShaderGl final : Object {
  std::string glsl;
  std::string label;
};

struct BglGl final : Object {
  BindGroupLayoutDescriptor d;
};

struct PlGl final : Object {
  std::vector<std::shared_ptr<BglGl>> sets;
  // The OpenGL slot of a (set, binding): its position among all entries, sets in order.
  [[nodiscard]] std::optional<uint32_t> slot(Slot r) const {
    // Counts entries by position, not by binding number. With set 0 holding bindings {0, 1, 2} and
    // set 1 holding {0, 5}, (1, 5) is at base 3 plus position 1, slot 4.
    uint32_t base = 0;
    for (uint32_t s = 0; s < sets.size(); ++s) {
      const auto& e = sets[s]->d.entries;
      if (s == r.set) {
        for (uint32_t k = 0; k < e.size(); ++k)
          if (e[k].binding == r.binding) return base + k;
        // The set exists but lacks the binding, so later sets need not be searched.
        return std::nullopt;
      }
      base += uint32_t(e.size());
    }
    return std::nullopt;
  }
};

// One resource of a bind group. `type` tells which class `obj` points to; offset and size are
// filled for buffers and stay 0 otherwise.
struct GlLink {
  uint32_t binding = 0;
  BindingType type;
  std::shared_ptr<Object> obj;  // BufferGl, SamplerGl or GlView
  uint64_t offset = 0, size = 0;
};

struct BindGroupGl final : Object {
  std::vector<GlLink> links;
};

// Holds what a draw needs again after linking: the layout to find slots, the texture and sampler
// pairs to place samplers, and the fixed-function state. Compute pipelines leave mode, cull and
// targets at their defaults.
struct PipelineGl final : Object {
  Ctx c;
  GLuint program = 0;
  std::shared_ptr<PlGl> pl;
  std::vector<std::pair<Slot, Slot>> pairs;
  GLenum mode = GL_TRIANGLES;
  CullMode cull = CullMode::None;
  std::vector<ColorTargetState> targets;
  ~PipelineGl() override {
    c->actual();
    c->f().glDeleteProgram(program);
  }
};

// ---- the device ----

class DeviceGl final : public DeviceImpl {
 public:
  // f_ is bound through c_, not through the moved-from parameter, so c_ has to stay declared
  // before f_: members are initialised in declaration order.
  DeviceGl(Ctx c, DeviceState* state) : c_(std::move(c)), f_(c_->f()), state_(state) {}

  // Sets the state that holds for the life of the context. Must run once before any other method,
  // since passes and uploads rely on it without setting it again.
  void start(const Debug* dep) {
    c_->actual();
    f_.glCreateVertexArrays(1, &vao_);
    // A core profile refuses draws with no vertex array bound. This one has no attributes and
    // stays bound throughout.
    f_.glBindVertexArray(vao_);
    // Zero-to-one depth matches the depth range of Vulkan-style clip space; OpenGL's default is
    // minus one to one.
    f_.glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    f_.glEnable(GL_FRAMEBUFFER_SRGB);  // writes to sRGB attachments are encoded, as elsewhere
    // The default alignment of 4 would round row pitches up: a row of 3 one-byte texels would be
    // taken as 4 bytes.
    f_.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    f_.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Stored in the context, whose destructor deletes it, so it can outlast this device.
    f_.glCreateFramebuffers(1, &c_->fbo_read);
    if (dep) {
      f_.glEnable(GL_DEBUG_OUTPUT);
      // Synchronous output runs the callback on the calling thread, inside the GL call that caused
      // the message.
      f_.glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
      f_.glDebugMessageCallback(on_message, dep);
    }
  }

  ~DeviceGl() override {
    // The objects made by this device may still hold the context, so it can live on after the
    // device; the device deletes just its own vertex array.
    c_->actual();
    f_.glDeleteVertexArrays(1, &vao_);
  }

  [[nodiscard]] const Ctx& context() const { return c_; }
  void simulate_reset() { simulated_reset_ = true; }

  // A driver error of the calls just made: out of memory, or an internal fault.
  std::optional<Error> error_gl(std::string_view what) {
    std::optional<Error> e;
    // Reads until no error is left, because GL can hold several flags and a leftover would be
    // blamed on a later call. The first error read is the one returned.
    for (GLenum g; (g = f_.glGetError()) != GL_NO_ERROR;) {
      if (e) continue;
      if (g == GL_OUT_OF_MEMORY)
        e = Error{ErrorFilter::OutOfMemory, fmt::format("{}: out of memory", what)};
      else e = Error{ErrorFilter::Internal, fmt::format("{} failed (GL error {:#x})", what, g)};
    }
    return e;
  }

  // A context reset loses the device; true while it is usable.
  bool check_reset() {
    GLenum r = f_.glGetGraphicsResetStatus();
    // The flag is not cleared, so once gl_simulate_reset has set it every later check reports the
    // loss.
    if (simulated_reset_) r = GL_UNKNOWN_CONTEXT_RESET;
    if (r == GL_NO_ERROR) return true;
    const char* which = r == GL_GUILTY_CONTEXT_RESET     ? "guilty"
                        : r == GL_INNOCENT_CONTEXT_RESET ? "innocent"
                                                         : "unknown";
    state_->lose(DeviceLostReason::Unknown, fmt::format("opengl: context reset ({})", which));
    return false;
  }

  std::expected<std::shared_ptr<Object>, Error> create_buffer(const BufferDescriptor& d) override {
    c_->actual();
    auto b = std::make_shared<BufferGl>();
    b->c = c_;
    // The store below is at least 4 bytes, since GL refuses an empty one: size 0 allocates 4, size
    // 10 allocates 10. GL_DYNAMIC_STORAGE_BIT keeps glNamedBufferSubData legal on this immutable
    // store, and write_buffer needs that.
    f_.glCreateBuffers(1, &b->id);
    // Fresh buffers read as zeros, as WebGPU promises.
    f_.glNamedBufferStorage(b->id, GLsizeiptr(std::max<uint64_t>(d.size, 4)), nullptr,
                            GL_DYNAMIC_STORAGE_BIT);
    // Null data makes GL fill the whole store with zeros.
    f_.glClearNamedBufferData(b->id, GL_R8, GL_RED, GL_UNSIGNED_BYTE, nullptr);
    // On failure the local pointer goes away and its destructor deletes the buffer name.
    if (auto e = error_gl("glNamedBufferStorage")) return std::unexpected(*e);
    return std::shared_ptr<Object>(b);
  }

  std::expected<std::shared_ptr<Object>, Error> create_texture(
      const TextureDescriptor& d) override {
    c_->actual();
    auto t = std::make_shared<GlTexture>();
    t->c = c_;
    t->td = d;
    t->fmt = gl_format(d.format);
    const auto [w, h, layers] = d.size;
    switch (d.dimension) {
      case TextureDimension::D1:
        t->target = GL_TEXTURE_1D;
        break;
      case TextureDimension::D2:
        // A 2D texture becomes an array only with more than one layer: 6 layers give
        // GL_TEXTURE_2D_ARRAY, 1 layer gives GL_TEXTURE_2D.
        t->target = layers > 1 ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D;
        break;
      case TextureDimension::D3:
        t->target = GL_TEXTURE_3D;
        break;
    }
    f_.glCreateTextures(t->target, 1, &t->id);
    const GLsizei mips = GLsizei(d.mip_level_count);
    // Immutable storage allocates all mip levels in one call. The last branch takes both arrays
    // and 3D textures, where `layers` is the layer count or the depth.
    if (t->target == GL_TEXTURE_1D) f_.glTextureStorage1D(t->id, mips, t->fmt.inner, GLsizei(w));
    else if (t->target == GL_TEXTURE_2D)
      f_.glTextureStorage2D(t->id, mips, t->fmt.inner, GLsizei(w), GLsizei(h));
    else f_.glTextureStorage3D(t->id, mips, t->fmt.inner, GLsizei(w), GLsizei(h), GLsizei(layers));
    if (auto e = error_gl("glTextureStorage")) return std::unexpected(*e);
    return std::shared_ptr<Object>(t);
  }

  std::expected<std::shared_ptr<Object>, Error> create_view(const std::shared_ptr<Object>& tex,
                                                            const TextureDescriptor&,
                                                            TextureFormat) override {
    auto v = std::make_shared<GlView>();
    // Shares ownership, so a view keeps its texture alive after the caller drops the texture.
    v->tex = como_ptr<GlTexture>(tex);
    return std::shared_ptr<Object>(v);
  }

  std::expected<std::shared_ptr<Object>, Error> create_sampler(
      const SamplerDescriptor& d) override {
    c_->actual();
    auto s = std::make_shared<SamplerGl>();
    s->c = c_;
    f_.glCreateSamplers(1, &s->id);
    const bool linear_min = d.min_filter == FilterMode::Linear;
    const bool linear_mip = d.mipmap_filter == FilterMode::Linear;
    // OpenGL folds both filters into one value: linear minification with nearest mip selection
    // gives GL_LINEAR_MIPMAP_NEAREST.
    const GLint min = linear_min
                          ? (linear_mip ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                          : (linear_mip ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);
    f_.glSamplerParameteri(s->id, GL_TEXTURE_MIN_FILTER, min);
    f_.glSamplerParameteri(s->id, GL_TEXTURE_MAG_FILTER,
                           d.mag_filter == FilterMode::Linear ? GL_LINEAR : GL_NEAREST);
    f_.glSamplerParameteri(s->id, GL_TEXTURE_WRAP_S, gl_direction(d.address_mode_u));
    f_.glSamplerParameteri(s->id, GL_TEXTURE_WRAP_T, gl_direction(d.address_mode_v));
    f_.glSamplerParameteri(s->id, GL_TEXTURE_WRAP_R, gl_direction(d.address_mode_w));
    f_.glSamplerParameterf(s->id, GL_TEXTURE_MIN_LOD, d.lod_min_clamp);
    f_.glSamplerParameterf(s->id, GL_TEXTURE_MAX_LOD, d.lod_max_clamp);
    if (auto e = error_gl("glCreateSamplers")) return std::unexpected(*e);
    return std::shared_ptr<Object>(s);
  }

  std::expected<std::shared_ptr<Object>, Error> create_shader(
      const ShaderModuleDescriptor& d) override {
    if (d.glsl.empty())
      return std::unexpected(Error{
          ErrorFilter::Validation,
          fmt::format("shader module '{}': the OpenGL backend needs its GLSL text", d.label)});
    auto s = std::make_shared<ShaderGl>();
    // Copied because it is read again at pipeline creation, when the descriptor may be gone.
    s->glsl = std::string(d.glsl);
    s->label = d.label;
    return std::shared_ptr<Object>(s);
  }

  std::expected<std::shared_ptr<Object>, Error> create_bgl(
      const BindGroupLayoutDescriptor& d) override {
    auto l = std::make_shared<BglGl>();
    l->d = d;
    return std::shared_ptr<Object>(l);
  }

  std::expected<std::shared_ptr<Object>, Error> create_pl(
      const PipelineLayoutDescriptor& d) override {
    auto l = std::make_shared<PlGl>();
    // The order is kept, because the index in `sets` is the set number that slot() and
    // bind_groups() use.
    for (const auto& b : d.bind_group_layouts) l->sets.push_back(como_ptr<BglGl>(Access::impl(*b)));
    return std::shared_ptr<Object>(l);
  }

  std::expected<std::shared_ptr<Object>, Error> create_bind_group(
      const BindGroupDescriptor& d) override {
    auto g = std::make_shared<BindGroupGl>();
    const auto& le = d.layout->descriptor().entries;
    for (const auto& e : d.entries) {
      // Dereferenced without a check for end(): this relies on validation having matched each
      // entry to a layout entry with the same binding.
      const auto& l =
          *std::find_if(le.begin(), le.end(), [&](auto& x) { return x.binding == e.binding; });
      GlLink en{e.binding, l.type, nullptr, 0, 0};
      if (auto* bb = std::get_if<BufferBinding>(&e.resource)) {
        en.obj = Access::impl(*bb->buffer);
        en.offset = bb->offset;
        // Without an explicit size the binding runs to the end of the buffer: 1024 bytes at offset
        // 256 bind 768.
        en.size = bb->size.value_or(bb->buffer->size() - bb->offset);
      } else if (auto* s = std::get_if<std::shared_ptr<Sampler>>(&e.resource)) {
        en.obj = Access::impl(**s);
      } else {
        en.obj = Access::impl(*std::get<std::shared_ptr<TextureView>>(e.resource));
      }
      g->links.push_back(std::move(en));
    }
    return std::shared_ptr<Object>(g);
  }

  // Compiles and links the stages with the layout's slots.
  std::expected<std::shared_ptr<PipelineGl>, Error> program(
      const std::string& label, const std::shared_ptr<PlGl>& pl,
      std::initializer_list<std::pair<GLenum, const ProgrammableStage*>> stages) {
    c_->actual();
    auto p = std::make_shared<PipelineGl>();
    p->c = c_;
    p->pl = pl;
    auto validation = [&](std::string m) {
      return std::unexpected(
          Error{ErrorFilter::Validation, fmt::format("pipeline '{}': {}", label, m)});
    };
    std::vector<GLuint> shaders;
    // Every exit once shaders may exist has to run this, since plain GLuint names are not freed by
    // a destructor. The program is different: PipelineGl deletes it.
    auto cleanup = [&] {
      for (GLuint s : shaders) f_.glDeleteShader(s);
    };
    for (auto [type, stage] : stages) {
      if (stage->entry_point != "main") {
        cleanup();
        return validation(
            fmt::format("entry point '{}': OpenGL shaders start at main", stage->entry_point));
      }
      const auto& sm = como<ShaderGl>(Access::impl(*stage->module));
      // All stages resolve their slots through the same layout, so a resource used by both vertex
      // and fragment shader gets one binding number.
      auto t = translate_glsl(sm.glsl, [&](Slot r) { return pl->slot(r); });
      if (!t) {
        cleanup();
        return validation(fmt::format("shader '{}': {}", sm.label, t.error()));
      }
      // Merges the stages' pairs without duplicates: a texture and sampler used together in both
      // stages are bound once per draw.
      for (auto& pair : t->pairs)
        if (std::find(p->pairs.begin(), p->pairs.end(), pair) == p->pairs.end())
          p->pairs.push_back(pair);
      GLuint s = f_.glCreateShader(type);
      shaders.push_back(s);
      // Points into `t`, which lives to the end of this iteration; glShaderSource copies the text,
      // so that is long enough.
      const char* font_of = t->font_of.c_str();
      f_.glShaderSource(s, 1, &font_of, nullptr);
      f_.glCompileShader(s);
      GLint ok = 0;
      f_.glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
      if (!ok) {
        // Longer driver logs are cut to 2047 characters plus the terminator.
        char log[2048] = {};
        f_.glGetShaderInfoLog(s, sizeof log, nullptr, log);
        cleanup();
        return validation(fmt::format("shader '{}' does not compile: {}", sm.label, log));
      }
    }
    p->program = f_.glCreateProgram();
    for (GLuint s : shaders) f_.glAttachShader(p->program, s);
    f_.glLinkProgram(p->program);
    // Detached before deletion, because GL only flags an attached shader for deletion. The linked
    // program keeps its executable without them.
    for (GLuint s : shaders) f_.glDetachShader(p->program, s);
    cleanup();
    GLint ok = 0;
    f_.glGetProgramiv(p->program, GL_LINK_STATUS, &ok);
    if (!ok) {
      char log[2048] = {};
      f_.glGetProgramInfoLog(p->program, sizeof log, nullptr, log);
      // The shaders are already gone, and dropping `p` deletes the program.
      return validation(fmt::format("program does not link: {}", log));
    }
    if (auto e = error_gl("glLinkProgram")) return std::unexpected(*e);
    return p;
  }

  std::expected<std::shared_ptr<Object>, Error> create_render_pipeline(
      const RenderPipelineDescriptor& d) override {
    auto p = program(d.label, como_ptr<PlGl>(Access::impl(*d.layout)),
                     {{GL_VERTEX_SHADER, &d.vertex}, {GL_FRAGMENT_SHADER, &d.fragment}});
    if (!p) return std::unexpected(p.error());
    // Indexed by the topology's numeric value, so the order here must follow the enumerators:
    // value 3 selects GL_TRIANGLES.
    static constexpr GLenum kModes[] = {GL_POINTS, GL_LINES, GL_LINE_STRIP, GL_TRIANGLES,
                                        GL_TRIANGLE_STRIP};
    (*p)->mode = kModes[size_t(d.primitive.topology)];
    (*p)->cull = d.primitive.cull_mode;
    (*p)->targets = d.targets;
    return std::shared_ptr<Object>(*p);
  }

  std::expected<std::shared_ptr<Object>, Error> create_compute_pipeline(
      const ComputePipelineDescriptor& d) override {
    auto p = program(d.label, como_ptr<PlGl>(Access::impl(*d.layout)),
                     {{GL_COMPUTE_SHADER, &d.compute}});
    if (!p) return std::unexpected(p.error());
    return std::shared_ptr<Object>(*p);
  }

  // Writes land at once: OpenGL orders them after every command issued before.
  void write_buffer(const std::shared_ptr<Buffer>& b, uint64_t offset,
                    std::span<const uint8_t> data) override {
    c_->actual();
    f_.glNamedBufferSubData(como<BufferGl>(Access::impl(*b)).id, GLintptr(offset),
                            GLsizeiptr(data.size()), data.data());
    // There is no return value to carry a failure, so it goes to the device state instead.
    if (auto e = error_gl("write_buffer")) state_->report(*e);
  }

  void write_texture(const ImageCopyTexture& dst, std::span<const uint8_t> data, uint32_t bpr,
                     uint32_t rpi, Extent3d s) override {
    c_->actual();
    auto& t = como<GlTexture>(Access::impl(*dst.texture));
    const uint32_t bpt = bytes_per_texel(t.td.format);
    std::vector<uint8_t> tight;
    // Row lengths are counted in texels: rows that are not a whole number of texels apart
    // are repacked.
    if (bpr % bpt) {
      // With 4-byte texels, width 3 and bpr 14, the remainder is 2, so each row is repacked to 12
      // bytes. Rows between images are dropped too, which is why rpi becomes the copy height.
      const size_t row = size_t(s.width) * bpt;
      tight.resize(row * s.height * s.depth_or_array_layers);
      for (uint32_t z = 0; z < s.depth_or_array_layers; ++z)
        for (uint32_t y = 0; y < s.height; ++y)
          std::memcpy(tight.data() + (size_t(z) * s.height + y) * row,
                      data.data() + (size_t(z) * rpi + y) * bpr, row);
      // The span now refers to `tight`, which therefore has to be declared outside this block to
      // survive until the upload.
      data = tight;
      bpr = uint32_t(row);
      rpi = s.height;
    }
    // The row pitch is passed in texels: 256 bytes of 4-byte texels become 64.
    upload(t, data.data(), bpr / bpt, rpi, dst.mip_level, dst.origin, s);
    if (auto e = error_gl("write_texture")) state_->report(*e);
  }

  void submit(std::vector<std::unique_ptr<Recording>> lists) override {
    c_->actual();
    // Lists and their commands run in the order given. The visit picks a record() overload by
    // command type, so a new command type does not compile until it has one.
    for (auto& l : lists)
      for (auto& cmd : l->commands) std::visit([&](auto& x) { record(x); }, cmd);
    // Hands the commands to the driver without waiting for them; wait() is the blocking call.
    f_.glFlush();
    if (auto e = error_gl("submit")) state_->report(*e);
    check_reset();
  }

  std::expected<std::vector<uint8_t>, Error> read_buffer(const std::shared_ptr<Object>& b,
                                                         uint64_t offset, uint64_t size) override {
    c_->actual();
    std::vector<uint8_t> out(size);
    // Blocks until earlier commands that write the buffer are done, then copies into `out`.
    f_.glGetNamedBufferSubData(como<BufferGl>(b).id, GLintptr(offset), GLsizeiptr(size),
                               out.data());
    // Checked after the read, so bytes fetched across a reset are dropped instead of being
    // returned as data.
    if (!check_reset()) return std::unexpected(Error{ErrorFilter::Internal, "device lost"});
    return out;
  }

  void wait() override {
    c_->actual();
    f_.glFinish();
    check_reset();
  }

  void destroy() override {
    c_->actual();
    f_.glFinish();
  }

 private:
  // Texels from `origin` (client memory, or an offset into the bound unpack buffer).
  void upload(const GlTexture& t, const void* origin, uint32_t row_texels, uint32_t rows,
              uint32_t mip, Origin3d o, Extent3d s) {
    // These two describe the source's layout, so gaps after each row and each image are skipped
    // when the copy is narrower or shorter than the pitch.
    f_.glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(row_texels));
    f_.glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, GLint(rows));
    if (t.target == GL_TEXTURE_1D)
      f_.glTextureSubImage1D(t.id, GLint(mip), GLint(o.x), GLsizei(s.width), t.fmt.format,
                             t.fmt.type, origin);
    else if (t.target == GL_TEXTURE_2D)
      f_.glTextureSubImage2D(t.id, GLint(mip), GLint(o.x), GLint(o.y), GLsizei(s.width),
                             GLsizei(s.height), t.fmt.format, t.fmt.type, origin);
    else
      f_.glTextureSubImage3D(t.id, GLint(mip), GLint(o.x), GLint(o.y), GLint(o.z), GLsizei(s.width),
                             GLsizei(s.height), GLsizei(s.depth_or_array_layers), t.fmt.format,
                             t.fmt.type, origin);
    // Zero means "as wide and tall as the copy". Restored because pixel-store state is shared by
    // all later uploads on the context.
    f_.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    f_.glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
  }

  // Binds the groups' resources to the slots of the pipeline's layout.
  void bind_groups(const PipelineGl& p, const std::vector<BindGroupGl*>& groups) {
    // Runs before every draw and dispatch. GL's binding points belong to the context, so anything
    // an earlier pipeline left in them has to be overwritten here.
    bool storage = false;
    for (uint32_t s = 0; s < p.pl->sets.size() && s < groups.size(); ++s) {
      // A gap in the set numbers is a null pointer and is skipped.
      if (!groups[s]) continue;
      for (const auto& e : groups[s]->links) {
        const auto n = p.pl->slot({s, e.binding});
        if (!n) continue;
        if (auto* bl = std::get_if<BufferBindingLayout>(&e.type)) {
          const GLenum dest =
              bl->type == BufferBindingType::Uniform ? GL_UNIFORM_BUFFER : GL_SHADER_STORAGE_BUFFER;
          f_.glBindBufferRange(dest, *n, como<BufferGl>(e.obj).id, GLintptr(e.offset),
                               GLsizeiptr(e.size));
        } else if (std::holds_alternative<TextureBindingLayout>(e.type)) {
          f_.glBindTextureUnit(*n, como<GlView>(e.obj).tex->id);
          // Clears a sampler left on this unit by earlier work, leaving the texture's own
          // parameters. The pairs loop below must come afterwards, as it puts the right sampler
          // back.
          f_.glBindSampler(*n, 0);
        } else if (auto* st = std::get_if<StorageTextureBindingLayout>(&e.type)) {
          const auto& t = *como<GlView>(e.obj).tex;
          const GLenum access = st->access == StorageTextureAccess::WriteOnly  ? GL_WRITE_ONLY
                                : st->access == StorageTextureAccess::ReadOnly ? GL_READ_ONLY
                                                                               : GL_READ_WRITE;
          // A layered binding exposes all layers or slices to the shader; otherwise just the layer
          // given, 0, is reachable.
          const bool layers = t.target == GL_TEXTURE_2D_ARRAY || t.target == GL_TEXTURE_3D;
          f_.glBindImageTexture(*n, t.id, 0, layers ? GL_TRUE : GL_FALSE, 0, access, t.fmt.inner);
          // Set for any access mode, read-only included, so the next barrier() may be issued with
          // no write to wait for.
          storage = true;
        }
      }
    }
    // Each sampler object goes to the unit of the texture it samples.
    for (const auto& [tex, samp] : p.pairs) {
      // The texture's slot, not the sampler's own: with the texture at slot 1 and its sampler at
      // slot 2, the sampler object goes to unit 1. One sampler paired with several textures is
      // bound to each of their units.
      const auto n = p.pl->slot(tex);
      if (!n || samp.set >= groups.size() || !groups[samp.set]) continue;
      for (const auto& e : groups[samp.set]->links)
        if (e.binding == samp.binding && std::holds_alternative<SamplerBindingLayout>(e.type))
          f_.glBindSampler(*n, como<SamplerGl>(e.obj).id);
    }
    // Accumulates over draws until barrier() clears it, so a draw without storage does not hide an
    // earlier one that used it.
    storage_ = storage_ || storage;
  }

  // Sets cull, mask and blend state in full, off cases included, because the values of the
  // previous pipeline are still in the context.
  void state_of(const PipelineGl& p) {
    f_.glUseProgram(p.program);
    if (p.cull == CullMode::None) {
      f_.glDisable(GL_CULL_FACE);
    } else {
      f_.glEnable(GL_CULL_FACE);
      f_.glCullFace(p.cull == CullMode::Front ? GL_FRONT : GL_BACK);
      f_.glFrontFace(GL_CCW);
    }
    for (GLuint i = 0; i < p.targets.size(); ++i) {
      const auto& t = p.targets[i];
      // Each masked value is zero or a single bit, and GL takes any non-zero value as true.
      f_.glColorMaski(i, t.write_mask & ColorWrites::RED, t.write_mask & ColorWrites::GREEN,
                      t.write_mask & ColorWrites::BLUE, t.write_mask & ColorWrites::ALPHA);
      if (!t.blend) {
        f_.glDisablei(GL_BLEND, i);
        continue;
      }
      f_.glEnablei(GL_BLEND, i);
      f_.glBlendFuncSeparatei(
          i, gl_factor(t.blend->color.src_factor), gl_factor(t.blend->color.dst_factor),
          gl_factor(t.blend->alpha.src_factor), gl_factor(t.blend->alpha.dst_factor));
      f_.glBlendEquationSeparatei(i, gl_operation(t.blend->color.operation),
                                  gl_operation(t.blend->alpha.operation));
    }
  }

  void pass_commands(const std::vector<CmdPass>& cmds) {
    // Pipeline and groups are local to the pass, so nothing bound in one pass carries into the
    // next. A draw or dispatch dereferences the pipeline, so one must have been set earlier in the
    // same pass.
    PipelineGl* actual = nullptr;
    std::vector<BindGroupGl*> groups;
    for (const auto& c : cmds) {
      if (auto* p = std::get_if<CmdSetRenderPipeline>(&c)) {
        actual = &como<PipelineGl>(Access::impl(*p->pipeline));
        state_of(*actual);
      } else if (auto* p = std::get_if<CmdSetComputePipeline>(&c)) {
        actual = &como<PipelineGl>(Access::impl(*p->pipeline));
        f_.glUseProgram(actual->program);
      } else if (auto* b = std::get_if<CmdSetBindGroup>(&c)) {
        // Group numbers may arrive in any order: setting index 2 first grows the vector to 3 and
        // leaves 0 and 1 null.
        if (groups.size() <= b->index) groups.resize(b->index + 1, nullptr);
        groups[b->index] = &como<BindGroupGl>(Access::impl(*b->group));
      } else if (auto* s = std::get_if<CmdScissor>(&c)) {
        f_.glScissor(GLint(s->x), GLint(s->y), GLsizei(s->w), GLsizei(s->h));
      } else if (auto* v = std::get_if<CmdViewport>(&c)) {
        f_.glViewportIndexedf(0, v->x, v->y, v->w, v->h);
        f_.glDepthRangeIndexed(0, v->min_depth, v->max_depth);
      } else if (auto* d = std::get_if<CmdDraw>(&c)) {
        // Binding waits until the draw because slots depend on the pipeline; a group set before
        // its pipeline, or kept across a pipeline change, still lands in the right slots.
        bind_groups(*actual, groups);
        f_.glDrawArraysInstancedBaseInstance(actual->mode, GLint(d->first_vertex),
                                             GLsizei(d->vertex_count), GLsizei(d->instance_count),
                                             d->first_instance);
      } else if (auto* d = std::get_if<CmdDispatch>(&c)) {
        bind_groups(*actual, groups);
        f_.glDispatchCompute(d->x, d->y, d->z);
        // Any dispatch counts as a storage write, whatever its groups bind.
        storage_ = true;
      }
    }
  }

  // Work that wrote storage is made visible to everything after it.
  void barrier() {
    if (!storage_) return;
    // Called at the start of each pass and copy, with all bits set because the next use may be of
    // any kind: sampling, a copy, an attachment or a uniform read.
    f_.glMemoryBarrier(GL_ALL_BARRIER_BITS);
    storage_ = false;
  }

  void record(CmdRenderPass& p) {
    barrier();
    GLuint fbo = 0;
    // The framebuffer lives for this pass alone; deleting it at the end leaves the attached
    // textures untouched.
    f_.glCreateFramebuffers(1, &fbo);
    std::vector<GLenum> drawing;
    for (size_t i = 0; i < p.attachments.size(); ++i) {
      const auto& t = *como<GlView>(Access::impl(*p.attachments[i].view)).tex;
      f_.glNamedFramebufferTexture(fbo, GLenum(GL_COLOR_ATTACHMENT0 + i), t.id, 0);
      drawing.push_back(GLenum(GL_COLOR_ATTACHMENT0 + i));
    }
    // Routes fragment output i to attachment i. A new framebuffer draws to attachment 0 only, so
    // further attachments would otherwise get nothing.
    f_.glNamedFramebufferDrawBuffers(fbo, GLsizei(drawing.size()), drawing.data());
    f_.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    // Clears obey the scissor, and the rectangle of the previous pass is still set; with the test
    // on, the clear could cover just a part of the attachment.
    f_.glDisable(GL_SCISSOR_TEST);
    for (size_t i = 0; i < p.attachments.size(); ++i) {
      const auto& a = p.attachments[i];
      // With other load operations the attachment keeps its texels, and drawing goes on top of
      // them.
      if (a.load != LoadOp::Clear) continue;
      // Clears obey the colour mask too, so one left by an earlier pipeline would keep channels
      // from being cleared. The next state_of() sets the pipeline's own mask.
      f_.glColorMaski(GLuint(i), GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
      const GLfloat c[4] = {float(a.clear_value.r), float(a.clear_value.g), float(a.clear_value.b),
                            float(a.clear_value.a)};
      f_.glClearNamedFramebufferfv(fbo, GL_COLOR, GLint(i), c);
    }
    f_.glEnable(GL_SCISSOR_TEST);
    // A pass starts with viewport and scissor over its whole area, so a pass that sets neither
    // draws everywhere and does not inherit the last pass's rectangles.
    f_.glViewportIndexedf(0, 0, 0, float(p.width), float(p.height));
    f_.glDepthRangeIndexed(0, 0, 1);
    f_.glScissor(0, 0, GLsizei(p.width), GLsizei(p.height));
    pass_commands(p.cmds);
    f_.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    f_.glDeleteFramebuffers(1, &fbo);
  }

  void record(CmdComputePass& p) {
    barrier();
    pass_commands(p.cmds);
  }

  void record(CmdCopyBufferToBuffer& c) {
    barrier();
    f_.glCopyNamedBufferSubData(como<BufferGl>(Access::impl(*c.src)).id,
                                como<BufferGl>(Access::impl(*c.dst)).id, GLintptr(c.src_offset),
                                GLintptr(c.dst_offset), GLsizeiptr(c.size));
  }

  void record(CmdCopyBufferTexture& c) {
    barrier();
    const auto& b = como<BufferGl>(Access::impl(*c.buffer));
    const auto& t = como<GlTexture>(Access::impl(*c.texture));
    const uint32_t bpt = bytes_per_texel(t.td.format);
    // While a pixel buffer is bound, GL reads the pointer argument as a byte offset into it, so
    // the offset is passed as a pointer value and is not dereferenced here.
    const auto* from = reinterpret_cast<const void*>(uintptr_t(c.offset));
    if (c.to_texture) {
      f_.glBindBuffer(GL_PIXEL_UNPACK_BUFFER, b.id);
      upload(t, from, c.bytes_per_row / bpt, c.rows_per_image, c.mip_level, c.origin, c.size);
      // Must be undone: with the buffer still bound, the next write_texture would have its client
      // pointer taken as an offset.
      f_.glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
      return;
    }
    f_.glBindBuffer(GL_PIXEL_PACK_BUFFER, b.id);
    f_.glPixelStorei(GL_PACK_ROW_LENGTH, GLint(c.bytes_per_row / bpt));
    f_.glPixelStorei(GL_PACK_IMAGE_HEIGHT, GLint(c.rows_per_image));
    // The room left in the buffer, which GL uses as a bound for the write: 4096 bytes at offset
    // 1024 leave 3072. It is capped at INT32_MAX below because GLsizei is a signed 32-bit type.
    const uint64_t fits = c.buffer->size() - c.offset;
    f_.glGetTextureSubImage(t.id, GLint(c.mip_level), GLint(c.origin.x), GLint(c.origin.y),
                            GLint(c.origin.z), GLsizei(c.size.width), GLsizei(c.size.height),
                            GLsizei(c.size.depth_or_array_layers), t.fmt.format, t.fmt.type,
                            GLsizei(std::min<uint64_t>(fits, INT32_MAX)), const_cast<void*>(from));
    // Back to tight packing, so later pixel reads on this context do not inherit this copy's
    // pitch.
    f_.glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    f_.glPixelStorei(GL_PACK_IMAGE_HEIGHT, 0);
    f_.glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  }

  Ctx c_;
  const GlFunctions& f_;
  DeviceState* state_;
  GLuint vao_ = 0;
  bool storage_ = false;  // storage written since the last barrier
  bool simulated_reset_ = false;
};

// ---- adapters and instance ----

struct Probe {
  AdapterInfo info;
  Limits limits;
};

GLint integer(const GlFunctions& f, GLenum e) {
  GLint v = 0;
  f.glGetIntegerv(e, &v);
  return v;
}

// Reads the limits from the context current on this thread, so the caller makes one current first
// and checks glGetError afterwards.
Probe probe(const GlFunctions& f) {
  Probe s;
  auto text = [&](GLenum e) {
    const auto* t = reinterpret_cast<const char*>(f.glGetString(e));
    // glGetString may return null on error, from which a std::string must not be built.
    return std::string(t ? t : "");
  };
  s.info.name = text(GL_RENDERER);
  s.info.driver = text(GL_VENDOR);
  s.info.driver_info = text(GL_VERSION);
  s.info.backend = Backend::Gl;
  // OpenGL names no device type: the known software rasterisers are CPU adapters.
  const std::string& n = s.info.name;
  const bool cpu =
      n.find("llvmpipe") != std::string::npos || n.find("softpipe") != std::string::npos ||
      n.find("SwiftShader") != std::string::npos || n.find("swrast") != std::string::npos;
  // Hardware adapters come out as Other, never as integrated or discrete.
  s.info.device_type = cpu ? DeviceType::Cpu : DeviceType::Other;
  Limits& l = s.limits;
  const uint32_t tex = uint32_t(integer(f, GL_MAX_TEXTURE_SIZE));
  l.max_texture_dimension_1d = tex;
  // 2D textures also serve as attachments, so the framebuffer limits count too: with 16384, 16384
  // and 8192 the result is 8192.
  l.max_texture_dimension_2d = std::min({tex, uint32_t(integer(f, GL_MAX_FRAMEBUFFER_WIDTH)),
                                         uint32_t(integer(f, GL_MAX_FRAMEBUFFER_HEIGHT))});
  l.max_texture_dimension_3d = uint32_t(integer(f, GL_MAX_3D_TEXTURE_SIZE));
  l.max_texture_array_layers = uint32_t(integer(f, GL_MAX_ARRAY_TEXTURE_LAYERS));
  l.max_bind_groups = 4;
  l.max_bind_groups_plus_vertex_buffers = 24;
  l.max_bindings_per_bind_group = 1000;
  l.max_dynamic_uniform_buffers_per_pipeline_layout = 8;
  l.max_dynamic_storage_buffers_per_pipeline_layout = 4;
  // One limit has to hold for each shader stage, so the smaller of the fragment and compute values
  // is taken.
  auto minimal = [&](GLenum a, GLenum b) {
    return uint32_t(std::min(integer(f, a), integer(f, b)));
  };
  l.max_sampled_textures_per_shader_stage =
      minimal(GL_MAX_TEXTURE_IMAGE_UNITS, GL_MAX_COMPUTE_TEXTURE_IMAGE_UNITS);
  // Samplers are bound to the units of their textures, so there cannot be more than there are
  // units.
  l.max_samplers_per_shader_stage = l.max_sampled_textures_per_shader_stage;
  l.max_storage_buffers_per_shader_stage =
      minimal(GL_MAX_FRAGMENT_SHADER_STORAGE_BLOCKS, GL_MAX_COMPUTE_SHADER_STORAGE_BLOCKS);
  l.max_storage_textures_per_shader_stage =
      minimal(GL_MAX_FRAGMENT_IMAGE_UNIFORMS, GL_MAX_COMPUTE_IMAGE_UNIFORMS);
  l.max_uniform_buffers_per_shader_stage =
      minimal(GL_MAX_FRAGMENT_UNIFORM_BLOCKS, GL_MAX_COMPUTE_UNIFORM_BLOCKS);
  // Queried as 64-bit values, since a block size may exceed what a 32-bit GLint holds.
  GLint64 g64 = 0;
  f.glGetInteger64v(GL_MAX_UNIFORM_BLOCK_SIZE, &g64);
  l.max_uniform_buffer_binding_size = uint64_t(g64);
  f.glGetInteger64v(GL_MAX_SHADER_STORAGE_BLOCK_SIZE, &g64);
  l.max_storage_buffer_binding_size = uint64_t(g64);
  l.min_uniform_buffer_offset_alignment = uint32_t(integer(f, GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT));
  l.min_storage_buffer_offset_alignment =
      uint32_t(integer(f, GL_SHADER_STORAGE_BUFFER_OFFSET_ALIGNMENT));
  l.max_vertex_buffers =
      std::min<uint32_t>(uint32_t(integer(f, GL_MAX_VERTEX_ATTRIB_BINDINGS)), 16);
  l.max_buffer_size = uint64_t{1} << 31;
  l.max_vertex_attributes = std::min<uint32_t>(uint32_t(integer(f, GL_MAX_VERTEX_ATTRIBS)), 32);
  l.max_vertex_buffer_array_stride = uint32_t(integer(f, GL_MAX_VERTEX_ATTRIB_STRIDE));
  // GL counts scalar components while this limit counts four-component variables: 64 components
  // make 16.
  l.max_inter_stage_shader_variables = uint32_t(integer(f, GL_MAX_VERTEX_OUTPUT_COMPONENTS)) / 4;
  l.max_color_attachments =
      std::min<uint32_t>(minimal(GL_MAX_DRAW_BUFFERS, GL_MAX_COLOR_ATTACHMENTS), 8);
  l.max_color_attachment_bytes_per_sample = 128;
  l.max_compute_workgroup_storage_size = uint32_t(integer(f, GL_MAX_COMPUTE_SHARED_MEMORY_SIZE));
  l.max_compute_invocations_per_workgroup =
      uint32_t(integer(f, GL_MAX_COMPUTE_WORK_GROUP_INVOCATIONS));
  // These limits are indexed by axis, so each needs one query for x, y and z.
  GLint v[3] = {}, count[3] = {};
  for (GLuint i = 0; i < 3; ++i) {
    f.glGetIntegeri_v(GL_MAX_COMPUTE_WORK_GROUP_SIZE, i, &v[i]);
    f.glGetIntegeri_v(GL_MAX_COMPUTE_WORK_GROUP_COUNT, i, &count[i]);
  }
  l.max_compute_workgroup_size_x = uint32_t(v[0]);
  l.max_compute_workgroup_size_y = uint32_t(v[1]);
  l.max_compute_workgroup_size_z = uint32_t(v[2]);
  // The interface has a single limit for all axes, so the smallest count is reported: 65535, 65535
  // and 1024 would give 1024.
  l.max_compute_workgroups_per_dimension = uint32_t(std::min({count[0], count[1], count[2]}));
  l.max_non_sampler_bindings = UINT32_MAX;
  return s;
}

// Carries the display and the probed values, from which it can make several devices, each with a
// context of its own. A non-null dep_ means that validation was asked for.
class AdapterGl final : public AdapterImpl {
 public:
  AdapterGl(std::shared_ptr<GlDisplay> p, std::shared_ptr<Debug> dep, const Probe& s)
      : p_(std::move(p)), dep_(std::move(dep)) {
    info = s.info;
    limits = s.limits;
    using U = uint32_t;
    for (U i = 0; i <= index_of(TextureFormat::Rgba32Float); ++i) {
      U u = TextureUsage::COPY_SRC | TextureUsage::COPY_DST | TextureUsage::TEXTURE_BINDING |
            TextureUsage::RENDER_ATTACHMENT;
      // Reads the same table that creates textures, so a format is offered for storage exactly
      // when its entry says so.
      if (gl_format(static_cast<TextureFormat>(i)).storage) u |= TextureUsage::STORAGE_BINDING;
      usages_by_format[i] = u;
    }
  }

  std::expected<std::unique_ptr<DeviceImpl>, std::string> create_device(
      const DeviceDescriptor&, const std::shared_ptr<DeviceState>& state) override {
    EGLContext c = create_context(*p_, dep_ != nullptr);
    if (c == EGL_NO_CONTEXT)
      return std::unexpected(
          fmt::format("eglCreateContext failed (EGL error {:#x})", p_->f->eglGetError()));
    // From here GlContext owns the EGL context and destroys it with the last reference.
    auto ctx = std::make_shared<GlContext>(p_, c);
    // Set before start() registers the raw pointer with the driver, so the messages' target lives
    // as long as the context that can call it.
    ctx->debug = dep_;
    auto dev = std::make_unique<DeviceGl>(ctx, state.get());
    dev->start(dep_.get());
    return std::unique_ptr<DeviceImpl>(std::move(dev));
  }

  [[nodiscard]] const std::shared_ptr<GlDisplay>& display() const { return p_; }

 private:
  std::shared_ptr<GlDisplay> p_;
  std::shared_ptr<Debug> dep_;
};

class GlInstance final : public InstanceImpl {
 public:
  GlInstance(std::shared_ptr<GlDisplay> p, std::shared_ptr<Debug> dep)
      : p_(std::move(p)), dep_(std::move(dep)) {}

  // One adapter per display, probed once with a context of its own.
  std::vector<std::shared_ptr<AdapterImpl>> adapters() override {
    if (!probed_) {
      // Set before the attempt, so a failed probe is not repeated and later calls return an empty
      // list.
      probed_ = true;
      EGLContext c = create_context(*p_, false);
      if (c != EGL_NO_CONTEXT) {
        {
          GlContext ctx(p_, c);  // destroys the context when done
          ctx.actual();
          const Probe s = probe(*p_->f);
          // A GL error during the queries leaves the limits in doubt, so no adapter is offered at
          // all.
          if (p_->f->glGetError() == GL_NO_ERROR)
            adapter_ = std::make_shared<AdapterGl>(p_, dep_, s);
        }
      }
    }
    if (!adapter_) return {};
    // The same adapter object is returned on every call after a good probe.
    return {adapter_};
  }
  bool active_validation() const override { return dep_ != nullptr; }

 private:
  std::shared_ptr<GlDisplay> p_;
  std::shared_ptr<Debug> dep_;
  bool probed_ = false;
  std::shared_ptr<AdapterImpl> adapter_;
};

}  // namespace

// Returns null when the GL functions or a usable display are missing, which the caller has to take
// as "no OpenGL backend".
std::shared_ptr<InstanceImpl> gl_instance(const InstanceDescriptor& desc) {
  const GlFunctions* f = gl_functions();
  if (f == nullptr) return nullptr;
  auto p = open_display(f, desc);
  if (!p) return nullptr;
  std::shared_ptr<Debug> dep;
  // Made only with validation on; its mere presence then turns on debug contexts and
  // active_validation(), even if the callback is empty.
  if (desc.validation) dep = std::make_shared<Debug>(Debug{desc.on_validation_message});
  return std::make_shared<GlInstance>(std::move(p), std::move(dep));
}

// ---- raw handles for the window-surface code ----

std::shared_ptr<GlDisplay> gl_display(Instance& instance) {
  for (const auto& a : instance.enumerate_adapters())
    if (auto* gl = dynamic_cast<AdapterGl*>(Access::impl_adapter(*a).get())) return gl->display();
  return nullptr;
}

std::shared_ptr<GlContext> gl_context(const Device& device) {
  // The cast yields null for a device of another backend, or for a state that holds no device
  // implementation.
  auto* d = dynamic_cast<DeviceGl*>(Access::state(device)->impl.get());
  return d ? d->context() : nullptr;
}

std::optional<uint32_t> gl_texture(const Texture& texture) {
  auto* t = dynamic_cast<GlTexture*>(Access::impl(texture).get());
  if (t == nullptr) return std::nullopt;
  // The name is not owned by the caller: it is good only while the texture exists, and only in the
  // context that made it.
  return t->id;
}

void gl_simulate_reset(const Device& device) {
  // Does nothing for a device of another backend. The loss is reported at the next submit, read or
  // wait, not here.
  if (auto* d = dynamic_cast<DeviceGl*>(Access::state(device)->impl.get())) d->simulate_reset();
}

}  // namespace platform::gpu::detail
