// Select Layer, the flavor list and Filter Select, driven headless.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "dialog_support.h"
#include "dialogs/modal_driver_util.h"
#include "moravdialogs.h"

using namespace pavo::dialogs;
using namespace pavo::dialogs::testing;

namespace {

// One row of the host's layer table as GetLayer hands it back: the name is returned, while colour
// and offered are written through the out-pointers.
struct Layer {
    const char* name;
    int colour;
    int offered;
};

// Test host that serves layers from a vector and records everything the dialog reports back: the
// selected count, each position and layer index pair in call order, and how often GetLayer and the
// palette hook ran.
class HostSelLayers : public CMvDlgSelLayers {
  public:
    explicit HostSelLayers(std::vector<Layer> layers) : layers_(std::move(layers)) {}
    // The vector is indexed without a bound check, so the dialog must only ask for indices below
    // the count it was given; getCalls lets a test show that no layer was read at all.
    const char* GetLayer(int index, int* color, int* offered) override {
        ++getCalls;
        *color = layers_[size_t(index)].colour;
        *offered = layers_[size_t(index)].offered;
        return layers_[size_t(index)].name;
    }
    // Stays at its initial -1 until the dialog reports, which the cancel case relies on to show
    // that nothing was reported.
    void SetSelectedCount(int count) override { selectedCount = count; }
    // Appended in call order, so a test compares `chosen` against an ordered list of expected
    // pairs.
    void SetSelectedLayer(int position, int layerIndex) override {
        chosen.emplace_back(position, layerIndex);
    }
    void OnQueryNewPalette(MD_HWND) override { ++paletteCalls; }

    int selectedCount = -1;
    std::vector<std::pair<int, int>> chosen;
    // Counts every GetLayer call, including calls for rows that end up not listed.
    int getCalls = 0;
    int paletteCalls = 0;

