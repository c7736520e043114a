/*
 * Shows a host's layer records as a four-column Qt table: current mark, name, on/off/lock state
 * and colour. LayerListCtrl copies the records into entries_ in setup, and the model's rows_ holds
 * the entry index of each shown row, so every row reaches its entry through that indirection. fill
 * rebuilds rows_ from the filter, and sortBy reorders entries_ itself and remaps rows_, the
 * current index and the selection. The delegate and the header paint from the entries, and the
 * header sends clicks to headerClicked. The mouse and key handlers change the selection, state,
 * colour and current layer, and report each change to the host.
 */
#include "layer_list.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>

#include <algorithm>
#include <cstring>

#include "dialog_support.h"

namespace pavo::dialogs {
namespace {

// Passes the explicit byte count, so the whole string is decoded as UTF-8 without relying on a
// terminator.
QString toQ(const std::string& s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// Paints the four cells of a row the way the list's owner draw does.
class LayerRowDelegate : public QStyledItemDelegate {
  public:
    // Parented to the list, so the list's lifetime bounds the delegate's.
    explicit LayerRowDelegate(LayerListCtrl* list) : QStyledItemDelegate(list), list_(list) {}

    // Each cell is looked up through entryOfRow, so the row number of a sorted or filtered view
    // still reaches the right entry. The selection highlight appears only in the name column, and
    // the current mark only in column 0.
    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const QPalette& pal = list_->palette();
        int row = index.row();
        const LayerEntry& e = list_->entries()[size_t(list_->entryOfRow(row))];
        bool selected = option.state & QStyle::State_Selected;
        QRect r = option.rect;
        p->save();
        switch (index.column()) {
            case 0:
                p->fillRect(r, pal.color(QPalette::Base));
                if (e.flags & ENTRY_CURRENT)
                    list_->drawCheckMark(p, pal.color(QPalette::Text), r);
                break;
            case 1: {
                p->fillRect(r,
                            selected ? pal.color(QPalette::Highlight) : pal.color(QPalette::Base));
                p->setPen(selected ? pal.color(QPalette::HighlightedText)
                                   : pal.color(QPalette::Text));
                QFontMetrics fm(option.font);
                int blank = fm.horizontalAdvance(QLatin1Char(' '));
                // Insets the name by one blank on the left and two on the right; with a 4-pixel
                // blank the text spans from 4 pixels in to 8 pixels short of the cell's right
                // edge.
                QRect t = r.adjusted(blank, 0, -2 * blank, 0);
                p->drawText(t, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                            fm.elidedText(toQ(e.name), Qt::ElideRight, t.width()));
                break;
            }
            case 2: {
                p->fillRect(r, pal.color(QPalette::Button));
                p->setPen(pal.color(QPalette::ButtonText));
                p->drawLine(r.left() - 1, r.top(), r.left() - 1, r.bottom());
                p->drawLine(r.right(), r.top(), r.right(), r.bottom());
                // Insets the radio area by twice the frame width on each side and by 2 pixels top
                // and bottom.
                int edge = 2 * list_->style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
                QRect cell = r.adjusted(edge, 2, -edge, -2);
                // Splits the area into three equal parts: a 92-pixel area gives thirds of 30 at
                // offsets 0, 30 and 60, and the 2 pixels left over stay empty. Each radio is a
                // square as large as both the third and the cell height allow.
                int third = cell.width() / 3;
                // A state outside 0..2 is drawn in the first position instead of lighting no
                // radio.
                int state = e.state >= 0 && e.state <= 2 ? e.state : 0;
                for (int i = 0; i < 3; ++i) {
                    QStyleOptionButton radio;
                    int side = std::min(third, cell.height());
                    QRect part(cell.left() + i * third, cell.top(), third, cell.height());
                    radio.rect = QRect(0, 0, side, side);
                    radio.rect.moveCenter(part.center());
                    radio.state =
                        QStyle::State_Enabled | (i == state ? QStyle::State_On : QStyle::State_Off);
                    radio.palette = pal;
                    list_->style()->drawPrimitive(QStyle::PE_IndicatorRadioButton, &radio, p,
                                                  list_);
                }
                break;
            }
            case 3:
                // Only the painting drops a palette-relative top byte: the entry keeps r, g, b.
                p->fillRect(r, QColor(e.red, e.green, e.blue));
                p->setPen(pal.color(QPalette::ButtonText));
                p->drawLine(r.right() - 1, r.top(), r.right() - 1, r.bottom());
                break;
        }
        // Draws a closing line under the last shown row only.
        if (row == list_->rowCountShown() - 1) {
            p->setPen(pal.color(QPalette::ButtonText));
            p->drawLine(r.left(), r.bottom(), r.right(), r.bottom());
        }
        // The focus frame goes on the name cell alone, because moveCursor and focusRow always put
        // the current index in column 1.
        if ((option.state & QStyle::State_HasFocus) && index.column() == 1) {
            QPen pen(pal.color(QPalette::Text), 1, Qt::DotLine);
            p->setPen(pen);
            p->drawRect(r.adjusted(0, 0, -1, -1));
        }
        p->restore();
    }

  private:
    LayerListCtrl* list_;
};

// The characters that start a name edit when typed on the list: a digit or a letter A-Z, a-z.
bool startsName(QChar c) {
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
           (c >= QLatin1Char('a') && c <= QLatin1Char('z'));
}

}  // namespace

// ---- model ----

LayerListModel::LayerListModel(LayerListCtrl* list) : QAbstractTableModel(list), list_(list) {}

int LayerListModel::rowCount(const QModelIndex& parent) const {
    // A flat table: no index has child rows.
    return parent.isValid() ? 0 : int(rows_.size());
}

int LayerListModel::columnCount(const QModelIndex& parent) const {
    // A flat table with four columns; no index has child columns.
    return parent.isValid() ? 0 : 4;
}

// Only the name (column 1, display role) and the entry index (user role, any column) come from
// here; the delegate paints everything else straight from the entries.
QVariant LayerListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || size_t(index.row()) >= rows_.size())
        return QVariant();
    const LayerEntry& e = list_->entries_[size_t(rows_[size_t(index.row())])];
    if (role == Qt::DisplayRole && index.column() == 1)
        return toQ(e.name);
    if (role == Qt::UserRole)
        return rows_[size_t(index.row())];
    return QVariant();
}

