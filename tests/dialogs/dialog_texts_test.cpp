// Every dialog as a keyboard user reads it: each mnemonic's Alt+letter reaches its field, an
// Alt+letter that no enabled control takes types nothing, no text shows a stray "&", no text is
// cut short, every message box has a caption it is wide enough to show; Tab leaves the layer
// list, Enter presses the focused button, a capital typed on the list starts the selected row's
// name, the row keys end a name edit first, the page keys turn every sheet and focus the new
// page; points are read number by number, and numbers that are not finite never get in, neither
// from an INI file nor from a field.
// The binary runs offscreen and, through a second ctest entry, under Xvfb.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dialog_support.h"
#include "dialogs/layer_host_util.h"
#include "dialogs/modal_driver_util.h"
#include "dialogs/mvm_bytes_util.h"
#include "iges_options.h"
#include "layer_list.h"
#include "model_file.h"
#include "moravdialogs.h"
#include "support/text_files.h"

using namespace pavo::dialogs::testing;
using pavo::dialogs::controlById;
using pavo::dialogs::shownText;
using pavo::testsupport::readTextFile;
using pavo::testsupport::ScratchDir;
using pavo::testsupport::writeTextFile;

namespace {

std::string str(const QString& s) {
    return s.toStdString();
}

// Returns the widest line of a text that may span several lines. "ab\ncdef" measures only "cdef",
// because message texts break with newlines.
int widestLine(const QFontMetrics& fm, const QString& text) {
    int w = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        w = std::max(w, fm.horizontalAdvance(line));
    return w;
}

// Rich-text labels are left out of the checks: their "&" is not a mnemonic, and their markup would
// be measured as text.
bool isPlainLabel(const QLabel* l) {
    return l->textFormat() == Qt::PlainText ||
           (l->textFormat() == Qt::AutoText && !Qt::mightBeRichText(l->text()));
}

// A control's name for messages: its template id, else its class, and its text.
std::string nameOf(const QWidget* w, const QString& text) {
    // controlId gives 0 for a widget without a template id, and the class name then names it.
    const int id = pavo::dialogs::controlId(w);
    return (id ? "control " + std::to_string(id) : std::string(w->metaObject()->className())) +
           " \"" + str(text) + "\"";
}

// Texts: a label without buddy shows its "&" (a mnemonic that does nothing); no text-bearing
// control is narrower than its shown text in its own font.
void checkTexts(QWidget* window, const std::string& where) {
    // Only visible widgets of this window are checked. Those of another window, such as a nested
    // dialog still parented here, are skipped.
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisible() || w->window() != window)
            continue;
        const QFontMetrics fm(w->font());
        if (auto* l = qobject_cast<QLabel*>(w)) {
            if (l->text().isEmpty() || !isPlainLabel(l))
                continue;
            // Qt turns "&" into a mnemonic only for a label with a buddy. Without a buddy the
            // ampersand is drawn, so any "&" there fails.
            EXPECT_TRUE(l->buddy() || !l->text().contains(QLatin1Char('&')))
                << where << ": " << nameOf(l, l->text()) << " shows a literal &";
            // The width is measured on what is drawn: a buddy label's text without its mnemonic
            // marks, a plain label's text as it stands.
            const QString shown = l->buddy() ? shownText(l->text()) : l->text();
            const int m = l->margin();
            const QRect room = l->contentsRect().adjusted(m, m, -m, -m);
            // A wrapped label passes when its widest word fits a line and the height it needs at
            // its width is no more than its height. An unwrapped label passes when its widest line
            // fits inside its frame and margin.
            if (l->wordWrap()) {
                int widestWord = 0;
                for (const QString& word : shown.split(QLatin1Char(' '), Qt::SkipEmptyParts))
                    widestWord = std::max(widestWord, fm.horizontalAdvance(word));
                EXPECT_LE(widestWord, room.width()) << where << ": " << nameOf(l, l->text());
                EXPECT_LE(l->heightForWidth(l->width()), l->height())
                    << where << ": " << nameOf(l, l->text()) << " wraps into more lines than fit";
            } else {
                EXPECT_LE(widestLine(fm, shown), room.width())
                    << where << ": " << nameOf(l, l->text()) << " is cut short";
            }
        } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            if (b->text().isEmpty() || qobject_cast<QToolButton*>(b))
                continue;
            // The option is built the way the button paints itself. A default or auto-default push
            // button gets the matching feature, because a style may reserve room for the default
            // frame, which narrows the contents rectangle.
            QStyleOptionButton opt;
            opt.initFrom(b);
            opt.text = b->text();
            QStyle::SubElement contents = QStyle::SE_PushButtonContents;
            if (qobject_cast<QCheckBox*>(b))
                contents = QStyle::SE_CheckBoxContents;
            else if (qobject_cast<QRadioButton*>(b))
                contents = QStyle::SE_RadioButtonContents;
            else if (auto* p = qobject_cast<QPushButton*>(b);
                     p && (p->isDefault() || p->autoDefault()))
                opt.features |= p->isDefault() ? QStyleOptionButton::DefaultButton
                                               : QStyleOptionButton::AutoDefaultButton;
            // subElementRect gives the part of the button that the text is drawn in. For check and
            // radio boxes this part leaves out the indicator.
            const int room = b->style()->subElementRect(contents, &opt, b).width();
            EXPECT_LE(widestLine(fm, shownText(b->text())), room)
                << where << ": " << nameOf(b, b->text()) << " is cut short";
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
            if (g->title().isEmpty())
                continue;
            QStyleOptionGroupBox opt;
            opt.initFrom(g);
            opt.text = g->title();
            opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
            // A group title passes when its label's left offset plus its drawn width stays within
            // the box.
            const QRect label =
                g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
            EXPECT_LE(label.left() + fm.horizontalAdvance(shownText(g->title())), g->width())
                << where << ": group \"" << str(g->title()) << "\" is cut short";
        } else if (auto* t = qobject_cast<QTabBar*>(w)) {
            // Each tab's drawn text must fit its own tab rectangle.
            for (int i = 0; i < t->count(); ++i)
                EXPECT_LE(fm.horizontalAdvance(shownText(t->tabText(i))), t->tabRect(i).width())
                    << where << ": tab \"" << str(t->tabText(i)) << "\"";
        }
    }
}

// Where a control draws its text: a label from its alignment, a button over its whole face.
QRect textRect(const QWidget* w) {
    // For a label, the text box is its widest line plus one pixel, no wider than the label, placed
    // by its alignment. A 200-pixel right-aligned label with 80 pixels of text gives x = 200 - 81
    // = 119. A wrapped label takes its whole width.
    const QFontMetrics fm(w->font());
    if (auto* l = qobject_cast<const QLabel*>(w)) {
        const QString shown = l->buddy() ? shownText(l->text()) : l->text();
        const int width =
            std::min(l->width(), l->wordWrap() ? l->width() : widestLine(fm, shown) + 1);
        const int x = (l->alignment() & Qt::AlignRight)     ? l->width() - width
                      : (l->alignment() & Qt::AlignHCenter) ? (l->width() - width) / 2
                                                            : 0;
        return QRect(l->x() + x, l->y(), width, l->height());
    }
    // A check or radio box draws its indicator and text from the left within its size hint; the
    // rest of its width is empty.
    if (qobject_cast<const QCheckBox*>(w) || qobject_cast<const QRadioButton*>(w))
        return QRect(w->pos(), QSize(std::min(w->width(), w->sizeHint().width()), w->height()));
    return w->geometry();
}

// No text is covered by a sibling stacked above it (later siblings are drawn on top).
void checkUncovered(QWidget* window, const std::string& where) {
    // Only siblings after the widget in the child list are compared, because later siblings paint
    // over earlier ones. Windows and group boxes, which enclose other controls, do not count as
    // covering.
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisible() || w->window() != window || !w->parentWidget())
            continue;
        const bool text =
            (qobject_cast<QLabel*>(w) && !qobject_cast<QLabel*>(w)->text().isEmpty()) ||
            (qobject_cast<QAbstractButton*>(w) && !qobject_cast<QToolButton*>(w) &&
             !qobject_cast<QAbstractButton*>(w)->text().isEmpty());
        if (!text)
            continue;
        const QRect own = textRect(w);
        const QObjectList& siblings = w->parentWidget()->children();
        // The search starts just after the widget in its parent's children, so earlier siblings,
        // drawn below it, are never blamed.
        for (qsizetype i = siblings.indexOf(w) + 1; i < siblings.size(); ++i) {
            auto* s = qobject_cast<QWidget*>(siblings[i]);
            if (!s || !s->isVisible() || s->isWindow() || qobject_cast<QGroupBox*>(s))
                continue;
            EXPECT_FALSE(s->geometry().intersects(own))
                << where << ": " << nameOf(w, w->property("text").toString()) << " is covered by "
                << nameOf(s, s->property("text").toString());
        }
    }
}

// One mnemonic: the control that carries it and where Alt+letter should take the focus.
struct Mnemonic {
    // owner carries the text. target is where the focus should land: the buddy for a label, the
    // control itself otherwise.
    QWidget* owner;
    QWidget* target;
    // The first key combination of QKeySequence::mnemonic, that is, the letter with Alt.
    QKeyCombination key;
    QString text;

    // Whether Alt+letter reaches the control: it and its target are enabled.
    bool active() const { return owner->isEnabled() && target->isVisible() && target->isEnabled(); }
};

// A label counts only with a buddy and plain text; buttons count by their text and group boxes by
// their title. A text without "&" gives an empty sequence and is skipped.
std::vector<Mnemonic> mnemonicsOf(QWidget* window) {
    std::vector<Mnemonic> out;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisible() || w->window() != window)
            continue;
        QString text;
        QWidget* target = w;
        if (auto* l = qobject_cast<QLabel*>(w)) {
            if (!l->buddy() || !isPlainLabel(l))
                continue;
            text = l->text();
            target = l->buddy();
        } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            text = b->text();
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
            text = g->title();
        } else {
            continue;
        }
        const QKeySequence seq = QKeySequence::mnemonic(text);
        if (seq.isEmpty())
            continue;
        out.push_back({w, target, seq[0], text});
    }
    return out;
}

// Alt+letter of every mnemonic whose control is visible and enabled: a label's focus goes to
// its buddy, a check or radio box takes the focus itself, a push button goes down (its click
// is swallowed so nothing happens). No two active mnemonics share a letter.
// On X the window manager-less server hands focus over asynchronously: a late focus event of
// the window that opened this one can take it back. Ask until the window stays active.
bool makeActive(QWidget* window) {
    // qWaitFor repeats the lambda until it returns true or 5000 ms pass. While another window is
    // active, the lambda raises and activates this one and answers false. Once this window is
    // active, it waits 30 ms and asks again, so activation taken back by a late event counts as
    // not yet active.
    return QTest::qWaitFor(
        [window] {
            if (QApplication::activeWindow() != window) {
                window->raise();
                window->activateWindow();
                return false;
            }
            QTest::qWait(30);
            return QApplication::activeWindow() == window;
        },
        5000);
}

