// Layouts read from descriptions, end to end: the shipped WAD, PAK and GRP and the documentation's
// example round-trip (list, extract, edit, rebuild in both modes, relist, verify); a user's
// descriptions are found in their HOME and a broken one is reported but stops nothing else.
#include <gtest/gtest.h>

#include <sstream>

#include "kavix_run.h"
#include "support/fixtures.h"

namespace kavix {
namespace {

using test::Bytes;

struct Lump {
  std::string name;
  Bytes data;
};

// Quake's PAK: "PACK", the directory after the data, 64-byte records (56-byte path, start, size).
Bytes MakePak(const std::vector<Lump>& lumps) {
  test::ByteWriter w;
  std::size_t at = 12;
  std::vector<std::size_t> starts;
  for (const Lump& l : lumps) {
    w.Raw(at, l.data);
    starts.push_back(at);
    at += l.data.size();
  }
  w.Text(0, "PACK").U32LE(4, static_cast<std::uint32_t>(at));
  w.U32LE(8, static_cast<std::uint32_t>(64 * lumps.size()));
  for (std::size_t k = 0; k < lumps.size(); ++k) {
    const std::size_t pos = at + 64 * k;
    w.Raw(pos, Bytes(64, 0)).Text(pos, lumps[k].name);
    w.U32LE(pos + 56, static_cast<std::uint32_t>(starts[k]))
        .U32LE(pos + 60, static_cast<std::uint32_t>(lumps[k].data.size()));
  }
  return w.data();
}

// The Build engine's GRP: "KenSilverman", a count, 16-byte records (12-byte name, size), then the
// data of each entry after the one before it.
Bytes MakeGrp(const std::vector<Lump>& lumps) {
  test::ByteWriter w;
  w.Text(0, "KenSilverman").U32LE(12, static_cast<std::uint32_t>(lumps.size()));
  std::size_t at = 16 + 16 * lumps.size();
  for (std::size_t k = 0; k < lumps.size(); ++k) {
    w.Raw(16 + 16 * k, Bytes(16, 0)).Text(16 + 16 * k, lumps[k].name);
    w.U32LE(16 + 16 * k + 12, static_cast<std::uint32_t>(lumps[k].data.size()));
    w.Raw(at, lumps[k].data);
    at += lumps[k].data.size();
  }
  return w.data();
}

std::vector<std::vector<std::string>> Rows(const std::string& listing) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(listing);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> cells;
    std::istringstream cellsIn(line);
    for (std::string cell; std::getline(cellsIn, cell, '\t');) cells.push_back(cell);
    rows.push_back(cells);
  }
  return rows;
}

struct Edit {
  int row;           // 1-based
  std::string path;  // in the extraction folder
  Bytes data;
};

// Extracts `archive`, edits the files, rebuilds them (in place when asked), verifies, then lists
// and extracts NEW-<archive> and compares every entry with the file it should hold.
void RoundTrip(const test::TempDir& dir, const std::string& archive, const std::vector<Edit>& edits,
               bool keepPositions, const std::string& extra = {}) {
  SCOPED_TRACE(archive + (keepPositions ? " keeping positions" : ""));
  const auto listed = test::RunKavix(dir.path(), "list " + archive + extra);
  ASSERT_EQ(listed.status, 0) << listed.err;
  ASSERT_EQ(test::RunKavix(dir.path(), "extract --overwrite " + archive + extra).status, 0);
  const auto folder = dir / ("@" + archive);
  std::string rows;
  for (const Edit& e : edits) {
    test::WriteFile(folder / e.path, e.data);
    rows += (rows.empty() ? "" : ",") + std::to_string(e.row);
  }
  const auto rebuilt = test::RunKavix(dir.path(), "rebuild " + archive + extra + " --rows " + rows +
                                                      (keepPositions ? " --keep-positions" : ""));
  ASSERT_EQ(rebuilt.status, 0) << rebuilt.out << rebuilt.err;
  const auto verified = test::RunKavix(dir.path(), "verify " + archive + extra + " --rows " + rows);
  EXPECT_EQ(verified.status, 0) << verified.out << verified.err;
  const auto relisted = test::RunKavix(dir.path(), "list NEW-" + archive + extra);
  ASSERT_EQ(relisted.status, 0) << relisted.err;
  EXPECT_EQ(Rows(relisted.out).size(), Rows(listed.out).size());
  const auto again = test::RunKavix(dir.path(), "extract NEW-" + archive + extra + " --to out");
  ASSERT_EQ(again.status, 0) << again.err;
  // Every entry of the rebuilt archive holds what the extraction folder holds.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    const auto relative = std::filesystem::relative(entry.path(), folder);
    EXPECT_EQ(test::ReadFile(dir / "out" / relative), test::ReadFile(entry.path())) << relative;
  }
}

