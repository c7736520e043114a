/*
 * Two undo dialogs driven by a CMvDlgUndo host. GetUndoCount lists the step titles from
 * GetUndoTitle(0), (1), ... until one is null, in an UndoListBox whose selection always runs from
 * row 0 to the caret. It returns how many rows are selected on OK, 0 on Cancel and -1 with no
 * application. DisplayUndoTree shows each step with two branches, filled line by line from the
 * host's header strings. It lays out its tree, buttons and grip again on every resize.
 */
#include "undo_dialogs.h"

#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>

#include <algorithm>
#include <cstring>

#include "app.h"
#include "dialog_support.h"
#include "resizable_dialog.h"

namespace pavo::dialogs {
namespace {

QString titleText(const char* title) {
    return title ? QString::fromUtf8(title) : QString();
}

// OK accepts, Cancel rejects: both just end the dialog.
QPushButton* okCancel(QDialog* dialog, int id, const char* text, int x, int y) {
    QPushButton* b = addButton(dialog, id, text, x, y, 50, 14);
    if (id == 1)
        QObject::connect(b, &QPushButton::clicked, dialog, &QDialog::accept);
    else
        QObject::connect(b, &QPushButton::clicked, dialog, &QDialog::reject);
    return b;
}

}  // namespace

// ---- Select What To Undo ----

UndoListBox::UndoListBox(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::MultiSelection);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Any selection change, from the keyboard as well, is forced back to the block.
    connect(this, &QListWidget::itemSelectionChanged, this, [this] { selectToCaret(); });
}

void UndoListBox::mousePressEvent(QMouseEvent* event) {
    QListWidget::mousePressEvent(event);
    // Runs after the base handler, so currentRow already names the clicked row.
    selectToCaret();
}

void UndoListBox::selectToCaret() {
    // setSelected below emits itemSelectionChanged, which calls this method again; the flag stops
    // that re-entry.
    if (adjusting_)
        return;
    adjusting_ = true;
    int caret = currentRow();
    for (int r = 0; r < count(); ++r) {
        // With the caret on row 2, rows 0 to 2 end up selected and every later row is cleared.
        // With no current row (-1), nothing stays selected.
        bool want = r <= caret;
        if (item(r)->isSelected() != want)
            item(r)->setSelected(want);
    }
    adjusting_ = false;
}

UndoCountDialog::UndoCountDialog(CMvDlgUndo* host, const char* title, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(titleText(title));
    setWindowIcon(libraryIcon());
    resize(dluX(118), dluY(204));
    list_ = new UndoListBox(this);
    setControlId(list_, 1019);
    list_->setGeometry(dluRect(7, 7, 104, 172));
    QPushButton* ok = okCancel(this, 1, "OK", 7, 183);
    QPushButton* cancel = okCancel(this, 2, "Cancel", 61, 183);
    QFontMetrics fm(list_->font());
    int widest = 0;
    for (int i = 0;; ++i) {
        const char* t = host->GetUndoTitle(i);
        if (!t)
            break;
        QString text = QString::fromUtf8(t);
        list_->addItem(text);
        widest = std::max(widest, fm.horizontalAdvance(text));
    }
    if (list_->count() > 0)
        list_->setCurrentRow(0);
    fitWidthToText(this, list_, widest, ok, cancel);
    centreOn(this, parent);
}

// ---- Undo History ----

