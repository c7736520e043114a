// The operations of the layer list that change the layer set: name edits, new, delete, move,
// the current-layer check and the write-back into the host's list.
#include "layer_list.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMessageBox>
#include <QScrollBar>

#include <strings.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "delete_layer_dialog.h"
#include "dialog_support.h"

namespace pavo::dialogs {
namespace {

// Decodes the string as UTF-8 using its size, so the length comes from the std::string and not
// from a terminating NUL.
QString toQ(const std::string& s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// Gives every list error the same warning box, titled "Layer List Error", with only an OK button.
void listError(QWidget* parent, const QString& text) {
    messageBox(parent, text, QStringLiteral("Layer List Error"), QMessageBox::Warning,
               QMessageBox::Ok, true);
}

}  // namespace

// ---- the name edit ----

LayerNameEdit::LayerNameEdit(LayerListCtrl* list, int row, int entry, const QString& oldName,
                             QChar firstChar)
    : QLineEdit(list->viewport()), list_(list), row_(row), entry_(entry), oldName_(oldName) {
    setControlId(this, 101);
    setFont(list->font());
    setFrame(false);
    setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid palette(shadow); }"));
    setMaxLength(list->nameLimit());
    // The edit is a child of the viewport, so the name cell's rectangle from visualRect is already
    // in its coordinates and the edit covers the cell exactly, one pixel narrower.
    QRect cell = list->visualRect(list->layerModel()->index(row, 1));
    setGeometry(QRect(cell.left(), cell.top(), cell.width() - 1, cell.height()));
    // A null firstChar means the edit was opened without typing, so the old name is shown fully
    // selected. Otherwise the typed character replaces the name and the cursor sits after it.
    if (firstChar.isNull()) {
        setText(oldName);
        setSelection(0, int(text().size()));
    } else {
        setText(QString(firstChar));
        setCursorPosition(1);
    }
    show();
    setFocus();
}

// Compares trimmed text with the trimmed old name, ignoring case, so an unchanged name or a
// case-only change ("wall" to "WALL") passes without the uniqueness check. Other text fails when
// blank, a system layer name, or the name of another undeleted entry.
bool LayerNameEdit::validate(bool tell) {
    QString t = text().trimmed();
    QString message;
    if (t.compare(oldName_.trimmed(), Qt::CaseInsensitive) == 0)
        return true;
    if (t.isEmpty())
        message = QStringLiteral("Name can't be blank");
    else if (mdIsSystemLayer(t.toUtf8().constData()) || list_->nameInUse(t, entry_))
        message = QStringLiteral("Layer name in use");
    if (message.isEmpty())
        return true;
    if (tell) {
        // The modal box takes the focus. The flag keeps that focus-out from finishing the edit,
        // whatever reason Qt gives for it.
        skipFocusLoss_ = true;
        messageBox(list_->window(), message, QStringLiteral("Edit Layer Name"),
                   QMessageBox::Critical, QMessageBox::Ok, true);
        skipFocusLoss_ = false;
        // After the message the whole text is selected and the focus returned, so the user can
        // retype at once.
        selectAll();
        setFocus();
    }
    return false;
}

void LayerNameEdit::finish(bool cancelled) {
    // finish can be reached twice, for example by the focus-out that hide or setFocus sends. This
    // guard makes the first call the only one that acts.
    if (finished_)
        return;
    finished_ = true;
    QString t = text();
    // Invalid text is dropped silently here, so a focus loss with a bad name leaves the old name
    // in place. Only endByKey and commitEdit show the message.
    bool give = !cancelled && !cancelled_ && validate(false);
    const int key = endKey_;
    const Qt::KeyboardModifiers modifiers = endModifiers_;
    LayerListCtrl* list = list_;
    // deleteLater defers the deletion, so this object stays valid for the rest of the call. The
    // key and list are still copied first, and the list is told the edit ended before the key is
    // resent.
    hide();
    deleteLater();
    list->endNameEdit(this, give ? &t : nullptr, key);
    // Return and Enter pass key 0, so nothing is resent. Up, Down and other row keys are replayed
    // to the list as a fresh key press, which moves its current row.
    if (key) {
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(list, &press);
    }
}

void LayerNameEdit::endByKey(int key, Qt::KeyboardModifiers modifiers) {
    // When the name is invalid the message is shown and the edit stays open, so the key has no
    // effect on the list.
    if (!validate(true))
        return;
    // The key is stored before setFocus because the focus-out it may send calls finish first, and
    // that call must pass the key on. The finish below then returns at once.
    endKey_ = key;
    endModifiers_ = modifiers;
    list_->setFocus();
    finish(false);
}

void LayerNameEdit::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            endByKey(0, Qt::NoModifier);
            return;
        case Qt::Key_Escape:
            // Marked before the focus moves: the focus-out that setFocus may send ends the edit
            // first, and must end it as cancelled too.
            cancelled_ = true;
            list_->setFocus();
            finish(true);
            return;
        case Qt::Key_Up:
        case Qt::Key_Down:
            // With its modifiers, as the other row keys below: Shift extends the selection.
            endByKey(event->key(), event->modifiers());
            return;
        case Qt::Key_F1:
            // F1 opens help but still falls through to the line edit's own handling.
            list_->host()->help();
            break;
        default:
            break;
    }
    QLineEdit::keyPressEvent(event);
    // A key the edit has no use for and that moves the list's row (Page Up and Down, Ctrl+Home,
    // Ctrl+End) ends the edit first, as Up and Down do, so the edit never stays on a row the list
    // has left. Home and End without Ctrl stay in the text.
    if (!event->isAccepted() && LayerListCtrl::movesRow(event->key())) {
        endByKey(event->key(), event->modifiers());
        // Accepted so the key, already replayed to the list by finish, does not also propagate to
        // the edit's parent.
        event->accept();
    }
}

