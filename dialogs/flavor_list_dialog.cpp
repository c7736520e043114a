/*
 * Lets the user pick one of the host's flavor names, or "Default", from a list box or a drop-down
 * list, and returns the pick through a C string buffer. GetFlavorFromList uses the buffer's
 * contents as the preselection and builds the dialog. The constructor fetches the names from the
 * host, sorts them and puts "Default" first. ok() turns the selected row into chosen_, and the
 * wrapper copies that text back into the buffer.
 */
#include "flavor_list_dialog.h"

#include <QComboBox>
#include <QListWidget>
#include <QPushButton>

#include <algorithm>
#include <cstring>

#include "app.h"
#include "dialog_support.h"

namespace pavo::dialogs {

FlavorListDialog::FlavorListDialog(CMvDlgFlavors* host, QWidget* parent, const char* title,
                                   const QString& preselect, int listStyle)
    : QDialog(parent), useList_(listStyle != 0) {
    setWindowTitle(title && *title ? QString::fromUtf8(title)
                                   : QStringLiteral("Flavor list dialog......"));
    setWindowIcon(libraryIcon());
    resize(dluX(221), dluY(191));
    list_ = new QListWidget(this);
    setControlId(list_, 1019);
    list_->setGeometry(dluRect(7, 7, 207, 158));
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    drop_ = new QComboBox(this);
    setControlId(drop_, 1165);
    drop_->setGeometry(dluX(7), dluY(171), dluX(99), drop_->sizeHint().height());
    QPushButton* okButton = addButton(this, 1, "OK", 111, 170, 50, 14);
    QPushButton* cancel = addButton(this, 2, "Cancel", 164, 170, 50, 14);
    connect(okButton, &QPushButton::clicked, this, [this] { ok(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    QWidget* control = list_;
    if (useList_) {
        drop_->hide();
    } else {
        list_->hide();
        // In drop-down mode the combo box takes the list's place. The dialog and both buttons move
        // up by the height difference, which keeps the bottom margin.
        int shrink = list_->height() - drop_->height();
        drop_->setGeometry(list_->x(), list_->y(), list_->width(), drop_->height());
        resize(width(), height() - shrink);
        okButton->move(okButton->x(), okButton->y() - shrink);
        cancel->move(cancel->x(), cancel->y() - shrink);
        control = drop_;
    }

    QStringList flavors;
    for (int i = 0;; ++i) {
        // Indices 0, 1, 2… are asked for until the host returns null. A null at index 0 leaves
        // only "Default".
        const char* f = host->GetFlavor(i);
        if (!f)
            break;
        flavors << QString::fromUtf8(f);
    }
    // The list sorts what it is given; "Default" goes in front afterwards.
    std::stable_sort(flavors.begin(), flavors.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    QFontMetrics fm(list_->font());
    // The width starts at "Default" so that entry counts even though it is added after sorting.
    // The list's font is used in both modes.
    int widest = fm.horizontalAdvance(QStringLiteral("Default"));
    for (const QString& f : flavors) widest = std::max(widest, fm.horizontalAdvance(f));
    flavors.prepend(QStringLiteral("Default"));
    if (useList_)
        list_->addItems(flavors);
    else
        drop_->addItems(flavors);
    // Only one of the two controls got items, so the count checks limit the initial selection to
    // the one that was filled.
    if (list_->count())
        list_->setCurrentRow(0);
    if (drop_->count())
        drop_->setCurrentIndex(0);
    if (!preselect.isEmpty()) {
        // flavors already has "Default" at index 0, so a found index is also the row number in the
        // filled control.
        int at = int(flavors.indexOf(preselect));  // case-sensitive, first match
        if (at >= 0) {
            if (useList_)
                list_->setCurrentRow(at);
            else
                drop_->setCurrentIndex(at);
        }
    }
    fitWidthToText(this, control, widest, okButton, cancel);
    centreOn(this, parent);
}

void FlavorListDialog::ok() {
    // In list mode the current row must also be selected; a current but deselected row counts as
    // nothing chosen.
    int at = useList_
                 ? (list_->currentItem() && list_->currentItem()->isSelected() ? list_->currentRow()
                                                                               : -1)
                 : drop_->currentIndex();
    if (at < 0) {
        messageBox(this, QStringLiteral("Nothing selected...."), windowTitle(),
                   QMessageBox::NoIcon);
        return;
    }
    // Row 0 is "Default" and yields empty text, so the caller's buffer comes back empty for it.
    chosen_ = at == 0 ? QString() : (useList_ ? list_->item(at)->text() : drop_->itemText(at));
    accept();
}

}  // namespace pavo::dialogs

int CMvDlgFlavors::GetFlavorFromList(MD_HWND parent, const char* title, char* buffer,
                                     int bufferLength, int listStyle) {
    // Returns -1 for an unusable buffer or no application, 0 when cancelled, and 1 when a name is
    // written.
    if (!buffer || bufferLength <= 0 || !pavo::dialogs::ensureApplication())
        return -1;
    // The read is bounded by bufferLength, so an unterminated buffer is read only up to its size.
    QString preselect = QString::fromUtf8(buffer, qsizetype(strnlen(buffer, size_t(bufferLength))));
    pavo::dialogs::FlavorListDialog dialog(this, parent, title, preselect, listStyle);
    if (dialog.exec() != QDialog::Accepted)
        return 0;
    QByteArray text = dialog.chosen().toUtf8();
    // The buffer is zeroed and at most bufferLength - 1 bytes are copied, so it always ends with a
    // terminator. With bufferLength 8, a 9-byte name such as "Stainless" comes back as "Stainles".
    std::memset(buffer, 0, size_t(bufferLength));
    std::memcpy(buffer, text.constData(),
                std::min<size_t>(size_t(text.size()), size_t(bufferLength) - 1));
    return 1;
}