void checkMnemonics(QWidget* window, const std::string& where) {
    // Every active mnemonic's letter must be unique, and Alt+letter, pressed from some other
    // field, must move the focus to the target or press the push button.
    EXPECT_TRUE(makeActive(window)) << where << ": window not active";
    std::vector<Mnemonic> all = mnemonicsOf(window);
    std::vector<Mnemonic> active;
    for (const Mnemonic& m : all)
        if (m.active())
            active.push_back(m);
    // emplace fails on a letter already seen, and letters[key] then names the earlier text that
    // holds it.
    std::map<int, std::string> letters;
    for (const Mnemonic& m : active) {
        const int key = m.key.key();
        EXPECT_TRUE(letters.emplace(key, str(m.text)).second)
            << where << ": \"" << str(m.text) << "\" and \"" << letters[key]
            << "\" share their mnemonic";
    }
    // Clicks must not act: block the buttons' signals and put their states back afterwards.
    std::vector<std::pair<QAbstractButton*, bool>> states;
    std::vector<std::pair<QCheckBox*, Qt::CheckState>> triStates;
    std::vector<std::unique_ptr<QSignalBlocker>> blockers;
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
        states.emplace_back(b, b->isChecked());
        if (auto* c = qobject_cast<QCheckBox*>(b))
            triStates.emplace_back(c, c->checkState());
        // The blockers live until the function returns, so neither a mnemonic's click nor the
        // restoring at the end reaches the dialog's slots.
        blockers.push_back(std::make_unique<QSignalBlocker>(b));
    }
    for (const Mnemonic& m : active) {
        EXPECT_TRUE(makeActive(window)) << where << ": window not active";
        // Start from another field, so that reaching the target is the mnemonic's doing.
        for (QWidget* w : window->findChildren<QWidget*>())
            if (w != m.target && !m.target->isAncestorOf(w) && w->isVisible() && w->isEnabled() &&
                (w->focusPolicy() & Qt::TabFocus) && !qobject_cast<QAbstractButton*>(w)) {
                w->setFocus(Qt::OtherFocusReason);
                break;
            }
        QWidget* from = QApplication::focusWidget() ? QApplication::focusWidget() : window;
        QTest::keyClick(from, m.key.key(), Qt::AltModifier);
        auto* push = qobject_cast<QPushButton*>(m.target);
        // A plain push button does not take the focus on its mnemonic; it is shown pressed for a
        // moment, so isDown shows it was reached. Checkable buttons and all other targets are
        // judged by the focus.
        if (push && !push->isCheckable()) {
            EXPECT_TRUE(push->isDown())
                << where << ": Alt+" << str(QKeySequence(m.key.key()).toString())
                << " did not press \"" << str(m.text) << "\"";
        } else {
            EXPECT_TRUE(m.target->hasFocus())
                << where << ": Alt+" << str(QKeySequence(m.key.key()).toString()) << " of \""
                << str(m.text) << "\" left the focus on "
                << nameOf(QApplication::focusWidget() ? QApplication::focusWidget() : window,
                          QString());
        }
        if (auto* b = qobject_cast<QAbstractButton*>(m.target)) {
            // Waits up to 2 seconds for the pressed look to end, so that the next mnemonic does
            // not start with a button still down.
            EXPECT_TRUE(QTest::qWaitFor([b] { return !b->isDown(); }, 2000));
        }
    }
    // Checked states go back first and tri-states second, so a partly checked box ends as it was.
    // The signals are still blocked here.
    for (auto& [b, checked] : states) b->setChecked(checked);
    for (auto& [c, state] : triStates) c->setCheckState(state);
}

// The text of a field the user types into; none for other widgets.
std::optional<QString> typedText(const QWidget* w) {
    // nullopt marks a widget the user cannot type into, read-only fields included. It keeps such a
    // widget apart from an editable field that holds an empty string.
    if (auto* line = qobject_cast<const QLineEdit*>(w); line && !line->isReadOnly())
        return line->text();
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(w); plain && !plain->isReadOnly())
        return plain->toPlainText();
    if (auto* rich = qobject_cast<const QTextEdit*>(w); rich && !rich->isReadOnly())
        return rich->toPlainText();
    return std::nullopt;
}

// Alt with a letter that no enabled control of the window takes types nothing into any of its
// fields: neither the first letter free in the window nor a letter whose control is disabled.
void checkStrayAltLetters(QWidget* window, const std::string& where) {
    // Letters of active controls go to taken. Letters of controls that are disabled, or whose
    // target is hidden or disabled, go to disabled.
    std::set<int> taken, disabled;
    for (const Mnemonic& m : mnemonicsOf(window))
        (m.active() ? taken : disabled).insert(m.key.key());
    // A tab's letter turns its sheet's page.
    for (QTabBar* tabs : window->findChildren<QTabBar*>())
        for (int i = 0; i < tabs->count(); ++i)
            if (const QKeySequence seq = QKeySequence::mnemonic(tabs->tabText(i)); !seq.isEmpty())
                taken.insert(seq[0].key());
    std::vector<int> stray;
    // Only the first letter from A to Z that no active control or tab takes is tried, because the
    // loop stops once it holds one. With A and B taken, only C is tried.
    for (int key = Qt::Key_A; key <= Qt::Key_Z && stray.empty(); ++key)
        if (!taken.count(key))
            stray.push_back(key);
    // Letters of disabled controls are added as well, unless an active control shares the letter
    // and so takes it.
    for (int key : disabled)
        if (!taken.count(key))
            stray.push_back(key);
    // Each editable, visible and enabled field of this window gets every stray key. Each press
    // starts from an active window with the focus put back on the field.
    for (QWidget* field : window->findChildren<QWidget*>()) {
        if (!typedText(field) || !field->isVisible() || !field->isEnabled() ||
            field->window() != window)
            continue;
        for (int key : stray) {
            EXPECT_TRUE(makeActive(window)) << where << ": window not active";
            field->setFocus(Qt::OtherFocusReason);
            const QString before = *typedText(field);
            QTest::keyClick(field, Qt::Key(key), Qt::AltModifier);
            EXPECT_EQ(str(*typedText(field)), str(before))
                << where << ": Alt+" << str(QKeySequence(key).toString()) << " typed into "
                << nameOf(field, QString());
        }
    }
}

// The checks on a window and on each page of its tab widgets.
void checkWindow(QWidget* window, const std::string& where) {
    // Only the first tab widget found is turned page by page. Each page's messages carry its tab
    // text, and the original page is made current again afterwards.
    if (auto* tabs = window->findChild<QTabWidget*>()) {
        const int was = tabs->currentIndex();
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            const std::string page = where + " / " + str(tabs->tabText(i));
            checkTexts(window, page);
            checkUncovered(window, page);
            checkMnemonics(window, page);
            checkStrayAltLetters(window, page);
        }
        tabs->setCurrentIndex(was);
    } else {
        checkTexts(window, where);
        checkUncovered(window, where);
        checkMnemonics(window, where);
        checkStrayAltLetters(window, where);
    }
    // HasFailure counts every failure of the running test so far, not only this window's. A
    // screenshot is then saved under the location's name.
    if (::testing::Test::HasFailure())
        saveScreenshot(window, "texts-" + where);
}

// ---- hosts the table opens the dialogs with ----

int pickPoint(double*) {
    return 0;
}
int pickFrom(const double*, double*) {
    return 0;
}
void noHelp() {}

// Builds a zeroed record initialised for a 1920 by 1080 viewport, with the camera at (x, -100, 60)
// looking at the origin. x lets a test put in a huge or NaN coordinate.
VIEWPORTPROP_DLG viewportRecord(double x = 100) {
    VIEWPORTPROP_DLG r;
    std::memset(&r, 0, sizeof r);
    const int size[2] = {1920, 1080};
    const double camera[3] = {x, -100, 60}, target[3] = {0, 0, 0};
    mdInitVPortPropDlg(&r, 1, 2, size, "/home/user/pictures/background/sky.bmp", "Perspective",
                       0.24, camera, target, noHelp, pickPoint, pickFrom);
    return r;
}

// Builds the curve form when surfaces is false, and the surface form with one surface otherwise.
// Both sets of counts and degrees are filled either way.
REBUILD_DLG rebuildRecord(bool surfaces) {
    REBUILD_DLG r;
    std::memset(&r, 0, sizeof r);
    r.curveCount = 1;
    r.pointCount = 8;
    r.degree = 3;
    r.surfaceCount = surfaces ? 1 : 0;
    r.pointCountU = r.pointCountV = 8;
    r.degreeU = r.degreeV = 3;
    r.currentPointsU = r.currentPointsV = 12345;
    r.currentDegreeU = r.currentDegreeV = 11;
    return r;
}

class IgesHost : public CIgesDlgControl {
  public:
    // The scratch INI names IGES_Fine as current, with Scale 2. The name list and unit styles are
    // static, so the pointers handed to the control outlive the constructor.
    IgesHost() : ini(dir.file("types.ini")) {
        writeTextFile(ini, "[IGES]\nCurrent=IGES_Fine\n[IGES_Fine]\nScale=2\n");
        static char fine[] = "IGES_Fine";
        static char* names[] = {fine};
        char** list = names;
        setNames(list, 1);
        static IGES_UNIT_STYLES units[] = {{"Millimeters", 2}, {"Inches", 1}};
        setUnitStyles(units, 2);
        setIniFileName(ini.data());
        header.setTolerance(0.001);
    }
    void displayHelp(unsigned long) override {}
    // mdIgesDlg takes a writable mode buffer, so the start mode is copied into 16 bytes; snprintf
    // cuts a longer one.
    int run(const char* start) {
        char mode[16];
        std::snprintf(mode, sizeof mode, "%s", start);
        return mdIgesDlg(mode, this, &header);
    }
    // dir is declared before ini, so it exists when the initialiser list builds ini from dir.file.
    // Reordering these members would use dir before it is constructed.
    ScratchDir dir;
    std::string ini;
    CIgesHeader header;
};

class Flavors : public CMvDlgFlavors {
  public:
    // Two flavors, then null at index 2 and beyond.
    const char* GetFlavor(int i) override {
        static const char* const names[] = {"Plywood", "Steel plate", nullptr};
        return i < 3 ? names[i] : nullptr;
    }
};

class SelLayers : public CMvDlgSelLayers {
  public:
    // Only indices 0 and 1 exist. Each layer gets the same colour and is offered.
    const char* GetLayer(int index, int* color, int* offered) override {
        static const char* const names[] = {"Hull", "Deck"};
        *color = 0x336699;
        *offered = 1;
        return names[index];
    }
    void SetSelectedCount(int) override {}
    void SetSelectedLayer(int, int) override {}
};

class Undo : public CMvDlgUndo {
  public:
    // One undo step, "Move". Every other index gives null.
    const char* GetUndoTitle(int i) override { return i == 0 ? "Move" : nullptr; }
};

class Hydro : public CMvHydroStaticDlg {
  public:
    // The report is one comma-separated line on standard output.
    void PrintReport() override { printf("Displacement,%d\n", 1200); }
    void GetDefaultFileName(char* buffer) override { std::snprintf(buffer, 260, "Untitled.csv"); }
    // Counted so that tests can see whether closing saved the window rectangle.
    void SaveWindowRect(MD_RECT) override { ++rectsSaved; }
    void SaveReport(const char*) override {}
    void DisplayHelp() override { ++helps; }
    int rectsSaved = 0;
    int helps = 0;
};

class Picks : public CPickObjectsDlg {
  public:
    int hostOperation1() override { return 0; }
    int hostOperation2() override { return 0; }
    int hostOperation3() override { return 0; }
    int hostOperation4() override { return 0; }
    int hostOperation5() override { return 0; }
    int hostOperation6() override { return 0; }
    int hostOperation7() override { return 0; }
    int hostOperation8() override { return 0; }
    int hostOperation9() override { return 0; }
};

// What Object Properties' call-backs saw, counted while a test sets `current`.
struct ObjectHost {
    int applies = 0;
    int helps = 0;
    int picks = 0;
    std::vector<int> browsed;
    static ObjectHost* current;
};
ObjectHost* ObjectHost::current = nullptr;

int objApply(MD_OBJPROP_DLG*) {
    if (ObjectHost::current)
        ++ObjectHost::current->applies;
    return 1;
}
void objMatch(MD_OBJPROP_DLG*, int, int, int, int, int, int, int, int) {}
int objPick(MD_HWND, unsigned char*, unsigned char*, unsigned char*) {
    if (ObjectHost::current)
        ++ObjectHost::current->picks;
    return 0;
}
void objVoid() {}
void objPalette(MD_HWND) {}
void objHelp(int, int) {
    if (ObjectHost::current)
        ++ObjectHost::current->helps;
}
// Chooses nothing.
int objBrowse(int kind, int, MD_HWND, int, char*) {
    if (ObjectHost::current)
        ObjectHost::current->browsed.push_back(kind);
    return 0;
}

