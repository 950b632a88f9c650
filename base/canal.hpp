// An unbounded multi-producer channel with timed receive, closable from either side.
//
// Senders never block. A receiver waits until a value arrives, the deadline passes or
// every handle has closed the channel; values sent before the close are still delivered.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace base {

enum class EstadoRecepcion { valor, tiempo_agotado, cerrado };

template <class T>
class Canal {
 public:
  // False when the channel is closed; the value is dropped.
  bool enviar(T v) {
    {
      std::lock_guard l(m_);
      if (cerrado_) return false;
      cola_.push_back(std::move(v));
    }
    cv_.notify_one();
    return true;
  }

  void cerrar() {
    {
      std::lock_guard l(m_);
      cerrado_ = true;
    }
    cv_.notify_all();
  }

  // Waits at most `espera` for a value.
  template <class Rep, class Period>
  EstadoRecepcion recibir_durante(T& out, std::chrono::duration<Rep, Period> espera) {
    return recibir_hasta(out, std::chrono::steady_clock::now() + espera);
  }

  EstadoRecepcion recibir_hasta(T& out, std::chrono::steady_clock::time_point limite) {
    std::unique_lock l(m_);
    if (!cv_.wait_until(l, limite, [&] { return !cola_.empty() || cerrado_; }))
      return EstadoRecepcion::tiempo_agotado;
    return tomar(out);
  }

  // Waits with no deadline.
  EstadoRecepcion recibir(T& out) {
    std::unique_lock l(m_);
    cv_.wait(l, [&] { return !cola_.empty() || cerrado_; });
    return tomar(out);
  }

  // Takes a value if one is queued, without waiting.
  std::optional<T> intentar() {
    std::lock_guard l(m_);
    if (cola_.empty()) return std::nullopt;
    T v = std::move(cola_.front());
    cola_.pop_front();
    return v;
  }

 private:
  EstadoRecepcion tomar(T& out) {
    if (cola_.empty()) return EstadoRecepcion::cerrado;
    out = std::move(cola_.front());
    cola_.pop_front();
    return EstadoRecepcion::valor;
  }

  std::mutex m_;
  std::condition_variable cv_;
  std::deque<T> cola_;
  bool cerrado_ = false;
};

}  // namespace base
