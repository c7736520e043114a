/*
 * Builds and shows the "Filter Select" sheet for a CPickObjectsDlg. A single "Object Options" tab
 * is assembled from check boxes, each tagged with a numeric control id through setControlId;
 * related boxes are grouped into families with a head box and its sub-filters. DoModal runs the
 * sheet modally and reports only whether it was accepted. The states of the boxes are never copied
 * back to the owner, so the answer is just 1 or 0.
 */
#include "pick_object_sheet.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <initializer_list>
#include <utility>

#include "app.h"
#include "dialog_support.h"

namespace pavo::dialogs {
namespace {

using Box = std::pair<int, const char*>;

// Makes one check box from an (id, label) pair; the label is read as Latin-1, so a label needs
// plain characters.
QCheckBox* check(QWidget* parent, const Box& b) {
    auto* c = new QCheckBox(QString::fromLatin1(b.second), parent);
    setControlId(c, b.first);
    return c;
}

// A family: its head check box and the sub-filters beside it, in an untitled frame.
QGroupBox* family(QWidget* page, const Box& head, std::initializer_list<Box> subs) {
    auto* frame = new QGroupBox(page);
    auto* grid = new QGridLayout(frame);
    grid->addWidget(check(frame, head), 0, 0);
    int i = 0;
    for (const Box& b : subs) {
        // Sub-filters fill rows of five to the right of the head box, which takes column 0. With
        // the ten Edge boxes, index 4 ("Line") lands at row 0, column 5 and index 9 ("3d curve
        // owner") at row 1, column 5.
        grid->addWidget(check(frame, b), i / 5, 1 + i % 5);
        ++i;
    }
    return frame;
}

// The page is created without a parent; QTabWidget::addTab in the constructor gives it one.
QWidget* objectOptionsPage() {
    auto* page = new QWidget;
    setControlId(page, 172);
    auto* col = new QVBoxLayout(page);
    auto* prompt = new QHBoxLayout;
    prompt->addWidget(new QLabel(QStringLiteral("Prompt:"), page));
    auto* edit = new QLineEdit(page);
    // The prompt edit carries id 1000; its text is not read anywhere in this file.
    setControlId(edit, 1000);
    prompt->addWidget(edit);
    col->addLayout(prompt);

    auto* allow = new QGroupBox(QStringLiteral("Allow Options"), page);
    auto* allowRow = new QHBoxLayout(allow);
    for (const Box& b : {Box{1154, "Prepick"}, Box{1156, "Points"},
                         Box{1155, "Enter (return empty set)"}, Box{1157, "Pick sub objects"}})
        allowRow->addWidget(check(allow, b));
    col->addWidget(allow);

    auto* anyRow = new QHBoxLayout;
    anyRow->addWidget(check(page, {1147, "Pick any object"}));
    anyRow->addWidget(check(page, {1158, "No sub filters"}));
    anyRow->addStretch();
    col->addLayout(anyRow);

    col->addWidget(family(page, {1148, "Curve"},
                          {{1159, "Closed"}, {1160, "Open"}, {1162, "Planar"}, {1161, "Line"}}));
    col->addWidget(family(page, {1149, "Edge"},
                          {{1163, "Closed"},
                           {1164, "Open"},
                           {1165, "Planar"},
                           {1166, "Line"},
                           {1167, "CP"},
                           {1169, "Naked"},
                           {1170, "Mated"},
                           {1171, "Creased"},
                           {1172, "G1"},
                           {1173, "3d curve owner"}}));
    col->addWidget(family(
        page, {1150, "Boundary"},
        {{1175, "Planar"}, {1176, "Naked"}, {1177, "Mated"}, {1178, "Outer"}, {1179, "Inner"}}));
    col->addWidget(family(page, {1151, "Face"},
                          {{1181, "Untrimmed"},
                           {1182, "Planar"},
                           {1183, "In shell"},
                           {1184, "Open"},
                           {1185, "Closed"}}));
    col->addWidget(
        family(page, {1152, "Shell"}, {{1186, "Open"}, {1187, "Closed"}, {1188, "One face"}}));
    // With an empty list the family holds only its head box in column 0.
    col->addWidget(family(page, {1153, "Point"}, {}));

    auto* misc = new QGroupBox(QStringLiteral("Misc"), page);
    auto* miscRow = new QHBoxLayout(misc);
    miscRow->addWidget(check(misc, {1189, "Top object"}));
    col->addWidget(misc);
    return page;
}

}  // namespace

CPickObjectSheet::CPickObjectSheet(CPickObjectsDlg* owner, QWidget* parent)
    : QDialog(parent), owner_(owner) {
    setWindowTitle(QStringLiteral("Filter Select"));
    setWindowIcon(libraryIcon());
    auto* col = new QVBoxLayout(this);
    auto* tabs = new QTabWidget(this);
    tabs->addTab(objectOptionsPage(), QStringLiteral("Object Options"));
    turnPagesByKeys(tabs);
    col->addWidget(tabs);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // OK and Cancel are given ids 1 and 2, the same ids the other dialogs in the library use for
    // their buttons.
    setControlId(buttons->button(QDialogButtonBox::Ok), 1);
    setControlId(buttons->button(QDialogButtonBox::Cancel), 2);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    col->addWidget(buttons);
}

}  // namespace pavo::dialogs

int CPickObjectsDlg::DoModal(MD_HWND parent) {
    if (!pavo::dialogs::ensureApplication())
        return -1;
    pavo::dialogs::CPickObjectSheet sheet(this, parent);
    // Accepted gives 1; Cancel, Escape or the close box give 0. -1 is returned only when
    // ensureApplication fails.
    return sheet.exec() == QDialog::Accepted ? 1 : 0;
}
