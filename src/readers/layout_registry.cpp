#include "readers/layout_registry.h"

#include <array>
#include <cstring>

#include "core/hex.h"

namespace kavix {

// Each layout's description lives in its own file.
extern const Layout kAfsLayout, kBigLayout, kFsLayout, kFacLayout, kIsoLayout, kCvmLayout,
    kDataPakLayout, kMuseumBinLayout, kCddataLayout, kPart1PakLayout, kDataWadLayout,
    kOnePackFileLayout, kTransDatLayout, kDvdImageLayout, kYafLayout, kImageDatLayout, kIwdLayout,
    kDataBinLayout, kBfLayout;

const std::vector<const Layout*>& Layouts() {
  static const std::vector<const Layout*> kLayouts = {
      &kAfsLayout,          // extension AFS
      &kBigLayout,          // extension BIG
      &kFsLayout,           // extension FS
      &kFacLayout,          // extension FAC
      &kIsoLayout,          // extension ISO
      &kCvmLayout,          // extension CVM
      &kDataPakLayout,      // DATA.PAK
      &kMuseumBinLayout,    // museum.bin, PACKFILE.DAT
      &kCddataLayout,       // CDDATA.PCK
      &kPart1PakLayout,     // PART1.PAK
      &kDataWadLayout,      // Data.wad
      &kOnePackFileLayout,  // 1PACKFILE.DAT
      &kTransDatLayout,     // TRANS.DAT
      &kDvdImageLayout,     // DVDIMAGE.DAT
      &kYafLayout,          // extension YAF
      &kImageDatLayout,     // IMAGE.DAT and its magic
      &kIwdLayout,          // extension IWD and "PK"
      &kDataBinLayout,      // extension BIN and its magic
      &kBfLayout,           // extension BF and "BIG\0"
  };
  return kLayouts;
}

namespace {
bool MagicMatches(BinaryReader& archive, std::string_view magic) {
  if (magic.empty()) return true;
  std::array<char, 16> head{};
  return magic.size() <= head.size() && archive.Read(0, head.data(), magic.size()) &&
         std::memcmp(head.data(), magic.data(), magic.size()) == 0;
}
}  // namespace

Detection DetectLayout(std::string_view bareName, std::string_view extension,
                       BinaryReader& archive) {
  for (const Layout* layout : Layouts()) {
    const DetectionRule& rule = layout->detection;
    bool named = false;
    for (const char* text : rule.texts)
      named = named || EqualsNoCase(rule.byExtension ? extension : bareName, text);
    if (named && MagicMatches(archive, rule.magic)) return {layout, rule.mark};
  }
  return {};
}

}  // namespace kavix