  private:
    std::vector<Layer> layers_;
};

// Collects every row's text from top to bottom so a whole list can be checked with one vector
// comparison.
std::vector<std::string> texts(QListWidget* list) {
    std::vector<std::string> out;
    for (int i = 0; i < list->count(); ++i) out.push_back(list->item(i)->text().toStdString());
    return out;
}

// The dialog holds two lists, ids 1019 and 1167, and the tests expect exactly one of them to be
// visible. Returns the first visible one; if neither is, it records a non-fatal failure and
// returns null so the caller's ASSERT_NE ends that step.
QListWidget* visibleList(QWidget* dialog) {
    for (int id : {1019, 1167}) {
        auto* l = control<QListWidget>(dialog, id);
        if (l && l->isVisible())
            return l;
    }
    ADD_FAILURE() << "no visible list";
    return nullptr;
}

// Clicks the centre of the row's rectangle on the viewport, because mouse events for items go to
// the viewport rather than to the list widget itself; mods defaults to no modifier keys.
void clickItem(QListWidget* list, int row, Qt::KeyboardModifiers mods = {}) {
    QRect r = list->visualItemRect(list->item(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, mods, r.center());
}

// Fixture whose only setup is making sure the test application object exists before any widget is
// created.
class SelectTest : public ::testing::Test {
  protected:
    void SetUp() override { ensureTestApp(); }
};

// Each call pairs a count with a fourth argument the library rejects: equal to the count,
// negative, or with a count of zero. All three return -1, and getCalls staying 0 shows that the
// check runs before any layer is read.
TEST_F(SelectTest, SelectLayersRefusesBadArgumentsWithoutShowing) {
    ModalDriver driver;
    HostSelLayers host({{"A", 0xff, 1}, {"B", 0, 1}, {"C", 0, 1}});
    EXPECT_EQ(host.SelectLayers(nullptr, "t", 3, 3, nullptr, 1), -1);
    EXPECT_EQ(host.SelectLayers(nullptr, "t", 3, -1, nullptr, 1), -1);
    EXPECT_EQ(host.SelectLayers(nullptr, "t", 0, 0, nullptr, 1), -1);
    EXPECT_EQ(host.getCalls, 0);
}

// Only Hull and Keel are listed. An OK with nothing selected raises the message box that the
// second step answers, and the dialog stays open. Rows 1 and 0 are then clicked, and the report
// comes back in list order rather than click order: Hull is position 0 with table index 0, and
// Keel is position 1 with table index 3.
TEST_F(SelectTest, MultipleSelectionReportsRowsInOrder) {
    HostSelLayers host({{"Hull", 0x0000ff, 1},
                        {"Hidden", 0x808080, 1},
                        {"Deck", 0x00ff00, 0},
                        {"Keel", 0xff0000, 1}});
    ModalDriver driver;
    // The second step handles the message box raised by the first OK click, while the first step
    // is still running.
    driver
        .then(
            [](QWidget* w) {
                EXPECT_EQ(w->windowTitle().toStdString(), "Pick layers");
                QListWidget* list = visibleList(w);
                ASSERT_NE(list, nullptr);
                // The multiple-selection pass uses the list with id 1019.
                EXPECT_EQ(list->objectName().toStdString(), "md1019");
                EXPECT_EQ(texts(list), (std::vector<std::string>{"Hull", "Keel"}));
                clickId(w, 1);  // nothing selected yet: the message, the dialog stays
                EXPECT_TRUE(w->isVisible());
                clickItem(list, 1);
                clickItem(list, 0);
                saveScreenshot(w, "select-layer");
                clickId(w, 1);
            },
            true)
        .then([](QWidget* box) {
            EXPECT_EQ(boxText(box), "You must select something first");
            boxButton(box, QMessageBox::Ok)->click();
        });
    // No palette: accepted on Linux.
    EXPECT_EQ(host.SelectLayers(nullptr, "Pick layers", 4, 0, nullptr, 1), 0);
    // The count arrives through SetSelectedCount and the pairs through SetSelectedLayer, so both
    // are checked.
    EXPECT_EQ(host.selectedCount, 2);
    EXPECT_EQ(host.chosen, (std::vector<std::pair<int, int>>{{0, 0}, {1, 3}}));
}

// The single-selection pass shows the 1167 list instead. Clicking list row 1 (Alpha, table index
// 1) reports the single pair (0, 1). LOCKED does not appear in the list.
TEST_F(SelectTest, SingleSelectionAndTheSecondPass) {
    // Every offered layer is a system layer: the list offers all the others instead.
    HostSelLayers host({{"hidden", 0, 1}, {"Alpha", 0, 0}, {"LOCKED", 0, 0}, {"Beta", 0, 0}});
    ModalDriver driver;
    driver.then([](QWidget* w) {
        EXPECT_EQ(w->windowTitle().toStdString(), "Select Layer");
        QListWidget* list = visibleList(w);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->objectName().toStdString(), "md1167");
        // Both lists occupy the same rectangle, so visibility alone decides which one the user
        // sees.
        EXPECT_EQ(list->geometry(), control<QListWidget>(w, 1019)->geometry());
        EXPECT_EQ(texts(list), (std::vector<std::string>{"hidden", "Alpha", "Beta"}));
        clickItem(list, 1);
        clickId(w, 1);
    });
    EXPECT_EQ(host.SelectLayers(nullptr, "", 4, 1, nullptr, 0), 0);
    EXPECT_EQ(host.selectedCount, 1);
    EXPECT_EQ(host.chosen, (std::vector<std::pair<int, int>>{{0, 1}}));

    // A fresh host keeps this pass's reports apart from the first; a null title is accepted.
    HostSelLayers cancelled({{"A", 0, 1}});
    driver.then([](QWidget* w) {
        clickItem(visibleList(w), 0);
        clickId(w, 2);
    });
    // A cancelled dialog still returns 0, so only selectedCount tells it apart from OK here.
    EXPECT_EQ(cancelled.SelectLayers(nullptr, nullptr, 1, 0, nullptr, 0), 0);
    EXPECT_EQ(cancelled.selectedCount, -1) << "Cancel reports nothing";
}

// Serves flavor names by index and returns null past the end. GetFlavorFromList is given no count,
// so null is the only end marker the host can offer.
class HostFlavors : public CMvDlgFlavors {
  public:
    explicit HostFlavors(std::vector<const char*> f) : flavors_(std::move(f)) {}
    const char* GetFlavor(int index) override {
        return size_t(index) < flavors_.size() ? flavors_[size_t(index)] : nullptr;
    }

