// Rebuild Options: modeless, with a loop of its own so the host can redraw a preview and poll
// its state (idle) whenever the event queue is drained.
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QShortcut>
#include <QSpinBox>

#include <algorithm>
#include <climits>
#include <cstdio>

#include "app.h"
#include "dialog_support.h"
#include "moravdialogs.h"

namespace pavo::dialogs {
namespace {

// Exit code of the loop when the dialog ends; anything else came from an application exit.
constexpr int kDialogGone = INT_MIN + 11;

// Rebuild dialog for either surfaces or curves. With surfaces it shows a U and a V column for
// point count and degree. With curves only the U column stays visible, and the V column is hidden
// but kept in step with it.
class RebuildOptionsDialog : public QDialog {
public:
    explicit RebuildOptionsDialog(REBUILD_DLG* record) : record_(record) {
        setProperty("mdOwnLoop", true);
        // Any positive surfaceCount selects surface mode; curves are assumed otherwise, whatever
        // curveCount holds.
        surfaces_ = record->surfaceCount > 0;
        setWindowTitle(surfaces_ ? QStringLiteral("Rebuild Surface")
                                 : QStringLiteral("Rebuild Curve"));
        setFixedSize(dluX(181), dluY(79));
        QLabel* pointsLabel = addLabel(this, -1, "Point &count:", 7, 9, 40);
        QLabel* degreeLabel = addLabel(this, -1, "De&gree:", 7, 29, 40);
        labels_[0] = addLabel(this, 1053, "U", 48, 9, 26);
        points_[0] = number(1001, 76, 7);
        labels_[1] = addLabel(this, 1054, "V", 118, 9, 20);
        points_[1] = number(1004, 140, 7);
        labels_[2] = addLabel(this, 1055, "U", 48, 29, 26);
        degrees_[0] = number(1003, 76, 27);
        labels_[3] = addLabel(this, 1056, "V", 118, 29, 20);
        degrees_[1] = number(1005, 140, 27);
        pointsLabel->setBuddy(points_[0]);
        degreeLabel->setBuddy(degrees_[0]);
        // The stepper ranges match the limits readOne enforces: 2..32767 points and degrees 1..11.
        steppers_[0] = stepper(1045, points_[0], 2, 32767);
        steppers_[1] = stepper(1047, points_[1], 2, 32767);
        steppers_[2] = stepper(1046, degrees_[0], 1, 11);
        steppers_[3] = stepper(1048, degrees_[1], 1, 11);
        deleteInput_ = check(1050, "&Delete input", 7, 44);
        currentLayer_ = check(1051, "Current &layer", 90, 44);
        QPushButton* ok = addButton(this, 1, "OK", 18, 58, 45, 14);
        ok->setDefault(true);
        connect(ok, &QPushButton::clicked, this, [this] { onOk(); });
        connect(addButton(this, 2, "Cancel", 68, 58, 45, 14), &QPushButton::clicked, this,
                [this] { onCancel(); });
        connect(addButton(this, 1042, "&Preview", 118, 58, 45, 14), &QPushButton::clicked, this,
                [this] { onPreview(); });
        installHelpKey(this, [this] {
            // Help is offered only when the host supplied showHelp; the key does nothing
            // otherwise.
            if (record_->showHelp)
                record_->showHelp(1, 5039);
        });
        prepare();
        widenToTexts(this);
    }

    // result is set to 1 before the fields are read. When a field is refused, the rules still
    // write the fitted values into the record and the host's preview is called, but the dialog
    // stays open. mdVamoDlg later turns the leftover 1 back into 2.
    void onOk() {
        record_->result = 1;
        const bool read = readControls();
        applyRules();
        if (read) {
            if (record_->finished)
                record_->finished(record_);
            confirmed_ = true;
            done(1);
        } else if (record_->preview) {
            record_->preview(record_);
        }
    }

