// The lazily asking item model of the settings browser.
#include "SettingsBrowserModel.h"

#include "ConfigController.h"

namespace qor::settings {

SettingsBrowserModel::SettingsBrowserModel(ConfigController& controller, QObject* parent)
    : QAbstractItemModel(parent), controller_(controller) {}

// Only id 0 has no node, so the root gives the empty path.
const std::string& SettingsBrowserModel::pathOfId(quintptr id) const {
    const Node* n = node(id);
    return n ? n->path : rootPath_;
}

std::string SettingsBrowserModel::pathOf(const QModelIndex& index) const {
    return index.isValid() ? pathOfId(index.internalId()) : rootPath_;
}

// Each leading "/" starts a component that reaches up to the next "/". For "/Paper/Size", the
// first match titled "Paper" is found among the root's rows, then "Size" among that row's rows. A
// path not starting with "/", such as "", stays at the root.
QModelIndex SettingsBrowserModel::indexForPath(std::string_view path) {
    QModelIndex current;
    while (path.starts_with('/')) {
        path.remove_prefix(1);
        std::string_view title = path.substr(0, path.find('/'));
        path.remove_prefix(title.size());
        QModelIndex found;
        for (int row = 0, rows = rowCount(current); row < rows; ++row) {
            // index() makes the rows it is asked for, so this search can create nodes.
            QModelIndex candidate = index(row, 0, current);
            if (node(candidate.internalId())->title == title) {
                found = candidate;
                break;
            }
        }
        if (!found.isValid()) return {};
        current = found;
    }
    return current;
}

void SettingsBrowserModel::reload() {
    // The reset tells views to drop their indexes, whose ids would otherwise point into the
    // cleared nodes_.
    beginResetModel();
    nodes_.clear();
    children_.clear();
    endResetModel();
}

QModelIndex SettingsBrowserModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0) return {};
    const quintptr parentId = parent.isValid() ? parent.internalId() : 0;
    // A row already made keeps its id, so repeated calls give equal indexes for the same row.
    if (auto known = children_.find({parentId, row}); known != children_.end())
        return createIndex(row, 0, known->second);

    const Node* parentNode = node(parentId);
    // A choice opens no column, so it has no children.
    if (parentNode && parentNode->choice) return {};
    const std::string parentPath = pathOfId(parentId);
    // The whole column is asked for just to make this one row, and only on the first request for
    // it.
    BrowserColumn rows = controller_.browserColumn(parentPath);
    if (row >= static_cast<int>(rows.titles.size())) return {};
    Node made{parentId, row, rows.titles[static_cast<std::size_t>(row)], {}, rows.choices};
    // The root path is empty, so a first-column row titled "Paper" gets "/Paper", and its child
    // "Size" gets "/Paper/Size".
    made.path = parentPath + "/" + made.title;
    nodes_.push_back(std::move(made));
    // The id is the size after the push, which is the node's position plus one, matching node().
    const quintptr id = nodes_.size();
    children_[{parentId, row}] = id;
    return createIndex(row, 0, id);
}

QModelIndex SettingsBrowserModel::parent(const QModelIndex& child) const {
    const Node* n = child.isValid() ? node(child.internalId()) : nullptr;
    // Rows of the first column have parent 0, so their parent is the invalid root index.
    if (!n || n->parent == 0) return {};
    return createIndex(node(n->parent)->row, 0, n->parent);
}

int SettingsBrowserModel::rowCount(const QModelIndex& parent) const {
    // Only column 0 has children.
    if (parent.column() > 0) return 0;
    const Node* n = parent.isValid() ? node(parent.internalId()) : nullptr;
    if (n && n->choice) return 0;
    return controller_.numberOfRowsInColumn(pathOf(parent));
}

int SettingsBrowserModel::columnCount(const QModelIndex&) const {
    return 1;
}

QVariant SettingsBrowserModel::data(const QModelIndex& index, int role) const {
    const Node* n = index.isValid() ? node(index.internalId()) : nullptr;
    if (!n) return {};
    switch (role) {
        case Qt::DisplayRole:
            return QString::fromStdString(n->title);
        case ShowImageRole:
            // The controller is asked with the path of the column holding the choice, which is the
            // leaf's path, and the choice's title. Rows that are not choices show no mark.
            return n->choice ? controller_.showImageForRow(pathOfId(n->parent), n->title) : 0;
        default:
            return {};
    }
}

Qt::ItemFlags SettingsBrowserModel::flags(const QModelIndex& index) const {
    const Node* n = index.isValid() ? node(index.internalId()) : nullptr;
    if (!n) return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // ItemNeverHasChildren tells the view not to ask a choice for a further column.
    if (n->choice) flags |= Qt::ItemNeverHasChildren;
    return flags;
}

}  // namespace qor::settings
