// What the explorer remembers about the open archive. Every output is named after the archive
// and placed in its folder; the process's current directory is never changed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace kavix {

// The layout whose reader listed the archive; it decides the record that rebuild and relink
// write at a row's Pos.
enum class Layout {
  kNone,
  kAfs,
  kBig,
  kFs,
  kFac,
  kIso,
  kCvm,
  kDataPak,
  kMuseumBin,
  kCddata,
  kPart1Pak,
  kDataWad,
  kOnePackfile,
  kTransDat,
  kDvdImage,
  kYaf,
  kImageDat,
  kIwd,
  kDataBin,
  kBf,
};

struct ArchiveSession {
  std::filesystem::path folder;  // the archive's folder; every name resolves against it
  std::string bareName;
  std::string fullPath;
  std::string extension;
  std::string tableFileName;
  std::uint32_t entryCount = 0;
  bool dataBinMark = false;
  bool bfMark = false;
  std::uint32_t rebuiltDataEnd = 0;
  Layout layout = Layout::kNone;

  std::filesystem::path PathOf(const std::string& name) const { return folder / name; }
  std::string ExtractionFolderName() const { return "@" + bareName; }
  std::string RebuiltName() const { return "NEW-" + bareName; }
  std::string ReindexLogName() const { return "Reindex-" + bareName + ".txt"; }
};

}  // namespace kavix
