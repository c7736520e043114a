/*
 * Runs the Object Properties dialog over a host's MD_OBJPROP_DLG record. CObjPropSheet holds two
 * pages on the same record. CObjPropPage copies the record into its controls in open(), keeps some
 * record fields up to date as the user edits, and writes the rest back in collect() before
 * applyChanges runs. CWhatPropPage builds its report control the first time the Info tab is shown,
 * then points the shared report sink at it so the host's infoFill output lands there. Match...
 * asks which properties to match, then ends the sheet with 101. CMoravDialogsApp::ObjPropDlg
 * catches that code, calls matchProperties, and opens a fresh sheet.
 */
#include "objprop_sheet.h"

#include <QCheckBox>
#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

#include "app.h"
#include "custom_controls.h"
#include "dialog_support.h"
#include "objprop_report.h"
#include "report_rich_edit.h"

namespace pavo::dialogs {

// Turns slider position p on a 0..m scale into a rounded percentage, clamped to lo..100. For
// example, p=128 and m=255 give 128/2.55+0.5, which is 50. A position of 0 with lo=1 becomes 1.
int percentOfPosition(int p, int m, int lo) {
    const long double scale = static_cast<long double>(m) * 0.01;
    const int percent = static_cast<int>(static_cast<long double>(p) / scale + 0.5L);
    return std::clamp(percent, lo, 100);
}

// The inverse of percentOfPosition. A value below lo gives lo and a value above m gives m.
// Otherwise the result is m% of v, truncated, plus one when strictly inside lo..m. For example,
// v=50 and m=255 give t=127 and return 128, and percentOfPosition(128, 255, 0) turns that back
// into 50.
int positionForValue(int v, int m, int lo) {
    if (v < lo)
        return lo;
    if (v > m)
        return m;
    const int t = static_cast<int>(static_cast<long double>(m) * 0.01 * v);
    return lo < t && t < m ? t + 1 : t;
}

// The Match choices last for the whole process: they start with every box checked, and match()
// updates them after each OK.
MatchValues& rememberedMatchChoices() {
    static MatchValues choices = {1, 1, 1, 1, 1, 1, 1, 1};
    return choices;
}

namespace {

const char* const NOT_INITIALISED = "Properties dialog box not properly initialized";
// Serves as both the text the page shows and the sentinel stored in the record's string fields.
// open() compares it without regard to case.
const char* const VARIES = "(varies)";
const char* const NONE = "(none)";
constexpr int TEXT_LIMIT = 259;  // the record's 260-byte fields less the NUL

// Reads no more than size bytes, so a field with no NUL cannot run past its array. Bytes are
// decoded in the local 8-bit encoding.
QString fromField(const char* field, size_t size) {
    return QString::fromLocal8Bit(field, qsizetype(strnlen(field, size)));
}

// Copies at most size - 1 bytes and ends with NUL (callers check the length first).
void toField(char* field, size_t size, const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    const size_t n = std::min(size - 1, size_t(bytes.size()));
    std::memcpy(field, bytes.constData(), n);
    field[n] = '\0';
}

// Surrounding spaces are ignored. Empty or non-numeric text gives 0 and sets ok to false.
int numberOf(const QLineEdit* edit, bool* ok = nullptr) {
    return edit->text().trimmed().toInt(ok);
}

// Blocks signals so that moving the slider from code does not run sliderMoved, which would rewrite
// the edit and the record.
void setQuietly(QSlider* slider, int value) {
    QSignalBlocker block(slider);
    slider->setValue(value);
}

// The page's own file-open dialog for bitmaps: a name too long for the record keeps it open.
class BitmapOpenDialog : public QFileDialog {
  public:
    // Qt's own widget dialog is used, so the byte-length check in accept below decides whether it
    // closes.
    BitmapOpenDialog(QWidget* parent, const QString& current) : QFileDialog(parent) {
        setOption(QFileDialog::DontUseNativeDialog);
        setAcceptMode(QFileDialog::AcceptOpen);
        setFileMode(QFileDialog::ExistingFile);
        setNameFilters({QStringLiteral("Windows Bitmap (*.bmp)"), QStringLiteral("Targa (*.tga)"),
                        QStringLiteral("Jpeg (*.jpg)"), QStringLiteral("PCX (*.pcx)"),
                        QStringLiteral("PNG (*.png)"),
                        QStringLiteral("All Bitmaps (*.bmp *.tga *.jpg *.pcx *.png)")});
        if (!current.isEmpty())
            selectFile(current);
    }
    // Returning without calling the base accept keeps the dialog open. The length is counted in
    // local 8-bit bytes because the record stores bytes, not characters.
    void accept() override {
        const QStringList files = selectedFiles();
        if (!files.isEmpty() && files.first().toLocal8Bit().size() > TEXT_LIMIT) {
            messageBox(
                this, QStringLiteral("The path is too long: at most %1 bytes fit.").arg(TEXT_LIMIT),
                windowTitle(), QMessageBox::Warning);
            return;
        }
        QFileDialog::accept();
    }
};

}  // namespace

// ---- CPropertiesToMatchDlg ----

CPropertiesToMatchDlg::CPropertiesToMatchDlg(const MatchValues& values, QWidget* parent)
    : QDialog(parent), spotlightApplicable_(values[MATCH_SPOTLIGHT] != -1) {
    // spotlightApplicable_ has already been set from the initializer list: a spotlight value of -1
    // means the property does not apply.
    setWindowTitle(QStringLiteral("Properties to Match"));
    setWindowIcon(libraryIcon());
    setFixedSize(dluX(150), dluY(126));
    struct Box {
        int slot;
        int id;
        const char* text;
    };
    // slot is the index into MatchValues and id is the control id. The rows are laid out top to
    // bottom in this order, 14 dialog units apart, starting at y=7.
    static const Box BOXES[] = {
        {MATCH_LAYER, 1058, "&Layer"},
        {MATCH_ISOPARM, 1087, "Surface &isoparm density"},
        {MATCH_COLOUR, 1062, "Render &color"},
        {MATCH_HIGHLIGHT, 1070, "&Highlight"},
        {MATCH_TRANSPARENCY, 1069, "&Transparency"},
        {MATCH_TEXTURE, 1063, "Te&xture"},
        {MATCH_BUMP, 1064, "&Bump"},
        {MATCH_SPOTLIGHT, 1071, "&Spotlight hardness"},
    };
    int y = 7;
    for (const Box& b : BOXES) {
        auto* box = new CMatchCheckBox(QString::fromUtf8(b.text), this);
        setControlId(box, b.id);
        box->setGeometry(dluRect(7, y, 90, 10));
        // Only a value of exactly 1 checks a box; 0 and -1 leave it unchecked.
        box->setChecked(values[size_t(b.slot)] == 1);
        boxes_[size_t(b.slot)] = box;
        y += 14;
    }
    // The hidden spotlight box still exists in boxes_, but values() reports it as -1 and the
    // right-click logic skips it.
    if (!spotlightApplicable_)
        boxes_[MATCH_SPOTLIGHT]->hide();
    connect(addButton(this, 1, "OK", 98, 7, 45, 14), &QPushButton::clicked, this, &QDialog::accept);
    connect(addButton(this, 2, "Cancel", 98, 24, 45, 14), &QPushButton::clicked, this,
            &QDialog::reject);
    widenToTexts(this);
}

// Gives 1 for each checked box and 0 for each unchecked one. Spotlight is forced to -1 when it
// does not apply, so the caller can tell it was never offered.
MatchValues CPropertiesToMatchDlg::values() const {
    MatchValues v{};
    for (int i = 0; i < MATCH_COUNT; ++i) v[size_t(i)] = boxes_[size_t(i)]->isChecked() ? 1 : 0;
    if (!spotlightApplicable_)
        v[MATCH_SPOTLIGHT] = -1;
    return v;
}

// A right-click on a visible box makes that box the only one checked. If the box clicked was
// already the only one checked, every box is cleared instead. For example, with only Layer
// checked, right-clicking Layer unchecks everything.
void CPropertiesToMatchDlg::mousePressEvent(QMouseEvent* event) {
    QDialog::mousePressEvent(event);
    if (event->button() != Qt::RightButton)
        return;
    const QPoint at = event->position().toPoint();
    // If box rectangles overlap, the last box that contains the point wins.
    int clicked = -1;
    for (int i = 0; i < MATCH_COUNT; ++i)
        if (boxes_[size_t(i)]->isVisible() && boxes_[size_t(i)]->geometry().contains(at))
            clicked = i;
    if (clicked < 0)
        return;
    bool othersChecked = false;
    // A hidden spotlight box does not count as another checked box, whatever its state.
    for (int i = 0; i < MATCH_COUNT; ++i)
        if (i != clicked && boxes_[size_t(i)]->isChecked() &&
            (i != MATCH_SPOTLIGHT || spotlightApplicable_))
            othersChecked = true;
    const bool only = !othersChecked && boxes_[size_t(clicked)]->isChecked();
    for (int i = 0; i < MATCH_COUNT; ++i) {
        // The spotlight box that does not apply is left exactly as it is.
        if (i == MATCH_SPOTLIGHT && !spotlightApplicable_)
            continue;
        boxes_[size_t(i)]->setChecked(i == clicked && !only);
    }
}

// ---- CObjPropPage ----

CObjPropPage::CObjPropPage(MD_OBJPROP_DLG* record, QWidget* parent)
    : QWidget(parent), record_(record) {
    setControlId(this, 255);
    setMinimumSize(dluX(262), dluY(200));
    // connectReactions looks up the Browse and Match buttons by control id, so the controls must
    // be built first.
    buildControls();
    connectReactions();
}

// Every control is placed in dialog units. The member pointers are assigned inside the
// addLabel/setBuddy expressions as each control is created.
void CObjPropPage::buildControls() {
    auto edit = [this](int id, int x, int y, int w) {
        auto* e = new QLineEdit(this);
        setControlId(e, id);
        e->setGeometry(dluRect(x, y, w, 12));
        return e;
    };
    auto digits = [&](int id, int x, int y, int w) {
        QLineEdit* e = edit(id, x, y, w);
        // Accepts only up to three digits, so signs and values above 999 cannot be typed. The
        // 0..100 range is checked later by checkDensity.
        e->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,3}")), e));
        return e;
    };
    auto check = [this](int id, const char* text, int x, int y, int w) {
        auto* b = new QCheckBox(QString::fromUtf8(text), this);
        setControlId(b, id);
        b->setGeometry(dluRect(x, y, w, 10));
        return b;
    };
    auto slider = [this](int id, int y) {
        auto* s = new CVariesSlider(this);
        setControlId(s, id);
        s->setGeometry(dluRect(116, y - 2, 80, 14));
        return s;
    };
    // Gives each slider a hidden "(varies)" label, which showLabel toggles later.
    auto varies = [this](int id, CVariesSlider* s) {
        QLabel* l = addLabel(this, id, VARIES, 0, 0, 30);
        s->attachLabel(l, true);
        l->hide();
    };

