// The summary page's model: panels as groups of their settings, consistent for any view.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>

#include "SummaryModel.h"

using qor::printdialog::SummaryLine;
using qor::printdialog::SummaryModel;

TEST(SummaryModel, GroupsEachPanelsSettingsUnderItsTitle) {
    SummaryModel model;
    // Any inconsistency between rows, parents and indexes ends the test program.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Three lines, each a panel title, a setting and its value; the first two share the title
    // "Color", so they form one group.
    model.setLines({{"Color", "Color Mode", "Color"},
                    {"Color", "Toner Save", "Off"},
                    {"Job Routing", "Print To:", "Fax"}});
    // One top-level row per distinct panel title, Color first and Job Routing second, and two
    // columns for setting and value.
    ASSERT_EQ(model.rowCount(), 2);
    ASSERT_EQ(model.columnCount(), 2);
    const QModelIndex color = model.index(0, 0);
    const QModelIndex routing = model.index(1, 0);
    EXPECT_EQ(model.data(color).toString(), "Color");
    EXPECT_EQ(model.data(routing).toString(), "Job Routing");
    ASSERT_EQ(model.rowCount(color), 2);
    ASSERT_EQ(model.rowCount(routing), 1);
    // A panel's settings are its child rows in the order given, so row 1 under Color is Toner
    // Save, and column 1 holds its value Off.
    EXPECT_EQ(model.data(model.index(1, 0, color)).toString(), "Toner Save");
    EXPECT_EQ(model.data(model.index(1, 1, color)).toString(), "Off");
    EXPECT_EQ(model.data(model.index(0, 1, routing)).toString(), "Fax");
    // A value cell's parent is the panel's column-0 index.
    EXPECT_EQ(model.parent(model.index(0, 1, routing)), routing);
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "Value");

    // An empty list leaves no panels at all.
    model.setLines({});
    EXPECT_EQ(model.rowCount(), 0);
}
