// ZIP names follow the ZIP rules before the archive's name encoding: the UTF-8 flag and a Unicode
// Path field whose CRC matches the stored name give the text; other names are decoded, in auto
// with CP437 as the last choice. Each archive is extracted to the names bsdtar gives it.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>

#include "kavix_run.h"
#include "support/fixtures.h"

namespace kavix {
namespace {

namespace fs = std::filesystem;

// One member: its stored bytes, whether the UTF-8 flag is set, the text of a Unicode Path field
// (none when empty) and whether that field's CRC matches, and the path it extracts to.
struct Member {
  std::string bytes;
  bool utf8Flag;
  std::string unicodePath;
  bool crcMatches;
  std::string path;
};

// Writes the ZIP with python's zipfile: each name first as an ASCII stand-in of its length, its
// bytes patched in afterwards (zipfile itself would encode them), and the flag bit set by hand
// in the local and the central header.
void MakeZip(const fs::path& zip, const std::vector<Member>& members) {
  static const char* const kScript = R"(
import json, struct, sys, zipfile, zlib
out, members = sys.argv[1], json.loads(sys.argv[2])
stand_ins = []
with zipfile.ZipFile(out, 'w') as z:
    for k, m in enumerate(members):
        name = bytes.fromhex(m['bytes'])
        stand_in = ('%c%03d' % (65 + k, k)).ljust(len(name), '#')
        stand_ins.append((stand_in.encode(), name))
        info = zipfile.ZipInfo(stand_in)
        if m['unicode']:
            text = m['unicode'].encode('utf-8')
            crc = zlib.crc32(name) ^ (0 if m['crc_ok'] else 1)
            info.extra = struct.pack('<HHBI', 0x7075, 5 + len(text), 1, crc) + text
        z.writestr(info, 'contents of member %d\n' % k)
data = bytearray(open(out, 'rb').read())
for k, (stand_in, name) in enumerate(stand_ins):
    for sig, flags in ((b'PK\x03\x04', 6), (b'PK\x01\x02', 8)):
        at = data.find(sig)
        while at >= 0:
            name_at = at + (30 if flags == 6 else 46)
            if data[name_at:name_at + len(stand_in)] == stand_in:
                data[name_at:name_at + len(name)] = name
                if members[k]['flag']:
                    data[at + flags + 1] |= 0x08  # bit 11
            at = data.find(sig, at + 4)
open(out, 'wb').write(data)
)";
  nlohmann::json spec = nlohmann::json::array();
  for (const Member& m : members) {
    std::string hex;
    for (unsigned char c : m.bytes) {
      static const char* const kDigits = "0123456789abcdef";
      hex += kDigits[c >> 4];
      hex += kDigits[c & 15];
    }
    spec.push_back({{"bytes", hex},
                    {"flag", m.utf8Flag},
                    {"unicode", m.unicodePath},
                    {"crc_ok", m.crcMatches}});
  }
  ASSERT_EQ(test::RunCommand("/usr/bin/python3 -c " + test::Quote(kScript) + " " +
                             test::Quote(zip.string()) + " " + test::Quote(spec.dump())),
            0);
}

std::set<std::string> FilesUnder(const fs::path& folder) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) files.insert(entry.path().lexically_relative(folder).string());
  return files;
}

