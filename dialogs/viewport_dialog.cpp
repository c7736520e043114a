// Viewport Properties: the dialog closes with a pick code, the host picks in its views, and the
// dialog opens again on the picked values.
#include <QApplication>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>

#include "app.h"
#include "dialog_support.h"
#include "moravdialogs.h"

namespace pavo::dialogs {
namespace {

// A decimal number written in full, blanks around it allowed: an optional sign, digits with an
// optional point, an optional exponent with digits ("1.5", "-2e3"). Words, hexadecimal numbers
// and cut ones ("abc", "inf", "0x10", "1e", "2x") are not. Read in the C locale.
bool readDecimal(const QString& text, double* value) {
    // Created once and kept, so every call parses with a point as the decimal separator, whatever
    // the user's locale.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    // Non-Latin-1 characters become '?' here and so fail the pattern below.
    const QByteArray bytes = text.trimmed().toLatin1();
    const char* p = bytes.constData();
    const char* const end = p + bytes.size();
    const auto digits = [&p, end] {
        const char* from = p;
        while (p < end && *p >= '0' && *p <= '9') ++p;
        return p - from;
    };
    if (p < end && (*p == '+' || *p == '-'))
        ++p;
    // At least one digit must appear before or after the point: "5." and ".5" pass, while "." and
    // "-" do not.
    auto mantissa = digits();
    if (p < end && *p == '.') {
        ++p;
        mantissa += digits();
    }
    if (mantissa == 0)
        return false;
    // An exponent needs its own digits, so "1e" and "1e+" fail, while "-2e3" reads as -2000.
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p < end && (*p == '+' || *p == '-'))
            ++p;
        if (digits() == 0)
            return false;
    }
    if (p != end)
        return false;
    *value = strtod_l(bytes.constData(), nullptr, cLocale);
    return true;
}

QString pointText(const double p[3]) {
    // "%f" of the largest double takes 309 digits before the point: room for three of them.
    char buffer[1024];
    // Switches this thread to the C locale for the snprintf so the separators are always points,
    // then restores the previous locale.
    const locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
    const locale_t old = uselocale(c);
    // Two decimals each, joined by commas with no spaces: {1, -2.5, 10} becomes
    // "1.00,-2.50,10.00".
    std::snprintf(buffer, sizeof buffer, "%2.2f,%2.2f,%2.2f", p[0], p[1], p[2]);
    uselocale(old);
    freelocale(c);
    return QString::fromLatin1(buffer);
}

