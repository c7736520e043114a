// The hydrostatics report: the host writes it through printf while the dialog asks for it; Save
// As hands a path to the host; the window rectangle goes back to the host when the dialog closes.
#include <QDialog>
#include <QFileDialog>
#include <QPushButton>
#include <QResizeEvent>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "app.h"
#include "dialog_support.h"
#include "moravdialogs.h"
#include "objprop_report.h"
#include "report_rich_edit.h"

namespace pavo::dialogs {
namespace {

class HydrostaticsDialog : public QDialog {
public:
    HydrostaticsDialog(CMvHydroStaticDlg* host, QWidget* parent,
                       void (CMvHydroStaticDlg::*saveRect)(MD_RECT))
        : QDialog(parent), host_(host), saveRect_(saveRect) {
        setWindowTitle(QStringLiteral("Hydrostatics"));
        resize(dluX(297), dluY(189));
        report_ = new CReportRichEdit(this, false);
        setControlId(report_, 1027);
        report_->setGeometry(dluRect(7, 7, 283, 155));
        save_ = addButton(this, 1168, "&Save As...", 134, 168, 50, 14);
        close_ = addButton(this, 2, "&Close", 187, 168, 50, 14);
        help_ = addButton(this, 1007, "&Help", 240, 168, 50, 14);
        // Enter in the report closes, as it always did; on a focused button it presses that one.
        close_->setDefault(true);
        connect(close_, &QPushButton::clicked, this, &QDialog::reject);
        connect(help_, &QPushButton::clicked, this, [this] { host_->DisplayHelp(); });
        connect(save_, &QPushButton::clicked, this, [this] { saveAs(); });
        installHelpKey(this, [this] { host_->DisplayHelp(); });
    }

    CReportRichEdit* report() const { return report_; }

    // Smallest width that holds the button row: three buttons, two gaps, both margins, 8 pixels.
    static int minimumRowWidth() { return dluX(3 * 50 + 2 * 3 + 2 * 7) + 8; }

    void reject() override {
        const QRect r = frameGeometry();
        (host_->*saveRect_)(MD_RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()});
        done(2);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QDialog::resizeEvent(event);
        // Buttons keep their size and the bottom margin, right-aligned in the order Save As,
        // Close, Help; the report fills the rest less the margins and the gap above the row.
        const int margin = dluX(7), bottom = dluY(7), gap = dluX(3), rowGap = dluY(6);
        const int bw = dluX(50), bh = dluY(14);
        const int y = height() - bottom - bh;
        int x = width() - margin - bw;
        for (QPushButton* b : {help_, close_, save_}) {
            b->setGeometry(x, y, bw, bh);
            x -= bw + gap;
        }
        const QRect r = report_->geometry();
        report_->setGeometry(r.left(), r.top(), std::max(1, width() - 2 * r.left()),
                             std::max(1, y - rowGap - r.top()));
    }

private:
    void saveAs() {
        char buffer[260] = {};
        host_->GetDefaultFileName(buffer);
        buffer[sizeof buffer - 1] = '\0';
        const QString path = QString::fromLocal8Bit(buffer);
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        const QString folder = slash >= 0 ? path.left(slash) : QString();
        const QString name = slash >= 0 ? path.mid(slash + 1) : path;
        QFileDialog dialog(this, QString(), folder,
                           QStringLiteral("Comma separated value (*.csv)"));
        dialog.setObjectName(QStringLiteral("mdSaveReport"));
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDefaultSuffix(QStringLiteral("csv"));
        if (!name.startsWith(QStringLiteral("Untitled"), Qt::CaseInsensitive) && !path.isEmpty())
            dialog.selectFile(path);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return;
        const QByteArray chosen = dialog.selectedFiles().front().toLocal8Bit();
        host_->SaveReport(chosen.constData());
    }

    CMvHydroStaticDlg* host_;
    void (CMvHydroStaticDlg::*saveRect_)(MD_RECT);
    CReportRichEdit* report_;
    QPushButton* save_;
    QPushButton* close_;
    QPushButton* help_;
};

}  // namespace
}  // namespace pavo::dialogs

int CMvHydroStaticDlg::DoModal(MD_HWND parent) {
    using namespace pavo::dialogs;
    if (!ensureApplication())
        return -1;
    HydrostaticsDialog dialog(this, parent, &CMvHydroStaticDlg::SaveWindowRect);
    reportControl = dialog.report();
    struct Clear {
        CReportRichEdit*& control;
        ~Clear() { control = nullptr; }
    } clear{reportControl};
    PrintReport();
    const MD_RECT& r = savedWindowRect;
    const int w = r.right - r.left, h = r.bottom - r.top;
    if (w > 50 && h > 50 && w >= HydrostaticsDialog::minimumRowWidth()) {
        dialog.setGeometry(r.left, r.top, w, h);
    } else {
        centreOn(&dialog, parent);
    }
    const int result = dialog.exec();
    return result == 2 ? 2 : result;
}

int CMvHydroStaticDlg::printf(const char* format, ...) {
    if (!reportControl || !format)
        return 0;
    va_list args;
    va_start(args, format);
    const std::string text = pavo::dialogs::formatGrowable(format, args);
    va_end(args);
    if (!text.empty())
        reportControl->append(text.c_str());
    return 0;
}