// Only sections 1 and 3 show these titles; LayerHeaderCtrl::paintSection draws sections 0 and 2
// itself.
QVariant LayerListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    static const char* const TITLES[4] = {"Cur", "Name", "On Off Lock", "Color"};
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 4)
        return QString::fromLatin1(TITLES[section]);
    return QVariant();
}

// A model reset also clears the view's selection, so callers that need the selection back must
// select it again afterwards, as fill and sortBy do.
void LayerListModel::resetRows(std::vector<int> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

// row must lie in 0..size; it is not checked.
void LayerListModel::insertRowAt(int row, int entry) {
    beginInsertRows(QModelIndex(), row, row);
    rows_.insert(rows_.begin() + row, entry);
    endInsertRows();
}

// row must be an existing row; it is not checked.
void LayerListModel::removeRowAt(int row) {
    beginRemoveRows(QModelIndex(), row, row);
    rows_.erase(rows_.begin() + row);
    endRemoveRows();
}

void LayerListModel::rowChanged(int row) {
    // Repaints all four cells of the row.
    Q_EMIT dataChanged(index(row, 0), index(row, 3));
}

void LayerListModel::allChanged() {
    // The guard avoids building index(-1, 3) on an empty model.
    if (!rows_.empty())
        Q_EMIT dataChanged(index(0, 0), index(int(rows_.size()) - 1, 3));
}

// ---- header ----

LayerHeaderCtrl::LayerHeaderCtrl(LayerListCtrl* list)
    : QHeaderView(Qt::Horizontal, list), list_(list) {
    // Widths come only from LayerListCtrl::setColumnWidths.
    setSectionResizeMode(QHeaderView::Fixed);
    // The style's minimum would widen the 16-pixel Cur column past the list's width.
    setMinimumSectionSize(0);
    // Clicks are handled in mousePressEvent below rather than by the view's own sort indicator.
    setSectionsClickable(false);
    setSectionsMovable(false);
    setHighlightSections(false);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setToolTip(QStringLiteral("Click on column to sort by, click again to invert order"));
}

// Sections 1 and 3 use the style's normal header with their titles. Section 0 gets the check mark
// and section 2 gets the three state words. Those two are drawn flat with a right and bottom line.
void LayerHeaderCtrl::paintSection(QPainter* p, const QRect& rect, int section) const {
    if (section == 1 || section == 3) {
        QHeaderView::paintSection(p, rect, section);
        return;
    }
    p->save();
    const QPalette& pal = palette();
    p->fillRect(rect, pal.color(QPalette::Button));
    p->setPen(pal.color(QPalette::Mid));
    p->drawLine(rect.topRight(), rect.bottomRight());
    p->drawLine(rect.bottomLeft(), rect.bottomRight());
    p->setPen(pal.color(QPalette::ButtonText));
    QFontMetrics fm(font());
    int blank = fm.horizontalAdvance(QLatin1Char(' '));
    if (section == 0) {
        list_->drawCheckMark(p, pal.color(QPalette::ButtonText), rect);
    } else {
        // Each word gets a cell as wide as "Lock", one blank apart, starting two blanks in. With a
        // 4-pixel blank and a 28-pixel cell, the cells start at 8, 40 and 72.
        int cell = fm.horizontalAdvance(QStringLiteral("Lock"));
        QRect t = rect.adjusted(2 * blank, 0, -2 * blank, 0);
        const char* const WORDS[3] = {"On", "Off", "Lock"};
        for (int i = 0; i < 3; ++i) {
            QRect c(t.left() + i * (cell + blank), t.top(), cell, t.height());
            p->drawText(c, (i < 2 ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter,
                        QString::fromLatin1(WORDS[i]));
        }
    }
    p->restore();
}

void LayerHeaderCtrl::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    // Passes x relative to the section's left edge. A click at viewport x 250 in a section
    // starting at 200 arrives as 50, which headerClicked compares with thirds of w_.
    int x = event->position().toPoint().x();
    int section = logicalIndexAt(x);
    if (section >= 0)
        list_->headerClicked(section, x - sectionViewportPosition(section));
}

void LayerHeaderCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
    // A double click counts as a second click, so a quick double click on a sort column toggles
    // its order twice.
    mousePressEvent(event);
}
// Empty move and release handlers keep QHeaderView from resizing, moving or click-sorting
// sections.
void LayerHeaderCtrl::mouseMoveEvent(QMouseEvent*) {}
void LayerHeaderCtrl::mouseReleaseEvent(QMouseEvent*) {}

// ---- list ----

