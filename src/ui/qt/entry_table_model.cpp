#include "ui/qt/entry_table_model.h"

#include <QMimeData>

namespace kavix {

EntryTableModel::EntryTableModel(EntryTable& table, QObject* parent)
    : QAbstractTableModel(parent), table_(table) {
  table_.SetObserver(this);
}

EntryTableModel::~EntryTableModel() {
  table_.SetObserver(nullptr);
}

int EntryTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : table_.RowCount();
}

int EntryTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumnCount;
}

QVariant EntryTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= table_.RowCount()) return {};
  if (role == Qt::DisplayRole)
    return QString::fromLocal8Bit(table_.Text(index.row(), index.column()));
  if (role == Qt::CheckStateRole && index.column() == kColNumber)
    return table_.Checked(index.row()) ? Qt::Checked : Qt::Unchecked;
  return {};
}

bool EntryTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || role != Qt::CheckStateRole || index.column() != kColNumber) return false;
  table_.SetChecked(index.row(), value.toInt() == Qt::Checked);
  return true;
}

Qt::ItemFlags EntryTableModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (index.column() == kColNumber) f |= Qt::ItemIsUserCheckable;
  if (dragData) f |= Qt::ItemIsDragEnabled;
  return f;
}

QStringList EntryTableModel::mimeTypes() const {
  return {QStringLiteral("text/uri-list")};
}

QMimeData* EntryTableModel::mimeData(const QModelIndexList& indexes) const {
  // The highlighted rows are the table's own selection, whichever cells the view names.
  return indexes.isEmpty() || !dragData ? nullptr : dragData();
}

QVariant EntryTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
      section < kColumnCount)
    return QString::fromUtf8(kColumns[static_cast<std::size_t>(section)].header);
  return {};
}

void EntryTableModel::TableReset() {
  beginResetModel();
  endResetModel();
}

void EntryTableModel::RowsChanged(int first, int last) {
  emit dataChanged(index(first, 0), index(last, kColumnCount - 1));
}

}  // namespace kavix
