// data.bin. Its reader is not built yet: detection takes the file and reports it unsupported.
#include "readers/layout.h"

namespace kavix {

using std::string_view_literals::operator""sv;

extern const Layout kDataBinLayout;
const Layout kDataBinLayout = {
    .name = "data.bin",
    .detection = {true, {"BIN"}, "\x00\x00\x00\x00\x4A\x02"sv, DetectionMark::kDataBin},
};

}  // namespace kavix
