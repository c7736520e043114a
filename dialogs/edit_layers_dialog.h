#pragma once

#include "layer_list.h"
#include "moravdialogs.h"
#include "resizable_dialog.h"

class QComboBox;
class QLabel;
class QPushButton;
class QShortcut;

namespace pavo::dialogs {

// "Edit Layers": the layer list framed by the Show selector, the editing buttons and
// OK / Cancel / Apply / Help, with its results and window rectangle kept in the record.
class EditLayersDialog : public ResizableDialog, public LayerListHost {
    Q_OBJECT
  public:
    explicit EditLayersDialog(LAYERDLG_DLL* record);

    // Runs the dialog: 1 OK, 2 Cancel, 0 By Object.
    int run();

    LayerListCtrl* list() const { return list_; }
    QComboBox* showList() const { return show_; }
    bool modified() const { return modified_; }

    // LayerListHost
    void markModified(bool enableApply = true) override;
    void updateButtons() override;
    void setCurrentLayerText(const QString& name) override;
    void clearShowSelection() override;
    void invalidateSortMark() override;
    void help() override;
    bool initialising() const override { return initialising_; }
    void newButton() override;
    void deleteButton() override;
    const LAYERDLG_DLL& record() const override { return *record_; }

    void reject() override;

  protected:
    bool initDialog() override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

  private:
    // markModified(0): nothing modified, Apply off.
    void clearModified();
    void showChange(int selection);
    void storeResults();
    void placeWindow();
    void relayout();
    void saveWindowRect();
    QRect sortMarkStrip() const;
    QPushButton* button(int id) const;

    LAYERDLG_DLL* record_;
    LayerListCtrl* list_;
    QComboBox* show_;
    QLabel* legend_;
    QLabel* currentText_;
    QShortcut* helpKey_;
    SizeGrip* ownGrip_ = nullptr;
    int prevShow_ = 0;
    bool modified_ = false;
    bool applyFlag_ = false;
    bool initialising_ = true;
    bool tracking_ = false;
    // Layout metrics from the template (pixels).
    int m_ = 0, h_ = 0, g_ = 0, a_ = 0, b_ = 0;
    int minClientW_ = -1, minClientH_ = -1;
};

}  // namespace pavo::dialogs
