// Object Properties: "(varies)" states and Apply results on a two-object record, the Match
// round trip, the Info page, and the custom controls the sheet is made of.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "custom_controls.h"
#include "dialog_support.h"
#include "dialogs/modal_driver_util.h"
#include "moravdialogs.h"
#include "objprop_sheet.h"
#include "report_rich_edit.h"

using namespace pavo::dialogs;
using namespace pavo::dialogs::testing;

namespace {

// ---- a stand-in host ----

struct Host {
    // The record handed to mdInitObjPropDlg and then to mdObjPropDlg; the callbacks reach it
    // through g_host.
    MD_OBJPROP_DLG record;
    // `list` points into this vector's storage, so the vector must not grow once the list is
    // built.
    std::vector<LAYERITEM_DLL> layers;
    LAYERLIST_DLL list;
    int applied = 0;
    // A copy of the record taken at the last Apply, so checks can run after the sheet has gone.
    MD_OBJPROP_DLG atApply;
    // One row per Match call, in argument order: bump, colour, layer, isoparm, highlight, texture,
    // transparency, spotlight.
    std::vector<std::array<int, 8>> matches;
    // Lets a test change the record during Match, as a host copying another object's values would.
    std::function<void(MD_OBJPROP_DLG*)> onMatch;
    std::vector<std::pair<int, int>> helps;
    int infoHelps = 0;
    // At 1 the picker writes `pick` into the colour bytes; any other value returns without
    // touching them.
    int pickAnswer = 1;
    // When set, the picker presses F1 on the active modal widget from inside the pick call.
    bool helpWhilePicking = false;
    int paletteCalls = 0;
    unsigned char pick[3] = {10, 20, 30};
    std::string info;
    std::string browsed;
    int browseAnswer = 1;
    int browseKind = 0;
};
// The callbacks are plain functions with no context argument, so they find the current host
// through this pointer, which HostScope sets and clears.
Host* g_host = nullptr;

int hostApply(MD_OBJPROP_DLG* r) {
    ++g_host->applied;
    // Snapshot of the record's state at the moment the sheet applies.
    g_host->atApply = *r;
    return 1;
}
void hostMatch(MD_OBJPROP_DLG* r, int bump, int colour, int layer, int iso, int highlight,
               int texture, int transparency, int spot) {
    g_host->matches.push_back({bump, colour, layer, iso, highlight, texture, transparency, spot});
    // The test hook runs after the flags are logged, so it sees the record as the sheet collected
    // it.
    if (g_host->onMatch)
        g_host->onMatch(r);
}
int hostPick(MD_HWND, unsigned char* r, unsigned char* g, unsigned char* b) {
    if (g_host->helpWhilePicking)
        QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_F1);
    if (g_host->pickAnswer == 1) {
        *r = g_host->pick[0];
        *g = g_host->pick[1];
        *b = g_host->pick[2];
    }
    // The answer is returned whatever it is, so a test can report a cancel (0) while the bytes
    // stay unchanged.
    return g_host->pickAnswer;
}
void hostInfoHelp() {
    ++g_host->infoHelps;
}
void hostHelp(int a, int b) {
    g_host->helps.push_back({a, b});
}
void hostPalette(MD_HWND page) {
    // Only calls for a page whose "mdId" property is 255 are counted; other pages and null are
    // ignored.
    if (page && page->property("mdId").toInt() == 255)
        ++g_host->paletteCalls;
}
void hostInfoFill() {
    // Writes the info text through the record's own report function, the same path the Info page
    // test checks.
    if (!g_host->info.empty())
        g_host->record.report("%s", g_host->info.c_str());
}
int hostBrowse(int kind, int, MD_HWND, int, char* buffer) {
    g_host->browseKind = kind;
    // Fills the whole 1024 bytes when asked for a long path, terminating nothing.
    const size_t n = std::min<size_t>(g_host->browsed.size(), 1024);
    // Nothing is appended after the copied bytes, so a 1024-byte copy leaves the buffer without a
    // terminator.
    std::memcpy(buffer, g_host->browsed.data(), n);
    return g_host->browseAnswer;
}

// Values of a two-object selection; each case changes what it needs.
struct Values {
    // Defaults describe a two-object selection. As the cases show, density -2 opens the isoparm
    // box partially checked and -1 unchecked, spotlight -2 leaves the spotlight controls disabled
    // and -1 shows its "(varies)" label, and highlight or transparency -1 show as varying.
    int objects = 2;
    int colourValid = 1;
    MD_COLORREF colour = 0x00336699;
    const char* texture = "(varies)";
    const char* bump = "";
    int transparency = 128;
    int highlight = 30;
    int isoApplicable = 1;
    int density = -2;
    int spotlight = -2;
    int noMaterial = 0;
    // When false, no browse callback is given, so the sheet uses its own file dialog.
    bool browse = false;
};

struct HostScope {
    Host host;
    explicit HostScope(const Values& v = Values()) {
        ensureTestApp();
        g_host = &host;
        const char* names[] = {"Default", "Hull", "Deck", "Hidden", "Notes"};
        for (int i = 0; i < 5; ++i) {
            LAYERITEM_DLL item{};
            std::snprintf(item.name, sizeof item.name, "%s", names[i]);
            item.flags = LAYER_LISTED;
            item.red = static_cast<unsigned char>(40 * i);
            host.layers.push_back(item);
        }
        host.list = LAYERLIST_DLL{host.layers.data(), 5, 5, 0, 4};
        std::memset(&host.record, 0, sizeof host.record);
        EXPECT_EQ(
            mdInitObjPropDlg(&host.record, v.objects, &host.list, 1, hostApply, hostMatch, nullptr,
                             hostPalette, hostPick, hostInfoHelp, hostInfoFill, hostHelp,
                             v.browse ? hostBrowse : nullptr, v.colourValid, v.colour, "Plate",
                             v.texture, v.bump, v.transparency, v.highlight, v.isoApplicable,
                             v.density, v.spotlight, v.noMaterial),
            1);
    }
    // Clears g_host when the scope ends, so a stray callback cannot reach a destroyed host.
    ~HostScope() { g_host = nullptr; }
    MD_OBJPROP_DLG& record() { return host.record; }
};