TEST(DescribedLayouts, PakAndGrpRoundTripInBothModes) {
  const std::vector<Lump> lumps = {{"maps/e1m1.bsp", test::Pattern(3000, 1)},
                                   {"sound/hit.wav", test::Pattern(40, 2)},
                                   {"gfx.lmp", {}},
                                   {"progs.dat", test::Pattern(700, 3)}};
  for (const bool keep : {false, true}) {
    test::TempDir dir;
    test::WriteFile(dir / "ID1.PAK", MakePak(lumps));
    const auto listed = test::RunKavix(dir.path(), "list ID1.PAK");
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(Rows(listed.out)[0][1], "maps\\e1m1.bsp");
    EXPECT_EQ(Rows(listed.out)[0][2], "0000000C");
    // One entry grows past its room, one shrinks: the directory follows the data.
    RoundTrip(dir, "ID1.PAK",
              {{1, "maps/e1m1.bsp", test::Pattern(5000, 7)}, {2, "sound/hit.wav", test::Text("x")}},
              keep);
  }
  std::vector<Lump> grp = {{"TILES000.ART", test::Pattern(900, 4)},
                           {"GAME.CON", test::Pattern(33, 5)},
                           {"EMPTY.VOC", {}},
                           {"E1L1.MAP", test::Pattern(1200, 6)}};
  test::TempDir dir;
  test::WriteFile(dir / "DUKE3D.GRP", MakeGrp(grp));
  const auto listed = test::RunKavix(dir.path(), "list DUKE3D.GRP");
  ASSERT_EQ(listed.status, 0) << listed.err;
  ASSERT_EQ(Rows(listed.out).size(), 4u);
  EXPECT_EQ(Rows(listed.out)[1][2], "000003D4");  // 16 + 64 + 900: after the one before it
  RoundTrip(dir, "DUKE3D.GRP", {{2, "GAME.CON", test::Pattern(4000, 8)}}, false);
  // Each start follows from the sizes before it: no entry can keep its place while one grows.
  const auto kept = test::RunKavix(dir.path(), "rebuild DUKE3D.GRP --rows 2 --keep-positions");
  EXPECT_NE(kept.status, 0);
  EXPECT_NE((kept.out + kept.err).find("each entry's start follows from the sizes"),
            std::string::npos)
      << kept.out << kept.err;
}

TEST(DescribedLayouts, DocumentedExampleRoundTripsThroughLayoutOption) {
  test::TempDir dir;
  // A name no layout claims: --layout alone says how to read it.
  test::WriteFile(dir / "GAME.BIN",
                  test::MakeExampleDat({test::Pattern(600, 1), {}, test::Pattern(9, 2)}));
  std::filesystem::copy_file(KAVIX_EXAMPLE_LAYOUT, dir / "example.toml");
  EXPECT_NE(test::RunKavix(dir.path(), "list GAME.BIN").status, 0);
  const auto listed = test::RunKavix(dir.path(), "list GAME.BIN --layout example.toml");
  ASSERT_EQ(listed.status, 0) << listed.err;
  const auto rows = Rows(listed.out);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0][1], "File-001.bin");
  EXPECT_EQ(rows[1][1], "DUMMY_FILE");
  EXPECT_EQ(rows[2][2], "00000600");  // sector 3
  for (const bool keep : {false, true})
    RoundTrip(dir, "GAME.BIN", {{1, "File-001.bin", test::Pattern(1500, 9)}}, keep,
              " --layout example.toml");
}

// "TBLE", then from 4 one 16-byte record per entry (start, size, an 8-byte name), then the
// record that ends the table when one is given, then the data.
Bytes MakeCountless(const std::vector<Lump>& lumps, const Bytes& endRecord) {
  test::ByteWriter w;
  w.Text(0, "TBLE");
  std::size_t at = 4 + 16 * lumps.size() + endRecord.size();
  for (std::size_t k = 0; k < lumps.size(); ++k) {
    const std::size_t pos = 4 + 16 * k;
    w.U32LE(pos, static_cast<std::uint32_t>(at))
        .U32LE(pos + 4, static_cast<std::uint32_t>(lumps[k].data.size()))
        .Raw(pos + 8, Bytes(8, 0))
        .Text(pos + 8, lumps[k].name);
    w.Raw(at, lumps[k].data);
    at += lumps[k].data.size();
  }
  w.Raw(4 + 16 * lumps.size(), endRecord);
  if (w.data().size() < at) w.data().resize(at);
  return w.data();
}

