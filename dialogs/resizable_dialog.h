#pragma once

#include <QDialog>
#include <QSizeGrip>

namespace pavo::dialogs {

// The grip in a dialog's bottom-right corner; dragging it resizes the dialog by that corner.
class SizeGrip : public QSizeGrip {
    Q_OBJECT
  public:
    // Creates the grip at the parent's bottom-right corner with the given size in pixels.
    SizeGrip(QWidget* parent, int width, int height);
    // Moves the grip back to the parent's bottom-right corner, keeping its size.
    void place();

    int gripWidth() const { return width_; }
    int gripHeight() const { return height_; }

  private:
    int width_ = 13;
    int height_ = 13;
};

// Modal dialog base: the library's icon, a grip when the dialog is resizable, tool tips from the
// library's string table, and the record rectangle hook.
class ResizableDialog : public QDialog {
    Q_OBJECT
  public:
    ResizableDialog(QWidget* parent, bool resizable);

    // Initialises the dialog and runs it modally; the dialog's own result.
    int runModal();

    bool initialised() const { return initialised_; }
    SizeGrip* grip() const { return grip_; }

  protected:
    // The initialisation a derived dialog extends: call the base first and return its result.
    virtual bool initDialog();
    // Called after the base moved its grip on every size change.
    void resizeEvent(QResizeEvent* event) override;

    bool tipsEnabled_ = true;

  private:
    SizeGrip* grip_ = nullptr;
    bool resizable_;
    bool initialised_ = false;
};

}  // namespace pavo::dialogs