// A record of one object, "Plate", on the given layers, with the host's call-backs above.
void initPlateRecord(MD_OBJPROP_DLG& r, LAYERLIST_DLL* list, int currentLayer,
                     MD_COLORREF colour = 0x336699) {
    std::memset(&r, 0, sizeof r);
    mdInitObjPropDlg(&r, 1, list, currentLayer, objApply, objMatch, nullptr, objPalette, objPick,
                     objVoid, objVoid, objHelp, objBrowse, 1, colour, "Plate", "", "", 0, 30, 1, 5,
                     50, 0);
}

// Checks a window, then closes it with the button of that id.
Script checkThenClick(const std::string& where, int closeId) {
    // The returned script checks the window on every tab page, then presses the control of the
    // given id.
    return [where, closeId](QWidget* w) {
        checkWindow(w, where);
        clickId(w, closeId);
    };
}

struct DialogCase {
    const char* name;
    // Queues the scripts on the driver and runs the dialog.
    std::function<void(ModalDriver&)> run;
};

// Each case queues its scripts before calling its dialog. The driver runs them inside the dialog's
// modal loop as its windows open.
std::vector<DialogCase> everyDialog() {
    return {
        {"Viewport Properties",
         [](ModalDriver& d) {
             VIEWPORTPROP_DLG r = viewportRecord();
             d.then(checkThenClick("viewport", 2));
             // Closing with Cancel, id 2, makes the viewport dialog return 2.
             EXPECT_EQ(mdViewPortPropDlg(&r), 2);
         }},
        {"Rebuild Curve",
         [](ModalDriver& d) {
             REBUILD_DLG r = rebuildRecord(false);
             d.then(checkThenClick("rebuild-curve", 2));
             mdVamoDlg(&r);
         }},
        {"Rebuild Surface",
         [](ModalDriver& d) {
             REBUILD_DLG r = rebuildRecord(true);
             d.then(checkThenClick("rebuild-surface", 2));
             mdVamoDlg(&r);
         }},
        {"IGES Export Options",
         [](ModalDriver& d) {
             IgesHost host;
             d.then(checkThenClick("iges-simple", 2));
             host.run("simple");
         }},
        {"IGES Export Detailed Options, Types and the type sheet",
         [](ModalDriver& d) {
             IgesHost host;
             // The first script checks Detailed Options and opens Types with 1017. In Types, 1003
             // opens the type sheet, which the third script checks and cancels, before 1 closes
             // Types. The last script cancels Detailed Options.
             d.then(
                  [](QWidget* w) {
                      checkWindow(w, "iges-detailed");
                      clickId(w, 1017);
                  },
                  true)
                 .then([](QWidget* w) {
                     checkWindow(w, "iges-types");
                     clickId(w, 1003);
                     clickId(w, 1);
                 })
                 .then(checkThenClick("iges-sheet", 2))
                 .then([](QWidget* w) { clickId(w, 2); });
             host.run("detailed");
         }},
        {"Object Properties and Properties to Match",
         [](ModalDriver& d) {
             // Static, so the list's pointer to its items stays valid. The list holds two listed
             // layers.
             static LAYERITEM_DLL items[2] = {};
             std::snprintf(items[0].name, 256, "Hull");
             std::snprintf(items[1].name, 256, "Deck");
             items[0].flags = items[1].flags = LAYER_LISTED;
             static LAYERLIST_DLL list{items, 2, 2, 0, 4};
             MD_OBJPROP_DLG r;
             initPlateRecord(r, &list, 0);
             d.then([](QWidget* w) {
                  checkWindow(w, "objprop");
                  clickId(w, 1090);  // Properties to Match, checked in its own script
                  clickId(w, 2);
              }).then(checkThenClick("properties-to-match", 2));
             mdObjPropDlg(&r);
         }},
        {"Edit Layers and Show Filtered Layers",
         [](ModalDriver& d) {
             HostLayers host(sampleLayers());
             // Choosing entry 6 of the Show drop-down opens Show Filtered Layers, which the next
             // script checks and cancels. activated is emitted by hand, because setCurrentIndex
             // does not emit it.
             d.then(
                  [](QWidget* w) {
                      checkWindow(w, "edit-layers");
                      auto* show = qobject_cast<QComboBox*>(need(w, 1015));
                      ASSERT_NE(show, nullptr);
                      show->setCurrentIndex(6);
                      Q_EMIT show->activated(6);
                      clickId(w, 2);
                  },
                  true)
                 .then(checkThenClick("filter-layers", 2));
             mdLayerControlDialog(&host.record);
         }},
        {"Select Layer",
         [](ModalDriver& d) {
             SelLayers host;
             d.then(checkThenClick("select-layers", 2));
             host.SelectLayers(nullptr, "Select Layer", 2, 0, nullptr, 1);
         }},
        {"Flavor list",
         [](ModalDriver& d) {
             Flavors host;
             char buffer[64] = "";
             d.then(checkThenClick("flavors", 2));
             host.GetFlavorFromList(nullptr, "Flavors", buffer, sizeof buffer, 0);
         }},
        {"Undo count and history",
         [](ModalDriver& d) {
             Undo host;
             d.then(checkThenClick("undo-count", 2));
             // The undo count and the history are two separate dialogs, so each call gets its own
             // script, queued just before it.
             host.GetUndoCount("Undo", nullptr);
             d.then(checkThenClick("undo-tree", 2));
             host.DisplayUndoTree("History", nullptr);
         }},
        {"Hydrostatics",
         [](ModalDriver& d) {
             Hydro host;
             d.then(checkThenClick("hydrostatics", 2));
             host.DoModal(nullptr);
         }},
        {"Filter Select",
         [](ModalDriver& d) {
             Picks host;
             d.then(checkThenClick("filter-select", 2));
             host.DoModal(nullptr);
         }},
        {"Model save dialog with Save small",
         [](ModalDriver& d) {
             // The script runs the four checks directly instead of through checkWindow, then
             // leaves with reject. ofn points into the scratch directory, which lives until the
             // call returns.
             ScratchDir dir;
             MD_OPENFILENAME ofn{};
             ofn.lStructSize = sizeof ofn;
             ofn.lpstrInitialDir = dir.path().c_str();
             char path[260] = "";
             int small = 0;
             d.then([](QWidget* w) {
                 checkTexts(w, "model-save");
                 checkUncovered(w, "model-save");
                 checkMnemonics(w, "model-save");
                 checkStrayAltLetters(w, "model-save");
                 qobject_cast<QDialog*>(w)->reject();
             });
             getMoravSaveFileName(&ofn, path, sizeof path, &small, nullptr, nullptr, 0, 0);
         }},
    };
}

class DialogTexts : public ::testing::TestWithParam<size_t> {};

// One test instance per dialog, so a failure names its dialog and leaves the other dialogs
// running. Each instance copies its own case out of a freshly built list.
TEST_P(DialogTexts, MnemonicsReachTheirFieldsAndTextsFit) {
    ensureTestApp();
    const DialogCase c = everyDialog()[GetParam()];
    SCOPED_TRACE(c.name);
    ModalDriver driver(30000);
    c.run(driver);
}

// Range counts the cases by building the list once when the suite is registered.
INSTANTIATE_TEST_SUITE_P(EveryDialog, DialogTexts,
                         ::testing::Range(size_t(0), everyDialog().size()));

// ---- captions ----

// Types a value the dialog refuses and presses OK (the refusal's box is the next script's), then
// leaves with Cancel.
Script typeThenCancel(int field, const char* text) {
    return [field, text](QWidget* w) {
        qobject_cast<QLineEdit*>(need(w, field))->setText(QString::fromLatin1(text));
        clickId(w, 1);
        clickId(w, 2);
    };
}

