// The IGES export dialogs. Export types are INI sections named "IGES_" + the shown name; the
// dialogs read the host's list of them through the control and write the file themselves.
#include "iges_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <strings.h>

#include "app.h"
#include "dialog_support.h"
#include "platform/ini/ini_file.h"

namespace pavo::dialogs {
namespace {

using platform::iniNamesEqual;

// Help topics passed to the control's displayHelp: 170's Help uses the first, 171 and the type
// sheet use the second, and 169 uses the third.
constexpr int kHelpSimple = 3074;
constexpr int kHelpDetailed = 3018;  // also every page of the type sheet
constexpr int kHelpTypes = 3017;

// A case-insensitive test for the five-character type prefix. Null gives false. The test filters
// the host's names on load and guards the write after a sheet is accepted.
bool hasTypePrefix(const char* section) {
    return section && strncasecmp(section, "iges_", 5) == 0;
}

// Drops the five-character prefix: "IGES_Steel" shows as "Steel". A section of five characters or
// fewer shows as empty text.
QString shownName(const std::string& section) {
    return QString::fromLocal8Bit(section.size() > 5 ? section.c_str() + 5 : "");
}

// The header's getters are read only up to capacity bytes, so text that fills its buffer without a
// terminator is still bounded.
QString localText(const char* text, size_t capacity) {
    return QString::fromLocal8Bit(text, static_cast<qsizetype>(strnlen(text, capacity)));
}

// At most 99 bytes for the header's fixed buffers, never cutting a character in two.
QByteArray headerText(const QLineEdit* field) {
    QByteArray bytes = field->text().toLocal8Bit();
    // Byte 99 is the first one dropped. While it is a continuation byte (top bits 10), the cut
    // moves back onto the lead byte. Example: 98 ASCII bytes followed by a two-byte character give
    // n = 98, and the whole character is dropped.
    if (bytes.size() > 99) {
        qsizetype n = 99;
        while (n > 0 && (static_cast<unsigned char>(bytes[n]) & 0xC0) == 0x80) --n;
        bytes.truncate(n);
    }
    return bytes;
}

// Positions and widths are in dialog units; every drop-down list is 12 units high.
QComboBox* dropList(QWidget* parent, int id, int x, int y, int w) {
    auto* box = new QComboBox(parent);
    setControlId(box, id);
    box->setGeometry(dluRect(x, y, w, 12));
    return box;
}

QLineEdit* editField(QWidget* parent, int id, int x, int y, int w) {
    auto* e = new QLineEdit(parent);
    setControlId(e, id);
    e->setGeometry(dluRect(x, y, w, 12));
    return e;
}

QCheckBox* checkBox(QWidget* parent, int id, const char* text, int x, int y) {
    auto* b = new QCheckBox(QString::fromUtf8(text), parent);
    setControlId(b, id);
    b->setGeometry(dluRect(x, y, 190, 10));
    return b;
}

// A label whose mnemonic moves the focus to its field.
void label(QWidget* parent, const char* text, QWidget* buddy, int x, int y, int w) {
    addLabel(parent, 0, text, x, y, w)->setBuddy(buddy);
}

// Shown text and stored value of one entry of an option list.
struct Choice {
    const char* text;
    int value;
};
constexpr Choice kVersions[] = {{"5.2", 1}, {"5.3", 2}};
constexpr Choice kEols[] = {{"CRLF (MS-DOS, Windows)", 1}, {"LF (UNIX)", 3}, {"CR (Mac OS)", 2}};
constexpr Choice kPoints[] = {{"116 (Separate points)", 116}, {"106-2 (Layer point sets)", 106}};
constexpr Choice kDegrees[] = {{"No limit", 0}, {"3", 3}, {"5", 5}};
constexpr Choice kSurfaces[] = {{"143", 143}, {"144", 144}, {"128 + 3D Trim curves", 128}};
constexpr Choice kPolySurfaces[] = {{"Separate surfaces", 0}, {"402-7 (Unordered group)", 402}};
constexpr Choice kSolids[] = {{"Separate surfaces", 0},
                              {"184", 184},
                              {"186 (Manifold BRep)", 186},
                              {"402-7 (Unordered group)", 402}};

// Each entry carries its stored value as item data. The current value is selected, or the first
// entry when no entry holds it: kDegrees with current 4 shows "No limit", because findData gives
// -1 and max raises it to 0.
void fillChoices(QComboBox* box, std::span<const Choice> choices, int current) {
    box->clear();
    for (const Choice& c : choices) box->addItem(QString::fromUtf8(c.text), c.value);
    box->setCurrentIndex(std::max(0, box->findData(current)));
}

int chosenValue(const QComboBox* box, int current) {
    // With no current entry the caller's previous value is kept, so an empty box never changes the
    // option.
    return box->currentIndex() < 0 ? current : box->currentData().toInt();
}

// Item data of a type list's selected entry: an index into the type array, -1 for "Default".
int chosenIndex(const QComboBox* box) {
    // An empty box also gives -1, which sectionAt turns into the empty section, meaning "Default".
    return box->currentIndex() < 0 ? -1 : box->currentData().toInt();
}

// Where a shown type name goes in a sorted list whose first `fixed` rows stay on top.
int sortedRow(int count, int fixed, const std::function<QString(int)>& textAt,
              const QString& text) {
    // A linear scan returns the first row at or after fixed whose text sorts after the new text,
    // ignoring case. Equal texts go after existing ones. Example: rows "Alpha", "Gamma" and text
    // "beta" give row 1.
    for (int row = fixed; row < count; ++row)
        if (QString::compare(text, textAt(row), Qt::CaseInsensitive) < 0)
            return row;
    return count;
}

// The first array index whose section is `section` (letter case ignored), or -1.
int findType(const IgesTypeArray& types, std::string_view section) {
    for (size_t i = 0; i < types.sections.size(); ++i)
        if (iniNamesEqual(types.sections[i], section))
            return static_cast<int>(i);
    return -1;
}

// Fills a type drop-down list: the types sorted, "Default" on top, the current one selected.
void fillTypes(QComboBox* box, const IgesTypeArray& types, const std::string& current) {
    // Each name is inserted at its sorted place while the box holds only type names, and its item
    // data keeps the array index. "Default" goes in last at row 0, so it never takes part in the
    // sort.
    box->clear();
    for (size_t i = 0; i < types.sections.size(); ++i) {
        const QString text = shownName(types.sections[i]);
        const int row = sortedRow(
            box->count(), 0, [box](int r) { return box->itemText(r); }, text);
        box->insertItem(row, text, static_cast<int>(i));
    }
    box->insertItem(0, QStringLiteral("Default"), -1);
    // An empty current type, or one not in the array, selects "Default". A found type is looked up
    // by its item data, because sorting moved it away from its array position.
    const int index = current.empty() ? -1 : findType(types, current);
    box->setCurrentIndex(index < 0 ? 0 : std::max(0, box->findData(index)));
}

// Number fields read as the platform's data exchange reads a double: blanks around allowed,
// C locale, the whole text.
bool parseNumber(const QString& text, double* out) {
    // Surrounding blanks are trimmed before parsing. On failure *out is left untouched and false
    // is returned.
    const QByteArray bytes = text.trimmed().toLatin1();
    const std::optional<double> v =
        platform::parseIniDouble(std::string_view(bytes.constData(), bytes.size()));
    if (v)
        *out = *v;
    return v.has_value();
}

// A number between lo and hi inclusive, or the platform's message with the field focused.
bool readNumber(QWidget* dialog, QLineEdit* field, double lo, double hi, double* out) {
    double v = 0;
    if (!parseNumber(field->text(), &v))
        return refuseField(dialog, field, QStringLiteral("Please enter a number."));
    // Written as a negated range test so that a NaN, which fails every comparison, is also
    // refused. The bounds are shown with up to 15 significant digits, for example 1e-8 as "1e-08".
    if (!(v >= lo && v <= hi))
        return refuseField(dialog, field,
                           QStringLiteral("Please enter a number between %1 and %2.")
                               .arg(QString::number(lo, 'g', 15), QString::number(hi, 'g', 15)));
    *out = v;
    return true;
}

// OK of 170 and 171: the chosen type becomes the INI file's current one and the header's section.
void writeChosenType(const IgesSession& session, const std::string& section) {
    // The INI file is written only when the control names a non-empty file. "Default" (an empty
    // section) reaches the header as null.
    if (const char* ini = session.iniFile())
        platform::writeIniString(ini, "IGES", "Current", section);
    session.header->setSection(section.empty() ? nullptr : section.c_str());
}

void installHelp(QWidget* dialog, QPushButton* button, std::function<void()> help) {
    // The same callback serves the Help button and the F1 key, so both open the same topic.
    QObject::connect(button, &QPushButton::clicked, dialog, help);
    installHelpKey(dialog, std::move(help));
}

}  // namespace

// ---- session and type array ----

bool IgesSession::isDeleted(std::string_view section) const {
    // Membership ignores letter case, the same way INI section names are compared.
    return std::any_of(deleted.begin(), deleted.end(),
                       [&](const std::string& d) { return iniNamesEqual(d, section); });
}

void IgesSession::markDeleted(const std::string& section) {
    // Keeps the list free of names that differ only in letter case.
    if (!isDeleted(section))
        deleted.push_back(section);
}

void IgesSession::undelete(std::string_view section) {
    // Removes every entry equal to section when case is ignored, not only the first.
    std::erase_if(deleted, [&](const std::string& d) { return iniNamesEqual(d, section); });
}

const char* IgesSession::iniFile() const {
    const char* ini = control->getIniFileName();
    // An empty file name counts as none, so callers need to test only for null.
    return ini && *ini ? ini : nullptr;
}

// Names without the prefix are skipped, so array indices need not match positions in the host's
// name list. A null names array leaves the array empty.
void IgesTypeArray::load(const CIgesDlgControl& control) {
    sections.clear();
    int count = 0;
    char** names = control.getNames(count);
    for (int i = 0; names && i < count; ++i)
        if (hasTypePrefix(names[i]))
            sections.emplace_back(names[i]);
}

std::string IgesTypeArray::sectionAt(int index) const {
    // Any index out of range, including -1 for "Default" and -2 for no selection, gives the empty
    // section, which later code treats as "Default".
    return index >= 0 && index < static_cast<int>(sections.size()) ? sections[index]
                                                                   : std::string();
}

// ---- 170 IGES Export Options ----

CIgesExportOptionsDlg::CIgesExportOptionsDlg(IgesSession& session, QWidget* parent)
    : IgesDialog(parent), session_(session) {
    setWindowTitle(QStringLiteral("IGES Export Options"));
    setFixedSize(dluX(222), dluY(60));
    type_ = dropList(this, 1030, 52, 12, 163);
    label(this, "&IGES type:", type_, 7, 14, 44);
    // OK stores the selection, writes it as the current type and ends with 1. "Detailed
    // controls..." stores it without writing and ends with 102, which mdIgesDlg turns into a
    // switch to 171.
    connect(addButton(this, 1, "OK", 7, 38, 45, 14), &QPushButton::clicked, this, [this] {
        currentType = types_.sectionAt(chosenIndex(type_));
        writeChosenType(session_, currentType);
        done(1);
    });
    connect(addButton(this, 2, "Cancel", 56, 38, 45, 14), &QPushButton::clicked, this,
            &QDialog::reject);
    installHelp(this, addButton(this, 1002, "&Help", 105, 38, 45, 14),
                [this] { session_.control->displayHelp(kHelpSimple); });
    connect(addButton(this, 1141, "&Detailed controls...", 154, 38, 61, 14), &QPushButton::clicked,
            this, [this] {
                currentType = types_.sectionAt(chosenIndex(type_));
                done(102);
            });
    widenToTexts(this);
}

bool CIgesExportOptionsDlg::initDialog() {
    IgesDialog::initDialog();
    // The types are reloaded from the host on every run, so changes made in 169 appear the next
    // time.
    types_.load(*session_.control);
    fillTypes(type_, types_, currentType);
    return true;
}

// ---- 171 IGES Export Detailed Options ----

CIgesDetailedOptionsDlg::CIgesDetailedOptionsDlg(IgesSession& session, QWidget* parent)
    : IgesDialog(parent), session_(session) {
    setWindowTitle(QStringLiteral("IGES Export Detailed Options"));
    setFixedSize(dluX(262), dluY(186));
    type_ = dropList(this, 1030, 92, 7, 110);
    label(this, "&IGES type:", type_, 7, 9, 82);
    // Edit Types (103), OK (1) and Simple Controls (101) all go through leave(), so the header
    // fields are validated and saved on each of these exits.
    connect(addButton(this, 1017, "Edit T&ypes...", 207, 6, 48, 14), &QPushButton::clicked, this,
            [this] { leave(103); });
    const struct {
        QLineEdit** field;
        int id;
        const char* text;
    } texts[] = {{&author_, 1137, "&Author:"},
                 {&organization_, 1138, "&Organization:"},
                 {&sender_, 1023, "&Sender's product ID:"},
                 {&receiver_, 1025, "&Receiver's product ID:"}};
    // Four text rows 17 units apart, at 28, 45, 62 and 79. After them the tolerance sits at 96,
    // the units at 113 and the check boxes at 133 and 147.
    int y = 28;
    for (const auto& t : texts) {
        *t.field = editField(this, t.id, 92, y, 163);
        label(this, t.text, *t.field, 7, y + 2, 82);
        y += 17;
    }
    tolerance_ = editField(this, 1024, 92, y, 70);
    label(this, "IGES &tolerance:", tolerance_, 7, y + 2, 82);
    units_ = dropList(this, 1029, 92, y + 17, 110);
    label(this, "IGES &units:", units_, 7, y + 19, 82);
    notes_ = checkBox(this, 1014, "Include Morav &notes in IGES file", 7, y + 37);
    color_ = checkBox(this, 1140, "Render &color as IGES entity color", 7, y + 51);
    connect(addButton(this, 1, "OK", 7, 164, 45, 14), &QPushButton::clicked, this,
            [this] { leave(1); });
    connect(addButton(this, 2, "Cancel", 56, 164, 45, 14), &QPushButton::clicked, this,
            &QDialog::reject);
    installHelp(this, addButton(this, 1002, "&Help", 105, 164, 45, 14),
                [this] { session_.control->displayHelp(kHelpDetailed); });
    connect(addButton(this, 1005, "Si&mple Controls...", 185, 164, 70, 14), &QPushButton::clicked,
            this, [this] { leave(101); });
    widenToTexts(this);
}

bool CIgesDetailedOptionsDlg::initDialog() {
    IgesDialog::initDialog();
    const CIgesHeader& h = *session_.header;
    author_->setText(localText(h.getAuthor(), 100));
    organization_->setText(localText(h.getOrganization(), 100));
    sender_->setText(localText(h.getSenderID(), 100));
    receiver_->setText(localText(h.getReceiverID(), 100));
    tolerance_->setText(QString::number(h.getTolerance(), 'g', 15));
    notes_->setChecked(h.getNotesInStartSection() != 0);
    color_->setChecked(h.getRenderColorAsIgesColor() != 0);
    types_.load(*session_.control);
    fillTypes(type_, types_, currentType);
    units_->clear();
    int count = 0;
    // Item data holds each style's array position. The first style whose unit code equals the
    // control's default is selected. If none matches, the selection stays at -1 and leave() then
    // leaves the units unchanged.
    const tagIGES_UNIT_STYLES* styles = session_.control->getUnitStyles(count);
    int selected = -1;
    for (int i = 0; styles && i < count; ++i) {
        units_->addItem(QString::fromLocal8Bit(styles[i].name ? styles[i].name : ""), i);
        if (selected < 0 && styles[i].unitCode == session_.control->getDefUnitStyle())
            selected = i;
    }
    units_->setCurrentIndex(selected);
    return true;
}

bool CIgesDetailedOptionsDlg::collect() {
    // The tolerance must lie between 1e-8 and 1e6. A refused value saves nothing and keeps the
    // dialog open.
    if (!readNumber(this, tolerance_, 1e-8, 1000000, &toleranceValue_))
        return false;
    currentType = types_.sectionAt(chosenIndex(type_));
    return true;
}

void CIgesDetailedOptionsDlg::leave(int code) {
    if (!collect())
        return;
    // Only OK writes the chosen type to the INI file and the header; 101 and 103 carry it on in
    // currentType alone. The text fields, tolerance, flags and units below are written for every
    // exit code.
    if (code == 1)
        writeChosenType(session_, currentType);
    CIgesHeader& h = *session_.header;
    h.setAuthor(headerText(author_).constData());
    h.setOrganization(headerText(organization_).constData());
    h.setSenderID(headerText(sender_).constData());
    h.setReceiverID(headerText(receiver_).constData());
    h.setTolerance(toleranceValue_);
    h.setNotesInStartSection(notes_->isChecked() ? 1 : 0);
    h.setRenderColorAsIgesColor(color_->isChecked() ? 1 : 0);
    int count = 0;
    const tagIGES_UNIT_STYLES* styles = session_.control->getUnitStyles(count);
    const int unit = units_->currentIndex() < 0 ? -1 : units_->currentData().toInt();
    // The stored position is checked against the count returned now before indexing. The chosen
    // unit code goes to both the control's default and the header.
    if (styles && unit >= 0 && unit < count) {
        session_.control->setDefUnitStyle(styles[unit].unitCode);
        h.setUnits(styles[unit].unitCode);
    }
    done(code);
}

// ---- 169 IGES Export Types ----

CIgesTypesDlg::CIgesTypesDlg(IgesSession& session, QWidget* parent)
    : IgesDialog(parent), session_(session) {
    setWindowTitle(QStringLiteral("IGES Export Types"));
    setFixedSize(dluX(212), dluY(150));
    list_ = new QListWidget(this);
    setControlId(list_, 1030);
    list_->setGeometry(dluRect(7, 18, 143, 124));
    label(this, "&IGES type:", list_, 7, 7, 80);
    connect(list_, &QListWidget::itemSelectionChanged, this, [this] { updateButtons(); });
    connect(list_, &QListWidget::itemDoubleClicked, this, [this] { editType(true); });
    connect(addButton(this, 1003, "&New", 158, 18, 47, 14), &QPushButton::clicked, this,
            [this] { editType(false); });
    copy_ = addButton(this, 1032, "&Copy Type", 158, 36, 47, 14);
    // New and Copy Type both call editType(false), which starts the sheet from the selected
    // entry's section; "Default" or no selection gives the defaults. Copy Type does nothing when
    // no row is selected.
    connect(copy_, &QPushButton::clicked, this, [this] {
        if (selectedIndex() != -2)
            editType(false);
    });
    edit_ = addButton(this, 1017, "&Edit", 158, 54, 47, 14);
    connect(edit_, &QPushButton::clicked, this, [this] { editType(true); });
    delete_ = addButton(this, 1031, "&Delete", 158, 72, 47, 14);
    connect(delete_, &QPushButton::clicked, this, [this] { deleteType(); });
    connect(addButton(this, 1, "Close", 158, 110, 47, 14), &QPushButton::clicked, this,
            [this] { closeTypes(); });
    installHelp(this, addButton(this, 1002, "&Help", 158, 128, 47, 14),
                [this] { session_.control->displayHelp(kHelpTypes); });
    widenToTexts(this);
}

bool CIgesTypesDlg::initDialog() {
    IgesDialog::initDialog();
    types_.load(*session_.control);
    // Filled and preselected without notifications: the buttons stay as for no selection until
    // the user changes it.
    const QSignalBlocker block(list_);
    list_->clear();
    // While the list is filled, no "Default" row exists yet, so addEntry sorts every row. The
    // entries are added without selecting them.
    for (size_t i = 0; i < types_.sections.size(); ++i) addEntry(static_cast<int>(i), false);
    auto* top = new QListWidgetItem(QStringLiteral("Default"));
    top->setData(Qt::UserRole, -1);
    list_->insertItem(0, top);
    copy_->setEnabled(false);
    edit_->setEnabled(false);
    delete_->setEnabled(false);
    const int index = currentType.empty() ? -1 : findType(types_, currentType);
    int row = 0;
    // The row is found by item data because sorting moved it. If the current type is not found,
    // row 0, "Default", stays selected.
    for (int r = 0; index >= 0 && r < list_->count(); ++r)
        if (list_->item(r)->data(Qt::UserRole).toInt() == index)
            row = r;
    list_->setCurrentRow(row);
    return true;
}

int CIgesTypesDlg::selectedIndex() const {
    const QList<QListWidgetItem*> items = list_->selectedItems();
    // Returns -2 when nothing is selected, -1 for "Default", and otherwise the index into the type
    // array.
    return items.isEmpty() ? -2 : items.front()->data(Qt::UserRole).toInt();
}

void CIgesTypesDlg::updateButtons() {
    const int index = selectedIndex();
    // Edit and Delete need a real type; Copy Type accepts "Default" as well.
    edit_->setEnabled(index >= 0);
    delete_->setEnabled(index >= 0);
    copy_->setEnabled(index != -2);
}

void CIgesTypesDlg::addEntry(int index, bool select) {
    const QString text = shownName(types_.sections[index]);
    // Row 0 is held on top only once "Default" is there. Before that, during the initial fill,
    // sorting starts at row 0.
    const bool hasDefault = list_->count() > 0 && list_->item(0)->data(Qt::UserRole).toInt() == -1;
    const int row = sortedRow(
        list_->count(), hasDefault ? 1 : 0, [this](int r) { return list_->item(r)->text(); }, text);
    auto* item = new QListWidgetItem(text);
    item->setData(Qt::UserRole, index);
    list_->insertItem(row, item);
    if (select)
        list_->setCurrentRow(row);
}

bool CIgesTypesDlg::typeTaken(std::string_view section, int excluded) const {
    for (size_t i = 0; i < types_.sections.size(); ++i) {
        // Sections marked deleted do not count as taken, so their names can be used again.
        // excluded lets an edited type keep its own name.
        if (static_cast<int>(i) == excluded || session_.isDeleted(types_.sections[i]))
            continue;
        if (iniNamesEqual(types_.sections[i], section))
            return true;
    }
    return false;
}

std::string CIgesTypesDlg::freshName() const {
    for (int n = 0;; ++n) {
        char name[48];
        // "%2.2d" prints at least two digits, so n = 0 gives "IGES_Unnamed-00", 7 gives "-07" and
        // 123 gives "-123". The first name that is not taken is returned.
        std::snprintf(name, sizeof name, "%s%2.2d", "IGES_Unnamed-", n);
        if (!typeTaken(name, -1))
            return name;
    }
}

void CIgesTypesDlg::editType(bool existing) {
    const int index = selectedIndex();
    if (existing && index < 0)
        return;
    // The sheet reads the selected type's options. An existing type passes its own index so that
    // keeping its name is not refused as a duplicate.
    CIgesSheet sheet(this, session_.control, types_.sectionAt(index), session_.iniFile(),
                     existing ? index : -1,
                     [this](std::string_view s, int excluded) { return typeTaken(s, excluded); });
    // A new or copied type gets a fresh name in both the options and the sheet's section, so the
    // General page shows it, for example "Unnamed-00".
    if (!existing) {
        const std::string fresh = freshName();
        sheet.options().setName(fresh.c_str());
        sheet.setSection(fresh);
    }
    centreOn(&sheet, this);
    // Anything other than 1 (Cancel, closing) leaves the array, the list and the INI file
    // unchanged.
    if (sheet.runModal() != 1)
        return;
    const char* name = sheet.options().Name();
    const std::string& ini = sheet.iniFile();
    // Nothing is recorded unless the name has the prefix, an INI file is known and the write
    // succeeds.
    if (!hasTypePrefix(name) || ini.empty() || !sheet.options().WriteToIni(name, ini.c_str()))
        return;
    const std::string stored = name;
    // Taking the name off the deleted list keeps closeTypes from removing the section just
    // written.
    session_.undelete(stored);
    if (!existing) {
        session_.control->addName(stored.c_str());
        types_.sections.push_back(stored);
        addEntry(static_cast<int>(types_.sections.size()) - 1, true);
        return;
    }
    // A rename that does more than change letter case drops the old INI section. The entry is then
    // taken out and put back at its new sorted place, still pointing to the same array index.
    if (!iniNamesEqual(stored, types_.sections[index]))
        platform::removeIniSection(ini, types_.sections[index]);
    types_.sections[index] = stored;
    for (int r = 0; r < list_->count(); ++r) {
        if (list_->item(r)->data(Qt::UserRole).toInt() == index) {
            delete list_->takeItem(r);
            break;
        }
    }
    addEntry(index, true);
}

void CIgesTypesDlg::deleteType() {
    const int index = selectedIndex();
    if (index < 0)
        return;
    const std::string section = types_.sections[index];
    const std::string shown = section.substr(5);
    // The question defaults to No, and the host is given the shown name without the prefix.
    if (messageBox(this,
                   QStringLiteral("Delete IGES type: ") + QString::fromLocal8Bit(shown.c_str()),
                   QStringLiteral("Confirm Delete IGES Type"), QMessageBox::Question,
                   QMessageBox::Yes | QMessageBox::No, false, QMessageBox::No) != QMessageBox::Yes)
        return;
    if (!session_.control->deleteName(shown.c_str())) {
        messageBox(this, QStringLiteral("Error removing IGES type"), QString(),
                   QMessageBox::Warning);
        return;
    }
    // The array keeps the entry so that the item data of other rows stays valid; the INI section
    // is removed only when the dialog closes.
    session_.markDeleted(section);
    const int row = list_->row(list_->selectedItems().front());
    delete list_->takeItem(row);
    // Selects the row that took the deleted one's place, or the last row. "Default" always
    // remains, so the count is at least 1.
    list_->setCurrentRow(std::min(row, list_->count() - 1));
    updateButtons();
}

void CIgesTypesDlg::closeTypes() {
    // "Default" or no selection gives the empty section.
    currentType = types_.sectionAt(selectedIndex());
    // A deleted section goes unless a listed type still uses it (the host listed it twice).
    if (const char* ini = session_.iniFile()) {
        for (const std::string& section : session_.deleted) {
            bool listed = false;
            // A listed row's section comes from its item data. "Default" maps to the empty section
            // and never matches a deleted one.
            for (int r = 0; r < list_->count() && !listed; ++r)
                listed = iniNamesEqual(types_.sectionAt(list_->item(r)->data(Qt::UserRole).toInt()),
                                       section);
            if (!listed)
                platform::removeIniSection(ini, section);
        }
    }
    done(1);
}

// ---- the type sheet ----

CIgesSheetPage::CIgesSheetPage(CIgesSheet* sheet, int id) : QWidget(nullptr), sheet_(sheet) {
    // Created without a parent; addTab in the sheet's constructor places each page inside the tab
    // widget.
    setControlId(this, id);
}

CIgesGeneralPage::CIgesGeneralPage(CIgesSheet* sheet) : CIgesSheetPage(sheet, 105) {
    name_ = editField(this, 1000, 72, 10, 140);
    label(this, "&Name:", name_, 7, 12, 62);
    version_ = dropList(this, 1033, 72, 28, 60);
    label(this, "IGES &version:", version_, 7, 30, 62);
    eol_ = dropList(this, 1038, 72, 46, 110);
    label(this, "&Text file type:", eol_, 7, 48, 62);
    scale_ = editField(this, 1020, 72, 64, 60);
    label(this, "&Scale:", scale_, 7, 66, 62);
    // The sheet's title follows the name as it is typed.
    connect(name_, &QLineEdit::textChanged, this, [this](const QString& text) {
        sheet_->setWindowTitle(QStringLiteral("IGES Type Details - ") + text);
    });
}

void CIgesGeneralPage::load(const CIgesOptions& options) {
    const std::string& section = sheet_->section();
    const char* name = options.Name();
    // The sheet's section wins, then the options' own name, both without their prefix.
    // "IGES_Steel" shows as "Steel", and a name too short for the prefix shows empty.
    const char* shown = section.size() > 5              ? section.c_str() + 5
                        : name && std::strlen(name) > 5 ? name + 5
                                                        : "";
    name_->setText(QString::fromLocal8Bit(shown));
    sheet_->setWindowTitle(QStringLiteral("IGES Type Details - ") + name_->text());
    scale_->setText(QString::number(options.Scale(), 'g', 15));
    fillChoices(version_, kVersions, options.IgesVersion());
    fillChoices(eol_, kEols, options.Eol());
}

bool CIgesGeneralPage::exchange() {
    // The General page is brought to the front before checking, so a refused scale is visible. The
    // scale must lie between 1e-7 and 99999999.
    sheet_->showPage(this);
    return readNumber(sheet_, scale_, 1e-7, 99999999, &scaleValue_);
}

bool CIgesGeneralPage::refuseName(const QString& text) {
    sheet_->showPage(this);
    return refuseField(sheet_, name_, text);
}

bool CIgesGeneralPage::apply(CIgesOptions& options) {
    // Blanks around the name are ignored, and a name made only of blanks counts as empty.
    const QString name = name_->text().trimmed();
    if (name.isEmpty())
        return refuseName(
            QStringLiteral("IGES export type must have a name.\n\nPlease enter a name."));
    // The name becomes an INI section header: "]" would end it early and a line end would
    // split it, so the type could never be read back.
    for (QChar c : name)
        if (c == QLatin1Char(']') || c == QLatin1Char('\n') || c == QLatin1Char('\r') || c.isNull())
            return refuseName(
                QStringLiteral("An IGES type name cannot contain \"]\" or a line "
                               "break.\n\nPlease enter another name."));
    // The check goes through the sheet's NameCheck, so deleted types are ignored and an edited
    // type's own index is excluded.
    const std::string section = "IGES_" + name.toLocal8Bit().toStdString();
    if (sheet_->nameTaken(section))
        return refuseName(
            QStringLiteral("An IGES type named %1 already exist.\n\nPlease enter another name.")
                .arg(name));
    options.setName(section.c_str());
    // Each drop-down list's item data is cast back to the option's enum type; an empty list keeps
    // the current value.
    options.setIgesVersion(static_cast<IGES_VERSION>(chosenValue(version_, options.IgesVersion())));
    options.setEol(static_cast<EOL>(chosenValue(eol_, options.Eol())));
    options.setScale(scaleValue_);
    return true;
}

CIgesCurvePage::CIgesCurvePage(CIgesSheet* sheet) : CIgesSheetPage(sheet, 106) {
    points_ = dropList(this, 1039, 72, 10, 110);
    label(this, "&Point objects:", points_, 7, 12, 62);
    degree_ = dropList(this, 1042, 72, 28, 60);
    label(this, "&Max degree:", degree_, 7, 30, 62);
    composite_ = checkBox(this, 1016, "&Composite curves as single B-spline", 7, 50);
    simplify_ = checkBox(this, 1025, "&Use simple entities when possible", 7, 64);
    fit_ = checkBox(this, 1026, "&Fit rational curves", 7, 78);
    clamp_ = checkBox(this, 1027, "Clamp end &knots", 7, 92);
}

void CIgesCurvePage::load(const CIgesOptions& o) {
    fillChoices(points_, kPoints, o.PointObjects());
    fillChoices(degree_, kDegrees, o.CurveMaxDegree());
    composite_->setChecked(o.CompositeCurvesAsSingleBsplines());
    simplify_->setChecked(o.SimplifyCurves());
    fit_->setChecked(o.FitRationalCurves());
    clamp_->setChecked(o.ClampCurveEndKnots());
}

bool CIgesCurvePage::apply(CIgesOptions& o) {
    // Curve options are always accepted; only General can refuse.
    o.setPointObjects(static_cast<POINT_OBJECTS>(chosenValue(points_, o.PointObjects())));
    o.setCurveMaxDegree(static_cast<MAX_DEGREE>(chosenValue(degree_, o.CurveMaxDegree())));
    o.setCompositeCurvesAsSingleBsplines(composite_->isChecked());
    o.setSimplifyCurves(simplify_->isChecked());
    o.setFitRationalCurves(fit_->isChecked());
    o.setClampCurveEndKnots(clamp_->isChecked());
    return true;
}

CIgesSurfacePage::CIgesSurfacePage(CIgesSheet* sheet) : CIgesSheetPage(sheet, 107) {
    solids_ = dropList(this, 1036, 72, 10, 110);
    label(this, "Soli&ds:", solids_, 7, 12, 62);
    poly_ = dropList(this, 1040, 72, 28, 110);
    label(this, "&Polysurfaces:", poly_, 7, 30, 62);
    surfaces_ = dropList(this, 1037, 72, 46, 110);
    label(this, "&Surfaces:", surfaces_, 7, 48, 62);
    degree_ = dropList(this, 1042, 72, 64, 60);
    label(this, "&Max degree:", degree_, 7, 66, 62);
    simplify_ = checkBox(this, 1025, "&Use simple entities when possible", 7, 84);
    fit_ = checkBox(this, 1026, "&Fit rational surfaces", 7, 98);
    clamp_ = checkBox(this, 1027, "Clamp end &knots", 7, 112);
}

void CIgesSurfacePage::load(const CIgesOptions& o) {
    fillChoices(solids_, kSolids, o.Solids());
    fillChoices(poly_, kPolySurfaces, o.PolySurfaces());
    fillChoices(surfaces_, kSurfaces, o.Surfaces());
    fillChoices(degree_, kDegrees, o.MaxSurfaceDegree());
    simplify_->setChecked(o.SimplifySurfaces());
    fit_->setChecked(o.FitRationalSurfaces());
    clamp_->setChecked(o.ClampSurfaceEndKnots());
}

bool CIgesSurfacePage::apply(CIgesOptions& o) {
    // As with curves, there is nothing to refuse here, so true is always returned.
    o.setSurfaces(static_cast<SURFACES>(chosenValue(surfaces_, o.Surfaces())));
    o.setPolySurfaces(static_cast<POLY_SURFACES>(chosenValue(poly_, o.PolySurfaces())));
    o.setMaxSurfaceDegree(static_cast<MAX_DEGREE>(chosenValue(degree_, o.MaxSurfaceDegree())));
    o.setSolids(static_cast<SOLIDS>(chosenValue(solids_, o.Solids())));
    o.setSimplifySurfaces(simplify_->isChecked());
    o.setFitRationalSurfaces(fit_->isChecked());
    o.setClampSurfaceEndKnots(clamp_->isChecked());
    return true;
}

CIgesSheet::CIgesSheet(QWidget* parent, CIgesDlgControl* control, const std::string& sourceSection,
                       const char* iniFile, int excluded, NameCheck taken)
    : IgesDialog(parent),
      control_(control),
      section_(sourceSection),
      iniFile_(iniFile ? iniFile : ""),
      excluded_(excluded),
      taken_(std::move(taken)) {
    setWindowTitle(QStringLiteral("IGES Export"));
    setFixedSize(dluX(240), dluY(180));
    // A type that cannot be read opens with the defaults.
    if (!iniFile_.empty() && !sourceSection.empty())
        options_.ReadFromIni(sourceSection.c_str(), iniFile_.c_str());
    tabs_ = new QTabWidget(this);
    tabs_->setGeometry(dluRect(7, 7, 226, 146));
    // All three pages share this sheet, and finish() visits them in this order.
    pages_ = {new CIgesGeneralPage(this), new CIgesCurvePage(this), new CIgesSurfacePage(this)};
    tabs_->addTab(pages_[0], QStringLiteral("General"));
    tabs_->addTab(pages_[1], QStringLiteral("Points and Curves"));
    tabs_->addTab(pages_[2], QStringLiteral("Surfaces"));
    turnPagesByKeys(tabs_);
    connect(addButton(this, 1, "OK", 90, 160, 45, 14), &QPushButton::clicked, this,
            [this] { finish(); });
    connect(addButton(this, 2, "Cancel", 139, 160, 45, 14), &QPushButton::clicked, this,
            &QDialog::reject);
    installHelp(this, addButton(this, 9, "&Help", 188, 160, 45, 14), [this] { help(); });
}

bool CIgesSheet::initDialog() {
    IgesDialog::initDialog();
    tabs_->setCurrentIndex(0);
    // Every page loads from the same options_, which keeps the values read from the source section
    // or the defaults.
    for (CIgesSheetPage* page : pages_) page->load(options_);
    return true;
}

void CIgesSheet::showPage(QWidget* page) {
    tabs_->setCurrentWidget(page);
}

void CIgesSheet::help() {
    if (control_)
        control_->displayHelp(kHelpDetailed);
}

// Every page exchanges first and only then applies, so a refused scale stops before options_
// changes. General applies first and refuses before any of its own setters run.
void CIgesSheet::finish() {
    for (CIgesSheetPage* page : pages_)
        if (!page->exchange())
            return;
    for (CIgesSheetPage* page : pages_)
        if (!page->apply(options_))
            return;
    done(1);
}

}  // namespace pavo::dialogs

