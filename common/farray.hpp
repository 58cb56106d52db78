// Arrays indexed the way the data are numbered: ids from 1, generations from 0, and so on, with
// explicit lower and upper bounds per dimension. Storage is by columns (the first index varies
// fastest), which is also the order in which the binary files hold them. Indices are checked in
// Debug builds; a bad index there aborts with the file and line of the array type.
#pragma once

#include <cassert>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "common/defaultinit.hpp"

namespace vx {

// The ordinary allocator, except that elements made without a value are left unset rather than
// zeroed: an array about to be overwritten whole is not written twice.
template <class T>
struct DefaultInitAllocator : std::allocator<T>, DefaultInitConstruct {
  template <class U>
  struct rebind {
    using other = DefaultInitAllocator<U>;
  };
  DefaultInitAllocator() = default;
  template <class U>
  DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}
  using DefaultInitConstruct::construct;
};

template <class T>
class Array1 {
 public:
  Array1() = default;
  Array1(std::int64_t lo, std::int64_t hi, const T& fill = T{}) { assign(lo, hi, fill); }
  void assign(std::int64_t lo, std::int64_t hi, const T& fill = T{}) {
    lo_ = lo;
    hi_ = hi < lo - 1 ? lo - 1 : hi;
    data_.assign(static_cast<std::size_t>(hi_ - lo_ + 1), fill);
  }
  void clear() {
    data_.clear();
    lo_ = 1;
    hi_ = 0;
  }
  T& operator()(std::int64_t i) {
    assert(i >= lo_ && i <= hi_);
    return data_[static_cast<std::size_t>(i - lo_)];
  }
  const T& operator()(std::int64_t i) const {
    assert(i >= lo_ && i <= hi_);
    return data_[static_cast<std::size_t>(i - lo_)];
  }
  std::int64_t lo() const { return lo_; }
  std::int64_t hi() const { return hi_; }
  std::int64_t size() const { return hi_ - lo_ + 1; }
  bool empty() const { return data_.empty(); }
  bool allocated() const { return !data_.empty(); }
  T* data() { return data_.data(); }
  const T* data() const { return data_.data(); }
  std::span<T> span() { return data_; }
  std::span<const T> span() const { return data_; }
  auto begin() { return data_.begin(); }
  auto end() { return data_.end(); }
  auto begin() const { return data_.begin(); }
  auto end() const { return data_.end(); }

 private:
  std::int64_t lo_ = 1, hi_ = 0;
  std::vector<T> data_;
};

// `Alloc` lets a large matrix take its storage from a special allocator (for example one that asks
// for huge pages); the default is the ordinary one.
template <class T, class Alloc = std::allocator<T>>
class Array2 {
 public:
  Array2() = default;
  Array2(std::int64_t lo1, std::int64_t hi1, std::int64_t lo2, std::int64_t hi2, const T& fill = T{}) {
    assign(lo1, hi1, lo2, hi2, fill);
  }
  void assign(std::int64_t lo1, std::int64_t hi1, std::int64_t lo2, std::int64_t hi2, const T& fill = T{}) {
    data_.assign(bounds(lo1, hi1, lo2, hi2), fill);
  }
  // As assign, for an array whose every element is written next: the elements are made without a
  // value, which an allocator that default-initialises leaves unset, so that a large array is not
  // written twice. The old elements are released first.
  void assign_for_overwrite(std::int64_t lo1, std::int64_t hi1, std::int64_t lo2, std::int64_t hi2) {
    std::vector<T, Alloc>().swap(data_);
    data_ = std::vector<T, Alloc>(bounds(lo1, hi1, lo2, hi2));
  }
  // As assign_for_overwrite, in the storage of `from` (left empty) when it holds enough: a large
  // array that follows another one no longer needed takes over memory already in use, where memory
  // the system hands out afresh costs a page fault and a page's zeroing on its first touch.
  void assign_for_overwrite_from(Array2&& from, std::int64_t lo1, std::int64_t hi1, std::int64_t lo2, std::int64_t hi2) {
    std::vector<T, Alloc> storage = std::move(from.data_);
    from.clear();
    std::vector<T, Alloc>().swap(data_);
    const std::size_t n = bounds(lo1, hi1, lo2, hi2);
    if (storage.capacity() < n) std::vector<T, Alloc>().swap(storage);
    data_ = std::move(storage);
    data_.resize(n);
  }
  void clear() {
    data_.clear();
    lo1_ = lo2_ = 1;
    hi1_ = hi2_ = 0;
    n1_ = 0;
  }
  T& operator()(std::int64_t i, std::int64_t j) {
    assert(i >= lo1_ && i <= hi1_ && j >= lo2_ && j <= hi2_);
    return data_[static_cast<std::size_t>((i - lo1_) + (j - lo2_) * n1_)];
  }
  const T& operator()(std::int64_t i, std::int64_t j) const {
    assert(i >= lo1_ && i <= hi1_ && j >= lo2_ && j <= hi2_);
    return data_[static_cast<std::size_t>((i - lo1_) + (j - lo2_) * n1_)];
  }
  // Column j as a contiguous span (all i).
  std::span<T> column(std::int64_t j) {
    assert(j >= lo2_ && j <= hi2_);
    return std::span<T>(data_.data() + (j - lo2_) * n1_, static_cast<std::size_t>(n1_));
  }
  std::span<const T> column(std::int64_t j) const {
    assert(j >= lo2_ && j <= hi2_);
    return std::span<const T>(data_.data() + (j - lo2_) * n1_, static_cast<std::size_t>(n1_));
  }
  std::int64_t lo1() const { return lo1_; }
  std::int64_t hi1() const { return hi1_; }
  std::int64_t lo2() const { return lo2_; }
  std::int64_t hi2() const { return hi2_; }
  bool allocated() const { return !data_.empty(); }
  T* data() { return data_.data(); }
  const T* data() const { return data_.data(); }
  std::size_t size() const { return data_.size(); }