LayerListCtrl::LayerListCtrl(LayerListHost* host, QWidget* parent)
    : QTableView(parent),
      host_(host),
      model_(new LayerListModel(this)),
      scrollTimer_(new QTimer(this)) {
    // The header is installed before the model, so setModel hands the model to this header too.
    setHorizontalHeader(new LayerHeaderCtrl(this));
    setModel(model_);
    setItemDelegate(new LayerRowDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Name edits begin only through startEdit, never through the view's triggers.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // One tab stop: Tab and Shift+Tab leave for the dialog's next and previous controls.
    setTabKeyNavigation(false);
    setShowGrid(false);
    setWordWrap(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // This row height is the unit used by rowsPerPage, fitHeightToRows and the auto-scroll speed.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    QPalette pal = palette();
    // Anything painted with the Window role takes the button colour.
    pal.setColor(QPalette::Window, pal.color(QPalette::Button));
    setPalette(pal);
    setFocusPolicy(Qt::StrongFocus);
    // Each tick extends a drag selection by one row while the pointer is outside the rows.
    connect(scrollTimer_, &QTimer::timeout, this, [this] { autoScrollStep(); });
    // Grabbing the scroll bar first commits any open name edit.
    connect(verticalScrollBar(), &QScrollBar::sliderPressed, this, [this] { commitEdit(); });
}

LayerListCtrl::~LayerListCtrl() = default;

// Entries keep the host's order here, and hostSlot remembers each record's index because sortBy
// later reorders entries_. Deleted records stay in entries_ with state 1 and are skipped by fill.
void LayerListCtrl::setup(const LAYERLIST_DLL* list, int sortOrder) {
    sortOrder_ = sortOrder;
    // One width serves both the state and the colour column.
    w_ = fontMetrics().horizontalAdvance(QStringLiteral("  LockLockLock  "));
    nameLimit_ = 255;
    entries_.clear();
    int count = list ? list->count : 0;
    entries_.reserve(size_t(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        const LAYERITEM_DLL& it = list->items[i];
        LayerEntry e;
        // strnlen bounded by the array size takes the name even when the host filled the whole
        // array with no terminator.
        e.name.assign(it.name, strnlen(it.name, sizeof it.name));
        e.state = it.state >= 0 && it.state <= 2 ? it.state : 0;
        e.red = it.red;
        e.green = it.green;
        e.blue = it.blue;
        if (it.flags & LAYER_HAS_OBJECTS)
            e.flags |= ENTRY_HAS_OBJECTS;
        if (it.flags & 0x10)
            e.flags |= ENTRY_HOST_BIT_10;
        if (it.flags & LAYER_SELECTED)
            e.flags |= ENTRY_SELECTED;
        if (it.flags & LAYER_LISTED)
            e.flags |= ENTRY_LISTED;
        if (it.flags & LAYER_CURRENT)
            e.flags |= ENTRY_CURRENT;
        if (it.flags & LAYER_DELETED) {
            e.state = 1;
            e.flags |= ENTRY_DELETED;
        }
        e.hostSlot = i;
        entries_.push_back(std::move(e));
    }
    fill(true);
    relayoutColumns();
    // currentIndex_ is set inside fill from the entry carrying ENTRY_CURRENT.
    if (currentIndex_ >= 0)
        host_->setCurrentLayerText(toQ(entries_[size_t(currentIndex_)].name));
}

// showAll skips the filter. Otherwise the view's selection is first stored in ENTRY_SELECTED,
// because resetRows clears it. The loop then runs at most twice: when the host is initialising and
// the first pass shows nothing, the filter is reset and every entry is shown, and fellBack_
// records that this happened.
void LayerListCtrl::fill(bool showAll) {
    if (!showAll) {
        QString p = toQ(pattern_).trimmed();
        // A blank pattern becomes "*".
        pattern_ = p.isEmpty() ? std::string("*") : p.toStdString();
        for (LayerEntry& e : entries_) e.flags &= ~ENTRY_SELECTED;
        for (int row : selectedRows()) entries_[size_t(entryOfRow(row))].flags |= ENTRY_SELECTED;
    }
    fellBack_ = false;
    std::vector<int> rows;
    std::vector<int> selected;
    for (int pass = 0; pass < 2; ++pass) {
        rows.clear();
        selected.clear();
        for (size_t i = 0; i < entries_.size(); ++i) {
            LayerEntry& e = entries_[i];
            if (e.flags & ENTRY_DELETED)
                continue;
            // Set before the shown test, so a hidden current entry still sets currentIndex_.
            if (e.flags & ENTRY_CURRENT)
                currentIndex_ = int(i);
            // When the host is initialising and everything is to be shown, only entries marked
            // ENTRY_LISTED are considered; otherwise every non-deleted entry is.
            bool considered = !(showAll && host_->initialising()) || (e.flags & ENTRY_LISTED);
            bool shown = considered && !mdIsSystemLayer(e.name.c_str()) &&
                         (showAll || passesFilter(e, showFlags_, pattern_));
            if (shown) {
                e.flags |= ENTRY_SHOWN;
                if ((e.flags & ENTRY_SELECTED) && !(showFlags_ & SHOW_SELECTED))
                    selected.push_back(int(i));
                rows.push_back(int(i));
            } else {
                e.flags &= ~(ENTRY_SHOWN | ENTRY_SELECTED);
            }
        }
        // The fallback can only happen on the first pass, so the loop ends.
        if (rows.empty() && host_->initialising() && pass == 0) {
            fellBack_ = true;
            resetFilter();
            showAll = true;
            continue;
        }
        break;
    }
    // Orders 1..7 sort only the list of shown rows; entries_ keeps its order here, unlike in
    // sortBy.
    if (sortOrder_ >= 1 && sortOrder_ <= 7)
        sortIndices(rows, entries_, sortOrder_);
    model_->resetRows(std::move(rows));
    if (!selected.empty()) {
        std::vector<int> selRows;
        // Entry indices are turned into rows of the rebuilt model; selectRows drops any entry that
        // rowOfEntry no longer finds.
        for (int ent : selected) selRows.push_back(rowOfEntry(ent));
        selectRows(selRows);
    }
}

void LayerListCtrl::clearLoadMarks() {
    // Drops the selection and listed marks from every entry.
    for (LayerEntry& e : entries_) e.flags &= ~(ENTRY_SELECTED | ENTRY_LISTED);
}

void LayerListCtrl::resetFilter() {
    // SHOW_RESET with the pattern "*" is the state that filterCheck treats as no filter.
    showFlags_ = SHOW_RESET;
    pattern_ = "*";
}

// True when the rows shown equal every non-deleted entry that mdIsSystemLayer does not reject,
// that is, when the filter hides none of them.
bool LayerListCtrl::allListed() const {
    size_t n = 0;
    for (const LayerEntry& e : entries_)
        if (!(e.flags & ENTRY_DELETED) && !mdIsSystemLayer(e.name.c_str()))
            ++n;
    return n == model_->rows_.size();
}

// Linear search over the shown rows; -1 when the entry is hidden or deleted.
int LayerListCtrl::rowOfEntry(int entry) const {
    const auto& rows = model_->rows_;
    for (size_t r = 0; r < rows.size(); ++r)
        if (rows[r] == entry)
            return int(r);
    return -1;
}

// ---- selection ----

void LayerListCtrl::selectRows(const std::vector<int>& rowsIn) {
    // Adds to the current selection without clearing it. Rows outside the shown range, such as a
    // -1 from rowOfEntry, are dropped, and runs are merged into ranges. {5, 2, 3, -1, 3} becomes
    // {2, 3, 3, 5}, giving the ranges 2..3 and 5..5; the `<=` also swallows duplicates.
    std::vector<int> rows;
    for (int r : rowsIn)
        if (r >= 0 && r < rowCountShown())
            rows.push_back(r);
    std::sort(rows.begin(), rows.end());
    QItemSelection sel;
    for (size_t i = 0; i < rows.size();) {
        size_t j = i;
        while (j + 1 < rows.size() && rows[j + 1] <= rows[j] + 1) ++j;
        sel.select(model_->index(rows[i], 0), model_->index(rows[j], 3));
        i = j + 1;
    }
    selectionModel()->select(sel, QItemSelectionModel::Select);
}

// Collects the rows of every selection range, sorted and without duplicates.
std::vector<int> LayerListCtrl::selectedRows() const {
    std::vector<int> out;
    for (const QItemSelectionRange& range : selectionModel()->selection())
        for (int r = range.top(); r <= range.bottom(); ++r) out.push_back(r);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

bool LayerListCtrl::rowSelected(int row) const {
    return selectionModel()->isRowSelected(row, QModelIndex());
}

// Out-of-range rows are ignored; the flag covers the whole row.
void LayerListCtrl::setRowSelected(int row, bool on) {
    if (row < 0 || row >= rowCountShown())
        return;
    selectionModel()->select(model_->index(row, 0),
                             (on ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                                 QItemSelectionModel::Rows);
}

void LayerListCtrl::clearSelection() {
    selectionModel()->clearSelection();
}

// Moves the focus to the row's name cell without touching the selection.
void LayerListCtrl::focusRow(int row) {
    if (row < 0 || row >= rowCountShown())
        return;
    selectionModel()->setCurrentIndex(model_->index(row, 1), QItemSelectionModel::NoUpdate);
}

void LayerListCtrl::selectAllRows() {
    if (rowCountShown() == 0)
        return;
    QItemSelection sel(model_->index(0, 0), model_->index(rowCountShown() - 1, 3));
    selectionModel()->select(sel, QItemSelectionModel::Select);
}

void LayerListCtrl::invert() {
    if (rowCountShown() == 0)
        return;
    QItemSelection sel(model_->index(0, 0), model_->index(rowCountShown() - 1, 3));
    // Toggle flips each row: selected rows are dropped and the rest are selected.
    selectionModel()->select(sel, QItemSelectionModel::Toggle);
}

// True only for a gap-free selection. {3, 4, 5} gives 5 - 3 + 1 = 3 rows and succeeds; {3, 5}
// fails.
bool LayerListCtrl::selectedBlock(int& first, int& last) const {
    std::vector<int> rows = selectedRows();
    if (rows.empty() || rows.back() - rows.front() + 1 != int(rows.size()))
        return false;
    first = rows.front();
    last = rows.back();
    return true;
}

// Reselects the shown rows whose entries carry ENTRY_SELECTED.
void LayerListCtrl::selectMarked() {
    std::vector<int> rows;
    for (int r = 0; r < rowCountShown(); ++r)
        if (entries_[size_t(entryOfRow(r))].flags & ENTRY_SELECTED)
            rows.push_back(r);
    selectRows(rows);
}

void LayerListCtrl::selectCurrent() {
    // Does nothing when there is no current entry or the filter hides it.
    int row = currentIndex_ >= 0 ? rowOfEntry(currentIndex_) : -1;
    if (row < 0)
        return;
    setRowSelected(row, true);
    focusRow(row);
    scrollTo(model_->index(row, 1));
}

// ---- layout ----

int LayerListCtrl::stateColumnLeft() const {
    // Left edge of the column in viewport coordinates, the same frame as the mouse positions it is
    // compared with.
    return columnViewportPosition(2);
}
int LayerListCtrl::colourColumnLeft() const {
    return columnViewportPosition(3);
}

void LayerListCtrl::relayoutColumns() {
    // Commits any open name edit before the widths change.
    commitEdit();
    setColumnWidths();
    viewport()->update();
}

void LayerListCtrl::setColumnWidths() {
    // The viewport of a widget not yet shown lags behind its size: measure the frame instead,
    // less the scroll bar that the rows will need.
    int cw = viewport()->width();
    if (!isVisible()) {
        const QScrollBar* bar = verticalScrollBar();
        cw = contentsRect().width();
        if (verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn ||
            (verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded && bar->maximum() > bar->minimum()))
            cw -= bar->sizeHint().width();
    }
    // Cur is 16 pixels, state and colour get w_ each, and the name takes the rest with a floor of
    // 0. With cw 400 and w_ 90, the name gets 400 - 180 - 16 = 204.
    setColumnWidth(0, 16);
    setColumnWidth(1, std::max(cw - 2 * w_ - 16, 0));
    setColumnWidth(2, w_);
    setColumnWidth(3, w_);
}

int LayerListCtrl::rowsPerPage() const {
    int rh = verticalHeader()->defaultSectionSize();
    // Counts whole rows only: a 110-pixel viewport with 20-pixel rows gives 5.
    return rh > 0 ? std::max(viewport()->height() / rh, 0) : 0;
}

// Shrinks the list to a whole number of rows, at least one. With height 130, frame 2, header 20
// and rows of 20, (130 - 2 - 20) / 20 = 5 rows, so the height becomes 122.
void LayerListCtrl::fitHeightToRows() {
    int rh = verticalHeader()->defaultSectionSize();
    int frame = 2 * frameWidth();
    int header = horizontalHeader()->height();
    int rows = std::max((height() - frame - header) / rh, 1);
    resize(width(), frame + header + rh * rows);
}

void LayerListCtrl::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    // The columns follow each resize, so the name column absorbs the change.
    setColumnWidths();
}

void LayerListCtrl::updateGeometries() {
    QTableView::updateGeometries();
    // The rows coming or going change the scroll bar and with it the room for the columns; the
    // columns always fit, so the list never scrolls sideways.
    setColumnWidths();
    // Pins the horizontal scroll range so nothing can scroll the list sideways.
    horizontalScrollBar()->setRange(0, 0);
}

bool LayerListCtrl::movesRow(int key) {
    // True for the six keys that move between rows.
    switch (key) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Home:
        case Qt::Key_End:
            return true;
        default:
            return false;
    }
}

// Left, Right, Next and Previous keep the row, Home and End jump to the ends, and the remaining
// actions take only their row from the base class. The result is always the name column.
QModelIndex LayerListCtrl::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    // A list of rows, not a table of cells: the keys move between rows and keep to the name.
    const int rows = rowCountShown();
    if (rows == 0)
        return QModelIndex();
    const QModelIndex focus = currentIndex();
    int row = focus.isValid() ? focus.row() : 0;
    switch (action) {
        case MoveLeft:
        case MoveRight:
        case MoveNext:
        case MovePrevious:
            break;
        case MoveHome:
            row = 0;
            break;
        case MoveEnd:
            row = rows - 1;
            break;
        default: {
            const QModelIndex to = QTableView::moveCursor(action, modifiers);
            if (to.isValid())
                row = to.row();
            break;
        }
    }
    return model_->index(row, 1);
}

// ---- drawing ----

void LayerListCtrl::drawCheckMark(QPainter* p, const QColor& colour, const QRect& rect) const {
    // Draws a fixed 16-by-16 check glyph at the rect's left edge. It is centred vertically, or
    // top-aligned when the rect is shorter than 16: a 20-pixel rect puts it 2 pixels down. The
    // first loop draws the falling stroke, and the second draws the rising stroke in three steps,
    // each two pixels wide and two pixels higher than the last.
    p->save();
    p->setPen(QPen(colour, 1));
    int x = rect.left(), y = rect.top() + std::max((rect.height() - 16) / 2, 0);
    for (int i = 0; i < 4; ++i) p->drawLine(x + 4 + i, y + 8 + i, x + 4 + i, y + 9 + i);
    const int STEP_TOP[3] = {9, 7, 5};
    for (int s = 0; s < 3; ++s)
        for (int k = 0; k < 2; ++k)
            p->drawLine(x + 7 + s + k, y + STEP_TOP[s], x + 7 + s + k, y + STEP_TOP[s] + 1);
    p->restore();
}

// ---- sorting, state and colour ----

void LayerListCtrl::headerClicked(int column, int x) {
    // Nothing happens while an open edit cannot be committed.
    if (!commitEdit())
        return;
    int order = sortOrder_;
    switch (column) {
        // Column 0 makes an entry current: the focused row if it is selected, else the first
        // selected row, else the focused row.
        case 0: {
            QModelIndex focus = currentIndex();
            int row = focus.isValid() && rowSelected(focus.row()) ? focus.row() : -1;
            if (row < 0) {
                std::vector<int> sel = selectedRows();
                row = sel.empty() ? (focus.isValid() ? focus.row() : -1) : sel.front();
            }
            if (row >= 0)
                makeCurrent(entryOfRow(row));
            return;
        }
        case 1:
            order = sortOrder_ == SORT_NAME_ASC ? SORT_NAME_DESC : SORT_NAME_ASC;
            break;
        case 2:
            // Picks the order from the third clicked. With w_ 90, x < 30 gives SORT_ON_FIRST, x >=
            // 60 gives SORT_LOCKED_FIRST, and 30..59 gives SORT_OFF_FIRST.
            order = x < w_ / 3          ? SORT_ON_FIRST
                    : x >= 2 * (w_ / 3) ? SORT_LOCKED_FIRST
                                        : SORT_OFF_FIRST;
            break;
        case 3:
            order = sortOrder_ == SORT_BRIGHTEST_FIRST ? SORT_DARKEST_FIRST : SORT_BRIGHTEST_FIRST;
            break;
        default:
            return;
    }
    host_->markModified(false);
    sortBy(order);
}

// Reorders entries_ itself, so every entry index changes. Selection and focus are recorded as
// entry indices beforehand and mapped through oldToNew afterwards. The perm {2, 0, 1} puts old
// entry 2 first, so oldToNew becomes {1, 2, 0}, and shown rows for entries {0, 2} become entries
// {1, 0}.
void LayerListCtrl::sortBy(int order) {
    sortOrder_ = order;
    host_->invalidateSortMark();
    std::vector<int> selectedEntries;
    for (int r : selectedRows()) selectedEntries.push_back(entryOfRow(r));
    QModelIndex focus = currentIndex();
    int focusEntry = focus.isValid() ? entryOfRow(focus.row()) : -1;

    std::vector<int> perm(entries_.size());
    for (size_t i = 0; i < perm.size(); ++i) perm[i] = int(i);
    sortIndices(perm, entries_, order);
    std::vector<int> oldToNew(entries_.size());
    std::vector<LayerEntry> sorted;
    sorted.reserve(entries_.size());
    for (size_t i = 0; i < perm.size(); ++i) {
        oldToNew[size_t(perm[i])] = int(i);
        sorted.push_back(std::move(entries_[size_t(perm[i])]));
    }
    entries_ = std::move(sorted);
    std::vector<int> rows = model_->rows_;
    for (int& r : rows) r = oldToNew[size_t(r)];
    // Sorting the remapped entry indices makes the shown rows follow the new entry order.
    std::sort(rows.begin(), rows.end());
    if (currentIndex_ >= 0)
        currentIndex_ = oldToNew[size_t(currentIndex_)];
    // resetRows clears the selection, which the recorded entries then restore.
    model_->resetRows(std::move(rows));

    std::vector<int> selRows;
    for (int e : selectedEntries) selRows.push_back(rowOfEntry(oldToNew[size_t(e)]));
    selectRows(selRows);
    if (focusEntry >= 0)
        focusRow(rowOfEntry(oldToNew[size_t(focusEntry)]));
}

void LayerListCtrl::resetSortIfBy(int lo, int hi) {
    // A changed key invalidates only an order that sorts by that key, and the list then counts as
    // unsorted.
    if (sortOrder_ >= lo && sortOrder_ <= hi) {
        sortOrder_ = SORT_NONE;
        host_->invalidateSortMark();
    }
}

void LayerListCtrl::filterCheck(int entry) {
    if (entry < 0 || size_t(entry) >= entries_.size())
        return;
    // With no filter active, every entry passes, so the check is skipped.
    if (showFlags_ == SHOW_RESET && pattern_ == "*")
        return;
    // Judges a copy with the listed mark cleared. The row stays shown either way; only the host's
    // show choice is cleared when the entry no longer passes.
    LayerEntry e = entries_[size_t(entry)];
    e.flags &= ~ENTRY_LISTED;
    if (!passesFilter(e, showFlags_, pattern_))
        host_->clearShowSelection();
}

// Exactly one entry carries ENTRY_CURRENT afterwards. Both the old and the new row are repainted,
// and the new current entry is set to state 0, the first state position.
void LayerListCtrl::makeCurrent(int entry) {
    if (entry < 0 || size_t(entry) >= entries_.size())
        return;
    if (currentIndex_ >= 0 && size_t(currentIndex_) < entries_.size()) {
        entries_[size_t(currentIndex_)].flags &= ~ENTRY_CURRENT;
        int old = rowOfEntry(currentIndex_);
        if (old >= 0)
            model_->rowChanged(old);
    }
    for (LayerEntry& e : entries_) e.flags &= ~ENTRY_CURRENT;
    LayerEntry& e = entries_[size_t(entry)];
    e.flags |= ENTRY_CURRENT;
    e.state = 0;
    currentIndex_ = entry;
    int row = rowOfEntry(entry);
    if (row >= 0)
        model_->rowChanged(row);
    host_->setCurrentLayerText(toQ(e.name));
    host_->markModified();
}

void LayerListCtrl::setStateAt(int x) {
    // Maps x in the state column to a state by thirds. With w_ 90, x 45 gives 1; keyPressEvent
    // passes 0, a third and two thirds to get 0, 1 and 2.
    int state = x < w_ / 3 ? 0 : x < 2 * (w_ / 3) ? 1 : 2;
    // The state goes to every selected row, not only the clicked one.
    for (int row : selectedRows()) {
        int ent = entryOfRow(row);
        entries_[size_t(ent)].state = state;
        model_->rowChanged(row);
        filterCheck(ent);
    }
    resetSortIfBy(SORT_ON_FIRST, SORT_LOCKED_FIRST);
    host_->markModified();
}

// Needs the host's chooseColor call-back. The dialog starts from the clicked row's colour, and
// colourPicking_ is set only while it is open.
void LayerListCtrl::pickColour(int row) {
    const LAYERDLG_DLL& rec = host_->record();
    if (!rec.chooseColor || row < 0 || row >= rowCountShown())
        return;
    LayerEntry& e = entries_[size_t(entryOfRow(row))];
    unsigned char r = e.red, g = e.green, b = e.blue;
    colourPicking_ = true;
    int chosen = rec.chooseColor(window(), &r, &g, &b);
    colourPicking_ = false;
    std::vector<int> rows = selectedRows();
    // Returns on cancel, or when the colour is unchanged and at most one row is selected. With
    // several rows, an unchanged pick still copies that colour to the others.
    if (!chosen || ((r == e.red && g == e.green && b == e.blue) && rows.size() <= 1))
        return;
    for (int sr : rows) {
        int ent = entryOfRow(sr);
        LayerEntry& t = entries_[size_t(ent)];
        t.red = r;
        t.green = g;
        t.blue = b;
        model_->rowChanged(sr);
        filterCheck(ent);
    }
    resetSortIfBy(SORT_BRIGHTEST_FIRST, SORT_DARKEST_FIRST);
    host_->markModified();
}

// ---- mouse ----

int LayerListCtrl::rowAt(const QPoint& pos) const {
    // -1 below the last row or outside the cells.
    QModelIndex i = indexAt(pos);
    return i.isValid() ? i.row() : -1;
}

// Ignores other buttons and clicks below the rows. An edit that cannot be committed stops the
// click. The cell zones are x <= 16 for Cur, stateLeft..colourLeft for the state, and anything
// further right for the colour.
void LayerListCtrl::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    scrollTimer_->stop();
    scrollSpeed_ = 0;
    dragAnchor_ = lastDrag_ = -1;
    QPoint pos = event->position().toPoint();
    int row = rowAt(pos);
    if (row < 0)
        return;
    if (!commitEdit())
        return;
    int x = pos.x();
    int stateLeft = stateColumnLeft(), colourLeft = colourColumnLeft();
    bool overState = x >= stateLeft && x < colourLeft;
    bool overColour = x >= colourLeft;
    Qt::KeyboardModifiers mods = event->modifiers();
    // Ctrl toggles the row alone, and a row that becomes selected over the state column also takes
    // the state.
    if (mods & Qt::ControlModifier) {
        anchorRow_ = row;
        bool nowSelected = !rowSelected(row);
        setRowSelected(row, nowSelected);
        if (nowSelected && overState)
            setStateAt(x - stateLeft);
        focusRow(row);
        host_->updateButtons();
        return;
    }
    // Shift replaces the selection with the block from the anchor row to this one.
    if (mods & Qt::ShiftModifier) {
        if (anchorRow_ < 0)
            anchorRow_ = row;
        clearSelection();
        std::vector<int> block;
        for (int r = std::min(anchorRow_, row); r <= std::max(anchorRow_, row); ++r)
            block.push_back(r);
        selectRows(block);
    } else {
        anchorRow_ = row;
    }
    // A click on the mark makes the row current. An already selected row keeps its selection and
    // starts no drag.
    if (x <= 16) {
        bool was = rowSelected(row);
        makeCurrent(entryOfRow(row));
        if (was)
            return;
        clearSelection();
    } else if (overState || overColour) {
        bool was = rowSelected(row);
        if (!was)
            clearSelection();
        setRowSelected(row, true);
        focusRow(row);
        if (overState)
            setStateAt(x - stateLeft);
        if (was && overColour)
            pickColour(row);
        host_->updateButtons();
        return;
    } else if (!(mods & Qt::ShiftModifier)) {
        clearSelection();
    }
    // Plain clicks in the name column start a drag anchored at this row.
    setRowSelected(row, true);
    focusRow(row);
    dragging_ = true;
    dragAnchor_ = lastDrag_ = row;
}

void LayerListCtrl::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_)
        return;
    QPoint pos = event->position().toPoint();
    int row = rowAt(pos);
    // Over a row, the selection becomes the span from the anchor to this row, and rows of the
    // previous span outside it are deselected.
    if (row >= 0 && pos.y() >= 0) {
        scrollTimer_->stop();
        scrollSpeed_ = 0;
        int lo = std::min(dragAnchor_, row), hi = std::max(dragAnchor_, row);
        int oldLo = std::min(dragAnchor_, lastDrag_), oldHi = std::max(dragAnchor_, lastDrag_);
        for (int r = oldLo; r <= oldHi; ++r)
            if (r < lo || r > hi)
                setRowSelected(r, false);
        std::vector<int> block;
        for (int r = lo; r <= hi; ++r) block.push_back(r);
        selectRows(block);
        focusRow(row);
        lastDrag_ = row;
        return;
    }
    bool below = pos.y() >= viewport()->height();
    int dist = below ? pos.y() - viewport()->height() : -pos.y();
    int rh = verticalHeader()->defaultSectionSize();
    // Speed grows with the distance outside the rows, in row heights: with 20-pixel rows, 30
    // pixels below gives speed 2.
    int speed = dist < rh ? 1 : dist < 2 * rh ? 2 : 3;
    if (pos.x() < 0 || pos.x() >= viewport()->width()) {
        scrollTimer_->stop();
        scrollSpeed_ = 0;
        return;
    }
    setAutoScroll(speed, below);
}

