/*
 * Lets a test drive modal dialogs through queued scripts without hanging. ModalDriver polls every
 * 5 ms from its own timer. Each tick finds the dialog to drive (the active modal widget, else a
 * visible top-level widget with the "mdOwnLoop" property), skips windows already being scripted or
 * kept open, records the title and hands the front script to run() through a zero-delay single
 * shot. run() then settles the window: it closes it after a failing script, keeps it when asked,
 * and otherwise fails and closes it. A watchdog deadline fails the test once and closes
 * everything. The destructor fails for windows left open and for scripts never used. The free
 * helpers find controls by template id, click them, read message boxes and save screenshots.
 */
#include "dialogs/modal_driver_util.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QMessageBox>
#include <QPixmap>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

#include "app.h"
#include "dialog_support.h"

namespace pavo::dialogs::testing {

namespace {
// "(gone)" keeps failure messages printable when the window was destroyed or none was found.
std::string titleOf(QWidget* w) {
    return w ? w->windowTitle().toStdString() : std::string("(gone)");
}
}  // namespace

void closeWindow(QWidget* window) {
    if (!window)
        return;
    // done(Rejected) ends a dialog's exec() loop with a rejected result, as its close box would;
    // other widgets only get close().
    if (auto* dlg = qobject_cast<QDialog*>(window))
        dlg->done(QDialog::Rejected);
    else
        window->close();
}

// The dialog a script should drive: the active modal window, else a visible dialog that runs
// its own loop (modeless, property "mdOwnLoop").
static QWidget* activeDialog() {
    if (QWidget* w = QApplication::activeModalWidget())
        return w;
    // Fallback for dialogs shown without QApplication's modal tracking but running their own loop;
    // the first visible one marked with the property wins.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->property("mdOwnLoop").toBool())
            return w;
    return nullptr;
}

int closeAllModals() {
    int n = 0;
    // Each pass closes the current dialog, which may expose the next one underneath. n counts the
    // attempts, and past 50 the loop gives up so a window that refuses to close cannot spin it
    // forever.
    while (QWidget* w = activeDialog()) {
        if (!w->isVisible() || ++n > 50)
            break;
        closeWindow(w);
    }
    return n;
}

// The application must exist before the poll timer is made, or there is no event loop for it to
// fire in.
ModalDriver::ModalDriver(int watchdogMs) {
    ensureTestApp();
    // The watchdog is absolute wall-clock time; with the default of 10000 ms, any tick more than
    // 10 s after construction fires it.
    deadline_ = QDateTime::currentMSecsSinceEpoch() + watchdogMs;
    timer_ = new QTimer();
    timer_->setInterval(5);
    // The timer is stopped and deleted in the destructor, so the captured `this` never outlives
    // the driver.
    QObject::connect(timer_, &QTimer::timeout, [this] { tick(); });
    timer_->start();
}

ModalDriver::~ModalDriver() {
    timer_->stop();
    delete timer_;
    // Runs after the timer is gone, so no script starts during the cleanup; any window still open
    // counts as a test failure.
    if (closeAllModals() > 0)
        ADD_FAILURE() << "a modal window was still open when its test ended";
    if (!scripts_.empty())
        ADD_FAILURE() << scripts_.size() << " expected modal window(s) never appeared";
}

ModalDriver& ModalDriver::then(Script script, bool keepOpen) {
    // Scripts are consumed first-in, first-out, so the order of then() calls must match the order
    // in which the windows appear.
    scripts_.push_back({std::move(script), keepOpen});
    return *this;
}

void ModalDriver::tick() {
    // Once the watchdog has fired, the driver ignores every later tick.
    if (fired_)
        return;
    if (QDateTime::currentMSecsSinceEpoch() > deadline_) {
        fired_ = true;
        ADD_FAILURE() << "watchdog: a dialog was still open ("
                      << titleOf(activeDialog()) << ")";
        closeAllModals();
        return;
    }
    // Drops kept windows that were destroyed or hidden, so a kept window that is shown again
    // counts as new and takes the next script.
    kept_.erase(std::remove_if(kept_.begin(), kept_.end(),
                               [](const QPointer<QWidget>& p) { return !p || !p->isVisible(); }),
                kept_.end());
    QWidget* w = activeDialog();
    if (!w || !w->isVisible())
        return;
    // A window whose script is scheduled or still running is not new, even if nested loops inside
    // that script let this tick run.
    for (auto& r : running_)
        if (r.data() == w)
            return;
    for (auto& k : kept_)
        if (k.data() == w)
            return;
    // Every new window is recorded, including ones that fail below.
    seen_.push_back(titleOf(w));
    // Every box the library shows says whose it is.
    if (qobject_cast<QMessageBox*>(w) && w->windowTitle().isEmpty())
        ADD_FAILURE() << "message box without a caption: " << boxText(w);
    // With no script left, the window would block the test in its modal loop, so it is failed and
    // closed at once.
    if (scripts_.empty()) {
        ADD_FAILURE() << "unexpected modal window: " << titleOf(w) << " " << boxText(w);
        closeWindow(w);
        return;
    }
    Entry entry = std::move(scripts_.front());
    scripts_.pop_front();
    // The QPointer turns null if the script or the dialog deletes the window, which run() checks
    // before and after the script.
    QPointer<QWidget> modal(w);
    // Registered before scheduling, so ticks during the zero-delay gap do not hand the same window
    // a second script.
    running_.push_back(modal);
    // Run from its own timer so this poller keeps watching inside any nested loop it starts.
    QTimer::singleShot(
        0, [this, modal, entry = std::move(entry)]() mutable { run(modal, std::move(entry)); });
}

void ModalDriver::run(QPointer<QWidget> modal, Entry entry) {
    // HasFailure covers the whole test, so comparing before and after the script tells whether
    // this script added the failure.
    bool failedBefore = ::testing::Test::HasFailure();
    if (modal)
        entry.script(modal.data());
    bool failedInScript = ::testing::Test::HasFailure() && !failedBefore;
    // Removes this window and any entries whose window is already gone.
    running_.erase(
        std::remove_if(running_.begin(), running_.end(),
                       [&](const QPointer<QWidget>& p) { return !p || p.data() == modal.data(); }),
        running_.end());
    // A script that closed or destroyed its window has done its job; nothing is left to check.
    if (!modal || !modal->isVisible())
        return;
    if (failedInScript) {
        // A failed check only leaves the script: close what it left open.
        closeWindow(modal);
    } else if (entry.keepOpen) {
        // The window stays open for later scripts; tick() prunes it once it is hidden or
        // destroyed.
        kept_.push_back(modal);
    } else {
        ADD_FAILURE() << "dialog still open after its script: " << titleOf(modal);
        closeWindow(modal);
    }
}

QWidget* need(const QWidget* dialog, int id) {
    // A null dialog is reported as a missing control rather than dereferenced.
    QWidget* w = dialog ? controlById(dialog, id) : nullptr;
    if (!w)
        ADD_FAILURE() << "control " << id << " not found";
    return w;
}

void clickId(QWidget* dialog, int id) {
    if (QWidget* w = need(dialog, id)) {
        // A disabled control is reported, but the click is still sent.
        EXPECT_TRUE(w->isEnabled()) << "control " << id << " is disabled";
        // A real mouse click at the centre goes through the button's own click handling, including
        // any nested modal loop it starts.
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
    }
}

QAbstractButton* boxButton(QWidget* box, int standardButton) {
    auto* mb = qobject_cast<QMessageBox*>(box);
    // The int is cast to QMessageBox::StandardButton; a box lacking that button yields null, as
    // does a widget that is not a message box.
    return mb ? mb->button(QMessageBox::StandardButton(standardButton)) : nullptr;
}

std::string boxText(QWidget* box) {
    auto* mb = qobject_cast<QMessageBox*>(box);
    return mb ? mb->text().toStdString() : std::string();
}

std::string screenshotPath(const std::string& name) {
    // PAVO_BINARY_DIR is a string literal joined at compile time, so screenshots land under the
    // build tree.
    QString dir = QStringLiteral(PAVO_BINARY_DIR "/screenshots");
    // mkpath also succeeds when the folder already exists, so every call can make sure of it.
    QDir().mkpath(dir);
    return (dir + QLatin1Char('/') + QString::fromStdString(name) + QStringLiteral(".png"))
        .toStdString();
}

std::string saveScreenshot(QWidget* window, const std::string& name) {
    std::string path = screenshotPath(name);
    // grab() renders the widget into a pixmap, and save() chooses the format from the ".png"
    // suffix.
    EXPECT_TRUE(window->grab().save(QString::fromStdString(path))) << path;
    return path;
}

void ensureTestApp() {
    // An ASSERT inside a void helper only returns from this helper; the calling test goes on after
    // the failure is recorded.
    ASSERT_NE(ensureApplication(), nullptr) << "no Qt platform (is QT_QPA_PLATFORM set?)";
}

}  // namespace pavo::dialogs::testing
