// Script interpreter for signed test chains.
#include "vorsk-core/testing/guion.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace vorsk::core::testing {
namespace {

// A bad script aborts the whole test process instead of failing one assertion. The precision
// arguments are needed because a string_view need not end in NUL.
[[noreturn]] void mal(std::string_view que, std::string_view linea) {
  std::fprintf(stderr, "guion: %.*s en «%.*s»\n", int(que.size()), que.data(), int(linea.size()),
               linea.data());
  std::abort();
}

struct Sentencia {
  std::string verbo, quien, linea;
  std::map<std::string, std::string> opciones;  // flag options hold ""
};

// Splits at whitespace, so "toma beto vence=50" gives verbo "toma", quien "beto" and opciones
// {vence: "50"}. A repeated option keeps its last value.
Sentencia partir(std::string_view linea) {
  Sentencia s;
  s.linea = std::string(linea);
  std::istringstream in(s.linea);
  in >> s.verbo >> s.quien;
  if (s.quien.empty()) mal("falta quién", linea);
  std::string tok;
  while (in >> tok) {
    auto eq = tok.find('=');
    if (eq == std::string::npos) {
      s.opciones[tok] = "";
    } else {
      std::string v = tok.substr(eq + 1);
      // A value cannot hold a space, since tokens end there, so scripts write an underscore:
      // nota=hoja_rota becomes "hoja rota". The name in quien is not converted.
      for (char& ch : v)
        if (ch == '_') ch = ' ';
      s.opciones[tok.substr(0, eq)] = v;
    }
  }
  return s;
}

std::vector<std::string> sentencias(std::string_view guion) {
  std::vector<std::string> out;
  std::string cur;
  for (char ch : guion) {
    if (ch == ';' || ch == '\n') {
      if (cur.find_first_not_of(" \t") != std::string::npos) out.push_back(cur);
      cur.clear();
    } else {
      cur += ch;
    }
  }
  // The last sentence has no separator after it, so it is flushed here; blank pieces are dropped
  // in both places.
  if (cur.find_first_not_of(" \t") != std::string::npos) out.push_back(cur);
  return out;
}

// The empty check is separate because strtoull leaves fin at the terminator for an empty string,
// which would pass as 0 for a bare "t" or "t=".
uint64_t numero(const std::string& v, std::string_view linea) {
  char* fin = nullptr;
  uint64_t n = std::strtoull(v.c_str(), &fin, 10);
  if (v.empty() || *fin != '\0') mal("número malo", linea);
  return n;
}

// Flips one bit in the R half of the signature. The core is untouched, so the id or hash stays the
// same and later links still hold.
void estropear(Signature& s) { s.bytes[5] ^= 0x40; }

// Builds one movement; `previo_por_defecto` is what it follows unless the script says.
Movimiento movimiento(const Sentencia& s, const CadenaCustodia& c, uint64_t i,
                      const Bytes32& previo_por_defecto) {
  const auto& op = s.opciones;
  auto tiene = [&](const char* k) { return op.contains(k); };
  MovimientoCore core;
  core.objeto = c.nacimiento.id();
  if (tiene("objeto")) core.objeto = IdObjeto{hash_contenido(std::array<uint8_t, 1>{7})};
  core.previo = previo_por_defecto;
  if (tiene("previo")) {
    const std::string& v = op.at("previo");
    if (v == "fuera") {
      core.previo = hash_contenido(std::array<uint8_t, 2>{1, 2});
    } else {
      // Positions count from 1, with 0 for the birth: previo=1 names movimientos[0]. Only
      // movements already in the chain can be named, and naming an older one than the head makes a
      // fork.
      uint64_t k = numero(v, s.linea);
      if (k == 0) core.previo = c.nacimiento.id().bytes;
      else if (k <= c.movimientos.size()) core.previo = c.movimientos[k - 1].hash();
      else mal("previo fuera de la cadena", s.linea);
    }
  }
  if (s.verbo == "toma") {
    Tomo t;
    if (tiene("vence")) t.vence = numero(op.at("vence"), s.linea);
    core.accion = t;
  } else if (s.verbo == "devuelve") {
    core.accion = Devolvio{};
  } else if (s.verbo == "falta") {
    core.accion = FaltaObservada{tiene("nota") ? op.at("nota") : ""};
  } else if (s.verbo == "retira") {
    core.accion = Retiro{};
  } else {
    mal("verbo desconocido", s.linea);
  }
  // The signer is kept apart from the person the movement is about: "devuelve carla por=ana"
  // records carla in the actor and signs with ana's key.
  std::string firmante = s.quien;
  if (tiene("por")) {
    core.actor = Encargo{publica(s.quien)};
    firmante = op.at("por");
  } else if (tiene("testigo")) {
    core.actor = Testimonio{publica(s.quien), "vi"};
  } else {
    core.actor = Persona{publica(s.quien)};
  }
  // Applied last, so it overrides por and changes the key alone. "toma beto firma=ana" still names
  // beto as actor, yet its signature verifies under ana.
  if (tiene("firma")) firmante = op.at("firma");
  core.punto = tiene("en") ? punto(op.at("en")) : c.nacimiento.core.punto;
  // The default time follows the position in the chain, 1000 for the first movement and 1020 for
  // the third; an explicit t does not shift the later defaults.
  core.t = tiene("t") ? numero(op.at("t"), s.linea) : 1000 + 10 * i;
  Movimiento m = Movimiento::firmar(std::move(core), clave(firmante));
  if (tiene("mala")) estropear(m.firma);
  return m;
}

}  // namespace

