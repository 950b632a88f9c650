// An owned file descriptor, closed exactly once when its owner goes away.
//
// Every open file, directory, inotify or eventfd handle is held by a `Descriptor`, so early
// returns cannot leak one and no path closes one twice. Where close(2) may report a
// deferred write error that matters (a file about to be renamed into place), `cerrar`
// closes early and returns that error.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace base {

class Descriptor {
 public:
  Descriptor() = default;
  // Takes ownership of `fd`; a negative value owns nothing.
  explicit Descriptor(int fd) noexcept : fd_(fd) {}
  Descriptor(Descriptor&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& o) noexcept {
    if (this != &o) {
      (void)cerrar();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { (void)cerrar(); }

  [[nodiscard]] int get() const { return fd_; }
  [[nodiscard]] bool valido() const { return fd_ >= 0; }
  explicit operator bool() const { return valido(); }

  // Closes now; 0, or close's errno. The descriptor is released even when close fails
  // (Linux frees it in every case, so a retry could close someone else's).
  [[nodiscard]] int cerrar() noexcept {
    if (fd_ < 0) return 0;
    const int r = ::close(std::exchange(fd_, -1));
    return r == 0 || errno == EINTR ? 0 : errno;
  }

 private:
  int fd_ = -1;
};

}  // namespace base