void LayerListCtrl::setAutoScroll(int speed, bool down) {
    // The direction is always updated, but the timer restarts only when the speed changes.
    scrollDown_ = down;
    if (speed == scrollSpeed_)
        return;
    scrollSpeed_ = speed;
    autoScrollStep();
    // Speeds 1, 2 and 3 tick every 500, 250 and 1 ms; the first step runs at once rather than
    // after one period.
    static const int PERIOD[4] = {0, 500, 250, 1};
    scrollTimer_->start(PERIOD[speed]);
}

// Extends the drag one row in the scroll direction and stops at either end. A row passed on the
// way back toward the anchor is deselected: with anchor 5, last 8 and scrolling up, next is 7 and
// row 8 falls outside 5..7.
void LayerListCtrl::autoScrollStep() {
    if (!dragging_ || lastDrag_ < 0) {
        scrollTimer_->stop();
        return;
    }
    int next = lastDrag_ + (scrollDown_ ? 1 : -1);
    if (next < 0 || next >= rowCountShown()) {
        scrollTimer_->stop();
        scrollSpeed_ = 0;
        return;
    }
    int lo = std::min(dragAnchor_, next), hi = std::max(dragAnchor_, next);
    if (lastDrag_ < lo || lastDrag_ > hi)
        setRowSelected(lastDrag_, false);
    setRowSelected(next, true);
    (void)hi;
    lastDrag_ = next;
    focusRow(next);
    scrollTo(model_->index(next, 1));
}

