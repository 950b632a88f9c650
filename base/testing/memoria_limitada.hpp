// Test support: running some of a test's work in a child process whose address space is limited,
// to see that running out of memory is an error the code reports, not the end of the process.
//
// The child is this test binary started again for the running test alone: a copy of this
// process made by fork would have only the forking thread, and a lock that one of the others
// held (the allocator's, a detached job thread's) would stay held there for good. The child
// runs the test up to the call, its earlier calls giving back what they gave here, and the
// call runs its work under the limit and ends the child; so a test must reach each of its
// calls the same way every time it runs. The temporary folders (TempDir) of the child are
// named in what it gives back as this process names its own, and removed once it has ended.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/hex.hpp"
#include "base/testing/proceso.hpp"
#include "base/testing/temp_dir.hpp"

namespace base::testing {

// How the child ended.
struct Final {
  int estado = -1;    // the child's exit code, or 128 + the signal that ended it
  std::string texto;  // what it wrote
};

// The address space this process takes now.
inline size_t espacio_en_uso() {
  size_t paginas = 0;
  std::ifstream("/proc/self/statm") >> paginas;
  return paginas * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

namespace detail {

// Set in the child only: "<the call to run> <the descriptor to write to>".
inline constexpr std::string_view kLlamada = "VORSK_HIJO_LIMITADO";
// What the test's earlier calls gave, and the folders of the process that started the child.
inline constexpr std::string_view kDadas = "VORSK_HIJO_LIMITADO_DADAS";
inline constexpr std::string_view kCarpetas = "VORSK_HIJO_LIMITADO_CARPETAS";

// What the running test's calls have given, in order, and how many folders had been made at each.
struct Llamadas : ::testing::EmptyTestEventListener {
  std::vector<Final> dadas;
  std::vector<size_t> carpetas;
  void OnTestStart(const ::testing::TestInfo&) override {
    dadas.clear();
    carpetas.clear();
  }
};
inline Llamadas& llamadas() {
  static Llamadas* l = [] {
    auto* n = new Llamadas;
    ::testing::UnitTest::GetInstance()->listeners().Append(n);  // which owns it
    return n;
  }();
  return *l;
}

// Texts in the environment are written in hex (base/hex.hpp), each followed by a comma.
inline std::string en_hex(std::string_view s) {
  return base::hex({reinterpret_cast<const uint8_t*>(s.data()), s.size()}) + ',';
}
inline std::vector<std::string> de_hex(std::string_view s) {
  std::vector<std::string> out;
  for (size_t coma; (coma = s.find(',')) != std::string_view::npos; s.remove_prefix(coma + 1)) {
    const auto b = base::deshex(s.substr(0, coma)).value_or(std::vector<uint8_t>{});
    out.emplace_back(b.begin(), b.end());
  }
  return out;
}

inline std::vector<std::string> carpetas_propias() {
  std::vector<std::string> out;
  for (const auto& c : CarpetasHechas::todas()) out.push_back(c.string());
  return out;
}

// `texto` with each folder of `de` named as the folder at the same place from the end of `a`:
// the two processes made the running test's folders last, in the same order.
inline std::string renombrar(std::string texto, const std::vector<std::string>& de,
                             const std::vector<std::string>& a) {
  for (size_t i = 1; i <= std::min(de.size(), a.size()); ++i) {
    const std::string& x = de[de.size() - i];
    const std::string& y = a[a.size() - i];
    if (x.empty() || x == y) continue;
    for (size_t en = 0; (en = texto.find(x, en)) != std::string::npos; en += y.size())
      texto.replace(en, x.size(), y);
  }
  return texto;
}

// In the child: runs the call numbered `llamada` under the limit, or gives back what an earlier
// call gave in the process that started the child.
inline Final en_el_hijo(size_t llamada, int fd, size_t tope,
                        const std::function<std::string()>& hacer) {
  Llamadas& ll = llamadas();
  if (ll.dadas.size() < llamada) {
    const char* dadas = std::getenv(std::string(kDadas).c_str());
    const char* carpetas = std::getenv(std::string(kCarpetas).c_str());
    const auto textos = de_hex(dadas == nullptr ? "" : dadas);
    Final f;
    if (ll.dadas.size() < textos.size()) {
      // "<exit code>:<how many of the folders had been made>:<text>"
      const std::string& t = textos[ll.dadas.size()];
      const size_t uno = t.find(':'), otro = t.find(':', uno + 1);
      f.estado = std::atoi(t.c_str());
      auto suyas = de_hex(carpetas == nullptr ? "" : carpetas);
      suyas.resize(std::min<size_t>(suyas.size(), std::strtoul(t.c_str() + uno + 1, nullptr, 10)));
      f.texto = renombrar(t.substr(otro + 1), suyas, carpetas_propias());
    }
    ll.dadas.push_back(f);
    return f;
  }
  // First the folders this run of the test has made, on a line of their own.
  std::string propias;
  for (const std::string& c : carpetas_propias()) propias += en_hex(c);
  propias += '\n';
  if (::write(fd, propias.data(), propias.size()) != static_cast<ssize_t>(propias.size()))
    ::_exit(3);
  const rlimit limite{tope, tope};
  if (::setrlimit(RLIMIT_AS, &limite) != 0) ::_exit(2);
  // As in the program, an exception that escapes the work ends the child (134).
  const std::string dicho = [&]() noexcept { return hacer(); }();
  if (::write(fd, dicho.data(), dicho.size()) != static_cast<ssize_t>(dicho.size())) ::_exit(3);
  ::_exit(0);
}

}  // namespace detail

// Runs `hacer` in a child whose address space is limited to `tope` bytes; the child writes
// what `hacer` returns and exits 0. As in the program, an exception that escapes it ends the
// child (134). The child runs the test again up to this call (see above), and computes `tope`
// for itself there. Not under AddressSanitizer, which cannot run under the limit.
inline Final en_hijo_limitado(size_t tope, const std::function<std::string()>& hacer) {
  using detail::kCarpetas;
  using detail::kDadas;
  using detail::kLlamada;
  detail::Llamadas& ll = detail::llamadas();
  if (const char* soy = std::getenv(std::string(kLlamada).c_str())) {
    size_t llamada = 0;
    int fd = -1;
    if (std::sscanf(soy, "%zu %d", &llamada, &fd) == 2)
      return detail::en_el_hijo(llamada, fd, tope, hacer);
  }
  const ::testing::TestInfo* prueba = ::testing::UnitTest::GetInstance()->current_test_info();
  if (prueba == nullptr) {
    ADD_FAILURE() << "a limited child runs a test again, and no test is running";
    return {};
  }
  std::error_code ec;
  const std::string yo = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  const std::vector<std::string> carpetas = detail::carpetas_propias();
  // The folders of the running test are among the last made.
  const size_t desde = carpetas.size() > 64 ? carpetas.size() - 64 : 0;
  std::string dadas, mias;
  for (size_t i = desde; i < carpetas.size(); ++i) mias += detail::en_hex(carpetas[i]);
  for (size_t i = 0; i < ll.dadas.size(); ++i) {
    const size_t hechas = ll.carpetas[i] > desde ? ll.carpetas[i] - desde : 0;
    dadas += detail::en_hex(std::to_string(ll.dadas[i].estado) + ':' + std::to_string(hechas) +
                            ':' + ll.dadas[i].texto);
  }

  int tubo[2];
  if (::pipe2(tubo, O_CLOEXEC) != 0) return {};
  const int nada = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  // The child runs this test alone, reports nothing of its own, and writes no test report;
  // nor does it touch this run's premature-exit file, which its own end would remove.
  const auto quitar = [](const std::string& v) {
    return v.starts_with("GTEST_") || v.starts_with("TEST_PREMATURE_EXIT_FILE=") ||
           v.starts_with(std::string(kLlamada));
  };
  const std::vector<std::string> entorno = entorno_filtrado(
      quitar, {std::string(kLlamada) + "=" + std::to_string(ll.dadas.size()) + " " +
                   std::to_string(tubo[1]),
               std::string(kDadas) + "=" + dadas, std::string(kCarpetas) + "=" + mias});
  const Proceso p = lanzar_con(
      {yo,
       std::string("--gtest_filter=") + prueba->test_suite_name() + "." + prueba->name(),
       "--gtest_also_run_disabled_tests", "--gtest_repeat=1"},
      entorno, {{nada, 1}, {tubo[1], tubo[1]}});
  ::close(tubo[1]);
  if (nada >= 0) ::close(nada);
  std::string dicho;
  char buf[4096];
  for (ssize_t n; (n = ::read(tubo[0], buf, sizeof buf)) != 0;) {
    if (n > 0) dicho.append(buf, static_cast<size_t>(n));
    else if (errno != EINTR) break;
  }
  ::close(tubo[0]);
  Final f;
  int st = 0;
  if (p.pid > 0 && ::waitpid(p.pid, &st, 0) == p.pid) f.estado = codigo_de_salida(st);
  const size_t linea = dicho.find('\n');
  if (p.pid <= 0) ADD_FAILURE() << "no limited child could be started";
  if (p.pid > 0 && linea == std::string::npos)
    ADD_FAILURE() << "the test's run in its limited child did not come to this call (ended "
                  << f.estado << ")";
  if (linea != std::string::npos) {
    const auto suyas = detail::de_hex(std::string_view(dicho).substr(0, linea));
    f.texto = detail::renombrar(dicho.substr(linea + 1), suyas, carpetas);
    for (const std::string& c : suyas)
      if (std::find(carpetas.begin(), carpetas.end(), c) == carpetas.end()) quitar_carpeta(c);
  }
  ll.dadas.push_back(f);
  ll.carpetas.push_back(carpetas.size());
  return f;
}

}  // namespace base::testing
