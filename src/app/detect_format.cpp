#include "app/detect_format.h"

#include <array>
#include <cstring>
#include <filesystem>
#include <initializer_list>

#include "app/explorer_dlg.h"
#include "core/hex.h"

namespace kavix {

namespace {

struct DetectionRow {
  bool byExtension;  // otherwise by whole bare file name
  std::initializer_list<const char*> texts;
  std::string_view magic;  // bytes at offset 0; empty for none
  Layout layout;
  DetectionMark mark;
};

using std::string_view_literals::operator""sv;

// Tested in this order; the first row whose tests all pass wins.
const std::array<DetectionRow, 19> kDetectionTable = {{
    {true, {"AFS"}, {}, Layout::kAfs, DetectionMark::kNone},
    {true, {"BIG"}, {}, Layout::kBig, DetectionMark::kNone},
    {true, {"FS"}, {}, Layout::kFs, DetectionMark::kNone},
    {true, {"FAC"}, {}, Layout::kFac, DetectionMark::kNone},
    {true, {"ISO"}, {}, Layout::kIso, DetectionMark::kNone},
    {true, {"CVM"}, {}, Layout::kCvm, DetectionMark::kNone},
    {false, {"DATA.PAK", "NEW-DATA.PAK"}, {}, Layout::kDataPak, DetectionMark::kNone},
    {false,
     {"museum.bin", "NEW-museum.bin", "PACKFILE.DAT", "NEW-PACKFILE.DAT"},
     {},
     Layout::kMuseumBin,
     DetectionMark::kNone},
    {false, {"CDDATA.PCK", "NEW-CDDATA.PCK"}, {}, Layout::kCddata, DetectionMark::kNone},
    {false, {"PART1.PAK", "NEW-PART1.PAK"}, {}, Layout::kPart1Pak, DetectionMark::kNone},
    {false, {"Data.wad", "NEW-Data.wad"}, {}, Layout::kDataWad, DetectionMark::kNone},
    {false, {"1PACKFILE.DAT"}, {}, Layout::kOnePackfile, DetectionMark::kNone},
    {false, {"TRANS.DAT"}, {}, Layout::kTransDat, DetectionMark::kNone},
    {false, {"DVDIMAGE.DAT"}, {}, Layout::kDvdImage, DetectionMark::kNone},
    {true, {"YAF"}, {}, Layout::kYaf, DetectionMark::kNone},
    {false, {"IMAGE.DAT"}, "\x01\x00\x02\x00"sv, Layout::kImageDat, DetectionMark::kNone},
    {true, {"IWD"}, "PK"sv, Layout::kIwd, DetectionMark::kNone},
    {true, {"BIN"}, "\x00\x00\x00\x00\x4A\x02"sv, Layout::kDataBin, DetectionMark::kDataBin},
    {true, {"BF"}, "BIG\x00"sv, Layout::kBf, DetectionMark::kBf},
}};

bool MagicMatches(BinaryReader& archive, std::string_view magic) {
  if (magic.empty()) return true;
  std::array<char, 8> head{};
  return archive.Read(0, head.data(), magic.size()) &&
         std::memcmp(head.data(), magic.data(), magic.size()) == 0;
}

}  // namespace

Detection DetectLayout(std::string_view bareName, std::string_view extension,
                       BinaryReader& archive) {
  for (const auto& row : kDetectionTable) {
    bool named = false;
    for (const char* text : row.texts)
      named = named || EqualsNoCase(row.byExtension ? extension : bareName, text);
    if (named && MagicMatches(archive, row.magic)) return {row.layout, row.mark};
  }
  return {};
}

void CExplorerDlg::DetectFormat() {
  std::error_code ec;
  const auto size = std::filesystem::file_size(session_.PathOf(session_.bareName), ec);
  SetPaneText(3, std::to_string(ec ? 0 : size) + " Bytes");
  SetProgressPosition(0);
  archiveCommandsEnabled_ = true;
  UpdateCommandStates();

  bool opened = false;
  Detection found;
  if (!session_.bareName.empty()) {
    BinaryReader archive;
    opened = archive.Open(session_.PathOf(session_.bareName));
    if (opened) found = DetectLayout(session_.bareName, session_.extension, archive);
  }
  if (found.mark == DetectionMark::kDataBin) session_.dataBinMark = true;
  if (found.mark == DetectionMark::kBf) session_.bfMark = true;

  void (CExplorerDlg::*reader)() = nullptr;
  switch (found.layout) {
    case Layout::kAfs:
      reader = &CExplorerDlg::AfsReader;
      break;
    case Layout::kIso:
      reader = &CExplorerDlg::IsoReader;
      break;
    case Layout::kCvm:
      reader = &CExplorerDlg::CvmReader;
      break;
    default:
      break;  // the layout's reader is not built yet
  }
  if (reader) {
    session_.layout = found.layout;
    (this->*reader)();
    return;
  }
  session_.layout = Layout::kNone;
  if (session_.bareName.empty()) {
    OnCloseArchive();
  } else if (!opened) {
    ShowMessage("Error Opening " + session_.bareName);
  } else {
    ShowMessage("File type not supported");
  }
}

}  // namespace kavix