class ViewportPropertiesDialog : public QDialog {
public:
    ViewportPropertiesDialog(VIEWPORTPROP_DLG* record, QWidget* parent)
        : QDialog(parent), record_(record) {
        setWindowTitle(QStringLiteral("Viewport Properties"));
        setFixedSize(dluX(211), dluY(221));
        title_ = edit(1000, 60, 7, 144);
        addLabel(this, -1, "&Viewport title:", 7, 9, 52)->setBuddy(title_);
        auto* projection = new QGroupBox(QStringLiteral("Projection"), this);
        projection->setGeometry(dluRect(7, 27, 90, 40));
        parallel_ = radio(1112, "&Parallel", 15, 39);
        perspective_ = radio(1113, "P&erspective", 15, 51);
        auto* lensGroup = new QGroupBox(QStringLiteral("Lens length on 35mm camera"), this);
        lensGroup->setGeometry(dluRect(104, 27, 100, 40));
        // Two lines beside the edit, as the template's narrow label allows.
        lensLabel_ = addLabel(this, 1143, "&Lens length:", 110, 42, 21, 16);
        lensLabel_->setWordWrap(true);
        lens_ = edit(1142, 132, 43, 27);
        lensLabel_->setBuddy(lens_);
        mm_ = addLabel(this, 1144, "mm", 162, 45, 14);
        auto* points = new QGroupBox(QStringLiteral("Camera and target location"), this);
        points->setGeometry(dluRect(7, 74, 197, 66));
        camera_ = edit(1122, 48, 86, 96);
        addLabel(this, -1, "&Camera:", 15, 88, 32)->setBuddy(camera_);
        target_ = edit(1127, 48, 103, 96);
        addLabel(this, -1, "&Target:", 15, 105, 32)->setBuddy(target_);
        auto* info = new QGroupBox(QStringLiteral("Viewport info"), this);
        info->setGeometry(dluRect(7, 146, 197, 44));
        addLabel(this, -1, "Viewport size:", 15, 160, 66);
        size_ = addLabel(this, 1119, "", 82, 160, 119);
        addLabel(this, -1, "Background bitmap:", 15, 174, 66);
        bitmap_ = addLabel(this, 1120, "", 82, 174, 119);

        // Once the fields validate, the three Pick buttons end the dialog with 102 (camera), 103
        // (target) and 104 (both). mdViewPortPropDlg then picks and opens the dialog again.
        connect(addButton(this, 1117, "P&ick", 150, 86, 45, 14), &QPushButton::clicked, this,
                [this] { end(102); });
        connect(addButton(this, 1116, "Pic&k", 150, 103, 45, 14), &QPushButton::clicked, this,
                [this] { end(103); });
        connect(addButton(this, 1118, "Pick &both", 150, 121, 45, 14), &QPushButton::clicked,
                this, [this] { end(104); });
        QPushButton* ok = addButton(this, 1, "OK", 59, 200, 45, 14);
        ok->setDefault(true);
        // OK ends with 1 only after validate has written the fields to the record; Cancel writes
        // nothing.
        connect(ok, &QPushButton::clicked, this, [this] { end(1); });
        connect(addButton(this, 2, "Cancel", 109, 200, 45, 14), &QPushButton::clicked, this,
                &QDialog::reject);
        connect(addButton(this, 1057, "&Help", 159, 200, 45, 14), &QPushButton::clicked, this,
                [this] { help(); });
        installHelpKey(this, [this] { help(); });
        // Clicking a projection button sets the lens controls by its new state.
        connect(parallel_, &QRadioButton::clicked, this, [this] { enableLens(!parallel_->isChecked()); });
        connect(perspective_, &QRadioButton::clicked, this,
                [this] { enableLens(perspective_->isChecked()); });
        widenToTexts(this);
    }

    // The opening steps: run before every modal run.
    void prepare() {
        const VIEWPORTPROP_DLG& r = *record_;
        // Only perspective (2) takes its length from the record: a lensFactor of 0.5 gives 12 /
        // 0.5 = 24 mm, and a factor of zero or less gives 35 mm. Any other projection shows 100
        // mm.
        lensLength_ = r.projection != 2 ? 100.0 : r.lensFactor > 0 ? 12.0 / r.lensFactor : 35.0;
        lens_->setText(QString::number(lensLength_, 'g', 15));
        title_->setText(QString::fromLocal8Bit(r.title, static_cast<qsizetype>(strnlen(r.title, sizeof r.title))));
        size_->setText(QStringLiteral("%1 x %2 pixels").arg(r.viewportWidth).arg(r.viewportHeight));
        camera_->setText(pointText(r.camera));
        target_->setText(pointText(r.target));
        // Kept so that readPoint can tell later whether the user changed a point field.
        shownCamera_ = camera_->text();
        shownTarget_ = target_->text();
        bitmap_->setText(shortened(QString::fromLocal8Bit(
            r.backgroundBitmap,
            static_cast<qsizetype>(strnlen(r.backgroundBitmap, sizeof r.backgroundBitmap)))));
        // Only 1 counts as parallel; every other value checks Perspective and enables the lens
        // controls.
        const bool parallel = r.projection == 1;
        parallel_->setChecked(parallel);
        perspective_->setChecked(!parallel);
        enableLens(!parallel);
    }

