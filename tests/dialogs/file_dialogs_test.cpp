// The file dialogs driven through Qt's file dialog widget: first filters and the remembered
// ones, extensions appended from the filter and found across the table, the one question before
// a save replaces a file (none when opening), the missing-file, read-only and too-long-path
// refusals that keep the dialog open, the "Save s&mall" box, and previews of pictures and ".mvm"
// files.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "bitmap_file_dialog.h"
#include "bitmap_preview.h"
#include "dialog_support.h"
#include "dialogs/modal_driver_util.h"
#include "dialogs/mvm_bytes_util.h"
#include "dib.h"
#include "model_file.h"
#include "moravdialogs.h"
#include "support/pictures.h"
#include "support/text_files.h"

using namespace pavo::dialogs;
using namespace pavo::dialogs::testing;
using namespace pavo::dialogs::mvmbytes;
using pavo::testsupport::ScratchDir;
using pavo::testsupport::writeTextFile;

namespace {

CBitmapFileDialog* fileDialog(QWidget* w) {
    auto* d = dynamic_cast<CBitmapFileDialog*>(w);
    EXPECT_NE(d, nullptr) << "not a file dialog";
    return d;
}

void typeName(CBitmapFileDialog* d, const QString& name) {
    // With the focus elsewhere the dialog writes the selected row's name back into the field.
    QLineEdit* edit = d->nameEdit();
    d->activateWindow();
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, name);
    EXPECT_EQ(edit->text(), name);
}

void pressOk(CBitmapFileDialog* d) {
    auto* box = d->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    QPushButton* ok =
        box ? box->button(d->isOpen() ? QDialogButtonBox::Open : QDialogButtonBox::Save) : nullptr;
    ASSERT_NE(ok, nullptr);
    ASSERT_TRUE(ok->isEnabled());
    QTest::mouseClick(ok, Qt::LeftButton);
}

QComboBox* typeCombo(CBitmapFileDialog* d) {
    return d->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
}

// Moves through the type list with the keyboard, as a user would.
void chooseFilter(CBitmapFileDialog* d, int filter) {
    QComboBox* combo = typeCombo(d);
    combo->setFocus();
    while (combo->currentIndex() + 1 < filter) QTest::keyClick(combo, Qt::Key_Down);
    while (combo->currentIndex() + 1 > filter) QTest::keyClick(combo, Qt::Key_Up);
}

void answer(QWidget* box, QMessageBox::StandardButton button) {
    QAbstractButton* b = boxButton(box, button);
    ASSERT_NE(b, nullptr) << boxText(box);
    QTest::mouseClick(b, Qt::LeftButton);
}

// A script that checks the first filter and cancels.
Script expectFilterAndCancel(int filter) {
    return [filter](QWidget* w) {
        CBitmapFileDialog* d = fileDialog(w);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->filterIndex(), filter);
        d->reject();
    };
}

bool waitFor(const std::function<bool()>& condition, int ms = 10000) {
    return QTest::qWaitFor(condition, ms);
}

// The row of a file of the dialog's folder in its list (the detail view, as the dialog opens),
// once listed; invalid when it never is.
QModelIndex listedRow(QAbstractItemView* list, const QString& name) {
    QModelIndex row;
    // Rows arrive from the file system model's own thread.
    waitFor([&] {
        const QModelIndex root = list->rootIndex();
        for (int i = 0; i < list->model()->rowCount(root); ++i) {
            const QModelIndex index = list->model()->index(i, 0, root);
            if (index.data().toString() == name)
                row = index;
        }
        return row.isValid();
    });
    return row;
}

QAbstractItemView* fileList(CBitmapFileDialog* d) {
    return d->findChild<QAbstractItemView*>(QStringLiteral("treeView"));
}

// Picks a file of the dialog's folder in its list with the mouse; the name goes into the field.
void pickInList(CBitmapFileDialog* d, const QString& name) {
    auto* list = fileList(d);
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->isVisible());
    const QModelIndex row = listedRow(list, name);
    ASSERT_TRUE(row.isValid()) << name.toStdString() << " is not in the list";
    list->scrollTo(row);
    // The dialog writes the row's name into the field only while the field has not the focus;
    // a click of the user's would have given it to the list first.
    d->activateWindow();
    list->setFocus(Qt::MouseFocusReason);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                      list->visualRect(row).center());
    EXPECT_EQ(d->nameEdit()->text(), name);
}

