#pragma once

// Drives modal dialogs from a test without ever hanging it: each queued script runs against the
// next modal window that appears; a message box without a caption, a modal nobody expected, a
// dialog left open by its script, and anything still open when the watchdog fires all fail the
// test and are closed.

#include <QPointer>
#include <QWidget>

#include <deque>
#include <functional>
#include <string>
#include <vector>

class QAbstractButton;
class QTimer;

namespace pavo::dialogs::testing {

using Script = std::function<void(QWidget* modal)>;

class ModalDriver {
  public:
    explicit ModalDriver(int watchdogMs = 10000);
    ~ModalDriver();
    ModalDriver(const ModalDriver&) = delete;
    ModalDriver& operator=(const ModalDriver&) = delete;

    // Queue a script for the next modal window that appears. A script that leaves its window
    // open on purpose (to run more scripts on it later) says so with `keepOpen`.
    ModalDriver& then(Script script, bool keepOpen = false);
    // Scripts not yet used.
    size_t pending() const { return scripts_.size(); }
    // Titles of every modal window seen, in order of appearance.
    const std::vector<std::string>& seen() const { return seen_; }

  private:
    struct Entry {
        Script script;
        bool keepOpen;
    };
    void tick();
    void run(QPointer<QWidget> modal, Entry entry);

    std::deque<Entry> scripts_;
    std::vector<QPointer<QWidget>> running_;  // scripts scheduled or running
    std::vector<QPointer<QWidget>> kept_;     // kept open by their script
    std::vector<std::string> seen_;
    QTimer* timer_ = nullptr;
    qint64 deadline_ = 0;
    bool fired_ = false;
};

// Closes a window as its close box would: reject for dialogs, close for the rest.
void closeWindow(QWidget* window);
// Closes every modal window still open; returns how many it closed.
int closeAllModals();

// The control of a dialog with template id `id`; fails the test when missing.
QWidget* need(const QWidget* dialog, int id);
// Clicks a dialog's button by template id (through a real mouse click on its centre).
void clickId(QWidget* dialog, int id);
// The button of a message box with the given standard button, or null.
QAbstractButton* boxButton(QWidget* box, int standardButton);
// The text of a message box, or "" when the widget is not one.
std::string boxText(QWidget* box);

// Path of a screenshot under the build folder; the folder is made on first use.
std::string screenshotPath(const std::string& name);
// Grabs the window into the build folder's screenshots; returns the path.
std::string saveScreenshot(QWidget* window, const std::string& name);

// The QApplication the tests run in (made through the library on first use).
void ensureTestApp();

}  // namespace pavo::dialogs::testing
