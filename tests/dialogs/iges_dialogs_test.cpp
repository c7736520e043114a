// The IGES export dialogs driven headless: what they show from the host's INI file, what they
// write back (file bytes checked), the type editor's checks, and the host's call-backs.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <strings.h>
#include <type_traits>
#include <vector>

#include "dialog_support.h"
#include "dialogs/modal_driver_util.h"
#include "moravdialogs.h"
#include "support/text_files.h"

using namespace pavo::dialogs::testing;
using pavo::dialogs::controlById;
using pavo::testsupport::readTextFile;
using pavo::testsupport::ScratchDir;
using pavo::testsupport::writeTextFile;

namespace {

// The host's INI file, in pieces so that tests can name what a change should leave.
const std::string kHead = "; export types of the test host\r\n[IGES]\nCurrent=IGES_Fine\n\n";
// Fine's lines end in LF alone, while kHead's first line ends in CR LF; the tests use that
// difference to see which line end new keys receive.
const std::string kFine =
    "[IGES_Fine]\nScale=2.5\nPoints=106\nMaxCurveDegree=3\nSimplifyCurves=Y\nSurfaces=144\n"
    "Solids=186\nCustom=kept as it is\n\n";
// Coarse has no trailing blank line and holds a comment line, and a rewrite must keep both. Its
// missing keys, such as Scale and Points, make the sheet show its own defaults.
const std::string kCoarse = "[IGES_Coarse]\nIgesVersion=5.3\nEOL=LF\n; a comment in a type\n";
const std::string kIni = kHead + kFine + kCoarse;

// Each name is paired with the unit code the header stores: the detailed dialog lists them in this
// order, setUnits(1) preselects Inches and choosing Feet stores 5.
IGES_UNIT_STYLES kUnits[] = {{"Millimeters", 2}, {"Inches", 1}, {"Feet", 5}};

// Builds the whole file expected when a dialog rewrites only Current. kIni holds that key once,
// and an empty value gives the bare Current= line written when Default is chosen.
std::string withCurrent(const std::string& value) {
    std::string text = kIni;
    const std::string key = "Current=IGES_Fine";
    text.replace(text.find(key), key.size(), "Current=" + value);
    return text;
}

// A host: its names, INI file and header, and a record of the dialogs' calls into it.
class Host : public CIgesDlgControl {
  public:
    // Each Host owns its scratch folder and writes a fresh kIni there, so every case starts from
    // the same bytes. dir is declared before iniPath, so it already exists when the initializer
    // calls dir.file. A null current is passed on as null.
    explicit Host(std::vector<std::string> names = {"IGES_Fine", "IGES_Coarse", "Other"},
                  const char* current = "IGES_Fine")
        : iniPath(dir.file("host.ini")), current_(current ? current : "") {
        writeTextFile(iniPath, kIni);
        setCurrentName(current ? current_.data() : nullptr);
        setUnitStyles(kUnits, 3);
        setIniFileName(iniPath.data());
        // These header values are what Cancel and refused input must leave untouched.
        header.setAuthor("Ada");
        header.setOrganization("Works");
        header.setSenderID("Morav 1.1");
        header.setReceiverID("Mill");
        header.setTolerance(0.01);
        header.setUnits(1);
        header.setNotesInStartSection(1);
        header.setRenderColorAsIgesColor(0);
        header.setSection("IGES_Before");
        setDefUnitStyle(1);
        setList(std::move(names));
    }

    // The dialogs get char pointers into list_'s strings, so list_ may change only through this
    // method, which rebuilds pointers_ and hands the new array over in the same step.
    void setList(std::vector<std::string> names) {
        list_ = std::move(names);
        pointers_.clear();
        for (std::string& s : list_) pointers_.push_back(s.data());
        char** p = pointers_.data();
        setNames(p, static_cast<int>(pointers_.size()));
    }

    void displayHelp(unsigned long context) override { helps.push_back(context); }
    // Records the full section name, appends it so that a later Types opening lists it, and
    // reports success with 1.
    int addName(const char* section) override {
        added.emplace_back(section);
        std::vector<std::string> names = list_;
        names.emplace_back(section);
        setList(std::move(names));
        return 1;
    }
    // Receives the shown name without the IGES_ prefix. When deleteAnswer is nonzero, the matching
    // entry, found ignoring case, leaves the host list; 0 keeps the list and reports a refusal.
    int deleteName(const char* shown) override {
        deleteCalls.emplace_back(shown);
        if (deleteAnswer) {
            std::vector<std::string> names = list_;
            std::erase_if(names, [&](const std::string& s) {
                return strcasecmp(s.c_str(), ("IGES_" + std::string(shown)).c_str()) == 0;
            });
            setList(std::move(names));
        }
        return deleteAnswer;
    }

    // The dialog may rewrite mode, so it is passed as a writable buffer that the tests inspect
    // afterwards.
    int run(char* mode) { return mdIgesDlg(mode, this, &header); }
    std::string file() const { return readTextFile(iniPath); }

    ScratchDir dir;
    std::string iniPath;
    CIgesHeader header;
    std::vector<unsigned long> helps;
    std::vector<std::string> added, deleteCalls;
    int deleteAnswer = 1;