// Puts a name into the field: typed, or the file picked in the list when `typed` is null.
void chooseName(CBitmapFileDialog* d, const char* typed, const char* file) {
    if (typed)
        typeName(d, QString::fromLatin1(typed));
    else
        pickInList(d, QString::fromLatin1(file));
}

// The bitmap or the model dialog, opening or saving, as a host calls it without a preview.
int runWithoutPreview(MD_OPENFILENAME* host, bool open, bool model, char* path, int length) {
    if (!model)
        return getBitmapFileName(host, open, path, unsigned(length), nullptr, 1);
    return open ? getMoravOpenFileName(host, 1, path, length, nullptr, 1)
                : getMoravSaveFileName(host, path, length, nullptr, nullptr, nullptr, 1, 0);
}

QRgb paneCentre(CBitmapPreviewWnd* pane) {
    return pane->grab().toImage().pixel(pane->rect().center()) & 0xFFFFFF;
}

class FileDialogs : public ::testing::Test {
  protected:
    void SetUp() override {
        ensureTestApp();
        resetRememberedFilters();
        host_ = MD_OPENFILENAME{};
        host_.lStructSize = sizeof host_;
        host_.lpstrInitialDir = dir_.path().c_str();
    }
    QString file(const char* name) const { return QString::fromStdString(dir_.file(name)); }

    ScratchDir dir_;
    MD_OPENFILENAME host_;
};

TEST_F(FileDialogs, SuggestedPngPreselectsPngThenTheLastFinalFilter) {
    dir_.write("a.bmp", "BM");
    char path[260] = "/elsewhere/sky.PNG";
    ModalDriver driver;
    driver.then([](QWidget* w) {
        CBitmapFileDialog* d = fileDialog(w);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->filterIndex(), 5);
        EXPECT_EQ(d->nameEdit()->text().toStdString(), "sky.PNG");
        chooseFilter(d, 1);
        EXPECT_EQ(d->nameEdit()->text().toStdString(), "sky.bmp");  // the type change
        typeName(d, "a");
        pressOk(d);
    });
    EXPECT_EQ(getBitmapFileName(&host_, 1, path, sizeof path, nullptr, 1), 1);
    EXPECT_EQ(std::string(path), dir_.file("a.bmp"));

    // The next open call starts on the filter that was final, whatever the path says.
    char next[260] = "other.jpg";
    driver.then(expectFilterAndCancel(1));
    EXPECT_EQ(getBitmapFileName(&host_, 1, next, sizeof next, nullptr, 1), 0);
    EXPECT_STREQ(next, "other.jpg");  // Cancel leaves the buffer as it was

    // Saving has its own memory: a name without a known extension starts on filter 1, and an
    // extension of nine characters does not count.
    char save[260] = "sky.abcdefghi";
    driver.then([](QWidget* w) {
        CBitmapFileDialog* d = fileDialog(w);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->filterIndex(), 1);
        EXPECT_EQ(typeCombo(d)->count(), 5);
        d->reject();
    });
    EXPECT_EQ(getBitmapFileName(&host_, 0, save, sizeof save, nullptr, 1), 0);
}

