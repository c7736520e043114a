// The Edit Layers dialog driven headless: results, write-back and index maps, Apply enabling,
// Show modes, renaming, deleting, the current-layer check and the window rectangle.
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "delete_layer_dialog.h"
#include "dialog_support.h"
#include "dialogs/layer_host_util.h"
#include "dialogs/modal_driver_util.h"
#include "edit_layers_dialog.h"
#include "moravdialogs.h"

using namespace pavo::dialogs;
using namespace pavo::dialogs::testing;

namespace {

// Casts the window a driver step receives; if some other window came up, records a failure naming
// its title and returns null.
EditLayersDialog* asEdit(QWidget* w) {
    auto* d = qobject_cast<EditLayersDialog*>(w);
    EXPECT_NE(d, nullptr) << "not the Edit Layers dialog: " << w->windowTitle().toStdString();
    return d;
}

// Walks the rows as shown and maps each through entryOfRow, since sorting and filtering make row
// order differ from entry order; returns -1 when no shown row has the name, which clickCell's
// ASSERT_GE turns into a failure.
int rowNamed(LayerListCtrl* list, const std::string& name) {
    for (int r = 0; r < list->rowCountShown(); ++r)
        if (list->entries()[size_t(list->entryOfRow(r))].name == name)
            return r;
    return -1;
}

// Names in the order the rows are displayed, after any sort or Show filter.
std::vector<std::string> rowNames(LayerListCtrl* list) {
    std::vector<std::string> out;
    for (int r = 0; r < list->rowCountShown(); ++r)
        out.push_back(list->entries()[size_t(list->entryOfRow(r))].name);
    return out;
}

// Clicks a row's cell: column 1 name, 2 state (x = offset inside the column), 3 colour.
void clickCell(LayerListCtrl* list, int row, int column, Qt::KeyboardModifiers mods = {},
               int xInColumn = -1) {
    ASSERT_GE(row, 0);
    QRect cell = list->visualRect(list->layerModel()->index(row, column));
    QPoint at = cell.center();
    // With xInColumn at -1 the click lands on the cell centre; otherwise that many pixels right of
    // the cell's left edge, as the state column needs.
    if (xInColumn >= 0)
        at.setX(cell.left() + xInColumn);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, mods, at);
}

// Clicks the header half way down, at a pixel offset from the section's left edge; in column 2 the
// offset picks which third, and so which sort order, is chosen.
void clickHeader(LayerListCtrl* list, int column, int xInColumn) {
    QHeaderView* h = list->horizontalHeader();
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                      QPoint(h->sectionViewportPosition(column) + xInColumn, h->height() / 2));
}

// A name click opens an in-place edit; committing it first lets the next click or button act on
// the selection, and a false return counts as a failure.
void endEdit(LayerListCtrl* list) {
    EXPECT_TRUE(list->commitEdit());
}

class EditLayersTest : public ::testing::Test {
  protected:
    // Each test needs the application object before any dialog is built.
    void SetUp() override { ensureTestApp(); }
};