    // Escape, closing the window and Cancel all end with 2, which stops the pick loop in
    // mdViewPortPropDlg.
    void reject() override { done(2); }

private:
    QLineEdit* edit(int id, int x, int y, int w) {
        auto* e = new QLineEdit(this);
        setControlId(e, id);
        e->setGeometry(dluRect(x, y, w, 14));
        return e;
    }
    QRadioButton* radio(int id, const char* text, int x, int y) {
        auto* b = new QRadioButton(QString::fromUtf8(text), this);
        setControlId(b, id);
        b->setGeometry(dluRect(x, y, 70, 10));
        return b;
    }
    void enableLens(bool on) {
        lens_->setEnabled(on);
        lensLabel_->setEnabled(on);
        mm_->setEnabled(on);
    }
    void help() {
        if (record_->showHelp)
            record_->showHelp();
    }

    QString shortened(const QString& path) const {
        const QFontMetrics fm(bitmap_->font());
        const int c = std::max(1, fm.averageCharWidth());
        const int room = bitmap_->width() - c;
        // The path is kept whole when its estimated width leaves one average character spare and
        // its real width fits the label.
        if (path.size() * c < room && fm.horizontalAdvance(path) <= bitmap_->width())
            return path;
        // The tail is the file name with its last separator, of either kind.
        const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('\\')),
                                       path.lastIndexOf(QLatin1Char('/')));
        const QString tail = cut >= 0 ? path.mid(cut) : path;
        const int left = room - c * static_cast<int>(tail.size());
        // The count from the average width, then fewer while the real widths do not fit.
        const qsizetype most =
            std::min<qsizetype>(left > 0 ? left / c : 0, std::max<qsizetype>(cut, 0));
        // Example: with 6-pixel characters and a 120-pixel label, room is 114.
        // "C:\maps\long\sky.bmp" keeps the tail "\sky.bmp" (48 px), leaving 66 px, so up to 11
        // head characters give "C:\maps\lon...\sky.bmp". The loop drops one head character each
        // time the real width is too wide.
        for (qsizetype head = most; head > 0; --head) {
            const QString shown = path.left(head) + QStringLiteral("...") + tail;
            if (fm.horizontalAdvance(shown) <= bitmap_->width())
                return shown;
        }
        // When no head fits, the tail alone is elided from the left.
        return fm.elidedText(tail, Qt::ElideLeft, bitmap_->width());
    }

    bool fail(QLineEdit* field, const char* text) {
        return refuseField(this, field, QString::fromUtf8(text));
    }

    // A point as typed: x, y and z each a whole decimal number, text after a third comma
    // ignored. A coordinate that is no finite number is refused, unless the field still shows
    // what the host handed over, whose values then stay the host's.
    bool readPoint(QLineEdit* field, const QString& shown, double out[3]) {
        // Trimmed text must not be blank. The comparison with shown below uses the untrimmed text.
        const QString text = field->text().trimmed();
        if (text.isEmpty())
            return fail(field, "Point value can't be blank");
        static const char* const kFormat =
            "Invalid point format.  The correct format is:\n\t99.99,99.99,99.99";
        const QStringList parts = text.split(QLatin1Char(','));
        // Fewer than three comma-separated parts, or a blank one among the first three, is a
        // format error. "1,2,3,junk" reads as (1, 2, 3).
        if (parts.size() < 3 || parts[0].trimmed().isEmpty() || parts[1].trimmed().isEmpty() ||
            parts[2].trimmed().isEmpty())
            return fail(field, kFormat);
        double values[3];
        for (int i = 0; i < 3; ++i) {
            if (!readDecimal(parts[i], &values[i]) || !std::isfinite(values[i])) {
                // A bad coordinate passes only while the field is unchanged and the host's own
                // value is not finite. A NaN from the host is shown as "nan", which readDecimal
                // refuses, so the coordinate stays NaN.
                if (field->text() != shown || std::isfinite(out[i]))
                    return fail(field, kFormat);
                values[i] = out[i];
            }
        }
        // The point is written only after all three coordinates pass, so a refused field leaves
        // the record's point as it was.
        std::memcpy(out, values, sizeof values);
        return true;
    }

    bool validate() {
        VIEWPORTPROP_DLG& r = *record_;
        // The lens text must read as a number even for a parallel view. A tiny positive value such
        // as 1e-310 is refused too, because 12 / 1e-310 overflows to infinity.
        double lens = 0;
        // Beyond a double, or too small for its factor, is no lens length either.
        if (!readDecimal(lens_->text(), &lens) || !std::isfinite(lens) ||
            (lens > 0 && !std::isfinite(12.0 / lens)))
            return fail(lens_, "Please enter a number.");
        lensLength_ = lens;
        // Only perspective needs a positive length and stores its factor; a parallel view keeps
        // lensFactor as it was. Example: 24 mm stores 12 / 24 = 0.5.
        if (perspective_->isChecked()) {
            if (lens <= 0)
                return fail(lens_, "Lense angle must be greater than 0");
            r.lensFactor = 12.0 / lens;
        }
        // The title is trimmed, converted to the local 8-bit encoding and cut to the array size
        // less one byte.
        const QByteArray title = title_->text().trimmed().toLocal8Bit();
        if (title.isEmpty())
            return fail(title_, "Viewport title can't be blank");
        const size_t n = std::min<size_t>(static_cast<size_t>(title.size()), sizeof r.title - 1);
        std::memcpy(r.title, title.constData(), n);
        r.title[n] = '\0';
        r.projection = parallel_->isChecked() ? 1 : 2;
        // The lens factor, title and projection are already in the record when a point is refused.
        // The camera is read first, and a refused camera leaves the target unread.
        return readPoint(camera_, shownCamera_, r.camera) &&
               readPoint(target_, shownTarget_, r.target);
    }

    void end(int code) {
        if (validate())
            done(code);
    }

    VIEWPORTPROP_DLG* record_;
    double lensLength_ = 100.0;
    QLineEdit* title_;
    QRadioButton* parallel_;
    QRadioButton* perspective_;
    QLabel* lensLabel_;
    QLineEdit* lens_;
    QLabel* mm_;
    QLineEdit* camera_;
    QLineEdit* target_;
    QString shownCamera_, shownTarget_;  // the host's points as the fields showed them
    QLabel* size_;
    QLabel* bitmap_;
};

}  // namespace
}  // namespace pavo::dialogs