TEST(ZipNamesCliTest, NamesFollowTheZipRulesThenTheArchivesEncoding) {
  const struct {
    const char* what;
    std::vector<Member> members;
    const char* option;      // empty: auto
    const char* encoding;    // what list --json says is in use
    const char* hdrcharset;  // bsdtar's reading of the same names; nullptr: no comparison
  } cases[] = {
      {"CP866",
       {{"\x8F\xE0\xA8\xA2\xA5\xE2.txt", false, "", false, "Привет.txt"}},
       " --names cp866",
       "cp866",
       "CP866"},
      {"CP1252",
       {{"Caf\xE9/Stra\xDF"
         "e\x80.txt",
         false, "", false, "Café/Straße€.txt"}},
       " --names cp1252",
       "cp1252",
       nullptr},
      {"EUC-KR",
       {{"\xC7\xD1\xB1\xDB/\xC7\xD1.txt", false, "", false, "한글/한.txt"}},
       " --names euc-kr",
       "euc-kr",
       nullptr},
      {"KOI8-R",
       {{"\xF0\xD2\xC9\xD7\xC5\xD4.txt", false, "", false, "Привет.txt"}},
       " --names koi8-r",
       "koi8-r",
       "KOI8-R"},
      // 表 is 0x95 0x5C: its second byte is no folder separator. The UTF-8 flagged name is not
      // valid CP932, so the guess must pass it by.
      {"CP932 beside a flagged UTF-8 name",
       {{"\x95\x5C\x82\xBE\x82\xE6/\x88\xEA\x97\x97\x95\x5C.txt", false, "", false,
         "表だよ/一覧表.txt"},
        {"\x83\x7C.adx", false, "", false, "ポ.adx"},
        {"日本語.txt", true, "", false, "日本語.txt"}},
       "",
       "shift-jis",
       "CP932"},
      // Neither UTF-8 nor CP932 (0x82 needs a second byte of 0x40 or more): CP437.
      {"CP437 beside flagged UTF-8 names",
       {{"caf\x82.txt", false, "", false, "café.txt"},
        {"Grüße/日本.txt", true, "", false, "Grüße/日本.txt"},
        {"plain.txt", true, "", false, "plain.txt"}},
       "",
       "cp437",
       "CP437"},
      {"Unicode Path field",
       {{"caf\x82.txt", false, "Ωmega/ünï.txt", true, "Ωmega/ünï.txt"},
        {"na\x84.txt", false, "", false, "naä.txt"}},
       "",
       "cp437",
       nullptr},  // bsdtar ignores the field once told a charset, and needs one for the other
      // A field whose CRC does not match the stored name was left behind by a rename: ignored.
      // bsdtar takes it regardless.
      {"Unicode Path field of another name",
       {{"caf\x82.txt", false, "stale.txt", false, "café.txt"},
        {"na\x84.txt", false, "", false, "naä.txt"},
        {"bad\xFF.txt", true, "", false, "bad%FF.txt"}},
       "",
       "cp437",
       nullptr},
  };
  const bool haveBsdtar = test::RunCommand("command -v bsdtar >/dev/null") == 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    MakeZip(dir.path() / "PAK.IWD", c.members);
    std::set<std::string> expected;
    for (const Member& m : c.members) expected.insert(m.path);

    const auto json = test::RunKavix(dir.path(), std::string("list PAK.IWD --json") + c.option);
    ASSERT_EQ(json.status, 0) << json.err;
    const nlohmann::json rows = nlohmann::json::parse(json.out);
    ASSERT_EQ(rows.size(), c.members.size());
    for (std::size_t k = 0; k < c.members.size(); ++k) {
      EXPECT_EQ(rows[k]["path"], c.members[k].path);
      EXPECT_EQ(rows[k]["name_encoding"], std::string(c.encoding));
      // Only a name with a byte its own rules could not decode carries its bytes.
      EXPECT_EQ(rows[k].contains("name_hex"), c.members[k].path.find('%') != std::string::npos)
          << c.members[k].path;
    }

    const auto extract = test::RunKavix(dir.path(), std::string("extract PAK.IWD") + c.option);
    ASSERT_EQ(extract.status, 0) << extract.err;
    EXPECT_EQ(FilesUnder(dir.path() / "@PAK.IWD"), expected);

    // A round trip keeps every name's bytes: one member edited, rebuilt, verified, listed again.
    test::WriteFile(dir.path() / "@PAK.IWD" / c.members[0].path, test::Text("edited\n"));
    const auto rebuild = test::RunKavix(dir.path(), std::string("rebuild PAK.IWD") + c.option);
    ASSERT_EQ(rebuild.status, 0) << rebuild.err;
    const auto verify = test::RunKavix(dir.path(), std::string("verify PAK.IWD") + c.option);
    EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
    const auto relisted =
        test::RunKavix(dir.path(), std::string("list NEW-PAK.IWD --json") + c.option);
    ASSERT_EQ(relisted.status, 0) << relisted.err;
    const nlohmann::json again = nlohmann::json::parse(relisted.out);
    ASSERT_EQ(again.size(), rows.size());
    const test::Bytes rebuilt = test::ReadFile(dir.path() / "NEW-PAK.IWD");
    for (std::size_t k = 0; k < c.members.size(); ++k) {
      EXPECT_EQ(again[k]["path"], rows[k]["path"]);
      const test::Bytes bytes = test::Text(c.members[k].bytes);
      EXPECT_NE(std::search(rebuilt.begin(), rebuilt.end(), bytes.begin(), bytes.end()),
                rebuilt.end())
          << c.members[k].path;
    }

    if (haveBsdtar && c.hdrcharset) {
      fs::create_directory(dir.path() / "bsdtar");
      ASSERT_EQ(test::RunCommand("cd " + test::Quote((dir.path() / "bsdtar").string()) +
                                 " && LC_ALL=C.UTF-8 bsdtar -xf ../PAK.IWD --options hdrcharset=" +
                                 c.hdrcharset + " 2>/dev/null"),
                0);
      EXPECT_EQ(FilesUnder(dir.path() / "bsdtar"), expected);
    }
  }
}

}  // namespace
}  // namespace kavix