bool LayerNameEdit::focusNextPrevChild(bool next) {
    // The edit is part of the list's one tab stop: Tab leaves from the list's place in the
    // dialog, and the edit ends as on any loss of the focus.
    LayerListCtrl* list = list_;
    // The list takes the focus before finish, so the edit's focus-out sees the edit moving to the
    // list rather than leaving the dialog.
    list->setFocus(Qt::OtherFocusReason);
    if (!finished_)
        finish(false);
    return list->leaveByTab(next);
}

bool LayerNameEdit::event(QEvent* event) {
    // Enter, Escape, Delete and Ctrl keys belong to the edit, not to the dialog's shortcuts.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ||
            key->key() == Qt::Key_Escape || key->key() == Qt::Key_Delete ||
            (key->modifiers() & Qt::ControlModifier)) {
            // Accepting the ShortcutOverride makes Qt deliver the key to keyPressEvent instead of
            // firing a dialog shortcut.
            event->accept();
            return true;
        }
    }
    return QLineEdit::event(event);
}

void LayerNameEdit::focusOutEvent(QFocusEvent* event) {
    // The base handler runs first so the line edit's own focus handling happens even when the edit
    // is about to finish.
    QLineEdit::focusOutEvent(event);
    // Focus lost to a popup or another window (a message box) does not end the edit.
    if (!skipFocusLoss_ && !finished_ && event->reason() != Qt::PopupFocusReason &&
        event->reason() != Qt::ActiveWindowFocusReason)
        finish(false);
}

// ---- editing operations of the list ----

bool LayerListCtrl::nameInUse(const QString& name, int exceptEntry) const {
    QByteArray n = name.toUtf8();
    // Deleted entries and exceptEntry are skipped, so a deleted layer's name can be reused and an
    // entry never clashes with itself. The comparison ignores case as strcasecmp does, byte by
    // byte.
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (int(i) == exceptEntry || (entries_[i].flags & ENTRY_DELETED))
            continue;
        if (strcasecmp(entries_[i].name.c_str(), n.constData()) == 0)
            return true;
    }
    return false;
}

void LayerListCtrl::startEdit(int row, QChar firstChar) {
    // Only one edit at a time, and only on a shown row.
    if (edit_ || row < 0 || row >= rowCountShown())
        return;
    scrollTo(model_->index(row, 1));
    int entry = entryOfRow(row);
    // Stored so endNameEdit can tell a real rename from an unchanged or case-only one.
    nameBeforeEdit_ = toQ(entries_[size_t(entry)].name);
    edit_ = new LayerNameEdit(this, row, entry, nameBeforeEdit_, firstChar);
}

bool LayerListCtrl::commitEdit() {
    if (!edit_)
        return true;
    if (!edit_->validate(true))
        return false;
    edit_->finish(false);
    return true;
}

