// The event loop's queue of user events: unbounded, one total FIFO order across every
// producer thread, and a wake-up of the loop on each post.
//
// A plain mutex and deque: the lock is held only to push or to swap the whole queue out,
// never while the loop handles an event or while the waker runs. Once the loop has ended
// the queue is closed and a post hands its event back to the caller.
#pragma once

#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace platform::window {

template <class T>
class UserQueue {
 public:
  // `waker` makes the loop run another iteration; it is called from the posting thread.
  explicit UserQueue(std::function<void()> waker) : waker_(std::move(waker)) {}

  // Queues `ev` and wakes the loop; gives `ev` back when the loop has ended.
  std::expected<void, T> post(T ev) {
    {
      std::lock_guard l(m_);
      if (closed_) return std::unexpected(std::move(ev));
      q_.push_back(std::move(ev));
    }
    if (waker_) waker_();
    return {};
  }

  // Everything queued so far, oldest first.
  [[nodiscard]] std::deque<T> take_all() {
    std::deque<T> out;
    std::lock_guard l(m_);
    out.swap(q_);
    return out;
  }

  // Refuses every later post; events still queued are dropped.
  void close() {
    std::deque<T> dropped;
    std::lock_guard l(m_);
    closed_ = true;
    dropped.swap(q_);
  }

  [[nodiscard]] bool closed() const {
    std::lock_guard l(m_);
    return closed_;
  }

 private:
  mutable std::mutex m_;
  std::deque<T> q_;
  bool closed_ = false;
  std::function<void()> waker_;
};

// A cheap, copyable sender into the loop's queue, usable from any thread.
template <class T>
class EventLoopProxy {
 public:
  explicit EventLoopProxy(std::shared_ptr<UserQueue<T>> q) : q_(std::move(q)) {}
  // False when the loop has ended; `ev` is then dropped.
  bool send_event(T ev) const { return q_->post(std::move(ev)).has_value(); }
  // The same, handing the event back instead of dropping it.
  std::expected<void, T> post(T ev) const { return q_->post(std::move(ev)); }
  [[nodiscard]] const std::shared_ptr<UserQueue<T>>& queue() const { return q_; }

 private:
  std::shared_ptr<UserQueue<T>> q_;
};

}  // namespace platform::window
