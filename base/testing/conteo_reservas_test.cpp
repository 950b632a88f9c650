// The test allocation counter: every replaceable form of operator new counts while counting
// is on, honours its alignment, and its block goes back through the matching delete (under
// the sanitizers a form left to the runtime shows as a mismatch).
#include "base/testing/conteo_reservas.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

namespace {

// Blocks pass through here, so the compiler cannot drop a new and delete pair.
void* volatile sumidero = nullptr;
template <class T>
T* guardar(T* p) {
  sumidero = p;
  return p;
}

bool alineado(const void* p, size_t a) { return reinterpret_cast<uintptr_t>(p) % a == 0; }

struct alignas(64) Ancho {
  char c[64];
};

TEST(ConteoReservas, EveryFormCountsHonoursItsAlignmentAndIsFreedByItsDelete) {
  reservas = 0;
  contando = true;
  delete guardar(new int(1));
  delete[] guardar(new int[3]);
  delete guardar(new (std::nothrow) int(2));
  delete[] guardar(new (std::nothrow) int[3]);
  Ancho* a = guardar(new Ancho);
  Ancho* b = guardar(new Ancho[3]);
  Ancho* c = guardar(new (std::nothrow) Ancho);
  Ancho* d = guardar(new (std::nothrow) Ancho[2]);
  const std::align_val_t al{256};
  void* e = guardar(::operator new(1000, al));
  void* f = guardar(::operator new[](0, al, std::nothrow));
  void* g = guardar(::operator new(24, std::nothrow));
  contando = false;
  for (const void* p :
       {static_cast<void*>(a), static_cast<void*>(b), static_cast<void*>(c), static_cast<void*>(d)})
    EXPECT_TRUE(alineado(p, 64));
  EXPECT_TRUE(alineado(e, 256));
  EXPECT_TRUE(alineado(f, 256));
  ASSERT_NE(f, nullptr);
  delete a;
  delete[] b;
  delete c;
  delete[] d;
  ::operator delete(e, 1000, al);
  ::operator delete[](f, al, std::nothrow);
  ::operator delete(g, std::nothrow);
  EXPECT_EQ(reservas.load(), 11u);
}

// Every form is this program's own. One left out would be the C++ runtime's, which in a plain
// build hands the call on to a form replaced here, so every other test still passes; under
// the sanitizers the runtime's is theirs, and blocks would cross allocators.
template <class F>
void* direccion(F f) {
  return reinterpret_cast<void*>(f);
}

TEST(ConteoReservas, EveryFormIsDefinedInThisProgram) {
  using std::align_val_t, std::nothrow_t;
  const struct {
    const char* forma;
    void* direccion;
  } formas[] = {
      {"new", direccion<void* (*)(size_t)>(&::operator new)},
      {"new[]", direccion<void* (*)(size_t)>(&::operator new[])},
      {"new nothrow", direccion<void* (*)(size_t, const nothrow_t&) noexcept>(&::operator new)},
      {"new[] nothrow", direccion<void* (*)(size_t, const nothrow_t&) noexcept>(&::operator new[])},
      {"new aligned", direccion<void* (*)(size_t, align_val_t)>(&::operator new)},
      {"new[] aligned", direccion<void* (*)(size_t, align_val_t)>(&::operator new[])},
      {"new aligned nothrow",
       direccion<void* (*)(size_t, align_val_t, const nothrow_t&) noexcept>(&::operator new)},
      {"new[] aligned nothrow",
       direccion<void* (*)(size_t, align_val_t, const nothrow_t&) noexcept>(&::operator new[])},
      {"delete", direccion<void (*)(void*) noexcept>(&::operator delete)},
      {"delete[]", direccion<void (*)(void*) noexcept>(&::operator delete[])},
      {"delete sized", direccion<void (*)(void*, size_t) noexcept>(&::operator delete)},
      {"delete[] sized", direccion<void (*)(void*, size_t) noexcept>(&::operator delete[])},
      {"delete aligned", direccion<void (*)(void*, align_val_t) noexcept>(&::operator delete)},
      {"delete[] aligned", direccion<void (*)(void*, align_val_t) noexcept>(&::operator delete[])},
      {"delete sized aligned",
       direccion<void (*)(void*, size_t, align_val_t) noexcept>(&::operator delete)},
      {"delete[] sized aligned",
       direccion<void (*)(void*, size_t, align_val_t) noexcept>(&::operator delete[])},
      {"delete nothrow", direccion<void (*)(void*, const nothrow_t&) noexcept>(&::operator delete)},
      {"delete[] nothrow",
       direccion<void (*)(void*, const nothrow_t&) noexcept>(&::operator delete[])},
      {"delete aligned nothrow",
       direccion<void (*)(void*, align_val_t, const nothrow_t&) noexcept>(&::operator delete)},
      {"delete[] aligned nothrow",
       direccion<void (*)(void*, align_val_t, const nothrow_t&) noexcept>(&::operator delete[])},
  };
  Dl_info programa{};
  ASSERT_NE(::dladdr(direccion(&alineado), &programa), 0);
  for (const auto& f : formas) {
    Dl_info d{};
    ASSERT_NE(::dladdr(f.direccion, &d), 0) << f.forma;
    EXPECT_EQ(d.dli_fbase, programa.dli_fbase) << f.forma << " comes from " << d.dli_fname;
  }
}

// The temporary buffer of stable_sort comes from the nothrow form and goes back through the
// plain delete.
TEST(ConteoReservas, TheBufferOfAStableSortIsCounted) {
  std::vector<uint64_t> v(4096);
  for (size_t i = 0; i < v.size(); ++i) v[i] = (i * 2654435761u) % 1000;
  reservas = 0;
  contando = true;
  std::stable_sort(v.begin(), v.end());
  contando = false;
  EXPECT_GE(reservas.load(), 1u);
  EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
}

// A size that the alignment cannot round up fails before reaching the allocator: null from
// the nothrow form, bad_alloc from the other.
TEST(ConteoReservas, AnAlignedSizeThatOverflowsFails) {
  volatile size_t n = SIZE_MAX - 8;
  EXPECT_EQ(::operator new (n, std::align_val_t{64}, std::nothrow), nullptr);
  EXPECT_THROW(sumidero = ::operator new[](n, std::align_val_t{64}), std::bad_alloc);
}

// The peak counts a block while it lives: two megabytes made one after the other, each freed
// before the next, peak at one; a block made before and freed inside takes off what it holds.
TEST(ConteoReservas, PeakSeesABlockWhileItLivesAndLetsItGoWhenFreed) {
  constexpr int64_t kMega = 1 << 20;
  const int64_t uno_tras_otro = base::testing::pico_de([] {
    for (int i = 0; i < 2; ++i) delete guardar(new std::vector<char>(kMega));
  });
  EXPECT_GE(uno_tras_otro, kMega);
  EXPECT_LT(uno_tras_otro, 2 * kMega);
  auto* previo = new std::vector<char>(kMega);
  const int64_t tras_soltar = base::testing::pico_de([&] {
    delete guardar(previo);
    delete guardar(new std::vector<char>(kMega / 2));
  });
  EXPECT_LE(tras_soltar, 0);
  EXPECT_EQ(base::testing::pico_de([] {}), 0);
}

}  // namespace
