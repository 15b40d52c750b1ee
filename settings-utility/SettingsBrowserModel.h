// The item model under the settings browser: it knows the rows only by asking the
// controller, column by column, when the view needs them.
#pragma once

#include <QAbstractItemModel>
#include <deque>
#include <map>
#include <string>
#include <utility>

namespace qor::settings {

class ConfigController;

class SettingsBrowserModel : public QAbstractItemModel {
    Q_OBJECT

  public:
    // The radio mark of a row: 0 none, 1 off, 2 on (see ConfigBrowserCell).
    static constexpr int ShowImageRole = Qt::UserRole + 1;

    explicit SettingsBrowserModel(ConfigController& controller, QObject* parent = nullptr);

    // The browser path of a row: "/" and the title of each row from the first column down
    // to it; the empty text for the root.
    std::string pathOf(const QModelIndex& index) const;
    // The row that a browser path names, or the root when it names none.
    QModelIndex indexForPath(std::string_view path);
    // Forgets every row and asks the controller afresh, from the first column on.
    void reload();

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

  private:
    // One row the view has asked for. Ids are positions in nodes_ plus one; 0 is the root.
    struct Node {
        quintptr parent = 0;
        int row = 0;
        std::string title;
        std::string path;
        bool choice = false;  // a leaf's choice: radio mark, no further column
    };
    const Node* node(quintptr id) const { return id == 0 ? nullptr : &nodes_[id - 1]; }
    const std::string& pathOfId(quintptr id) const;

    ConfigController& controller_;
    // Rows are made as the view asks; a deque keeps references stable while it grows.
    mutable std::deque<Node> nodes_;
    mutable std::map<std::pair<quintptr, int>, quintptr> children_;
    std::string rootPath_;
};

}  // namespace qor::settings