// Tables whose records say how many they are: up to the first entry's data, or up to a record
// that ends them.
TEST(DescribedLayouts, CountsFoundByReadingTheRecordsRoundTrip) {
  const std::string common =
      "name = \"TBLE\"\n[detect]\nextensions = [\"TBL\"]\nmagic = \"TBLE\"\n[record]\nsize = 16\n"
      "start = { at = 0 }\nlength = { at = 4 }\nname = { at = 8, width = 8 }\n[table]\nstart = 4\n";
  Bytes ended(16, 0);
  ended[4] = ended[5] = ended[6] = ended[7] = 0xFF;
  const struct {
    std::string count;
    Bytes endRecord;
  } cases[] = {{"count = \"until_first_data\"\n", {}},
               {"end_zero = true\n", Bytes(16, 0)},
               {"end = { field = \"length\", value = 0xFFFFFFFF }\n", ended}};
  const std::vector<Lump> lumps = {
      {"A.BIN", test::Pattern(300, 1)}, {"EMPTY", {}}, {"C.BIN", test::Pattern(50, 2)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    for (const bool keep : {false, true}) {
      test::TempDir dir;
      test::WriteFile(dir / "t.toml", test::Text(common + c.count));
      const Bytes archive = MakeCountless(lumps, c.endRecord);
      test::WriteFile(dir / "GAME.TBL", archive);
      const auto listed = test::RunKavix(dir.path(), "list GAME.TBL --layout t.toml");
      ASSERT_EQ(listed.status, 0) << listed.err;
      ASSERT_EQ(Rows(listed.out).size(), 3u) << listed.out;
      EXPECT_EQ(Rows(listed.out)[2][1], "C.BIN");
      if (keep && c.count.find("until_first_data") != std::string::npos) {
        // The first entry moving away would let the table run on into the data.
        ASSERT_EQ(test::RunKavix(dir.path(), "extract GAME.TBL --layout t.toml").status, 0);
        test::WriteFile(dir / "@GAME.TBL" / "A.BIN", test::Pattern(900, 3));
        const auto kept = test::RunKavix(
            dir.path(), "rebuild GAME.TBL --layout t.toml --rows 1 --keep-positions");
        EXPECT_NE(kept.status, 0);
        EXPECT_NE((kept.out + kept.err).find("its table ends where the first entry's data begins"),
                  std::string::npos)
            << kept.out << kept.err;
      } else {
        RoundTrip(dir, "GAME.TBL", {{1, "A.BIN", test::Pattern(900, 3)}}, keep, " --layout t.toml");
      }
      // Cut inside the table: the records the file holds are listed, and the rest named.
      test::WriteFile(dir / "CUT.TBL", Bytes(archive.begin(), archive.begin() + 4 + 16 + 10));
      const auto cut = test::RunKavix(dir.path(), "list CUT.TBL --layout t.toml");
      EXPECT_EQ(Rows(cut.out).size(), 1u) << cut.out;
      EXPECT_NE(cut.err.find("its table runs past the end of the file"), std::string::npos)
          << cut.err;
    }
  }
}

// A description names its names' encoding: Auto takes it, a choice of the user's wins.
TEST(DescribedLayouts, NamesAreReadInTheDescriptionsEncodingUnderAuto) {
  test::TempDir dir;
  test::WriteFile(dir / "t.toml",
                  test::Text("name = \"TBLE\"\n[detect]\nextensions = [\"TBL\"]\n[record]\n"
                             "size = 16\nstart = { at = 0 }\nlength = { at = 4 }\n"
                             "name = { at = 8, width = 8 }\n[table]\nstart = 4\nend_zero = true\n"
                             "[rows]\nencoding = \"koi8-r\"\n"));
  // "\xC1\xC2" is Cyrillic "аб" in KOI8-R, "ÁÂ" in code page 1252.
  test::WriteFile(dir / "GAME.TBL",
                  MakeCountless({{"\xC1\xC2.BIN", test::Pattern(20, 1)}}, Bytes(16, 0)));
  const auto listed = test::RunKavix(dir.path(), "list GAME.TBL --layout t.toml");
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(Rows(listed.out).at(0).at(1), "\u0430\u0431.BIN");
  ASSERT_EQ(test::RunKavix(dir.path(), "extract GAME.TBL --layout t.toml").status, 0);
  EXPECT_EQ(test::ReadFile(dir / "@GAME.TBL" / "\u0430\u0431.BIN"), test::Pattern(20, 1));
  const auto chosen = test::RunKavix(dir.path(), "list GAME.TBL --layout t.toml --names cp1252");
  ASSERT_EQ(chosen.status, 0) << chosen.err;
  EXPECT_EQ(Rows(chosen.out).at(0).at(1), "\u00C1\u00C2.BIN");
}

// "NBLK", a count, the name block's offset, then from 12 one 12-byte record per entry (start,
// size, its name's offset in the block), the block of NUL-ended names, and the data (or the
// data, then the names).
Bytes MakeNameBlock(const std::vector<Lump>& lumps, bool namesLast = false) {
  test::ByteWriter w;
  std::size_t names = 0, data = 0;
  for (const Lump& l : lumps) names += l.name.size() + 1, data += l.data.size();
  const std::size_t block = 12 + 12 * lumps.size() + (namesLast ? data : 0);
  w.Text(0, "NBLK").U32LE(4, static_cast<std::uint32_t>(lumps.size()));
  w.U32LE(8, static_cast<std::uint32_t>(block));
  std::size_t at = namesLast ? 12 + 12 * lumps.size() : block + names, name = 0;
  for (std::size_t k = 0; k < lumps.size(); ++k) {
    w.U32LE(12 + 12 * k, static_cast<std::uint32_t>(at))
        .U32LE(16 + 12 * k, static_cast<std::uint32_t>(lumps[k].data.size()))
        .U32LE(20 + 12 * k, static_cast<std::uint32_t>(name));
    w.Text(block + name, lumps[k].name).U8(block + name + lumps[k].name.size(), 0);
    name += lumps[k].name.size() + 1;
    w.Raw(at, lumps[k].data);
    at += lumps[k].data.size();
  }
  return w.data();
}

TEST(DescribedLayouts, NamesInANameBlockRoundTrip) {
  const std::string description =
      "name = \"NBLK\"\n[detect]\nextensions = [\"NBK\"]\nmagic = \"NBLK\"\n[header]\n"
      "count = { at = 4 }\nnames = { at = 8 }\n[table]\nstart = 12\ncount = \"count\"\n"
      "[record]\nsize = 12\nstart = { at = 0 }\nlength = { at = 4 }\n"
      "name = { offset = { at = 8 }, base = \"names\" }\n";
  const std::vector<Lump> lumps = {{"maps/start.map", test::Pattern(400, 1)},
                                   {"a-name-longer-than-the-record.txt", test::Pattern(30, 2)},
                                   {"empty", {}}};
  for (const bool keep : {false, true}) {
    test::TempDir dir;
    test::WriteFile(dir / "n.toml", test::Text(description));
    Bytes archive = MakeNameBlock(lumps);
    test::WriteFile(dir / "GAME.NBK", archive);
    const auto listed = test::RunKavix(dir.path(), "list GAME.NBK --layout n.toml");
    ASSERT_EQ(listed.status, 0) << listed.err;
    ASSERT_EQ(Rows(listed.out).size(), 3u);
    EXPECT_EQ(Rows(listed.out)[0][1], "maps\\start.map");
    EXPECT_EQ(Rows(listed.out)[1][1], "a-name-longer-than-the-record.txt");
    // The name block lies before the data: both rebuilds keep it, so the names stay.
    RoundTrip(dir, "GAME.NBK", {{1, "maps/start.map", test::Pattern(1000, 3)}}, keep,
              " --layout n.toml");
    EXPECT_EQ(Rows(test::RunKavix(dir.path(), "list NEW-GAME.NBK --layout n.toml").out)[1][1],
              "a-name-longer-than-the-record.txt");
    // A name offset past the file's end: the rows before it are listed, the rest named.
    archive[12 + 12 + 8 + 3] = 0x7F;
    test::WriteFile(dir / "BAD.NBK", archive);
    const auto bad = test::RunKavix(dir.path(), "list BAD.NBK --layout n.toml");
    EXPECT_EQ(Rows(bad.out).size(), 1u) << bad.out;
    EXPECT_NE(bad.err.find("the name of entry 2 lies past the end of the file"), std::string::npos)
        << bad.err;
  }
  // Names after the data: a rebuild that writes the data anew would leave them behind.
  test::TempDir dir;
  test::WriteFile(dir / "n.toml", test::Text(description));
  test::WriteFile(dir / "GAME.NBK", MakeNameBlock(lumps, true));
  ASSERT_EQ(Rows(test::RunKavix(dir.path(), "list GAME.NBK --layout n.toml").out).at(2).at(1),
            "empty");
  ASSERT_EQ(test::RunKavix(dir.path(), "extract GAME.NBK --layout n.toml").status, 0);
  test::WriteFile(dir / "@GAME.NBK" / "maps" / "start.map", test::Pattern(1000, 3));
  const auto refused = test::RunKavix(dir.path(), "rebuild GAME.NBK --layout n.toml --rows 1");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE((refused.out + refused.err).find("its name block lies after the data"),
            std::string::npos)
      << refused.out << refused.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "NEW-GAME.NBK"));
  RoundTrip(dir, "GAME.NBK", {{1, "maps/start.map", test::Pattern(1000, 3)}}, true,
            " --layout n.toml");
}

