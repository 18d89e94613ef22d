#include "readers/layout_registry.h"

#include <array>
#include <cstring>

#include "core/hex.h"
#include "readers/layout_sources.h"

namespace kavix {

// Each layout's description lives in its own file: a C++ reader's, or a shipped description in
// layouts/, which takes its place here by its file.
extern const Layout kAfsLayout, kFsLayout, kIsoLayout, kCvmLayout, kCddataLayout, kPart1PakLayout,
    kOnePackFileLayout, kTransDatLayout, kDvdImageLayout, kIwdLayout, kDataBinLayout, kBfLayout;

const std::vector<const Layout*>& Layouts() {
  static const std::vector<const Layout*> kLayouts = [] {
    const std::vector<const Layout*> order = {
        &kAfsLayout,                       // extension AFS
        ShippedLayout("big.toml"),         // extension BIG
        &kFsLayout,                        // extension FS
        ShippedLayout("fac.toml"),         // extension FAC
        &kIsoLayout,                       // extension ISO
        &kCvmLayout,                       // extension CVM
        ShippedLayout("data_pak.toml"),    // DATA.PAK
        ShippedLayout("museum_bin.toml"),  // museum.bin, PACKFILE.DAT
        &kCddataLayout,                    // CDDATA.PCK
        &kPart1PakLayout,                  // PART1.PAK
        ShippedLayout("data_wad.toml"),    // Data.wad
        &kOnePackFileLayout,               // 1PACKFILE.DAT
        &kTransDatLayout,                  // TRANS.DAT
        &kDvdImageLayout,                  // DVDIMAGE.DAT
        ShippedLayout("yaf.toml"),         // extension YAF
        ShippedLayout("image_dat.toml"),   // IMAGE.DAT and its magic
        &kIwdLayout,                       // extension IWD and "PK"
        &kDataBinLayout,                   // extension BIN and its magic
        &kBfLayout,                        // extension BF and "BIG\0"
    };
    std::vector<const Layout*> out;
    for (const Layout* layout : order)
      if (layout) out.push_back(layout);
    return out;
  }();
  return kLayouts;
}

namespace {
bool MagicAt(BinaryReader& archive, std::uint64_t at, std::string_view magic) {
  std::array<char, 16> head{};
  return magic.size() <= head.size() && archive.Read(at, head.data(), magic.size()) &&
         std::memcmp(head.data(), magic.data(), magic.size()) == 0;
}

bool MagicMatches(BinaryReader& archive, const DetectionRule& rule) {
  if (!rule.magic.empty() && !MagicAt(archive, rule.magicAt, rule.magic)) return false;
  if (rule.magicAny.empty()) return true;
  for (const std::string& magic : rule.magicAny)
    if (MagicAt(archive, rule.magicAt, magic)) return true;
  return false;
}
}  // namespace

Detection DetectLayout(std::string_view bareName, std::string_view extension,
                       BinaryReader& archive) {
  const auto passes = [&](const DetectionRule& rule) {
    bool named = false;
    for (const std::string& text : rule.texts)
      named = named || EqualsNoCase(rule.byExtension ? extension : bareName, text);
    return named && MagicMatches(archive, rule);
  };
  // The user's descriptions come first, for the names they claim; the shipped ones after every
  // built-in layout, whose detection order stays as it was.
  for (const KnownLayout& known : UserLayouts())
    if (passes(known.layout->detection)) return {known.layout, known.layout->detection.mark};
  for (const Layout* layout : Layouts())
    if (passes(layout->detection)) return {layout, layout->detection.mark};
  for (const KnownLayout& known : ShippedAfterBuiltIns())
    if (passes(known.layout->detection)) return {known.layout, known.layout->detection.mark};
  return {};
}

}  // namespace kavix
