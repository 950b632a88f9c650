// Record families of stored state and packaged applications: the store superblock, the
// package manifest and its signed form, the channel, the configuration record, the
// content object, and the names of the service classes.
//
// They are plain values in the compact encoding; nothing here signs, verifies or hashes.
// The numbered fields carry their users' values unchanged. Every `deserializar` reads one
// record from the front of the bytes and ignores what follows; a failure is the family's
// fixed text, with no partial record.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "format/bytes.hpp"
#include "format/familia.hpp"
#include "format/firma.hpp"
#include "format/sello_epoca.hpp"

namespace format {

struct SuperBloque {
  std::array<uint8_t, 8> marca{};
  uint32_t numero_1 = 0;
  uint64_t numero_2 = 0;
  uint64_t numero_3 = 0;
  std::optional<Bytes32> hash_1;
  std::optional<Bytes32> hash_2;
  uint64_t numero_4 = 0;
  uint64_t numero_5 = 0;
  std::optional<SelloEpoca> sello;
  static auto campos(auto& s) {
    return std::tie(s.marca, s.numero_1, s.numero_2, s.numero_3, s.hash_1, s.hash_2, s.numero_4,
                    s.numero_5, s.sello);
  }
  bool operator==(const SuperBloque&) const = default;

  // "superbloque :: serializacion fallida" / "superbloque :: deserializacion fallida".
  [[nodiscard]] ResultadoFamilia<std::vector<uint8_t>> serializar() const;
  [[nodiscard]] static ResultadoFamilia<SuperBloque> deserializar(std::span<const uint8_t> datos);
};

// One application of a manifest; encoded only inside it.
struct EntradaApp {
  std::string texto;
  Bytes32 hash{};
  uint32_t numero_1 = 0;
  uint32_t numero_2 = 0;
  uint32_t numero_3 = 0;
  uint32_t numero_4 = 0;
  uint32_t numero_5 = 0;
  uint32_t numero_6 = 0;
  std::optional<Bytes32> hash_1;
  uint32_t numero_7 = 0;
  std::optional<Bytes32> hash_2;
  static auto campos(auto& s) {
    return std::tie(s.texto, s.hash, s.numero_1, s.numero_2, s.numero_3, s.numero_4, s.numero_5,
                    s.numero_6, s.hash_1, s.numero_7, s.hash_2);
  }
  bool operator==(const EntradaApp&) const = default;
};

struct Manifiesto {
  static constexpr uint32_t kVersion = 7;
  uint32_t version = kVersion;  // written as held
  std::vector<EntradaApp> entradas;
  std::optional<Bytes32> hash_1;
  std::optional<Bytes32> hash_2;
  std::optional<Bytes32> hash_3;
  static auto campos(auto& s) {
    return std::tie(s.version, s.entradas, s.hash_1, s.hash_2, s.hash_3);
  }
  bool operator==(const Manifiesto&) const = default;

  // "manifiesto :: serializacion fallida".
  [[nodiscard]] ResultadoFamilia<std::vector<uint8_t>> serializar() const;
  // "manifiesto :: deserializacion fallida", then "manifiesto :: version de format desconocida".
  [[nodiscard]] static ResultadoFamilia<Manifiesto> deserializar(std::span<const uint8_t> datos);
};

// A manifest hash signed by `clave`; always 128 bytes encoded.
struct ManifiestoFirmado {
  Bytes32 manifiesto{};
  Bytes32 clave{};
  Bytes64 firma{};
  static auto campos(auto& s) { return std::tie(s.manifiesto, s.clave, s.firma); }
  bool operator==(const ManifiestoFirmado&) const = default;

  // "manifiesto_firmado :: serializacion fallida" / "… :: deserializacion fallida".
  [[nodiscard]] ResultadoFamilia<std::vector<uint8_t>> serializar() const;
  [[nodiscard]] static ResultadoFamilia<ManifiestoFirmado> deserializar(
      std::span<const uint8_t> datos);
};

struct Canal {
  static constexpr uint32_t kVersion = 1;
  static constexpr size_t kNombreMax = 64;  // UTF-8 bytes
  uint32_t version = kVersion;
  std::string nombre;
  Bytes32 hash{};
  std::vector<RaizFirmada> raices;
  static auto campos(auto& s) { return std::tie(s.version, s.nombre, s.hash, s.raices); }
  bool operator==(const Canal&) const = default;

  // "canal :: nombre demasiado largo" before encoding a name over 64 bytes.
  [[nodiscard]] ResultadoFamilia<std::vector<uint8_t>> serializar() const;
  // "canal :: deserializacion fallida", then "canal :: version de format desconocida",
  // then "canal :: nombre excede el techo".
  [[nodiscard]] static ResultadoFamilia<Canal> deserializar(std::span<const uint8_t> datos);
};

struct Configuracion {
  static constexpr uint32_t kVersion = 1;
  uint32_t version = kVersion;
  uint16_t numero = 0;
  std::array<uint8_t, 20> valor{};
  static auto campos(auto& s) { return std::tie(s.version, s.numero, s.valor); }
  bool operator==(const Configuracion&) const = default;

  // "configuracion :: serializacion fallida".
  [[nodiscard]] ResultadoFamilia<std::vector<uint8_t>> serializar() const;
  // "configuracion :: deserializacion fallida", then "… :: version de format desconocida".
  [[nodiscard]] static ResultadoFamilia<Configuracion> deserializar(std::span<const uint8_t> datos);
};

// A content object: its bytes and the hashes of its children.
struct Objeto {
  std::vector<uint8_t> datos;
  std::vector<Bytes32> hijos;
  static auto campos(auto& s) { return std::tie(s.datos, s.hijos); }
  bool operator==(const Objeto&) const = default;

  // "objeto :: serializacion fallida" / "objeto :: deserializacion fallida".
  [[nodiscard]] ResultadoFamilia<std::vector<uint8_t>> serializar() const;
  [[nodiscard]] static ResultadoFamilia<Objeto> deserializar(std::span<const uint8_t> datos);
};

// The name of a mask with exactly one of the five service-class bits set; otherwise absent.
[[nodiscard]] std::optional<std::string_view> nombre_de_clase_servicio(uint32_t mascara);
// The bit of a service-class name, compared byte for byte.
[[nodiscard]] std::optional<uint32_t> clase_servicio_desde_nombre(std::string_view nombre);

}  // namespace format
