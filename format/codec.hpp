// The compact record encoding: whole-buffer encoding and decoding over the writer, the
// reader and the value codecs of "format/codec_nucleo.hpp", where the byte format and the
// way to add a record are described.
#pragma once

#include <expected>
#include <new>

#include "format/codec_nucleo.hpp"

namespace format {

template <class T>
using ResultadoCodec = std::expected<T, ErrorCodec>;

// ---- top level ----

// Encodes a value into a fresh buffer, or the encoder's error (only hand-laid records that
// refuse a value fail).
template <class T>
[[nodiscard]] ResultadoCodec<std::vector<uint8_t>> intentar_codificar(const T& v) {
  Escritor e;
  Codec<T>::escribir(e, v);
  if (e.error()) return std::unexpected(*e.error());
  return std::move(e).tomar();
}

// Encodes a value that cannot fail to encode; a failure is a broken invariant (panic).
template <class T>
[[nodiscard]] std::vector<uint8_t> codificar(const T& v) {
  Escritor e;
  Codec<T>::escribir(e, v);
  if (e.error()) [[unlikely]]
    panico_codificar(*e.error());
  return std::move(e).tomar();
}

// How a failed decode ran short of memory: not at all, over the bound that its input sets
// (the input is refused like any undecodable one), or in the allocator (the input may be
// sound). Callers that read a file name it for both.
enum class FaltaMemoria : uint8_t { ninguna, tope, sistema };

// Why codificar_legible refused a value: its encoding failed, or reading the bytes back did
// (and then how that read ran short of memory, if it did).
struct Rechazo {
  bool al_releer = false;
  FaltaMemoria falta = FaltaMemoria::ninguna;
};

// Encodes a value that will be stored and read again: the bytes, or the first error met on
// reading them back, `rechazo` saying which when given. The writer takes any bytes as text
// while the reader refuses text that is not UTF-8 (and a hand-laid record may refuse more),
// and bytes whose decoding would pass the memory bound are refused too, so a record saved
// without this check might never load again.
template <class T>
[[nodiscard]] ResultadoCodec<std::vector<uint8_t>> codificar_legible(const T& v,
                                                                    Rechazo* rechazo = nullptr);

// A decode that stopped on the reader's error, `falta` set when given and the error was the
// memory bound.
[[nodiscard]] inline std::unexpected<ErrorCodec> fallo_de_lectura(const Lector& l,
                                                                  FaltaMemoria* falta) {
  if (falta != nullptr && l.memoria_excedida()) *falta = FaltaMemoria::tope;
  return std::unexpected(*l.error());
}

// A decode that ran the allocator out, `falta` set when given.
[[nodiscard]] inline std::unexpected<ErrorCodec> fallo_sin_memoria(FaltaMemoria* falta) {
  if (falta != nullptr) *falta = FaltaMemoria::sistema;
  return std::unexpected(ErrorCodec::DecodificacionPropia);
}

// Decodes one value from the front of the bytes; whatever follows it is ignored. Fails
// with the first codec error met; nothing partial is returned. Memory running out, over
// the bound or in the allocator, is the custom decoding error; `falta`, when given, says
// which.
template <class T>
[[nodiscard]] ResultadoCodec<T> decodificar(std::span<const uint8_t> datos,
                                            FaltaMemoria* falta = nullptr) {
  if (falta != nullptr) *falta = FaltaMemoria::ninguna;
  Lector l(datos);
  try {
    T v{};
    Codec<T>::leer(l, v);
    if (l.descontar_resto()) return v;
  } catch (const std::bad_alloc&) {
    return fallo_sin_memoria(falta);
  }
  return fallo_de_lectura(l, falta);
}

template <class T>
ResultadoCodec<std::vector<uint8_t>> codificar_legible(const T& v, Rechazo* rechazo) {
  Rechazo r;
  auto bytes = intentar_codificar(v);
  if (bytes) {
    r.al_releer = true;
    auto vuelta = decodificar<T>(*bytes, &r.falta);
    if (vuelta) return bytes;
    bytes = std::unexpected(vuelta.error());
  }
  if (rechazo != nullptr) *rechazo = r;
  return bytes;
}

}  // namespace format
