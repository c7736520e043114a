/*
 * A modal dialog that edits a layer filter: a name pattern and five check boxes. The caller sets
 * the public flags and pattern, calls run() to copy them into the widgets and show the dialog, and
 * reads them back after an accepted result. Only OK copies the widgets back into those fields, so
 * Cancel leaves the caller's values as they were.
 */
#include "filter_layers_dialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "dialog_support.h"

namespace pavo::dialogs {

FilterLayersDialog::FilterLayersDialog(QWidget* parent, std::function<void()> helpKey)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Show Filtered Layers"));
    setWindowIcon(libraryIcon());
    setFixedSize(dluX(118), dluY(130));
    addLabel(this, 0, "Show layers that...", 7, 10, 100);
    QLabel* matchLabel = addLabel(this, 0, "&Match:", 7, 26, 34);
    match_ = new QLineEdit(this);
    setControlId(match_, 1037);
    match_->setGeometry(dluRect(43, 23, 68, 14));
    matchLabel->setBuddy(match_);
    addLabel(this, 0, "And are:", 7, 44, 34);
    addLabel(this, 0, "And have:", 7, 79, 36);
    struct Box {
        const char* text;
        int id;
        int y;
    };
    // The row order must match flags[]: on, off, locked, with objects, no objects, because both
    // loops index boxes and flags alike.
    const Box BOXES[5] = {{"&On", 1032, 44},
                          {"O&ff", 1033, 54},
                          {"&Locked", 1034, 64},
                          {"O&bjects", 1035, 79},
                          {"&No objects", 1036, 89}};
    for (int i = 0; i < 5; ++i) {
        boxes_[i] = new QCheckBox(QString::fromLatin1(BOXES[i].text), this);
        setControlId(boxes_[i], BOXES[i].id);
        boxes_[i]->setGeometry(dluRect(44, BOXES[i].y, 66, 10));
    }
    QPushButton* ok = addButton(this, 1, "OK", 12, 109, 45, 14);
    QPushButton* cancel = addButton(this, 2, "Cancel", 62, 109, 45, 14);
    // The values are copied back only here, so a rejected dialog keeps the caller's previous
    // values.
    connect(ok, &QPushButton::clicked, this, [this] {
        for (int i = 0; i < 5; ++i) flags[i] = boxes_[i]->isChecked();
        pattern = match_->text();
        accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    installHelpKey(this, std::move(helpKey));
}

int FilterLayersDialog::run() {
    // Called before each exec(), so a reused dialog shows the caller's current fields and not what
    // was left from the last run.
    for (int i = 0; i < 5; ++i) boxes_[i]->setChecked(flags[i]);
    match_->setText(pattern);
    match_->selectAll();
    match_->setFocus();
    return exec();
}

}  // namespace pavo::dialogs
