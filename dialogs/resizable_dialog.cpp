/*
 * A base for modal dialogs: runModal calls the overridable initDialog and then exec, and returns
 * -1 without showing the dialog if initialisation fails. initDialog creates the corner grip for
 * resizable dialogs and gives each child the tool tip stored under its control id in the library
 * string table. resizeEvent keeps the grip in the corner.
 */
#include "resizable_dialog.h"

#include <QResizeEvent>

#include "dialog_support.h"

namespace pavo::dialogs {

SizeGrip::SizeGrip(QWidget* parent, int width, int height)
    : QSizeGrip(parent), width_(width), height_(height) {
    setControlId(this, 1024);
    setFixedSize(width_, height_);
    place();
    show();
}

void SizeGrip::place() {
    if (QWidget* p = parentWidget())
        move(p->width() - width_, p->height() - height_);
    // Raised so that children created later do not cover it.
    raise();
}

ResizableDialog::ResizableDialog(QWidget* parent, bool resizable)
    : QDialog(parent), resizable_(resizable) {
    setWindowIcon(libraryIcon());
    // Help comes only from the dialogs' own F1 and Help buttons.
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
}

bool ResizableDialog::initDialog() {
    initialised_ = true;
    // The grip exists only after initDialog, so resizes before then move nothing.
    if (resizable_)
        grip_ = new SizeGrip(this, 15, 15);
    if (tipsEnabled_) {
        for (QWidget* child : findChildren<QWidget*>()) {
            int id = controlId(child);
            // OK and Cancel share their ids with other tips: they get none.
            if (id <= 0 || id == 1 || id == 2)
                continue;
            QString tip = libraryString(id);
            if (!tip.isEmpty())
                child->setToolTip(tip);
        }
    }
    return true;
}

int ResizableDialog::runModal() {
    if (!initDialog())
        return -1;
    return exec();
}

void ResizableDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    if (grip_)
        grip_->place();
}

}  // namespace pavo::dialogs