// Returns -1 for a null argument or no application. Otherwise it runs the dialogs until one ends
// with a code other than 101, 102 or 103, and returns that code. mode is both read and written.
MD_API int mdIgesDlg(char* mode, CIgesDlgControl* control, CIgesHeader* header) {
    using namespace pavo::dialogs;
    if (!mode || !control || !header)
        return -1;
    // The mode buffer is at least 9 bytes: never compare or write beyond that.
    const bool detailed = strncasecmp(mode, "detailed", 9) == 0;
    if (!ensureApplication())
        return -1;
    const auto setMode = [mode](const char* text) {
        // The longest text written is "detailed" with its terminator, 9 bytes, which fits the
        // 9-byte minimum.
        std::memcpy(mode, text, std::strlen(text) + 1);
    };
    // One session is shared by all three dialogs, so they use the same header and the same list of
    // deleted sections.
    IgesSession session{control, header, {}};
    CIgesExportOptionsDlg simple(session, nullptr);
    CIgesDetailedOptionsDlg details(session, nullptr);
    CIgesTypesDlg types(session, nullptr);
    const char* current = control->getCurrentName();
    // Both option dialogs start from the host's current type name; a null name becomes "Default".
    simple.currentType = details.currentType = current ? current : "";
    const auto run = [](IgesDialog& dialog) {
        centreOn(&dialog, nullptr);
        return dialog.runModal();
    };
    setMode(detailed ? "detailed" : "simple");
    int result = detailed ? run(details) : run(simple);
    // 101 switches to the simple dialog and 102 to the detailed one, each taking the other's
    // current type. 103 runs the type list and then always returns to the detailed dialog.
    for (;;) {
        if (result == 101) {
            setMode("simple");
            simple.currentType = details.currentType;
            result = run(simple);
        } else if (result == 102) {
            setMode("detailed");
            details.currentType = simple.currentType;
            result = run(details);
        } else if (result == 103) {
            // The type chosen among the types is not carried back: 171 keeps its own.
            types.currentType = details.currentType;
            run(types);
            setMode("detailed");
            result = run(details);
        } else {
            break;
        }
    }
    return result;
}
