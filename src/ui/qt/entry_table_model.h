// The list view's model: a view of the one EntryTable store, not a copy of it.
#pragma once

#include <QAbstractTableModel>
#include <functional>

#include "core/entry_table.h"

namespace kavix {

class EntryTableModel : public QAbstractTableModel, public EntryTableObserver {
  Q_OBJECT
 public:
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

 private:
  EntryTable& table_;
};

}  // namespace kavix