void LayerListCtrl::endNameEdit(LayerNameEdit* edit, const QString* textIn, int) {
    // The pointer is cleared only when this edit is the active one.
    if (edit_ == edit)
        edit_ = nullptr;
    if (!textIn)
        return;
    QString text = *textIn;
    // Only leading spaces are removed. "  Road " becomes "Road ".
    int lead = 0;
    while (lead < text.size() && text.at(lead).isSpace()) ++lead;
    text = text.mid(lead);
    if (text.isEmpty())
        return;
    int entry = edit->entry();
    if (entry < 0 || size_t(entry) >= entries_.size())
        return;
    // A name that differs from the one before the edit, ignoring case, is checked again for
    // uniqueness while the current row is still the edited one. It also clears a name sort, since
    // the order may no longer hold. A case-only rename keeps the sort.
    if (text.compare(nameBeforeEdit_, Qt::CaseInsensitive) != 0) {
        QModelIndex focus = currentIndex();
        if (focus.isValid() && focus.row() == edit->row() && nameInUse(text, entry)) {
            listError(window(),
                      QStringLiteral("Layer name must be unique.\nPlease use a different name"));
            return;
        }
        resetSortIfBy(SORT_NAME_DESC, SORT_NAME_ASC);
    }
    // Cut to nameLimit_ bytes of UTF-8, 60 unless changed.
    QByteArray bytes = text.toUtf8().left(nameLimit_);
    entries_[size_t(entry)].name.assign(bytes.constData(), size_t(bytes.size()));
    int row = rowOfEntry(entry);
    if (row >= 0)
        model_->rowChanged(row);
    if (entry == currentIndex_)
        host_->setCurrentLayerText(text);
    host_->markModified();
    // Runs after the name is stored, so the filter check sees the new name.
    filterCheck(entry);
}

bool LayerListCtrl::newLayer() {
    LayerEntry e;
    e.state = 0;
    // A hostSlot of -1 marks an entry the host's list does not yet hold. writeBack drops it if it
    // is deleted.
    e.hostSlot = -1;
    // newColour_ keeps red in its low byte, then green, then blue. The top byte is ignored, so the
    // default 0x02000000 gives black.
    e.red = uint8_t(newColour_ & 0xff);
    e.green = uint8_t((newColour_ >> 8) & 0xff);
    e.blue = uint8_t((newColour_ >> 16) & 0xff);
    e.name = nextLayerName(entries_);
    e.flags = ENTRY_SHOWN;
    try {
        entries_.push_back(std::move(e));
    } catch (const std::bad_alloc&) {
        listError(window(), QStringLiteral("Out of memory"));
        return false;
    }
    // Measured before the insert. With 10 rows per page and 10 rows shown, the new row brings a
    // scroll bar, so the columns are laid out again.
    bool filled = rowCountShown() > 0 && rowCountShown() == rowsPerPage();
    int row = rowCountShown();
    model_->insertRowAt(row, int(entries_.size()) - 1);
    if (filled)
        relayoutColumns();
    scrollTo(model_->index(row, 1));
    clearSelection();
    setFocus();
    setRowSelected(row, true);
    focusRow(row);
    filterCheck(int(entries_.size()) - 1);
    // The row is appended at the end whatever the sort, so any sort mark becomes wrong and is
    // cleared.
    if (sortOrder_ != SORT_NONE) {
        sortOrder_ = SORT_NONE;
        host_->invalidateSortMark();
    }
    startEdit(row);
    return true;
}

