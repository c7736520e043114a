#include "dialog_support.h"

#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStyle>

#include <algorithm>
#include <QVariant>

namespace pavo::dialogs {
namespace {

struct BaseUnits {
    int x = 6;
    int y = 13;
};

const BaseUnits& baseUnits() {
    static const BaseUnits units = [] {
        BaseUnits b;
        if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
            QFontMetrics fm(QApplication::font());
            static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
            b.x = (fm.horizontalAdvance(QString::fromLatin1(letters)) / 26 + 1) / 2;
            b.y = fm.height();
            if (b.x < 1)
                b.x = 1;
            if (b.y < 1)
                b.y = 1;
        }
        return b;
    }();
    return units;
}

}  // namespace

int dluX(int units) {
    return (units * baseUnits().x + 2) / 4;
}
int dluY(int units) {
    return (units * baseUnits().y + 4) / 8;
}

QRect dluRect(int x, int y, int w, int h) {
    int left = dluX(x), top = dluY(y);
    return QRect(left, top, dluX(x + w) - left, dluY(y + h) - top);
}

void setControlId(QWidget* control, int id) {
    control->setObjectName(QStringLiteral("md%1").arg(id));
    control->setProperty("mdId", id);
}

int controlId(const QWidget* control) {
    QVariant v = control->property("mdId");
    return v.isValid() ? v.toInt() : 0;
}

QWidget* controlById(const QWidget* dialog, int id) {
    return dialog->findChild<QWidget*>(QStringLiteral("md%1").arg(id));
}

QPushButton* addButton(QWidget* dialog, int id, const char* text, int x, int y, int w, int h) {
    auto* b = new QPushButton(QString::fromUtf8(text), dialog);
    if (id)
        setControlId(b, id);
    b->setGeometry(dluRect(x, y, w, h));
    if (id == 1)
        b->setDefault(true);
    return b;
}

QLabel* addLabel(QWidget* dialog, int id, const char* text, int x, int y, int w, int h) {
    auto* l = new QLabel(QString::fromUtf8(text), dialog);
    if (id)
        setControlId(l, id);
    l->setGeometry(dluRect(x, y, w, h));
    return l;
}

QMessageBox::StandardButton messageBox(QWidget* parent, const QString& text, const QString& title,
                                       QMessageBox::Icon icon, QMessageBox::StandardButtons buttons,
                                       bool beep) {
    if (beep)
        QApplication::beep();
    QMessageBox box(icon, title, text, buttons, parent);
    return QMessageBox::StandardButton(box.exec());
}

bool refuseField(QWidget* parent, QLineEdit* field, const QString& text, const QString& title) {
    messageBox(parent, text, title, QMessageBox::Warning, QMessageBox::Ok, true);
    field->selectAll();
    field->setFocus();
    return false;
}

QShortcut* installHelpKey(QWidget* dialog, std::function<void()> onHelp) {
    auto* key = new QShortcut(QKeySequence(Qt::Key_F1), dialog);
    key->setContext(Qt::WindowShortcut);
    QObject::connect(key, &QShortcut::activated, dialog, [fn = std::move(onHelp)] { fn(); });
    return key;
}

void centreOn(QWidget* window, QWidget* owner) {
    QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    QRect avail = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    QRect around = owner && owner->isVisible() ? owner->window()->frameGeometry() : avail;
    QRect frame = window->frameGeometry();
    frame.moveCenter(around.center());
    if (frame.right() > avail.right())
        frame.moveRight(avail.right());
    if (frame.bottom() > avail.bottom())
        frame.moveBottom(avail.bottom());
    if (frame.left() < avail.left())
        frame.moveLeft(avail.left());
    if (frame.top() < avail.top())
        frame.moveTop(avail.top());
    window->move(frame.topLeft());
}

void fitWidthToText(QWidget* dialog, QWidget* control, int widestText, QWidget* ok,
                    QWidget* cancel) {
    int frame = 2 * dialog->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) +
                dialog->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    int needed = std::max(widestText + frame, cancel->geometry().right() + 1 - ok->x());
    int rest = dialog->width() - control->width();
    QScreen* screen = dialog->screen() ? dialog->screen() : QGuiApplication::primaryScreen();
    int screenW = screen ? screen->availableGeometry().width() : 1024;
    if (needed >= screenW - rest - 25)
        needed = screenW - rest - 25;
    int gap = cancel->x() - ok->x();
    dialog->resize(rest + needed, dialog->height());
    control->resize(needed, control->height());
    int cancelX = control->x() + needed - cancel->width();
    cancel->move(cancelX, cancel->y());
    ok->move(cancelX - gap, ok->y());
}

const QIcon& libraryIcon() {
    static const QIcon icon = [] {
        QPixmap pix(32, 32);
        pix.fill(Qt::transparent);
        QPainter p(&pix);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(0x1f, 0x4e, 0x8c));
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
        p.setPen(QPen(Qt::white, 3));
        p.drawPolyline(QPolygonF(
            {QPointF(7, 25), QPointF(7, 8), QPointF(16, 19), QPointF(25, 8), QPointF(25, 25)}));
        p.end();
        return QIcon(pix);
    }();
    return icon;
}

QString libraryString(int id) {
    switch (id) {
        case 1:
            return QStringLiteral("Sort by name");
        case 2:
            return QStringLiteral("Sort by state");
        case 3:
            return QStringLiteral("Sort by color");
        default:
            return QString();
    }
}

}  // namespace pavo::dialogs