TEST(DescribedLayouts, FreedoomRoundTripsAndDeutexReadsTheRebuild) {
  const std::string deutex = "/usr/games/deutex";
  ASSERT_TRUE(std::filesystem::exists(deutex)) << "scripts/setup.sh installs deutex";
  for (const char* wad : {"freedoom1.wad", "freedoom2.wad"}) {
    for (const bool keep : {false, true}) {
      test::TempDir dir;
      std::filesystem::copy_file(std::string("/usr/share/games/doom/") + wad, dir / wad);
      const auto listed = Rows(test::RunKavix(dir.path(), std::string("list ") + wad).out);
      std::vector<Edit> edits;
      for (const auto& row : listed) {
        const Bytes data = row[1] == "PLAYPAL"    ? test::Pattern(20000, 1)
                           : row[1] == "ENDOOM"   ? test::Text("x")
                           : row[1] == "COLORMAP" ? test::Pattern(100, 2)
                                                  : Bytes{};
        if (!data.empty()) edits.push_back({std::stoi(row[0]), row[1], data});
      }
      ASSERT_EQ(edits.size(), 3u);
      RoundTrip(dir, wad, edits, keep);
      // deutex wants an IWAD to compare with: the original serves.
      std::filesystem::create_directory(dir / "iwad");
      std::filesystem::copy_file(dir / wad, dir / "iwad" / "doom.wad");
      std::string out;
      ASSERT_EQ(test::RunCommand("cd " + test::Quote(dir.path().string()) + " && " + deutex +
                                     " -doom iwad -wadir NEW-" + wad + " 2>&1",
                                 &out),
                0)
          << out;
      EXPECT_NE(out.find("ENDOOM           1"), std::string::npos) << out;
      EXPECT_NE(out.find("PLAYPAL      20000"), std::string::npos);
    }
  }
}