bool LayerListCtrl::deleteSelected() {
    // Rows are turned into entry indices before anything is removed, because removeRowAt shifts
    // the row numbers after it.
    std::vector<int> rows = selectedRows();
    if (rows.empty())
        return false;
    bool all = int(rows.size()) == rowCountShown();
    if (all && messageBox(window(), QStringLiteral("Delete all selected layers?"),
                          QStringLiteral("Warning"), QMessageBox::Question,
                          QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return false;
    // One dialog serves every layer that still has objects. Yes to all is kept locally so later
    // layers are not asked.
    DeleteLayerDialog warning(window(), int(rows.size()));
    bool pageFull = rowCountShown() > rowsPerPage();
    setUpdatesEnabled(false);
    std::vector<int> victims;
    for (int r : rows) victims.push_back(entryOfRow(r));
    bool yesToAll = false, deleted = false;
    for (int entry : victims) {
        LayerEntry& e = entries_[size_t(entry)];
        // When every shown row is deleted, the current layer goes too, without a question.
        // Otherwise No keeps it and moves on.
        if (e.flags & ENTRY_CURRENT) {
            if (all) {
                host_->setCurrentLayerText(QString());
            } else if (messageBox(window(), QStringLiteral("Delete current layer?"),
                                  QStringLiteral("Warning"), QMessageBox::Question,
                                  QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
                continue;
            }
        }
        if ((e.flags & ENTRY_HAS_OBJECTS) && !yesToAll) {
            int answer = warning.ask(toQ(e.name));
            // Cancel stops the loop, but layers already deleted stay deleted.
            if (answer == DeleteLayerDialog::CANCEL)
                break;
            if (answer == DeleteLayerDialog::NO)
                continue;
            if (answer == DeleteLayerDialog::YES_TO_ALL)
                yesToAll = true;
        }
        // Entries are only marked, never erased, so indices and hostSlot values stay valid until
        // writeBack.
        e.state = 1;
        e.flags |= ENTRY_DELETED;
        e.flags &= ~(ENTRY_SHOWN | ENTRY_SELECTED);
        int row = rowOfEntry(entry);
        if (row >= 0)
            model_->removeRowAt(row);
        deleted = true;
    }
    // The page may have lost its scroll bar, so the columns are laid out to the new width.
    if (pageFull && rowCountShown() <= rowsPerPage())
        relayoutColumns();
    setUpdatesEnabled(true);
    return deleted;
}

void LayerListCtrl::moveRow(int fromRow, int toRow) {
    if (fromRow < 0 || toRow < 0 || fromRow >= rowCountShown() || toRow >= rowCountShown() ||
        fromRow == toRow)
        return;
    int fromE = entryOfRow(fromRow), toE = entryOfRow(toRow);
    std::vector<int> selectedEntries;
    for (int r : selectedRows()) selectedEntries.push_back(entryOfRow(r));
    // Moving one entry rotates the indices between the two places by one.
    auto remap = [&](int i) {
        if (i == fromE)
            return toE;
        if (fromE < toE && i > fromE && i <= toE)
            return i - 1;
        if (fromE > toE && i >= toE && i < fromE)
            return i + 1;
        return i;
    };
    LayerEntry moved = std::move(entries_[size_t(fromE)]);
    // Erasing first shifts the later indices down, so inserting at toE puts the entry at its
    // target in both directions.
    entries_.erase(entries_.begin() + fromE);
    entries_.insert(entries_.begin() + toE, std::move(moved));
    if (currentIndex_ >= 0)
        currentIndex_ = remap(currentIndex_);
    // The rows move to the new indices before the moved row is repositioned, so rowOfEntry below
    // finds the selected entries in their new rows.
    std::vector<int> rows = model_->rows_;
    for (int& r : rows) r = remap(r);
    int entry = rows[size_t(fromRow)];
    rows.erase(rows.begin() + fromRow);
    rows.insert(rows.begin() + toRow, entry);
    model_->resetRows(std::move(rows));
    std::vector<int> sel;
    for (int e : selectedEntries) sel.push_back(rowOfEntry(remap(e)));
    selectRows(sel);
    // The focus goes to the selected row nearest the direction of the move.
    if (!sel.empty())
        focusRow(fromRow < toRow ? sel.front() : sel.back());
    if (sortOrder_ != SORT_NONE) {
        sortOrder_ = SORT_NONE;
        host_->invalidateSortMark();
    }
    scrollTo(model_->index(fromRow, 1));
    viewport()->update();
    host_->updateButtons();
}

bool LayerListCtrl::checkCurrentLayer() {
    // A layer counts as on when its state is 0. Deleted entries are ignored.
    int onCount = 0, firstOn = -1, current = -1;
    for (size_t i = 0; i < entries_.size(); ++i) {
        const LayerEntry& e = entries_[i];
        if (e.flags & ENTRY_DELETED)
            continue;
        if (e.state == 0) {
            if (onCount++ == 0)
                firstOn = int(i);
        }
        if (e.flags & ENTRY_CURRENT)
            current = int(i);
    }
    // With exactly one layer on, that layer becomes current whatever was marked before.
    if (onCount == 1) {
        for (LayerEntry& e : entries_) e.flags &= ~ENTRY_CURRENT;
        entries_[size_t(firstOn)].flags |= ENTRY_CURRENT;
        currentIndex_ = firstOn;
        host_->setCurrentLayerText(toQ(entries_[size_t(firstOn)].name));
        model_->allChanged();
        return true;
    }
    const QString title = QStringLiteral("Layer List Warning");
    if (current < 0) {
        messageBox(window(), QStringLiteral("Unable to determine the current layer."), title,
                   QMessageBox::Warning);
        return false;
    }
    LayerEntry& cur = entries_[size_t(current)];
    // A current layer that is hidden by the filter counts as not shown.
    bool shown = (cur.flags & ENTRY_SHOWN) && rowOfEntry(current) >= 0;
    if (shown && cur.state == 0)
        return true;
    if (shown) {
        QString text =
            QStringLiteral("Current layer : %1\n\nThe current layer will be turned on.\n")
                .arg(toQ(cur.name));
        // A shown current layer that is off may be turned on. Cancel returns false and leaves it
        // off.
        if (messageBox(window(), text, title, QMessageBox::Warning,
                       QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
            return false;
        cur.state = 0;
        model_->rowChanged(rowOfEntry(current));
        return true;
    }
    messageBox(window(),
               QStringLiteral("Current layer : %1\n\nThe current layer is not visible.\n"
                              "Please select a visible layer.\n")
                   .arg(toQ(cur.name)),
               title, QMessageBox::Warning);
    return false;
}

bool LayerListCtrl::writeBack(LAYERLIST_DLL* list) {
    const LAYERDLG_DLL& rec = host_->record();
    int n = int(entries_.size());
    // For capacity 10, growBy 8 and 23 entries, cap goes 18 then 26, and growList is asked for 26.
    if (list->capacity < n) {
        // A step that is not positive, or a capacity past int, cannot reach n.
        long long cap = list->capacity;
        bool ok = list->growBy > 0;
        while (ok && cap < n) cap += list->growBy;
        ok = ok && cap <= INT_MAX && rec.growList && rec.growList(list, int(cap));
        // The capacity and items are checked again after the call, so a growList that reports
        // success without growing still fails here.
        if (!ok || list->capacity < n || !list->items) {
            messageBox(window(), QStringLiteral("\nOut of memory"), QStringLiteral("Morav Dialogs"),
                       QMessageBox::Critical);
            return false;
        }
    }
    for (LayerEntry& e : entries_) e.flags &= ~ENTRY_SELECTED;
    // The selected marks are taken from the view, replacing whatever the entries held.
    for (int r : selectedRows()) entries_[size_t(entryOfRow(r))].flags |= ENTRY_SELECTED;

    // map is indexed by an entry's old host slot and gives its new slot. Slots with no surviving
    // entry stay -1.
    std::vector<int> map(size_t(n), -1);
    std::vector<bool> dropped(size_t(n), false);
    int droppedSoFar = 0;
    for (int i = 0; i < n; ++i) {
        LayerEntry& e = entries_[size_t(i)];
        // Deleted layers the host never held are not written. Deleted layers the host does hold
        // are written with LAYER_DELETED so the host sees the deletion.
        if ((e.flags & ENTRY_DELETED) && e.hostSlot < 0) {
            dropped[size_t(i)] = true;
            ++droppedSoFar;
            continue;
        }
        if (e.hostSlot >= 0 && e.hostSlot < n)
            map[size_t(e.hostSlot)] = i - droppedSoFar;
        e.flags &= ~ENTRY_LISTED;
    }
    // With no rows shown, every entry is marked listed.
    if (rowCountShown() == 0) {
        for (LayerEntry& e : entries_) e.flags |= ENTRY_LISTED;
    } else {
        for (int r = 0; r < rowCountShown(); ++r)
            entries_[size_t(entryOfRow(r))].flags |= ENTRY_LISTED;
    }
    int slot = 0;
    for (int i = 0; i < n; ++i) {
        if (dropped[size_t(i)])
            continue;
        LayerEntry& e = entries_[size_t(i)];
        LAYERITEM_DLL& it = list->items[slot];
        // The name is cut to fit the fixed array and always NUL-terminated.
        size_t len = std::min(e.name.size(), sizeof it.name - 1);
        std::memcpy(it.name, e.name.data(), len);
        it.name[len] = '\0';
        it.state = e.state;
        it.red = e.red;
        it.green = e.green;
        it.blue = e.blue;
        // LAYER_DELETED is only ever set here. The three bits below are set or cleared to match,
        // and any other host bits are left as they were.
        if (e.flags & ENTRY_DELETED)
            it.flags |= LAYER_DELETED;
        auto setBit = [&](uint32_t bit, bool on) {
            it.flags = on ? it.flags | bit : it.flags & ~bit;
        };
        setBit(LAYER_CURRENT, e.flags & ENTRY_CURRENT);
        setBit(LAYER_SELECTED, e.flags & ENTRY_SELECTED);
        setBit(LAYER_LISTED, e.flags & ENTRY_LISTED);
        // hostSlot now holds the written position, so a later writeBack maps from the new layout.
        e.hostSlot = slot++;
    }
    list->count = n - droppedSoFar;
    // The host's callback is given the old-to-new slot map and the new count.
    if (rec.remapLayers)
        rec.remapLayers(map.data(), list->count);
    return true;
}

}  // namespace pavo::dialogs