QLineEdit* lineEdit(QWidget* d, int id) {
    // qobject_cast yields null when the control has another type; need() has already failed the
    // test if the id is missing.
    return qobject_cast<QLineEdit*>(need(d, id));
}
QCheckBox* checkBox(QWidget* d, int id) {
    return qobject_cast<QCheckBox*>(need(d, id));
}
QSlider* slider(QWidget* d, int id) {
    return qobject_cast<QSlider*>(need(d, id));
}
bool labelShown(QWidget* d, int id) {
    // isHidden() reads the widget's own hidden flag, so it works whether or not the window is
    // shown.
    return !need(d, id)->isHidden();
}
std::string text(QWidget* d, int id) {
    return lineEdit(d, id)->text().toStdString();
}

// Clicks a check box on its indicator, as a user would.
void clickBox(QWidget* box) {
    // The click is 5 px from the left edge at mid-height, on the indicator side of the box.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
}

// Types into an edit as a user would (select all, then the keys).
void typeInto(QWidget* d, int id, const char* keys) {
    QLineEdit* e = lineEdit(d, id);
    e->setFocus();
    // Selecting everything first makes the typed keys replace the old text instead of adding to
    // it.
    e->selectAll();
    // keyClicks with an empty string would send nothing, so an empty entry presses Delete to clear
    // the selection instead.
    if (*keys)
        QTest::keyClicks(e, QString::fromUtf8(keys));
    else
        QTest::keyClick(e, Qt::Key_Delete);
}

// ---- scales ----

TEST(ObjPropScales, PercentAndPositionRoundTrip) {
    // Worked values: position 128 of 255 gives 50 percent, and on the 1..100 scale position 0
    // clamps up to 1.
    const struct {
        int p, m, lo, percent;
    } PERCENT[] = {{128, 255, 0, 50}, {255, 255, 0, 100}, {0, 255, 0, 0},
                   {71, 100, 1, 71},  {1, 100, 1, 1},     {0, 100, 1, 1}};
    for (const auto& c : PERCENT)
        EXPECT_EQ(percentOfPosition(c.p, c.m, c.lo), c.percent) << c.p << " of " << c.m;
    // 50 percent on 0..255 gives 128 (127.5 rounded up). The same 50 on the 1..100 scale gives 51.
    // Values below or above the range clamp to its ends, such as -5 to 0 and 300 to 255.
    const struct {
        int v, m, lo, position;
    } POSITION[] = {{50, 255, 0, 128},  {50, 100, 1, 51},   {0, 100, 1, 1}, {-5, 255, 0, 0},
                    {300, 255, 0, 255}, {100, 100, 1, 100}, {1, 100, 1, 1}, {100, 255, 0, 255}};
    for (const auto& c : POSITION)
        EXPECT_EQ(positionForValue(c.v, c.m, c.lo), c.position) << c.v << " on " << c.m;
    // Every whole percent must survive a round trip through the 0..255 scale unchanged.
    for (int v = 0; v <= 100; ++v)
        ASSERT_EQ(percentOfPosition(positionForValue(v, 255, 0), 255, 0), v) << v;
}

// ---- opening states and Apply without changes ----

