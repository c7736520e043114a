// The library boundary: record initialisation, the system-layer test, the application object on
// first use, dialog units and the resizable dialog base.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/wait.h>

#include "app.h"
#include "dialog_support.h"
#include "dialogs/modal_driver_util.h"
#include "moravdialogs.h"
#include "resizable_dialog.h"

using namespace pavo::dialogs;
using namespace pavo::dialogs::testing;

namespace {

// Every byte is filled with 0xA5 before the call, so any field the initialiser skips keeps that
// fill and fails its expectation. The call returns 1, and the checks list the starting value of
// each field.
TEST(LayerRecord, InitSetsExactlyTheInitValues) {
    LAYERDLG_DLL rec;
    std::memset(&rec, 0xA5, sizeof rec);
    EXPECT_EQ(mdInitLayerDlgDll(&rec), 1);
    EXPECT_EQ(rec.layerList, nullptr);
    EXPECT_EQ(rec.sortOrder, -1);
    EXPECT_EQ(rec.showMode, 0);
    EXPECT_EQ(rec.selectOnOpen, 0);
    EXPECT_EQ(rec.chooseColor, nullptr);
    EXPECT_EQ(rec.applyChanges, nullptr);
    EXPECT_EQ(rec.windowLeft, 0);
    EXPECT_EQ(rec.windowTop, 0);
    EXPECT_EQ(rec.windowWidth, 0);
    EXPECT_EQ(rec.windowHeight, 0);
    EXPECT_EQ(rec.palette, nullptr);
    EXPECT_EQ(rec.growList, nullptr);
    EXPECT_EQ(rec.onQueryNewPalette, nullptr);
    EXPECT_EQ(rec.remapLayers, nullptr);
    EXPECT_EQ(rec.helpEnabled, 0);
    // Only the first byte of filterText is written. The loop below finds every later byte still at
    // the 0xA5 fill, so the initialiser leaves an empty string without clearing the rest of the
    // buffer.
    EXPECT_EQ(rec.filterText[0], '\0');
    for (size_t i = 1; i < sizeof rec.filterText; ++i)
        ASSERT_EQ(uint8_t(rec.filterText[i]), 0xA5) << "filterText byte " << i;
    // All five filter flags start at 1, unlike the other flags here, which start at 0.
    EXPECT_EQ(rec.filterOn, 1);
    EXPECT_EQ(rec.filterOff, 1);
    EXPECT_EQ(rec.filterLocked, 1);
    EXPECT_EQ(rec.filterWithObjects, 1);
    EXPECT_EQ(rec.filterEmpty, 1);
    EXPECT_EQ(rec.showHelp, nullptr);
    EXPECT_EQ(rec.newLayerColor, 0u);
    EXPECT_EQ(rec.reserved, 1);
    EXPECT_EQ(rec.applyEnabled, 0);
}

// A system layer is "Hidden" or "Locked" in any letter case, matched whole. A space before or
// after, a prefix such as "Hid", the empty string and an ordinary name all give 0, and so does a
// null name.
TEST(LayerRecord, SystemLayerNames) {
    const struct {
        const char* name;
        int expected;
    } CASES[] = {
        {"Hidden", 1},  {"hidden", 1},  {"HIDDEN", 1}, {"Locked", 1}, {"lOcKeD", 1},
        {"Hidden ", 0}, {" Hidden", 0}, {"Hid", 0},    {"", 0},       {"Layer 01", 0},
    };
    for (const auto& c : CASES)
        EXPECT_EQ(mdIsSystemLayer(c.name), c.expected) << '"' << c.name << '"';
    EXPECT_EQ(mdIsSystemLayer(nullptr), 0);
}

// Call-backs for the Object Properties record. None does anything but return a fixed value.
int applyObj(MD_OBJPROP_DLG*) {
    return 1;
}
void matchObj(MD_OBJPROP_DLG*, int, int, int, int, int, int, int, int) {}
int pickColour(MD_HWND, unsigned char*, unsigned char*, unsigned char*) {
    return 0;
}
void noArgs() {}

TEST(ObjPropRecord, RequiredValuesAndCopies) {
    LAYERLIST_DLL list{};
    MD_OBJPROP_DLG rec;
    // The 0x5A fill is copied into `before`, so the memcmp below proves that the three refused
    // calls wrote no byte.
    std::memset(&rec, 0x5A, sizeof rec);
    MD_OBJPROP_DLG before = rec;
    // Each required value missing in turn leaves the record untouched.
    EXPECT_EQ(
        mdInitObjPropDlg(&rec, 0, &list, 0, applyObj, matchObj, nullptr, nullptr, pickColour,
                         noArgs, nullptr, nullptr, nullptr, 1, 0, "a", "b", "c", 0, 0, 0, 0, 0, 0),
        0);
    // Refused for a null layer list. The call above was refused for its object count of 0.
    EXPECT_EQ(
        mdInitObjPropDlg(&rec, 1, nullptr, 0, applyObj, matchObj, nullptr, nullptr, pickColour,
                         noArgs, nullptr, nullptr, nullptr, 1, 0, "a", "b", "c", 0, 0, 0, 0, 0, 0),
        0);
    // Refused for a null tenth argument, where the other calls pass noArgs.
    EXPECT_EQ(
        mdInitObjPropDlg(&rec, 1, &list, 0, applyObj, matchObj, nullptr, nullptr, pickColour,
                         nullptr, nullptr, nullptr, nullptr, 1, 0, "a", "b", "c", 0, 0, 0, 0, 0, 0),
        0);
    EXPECT_EQ(std::memcmp(&rec, &before, sizeof rec), 0);
    // The valid field still holds the 0x5A fill rather than the initialised value, so the dialog
    // refuses the record with -1 instead of opening.
    EXPECT_EQ(mdObjPropDlg(&rec), -1);  // never initialised

    // The 400-character name is cut to 259 characters plus a terminator. The null texture is
    // stored as an empty string, and the bump name is stored in full.
    std::string longName(400, 'n');
    ASSERT_EQ(mdInitObjPropDlg(&rec, 2, &list, 3, applyObj, matchObj, nullptr, nullptr, pickColour,
                               noArgs, nullptr, nullptr, nullptr, 1, 0x00112233, longName.c_str(),
                               nullptr, "bump.bmp", 10, 20, 1, 30, -2, 0),
              1);
    EXPECT_EQ(rec.valid, 1);
    EXPECT_EQ(rec.objectCount, 2);
    EXPECT_EQ(rec.currentLayer, 3);
    EXPECT_EQ(rec.renderColor, 0x00112233u);
    EXPECT_EQ(std::strlen(rec.name), 259u);
    EXPECT_STREQ(rec.texture, "");
    EXPECT_STREQ(rec.bump, "bump.bmp");
    EXPECT_EQ(rec.isoparmDensity, 30);
    EXPECT_EQ(rec.spotlightHardness, -2);
    EXPECT_EQ(rec.reserved, 0);
    // The initialiser installs a report call-back. With no Info page it returns 0.
    EXPECT_NE(rec.report, nullptr);
    EXPECT_EQ(rec.report("dropped %d", 1), 0);  // no Info page: the text goes nowhere
}

int pickCam(double*) {
    return 1;
}
int pickTgt(const double*, double*) {
    return 1;
}

TEST(ViewportRecord, TitleIsCutAndZeroFilled) {
    const double cam[3] = {1, 2, 3}, tgt[3] = {4, 5, 6};
    const int size[2] = {640, 480};
    VIEWPORTPROP_DLG rec;
    // A record count of 0 makes the call return 0 and write nothing. valid keeps the 0x77 fill,
    // and the dialog refuses the record with -1.
    std::memset(&rec, 0x77, sizeof rec);
    EXPECT_EQ(
        mdInitVPortPropDlg(&rec, 0, 1, size, nullptr, "t", 1.0, cam, tgt, noArgs, pickCam, pickTgt),
        0);
    EXPECT_EQ(rec.valid, 0x77777777);
    EXPECT_EQ(mdViewPortPropDlg(&rec), -1);
    // A 600-character title is cut to 499 characters.
    std::string title(600, 'x');
    ASSERT_EQ(mdInitVPortPropDlg(&rec, 7, 2, size, "bg.bmp", title.c_str(), 0.5, cam, tgt, noArgs,
                                 pickCam, pickTgt),
              1);
    EXPECT_EQ(std::strlen(rec.title), 499u);
    EXPECT_EQ(rec.viewportWidth, 640);
    EXPECT_EQ(rec.target[2], 6.0);
    // An empty title and a null title each zero every byte of the title, including the tail left
    // by the 499-character title before. The null bitmap name zeroes the bitmap buffer as well.
    for (const char* t : {"", static_cast<const char*>(nullptr)}) {
        ASSERT_EQ(mdInitVPortPropDlg(&rec, 7, 2, size, nullptr, t, 0.5, cam, tgt, noArgs, pickCam,
                                     pickTgt),
                  1);
        for (char c : rec.title) ASSERT_EQ(c, 0);
        for (char c : rec.backgroundBitmap) ASSERT_EQ(c, 0);
    }
}

// Runs the demo host with a given environment; its exit status and output.
std::pair<int, std::string> runDemo(const char* args, const char* env) {
    // env -i starts the demo with an empty environment plus only the given assignment, so no
    // inherited DISPLAY reaches it. 2>&1 collects its error output too.
    std::string cmd =
        std::string("env -i ") + env + " " + PAVO_MDIALOGS_DEMO_PATH + " " + args + " 2>&1";
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    // A failed popen is reported as status -1 with no output.
    if (!p)
        return {-1, out};
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    int status = pclose(p);
    // A demo ended by a signal counts as -1, never as an exit code.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// Without a usable platform (no DISPLAY, an empty one, or xcb forced with no display), the layer
// dialog must return -1 and the demo must exit with 1, instead of Qt aborting the process.
TEST(Application, NoPlatformMeansMinusOneNotAnAbort) {
    const char* ENVS[] = {"", "DISPLAY=", "QT_QPA_PLATFORM=xcb"};
    for (const char* env : ENVS) {
        auto [status, out] = runDemo("layers", env);
        EXPECT_EQ(status, 1) << env << ": " << out;
        EXPECT_NE(out.find("mdLayerControlDialog: -1"), std::string::npos) << env << ": " << out;
    }
}

// ensureTestApp makes the QApplication. ensureApplication must hand back that same instance rather
// than build another.
TEST(Application, MadeOnFirstUseAndKept) {
    ensureTestApp();
    QApplication* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(pavo::dialogs::ensureApplication(), app);
}

TEST(DialogUnits, OneFactorFromTheFont) {
    ensureTestApp();
    EXPECT_GT(dluX(4), 0);
    EXPECT_GT(dluY(8), 0);
    // Adjacent template rectangles stay adjacent in pixels.
    QRect a = dluRect(7, 30, 272, 130), b = dluRect(287, 30, 50, 14);
    EXPECT_EQ(a.left(), dluX(7));
    EXPECT_EQ(a.right() + 1, dluX(279));
    EXPECT_EQ(b.left(), dluX(287));
    EXPECT_EQ(dluRect(0, 0, 345, 188).size(), QSize(dluX(345), dluY(188)));
}

// A 300 by 200 dialog with buttons of ids 1, 2, 3 and 1005. init() exposes the protected
// initDialog to the tests.
class ProbeDialog : public ResizableDialog {
  public:
    ProbeDialog(bool resizable) : ResizableDialog(nullptr, resizable) {
        resize(300, 200);
        for (int id : {1, 2, 3, 1005}) {
            auto* b = new QPushButton(QStringLiteral("b%1").arg(id), this);
            setControlId(b, id);
        }
    }
    bool init() { return initDialog(); }
};

// A fixed dialog gets no size grip. A resizable one gets a 15 by 15 grip whose bottom-right pixel
// follows the window's last pixel through each resize, once processEvents has delivered the
// resize.
TEST(ResizableDialog, GripOnlyWhenResizableAndKeptInTheCorner) {
    ensureTestApp();
    ProbeDialog fixed(false);
    EXPECT_TRUE(fixed.init());
    EXPECT_EQ(fixed.grip(), nullptr);

    ProbeDialog sizable(true);
    EXPECT_TRUE(sizable.init());
    ASSERT_NE(sizable.grip(), nullptr);
    EXPECT_EQ(sizable.grip()->size(), QSize(15, 15));
    sizable.show();
    for (QSize s : {QSize(300, 200), QSize(420, 333), QSize(250, 180)}) {
        sizable.resize(s);
        QCoreApplication::processEvents();
        EXPECT_EQ(sizable.grip()->geometry().bottomRight(), QPoint(s.width() - 1, s.height() - 1));
    }
}

// Buttons 1 and 2 (OK and Cancel) and 1005 stay without a tool tip, while 3 takes its tip from the
// string table. The base class also sets a window icon.
TEST(ResizableDialog, ToolTipsFromTheStringTableButNotOkOrCancel) {
    ensureTestApp();
    ProbeDialog d(true);
    d.init();
    EXPECT_TRUE(control<QPushButton>(&d, 1)->toolTip().isEmpty());
    EXPECT_TRUE(control<QPushButton>(&d, 2)->toolTip().isEmpty());
    EXPECT_EQ(control<QPushButton>(&d, 3)->toolTip(), QStringLiteral("Sort by color"));
    EXPECT_TRUE(control<QPushButton>(&d, 1005)->toolTip().isEmpty());
    EXPECT_EQ(d.windowIcon().isNull(), false);
}

// The outer script runs inside the outer box's modal loop and opens the inner box, whose script
// runs in that nested loop. The inner No click returns first, then Ok closes the outer box, and no
// script is left over.
TEST(ModalDriver, ScriptsRunInOrderAcrossNestedModals) {
    ModalDriver driver;
    int answered = 0;
    driver
        .then([&](QWidget* outer) {
            // The outer box's script opens a nested one; its own script answers it.
            EXPECT_EQ(boxText(outer), "outer");
            answered = messageBox(outer, QStringLiteral("inner"), QStringLiteral("t"),
                                  QMessageBox::Question, QMessageBox::Yes | QMessageBox::No);
            boxButton(outer, QMessageBox::Ok)->click();
        })
        .then([](QWidget* inner) {
            EXPECT_EQ(boxText(inner), "inner");
            boxButton(inner, QMessageBox::No)->click();
        });
    EXPECT_EQ(
        messageBox(nullptr, QStringLiteral("outer"), QStringLiteral("t"), QMessageBox::Information),
        QMessageBox::Ok);
    EXPECT_EQ(answered, QMessageBox::No);
    EXPECT_EQ(driver.pending(), 0u);
}

// The driver's own failures: each leaves no window open and never hangs.
void surpriseBox() {
    ModalDriver driver(3000);
    messageBox(nullptr, QStringLiteral("surprise"), QStringLiteral("t"), QMessageBox::Information);
}

void scriptLeavesItOpen() {
    ModalDriver driver(3000);
    driver.then([](QWidget*) {});
    messageBox(nullptr, QStringLiteral("left"), QStringLiteral("t"), QMessageBox::Information);
}

void watchdogFires() {
    ModalDriver driver(200);
    driver.then([](QWidget*) {}, true);
    messageBox(nullptr, QStringLiteral("stuck"), QStringLiteral("t"), QMessageBox::Information);
}

TEST(ModalDriver, FailsAndClosesWhatItWasNotToldAbout) {
    ensureTestApp();
    // EXPECT_NONFATAL_FAILURE passes only when the helper records a non-fatal failure containing
    // the given text. Afterwards no modal widget may remain.
    EXPECT_NONFATAL_FAILURE(surpriseBox(), "unexpected modal window");
    EXPECT_NONFATAL_FAILURE(scriptLeavesItOpen(), "dialog still open after its script");
    EXPECT_NONFATAL_FAILURE(watchdogFires(), "watchdog");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