TEST_F(FileDialogs, TargaSaveAppendsTgaAndAsksBeforeReplacing) {
    dir_.write("pic.tga", "old");
    const struct {
        QMessageBox::StandardButton reply;
        const char* chosen;
    } cases[] = {{QMessageBox::No, "fresh.tga"}, {QMessageBox::Yes, "pic.tga"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        resetRememberedFilters();
        char path[260] = "texture.tga";
        ModalDriver driver;
        driver
            .then([&](QWidget* w) {
                CBitmapFileDialog* d = fileDialog(w);
                ASSERT_NE(d, nullptr);
                EXPECT_EQ(d->filterIndex(), 2);
                typeName(d, "pic");
                pressOk(d);  // returns once the question is answered
                EXPECT_EQ(d->nameEdit()->text().toStdString(), "pic.tga");
                if (c.reply == QMessageBox::No) {
                    EXPECT_TRUE(d->isVisible()) << "No must keep the dialog open";
                    typeName(d, "fresh");
                    pressOk(d);
                }
                EXPECT_FALSE(d->isVisible());
            })
            .then([&](QWidget* box) {
                EXPECT_EQ(boxText(box),
                          dir_.file("pic.tga") + " already exsists.\nDo you want to replace it?");
                answer(box, c.reply);
            });
        EXPECT_EQ(getBitmapFileName(&host_, 0, path, sizeof path, nullptr, 1), 1);
        EXPECT_EQ(std::string(path), dir_.file(c.chosen));
    }
}

// Choosing an existing file in a save dialog, however it is chosen, asks once per OK: No keeps
// the dialog open with the name, Yes returns it. The name without its extension is asked about
// in the appending step's own words, and only there.
TEST_F(FileDialogs, SaveAsksOnceBeforeReplacingAnExistingFile) {
    dir_.write("exist.bmp", "BM");
    dir_.write("ship.mvm", "old");
    host_.lpstrTitle = "Save the Texture";
    const std::string asked = " already exists.\nDo you want to replace it?";
    const std::string appended = " already exsists.\nDo you want to replace it?";
    const struct {
        const char* name;
        bool model;
        const char* typed;  // null: picked in the list
        const char* file;
        // Of the first OK; the second sees the full name that the first one left in the field.
        const std::string& question;
    } cases[] = {
        {"bitmap typed with its extension", false, "exist.bmp", "exist.bmp", asked},
        {"bitmap picked in the list", false, nullptr, "exist.bmp", asked},
        {"bitmap typed without its extension", false, "exist", "exist.bmp", appended},
        {"model typed with its extension", true, "ship.mvm", "ship.mvm", asked},
        {"model picked in the list", true, nullptr, "ship.mvm", asked},
        {"model typed without its extension", true, "ship", "ship.mvm", appended},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetRememberedFilters();
        char path[260] = "";
        int questions = 0;
        const auto reply = [&](const std::string& question, QMessageBox::StandardButton button) {
            return [&, button](QWidget* box) {
                ++questions;
                EXPECT_EQ(boxText(box), dir_.file(c.file) + question);
                auto* mb = qobject_cast<QMessageBox*>(box);
                ASSERT_NE(mb, nullptr);
                EXPECT_EQ(mb->icon(), QMessageBox::Warning);
                EXPECT_EQ(mb->standardButtons(), QMessageBox::Yes | QMessageBox::No);
                EXPECT_EQ(mb->windowTitle().toStdString(), "Save the Texture");
                answer(box, button);
            };
        };
        ModalDriver driver;
        driver
            .then([&](QWidget* w) {
                CBitmapFileDialog* d = fileDialog(w);
                ASSERT_NE(d, nullptr);
                chooseName(d, c.typed, c.file);
                pressOk(d);  // returns once the question is answered
                EXPECT_EQ(questions, 1);
                EXPECT_TRUE(d->isVisible()) << "No must keep the dialog open";
                EXPECT_EQ(d->nameEdit()->text().toStdString(), c.file);
                pressOk(d);
                EXPECT_EQ(questions, 2);
                EXPECT_FALSE(d->isVisible());
            })
            .then(reply(c.question, QMessageBox::No))
            .then(reply(asked, QMessageBox::Yes));
        EXPECT_EQ(runWithoutPreview(&host_, false, c.model, path, sizeof path), 1);
        EXPECT_EQ(std::string(path), dir_.file(c.file));
    }
}

// An open dialog takes an existing file without a question (the driver fails any box).
TEST_F(FileDialogs, OpenNeverAsksAboutReplacing) {
    dir_.write("exist.bmp", "BM");
    dir_.write("ship.mvm", "old");
    const struct {
        const char* name;
        bool model;
        const char* typed;  // null: picked in the list
        const char* file;
    } cases[] = {
        {"bitmap typed", false, "exist.bmp", "exist.bmp"},
        {"bitmap picked in the list", false, nullptr, "exist.bmp"},
        {"bitmap typed without its extension", false, "exist", "exist.bmp"},
        {"model typed", true, "ship.mvm", "ship.mvm"},
        {"model picked in the list", true, nullptr, "ship.mvm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetRememberedFilters();
        char path[260] = "";
        ModalDriver driver;
        driver.then([&](QWidget* w) {
            CBitmapFileDialog* d = fileDialog(w);
            ASSERT_NE(d, nullptr);
            chooseName(d, c.typed, c.file);
            pressOk(d);
            EXPECT_FALSE(d->isVisible());
        });
        EXPECT_EQ(runWithoutPreview(&host_, true, c.model, path, sizeof path), 1);
        EXPECT_EQ(std::string(path), dir_.file(c.file));
    }
}

// Alt with a letter that no control takes types nothing into the name, also while the name's
// completion list is open and has the keys.
TEST_F(FileDialogs, AltLettersTypeNothingIntoTheNameWhileItIsCompleted) {
    dir_.write("exist.bmp", "BM");
    char path[260] = "";
    ModalDriver driver;
    driver.then([](QWidget* w) {
        CBitmapFileDialog* d = fileDialog(w);
        ASSERT_NE(d, nullptr);
        // The completion comes from the folder's listing, which arrives from its own thread.
        ASSERT_NE(fileList(d), nullptr);
        ASSERT_TRUE(listedRow(fileList(d), QStringLiteral("exist.bmp")).isValid());
        typeName(d, "ex");
        ASSERT_TRUE(waitFor([] { return QApplication::activePopupWidget() != nullptr; }));
        QWidget* popup = QApplication::activePopupWidget();
        QTest::keyClick(popup, Qt::Key_Z, Qt::AltModifier);
        EXPECT_EQ(d->nameEdit()->text().toStdString(), "ex");
        QTest::keyClick(popup, Qt::Key_Escape);
        EXPECT_EQ(d->nameEdit()->text().toStdString(), "ex");
        d->reject();
    });
    EXPECT_EQ(getBitmapFileName(&host_, 0, path, sizeof path, nullptr, 1), 0);
}

TEST_F(FileDialogs, OpenFindsTheNameWithAnyExtensionOfTheTable) {
    dir_.write("pic.png", "not really a picture");
    char path[260] = "start.bmp";
    ModalDriver driver;
    driver.then([](QWidget* w) {
        CBitmapFileDialog* d = fileDialog(w);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->filterIndex(), 1);  // Windows Bitmap: no pic.bmp here
        typeName(d, "pic");
        pressOk(d);
        EXPECT_EQ(d->nameEdit()->text().toStdString(), "pic.png");
    });
    EXPECT_EQ(getBitmapFileName(&host_, 1, path, sizeof path, nullptr, 1), 1);
    EXPECT_EQ(std::string(path), dir_.file("pic.png"));
}

TEST_F(FileDialogs, RefusalsKeepTheDialogOpen) {
    dir_.write("ro.bmp", "BM");
    ASSERT_EQ(::chmod(dir_.file("ro.bmp").c_str(), 0444), 0);
    const struct {
        const char* name;
        int open;
        const char* typed;
        std::string message;
        QMessageBox::Icon icon;
        bool replaceAsked = false;  // the file exists: Yes to replacing it comes first
    } cases[] = {
        {"missing with extension", 1, "missing.png",
         dir_.file("missing.png") + "\nFile not found.\nPlease verify the correct file name was "
                                    "given.",
         QMessageBox::Critical},
        {"missing without extension", 1, "missing",
         dir_.file("missing") + "\nFile not found.\nPlease verify the correct file name was "
                                "given.",
         QMessageBox::Critical},
        {"read-only", 0, "ro.bmp",
         dir_.file("ro.bmp") + " is read-only.\n\nPlease choose a different file name.",
         QMessageBox::Warning, true},
        {"no such folder", 0, "nowhere/x.bmp",
         dir_.file("nowhere/x.bmp") +
             "\nThe folder does not exist.\nPlease verify the correct path was given.",
         QMessageBox::Warning},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        char path[260] = "x.bmp";
        ModalDriver driver;
        driver.then([&](QWidget* w) {
            CBitmapFileDialog* d = fileDialog(w);
            ASSERT_NE(d, nullptr);
            typeName(d, c.typed);
            pressOk(d);
            EXPECT_TRUE(d->isVisible());
            d->reject();
        });
        if (c.replaceAsked)
            driver.then([&](QWidget* box) {
                EXPECT_EQ(boxText(box),
                          dir_.file(c.typed) + " already exists.\nDo you want to replace it?");
                answer(box, QMessageBox::Yes);
            });
        driver.then([&](QWidget* box) {
            EXPECT_EQ(boxText(box), c.message);
            if (auto* mb = qobject_cast<QMessageBox*>(box)) {
                EXPECT_EQ(mb->icon(), c.icon);
            }
            answer(box, QMessageBox::Ok);
        });
        EXPECT_EQ(getBitmapFileName(&host_, c.open, path, sizeof path, nullptr, 1), 0);
        EXPECT_STREQ(path, "x.bmp");
    }
}

TEST_F(FileDialogs, AFolderNameOpensTheFolder) {
    ASSERT_EQ(::mkdir(dir_.file("textures").c_str(), 0755), 0);
    char path[260] = "x.bmp";
    ModalDriver driver;
    driver.then([&](QWidget* w) {
        CBitmapFileDialog* d = fileDialog(w);
        ASSERT_NE(d, nullptr);
        typeName(d, "textures");
        pressOk(d);
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(d->directory().absolutePath().toStdString(), dir_.file("textures"));
        EXPECT_EQ(d->nameEdit()->text().toStdString(), "");
        typeName(d, "wood");
        pressOk(d);
    });
    EXPECT_EQ(getBitmapFileName(&host_, 0, path, sizeof path, nullptr, 1), 1);
    EXPECT_EQ(std::string(path), dir_.file("textures/wood.bmp"));
}

TEST_F(FileDialogs, PathTooLongForTheBufferIsRefusedNotCut) {
    // A buffer that takes dir/a.bmp exactly, holding a suggestion without a terminating NUL:
    // it is read no further than its length.
    const std::string fits = dir_.file("a.bmp");
    std::vector<char> buffer(fits.size() + 1, 'x');
    ModalDriver driver;
    driver
        .then([&](QWidget* w) {
            CBitmapFileDialog* d = fileDialog(w);
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->nameEdit()->text().toStdString(), std::string(buffer.size(), 'x'));
            typeName(d, "ab.bmp");
            pressOk(d);
            EXPECT_TRUE(d->isVisible()) << "a path one byte too long must keep the dialog open";
            typeName(d, "a.bmp");
            pressOk(d);
        })
        .then([&](QWidget* box) {
            EXPECT_EQ(boxText(box), dir_.file("ab.bmp") +
                                        "\nThis path is too long: the application takes at "
                                        "most " +
                                        std::to_string(fits.size()) +
                                        " bytes.\nPlease choose a shorter name or folder.");
            answer(box, QMessageBox::Ok);
        });
    ASSERT_EQ(getBitmapFileName(&host_, 0, buffer.data(), unsigned(buffer.size()), nullptr, 1), 1);
    EXPECT_EQ(buffer.back(), '\0');
    EXPECT_EQ(std::string(buffer.data()), fits);
}

