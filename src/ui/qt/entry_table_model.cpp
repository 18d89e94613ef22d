/*
 * Presents the EntryTable's rows to Qt views, reading each cell from the table on demand and
 * turning its change notices into model signals. While filtering, shown_ lists the matching table
 * rows in ascending order, so a model row maps to a table row by index and back by binary search.
 * Matches tests keys_, the lower-cased UTF-8 names and paths, which are built lazily and marked
 * stale on a reset or reorder. Plain text must be a substring of the name or path; text with * or
 * ? is a mask over the whole name.
 */
#include "ui/qt/entry_table_model.h"

#include <QMimeData>
#include <algorithm>
#include <string_view>

#include "core/entry_path.h"

namespace kavix {

namespace {
// A table row's name and path in lower case, as UTF-8: plain ASCII bytes directly, anything
// else through Qt's case mapping so that "Ä" finds "ä".
void AppendLower(std::string& out, std::string_view text) {
  // ASCII-only text is lowered byte by byte, A–Z plus 32; it is already valid UTF-8, like the
  // needle.
  const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; });
  if (ascii) {
    for (const char c : text) out += c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    return;
  }
  // Other text is read in the local 8-bit encoding, lowered by Qt and appended as UTF-8, so it
  // compares byte for byte with needle_.
  const QByteArray lower =
      QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size())).toLower().toUtf8();
  out.append(lower.constData(), static_cast<std::size_t>(lower.size()));
}

bool IsContinuationByte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Whether the whole of `text` matches `mask`: "*" any run of characters, "?" one character (a
// UTF-8 sequence counts once). Backtracks only to the last "*", so a mask costs at most its
// length times the text's.
bool MaskMatches(std::string_view mask, std::string_view text) {
  // starMask and starText hold the last '*' and the text position it currently stops at; npos
  // means no star yet.
  std::size_t m = 0, t = 0;
  std::size_t starMask = std::string_view::npos, starText = 0;
  const auto skipChar = [&](std::size_t at) {
    ++at;
    while (at < text.size() && IsContinuationByte(text[at])) ++at;
    return at;
  };
  while (t < text.size()) {
    if (m < mask.size() && mask[m] == '*') {
      starMask = m++;
      starText = t;
    } else if (m < mask.size() && mask[m] == '?') {
      ++m;
      t = skipChar(t);
    } else if (m < mask.size() && mask[m] == text[t]) {
      ++m;
      ++t;
    } else if (starMask != std::string_view::npos) {
      m = starMask + 1;
      t = starText = skipChar(starText);
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  // The mask matches only when used up; trailing stars were skipped just above because they match
  // empty text.
  return m == mask.size();
}
}  // namespace

EntryTableModel::EntryTableModel(EntryTable& table, QObject* parent)
    : QAbstractTableModel(parent), table_(table) {
  // Table resets and row changes now arrive as TableReset and RowsChanged; the destructor
  // unregisters.
  table_.SetObserver(this);
}

EntryTableModel::~EntryTableModel() {
  table_.SetObserver(nullptr);
}

int EntryTableModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return filtering_ ? static_cast<int>(shown_.size()) : table_.RowCount();
}

int EntryTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColPath + 1;
}

int EntryTableModel::TableRow(int modelRow) const {
  // rowCount counts only shown rows, so any row past them maps to -1.
  if (modelRow < 0 || modelRow >= rowCount()) return -1;
  return filtering_ ? shown_[static_cast<std::size_t>(modelRow)] : modelRow;
}

int EntryTableModel::ModelRow(int tableRow) const {
  if (tableRow < 0 || tableRow >= table_.RowCount()) return -1;
  if (!filtering_) return tableRow;
  // The shown rows keep the table's order.
  const auto it = std::lower_bound(shown_.begin(), shown_.end(), tableRow);
  // Found only when the table row is in shown_; otherwise the row is hidden and the result is -1.
  return it != shown_.end() && *it == tableRow ? static_cast<int>(it - shown_.begin()) : -1;
}

QVariant EntryTableModel::data(const QModelIndex& index, int role) const {
  const int row = TableRow(index.row());
  if (!index.isValid() || row < 0) return {};
  if (index.column() == kColPath) {
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
    EntryList::TextBuffer buffer;
    std::string joined, path;
    const auto at = static_cast<std::size_t>(row);
    EntryRelativePathInto(path, table_.Entries().PathText(at, buffer, joined));
    return QString::fromLocal8Bit(path);
  }
  // A name cut short by its column's width shows whole in its tooltip.
  if (role == Qt::DisplayRole || (role == Qt::ToolTipRole && index.column() == kColName))
    return QString::fromLocal8Bit(table_.Text(row, index.column()));
  if (role == Qt::CheckStateRole && index.column() == kColNumber)
    return table_.Checked(row) ? Qt::Checked : Qt::Unchecked;
  return {};
}

bool EntryTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  const int row = TableRow(index.row());
  // Only the number column's check box is editable; other cells and roles return false, which Qt
  // takes as unchanged.
  if (!index.isValid() || row < 0 || role != Qt::CheckStateRole || index.column() != kColNumber)
    return false;
  table_.SetChecked(row, value.toInt() == Qt::Checked);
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