    addLabel(this, 0, "&Name:", 7, 9, 40)->setBuddy(name_ = edit(1000, 50, 7, 205));
    layer_ = new CLayerComboBox(this);
    setControlId(layer_, 1058);
    layer_->setGeometry(dluRect(50, 24, 120, 13));
    addLabel(this, 0, "&Layer:", 7, 26, 40)->setBuddy(layer_);
    colourButton_ = new CColorButton(this);
    setControlId(colourButton_, 1062);
    colourButton_->setGeometry(dluRect(60, 41, 60, 14));
    addLabel(this, 0, "Render &color:", 7, 44, 52)->setBuddy(colourButton_);

    isoparms_ = check(1131, "Show surface &isoparms", 7, 62, 100);
    densityLabel_ = addLabel(this, 1136, "Isoparm d&ensity:", 120, 63, 60);
    density_ = digits(1087, 182, 61, 26);
    densityLabel_->setBuddy(density_);
    densityStepper_ = new QSpinBox(this);
    setControlId(densityStepper_, 1089);
    densityStepper_->setRange(0, 100);
    densityStepper_->setSingleStep(1);
    densityStepper_->setGeometry(dluRect(208, 61, 11, 12));
    // The stepper writes its number into the edit. The edit's own handler syncs the stepper back
    // with its signals blocked, so the two cannot loop.
    connect(densityStepper_, &QSpinBox::valueChanged, density_,
            [this](int v) { density_->setText(QString::number(v)); });