    // Whether the dialog ended by an OK whose values were read.
    bool confirmed() const { return confirmed_; }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // Escape skips onCancel, so neither result nor the finished call-back is touched here.
        if (event->key() == Qt::Key_Escape) {
            // Gone without a call-back.
            done(0);
            return;
        }
        QDialog::keyPressEvent(event);
    }
    void closeEvent(QCloseEvent* event) override {
        QDialog::closeEvent(event);
        // The close box ends the dialog with 0 after the base handling, again without the finished
        // call-back.
        done(0);
    }

private:
    QLineEdit* number(int id, int x, int y) {
        auto* e = new QLineEdit(this);
        setControlId(e, id);
        e->setGeometry(dluRect(x, y, 33, 12));
        // The validator admits only digits but allows an empty text or one beyond int range; toInt
        // then fails and readOne refuses the field.
        e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), e));
        return e;
    }
    QSpinBox* stepper(int id, QLineEdit* buddy, int lo, int hi) {
        // A separate stepper: the edit may hold anything the range message must catch.
        auto* s = new QSpinBox(this);
        setControlId(s, id);
        s->setRange(lo, hi);
        s->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
        // Attached inside the edit's place, at its right end, as an aligned up-down control sits.
        const QRect r = buddy->geometry();
        const int w = dluX(10);
        buddy->setGeometry(r.left(), r.top(), r.width() - w, r.height());
        s->setGeometry(r.right() + 1 - w, r.top(), w, r.height());
        // Updates run one way only: typing in the edit does not move the stepper, so the edit text
        // is what readControls trusts.
        connect(s, &QSpinBox::valueChanged, buddy,
                [buddy](int v) { buddy->setText(QString::number(v)); });
        return s;
    }
    QCheckBox* check(int id, const char* text, int x, int y) {
        auto* b = new QCheckBox(QString::fromUtf8(text), this);
        setControlId(b, id);
        b->setGeometry(dluRect(x, y, 80, 10));
        return b;
    }

    void prepare() {
        const REBUILD_DLG& r = *record_;
        deleteInput_->setChecked(r.deleteInput != 0);
        currentLayer_->setChecked(r.currentLayer != 0);
        // Builds the label text shown beside each box, for example "U (5)" when the current value
        // is 5. A value of zero or less gives the bare "U".
        const auto tagged = [](const char* base, int v) {
            return v > 0 ? QStringLiteral("%1 (%2)").arg(QLatin1String(base)).arg(v)
                         : QString::fromLatin1(base);
        };
        if (surfaces_) {
            pu_ = r.pointCountU;
            pv_ = r.pointCountV;
            du_ = r.degreeU;
            dv_ = r.degreeV;
            labels_[0]->setText(tagged("U", r.currentPointsU));
            labels_[2]->setText(tagged("U", r.currentDegreeU));
            labels_[1]->setText(tagged("V", r.currentPointsV));
            labels_[3]->setText(tagged("V", r.currentDegreeV));
        } else {
            // For curves the single count and degree are also copied into the V slots. The hidden
            // V edits therefore hold sensible values and are never read.
            pu_ = pv_ = r.pointCount;
            du_ = dv_ = r.degree;
            labels_[0]->setText(r.currentPointsU > 0 ? QStringLiteral("(%1)").arg(r.currentPointsU)
                                                     : QString());
            labels_[2]->setText(r.currentDegreeU > 0 ? QStringLiteral("(%1)").arg(r.currentDegreeU)
                                                     : QString());
            for (QWidget* w : {static_cast<QWidget*>(labels_[1]), static_cast<QWidget*>(labels_[3]),
                               static_cast<QWidget*>(points_[1]),
                               static_cast<QWidget*>(degrees_[1]),
                               static_cast<QWidget*>(steppers_[1]),
                               static_cast<QWidget*>(steppers_[3])})
                w->hide();
        }
        const int values[4] = {pu_, pv_, du_, dv_};
        QLineEdit* edits[4] = {points_[0], points_[1], degrees_[0], degrees_[1]};
        QSpinBox* spins[4] = {steppers_[0], steppers_[1], steppers_[2], steppers_[3]};
        for (int i = 0; i < 4; ++i) {
            edits[i]->setText(QString::number(values[i]));
            // The blocker stops valueChanged from writing the edit again while it is being filled.
            QSignalBlocker block(spins[i]);
            spins[i]->setValue(values[i]);
        }
    }

    // Returns true only for a parsed value within lo..hi; otherwise it returns what refuseField
    // gives after showing the range message on that edit.
    bool readOne(QLineEdit* edit, int lo, int hi, int* out) {
        bool ok = false;
        const int v = edit->text().trimmed().toInt(&ok);
        if (ok)
            *out = v;  // kept even out of range: the rules clamp it
        if (!ok || v < lo || v > hi)
            return refuseField(
                this, edit,
                QStringLiteral("Please enter an integer between %1 and %2.").arg(lo).arg(hi),
                windowTitle());
        return true;
    }

    bool readControls() {
        checks_[0] = deleteInput_->isChecked();
        checks_[1] = currentLayer_->isChecked();
        // Short-circuit order: reading stops at the first bad field, and later fields keep the
        // values they held before.
        if (!readOne(points_[0], 2, 32767, &pu_) || !readOne(degrees_[0], 1, 11, &du_))
            return false;
        if (surfaces_ && (!readOne(points_[1], 2, 32767, &pv_) || !readOne(degrees_[1], 1, 11, &dv_)))
            return false;
        return true;
    }

    // Flags are laid out with stride entries per item: for surfaces two per surface (U at offset
    // 0, V at offset 1), for curves one per curve. A null array counts as no flag set.
    static bool anyFlag(const int* flags, int count, int stride, int offset) {
        if (!flags)
            return false;
        for (int i = 0; i < count; ++i)
            if (flags[i * stride + offset])
                return true;
        return false;
    }

    // The degree is clamped to 1..11, then the point count is raised so it exceeds the degree. For
    // example, minimum 4, points 3 and degree 5 give points 4, and then 6. Minimum 2, points 2 and
    // degree 3 give points 4.
    static void fit(int minimum, int* points, int* degree) {
        *points = std::max(*points, minimum);
        *degree = std::clamp(*degree, 1, 11);
        if (*degree >= *points)
            *points = *degree + 1;
    }

    // Local copies are fitted, so pu_, pv_, du_ and dv_ keep what was typed, while only the record
    // receives the adjusted values. A set flag in a direction raises that direction's minimum
    // point count from 2 to 4.
    void applyRules() {
        REBUILD_DLG& r = *record_;
        if (surfaces_) {
            int pu = pu_, pv = pv_, du = du_, dv = dv_;
            fit(anyFlag(r.surfaceFlags, r.surfaceCount, 2, 0) ? 4 : 2, &pu, &du);
            fit(anyFlag(r.surfaceFlags, r.surfaceCount, 2, 1) ? 4 : 2, &pv, &dv);
            r.pointCountU = pu;
            r.pointCountV = pv;
            r.degreeU = du;
            r.degreeV = dv;
        } else {
            int p = pu_, d = du_;
            fit(anyFlag(r.curveFlags, r.curveCount, 1, 0) ? 4 : 2, &p, &d);
            r.pointCount = p;
            r.degree = d;
        }
        r.deleteInput = checks_[0];
        r.currentLayer = checks_[1];
    }

    void onPreview() {
        // The result of the read is ignored: a refused field still lets a preview run with
        // whatever values were parsed.
        readControls();
        applyRules();
        if (record_->preview)
            record_->preview(record_);
    }

    void onCancel() {
        // Cancel reports 2 through the finished call-back before the dialog closes.
        record_->result = 2;
        if (record_->finished)
            record_->finished(record_);
        done(2);
    }

    REBUILD_DLG* record_;
    bool surfaces_ = false;
    bool confirmed_ = false;
    int pu_ = 2, pv_ = 2, du_ = 1, dv_ = 1;
    int checks_[2] = {0, 0};
    QLabel* labels_[4];
    QLineEdit* points_[2];
    QLineEdit* degrees_[2];
    QSpinBox* steppers_[4];
    QCheckBox* deleteInput_;
    QCheckBox* currentLayer_;
};

}  // namespace
}  // namespace pavo::dialogs

