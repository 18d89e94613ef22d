// The list of the four most recent archives, kept in the user's settings under the
// organisation "Kavix Explorer History v1.4.6" and the program's name, latest first.
#pragma once

#include <QString>
#include <QStringList>

namespace kavix {

class RecentFiles {
 public:
  static constexpr int kSize = 4;
  static constexpr const char* kOrganization = "Kavix Explorer History v1.4.6";

  RecentFiles();
  const QStringList& Entries() const { return entries_; }
  // Puts `path` first, once; an empty path is never added. Stored at once.
  void Add(const QString& path);

 private:
  void Save() const;
  QStringList entries_;
};

}  // namespace kavix
