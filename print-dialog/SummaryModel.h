// The summary page's model: each panel's title, with that panel's settings (title and value)
// as its children.
#pragma once

#include <QAbstractItemModel>
#include <string>
#include <vector>

namespace qor::printdialog {

// One setting of the summary: the panel it belongs to, its title and its value.
struct SummaryLine {
    std::string panel;
    std::string title;
    std::string value;
};

class SummaryModel : public QAbstractItemModel {
    Q_OBJECT

  public:
    explicit SummaryModel(QObject* parent = nullptr);

    // Replaces the whole summary; consecutive lines of one panel form its group.
    void setLines(const std::vector<SummaryLine>& lines);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

  private:
    struct Group {
        QString panel;
        std::vector<std::pair<QString, QString>> settings;
    };
    std::vector<Group> groups_;
};

}  // namespace qor::printdialog