TEST_F(FileDialogs, ModelFiltersAndSuggestions) {
    const struct {
        const char* name;
        bool open;
        bool modelsOnly;
        const char* suggested;
        int filters;
        int first;
        const char* field;
    } cases[] = {
        {"models only", false, true, "boat.igs", 1, 1, "boat.igs"},
        {"save *.igs", false, false, "*.igs", 19, 2, ""},
        {"open *.igs", true, false, "*.igs", 12, 2, ""},
        {"open x_t: not an open format", true, false, "boat.x_t", 12, 1, "boat.x_t"},
        {"save x_t", false, false, "/models/boat.x_t", 19, 8, "boat.x_t"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetRememberedFilters();
        char path[260];
        std::snprintf(path, sizeof path, "%s", c.suggested);
        ModalDriver driver;
        driver.then([&](QWidget* w) {
            CBitmapFileDialog* d = fileDialog(w);
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(typeCombo(d)->count(), c.filters);
            EXPECT_EQ(d->filterIndex(), c.first);
            EXPECT_EQ(d->nameEdit()->text().toStdString(), c.field);
            EXPECT_EQ(typeCombo(d)->itemText(0).toStdString(), "Morav 3D Models (*.mvm)");
            d->reject();
        });
        const int result = c.open ? getMoravOpenFileName(&host_, 1, path, sizeof path, nullptr, 1)
                                  : getMoravSaveFileName(&host_, path, sizeof path, nullptr,
                                                         nullptr, nullptr, 1, c.modelsOnly);
        EXPECT_EQ(result, 0);
        EXPECT_STREQ(path, c.suggested);
    }
}

TEST_F(FileDialogs, ModelSaveRemembersTheFilterOfTheChosenExtension) {
    char path[260] = "hull";
    ModalDriver driver;
    driver.then([](QWidget* w) {
        CBitmapFileDialog* d = fileDialog(w);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->filterIndex(), 1);
        chooseFilter(d, 17);  // RenderMan
        EXPECT_EQ(d->nameEdit()->text().toStdString(), "hull.rib");
        pressOk(d);
    });
    EXPECT_EQ(getMoravSaveFileName(&host_, path, sizeof path, nullptr, nullptr, nullptr, 1, 0), 1);
    EXPECT_EQ(std::string(path), dir_.file("hull.rib"));
    // A later call without a known extension starts there.
    char next[260] = "deck";
    driver.then(expectFilterAndCancel(17));
    EXPECT_EQ(getMoravSaveFileName(&host_, next, sizeof next, nullptr, nullptr, nullptr, 1, 0), 0);
}