  private:
    std::string current_;
    std::vector<std::string> list_;
    std::vector<char*> pointers_;
};

// A control of another type casts to null; the failure is recorded and null is returned.
template <class T>
T* at(const QWidget* w, int id) {
    auto* c = qobject_cast<T*>(need(w, id));
    EXPECT_NE(c, nullptr) << "control " << id;
    return c;
}

std::vector<std::string> comboTexts(QComboBox* box) {
    std::vector<std::string> texts;
    for (int i = 0; i < box->count(); ++i) texts.push_back(box->itemText(i).toStdString());
    return texts;
}

std::vector<std::string> listTexts(QListWidget* list) {
    std::vector<std::string> texts;
    for (int i = 0; i < list->count(); ++i) texts.push_back(list->item(i)->text().toStdString());
    return texts;
}

// When the text is absent, the ASSERT ends only choose, not the calling script.
void choose(QComboBox* box, const char* text) {
    const int i = box->findText(QString::fromUtf8(text));
    ASSERT_GE(i, 0) << text;
    box->setCurrentIndex(i);
}

std::string chosen(const QWidget* dlg, int id) {
    return at<QComboBox>(dlg, id)->currentText().toStdString();
}

// Clicks at the row's centre so the list changes its selection as it would for a user; the text
// must match exactly one row.
void clickRow(QListWidget* list, const char* text) {
    const QList<QListWidgetItem*> items =
        list->findItems(QString::fromUtf8(text), Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1) << text;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                      list->visualItemRect(items.front()).center());
}

std::string selectedRow(QListWidget* list) {
    const QList<QListWidgetItem*> items = list->selectedItems();
    // "(none)" stands for an empty selection.
    return items.isEmpty() ? "(none)" : items.front()->text().toStdString();
}

// The enabled state of Copy Type, Edit and Delete, in that order.
std::string typeButtons(const QWidget* dlg) {
    // For example, "100" means only Copy Type is enabled, as happens with Default selected.
    std::string s;
    for (int id : {1032, 1017, 1031}) s += need(dlg, id)->isEnabled() ? '1' : '0';
    return s;
}

QWidget* page(const QWidget* sheet, int id) {
    return need(sheet, id);
}

template <class T>
T* onPage(const QWidget* sheet, int pageId, int id) {
    // Controls are looked up inside one page, so an id used on two pages, such as 1042 on 106 and
    // 107, does not clash.
    auto* c = qobject_cast<T*>(controlById(page(sheet, pageId), id));
    EXPECT_NE(c, nullptr) << "control " << id << " on page " << pageId;
    return c;
}

QLineEdit* typeName(const QWidget* sheet) {
    return onPage<QLineEdit>(sheet, 105, 1000);
}

// Opens the Types dialog from the detailed dialog; `types` drives it, `inner` the windows it
// opens (sheets, boxes) in order, then the detailed dialog is cancelled. mdIgesDlg's result.
int throughTypes(Host& host, const Script& types, const std::vector<Script>& inner) {
    ModalDriver driver;
    // The first script opens Types from the detailed dialog; everything Types opens is answered by
    // inner, in order.
    driver.then([](QWidget* dlg) { clickId(dlg, 1017); }).then(types);
    for (const Script& s : inner) driver.then(s);
    // Cancelling the detailed dialog at the end makes 2 the usual result.
    driver.then([](QWidget* dlg) { clickId(dlg, 2); });
    // Nine bytes hold the eight letters of detailed and its terminator.
    char mode[9] = "detailed";
    return host.run(mode);
}

CIgesOptions readType(const Host& host, const char* section) {
    CIgesOptions o;
    // The section must read back with result 1 for the values to count.
    EXPECT_EQ(o.ReadFromIni(section, host.iniPath.c_str()), 1);
    return o;
}

// Shown names drop the IGES_ prefix and follow Default. Coarse comes before Fine although the host
// lists Fine first, and Other, lacking the prefix, is left out.
TEST(IgesDialogs, SimpleDialogListsTypesAndWritesTheChosenOne) {
    ensureTestApp();
    const std::vector<std::string> usual = {"IGES_Fine", "IGES_Coarse", "Other"};
    const struct {
        const char* name;
        std::vector<std::string> names;
        const char* current;
        std::vector<std::string> shown;
        const char* preselected;
        const char* choice;  // null: keep the preselection
        const char* written;
    } cases[] = {
        {"a type is chosen",
         usual,
         "IGES_Coarse",
         {"Default", "Coarse", "Fine"},
         "Coarse",
         "Fine",
         "IGES_Fine"},
        {"current matched ignoring case",
         usual,
         "iges_COARSE",
         {"Default", "Coarse", "Fine"},
         "Coarse",
         nullptr,
         "IGES_Coarse"},
        {"Default chosen",
         usual,
         "IGES_Fine",
         {"Default", "Coarse", "Fine"},
         "Fine",
         "Default",
         ""},
        {"current not listed",
         usual,
         "IGES_Missing",
         {"Default", "Coarse", "Fine"},
         "Default",
         nullptr,
         ""},
        {"no current name", usual, nullptr, {"Default", "Coarse", "Fine"}, "Default", nullptr, ""},
        {"no prefixed names", {"Fine", "Other"}, "IGES_Fine", {"Default"}, "Default", nullptr, ""},
    };
    // A fresh Host per case resets both the file and the header.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Host host(c.names, c.current);
        ModalDriver driver;
        driver.then([&](QWidget* dlg) {
            EXPECT_EQ(dlg->windowTitle().toStdString(), "IGES Export Options");
            EXPECT_EQ(comboTexts(at<QComboBox>(dlg, 1030)), c.shown);
            EXPECT_EQ(chosen(dlg, 1030), c.preselected);
            if (c.choice)
                choose(at<QComboBox>(dlg, 1030), c.choice);
            clickId(dlg, 1);
        });
        char mode[9] = "simple";
        EXPECT_EQ(host.run(mode), 1);
        EXPECT_STREQ(mode, "simple");
        // Only the Current line may differ from kIni; an empty written value also leaves the
        // header's section null.
        EXPECT_EQ(host.file(), withCurrent(c.written));
        if (*c.written) {
            EXPECT_STREQ(host.header.getSection(), c.written);
        } else {
            EXPECT_EQ(host.header.getSection(), nullptr);
        }
    }
}

