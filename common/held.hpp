// A group of arrays (or any other resource) kept acquired for as long as an object lives: its
// release runs when the object goes, also when a stop unwinds the phase that held it. Each group
// has one acquire routine and one release routine, and a hold... function that runs the first and
// returns the Held that will run the second, so that every array has one owner.
#pragma once

#include <functional>
#include <utility>

namespace vx {

class [[nodiscard]] Held {
 public:
  explicit Held(std::function<void()> release) : release_(std::move(release)) {}
  ~Held() {
    if (release_) release_();
  }
  Held(Held&& other) noexcept : release_(std::exchange(other.release_, nullptr)) {}
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  Held& operator=(Held&&) = delete;

 private:
  std::function<void()> release_;
};

}  // namespace vx
