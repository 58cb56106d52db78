// Gene-drive marks: for every individual of a run, QTN and haplotype, whether that haplotype
// carries a drive allele at that QTN.
//
// A run with drive may hold hundreds of thousands of individuals and thousands of QTN, while marks
// can only stand at the QTN that were edited with a drive (or that an earlier run's report names):
// at most the edits of the window, usually far fewer than the QTN. So a QTN gets a column when its
// first mark is set, and a mark is one bit: the marks of one individual are a row of 64-bit words,
// bit 2c+(h-1) for column c and haplotype h (1 from the sire, 2 from the dam). The rows are as wide
// as the columns the table is told to expect; more columns than that widen every row once more.
#pragma once

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdint>
#include <vector>

#include "common/farray.hpp"

namespace vx::editing {

class DriveMarks {
 public:
  // Individuals 1..nindiv, QTN 1..nqtn, every mark clear; rows with room for `columns` QTN that
  // carry marks (every QTN when not given).
  void assign(std::int64_t nindiv, std::int64_t nqtn, std::int64_t columns = -1) {
    nindiv_ = std::max<std::int64_t>(nindiv, 0);
    nqtn_ = std::max<std::int64_t>(nqtn, 0);
    capacity_ = columns < 0 ? nqtn_ : std::min(columns, nqtn_);
    words_ = static_cast<std::size_t>((2 * capacity_ + 63) / 64);
    bits_.assign(static_cast<std::size_t>(nindiv_) * words_, 0);
    columnof_.assign(static_cast<std::size_t>(nqtn_) + 1, -1);
    qtnof_.clear();
    allocated_ = true;
    places_.clear();
  }
  void clear() {
    bits_ = {};
    columnof_ = {};
    qtnof_ = {};
    places_.clear();
    nindiv_ = nqtn_ = capacity_ = 0;
    words_ = 0;
    allocated_ = false;
  }
  bool allocated() const { return allocated_; }
  std::int64_t nindiv() const { return nindiv_; }
  std::int64_t nqtn() const { return nqtn_; }
  // QTN that have carried a mark, and the bytes the marks take.
  std::int64_t columns() const { return static_cast<std::int64_t>(qtnof_.size()); }
  std::size_t bytes() const { return bits_.capacity() * sizeof(std::uint64_t); }
  // Whether (individual, QTN) has a cell in the table.
  bool covers(std::int64_t i, std::int64_t q) const { return i >= 1 && i <= nindiv_ && q >= 1 && q <= nqtn_; }

  bool get(std::int64_t i, std::int64_t q, std::int64_t h) const {
    assert(covers(i, q) && (h == 1 || h == 2));
    const std::int32_t c = columnof_[static_cast<std::size_t>(q)];
    if (c < 0) return false;
    const Bit b = bit(i, c, h);
    return (bits_[b.word] >> b.shift) & 1U;
  }
  void set(std::int64_t i, std::int64_t q, std::int64_t h, bool on) {
    assert(covers(i, q) && (h == 1 || h == 2));
    std::int32_t c = columnof_[static_cast<std::size_t>(q)];
    if (c < 0) {
      if (!on) return;  // a QTN without a column carries no mark to clear
      c = new_column(q);
    }
    const Bit b = bit(i, c, h);
    const std::uint64_t mask = std::uint64_t{1} << b.shift;
    bits_[b.word] = on ? (bits_[b.word] | mask) : (bits_[b.word] & ~mask);
  }
  // Whether individual i carries a drive anywhere.
  bool any(std::int64_t i) const {
    assert(i >= 1 && i <= nindiv_);
    const auto* row = bits_.data() + static_cast<std::size_t>(i - 1) * words_;
    return std::any_of(row, row + words_, [](std::uint64_t w) { return w != 0; });
  }
  // Calls f(q, h) for every mark of individual i: at each QTN haplotype 1 before 2, the QTN in the
  // order in which they first carried a mark. Marks that f sets or clears meanwhile in the same row
  // may or may not be visited; f may set marks at QTN that have a column already.
  template <class F>
  void for_each(std::int64_t i, F&& f) const {
    assert(i >= 1 && i <= nindiv_);
    const auto* row = bits_.data() + static_cast<std::size_t>(i - 1) * words_;
    for (std::size_t w = 0; w < words_; ++w) {
      for (std::uint64_t b = row[w]; b != 0; b &= b - 1) {
        const std::size_t k = w * 64 + static_cast<std::size_t>(std::countr_zero(b));
        f(qtnof_[k / 2], static_cast<std::int64_t>(k % 2) + 1);
      }
    }
  }

  // Where each QTN lies (chromosome and site), from a ranking of them (rank j: site, chromosome and
  // global id); kept until the table is assigned again. QTN the ranking does not name lie nowhere.
  struct Place {
    std::int64_t chrom = 0, site = 0;
  };
  void place(const Array1<std::int64_t>& site, const Array1<std::int64_t>& chrom, const Array1<std::int64_t>& id) {
    places_.assign(static_cast<std::size_t>(nqtn_) + 1, Place{});
    for (std::int64_t j = id.lo(); j <= id.hi(); ++j)
      if (id(j) >= 1 && id(j) <= nqtn_) places_[static_cast<std::size_t>(id(j))] = {chrom(j), site(j)};
  }
  bool placed() const { return !places_.empty(); }
  const Place& where(std::int64_t q) const { return places_[static_cast<std::size_t>(q)]; }

  // Haplotype `to` of individual i takes the marks of haplotype `from` at every QTN.
  void copy_haplotype(std::int64_t i, std::int64_t from, std::int64_t to) {
    for (const std::int64_t q : qtnof_) set(i, q, to, get(i, q, from));
  }

 private:
  struct Bit {
    std::size_t word;
    unsigned shift;
  };
  Bit bit(std::int64_t i, std::int32_t c, std::int64_t h) const {
    const auto k = static_cast<std::size_t>(2 * c + (h - 1));
    return {static_cast<std::size_t>(i - 1) * words_ + k / 64, static_cast<unsigned>(k % 64)};
  }
  // The next column, for QTN q; rows too narrow for it are widened (to twice the columns, at most
  // every QTN), their marks kept.
  std::int32_t new_column(std::int64_t q) {
    const auto c = static_cast<std::int32_t>(qtnof_.size());
    if (c >= capacity_) {
      const std::int64_t wider = std::min(nqtn_, std::max<std::int64_t>(2 * capacity_, 32));
      const auto newwords = static_cast<std::size_t>((2 * wider + 63) / 64);
      if (newwords > words_) {
        std::vector<std::uint64_t> rows(static_cast<std::size_t>(nindiv_) * newwords, 0);
        for (std::size_t i = 0; i < static_cast<std::size_t>(nindiv_); ++i)
          std::copy_n(bits_.begin() + static_cast<std::ptrdiff_t>(i * words_), words_,
                      rows.begin() + static_cast<std::ptrdiff_t>(i * newwords));
        bits_ = std::move(rows);
        words_ = newwords;
      }
      capacity_ = wider;
    }
    columnof_[static_cast<std::size_t>(q)] = c;
    qtnof_.push_back(q);
    return c;
  }
  std::vector<std::uint64_t> bits_;
  std::vector<std::int32_t> columnof_;  // QTN -> column, -1 for none
  std::vector<std::int64_t> qtnof_;     // column -> QTN
  std::vector<Place> places_;
  std::int64_t nindiv_ = 0, nqtn_ = 0, capacity_ = 0;
  std::size_t words_ = 0;
  bool allocated_ = false;
};

}  // namespace vx::editing