// OK (id 1) right after opening returns 1. With showMode 0 the host still gets one remap, the
// identity over the eight sample layers, and keeps mode 0; with -1 and nothing changed, no remap
// is written.
TEST_F(EditLayersTest, OkAfterOpeningWritesBackWhenAShowModeIsSet) {
    for (int mode : {0, -1}) {
        HostLayers host(sampleLayers());
        host.record.showMode = mode;
        ModalDriver driver;
        driver.then([](QWidget* w) { clickId(w, 1); });
        EXPECT_EQ(mdLayerControlDialog(&host.record), 1) << mode;
        if (mode == 0) {
            ASSERT_EQ(host.remaps.size(), 1u);
            EXPECT_EQ(host.remaps[0], (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
            EXPECT_EQ(host.record.showMode, 0);
        } else {
            EXPECT_TRUE(host.remaps.empty()) << "nothing changed, nothing written";
        }
    }
}

// Cancel returns 2 with no remap; By Object (1011) returns 0 and writes back, here after a name
// sort. Reading the map: entry 0 is 2, so the layer in host slot 0 ends in slot 2, which the
// sorted names show is Default; entry 5 is 0, so slot 5 held Construction.
TEST_F(EditLayersTest, CancelAndByObject) {
    HostLayers host(sampleLayers());
    ModalDriver driver;
    driver.then([](QWidget* w) {
        clickId(w, 1008);  // select all, so By Object has something to store
        clickId(w, 2);
    });
    EXPECT_EQ(mdLayerControlDialog(&host.record), 2);
    EXPECT_TRUE(host.remaps.empty());
    EXPECT_GT(host.record.windowWidth, 0) << "the rectangle follows the window even on Cancel";

    driver.then([](QWidget* w) {
        auto* d = asEdit(w);
        clickHeader(d->list(), 1, 5);  // sort by name
        clickId(w, 1011);
    });
    EXPECT_EQ(mdLayerControlDialog(&host.record), 0);
    ASSERT_EQ(host.remaps.size(), 1u);
    EXPECT_EQ(host.record.sortOrder, SORT_NAME_ASC);
    EXPECT_EQ(host.names(), (std::vector<std::string>{"Construction", "Deck", "Default", "Frames",
                                                      "Hidden", "hull", "Keel", "Notes"}));
    // map[old slot] = new slot
    EXPECT_EQ(host.remaps[0], (std::vector<int>{2, 5, 1, 3, 7, 0, 4, 6}));
}

// Each malformed record returns -1 without opening a window: no record, no layer list, a negative
// count, a count above capacity, and no items while count is 3.
TEST_F(EditLayersTest, RejectsBadRecordsWithoutShowingAnything) {
    ModalDriver driver;  // any dialog would be unexpected
    EXPECT_EQ(mdLayerControlDialog(nullptr), -1);
    HostLayers host(sampleLayers());
    host.record.layerList = nullptr;
    EXPECT_EQ(mdLayerControlDialog(&host.record), -1);
    host.record.layerList = &host.list;
    host.list.count = -1;
    EXPECT_EQ(mdLayerControlDialog(&host.record), -1);
    host.list.count = host.list.capacity + 1;
    EXPECT_EQ(mdLayerControlDialog(&host.record), -1);
    host.list.count = 3;
    host.list.items = nullptr;
    EXPECT_EQ(mdLayerControlDialog(&host.record), -1);
}

// act drives the open dialog; names is the host order after OK; only the first count entries of
// map are compared, and count is also the host's final list length.
struct MapCase {
    const char* name;
    std::function<void(EditLayersDialog*)> act;
    std::vector<std::string> names;
    std::vector<int> map;
    int count;
};

// Four layers with A current. A new layer raises the count to 5 and the map gains a fifth entry,
// -1; a deleted old layer keeps its slot and the count; a layer added and deleted before OK leaves
// count at 4, so the spare -1 in its map is never compared.
TEST_F(EditLayersTest, WriteBackIndexMapsAfterNewDeleteMove) {
    const std::vector<HostLayerSpec> base = {
        {"A", LAYER_ON, LAYER_CURRENT, 1, 1, 1},
        {"B", LAYER_ON, 0, 2, 2, 2},
        {"C", LAYER_OFF, 0, 3, 3, 3},
        {"D", LAYER_ON, 0, 4, 4, 4},
    };
    const MapCase CASES[] = {
        {"new appends",
         [](EditLayersDialog* d) {
             // New (1005) adds Layer 01 and opens its name for editing; endEdit commits that
             // default name.
             clickId(d, 1005);
             endEdit(d->list());
         },
         {"A", "B", "C", "D", "Layer 01"},
         {0, 1, 2, 3, -1},
         5},
        {"delete keeps the slot marked deleted",
         [](EditLayersDialog* d) {
             clickCell(d->list(), rowNamed(d->list(), "B"), 1);
             endEdit(d->list());
             // Delete (1006) acts on the row the name click selected.
             clickId(d, 1006);
         },
         {"A", "B", "C", "D"},
         {0, 1, 2, 3},
         4},
        {"new then deleted is dropped",
         [](EditLayersDialog* d) {
             clickId(d, 1005);
             endEdit(d->list());
             clickId(d, 1006);
         },
         {"A", "B", "C", "D"},
         {0, 1, 2, 3, -1},
         4},
        {"move up",
         [](EditLayersDialog* d) {
             clickCell(d->list(), rowNamed(d->list(), "C"), 1);
             endEdit(d->list());
             // 1044 moves the selected C up past B, so the map swaps slots 1 and 2.
             clickId(d, 1044);
         },
         {"A", "C", "B", "D"},
         {0, 2, 1, 3},
         4},
        {"move down",
         [](EditLayersDialog* d) {
             clickCell(d->list(), rowNamed(d->list(), "A"), 1);
             endEdit(d->list());
             // 1042 moves A down past B.
             clickId(d, 1042);
         },
         {"B", "A", "C", "D"},
         {1, 0, 2, 3},
         4},
    };
    for (const MapCase& c : CASES) {
        SCOPED_TRACE(c.name);
        HostLayers host(base);
        // With showMode -1 only real changes are written, so the single remap comes from the
        // action.
        host.record.showMode = -1;
        ModalDriver driver;
        driver.then([&](QWidget* w) {
            c.act(asEdit(w));
            clickId(w, 1);
        });
        EXPECT_EQ(mdLayerControlDialog(&host.record), 1);
        EXPECT_EQ(host.names(), c.names);
        ASSERT_EQ(host.remaps.size(), 1u);
        EXPECT_EQ(host.remaps[0], std::vector<int>(c.map.begin(), c.map.begin() + c.count))
            << "remapLayers gets count entries";
        EXPECT_EQ(host.list.count, c.count);
        // The delete case also checks that B stayed in the host list, only flagged LAYER_DELETED.
        if (std::string(c.name).rfind("delete", 0) == 0) {
            EXPECT_TRUE(host.find("B")->flags & LAYER_DELETED);
        }
    }
}

// Sorting sets modified but keeps Apply off; turning Notes off by a click in the middle of its
// state cell enables it. When the host's apply answers 0 Apply stays on; answered 1, it goes off
// and the host already holds Notes off. Though the run ends in Cancel, the host has received two
// remaps.
TEST_F(EditLayersTest, ApplyEnablingRules) {
    HostLayers host(sampleLayers());
    host.record.showMode = -1;
    ModalDriver driver;
    driver.then([&](QWidget* w) {
        auto* d = asEdit(w);
        QPushButton* apply = control<QPushButton>(w, 1010);
        EXPECT_FALSE(apply->isEnabled()) << "off at opening";
        clickHeader(d->list(), 3, 3);  // sorting marks modified without Apply
        EXPECT_FALSE(apply->isEnabled());
        EXPECT_TRUE(d->modified());
        // A state click makes a real change.
        int row = rowNamed(d->list(), "Notes");
        clickCell(d->list(), row, 2, {}, d->list()->stateColumnWidth() / 2);
        EXPECT_TRUE(apply->isEnabled());
        EXPECT_EQ(d->list()->entries()[size_t(d->list()->entryOfRow(row))].state, LAYER_OFF);
        host.applyAnswer = 0;
        clickId(w, 1010);
        EXPECT_EQ(host.applyCalls, 1);
        EXPECT_TRUE(apply->isEnabled()) << "a refused apply keeps Apply on";
        host.applyAnswer = 1;
        clickId(w, 1010);
        EXPECT_FALSE(apply->isEnabled());
        EXPECT_EQ(host.find("Notes")->state, LAYER_OFF);
        clickId(w, 2);
    });
    EXPECT_EQ(mdLayerControlDialog(&host.record), 2);
    EXPECT_EQ(host.remaps.size(), 2u);

    // applyEnabled at opening turns Apply on and is reported back.
    host.record.applyEnabled = 1;
    driver.then([](QWidget* w) {
        EXPECT_TRUE(control<QPushButton>(w, 1010)->isEnabled());
        clickId(w, 1011);
    });
    EXPECT_EQ(mdLayerControlDialog(&host.record), 0);
    EXPECT_EQ(host.record.applyEnabled, 1);
}

TEST_F(EditLayersTest, ShowModes) {
    // Layers the host listed last time pass any filter at opening; these were not listed.
    HostLayers host(sampleLayers(), false);
    host.record.showMode = 6;
    // Blanks around the filter text are dropped: the list's pattern reads *e*.
    std::strcpy(host.record.filterText, "  *e*  ");
    host.record.filterOn = 0;
    host.record.filterOff = 1;
    host.record.filterLocked = 1;
    host.record.filterWithObjects = 1;
    host.record.filterEmpty = 0;
    ModalDriver driver;
    driver.then([](QWidget* w) {
        auto* d = asEdit(w);
        // Filtered at opening without the filter dialog: off or locked, with objects, "*e*".
        EXPECT_EQ(d->showList()->currentIndex(), 6);
        EXPECT_EQ(rowNames(d->list()), (std::vector<std::string>{"Deck", "Frames"}));
        EXPECT_EQ(d->list()->pattern(), "*e*");
        clickId(w, 2);
    });
    EXPECT_EQ(mdLayerControlDialog(&host.record), 2);

    // The steps queued after the first answer, in order, the two filter dialogs it opens: Cancel
    // the first time, then pattern k* with 1032 unchecked and OK.
    HostLayers listed(sampleLayers());
    listed.record.showMode = 0;
    driver
        .then(
            [&](QWidget* w) {
                auto* d = asEdit(w);
                QComboBox* show = d->showList();
                EXPECT_EQ(rowNames(d->list()).size(), 7u) << "all but the system layer";
                // On Layers, then Selected twice falls back to All.
                show->setCurrentIndex(1);
                Q_EMIT show->activated(1);
                EXPECT_EQ(rowNames(d->list()),
                          (std::vector<std::string>{"Default", "hull", "Notes"}));
                // Selecting Default by its name gives Selected one row to show.
                clickCell(d->list(), 0, 1);
                endEdit(d->list());
                show->setCurrentIndex(7);
                Q_EMIT show->activated(7);
                EXPECT_EQ(rowNames(d->list()), (std::vector<std::string>{"Default"}));
                show->setCurrentIndex(7);
                Q_EMIT show->activated(7);
                EXPECT_EQ(show->currentIndex(), 0);
                EXPECT_EQ(rowNames(d->list()).size(), 7u);
                // Filtered asks; its Cancel puts the previous entry back, rows unchanged.
                show->setCurrentIndex(6);
                Q_EMIT show->activated(6);
                EXPECT_EQ(show->currentIndex(), 0);
                EXPECT_EQ(rowNames(d->list()).size(), 7u);
                // Filtered again, answered this time.
                show->setCurrentIndex(6);
                Q_EMIT show->activated(6);
                EXPECT_EQ(rowNames(d->list()), (std::vector<std::string>{"Keel"}));
                clickId(w, 1011);  // By Object: the current layer is filtered out, OK would refuse
            },
            true)
        .then([](QWidget* f) {
            EXPECT_EQ(f->windowTitle().toStdString(), "Show Filtered Layers");
            clickId(f, 2);
        })
        .then([](QWidget* f) {
            qobject_cast<QLineEdit*>(need(f, 1037))->setText(QStringLiteral("k*"));
            qobject_cast<QAbstractButton*>(need(f, 1032))->setChecked(false);
            clickId(f, 1);
        });
    // The filter settings chosen in the dialog reach the record even though it closed with By
    // Object.
    EXPECT_EQ(mdLayerControlDialog(&listed.record), 0);
    EXPECT_EQ(listed.record.showMode, 6);
    EXPECT_STREQ(listed.record.filterText, "k*");
    EXPECT_EQ(listed.record.filterOn, 0);
    EXPECT_EQ(listed.record.filterLocked, 1);
}

// Typing hidden is refused as in use while the sample has Hidden, so the name check ignores case,
// and the edit stays open for another try; Sketches with two trailing blanks is then taken as
// typed.
TEST_F(EditLayersTest, RenameInPlace) {
    HostLayers host(sampleLayers());
    host.record.showMode = -1;
    ModalDriver driver;
    driver
        .then(
            [](QWidget* w) {
                auto* d = asEdit(w);
                LayerListCtrl* list = d->list();
                clickCell(list, rowNamed(list, "Notes"), 1);
                ASSERT_NE(list->activeEdit(), nullptr) << "a click on a name edits it";
                LayerNameEdit* edit = list->activeEdit();
                edit->selectAll();
                QTest::keyClicks(edit, QStringLiteral("hidden"));
                QTest::keyClick(edit, Qt::Key_Return);  // refused: the message box
                ASSERT_NE(list->activeEdit(), nullptr) << "the edit stays after a refusal";
                edit->selectAll();
                QTest::keyClicks(edit, QStringLiteral("Sketches  "));
                QTest::keyClick(edit, Qt::Key_Return);
                EXPECT_EQ(list->activeEdit(), nullptr);
                EXPECT_EQ(rowNamed(list, "Sketches  "), rowNamed(list, "Sketches  "));
                EXPECT_GE(rowNamed(list, "Sketches  "), 0) << "trailing blanks kept";
                // A typed letter replaces the text and leaves the caret after it.
                QTest::keyClick(list, Qt::Key_Z);
                ASSERT_NE(list->activeEdit(), nullptr);
                EXPECT_EQ(list->activeEdit()->text(), QStringLiteral("z"));
                EXPECT_EQ(list->activeEdit()->cursorPosition(), 1);
                // Escape drops the typed z: the host later still holds the Sketches name.
                QTest::keyClick(list->activeEdit(), Qt::Key_Escape);
                EXPECT_EQ(list->activeEdit(), nullptr);
                clickId(w, 1);
            },
            true)
        .then([](QWidget* box) {
            EXPECT_EQ(boxText(box), "Layer name in use");
            EXPECT_EQ(box->windowTitle().toStdString(), "Edit Layer Name");
            boxButton(box, QMessageBox::Ok)->click();
        });
    EXPECT_EQ(mdLayerControlDialog(&host.record), 1);
    EXPECT_NE(host.find("Sketches  "), nullptr);
    EXPECT_EQ(host.find("Notes"), nullptr);
}

// Three layers with objects are selected by click and shift-click; Delete raises one Warning
// naming X1, and 1029 answers it for all three, so every X row goes and the host flags each
// deleted. The driver sees two windows: the dialog and that single Warning.
TEST_F(EditLayersTest, DeleteWithYesToAll) {
    HostLayers host({{"Keep", LAYER_ON, LAYER_CURRENT, 0, 0, 0},
                     {"X1", LAYER_ON, LAYER_HAS_OBJECTS, 0, 0, 0},
                     {"X2", LAYER_ON, LAYER_HAS_OBJECTS, 0, 0, 0},
                     {"X3", LAYER_ON, LAYER_HAS_OBJECTS, 0, 0, 0}});
    host.record.showMode = -1;
    ModalDriver driver;
    driver
        .then(
            [](QWidget* w) {
                auto* d = asEdit(w);
                LayerListCtrl* list = d->list();
                clickCell(list, 1, 1);
                endEdit(list);
                clickCell(list, 3, 1, Qt::ShiftModifier);
                EXPECT_EQ(list->selectedRows().size(), 3u);
                clickId(w, 1006);
                EXPECT_EQ(rowNames(list), (std::vector<std::string>{"Keep"}));
                clickId(w, 1);
            },
            true)
        .then([](QWidget* warn) {
            EXPECT_EQ(warn->windowTitle().toStdString(), "Warning");
            EXPECT_EQ(qobject_cast<QLabel*>(need(warn, 1031))->text().toStdString(), "X1");
            clickId(warn, 1029);
        });
    EXPECT_EQ(mdLayerControlDialog(&host.record), 1);
    for (const char* n : {"X1", "X2", "X3"}) EXPECT_TRUE(host.find(n)->flags & LAYER_DELETED) << n;
    EXPECT_EQ(driver.seen().size(), 2u) << "one Warning for all three";
}

// Cur is current but off while mode 1 lists only on layers, so OK is refused with the message and
// the dialog stays; Cancel then returns 2 with nothing written.
TEST_F(EditLayersTest, CurrentLayerHiddenByFilterKeepsTheDialogOpen) {
    HostLayers host({{"Cur", LAYER_OFF, LAYER_CURRENT, 0, 0, 0},
                     {"On1", LAYER_ON, 0, 0, 0, 0},
                     {"On2", LAYER_ON, 0, 0, 0, 0}},
                    false);
    host.record.showMode = 1;  // On Layers: the current layer (off) is not shown
    ModalDriver driver;
    driver
        .then(
            [](QWidget* w) {
                clickId(w, 1);
                EXPECT_TRUE(w->isVisible()) << "refused check keeps the dialog";
                clickId(w, 2);
            },
            true)
        .then([](QWidget* box) {
            EXPECT_EQ(boxText(box),
                      "Current layer : Cur\n\nThe current layer is not visible.\n"
                      "Please select a visible layer.\n");
            boxButton(box, QMessageBox::Ok)->click();
        });
    EXPECT_EQ(mdLayerControlDialog(&host.record), 2);
    EXPECT_TRUE(host.remaps.empty());
}

// A ninth layer on eight grows the host list once, to 12. With growBy 0 a sort still writes back,
// as no slot is added. Once capacity equals count, a new layer must grow the list and the zero
// step fails: the Out of memory box appears, OK still returns 1, and the host keeps 9 layers and
// two remaps.
TEST_F(EditLayersTest, GrowListAndItsFailure) {
    HostLayers host(sampleLayers());
    host.record.showMode = -1;
    ModalDriver driver;
    driver.then([](QWidget* w) {
        clickId(w, 1005);
        EXPECT_TRUE(asEdit(w)->list()->commitEdit());
        clickId(w, 1);
    });
    EXPECT_EQ(mdLayerControlDialog(&host.record), 1);
    EXPECT_EQ(host.grows, (std::vector<int>{12})) << "raised by growBy 4 from 8";
    EXPECT_EQ(host.list.count, 9);

    // A step that is not positive fails only where the list must grow.
    host.list.growBy = 0;
    driver.then([](QWidget* w) {
        clickHeader(asEdit(w)->list(), 1, 4);
        clickId(w, 1011);
    });
    EXPECT_EQ(mdLayerControlDialog(&host.record), 0);
    EXPECT_EQ(host.remaps.size(), 2u);

    host.list.capacity = host.list.count;
    driver
        .then(
            [](QWidget* w) {
                clickId(w, 1005);
                EXPECT_TRUE(asEdit(w)->list()->commitEdit());
                clickId(w, 1);
            },
            true)
        .then([](QWidget* box) {
            EXPECT_EQ(boxText(box), "\nOut of memory");
            EXPECT_EQ(box->windowTitle().toStdString(), "Morav Dialogs");
            boxButton(box, QMessageBox::Ok)->click();
        });
    EXPECT_EQ(mdLayerControlDialog(&host.record), 1) << "OK still closes";
    EXPECT_EQ(host.remaps.size(), 2u) << "nothing written";
    EXPECT_EQ(host.list.count, 9);
}

// F1 and the Help button (1007) each reach the host's help once with 1. With helpEnabled 0 the
// button is disabled and F1 calls nothing.
TEST_F(EditLayersTest, HelpAndItsSwitch) {
    HostLayers host(sampleLayers());
    host.record.showMode = -1;
    ModalDriver driver;
    driver.then([](QWidget* w) {
        QTest::keyClick(w, Qt::Key_F1);
        clickId(w, 1007);
        clickId(w, 2);
    });
    mdLayerControlDialog(&host.record);
    EXPECT_EQ(host.helps, (std::vector<int>{1, 1}));
    host.helps.clear();
    host.record.helpEnabled = 0;
    driver.then([](QWidget* w) {
        EXPECT_FALSE(need(w, 1007)->isEnabled());
        QTest::keyClick(w, Qt::Key_F1);
        clickId(w, 2);
    });
    mdLayerControlDialog(&host.record);
    EXPECT_TRUE(host.helps.empty());
}

// With windowLeft 0 the frame opens at the origin at the template size, 345 by 188 dialog units.
// After growing by 120 x 80, the list height less frames and header is a whole multiple of the row
// height, and the grip ends on the dialog's bottom-right pixel. The frame after the move to 40, 30
// is stored in the record on Cancel.
TEST_F(EditLayersTest, WindowRectangleRestoredAndClamped) {
    HostLayers host(sampleLayers());
    host.record.windowLeft = 0;
    ModalDriver driver;
    QSize templateSize(dluX(345), dluY(188));
    QRect frame;
    driver.then([&](QWidget* w) {
        EXPECT_EQ(w->frameGeometry().topLeft(), QPoint(0, 0));
        EXPECT_EQ(w->size(), templateSize);
        w->resize(templateSize + QSize(120, 80));
        QCoreApplication::processEvents();
        auto* d = asEdit(w);
        // The list keeps whole rows and the grip stays in the corner.
        LayerListCtrl* list = d->list();
        int rh = list->verticalHeader()->defaultSectionSize();
        EXPECT_EQ(
            (list->height() - 2 * list->frameWidth() - list->horizontalHeader()->height()) % rh, 0);
        EXPECT_EQ(d->grip()->geometry().bottomRight(), QPoint(w->width() - 1, w->height() - 1));
        w->move(40, 30);
        QCoreApplication::processEvents();
        frame = w->frameGeometry();
        clickId(w, 2);
    });
    EXPECT_EQ(mdLayerControlDialog(&host.record), 2);
    EXPECT_EQ(host.record.windowLeft, frame.x());
    EXPECT_EQ(host.record.windowTop, frame.y());
    EXPECT_EQ(host.record.windowWidth, frame.width());
    EXPECT_EQ(host.record.windowHeight, frame.height());

    // Too large for the screen and past its edge: cut and moved back inside.
    QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
    host.record.windowLeft = avail.width() - 50;
    host.record.windowTop = -20;
    host.record.windowWidth = avail.width() + 300;
    host.record.windowHeight = 500;
    driver.then([&](QWidget* w) {
        QRect f = w->frameGeometry();
        // The width is cut to the available width less 4, the right edge pulled inside, and the
        // top moved from -20 to 0.
        EXPECT_EQ(f.width(), avail.width() - 4);
        EXPECT_LE(f.right(), avail.right());
        EXPECT_EQ(f.top(), 0);
        clickId(w, 2);
    });
    EXPECT_EQ(mdLayerControlDialog(&host.record), 2);
}

TEST_F(EditLayersTest, ScreenshotIsNotBlank) {
    HostLayers host(sampleLayers());
    host.record.sortOrder = SORT_NAME_ASC;
    ModalDriver driver;
    QImage shot;
    driver.then([&](QWidget* w) {
        shot = w->grab().toImage();
        saveScreenshot(w, "edit-layers");
        clickId(w, 2);
    });
    EXPECT_EQ(mdLayerControlDialog(&host.record), 2);
    ASSERT_FALSE(shot.isNull());
    // Text is drawn: many pixels differ from the background, and dark ones exist.
    QRgb bg = shot.pixel(2, 2);
    int differ = 0, dark = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            QRgb p = shot.pixel(x, y);
            differ += p != bg;
            dark += qGray(p) < 80;
        }
    // Thresholds: more than a twentieth of all pixels differ from the pixel at (2, 2), and over
    // 200 have grey under 80.
    EXPECT_GT(differ, shot.width() * shot.height() / 20);
    EXPECT_GT(dark, 200) << "no text drawn: are fonts installed?";
}

// In the state header the click's third picks the order: left on first, middle off first, right
// locked first, and repeating a third keeps it. The colour header alternates brightest and darkest
// first. A click in Keel's colour cell asks the host chooser, which answers 1 with (1, 2, 3); Keel
// takes that colour and the sort becomes none, as written back.
TEST_F(EditLayersTest, ColourPickAndSortOrdersByHeaderThirds) {
    HostLayers host(sampleLayers());
    host.record.showMode = -1;
    host.chooserAnswer = 1;
    host.chooseR = 1;
    host.chooseG = 2;
    host.chooseB = 3;
    ModalDriver driver;
    driver.then([](QWidget* w) {
        auto* d = asEdit(w);
        LayerListCtrl* list = d->list();
        // Each header click sits 2 pixels inside its third of the state column.
        int third = list->stateColumnWidth() / 3;
        clickHeader(list, 2, 2);
        EXPECT_EQ(list->sortOrder(), SORT_ON_FIRST);
        clickHeader(list, 2, 2);
        EXPECT_EQ(list->sortOrder(), SORT_ON_FIRST) << "thirds select, they do not toggle";
        clickHeader(list, 2, third + 2);
        EXPECT_EQ(list->sortOrder(), SORT_OFF_FIRST);
        clickHeader(list, 2, 2 * third + 2);
        EXPECT_EQ(list->sortOrder(), SORT_LOCKED_FIRST);
        clickHeader(list, 3, 2);
        EXPECT_EQ(list->sortOrder(), SORT_BRIGHTEST_FIRST);
        clickHeader(list, 3, 2);
        EXPECT_EQ(list->sortOrder(), SORT_DARKEST_FIRST);
        // Colour of a selected row: the host's chooser answers (1, 2, 3).
        int row = rowNamed(list, "Keel");
        clickCell(list, row, 1);
        endEdit(list);
        clickCell(list, row, 3);
        EXPECT_EQ(list->sortOrder(), SORT_NONE) << "a colour change ends a colour sort";
        clickId(w, 1);
    });
    EXPECT_EQ(mdLayerControlDialog(&host.record), 1);
    const LAYERITEM_DLL* keel = host.find("Keel");
    ASSERT_NE(keel, nullptr);
    EXPECT_EQ(keel->red, 1);
    EXPECT_EQ(keel->blue, 3);
    EXPECT_EQ(host.record.sortOrder, SORT_NONE);
}

}  // namespace