extern "C" MD_API int mdViewPortPropDlg(VIEWPORTPROP_DLG* record) {
    using namespace pavo::dialogs;
    // Only a record that mdInitVPortPropDlg has marked valid is shown; otherwise, or with no
    // application, the result is -1.
    if (!record || record->valid != 1)
        return -1;
    if (!ensureApplication())
        return -1;
    // One dialog serves every round. prepare reloads it from the record each time, so values
    // picked in between appear in its fields.
    ViewportPropertiesDialog dialog(record, nullptr);
    int result = 0;
    for (;;) {
        dialog.prepare();
        centreOn(&dialog, nullptr);
        result = dialog.exec();
        // Codes up to 101, among them OK's 1 and Cancel's 2, end the loop and are returned. 102 to
        // 104 pick and reopen; any larger code reopens without picking.
        if (result <= 101)
            break;
        if (result == 102) {
            if (record->pickCamera)
                record->pickCamera(record->camera);
        } else if (result == 103) {
            // The target pick reads a copy of the camera, apart from the record's arrays it may
            // write.
            const double camera[3] = {record->camera[0], record->camera[1], record->camera[2]};
            if (record->pickTarget)
                record->pickTarget(camera, record->target);
        } else if (result == 104) {
            // Both picks work on copies and reach the record only if both callbacks exist and
            // return non-zero. If either fails, camera and target both keep their earlier values.
            double camera[3], target[3];
            std::memcpy(camera, record->camera, sizeof camera);
            std::memcpy(target, record->target, sizeof target);
            if (record->pickCamera && record->pickCamera(camera) && record->pickTarget &&
                record->pickTarget(camera, target)) {
                std::memcpy(record->camera, camera, sizeof camera);
                std::memcpy(record->target, target, sizeof target);
            }
        }
    }
    return result;
}