 private:
  // Sets the bounds; returns the number of elements.
  std::size_t bounds(std::int64_t lo1, std::int64_t hi1, std::int64_t lo2, std::int64_t hi2) {
    lo1_ = lo1;
    hi1_ = hi1 < lo1 - 1 ? lo1 - 1 : hi1;
    lo2_ = lo2;
    hi2_ = hi2 < lo2 - 1 ? lo2 - 1 : hi2;
    n1_ = hi1_ - lo1_ + 1;
    return static_cast<std::size_t>(n1_ * (hi2_ - lo2_ + 1));
  }
  std::int64_t lo1_ = 1, hi1_ = 0, lo2_ = 1, hi2_ = 0, n1_ = 0;
  std::vector<T, Alloc> data_;
};

template <class T>
class Array3 {
 public:
  Array3() = default;
  Array3(std::int64_t lo1, std::int64_t hi1, std::int64_t lo2, std::int64_t hi2, std::int64_t lo3,
         std::int64_t hi3, const T& fill = T{}) {
    assign(lo1, hi1, lo2, hi2, lo3, hi3, fill);
  }
  void assign(std::int64_t lo1, std::int64_t hi1, std::int64_t lo2, std::int64_t hi2, std::int64_t lo3,
              std::int64_t hi3, const T& fill = T{}) {
    data_.assign(bounds(lo1, hi1, lo2, hi2, lo3, hi3), fill);
  }
  // As assign, for an array whose every element is written next: nothing is written. Storage that
  // holds the new shape is kept, its elements as they were; otherwise it is released and storage
  // of exactly the new size taken, as assign takes it (a vector grown by resizing would take up to
  // twice that, and copy the old elements over).
  void assign_for_overwrite(std::int64_t lo1, std::int64_t hi1, std::int64_t lo2, std::int64_t hi2, std::int64_t lo3,
                            std::int64_t hi3) {
    const std::size_t n = bounds(lo1, hi1, lo2, hi2, lo3, hi3);
    if (n > data_.capacity()) {
      std::vector<T, DefaultInitAllocator<T>>().swap(data_);
      data_.reserve(n);
    }
    data_.resize(n);
  }
  void clear() {
    data_.clear();
    lo1_ = lo2_ = lo3_ = 1;
    hi1_ = hi2_ = hi3_ = 0;
    n1_ = n12_ = 0;
  }
  T& operator()(std::int64_t i, std::int64_t j, std::int64_t k) {
    assert(i >= lo1_ && i <= hi1_ && j >= lo2_ && j <= hi2_ && k >= lo3_ && k <= hi3_);
    return data_[static_cast<std::size_t>((i - lo1_) + (j - lo2_) * n1_ + (k - lo3_) * n12_)];
  }
  const T& operator()(std::int64_t i, std::int64_t j, std::int64_t k) const {
    assert(i >= lo1_ && i <= hi1_ && j >= lo2_ && j <= hi2_ && k >= lo3_ && k <= hi3_);
    return data_[static_cast<std::size_t>((i - lo1_) + (j - lo2_) * n1_ + (k - lo3_) * n12_)];
  }
  std::int64_t lo1() const { return lo1_; }
  std::int64_t hi1() const { return hi1_; }
  std::int64_t lo2() const { return lo2_; }
  std::int64_t hi2() const { return hi2_; }
  std::int64_t lo3() const { return lo3_; }
  std::int64_t hi3() const { return hi3_; }
  bool allocated() const { return !data_.empty(); }
  T* data() { return data_.data(); }
  const T* data() const { return data_.data(); }
  std::size_t size() const { return data_.size(); }
  // Acquires storage for n elements without writing it (data() then points at it), so that the
  // kernel can be advised on a large array before assign() first touches its pages. An empty
  // array keeps that storage through assign() up to n elements.
  void reserve(std::size_t n) { data_.reserve(n); }
  std::size_t capacity() const { return data_.capacity(); }

 private:
  // Sets the bounds; returns the number of elements.
  std::size_t bounds(std::int64_t lo1, std::int64_t hi1, std::int64_t lo2, std::int64_t hi2, std::int64_t lo3,
                     std::int64_t hi3) {
    lo1_ = lo1;
    hi1_ = hi1 < lo1 - 1 ? lo1 - 1 : hi1;
    lo2_ = lo2;
    hi2_ = hi2 < lo2 - 1 ? lo2 - 1 : hi2;
    lo3_ = lo3;
    hi3_ = hi3 < lo3 - 1 ? lo3 - 1 : hi3;
    n1_ = hi1_ - lo1_ + 1;
    n12_ = n1_ * (hi2_ - lo2_ + 1);
    return static_cast<std::size_t>(n12_ * (hi3_ - lo3_ + 1));
  }
  std::int64_t lo1_ = 1, hi1_ = 0, lo2_ = 1, hi2_ = 0, lo3_ = 1, hi3_ = 0, n1_ = 0, n12_ = 0;
  std::vector<T, DefaultInitAllocator<T>> data_;
};

}  // namespace vx
