// The list view's model: a view of the one EntryTable store, not a copy of it. A filter hides
// rows from the view only: the store keeps every row, its check marks and its order, so model row
// and table row differ while a filter is set (TableRow, ModelRow).
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "core/entry_table.h"

namespace kavix {

class EntryTableModel : public QAbstractTableModel, public EntryTableObserver {
  Q_OBJECT
 public:
  // After the table's eight columns: where each row's file goes inside the extraction folder.
  static constexpr int kColPath = kColumnCount;

  explicit EntryTableModel(EntryTable& table, QObject* parent = nullptr);
  ~EntryTableModel() override;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  // A drag of rows out of the list carries what `dragData` makes of the highlighted rows (file
  // URLs); without it rows are not dragged.
  std::function<QMimeData*()> dragData;
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }

  void TableReset() override;
  void RowsChanged(int first, int last) override;

  // Shows only the rows whose name or path holds `text` in any letter case; a text with "*" or
  // "?" is a mask the whole name must match. "" shows every row.
  void SetFilter(const QString& text);
  const QString& Filter() const { return filter_; }
  bool Filtering() const { return filtering_; }
  // Takes the filter again after the table's rows changed order.
  void RowsReordered();
  // The table row of a shown row, and the shown row of a table row (-1 when hidden).
  int TableRow(int modelRow) const;
  int ModelRow(int tableRow) const;

 private:
  // Each row's name and path in lower case, built the first time a filter needs them after a
  // listing or a sort, so that a key typed into the filter costs one pass over plain bytes.
  void BuildKeys();
  bool Matches(std::size_t tableRow) const;
  void ApplyFilter(bool narrowing);

  EntryTable& table_;
  QString filter_;
  bool filtering_ = false;
  bool mask_ = false;
  std::string needle_;      // the filter in lower case, UTF-8
  std::vector<int> shown_;  // while filtering: the table rows shown, in the table's order
  bool keysBuilt_ = false;
  std::string keys_;                // per row: name, then its path when that differs
  std::vector<std::size_t> keyAt_;  // where each row's key starts; one more at the end
  std::vector<std::size_t> nameEnd_;
};

}  // namespace kavix
