/*
 * Shared helpers for the library's dialogs: converting template dialog units to pixels from the
 * application font, tagging and finding controls by template id, widening a laid-out dialog until
 * its texts fit, showing message boxes whose captions fit, and placing and sizing windows on the
 * screen. Two application-wide event filters are also installed from here. One turns a tab
 * widget's pages by Ctrl key combinations, the other swallows Alt+letter presses that no control
 * used inside the library's own windows. The unit factors and the icon are built once per run, and
 * the stray-Alt filter once per application.
 */
#include "dialog_support.h"

#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QShortcut>
#include <QCheckBox>
#include <QGroupBox>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QTabBar>
#include <QTabWidget>

#include <algorithm>
#include <cstring>
#include <typeinfo>
#include <QVariant>

namespace pavo::dialogs {
namespace {

// Fallback base units used when no widget application exists; x is the average character width and
// y the font height, both in pixels.
struct BaseUnits {
    int x = 6;
    int y = 13;
};

const BaseUnits& baseUnits() {
    // Computed on the first call and kept for the run, so later font changes do not alter the
    // layout factors.
    static const BaseUnits units = [] {
        BaseUnits b;
        if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
            QFontMetrics fm(QApplication::font());
            static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
            // The advance of all 52 letters divided by 26 is twice the average width, and adding 1
            // then halving rounds it to the nearest pixel. For example, an advance of 377 gives
            // 377/26 = 14, then (14+1)/2 = 7.
            b.x = (fm.horizontalAdvance(QString::fromLatin1(letters)) / 26 + 1) / 2;
            b.y = fm.height();
            // The clamp keeps dluX and dluY from collapsing every control to zero size when the
            // font is degenerate.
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
    // Rounds to the nearest pixel: with x = 6, 50 units give (300+2)/4 = 75.
    return (units * baseUnits().x + 2) / 4;
}
int dluY(int units) {
    // With y = 13, 14 units give (182+4)/8 = 23.
    return (units * baseUnits().y + 4) / 8;
}

QRect dluRect(int x, int y, int w, int h) {
    int left = dluX(x), top = dluY(y);
    // Width and height come from converting the far edges rather than w and h alone, so two rects
    // that touch in dialog units also touch in pixels after rounding.
    return QRect(left, top, dluX(x + w) - left, dluY(y + h) - top);
}

void setControlId(QWidget* control, int id) {
    // Both are set because controlById searches by the name and controlId reads the property.
    control->setObjectName(QStringLiteral("md%1").arg(id));
    control->setProperty("mdId", id);
}

int controlId(const QWidget* control) {
    QVariant v = control->property("mdId");
    // A widget never tagged with setControlId reports 0, the same value as "no id".
    return v.isValid() ? v.toInt() : 0;
}

QWidget* controlById(const QWidget* dialog, int id) {
    // findChild searches all descendants, not only direct children, so controls inside group boxes
    // or pages are found too; it gives nullptr when no widget carries the name.
    return dialog->findChild<QWidget*>(QStringLiteral("md%1").arg(id));
}

QPushButton* addButton(QWidget* dialog, int id, const char* text, int x, int y, int w, int h) {
    auto* b = new QPushButton(QString::fromUtf8(text), dialog);
    // Id 0 leaves the control untagged, so controlId reports 0 for it and controlById cannot reach
    // it.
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

QString captionFor(QWidget* parent, const QString& title) {
    if (!title.isEmpty())
        return title;
    // The dialog that shows the box gives its title; without one, the dialog the user is in.
    for (QWidget* w : {parent ? parent->window() : nullptr, QApplication::activeModalWidget(),
                       QApplication::activeWindow()})
        if (w && !w->windowTitle().isEmpty())
            return w->windowTitle();
    // Last resort, so the caption is never empty.
    return QStringLiteral("Morav Dialogs");
}

QString shownText(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A lone trailing '&' is kept as it is: "Save &" stays "Save &", while "&&Save" becomes
        // "&Save".
        if (text[i] == QLatin1Char('&') && i + 1 < text.size())
            ++i;  // "&x" shows x underlined, "&&" one ampersand
        out += text[i];
    }
    return out;
}

int neededWidth(const QWidget* control) {
    const QFontMetrics fm(control->font());
    const auto widest = [&fm](const QStringList& parts) {
        int w = 0;
        for (const QString& p : parts) w = std::max(w, fm.horizontalAdvance(p));
        return w;
    };
    if (auto* l = qobject_cast<const QLabel*>(control)) {
        // Rich text is not measured, because its markup would be counted as characters.
        if (l->text().isEmpty() || l->textFormat() == Qt::RichText)
            return 0;
        // Only a label with a buddy turns '&' into a mnemonic, so only then is the text stripped
        // before measuring.
        const QString text = l->buddy() ? shownText(l->text()) : l->text();
        // A wrapping label needs its longest word on one line, the others its longest line.
        const int textWidth = l->wordWrap()
                                  ? widest(text.split(QRegularExpression(QStringLiteral("\\s+"))))
                                  : widest(text.split(QLatin1Char('\n')));
        const int indent = l->indent() > 0 ? l->indent() : 0;
        // Adds the label's frame (outer width minus contents width), the margin on both sides and
        // any positive indent to the text width.
        return textWidth + l->width() - l->contentsRect().width() + 2 * l->margin() + indent;
    }
    if (auto* g = qobject_cast<const QGroupBox*>(control)) {
        if (g->title().isEmpty())
            return 0;
        QStyleOptionGroupBox opt;
        opt.initFrom(g);
        opt.text = g->title();
        opt.textAlignment = g->alignment();
        opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        opt.lineWidth = 1;
        // The style decides where the title starts inside the frame; the title's shown width plus
        // one space is added to that left offset.
        const QRect label =
            g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
        return label.left() + fm.horizontalAdvance(shownText(g->title())) +
               fm.horizontalAdvance(QLatin1Char(' '));
    }
    if (auto* b = qobject_cast<const QPushButton*>(control)) {
        if (b->text().isEmpty())
            return 0;
        QStyleOptionButton opt;
        opt.initFrom(b);
        opt.text = b->text();
        // Default and auto-default buttons can get extra padding from the style, so these features
        // are set before the contents rectangle is asked for.
        if (b->isDefault())
            opt.features |= QStyleOptionButton::DefaultButton;
        if (b->autoDefault())
            opt.features |= QStyleOptionButton::AutoDefaultButton;
        const QRect contents = b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b);
        // The button's width minus its contents width is the style's padding around the text; the
        // 2 pixels add slack.
        return b->width() - contents.width() + fm.horizontalAdvance(shownText(b->text())) + 2;
    }
    // For check and radio buttons, the size hint already covers the indicator, the spacing and the
    // text.
    if (qobject_cast<const QCheckBox*>(control) || qobject_cast<const QRadioButton*>(control))
        return static_cast<const QAbstractButton*>(control)->text().isEmpty()
                   ? 0
                   : control->sizeHint().width();
    return 0;
}

void widenToTexts(QWidget* dialog) {
    double factor = 1.0;
    for (QWidget* c : dialog->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // Only children hidden by an explicit hide() are skipped; the ExplicitShowHide attribute
        // tells these apart from children that are merely not shown yet.
        if (c->isHidden() && c->testAttribute(Qt::WA_WState_ExplicitShowHide))
            continue;
        const int need = neededWidth(c);
        if (need > c->width() && c->width() > 0)
            factor = std::max(factor, (need + 2.0) / c->width());
    }
    if (factor == 1.0)
        return;
    const auto scaled = [factor](int x) { return static_cast<int>(x * factor + 0.5); };
    for (QWidget* c : dialog->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (c->isWindow())
            continue;
        const QRect r = c->geometry();
        // The left and right edges are scaled separately, so children that abutted still abut.
        // With factor 1.24, left 10 and right edge 60 become 12 and 74, a width of 62. Vertical
        // geometry is left unchanged.
        c->setGeometry(scaled(r.left()), r.top(), scaled(r.right() + 1) - scaled(r.left()),
                       r.height());
    }
    const QSize size(scaled(dialog->width()), dialog->height());
    // A dialog whose minimum equals its maximum has a fixed size, and resize would be clamped back
    // to it, so the fixed size itself is moved.
    if (dialog->minimumSize() == dialog->maximumSize())
        dialog->setFixedSize(size);
    else
        dialog->resize(size);
}

QMessageBox::StandardButton messageBox(QWidget* parent, const QString& text, const QString& title,
                                       QMessageBox::Icon icon, QMessageBox::StandardButtons buttons,
                                       bool beep, QMessageBox::StandardButton defaultButton) {
    if (beep)
        QApplication::beep();
    QMessageBox box(icon, captionFor(parent, title), text, buttons, parent);
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    // The box sizes itself to its text each time it is shown, with too little room for a title
    // bar: an invisible row as wide as the caption needs holds it open.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(captionRoom(box.windowTitle()), 0, QSizePolicy::Minimum,
                                      QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, std::max(grid->columnCount(), 1));
    // exec blocks in a local event loop until the box closes; its result is the standard button
    // that was pressed.
    return QMessageBox::StandardButton(box.exec());
}

int captionRoom(const QString& caption) {
    // Close button, icon and the frame's ends, as window managers draw them.
    constexpr int kTitleBarRoom = 100;
    return QFontMetrics(QApplication::font()).horizontalAdvance(caption) + kTitleBarRoom;
}

bool refuseField(QWidget* parent, QLineEdit* field, const QString& text, const QString& title) {
    messageBox(parent, text, title, QMessageBox::Warning, QMessageBox::Ok, true);
    // Selection and focus are set after the modal box has closed, so the focus lands back on the
    // refused field.
    field->selectAll();
    field->setFocus();
    return false;
}

QShortcut* installHelpKey(QWidget* dialog, std::function<void()> onHelp) {
    auto* key = new QShortcut(QKeySequence(Qt::Key_F1), dialog);
    // Window context lets F1 fire whichever control of the dialog's window has the focus.
    key->setContext(Qt::WindowShortcut);
    // The lambda takes ownership of the callback, and using the dialog as the connection context
    // ends the connection when the dialog is destroyed.
    QObject::connect(key, &QShortcut::activated, dialog, [fn = std::move(onHelp)] { fn(); });
    return key;
}

namespace {

// Sees every key before the focused control does: a drop-down list would take Ctrl+PageDown for
// its own value, and a page's control may swallow Ctrl+Tab.
class PageKeys : public QObject {
  public:
    // Parented to the sheet, so the filter lives only as long as the sheet does.
    explicit PageKeys(QTabWidget* sheet) : QObject(sheet), sheet_(sheet) {
        QCoreApplication::instance()->installEventFilter(this);
    }

