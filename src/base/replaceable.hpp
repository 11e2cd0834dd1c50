#pragma once
// A process-wide facility (a clock, a sleep, a platform service, the event
// sink) with its own value in use and a way for tests to swap it.
//
// The locking rule, the same for every facility: reads and calls hold the
// facility's lock shared, a replacement holds it alone. A call made through
// the facility (operator(), with) keeps the hold for its length, so once
// replace() returns none is still inside the previous value; a copy taken
// with get() is the caller's own, for values that may sleep or block. A value
// must not replace its own facility from inside a call.
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <utility>

namespace cv::inline base {

template <class T>
class Replaceable {
 public:
  explicit Replaceable(T initial = {}) : value_(std::move(initial)) {}
  Replaceable(const Replaceable&) = delete;
  Replaceable& operator=(const Replaceable&) = delete;

  // A copy of the value in use.
  T get() const {
    std::shared_lock hold(lock_);
    return value_;
  }

  // Runs use(value) under the shared hold and answers what it answers.
  template <class Use>
  decltype(auto) with(Use&& use) const {
    std::shared_lock hold(lock_);
    return std::invoke(std::forward<Use>(use), value_);
  }

  // Calls a value that is itself callable, under the shared hold.
  template <class... Args>
  decltype(auto) operator()(Args&&... args) const {
    std::shared_lock hold(lock_);
    return std::invoke(value_, std::forward<Args>(args)...);
  }

  // Installs next and answers the value it replaces.
  T replace(T next) {
    std::unique_lock hold(lock_);
    return std::exchange(value_, std::move(next));
  }

  // Puts value in place for its lifetime, then the previous one back.
  class Override {
   public:
    Override(Replaceable& slot, T value) : slot_(&slot), previous_(slot.replace(std::move(value))) {}
    ~Override() {
      if (slot_) slot_->replace(std::move(previous_));
    }
    Override(Override&& other) noexcept
        : slot_(std::exchange(other.slot_, nullptr)), previous_(std::move(other.previous_)) {}
    Override(const Override&) = delete;
    Override& operator=(const Override&) = delete;
    Override& operator=(Override&&) = delete;

   private:
    Replaceable* slot_;
    T previous_;
  };

  [[nodiscard]] Override override_with(T value) { return Override(*this, std::move(value)); }

 private:
  mutable std::shared_mutex lock_;
  T value_;
};

}  // namespace cv::base