TEST(ObjPropSheet, VariesStatesAndUntouchedApply) {
    // `check` runs inside the open sheet; `after` runs on the record copied at Apply.
    struct Case {
        const char* name;
        Values in;
        std::function<void(QWidget*)> check;
        std::function<void(const MD_OBJPROP_DLG&)> after;
    };
    const Case CASES[] = {
        {"texture varies, highlight 30, transparency 128, density varies, no spotlight", Values(),
         [](QWidget* d) {
             EXPECT_FALSE(need(d, 1000)->isEnabled());  // two objects: no name editing
             EXPECT_EQ(text(d, 1065), "");
             EXPECT_EQ(text(d, 1066), "(none)");
             // Highlight 30 leaves the box checked as a plain two-state box, and the slider and
             // edit both read 71.
             EXPECT_EQ(checkBox(d, 1098)->checkState(), Qt::Checked);
             EXPECT_FALSE(checkBox(d, 1098)->isTristate());
             EXPECT_EQ(slider(d, 1099)->value(), 71);
             EXPECT_EQ(text(d, 1070), "71");
             EXPECT_FALSE(labelShown(d, 1114));
             // Transparency 128 of 255 shows as 50 percent, and its "(varies)" label stays hidden.
             EXPECT_EQ(text(d, 1069), "50");
             EXPECT_EQ(slider(d, 1100)->value(), 128);
             EXPECT_FALSE(labelShown(d, 1105));
             // Density -2 makes the isoparm box tristate and partially checked, with "1" in the
             // density edit.
             EXPECT_EQ(checkBox(d, 1131)->checkState(), Qt::PartiallyChecked);
             EXPECT_TRUE(checkBox(d, 1131)->isTristate());
             EXPECT_EQ(text(d, 1087), "1");
             for (int id : {1102, 1103, 1104, 1101, 1071})
                 EXPECT_FALSE(need(d, id)->isEnabled()) << id;
             EXPECT_FALSE(labelShown(d, 1106));
         },
         [](const MD_OBJPROP_DLG& r) {
             EXPECT_STREQ(r.texture, "(varies)");
             EXPECT_STREQ(r.bump, "");
             EXPECT_EQ(r.highlight, 30);
             EXPECT_EQ(r.transparency, 128);
             EXPECT_EQ(r.isoparmDensity, -2);
             EXPECT_EQ(r.spotlightHardness, -2);
             EXPECT_EQ(r.renderColor, 0x00336699u);
         }},
        {"everything varies",
         [] {
             Values v;
             v.colourValid = 0;
             v.transparency = -1;
             v.highlight = -1;
             v.spotlight = -1;
             // The upper-case "(VARIES)" is written back below in lower case.
             v.bump = "(VARIES)";
             return v;
         }(),
         [](QWidget* d) {
             // With colourValid 0, the colour button reads "(varies)".
             EXPECT_EQ(need(d, 1062)->property("text").toString().toStdString(), "(varies)");
             EXPECT_EQ(checkBox(d, 1098)->checkState(), Qt::PartiallyChecked);
             EXPECT_TRUE(labelShown(d, 1114));
             EXPECT_EQ(text(d, 1070), "");
             // A varying highlight shows its label, an empty edit and the slider at 1; a varying
             // transparency shows the slider at 0.
             EXPECT_EQ(slider(d, 1099)->value(), 1);
             EXPECT_TRUE(labelShown(d, 1105));
             EXPECT_EQ(text(d, 1069), "");
             EXPECT_EQ(slider(d, 1100)->value(), 0);
             EXPECT_TRUE(labelShown(d, 1106));
             EXPECT_EQ(text(d, 1071), "");
             EXPECT_EQ(text(d, 1066), "");
         },
         [](const MD_OBJPROP_DLG& r) {
             EXPECT_EQ(r.highlight, -1);
             EXPECT_EQ(r.transparency, -1);
             EXPECT_EQ(r.spotlightHardness, -1);
             EXPECT_STREQ(r.bump, "(varies)");
             EXPECT_EQ(r.colorValid, 0);
             // An invalid colour comes back as the button face colour, with colorValid left at 0.
             EXPECT_EQ(r.renderColor, CColorButton::buttonFace());
         }},
        {"one object, highlight off, isoparms off, spotlight 40, no material",
         [] {
             Values v;
             v.objects = 1;
             v.highlight = 0;
             v.density = -1;
             v.spotlight = 40;
             v.noMaterial = 1;
             v.texture = "wood.bmp";
             return v;
         }(),
         [](QWidget* d) {
             // With a single object, the name edit is enabled.
             EXPECT_TRUE(need(d, 1000)->isEnabled());
             EXPECT_EQ(text(d, 1065), "wood.bmp");
             EXPECT_EQ(checkBox(d, 1098)->checkState(), Qt::Unchecked);
             // With highlight 0 and no material, every highlight and transparency control is
             // disabled.
             for (int id : {1098, 1132, 1099, 1133, 1070, 1109, 1134, 1100, 1135, 1069})
                 EXPECT_FALSE(need(d, id)->isEnabled()) << id;
             EXPECT_EQ(text(d, 1070), "1");
             // Density -1 unchecks the isoparm box, which is then a plain two-state box.
             EXPECT_EQ(checkBox(d, 1131)->checkState(), Qt::Unchecked);
             EXPECT_FALSE(checkBox(d, 1131)->isTristate());
             for (int id : {1136, 1087, 1089}) EXPECT_FALSE(need(d, id)->isEnabled()) << id;
             EXPECT_EQ(text(d, 1071), "40");
             EXPECT_EQ(slider(d, 1101)->value(), 40);
         },
         [](const MD_OBJPROP_DLG& r) {
             EXPECT_EQ(r.highlight, 0);
             EXPECT_EQ(r.isoparmDensity, -1);
             EXPECT_EQ(r.spotlightHardness, 40);
             EXPECT_STREQ(r.texture, "wood.bmp");
         }},
        {"isoparms not applicable, density 7",
         [] {
             Values v;
             v.isoApplicable = 0;
             v.density = 7;
             return v;
         }(),
         [](QWidget* d) {
             // Isoparms not applicable disable their controls, yet density 7 still shows and comes
             // back unchanged.
             for (int id : {1131, 1136, 1087, 1089}) EXPECT_FALSE(need(d, id)->isEnabled()) << id;
             EXPECT_EQ(text(d, 1087), "7");
         },
         [](const MD_OBJPROP_DLG& r) { EXPECT_EQ(r.isoparmDensity, 7); }},
    };
    // Each case builds a fresh host and driver, so the driver's end-of-scope checks run per case.
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        HostScope scope(c.in);
        ModalDriver driver;
        driver.then([&](QWidget* d) {
            EXPECT_EQ(d->windowTitle().toStdString(), "Object Properties");
            c.check(d);
            // Id 1 acts as OK: the sheet applies once and mdObjPropDlg returns 1.
            clickId(d, 1);
        });
        // Blocks in the sheet's modal loop while the driver's timer runs the script.
        EXPECT_EQ(mdObjPropDlg(&scope.record()), 1);
        EXPECT_EQ(scope.host.applied, 1);
        c.after(scope.host.atApply);
        // "Plate" is the name passed to mdInitObjPropDlg; it comes back unchanged.
        EXPECT_STREQ(scope.host.atApply.name, "Plate");
    }
}

// ---- what the user's changes write back ----

