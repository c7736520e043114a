// The IGES export dialogs: the simple and detailed options dialogs, the export-types dialog and
// the three-page sheet that edits one type. mdIgesDlg (iges_dialogs.cpp) runs them in turn.
#pragma once

#include <QDialog>
#include <QWidget>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "iges_options.h"
#include "resizable_dialog.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;

namespace pavo::dialogs {

// What one mdIgesDlg call shares between its dialogs. Types deleted in the Types dialog are
// remembered by section name, not by index: the host may change its name list between two runs
// of that dialog, and an index would then point at a type the user never deleted.
struct IgesSession {
    CIgesDlgControl* control;
    CIgesHeader* header;
    std::vector<std::string> deleted;  // deleted and not stored again since

    bool isDeleted(std::string_view section) const;
    void markDeleted(const std::string& section);
    void undelete(std::string_view section);
    const char* iniFile() const;  // null when the host gave none
};

// The export types a dialog lists: the host's section names that begin with "iges_", in the
// host's order. A list entry carries its index here; "Default" (no type) carries -1.
struct IgesTypeArray {
    std::vector<std::string> sections;

    void load(const CIgesDlgControl& control);
    // The section of an entry's item data ("" for "Default").
    std::string sectionAt(int index) const;
};

// The IGES dialogs' base: Cancel, Escape and the close box end the run with 2.
class IgesDialog : public ResizableDialog {
  public:
    explicit IgesDialog(QWidget* parent) : ResizableDialog(parent, false) {}
    void reject() override { done(2); }
};

// 170 "IGES Export Options": only the type.
class CIgesExportOptionsDlg : public IgesDialog {
  public:
    CIgesExportOptionsDlg(IgesSession& session, QWidget* parent);
    std::string currentType;  // section name; "" for "Default"

  protected:
    bool initDialog() override;

  private:
    IgesSession& session_;
    IgesTypeArray types_;
    QComboBox* type_;
};

// 171 "IGES Export Detailed Options": the type and the IGES global section's values.
class CIgesDetailedOptionsDlg : public IgesDialog {
  public:
    CIgesDetailedOptionsDlg(IgesSession& session, QWidget* parent);
    std::string currentType;

  protected:
    bool initDialog() override;

  private:
    bool collect();
    void leave(int code);

    IgesSession& session_;
    IgesTypeArray types_;
    QComboBox* type_;
    QLineEdit* author_;
    QLineEdit* organization_;
    QLineEdit* sender_;
    QLineEdit* receiver_;
    QLineEdit* tolerance_;
    QComboBox* units_;
    QCheckBox* notes_;
    QCheckBox* color_;
    double toleranceValue_ = 0;
};

// 169 "IGES Export Types": new, copy, edit and delete export types. Sections of deleted types
// leave the INI file when the dialog is closed with Close.
class CIgesTypesDlg : public IgesDialog {
  public:
    CIgesTypesDlg(IgesSession& session, QWidget* parent);
    std::string currentType;

    // True when a listed type other than the excluded index, and not deleted, has this section.
    bool typeTaken(std::string_view section, int excluded) const;

  protected:
    bool initDialog() override;

  private:
    int selectedIndex() const;  // item data of the selected entry; -2 when nothing is selected
    void updateButtons();
    void addEntry(int index, bool select);
    void editType(bool existing);
    void deleteType();
    void closeTypes();
    std::string freshName() const;

    IgesSession& session_;
    IgesTypeArray types_;
    QListWidget* list_;
    QPushButton* copy_;
    QPushButton* edit_;
    QPushButton* delete_;
};

class CIgesSheet;

// A page of the type sheet: opening values from the options, a check of what was typed, and
// the apply step that stores it into the options.
class CIgesSheetPage : public QWidget {
  public:
    CIgesSheetPage(CIgesSheet* sheet, int id);
    virtual void load(const CIgesOptions& options) = 0;
    virtual bool exchange() { return true; }
    virtual bool apply(CIgesOptions& options) = 0;

  protected:
    CIgesSheet* sheet_;
};

class CIgesGeneralPage : public CIgesSheetPage {
  public:
    explicit CIgesGeneralPage(CIgesSheet* sheet);
    void load(const CIgesOptions& options) override;
    bool exchange() override;
    bool apply(CIgesOptions& options) override;

  private:
    bool refuseName(const QString& text);

    QLineEdit* name_;
    QComboBox* version_;
    QComboBox* eol_;
    QLineEdit* scale_;
    double scaleValue_ = 1.0;
};

class CIgesCurvePage : public CIgesSheetPage {
  public:
    explicit CIgesCurvePage(CIgesSheet* sheet);
    void load(const CIgesOptions& options) override;
    bool apply(CIgesOptions& options) override;

  private:
    QComboBox* points_;
    QComboBox* degree_;
    QCheckBox* composite_;
    QCheckBox* simplify_;
    QCheckBox* fit_;
    QCheckBox* clamp_;
};

class CIgesSurfacePage : public CIgesSheetPage {
  public:
    explicit CIgesSurfacePage(CIgesSheet* sheet);
    void load(const CIgesOptions& options) override;
    bool apply(CIgesOptions& options) override;

  private:
    QComboBox* solids_;
    QComboBox* poly_;
    QComboBox* surfaces_;
    QComboBox* degree_;
    QCheckBox* simplify_;
    QCheckBox* fit_;
    QCheckBox* clamp_;
};

// "IGES Export": the sheet that edits one export type, read from and checked against the Types
// dialog's list. OK applies every page; the caller stores the options.
class CIgesSheet : public IgesDialog {
  public:
    using NameCheck = std::function<bool(std::string_view section, int excluded)>;
    CIgesSheet(QWidget* parent, CIgesDlgControl* control, const std::string& sourceSection,
               const char* iniFile, int excluded, NameCheck taken);

    CIgesOptions& options() { return options_; }
    const std::string& section() const { return section_; }
    void setSection(const std::string& section) { section_ = section; }
    const std::string& iniFile() const { return iniFile_; }
    int excluded() const { return excluded_; }
    bool nameTaken(std::string_view section) const { return taken_(section, excluded_); }
    void showPage(QWidget* page);
    void help();

  protected:
    bool initDialog() override;

  private:
    void finish();

    CIgesDlgControl* control_;
    CIgesOptions options_;
    std::string section_;
    std::string iniFile_;
    int excluded_;
    NameCheck taken_;
    QTabWidget* tabs_;
    std::vector<CIgesSheetPage*> pages_;
};

}  // namespace pavo::dialogs
