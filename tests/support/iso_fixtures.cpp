#include "support/iso_fixtures.h"

namespace kavix::test {

bool MakeIsoImage(const std::filesystem::path& image, const std::map<std::string, Bytes>& files,
                  const std::string& options) {
  const auto root = image.parent_path() / (image.filename().string() + ".root");
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  for (const auto& [name, data] : files) {
    std::filesystem::create_directories((root / name).parent_path());
    WriteFile(root / name, data);
  }
  const bool made = RunCommand("genisoimage -quiet " + options + " -o " + Quote(image.string()) +
                               " " + Quote(root.string())) == 0;
  std::filesystem::remove_all(root);
  return made;
}

Bytes MakeCvm(const Bytes& iso) {
  ByteWriter w;
  w.data() = iso;
  const auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(iso[at] | iso[at + 1] << 8 | iso[at + 2] << 16 |
                                      iso[at + 3] << 24);
  };
  const std::size_t pvd = 0x8000;
  const std::size_t tableAt = u32(pvd + 140) * 2048u;
  const std::size_t tableEnd = tableAt + u32(pvd + 132);
  for (std::size_t at = tableAt; at < tableEnd;) {
    const std::size_t length = iso[at];
    const std::uint32_t extent = u32(at + 2);
    w.U32LE(at + 2, extent + 3);
    const std::size_t dir = extent * 2048u;
    for (std::size_t rec = dir; rec < dir + u32(dir + 10);) {
      if (iso[rec] == 0) {
        rec = (rec / 2048 + 1) * 2048;
        continue;
      }
      w.U32LE(rec + 2, u32(rec + 2) + 3).U32BE(rec + 6, u32(rec + 2) + 3);
      rec += iso[rec];
    }
    at += 8 + length + (length & 1);
  }
  Bytes cvm(6144 + w.data().size(), 0);
  std::copy(w.data().begin(), w.data().end(), cvm.begin() + 6144);
  return cvm;
}

}  // namespace kavix::test
