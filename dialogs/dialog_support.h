#pragma once

#include <QMessageBox>
#include <QRect>
#include <QString>

#include <functional>

class QApplication;
class QDialog;
class QIcon;
class QLabel;
class QLineEdit;
class QPushButton;
class QShortcut;
class QTabWidget;
class QWidget;

namespace pavo::dialogs {

// Dialog templates are laid out in dialog units: a horizontal unit is a quarter of the dialog
// font's average character width, a vertical one an eighth of its height. One fixed factor per
// run, taken from the application font, so every dialog opens at its template's size.
int dluX(int units);
int dluY(int units);
QRect dluRect(int x, int y, int w, int h);

// Every control carries its template id (object name "md<id>", property "mdId"), so hosts' tests
// and the tool-tip walk find controls the way the templates name them.
void setControlId(QWidget* control, int id);
int controlId(const QWidget* control);
QWidget* controlById(const QWidget* dialog, int id);
template <class T>
T* control(const QWidget* dialog, int id) {
    return qobject_cast<T*>(controlById(dialog, id));
}

// Template controls placed in dialog units, carrying their id (0 for none). The button with
// id 1 (OK, or a dialog's first answer) is the default button. Enter presses the focused button,
// and the default button only when the focus is on something else: no button may turn its
// auto-default off.
QPushButton* addButton(QWidget* dialog, int id, const char* text, int x, int y, int w, int h);
QLabel* addLabel(QWidget* dialog, int id, const char* text, int x, int y, int w, int h = 8);

// What a control shows of a text with mnemonics: "&x" as x, "&&" as "&".
QString shownText(const QString& text);
// How wide a text-bearing control (label, group box, push, check or radio button) must be to
// show its whole text in its font; 0 for other widgets and empty texts.
int neededWidth(const QWidget* control);
// A dialog laid out in dialog units, widened until every text fits: every child's x and width
// and the dialog's width are scaled by the one smallest factor that lets each text-bearing child
// show its text, so the template's arrangement and proportions stay. Children hidden on purpose
// do not count.
void widenToTexts(QWidget* dialog);

// A message box's caption: the given title, else the title of the parent's window, else that of
// the dialog the user is in, else the library's name. Never empty.
QString captionFor(QWidget* parent, const QString& title);

// Message box with the library's texts (caption as captionFor gives it); an optional warning beep
// first. Every box of the library comes from here, so that its caption fits (captionRoom). Returns
// the button.
QMessageBox::StandardButton messageBox(
    QWidget* parent, const QString& text, const QString& title, QMessageBox::Icon icon,
    QMessageBox::StandardButtons buttons = QMessageBox::Ok, bool beep = false,
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

// How wide a window must be for the window manager to show its whole caption: the caption in the
// application font plus the title bar's buttons and icon.
int captionRoom(const QString& caption);

// A field's value refused: beep, warning box, then the field selected and focused. Returns false.
bool refuseField(QWidget* parent, QLineEdit* field, const QString& text,
                 const QString& title = QString());

// F1 as an explicit shortcut of the dialog (Qt has no help message to fall back on). The
// returned shortcut can be disabled together with a Help button.
QShortcut* installHelpKey(QWidget* dialog, std::function<void()> onHelp);

// Centre a top-level widget on its owner, or on the owner's screen (the primary screen without
// owner), keeping it on the screen.
void centreOn(QWidget* window, QWidget* owner);

// Widens a list dialog to its widest text: the control gets the text width plus its frame and
// scroll bar, at least the span of OK and Cancel, at most what the screen leaves (less 25
// pixels); Cancel is right-aligned with the control and OK keeps its distance to Cancel.
void fitWidthToText(QWidget* dialog, QWidget* control, int widestText, QWidget* ok,
                    QWidget* cancel);

// Ctrl+Tab, Ctrl+Shift+Tab, Ctrl+PageDown and Ctrl+PageUp turn the sheet's pages whatever control
// of its window has the focus, before a focused drop-down list or edit can take the keys.
void turnPagesByKeys(QTabWidget* sheet);

// Alt (without Ctrl) with a printable key that no enabled control took as its access letter types
// nothing in the library's windows: a beep instead, as a dialog's keyboard handling gives. AltGr
// (a group switch on X) still types, an open menu keeps its items' letters. Installs one filter
// on the application; later calls with the same application do nothing.
void guardStrayAltKeys(QApplication* app);

// The library's icon (the dialogs' window icon).
const QIcon& libraryIcon();

// Text of the library's string-table entry id, or an empty string when there is none.
QString libraryString(int id);

}  // namespace pavo::dialogs
