/*
 * Presents a RowStore as a flat, single-column table whose header shows the title. Rows change
 * only in whole batches: append adds one batch at the end, and clear drops them all. A drag turns
 * the picked rows' texts into file URLs and plain text through pathsPayload and toMimeData.
 */
#include "form/qt/row_model.hpp"

#include <QMimeData>
#include <algorithm>
#include <climits>
#include <vector>

#include "form/qt/transfer.hpp"

namespace quorvel::form::qt {

RowModel::RowModel(QString title, QObject* parent)
    : QAbstractTableModel(parent), title_(std::move(title)) {}

int RowModel::rowCount(const QModelIndex& parent) const {
  // A valid parent would be a child index, and a flat list has no children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int RowModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : 1;
}

QVariant RowModel::data(const QModelIndex& index, int role) const {
  // Rejects stale indexes past the current count as well as any column other than the first.
  if (!index.isValid() || index.column() != 0 || index.row() >= rowCount()) return {};
  switch (role) {
    case Qt::DisplayRole: {
      // For display only: the row keeps its bytes, whatever they decode to.
      const std::string_view text = rows_.text(static_cast<std::size_t>(index.row()));
      // Bytes that are not valid UTF-8 show as replacement characters; the stored bytes are left
      // unchanged.
      return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    }
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    default:
      return {};
  }
}

QVariant RowModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section != 0) return {};
  if (role == Qt::DisplayRole) return title_;
  if (role == Qt::TextAlignmentRole) {
    return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
  }
  return {};
}

Qt::ItemFlags RowModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  // There is no ItemIsEditable flag, so rows cannot be edited in place.
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled |
         Qt::ItemNeverHasChildren;
}

QStringList RowModel::mimeTypes() const {
  return {QStringLiteral("text/uri-list"), QStringLiteral("x-special/gnome-copied-files"),
          QStringLiteral("text/plain")};
}

QMimeData* RowModel::mimeData(const QModelIndexList& indexes) const {
  std::vector<int> picked;
  picked.reserve(static_cast<std::size_t>(indexes.size()));
  for (const QModelIndex& index : indexes) {
    // A selection can name the same row more than once, so repeats are removed after sorting.
    if (index.isValid() && index.row() < rowCount()) picked.push_back(index.row());
  }
  if (picked.empty()) return nullptr;
  // In list order, whatever order the selection was made in.
  std::sort(picked.begin(), picked.end());
  picked.erase(std::unique(picked.begin(), picked.end()), picked.end());
  RowBatch paths;
  for (const int row : picked) paths.add(rows_.text(static_cast<std::size_t>(row)), 0);
  // The default stop token can never be stopped, so pathsPayload always returns a value here.
  return toMimeData(*pathsPayload(paths));
}

Qt::DropActions RowModel::supportedDragActions() const {
  return Qt::CopyAction | Qt::LinkAction;
}

void RowModel::append(const RowBatch& rows) {
  // The views count rows in int.
  const std::size_t room = static_cast<std::size_t>(INT_MAX) - rows_.size();
  // An empty batch signals nothing, because beginInsertRows needs last >= first.
  if (rows.empty() || rows.size() > room) return;
  const int first = rowCount();
  // With 10 rows and a batch of 3, this announces rows 10 to 12.
  beginInsertRows(QModelIndex(), first, first + static_cast<int>(rows.size()) - 1);
  rows_.append(rows);
  endInsertRows();
}

void RowModel::clear() {
  // A reset makes every view drop its indexes and selection at once.
  beginResetModel();
  rows_.clear();
  endResetModel();
}

}  // namespace quorvel::form::qt