    // A value row: left label, slider with its "(varies)" label, right label, edit.
    struct Row {
        int y, leftId;
        const char* left;
        int sliderId, rightId;
        const char* right;
        int editId, variesId;
    };
    // Every row uses the same columns: left label at x=86, slider at 116, right label at 198, edit
    // at 226.
    auto row = [&](const Row& r, QLabel*& left, CVariesSlider*& s, QLabel*& right, QLineEdit*& e) {
        left = addLabel(this, r.leftId, r.left, 86, r.y, 29);
        s = slider(r.sliderId, r.y);
        right = addLabel(this, r.rightId, r.right, 198, r.y, 27);
        e = digits(r.editId, 226, r.y - 2, 26);
        varies(r.variesId, s);
        left->setBuddy(s);  // mnemonics move the focus to the slider
        right->setBuddy(s);
    };
    highlightBox_ = check(1098, "&Highlight:", 7, 82, 70);
    row({82, 1132, "Sm&all", 1099, 1133, "&Big", 1070, 1114}, small_, highlight_, big_,
        highlightEdit_);
    transparencyLabel_ = addLabel(this, 1109, "&Transparency:", 7, 102, 78);
    row({102, 1134, "Opaque", 1100, 1135, "T&ransp.", 1069, 1105}, opaque_, transparency_, transp_,
        transparencyEdit_);
    transparencyLabel_->setBuddy(transparency_);
    spotLabel_ = addLabel(this, 1102, "&Spotlight hardness:", 7, 122, 78);
    row({122, 1103, "Soft", 1101, 1104, "Har&d", 1071, 1106}, soft_, spotlight_, hard_,
        spotlightEdit_);
    spotLabel_->setBuddy(spotlight_);

    addLabel(this, 0, "Te&xture:", 7, 144, 40)->setBuddy(texture_ = edit(1065, 50, 142, 150));
    addButton(this, 1063, "Br&owse...", 205, 141, 50, 14);
    addLabel(this, 0, "B&ump:", 7, 162, 40)->setBuddy(bump_ = edit(1066, 50, 160, 150));
    addButton(this, 1064, "Bro&wse...", 205, 159, 50, 14);
    addButton(this, 1090, "&Match...", 7, 182, 50, 14);
    // maxLength counts characters, but multibyte text can still go over 259 bytes, so fitsRecord
    // checks again when collecting.
    for (QLineEdit* e : {name_, texture_, bump_}) e->setMaxLength(TEXT_LIMIT);
}

