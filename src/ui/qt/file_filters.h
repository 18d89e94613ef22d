// Turns the dialogs' "name|patterns|" filter texts into Qt's, matching names in any letter case.
#pragma once

#include <QString>
#include <QStringList>

namespace kavix {

// "*.afs" becomes "*.[aA][fF][sS]": the file system here tells letter cases apart.
QString CaseInsensitivePattern(const QString& pattern);

// One Qt name filter per choice: "ISO Image (*.iso) (*.[iI][sS][oO])". The dialog hides the
// trailing patterns, so the user sees the display name as it stands.
QStringList QtNameFilters(const char* filter);

}  // namespace kavix