    bool eventFilter(QObject* target, QEvent* event) override {
        if (event->type() != QEvent::KeyPress || !target->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(target);
        // Keys for other windows, or keys pressed while the sheet is hidden, pass on untouched.
        if (widget->window() != sheet_->window() || !sheet_->isVisible())
            return false;
        const int step = stepOf(*static_cast<QKeyEvent*>(event));
        if (step == 0)
            return false;
        turn(step);
        // Returning true consumes the key, so the focused control never sees it.
        return true;
    }

  private:
    static int stepOf(const QKeyEvent& key) {
        // The keypad flag is dropped so that the same keys pressed on the numeric keypad count
        // too.
        const Qt::KeyboardModifiers mods = key.modifiers() & ~Qt::KeypadModifier;
        // Ctrl is required, and Alt or Meta rules the key out.
        if (!(mods & Qt::ControlModifier) || (mods & (Qt::AltModifier | Qt::MetaModifier)))
            return 0;
        const bool shift = mods & Qt::ShiftModifier;
        switch (key.key()) {
            case Qt::Key_Tab:
                return shift ? -1 : 1;
            // Shift+Tab usually arrives as Backtab.
            case Qt::Key_Backtab:
                return -1;
            case Qt::Key_PageDown:
                // Ctrl+Shift+PageDown and Ctrl+Shift+PageUp are not page turns and pass through.
                return shift ? 0 : 1;
            case Qt::Key_PageUp:
                return shift ? 0 : -1;
            default:
                return 0;
        }
    }

    // The next enabled page in the key's direction, round the end.
    void turn(int step) {
        const int count = sheet_->count();
        int page = sheet_->currentIndex();
        for (int pass = 0; pass < count; ++pass) {
            // Adding count before the modulo keeps the index non-negative: with 4 pages, page 0
            // and step -1 give 3. The loop stops after count passes, even if no page is enabled.
            page = (page + step + count) % count;
            if (sheet_->isTabEnabled(page)) {
                sheet_->setCurrentIndex(page);
                break;
            }
        }
        // The new page's first control, wherever the focus was (the toolkit would hand it on
        // to the next control of the window, often the sheet's OK); the tabs when it has none.
        QWidget* first = firstControl(sheet_->currentWidget());
        (first ? first : sheet_->tabBar())->setFocus(Qt::TabFocusReason);
    }

    // The first control of a page, in tab order, that takes the focus by Tab.
    static QWidget* firstControl(QWidget* page) {
        if (!page)
            return nullptr;
        // Walks the focus chain from the page onward and stops if it wraps back to the page; a
        // widget with a focus proxy is skipped, leaving the focus to its proxy.
        for (QWidget* w = page->nextInFocusChain(); w && w != page; w = w->nextInFocusChain())
            if (page->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus &&
                !w->focusProxy() && w->isVisible() && w->isEnabled())
                return w;
        return nullptr;
    }

    QTabWidget* sheet_;
};

}  // namespace

void turnPagesByKeys(QTabWidget* sheet) {
    new PageKeys(sheet);
}

namespace {

// An Alt+key reaches a widget as a key press only when no enabled control took it as its access
// letter: the shortcut map has been asked first. A line edit would insert its character.
class StrayAltKeys : public QObject {
  public:
    // Parented to the application, so the filter lives as long as the application does.
    explicit StrayAltKeys(QApplication* app) : QObject(app) { app->installEventFilter(this); }

