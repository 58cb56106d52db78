// How an allocator makes the elements of a container: an element made without a value is left
// unset (default-initialised), so that storage about to be overwritten whole is not first filled
// with zeros; an element made from a value gets it.
#pragma once

#include <new>
#include <utility>

namespace vx {

struct DefaultInitConstruct {
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

}  // namespace vx