void CObjPropPage::connectReactions() {
    // Wraps a reaction so that it runs only after open() has finished loading. The setText calls
    // made during loading therefore neither mark the page modified nor clear the varies flags.
    auto afterOpening = [this](auto fn) {
        return [this, fn](const QString&) {
            if (initialised_)
                fn();
        };
    };
    connect(name_, &QLineEdit::textChanged, this, afterOpening([this] { markModified(); }));
    connect(density_, &QLineEdit::textChanged, this, afterOpening([this] {
                // The stepper steps on from what was typed, as a buddy would.
                bool ok = false;
                const int v = numberOf(density_, &ok);
                if (ok) {
                    // Blocked so that typing, say, 150 only moves the stepper to 100 quietly and
                    // leaves the edit showing 150; checkDensity refuses it on OK.
                    QSignalBlocker block(densityStepper_);
                    densityStepper_->setValue(std::clamp(v, 0, 100));
                }
                markModified();
            }));
    connect(texture_, &QLineEdit::textChanged, this, afterOpening([this] {
                textureVaries_ = false;  // touched: no longer the sentinel
                markModified();
            }));
    connect(bump_, &QLineEdit::textChanged, this, afterOpening([this] {
                bumpVaries_ = false;
                markModified();
            }));
    // activated fires only for user choices. The record's layer is updated at once, not in
    // collect.
    connect(layer_, &QComboBox::activated, this, [this](int) {
        record_->currentLayer = layer_->selectedIndex();
        markModified();
    });
    // Kinds 6 (texture) and 7 (bump) are passed to the host's browse call-back and also choose
    // which field is filled.
    connect(control<QPushButton>(this, 1063), &QPushButton::clicked, this, [this] { browse(6); });
    connect(control<QPushButton>(this, 1064), &QPushButton::clicked, this, [this] { browse(7); });
    connect(control<QPushButton>(this, 1090), &QPushButton::clicked, this, [this] { match(); });
    connect(colourButton_, &QPushButton::clicked, this, [this] { pickColour(); });
    connect(highlightBox_, &QCheckBox::clicked, this, [this] { highlightBoxClicked(); });
    connect(isoparms_, &QCheckBox::clicked, this, [this] { isoparmBoxClicked(); });
    // Sliders and edits update each other: a slider move writes the edit, and sliderMoving_ stops
    // that write from echoing back through valueTyped.
    for (CVariesSlider* s : {highlight_, transparency_, spotlight_})
        connect(s, &QSlider::valueChanged, this, [this, s] { sliderMoved(s); });
    for (QLineEdit* e : {highlightEdit_, transparencyEdit_, spotlightEdit_})
        connect(e, &QLineEdit::textChanged, this, [this, e] { valueTyped(e); });
}

