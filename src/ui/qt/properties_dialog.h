// The Properties dialog: one entry's columns, where it extracts to, its size in full and its
// table record's bytes (Alt+Enter on the highlighted row).
#pragma once

#include <QDialog>

#include "app/entry_properties.h"

namespace kavix {

class PropertiesDialog : public QDialog {
  Q_OBJECT
 public:
  PropertiesDialog(const EntryProperties& properties, QWidget* parent = nullptr);
};

}  // namespace kavix