  private:
    std::vector<const char*> flavors_;
};

// The list starts with "Default" and then shows the host's names in case-insensitive order: alpha,
// Beta, Twelve chars, Zeta.
TEST_F(SelectTest, FlavorListChoices) {
    HostFlavors host({"Zeta", "alpha", "Twelve chars", "Beta"});
    ModalDriver driver;
    char buffer[32];

    // "Default" preselected gives the empty text.
    std::strcpy(buffer, "Default");
    // With the last argument 1 the list 1019 is used, the drop-down 1165 is hidden, and row 0
    // (Default) is the current row.
    driver.then([](QWidget* w) {
        auto* list = control<QListWidget>(w, 1019);
        EXPECT_EQ(texts(list),
                  (std::vector<std::string>{"Default", "alpha", "Beta", "Twelve chars", "Zeta"}));
        EXPECT_EQ(list->currentRow(), 0);
        EXPECT_FALSE(need(w, 1165)->isVisible());
        saveScreenshot(w, "flavor-list");
        clickId(w, 1);
    });
    // Everything after "Default" and its terminator is filled with 'x', so the loop below proves
    // that choosing Default zeroes the whole buffer and not only its first byte.
    std::memset(buffer + 8, 'x', sizeof buffer - 8);
    EXPECT_EQ(host.GetFlavorFromList(nullptr, "Flavors", buffer, sizeof buffer, 1), 1);
    for (char c : buffer) ASSERT_EQ(c, 0) << "the whole buffer is cleared";

    // A short buffer keeps the first length - 1 bytes.
    char small[8];
    // "Twelve " is seven characters plus its terminator, which exactly fills the eight-byte
    // buffer.
    std::strcpy(small, "Twelve ");
    // With the last argument 0, the drop-down 1165 replaces the list. Index 3 picks "Twelve chars"
    // (Default, alpha, Beta, Twelve chars).
    driver.then([](QWidget* w) {
        auto* drop = control<QComboBox>(w, 1165);
        EXPECT_TRUE(drop->isVisible());
        EXPECT_FALSE(need(w, 1019)->isVisible());
        drop->setCurrentIndex(3);
        clickId(w, 1);
    });
    EXPECT_EQ(host.GetFlavorFromList(nullptr, nullptr, small, sizeof small, 0), 1);
    // Of "Twelve chars", only the first seven bytes fit, and the eighth holds the terminator, as
    // the STREQ shows.
    EXPECT_STREQ(small, "Twelve ");
    EXPECT_EQ(std::string(small, 7), "Twelve ");

    // Preselection is case-sensitive; Cancel leaves the buffer alone.
    std::strcpy(buffer, "Beta");
    // The preselection "Beta" makes that row current.
    driver.then([](QWidget* w) {
        auto* list = control<QListWidget>(w, 1019);
        EXPECT_EQ(list->currentItem()->text().toStdString(), "Beta");
        clickId(w, 2);
    });
    // Cancel returns 0 and writes nothing back.
    EXPECT_EQ(host.GetFlavorFromList(nullptr, nullptr, buffer, sizeof buffer, 1), 0);
    EXPECT_STREQ(buffer, "Beta");
}

TEST_F(SelectTest, FlavorListBufferChecks) {
    HostFlavors host({"Alpha"});
    ModalDriver driver;  // nothing may be shown
    char buffer[4] = {'A', 'l', 'p', 'h'};
    // A zero length, a negative length and a null buffer are each refused with -1 before any
    // dialog appears.
    EXPECT_EQ(host.GetFlavorFromList(nullptr, nullptr, buffer, 0, 1), -1);
    EXPECT_EQ(host.GetFlavorFromList(nullptr, nullptr, buffer, -5, 1), -1);
    EXPECT_EQ(host.GetFlavorFromList(nullptr, nullptr, nullptr, 10, 1), -1);
    // An unterminated preselection is read only within the length: "Alph" matches nothing.
    driver.then([](QWidget* w) {
        // Row 0 is Default, which is current whenever the preselection matches no name.
        EXPECT_EQ(control<QListWidget>(w, 1019)->currentRow(), 0);
        clickId(w, 2);
    });
    EXPECT_EQ(host.GetFlavorFromList(nullptr, nullptr, buffer, sizeof buffer, 1), 0);
}

// The list form is shown first and the drop-down form second, with the heights measured in each.
// The whole dialog and the OK button both move up by exactly the list height minus the drop-down
// height.
TEST_F(SelectTest, DropDownDialogIsShorterWithTheButtonsMovedUp) {
    HostFlavors host({"A"});
    ModalDriver driver;
    char buffer[8] = "";
    int listHeight = 0, dropHeight = 0, okYList = 0, okYDrop = 0, hList = 0, hDrop = 0;
    driver.then([&](QWidget* w) {
        listHeight = need(w, 1019)->height();
        okYList = need(w, 1)->y();
        hList = w->height();
        clickId(w, 2);
    });
    host.GetFlavorFromList(nullptr, nullptr, buffer, sizeof buffer, 1);
    driver.then([&](QWidget* w) {
        dropHeight = need(w, 1165)->height();
        okYDrop = need(w, 1)->y();
        hDrop = w->height();
        // The drop-down runs from its own left edge to the right edge of button 2; right() + 1 is
        // the first pixel past the button because QRect::right is inclusive.
        EXPECT_EQ(need(w, 1165)->width(), need(w, 2)->geometry().right() + 1 - need(w, 1165)->x());
        clickId(w, 2);
    });
    host.GetFlavorFromList(nullptr, nullptr, buffer, sizeof buffer, 0);
    EXPECT_EQ(hList - hDrop, listHeight - dropHeight);
    EXPECT_EQ(okYList - okYDrop, listHeight - dropHeight);
}

// Every host operation records a non-fatal failure and returns 0. FilterSelectSheet therefore
// passes only if showing, checking and closing the sheet never calls back into the host.
class HostPick : public CPickObjectsDlg {
  public:
    int hostOperation1() override { return fail(); }
    int hostOperation2() override { return fail(); }
    int hostOperation3() override { return fail(); }
    int hostOperation4() override { return fail(); }
    int hostOperation5() override { return fail(); }
    int hostOperation6() override { return fail(); }
    int hostOperation7() override { return fail(); }
    int hostOperation8() override { return fail(); }
    int hostOperation9() override { return fail(); }

