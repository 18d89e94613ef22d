// Reads a container by index as a sequence of values, each made when it is asked for: an
// operation walks millions of compactly stored rows holding one value at a time.
#pragma once

#include <cstddef>
#include <iterator>

namespace kavix {

template <typename Container, typename Value>
class IndexIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = Value;
  using difference_type = std::ptrdiff_t;
  using pointer = void;
  using reference = Value;
  IndexIterator(const Container* all, std::size_t i) : all_(all), i_(i) {}
  Value operator*() const { return (*all_)[i_]; }
  IndexIterator& operator++() {
    ++i_;
    return *this;
  }
  IndexIterator operator++(int) { return {all_, i_++}; }
  bool operator==(const IndexIterator& other) const { return i_ == other.i_; }

 private:
  const Container* all_;
  std::size_t i_;
};

}  // namespace kavix
