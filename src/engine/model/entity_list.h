// A block's entities in drawing order. The list grows in chunks that never
// move once allocated, so a large drawing never holds two copies of its
// entities, as a vector does each time it reallocates (a 50 MB drawing has
// nearly a million entities of a few hundred bytes each). Chunks start
// small, for the many blocks of a few entities, and double up to a limit.
#pragma once

#include <bit>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <utility>
#include <vector>

namespace velloran::engine {

template <class T>
class ChunkedList {
  static constexpr std::size_t kFirst = 8;     // the first chunk's size
  static constexpr std::size_t kDoublings = 9;  // chunks 0..9: 8, 16, ..., 4096
  static constexpr std::size_t kLast = kFirst << kDoublings;
  static constexpr std::size_t kGeometric = kFirst * ((std::size_t{1} << (kDoublings + 1)) - 1);

  using Chunks = std::vector<std::vector<T>>;

 public:
  template <class ListT, class V>
  class Iter {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = V*;
    using reference = V&;

    Iter() = default;
    Iter(ListT* chunks, std::size_t chunk, std::size_t at) : chunks_(chunks), chunk_(chunk), at_(at) {}
    // An iterator converts to its const counterpart.
    template <class L2, class V2>
    Iter(const Iter<L2, V2>& o) : chunks_(o.chunks_), chunk_(o.chunk_), at_(o.at_) {}

    reference operator*() const { return (*chunks_)[chunk_][at_]; }
    pointer operator->() const { return &(*chunks_)[chunk_][at_]; }
    Iter& operator++() {
      if (++at_ == (*chunks_)[chunk_].size()) {
        ++chunk_;
        at_ = 0;
      }
      return *this;
    }
    Iter operator++(int) {
      Iter old = *this;
      ++*this;
      return old;
    }
    friend bool operator==(const Iter& a, const Iter& b) { return a.chunk_ == b.chunk_ && a.at_ == b.at_; }

   private:
    template <class, class>
    friend class Iter;
    ListT* chunks_ = nullptr;
    std::size_t chunk_ = 0, at_ = 0;
  };
  using iterator = Iter<Chunks, T>;
  using const_iterator = Iter<const Chunks, const T>;
  using value_type = T;
  using size_type = std::size_t;
  using reference = T&;
  using const_reference = const T&;

  ChunkedList() = default;
  ChunkedList(std::initializer_list<T> items) { assign(items.begin(), items.end()); }
  ChunkedList(const std::vector<T>& items) { assign(items.begin(), items.end()); }
  ChunkedList(std::vector<T>&& items) {
    for (T& e : items) push_back(std::move(e));
  }
  ChunkedList& operator=(std::initializer_list<T> items) {
    clear();
    assign(items.begin(), items.end());
    return *this;
  }
  ChunkedList& operator=(const std::vector<T>& items) {
    clear();
    assign(items.begin(), items.end());
    return *this;
  }
  ChunkedList& operator=(std::vector<T>&& items) {
    clear();
    for (T& e : items) push_back(std::move(e));
    return *this;
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear() {
    chunks_.clear();
    size_ = 0;
  }

  T& push_back(T&& e) {
    room();
    ++size_;
    return chunks_.back().emplace_back(std::move(e));
  }
  T& push_back(const T& e) {
    room();
    ++size_;
    return chunks_.back().emplace_back(e);
  }
  template <class... A>
  T& emplace_back(A&&... a) {
    room();
    ++size_;
    return chunks_.back().emplace_back(std::forward<A>(a)...);
  }
  void pop_back() {
    chunks_.back().pop_back();
    --size_;
    if (chunks_.back().empty()) chunks_.pop_back();
  }

  T& back() { return chunks_.back().back(); }
  const T& back() const { return chunks_.back().back(); }
  T& front() { return chunks_.front().front(); }
  const T& front() const { return chunks_.front().front(); }
  T& operator[](std::size_t i) {
    auto [c, at] = locate(i);
    return chunks_[c][at];
  }
  const T& operator[](std::size_t i) const {
    auto [c, at] = locate(i);
    return chunks_[c][at];
  }

  T& at(std::size_t i) {
    if (i >= size_) throw std::out_of_range("ChunkedList::at");
    return (*this)[i];
  }
  const T& at(std::size_t i) const {
    if (i >= size_) throw std::out_of_range("ChunkedList::at");
    return (*this)[i];
  }

  iterator begin() { return {&chunks_, 0, 0}; }
  iterator end() { return {&chunks_, chunks_.size(), 0}; }
  const_iterator begin() const { return {&chunks_, 0, 0}; }
  const_iterator end() const { return {&chunks_, chunks_.size(), 0}; }

 private:
  static std::size_t capacity_of(std::size_t chunk) {
    return chunk <= kDoublings ? kFirst << chunk : kLast;
  }
  static std::pair<std::size_t, std::size_t> locate(std::size_t i) {
    if (i < kGeometric) {
      const std::size_t k = static_cast<std::size_t>(std::bit_width(i / kFirst + 1)) - 1;
      return {k, i - kFirst * ((std::size_t{1} << k) - 1)};
    }
    const std::size_t rest = i - kGeometric;
    return {kDoublings + 1 + rest / kLast, rest % kLast};
  }
  void room() {
    // Full by the chunk's own size (a copied list's chunks have no spare
    // capacity), so that `locate` finds every entity.
    if (chunks_.empty() || chunks_.back().size() == capacity_of(chunks_.size() - 1)) {
      chunks_.emplace_back().reserve(capacity_of(chunks_.size()));
    }
  }
  template <class It>
  void assign(It first, It last) {
    for (; first != last; ++first) push_back(*first);
  }

  Chunks chunks_;
  std::size_t size_ = 0;
};

}  // namespace velloran::engine