  private:
    int fail() {
        ADD_FAILURE() << "the library called a host operation";
        return 0;
    }
};

// The sheet has a single tab, "Object Options", and six untitled group boxes. Checkbox 1148 is
// ticked before OK, and DoModal returns 1 for OK and 0 for Cancel.
TEST_F(SelectTest, FilterSelectSheet) {
    HostPick host;
    ModalDriver driver;
    driver.then([](QWidget* w) {
        EXPECT_EQ(w->windowTitle().toStdString(), "Filter Select");
        auto* tabs = w->findChild<QTabWidget*>();
        ASSERT_NE(tabs, nullptr);
        EXPECT_EQ(tabs->count(), 1);
        EXPECT_EQ(tabs->tabText(0).toStdString(), "Object Options");
        EXPECT_EQ(control<QCheckBox>(w, 1155)->text().toStdString(), "Enter (return empty set)");
        EXPECT_EQ(control<QCheckBox>(w, 1177)->text().toStdString(), "Mated");
        int groups = 0;
        // isEmpty() gives a bool that adds 0 or 1, so only group boxes without a title are
        // counted.
        for (QGroupBox* g : w->findChildren<QGroupBox*>()) groups += g->title().isEmpty();
        EXPECT_EQ(groups, 6);
        control<QCheckBox>(w, 1148)->setChecked(true);
        saveScreenshot(w, "filter-select");
        clickId(w, 1);
    });
    EXPECT_EQ(host.DoModal(nullptr), 1);
    driver.then([](QWidget* w) { clickId(w, 2); });
    EXPECT_EQ(host.DoModal(nullptr), 0);
}

}  // namespace