// Loads the record into the controls. It refuses with a warning unless valid is 1. initialised_
// stays false throughout, so no reaction runs while the controls are filled.
bool CObjPropPage::open() {
    initialised_ = false;
    if (!record_ || record_->valid != 1) {
        messageBox(this, QString::fromLatin1(NOT_INITIALISED), QString(), QMessageBox::Warning);
        return false;
    }
    MD_OBJPROP_DLG& r = *record_;
    // The name can be edited only when exactly one object is shown.
    name_->setEnabled(r.objectCount == 1);
    // A "(varies)" field is shown as empty and sets the matching flag. An empty field is shown as
    // "(none)". For example, "(VARIES)" gives "" with the flag set, and "" gives "(none)".
    auto shownText = [](const char* field, bool* varies) {
        const QString text = fromField(field, 260);
        *varies = text.compare(QLatin1String(VARIES), Qt::CaseInsensitive) == 0;
        if (*varies)
            return QString();
        return text.isEmpty() ? QString::fromLatin1(NONE) : text;
    };
    name_->setText(fromField(r.name, sizeof r.name));
    texture_->setText(shownText(r.texture, &textureVaries_));
    bump_->setText(shownText(r.bump, &bumpVaries_));

    // When the colour varies, the record's colour is replaced by the button-face colour and the
    // button is labelled "(varies)". colour_ then carries that colour unless the user picks a new
    // one.
    if (!r.colorValid) {
        r.renderColor = CColorButton::buttonFace();
        colourButton_->setText(QString::fromLatin1(VARIES));
    } else {
        colourButton_->setText(QString());
    }
    colour_ = r.renderColor;
    colourButton_->setColor(colour_);
    colourButton_->setHostPalette(r.palette);
    colourButton_->setBytePicker(r.chooseColor);

    {
        // Signals are blocked so that filling and selecting the list runs none of the combo box's
        // handlers.
        QSignalBlocker block(layer_);
        layer_->setHostPalette(r.palette);
        layer_->fill(r.layerList, r.currentLayer);
        layer_->select(r.currentLayer);
    }

    // Isoparms.
    const bool densityVaries = r.isoparmDensity == -2;
    {
        QSignalBlocker block(densityStepper_);
        // Off (-1) or varies (-2) starts the stepper at 1. Any other density is clamped to 0..100,
        // so 250 shows as 100.
        const int position = r.isoparmDensity == -1 || densityVaries ? 1 : r.isoparmDensity;
        densityStepper_->setValue(std::clamp(position, 0, 100));
        density_->setText(QString::number(densityStepper_->value()));
    }
    // A third, partial state is offered only when the density already varies.
    isoparms_->setTristate(densityVaries);
    if (!r.isoparmsApplicable) {
        for (QWidget* w : {static_cast<QWidget*>(isoparms_), static_cast<QWidget*>(densityLabel_),
                           static_cast<QWidget*>(density_), static_cast<QWidget*>(densityStepper_)})
            w->setEnabled(false);
    } else {
        isoparms_->setCheckState(densityVaries            ? Qt::PartiallyChecked
                                 : r.isoparmDensity == -1 ? Qt::Unchecked
                                                          : Qt::Checked);
        // A density of 0 counts as set, so its controls stay enabled.
        const bool set = r.isoparmDensity >= 0;
        for (QWidget* w : {static_cast<QWidget*>(densityLabel_), static_cast<QWidget*>(density_),
                           static_cast<QWidget*>(densityStepper_)})
            w->setEnabled(set);
    }

    // Highlight.
    highlight_->setRange(1, 100);
    highlight_->setPageStep(10);
    highlight_->showLabel(false);
    highlightBox_->setTristate(r.highlight == -1);
    if (r.highlight > 0) {
        highlightBox_->setCheckState(Qt::Checked);
        // The slider runs the other way from the stored value: position = 101 - highlight. So
        // highlight 1 sits at 100 and 100 sits at 1, and anything above 100 is treated as 100.
        // collect reverses the mapping.
        setQuietly(highlight_, 101 - std::min(r.highlight, 100));
    } else if (r.highlight == 0) {
        highlightBox_->setCheckState(Qt::Unchecked);
        enableHighlightGroup(false);
        setQuietly(highlight_, 1);
    } else {
        highlightBox_->setCheckState(Qt::PartiallyChecked);
        highlight_->showLabel(true);
        setQuietly(highlight_, 1);
    }
    // The edit shows the slider position, not the stored highlight, and stays empty while the
    // value varies.
    highlightEdit_->setText(highlightBox_->checkState() == Qt::PartiallyChecked
                                ? QString()
                                : QString::number(highlight_->value()));

    // Transparency.
    transparency_->setRange(0, 255);
    transparency_->setPageStep(25);
    // When transparency varies, the edit is empty and the slider rests at 0 with its "(varies)"
    // label shown.
    if (r.transparency == -1) {
        transparencyEdit_->setText(QString());
        setQuietly(transparency_, 0);
        transparency_->showLabel(true);
    } else {
        transparency_->showLabel(false);
        setQuietly(transparency_, r.transparency);
        // The stored 0..255 value is shown as a percentage, so 128 shows as 50.
        transparencyEdit_->setText(
            QString::number(percentOfPosition(transparency_->value(), 255, 0)));
    }

    // Spotlight hardness.
    spotlight_->setRange(0, 100);
    spotlight_->setPageStep(10);
    // -2 means the property does not apply: the whole row is disabled, including the "(varies)"
    // label.
    if (r.spotlightHardness == -2) {
        for (QWidget* w :
             {static_cast<QWidget*>(spotLabel_), static_cast<QWidget*>(soft_),
              static_cast<QWidget*>(hard_), static_cast<QWidget*>(spotlight_->label()),
              static_cast<QWidget*>(spotlight_), static_cast<QWidget*>(spotlightEdit_)})
            w->setEnabled(false);
        spotlight_->showLabel(false);
    } else if (r.spotlightHardness == -1) {
        spotlightEdit_->setText(QString());
        setQuietly(spotlight_, 0);
        spotlight_->showLabel(true);
    } else {
        spotlight_->showLabel(false);
        setQuietly(spotlight_, r.spotlightHardness);
        spotlightEdit_->setText(QString::number(spotlight_->value()));
    }

    // Without a material, highlight and transparency are locked, but spotlight hardness is left as
    // loaded.
    if (r.noMaterial) {
        highlightBox_->setEnabled(false);
        enableHighlightGroup(false);
        for (QWidget* w :
             {static_cast<QWidget*>(transparencyLabel_), static_cast<QWidget*>(opaque_),
              static_cast<QWidget*>(transparency_), static_cast<QWidget*>(transp_),
              static_cast<QWidget*>(transparencyEdit_)})
            w->setEnabled(false);
    }
    modified_ = false;
    // Set last, so the reactions go live only after every control has its loaded value.
    initialised_ = true;
    return true;
}

void CObjPropPage::enableHighlightGroup(bool on) {
    for (QWidget* w : {static_cast<QWidget*>(small_), static_cast<QWidget*>(highlight_),
                       static_cast<QWidget*>(big_), static_cast<QWidget*>(highlightEdit_)})
        w->setEnabled(on);
}

// Partial stores -1, checked stores 1 and unchecked stores 0. A checked 1 is only a marker:
// collect replaces it with the value taken from the edit.
void CObjPropPage::highlightBoxClicked() {
    const Qt::CheckState state = highlightBox_->checkState();
    record_->highlight = state == Qt::PartiallyChecked ? -1 : state == Qt::Checked ? 1 : 0;
    enableHighlightGroup(state != Qt::Unchecked);
    highlight_->showLabel(state == Qt::PartiallyChecked);
    markModified();
}

// The record gets -2, 1 or 0 at once, but collect re-derives the density from the box state and
// the edit whenever isoparms apply.
void CObjPropPage::isoparmBoxClicked() {
    const Qt::CheckState state = isoparms_->checkState();
    const bool on = state == Qt::Checked;
    for (QWidget* w : {static_cast<QWidget*>(densityLabel_), static_cast<QWidget*>(density_),
                       static_cast<QWidget*>(densityStepper_)})
        w->setEnabled(on);
    record_->isoparmDensity = state == Qt::PartiallyChecked ? -2 : on ? 1 : 0;
    // A box checked with an empty edit gets density 1, so it never stands without a value.
    if (on && density_->text().isEmpty())
        density_->setText(QStringLiteral("1"));
    markModified();
}