namespace {

// B and C are selected by click and ctrl-click; Ctrl+L locks both and Ctrl+O turns C on, checked
// on entries 1 and 2. After the last Ctrl+F the host shows both off.
TEST_F(EditLayersTest, KeyboardStatesNewAndDelete) {
    HostLayers host({{"A", LAYER_ON, LAYER_CURRENT, 0, 0, 0},
                     {"B", LAYER_ON, 0, 0, 0, 0},
                     {"C", LAYER_ON, 0, 0, 0, 0}});
    host.record.showMode = -1;
    ModalDriver driver;
    driver
        .then(
            [](QWidget* w) {
                LayerListCtrl* list = asEdit(w)->list();
                clickCell(list, 1, 1);
                endEdit(list);
                clickCell(list, 2, 1, Qt::ControlModifier);
                QTest::keyClick(list, Qt::Key_F, Qt::ControlModifier);
                QTest::keyClick(list, Qt::Key_L, Qt::ControlModifier);
                EXPECT_EQ(list->entries()[1].state, LAYER_LOCKED);
                EXPECT_EQ(list->entries()[2].state, LAYER_LOCKED);
                QTest::keyClick(list, Qt::Key_O, Qt::ControlModifier);
                EXPECT_EQ(list->entries()[2].state, LAYER_ON);
                QTest::keyClick(list, Qt::Key_F, Qt::ControlModifier);
                // Insert is New: a layer, selected, its name being edited.
                QTest::keyClick(list, Qt::Key_Insert);
                ASSERT_NE(list->activeEdit(), nullptr);
                EXPECT_EQ(list->activeEdit()->text().toStdString(), "Layer 01");
                QTest::keyClick(list->activeEdit(), Qt::Key_Return);
                // Up moves and edits the row above; Escape ends without a change.
                list->setFocus();
                QTest::keyClick(list, Qt::Key_Up);
                ASSERT_NE(list->activeEdit(), nullptr);
                EXPECT_EQ(list->activeEdit()->text().toStdString(), "C");
                QTest::keyClick(list->activeEdit(), Qt::Key_Escape);
                // Delete on the current layer asks first.
                clickCell(list, 0, 1);
                endEdit(list);
                // Delete with current A selected raises the question; answering No keeps A, still
                // current and not flagged deleted.
                QTest::keyClick(list, Qt::Key_Delete);
                clickId(w, 1);
            },
            true)
        .then([](QWidget* box) {
            EXPECT_EQ(boxText(box), "Delete current layer?");
            boxButton(box, QMessageBox::No)->click();
        });
    EXPECT_EQ(mdLayerControlDialog(&host.record), 1);
    EXPECT_EQ(host.names(), (std::vector<std::string>{"A", "B", "C", "Layer 01"}));
    EXPECT_EQ(host.find("B")->state, LAYER_OFF);
    EXPECT_EQ(host.find("C")->state, LAYER_OFF);
    EXPECT_FALSE(host.find("A")->flags & LAYER_DELETED);
    EXPECT_TRUE(host.find("A")->flags & LAYER_CURRENT);
}

// Deck and Notes carry LAYER_SELECTED and selectOnOpen is 1, so both rows start selected. After OK
// the host has selectOnOpen back at 0, Deck still selected and Default not; processEvents lets the
// window activation reach the host's palette call.
TEST_F(EditLayersTest, SelectOnOpenAndThePaletteCallBack) {
    std::vector<HostLayerSpec> layers = sampleLayers();
    layers[2].flags |= LAYER_SELECTED;  // Deck
    layers[4].flags |= LAYER_SELECTED;  // Notes
    HostLayers host(layers);
    host.record.selectOnOpen = 1;
    ModalDriver driver;
    driver.then([](QWidget* w) {
        LayerListCtrl* list = asEdit(w)->list();
        std::vector<std::string> sel;
        for (int r : list->selectedRows())
            sel.push_back(list->entries()[size_t(list->entryOfRow(r))].name);
        EXPECT_EQ(sel, (std::vector<std::string>{"Deck", "Notes"}));
        QCoreApplication::processEvents();
        clickId(w, 1);
    });
    EXPECT_EQ(mdLayerControlDialog(&host.record), 1);
    EXPECT_EQ(host.record.selectOnOpen, 0);
    EXPECT_TRUE(host.find("Deck")->flags & LAYER_SELECTED);
    EXPECT_FALSE(host.find("Default")->flags & LAYER_SELECTED);
    EXPECT_GE(host.paletteCalls, 1) << "activation stands in for the palette message";
}

}  // namespace

