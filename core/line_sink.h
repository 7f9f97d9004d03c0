// Where a walk's signature lines go, one at a time in walk order: kept in
// a vector for the commands that need them all, or handed on at once by
// one that writes them out, so a large tree's lines are never all held.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "core/signature_line.h"

namespace varniskii {

class LineSink {
 public:
  virtual ~LineSink() = default;
  virtual void add(SignatureLine line) = 0;
  // About how many lines may come, before the first: a sink that keeps
  // them can make room at once.
  virtual void expect(std::size_t lines) { (void)lines; }
};

// Keeps every line, appended to lines.
class LineVector final : public LineSink {
 public:
  explicit LineVector(std::vector<SignatureLine>& lines) : lines_(lines) {}
  void add(SignatureLine line) override { lines_.push_back(std::move(line)); }
  void expect(std::size_t lines) override {
    lines_.reserve(lines_.size() + lines);
  }

 private:
  std::vector<SignatureLine>& lines_;
};

}  // namespace varniskii