// Ends a drag. A plain release acts on the row under the pointer by zone, as a click would. When
// at most one row ends up selected, it then opens the name edit on that row.
void LayerListCtrl::mouseReleaseEvent(QMouseEvent* event) {
    scrollTimer_->stop();
    scrollSpeed_ = 0;
    if (!dragging_)
        return;
    dragging_ = false;
    Qt::KeyboardModifiers mods = event->modifiers();
    if (mods & Qt::ControlModifier)
        return;
    if (mods & Qt::ShiftModifier) {
        host_->updateButtons();
        return;
    }
    QPoint pos = event->position().toPoint();
    int row = rowAt(pos);
    if (row >= 0) {
        if (!rowSelected(row))
            clearSelection();
        setRowSelected(row, true);
        focusRow(row);
        int x = pos.x();
        if (x <= 16)
            makeCurrent(entryOfRow(row));
        else if (x >= stateColumnLeft() && x < colourColumnLeft())
            setStateAt(x - stateColumnLeft());
        else if (x >= colourColumnLeft())
            pickColour(row);
    }
    setFocus();
    host_->updateButtons();
    if (row >= 0 && selectedRows().size() <= 1)
        startEdit(row);
}

void LayerListCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
    // A double click is handled as another press.
    mousePressEvent(event);
}