TEST(ObjPropSheet, ChangesAndApplyResults) {
    struct Case {
        const char* name;
        Values in;
        std::function<void(QWidget*)> act;
        std::function<void(const MD_OBJPROP_DLG&)> after;
    };
    const Case CASES[] = {
        {"typing 50 percent moves the transparency slider to 128", Values(),
         [](QWidget* d) {
             typeInto(d, 1069, "20");
             typeInto(d, 1069, "50");
             // 50 percent lands on 128 of the 0..255 slider, matching positionForValue(50, 255,
             // 0).
             EXPECT_EQ(slider(d, 1100)->value(), 128);
         },
         [](const MD_OBJPROP_DLG& r) { EXPECT_EQ(r.transparency, 128); }},
        {"moving a varying highlight slider",
         [] {
             Values v;
             v.highlight = -1;
             return v;
         }(),
         [](QWidget* d) {
             slider(d, 1099)->setFocus();
             QTest::keyClick(slider(d, 1099), Qt::Key_PageUp);  // 1 -> 11
             // Moving the slider ends the varying state: the box becomes checked and the label
             // hides.
             EXPECT_EQ(checkBox(d, 1098)->checkState(), Qt::Checked);
             EXPECT_FALSE(labelShown(d, 1114));
             EXPECT_EQ(text(d, 1070), "11");
         },
         [](const MD_OBJPROP_DLG& r) { EXPECT_EQ(r.highlight, 90); }},
        {"typing 50 into the highlight edit", Values(),
         [](QWidget* d) {
             typeInto(d, 1070, "50");
             // The highlight slider runs on the 1..100 scale, so typed 50 lands on 51, as
             // positionForValue(50, 100, 1) gives.
             EXPECT_EQ(slider(d, 1099)->value(), 51);
         },
         [](const MD_OBJPROP_DLG& r) { EXPECT_EQ(r.highlight, 51); }},
        {"highlight box unchecked", Values(),
         [](QWidget* d) {
             clickBox(checkBox(d, 1098));
             // Unchecking disables the slider and writes highlight 0.
             EXPECT_FALSE(need(d, 1099)->isEnabled());
         },
         [](const MD_OBJPROP_DLG& r) { EXPECT_EQ(r.highlight, 0); }},
        {"spotlight typed over varies",
         [] {
             Values v;
             v.spotlight = -1;
             return v;
         }(),
         [](QWidget* d) {
             typeInto(d, 1071, "65");
             // A typed value ends the varying state and moves the slider to the same number.
             EXPECT_EQ(slider(d, 1101)->value(), 65);
             EXPECT_FALSE(labelShown(d, 1106));
         },
         [](const MD_OBJPROP_DLG& r) { EXPECT_EQ(r.spotlightHardness, 65); }},
        {"a varying texture cleared by the user is written back empty", Values(),
         [](QWidget* d) {
             // Typing something and then clearing it edits the field, so the empty text replaces
             // "(varies)" at Apply.
             typeInto(d, 1065, "x");
             typeInto(d, 1065, "");
         },
         [](const MD_OBJPROP_DLG& r) { EXPECT_STREQ(r.texture, ""); }},
        {"(none) typed is written back empty, a path as typed", Values(),
         [](QWidget* d) {
             // The literal "(none)" in the bump field is written back as an empty path.
             typeInto(d, 1066, "(none)");
             typeInto(d, 1065, "/maps/oak.png");
         },
         [](const MD_OBJPROP_DLG& r) {
             EXPECT_STREQ(r.bump, "");
             EXPECT_STREQ(r.texture, "/maps/oak.png");
         }},
        {"isoparms checked from varies take the density edit", Values(),
         [](QWidget* d) {
             QCheckBox* box = checkBox(d, 1131);
             clickBox(box);  // partially -> checked
             EXPECT_EQ(box->checkState(), Qt::Checked);
             EXPECT_TRUE(need(d, 1087)->isEnabled());
             typeInto(d, 1087, "12");
             qobject_cast<QSpinBox*>(need(d, 1089))->stepUp();  // steps on from the typed 12
             EXPECT_EQ(text(d, 1087), "13");
         },
         [](const MD_OBJPROP_DLG& r) { EXPECT_EQ(r.isoparmDensity, 13); }},
        {"isoparms unchecked",
         [] {
             Values v;
             v.density = 4;
             return v;
         }(),
         [](QWidget* d) {
             // Unchecking from density 4 writes back -1, the "off" value.
             clickBox(checkBox(d, 1131));
             EXPECT_FALSE(need(d, 1087)->isEnabled());
         },
         [](const MD_OBJPROP_DLG& r) { EXPECT_EQ(r.isoparmDensity, -1); }},
        {"a picked colour becomes palette-relative and valid",
         [] {
             Values v;
             v.colourValid = 0;
             return v;
         }(),
         [](QWidget* d) {
             // The picker's default bytes 10, 20, 30 become 0x021e140a: red in the low byte
             // (0x0a), then green (0x14) and blue (0x1e), with 0x02 in the top byte, which the
             // case name calls palette-relative.
             clickId(d, 1062);
             EXPECT_EQ(need(d, 1062)->property("text").toString().toStdString(), "");
         },
         [](const MD_OBJPROP_DLG& r) {
             EXPECT_EQ(r.renderColor, 0x021e140au);
             EXPECT_EQ(r.colorValid, 1);
         }},
        {"the layer picked in the list", Values(),
         [](QWidget* d) {
             auto* combo = qobject_cast<CLayerComboBox*>(need(d, 1058));
             // The combo opens on "Hull", the current layer index 1 given at init; one step down
             // selects index 2.
             EXPECT_EQ(combo->currentText().toStdString(), "Hull");
             combo->setFocus();
             QTest::keyClick(combo, Qt::Key_Down);  // Deck (Hidden is not listed)
         },
         [](const MD_OBJPROP_DLG& r) { EXPECT_EQ(r.currentLayer, 2); }},
        {"the name of a single object",
         [] {
             Values v;
             v.objects = 1;
             return v;
         }(),
         [](QWidget* d) { typeInto(d, 1000, "Keel"); },
         [](const MD_OBJPROP_DLG& r) { EXPECT_STREQ(r.name, "Keel"); }},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        HostScope scope(c.in);
        ModalDriver driver;
        driver.then([&](QWidget* d) {
            c.act(d);
            // A case that failed while acting is cancelled instead of applied.
            if (QTest::currentTestFailed() || ::testing::Test::HasFailure())
                closeWindow(d);
            else
                clickId(d, 1);
        });
        EXPECT_EQ(mdObjPropDlg(&scope.record()), 1);
        ASSERT_EQ(scope.host.applied, 1);
        c.after(scope.host.atApply);
    }
}