    bool eventFilter(QObject* target, QEvent* event) override {
        if (event->type() != QEvent::KeyPress || !target->isWidgetType())
            return false;
        const auto& key = *static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers mods = key.modifiers();
        // Ctrl+Alt and AltGr combinations, and keys without printable text, pass through
        // untouched.
        if (!(mods & Qt::AltModifier) || (mods & (Qt::ControlModifier | Qt::GroupSwitchModifier)) ||
            key.text().isEmpty() || !key.text().at(0).isPrint())
            return false;
        const QWidget* window = static_cast<QWidget*>(target)->window();
        // An open menu takes its items' letters, with Alt or without.
        if (qobject_cast<const QMenu*>(window) || !inLibraryWindow(window))
            return false;
        // Beeping and consuming the key means it neither types into the focused field nor reaches
        // the widget.
        QApplication::beep();
        return true;
    }

  private:
    // The library's windows are of classes it declares. Message boxes, choosers and popups
    // belong with the window they stand over, a completion list (a window without a parent)
    // with the field it completes. The host's own windows are left alone.
    static bool inLibraryWindow(const QWidget* window) {
        while (window) {
            if (declaredHere(*window))
                return true;
            const QWidget* over =
                window->parentWidget() ? window->parentWidget() : window->focusProxy();
            // Climbs from a window to the window of its parent, or of its focus proxy for a
            // parentless popup. It stops when that is the same window, so the loop cannot spin on
            // itself.
            window = over && over->window() != window ? over->window() : nullptr;
        }
        return false;
    }

