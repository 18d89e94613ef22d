// Format detection: which layout a file is, by its extension, its name and its first bytes.
#pragma once

#include <string_view>

#include "core/archive_session.h"
#include "core/binary_reader.h"

namespace kavix {

enum class DetectionMark { kNone, kDataBin, kBf };

struct Detection {
  Layout layout = Layout::kNone;
  DetectionMark mark = DetectionMark::kNone;
};

// The first row of the detection table whose tests all pass; Layout::kNone when none does.
// Names and extensions compare without regard to case, magic bytes exactly.
Detection DetectLayout(std::string_view bareName, std::string_view extension,
                       BinaryReader& archive);

}  // namespace kavix