TEST(ObjPropSheet, RefusalsKeepTheSheetOpen) {
    HostScope scope;
    std::vector<std::string> messages;
    ModalDriver driver;
    const auto answer = [&](QWidget* box) {
        messages.push_back(boxText(box));
        boxButton(box, QMessageBox::Ok)->click();
    };
    driver
        .then([&](QWidget* d) {
            QCheckBox* iso = checkBox(d, 1131);
            // From the partial state, one click checks the box and enables the density edit.
            clickBox(iso);
            typeInto(d, 1087, "150");
            // clickId does not return until the message box closes: the box runs its own loop, and
            // the driver's timer hands it the second script.
            clickId(d, 1);  // the range message (answered below) keeps the sheet
            EXPECT_TRUE(d->isVisible());
            EXPECT_EQ(scope.host.applied, 0);
            // A path longer than the record holds is refused, never cut.
            lineEdit(d, 1087)->setText(QStringLiteral("100"));
            lineEdit(d, 1065)->setText(QString(200, QChar(0xe9)));  // 400 bytes in UTF-8
            clickId(d, 1);
            EXPECT_TRUE(d->isVisible());
            EXPECT_EQ(scope.host.applied, 0);
            // Without an apply call-back OK does nothing.
            lineEdit(d, 1065)->setText(QStringLiteral("ok.bmp"));
            // With a null apply callback, OK neither applies nor closes the sheet, and no message
            // box appears.
            scope.record().applyChanges = nullptr;
            clickId(d, 1);
            EXPECT_TRUE(d->isVisible());
            // Restores the callback so the last OK applies and closes the sheet.
            scope.record().applyChanges = hostApply;
            clickId(d, 1);
        })
        .then(answer)
        .then(answer);
    EXPECT_EQ(mdObjPropDlg(&scope.record()), 1);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "Please enter an integer between 0 and 100.");
    EXPECT_NE(messages[1].find("too long"), std::string::npos) << messages[1];
    EXPECT_EQ(scope.host.applied, 1);
    EXPECT_EQ(scope.host.atApply.isoparmDensity, 100);
    EXPECT_STREQ(scope.host.atApply.texture, "ok.bmp");
}

TEST(ObjPropSheet, BrowseCallbackAndLongResults) {
    Values v;
    v.browse = true;
    HostScope scope(v);
    std::string boxShown;
    ModalDriver driver;
    driver
        .then([&](QWidget* d) {
            scope.host.browsed = "/maps/Rust.BMP";
            // Id 1064 browses for the bump map with kind 7; id 1063 browses for the texture with
            // kind 6.
            clickId(d, 1064);
            EXPECT_EQ(scope.host.browseKind, 7);
            EXPECT_EQ(text(d, 1066), "/maps/Rust.BMP");
            scope.host.browsed = "/MAPS/rust.bmp";  // same path in other letters: kept as it was
            clickId(d, 1064);
            EXPECT_EQ(text(d, 1066), "/maps/Rust.BMP");
            // An answer of 0 counts as cancelled, so the texture edit keeps its empty "(varies)"
            // display.
            scope.host.browseAnswer = 0;
            scope.host.browsed = "/maps/other.bmp";
            clickId(d, 1063);
            EXPECT_EQ(scope.host.browseKind, 6);
            EXPECT_EQ(text(d, 1065), "");
            // A full, unterminated buffer is read within its size and refused as too long.
            scope.host.browseAnswer = 1;
            // Only 1024 of the 1100 bytes are copied, with no terminator; the result is refused
            // and a too-long box appears, answered by the second script.
            scope.host.browsed = std::string(1100, 'p');
            clickId(d, 1063);
            EXPECT_EQ(text(d, 1065), "");
            clickId(d, 1);
        })
        .then([&](QWidget* box) {
            boxShown = boxText(box);
            boxButton(box, QMessageBox::Ok)->click();
        });
    EXPECT_EQ(mdObjPropDlg(&scope.record()), 1);
    EXPECT_NE(boxShown.find("too long"), std::string::npos) << boxShown;
    EXPECT_STREQ(scope.host.atApply.bump, "/maps/Rust.BMP");
    // The texture was never accepted, so the original "(varies)" is applied.
    EXPECT_STREQ(scope.host.atApply.texture, "(varies)");
}

TEST(ObjPropSheet, OwnFileDialogRefusesPathsTooLongForTheRecord) {
    HostScope scope;  // no browse call-back: the library's own file dialog
    // screenshotPath() supplies a folder in the build tree: the text up to the last '/' is the
    // screenshots folder, and the empty file made there gives the file dialog an existing path.
    const std::string dir = screenshotPath("objprop_maps");
    const std::string picture = dir.substr(0, dir.rfind('/')) + "/objprop_bump.png";
    if (FILE* f = std::fopen(picture.c_str(), "wb"))
        std::fclose(f);
    std::vector<std::string> filters;
    std::string box;
    bool stayedOpen = false;
    ModalDriver driver;
    driver
        .then([&](QWidget* d) {
            // The bump browse click opens the file dialog, which the second script drives; only
            // after it closes is OK pressed.
            clickId(d, 1064);
            clickId(d, 1);
        })
        .then([&](QWidget* w) {
            auto* files = qobject_cast<QFileDialog*>(w);
            ASSERT_NE(files, nullptr);
            for (const QString& f : files->nameFilters()) filters.push_back(f.toStdString());
            auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(name, nullptr);
            // A 300-character name is longer than the record's path field can hold.
            name->setText(QStringLiteral("/tmp/") + QString(300, QLatin1Char('a')) +
                          QStringLiteral(".bmp"));
            static_cast<QDialog*>(files)
                ->accept();  // refused: the box below answers, the dialog stays
            // Read after the refusal box was answered, since accept() returns only then.
            stayedOpen = files->isVisible();
            name->setText(QString::fromStdString(picture));
            // With the real path, accept() closes the dialog, and OK then applies that path as the
            // bump map.
            static_cast<QDialog*>(files)->accept();
        })
        .then([&](QWidget* b) {
            box = boxText(b);
            boxButton(b, QMessageBox::Ok)->click();
        });
    EXPECT_EQ(mdObjPropDlg(&scope.record()), 1);
    EXPECT_TRUE(stayedOpen);
    EXPECT_NE(box.find("too long"), std::string::npos) << box;
    // The filter list starts with the Windows bitmap filter and ends with the combined one.
    EXPECT_EQ(filters.back(), "All Bitmaps (*.bmp *.tga *.jpg *.pcx *.png)");
    EXPECT_EQ(filters.front(), "Windows Bitmap (*.bmp)");
    EXPECT_STREQ(scope.host.atApply.bump, picture.c_str());
}

