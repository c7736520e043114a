// The parts that need a screen: the folder question as a Qt box (offscreen platform) and the
// running-copy check against windows of a private X server.
#include <cstdlib>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

// After gtest: Xlib's macros (None, Bool) would clash with its names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "setuputils/call_block.h"
#include "setuputils/helpers.h"
#include "support/text_files.h"
#include "support/child_process.h"
#include "support/xvfb.h"

using namespace pavo::setuputils;

namespace {

// Presses a button of the box that comes up; a box still open after 5 s is closed and the
// click counted as missing.
int answerFolderQuestion(QMessageBox::StandardButton press, std::string* seenText) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "windows_test";
    static char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    pavo::testsupport::ScratchDir dir;
    std::string params = dir.path() + " \"Folder exists\" \"Use <<FOLDER>>?\" l2 l3";
    InstallerCallBlock block{};
    block.parameters = params.c_str();
    bool pressed = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || pressed)
            return;
        *seenText = box->windowTitle().toStdString() + "|" + box->text().toStdString();
        pressed = true;
        box->button(press)->click();
    });
    poll.start(20);
    QTimer::singleShot(5000, [] {
        if (QWidget* w = QApplication::activeModalWidget())
            w->close();
    });
    int result = IsMaindirOK(&block);
    return pressed ? result : -1;
}

}  // namespace

TEST(SetupWindows, FolderQuestionAsAQtBox) {
    std::string text;
    EXPECT_EQ(answerFolderQuestion(QMessageBox::Yes, &text), 1);
    EXPECT_NE(text.find("Folder exists|Use /"), std::string::npos) << text;
    EXPECT_NE(text.find("?\nl2\nl3"), std::string::npos) << text;
    EXPECT_EQ(answerFolderQuestion(QMessageBox::No, &text), 0);
    ::unsetenv("QT_QPA_PLATFORM");
}

namespace {

int checkRunningCopy(void*) {
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return 10;
    if (topLevelWindowOfClassExists(MORAV_WINDOW_CLASS))
        return 11;
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 50, 50, 0, 0, 0);
    XClassHint hint{const_cast<char*>("moravex"), const_cast<char*>(MORAV_WINDOW_CLASS)};
    XSetClassHint(d, w, &hint);
    XSync(d, False);
    if (!topLevelWindowOfClassExists(MORAV_WINDOW_CLASS))
        return 12;  // unmapped top-level windows count, as hidden ones do
    XMapWindow(d, w);
    XSync(d, False);
    if (!topLevelWindowOfClassExists(MORAV_WINDOW_CLASS) ||
        topLevelWindowOfClassExists("Another Class"))
        return 13;
    XDestroyWindow(d, w);
    XSync(d, False);
    if (topLevelWindowOfClassExists(MORAV_WINDOW_CLASS))
        return 14;
    // As a reparenting window manager leaves it: a frame without class holding the client,
    // which carries WM_STATE.
    Window frame = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 60, 60, 0, 0, 0);
    Window client = XCreateSimpleWindow(d, frame, 5, 5, 50, 50, 0, 0, 0);
    XSetClassHint(d, client, &hint);
    Atom wmState = XInternAtom(d, "WM_STATE", False);
    long state[2] = {1, 0};
    XChangeProperty(d, client, wmState, wmState, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(state), 2);
    XSync(d, False);
    if (!topLevelWindowOfClassExists(MORAV_WINDOW_CLASS))
        return 15;
    XCloseDisplay(d);
    return 0;
}

}  // namespace

TEST(SetupWindows, RunningCopyFoundByWindowClass) {
    pavo::testsupport::XvfbServer server;
    if (!server.start())
        GTEST_SKIP() << "Xvfb did not start";
    ::setenv("DISPLAY", server.display().c_str(), 1);
    EXPECT_EQ(pavo::testsupport::runInChild(checkRunningCopy, nullptr, 20.0), 0);
    ::unsetenv("DISPLAY");
    EXPECT_FALSE(topLevelWindowOfClassExists(MORAV_WINDOW_CLASS));
}
