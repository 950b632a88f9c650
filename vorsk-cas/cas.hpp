// The content-addressed blob store.
//
// `Cas` keeps byte strings under the BLAKE3 hash of their content and hands one back only
// when it still hashes to the name it was asked for. It sits on a backend: `FsBackend`
// keeps one file per blob in a folder, `MemBackend` keeps blobs in memory. A blob's key
// is the 64 lowercase hex digits of its hash; backends treat keys as opaque strings.
//
// `FsBackend` writes through the atomic writer (a unique temporary in the folder, synced,
// renamed over the target), so a reader sees no file or the whole blob, never part of
// one. It refuses, before touching a path, a key that is not one plain file name (empty,
// ".", "..", or holding "/" or NUL): a key can never reach outside its folder. Any other
// key stays opaque, so leftovers that `claves` lists can still be read and removed.
#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/hex.hpp"
#include "format/bytes.hpp"
#include "format/hash.hpp"

namespace vorsk::cas {

using format::Bytes32;

struct CasError {
  struct Backend {
    std::string texto;  // the underlying failure's own text
    friend bool operator==(const Backend&, const Backend&) = default;
  };
  struct Corrupto {
    Bytes32 pedido{};  // the hash asked for
    Bytes32 real{};    // the hash of the bytes found
    friend bool operator==(const Corrupto&, const Corrupto&) = default;
  };
  std::variant<Backend, Corrupto> tipo;

  // "backend de CAS: {}" or "blob corrupto: pedí {} y el contenido hashea a {}".
  [[nodiscard]] std::string texto() const;
  friend bool operator==(const CasError&, const CasError&) = default;
};

template <class T>
using ResultadoCas = std::expected<T, CasError>;

// What a backend offers. Every operation takes the backend by shared reference.
template <class B>
concept BlobBackend = requires(const B& b, const std::string& k, std::span<const uint8_t> bytes) {
  { b.leer(k) } -> std::same_as<ResultadoCas<std::optional<std::vector<uint8_t>>>>;
  { b.escribir(k, bytes) } -> std::same_as<ResultadoCas<void>>;
  { b.existe(k) } -> std::same_as<ResultadoCas<bool>>;
  { b.borrar(k) } -> std::same_as<ResultadoCas<void>>;
  { b.claves() } -> std::same_as<ResultadoCas<std::vector<std::string>>>;
};

// One file per blob: blob k is the file raiz/k holding its bytes and nothing else. Keeps
// no open handles. Every I/O failure is `Backend` with the system's own error text.
class FsBackend {
 public:
  // Creates the folder with every missing parent (an existing one is fine).
  [[nodiscard]] static ResultadoCas<FsBackend> abrir(const std::filesystem::path& raiz);

  // The stored bytes; none when the file does not exist.
  [[nodiscard]] ResultadoCas<std::optional<std::vector<uint8_t>>> leer(
      const std::string& clave) const;
  // Replaces the blob atomically. After a failed rename the written temporary stays.
  [[nodiscard]] ResultadoCas<void> escribir(const std::string& clave,
                                            std::span<const uint8_t> bytes) const;
  // Whether the file system reports anything under the key (a folder counts); any
  // failure to look is false.
  [[nodiscard]] ResultadoCas<bool> existe(const std::string& clave) const;
  // Removes the file; an absent one is success.
  [[nodiscard]] ResultadoCas<void> borrar(const std::string& clave) const;
  // Every entry name that is valid UTF-8, in directory order, unfiltered (temporaries and
  // folders included); a missing folder gives none.
  [[nodiscard]] ResultadoCas<std::vector<std::string>> claves() const;

  [[nodiscard]] const std::filesystem::path& raiz() const { return raiz_; }

 private:
  explicit FsBackend(std::filesystem::path raiz) : raiz_(std::move(raiz)) {}
  std::filesystem::path raiz_;
};

// Blobs in memory, ordered by key bytes; for one thread. Never fails and checks no key.
class MemBackend {
 public:
  [[nodiscard]] ResultadoCas<std::optional<std::vector<uint8_t>>> leer(
      const std::string& clave) const;
  [[nodiscard]] ResultadoCas<void> escribir(const std::string& clave,
                                            std::span<const uint8_t> bytes) const;
  [[nodiscard]] ResultadoCas<bool> existe(const std::string& clave) const;
  [[nodiscard]] ResultadoCas<void> borrar(const std::string& clave) const;
  [[nodiscard]] ResultadoCas<std::vector<std::string>> claves() const;

 private:
  mutable std::map<std::string, std::vector<uint8_t>> blobs_;
};

static_assert(BlobBackend<FsBackend>);
static_assert(BlobBackend<MemBackend>);

// 64 lowercase hex digits, high nibble first.
[[nodiscard]] inline std::string hex(const Bytes32& h) { return base::hex(h); }
// White space trimmed, then exactly 64 hex digits of either case; none otherwise.
[[nodiscard]] inline std::optional<Bytes32> deshex(std::string_view texto) {
  return base::deshex32(texto);
}

template <BlobBackend B>
class Cas {
 public:
  explicit Cas(B backend) : backend(std::move(backend)) {}

  // The blob whose hash is `hash`; none when absent; `Corrupto` when the stored bytes
  // hash to something else (they are not returned).
  [[nodiscard]] ResultadoCas<std::optional<std::vector<uint8_t>>> get(const Bytes32& hash) const {
    auto r = backend.leer(hex(hash));
    if (!r || !*r) return r;
    const Bytes32 real = format::hash(**r);
    if (real != hash) return std::unexpected(CasError{CasError::Corrupto{hash, real}});
    return r;
  }

  // Stores the bytes under their hash and returns it. A blob already present is not
  // compared or written again.
  [[nodiscard]] ResultadoCas<Bytes32> put(std::span<const uint8_t> bytes) const {
    const Bytes32 h = format::hash(bytes);
    const std::string clave = hex(h);
    auto hay = backend.existe(clave);
    if (!hay) return std::unexpected(std::move(hay.error()));
    if (*hay) return h;
    if (auto w = backend.escribir(clave, bytes); !w) return std::unexpected(std::move(w.error()));
    return h;
  }

  B backend;
};

}  // namespace vorsk::cas