TEST(ObjPropSheet, UnreadableLayerListsAreRefused) {
    HostScope scope;
    LAYERLIST_DLL& list = scope.host.list;
    const struct {
        int count, capacity;
        bool items;
    } CASES[] = {{-1, 5, true}, {6, 5, true}, {2, 5, false}};
    // No driver is set up, since each call must return -1 before any window opens: a negative
    // count, a count above capacity and a null item array.
    for (const auto& c : CASES) {
        list.count = c.count;
        list.capacity = c.capacity;
        list.items = c.items ? scope.host.layers.data() : nullptr;
        EXPECT_EQ(mdObjPropDlg(&scope.record()), -1) << c.count << "/" << c.capacity;
    }
    scope.record().layerList = nullptr;
    // A record without a layer list is refused the same way.
    EXPECT_EQ(mdObjPropDlg(&scope.record()), -1);
}

TEST(ObjPropSheet, ColourPickAndHelpContexts) {
    Values v;
    v.colour = 0x02336699;  // palette-relative, as a byte pick makes it
    HostScope scope(v);
    ModalDriver driver;
    driver.then([&](QWidget* d) {
        auto* page = d->findChild<CObjPropPage*>();
        ASSERT_NE(page, nullptr);
        // The first pick is cancelled with F1 pressed inside it; the page must stay unmodified.
        scope.host.pickAnswer = 0;  // cancelled: nothing changes
        scope.host.helpWhilePicking = true;
        clickId(d, 1062);
        scope.host.helpWhilePicking = false;
        EXPECT_FALSE(page->modified());
        scope.host.pickAnswer = 1;
        scope.host.pick[0] = 0x99;
        scope.host.pick[1] = 0x66;
        scope.host.pick[2] = 0x33;
        // The bytes 0x99, 0x66, 0x33 rebuild the starting 0x02336699 exactly, so the page stays
        // unmodified.
        clickId(d, 1062);  // the same colour again: no change
        EXPECT_FALSE(page->modified());
        scope.host.pick[2] = 0x34;
        clickId(d, 1062);
        // A single changed blue byte marks the page modified.
        EXPECT_TRUE(page->modified());
        // Help (id 9) and F1, then Cancel (id 2), so mdObjPropDlg returns 2 without applying.
        clickId(d, 9);
        QTest::keyClick(d, Qt::Key_F1);
        clickId(d, 2);
    });
    EXPECT_EQ(mdObjPropDlg(&scope.record()), 2);
    EXPECT_EQ(scope.host.applied, 0);
    const std::vector<std::pair<int, int>> expected = {{1, 102}, {257, 1}, {257, 1}};
    // The help calls arrive in call order: {1, 102} first, then {257, 1} twice for the Help button
    // and the F1 key.
    EXPECT_EQ(scope.host.helps, expected);
    EXPECT_GE(scope.host.paletteCalls, 1);    // the sheet's activation stands for the palette query
    EXPECT_EQ(scope.record().colorValid, 1);  // set by the pick itself, as the host can see
    EXPECT_EQ(scope.record().renderColor, 0x02336699u);  // Cancel: the colour is not collected
}

// ---- Match ----

TEST(ObjPropSheet, MatchRoundTrip) {
    // The remembered choices outlive any one sheet, so they are reset to all ones here to keep the
    // test independent of earlier tests.
    rememberedMatchChoices() = {1, 1, 1, 1, 1, 1, 1, 1};
    HostScope scope;  // spotlight hardness not applicable
    scope.host.onMatch = [](MD_OBJPROP_DLG* r) {
        r->currentLayer = 4;  // the host copies the other object's layer and transparency
        r->transparency = 255;
    };
    bool spotShown = true;
    ModalDriver driver;
    driver
        .then([&](QWidget* d) {
            typeInto(d, 1069, "10");  // collected into the record before the host matches
            clickId(d, 1090);
        })
        .then([&](QWidget* m) {
            EXPECT_EQ(m->windowTitle().toStdString(), "Properties to Match");
            spotShown = !need(m, 1071)->isHidden();
            QWidget* layer = need(m, 1058);
            // A right click leaves only the clicked box checked.
            QTest::mouseClick(layer, Qt::RightButton, {}, QPoint(4, 4));
            for (int id : {1087, 1062, 1070, 1069, 1063, 1064})
                EXPECT_FALSE(checkBox(m, id)->isChecked()) << id;
            EXPECT_TRUE(checkBox(m, 1058)->isChecked());
            // Right-clicking the box that is the only one checked unchecks it; a third right click
            // checks it again.
            QTest::mouseClick(layer, Qt::RightButton, {}, QPoint(4, 4));
            EXPECT_FALSE(checkBox(m, 1058)->isChecked());  // it was the only one checked
            QTest::mouseClick(layer, Qt::RightButton, {}, QPoint(4, 4));
            EXPECT_TRUE(checkBox(m, 1058)->isChecked());
            // OK calls the host with layer only, giving matches[0]; spotlight is passed as -1
            // while it is not applicable.
            clickId(m, 1);
        })
        .then([&](QWidget* d) {
            auto* combo = qobject_cast<CLayerComboBox*>(need(d, 1058));
            EXPECT_EQ(combo->currentText().toStdString(), "Notes");
            // The host's transparency of 255 shows as 100 percent, and its layer 4 as "Notes".
            EXPECT_EQ(text(d, 1069), "100");
            clickId(d, 1090);  // cancelled below: the sheet stays
            EXPECT_TRUE(d->isVisible());
            clickId(d, 1090);
        })
        .then([&](QWidget* m) {
            // The choices are remembered for the next time.
            EXPECT_TRUE(checkBox(m, 1058)->isChecked());
            EXPECT_FALSE(checkBox(m, 1062)->isChecked());
            clickId(m, 2);
        })
        .then([&](QWidget* m) {
            // Turns bump on in addition to the remembered layer choice, giving matches[1].
            clickBox(need(m, 1064));
            clickId(m, 1);
        })
        .then([&](QWidget* d) { clickId(d, 1); });
    EXPECT_EQ(mdObjPropDlg(&scope.record()), 1);
    // The spotlight box was hidden because hardness was not applicable.
    EXPECT_FALSE(spotShown);
    using M =
        std::array<int, 8>;  // bump, colour, layer, isoparm, highlight, texture, transp., spot
    ASSERT_EQ(scope.host.matches.size(), 2u);
    EXPECT_EQ(scope.host.matches[0], (M{0, 0, 1, 0, 0, 0, 0, -1}));
    EXPECT_EQ(scope.host.matches[1], (M{1, 0, 1, 0, 0, 0, 0, -1}));
    EXPECT_EQ(scope.host.applied, 1);
    EXPECT_EQ(scope.host.atApply.transparency, 255);
    EXPECT_EQ(scope.host.atApply.currentLayer, 4);
    // The spotlight choice was not touched while hardness was not applicable.
    EXPECT_EQ(rememberedMatchChoices()[MATCH_SPOTLIGHT], 1);
}

