// Built-in colour themes and the process-wide accent gradient.
//
// A `Theme` is a name and sixteen RGBA colours addressed by index 0..15 (0 the window
// background, 9 the main text colour, 12 the error colour, ...). Seven themes are listed
// (`Theme::all`); six more period and platform looks are reachable by name only. Every
// built-in channel is an 8-bit value k stored as the f32 product k × (1/255).
//
// The accent slots let a desktop publish a five-stop gradient and the part of the screen a
// surface covers; any thread may write or read them (relaxed atomics, no lock, no
// ordering between the words of one publication).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/geom/geom.hpp"
#include "platform/vector/scene.hpp"

namespace orbelin::theme {

using Color = platform::vector::Color;

struct Theme {
  std::string_view name;
  std::array<Color, 16> colors;

  // The theme "Dark". (`default` is a keyword in C++.)
  [[nodiscard]] static Theme default_theme();
  // The seven listed themes: "Selvio", "Selvio Light", "Pexa", "Dark", "Light", "Aurora",
  // "Sunset".
  [[nodiscard]] static std::vector<Theme> all();
  // Exact, case-sensitive name match over the listed themes, then "Print", "WinXP",
  // "macOS", "Breeze", "Win3.1", "CDE"; nothing when no name matches.
  [[nodiscard]] static std::optional<Theme> by_name(std::string_view name);
  // The listed theme after the named one (the last wraps to the first); a name that is not
  // listed (an extra theme or no theme) gives "Selvio".
  [[nodiscard]] static Theme next_after(std::string_view name);

  // A copy with colours 0..11 and 13..15 turned by `degrees` through `girar_matiz`;
  // colour 12 is kept bit for bit.
  [[nodiscard]] Theme girado(float degrees) const;
  // Colour 0 darkened (× 0.5 when its plain weighted sum is below 0.5, else × 0.93),
  // quantised to 8 bits per channel.
  [[nodiscard]] Color sunken() const;

  [[nodiscard]] const Color& operator[](size_t i) const { return colors.at(i); }
};

// The colour with its HSV hue turned by `degrees`, keeping its relative luminance (found
// by bisection); greys (saturation below 0.02) and black come back unchanged, alpha too.
[[nodiscard]] Color girar_matiz(const Color& c, float degrees);

// Process-wide slots.
extern std::atomic<uint32_t> ACENTO_ENCENDIDO;              // 1 when a gradient is published
extern std::array<std::atomic<uint32_t>, 5> ACENTO_PARADA;  // 0xRRGGBBAA each
extern std::atomic<uint32_t> TRAMO_ENCENDIDO;               // 1 when a screen span is set
extern std::atomic<uint32_t> TRAMO_DESDE;                   // f32 bits: left edge on the screen, px
extern std::atomic<uint32_t> TRAMO_ANCHO;                   // f32 bits: span width, px (> 0)

// Publishes exactly five colours (each channel quantised to 8 bits) and returns true;
// no list or any other count clears the gradient and returns false.
bool publicar_acento_gradiente(std::optional<std::span<const Color>> colores);
// The five published stops (k × 1/255 per channel), or nothing.
[[nodiscard]] std::optional<std::array<Color, 5>> acento_gradiente_vigente();
// The published stops each mixed half and half with `c` (alpha from `c`), or nothing.
[[nodiscard]] std::optional<std::array<Color, 5>> relleno_activo(const Color& c);
// Sets the span (left edge, width) when width > 0; anything else clears it.
void fijar_tramo_de_pantalla(std::optional<std::pair<float, float>> tramo);
// End points, in surface coordinates, of a horizontal gradient spanning the whole screen
// span: (-left, 0) and (width - left, 0); nothing when no span is set.
[[nodiscard]] std::optional<std::pair<platform::geom::Point, platform::geom::Point>>
puntas_en_superficie();

}  // namespace orbelin::theme
