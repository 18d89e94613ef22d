#include "core/entry_path.h"

#include <gtest/gtest.h>

namespace kavix {
namespace {

TEST(EntryPath, FolderPartsBecomeSubFolders) {
  EXPECT_EQ(EntryPath("/x/@A.AFS", "INTRO.ADX"), "/x/@A.AFS/INTRO.ADX");
  EXPECT_EQ(EntryPath("/x/@A.AFS", "SE\\BGM\\TITLE.ADX"), "/x/@A.AFS/SE/BGM/TITLE.ADX");
}

TEST(EntryPath, HostilePartsStayInsideTheFolder) {
  const struct {
    const char* name;
    const char* path;
  } cases[] = {
      {"..\\..\\evil", "/x/@A/__/__/evil"},
      {"\\abs", "/x/@A/abs"},
      {"/etc/passwd", "/x/@A/etc/passwd"},
      {"C:\\x", "/x/@A/C_/x"},
      {"a\\\\b", "/x/@A/a/b"},
      {"..", "/x/@A/__"},
      {".\\a\\.\\b", "/x/@A/a/b"},
      {"\\", "/x/@A/_"},
      {"", "/x/@A/_"},
      {"a\\..", "/x/@A/a/__"},
  };
  for (const auto& c : cases) {
    const auto p = EntryPath("/x/@A", c.name);
    EXPECT_EQ(p, c.path) << c.name;
    EXPECT_EQ(p.lexically_normal().string().rfind("/x/@A/", 0), 0u) << c.name;
  }
}

}  // namespace
}  // namespace kavix