// The seed is the hash of the name, so a name yields the same key pair in every test and nothing
// has to be stored.
Keypair clave(std::string_view nombre) {
  std::array<uint8_t, 32> semilla =
      hash_contenido(std::span(reinterpret_cast<const uint8_t*>(nombre.data()), nombre.size()));
  return Keypair::from_seed(semilla);
}

PublicKey publica(std::string_view nombre) { return clave(nombre).public_key(); }

IdPunto punto(std::string_view nombre) { return IdPunto::desde_nombre(nombre); }

CadenaCustodia cadena(std::string_view guion) {
  auto lineas = sentencias(guion);
  if (lineas.empty()) mal("guion vacío", guion);
  Sentencia n = partir(lineas[0]);
  if (n.verbo != "nace") mal("la cadena empieza con nace", n.linea);
  NacimientoCore core;
  core.nombre = n.opciones.contains("nombre") ? n.opciones.at("nombre") : "taladro";
  core.punto = punto(n.opciones.contains("en") ? n.opciones.at("en") : "plaza");
  if (n.opciones.contains("presta"))
    core.titulo = PrestamoPermanente{publica(n.opciones.at("presta"))};
  CadenaCustodia c{Nacimiento::firmar(std::move(core), clave(n.quien)), {}};
  if (n.opciones.contains("mala")) estropear(c.nacimiento.firma);
  for (size_t i = 1; i < lineas.size(); ++i) {
    Sentencia s = partir(lineas[i]);
    // The head is read before the push, so each sentence links to the movement of the sentence
    // before it unless previo says otherwise.
    c.movimientos.push_back(movimiento(s, c, c.movimientos.size(), c.cabeza()));
  }
  return c;
}

// Takes and returns alternate by position in the whole chain, not in the added part: on a chain of
// three, the first one added has index 3 and is a return.
void alargar(CadenaCustodia& c, const Keypair& quien, size_t n) {
  const IdObjeto objeto = c.nacimiento.id();
  Bytes32 previo = c.cabeza();
  uint64_t t = c.movimientos.empty() ? 1000 : c.movimientos.back().core.t + 1;
  c.movimientos.reserve(c.movimientos.size() + n);
  for (size_t i = 0; i < n; ++i) {
    MovimientoCore core;
    core.objeto = objeto;
    core.previo = previo;
    core.accion = c.movimientos.size() % 2 == 0 ? Accion(Tomo{}) : Accion(Devolvio{});
    core.actor = Persona{quien.public_key()};
    core.punto = c.nacimiento.core.punto;
    core.t = t++;
    c.movimientos.push_back(Movimiento::firmar(std::move(core), quien));
    // Taken from the signed movement, because firmar writes the signer into the core that the hash
    // covers.
    previo = c.movimientos.back().hash();
  }
}

// Does not append the movement, so two calls on the same chain give siblings with one previo. The
// text must be a single sentence, as it is not split at ';'.
Movimiento siguiente(const CadenaCustodia& c, std::string_view guion_movimiento) {
  return movimiento(partir(guion_movimiento), c, c.movimientos.size(), c.cabeza());
}