// Every box a dialog raises must carry that dialog's caption and be wide enough to show it: the
// caption's width in the application font plus 100 pixels for the title bar's buttons.
TEST(DialogCaptions, EveryMessageBoxSaysWhoseItIs) {
    ensureTestApp();
    struct Case {
        const char* name;
        const char* caption;
        // Runs the dialog; the driver's first script provokes the box.
        std::function<void(ModalDriver&, const Script& box)> run;
    };
    const Case cases[] = {
        {"viewport point", "Viewport Properties",
         [](ModalDriver& d, const Script& box) {
             VIEWPORTPROP_DLG r = viewportRecord();
             d.then(typeThenCancel(1122, "1,2"), true).then(box);
             mdViewPortPropDlg(&r);
         }},
        {"viewport lens, a short message", "Viewport Properties",
         [](ModalDriver& d, const Script& box) {
             VIEWPORTPROP_DLG r = viewportRecord();
             d.then(typeThenCancel(1142, "abc"), true).then(box);
             mdViewPortPropDlg(&r);
         }},
        {"rebuild range", "Rebuild Curve",
         [](ModalDriver& d, const Script& box) {
             REBUILD_DLG r = rebuildRecord(false);
             d.then(typeThenCancel(1003, "0"), true).then(box);
             mdVamoDlg(&r);
         }},
        {"IGES help of the library", "IGES Export Options",
         [](ModalDriver& d, const Script& box) {
             // Uses the library's own control rather than IgesHost, so Help (1002) is the
             // library's and raises the box; Cancel follows.
             CIgesDlgControl control;
             CIgesHeader header;
             char mode[16] = "simple";
             d.then(
                  [](QWidget* w) {
                      clickId(w, 1002);
                      clickId(w, 2);
                  },
                  true)
                 .then(box);
             mdIgesDlg(mode, &control, &header);
         }},
        {"IGES tolerance", "IGES Export Detailed Options",
         [](ModalDriver& d, const Script& box) {
             IgesHost host;
             d.then(typeThenCancel(1024, "0"), true).then(box);
             host.run("detailed");
         }},
        {"IGES refused deletion", "IGES Export Types",
         [](ModalDriver& d, const Script& box) {
             IgesHost host;  // deleteName of the library refuses
             d.then([](QWidget* w) { clickId(w, 1017); }, true)
                 .then([](QWidget* w) {
                     // Row 1 of the type list is chosen and 1031 asks to delete it. The Yes
                     // confirmation is followed by the refusal box, then 1 closes Types, and the
                     // last script cancels Detailed Options.
                     auto* list = qobject_cast<QListWidget*>(need(w, 1030));
                     list->setCurrentRow(1);
                     clickId(w, 1031);
                     clickId(w, 1);
                 })
                 .then([](QWidget* ask) {
                     EXPECT_EQ(str(ask->windowTitle()), "Confirm Delete IGES Type");
                     boxButton(ask, QMessageBox::Yes)->click();
                 })
                 .then(box)
                 .then([](QWidget* w) { clickId(w, 2); });
             host.run("detailed");
         }},
        {"the model-file reader's warning", "Open Morav Model",
         [](ModalDriver& d, const Script& box) {
             using namespace pavo::dialogs::mvmbytes;
             ScratchDir dir;
             const std::string path = dir.file("damaged.mvm");
             // A chunk with a negative length: the reader warns that the file is damaged.
             writeTextFile(path, start() + le32(0x02000077) + le32(-8) + chunk(0x02000078, ""));
             pavo::dialogs::resetModelFileWarnings();
             // The reader runs inside the exec of a dialog titled "Open Morav Model", and its
             // warning box must take that title.
             QDialog owner;
             owner.setWindowTitle(QStringLiteral("Open Morav Model"));
             d.then(
                  [path](QWidget* w) {
                      std::string text;
                      pavo::dialogs::readModelFileSummary(path, &text, nullptr, nullptr);
                      qobject_cast<QDialog*>(w)->reject();
                  },
                  true)
                 .then(box);
             owner.exec();
         }},
        {"Object Properties density", "Object Properties",
         [](ModalDriver& d, const Script& box) {
             static LAYERITEM_DLL item{};
             item.flags = LAYER_LISTED;
             static LAYERLIST_DLL list{&item, 1, 1, 0, 4};
             MD_OBJPROP_DLG r;
             initPlateRecord(r, &list, 0, 0);
             // A value of 101 typed into 1087 is refused with a box.
             d.then(typeThenCancel(1087, "101"), true).then(box);
             mdObjPropDlg(&r);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string caption = "(no box)";
        int width = 0;
        ModalDriver driver;
        // The window manager shows the whole caption: its text and the title bar's buttons.
        auto neededFor = [](const std::string& text) {
            return QFontMetrics(QApplication::font()).horizontalAdvance(QString::fromStdString(text)) +
                   100;
        };
        // The box script records the caption and the settled width, then presses OK when the box
        // has one.
        c.run(driver, [&](QWidget* box) {
            EXPECT_NE(qobject_cast<QMessageBox*>(box), nullptr);
            caption = str(box->windowTitle());
            // Under an X server the box's size settles once the server has answered its resize.
            (void)QTest::qWaitFor([&] { return box->width() >= neededFor(caption); }, 2000);
            width = box->width();
            if (QAbstractButton* ok = boxButton(box, QMessageBox::Ok))
                ok->click();
        });
        EXPECT_EQ(caption, c.caption);
        EXPECT_GE(width, neededFor(caption)) << "box narrower than its caption";
    }
}

// ---- numbers that are not finite ----

// Detailed Options, then Types, then the first type's sheet, each left open under the next.
ModalDriver& openIgesTypeSheet(ModalDriver& driver) {
    // Chains two scripts: 1017 opens Types, then 1003 opens the first type's sheet, and 1 closes
    // Types only once the sheet is gone. The returned driver takes the sheet's own scripts.
    return driver.then([](QWidget* w) { clickId(w, 1017); }, true)
        .then(
            [](QWidget* w) {
                clickId(w, 1003);
                clickId(w, 1);
            },
            true);
}

// Each Scale must read as a finite number (1.0 where it overflows or underflows), write back
// without "inf" or "nan", and read back the same. IgesVersion 1e999 reads as 1.
TEST(FiniteNumbers, IniValuesBeyondDoublesReadAsUnreadable) {
    ScratchDir dir;
    const std::string ini = dir.file("types.ini");
    struct Case {
        std::string scale;
        double read;  // what Scale() gives
    };
    const Case cases[] = {
        {"1e400", 1.0},
        {"-1e400", 1.0},
        {"+1E+999", 1.0},
        {std::string(100000, '9'), 1.0},
        {"1" + std::string(300, '0'), 1e300},  // large but a double: kept
        {"1e-400", 1.0},                       // underflows to 0: the setter's floor
        {"2.5", 2.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale.substr(0, 20));
        // The file is rewritten for every case, so no earlier value is left to be read.
        writeTextFile(ini, "[IGES_T]\nIgesVersion=1e999\nScale=" + c.scale + "\n");
        CIgesOptions o;
        ASSERT_EQ(o.ReadFromIni("IGES_T", ini.c_str()), 1);
        EXPECT_TRUE(std::isfinite(o.Scale()));
        EXPECT_DOUBLE_EQ(o.Scale(), c.read);
        EXPECT_EQ(o.IgesVersion(), 1);
        // The write-then-read round trip shows that the stored text can be read back, not only
        // that it avoids the words.
        ASSERT_EQ(o.WriteToIni("IGES_T", ini.c_str()), 1);
        const std::string text = readTextFile(ini);
        EXPECT_EQ(text.find("inf"), std::string::npos) << text.substr(0, 80);
        EXPECT_EQ(text.find("nan"), std::string::npos);
        CIgesOptions back;
        ASSERT_EQ(back.ReadFromIni("IGES_T", ini.c_str()), 1);
        EXPECT_DOUBLE_EQ(back.Scale(), c.read);
    }
    // Integer keys beyond an int saturate and meet their setter's clamp; a float reads its digits.
    writeTextFile(ini,
                  "[IGES_T]\nMaxCurveDegree=99999999999999999999\n"
                  "Solids=-99999999999999999999\nPoints=1e400\nSurfaces=144.9\n");
    CIgesOptions o;
    ASSERT_EQ(o.ReadFromIni("IGES_T", ini.c_str()), 1);
    // MaxCurveDegree beyond an int ends at 5 and a huge negative Solids ends at 0. Surfaces 144.9
    // keeps its whole part, 144.
    EXPECT_EQ(o.CurveMaxDegree(), 5);
    EXPECT_EQ(o.Solids(), 0);
    EXPECT_EQ(o.PointObjects(), 116);
    EXPECT_EQ(o.Surfaces(), 144);
    // A host's infinite scale is not written as a word the file cannot read back.
    CIgesOptions host;
    // HUGE_VAL is infinite. WriteToIni stores Scale=1.000000 in its place.
    host.setScale(HUGE_VAL);
    ASSERT_EQ(host.WriteToIni("IGES_H", ini.c_str()), 1);
    EXPECT_NE(readTextFile(ini).find("Scale=1.000000"), std::string::npos);
}

// Typed infinities, NaNs and overflowing numbers are refused with the field's own message, and the
// record, header or INI stays as it was.
TEST(FiniteNumbers, TypedNonFiniteValuesAreRefusedWithTheFieldsMessage) {
    ensureTestApp();
    const std::string format = "Invalid point format.  The correct format is:\n\t99.99,99.99,99.99";
    struct Case {
        const char* dialog;  // "viewport", "iges-detailed", "iges-sheet"
        int field;
        const char* typed;
        std::string message;
    };
    const Case cases[] = {
        {"viewport", 1122, "1e999,zz,3", format},
        {"viewport", 1122, "nan,1,2", format},
        {"viewport", 1127, "1, inf ,2", format},
        {"viewport", 1127, "1,2,-infinity", format},
        {"viewport", 1142, "1e999", "Please enter a number."},
        {"viewport", 1142, "nan", "Please enter a number."},
        {"viewport", 1142, "1e-320", "Please enter a number."},  // 12 / length overflows
        {"iges-detailed", 1024, "inf", "Please enter a number between 1e-08 and 1000000."},
        {"iges-detailed", 1024, "nan", "Please enter a number between 1e-08 and 1000000."},
        {"iges-detailed", 1024, "1e999", "Please enter a number."},
        {"iges-sheet", 1020, "infinity", "Please enter a number between 1e-07 and 99999999."},
        {"iges-sheet", 1020, "-1e999", "Please enter a number."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dialog) + " " + c.typed);
        std::string message = "(no box)";
        // The refusal box opens inside the OK click. Afterwards the dialog must still be visible,
        // and Cancel ends it.
        const Script type = [&](QWidget* w) {
            qobject_cast<QLineEdit*>(need(w, c.field))->setText(QString::fromLatin1(c.typed));
            clickId(w, 1);
            EXPECT_TRUE(w->isVisible()) << "accepted";
            clickId(w, 2);
        };
        const Script box = [&](QWidget* b) {
            message = boxText(b);
            boxButton(b, QMessageBox::Ok)->click();
        };
        ModalDriver driver;
        if (std::strcmp(c.dialog, "viewport") == 0) {
            VIEWPORTPROP_DLG r = viewportRecord();
            // A copy of the record made before the dialog, so that camera, target and lens factor
            // can be compared afterwards.
            const VIEWPORTPROP_DLG before = r;
            driver.then(type, true).then(box);
            EXPECT_EQ(mdViewPortPropDlg(&r), 2);
            EXPECT_EQ(std::memcmp(r.camera, before.camera, sizeof r.camera), 0);
            EXPECT_EQ(std::memcmp(r.target, before.target, sizeof r.target), 0);
            EXPECT_EQ(r.lensFactor, before.lensFactor);
        } else if (std::strcmp(c.dialog, "iges-detailed") == 0) {
            IgesHost host;
            driver.then(type, true).then(box);
            EXPECT_EQ(host.run("detailed"), 2);
            // The tolerance stays at the 0.001 that IgesHost set.
            EXPECT_EQ(host.header.getTolerance(), 0.001);
        } else {
            IgesHost host;
            // The sheet is opened under Detailed Options and Types, its value is refused, and it
            // is cancelled. The last script cancels Detailed Options.
            openIgesTypeSheet(driver)
                .then(type, true)
                .then(box)
                .then([](QWidget* w) { clickId(w, 2); });
            host.run("detailed");
            // The cancelled sheet adds no "Unnamed" entry to the INI.
            EXPECT_EQ(readTextFile(host.ini).find("Unnamed"), std::string::npos);
        }
        EXPECT_EQ(message, c.message);
    }
}

// With only the title changed, OK returns 1, and the host's NaN camera x and -inf target z come
// back exactly as given.
TEST(FiniteNumbers, TheHostsOwnNonFinitePointStaysTheHosts) {
    ensureTestApp();
    VIEWPORTPROP_DLG r = viewportRecord(std::nan(""));
    r.target[2] = -HUGE_VAL;
    ModalDriver driver;
    driver.then([](QWidget* w) {
        qobject_cast<QLineEdit*>(need(w, 1000))->setText("Renamed");
        clickId(w, 1);
    });
    EXPECT_EQ(mdViewPortPropDlg(&r), 1);
    // The title is the one change OK stores.
    EXPECT_STREQ(r.title, "Renamed");
    EXPECT_TRUE(std::isnan(r.camera[0]));
    EXPECT_EQ(r.camera[1], -100);
    EXPECT_EQ(r.target[2], -HUGE_VAL);
}

TEST(FiniteNumbers, LargeFinitePointsSurviveTheirFields) {
    // "%2.2f" of 1e300 has 301 digits: all three must reach the field whole, or OK would store
    // a cut number.
    ensureTestApp();
    VIEWPORTPROP_DLG r = viewportRecord(1e300);
    r.camera[2] = -1.7e308;
    r.target[1] = 1e200;
    const VIEWPORTPROP_DLG before = r;
    ModalDriver driver;
    driver.then([](QWidget* w) { clickId(w, 1); });
    EXPECT_EQ(mdViewPortPropDlg(&r), 1);
    // The coordinates compare equal, so no digit was lost in the fields.
    EXPECT_EQ(r.camera[0], before.camera[0]);
    EXPECT_EQ(r.camera[2], before.camera[2]);
    EXPECT_EQ(r.target[1], before.target[1]);
}

// Long bitmap paths, whether with a long directory, a long file name or a long first part, must
// each be shown within the width of static 1120.
TEST(DialogTextsViewport, LongBitmapPathsFitTheirStatic) {
    ensureTestApp();
    for (const std::string& path :
         {"/" + std::string(280, 'W') + "/picture.bmp", "/d/" + std::string(250, 'W') + ".bmp",
          std::string(250, 'i') + "/x.bmp"}) {
        VIEWPORTPROP_DLG r = viewportRecord();
        std::snprintf(r.backgroundBitmap, sizeof r.backgroundBitmap, "%s", path.c_str());
        ModalDriver driver;
        driver.then([](QWidget* w) {
            auto* bitmap = qobject_cast<QLabel*>(need(w, 1120));
            // Measured in the label's own font against the label's width.
            EXPECT_LE(QFontMetrics(bitmap->font()).horizontalAdvance(bitmap->text()),
                      bitmap->width())
                << str(bitmap->text());
            clickId(w, 2);
        });
        mdViewPortPropDlg(&r);
    }
}

// ---- the keyboard in lists and sheets ----

using pavo::dialogs::LayerListCtrl;
using pavo::dialogs::LayerNameEdit;

LayerListCtrl* layerList(QWidget* dialog) {
    // Template id 1028 is the layer list of Edit Layers.
    return qobject_cast<LayerListCtrl*>(need(dialog, 1028));
}

// Puts the focus on the list, or on the name edit that Down opens on the second row.
void focusLayers(LayerListCtrl* list, bool inNameEdit) {
    list->setFocus(Qt::OtherFocusReason);
    if (!inNameEdit)
        return;
    // Row 0 becomes current and selected. Down then moves to row 1 and opens its name edit.
    list->selectionModel()->setCurrentIndex(
        list->model()->index(0, 1),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QTest::keyClick(list, Qt::Key_Down);
}

// From the list or from its name edit, Tab goes to 1005 and Shift+Tab to 1015, and no name edit is
// left afterwards. Shift+Tab is sent as Backtab with Shift, as a keyboard delivers it.
TEST(DialogKeys, TabLeavesTheLayerListForItsNeighbours) {
    ensureTestApp();
    struct Case {
        const char* name;
        bool inNameEdit;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int reached;  // id of the control that gets the focus
    };
    const Case cases[] = {
        {"Tab from the list", false, Qt::Key_Tab, Qt::NoModifier, 1005},
        {"Shift+Tab from the list", false, Qt::Key_Backtab, Qt::ShiftModifier, 1015},
        {"Tab from a name edit", true, Qt::Key_Tab, Qt::NoModifier, 1005},
        {"Shift+Tab from a name edit", true, Qt::Key_Backtab, Qt::ShiftModifier, 1015},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostLayers host(sampleLayers());
        ModalDriver driver;
        driver.then([&c](QWidget* w) {
            LayerListCtrl* list = layerList(w);
            ASSERT_NE(list, nullptr);
            EXPECT_TRUE(makeActive(w));
            focusLayers(list, c.inNameEdit);
            if (c.inNameEdit) {
                ASSERT_NE(list->activeEdit(), nullptr);
                EXPECT_TRUE(list->activeEdit()->hasFocus());
            } else {
                EXPECT_TRUE(list->hasFocus());
            }
            // The key goes to whatever holds the focus: the list or its name edit.
            QTest::keyClick(QApplication::focusWidget(), c.key, c.modifiers);
            QWidget* focus = QApplication::focusWidget();
            EXPECT_EQ(focus, controlById(w, c.reached))
                << "focus on "
                << (focus ? nameOf(focus, focus->property("text").toString())
                          : std::string("nothing"));
            EXPECT_EQ(list->activeEdit(), nullptr) << "the name edit outlived the Tab";
            clickId(w, 2);
        });
        // Every case leaves with Cancel, so the dialog returns 2.
        EXPECT_EQ(mdLayerControlDialog(&host.record), 2);
    }
}

// Forty layers, "Layer 1" to "Layer 40", more than a page of the list; the first is current.
const std::vector<std::string>& fortyLayerNames() {
    // Static, because fortyLayers puts each name's c_str pointer into a spec, and those pointers
    // must stay valid after it returns.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (int i = 0; i < 40; ++i) out.push_back("Layer " + std::to_string(i + 1));
        return out;
    }();
    return names;
}

std::vector<HostLayerSpec> fortyLayers() {
    std::vector<HostLayerSpec> layers;
    for (const std::string& n : fortyLayerNames())
        layers.push_back({n.c_str(), LAYER_ON, 0, 40, 80, 120});
    // Only the first of the forty layers is current.
    layers.front().flags = LAYER_CURRENT;
    return layers;
}

// Right, Left, Home, End and the page keys may move the row but never scroll the view sideways.
// The scroll bar, the header offset and the first column's position stay at 0, and the last
// column, 3, fits the viewport.
TEST(DialogKeys, TheLayerListNeverScrollsSideways) {
    ensureTestApp();
    // More layers than a page: the list needs its vertical scroll bar.
    const std::vector<HostLayerSpec> layers = fortyLayers();
    HostLayers host(layers);
    ModalDriver driver;
    driver.then([](QWidget* w) {
        LayerListCtrl* list = layerList(w);
        ASSERT_NE(list, nullptr);
        EXPECT_TRUE(makeActive(w));
        // Forty rows overflow the view, so a vertical bar is shown and takes width from the
        // columns.
        ASSERT_TRUE(list->verticalScrollBar()->isVisible());
        list->setFocus(Qt::OtherFocusReason);
        struct Step {
            Qt::Key key;
            int row;  // the focused row after the key, -1 when it stays
        };
        const Step steps[] = {{Qt::Key_Right, -1},   {Qt::Key_Right, -1}, {Qt::Key_Right, -1},
                              {Qt::Key_End, 39},     {Qt::Key_Right, 39}, {Qt::Key_Left, 39},
                              {Qt::Key_PageUp, -1},  {Qt::Key_Home, 0},   {Qt::Key_Right, 0},
                              {Qt::Key_PageDown, -1}};
        for (const Step& step : steps) {
            SCOPED_TRACE(str(QKeySequence(step.key).toString()));
            QTest::keyClick(list, step.key);
            EXPECT_EQ(list->horizontalScrollBar()->value(), 0);
            EXPECT_EQ(list->horizontalHeader()->offset(), 0);
            EXPECT_EQ(list->columnViewportPosition(0), 0);
            EXPECT_LE(list->columnViewportPosition(3) + list->columnWidth(3),
                      list->viewport()->width())
                << "the Color column does not fit";
            if (step.row >= 0) {
                EXPECT_EQ(list->currentIndex().row(), step.row);
            }
        }
        clickId(w, 2);
    });
    EXPECT_EQ(mdLayerControlDialog(&host.record), 2);
}

// ---- the page keys of the sheets ----

// From a focused control (0: the page tabs), a key turns the sheet to a page and puts the focus
// on that page's first control that takes it (0: the page tabs); a drop-down list it comes from
// keeps its value.
struct PageKey {
    int page;
    int from;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int turnedTo;
    int focused;
};

// Each key starts from an active sheet on the given page with the given focus. A drop-down's index
// is remembered, so that the key can be shown not to change it.
void checkPageKeys(QWidget* sheet, const std::vector<PageKey>& keys) {
    auto* tabs = sheet->findChild<QTabWidget*>();
    ASSERT_NE(tabs, nullptr);
    // Id 0 means the tab bar rather than a template control.
    const auto controlOf = [&](int id) { return id ? need(sheet, id) : tabs->tabBar(); };
    for (const PageKey& k : keys) {
        SCOPED_TRACE(str(QKeySequence(k.key | k.modifiers).toString()) + " from " +
                     std::to_string(k.from) + " on page " + std::to_string(k.page));
        EXPECT_TRUE(makeActive(sheet));
        tabs->setCurrentIndex(k.page);
        QWidget* from = controlOf(k.from);
        ASSERT_NE(from, nullptr);
        from->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(from->hasFocus());
        auto* box = qobject_cast<QComboBox*>(from);
        if (box) {
            ASSERT_GE(box->count(), 2);
        }
        const int value = box ? box->currentIndex() : -1;
        QTest::keyClick(from, k.key, k.modifiers);
        // The sheet must have turned to the expected page, or stayed on it for one-page sheets.
        EXPECT_EQ(tabs->currentIndex(), k.turnedTo);
        QWidget* focus = QApplication::focusWidget();
        EXPECT_EQ(focus, controlOf(k.focused))
            << "focus on "
            << (focus ? nameOf(focus, focus->property("text").toString()) : std::string("nothing"));
        if (box) {
            EXPECT_EQ(box->currentIndex(), value) << "the drop-down's value changed";
        }
    }
}

TEST(DialogKeys, PageKeysTurnEverySheetAndFocusTheNewPage) {
    ensureTestApp();
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    struct Sheet {
        const char* name;
        std::vector<PageKey> keys;
        // Opens the sheet with `check` as its script, then leaves it with Cancel.
        std::function<void(ModalDriver&, const Script& check)> run;
    };
    const Sheet sheets[] = {
        // Properties: the name field first, the layer drop-down 1058; Info: its report.
        {"Object Properties",
         {{0, 1058, Qt::Key_Tab, ctrl, 1, 1059},
          {0, 1058, Qt::Key_PageDown, ctrl, 1, 1059},
          {0, 1058, Qt::Key_Backtab, ctrlShift, 1, 1059},
          {0, 1058, Qt::Key_PageUp, ctrl, 1, 1059},
          {0, 1000, Qt::Key_Tab, ctrl, 1, 1059},
          {1, 1059, Qt::Key_Backtab, ctrlShift, 0, 1000},
          {0, 1, Qt::Key_PageDown, ctrl, 1, 1059},
          {1, 2, Qt::Key_PageUp, ctrl, 0, 1000},
          {0, 9, Qt::Key_Tab, ctrl, 1, 1059},
          {1, 0, Qt::Key_Tab, ctrl, 0, 1000}},
         [](ModalDriver& d, const Script& check) {
             static LAYERITEM_DLL items[3] = {};
             for (int i = 0; i < 3; ++i) {
                 std::snprintf(items[i].name, 256, "Layer %d", i + 1);
                 items[i].flags = LAYER_LISTED;
             }
             static LAYERLIST_DLL list{items, 3, 3, 0, 4};
             MD_OBJPROP_DLG r;
             // Layer 1 is current. After Cancel it must still be 1, since no page key changed the
             // layer drop-down.
             initPlateRecord(r, &list, 1);
             d.then(check);
             EXPECT_EQ(mdObjPropDlg(&r), 2);
             EXPECT_EQ(r.currentLayer, 1);
         }},
        // General: the name field; Points and Curves: Point objects (1039, a drop-down);
        // Surfaces: Solids (1036, a drop-down).
        {"IGES type sheet",
         {{1, 1039, Qt::Key_Tab, ctrl, 2, 1036},
          {1, 1039, Qt::Key_PageDown, ctrl, 2, 1036},
          {1, 1039, Qt::Key_Backtab, ctrlShift, 0, 1000},
          {1, 1039, Qt::Key_PageUp, ctrl, 0, 1000},
          {0, 1033, Qt::Key_PageUp, ctrl, 2, 1036},
          {2, 1036, Qt::Key_PageDown, ctrl, 0, 1000},
          {0, 1000, Qt::Key_Tab, ctrl, 1, 1039},
          {2, 1036, Qt::Key_Tab, ctrl, 0, 1000},
          {0, 1020, Qt::Key_Backtab, ctrlShift, 2, 1036},
          {2, 1, Qt::Key_PageUp, ctrl, 1, 1039},
          {1, 2, Qt::Key_Backtab, ctrlShift, 0, 1000},
          {0, 9, Qt::Key_PageUp, ctrl, 2, 1036},
          {2, 0, Qt::Key_PageDown, ctrl, 0, 1000}},
         [](ModalDriver& d, const Script& check) {
             IgesHost host;
             openIgesTypeSheet(d).then(check).then([](QWidget* w) { clickId(w, 2); });
             host.run("detailed");
         }},
        // One page: every key stays on it and goes to its Prompt field.
        {"Filter Select",
         {{0, 1, Qt::Key_Tab, ctrl, 0, 1000},
          {0, 2, Qt::Key_Backtab, ctrlShift, 0, 1000},
          {0, 1189, Qt::Key_PageDown, ctrl, 0, 1000},
          {0, 0, Qt::Key_PageUp, ctrl, 0, 1000}},
         [](ModalDriver& d, const Script& check) {
             Picks host;
             d.then(check);
             // Filter Select returns 0 when it is left with Cancel.
             EXPECT_EQ(host.DoModal(nullptr), 0);
         }},
    };
    for (const Sheet& sheet : sheets) {
        SCOPED_TRACE(sheet.name);
        ModalDriver driver;
        sheet.run(driver, [&sheet](QWidget* w) {
            checkPageKeys(w, sheet.keys);
            clickId(w, 2);
        });
    }
}

// ---- Enter on a focused button ----

// Puts the focus on a dialog's control as Tab would and presses Enter (Return, or the keypad's
// Enter) there.
void pressEnterOn(QWidget* dialog, int id, Qt::Key key, Qt::KeyboardModifiers modifiers) {
    EXPECT_TRUE(makeActive(dialog));
    QWidget* control = need(dialog, id);
    ASSERT_NE(control, nullptr);
    ASSERT_TRUE(control->isEnabled()) << "control " << id << " is disabled";
    // TabFocusReason gives the control the focus the way Tab would. A disabled control, or one
    // refusing the focus, stops the case.
    control->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(control->hasFocus()) << "control " << id << " does not take the focus";
    QTest::keyClick(control, key, modifiers);
}

// One press of Enter: where, which key, what the dialog answers and what must hold while it
// stays open (null when the press ends it; the test then leaves with Cancel).
template <class Check>
struct EnterCase {
    const char* name;
    int control;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int result;
    bool applied;  // the edit made before the press reached the host
    Check stillOpen;
    Script opened;  // the dialog the press opens, if any
};

// Presses the case's Enter in the dialog; while it stays open, checks what must hold there
// (given what it needs to look at) and leaves with Cancel.
template <class Check, class... Seen>
void pressEnterCase(QWidget* dialog, const EnterCase<Check>& c, const Seen&... seen) {
    // The dialog must be closed exactly when the case has no stillOpen check. While the dialog is
    // open, the check gets the extra arguments and Cancel follows.
    pressEnterOn(dialog, c.control, c.key, c.modifiers);
    EXPECT_EQ(dialog->isVisible(), c.stillOpen != nullptr) << "the dialog's state after Enter";
    if (c.stillOpen && dialog->isVisible()) {
        c.stillOpen(seen...);
        clickId(dialog, 2);
    }
}

TEST(DialogKeys, EnterPressesTheFocusedButtonOfEditLayers) {
    ensureTestApp();
    using Check = std::function<void(LayerListCtrl*, const HostLayers&)>;
    // Names of the rows shown, each mapped through entryOfRow to the list's entries.
    const auto rowNames = [](LayerListCtrl* list) {
        std::vector<std::string> out;
        for (int row = 0; row < list->rowCountShown(); ++row)
            out.push_back(list->entries()[size_t(list->entryOfRow(row))].name);
        return out;
    };
    const auto selectedCount = [](size_t n) {
        return [n](LayerListCtrl* list, const HostLayers&) {
            EXPECT_EQ(list->selectedRows().size(), n);
        };
    };
    // The sample's seven shown rows; "hull" (row 1) is renamed "Bow" before each press, which
    // leaves row 1 alone selected.
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    // With row 1 renamed and alone selected, Select All leaves 7 selected and Invert 6. Move Up
    // puts "Bow" first and Move Down puts it third.
    const EnterCase<Check> cases[] = {
        {"Cancel", 2, Qt::Key_Return, none, 2, false, nullptr, nullptr},
        {"Cancel by the keypad's Enter", 2, Qt::Key_Enter, Qt::KeypadModifier, 2, false, nullptr,
         nullptr},
        {"OK", 1, Qt::Key_Return, none, 1, true, nullptr, nullptr},
        {"By Object", 1011, Qt::Key_Return, none, 0, true, nullptr, nullptr},
        {"New", 1005, Qt::Key_Return, none, 2, false,
         [](LayerListCtrl* list, const HostLayers&) {
             // New adds an eighth row, index 7, with its name edit open on "Layer 01".
             EXPECT_EQ(list->rowCountShown(), 8);
             ASSERT_NE(list->activeEdit(), nullptr) << "the new layer's name is not being edited";
             EXPECT_EQ(list->activeEdit()->row(), 7);
             EXPECT_EQ(str(list->activeEdit()->text()), "Layer 01");
         },
         nullptr},
        {"New by the keypad's Enter", 1005, Qt::Key_Enter, Qt::KeypadModifier, 2, false,
         [](LayerListCtrl* list, const HostLayers&) { EXPECT_EQ(list->rowCountShown(), 8); },
         nullptr},
        {"Delete, answered No", 1006, Qt::Key_Return, none, 2, false,
         [](LayerListCtrl* list, const HostLayers&) { EXPECT_EQ(list->rowCountShown(), 7); },
         [](QWidget* warning) {
             EXPECT_EQ(str(warning->windowTitle()), "Warning");
             // The Delete warning's button 1030 answers No, and the seven rows stay.
             clickId(warning, 1030);
         }},
        {"Select All", 1008, Qt::Key_Return, none, 2, false, selectedCount(7), nullptr},
        {"Invert", 1009, Qt::Key_Return, none, 2, false, selectedCount(6), nullptr},
        {"Move Up", 1044, Qt::Key_Return, none, 2, false,
         [&rowNames](LayerListCtrl* list, const HostLayers&) {
             EXPECT_EQ(rowNames(list).front(), "Bow");
         },
         nullptr},
        {"Move Down", 1042, Qt::Key_Return, none, 2, false,
         [&rowNames](LayerListCtrl* list, const HostLayers&) {
             EXPECT_EQ(rowNames(list)[2], "Bow");
         },
         nullptr},
        {"Apply", 1010, Qt::Key_Return, none, 2, true,
         [](LayerListCtrl*, const HostLayers& host) { EXPECT_EQ(host.applyCalls, 1); }, nullptr},
        {"Help", 1007, Qt::Key_Return, none, 2, false,
         [](LayerListCtrl*, const HostLayers& host) { EXPECT_EQ(host.helps, std::vector<int>{1}); },
         nullptr},
        // Not a button: the default button, OK, as before.
        {"the Show list", 1015, Qt::Key_Return, none, 1, true, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostLayers host(sampleLayers());
        // The host's names before the dialog. Only a case that applied the edit expects row 1 to
        // become "Bow".
        const std::vector<std::string> before = host.names();
        ModalDriver driver;
        driver.then([&](QWidget* w) {
            LayerListCtrl* list = layerList(w);
            ASSERT_NE(list, nullptr);
            EXPECT_TRUE(makeActive(w));
            focusLayers(list, true);
            ASSERT_NE(list->activeEdit(), nullptr);
            QTest::keyClicks(list->activeEdit(), "Bow");
            QTest::keyClick(list->activeEdit(), Qt::Key_Return);
            // Return has ended the edit and the list shows "Bow", but the host has not been told
            // yet.
            ASSERT_EQ(rowNames(list)[1], "Bow");
            pressEnterCase(w, c, list, host);
        });
        if (c.opened)
            driver.then(c.opened);
        EXPECT_EQ(mdLayerControlDialog(&host.record), c.result);
        std::vector<std::string> expected = before;
        if (c.applied)
            expected[1] = "Bow";
        // Apply reaches the host even though the dialog then ends with Cancel.
        EXPECT_EQ(host.names(), expected);
    }
}

TEST(DialogKeys, EnterPressesTheFocusedButtonOfObjectProperties) {
    ensureTestApp();
    using Check = std::function<void(const ObjectHost&)>;
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    const EnterCase<Check> cases[] = {
        {"Cancel", 2, Qt::Key_Return, none, 2, false, nullptr, nullptr},
        {"Cancel by the keypad's Enter", 2, Qt::Key_Enter, Qt::KeypadModifier, 2, false, nullptr,
         nullptr},
        {"OK", 1, Qt::Key_Return, none, 1, true, nullptr, nullptr},
        {"Help", 9, Qt::Key_Return, none, 2, false,
         [](const ObjectHost& h) { EXPECT_EQ(h.helps, 1); }, nullptr},
        {"Render color", 1062, Qt::Key_Return, none, 2, false,
         [](const ObjectHost& h) { EXPECT_EQ(h.picks, 1); }, nullptr},
        {"Texture's Browse", 1063, Qt::Key_Return, none, 2, false,
         [](const ObjectHost& h) { EXPECT_EQ(h.browsed, std::vector<int>{6}); }, nullptr},
        {"Bump's Browse by the keypad's Enter", 1064, Qt::Key_Enter, Qt::KeypadModifier, 2, false,
         [](const ObjectHost& h) { EXPECT_EQ(h.browsed, std::vector<int>{7}); }, nullptr},
        {"Match, cancelled", 1090, Qt::Key_Return, none, 2, false,
         [](const ObjectHost& h) { EXPECT_EQ(h.applies, 0); },
         [](QWidget* match) {
             EXPECT_EQ(str(match->windowTitle()), "Properties to Match");
             clickId(match, 2);
         }},
        // Not a button: the sheet's checks, then OK.
        {"the name field", 1000, Qt::Key_Return, none, 1, true, nullptr, nullptr},
    };
    // Static, so the list's pointer to its items stays valid in every case.
    static LAYERITEM_DLL items[2] = {};
    std::snprintf(items[0].name, 256, "Hull");
    std::snprintf(items[1].name, 256, "Deck");
    items[0].flags = items[1].flags = LAYER_LISTED;
    static LAYERLIST_DLL list{items, 2, 2, 0, 4};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ObjectHost host;
        // Each case gets fresh counters through the static pointer, which is cleared at the end of
        // the case.
        ObjectHost::current = &host;
        MD_OBJPROP_DLG r;
        initPlateRecord(r, &list, 0);
        ModalDriver driver;
        driver.then([&](QWidget* w) {
            auto* name = qobject_cast<QLineEdit*>(need(w, 1000));
            ASSERT_NE(name, nullptr);
            name->setText(QStringLiteral("Bow"));
            pressEnterCase(w, c, host);
        });
        if (c.opened)
            driver.then(c.opened);
        // Only OK, or Enter in the name field, applies the edit: objApply is called once and "Bow"
        // is stored. Every other way out keeps "Plate".
        EXPECT_EQ(mdObjPropDlg(&r), c.result);
        EXPECT_EQ(host.applies, c.applied ? 1 : 0);
        EXPECT_STREQ(r.name, c.applied ? "Bow" : "Plate");
        ObjectHost::current = nullptr;
    }
}

TEST(DialogKeys, EnterPressesTheFocusedButtonOfHydrostatics) {
    ensureTestApp();
    using Check = std::function<void(const Hydro&)>;
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    const EnterCase<Check> cases[] = {
        {"Close", 2, Qt::Key_Return, none, 2, false, nullptr, nullptr},
        {"Help", 1007, Qt::Key_Return, none, 2, false,
         [](const Hydro& h) { EXPECT_EQ(h.helps, 1); }, nullptr},
        {"Save As, cancelled", 1168, Qt::Key_Enter, Qt::KeypadModifier, 2, false,
         [](const Hydro& h) { EXPECT_EQ(h.rectsSaved, 0); },
         [](QWidget* save) {
             // Save As opens a QFileDialog. Rejecting it saves no rectangle, so the count read
             // while the dialog is open is still 0.
             EXPECT_NE(qobject_cast<QFileDialog*>(save), nullptr);
             qobject_cast<QDialog*>(save)->reject();
         }},
        // Not a button: Close, the dialog's default, as before.
        {"the report", 1027, Qt::Key_Return, none, 2, false, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Hydro host;
        ModalDriver driver;
        driver.then([&](QWidget* w) {
            pressEnterCase(w, c, host);
        });
        if (c.opened)
            driver.then(c.opened);
        EXPECT_EQ(host.DoModal(nullptr), c.result);
        // Every way out ends with one saved rectangle, including the cases that close through
        // Cancel after Help or Save As.
        EXPECT_EQ(host.rectsSaved, 1) << "Close keeps the window's rectangle";
    }
}

// ---- keys that move the layer list's row during a name edit ----

TEST(DialogKeys, RowKeysEndTheNameEditFirst) {
    ensureTestApp();
    const std::vector<HostLayerSpec> layers = fortyLayers();
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    constexpr int kEdited = 20;  // the row whose name is edited ("Layer 21")
    constexpr int kPage = -1, kPageBack = -2;  // a page below, a page above
    constexpr int kStays = -3;                 // the key is the edit's: it stays on its row
    // What the key does to the selection: it selects the row it reaches, so that "Q" typed
    // next renames that row; with Ctrl only the focus moves and the selection stays on the
    // edited row; with Shift it reaches from the edited row to the row reached.
    enum class Selection { MOVES, STAYS, EXTENDS };
    using enum Selection;
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int reached;  // the row the key moves to: a row, or kPage / kPageBack
        Selection selection;
    };
    const Case cases[] = {
        {Qt::Key_PageDown, none, kPage, MOVES},
        {Qt::Key_PageUp, none, kPageBack, MOVES},
        {Qt::Key_Home, ctrl, 0, STAYS},
        {Qt::Key_End, ctrl, 39, STAYS},
        {Qt::Key_PageDown, ctrl, kPage, STAYS},
        {Qt::Key_PageUp, ctrl, kPageBack, STAYS},
        {Qt::Key_Down, none, kEdited + 1, MOVES},
        {Qt::Key_Up, none, kEdited - 1, MOVES},
        {Qt::Key_PageDown, shift, kPage, EXTENDS},
        {Qt::Key_Down, shift, kEdited + 1, EXTENDS},
        {Qt::Key_Up, shift, kEdited - 1, EXTENDS},
        // Home and End move the caret in the name.
        {Qt::Key_Home, none, kStays, STAYS},
        {Qt::Key_End, none, kStays, STAYS},
    };
    for (const Case& c : cases) {
        // "Bow" is a free name. "Layer 3" is in use and is refused. The keys that stay in the edit
        // are tried only with the free name.
        for (const char* typed : {"Bow", "Layer 3"}) {
            const bool valid = std::strcmp(typed, "Bow") == 0;
            if (c.reached == kStays && !valid)
                continue;
            SCOPED_TRACE(str(QKeySequence(c.key | c.modifiers).toString()) + " after \"" + typed +
                         "\"");
            HostLayers host(layers);
            int reached = -1;
            std::string message = "(no box)";
            ModalDriver driver;
            driver.then([&](QWidget* w) {
                LayerListCtrl* list = layerList(w);
                ASSERT_NE(list, nullptr);
                EXPECT_TRUE(makeActive(w));
                list->setFocus(Qt::OtherFocusReason);
                // Row 19 becomes current, and Down then moves to row 20 and opens its edit.
                list->selectionModel()->setCurrentIndex(
                    list->model()->index(kEdited - 1, 1),
                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                QTest::keyClick(list, Qt::Key_Down);
                LayerNameEdit* edit = list->activeEdit();
                ASSERT_NE(edit, nullptr);
                ASSERT_EQ(edit->row(), kEdited);
                QTest::keyClicks(edit, typed);
                // Rows per page are taken from the viewport. For example, 300 pixels of 20-pixel
                // rows give 15, so PageDown from row 20 expects 35 and PageUp expects 5. Keeping
                // perPage below 20 keeps PageUp on a real row.
                const int perPage = list->viewport()->height() / list->rowHeight(0);
                ASSERT_GT(perPage, 1);
                ASSERT_LT(perPage, kEdited);
                QTest::keyClick(edit, c.key, c.modifiers);
                // Home and End stay in the edit: "Q" lands before or after "Bow", and Return and
                // OK store "QBow" or "BowQ".
                if (c.reached == kStays) {
                    ASSERT_EQ(list->activeEdit(), edit);
                    EXPECT_EQ(list->currentIndex().row(), kEdited);
                    QTest::keyClicks(edit, "Q");
                    QTest::keyClick(edit, Qt::Key_Return);
                    clickId(w, 1);
                    return;
                }
                // A refused name keeps the edit. Escape drops the edit and Cancel leaves. The box
                // the key raised is answered by the script queued below, which records its text.
                if (!valid) {
                    // Refused: the edit stays on its row, with what was typed, and the row
                    // with it.
                    ASSERT_EQ(list->activeEdit(), edit);
                    EXPECT_EQ(edit->row(), kEdited);
                    EXPECT_EQ(str(edit->text()), typed);
                    EXPECT_TRUE(makeActive(w));
                    EXPECT_TRUE(edit->hasFocus());
                    EXPECT_EQ(list->currentIndex().row(), kEdited);
                    QTest::keyClick(edit, Qt::Key_Escape);
                    clickId(w, 2);
                    return;
                }
                reached = list->currentIndex().row();
                // Page keys expect one page from the edited row in their direction; other keys
                // expect the row given in the case.
                const int expected = c.reached == kPage       ? kEdited + perPage
                                     : c.reached == kPageBack ? kEdited - perPage
                                                              : c.reached;
                EXPECT_EQ(reached, expected);
                // The reached row must lie wholly inside the viewport.
                const QRect shown = list->visualRect(list->model()->index(reached, 1));
                EXPECT_TRUE(list->viewport()->rect().contains(shown)) << "the row is out of sight";
                // Up and Down alone go on editing the row they reach; the others leave the list
                // there.
                LayerNameEdit* next = list->activeEdit();
                // Only Up and Down without modifiers open an edit on the row they reach. All the
                // other keys leave the focus on the list.
                EXPECT_EQ(next != nullptr,
                          (c.key == Qt::Key_Up || c.key == Qt::Key_Down) && c.modifiers == none);
                if (!next) {
                    EXPECT_TRUE(list->hasFocus());
                }
                // With Ctrl, the selection stays on row 20. With Shift, it spans from row 20 to
                // the row reached, both ends included, so Shift+Down selects rows 20 and 21.
                if (c.selection != MOVES) {
                    std::vector<int> selected{kEdited};
                    if (c.selection == EXTENDS) {
                        selected.clear();
                        for (int row = std::min(kEdited, reached);
                             row <= std::max(kEdited, reached); ++row)
                            selected.push_back(row);
                    }
                    EXPECT_EQ(list->selectedRows(), selected);
                    reached = -1;  // nothing typed there
                    clickId(w, 1);
                    return;
                }
                // The key moved the selection to the reached row alone. "Q" typed into the
                // continuing edit, or on the list where it opens an edit, names that row "Q" once
                // Return is pressed.
                EXPECT_EQ(list->selectedRows(), std::vector<int>{reached});
                QTest::keyClicks(next ? static_cast<QWidget*>(next) : list, "Q");
                ASSERT_NE(list->activeEdit(), nullptr);
                EXPECT_EQ(list->activeEdit()->row(), reached);
                QTest::keyClick(list->activeEdit(), Qt::Key_Return);
                clickId(w, 1);
            });
            // Only the refused name raises a box.
            if (!valid)
                driver.then([&message](QWidget* box) {
                    message = boxText(box);
                    boxButton(box, QMessageBox::Ok)->click();
                });
            std::vector<std::string> expected = fortyLayerNames();
            if (c.reached == kStays) {
                EXPECT_EQ(mdLayerControlDialog(&host.record), 1);
                // Home puts "Q" before "Bow"; End puts it after.
                expected[kEdited] = c.key == Qt::Key_Home ? "QBow" : "BowQ";
            } else if (valid) {
                EXPECT_EQ(mdLayerControlDialog(&host.record), 1);
                expected[kEdited] = "Bow";
                if (reached >= 0)
                    expected[size_t(reached)] = "Q";
            } else {
                // The refused rename ends with Cancel, so the dialog returns 2 and every name
                // stays.
                EXPECT_EQ(mdLayerControlDialog(&host.record), 2);
                EXPECT_EQ(message, "Layer name in use");
            }
            EXPECT_EQ(host.names(), expected);
        }
    }
}

// ---- Escape in a name edit ----

TEST(DialogKeys, EscapeCancelsTheNameEdit) {
    // After Escape, with or without a stray letter typed afterwards, no edit remains, the list has
    // the focus, row 1 is still selected and no name has changed. "Layer 3" is in use, but no box
    // script is queued, so any message box would fail the driver.
    ensureTestApp();
    struct Case {
        const char* name;
        const char* typed;  // into the edit that Down opens on row 1, before Escape
        const char* stray;  // then typed on the list, which opens an edit of its own, and Escape
    };
    const Case cases[] = {
        {"a new name", "Zed", ""},
        {"a name in use, without a message", "Layer 3", ""},
        {"nothing, then a stray letter", "", "x"},
        {"a new name, then a stray letter", "Zed", "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostLayers host(fortyLayers());
        ModalDriver driver;
        driver.then([&c](QWidget* w) {
            LayerListCtrl* list = layerList(w);
            ASSERT_NE(list, nullptr);
            EXPECT_TRUE(makeActive(w));
            focusLayers(list, true);
            ASSERT_NE(list->activeEdit(), nullptr);
            QTest::keyClicks(list->activeEdit(), c.typed);
            QTest::keyClick(list->activeEdit(), Qt::Key_Escape);
            if (*c.stray) {
                ASSERT_EQ(list->activeEdit(), nullptr);
                QTest::keyClicks(list, c.stray);
                ASSERT_NE(list->activeEdit(), nullptr);
                // The stray letter opens an edit holding just that letter, which Escape then
                // drops.
                EXPECT_EQ(str(list->activeEdit()->text()), c.stray);
                QTest::keyClick(list->activeEdit(), Qt::Key_Escape);
            }
            EXPECT_EQ(list->activeEdit(), nullptr);
            EXPECT_TRUE(list->hasFocus());
            EXPECT_EQ(list->selectedRows(), std::vector<int>{1});
            clickId(w, 1);
        });
        EXPECT_EQ(mdLayerControlDialog(&host.record), 1);
        EXPECT_EQ(host.names(), fortyLayerNames());
    }
}

// ---- characters typed on the layer list ----

// Types text key by key as a keyboard does: a capital with Shift, each key to whatever has the
// focus by then (the first character may open an edit that takes the rest).
void typeOnKeyboard(const QString& text) {
    for (const QChar c : text) {
        // The focus is read again for each character, because the first one may move it into a new
        // name edit.
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        // Qt's letter keys use the upper-case code, so the key comes from the upper-case character
        // while the event text keeps the typed case. Shift goes with a capital.
        QTest::sendKeyEvent(QTest::Click, focus, Qt::Key(c.toUpper().unicode()), QString(c),
                            c.isUpper() ? Qt::ShiftModifier : Qt::NoModifier);
    }
}

// A digit or a letter typed on the list starts the selected row's name edit with that character,
// a capital (with Shift) as a small letter does; the view's search never takes it to another row.
TEST(DialogKeys, ACharacterTypedOnTheListStartsTheSelectedRowsName) {
    ensureTestApp();
    // Row 1, "Hull", gets selected. "Layer 03" begins with L, so "Lid" would reach it if the
    // view's keyboard search took the letter; "Harbour" begins like "Hull" itself.
    const std::vector<HostLayerSpec> layers = {
        {"Default", LAYER_ON, LAYER_CURRENT, 0, 0, 0},
        {"Hull", LAYER_ON, 0, 200, 30, 30},
        {"Deck", LAYER_OFF, 0, 30, 140, 30},
        {"Layer 03", LAYER_ON, 0, 30, 30, 200},
    };
    const struct {
        const char* what;
        const char* typed;
    } cases[] = {
        {"small letters", "zed"},
        {"a capital", "Zed"},
        {"a digit", "7up"},
        {"a capital that another row begins with", "Lid"},
        {"a capital that the row itself begins with", "Harbour"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HostLayers host(layers);
        ModalDriver driver;
        driver.then([&c](QWidget* w) {
            LayerListCtrl* list = layerList(w);
            ASSERT_NE(list, nullptr);
            EXPECT_TRUE(makeActive(w));
            list->setFocus(Qt::OtherFocusReason);
            list->selectionModel()->setCurrentIndex(
                list->model()->index(1, 1),
                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            ASSERT_EQ(str(list->model()->index(1, 1).data().toString()), "Hull");
            ASSERT_EQ(list->activeEdit(), nullptr);
            typeOnKeyboard(QString::fromLatin1(c.typed));
            LayerNameEdit* edit = list->activeEdit();
            ASSERT_NE(edit, nullptr);
            EXPECT_EQ(edit->row(), 1);
            // The edit holds exactly what was typed, with its first character included.
            EXPECT_EQ(str(edit->text()), c.typed);
            QTest::keyClick(edit, Qt::Key_Return);
            clickId(w, 1);
        });
        EXPECT_EQ(mdLayerControlDialog(&host.record), 1);
        // Row 1 alone is renamed, to exactly the typed text.
        EXPECT_EQ(host.names(), (std::vector<std::string>{"Default", c.typed, "Deck", "Layer 03"}));
    }
}

// ---- Alt with a letter ----

// Alt+letter goes to the enabled control whose access letter it is; with none, it types nothing
// into the field that has the focus. AltGr (a group switch on X) still types its character.
TEST(DialogKeys, AltLettersThatNoEnabledControlTakesTypeNothing) {
    ensureTestApp();
    const Qt::KeyboardModifiers alt = Qt::AltModifier;
    const Qt::KeyboardModifiers altGr = Qt::GroupSwitchModifier;
    struct Case {
        const char* name;
        // Edit Layers: the key goes to the name edit of row 1 after "Zed"; else Viewport
        // Properties: to the end of its title "Top", in a parallel view ("&Lens length"
        // disabled) or a perspective one.
        bool layers;
        bool parallel;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* text;
        int focused;         // the control with the focus after the key; 0: the field still
        const char* stored;  // what the field then holds, and Enter and OK store
    };
    const Case cases[] = {
        {"Alt+L, Lens length disabled", false, true, Qt::Key_L, alt, "l", 0, "Top"},
        {"Alt+L reaches Lens length", false, false, Qt::Key_L, alt, "l", 1142, "Top"},
        {"AltGr+Q types its @", false, true, Qt::Key_Q, altGr, "@", 0, "Top@"},
        {"Alt+A, Apply disabled", true, false, Qt::Key_A, alt, "a", 0, "Zed"},
        {"Alt+S reaches the Show list", true, false, Qt::Key_S, alt, "s", 1015, "Zed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the key into the field, checks where the focus went and what the field holds (a
        // name edit that lost the focus has ended), then Enter and, where Enter left it open, OK.
        const auto press = [&c](QWidget* w, QWidget* field) {
            // A QPointer tracks the field, because a name edit that loses the focus may be
            // deleted. The field's text is read only while it still exists.
            const QPointer<QWidget> alive(field);
            QTest::sendKeyEvent(QTest::Click, field, c.key, QString::fromUtf8(c.text), c.modifiers);
            EXPECT_EQ(QApplication::focusWidget(), c.focused ? need(w, c.focused) : field);
            if (alive) {
                EXPECT_EQ(str(field->property("text").toString()), c.stored);
            }
            // Return goes to whatever has the focus. If the dialog is still up afterwards, OK ends
            // it.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            if (w->isVisible())
                clickId(w, 1);
        };
        ModalDriver driver;
        if (c.layers) {
            HostLayers host(fortyLayers());
            driver.then([&press](QWidget* w) {
                LayerListCtrl* list = layerList(w);
                ASSERT_NE(list, nullptr);
                EXPECT_TRUE(makeActive(w));
                focusLayers(list, true);
                ASSERT_NE(list->activeEdit(), nullptr);
                ASSERT_EQ(list->activeEdit()->row(), 1);
                ASSERT_FALSE(need(w, 1010)->isEnabled());  // Apply
                typeOnKeyboard(QStringLiteral("Zed"));
                press(w, list->activeEdit());
            });
            EXPECT_EQ(mdLayerControlDialog(&host.record), 1);
            std::vector<std::string> expected = fortyLayerNames();
            // The stored text is "Zed" for every layer case: the key typed nothing into the edit.
            expected[1] = c.stored;
            EXPECT_EQ(host.names(), expected);
        } else {
            VIEWPORTPROP_DLG r = viewportRecord();
            // Projection 1 gives the parallel view, with Lens length (1142) disabled, and 2 gives
            // the perspective one.
            r.projection = c.parallel ? 1 : 2;
            std::snprintf(r.title, sizeof r.title, "Top");
            driver.then([&press, &c](QWidget* w) {
                EXPECT_TRUE(makeActive(w));
                auto* title = qobject_cast<QLineEdit*>(need(w, 1000));
                ASSERT_NE(title, nullptr);
                EXPECT_EQ(need(w, 1142)->isEnabled(), !c.parallel);  // Lens length
                title->setFocus(Qt::OtherFocusReason);
                // The caret goes to the end of "Top" without selecting, so a typed character is
                // appended.
                title->end(false);
                press(w, title);
            });
            EXPECT_EQ(mdViewPortPropDlg(&r), 1);
            EXPECT_STREQ(r.title, c.stored);
        }
    }
}

// An open menu keeps its items' letters while Alt is held (pressing Alt closes it): T in a
// field's context menu cuts.
TEST(DialogKeys, AltLettersStillChooseFromAnOpenMenu) {
    ensureTestApp();
    VIEWPORTPROP_DLG r = viewportRecord();
    ModalDriver driver;
    driver.then([](QWidget* w) {
        EXPECT_TRUE(makeActive(w));
        auto* title = qobject_cast<QLineEdit*>(need(w, 1000));
        ASSERT_NE(title, nullptr);
        title->setFocus(Qt::OtherFocusReason);
        title->selectAll();
        // A keyboard context-menu event at the field's centre opens its standard menu while the
        // whole title is selected.
        QContextMenuEvent open(QContextMenuEvent::Keyboard, title->rect().center(),
                               title->mapToGlobal(title->rect().center()));
        QApplication::sendEvent(title, &open);
        ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }));
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        // Alt went down before the menu opened: only the letter arrives.
        QTest::simulateEvent(menu, true, Qt::Key_T, Qt::AltModifier, QStringLiteral("t"), false);
        // Cut removed the selected title, leaving the field empty.
        EXPECT_EQ(str(title->text()), "");
        // Choosing an item closes the menu.
        EXPECT_TRUE(QTest::qWaitFor([] { return !QApplication::activePopupWidget(); }));
        clickId(w, 2);
    });
    EXPECT_EQ(mdViewPortPropDlg(&r), 2);
}

// ---- ways out of Rebuild Options ----

int rebuildIdleAnswer = 0;

// Every way out after a refused count must leave result 2 and return 0, for curves and for
// surfaces alike.
TEST(DialogKeys, RebuildLeftAfterARefusedOkIsNoSuccess) {
    ensureTestApp();
    struct Way {
        const char* name;
        Script leave;  // null: the host's idle ends the dialog
    };
    const Way ways[] = {
        {"Escape", [](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); }},
        {"the close box", [](QWidget* w) { w->close(); }},
        {"Cancel", [](QWidget* w) { clickId(w, 2); }},
        {"idle", nullptr},
    };
    for (const bool surfaces : {false, true}) {
        for (const Way& way : ways) {
            SCOPED_TRACE(std::string(surfaces ? "surface, " : "curve, ") + way.name);
            REBUILD_DLG r = rebuildRecord(surfaces);
            rebuildIdleAnswer = 0;
            // The idle call-back is a captureless lambda, so it can only read the global answer.
            // Setting that answer to -1 later ends the dialog.
            if (!way.leave)
                r.idle = [] { return rebuildIdleAnswer; };
            std::string message;
            ModalDriver driver;
            driver
                .then(
                    [&](QWidget* w) {
                        EXPECT_TRUE(makeActive(w));
                        QWidget* from =
                            QApplication::focusWidget() ? QApplication::focusWidget() : w;
                        // Alt+C must put the focus on the count, 1001. Ctrl+A then selects any
                        // text already there, so the typed "1" replaces it.
                        QTest::keyClick(from, Qt::Key_C, Qt::AltModifier);
                        QWidget* count = need(w, 1001);
                        ASSERT_NE(count, nullptr);
                        ASSERT_TRUE(count->hasFocus());
                        // The count may have had the focus already, with no selection.
                        QTest::keyClick(count, Qt::Key_A, Qt::ControlModifier);
                        QTest::keyClicks(count, "1");
                        // Refused: the range box is the next script's.
                        QTest::keyClick(count, Qt::Key_Return);
                        ASSERT_TRUE(w->isVisible());
                        // While the dialog is still open, the record's result is 1.
                        EXPECT_EQ(r.result, 1);
                        if (way.leave)
                            way.leave(w);
                        else
                            rebuildIdleAnswer = -1;
                    },
                    !way.leave)
                .then([&message](QWidget* box) {
                    message = boxText(box);
                    QTest::keyClick(box, Qt::Key_Return);
                });
            // However the dialog ends, after the refusal mdVamoDlg returns 0 and the result is 2.
            EXPECT_EQ(mdVamoDlg(&r), 0);
            EXPECT_EQ(r.result, 2);
            EXPECT_EQ(message, "Please enter an integer between 2 and 32767.");
        }
    }
}

// ---- points read number by number ----

TEST(ViewportPoints, EachCoordinateReadsInFullAsADecimalNumber) {
    // A camera or target point is accepted only when each of its first three comma-separated parts
    // is a whole decimal number, with spaces around it allowed. Anything else raises the format
    // box.
    ensureTestApp();
    const std::string format = "Invalid point format.  The correct format is:\n\t99.99,99.99,99.99";
    struct Case {
        const char* camera;
        const char* target;
        bool accepted;
        double cameraRead[3];  // the record's camera afterwards
        double targetRead[3];
    };
    // viewportRecord's points: camera (100, -100, 60), target (0, 0, 0).
    const Case cases[] = {
        // words and partial numbers
        {"1,2,abc", nullptr, false, {100, -100, 60}, {0, 0, 0}},
        {"abc,1,2", nullptr, false, {100, -100, 60}, {0, 0, 0}},
        {"1e,2,3", nullptr, false, {100, -100, 60}, {0, 0, 0}},
        {"2x,2,3", nullptr, false, {100, -100, 60}, {0, 0, 0}},
        {"1,2,3e+", nullptr, false, {100, -100, 60}, {0, 0, 0}},
        {"1,.,3", nullptr, false, {100, -100, 60}, {0, 0, 0}},
        {"1,2 3,4", nullptr, false, {100, -100, 60}, {0, 0, 0}},
        {"0x10,2,3", nullptr, false, {100, -100, 60}, {0, 0, 0}},
        {"1,-,3", nullptr, false, {100, -100, 60}, {0, 0, 0}},
        // a target refused after the camera was stored: the camera stays stored
        {"7,8,9", "x,y,z", false, {7, 8, 9}, {0, 0, 0}},
        {"7,8,9", "1,2,3q", false, {7, 8, 9}, {0, 0, 0}},
        // numbers in full
        {"1.5,-2e3,+4", "-.5,5.,1E-2", true, {1.5, -2000, 4}, {-0.5, 5, 0.01}},
        {" 1 , 2 , 3 ", "0,0,0", true, {1, 2, 3}, {0, 0, 0}},
        // four numbers: the first three; what follows a third comma is not read
        {"1,2,3,4", "4,5,6,x", true, {1, 2, 3}, {4, 5, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.camera) + " / " + (c.target ? c.target : "(as shown)"));
        VIEWPORTPROP_DLG r = viewportRecord();
        std::string message = "(no box)";
        ModalDriver driver;
        driver.then(
            [&c](QWidget* w) {
                qobject_cast<QLineEdit*>(need(w, 1122))->setText(QString::fromLatin1(c.camera));
                // A null target leaves the field as the record shows it.
                if (c.target)
                    qobject_cast<QLineEdit*>(need(w, 1127))->setText(QString::fromLatin1(c.target));
                clickId(w, 1);
                // Accepted points close the dialog through OK. Refused ones leave it open for
                // Cancel.
                EXPECT_EQ(w->isVisible(), !c.accepted);
                if (w->isVisible())
                    clickId(w, 2);
            },
            true);
        if (!c.accepted)
            driver.then([&](QWidget* b) {
                message = boxText(b);
                boxButton(b, QMessageBox::Ok)->click();
            });
        EXPECT_EQ(mdViewPortPropDlg(&r), c.accepted ? 1 : 2);
        if (!c.accepted) {
            EXPECT_EQ(message, format);
        }
        // The record keeps whatever was stored before a refusal. A camera accepted before its
        // target was refused stays stored.
        for (int i = 0; i < 3; ++i) {
            EXPECT_DOUBLE_EQ(r.camera[i], c.cameraRead[i]) << "camera " << i;
            EXPECT_DOUBLE_EQ(r.target[i], c.targetRead[i]) << "target " << i;
        }
    }
}

}  // namespace