void LayerListCtrl::focusOutEvent(QFocusEvent* event) {
    // Losing focus stops any running auto-scroll.
    scrollTimer_->stop();
    scrollSpeed_ = 0;
    QTableView::focusOutEvent(event);
}

void LayerListCtrl::wheelEvent(QWheelEvent* event) {
    std::vector<int> sel = selectedRows();
    // With a single selected row, an open edit is committed and the row repainted before the view
    // scrolls.
    if (sel.size() == 1) {
        commitEdit();
        model_->rowChanged(sel.front());
    }
    QTableView::wheelEvent(event);
}

// ---- keyboard ----

void LayerListCtrl::keyPressEvent(QKeyEvent* event) {
    int key = event->key();
    Qt::KeyboardModifiers mods = event->modifiers();
    // Ctrl+O, Ctrl+F and Ctrl+L set state 0, 1 or 2 on every selected row by passing the matching
    // third of the state column.
    if ((mods & Qt::ControlModifier) &&
        (key == Qt::Key_O || key == Qt::Key_F || key == Qt::Key_L)) {
        int third = w_ / 3;
        setStateAt(key == Qt::Key_O ? 0 : key == Qt::Key_F ? third : 2 * third);
        return;
    }
    std::vector<int> sel = selectedRows();
    // The single-row keys need exactly one selected row and no Ctrl or Alt. The focused row is
    // used when it is that row; otherwise the selected row is used.
    const bool oneRow = sel.size() == 1 && !(mods & (Qt::ControlModifier | Qt::AltModifier));
    const int row = !oneRow ? -1
                    : currentIndex().isValid() && rowSelected(currentIndex().row())
                        ? currentIndex().row()
                        : sel.front();
    // A digit or letter starts the row's name edit, also when Shift made it: a capital needs
    // Shift, and the view's type-ahead search would take it to another row.
    const QString text = event->text();
    if (oneRow && !event->isAutoRepeat() && text.size() == 1 && startsName(text.at(0))) {
        startEdit(row, text.at(0));
        return;
    }
    // Shift or a held key goes to the view's own handling, so held arrows move without opening
    // edits.
    if ((mods & Qt::ShiftModifier) || event->isAutoRepeat()) {
        QTableView::keyPressEvent(event);
        host_->updateButtons();
        return;
    }
    switch (key) {
        case Qt::Key_Up:
        case Qt::Key_Down: {
            // After the move, a single selected row opens its name edit.
            QTableView::keyPressEvent(event);
            if (selectedRows().size() == 1 && currentIndex().isValid())
                startEdit(currentIndex().row());
            host_->updateButtons();
            return;
        }
        case Qt::Key_Insert:
            host_->newButton();
            return;
        case Qt::Key_Delete:
            host_->deleteButton();
            return;
        case Qt::Key_F1:
            host_->help();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            // Return, Enter and Space open the edit only for one row; otherwise the view handles
            // them.
            if (oneRow) {
                startEdit(row);
                return;
            }
            break;
        default:
            break;
    }
    QTableView::keyPressEvent(event);
}

}  // namespace pavo::dialogs