TEST(DescribedLayouts, UserDescriptionsComeFirstAndABrokenOneStopsNothingElse) {
  test::TempDir dir;
  const auto layouts = dir / "home" / ".config" / "kavix" / "layouts";
  std::filesystem::create_directories(layouts);
  // The user's own reading of .AFS files takes them before the built-in AFS reader.
  std::filesystem::copy_file(KAVIX_EXAMPLE_LAYOUT, layouts / "mine.toml");
  std::string mine = test::ReadText(layouts / "mine.toml");
  mine.replace(mine.find("names = [\"EXAMPLE.DAT\", \"NEW-EXAMPLE.DAT\"]"),
               std::string("names = [\"EXAMPLE.DAT\", \"NEW-EXAMPLE.DAT\"]").size(),
               "extensions = [\"AFS\"]");
  test::WriteFile(layouts / "mine.toml", mine);
  test::WriteFile(layouts / "broken.toml", "name = \"Broken\"\n[detect]\nextension = [\"X\"]\n");
  test::WriteFile(dir / "VOICE.AFS", test::MakeExampleDat({test::Pattern(10, 1)}));
  const std::string home = "HOME=" + test::Quote((dir / "home").string()) + " ";
  const auto listed = test::RunKavix(dir.path(), "list VOICE.AFS", home);
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(Rows(listed.out)[0][1], "File-001.bin");
  EXPECT_NE(listed.err.find("broken.toml:3:1: unknown key `detect.extension`"), std::string::npos)
      << listed.err;
  const auto known = test::RunKavix(dir.path(), "layouts", home);
  ASSERT_EQ(known.status, 0);
  EXPECT_EQ(known.out.find("Example DAT\t" + (layouts / "mine.toml").string() + "\n"), 0u)
      << known.out;
  EXPECT_NE(known.out.find("AFS\tbuilt in\n"), std::string::npos);
  EXPECT_NE(known.out.find("WAD\tshipped\n"), std::string::npos);
  // A broken --layout is the command's failure, with where the mistake is.
  const auto refused =
      test::RunKavix(dir.path(), "list VOICE.AFS --layout " + (layouts / "broken.toml").string());
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("broken.toml:3:1: unknown key"), std::string::npos) << refused.err;
}

}  // namespace
}  // namespace kavix
