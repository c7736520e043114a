// The file dialogs of the library: Qt's own file dialog widget with the checks of the host's
// common dialog done by the library (extension appending, overwrite prompt, missing and
// read-only files), a preview pane and, for models, the "Save s&mall" box.
#pragma once

#include <QFileDialog>
#include <QTimer>

#include <string>

#include "file_filters.h"

class QCheckBox;
class QGridLayout;
class QLineEdit;

namespace pavo::dialogs {

class CBitmapPreviewWnd;

// Dialog flags, as the host's common dialog numbers them.
enum : unsigned {
    kOfnOverwritePrompt = 0x2,
    kOfnHideReadOnly = 0x4,
    kOfnPathMustExist = 0x800,
    kOfnFileMustExist = 0x1000,
};

class CBitmapFileDialog : public QFileDialog {
  public:
    CBitmapFileDialog(bool open, const std::string& filter, unsigned flags, QWidget* parent);
    ~CBitmapFileDialog() override;

    // Set for save dialogs by the constructor; the exported functions replace it.
    void setNoPreview(bool noPreview) { noPreview_ = noPreview; }
    // 1-based; out-of-range values select the first filter.
    void setFilterIndex(int filter);
    int filterIndex() const;
    void setInitialName(const QString& name);
    // Longest path, in bytes, that the caller's buffer takes; a longer one is refused in the
    // dialog. 0: no limit.
    void setPathLimit(size_t bytes) { pathLimit_ = bytes; }
    // The accepted path: with the extension the dialog appended, and for save dialogs with the
    // final filter's first extension when it still has none.
    const QString& resultPath() const { return result_; }

    const FileFilterTable& table() const { return table_; }
    CBitmapPreviewWnd* previewPane() const { return pane_; }
    QLineEdit* nameEdit() const { return nameEdit_; }
    bool isOpen() const { return open_; }

    // Runs the opening steps (once), then the dialog.
    int exec() override;

  protected:
    void accept() override;
    // The subclass's part of the opening steps.
    virtual void openingStep() {}
    // Shows the first candidate that loads.
    virtual void updatePreview(const QStringList& candidates);
    // Replaces the name's extension by the first extension of the current filter.
    void typeChange();
    QString absolutePath(const QString& name) const;

    QGridLayout* grid_ = nullptr;
    CBitmapPreviewWnd* pane_ = nullptr;

  private:
    void openingSteps();
    void fileNameChanged(const QString& text);
    void previewNow();
    void putName(const QString& name, bool appended);
    // Resolves the typed name; `asked` tells whether it asked about replacing the file.
    bool fileNameOk(QString* path, bool* asked);
    // The question before an existing file is replaced (its "%1" the path); Yes goes on.
    bool replaceConfirmed(const QString& question, const QString& path);
    bool finalChecks(const QString& path);

    FileFilterTable table_;
    QStringList qtFilters_;
    bool open_;
    unsigned flags_;
    bool fileMustExist_ = false;
    bool noPreview_;
    bool appended_ = false;
    bool opened_ = false;
    size_t pathLimit_ = 0;
    QString result_;
    QString pendingName_;
    QLineEdit* nameEdit_ = nullptr;
    QTimer previewTimer_;
};

class COpenMvmFileDialog : public CBitmapFileDialog {
  public:
    COpenMvmFileDialog(bool open, const std::string& filter, unsigned flags, QWidget* parent);

    // -1 or less: no check box; otherwise whether the box starts checked (1 initially).
    void setSaveSmall(int state) { saveSmall_ = state; }
    int saveSmall() const { return saveSmall_; }
    // Kept as given; no control changes it.
    void setSecondState(int state) { second_ = state; }
    int secondState() const { return second_; }
    QCheckBox* saveSmallBox() const { return saveSmallBox_; }

    void done(int result) override;

  protected:
    void openingStep() override;
    void updatePreview(const QStringList& candidates) override;

  private:
    // 0 when the file's preview was shown, -1 otherwise.
    int previewModelFile(const QString& path);

    int saveSmall_ = 1;
    int second_ = 1;
    QCheckBox* saveSmallBox_ = nullptr;
};

// Forgets the filters that the file dialogs remember per direction (tests).
void resetRememberedFilters();

}  // namespace pavo::dialogs
