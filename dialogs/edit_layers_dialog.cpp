/*
 * Runs the modal Edit Layers dialog over a host record that it reads at open and writes back
 * through the pointer it keeps. The constructor places the controls in template units and wires
 * the buttons. initDialog loads the Show mode, filters and layers from the record, takes layout
 * metrics from the template geometry and restores the saved window rectangle. relayout then keeps
 * the list and both button groups placed as the window is resized. Every button handler first
 * calls commitEdit and stops if it fails. storeResults copies the list, sort order, Show mode and
 * filter back. The dialog ends with 1 for OK, 2 for Cancel and 0 for By Object.
 */
#include "edit_layers_dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMoveEvent>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QShortcut>

#include <algorithm>
#include <cstring>

#include "app.h"
#include "dialog_support.h"
#include "filter_layers_dialog.h"

namespace pavo::dialogs {

namespace {
// Combo entries whose index is the showMode value kept in the record: 0 shows all layers, 1 to 5
// each show one state, 6 opens the filter dialog and 7 shows the selection.
const char* const SHOW_TEXTS[8] = {"  All Layers",      "  On Layers",           "  Off Layers",
                                   "  Locked Layers",   "  Layers With Objects", "  Empty Layers",
                                   "  Filtered Layers", "  Selected Layers"};
// Only these indices need their own handling in showChange; 1 to 5 are looked up in its SINGLE
// table.
enum { SHOW_ALL = 0, SHOW_FILTERED = 6, SHOW_SELECTED_MODE = 7 };
}  // namespace

EditLayersDialog::EditLayersDialog(LAYERDLG_DLL* record)
    : ResizableDialog(nullptr, true), record_(record) {
    setWindowTitle(QStringLiteral("Edit Layers"));
    // Sizes and positions here and below are template units, converted through dluX and dluY.
    resize(dluX(345), dluY(188));

    QLabel* showLabel = addLabel(this, 1012, "&Show:", 7, 9, 23);
    show_ = new QComboBox(this);
    setControlId(show_, 1015);
    show_->setGeometry(dluX(31), dluY(7), dluX(91), show_->sizeHint().height());
    show_->setMaxVisibleItems(8);
    showLabel->setBuddy(show_);
    // The empty legend label is hidden in initDialog, and paintEvent passes its geometry to
    // drawCheckMark as the area to draw into.
    legend_ = addLabel(this, 1146, "", 123, 9, 18, 20);
    // Wider than the template's 46 units, which did not hold the text; the name after it moves
    // right by as much and keeps the right margin.
    addLabel(this, 1018, "Current layer :", 133, 10, 54);
    currentText_ = addLabel(this, 1017, "No layer name set yet", 189, 10, 149);

    // The list gets this dialog as its host as well as its parent, so edits in the list call back
    // markModified, updateButtons and setCurrentLayerText.
    list_ = new LayerListCtrl(this, this);
    setControlId(list_, 1028);
    list_->setGeometry(dluRect(7, 30, 272, 130));

    struct Button {
        int id;
        const char* text;
        int x, y;
    };
    // These are only starting positions: once initDialog has set the metrics, relayout places
    // every button again. Ids 1 and 2 are OK and Cancel, and they end the dialog with those same
    // codes.
    const Button BUTTONS[] = {
        {1005, "&New", 287, 30},          {1006, "&Delete", 287, 46},
        {1008, "Select A&ll", 287, 67},   {1009, "&Invert", 287, 83},
        {1011, "By &Object...", 287, 99}, {1044, "Move &Up", 287, 115},
        {1042, "Move Do&wn", 287, 131},   {1, "OK", 116, 167},
        {2, "Cancel", 173, 167},          {1010, "&Apply", 230, 167},
        {1007, "&Help", 287, 167},
    };
    for (const Button& bt : BUTTONS) addButton(this, bt.id, bt.text, bt.x, bt.y, 50, 14);
    // Delete and Apply start disabled; updateButtons enables Delete when there is a selection, and
    // markModified enables Apply.
    button(1006)->setEnabled(false);
    button(1010)->setEnabled(false);

    auto onButton = [this](int id, auto fn) {
        connect(button(id), &QPushButton::clicked, this, fn);
    };
    onButton(1005, [this] { newButton(); });
    onButton(1006, [this] { deleteButton(); });
    onButton(1008, [this] {
        if (!list_->commitEdit())
            return;
        list_->selectAllRows();
        updateButtons();
    });
    onButton(1009, [this] {
        if (!list_->commitEdit())
            return;
        list_->invert();
        updateButtons();
    });
    // Only one contiguous selected block whose first row is not row 0 can move up. updateButtons
    // enables the button on the same test.
    onButton(1044, [this] {
        int first, last;
        if (!list_->commitEdit() || !list_->selectedBlock(first, last) || first <= 0)
            return;
        list_->moveRow(first - 1, last);
        markModified(true);
    });
    // Mirrors Move Up: the block's last row must lie above the last shown row.
    onButton(1042, [this] {
        int first, last;
        if (!list_->commitEdit() || !list_->selectedBlock(first, last) ||
            last >= list_->rowCountShown() - 1)
            return;
        list_->moveRow(last + 1, first);
        markModified(true);
    });
    // Apply writes the list into the record even when the host has no applyChanges callback.
    // modified_ is cleared either way, but Apply stays enabled unless the callback returns true.
    onButton(1010, [this] {
        if (!list_->commitEdit() || !list_->checkCurrentLayer())
            return;
        list_->writeBack(record_->layerList);
        modified_ = false;
        if (record_->applyChanges && record_->applyChanges(record_->layerList))
            clearModified();
    });
    // By Object stores the results just as OK does, but ends with 0 so the caller can tell the two
    // apart.
    onButton(1011, [this] {
        if (!list_->commitEdit())
            return;
        storeResults();
        done(0);
    });
    // With nothing modified, OK closes with 1 without storeResults, so the record keeps what it
    // had. If checkCurrentLayer fails, the dialog stays open.
    onButton(1, [this] {
        if (!list_->commitEdit())
            return;
        if (!modified_) {
            done(1);
            return;
        }
        if (!list_->checkCurrentLayer())
            return;
        storeResults();
        done(1);
    });
    // Cancel writes nothing, but an earlier Apply may already have written layerList.
    onButton(2, [this] { done(2); });
    onButton(1007, [this] { help(); });
    // If the pending edit cannot be committed, the combo goes back to prevShow_ so it still names
    // the mode in effect.
    connect(show_, &QComboBox::activated, this, [this](int index) {
        if (!list_->commitEdit()) {
            show_->setCurrentIndex(prevShow_);
            return;
        }
        showChange(index);
    });
    // Unlike the Help button, the help key also needs a successful commit and helpEnabled.
    helpKey_ = installHelpKey(this, [this] {
        if (list_->commitEdit() && record_->helpEnabled && record_->showHelp)
            help();
    });
}

QPushButton* EditLayersDialog::button(int id) const {
    return control<QPushButton>(this, id);
}

// Escape and closing the window end the dialog like Cancel, with 2.
void EditLayersDialog::reject() {
    done(2);
}

int EditLayersDialog::run() {
    return runModal();
}

bool EditLayersDialog::initDialog() {
    bool result = ResizableDialog::initDialog();
    ownGrip_ = new SizeGrip(this, 13, 13);
    legend_->hide();

    // While initialising_ is true, showChange reads the filter pattern from the record instead of
    // opening the filter dialog, and the list can see the flag through initialising().
    initialising_ = true;
    if (!record_->helpEnabled) {
        button(1007)->setEnabled(false);
        helpKey_->setEnabled(false);
    }
    list_->setHostPalette(record_->palette);
    list_->setNewLayerColour(record_->newLayerColor);

    show_->clear();
    for (const char* t : SHOW_TEXTS) show_->addItem(QString::fromLatin1(t));
    int mode = record_->showMode;
    // A showMode outside 0 to 7 leaves the combo blank (index -1).
    show_->setCurrentIndex(mode >= 0 && mode < 8 ? mode : -1);

    list_->setup(record_->layerList, record_->sortOrder);
    // When setup reports that every layer is listed, All Layers is shown whatever mode was stored.
    if (list_->allListed())
        show_->setCurrentIndex(SHOW_ALL);
    // With a blank combo, prevShow_ falls back to 0, All Layers.
    prevShow_ = show_->currentIndex() >= 0 ? show_->currentIndex() : 0;

    updateButtons();
    // Reset here so that opening the dialog does not count as a change. Apply stays off until the
    // applyEnabled check at the end.
    modified_ = false;
    applyFlag_ = false;
    button(1010)->setEnabled(false);

    if (mode >= 0) {
        // Filtered mode rebuilds the show flags from the record's five filter fields before
        // showChange, which keeps them while initialising_ is set. For example, filterOn and
        // filterLocked give SHOW_ON | SHOW_LOCKED.
        if (mode == SHOW_FILTERED) {
            unsigned f = 0;
            if (record_->filterOn)
                f |= SHOW_ON;
            if (record_->filterOff)
                f |= SHOW_OFF;
            if (record_->filterLocked)
                f |= SHOW_LOCKED;
            if (record_->filterWithObjects)
                f |= SHOW_WITH_OBJECTS;
            if (record_->filterEmpty)
                f |= SHOW_EMPTY;
            list_->setShowFlags(f);
        }
        // showChange sets modified_, so once a mode has been restored here, OK writes the results
        // back even without edits.
        if (mode < 8) {
            show_->setCurrentIndex(mode);
            showChange(mode);
        }
        list_->setSortOrder(record_->sortOrder);
        // selectOnOpen is used up here, so the check after this block does not also call
        // selectCurrent.
        if (record_->selectOnOpen) {
            list_->selectMarked();
            record_->selectOnOpen = 0;
        }
    }
    // Only reached with selectOnOpen still set when showMode is negative.
    if (record_->selectOnOpen)
        list_->selectCurrent();

    // Layout metrics, taken from the template before anything moves.
    QRect help = button(1007)->geometry(), apply = button(1010)->geometry();
    // In template units: m_ = 345 - (287 + 50) = 8 is the right margin, h_ = 287 - (230 + 50) = 7
    // the gap between bottom buttons, g_ = 46 - (30 + 14) = 2 the gap between column buttons, and
    // a_ = 50 by b_ = 14 the button size.
    QRect nw = button(1005)->geometry(), del = button(1006)->geometry();
    m_ = width() - (help.x() + help.width());
    h_ = help.x() - (apply.x() + apply.width());
    g_ = del.y() - (nw.y() + nw.height());
    a_ = nw.width();
    b_ = nw.height();
    int w = list_->stateColumnWidth();
    // The width must hold four bottom buttons with their gaps and margins, or a list with three
    // state columns plus a button column, whichever is wider. In template units the first term is
    // 4*50 + 3*7 + 2*8 = 237. The height is 30 + 16 + 12 + 112 = 170.
    minClientW_ = std::max(4 * a_ + 3 * h_ + 2 * m_, 16 + 3 * w + 2 * m_ + a_);
    minClientH_ = nw.y() + 2 * m_ + 6 * g_ + 8 * b_;
    setMinimumSize(minClientW_, minClientH_);
    // tracking_ is turned on only now, so the geometry changes made during construction never
    // overwrite the rectangle stored in the record.
    tracking_ = true;
    placeWindow();
    relayout();

    list_->clearLoadMarks();
    initialising_ = false;
    // Apply is turned on after initialisation when the record says it was on when the dialog last
    // closed.
    if (record_->applyEnabled) {
        applyFlag_ = true;
        button(1010)->setEnabled(true);
    }
    return result;
}

// The record holds the outer frame rectangle. winId creates the platform window first, so
// frameGeometry includes the decorations.
void EditLayersDialog::placeWindow() {
    winId();  // the platform window knows the frame: the record holds outer sizes
    QScreen* screen = QGuiApplication::primaryScreen();
    QRect avail = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    // A negative windowLeft means no rectangle has been saved: the dialog is centred and that
    // position is recorded.
    if (record_->windowLeft < 0) {
        centreOn(this, nullptr);
        saveWindowRect();
        return;
    }
    int extraW = frameGeometry().width() - width(), extraH = frameGeometry().height() - height();
    int x = record_->windowLeft, y = record_->windowTop;
    int w = record_->windowWidth, h = record_->windowHeight;
    // A size larger than the screen is cut to the screen size less 4.
    if (w > avail.width())
        w = avail.width() - 4;
    if (h > avail.height())
        h = avail.height() - 4;
    // Shifted back onto the screen, then clamped at 0. With an available width of 1920, x = 1800
    // and w = 400, x becomes 1520.
    if (x + w > avail.right() + 1)
        x = avail.right() + 1 - w;
    if (y + h > avail.bottom() + 1)
        y = avail.bottom() + 1 - h;
    x = std::max(x, 0);
    y = std::max(y, 0);
    move(x, y);
    int cw = w - extraW, ch = h - extraH;
    // If only one dimension is below the minimum, that one is raised to it. If both are, the size
    // is left as setMinimumSize made it.
    bool narrow = cw < minClientW_, low = ch < minClientH_;
    if (!(narrow && low))
        resize(narrow ? minClientW_ : cw, low ? minClientH_ : ch);
    saveWindowRect();
}

// Saves the frame rectangle with its corner clamped at 0; this does nothing until tracking_ is
// set.
void EditLayersDialog::saveWindowRect() {
    if (!tracking_)
        return;
    QRect f = frameGeometry();
    record_->windowLeft = std::max(f.x(), 0);
    record_->windowTop = std::max(f.y(), 0);
    record_->windowWidth = f.width();
    record_->windowHeight = f.height();
}

// A move updates only the stored position, not the size.
void EditLayersDialog::moveEvent(QMoveEvent* event) {
    ResizableDialog::moveEvent(event);
    if (tracking_) {
        QRect f = frameGeometry();
        record_->windowLeft = std::max(f.x(), 0);
        record_->windowTop = std::max(f.y(), 0);
        list_->relayoutColumns();
    }
}

void EditLayersDialog::resizeEvent(QResizeEvent* event) {
    ResizableDialog::resizeEvent(event);
    if (ownGrip_)
        ownGrip_->place();
    // The metrics are still zero until initDialog sets minClientW_, so relayout waits until then.
    if (minClientW_ < 0)
        return;
    relayout();
}

// The list takes the client area less the margins, the button column to its right and the button
// row below. fitHeightToRows may shrink it, so the geometry is read again and the buttons are
// placed from the list's final edges.
void EditLayersDialog::relayout() {
    int cx = width(), cy = height();
    QRect lr = list_->geometry();
    int lw = std::max(cx - 2 * m_ - a_ - lr.x(), 0);
    int lh = std::max(cy - 2 * m_ - lr.y() - b_, 0);
    list_->setGeometry(lr.x(), lr.y(), lw, lh);
    list_->relayoutColumns();
    list_->fitHeightToRows();
    lr = list_->geometry();
    int right = lr.x() + lr.width(), bottom = lr.y() + lr.height();
    int bx = right + m_;
    int y = lr.y();
    const int COLUMN[] = {1005, 1006, 1008, 1009, 1011, 1044, 1042};
    // Delete sits one step below New. Select All adds an extra m_ to separate the groups, and the
    // buttons after it step by g_ + b_.
    for (int i = 0; i < 7; ++i) {
        if (i == 1)
            y += g_ + b_;
        else if (i == 2)
            y += g_ + b_ + m_;
        else if (i > 2)
            y += g_ + b_;
        button(COLUMN[i])->setGeometry(bx, y, a_, b_);
    }
    // Help goes under the button column. Apply, Cancel and OK run leftwards from the list's right
    // edge, h_ apart.
    int by = bottom + m_;
    button(1007)->setGeometry(bx, by, a_, b_);
    button(1010)->setGeometry(right - a_, by, a_, b_);
    button(2)->setGeometry(right - 2 * a_ - h_, by, a_, b_);
    button(1)->setGeometry(right - 3 * a_ - 2 * h_, by, a_, b_);
    if (ownGrip_)
        ownGrip_->place();
    update();
    saveWindowRect();
}

// A strip 9 pixels high just above the list, where paintEvent draws the sort triangle.
QRect EditLayersDialog::sortMarkStrip() const {
    QRect lr = list_->geometry();
    return QRect(lr.x(), lr.y() - 10, lr.width(), 9);
}

void EditLayersDialog::invalidateSortMark() {
    update(sortMarkStrip());
}

void EditLayersDialog::paintEvent(QPaintEvent* event) {
    ResizableDialog::paintEvent(event);
    QPainter p(this);
    int order = list_->sortOrder();
    QRect lr = list_->geometry();
    // Orders 1, 2 and 7 point the triangle down and the others up. Orders 1 and 2 sit 24 pixels in
    // from the list's left edge, orders 3 to 5 over one third of the state column, and orders 6
    // and 7 over the colour column.
    if (order >= 1 && order <= 7) {
        int x = lr.x() + 24;
        int w = list_->stateColumnWidth();
        int stateLeft = lr.x() + list_->frameWidth() + list_->stateColumnLeft();
        int colourLeft = lr.x() + list_->frameWidth() + list_->colourColumnLeft();
        int edge = 2 * style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
        // For order 4, (4 - 3) * part places the mark at the centre of the state column's middle
        // third.
        int part = (w - 2 * edge) / 3;
        if (order >= 3 && order <= 5)
            x = stateLeft + edge + (order - 3) * part + part / 2 - 4;
        else if (order >= 6)
            x = colourLeft + 8;
        int y = lr.y() - 10;
        // Nothing is drawn when the mark would fall left of or above the client area, for example
        // with the list less than 10 pixels from the top.
        if (x >= 0 && y >= 0) {
            // Mark 107 (descending names, darkest colours) points down, mark 109 up.
            bool down = order == 1 || order == 7;
            QPolygon tri;
            if (down)
                tri << QPoint(x, y + 2) << QPoint(x + 8, y + 2) << QPoint(x + 4, y + 7);
            else
                tri << QPoint(x, y + 7) << QPoint(x + 8, y + 7) << QPoint(x + 4, y + 2);
            p.setPen(palette().color(QPalette::ButtonText));
            p.setBrush(palette().color(QPalette::ButtonText));
            p.drawPolygon(tri);
        }
    }
    list_->drawCheckMark(&p, palette().color(QPalette::ButtonText), legend_->geometry());
}

bool EditLayersDialog::event(QEvent* event) {
    // Activation stands in for the palette message: the host may realise its palette.
    if (event->type() == QEvent::WindowActivate && record_->onQueryNewPalette)
        record_->onQueryNewPalette(this);
    return ResizableDialog::event(event);
}

// markModified(false) records a change without turning Apply on.
void EditLayersDialog::markModified(bool enableApply) {
    modified_ = true;
    if (enableApply) {
        applyFlag_ = true;
        button(1010)->setEnabled(true);
    }
}

void EditLayersDialog::clearModified() {
    modified_ = false;
    applyFlag_ = false;
    button(1010)->setEnabled(false);
}

void EditLayersDialog::updateButtons() {
    int rows = list_->rowCountShown();
    std::vector<int> sel = list_->selectedRows();
    // Selected Layers no longer fits once the selection count differs from the rows shown, and an
    // empty list fits no mode, so in both cases the combo is blanked.
    if (((list_->showFlags() & SHOW_SELECTED) && int(sel.size()) != rows) || rows == 0)
        clearShowSelection();
    button(1008)->setEnabled(rows > 0);
    button(1011)->setEnabled(rows > 0);
    button(1009)->setEnabled(rows > 0);
    button(1006)->setEnabled(!sel.empty());
    int first = 0, last = 0;
    bool block = list_->selectedBlock(first, last);
    // These use the same tests as the Move Up and Move Down handlers.
    button(1044)->setEnabled(block && first > 0);
    button(1042)->setEnabled(block && last < rows - 1);
}

void EditLayersDialog::setCurrentLayerText(const QString& name) {
    currentText_->setText(name);
}

void EditLayersDialog::clearShowSelection() {
    show_->setCurrentIndex(-1);
}

// The help context is 3 while picking a colour and 1 otherwise; the filter dialog asks for 2.
void EditLayersDialog::help() {
    if (record_->showHelp)
        record_->showHelp(list_->colourPicking() ? 3 : 1);
}

void EditLayersDialog::newButton() {
    if (!list_->commitEdit())
        return;
    if (list_->newLayer())
        markModified(true);
    // The buttons are refreshed even when newLayer fails; deleteButton refreshes them only after a
    // deletion.
    updateButtons();
}

void EditLayersDialog::deleteButton() {
    if (!list_->commitEdit())
        return;
    if (list_->deleteSelected()) {
        updateButtons();
        markModified(true);
    }
}

void EditLayersDialog::showChange(int sel) {
    // The selection-only flag is cleared first. Choosing Selected Layers while it is already shown
    // switches back to All Layers.
    list_->setShowFlags(list_->showFlags() & ~SHOW_SELECTED);
    if (sel == SHOW_SELECTED_MODE && prevShow_ == SHOW_SELECTED_MODE) {
        sel = SHOW_ALL;
        show_->setCurrentIndex(SHOW_ALL);
    }
    static const unsigned SINGLE[6] = {0,           SHOW_ON,           SHOW_OFF,
                                       SHOW_LOCKED, SHOW_WITH_OBJECTS, SHOW_EMPTY};
    if (sel == SHOW_ALL) {
        list_->resetFilter();
        list_->fill(true);
    } else if (sel >= 1 && sel <= 5) {
        list_->setPattern("*");
        list_->setShowFlags(SINGLE[sel]);
        list_->fill(false);
    } else if (sel == SHOW_SELECTED_MODE) {
        list_->setPattern("*");
        list_->setShowFlags(SHOW_SELECTED);
        list_->fill(false);
    } else if (sel == SHOW_FILTERED) {
        // The current flags are kept only when Filtered mode is chosen again or restored at open.
        // Otherwise the dialog starts from SHOW_RESET.
        unsigned flags =
            (prevShow_ == SHOW_FILTERED || initialising_) ? list_->showFlags() : SHOW_RESET;
        std::string pattern = list_->pattern();
        if (initialising_) {
            // filterText is read no further than its size, so it needs no terminator.
            pattern.assign(record_->filterText,
                           strnlen(record_->filterText, sizeof record_->filterText));
        } else {
            FilterLayersDialog filter(this, [this] {
                if (record_->helpEnabled && record_->showHelp)
                    record_->showHelp(2);
            });
            const unsigned BITS[5] = {SHOW_ON, SHOW_OFF, SHOW_LOCKED, SHOW_WITH_OBJECTS,
                                      SHOW_EMPTY};
            for (int i = 0; i < 5; ++i) filter.flags[i] = (flags & BITS[i]) != 0;
            filter.pattern = QString::fromStdString(pattern);
            // If the filter dialog is cancelled, the combo is restored and the list, prevShow_ and
            // modified_ stay unchanged.
            if (filter.run() != QDialog::Accepted) {
                show_->setCurrentIndex(prevShow_);
                return;
            }
            flags = 0;
            for (int i = 0; i < 5; ++i)
                if (filter.flags[i])
                    flags |= BITS[i];
            pattern = filter.pattern.toStdString();
        }
        list_->setShowFlags(flags);
        list_->setPattern(pattern);
        list_->fill(false);
        // When the list reports that it fell back to showing every layer, the combo says so.
        if (list_->fellBack())
            show_->setCurrentIndex(SHOW_ALL);
    } else {
        // Index -1 or any other value changes nothing.
        return;
    }
    // Read back from the combo, which may now show All Layers after a toggle or fallback.
    prevShow_ = show_->currentIndex();
    updateButtons();
    list_->relayoutColumns();
    // showChange counts as a modification but does not enable Apply.
    modified_ = true;
}

void EditLayersDialog::storeResults() {
    list_->writeBack(record_->layerList);
    record_->sortOrder = list_->sortOrder();
    // A blank combo is stored as -1, which initDialog then treats as no mode.
    record_->showMode = show_->currentIndex() >= 0 ? show_->currentIndex() : -1;
    // The field is cleared first, then the pattern is copied, cut at 498 bytes.
    std::memset(record_->filterText, 0, sizeof record_->filterText);
    const std::string& pattern = list_->pattern();
    std::memcpy(record_->filterText, pattern.data(), std::min<size_t>(pattern.size(), 498));
    // The Apply state is kept so that initDialog turns it on again at the next open.
    record_->applyEnabled = button(1010)->isEnabled() ? 1 : 0;
    unsigned f = list_->showFlags();
    record_->filterOn = (f & SHOW_ON) ? 1 : 0;
    record_->filterOff = (f & SHOW_OFF) ? 1 : 0;
    record_->filterLocked = (f & SHOW_LOCKED) ? 1 : 0;
    record_->filterWithObjects = (f & SHOW_WITH_OBJECTS) ? 1 : 0;
    record_->filterEmpty = (f & SHOW_EMPTY) ? 1 : 0;
}

}  // namespace pavo::dialogs

namespace {

// A record the dialog can trust: a list, a count within its capacity, entries behind it.
bool recordUsable(const LAYERDLG_DLL* record) {
    if (!record || !record->layerList)
        return false;
    const LAYERLIST_DLL* list = record->layerList;
    // A negative count, or more entries than capacity, is rejected.
    if (list->count < 0 || list->count > list->capacity)
        return false;
    return list->count == 0 || list->items != nullptr;
}

}  // namespace

// Returns -1 when the record is unusable or no application can be had, otherwise the run result:
// 1, 2 or 0.
int CMoravDialogsApp::LayerControlDialog(LAYERDLG_DLL* record) {
    if (!recordUsable(record) || !pavo::dialogs::ensureApplication())
        return -1;
    pavo::dialogs::EditLayersDialog dialog(record);
    return dialog.run();
}
