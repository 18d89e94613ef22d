// Writes the fuzzer's seed corpus: one small archive per layout, each behind the byte that makes
// the fuzzer name it for that layout (and, for layouts with a table file, the table's length);
// and, for inputs that carry their own description, each shipped description and the
// documentation's example, each with a small archive of its layout.
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "readers/layout_registry.h"
#include "readers/layout_sources.h"
#include "support/fixtures.h"
#include "support/iso_fixtures.h"

namespace fs = std::filesystem;
using kavix::test::Bytes;

namespace {

// The same order as the fuzzer's candidates: every name or extension of every rule.
struct Named {
  std::string name;
  const kavix::Layout* layout;
};
std::vector<Named> Candidates() {
  std::vector<Named> out;
  for (const kavix::Layout* layout : kavix::Layouts())
    for (const std::string& text : layout->detection.texts)
      out.push_back({layout->detection.byExtension ? std::string("FUZZ.") + text : text, layout});
  return out;
}

Bytes Seed(std::size_t index, const kavix::Layout& layout, const Bytes& archive,
           const Bytes& table = {}) {
  Bytes seed = {static_cast<unsigned char>(index)};
  if (layout.KeepsTableApart()) {
    const auto n = static_cast<std::uint32_t>(table.size());
    for (int i = 0; i < 4; ++i) seed.push_back(static_cast<unsigned char>(n >> (8 * i)));
    seed.insert(seed.end(), table.begin(), table.end());
  }
  seed.insert(seed.end(), archive.begin(), archive.end());
  return seed;
}

// A description and its archive behind the selector byte: the text's 16-bit length, the text.
Bytes DescribedSeed(std::size_t index, std::string_view text, const Bytes& archive) {
  Bytes seed = {static_cast<unsigned char>(index), static_cast<unsigned char>(text.size()),
                static_cast<unsigned char>(text.size() >> 8)};
  seed.insert(seed.end(), text.begin(), text.end());
  seed.insert(seed.end(), archive.begin(), archive.end());
  return seed;
}

using kavix::test::Pattern;

// Doom's WAD: a count and the directory's offset, the lumps, then 16-byte records (start, size,
// an 8-byte name).
Bytes MakeWad() {
  kavix::test::ByteWriter w;
  w.Text(0, "PWAD").U32LE(4, 2).U32LE(8, 12 + 40 + 3);
  w.Raw(12, Pattern(40, 1)).Raw(52, Pattern(3, 2));
  w.U32LE(55, 12).U32LE(59, 40).Text(63, "PLAYPAL\0");
  w.U32LE(71, 52).U32LE(75, 3).Text(79, "E1M1\0\0\0\0");
  return w.data();
}

// Quake's PAK: "PACK", the directory's offset and length, the data, 64-byte records (56-byte
// path, start, size).
Bytes MakePak() {
  kavix::test::ByteWriter w(12 + 30 + 128);
  w.Text(0, "PACK").U32LE(4, 42).U32LE(8, 128).Raw(12, Pattern(30, 3));
  w.Text(42, "maps/e1m1.bsp").U32LE(42 + 56, 12).U32LE(42 + 60, 30);
  w.Text(106, "empty").U32LE(106 + 56, 42).U32LE(106 + 60, 0);
  return w.data();
}

// The Build engine's GRP: "KenSilverman", a count, 16-byte records (12-byte name, size), the
// data of each entry after the one before.
Bytes MakeGrp() {
  kavix::test::ByteWriter w(16 + 32);
  w.Text(0, "KenSilverman").U32LE(12, 2);
  w.Text(16, "TILES000.ART").U32LE(28, 20).Text(32, "GAME.CON").U32LE(44, 5);
  w.Raw(48, Pattern(20, 4)).Raw(68, Pattern(5, 5));
  return w.data();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kavix_fuzz_seeds FOLDER\n");
    return 2;
  }
  const fs::path out = argv[1];
  fs::create_directories(out);
  const Bytes afs = kavix::test::MakeAfs({{"a.adx", kavix::test::Pattern(3000, 1)},
                                          {"se/b.adx", kavix::test::Pattern(10, 2)},
                                          {"empty", {}}});
  if (!kavix::test::MakeIsoImage(
          out / "seed.iso",
          {{"A.BIN", kavix::test::Pattern(100, 3)}, {"D/B.BIN", kavix::test::Pattern(3000, 4)}},
          "-J -R")) {
    std::fprintf(stderr, "genisoimage failed\n");
    return 1;
  }
  const Bytes iso = kavix::test::ReadFile(out / "seed.iso");
  fs::remove(out / "seed.iso");
  // A bootable image too, so the boot record and its catalog are fuzzed.
  if (!kavix::test::MakeIsoImage(out / "seed-boot.iso",
                                 {{"BOOT.IMG", kavix::test::Pattern(2048, 5)},
                                  {"Long Name/File.txt", kavix::test::Pattern(10, 6)}},
                                 "-J -R -b BOOT.IMG -c BOOT.CAT -no-emul-boot")) {
    std::fprintf(stderr, "genisoimage failed\n");
    return 1;
  }
  const Bytes bootIso = kavix::test::ReadFile(out / "seed-boot.iso");
  fs::remove(out / "seed-boot.iso");
  // A UDF bridge image, so that a rebuild's UDF walk and rewrite are fuzzed too.
  if (!kavix::test::MakeIsoImage(out / "seed-udf.iso",
                                 {{"A.BIN", kavix::test::Pattern(100, 5)},
                                  {"D/B.BIN", kavix::test::Pattern(3000, 6)},
                                  {"D/E.TXT", {}}},
                                 "-udf -no-pad")) {
    std::fprintf(stderr, "genisoimage failed\n");
    return 1;
  }
  const Bytes udf = kavix::test::ReadFile(out / "seed-udf.iso");
  fs::remove(out / "seed-udf.iso");
  // Ordinary ZIPs for IWD, made by the zip tool: extra fields and a folder member, a comment,
  // zip64 records.
  const fs::path zipFolder = out / "zip-source";
  fs::create_directories(zipFolder / "d");
  kavix::test::WriteFile(zipFolder / "d" / "a.txt", kavix::test::Pattern(300, 5));
  kavix::test::WriteFile(zipFolder / "b.txt", std::string(500, 'b'));
  std::vector<Bytes> zips;
  for (const char* command : {"zip -q -r ../seed.zip d b.txt",
                              "zip -q -X ../seed.zip b.txt && echo comment | zip -q -z ../seed.zip",
                              "zip -q -X -fz ../seed.zip d/a.txt b.txt"}) {
    if (kavix::test::RunCommand("cd " + kavix::test::Quote(zipFolder.string()) + " && " +
                                command) != 0) {
      std::fprintf(stderr, "zip failed\n");
      return 1;
    }
    zips.push_back(kavix::test::ReadFile(out / "seed.zip"));
    fs::remove(out / "seed.zip");
  }
  fs::remove_all(zipFolder);
  const auto candidates = Candidates();
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const auto& c = candidates[i];
    const std::string layout = c.layout->name;
    Bytes archive;
    if (layout == "AFS") {
      archive = afs;
    } else if (layout == "ISO") {
      archive = iso;
      kavix::test::WriteFile(out / ("seed-" + std::to_string(i) + "-boot"),
                             Seed(i, *c.layout, bootIso));
      kavix::test::WriteFile(out / ("seed-udf-" + std::to_string(i)),
                             Seed(i, *c.layout, udf, Bytes(64, 0)));
    } else if (layout == "CVM") {
      archive = kavix::test::MakeCvm(iso);
    } else {
      // A plain start: the rule's magic, then words the fuzzer can grow into a table.
      kavix::test::ByteWriter w(4096);
      w.Text(0, c.layout->detection.magic);
      for (std::size_t at = 8; at < 64; at += 8) w.U32LE(at, static_cast<std::uint32_t>(at * 64));
      archive = w.data();
    }
    kavix::test::WriteFile(out / ("seed-" + std::to_string(i)),
                           Seed(i, *c.layout, archive, Bytes(64, 0)));
    if (layout == "IWD")
      for (std::size_t k = 0; k < zips.size(); ++k)
        kavix::test::WriteFile(out / ("seed-" + std::to_string(i) + "-zip" + std::to_string(k)),
                               Seed(i, *c.layout, zips[k]));
  }
  // The inputs with a description come last among the candidates.
  const std::size_t described = candidates.size();
  for (std::size_t i = 0; i < kavix::kShippedLayoutCount; ++i) {
    const std::string_view file = kavix::kShippedLayoutTexts[i].file;
    const Bytes archive = file == "wad.toml"   ? MakeWad()
                          : file == "pak.toml" ? MakePak()
                          : file == "grp.toml" ? MakeGrp()
                                               : Bytes(64, 0);
    kavix::test::WriteFile(out / ("seed-described-" + std::string(file)),
                           DescribedSeed(described, kavix::kShippedLayoutTexts[i].text, archive));
  }
  kavix::test::WriteFile(out / "seed-described-example",
                         DescribedSeed(described, kavix::test::ReadText(KAVIX_EXAMPLE_LAYOUT),
                                       kavix::test::MakeExampleDat({Pattern(600, 6), {}})));
  return 0;
}
