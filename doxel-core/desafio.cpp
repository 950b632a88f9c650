/*
 * Builds and reads the "Doxel" header values of a challenge and of its signed answer, and lays out
 * the message that is signed. Reading runs from lista_de, which checks the scheme, through
 * detail::parametros, which splits the list, to buscar, which picks a parameter; a header that
 * does not fit gives nullopt. Signing and verifying share mensaje, so both sides must pass the
 * same realm and nonce.
 */
#include "doxel-core/desafio.hpp"

#include <algorithm>
#include <span>

#include "base/hex.hpp"
#include "base/utf8.hpp"
#include "format/canonico.hpp"

namespace doxel {
namespace {

constexpr std::string_view kEsquema = "Doxel";

// armar puts values between quotes without escaping, so a quote inside one would end it early; a"b
// is written as ab.
std::string sin_comillas(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (c != '"') out.push_back(c);
  return out;
}

std::string armar(std::string_view k1, std::string_view v1, std::string_view k2,
                  std::string_view v2) {
  std::string out;
  out.reserve(kEsquema.size() + k1.size() + v1.size() + k2.size() + v2.size() + 10);
  out.append(kEsquema).append(" ").append(k1).append("=\"").append(v1).append("\", ");
  out.append(k2).append("=\"").append(v2).append("\"");
  return out;
}

char minuscula(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The parameter list after a "Doxel" scheme, or absent.
std::optional<std::string_view> lista_de(std::string_view texto) {
  // Checked first because the loop below walks the text code point by code point.
  if (!base::utf8_valido(texto)) return std::nullopt;
  const std::string_view t = base::recortar_espacios(texto);
  if (t.empty()) return std::nullopt;
  size_t pos = 0;
  while (pos < t.size()) {
    const size_t inicio = pos;
    // utf8_siguiente moves pos past the character, while inicio keeps its start. For "Doxel
    // realm=..." the scheme is bytes 0 to 4 and the list starts at 6.
    if (base::es_white_space(base::utf8_siguiente(t, pos))) {
      const std::string_view esquema = t.substr(0, inicio);
      if (esquema.size() != kEsquema.size()) return std::nullopt;
      for (size_t i = 0; i < esquema.size(); ++i)
        if (minuscula(esquema[i]) != minuscula(kEsquema[i])) return std::nullopt;
      return t.substr(pos);
    }
  }
  // No white space means a scheme without a list. The text was trimmed, so "Doxel " also ends
  // here.
  return std::nullopt;
}

const std::string* buscar(const std::vector<std::pair<std::string, std::string>>& ps,
                          std::string_view clave) {
  // With a repeated name the first one wins. Names were lowercased by parametros, so clave must be
  // given in lower case.
  for (const auto& [k, v] : ps)
    if (k == clave) return &v;
  return nullptr;
}

int digito(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

namespace detail {

std::vector<std::pair<std::string, std::string>> parametros(std::string_view lista) {
  std::vector<std::pair<std::string, std::string>> out;
  size_t desde = 0;
  while (true) {
    const size_t coma = lista.find(',', desde);
    // After the last comma coma is npos, and substr cuts the oversized count at the end of the
    // list.
    const std::string_view pieza = base::recortar_espacios(lista.substr(desde, coma - desde));
    // Only the first = separates name from value, so nonce="YQ==" keeps its padding and yields
    // YQ==. A piece without = is skipped.
    const size_t igual = pieza.find('=');
    if (igual != std::string_view::npos) {
      std::string clave(base::recortar_espacios(pieza.substr(0, igual)));
      for (char& c : clave) c = minuscula(c);
      std::string_view valor = base::recortar_espacios(pieza.substr(igual + 1));
      while (!valor.empty() && valor.front() == '"') valor.remove_prefix(1);
      while (!valor.empty() && valor.back() == '"') valor.remove_suffix(1);
      out.emplace_back(std::move(clave), std::string(valor));
    }
    if (coma == std::string_view::npos) break;
    // After a trailing comma this equals the list's size, where substr still returns an empty
    // piece.
    desde = coma + 1;
  }
  return out;
}

std::optional<std::vector<uint8_t>> de_hex(std::string_view valor) {
  if (valor.size() % 2 != 0) return std::nullopt;
  std::vector<uint8_t> out;
  out.reserve(valor.size() / 2);
  for (size_t i = 0; i < valor.size(); i += 2) {
    const int a = digito(valor[i]), b = digito(valor[i + 1]);
    // Two digits make one byte, so "1f" gives 31. A plus sign is accepted only in first place:
    // "+f" gives 15, "f+" fails.
    if (a >= 0 && b >= 0) out.push_back(static_cast<uint8_t>(a * 16 + b));
    else if (valor[i] == '+' && b >= 0) out.push_back(static_cast<uint8_t>(b));
    else return std::nullopt;
  }
  return out;
}

}  // namespace detail

std::vector<uint8_t> mensaje(std::string_view realm, std::string_view nonce,
                             const PublicKey& cara) {
  // 51 is 16 bytes of tag, the 0x00, two separators and the 32 key bytes.
  format::Canonico c(51 + realm.size() + nonce.size());
  c.etiqueta("doxel-desafio-v1")
      .u8(0x00)
      .etiqueta(realm)
      .u8(0x1E)
      .etiqueta(nonce)
      .u8(0x1E)
      .crudo(cara.bytes);
  return std::move(c).tomar();
}

std::string Desafio::cabecera() const {
  return armar("realm", sin_comillas(realm), "nonce", sin_comillas(nonce));
}

std::optional<Desafio> Desafio::de_cabecera(std::string_view texto) {
  const auto lista = lista_de(texto);
  if (!lista) return std::nullopt;
  const auto ps = detail::parametros(*lista);
  const std::string* nonce = buscar(ps, "nonce");
  // parametros has already removed the outer quotes, so a quote found here lies inside the nonce.
  if (nonce == nullptr || nonce->empty() || nonce->find('"') != std::string::npos)
    return std::nullopt;
  const std::string* realm = buscar(ps, "realm");
  // The realm is optional, unlike the nonce: when missing it becomes an empty string, and that is
  // what gets signed.
  return Desafio{realm != nullptr ? *realm : std::string(), *nonce};
}

Respuesta Respuesta::firmar(const Keypair& par, std::string_view realm, std::string_view nonce) {
  // The signer's own key is part of the message, so the signature does not fit an answer carrying
  // another key.
  return Respuesta{par.public_key(), par.sign(mensaje(realm, nonce, par.public_key()))};
}

std::string Respuesta::cabecera() const {
  return armar("cara", base::hex(cara.bytes), "sig", base::hex(sig.bytes));
}

std::optional<Respuesta> Respuesta::de_cabecera(std::string_view texto) {
  const auto lista = lista_de(texto);
  if (!lista) return std::nullopt;
  const auto ps = detail::parametros(*lista);
  const std::string* cara = buscar(ps, "cara");
  if (cara == nullptr) return std::nullopt;
  const auto clave = detail::de_hex(*cara);
  if (!clave) return std::nullopt;
  const std::string* sig = buscar(ps, "sig");
  if (sig == nullptr) return std::nullopt;
  const auto firma = detail::de_hex(*sig);
  // The sizes must be tested before the copies below, which write as many bytes as were decoded
  // into arrays of 32 and 64.
  if (!firma || clave->size() != 32 || firma->size() != 64) return std::nullopt;
  Respuesta r;
  std::ranges::copy(*clave, r.cara.bytes.begin());
  std::ranges::copy(*firma, r.sig.bytes.begin());
  return r;
}

std::expected<void, DoxelError> Respuesta::verificar(std::string_view realm,
                                                     std::string_view nonce) const {
  // The key comes from the answer itself, so success shows that its holder signed this realm and
  // nonce; whose key it is remains for the caller to decide.
  return verify_signature(cara, mensaje(realm, nonce, cara), sig);
}

}  // namespace doxel