// The copies share the core and hash of m and differ in the first four signature bytes: copy 0
// flips bit 0 of byte 0, copy 255 flips bit 0 of byte 1.
std::vector<Movimiento> copias_estropeadas(const Movimiento& m, size_t n) {
  std::vector<Movimiento> copias(n, m);
  // R changed by the copy's number (never by zero): no longer the point that S answers.
  for (size_t i = 0; i < n; ++i)
    for (size_t b = 0; b < 4; ++b)
      copias[i].firma.bytes[b] ^= static_cast<uint8_t>((i + 1) >> (8 * b));
  return copias;
}

// Ordinary Ed25519 signing repeats the same signature for a message; a chosen r gives another
// valid one. quien must be the name behind m.core.firmante, since the secret scalar comes from the
// name and A from the core.
Signature otra_firma_valida(const Movimiento& m, std::string_view quien,
                            std::span<const uint8_t, 32> r) {
  if (sodium_init() < 0) std::abort();
  // RFC 8032 signing with the nonce given: S = r + H(R ‖ A ‖ M)·a mod L.
  const std::array<uint8_t, 32> semilla = hash_contenido(
      std::span(reinterpret_cast<const uint8_t*>(quien.data()), quien.size()));
  // Must match the seed in clave, or the scalar would not belong to the signer's public key.
  std::array<uint8_t, 64> h{};
  crypto_hash_sha512(h.data(), semilla.data(), semilla.size());
  h[0] &= 248;
  h[31] &= 127;
  h[31] |= 64;
  // The reduction takes 64 little-endian bytes, so a 32-byte scalar goes in the low half with
  // zeros above.
  std::array<uint8_t, 64> ancho{};
  std::copy_n(h.begin(), 32, ancho.begin());
  std::array<uint8_t, 32> a{}, nonce{}, k{}, ka{};
  crypto_core_ed25519_scalar_reduce(a.data(), ancho.data());
  ancho = {};
  std::copy_n(r.begin(), 32, ancho.begin());
  crypto_core_ed25519_scalar_reduce(nonce.data(), ancho.data());
  Signature firma;
  // Clamping would alter the nonce, and R would no longer match the S computed from it. A nonce
  // that reduces to zero makes the call fail and aborts.
  if (crypto_scalarmult_ed25519_base_noclamp(firma.bytes.data(), nonce.data()) != 0) std::abort();
  const auto mensaje = codificar(m.core);
  crypto_hash_sha512_state st;
  crypto_hash_sha512_init(&st);
  crypto_hash_sha512_update(&st, firma.bytes.data(), 32);
  crypto_hash_sha512_update(&st, m.core.firmante.bytes.data(), 32);
  crypto_hash_sha512_update(&st, mensaje.data(), mensaje.size());
  crypto_hash_sha512_final(&st, h.data());
  crypto_core_ed25519_scalar_reduce(k.data(), h.data());
  crypto_core_ed25519_scalar_mul(ka.data(), k.data(), a.data());
  crypto_core_ed25519_scalar_add(firma.bytes.data() + 32, nonce.data(), ka.data());
  return firma;
}

// Tries successive seconds until the return hashes below the take. Sorting by time and then hash
// would put such a return first, so only previo gives the true order.
CadenaCustodia toma_y_devuelve_en_un_segundo() {
  for (uint64_t t = 1765000000;; ++t) {
    const std::string s = std::to_string(t);
    CadenaCustodia c = cadena("nace ana; toma beto t=" + s + "; devuelve beto t=" + s);
    if (c.movimientos[1].hash() < c.movimientos[0].hash()) return c;
  }
}

Punto punto_firmado(std::string_view nombre, std::string_view firmante,
                    std::initializer_list<std::string_view> roster) {
  PuntoCore core;
  core.id = punto(nombre);
  core.nombre = std::string(nombre);
  for (auto r : roster) core.roster.push_back(publica(r));
  const Keypair k = clave(firmante);
  // The signer has to be in the core before it is encoded, because the signature covers it.
  core.firmante = k.public_key();
  const Signature firma = k.sign(codificar(core));
  return Punto{std::move(core), firma};
}

}  // namespace vorsk::core::testing
