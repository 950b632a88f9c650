// Scene fingerprints: 64-bit hashes of a scene's encoding.
//
// The UI runtime compares fingerprints to recognise a frame identical to the previous one,
// and, in its painting diagnostics, the per-stream values name the streams that changed.
// The hash is XXH3-64 with a fixed seed; every float enters by bit pattern and font and
// image identities are content ids, so equal encodings give equal fingerprints in every
// process. Image pixels do not enter: new pixels under the same identity leave the
// fingerprint as it was.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/vector/scene.hpp"

namespace orbelin::raster {

using Encoding = platform::vector::Encoding;

// One streaming pass over the whole encoding (path tags, path data, draw tags, draw data,
// transforms, styles, resources, then the counts and flags), each sequence preceded by its
// length. Allocates nothing. Always has a value.
[[nodiscard]] std::optional<uint64_t> huella_escena(const Encoding& enc);

// The six streams hashed one by one, each with a fresh hasher of the same seed, in the
// order "path_tags", "path_data", "draw_tags", "draw_data", "transforms", "resources". An
// empty stream gives the fresh hasher's value.
[[nodiscard]] std::vector<std::pair<std::string_view, uint64_t>> huella_por_tramo(
    const Encoding& enc);

// The path-data words reinterpreted as f32, in order.
[[nodiscard]] std::vector<float> coords_de_paths(const Encoding& enc);

}  // namespace orbelin::raster
