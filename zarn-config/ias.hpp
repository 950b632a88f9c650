// Naming, lookup, choice and editing of the AI providers of an AiConfig, in memory only.
//
// The principal is addressed by its label (trimmed "principal_nombre", or "principal"
// when blank) and wins over a listed provider of the same name; among listed providers
// the first with a name is meant. Names given here are compared byte for byte, untrimmed.
// References returned point into the group and are invalidated by any change to it
// (adding a provider may move the list).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zarn-config/grupos.hpp"

namespace zarn {

[[nodiscard]] std::string principal_label(const AiConfig& ai);
// The label, then every listed name in order.
[[nodiscard]] std::vector<std::string> nombres(const AiConfig& ai);
// The trimmed base ("IA" when blank) if free, else "base 2", "base 3", ...
[[nodiscard]] std::string nombre_ia_unico(const AiConfig& ai, std::string_view base);
[[nodiscard]] std::optional<std::reference_wrapper<const LlmSettings>> por_nombre(
    const AiConfig& ai, std::string_view nombre);
// The application's choice, else the role's, else the principal; a choice naming no
// provider (or blank) gives the principal. Never fails.
[[nodiscard]] const LlmSettings& resolve(const AiConfig& ai, std::optional<std::string_view> rol,
                                         std::optional<std::string_view> app);

// Appends an empty provider under a fresh name and returns the name.
std::string agregar_ia(AiConfig& ai);
// Appends a copy of the named provider as "<nombre> copia" (made unique); none if unknown.
std::optional<std::string> duplicar_ia(AiConfig& ai, std::string_view nombre);
// Renames a provider (trimmed new name; refused when blank or taken) and rewrites choices.
bool renombrar_ia(AiConfig& ai, std::string_view viejo, std::string_view nuevo);
// Removes a listed provider and the choices naming it; the principal cannot be removed.
bool eliminar_ia(AiConfig& ai, std::string_view nombre);
// Sets "backend", "model", "api_key" or "endpoint" of a provider; anything else is refused.
bool set_ia_campo(AiConfig& ai, std::string_view nombre, std::string_view campo,
                  std::string_view valor);
// Swaps a listed provider with the principal, keeping list positions.
bool hacer_principal(AiConfig& ai, std::string_view nombre);

}  // namespace zarn
