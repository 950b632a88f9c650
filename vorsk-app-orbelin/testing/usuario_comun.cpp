#include "vorsk-app-orbelin/testing/usuario_comun.hpp"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <system_error>

#include "base/testing/proceso.hpp"
#include "base/testing/temp_dir.hpp"
#include "vorsk-app-orbelin/trabajos.hpp"

namespace vorsk::app::testing {

namespace fs = std::filesystem;

// The child's exit code when it could not become the ordinary user.
constexpr int kSinUsuario = 77;

namespace {

// Whether someone who is neither owner nor group may pass through the folder `p`.
bool deja_pasar(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_IXOTH) != 0;
}

// Whether `p` is a folder that a TempDir of this process made, or lies inside one.
bool hecha_aqui(const fs::path& p) {
  for (const fs::path& h : base::testing::CarpetasHechas::todas()) {
    const fs::path r = p.lexically_relative(h);
    if (!r.empty() && *r.begin() != "..") return true;
  }
  return false;
}

}  // namespace

fs::path carpeta_al_alcance() {
  const fs::path tmp = fs::temp_directory_path();
  if (::geteuid() != 0) return tmp;
  std::error_code ec;
  const fs::path real = fs::canonical(tmp, ec);
  if (ec) return tmp;
  fs::path hasta = real.root_path(), alcanzada;
  if (!deja_pasar(hasta)) return tmp;
  alcanzada = hasta;
  for (const fs::path& parte : real.relative_path()) {
    hasta /= parte;
    if (!deja_pasar(hasta)) break;
    alcanzada = hasta;
  }
  return alcanzada == real ? tmp : alcanzada;
}

void entregar_al_usuario_comun(const fs::path& raiz) {
  if (::geteuid() != 0) return;
  std::error_code ec;
  (void)::lchown(raiz.c_str(), kUsuarioComun, kUsuarioComun);
  for (auto it = fs::recursive_directory_iterator(raiz, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    (void)::lchown(it->path().c_str(), kUsuarioComun, kUsuarioComun);
  // Only the folders this test made are opened: the ones above them are the machine's.
  for (fs::path p = raiz.parent_path(); hecha_aqui(p); p = p.parent_path()) {
    fs::permissions(p, fs::perms::others_exec, fs::perm_options::add, ec);
    if (p == p.parent_path()) break;
  }
}

bool ser_usuario_comun() {
  if (::geteuid() != 0) return true;
  if (::setgroups(0, nullptr) != 0 || ::setgid(kUsuarioComun) != 0 || ::setuid(kUsuarioComun) != 0)
    return false;
  return ::geteuid() != 0;
}

std::optional<std::string> como_usuario_comun(const std::function<std::string()>& f) {
  if (::geteuid() != 0) return f();
  int tubo[2];
  if (::pipe(tubo) != 0) return std::nullopt;
  const pid_t pid = ::fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    ::close(tubo[0]);
    // The child stands for another process of the program, which starts with an empty load
    // memory. The copy it inherits would read the kernel notice queue it shares with the
    // parent, and so take notices the parent's memory relies on.
    auto& memoria = memoria_del_proceso();
    memoria.~MemoriaDeCarga();
    new (&memoria) MemoriaDeCarga;
    if (!ser_usuario_comun()) ::_exit(kSinUsuario);
    const std::string t = f();
    size_t hecho = 0;
    while (hecho < t.size()) {
      const ssize_t n = ::write(tubo[1], t.data() + hecho, t.size() - hecho);
      if (n <= 0) ::_exit(1);
      hecho += static_cast<size_t>(n);
    }
    ::_exit(0);
  }
  ::close(tubo[1]);
  std::string t = base::testing::leer_hasta_el_fin(tubo[0]);
  ::close(tubo[0]);
  int estado = 0;
  while (::waitpid(pid, &estado, 0) < 0 && errno == EINTR) {}
  if (WIFEXITED(estado) && WEXITSTATUS(estado) == kSinUsuario) return std::nullopt;
  // A child that died is a failure of the test, not a skip: no caller expects this text.
  if (!WIFEXITED(estado) || WEXITSTATUS(estado) != 0)
    return "(el proceso hijo falló: " + std::to_string(estado) + ")";
  return t;
}

}  // namespace vorsk::app::testing
