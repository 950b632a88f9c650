// CSS list parsing: split on top-level commas (commas inside quotes belong to names).
#include "platform/text/css.hpp"

#include <charconv>
#include <cstdlib>
#include <optional>

#include "platform/text/fonts.hpp"

namespace platform::text {

namespace {

bool blanco(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string_view recortar(std::string_view s) {
  while (!s.empty() && blanco(s.front())) s.remove_prefix(1);
  while (!s.empty() && blanco(s.back())) s.remove_suffix(1);
  return s;
}

std::vector<std::string_view> partir_comas(std::string_view s) {
  std::vector<std::string_view> r;
  char comilla = 0;
  size_t inicio = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (comilla) {
      if (c == '\\') ++i;
      else if (c == comilla) comilla = 0;
    } else if (c == '"' || c == '\'') {
      comilla = c;
    } else if (c == ',') {
      r.push_back(s.substr(inicio, i - inicio));
      inicio = i + 1;
    }
  }
  r.push_back(s.substr(inicio));
  return r;
}

// A quoted string at the start of s; returns its content and advances s.
std::optional<std::string> cadena_citada(std::string_view& s) {
  if (s.empty() || (s[0] != '"' && s[0] != '\'')) return std::nullopt;
  char q = s[0];
  std::string r;
  for (size_t i = 1; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      r.push_back(s[++i]);
    } else if (s[i] == q) {
      s.remove_prefix(i + 1);
      return r;
    } else {
      r.push_back(s[i]);
    }
  }
  return std::nullopt;  // unterminated
}

std::optional<uint32_t> etiqueta(std::string_view& s) {
  auto t = cadena_citada(s);
  if (!t || t->size() != 4) return std::nullopt;
  for (char c : *t)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) return std::nullopt;
  return (static_cast<uint32_t>(static_cast<uint8_t>((*t)[0])) << 24) |
         (static_cast<uint32_t>(static_cast<uint8_t>((*t)[1])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>((*t)[2])) << 8) | static_cast<uint8_t>((*t)[3]);
}

}  // namespace

std::vector<FamilyName> parse_family_list(std::string_view css) {
  std::vector<FamilyName> r;
  for (auto parte : partir_comas(css)) {
    parte = recortar(parte);
    if (parte.empty()) continue;
    if (parte[0] == '"' || parte[0] == '\'') {
      auto n = cadena_citada(parte);
      if (n && recortar(parte).empty() && !n->empty()) r.push_back({*n, false});
      continue;
    }
    std::string nombre;
    bool en_blanco = false;
    for (char c : parte) {
      if (blanco(c)) {
        en_blanco = true;
        continue;
      }
      if (en_blanco && !nombre.empty()) nombre.push_back(' ');
      en_blanco = false;
      nombre.push_back(c);
    }
    bool gen = nombre.find(' ') == std::string::npos && generic_from_name(nombre).has_value();
    r.push_back({std::move(nombre), gen});
  }
  return r;
}

std::vector<FeatureSetting> parse_features(std::string_view css) {
  std::vector<FeatureSetting> r;
  if (recortar(css) == "normal") return r;
  for (auto parte : partir_comas(css)) {
    parte = recortar(parte);
    if (parte.empty()) continue;
    auto tag = etiqueta(parte);
    if (!tag) continue;
    parte = recortar(parte);
    uint32_t valor = 1;
    if (parte == "on" || parte.empty()) {
      valor = 1;
    } else if (parte == "off") {
      valor = 0;
    } else {
      auto [p, ec] = std::from_chars(parte.data(), parte.data() + parte.size(), valor);
      if (ec != std::errc{} || p != parte.data() + parte.size()) continue;
    }
    r.push_back({*tag, valor});
  }
  return r;
}

std::vector<VariationSetting> parse_variations(std::string_view css) {
  std::vector<VariationSetting> r;
  if (recortar(css) == "normal") return r;
  for (auto parte : partir_comas(css)) {
    parte = recortar(parte);
    auto tag = etiqueta(parte);
    if (!tag) continue;
    parte = recortar(parte);
    float v = 0;
    auto [p, ec] = std::from_chars(parte.data(), parte.data() + parte.size(), v);
    if (parte.empty() || ec != std::errc{} || p != parte.data() + parte.size()) continue;
    r.push_back({*tag, v});
  }
  return r;
}

}  // namespace platform::text
