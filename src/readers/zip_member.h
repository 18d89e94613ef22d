// A ZIP member as a file: its contents read out of its local record (stored or deflated, the
// CRC checked), and a file's bytes written back as a fresh local record in the member's method.
#pragma once

#include "readers/layout.h"

namespace kavix {

extern const MemberContents kZipMemberContents;

}  // namespace kavix
