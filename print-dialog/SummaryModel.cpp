// The summary page's model: panels as top-level rows, their settings beneath them.
#include "SummaryModel.h"

namespace qor::printdialog {

namespace {

// A setting's index carries its group's row plus one; a group's carries none.
constexpr quintptr kGroupRow = 0;

}  // namespace

SummaryModel::SummaryModel(QObject* parent) : QAbstractItemModel(parent) {}

// Rebuilds the groups between beginResetModel and endResetModel, so attached views drop their old
// indexes. Only consecutive lines share a group: panels A, A, B, A give three groups (A with two
// settings, then B, then A with one).
void SummaryModel::setLines(const std::vector<SummaryLine>& lines) {
    beginResetModel();
    groups_.clear();
    for (const SummaryLine& line : lines) {
        const QString panel = QString::fromStdString(line.panel);
        // A new group starts whenever the panel title differs from the one before.
        if (groups_.empty() || groups_.back().panel != panel) groups_.push_back({panel, {}});
        groups_.back().settings.emplace_back(QString::fromStdString(line.title),
                                             QString::fromStdString(line.value));
    }
    endResetModel();
}

// The internal id encodes the tree. Top-level rows carry kGroupRow (0), and a setting carries its
// group's row plus one. For example, a setting under group 2 gets id 3, so parent() and data() can
// find its group without a pointer.
QModelIndex SummaryModel::index(int row, int column, const QModelIndex& parent) const {
    if (!hasIndex(row, column, parent)) return {};
    if (!parent.isValid()) return createIndex(row, column, kGroupRow);
    return createIndex(row, column, static_cast<quintptr>(parent.row()) + 1);
}

QModelIndex SummaryModel::parent(const QModelIndex& child) const {
    if (!child.isValid() || child.internalId() == kGroupRow) return {};
    // Turns the id back into the group. Id 3 gives group row 2, column 0, which is the column that
    // owns the children.
    return createIndex(static_cast<int>(child.internalId() - 1), 0, kGroupRow);
}

int SummaryModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return static_cast<int>(groups_.size());
    // Only column 0 of a group has children, and settings have none.
    if (parent.internalId() != kGroupRow || parent.column() != 0) return 0;
    return static_cast<int>(groups_[static_cast<std::size_t>(parent.row())].settings.size());
}

int SummaryModel::columnCount(const QModelIndex&) const {
    return 2;
}

QVariant SummaryModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || role != Qt::DisplayRole) return {};
    // A group row shows its panel title in column 0 and leaves column 1 empty.
    if (index.internalId() == kGroupRow)
        return index.column() == 0 ? QVariant(groups_[static_cast<std::size_t>(index.row())].panel)
                                   : QVariant();
    // Id minus one picks the group and the row picks the setting within it. Column 0 gives the
    // setting's title, column 1 its value.
    const auto& setting = groups_[static_cast<std::size_t>(index.internalId() - 1)]
                              .settings[static_cast<std::size_t>(index.row())];
    return index.column() == 0 ? setting.first : setting.second;
}

QVariant SummaryModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    return section == 0 ? tr("Setting") : tr("Value");
}

}  // namespace qor::printdialog