    static bool declaredHere(const QWidget& window) {
        // How the compiler (Itanium C++ ABI) names the classes of namespace pavo::dialogs.
        static constexpr char kPrefix[] = "N4pavo7dialogs";
        // typeid on a reference to a polymorphic widget names its most derived class, so a
        // subclass declared outside the namespace does not match, even if its base is a library
        // dialog.
        return std::strncmp(typeid(window).name(), kPrefix, sizeof kPrefix - 1) == 0;
    }
};

}  // namespace

void guardStrayAltKeys(QApplication* app) {
    static QPointer<StrayAltKeys> installed;
    // A null app is ignored. The QPointer turns null if the filter was destroyed with an earlier
    // application, so a new application gets its own filter.
    if (!app || (installed && installed->parent() == app))
        return;
    installed = new StrayAltKeys(app);
}

void centreOn(QWidget* window, QWidget* owner) {
    QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    // Without any screen, a 1024x768 area at the origin is assumed.
    QRect avail = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    // An owner that is not visible has no useful frame to centre on, so the available screen area
    // is used instead.
    QRect around = owner && owner->isVisible() ? owner->window()->frameGeometry() : avail;
    QRect frame = window->frameGeometry();
    frame.moveCenter(around.center());
    // Right and bottom are pulled in first, then left and top, so a window larger than the screen
    // ends with its top-left corner on the screen.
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
    // Room for the control's frame on both sides plus a vertical scroll bar.
    int frame = 2 * dialog->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) +
                dialog->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // The width is at least the span from OK's left edge to Cancel's right edge.
    int needed = std::max(widestText + frame, cancel->geometry().right() + 1 - ok->x());
    // Everything in the dialog's width that is not the control, such as margins and side columns,
    // keeps its size.
    int rest = dialog->width() - control->width();
    QScreen* screen = dialog->screen() ? dialog->screen() : QGuiApplication::primaryScreen();
    int screenW = screen ? screen->availableGeometry().width() : 1024;
    // The cap makes the dialog fit the screen with 25 pixels to spare; for example, screen width
    // 1280 and rest 40 cap the control at 1215. The cap is applied after the OK-Cancel minimum, so
    // it wins over it.
    if (needed >= screenW - rest - 25)
        needed = screenW - rest - 25;
    // Measured before any move, so OK keeps its distance from Cancel.
    int gap = cancel->x() - ok->x();
    dialog->resize(rest + needed, dialog->height());
    control->resize(needed, control->height());
    int cancelX = control->x() + needed - cancel->width();
    cancel->move(cancelX, cancel->y());
    ok->move(cancelX - gap, ok->y());
}

const QIcon& libraryIcon() {
    static const QIcon icon = [] {
        // Painted once into a transparent 32x32 pixmap and shared by every caller for the rest of
        // the run.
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
