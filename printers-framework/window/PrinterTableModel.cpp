// The printer tables: cells filled by the column's property, edits ignored.
#include "PrinterTableModel.h"

#include "MainThread.h"

namespace qor::printers {

PrinterTableModel::PrinterTableModel(std::vector<Column> columns, QObject* parent)
    : QAbstractTableModel(parent), columns_(std::move(columns)) {}

// Returns a reference, so an out-of-range column gets the function-static empty string, which
// lives for the whole program. With two columns, column 2 or column -1 both get that empty key.
const std::string& PrinterTableModel::columnKey(int column) const {
    static const std::string none;
    return column >= 0 && column < static_cast<int>(columns_.size())
               ? columns_[static_cast<std::size_t>(column)].key
               : none;
}

// An empty reset pair is enough here: subclasses read their printers live through printerCount and
// printerAt, so a reset makes every view ask again. Off the main thread it returns without
// signalling anything.
void PrinterTableModel::reload() {
    if (!onMainThread("PrinterTableModel::reload")) return;
    beginResetModel();
    endResetModel();
}

int PrinterTableModel::rowCount(const QModelIndex& parent) const {
    // Only the root has rows; a valid parent (a cell) has none, which keeps the model flat. Off
    // the main thread the table reports 0 rows.
    if (parent.isValid() || !onMainThread("PrinterTableModel::rowCount")) return 0;
    return printerCount();
}

int PrinterTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant PrinterTableModel::data(const QModelIndex& index, int role) const {
    // Display and tooltip show the same text: the row's printer's value for the column's property.
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
    if (!index.isValid() || !onMainThread("PrinterTableModel::data")) return {};
    const PrinterRef printer = printerAt(index.row());
    // A missing printer gives an empty variant; a printer without the property gives an empty
    // string.
    if (!printer) return {};
    const std::optional<std::string> value = printer->valueForKey(columnKey(index.column()));
    return value ? QString::fromStdString(*value) : QString();
}

QVariant PrinterTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Only horizontal display headers have text; row headers and out-of-range sections get an
    // empty variant.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= static_cast<int>(columns_.size()))
        return {};
    return columns_[static_cast<std::size_t>(section)].title;
}

Qt::ItemFlags PrinterTableModel::flags(const QModelIndex& index) const {
    // ItemIsEditable is left out, so views never open an editor on a cell.
    return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
}

bool PrinterTableModel::setData(const QModelIndex&, const QVariant&, int) {
    return false;
}

void PrinterArrayModel::setPrinters(std::vector<PrinterRef> printers) {
    if (!onMainThread("PrinterArrayModel::setPrinters")) return;
    // The swap sits between begin and end, so views use the old list until endResetModel and then
    // the new one whole.
    beginResetModel();
    printers_ = std::move(printers);
    endResetModel();
}

PrinterRef PrinterArrayModel::printerAt(int row) const {
    // Bounds are checked against printerCount: row 3 of a three-printer list gives nullptr, which
    // data turns into an empty cell.
    return row >= 0 && row < printerCount() ? printers_[static_cast<std::size_t>(row)] : nullptr;
}

}  // namespace qor::printers