// Storing 1 in the record field marks the property as set, not varying, so that collect reads the
// control. sliderMoving_ keeps the setText below from reaching valueTyped.
void CObjPropPage::sliderMoved(CVariesSlider* slider) {
    if (!initialised_)
        return;
    sliderMoving_ = true;
    const int p = slider->value();
    if (slider == highlight_) {
        record_->highlight = 1;
        highlightBox_->setCheckState(Qt::Checked);
        highlight_->showLabel(false);
        // With m=100 the percentage equals the position, so position 37 shows as 37.
        highlightEdit_->setText(QString::number(percentOfPosition(p, 100, 1)));
    } else if (slider == transparency_) {
        record_->transparency = 1;
        transparency_->showLabel(false);
        transparencyEdit_->setText(QString::number(percentOfPosition(p, 255, 0)));
    } else {
        record_->spotlightHardness = 1;
        spotlight_->showLabel(false);
        // The spotlight range is already 0..100, so its position is shown as it is.
        spotlightEdit_->setText(QString::number(p));
    }
    sliderMoving_ = false;
    markModified();
}

// The reverse of sliderMoved: typed text moves the slider quietly. Empty text counts as 0. For
// example, transparency 50 puts the slider at 128. The spotlight value is passed unchanged, and
// the slider clamps it to its range.
void CObjPropPage::valueTyped(QLineEdit* edit) {
    if (!initialised_ || sliderMoving_)
        return;
    const int v = numberOf(edit);
    if (edit == highlightEdit_) {
        record_->highlight = 1;
        highlightBox_->setCheckState(Qt::Checked);
        highlight_->showLabel(false);
        setQuietly(highlight_, positionForValue(v, 100, 1));
    } else if (edit == transparencyEdit_) {
        record_->transparency = 1;
        transparency_->showLabel(false);
        setQuietly(transparency_, positionForValue(v, 255, 0));
    } else {
        record_->spotlightHardness = 1;
        spotlight_->showLabel(false);
        setQuietly(spotlight_, v);
    }
    markModified();
}

// pickingColour_ stays true while the picker is open, so Help gives the chooser's context. Only a
// changed colour clears the "(varies)" text and sets colorValid.
void CObjPropPage::pickColour() {
    pickingColour_ = true;
    const bool changed = colourButton_->pick();
    pickingColour_ = false;
    if (!changed)
        return;
    colour_ = colourButton_->color();
    colourButton_->setText(QString());
    colourButton_->update();
    record_->colorValid = 1;
    markModified();
}

// The host's browse call-back is preferred; a zero answer cancels. The last byte is forced to NUL
// in case the host filled the whole buffer. Without a call-back, the page's own bitmap dialog is
// used.
void CObjPropPage::browse(int kind) {
    QLineEdit* field = kind == 6 ? texture_ : bump_;
    QString chosen;
    if (record_->browse) {
        char buffer[1024] = {};
        if (!record_->browse(kind, 0, this, 0, buffer))
            return;
        buffer[sizeof buffer - 1] = '\0';
        chosen = QString::fromLocal8Bit(buffer);
        if (chosen.toLocal8Bit().size() > TEXT_LIMIT) {
            messageBox(
                this, QStringLiteral("The path is too long: at most %1 bytes fit.").arg(TEXT_LIMIT),
                QString(), QMessageBox::Warning);
            return;
        }
    } else {
        BitmapOpenDialog dialog(this, field->text());
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return;
        chosen = dialog.selectedFiles().first();
    }
    // Setting the field only when the name differs, ignoring case, means choosing the same file
    // again fires no textChanged. That keeps the varies flag and the modified state as they are.
    if (chosen.compare(field->text(), Qt::CaseInsensitive) != 0)
        field->setText(chosen);
}

// Empty text passes, and collect then stores density 1 for a checked box. Only integers from 0 to
// 100 are accepted otherwise.
bool CObjPropPage::checkDensity() {
    const QString text = density_->text().trimmed();
    if (text.isEmpty())
        return true;
    bool ok = false;
    const int v = text.toInt(&ok);
    if (ok && v >= 0 && v <= 100)
        return true;
    return refuseField(this, density_, QStringLiteral("Please enter an integer between 0 and 100."));
}

// Counts local 8-bit bytes, since the record fields are 260-byte char arrays.
bool CObjPropPage::fitsRecord(QLineEdit* edit) {
    if (edit->text().toLocal8Bit().size() <= TEXT_LIMIT)
        return true;
    return refuseField(this, edit,
                       QStringLiteral("The text is too long: at most %1 bytes fit.").arg(TEXT_LIMIT));
}

