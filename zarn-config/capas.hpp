// The layered settings files: where they are, how they merge into one effective tree,
// and the sparse difference and secret split used when a record is saved.
//
// Effective tree: the written default record, then config.json (User), then
// credenciales.json, then context.json (Context), each merged key by key over the
// previous result. A missing file is skipped silently; an unreadable or malformed one is
// skipped with a "zarn-config: read failed" or "zarn-config: parse failed" warning. A file
// whose read would take more memory than its size allows (16 bytes a byte, plus 1 MiB, for
// what each read builds), or more than the allocator has, is unreadable: its warning's error
// names it.
#pragma once

#include <filesystem>
#include <optional>

#include <nlohmann/json.hpp>

#include "zarn-config/zarn_config.hpp"

namespace zarn {

// <per-user config folder>/zarn; none when there is no per-user folder.
[[nodiscard]] std::optional<std::filesystem::path> config_dir();
[[nodiscard]] std::optional<std::filesystem::path> user_config_path();     // config.json
[[nodiscard]] std::optional<std::filesystem::path> context_config_path();  // context.json
[[nodiscard]] std::optional<std::filesystem::path> credentials_path();     // credenciales.json

// The effective tree of the layers below `hasta` (none: all of them). Never fails.
[[nodiscard]] nlohmann::json efectiva_hasta(std::optional<Layer> hasta);

// Merges `overlay` into `base`: objects key by key, recursively; anything else (arrays,
// null included) replaces the base value whole.
void merge_json(nlohmann::json& base, nlohmann::json&& overlay);

// What must be stored over `base` to obtain `actual`; an empty object means nothing.
// Keys only the base has are not recorded. Numbers are equal only with the same kind.
[[nodiscard]] nlohmann::json diff_sparse(const nlohmann::json& base, const nlohmann::json& actual);

// Moves every member named token, secret, api_key, password or passphrase (at any
// object depth; arrays are not searched) out of `arbol` into the returned tree, and
// removes objects left empty. A non-object tree gives {} and stays as it is.
[[nodiscard]] nlohmann::json extraer_secretos(nlohmann::json& arbol);

}  // namespace zarn