namespace {

// Press on B, move and release on D selects rows 1 to 3 without an editor. Down (1042) moves the
// block past E, the selection follows to rows 2 to 4, and Down turns off at the end. Up (1044)
// returns it, then moves it past A, and Up turns off at the top. In the map, A goes from slot 0 to
// 3, B, C and D move up one, and E stays at 4.
TEST_F(EditLayersTest, DragSelectsABlockAndMovesFollowIt) {
    HostLayers host({{"A", LAYER_ON, LAYER_CURRENT, 0, 0, 0},
                     {"B", LAYER_ON, 0, 0, 0, 0},
                     {"C", LAYER_ON, 0, 0, 0, 0},
                     {"D", LAYER_ON, 0, 0, 0, 0},
                     {"E", LAYER_ON, 0, 0, 0, 0}});
    host.record.showMode = -1;
    ModalDriver driver;
    driver.then([](QWidget* w) {
        LayerListCtrl* list = asEdit(w)->list();
        auto centre = [&](int row) {
            return list->visualRect(list->layerModel()->index(row, 1)).center();
        };
        QTest::mousePress(list->viewport(), Qt::LeftButton, {}, centre(1));
        QTest::mouseMove(list->viewport(), centre(3));
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, centre(3));
        EXPECT_EQ(list->selectedRows(), (std::vector<int>{1, 2, 3}));
        EXPECT_EQ(list->activeEdit(), nullptr) << "no edit with several rows selected";
        EXPECT_TRUE(need(w, 1044)->isEnabled());
        EXPECT_TRUE(need(w, 1042)->isEnabled());
        clickId(w, 1042);  // E moves above the block
        EXPECT_EQ(rowNames(list), (std::vector<std::string>{"A", "E", "B", "C", "D"}));
        EXPECT_EQ(list->selectedRows(), (std::vector<int>{2, 3, 4}));
        EXPECT_FALSE(need(w, 1042)->isEnabled()) << "the block now ends the list";
        clickId(w, 1044);  // E goes back below the block
        EXPECT_EQ(rowNames(list), (std::vector<std::string>{"A", "B", "C", "D", "E"}));
        clickId(w, 1044);  // A goes below it
        EXPECT_EQ(rowNames(list), (std::vector<std::string>{"B", "C", "D", "A", "E"}));
        EXPECT_FALSE(need(w, 1044)->isEnabled());
        clickId(w, 1);
    });
    EXPECT_EQ(mdLayerControlDialog(&host.record), 1);
    EXPECT_EQ(host.names(), (std::vector<std::string>{"B", "C", "D", "A", "E"}));
    ASSERT_EQ(host.remaps.size(), 1u);
    EXPECT_EQ(host.remaps[0], (std::vector<int>{3, 0, 1, 2, 4}));
}

}  // namespace
