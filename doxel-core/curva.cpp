// Field arithmetic modulo p = 2^255 − 19 in five 51-bit limbs, just enough to decode a
// point: two multiplications and one exponentiation by (p − 5)/8.
#include "doxel-core/curva.hpp"

#include <algorithm>
#include <cstring>

namespace doxel::curva {
namespace {

using u128 = unsigned __int128;
constexpr uint64_t kMascara = (uint64_t{1} << 51) - 1;

// A field element: the sum of l[i] · 2^(51·i). The form is not unique, since limbs may slightly
// exceed 51 bits and the value may be p or more; canonico settles both.
struct Fe {
  uint64_t l[5];
};

constexpr Fe kD = {
    {0x34dca135978a3, 0x1a8283b156ebd, 0x5e7a26001c029, 0x739c663a03cbb, 0x52036cee2b6ff}};
constexpr Fe kRaizMenosUno = {
    {0x61b274a0ea0b0, 0xd5a5fc8f189d, 0x7ef5e9cbd0c60, 0x78595a6804c9e, 0x2b8324804fc1d}};
constexpr Fe kUno = {{1, 0, 0, 0, 0}};

// Brings five wide sums back to limbs of about 51 bits, passing each excess upwards. What leaves
// the top limb weighs 2^255, which equals 19 modulo p, so it returns to limb 0 times 19. The last
// carry stops at limb 1, which can therefore end slightly above 51 bits.
Fe acarrear(const u128 r[5]) {
  Fe h;
  u128 c = 0;
  uint64_t t[5];
  for (int i = 0; i < 5; ++i) {
    const u128 x = r[i] + c;
    t[i] = static_cast<uint64_t>(x) & kMascara;
    c = x >> 51;
  }
  const u128 x0 = u128(t[0]) + c * 19;  // c can pass 64 bits after a product
  t[0] = static_cast<uint64_t>(x0) & kMascara;
  t[1] += static_cast<uint64_t>(x0 >> 51);
  std::copy(t, t + 5, h.l);
  return h;
}

Fe mul(const Fe& a, const Fe& b) {
  const uint64_t* x = a.l;
  const uint64_t* y = b.l;
  // A product x[i]·y[j] with i + j of 5 or more weighs at least 2^255, so it wraps to limb i + j −
  // 5 times 19: x[1]·y[4] lands in r[0] as x[1]·y4. Limbs of about 51 bits leave room for the
  // factor 19 in 64 bits.
  const uint64_t y1 = 19 * y[1], y2 = 19 * y[2], y3 = 19 * y[3], y4 = 19 * y[4];
  const u128 r[5] = {
      u128(x[0]) * y[0] + u128(x[1]) * y4 + u128(x[2]) * y3 + u128(x[3]) * y2 + u128(x[4]) * y1,
      u128(x[0]) * y[1] + u128(x[1]) * y[0] + u128(x[2]) * y4 + u128(x[3]) * y3 + u128(x[4]) * y2,
      u128(x[0]) * y[2] + u128(x[1]) * y[1] + u128(x[2]) * y[0] + u128(x[3]) * y4 + u128(x[4]) * y3,
      u128(x[0]) * y[3] + u128(x[1]) * y[2] + u128(x[2]) * y[1] + u128(x[3]) * y[0] +
          u128(x[4]) * y4,
      u128(x[0]) * y[4] + u128(x[1]) * y[3] + u128(x[2]) * y[2] + u128(x[3]) * y[1] +
          u128(x[4]) * y[0],
  };
  return acarrear(r);
}

// Squaring with the symmetric products merged: 15 products instead of 25.
Fe cuad(const Fe& a) {
  const uint64_t* x = a.l;
  const uint64_t d0 = 2 * x[0], d1 = 2 * x[1], d2 = 2 * x[2];
  const uint64_t x3_19 = 19 * x[3], x4_19 = 19 * x[4];
  const u128 r[5] = {
      u128(x[0]) * x[0] + u128(d1) * x4_19 + u128(d2) * x3_19,
      u128(d0) * x[1] + u128(d2) * x4_19 + u128(x[3]) * x3_19,
      u128(d0) * x[2] + u128(x[1]) * x[1] + u128(2 * x[3]) * x4_19,
      u128(d0) * x[3] + u128(d1) * x[2] + u128(x[4]) * x4_19,
      u128(d0) * x[4] + u128(d1) * x[3] + u128(x[2]) * x[2],
  };
  return acarrear(r);
}

// Squares n times, giving a^(2^n); n = 0 returns a, and a negative n must not be passed.
Fe cuad_n(Fe a, int n) {
  while (n--) a = cuad(a);
  return a;
}

Fe suma(const Fe& a, const Fe& b) {
  u128 r[5];
  for (int i = 0; i < 5; ++i) r[i] = u128(a.l[i]) + b.l[i];
  return acarrear(r);
}

Fe resta(const Fe& a, const Fe& b) {
  // a + 2p − b keeps every limb non-negative for reduced inputs.
  constexpr uint64_t dos_p[5] = {0xFFFFFFFFFFFDA, 0xFFFFFFFFFFFFE, 0xFFFFFFFFFFFFE, 0xFFFFFFFFFFFFE,
                                 0xFFFFFFFFFFFFE};
  u128 r[5];
  // The addition has to come before the subtraction, as these are unsigned numbers and b's limb
  // may exceed a's.
  for (int i = 0; i < 5; ++i) r[i] = u128(a.l[i]) + dos_p[i] - b.l[i];
  return acarrear(r);
}

// The unique representative below p.
Fe canonico(Fe h) {
  u128 r[5];
  for (int i = 0; i < 5; ++i) r[i] = h.l[i];
  h = acarrear(r);
  // Finds whether h is at least p: adding 19 carries out of the top limb exactly when h + 19
  // reaches 2^255. For h = p the sum is 2^255, q is 1 and the result is 0.
  uint64_t q = (h.l[0] + 19) >> 51;
  for (int i = 1; i < 5; ++i) q = (h.l[i] + q) >> 51;
  h.l[0] += 19 * q;
  for (int i = 0; i < 4; ++i) {
    h.l[i + 1] += h.l[i] >> 51;
    h.l[i] &= kMascara;
  }
  // Dropping bit 255 takes away 2^255, which together with the 19 added above subtracts p.
  h.l[4] &= kMascara;
  return h;
}

bool igual(const Fe& a, const Fe& b) {
  // Equal values can have different limbs, so both sides are reduced before comparing.
  const Fe x = canonico(a), y = canonico(b);
  return std::equal(x.l, x.l + 5, y.l);
}

bool es_cero(const Fe& a) { return igual(a, Fe{}); }

// z^((p − 5)/8) = z^(2^252 − 3).
Fe pow22523(const Fe& z) {
  const Fe z2 = cuad(z);
  const Fe z9 = mul(z, cuad_n(z2, 2));
  const Fe z11 = mul(z2, z9);
  const Fe e5 = mul(z9, cuad(z11));  // 2^5 − 1
  // Each eN is z^(2^N − 1). Squaring e5 five times gives exponent 2^10 − 2^5, and multiplying by
  // e5 adds the missing 2^5 − 1.
  const Fe e10 = mul(cuad_n(e5, 5), e5);
  const Fe e20 = mul(cuad_n(e10, 10), e10);
  const Fe e40 = mul(cuad_n(e20, 20), e20);
  const Fe e50 = mul(cuad_n(e40, 10), e10);
  const Fe e100 = mul(cuad_n(e50, 50), e50);
  const Fe e200 = mul(cuad_n(e100, 100), e100);
  const Fe e250 = mul(cuad_n(e200, 50), e50);
  // Two squarings and one product: 4·(2^250 − 1) + 1 = 2^252 − 3.
  return mul(cuad_n(e250, 2), z);
}

Fe desde_bytes(std::span<const uint8_t, 32> s) {
  uint64_t w[4];
  std::memcpy(w, s.data(), 32);
  // The top bit is the sign of x, not part of y; decodifica reads it separately.
  w[3] &= 0x7FFFFFFFFFFFFFFF;
  // Limb i starts at bit 51·i, so limbs 1 to 3 straddle two words: limb 1 takes the 13 high bits
  // of w[0] and 38 bits of w[1].
  return Fe{{w[0] & kMascara, ((w[0] >> 51) | (w[1] << 13)) & kMascara,
             ((w[1] >> 38) | (w[2] << 26)) & kMascara, ((w[2] >> 25) | (w[3] << 39)) & kMascara,
             w[3] >> 12}};
}

// y (the low 255 bits) is at least p exactly when it is p .. 2^255 − 1.
bool y_canonico(std::span<const uint8_t, 32> s) {
  // In little-endian bytes p is ED, thirty FF, 7F, so y reaches p only if all the upper bytes are
  // at their maximum and the first is at least ED.
  if ((s[31] & 0x7F) != 0x7F) return true;
  for (int i = 30; i > 0; --i)
    if (s[i] != 0xFF) return true;
  return s[0] < 0xED;
}

}  // namespace

bool decodifica(std::span<const uint8_t, 32> a) {
  if (!y_canonico(a)) return false;
  const bool signo = (a[31] & 0x80) != 0;
  const Fe y = desde_bytes(a);
  const Fe y2 = cuad(y);
  const Fe u = resta(y2, kUno);
  const Fe v = suma(mul(kD, y2), kUno);
  const Fe v3 = mul(cuad(v), v);
  const Fe v7 = mul(cuad(v3), v);
  // A candidate root of u/v, computed with one exponentiation and no division. When v·x² comes out
  // as u it is a root; when it comes out as −u, multiplying x by a root of −1 flips the sign of
  // x²; otherwise u/v has no root and no point has this y.
  Fe x = mul(mul(u, v3), pow22523(mul(u, v7)));
  const Fe vx2 = mul(v, cuad(x));
  if (!igual(vx2, u)) {
    if (!igual(vx2, resta(Fe{}, u))) return false;
    x = mul(x, kRaizMenosUno);
  }
  return !(es_cero(x) && signo);
}

bool orden_pequeno(std::span<const uint8_t, 32> a) {
  static constexpr uint8_t kPequenos[8][32] = {
      {0x01},
      {0xec, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
       0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
       0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},
      {0x00},
      {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
       0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80},
      {0x26, 0xe8, 0x95, 0x8f, 0xc2, 0xb2, 0x27, 0xb0, 0x45, 0xc3, 0xf4,
       0x89, 0xf2, 0xef, 0x98, 0xf0, 0xd5, 0xdf, 0xac, 0x05, 0xd3, 0xc6,
       0x33, 0x39, 0xb1, 0x38, 0x02, 0x88, 0x6d, 0x53, 0xfc, 0x05},
      {0x26, 0xe8, 0x95, 0x8f, 0xc2, 0xb2, 0x27, 0xb0, 0x45, 0xc3, 0xf4,
       0x89, 0xf2, 0xef, 0x98, 0xf0, 0xd5, 0xdf, 0xac, 0x05, 0xd3, 0xc6,
       0x33, 0x39, 0xb1, 0x38, 0x02, 0x88, 0x6d, 0x53, 0xfc, 0x85},
      {0xc7, 0x17, 0x6a, 0x70, 0x3d, 0x4d, 0xd8, 0x4f, 0xba, 0x3c, 0x0b,
       0x76, 0x0d, 0x10, 0x67, 0x0f, 0x2a, 0x20, 0x53, 0xfa, 0x2c, 0x39,
       0xcc, 0xc6, 0x4e, 0xc7, 0xfd, 0x77, 0x92, 0xac, 0x03, 0x7a},
      {0xc7, 0x17, 0x6a, 0x70, 0x3d, 0x4d, 0xd8, 0x4f, 0xba, 0x3c, 0x0b,
       0x76, 0x0d, 0x10, 0x67, 0x0f, 0x2a, 0x20, 0x53, 0xfa, 0x2c, 0x39,
       0xcc, 0xc6, 0x4e, 0xc7, 0xfd, 0x77, 0x92, 0xac, 0x03, 0xfa},
  };
  // Short rows such as {0x01} are filled up with zeros. All 32 bytes are compared, sign bit
  // included, so rows that differ only in that bit are both needed.
  for (const auto& p : kPequenos)
    if (std::memcmp(p, a.data(), 32) == 0) return true;
  return false;
}

}  // namespace doxel::curva