TEST(IgesDialogs, DetailedDialogShowsTheHeaderAndStoresItOnOk) {
    ensureTestApp();
    Host host;
    // 40 three-byte characters: the header keeps 33 of them (99 bytes), never half of one.
    QString longName;
    // U+20AC takes three bytes in UTF-8, so 40 of them make 120 bytes, above the 99 bytes that 33
    // whole characters fill.
    for (int i = 0; i < 40; ++i) longName += QChar(0x20AC);
    ModalDriver driver;
    driver.then([&](QWidget* dlg) {
        EXPECT_EQ(dlg->windowTitle().toStdString(), "IGES Export Detailed Options");
        EXPECT_EQ(at<QLineEdit>(dlg, 1137)->text().toStdString(), "Ada");
        EXPECT_EQ(at<QLineEdit>(dlg, 1138)->text().toStdString(), "Works");
        EXPECT_EQ(at<QLineEdit>(dlg, 1023)->text().toStdString(), "Morav 1.1");
        EXPECT_EQ(at<QLineEdit>(dlg, 1025)->text().toStdString(), "Mill");
        EXPECT_EQ(at<QLineEdit>(dlg, 1024)->text().toStdString(), "0.01");
        EXPECT_EQ(comboTexts(at<QComboBox>(dlg, 1029)),
                  (std::vector<std::string>{"Millimeters", "Inches", "Feet"}));
        EXPECT_EQ(chosen(dlg, 1029), "Inches");
        EXPECT_EQ(chosen(dlg, 1030), "Fine");
        EXPECT_TRUE(at<QCheckBox>(dlg, 1014)->isChecked());
        EXPECT_FALSE(at<QCheckBox>(dlg, 1140)->isChecked());
        saveScreenshot(dlg, "iges_detailed");
        at<QLineEdit>(dlg, 1137)->setText(longName);
        at<QLineEdit>(dlg, 1025)->setText(QString());
        // Blanks around the number are accepted, and the value stored is 0.0025.
        at<QLineEdit>(dlg, 1024)->setText(QStringLiteral(" 2.5e-3 "));
        choose(at<QComboBox>(dlg, 1029), "Feet");
        choose(at<QComboBox>(dlg, 1030), "Coarse");
        at<QCheckBox>(dlg, 1014)->setChecked(false);
        at<QCheckBox>(dlg, 1140)->setChecked(true);
        // F1 reaches the host's displayHelp once, with the context checked below.
        QTest::keyClick(dlg, Qt::Key_F1);
        clickId(dlg, 1);
    });
    // Upper case still selects the detailed dialog, and the mode comes back in lower case.
    char mode[9] = "DETAILED";
    EXPECT_EQ(host.run(mode), 1);
    EXPECT_STREQ(mode, "detailed");
    EXPECT_EQ(host.helps, std::vector<unsigned long>{3018});
    const std::string author = host.header.getAuthor();
    EXPECT_EQ(author.size(), 99u);
    EXPECT_EQ(QString::fromUtf8(author.c_str()), longName.left(33));
    EXPECT_STREQ(host.header.getReceiverID(), "");
    EXPECT_STREQ(host.header.getOrganization(), "Works");
    EXPECT_DOUBLE_EQ(host.header.getTolerance(), 0.0025);
    EXPECT_EQ(host.header.getUnits(), 5);
    // Choosing Feet also sets the host's default unit style, not only the header's units.
    EXPECT_EQ(host.getDefUnitStyle(), 5);
    EXPECT_EQ(host.header.getNotesInStartSection(), 0);
    EXPECT_EQ(host.header.getRenderColorAsIgesColor(), 1);
    EXPECT_STREQ(host.header.getSection(), "IGES_Coarse");
    EXPECT_EQ(host.file(), withCurrent("IGES_Coarse"));
}

