#pragma once

#include <QDialog>
#include <QWidget>

#include <array>

#include "moravdialogs.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;
class QTabWidget;
class CColorButton;
class CLayerComboBox;
class CMatchCheckBox;
class CReportRichEdit;
class CVariesSlider;

namespace pavo::dialogs {

// Slider scales of the Properties page, computed in extended precision with the constant 0.01.
// Percent shown for slider position p on a scale of maximum m (clamped to lo..100).
int percentOfPosition(int p, int m, int lo);
// Slider position for a value v typed as percent (so that percent and position round-trip on
// the 255 scale).
int positionForValue(int v, int m, int lo);

// The eight "match this property" values, in the order the host's match call-back takes them.
enum MatchSlot {
    MATCH_BUMP,
    MATCH_COLOUR,
    MATCH_LAYER,
    MATCH_ISOPARM,
    MATCH_HIGHLIGHT,
    MATCH_TEXTURE,
    MATCH_TRANSPARENCY,
    MATCH_SPOTLIGHT,
    MATCH_COUNT
};
using MatchValues = std::array<int, MATCH_COUNT>;

// The choices of "Properties to Match", kept for the life of the library (all 1 at first).
MatchValues& rememberedMatchChoices();

// "Properties to Match": eight boxes; a right click on one keeps only that one checked.
class CPropertiesToMatchDlg : public QDialog {
    Q_OBJECT
  public:
    // A spotlight value of -1 (hardness not applicable) hides its box and leaves it alone.
    CPropertiesToMatchDlg(const MatchValues& values, QWidget* parent);
    // The boxes' states after OK (the spotlight stays -1 when it started so).
    MatchValues values() const;
    CMatchCheckBox* box(int slot) const { return boxes_[size_t(slot)]; }

  protected:
    void mousePressEvent(QMouseEvent* event) override;

  private:
    std::array<CMatchCheckBox*, MATCH_COUNT> boxes_{};
    bool spotlightApplicable_;
};

// The "Properties" page: the render attributes shared by the selection.
class CObjPropPage : public QWidget {
    Q_OBJECT
  public:
    CObjPropPage(MD_OBJPROP_DLG* record, QWidget* parent);

    // The opening steps; false (after the message) when the record is not valid.
    bool open();
    // Takes the controls into the record; false keeps the sheet open.
    bool collect();
    // Collect, then the host's apply call-back.
    bool apply();
    void help();

    bool modified() const { return modified_; }
    const MatchValues& matchValues() const { return match_; }

  private:
    void buildControls();
    void connectReactions();
    void markModified() { modified_ = true; }
    void browse(int kind);
    void pickColour();
    void highlightBoxClicked();
    void isoparmBoxClicked();
    void sliderMoved(CVariesSlider* slider);
    void valueTyped(QLineEdit* edit);
    void match();
    void enableHighlightGroup(bool on);
    bool checkDensity();
    bool fitsRecord(QLineEdit* edit);

    MD_OBJPROP_DLG* record_;
    bool initialised_ = false;
    bool sliderMoving_ = false;
    bool modified_ = false;
    bool pickingColour_ = false;
    bool textureVaries_ = false;
    bool bumpVaries_ = false;
    MD_COLORREF colour_ = 0;
    MatchValues match_{};

    QLineEdit* name_;
    CLayerComboBox* layer_;
    QCheckBox* isoparms_;
    QLabel* densityLabel_;
    QLineEdit* density_;
    QSpinBox* densityStepper_;
    CColorButton* colourButton_;
    QCheckBox* highlightBox_;
    QLabel* small_;
    CVariesSlider* highlight_;
    QLabel* big_;
    QLineEdit* highlightEdit_;
    QLabel* transparencyLabel_;
    QLabel* opaque_;
    CVariesSlider* transparency_;
    QLabel* transp_;
    QLineEdit* transparencyEdit_;
    QLabel* spotLabel_;
    QLabel* soft_;
    CVariesSlider* spotlight_;
    QLabel* hard_;
    QLineEdit* spotlightEdit_;
    QLineEdit* texture_;
    QLineEdit* bump_;
};

// The "Info" page: the host's report, written through the record's report function.
class CWhatPropPage : public QWidget {
    Q_OBJECT
  public:
    CWhatPropPage(MD_OBJPROP_DLG* record, QWidget* parent);
    ~CWhatPropPage() override;

    // Makes the report control over the placeholder and lets the host fill it (once).
    void open();
    void help();
    CReportRichEdit* report() const { return report_; }

  private:
    MD_OBJPROP_DLG* record_;
    QPlainTextEdit* placeholder_;
    CReportRichEdit* report_ = nullptr;
};

// "Object Properties": the two pages with OK, Cancel and Help. Ends with 1 (OK), 2 (Cancel) or
// 101 after "&Match...".
class CObjPropSheet : public QDialog {
    Q_OBJECT
  public:
    CObjPropSheet(MD_OBJPROP_DLG* record, QWidget* parent);

    // Runs the sheet modally; -1 without a record.
    int run();
    void accept() override;
    void reject() override;

    CObjPropPage* propertiesPage() const { return properties_; }
    CWhatPropPage* infoPage() const { return info_; }
    // The values "&Match..." collected (valid after a result of 101).
    const MatchValues& matchValues() const { return properties_->matchValues(); }

  protected:
    bool event(QEvent* event) override;

  private:
    void help();

    MD_OBJPROP_DLG* record_;
    QTabWidget* tabs_;
    CObjPropPage* properties_;
    CWhatPropPage* info_;
};

}  // namespace pavo::dialogs