extern "C" MD_API int mdVamoDlg(REBUILD_DLG* record) {
    using namespace pavo::dialogs;
    // With no record there is nowhere to report, so 0 is returned at once.
    if (!record)
        return 0;
    // Set first so that a failed application start, or any exit short of a confirmed OK, reads as
    // Cancel.
    record->result = 2;
    if (!ensureApplication())
        return 0;
    // The QPointer becomes null if the dialog is destroyed while the loop runs; every later use
    // checks it.
    QPointer<RebuildOptionsDialog> dialog = new RebuildOptionsDialog(record);
    QEventLoop loop;
    // Ending the dialog in any way exits the loop with the marker code, which tells a normal end
    // apart from an application exit.
    QObject::connect(dialog, &QDialog::finished, &loop, [&loop] { loop.exit(kDialogGone); });
    // Poll the host whenever the queue is drained; one poll at a time.
    bool polling = false;
    QMetaObject::Connection idle;
    if (record->idle) {
        idle = QObject::connect(
            QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock,
            &loop, [&] {
                // The guard stops a nested poll if the host's idle work spins events and the
                // dispatcher blocks again. Polling also stops once the dialog is hidden or gone.
                if (polling || !dialog || !dialog->isVisible())
                    return;
                polling = true;
                const int answer = record->idle();
                polling = false;
                // -1 from the host closes without call-backs; 1 acts as though OK were pressed,
                // refused fields included.
                if (answer == -1)
                    dialog->done(0);
                else if (answer == 1)
                    dialog->onOk();
            });
    }
    centreOn(dialog, nullptr);
    dialog->show();
    const int code = loop.exec();
    // Disconnected before returning, because the lambda captures locals of this function.
    QObject::disconnect(idle);
    // A refused OK leaves `result` at 1; any way out but a confirmed OK (Cancel, Escape, the
    // close box, idle, an application exit) is never a success.
    if (!dialog || !dialog->confirmed())
        record->result = 2;
    delete dialog.data();
    if (code != kDialogGone) {
        // The application was asked to quit while the dialog ran: pass the request on.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [code] { QCoreApplication::exit(code); },
            Qt::QueuedConnection);
    }
    // 1 only after a confirmed OK; every other outcome gives 0.
    return record->result == 1 ? 1 : 0;
}
