// The hydrostatics report: printf while open only, line-end expansion without a length cut,
// Save As with the default name rules, the kept window rectangle, Escape in the report.
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialog_support.h"
#include "dialogs/modal_driver_util.h"
#include "moravdialogs.h"
#include "report_rich_edit.h"
#include "support/pictures.h"
#include "support/text_files.h"

using namespace pavo::dialogs::testing;

namespace {

// Replaces the dialog's hooks with recorders, so a run leaves a log of help requests, handed-back
// rectangles and report paths; it also exposes the protected report control and saved rectangle.
class Hydro : public CMvHydroStaticDlg {
public:
    void PrintReport() override {
        // The \n becomes \r\n and the \r\n becomes \r\n\r\n, so 17 + 2 + 10 + 4 = 33 characters
        // precede the 20000 x's, which show that nothing is cut.
        printf("Displacement,%d\nDraft,%.2f\r\n", 1200, 2.5);
        printf("%s", std::string(20000, 'x').c_str());
        // Read here, while the control still exists; after DoModal the pointer is null.
        shownText = reportControl->reportText();
    }
    void GetDefaultFileName(char* buffer) override {
        // Writes at most 260 bytes into the dialog's buffer, terminator included.
        std::snprintf(buffer, 260, "%s", defaultName.c_str());
    }
    void SaveWindowRect(MD_RECT rect) override {
        saved.push_back(rect);
        // The rectangle also becomes savedWindowRect, which a later DoModal starts from.
        savedWindowRect = rect;
    }
    void SaveReport(const char* path) override { reports.push_back(path); }
    void DisplayHelp() override { ++help; }
    // Goes through the same printf as PrintReport; with no dialog open it returns 0.
    int print(const char* text) { return printf("%s", text); }
    CReportRichEdit* control() const { return reportControl; }
    void setSaved(MD_RECT r) { savedWindowRect = r; }

    std::string defaultName;
    std::string shownText;
    std::vector<MD_RECT> saved;
    std::vector<std::string> reports;
    int help = 0;
};

TEST(Hydrostatics, ReportSaveAsAndKeptRectangle) {
    ensureTestApp();
    pavo::testsupport::ScratchDir dir;
    Hydro host;
    EXPECT_EQ(host.print("ignored"), 0);  // no dialog open: nothing happens
    host.defaultName = dir.path() + "/Untitled.csv";
    std::string folderSeen, nameSeen;
    ModalDriver driver;
    // The second script answers the file dialog opened by the click on 1168 inside the first
    // script, so both scripts run before the first one goes on to click 2.
    driver
        .then([&](QWidget* dlg) {
            EXPECT_EQ(dlg->windowTitle().toStdString(), "Hydrostatics");
            clickId(dlg, 1007);
            clickId(dlg, 1168);  // runs the save dialog's script, then returns here
            clickId(dlg, 2);
        })
        .then([&](QWidget* w) {
            auto* fd = qobject_cast<QFileDialog*>(w);
            ASSERT_NE(fd, nullptr);
            folderSeen = fd->directory().absolutePath().toStdString();
            // An Untitled default shows an empty name field, and the folder comes from the default
            // name's path.
            nameSeen =
                fd->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text().toStdString();
            auto* edit = fd->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            // The name is given without an extension, and it is saved with .csv added, as checked
            // below.
            edit->setText(QStringLiteral("hull"));
            QTest::keyClick(edit, Qt::Key_Return);
        });
    EXPECT_EQ(host.DoModal(nullptr), 2);
    // Closing with 2 hands the window rectangle back exactly once, and the run made one help
    // request.
    ASSERT_EQ(host.saved.size(), 1u);
    EXPECT_EQ(host.control(), nullptr);
    EXPECT_EQ(host.help, 1);
    EXPECT_EQ(folderSeen, dir.path());
    EXPECT_EQ(nameSeen, "");
    ASSERT_EQ(host.reports.size(), 1u);
    EXPECT_EQ(host.reports[0], dir.path() + "/hull.csv");
    // Both line ends became CR LF; nothing was cut.
    EXPECT_EQ(host.shownText.substr(0, 33), "Displacement,1200\r\nDraft,2.50\r\n\r\n");
    EXPECT_EQ(host.shownText.size(), 33u + 20000u);
}

TEST(Hydrostatics, SavedRectangleAndEscapeInTheReport) {
    ensureTestApp();
    Hydro host;
    host.defaultName = "/tmp/hull.csv";
    // A saved rectangle is taken only when it is large enough. The narrow one falls back to the
    // dialog-unit default size. The 700 x 500 one is used, and control 1007 keeps its dluX(7)
    // margin from the right edge.
    struct Case {
        MD_RECT saved;
        bool used;
    } cases[] = {
        {{100, 100, 140, 500}, false},  // 40 x 400: too narrow
        {{10, 20, 710, 520}, true},
    };
    for (const Case& c : cases) {
        host.setSaved(c.saved);
        QSize size;
        int helpRight = 0;
        ModalDriver driver;
        driver.then([&](QWidget* dlg) {
            size = dlg->size();
            helpRight = need(dlg, 1007)->geometry().right() + 1;
            // Escape in the report ends the dialog without handing back the rectangle.
            QWidget* report = need(dlg, 1027);
            report->setFocus();
            QTest::keyClick(report, Qt::Key_Escape);
        });
        // Cleared for each case so the check below sees only this run.
        host.saved.clear();
        EXPECT_EQ(host.DoModal(nullptr), 2);
        EXPECT_TRUE(host.saved.empty());
        if (c.used) {
            EXPECT_EQ(size, QSize(700, 500));
            EXPECT_EQ(helpRight, 700 - pavo::dialogs::dluX(7));
        } else {
            EXPECT_EQ(size, QSize(pavo::dialogs::dluX(297), pavo::dialogs::dluY(189)));
        }
    }
    // A default name other than Untitled is offered whole.
    std::string nameSeen;
    // A default name that is not Untitled appears in the name field as given, and closing the file
    // dialog without choosing saves no report.
    ModalDriver driver;
    driver
        .then([&](QWidget* dlg) {
            clickId(dlg, 1168);
            clickId(dlg, 2);
        })
        .then([&](QWidget* w) {
            nameSeen =
                w->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text().toStdString();
            closeWindow(w);
        });
    EXPECT_EQ(host.DoModal(nullptr), 2);
    EXPECT_EQ(nameSeen, "hull.csv");
    EXPECT_TRUE(host.reports.empty());
}

}  // namespace
