// Select What To Undo and Undo History, driven headless.
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "dialog_support.h"
#include "dialogs/modal_driver_util.h"
#include "moravdialogs.h"
#include "resizable_dialog.h"
#include "undo_dialogs.h"

using namespace pavo::dialogs;
using namespace pavo::dialogs::testing;

namespace {

// Test host whose public vectors each test fills directly: titles holds one entry per undo step,
// and active and undo hold each step's header lines.
class HostUndo : public CMvDlgUndo {
  public:
    std::vector<std::string> titles;
    std::vector<std::vector<std::string>> active, undo;

    // A null past the end of titles marks the last step; with titles empty, the very first call
    // returns null.
    const char* GetUndoTitle(int index) override {
        return size_t(index) < titles.size() ? titles[size_t(index)].c_str() : nullptr;
    }
    int GetActiveHeaderString(int step, int line, char* buffer, int length) const override {
        return lineOf(active, step, line, buffer, length);
    }
    int GetUndoHeaderString(int step, int line, char* buffer, int length) const override {
        return lineOf(undo, step, line, buffer, length);
    }

  private:
    // Shared by both header getters. It returns 0 when the step or the line lies outside the
    // table, which ends that step's header lines. Otherwise it copies the line with snprintf,
    // which cuts it to length - 1 characters and terminates it, and returns 1.
    static int lineOf(const std::vector<std::vector<std::string>>& lines, int step, int line,
                      char* buffer, int length) {
        if (size_t(step) >= lines.size() || size_t(line) >= lines[size_t(step)].size())
            return 0;
        std::snprintf(buffer, size_t(length), "%s", lines[size_t(step)][size_t(line)].c_str());
        return 1;
    }
};

// Lists the selected row numbers in ascending order, whatever order they were selected in.
std::vector<int> selectedRows(QListWidget* list) {
    std::vector<int> rows;
    for (int r = 0; r < list->count(); ++r)
        if (list->item(r)->isSelected())
            rows.push_back(r);
    return rows;
}

class UndoTest : public ::testing::Test {
  protected:
    void SetUp() override { ensureTestApp(); }
};

// Row 0 starts selected. Clicking row 3 selects rows 0 to 3, so the selection always runs from the
// top row to the clicked one, and clicking row 1 shrinks it to rows 0 and 1. OK then returns 2,
// and Cancel returns 0.
TEST_F(UndoTest, CountSelectsFromTheLatestStepBack) {
    HostUndo host;
    host.titles = {"Move", "Rotate", "Delete curve", "Scale", "Fillet"};
    ModalDriver driver;
    driver.then([](QWidget* w) {
        EXPECT_EQ(w->windowTitle().toStdString(), "Undo");
        auto* list = control<QListWidget>(w, 1019);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(selectedRows(list), (std::vector<int>{0}));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(3)).center());
        EXPECT_EQ(selectedRows(list), (std::vector<int>{0, 1, 2, 3}));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(1)).center());
        EXPECT_EQ(selectedRows(list), (std::vector<int>{0, 1}));
        saveScreenshot(w, "select-what-to-undo");
        clickId(w, 1);
    });
    // The result is the number of selected rows, 2 for rows 0 and 1.
    EXPECT_EQ(host.GetUndoCount("Undo", nullptr), 2);
    driver.then([](QWidget* w) { clickId(w, 2); });
    EXPECT_EQ(host.GetUndoCount("Undo", nullptr), 0);
}

// With no titles the list is empty, and OK returns 0.
TEST_F(UndoTest, CountWithNoSteps) {
    HostUndo host;
    ModalDriver driver;
    driver.then([](QWidget* w) {
        EXPECT_EQ(control<QListWidget>(w, 1019)->count(), 0);
        clickId(w, 1);
    });
    EXPECT_EQ(host.GetUndoCount(nullptr, nullptr), 0);
}

// Each step gets two branches, "Active Headers" and "Undo Headers", even when both are empty, as
// with Loft. Move's active branch holds its two lines, and steps start collapsed. After a resize
// of 90 by 60, OK keeps its offset from the bottom-right corner, the tree keeps its right margin,
// and the 11 by 11 grip stays in the corner.
TEST_F(UndoTest, HistoryTreeAndItsResizing) {
    HostUndo host;
    host.titles = {"Move", "Loft"};
    host.active = {{"a0", "a1"}, {}};
    host.undo = {{"u0"}, {}};
    ModalDriver driver;
    driver.then([](QWidget* w) {
        auto* d = qobject_cast<UndoTreeDialog*>(w);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(w->windowTitle().toStdString(), "History");
        QTreeWidget* tree = d->tree();
        ASSERT_EQ(tree->topLevelItemCount(), 2);
        QTreeWidgetItem* move = tree->topLevelItem(0);
        EXPECT_EQ(move->text(0).toStdString(), "Move");
        ASSERT_EQ(move->childCount(), 2);
        EXPECT_EQ(move->child(0)->text(0).toStdString(), "Active Headers");
        EXPECT_EQ(move->child(0)->childCount(), 2);
        EXPECT_EQ(move->child(0)->child(1)->text(0).toStdString(), "a1");
        EXPECT_EQ(move->child(1)->child(0)->text(0).toStdString(), "u0");
        QTreeWidgetItem* loft = tree->topLevelItem(1);
        ASSERT_EQ(loft->childCount(), 2);
        EXPECT_EQ(loft->child(1)->text(0).toStdString(), "Undo Headers");
        EXPECT_EQ(loft->child(0)->childCount(), 0);
        EXPECT_EQ(loft->child(1)->childCount(), 0);
        EXPECT_FALSE(move->isExpanded());

        QWidget* ok = need(w, 1);
        // Measuring from the bottom-right corner gives an offset that stays unchanged after a
        // resize when OK is anchored there.
        QPoint okFromCorner = ok->pos() - QPoint(w->width(), w->height());
        int rightMargin = w->width() - tree->geometry().right() - 1;
        w->resize(w->width() + 90, w->height() + 60);
        // Lets the resize event reach the dialog's layout code before any positions are read.
        QCoreApplication::processEvents();
        EXPECT_EQ(ok->pos() - QPoint(w->width(), w->height()), okFromCorner);
        EXPECT_EQ(w->width() - tree->geometry().right() - 1, rightMargin);
        // QRect::bottomRight is inclusive, so the grip's last pixel must be at width - 1, height -
        // 1.
        EXPECT_EQ(d->grip()->geometry().bottomRight(), QPoint(w->width() - 1, w->height() - 1));
        EXPECT_EQ(d->grip()->size(), QSize(11, 11));
        saveScreenshot(w, "undo-history");
        clickId(w, 2);
    });
    host.DisplayUndoTree("History", nullptr);
}

}  // namespace