// Writes nothing unless the page has been opened, every field passes, and applyChanges is set. All
// checks come before the first write, so a refused field leaves the name, texture and bump
// untouched.
bool CObjPropPage::collect() {
    if (!initialised_)
        return false;
    if (!checkDensity() || !fitsRecord(name_) || !fitsRecord(texture_) || !fitsRecord(bump_))
        return false;
    MD_OBJPROP_DLG& r = *record_;
    if (!r.applyChanges)
        return false;
    // Typed "(varies)" or "(none)" is stored as empty. An untouched empty field whose flag is
    // still set writes the "(varies)" sentinel back. For example, an untouched texture that varied
    // stays "(varies)".
    auto recordText = [](const QString& shown, bool varies) {
        if (shown == QLatin1String(VARIES) || shown == QLatin1String(NONE))
            return QString();
        if (shown.isEmpty() && varies)
            return QString::fromLatin1(VARIES);
        return shown;
    };
    const QString bump = recordText(bump_->text(), bumpVaries_);
    const QString texture = recordText(texture_->text(), textureVaries_);
    if (r.isoparmsApplicable) {
        const Qt::CheckState state = isoparms_->checkState();
        bool ok = false;
        const int density = numberOf(density_, &ok);
        // Unchecked gives -1 and partial gives -2. Checked gives the typed density, or 1 when the
        // edit holds no number.
        r.isoparmDensity = state == Qt::Unchecked          ? -1
                           : state == Qt::PartiallyChecked ? -2
                           : ok                            ? density
                                                           : 1;
    }
    r.renderColor = colour_;
    toField(r.name, sizeof r.name, name_->text());
    toField(r.texture, sizeof r.texture, texture);
    toField(r.bump, sizeof r.bump, bump);
    // A positive highlight means it was set. The position from the edit, or from the slider if the
    // edit is unreadable, is turned back into a value: edit 1 stores 100, and edit 100 stores 1.
    if (r.highlight > 0) {
        bool ok = false;
        const int shown = numberOf(highlightEdit_, &ok);
        r.highlight = 101 - std::clamp(ok ? shown : highlight_->value(), 1, 100);
    }
    // Transparency is stored as the raw 0..255 slider position, not as a percentage.
    if (r.transparency != -1)
        r.transparency = transparency_->value();
    // Values of -1 (varies) and -2 (does not apply) are kept; only a set hardness is read from the
    // slider.
    if (r.spotlightHardness >= 0)
        r.spotlightHardness = std::min(spotlight_->value(), 100);
    return true;
}

// The value applyChanges returns is not checked; success here means only that collect wrote the
// record.
bool CObjPropPage::apply() {
    if (!collect())
        return false;
    record_->applyChanges(record_);
    return true;
}

void CObjPropPage::match() {
    MatchValues start = rememberedMatchChoices();
    // When spotlight does not apply, the match dialog gets -1 for it, which hides its box.
    const bool spotApplicable = record_->spotlightHardness != -2;
    if (!spotApplicable)
        start[MATCH_SPOTLIGHT] = -1;
    CPropertiesToMatchDlg dialog(start, this);
    centreOn(&dialog, window());
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The page is collected before the sheet closes, so the record is up to date when the host
    // matches. If collecting fails, the sheet stays open.
    if (!collect())
        return;
    const MatchValues chosen = dialog.values();
    MatchValues& kept = rememberedMatchChoices();
    // A spotlight choice is remembered only when that box was offered, so a hidden box does not
    // overwrite the earlier choice.
    for (int i = 0; i < MATCH_SPOTLIGHT; ++i) kept[size_t(i)] = chosen[size_t(i)];
    if (spotApplicable)
        kept[MATCH_SPOTLIGHT] = chosen[MATCH_SPOTLIGHT];
    match_ = chosen;
    if (!spotApplicable)
        match_[MATCH_SPOTLIGHT] = -1;
    // Code 101 tells ObjPropDlg to run the host's matchProperties and then open the sheet again.
    if (auto* sheet = qobject_cast<QDialog*>(window()))
        sheet->done(101);
}

void CObjPropPage::help() {
    if (!record_ || !record_->showHelp)
        return;
    // While the colour picker is open, the chooser's help context is given; otherwise the page's
    // context is given.
    if (pickingColour_)
        record_->showHelp(1, 102);
    else
        record_->showHelp(257, 1);
}

// ---- CWhatPropPage ----

namespace {
// context is the CReportRichEdit that CWhatPropPage::open installed with this function.
void appendToReport(void* context, const char* text) {
    static_cast<CReportRichEdit*>(context)->append(text);
}
}  // namespace

CWhatPropPage::CWhatPropPage(MD_OBJPROP_DLG* record, QWidget* parent)
    : QWidget(parent), record_(record) {
    // A read-only placeholder fills the page until the Info tab is first shown.
    setControlId(this, 154);
    auto* col = new QVBoxLayout(this);
    placeholder_ = new QPlainTextEdit(this);
    setControlId(placeholder_, 1130);
    placeholder_->setReadOnly(true);
    col->addWidget(placeholder_);
}

CWhatPropPage::~CWhatPropPage() {
    // The sink is global, so it is cleared when the page that installed it is destroyed; otherwise
    // later reports would reach a deleted control.
    if (report_)
        setReportSink(nullptr, nullptr);
}

// Runs its body only once: after the report control exists, later tab switches do nothing. An
// invalid record shows the warning and is tried again on the next switch.
void CWhatPropPage::open() {
    if (report_)
        return;
    if (!record_ || record_->valid != 1) {
        messageBox(this, QString::fromLatin1(NOT_INITIALISED), QString(), QMessageBox::Warning);
        return;
    }
    report_ = new CReportRichEdit(this, true);
    setControlId(report_, 1059);
    report_->setFont(placeholder_->font());
    report_->setFrameShape(QFrame::Box);
    // replaceWidget hands back the layout item that held the placeholder, and the caller must
    // delete it.
    delete layout()->replaceWidget(placeholder_, report_);  // the old item is ours to free
    placeholder_->hide();
    report_->show();  // at once, so that it can take the focus
    // The sink is installed before infoFill, so every report the host makes during infoFill lands
    // in the control.
    setReportSink(&appendToReport, report_);
    if (record_->infoFill)
        record_->infoFill();
}