TEST_F(FileDialogs, SaveSmallBox) {
    const struct {
        const char* name;
        int in;
        int noPreview;
        bool shown;
        bool checked;
        bool untick;
        int out;
    } cases[] = {
        {"negative: no box, unchanged", -1, 0, false, false, false, -1},
        {"0 with a pane: checked", 0, 0, true, true, false, 0},
        {"0 with a pane, unticked", 0, 0, true, true, true, 1},
        {"1 with a pane: unchecked", 1, 0, true, false, false, 1},
        {"0 without a pane", 0, 1, false, false, false, 0},
        {"5 without a pane", 5, 1, false, false, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetRememberedFilters();
        char path[260] = "hull";
        int small = c.in, second = 7;
        ModalDriver driver;
        driver.then([&](QWidget* w) {
            CBitmapFileDialog* d = fileDialog(w);
            ASSERT_NE(d, nullptr);
            auto* box = qobject_cast<QCheckBox*>(controlById(d, 1289));
            EXPECT_EQ(box != nullptr, c.shown);
            // Opening with the box runs the type change on the suggested name.
            EXPECT_EQ(d->nameEdit()->text().toStdString(), c.shown ? "hull.mvm" : "hull");
            EXPECT_EQ(d->previewPane() != nullptr, c.noPreview == 0);
            if (box) {
                EXPECT_EQ(box->text().toStdString(), "Save s&mall");
                EXPECT_EQ(box->isChecked(), c.checked);
                if (c.in == 0 && !c.untick)
                    saveScreenshot(d, "file_dialog_model_save");
                if (c.untick)
                    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier,
                                      QPoint(4, box->height() / 2));
            }
            typeName(d, "boat");
            pressOk(d);
        });
        EXPECT_EQ(getMoravSaveFileName(&host_, path, sizeof path, &small, &second, nullptr,
                                       c.noPreview, 0),
                  1);
        EXPECT_EQ(std::string(path), dir_.file("boat.mvm"));
        EXPECT_EQ(small, c.out);
        EXPECT_EQ(second, 7);
    }
}

