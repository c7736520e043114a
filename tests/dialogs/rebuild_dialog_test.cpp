// Rebuild Options: its own loop, the point-count rules, the refused OK, Escape and idle.
#include <QAbstractButton>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dialogs/modal_driver_util.h"
#include "moravdialogs.h"

using namespace pavo::dialogs::testing;

namespace {

// Holds the callback counts and the idle answer in one global, so every test resets g first and
// then reads it after the dialog returns.
struct Calls {
    int preview = 0, finished = 0, idle = 0;
    int previewDegree = -1;
    int idleAnswer = 0;
} g;

void onPreview(REBUILD_DLG* r) {
    ++g.preview;
    g.previewDegree = r->degree;
}
void onFinished(REBUILD_DLG*) { ++g.finished; }
int onIdle() {
    ++g.idle;
    return g.idleAnswer;
}

// Zeroing the record leaves idle and every surface field null or zero, so only the curve path and
// the two counting callbacks are active.
REBUILD_DLG curveRecord(int points, int degree) {
    REBUILD_DLG r;
    std::memset(&r, 0, sizeof r);
    r.preview = onPreview;
    r.finished = onFinished;
    r.curveCount = 1;
    r.pointCount = points;
    r.degree = degree;
    r.currentPointsU = 7;
    return r;
}

QLineEdit* edit(QWidget* dlg, int id) { return qobject_cast<QLineEdit*>(need(dlg, id)); }

TEST(Rebuild, CurveRulesOnOk) {
    g = Calls{};
    REBUILD_DLG r = curveRecord(3, 5);
    ModalDriver driver;
    driver.then([](QWidget* dlg) {
        EXPECT_EQ(dlg->windowTitle().toStdString(), "Rebuild Curve");
        EXPECT_FALSE(need(dlg, 1004)->isVisible());
        // Clicking id 1 asks the dialog to accept; with 3 points and degree 5, the checks after it
        // expect pointCount raised to 6 and degree kept.
        clickId(dlg, 1);
    });
    EXPECT_EQ(mdVamoDlg(&r), 1);
    EXPECT_EQ(r.pointCount, 6);
    EXPECT_EQ(r.degree, 5);
    EXPECT_EQ(g.finished, 1);
    // A null record opens nothing and returns 0.
    EXPECT_EQ(mdVamoDlg(nullptr), 0);
}

TEST(Rebuild, SurfaceFlagsRaiseTheirMinimumOnPreview) {
    g = Calls{};
    REBUILD_DLG r;
    std::memset(&r, 0, sizeof r);
    const int flags[2] = {1, 0};  // one surface, flagged in U only
    r.preview = onPreview;
    r.finished = onFinished;
    r.surfaceCount = 1;
    r.surfaceFlags = flags;
    r.pointCountU = r.pointCountV = 2;
    r.degreeU = r.degreeV = 1;
    ModalDriver driver;
    driver.then([](QWidget* dlg) {
        EXPECT_EQ(dlg->windowTitle().toStdString(), "Rebuild Surface");
        // Preview with U flagged raises pointCountU from 2 to 4, while the unflagged V keeps 2.
        clickId(dlg, 1042);
        clickId(dlg, 2);
    });
    // Cancel via id 2 returns 0 and sets result to 2, yet finished is still counted once.
    EXPECT_EQ(mdVamoDlg(&r), 0);
    EXPECT_EQ(g.preview, 1);
    EXPECT_EQ(g.finished, 1);
    EXPECT_EQ(r.pointCountU, 4);
    EXPECT_EQ(r.pointCountV, 2);
    EXPECT_EQ(r.result, 2);
}

TEST(Rebuild, RefusedOkThenEscapeIsNotASuccess) {
    g = Calls{};
    REBUILD_DLG r = curveRecord(4, 3);
    std::string message;
    ModalDriver driver;
    // The steps run in order: the refused OK opens a range box, which the second step reads and
    // closes, and only then does Escape take effect.
    driver
        .then([&](QWidget* dlg) {
            edit(dlg, 1003)->setText(QStringLiteral("0"));
            clickId(dlg, 1);  // the range box's script answers it
            EXPECT_TRUE(dlg->isVisible());
            QTest::keyClick(dlg, Qt::Key_Escape);
        })
        .then([&](QWidget* box) {
            message = boxText(box);
            boxButton(box, QMessageBox::Ok)->click();
        });
    EXPECT_EQ(mdVamoDlg(&r), 0);
    EXPECT_EQ(r.result, 2);
    EXPECT_EQ(message, "Please enter an integer between 1 and 11.");
    // The refused OK still fires one preview, which sees degree 1, and Escape never reaches
    // finished.
    EXPECT_EQ(g.preview, 1);
    EXPECT_EQ(g.previewDegree, 1);
    EXPECT_EQ(g.finished, 0);
}

TEST(Rebuild, IdleCanEndOrAcceptTheDialog) {
    g = Calls{};
    REBUILD_DLG r = curveRecord(4, 3);
    r.idle = onIdle;
    g.idleAnswer = -1;
    EXPECT_EQ(mdVamoDlg(&r), 0);
    EXPECT_GE(g.idle, 1);
    EXPECT_EQ(g.finished, 0);
    g = Calls{};
    // The record keeps onIdle from the first run; only the answer changes, and 1 accepts the
    // dialog as OK would.
    g.idleAnswer = 1;
    EXPECT_EQ(mdVamoDlg(&r), 1);
    EXPECT_EQ(g.finished, 1);
}

}  // namespace