TEST(ObjPropSheet, MatchCollectsBeforeTheHostAndWithoutHostSaysSo) {
    rememberedMatchChoices() = {1, 1, 1, 1, 1, 1, 1, 1};
    Values v;
    v.spotlight = 20;
    HostScope scope(v);
    int transparencySeen = -1;
    // Captures the transparency the host sees at Match time, to prove the typed value was
    // collected first.
    scope.host.onMatch = [&](MD_OBJPROP_DLG* r) { transparencySeen = r->transparency; };
    std::string box;
    bool spotShown = false;
    ModalDriver driver;
    driver
        .then([&](QWidget* d) {
            typeInto(d, 1069, "10");
            clickId(d, 1090);
        })
        .then([&](QWidget* m) {
            spotShown = !need(m, 1071)->isHidden();
            // A right click on the spotlight box leaves only spotlight selected, the last flag in
            // the single match row.
            QTest::mouseClick(need(m, 1071), Qt::RightButton, {}, QPoint(4, 4));
            clickId(m, 1);
        })
        .then([&](QWidget* d) {
            // With no match callback, the Match dialog still opens, but its OK shows the box
            // answered below instead of calling a host.
            scope.record().matchProperties = nullptr;
            clickId(d, 1090);
        })
        .then([&](QWidget* m) { clickId(m, 1); })
        .then([&](QWidget* b) {
            box = boxText(b);
            boxButton(b, QMessageBox::Ok)->click();
        })
        .then([&](QWidget* d) { clickId(d, 2); });
    EXPECT_EQ(mdObjPropDlg(&scope.record()), 2);
    EXPECT_TRUE(spotShown);
    // 10 percent of 255 is 25.5, rounded to 26.
    EXPECT_EQ(transparencySeen, 26);  // 10 percent on the 255 scale
    ASSERT_EQ(scope.host.matches.size(), 1u);
    EXPECT_EQ(scope.host.matches[0], (std::array<int, 8>{0, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(box, "Match function not defined");
    // Match never applies by itself; the sheet is cancelled at the end.
    EXPECT_EQ(scope.host.applied, 0);  // matching never applies
}

// ---- Info page ----

TEST(ObjPropSheet, InfoPageFilledThroughTheReportFunction) {
    HostScope scope;
    // As the expectations show, the raw report turns each "\n" into "\r\n" and the "\r\n" pair
    // into two line breaks, while the displayed text shows "\n" line breaks.
    scope.host.info = "Hull plate\nNURBS 12 x 8\r\nend";
    std::string shown, raw;
    ModalDriver driver;
    driver.then([&](QWidget* d) {
        auto* tabs = d->findChild<QTabWidget*>();
        ASSERT_NE(tabs, nullptr);
        EXPECT_EQ(tabs->tabText(1).toStdString(), "Info");
        // The report control does not exist before the Info tab is first shown.
        EXPECT_EQ(d->findChild<CReportRichEdit*>(), nullptr);  // made when the page opens
        tabs->setCurrentIndex(1);
        auto* report = qobject_cast<CReportRichEdit*>(need(d, 1059));
        ASSERT_NE(report, nullptr);
        EXPECT_TRUE(need(d, 1130)->isHidden());
        // report() appends with no line break of its own, so "2 objects" follows "end" directly.
        scope.record().report("%d objects", 2);
        shown = report->toPlainText().toStdString();
        raw = report->reportText();
        // On the Info page, Help goes to the info-help callback, so the general help list stays
        // empty.
        clickId(d, 9);  // Help on the Info page
        report->setFocus();
        QTest::keyClick(report, Qt::Key_Escape);  // closes the whole sheet
    });
    EXPECT_EQ(mdObjPropDlg(&scope.record()), 2);
    EXPECT_EQ(raw, "Hull plate\r\nNURBS 12 x 8\r\n\r\nend2 objects");
    EXPECT_EQ(shown, "Hull plate\nNURBS 12 x 8\n\nend2 objects");
    EXPECT_EQ(scope.host.infoHelps, 1);
    EXPECT_TRUE(scope.host.helps.empty());
    // Once the sheet is gone, report() drops the text and returns 0.
    EXPECT_EQ(scope.record().report("after %s", "the sheet"), 0);  // dropped, no page
}

// ---- the custom controls ----

TEST(CustomControls, ColourButtonPick) {
    HostScope scope;  // its picker answers from the host stand-in
    const struct {
        const char* name;
        MD_COLORREF start;
        int answer;
        unsigned char rgb[3];
        bool changed;
        MD_COLORREF end;
    } CASES[] = {
        {"cancelled", 0x00102030, 0, {1, 2, 3}, false, 0x00102030},
        {"same colour", 0x02030201, 1, {1, 2, 3}, false, 0x02030201},
        {"new colour", 0x00102030, 1, {1, 2, 3}, true, 0x02030201},
        {"same bytes, now palette-relative", 0x00030201, 1, {1, 2, 3}, true, 0x02030201},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        QWidget parent;
        CColorButton button(&parent);
        button.setBytePicker(hostPick);
        button.setColor(c.start);
        scope.host.pickAnswer = c.answer;
        std::memcpy(scope.host.pick, c.rgb, 3);
        // pick() reports whether the colour changed, and color() shows the stored result.
        EXPECT_EQ(button.pick(), c.changed);
        EXPECT_EQ(button.color(), c.end);
    }
    CColorButton plain(nullptr);
    // A button whose colour was never set reports the button face colour.
    EXPECT_EQ(plain.color(), CColorButton::buttonFace());
}

TEST(CustomControls, LayerComboFillAndSelect) {
    ensureTestApp();
    struct Layer {
        const char* name;
        bool listed;
    };
    const struct {
        const char* name;
        std::vector<Layer> layers;
        int current;
        std::vector<std::string> shown;
    } CASES[] = {
        {"none listed: every non-system layer once",
         {{"A", false}, {"hidden", false}, {"B", false}, {"C", false}},
         2,
         {"A", "B", "C"}},
        {"only the unlisted current: every layer",
         {{"A", false}, {"B", false}, {"Locked", true}},
         1,
         {"A", "B"}},
        {"listed ones plus the current",
         {{"A", true}, {"B", false}, {"C", true}},
         1,
         {"A", "B", "C"}},
        {"listed ones only", {{"A", true}, {"B", false}, {"C", true}}, 0, {"A", "C"}},
        {"the listed current alone", {{"A", true}, {"B", false}}, 0, {"A"}},
    };
    // The layer named "hidden" is never shown. Before select(), selectedIndex() is 0; after it,
    // select() round-trips the layer index in every case.
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        std::vector<LAYERITEM_DLL> items;
        for (const Layer& l : c.layers) {
            LAYERITEM_DLL it{};
            std::snprintf(it.name, sizeof it.name, "%s", l.name);
            it.flags = l.listed ? LAYER_LISTED : 0;
            items.push_back(it);
        }
        // Built per case from a local vector that must outlive the combo's fill().
        LAYERLIST_DLL list{items.data(), int(items.size()), int(items.size()), 0, 1};
        CLayerComboBox box(nullptr);
        box.fill(&list, c.current);
        std::vector<std::string> shown;
        for (int i = 0; i < box.count(); ++i) shown.push_back(box.itemText(i).toStdString());
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(box.selectedIndex(), 0);  // nothing selected yet
        box.select(c.current);
        EXPECT_EQ(box.selectedIndex(), c.current);
    }
    // An index beyond the list selects the last layer's entry when it is shown.
    std::vector<LAYERITEM_DLL> items(3);
    for (int i = 0; i < 3; ++i) std::snprintf(items[size_t(i)].name, 256, "L%d", i);
    LAYERLIST_DLL list{items.data(), 3, 3, 0, 1};
    CLayerComboBox box(nullptr);
    box.fill(&list, 0);
    // An index past the end selects the last layer's entry, "L2".
    box.select(99);
    EXPECT_EQ(box.currentText().toStdString(), "L2");
    EXPECT_EQ(box.selectedIndex(), 2);
    // A negative index leaves no current item, and selectedIndex() falls back to 0.
    box.select(-5);
    EXPECT_EQ(box.currentIndex(), -1);
    EXPECT_EQ(box.selectedIndex(), 0);
}

TEST(CustomControls, VariesLabelStaysCentredOnTop) {
    ensureTestApp();
    QWidget page;
    page.resize(300, 100);
    auto* slider = new CVariesSlider(&page);
    slider->setGeometry(50, 30, 200, 24);
    auto* label = new QLabel(QStringLiteral("(varies)"), &page);
    // The later sibling is made after the label and raised over it, to test that the label comes
    // back on top.
    slider->attachLabel(label, true);
    auto* later = new QLabel(QStringLiteral("sibling made later"), &page);
    later->setGeometry(0, 0, 300, 100);
    page.show();
    slider->showLabel(true);
    EXPECT_FALSE(label->isHidden());
    // The label's centre must sit within 1 px of the slider's centre in both directions.
    EXPECT_NEAR(label->geometry().center().x(), slider->geometry().center().x(), 1);
    EXPECT_NEAR(label->geometry().center().y(), slider->geometry().center().y(), 1);
    later->raise();
    slider->setFocus();
    // The window is made active and a FocusIn is sent directly, so the focus handling runs even
    // when the platform does not deliver focus on its own.
    QApplication::setActiveWindow(&page);
    QFocusEvent in(QEvent::FocusIn);
    QCoreApplication::sendEvent(slider, &in);
    // The last child is drawn on top, so the label is above the later sibling again.
    EXPECT_EQ(page.children().back(), label);  // raised again on focus
    slider->showLabel(false);
    EXPECT_TRUE(label->isHidden());
}

TEST(CustomControls, MatchBoxHandsRightClicksToItsDialog) {
    ensureTestApp();
    // The spotlight entry of -1 starts that box hidden.
    MatchValues start = {1, 1, 1, 1, 1, 1, 1, -1};
    CPropertiesToMatchDlg dialog(start, nullptr);
    dialog.show();
    EXPECT_TRUE(dialog.box(MATCH_SPOTLIGHT)->isHidden());
    // Right-clicking texture leaves it as the only choice, and the hidden spotlight keeps its -1.
    QTest::mouseClick(dialog.box(MATCH_TEXTURE), Qt::RightButton, {}, QPoint(3, 3));
    MatchValues v = dialog.values();
    EXPECT_EQ(v, (MatchValues{0, 0, 0, 0, 0, 1, 0, -1}));
    // Focus can only be checked when the window is active, which the platform may not grant.
    EXPECT_TRUE(dialog.box(MATCH_TEXTURE)->hasFocus() || !dialog.isActiveWindow());
    // A left click is an ordinary toggle.
    clickBox(dialog.box(MATCH_BUMP));
    EXPECT_EQ(dialog.values()[MATCH_BUMP], 1);
    dialog.close();
}

TEST(ObjPropSheet, ScreenshotOfTheSheet) {
    HostScope scope;
    std::string path;
    ModalDriver driver;
    driver.then([&](QWidget* d) {
        path = saveScreenshot(d, "objprop_sheet");
        // Id 2 cancels, so the call returns 2 and nothing is applied.
        clickId(d, 2);
    });
    EXPECT_EQ(mdObjPropDlg(&scope.record()), 2);
    EXPECT_FALSE(path.empty());
}

}  // namespace
