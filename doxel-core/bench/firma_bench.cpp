// Ed25519 signing and verification, ours beside the bare libsodium calls.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <array>

#include "doxel-core/identity.hpp"

namespace {

// Inputs shared by the benchmarks. Members are initialised in declaration order, and sig needs
// both k and msg, so it must stay after them.
struct Fijo {
  doxel::Keypair k = doxel::Keypair::from_seed(std::array<uint8_t, 32>{7});
  std::array<uint8_t, 233> msg{};  // a typical movement
  doxel::Signature sig = k.sign(msg);
  uint8_t sk[64];
  Fijo() {
    uint8_t pk[32];
    // The same seed as k, a 7 followed by zeros, so both libraries sign with the same key.
    std::array<uint8_t, 32> seed{7};
    crypto_sign_seed_keypair(pk, sk, seed.data());
  }
};
// Built once, on the first call; the benchmarks call it before their loops, so key derivation is
// not timed.
Fijo& fijo() {
  static Fijo f;
  return f;
}

void Firmar(benchmark::State& st) {
  auto& f = fijo();
  for (auto _ : st) benchmark::DoNotOptimize(f.k.sign(f.msg));
}
BENCHMARK(Firmar);

void FirmarLibsodium(benchmark::State& st) {
  auto& f = fijo();
  uint8_t sig[64];
  for (auto _ : st) {
    // The null pointer declines the signature length, which is 64 for Ed25519.
    crypto_sign_detached(sig, nullptr, f.msg.data(), f.msg.size(), f.sk);
    benchmark::DoNotOptimize(sig);
  }
}
BENCHMARK(FirmarLibsodium);

void Verificar(benchmark::State& st) {
  auto& f = fijo();
  for (auto _ : st)
    benchmark::DoNotOptimize(doxel::verify_signature(f.k.public_key(), f.msg, f.sig));
}
BENCHMARK(Verificar);

void VerificarLibsodium(benchmark::State& st) {
  auto& f = fijo();
  for (auto _ : st)
    benchmark::DoNotOptimize(crypto_sign_verify_detached(
        f.sig.bytes.data(), f.msg.data(), f.msg.size(), f.k.public_key().bytes.data()));
}
BENCHMARK(VerificarLibsodium);

// A failing check also decodes the key to tell a bad key from a bad signature.
void VerificarFallida(benchmark::State& st) {
  auto& f = fijo();
  auto mala = f.sig;
  // Only the signature is spoiled; the key still decodes, so the check runs through that extra
  // step.
  mala.bytes[0] ^= 1;
  for (auto _ : st)
    benchmark::DoNotOptimize(doxel::verify_signature(f.k.public_key(), f.msg, mala));
}
BENCHMARK(VerificarFallida);

void Identidad(benchmark::State& st) {
  auto& f = fijo();
  for (auto _ : st) benchmark::DoNotOptimize(f.k.identity_id());
}
BENCHMARK(Identidad);

}  // namespace