TEST_F(FileDialogs, PicturePreviewAndTheNoPreviewState) {
    QImage red(40, 30, QImage::Format_RGB32);
    red.fill(qRgb(255, 0, 0));
    ASSERT_TRUE(red.save(file("red.png")));
    dir_.write("old.pcx", std::string(128, '\x0A'));
    char path[260] = "any.png";
    ModalDriver driver;
    driver.then([](QWidget* w) {
        CBitmapFileDialog* d = fileDialog(w);
        ASSERT_NE(d, nullptr);
        CBitmapPreviewWnd* pane = d->previewPane();
        ASSERT_NE(pane, nullptr);
        EXPECT_EQ(d->filterIndex(), 5);
        typeName(d, "red");  // no extension: the PNG filter's is tried
        ASSERT_TRUE(waitFor([&] { return !pane->busy() && !pane->bitmap().isNull(); }));
        EXPECT_EQ(pane->bitmap().size(), QSize(40, 30));  // fits the pane: its own size
        EXPECT_EQ(paneCentre(pane), 0xFF0000u);
        saveScreenshot(d, "file_dialog_bitmap_preview");
        // Formats without a reader here, PCX among them, leave the pane empty.
        typeName(d, "old.pcx");
        ASSERT_TRUE(waitFor([&] { return !pane->busy() && pane->bitmap().isNull(); }));
        EXPECT_EQ(paneCentre(pane), pane->palette().color(QPalette::Button).rgb() & 0xFFFFFF);
        d->reject();
    });
    EXPECT_EQ(getBitmapFileName(&host_, 1, path, sizeof path, nullptr, 0), 0);
}

Bytes blueDib() {
    // 16 x 8, 8 bits per pixel, every pixel index 1 (blue).
    return dib(16, 8, 8, {0xFFFFFF, 0x0000FF}, Bytes(16 * 8, '\x01'));
}