UndoTreeDialog::UndoTreeDialog(CMvDlgUndo* host, const char* title, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(titleText(title));
    setWindowIcon(libraryIcon());
    resize(dluX(346), dluY(238));
    tree_ = new QTreeWidget(this);
    setControlId(tree_, 1166);
    tree_->setGeometry(dluRect(7, 7, 332, 204));
    tree_->setHeaderHidden(true);
    tree_->setRootIsDecorated(true);
    ok_ = okCancel(this, 1, "OK", 236, 217);
    cancel_ = okCancel(this, 2, "Cancel", 289, 217);

    // Icons by level: a step, its two header groups, and each header line.
    const QIcon images[3] = {style()->standardIcon(QStyle::SP_ArrowBack),
                             style()->standardIcon(QStyle::SP_DirIcon),
                             style()->standardIcon(QStyle::SP_FileIcon)};
    char buffer[100];
    auto addLines = [&](QTreeWidgetItem* under, int step, bool active) {
        for (int line = 0;; ++line) {
            // The host fills buffer with the given line of the step and returns non-zero, or
            // returns 0 when there are no more lines. strnlen keeps the read inside the 100 bytes
            // even without a terminator.
            int more = active ? host->GetActiveHeaderString(step, line, buffer, sizeof buffer)
                              : host->GetUndoHeaderString(step, line, buffer, sizeof buffer);
            if (!more)
                break;
            auto* item = new QTreeWidgetItem(under);
            item->setText(0, QString::fromUtf8(buffer, qsizetype(strnlen(buffer, sizeof buffer))));
            item->setIcon(0, images[2]);
        }
    };
    for (int step = 0;; ++step) {
        const char* t = host->GetUndoTitle(step);
        if (!t)
            break;
        auto* root = new QTreeWidgetItem(tree_);
        root->setText(0, QString::fromUtf8(t));
        root->setIcon(0, images[0]);
        auto* activeItem = new QTreeWidgetItem(root);
        activeItem->setText(0, QStringLiteral("Active Headers"));
        activeItem->setIcon(0, images[1]);
        auto* undoItem = new QTreeWidgetItem(root);
        undoItem->setText(0, QStringLiteral("Undo Headers"));
        undoItem->setIcon(0, images[1]);
        // Cleared for each step, so the buffer holds no text from the previous step before the
        // host writes.
        std::memset(buffer, 0, sizeof buffer);
        addLines(activeItem, step, true);
        addLines(undoItem, step, false);
    }

    QPoint corner(width(), height());
    // These offsets from the bottom-right corner are negative. Adding them to a new corner keeps
    // each button the same distance from the right and bottom edges, and the tree keeps its right
    // and bottom margins the same way.
    okOffset_ = ok_->pos() - corner;
    cancelOffset_ = cancel_->pos() - corner;
    treeRight_ = width() - (tree_->x() + tree_->width());
    treeBottom_ = height() - (tree_->y() + tree_->height());
    // The narrowest width still spans from OK's left edge to the right edge, plus the tree's right
    // margin and 10 pixels. The lowest height is half the starting one.
    setMinimumSize(width() - ok_->x() + treeRight_ + 10, height() / 2);
    grip_ = new SizeGrip(this, 11, 11);
}

void UndoTreeDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // The margins stay zero until the constructor has measured them, so earlier resize events
    // leave the layout alone.
    if (treeRight_ <= 0 || treeBottom_ <= 0)
        return;
    if (grip_)
        grip_->place();
    tree_->resize(width() - treeRight_ - tree_->x(), height() - treeBottom_ - tree_->y());
    QPoint corner(width(), height());
    ok_->move(corner + okOffset_);
    cancel_->move(corner + cancelOffset_);
    ok_->update();
    cancel_->update();
}

}  // namespace pavo::dialogs

int CMvDlgUndo::GetUndoCount(const char* title, MD_HWND parent) {
    if (!pavo::dialogs::ensureApplication())
        return -1;
    pavo::dialogs::UndoCountDialog dialog(this, title, parent);
    if (dialog.exec() != QDialog::Accepted)
        return 0;
    // By the block rule this is the caret row plus one: the number of latest steps to undo.
    return int(dialog.list()->selectedItems().size());
}

void CMvDlgUndo::DisplayUndoTree(const char* title, MD_HWND parent) {
    if (!pavo::dialogs::ensureApplication())
        return;
    pavo::dialogs::UndoTreeDialog dialog(this, title, parent);
    dialog.exec();
}
