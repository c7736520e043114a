/*
 * Builds the modal warning asked before deleting a layer that still holds objects, and maps its
 * four buttons to Result values. The constructor lays out the icon, labels and buttons once, in
 * dialog units. ask() then fills in the layer name, enables "Yes to All" only when two or more
 * layers are selected, runs the dialog and returns a value from YES to CANCEL. Closing the window
 * or pressing Escape goes through reject(), so those also report CANCEL.
 */
#include "delete_layer_dialog.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include "dialog_support.h"

namespace pavo::dialogs {

DeleteLayerDialog::DeleteLayerDialog(QWidget* parent, int selectedCount)
    : QDialog(parent), selectedCount_(selectedCount) {
    setWindowTitle(QStringLiteral("Warning"));
    setWindowIcon(libraryIcon());
    setFixedSize(dluX(209), dluY(64));
    auto* icon = new QLabel(this);
    setControlId(icon, 125);
    int side = style()->pixelMetric(QStyle::PM_MessageBoxIconSize);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(side, side));
    icon->setGeometry(dluX(12), dluY(12), side, side);
    addLabel(this, 0, "Layer:", 41, 7, 28);
    name_ = addLabel(this, 1031, "", 70, 7, 132);
    addLabel(this, 0, "The selected layer contains objects.", 41, 17, 160);
    addLabel(this, 0, "Are you sure you want to delete it?", 41, 27, 160);
    struct Button {
        const char* text;
        int id;
        int x;
        int result;
    };
    // The buttons are 45 units wide and placed 50 apart (x 7, 57, 107, 157), which leaves a 5-unit
    // gap between neighbours. The id 1029 is how the loop below finds "Yes to All".
    const Button BUTTONS[] = {{"&Yes", 1, 7, YES},
                              {"Yes to &All", 1029, 57, YES_TO_ALL},
                              {"&No", 1030, 107, NO},
                              {"Cancel", 2, 157, CANCEL}};
    for (const Button& b : BUTTONS) {
        QPushButton* button = addButton(this, b.id, b.text, b.x, 43, 45, 14);
        int result = b.result;
        // result is captured by value, so each button ends exec() with its own code.
        connect(button, &QPushButton::clicked, this, [this, result] { done(result); });
        if (b.id == 1029)
            yesToAll_ = button;
    }
}

int DeleteLayerDialog::ask(const QString& layerName) {
    layerName_ = layerName;
    name_->setText(layerName);
    // With one selected layer the button stays disabled; with two or more it is enabled.
    yesToAll_->setEnabled(selectedCount_ >= 2);
    int r = exec();
    // Any other exec() result, such as 0, becomes CANCEL, so callers only ever see 1 to 4.
    return r >= YES && r <= CANCEL ? r : CANCEL;
}

void DeleteLayerDialog::reject() {
    // Without this override, Escape and the close box would end exec() with 0 rather than CANCEL.
    done(CANCEL);
}

}  // namespace pavo::dialogs
