// A layout made from a description: its reader lists through ReaderRun like any built-in one, and
// its record writer answers every rebuild and relink call from the description.
#pragma once

#include <memory>
#include <string>

#include "readers/layout.h"
#include "readers/layout_description.h"

namespace kavix {

class DescribedLayout {
 public:
  explicit DescribedLayout(LayoutDescription description);
  DescribedLayout(const DescribedLayout&) = delete;
  DescribedLayout& operator=(const DescribedLayout&) = delete;

  const Layout& Get() const { return layout_; }
  const LayoutDescription& Description() const { return *description_; }

 private:
  std::shared_ptr<const LayoutDescription> description_;
  std::string keepPositionsRefusal_, relinkRefusal_;
  RecordWriter writer_;
  Layout layout_;
};

}  // namespace kavix
