// BF archives. Its reader is not built yet: detection takes the file and reports it unsupported.
#include "readers/layout.h"

namespace kavix {

using std::string_view_literals::operator""sv;

extern const Layout kBfLayout;
const Layout kBfLayout = {
    .name = "BF",
    .detection = {true, {"BF"}, "BIG\x00"sv, DetectionMark::kBf},
};

}  // namespace kavix
