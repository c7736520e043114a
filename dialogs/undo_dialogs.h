#pragma once

#include <QDialog>
#include <QListWidget>

#include "moravdialogs.h"

class QTreeWidget;
class QPushButton;

namespace pavo::dialogs {

class SizeGrip;

// The undo list: the selection is always the block from the latest step to the caret row, so
// steps can only be undone from the latest one back.
class UndoListBox : public QListWidget {
    Q_OBJECT
  public:
    explicit UndoListBox(QWidget* parent);

  protected:
    void mousePressEvent(QMouseEvent* event) override;

  private:
    void selectToCaret();
    bool adjusting_ = false;
};

// "Select What To Undo": how many of the latest steps to undo.
class UndoCountDialog : public QDialog {
    Q_OBJECT
  public:
    UndoCountDialog(CMvDlgUndo* host, const char* title, QWidget* parent);
    UndoListBox* list() const { return list_; }

  private:
    UndoListBox* list_;
};

// "Undo History": every step with the header lines the host supplies for it.
class UndoTreeDialog : public QDialog {
    Q_OBJECT
  public:
    UndoTreeDialog(CMvDlgUndo* host, const char* title, QWidget* parent);
    QTreeWidget* tree() const { return tree_; }
    SizeGrip* grip() const { return grip_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    QTreeWidget* tree_;
    QPushButton* ok_;
    QPushButton* cancel_;
    SizeGrip* grip_ = nullptr;
    QPoint okOffset_, cancelOffset_;  // from the client area's bottom-right corner
    int treeRight_ = 0, treeBottom_ = 0;
};

}  // namespace pavo::dialogs
