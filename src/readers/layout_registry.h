// The layouts in detection order, and detection itself: the first layout whose rule passes
// takes the file.
#pragma once

#include <string_view>
#include <vector>

#include "core/binary_reader.h"
#include "readers/layout.h"

namespace kavix {

// Every layout, in the order detection tests them.
const std::vector<const Layout*>& Layouts();

struct Detection {
  const Layout* layout = nullptr;
  DetectionMark mark = DetectionMark::kNone;
};

// The first layout whose rule passes; no layout when none does. Names and extensions compare
// without regard to case, magic bytes exactly, and magic is read only once the name matched.
Detection DetectLayout(std::string_view bareName, std::string_view extension,
                       BinaryReader& archive);

}  // namespace kavix