TEST_F(FileDialogs, ModelPreviewAndALyingPreviewRefused) {
    writeTextFile(dir_.file("boat.mvm"), modelWithPreview(blueDib()));
    // Claims 4000 x 4000 pixels of 24 bits in a 200-byte body.
    writeTextFile(dir_.file("lying.mvm"),
                  modelWithPreview(dibHeader(4000, 4000, 24) + Bytes(160, '\x7F')));
    char path[260] = "*.mvm";
    ModalDriver driver;
    driver.then([](QWidget* w) {
        CBitmapFileDialog* d = fileDialog(w);
        ASSERT_NE(d, nullptr);
        CBitmapPreviewWnd* pane = d->previewPane();
        ASSERT_NE(pane, nullptr);
        typeName(d, "boat");
        ASSERT_TRUE(waitFor([&] { return pane->dib().hasData(); }));
        EXPECT_EQ(pane->dib().image().size(), QSize(16, 8));
        EXPECT_EQ(paneCentre(pane), 0x0000FFu);
        // Smaller than the pane: centred at its size, the rest is the pane's background.
        const QImage shot = pane->grab().toImage();
        EXPECT_EQ(shot.pixel(pane->contentsRect().topLeft() + QPoint(2, 2)) & 0xFFFFFF,
                  pane->palette().color(QPalette::Button).rgb() & 0xFFFFFF);
        saveScreenshot(d, "file_dialog_model_preview");
        typeName(d, "lying.mvm");
        ASSERT_TRUE(waitFor([&] { return !pane->dib().hasData(); }));
        EXPECT_EQ(paneCentre(pane), pane->palette().color(QPalette::Button).rgb() & 0xFFFFFF);
        d->reject();
    });
    EXPECT_EQ(getMoravOpenFileName(&host_, 1, path, sizeof path, nullptr, 0), 0);
}

TEST_F(FileDialogs, LargePreviewsDoNotHoldUpTyping) {
    // A 4000 x 3000 JPEG and a model file with a 320 x 240 preview of 24 bits.
    {
        QImage big(4000, 3000, QImage::Format_RGB32);
        big.fill(qRgb(0, 128, 255));
        QPainter p(&big);
        for (int i = 0; i < 40; ++i)
            p.fillRect(i * 100, 0, 50, 3000, QColor(i * 6, 200 - i * 4, 40));
        p.end();
        ASSERT_TRUE(big.save(file("big.jpg"), "JPEG", 90));
    }
    const Bytes rows(size_t(320 * 3) * 240, '\x40');
    writeTextFile(dir_.file("deck.mvm"), modelWithPreview(dib(320, 240, 24, {}, rows)));

    char path[260] = "*.jpg";
    bool sawDecodeRunning = false;
    ModalDriver driver;
    driver.then([&](QWidget* w) {
        CBitmapFileDialog* d = fileDialog(w);
        ASSERT_NE(d, nullptr);
        CBitmapPreviewWnd* pane = d->previewPane();
        ASSERT_NE(pane, nullptr);
        typeName(d, "big.jpg");
        // The keys were taken without a decode in between: none has finished yet.
        EXPECT_TRUE(pane->bitmap().isNull());
        // The decode runs while the dialog's thread goes on handling events.
        ASSERT_TRUE(waitFor([&] {
            sawDecodeRunning = sawDecodeRunning || pane->busy();
            return !pane->bitmap().isNull();
        }));
        // Decoded at the pane's size, not at 4000 x 3000.
        EXPECT_LE(pane->bitmap().width(), pane->contentsRect().width());
        EXPECT_EQ(pane->bitmap().width(), pane->contentsRect().width());
        d->reject();
    });
    EXPECT_EQ(getBitmapFileName(&host_, 1, path, sizeof path, nullptr, 0), 0);
    EXPECT_TRUE(sawDecodeRunning);

    // The model preview is read on the dialog's thread, at its stored size.
    CDib dibRead;
    std::string text;
    ModelFileSummary summary{};
    const int bits =
        readModelFileSummary(dir_.file("deck.mvm"), &text, &summary, [&](std::FILE* f, int32_t n) {
            dibRead.read(f, size_t(n));
            return 1;
        });
    EXPECT_EQ(bits & 4, 4);
    EXPECT_EQ(dibRead.image().size(), QSize(320, 240));
}

}  // namespace