void CWhatPropPage::help() {
    if (record_ && record_->infoHelp)
        record_->infoHelp();
}

// ---- CObjPropSheet ----

CObjPropSheet::CObjPropSheet(MD_OBJPROP_DLG* record, QWidget* parent)
    : QDialog(parent), record_(record) {
    setWindowTitle(QStringLiteral("Object Properties"));
    setWindowIcon(libraryIcon());
    auto* col = new QVBoxLayout(this);
    tabs_ = new QTabWidget(this);
    // Both pages work on the same record, so changes made on one are seen by the other.
    properties_ = new CObjPropPage(record, tabs_);
    info_ = new CWhatPropPage(record, tabs_);
    tabs_->addTab(properties_, QStringLiteral("Properties"));
    tabs_->addTab(info_, QStringLiteral("Info"));
    turnPagesByKeys(tabs_);
    col->addWidget(tabs_);
    auto* row = new QHBoxLayout;
    row->addStretch();
    // The buttons have ids 1 OK, 2 Cancel and 9 Help. The layout places them, and the fixed size
    // keeps their dialog-unit size.
    QPushButton* ok = addButton(this, 1, "OK", 0, 0, 50, 14);
    QPushButton* cancel = addButton(this, 2, "Cancel", 0, 0, 50, 14);
    QPushButton* help = addButton(this, 9, "Help", 0, 0, 50, 14);
    for (QPushButton* b : {ok, cancel, help}) {
        b->setFixedSize(b->size());
        row->addWidget(b);
    }
    col->addLayout(row);
    connect(ok, &QPushButton::clicked, this, &CObjPropSheet::accept);
    connect(cancel, &QPushButton::clicked, this, &CObjPropSheet::reject);
    connect(help, &QPushButton::clicked, this, [this] { this->help(); });
    installHelpKey(this, [this] { this->help(); });
    // The Info page is filled on demand, the first time its tab becomes current.
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
        if (tabs_->widget(index) == info_)
            info_->open();
    });
}

// Returns -1 for a null record. Otherwise returns the exec code: 1 for OK, 2 for Cancel, or 101
// when Match was accepted.
int CObjPropSheet::run() {
    if (!record_)
        return -1;
    properties_->open();
    centreOn(this, parentWidget());
    return exec();
}

void CObjPropSheet::accept() {
    // If a field is refused, the Properties tab is brought forward so the user sees it, and the
    // sheet stays open.
    if (!properties_->apply()) {
        tabs_->setCurrentWidget(properties_);
        return;
    }
    done(1);
}

void CObjPropSheet::reject() {
    // Uses 2 rather than QDialog::Rejected so that Cancel gives the public API's 2.
    done(2);
}

void CObjPropSheet::help() {
    if (tabs_->currentWidget() == info_)
        info_->help();
    else
        properties_->help();
}

bool CObjPropSheet::event(QEvent* event) {
    // Linux has no palette messages: activation is the nearest moment to realise one.
    if (event->type() == QEvent::WindowActivate && record_ && record_->onQueryNewPalette)
        record_->onQueryNewPalette(properties_);
    return QDialog::event(event);
}

}  // namespace pavo::dialogs

// Returns -1 for a record whose valid is not 1, for an unreadable layer list, or when
// ensureApplication fails. Otherwise the sheet's result is returned.
int CMoravDialogsApp::ObjPropDlg(MD_OBJPROP_DLG* record) {
    using namespace pavo::dialogs;
    if (!record || record->valid != 1)
        return -1;
    // A list the sheet cannot read safely is refused like a record that was never set up.
    const LAYERLIST_DLL* list = record->layerList;
    // The count must lie between 0 and capacity, and a non-empty list must have items.
    if (!list || list->count < 0 || list->count > list->capacity ||
        (list->count > 0 && !list->items))
        return -1;
    if (!ensureApplication())
        return -1;
    // Each pass builds a new sheet, so open() rereads whatever matchProperties changed. Only a
    // result other than 101 ends the loop. Without a match call-back, a warning is shown and the
    // sheet simply opens again.
    for (;;) {
        CObjPropSheet sheet(record, nullptr);
        const int result = sheet.run();
        if (result != 101)
            return result;
        if (!record->matchProperties) {
            messageBox(nullptr, QStringLiteral("Match function not defined"),
                       QStringLiteral("Object Properties"), QMessageBox::Warning);
            continue;
        }
        const MatchValues& m = sheet.matchValues();
        // The arguments follow the call-back's parameter order: bump, colour, layer, isoparm,
        // highlight, texture, transparency, spotlight.
        record->matchProperties(record, m[MATCH_BUMP], m[MATCH_COLOUR], m[MATCH_LAYER],
                                m[MATCH_ISOPARM], m[MATCH_HIGHLIGHT], m[MATCH_TEXTURE],
                                m[MATCH_TRANSPARENCY], m[MATCH_SPOTLIGHT]);
    }
}
