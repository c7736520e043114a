#pragma once

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTableView>

#include <string>
#include <vector>

#include "layer_rules.h"
#include "moravdialogs.h"

class QTimer;

namespace pavo::dialogs {

// What the layer list needs of the dialog around it.
class LayerListHost {
  public:
    virtual ~LayerListHost() = default;
    // Modified = 1; with enableApply the Apply button comes on too.
    virtual void markModified(bool enableApply = true) = 0;
    virtual void updateButtons() = 0;
    virtual void setCurrentLayerText(const QString& name) = 0;
    virtual void clearShowSelection() = 0;
    virtual void invalidateSortMark() = 0;
    virtual void help() = 0;
    virtual bool initialising() const = 0;
    // Insert and Delete keys act as the dialog's New and Delete buttons.
    virtual void newButton() = 0;
    virtual void deleteButton() = 0;
    // The record whose call-backs (chooseColor, growList, remapLayers) the list uses.
    virtual const LAYERDLG_DLL& record() const = 0;
};

class LayerListCtrl;

// Rows of the list: each row shows one entry (item data = array index).
class LayerListModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    explicit LayerListModel(LayerListCtrl* list);
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void resetRows(std::vector<int> rows);
    void insertRowAt(int row, int entry);
    void removeRowAt(int row);
    void rowChanged(int row);
    void allChanged();

  private:
    friend class LayerListCtrl;
    LayerListCtrl* list_;
    std::vector<int> rows_;
};

// Header of the list: fixed columns, owner-drawn items 0-2, clicks sort.
class LayerHeaderCtrl : public QHeaderView {
    Q_OBJECT
  public:
    explicit LayerHeaderCtrl(LayerListCtrl* list);

  protected:
    void paintSection(QPainter* painter, const QRect& rect, int section) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    LayerListCtrl* list_;
};

// The floating name editor over a row's name cell.
class LayerNameEdit : public QLineEdit {
    Q_OBJECT
  public:
    LayerNameEdit(LayerListCtrl* list, int row, int entry, const QString& oldName, QChar firstChar);

    // Validates the text; with `tell` shows the message and keeps the edit. True when valid.
    bool validate(bool tell);
    // Ends the edit: the list gets the text, or none when cancelled or invalid.
    void finish(bool cancelled);

    int row() const { return row_; }
    int entry() const { return entry_; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool event(QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

  private:
    // Validates with the message; when valid, ends the edit and hands the key (if any) to the
    // list.
    void endByKey(int key, Qt::KeyboardModifiers modifiers);

    LayerListCtrl* list_;
    int row_;
    int entry_;
    QString oldName_;
    bool skipFocusLoss_ = false;
    bool cancelled_ = false;  // Escape: the edit ends without its text, however it ends
    bool finished_ = false;
    int endKey_ = 0;  // the key that ended the edit, passed on to the list
    Qt::KeyboardModifiers endModifiers_;
};

// The Edit Layers list: a working copy of the host's layers shown through a model.
class LayerListCtrl : public QTableView {
    Q_OBJECT
  public:
    LayerListCtrl(LayerListHost* host, QWidget* parent);
    ~LayerListCtrl() override;

    // Loading, filling and filtering.
    void setup(const LAYERLIST_DLL* list, int sortOrder);
    void fill(bool showAll);
    void resetFilter();
    void setShowFlags(unsigned flags) { showFlags_ = flags; }
    unsigned showFlags() const { return showFlags_; }
    void setPattern(const std::string& p) { pattern_ = p; }
    const std::string& pattern() const { return pattern_; }
    bool fellBack() const { return fellBack_; }
    bool allListed() const;

    // Selection.
    void selectAllRows();
    void invert();
    bool selectedBlock(int& first, int& last) const;
    void selectMarked();
    void selectCurrent();
    std::vector<int> selectedRows() const;
    void selectRows(const std::vector<int>& rows);

    // Editing operations.
    bool newLayer();
    bool deleteSelected();
    void moveRow(int fromRow, int toRow);
    bool commitEdit();
    bool checkCurrentLayer();
    bool writeBack(LAYERLIST_DLL* list);
    void relayoutColumns();
    void setColumnWidths();
    void fitHeightToRows();
    void startEdit(int row, QChar firstChar = QChar());
    LayerNameEdit* activeEdit() const { return edit_; }

    // Sorting (the header's clicks) and state/colour changes by position.
    void headerClicked(int column, int xInColumn);
    void sortBy(int order);
    int sortOrder() const { return sortOrder_; }
    void setSortOrder(int order) { sortOrder_ = order; }
    void setStateAt(int xInStateColumn);
    void pickColour(int row);
    void makeCurrent(int entry);

    // Settings from the dialog.
    void setHostPalette(MD_HPALETTE palette) { palette_ = palette; }
    // Clears the selected and listed marks that only loading needed.
    void clearLoadMarks();
    void setNewLayerColour(uint32_t colour) { newColour_ = colour; }

    // Read access for the delegate, header, dialog and tests.
    const std::vector<LayerEntry>& entries() const { return entries_; }
    int rowCountShown() const { return int(model_->rows_.size()); }
    int entryOfRow(int row) const { return model_->rows_[size_t(row)]; }
    int rowOfEntry(int entry) const;
    int currentEntry() const { return currentIndex_; }
    int stateColumnWidth() const { return w_; }
    int stateColumnLeft() const;
    int colourColumnLeft() const;
    int nameLimit() const { return nameLimit_; }
    bool colourPicking() const { return colourPicking_; }
    LayerListHost* host() const { return host_; }
    LayerListModel* layerModel() const { return model_; }

    // Whether the key moves the current row (with or without modifiers).
    static bool movesRow(int key);

    // Moves the focus to the dialog's next or previous control, as Tab and Shift+Tab do.
    bool leaveByTab(bool next) { return focusNextPrevChild(next); }

    // Called by the name edit when it ends: text null = no change.
    void endNameEdit(LayerNameEdit* edit, const QString* text, int endKey);
    bool nameInUse(const QString& name, int exceptEntry) const;

    void drawCheckMark(QPainter* painter, const QColor& colour, const QRect& rect) const;

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void updateGeometries() override;

  private:
    friend class LayerListModel;
    void filterCheck(int entry);
    void resetSortIfBy(int lo, int hi);
    int rowAt(const QPoint& pos) const;
    void clearSelection();
    void setRowSelected(int row, bool on);
    bool rowSelected(int row) const;
    void focusRow(int row);
    void autoScrollStep();
    void setAutoScroll(int speed, bool down);
    int rowsPerPage() const;

    LayerListHost* host_;
    LayerListModel* model_;
    std::vector<LayerEntry> entries_;
    unsigned showFlags_ = SHOW_RESET;
    std::string pattern_ = "*";
    int sortOrder_ = SORT_NONE;
    int currentIndex_ = -1;
    int anchorRow_ = -1;
    int dragAnchor_ = -1;
    int lastDrag_ = -1;
    bool dragging_ = false;
    int scrollSpeed_ = 0;
    bool scrollDown_ = true;
    int w_ = 80;
    int nameLimit_ = 60;
    QString nameBeforeEdit_;
    QPointer<LayerNameEdit> edit_;
    bool colourPicking_ = false;
    uint32_t newColour_ = 0x02000000;
    MD_HPALETTE palette_ = nullptr;
    bool fellBack_ = false;
    QTimer* scrollTimer_;
};

}  // namespace pavo::dialogs
