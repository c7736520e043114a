#pragma once

class QApplication;

namespace pavo::dialogs {

// The QApplication the dialogs run in: the host's when it has one, else one made on first use and
// kept for the life of the process. Null when no Qt platform can start (no display and no
// QT_QPA_PLATFORM), when the host's application object cannot make widgets, or when called off
// the application's thread: every dialog function then answers -1 instead of letting Qt abort.
QApplication* ensureApplication();

}  // namespace pavo::dialogs