TEST(IgesDialogs, BadToleranceKeepsTheDetailedDialogOpenAndStoresNothing) {
    ensureTestApp();
    // Each bad tolerance is tried with a different button (1005, OK, 1017), and every one is
    // refused with a message box.
    const struct {
        const char* text;
        int button;
        const char* message;
    } cases[] = {
        {"0", 1005, "Please enter a number between 1e-08 and 1000000."},
        {"1000000.5", 1, "Please enter a number between 1e-08 and 1000000."},
        {"nan", 1017, "Please enter a number between 1e-08 and 1000000."},
        {"0.5mm", 1, "Please enter a number."},
        {"", 1, "Please enter a number."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Host host;
        std::string shown;
        ModalDriver driver;
        driver
            .then([&](QWidget* dlg) {
                at<QLineEdit>(dlg, 1137)->setText(QStringLiteral("Someone else"));
                at<QLineEdit>(dlg, 1024)->setText(QString::fromUtf8(c.text));
                clickId(dlg, c.button);  // refused: the box's script answers it
                EXPECT_TRUE(dlg->isVisible());
                // Focus goes back to the tolerance field so it can be corrected.
                EXPECT_EQ(dlg->focusWidget(), need(dlg, 1024));
                clickId(dlg, 2);
            })
            .then([&](QWidget* box) {
                shown = boxText(box);
                boxButton(box, QMessageBox::Ok)->click();
            });
        char mode[9] = "detailed";
        // After the refusal and Cancel, neither the header nor the file holds the edited author or
        // tolerance.
        EXPECT_EQ(host.run(mode), 2);
        EXPECT_EQ(shown, c.message);
        EXPECT_STREQ(host.header.getAuthor(), "Ada");
        EXPECT_DOUBLE_EQ(host.header.getTolerance(), 0.01);
        EXPECT_EQ(host.file(), kIni);
    }
}

TEST(IgesDialogs, CancelAndEscapeWriteNothing) {
    ensureTestApp();
    const struct {
        const char* name;
        const char* mode;
        std::vector<Script> scripts;
    } cases[] = {
        {"simple Cancel", "simple", {[](QWidget* dlg) {
             choose(at<QComboBox>(dlg, 1030), "Coarse");
             clickId(dlg, 2);
         }}},
        {"detailed Escape", "detailed", {[](QWidget* dlg) {
             at<QLineEdit>(dlg, 1137)->setText(QStringLiteral("Someone else"));
             choose(at<QComboBox>(dlg, 1029), "Feet");
             QTest::keyClick(dlg, Qt::Key_Escape);
         }}},
        {"type sheet cancelled, types closed",
         "detailed",
         {[](QWidget* dlg) { clickId(dlg, 1017); },
          [](QWidget* dlg) {
              // Clicking Coarse and then Fine changes the selection, which Edit needs before it is
              // enabled.
              clickRow(at<QListWidget>(dlg, 1030), "Coarse");
              clickRow(at<QListWidget>(dlg, 1030), "Fine");
              clickId(dlg, 1017);
              clickId(dlg, 1);
          },
          [](QWidget* sheet) {
              // The sheet's edits are dropped by its Cancel, so closing Types with 1 writes
              // nothing.
              typeName(sheet)->setText(QStringLiteral("Renamed"));
              onPage<QLineEdit>(sheet, 105, 1020)->setText(QStringLiteral("9"));
              clickId(sheet, 2);
          },
          [](QWidget* dlg) { clickId(dlg, 2); }}},
        {"deleted type, types left with Escape",
         "detailed",
         {[](QWidget* dlg) { clickId(dlg, 1017); },
          [](QWidget* dlg) {
              clickRow(at<QListWidget>(dlg, 1030), "Coarse");
              // The row goes at once, but after leaving with Escape the section is still in the
              // file.
              clickId(dlg, 1031);
              EXPECT_EQ(listTexts(at<QListWidget>(dlg, 1030)),
                        (std::vector<std::string>{"Default", "Fine"}));
              QTest::keyClick(dlg, Qt::Key_Escape);
          },
          [](QWidget* box) { boxButton(box, QMessageBox::Yes)->click(); },
          [](QWidget* dlg) { clickId(dlg, 2); }}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Host host;
        ModalDriver driver;
        for (const Script& s : c.scripts) driver.then(s);
        // Copied into a nine-byte buffer; both modes fit with their terminator.
        char mode[9];
        std::strcpy(mode, c.mode);
        EXPECT_EQ(host.run(mode), 2);
        EXPECT_STREQ(mode, c.mode);
        // Every way out without OK leaves the file byte-identical and the header at its
        // constructor values.
        EXPECT_EQ(host.file(), kIni);
        EXPECT_STREQ(host.header.getAuthor(), "Ada");
        EXPECT_EQ(host.header.getUnits(), 1);
        EXPECT_STREQ(host.header.getSection(), "IGES_Before");
        EXPECT_TRUE(host.added.empty());
    }
}

TEST(IgesDialogs, ModeIsComparedAndWrittenWithinNineBytes) {
    ensureTestApp();
    const struct {
        const char* bytes;  // exactly nine bytes, not always terminated
        const char* title;
        const char* after;
    } cases[] = {
        {"DeTaiLed\0", "IGES Export Detailed Options", "detailed"},
        {"detailedX", "IGES Export Options", "simple"},
        {"simple\0\0\0", "IGES Export Options", "simple"},
        {"\0\0\0\0\0\0\0\0\0", "IGES Export Options", "simple"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.after);
        Host host;
        // On the heap with nothing around it: a read or write past nine bytes is caught.
        std::unique_ptr<char[]> mode(new char[9]);
        // detailedX has no terminator within the nine bytes and is not taken as detailed. Every
        // case that is not detailed shows the simple dialog and is written back as simple.
        std::memcpy(mode.get(), c.bytes, 9);
        std::string title;
        ModalDriver driver;
        driver.then([&](QWidget* dlg) {
            title = dlg->windowTitle().toStdString();
            clickId(dlg, 1);
        });
        EXPECT_EQ(host.run(mode.get()), 1);
        EXPECT_EQ(title, c.title);
        EXPECT_STREQ(mode.get(), c.after);
    }
    Host host;
    // A null mode returns -1 and leaves the file as it was.
    EXPECT_EQ(mdIgesDlg(nullptr, &host, &host.header), -1);
    EXPECT_EQ(host.file(), kIni);
}

TEST(IgesDialogs, SwitchingDialogsCarriesTheTypeAndStoresTheHeader) {
    ensureTestApp();
    Host host;
    std::string detailedType, simpleType;
    ModalDriver driver;
    driver
        .then([](QWidget* dlg) {
            choose(at<QComboBox>(dlg, 1030), "Coarse");
            clickId(dlg, 1141);
        })
        .then([&](QWidget* dlg) {
            detailedType = chosen(dlg, 1030);
            choose(at<QComboBox>(dlg, 1030), "Default");
            at<QLineEdit>(dlg, 1138)->setText(QStringLiteral("Yard"));
            clickId(dlg, 1005);
        })
        .then([&](QWidget* dlg) {
            simpleType = chosen(dlg, 1030);
            // 1002 asks for help from the simple dialog, giving the single help context checked
            // below.
            clickId(dlg, 1002);
            clickId(dlg, 1);
        });
    char mode[9] = "simple";
    EXPECT_EQ(host.run(mode), 1);
    EXPECT_STREQ(mode, "simple");
    EXPECT_EQ(detailedType, "Coarse");
    EXPECT_EQ(simpleType, "Default");
    EXPECT_EQ(host.helps, std::vector<unsigned long>{3074});
    EXPECT_STREQ(host.header.getOrganization(), "Yard");  // stored on leaving 171
    EXPECT_EQ(host.header.getSection(), nullptr);
    // Default was chosen last, so Current is written empty and the header's section is null.
    EXPECT_EQ(host.file(), withCurrent(""));
}

TEST(IgesDialogs, TypesDialogEditsATypeThroughTheSheet) {
    ensureTestApp();
    Host host;
    std::vector<std::string> log;
    ModalDriver driver;
    driver
        .then([](QWidget* dlg) {
            choose(at<QComboBox>(dlg, 1030), "Coarse");
            clickId(dlg, 1017);
        })
        .then([&](QWidget* dlg) {
            EXPECT_EQ(dlg->windowTitle().toStdString(), "IGES Export Types");
            QListWidget* list = at<QListWidget>(dlg, 1030);
            EXPECT_EQ(listTexts(list), (std::vector<std::string>{"Default", "Coarse", "Fine"}));
            EXPECT_EQ(selectedRow(list), "Coarse");
            EXPECT_EQ(typeButtons(dlg), "000");  // as for no selection until it changes
            EXPECT_TRUE(need(dlg, 1003)->isEnabled());
            clickRow(list, "Default");
            EXPECT_EQ(typeButtons(dlg), "100");
            clickRow(list, "Coarse");
            EXPECT_EQ(typeButtons(dlg), "111");
            saveScreenshot(dlg, "iges_types");
            clickId(dlg, 1017);  // the sheet's script runs here
            EXPECT_EQ(listTexts(list), (std::vector<std::string>{"Default", "Coarse", "Fine"}));
            EXPECT_EQ(selectedRow(list), "Coarse");
            clickId(dlg, 1002);
            clickRow(list, "Default");  // closed on another type: 171 does not take it
            clickId(dlg, 1);
        })
        .then([&](QWidget* sheet) {
            EXPECT_EQ(sheet->windowTitle().toStdString(), "IGES Type Details - Coarse");
            EXPECT_EQ(typeName(sheet)->text().toStdString(), "Coarse");
            EXPECT_EQ(chosen(page(sheet, 105), 1033), "5.3");
            EXPECT_EQ(chosen(page(sheet, 105), 1038), "LF (UNIX)");
            EXPECT_EQ(onPage<QLineEdit>(sheet, 105, 1020)->text().toStdString(), "1");
            EXPECT_EQ(chosen(page(sheet, 106), 1039), "116 (Separate points)");
            EXPECT_EQ(chosen(page(sheet, 107), 1036), "Separate surfaces");
            EXPECT_EQ(comboTexts(onPage<QComboBox>(sheet, 107, 1036)),
                      (std::vector<std::string>{"Separate surfaces", "184", "186 (Manifold BRep)",
                                                "402-7 (Unordered group)"}));
            saveScreenshot(sheet, "iges_sheet_general");
            choose(onPage<QComboBox>(sheet, 105, 1033), "5.2");
            choose(onPage<QComboBox>(sheet, 105, 1038), "CR (Mac OS)");
            onPage<QLineEdit>(sheet, 105, 1020)->setText(QStringLiteral("3.5"));
            choose(onPage<QComboBox>(sheet, 106, 1039), "106-2 (Layer point sets)");
            choose(onPage<QComboBox>(sheet, 106, 1042), "5");
            onPage<QCheckBox>(sheet, 106, 1016)->setChecked(true);
            onPage<QCheckBox>(sheet, 106, 1027)->setChecked(true);
            choose(onPage<QComboBox>(sheet, 107, 1036), "402-7 (Unordered group)");
            choose(onPage<QComboBox>(sheet, 107, 1040), "402-7 (Unordered group)");
            choose(onPage<QComboBox>(sheet, 107, 1037), "128 + 3D Trim curves");
            choose(onPage<QComboBox>(sheet, 107, 1042), "3");
            onPage<QCheckBox>(sheet, 107, 1026)->setChecked(true);
            // Help from the sheet comes first in the log, because 1002 in Types is clicked only
            // after the sheet's script has returned.
            clickId(sheet, 9);
            clickId(sheet, 1);
        })
        .then([&](QWidget* dlg) {
            log.push_back(chosen(dlg, 1030));
            clickId(dlg, 2);
        });
    char mode[9] = "detailed";
    EXPECT_EQ(host.run(mode), 2);
    EXPECT_EQ(log, std::vector<std::string>{"Coarse"});  // 171 keeps its own type
    EXPECT_EQ(host.helps, (std::vector<unsigned long>{3018, 3017}));
    EXPECT_TRUE(host.added.empty());
    const std::string text = host.file();
    // Fine's section is untouched byte for byte. In Coarse the EOL line is changed in place and
    // keeps its own LF, and the comment line survives.
    EXPECT_EQ(text.substr(0, kHead.size() + kFine.size()), kHead + kFine);
    EXPECT_NE(text.find("; a comment in a type\n"), std::string::npos);
    EXPECT_NE(text.find("EOL=CR\n"), std::string::npos);
    // Keys the section lacked are added with the line end of the file's first line.
    EXPECT_NE(text.find("\nScale=3.500000\r\n"), std::string::npos);
    const CIgesOptions o = readType(host, "IGES_Coarse");
    // Every field changed on the three pages reads back from IGES_Coarse.
    EXPECT_EQ(o.IgesVersion(), 1);
    EXPECT_EQ(o.Eol(), 2);
    EXPECT_DOUBLE_EQ(o.Scale(), 3.5);
    EXPECT_EQ(o.PointObjects(), 106);
    EXPECT_EQ(o.CurveMaxDegree(), 5);
    EXPECT_EQ(o.CompositeCurvesAsSingleBsplines(), 1);
    EXPECT_EQ(o.SimplifyCurves(), 0);
    EXPECT_EQ(o.ClampCurveEndKnots(), 1);
    EXPECT_EQ(o.Solids(), 402);
    EXPECT_EQ(o.PolySurfaces(), 402);
    EXPECT_EQ(o.Surfaces(), 128);
    EXPECT_EQ(o.MaxSurfaceDegree(), 3);
    EXPECT_EQ(o.FitRationalSurfaces(), 1);
    EXPECT_EQ(o.UseParentLabelOnCurves(), 1);
}

TEST(IgesDialogs, NewTypesGetFreshNamesAndReachTheHost) {
    ensureTestApp();
    // There is no current name, so Types opens with Default selected.
    Host host({"IGES_Fine", "IGES_Coarse"}, nullptr);
    std::vector<std::string> proposed;
    const auto propose = [&](QWidget* sheet) {
        proposed.push_back(typeName(sheet)->text().toStdString());
    };
    const int result = throughTypes(
        host,
        [&](QWidget* dlg) {
            QListWidget* list = at<QListWidget>(dlg, 1030);
            EXPECT_EQ(selectedRow(list), "Default");
            // The first New opens a sheet that is cancelled; the second proposes the same free
            // name and is accepted, and its new row becomes selected.
            clickId(dlg, 1003);
            clickId(dlg, 1003);
            EXPECT_EQ(selectedRow(list), "Unnamed-00");
            EXPECT_EQ(typeButtons(dlg), "111");
            // The third New proposes Unnamed-01, which its sheet renames to Mesh; Copy Type on
            // Mesh then proposes Unnamed-01 again, because that name is still free.
            clickId(dlg, 1003);
            EXPECT_EQ(listTexts(list), (std::vector<std::string>{"Default", "Coarse", "Fine",
                                                                 "Mesh", "Unnamed-00"}));
            EXPECT_EQ(selectedRow(list), "Mesh");
            clickId(dlg, 1032);
            clickId(dlg, 1);
        },
        {[&](QWidget* sheet) {
             propose(sheet);
             EXPECT_EQ(sheet->windowTitle().toStdString(), "IGES Type Details - Unnamed-00");
             typeName(sheet)->setText(QStringLiteral("Draft"));
             EXPECT_EQ(sheet->windowTitle().toStdString(), "IGES Type Details - Draft");
             clickId(sheet, 2);
         },
         [&](QWidget* sheet) {
             propose(sheet);  // the cancelled name again
             clickId(sheet, 1);
         },
         [&](QWidget* sheet) {
             propose(sheet);  // a copy of Unnamed-00, selected after its New
             // Leading and trailing blanks and tabs are trimmed, so the host receives IGES_Mesh.
             typeName(sheet)->setText(QStringLiteral("  Mesh\t"));
             choose(onPage<QComboBox>(sheet, 106, 1042), "5");
             clickId(sheet, 1);
         },
         [&](QWidget* sheet) {
             propose(sheet);
             EXPECT_EQ(chosen(page(sheet, 106), 1042), "5");  // copied from Mesh
             clickId(sheet, 2);
         }});
    EXPECT_EQ(result, 2);
    EXPECT_EQ(proposed,
              (std::vector<std::string>{"Unnamed-00", "Unnamed-00", "Unnamed-01", "Unnamed-01"}));
    // Only accepted sheets reach addName, with the full section name; cancelled ones leave no
    // trace.
    EXPECT_EQ(host.added, (std::vector<std::string>{"IGES_Unnamed-00", "IGES_Mesh"}));
    const std::string text = host.file();
    // New sections come after an unchanged kIni and take CR LF line ends from the file's first
    // line; a new type starts with scale 1 and curve degree 0.
    EXPECT_EQ(text.substr(0, kIni.size()), kIni);
    EXPECT_NE(text.find("[IGES_Unnamed-00]\r\nIgesVersion=5.2\r\nEOL=CRLF\r\nScale=1.000000\r\n"),
              std::string::npos);
    EXPECT_EQ(readType(host, "IGES_Mesh").CurveMaxDegree(), 5);
    EXPECT_EQ(readType(host, "IGES_Unnamed-00").CurveMaxDegree(), 0);
}

TEST(IgesDialogs, TypeNameAndScaleChecksKeepTheSheetOpen) {
    ensureTestApp();
    const char* kEmpty = "IGES export type must have a name.\n\nPlease enter a name.";
    const char* kUnsafe =
        "An IGES type name cannot contain \"]\" or a line break.\n\nPlease enter another name.";
    // Name checks run first and focus the name field; the scale check follows, with the range
    // 1e-07 to 99999999, and focuses the scale field. A name of blanks counts as empty, and " fine
    // " is trimmed and matched against Fine ignoring case.
    const struct {
        const char* name;
        const char* scale;
        const char* message;
        bool nameFocused;
    } cases[] = {
        {"", "1", kEmpty, true},
        {" \t ", "1", kEmpty, true},
        {"a]b", "1", kUnsafe, true},
        {"[x]", "1", kUnsafe, true},
        {"two\nlines", "1", kUnsafe, true},
        {"cr\rhere", "1", kUnsafe, true},
        {" fine ", "1", "An IGES type named fine already exist.\n\nPlease enter another name.",
         true},
        {"Coarse", "0", "Please enter a number between 1e-07 and 99999999.", false},
        {"Coarse", "1e9", "Please enter a number between 1e-07 and 99999999.", false},
        {"Coarse", "2,5", "Please enter a number.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        Host host;
        std::string shown;
        const int result = throughTypes(
            host,
            [](QWidget* dlg) {
                clickRow(at<QListWidget>(dlg, 1030), "Fine");
                clickRow(at<QListWidget>(dlg, 1030), "Coarse");
                clickId(dlg, 1017);
                clickId(dlg, 1);
            },
            {[&](QWidget* sheet) {
                 typeName(sheet)->setText(QString::fromUtf8(c.name));
                 onPage<QLineEdit>(sheet, 105, 1020)->setText(QString::fromUtf8(c.scale));
                 // Another tab is left current, which shows that a refusal brings page 105 back
                 // before focusing the field.
                 sheet->findChild<QTabWidget*>()->setCurrentIndex(2);
                 clickId(sheet, 1);  // refused: the box's script answers it
                 EXPECT_TRUE(sheet->isVisible());
                 EXPECT_TRUE(page(sheet, 105)->isVisible());
                 QWidget* field = c.nameFocused ? static_cast<QWidget*>(typeName(sheet))
                                                : onPage<QLineEdit>(sheet, 105, 1020);
                 EXPECT_EQ(sheet->focusWidget(), field);
                 clickId(sheet, 2);
             },
             [&](QWidget* box) {
                 shown = boxText(box);
                 boxButton(box, QMessageBox::Ok)->click();
             }});
        EXPECT_EQ(result, 2);
        EXPECT_EQ(shown, c.message);
        // A refused sheet followed by Cancel writes nothing.
        EXPECT_EQ(host.file(), kIni);
    }
}

TEST(IgesDialogs, ASmallScaleIsStoredAsOneAndTheNameMayKeepItsOwnSpelling) {
    ensureTestApp();
    Host host;
    const int result =
        throughTypes(host,
                     [](QWidget* dlg) {
                         clickRow(at<QListWidget>(dlg, 1030), "Coarse");
                         clickRow(at<QListWidget>(dlg, 1030), "Fine");
                         clickId(dlg, 1017);
                         EXPECT_EQ(listTexts(at<QListWidget>(dlg, 1030)),
                                   (std::vector<std::string>{"Default", "Coarse", "FINE"}));
                         clickId(dlg, 1);
                     },
                     {[](QWidget* sheet) {
                         typeName(sheet)->setText(QStringLiteral("FINE"));  // its own name: allowed
                         onPage<QLineEdit>(sheet, 105, 1020)->setText(QStringLiteral("0.5"));
                         clickId(sheet, 1);
                     }});
    EXPECT_EQ(result, 2);
    const std::string text = host.file();
    // The section header keeps its old spelling, and the scale of 0.5 is written as 1.000000 in
    // place with the LF line ends kept. Keys the sheet does not know, such as Custom, stay.
    EXPECT_NE(text.find("[IGES_Fine]\nScale=1.000000\nPoints=106\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Custom=kept as it is\n"), std::string::npos);
    // Reading under the new spelling gives Fine's solids value, 186.
    EXPECT_EQ(readType(host, "IGES_FINE").Solids(), 186);
}

TEST(IgesDialogs, DeleteAsksRemovesTheEntryAndCloseRemovesTheSection) {
    ensureTestApp();
    const struct {
        const char* name;
        std::vector<std::string> names;
        const char* row;
        QMessageBox::StandardButton answer;
        int hostAnswer;
        std::vector<std::string> listed;
        const char* selectedAfter;
        const char* buttonsAfter;
        std::string file;
        bool refusedBox;
    } cases[] = {
        {"middle entry",
         {"IGES_Fine", "IGES_Coarse"},
         "Coarse",
         QMessageBox::Yes,
         1,
         {"Default", "Fine"},
         "Fine",
         "111",
         kHead + kFine,
         false},
        {"last entry",
         {"IGES_Fine", "IGES_Coarse"},
         "Fine",
         QMessageBox::Yes,
         1,
         {"Default", "Coarse"},
         "Coarse",
         "111",
         kHead + kCoarse,
         false},
        {"only type",
         {"IGES_Fine"},
         "Fine",
         QMessageBox::Yes,
         1,
         {"Default"},
         "Default",
         "100",
         kHead + kCoarse,
         false},
        {"answered No",
         {"IGES_Fine", "IGES_Coarse"},
         "Coarse",
         QMessageBox::No,
         1,
         {"Default", "Coarse", "Fine"},
         "Coarse",
         "111",
         kIni,
         false},
        {"host refuses",
         {"IGES_Fine", "IGES_Coarse"},
         "Coarse",
         QMessageBox::Yes,
         0,
         {"Default", "Coarse", "Fine"},
         "Coarse",
         "111",
         kIni,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Host host(c.names);
        host.deleteAnswer = c.hostAnswer;
        std::string question, caption, refusal;
        bool noIsDefault = false;
        // The first box is the confirmation; a second one, the refusal notice, is expected only
        // when the host answers 0.
        std::vector<Script> boxes = {[&](QWidget* box) {
            question = boxText(box);
            caption = box->windowTitle().toStdString();
            auto* mb = qobject_cast<QMessageBox*>(box);
            noIsDefault = mb && mb->defaultButton() == mb->button(QMessageBox::No);
            boxButton(box, c.answer)->click();
        }};
        if (c.refusedBox)
            boxes.push_back([&](QWidget* box) {
                refusal = boxText(box);
                boxButton(box, QMessageBox::Ok)->click();
            });
        const int result = throughTypes(
            host,
            [&](QWidget* dlg) {
                QListWidget* list = at<QListWidget>(dlg, 1030);
                // Clicking Default first makes the click on the row a selection change.
                clickRow(list, "Default");
                clickRow(list, c.row);
                // After a deletion the next row is selected, or the previous one when the last row
                // went. With only Default left, only Copy Type stays enabled.
                clickId(dlg, 1031);
                EXPECT_EQ(listTexts(list), c.listed);
                EXPECT_EQ(selectedRow(list), c.selectedAfter);
                EXPECT_EQ(typeButtons(dlg), c.buttonsAfter);
                clickId(dlg, 1);
            },
            boxes);
        EXPECT_EQ(result, 2);
        EXPECT_EQ(question, std::string("Delete IGES type: ") + c.row);
        EXPECT_EQ(caption, "Confirm Delete IGES Type");
        // No is the confirmation's default button.
        EXPECT_TRUE(noIsDefault);
        EXPECT_EQ(refusal, c.refusedBox ? "Error removing IGES type" : "");
        // deleteName is called only after Yes, and it gets the shown name.
        EXPECT_EQ(host.deleteCalls.size(), c.answer == QMessageBox::Yes ? 1u : 0u);
        if (!host.deleteCalls.empty()) {
            EXPECT_EQ(host.deleteCalls.front(), c.row);
        }
        // At Close a deleted type's section leaves the file and the rest stays byte-identical;
        // after No or a host refusal the file is still kIni.
        EXPECT_EQ(host.file(), c.file);
    }
}

TEST(IgesDialogs, DeletedNamesMayBeTakenAgainAndSurviveTheClose) {
    ensureTestApp();
    Host host;
    std::vector<std::string> listed;
    const int result =
        throughTypes(host,
                     [&](QWidget* dlg) {
                         QListWidget* list = at<QListWidget>(dlg, 1030);
                         // Deleting Coarse frees its name, so renaming Fine to coarse is accepted.
                         clickRow(list, "Fine");
                         clickRow(list, "Coarse");
                         clickId(dlg, 1031);
                         clickRow(list, "Fine");
                         clickId(dlg, 1017);  // renamed to the deleted type's name
                         listed = listTexts(list);
                         clickId(dlg, 1);
                     },
                     {[](QWidget* box) { boxButton(box, QMessageBox::Yes)->click(); },
                      [](QWidget* sheet) {
                          typeName(sheet)->setText(QStringLiteral("coarse"));
                          clickId(sheet, 1);
                      }});
    EXPECT_EQ(result, 2);
    EXPECT_EQ(listed, (std::vector<std::string>{"Default", "coarse"}));
    EXPECT_TRUE(host.added.empty());  // a rename is not reported
    const std::string text = host.file();
    // At Close Fine's section goes, and the renamed type is stored under the old [IGES_Coarse]
    // header.
    EXPECT_EQ(text.find("[IGES_Fine]"), std::string::npos) << text;
    EXPECT_NE(text.find("[IGES_Coarse]"), std::string::npos) << text;
    const CIgesOptions o = readType(host, "IGES_coarse");
    EXPECT_EQ(o.PointObjects(), 106);
    EXPECT_DOUBLE_EQ(o.Scale(), 2.5);
    EXPECT_EQ(o.IgesVersion(), 1);  // written over the deleted type's keys
}

TEST(IgesDialogs, DeletionsAreRememberedByNameWhenTheHostListChanges) {
    ensureTestApp();
    Host host({"IGES_Fine", "IGES_Coarse"});  // the host drops a deleted type from its list
    std::vector<std::string> secondList;
    std::string refusal;
    ModalDriver driver;
    driver.then([](QWidget* dlg) { clickId(dlg, 1017); })
        .then([](QWidget* dlg) {
            QListWidget* list = at<QListWidget>(dlg, 1030);
            clickRow(list, "Coarse");
            clickRow(list, "Fine");
            // Deleting Fine drops it from the host list; Escape then leaves Types without removing
            // its section.
            clickId(dlg, 1031);
            QTest::keyClick(dlg, Qt::Key_Escape);  // no section removed yet
        })
        .then([](QWidget* box) { boxButton(box, QMessageBox::Yes)->click(); })
        .then([](QWidget* dlg) { clickId(dlg, 1017); })
        .then([&](QWidget* dlg) {
            // Coarse now holds the index Fine had in the first run: it is still a live type.
            QListWidget* list = at<QListWidget>(dlg, 1030);
            secondList = listTexts(list);
            // New from Coarse, named Coarse, is refused as a duplicate; the sheet is then
            // cancelled and Types is closed with 1.
            clickRow(list, "Coarse");
            clickId(dlg, 1003);
            clickId(dlg, 1);
        })
        .then([](QWidget* sheet) {
            typeName(sheet)->setText(QStringLiteral("Coarse"));
            clickId(sheet, 1);
            clickId(sheet, 2);
        })
        .then([&](QWidget* box) {
            refusal = boxText(box);
            boxButton(box, QMessageBox::Ok)->click();
        })
        .then([](QWidget* dlg) { clickId(dlg, 2); });
    char mode[9] = "detailed";
    EXPECT_EQ(host.run(mode), 2);
    // The deletion is reported only once, in the first opening, yet the second Close still removes
    // the section because it is remembered by name.
    EXPECT_EQ(host.deleteCalls, std::vector<std::string>{"Fine"});
    EXPECT_EQ(secondList, (std::vector<std::string>{"Default", "Coarse"}));
    EXPECT_EQ(refusal, "An IGES type named Coarse already exist.\n\nPlease enter another name.");
    EXPECT_EQ(host.file(), kHead + kCoarse);  // Fine's section went at the second Close
}

// The host derives from the control: its overrides sit in the fixed slots 0, 1 and 2.
class SlotHost : public CIgesDlgControl {
  public:
    void displayHelp(unsigned long context) override {
        calls += "help " + std::to_string(context) + ";";
    }
    int addName(const char* s) override {
        calls += std::string("add ") + s + ";";
        // Distinct results show which slot ran.
        return 11;
    }
    int deleteName(const char* s) override {
        calls += std::string("delete ") + s + ";";
        return 12;
    }
    std::string calls;
};

TEST(IgesDlgControl, VirtualSlotsStayInTheirFixedOrder) {
    // With no virtual destructor, no destructor entries come first, so displayHelp is slot 0.
    static_assert(!std::has_virtual_destructor_v<CIgesDlgControl>);
    static_assert(std::is_polymorphic_v<CIgesDlgControl>);
    SlotHost host;
    CIgesDlgControl* control = &host;
    // Reads the object's first word as its virtual table and calls each slot with the object as
    // the first argument, as the common Itanium C++ ABI does for member functions.
    void** table = *reinterpret_cast<void***>(control);
    reinterpret_cast<void (*)(CIgesDlgControl*, unsigned long)>(table[0])(control, 3017);
    EXPECT_EQ(reinterpret_cast<int (*)(CIgesDlgControl*, const char*)>(table[1])(control, "IGES_A"),
              11);
    EXPECT_EQ(reinterpret_cast<int (*)(CIgesDlgControl*, const char*)>(table[2])(control, "A"), 12);
    EXPECT_EQ(host.calls, "help 3017;add IGES_A;delete A;");

    // The library's own help says that none is installed.
    ensureTestApp();
    // A plain control keeps the library's displayHelp, which shows a message box that the driver
    // answers.
    CIgesDlgControl plain;
    std::string shown;
    ModalDriver driver;
    driver.then([&](QWidget* box) {
        shown = boxText(box);
        boxButton(box, QMessageBox::Ok)->click();
    });
    plain.displayHelp(3074);
    EXPECT_EQ(shown, "Help not installed");
}

}  // namespace
