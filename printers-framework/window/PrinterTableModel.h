// The tables of the printer-list window: one row per printer, one column per printer property.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <string>
#include <vector>

#include "Printer.h"

namespace qor::printers {

// A read-only table of printers. Each column names a printer property ("name", "product",
// "identifier", ...), and a cell shows that property of the row's printer.
class PrinterTableModel : public QAbstractTableModel {
    Q_OBJECT

  public:
    struct Column {
        std::string key;  // the printer property shown
        QString title;    // the column's header
    };

    explicit PrinterTableModel(std::vector<Column> columns, QObject* parent = nullptr);

    // The printer at the row; none outside the table.
    virtual PrinterRef printerAt(int row) const = 0;
    // The property a column shows.
    const std::string& columnKey(int column) const;
    // Reads the table's printers again (main thread only).
    void reload();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Cells are not edited: a value set is taken and dropped.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

  protected:
    virtual int printerCount() const = 0;

  private:
    std::vector<Column> columns_;
};

// A table that holds its own list of printers, replaced as a whole.
class PrinterArrayModel : public PrinterTableModel {
    Q_OBJECT

  public:
    using PrinterTableModel::PrinterTableModel;

    const std::vector<PrinterRef>& printers() const { return printers_; }
    // Puts the new list in place of the old one and redraws (main thread only): a view
    // never sees a list half built.
    void setPrinters(std::vector<PrinterRef> printers);

    PrinterRef printerAt(int row) const override;

  protected:
    int printerCount() const override { return static_cast<int>(printers_.size()); }

  private:
    std::vector<PrinterRef> printers_;
};

}  // namespace qor::printers
