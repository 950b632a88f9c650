// Test support: a window surface over the fake GPU whose acquisitions answer from a script.
#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <optional>

#include "orbelin-hal/window_surface.hpp"
#include "platform/gpu/fake.hpp"

namespace orbelin::ui::testing {

// A surface whose acquisitions answer from a script (success once it runs out).
class SuperficieGuion final : public orbelin::hal::Surface {
 public:
  // ctx_ is bound before the body runs, so resize can already create the texture through it; the
  // Hal is held by reference and must outlive the surface.
  SuperficieGuion(orbelin::hal::Hal& ctx, uint32_t w, uint32_t h) : ctx_(ctx) { resize(w, h); }
  void resize(uint32_t w, uint32_t h) override {
    ancho = w;
    alto = h;
    platform::gpu::TextureDescriptor d;
    d.label = "prueba-intermedia";
    d.size = {w, h, 1};
    d.usage = platform::gpu::TextureUsage::TEXTURE_BINDING |
              platform::gpu::TextureUsage::STORAGE_BINDING |
              platform::gpu::TextureUsage::RENDER_ATTACHMENT |
              platform::gpu::TextureUsage::COPY_SRC;
    // Texture and view are replaced together, so a frame acquired after a resize carries a view
    // that matches ancho and alto.
    textura_ = ctx_.device->create_texture(d);
    vista_ = textura_->create_view();
  }
  std::expected<orbelin::hal::Frame, orbelin::hal::SurfaceError> acquire() override {
    // Counted before the script is read, so failed acquisitions are included.
    ++acquires;
    // An empty optional is a success that uses up its turn: with {nullopt, error} the first
    // acquisition gives a frame and the second fails.
    if (!respuestas.empty()) {
      auto r = respuestas.front();
      respuestas.pop_front();
      if (r) return std::unexpected(*r);
    }
    return orbelin::hal::Frame{nullptr, vista_, vista_, ancho, alto};
  }
  void present(orbelin::hal::Frame, const orbelin::hal::Hal&) override { ++presents; }

  std::deque<std::optional<orbelin::hal::SurfaceError>> respuestas;
  int acquires = 0, presents = 0;
  uint32_t ancho = 0, alto = 0;

 private:
  orbelin::hal::Hal& ctx_;
  std::shared_ptr<platform::gpu::Texture> textura_;
  std::shared_ptr<platform::gpu::TextureView> vista_;
};

}  // namespace orbelin::ui::testing