// The headers the table's columns carry, for the translation tools: the texts themselves come
// from the core's column list.
[[maybe_unused]] constexpr const char* kHeaderTexts[] = {
    QT_TRANSLATE_NOOP("kavix::EntryTableModel", "File Name"),
    QT_TRANSLATE_NOOP("kavix::EntryTableModel", "Start[Hex]"),
    QT_TRANSLATE_NOOP("kavix::EntryTableModel", "Size[Hex]"),
    QT_TRANSLATE_NOOP("kavix::EntryTableModel", "Pos"),
    QT_TRANSLATE_NOOP("kavix::EntryTableModel", "Size[Bytes]"),
    QT_TRANSLATE_NOOP("kavix::EntryTableModel", "Status"),
    QT_TRANSLATE_NOOP("kavix::EntryTableModel", "Type")};

QVariant EntryTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  if (section == kColPath) return tr("Path");
  // tr looks these up in the context kavix::EntryTableModel, the one the list above registers them
  // under.
  if (section >= 0 && section < kColumnCount)
    return tr(kColumns[static_cast<std::size_t>(section)].header);
  return {};
}

void EntryTableModel::TableReset() {
  beginResetModel();
  keysBuilt_ = false;
  // The filter is rerun over every row, not narrowed, since the rows may all be new.
  if (filtering_) ApplyFilter(false);
  endResetModel();
}

void EntryTableModel::RowsChanged(int first, int last) {
  if (!filtering_) {
    // Unfiltered, table rows are model rows; every cell through the path column is reported.
    emit dataChanged(index(first, 0), index(last, kColPath));
    return;
  }
  const auto from = std::lower_bound(shown_.begin(), shown_.end(), first);
  // shown_ is ascending, so table rows first..last map to one run of model rows: shown_ {2,5,9}
  // with rows 4..9 gives model rows 1..2.
  const auto to = std::upper_bound(from, shown_.end(), last);
  if (from == to) return;
  emit dataChanged(index(static_cast<int>(from - shown_.begin()), 0),
                   index(static_cast<int>(to - shown_.begin()) - 1, kColPath));
}

void EntryTableModel::RowsReordered() {
  // keys_ is indexed by table row, so any new order stales it; only a filter's shown_ needs
  // rebuilding too.
  keysBuilt_ = false;
  if (!filtering_) return;
  beginResetModel();
  ApplyFilter(false);
  endResetModel();
}

void EntryTableModel::SetFilter(const QString& text) {
  if (text == filter_) return;
  const std::string before = needle_;
  const bool wasMask = mask_;
  const bool wasFiltering = filtering_;
  filter_ = text;
  const QByteArray lower = text.toLower().toUtf8();
  needle_.assign(lower.constData(), static_cast<std::size_t>(lower.size()));
  mask_ = needle_.find_first_of("*?") != std::string::npos;
  filtering_ = !text.isEmpty();
  // A longer text holding the one before finds only rows that were shown: typing on narrows.
  const bool narrowing =
      wasFiltering && !wasMask && !mask_ && needle_.find(before) != std::string::npos;
  beginResetModel();
  if (filtering_)
    ApplyFilter(narrowing);
  else
    std::vector<int>().swap(shown_);
  endResetModel();
}

void EntryTableModel::ApplyFilter(bool narrowing) {
  BuildKeys();
  std::vector<int> shown;
  // Narrowing retests only the rows already shown; both loops push rows in ascending table order,
  // which ModelRow and RowsChanged search by.
  if (narrowing) {
    for (const int row : shown_)
      if (Matches(static_cast<std::size_t>(row))) shown.push_back(row);
  } else {
    for (int row = 0; row < table_.RowCount(); ++row)
      if (Matches(static_cast<std::size_t>(row))) shown.push_back(row);
  }
  shown_.swap(shown);
}

bool EntryTableModel::Matches(std::size_t row) const {
  const std::string_view keys(keys_);
  // Row r's name spans keyAt_[r] to nameEnd_[r]; its path runs from there to keyAt_[r+1] and is
  // empty when the path equals the name.
  const std::string_view name = keys.substr(keyAt_[row], nameEnd_[row] - keyAt_[row]);
  // A mask must cover the whole name and ignores the path; plain text may appear anywhere in
  // either.
  if (mask_) return MaskMatches(needle_, name);
  const std::string_view path = keys.substr(nameEnd_[row], keyAt_[row + 1] - nameEnd_[row]);
  return name.find(needle_) != std::string_view::npos ||
         path.find(needle_) != std::string_view::npos;
}

void EntryTableModel::BuildKeys() {
  if (keysBuilt_) return;
  const EntryList& entries = table_.Entries();
  const std::size_t count = entries.Count();
  keys_.clear();
  // One start more than there are rows, so the last row's key also ends at keyAt_[row + 1]: names
  // a.bin (path a.bin) and B.bin (path dir/B.bin) give keys_ a.binb.bindir/b.bin, keyAt_ {0,5,19}
  // and nameEnd_ {5,10}.
  keyAt_.assign(count + 1, 0);
  nameEnd_.assign(count, 0);
  EntryList::TextBuffer nameBuffer, pathBuffer;
  std::string joined, path;
  for (std::size_t i = 0; i < count; ++i) {
    keyAt_[i] = keys_.size();
    const std::string_view name = entries.TextView(i, kColName, nameBuffer);
    AppendLower(keys_, name);
    nameEnd_[i] = keys_.size();
    EntryRelativePathInto(path, entries.PathText(i, pathBuffer, joined));
    // Most rows extract to their own name: their path adds nothing to look in.
    if (path != name) AppendLower(keys_, path);
  }
  keyAt_[count] = keys_.size();
  keysBuilt_ = true;
}

}  // namespace kavix
