// Viewport Properties: opening values, validation messages, the pick round-trip.
#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QLineEdit>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dialogs/modal_driver_util.h"
#include "moravdialogs.h"

using namespace pavo::dialogs::testing;

namespace {

// Plain function-pointer callbacks carry no context, so the camera pick reads and counts through
// globals. g_cameraAnswer is both the return value and whether the point is written.
int g_cameraPicks = 0;
int g_cameraAnswer = 1;
int pickCamera(double p[3]) {
    ++g_cameraPicks;
    if (g_cameraAnswer) {
        p[0] = 7;
        p[1] = 8;
        p[2] = 9;
    }
    return g_cameraAnswer;
}
// Always succeeds and writes -1 to every coordinate, so a target taken from a pick is easy to
// spot.
int pickTarget(const double*, double p[3]) {
    p[0] = p[1] = p[2] = -1;
    return 1;
}
void noHelp() {}

// Zero-fills the record, then initialises it with a 640 by 480 size, camera (1, 2, 3), target at
// the origin, 0.4, the title "Front" and the three callbacks. It expects init to return 1; only
// the bitmap path can be varied.
VIEWPORTPROP_DLG makeRecord(const char* bitmap = "/pics/sky.bmp") {
    VIEWPORTPROP_DLG r;
    std::memset(&r, 0, sizeof r);
    const int size[2] = {640, 480};
    const double camera[3] = {1, 2, 3}, target[3] = {0, 0, 0};
    EXPECT_EQ(mdInitVPortPropDlg(&r, 1, 2, size, bitmap, "Front", 0.4, camera, target, noHelp,
                                 pickCamera, pickTarget),
              1);
    return r;
}

// Returns null if the control exists but is not a line edit.
QLineEdit* edit(QWidget* dlg, int id) { return qobject_cast<QLineEdit*>(need(dlg, id)); }

// The field 1142 opens at "30" and points are shown with two decimals. Entering 50 stores 0.24 in
// lensFactor. For the target, "4, 5 ,6,99" tolerates spaces and keeps 4, 5 and 6.
TEST(Viewport, OpeningValuesAndLensFactor) {
    ensureTestApp();
    VIEWPORTPROP_DLG r = makeRecord();
    ModalDriver driver;
    driver.then([](QWidget* dlg) {
        EXPECT_EQ(edit(dlg, 1142)->text().toStdString(), "30");
        EXPECT_EQ(edit(dlg, 1000)->text().toStdString(), "Front");
        EXPECT_EQ(edit(dlg, 1122)->text().toStdString(), "1.00,2.00,3.00");
        EXPECT_EQ(qobject_cast<QLabel*>(need(dlg, 1119))->text().toStdString(),
                  "640 x 480 pixels");
        EXPECT_TRUE(qobject_cast<QRadioButton*>(need(dlg, 1113))->isChecked());
        EXPECT_TRUE(edit(dlg, 1142)->isEnabled());
        edit(dlg, 1142)->setText("50");
        edit(dlg, 1127)->setText(" 4, 5 ,6,99 ");  // four numbers: the first three count
        clickId(dlg, 1);
    });
    EXPECT_EQ(mdViewPortPropDlg(&r), 1);
    EXPECT_DOUBLE_EQ(r.lensFactor, 0.24);
    EXPECT_DOUBLE_EQ(r.target[0], 4);
    EXPECT_DOUBLE_EQ(r.target[1], 5);
    EXPECT_DOUBLE_EQ(r.target[2], 6);
    EXPECT_EQ(r.projection, 2);
    // A record whose valid flag is 0 is refused with -1, as is a null record.
    r.valid = 0;
    EXPECT_EQ(mdViewPortPropDlg(&r), -1);
    EXPECT_EQ(mdViewPortPropDlg(nullptr), -1);
}

// Each case puts bad text in one field and presses OK. The dialog stays open with focus back on
// that field, the message box text is captured in the second step, and Cancel then ends the
// dialog.
TEST(Viewport, ValidationMessagesKeepTheDialogOpen) {
    ensureTestApp();
    struct Case {
        int field;
        const char* text;
        const char* message;
    } cases[] = {
        {1122, "1,2", "Invalid point format.  The correct format is:\n\t99.99,99.99,99.99"},
        {1127, "  ", "Point value can't be blank"},
        {1000, "   ", "Viewport title can't be blank"},
        {1142, "0", "Lense angle must be greater than 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        VIEWPORTPROP_DLG r = makeRecord();
        std::string shown;
        ModalDriver driver;
        driver
            .then(
                [&](QWidget* dlg) {
                    edit(dlg, c.field)->setText(QString::fromUtf8(c.text));
                    clickId(dlg, 1);  // refused: the box's script answers it
                    EXPECT_TRUE(dlg->isVisible());
                    EXPECT_EQ(dlg->focusWidget(), edit(dlg, c.field));
                    clickId(dlg, 2);
                })
            .then([&](QWidget* box) {
                shown = boxText(box);
                boxButton(box, QMessageBox::Ok)->click();
            });
        // Cancel returns 2 from this call.
        EXPECT_EQ(mdViewPortPropDlg(&r), 2);
        EXPECT_EQ(shown, c.message);
    }
}

// Button 1118 starts a pick, and the dialog reappears afterwards as a new driver step, so each
// pick uses its own step. The first camera pick is cancelled. The second writes 7, 8 and 9, and
// the target pick that follows it writes -1 into the record, which survives even though the dialog
// is finally cancelled.
TEST(Viewport, PickRoundTrip) {
    ensureTestApp();
    VIEWPORTPROP_DLG r = makeRecord(
        "/a/very/long/folder/name/that/goes/on/and/on/for/quite/a/while/and/then/some/more/"
        "folders/follow/here/until/the/text/is/much/wider/than/the/static/control/can/show/at/"
        "picture.bmp");
    g_cameraPicks = 0;
    g_cameraAnswer = 0;  // the camera pick is cancelled: both points stay
    std::string cameraAfterPick, bitmapShown;
    ModalDriver driver;
    driver.then([](QWidget* dlg) { clickId(dlg, 1118); })
        .then([&](QWidget* dlg) {
            cameraAfterPick = edit(dlg, 1122)->text().toStdString();
            g_cameraAnswer = 1;
            clickId(dlg, 1118);
        })
        .then([&](QWidget* dlg) {
            cameraAfterPick = edit(dlg, 1122)->text().toStdString();
            bitmapShown = qobject_cast<QLabel*>(need(dlg, 1120))->text().toStdString();
            clickId(dlg, 2);
        });
    EXPECT_EQ(mdViewPortPropDlg(&r), 2);
    EXPECT_EQ(g_cameraPicks, 2);
    EXPECT_EQ(cameraAfterPick, "7.00,8.00,9.00");
    EXPECT_DOUBLE_EQ(r.target[2], -1);
    // The long bitmap path is shown shortened: it keeps its beginning and ends with
    // ".../picture.bmp".
    EXPECT_EQ(bitmapShown.rfind("/a/very", 0), 0u) << bitmapShown;
    EXPECT_NE(bitmapShown.find(".../picture.bmp"), std::string::npos) << bitmapShown;
}

}  // namespace
