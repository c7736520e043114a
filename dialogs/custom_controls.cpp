/*
 * Custom widgets for the dialogs: a colour button, a combo that lists layers with colour swatches,
 * a slider with a label laid over it, and a check box that passes right-clicks to its parent.
 * Colours are held as MD_COLORREF, with red in the low byte, then green, then blue; toQColor and
 * fromBytes convert them. CLayerComboBox keeps a pointer to the caller's layer list and stores
 * each entry's layer index as item data. select, selectedIndex and the row painting all read that
 * data back.
 */
#include "custom_controls.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QColorDialog>
#include <QFocusEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionFocusRect>
#include <QStyledItemDelegate>
#include <QStylePainter>

#include <algorithm>
#include <cstring>

namespace {

QColor toQColor(MD_COLORREF c) {
    // Bits above the blue byte, such as the palette-relative flag, are dropped.
    return QColor(int(c & 0xff), int((c >> 8) & 0xff), int((c >> 16) & 0xff));
}

MD_COLORREF fromBytes(unsigned char r, unsigned char g, unsigned char b) {
    return MD_COLORREF(r) | MD_COLORREF(g) << 8 | MD_COLORREF(b) << 16;
}

// Palette-relative form of a colour given as three bytes.
constexpr MD_COLORREF PALETTE_RELATIVE = 0x02000000u;

void drawFocusFrame(QWidget* w, QPainter* p, const QRect& r) {
    QStyleOptionFocusRect focus;
    focus.initFrom(w);
    focus.rect = r;
    w->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, p, w);
}

}  // namespace

// ---- CColorButton ----

CColorButton::CColorButton(QWidget* parent) : QPushButton(parent), colour_(buttonFace()) {}

MD_COLORREF CColorButton::buttonFace() {
    // The application palette's button colour, used as the starting colour.
    const QColor c = QApplication::palette().color(QPalette::Button);
    return fromBytes(static_cast<unsigned char>(c.red()), static_cast<unsigned char>(c.green()),
                     static_cast<unsigned char>(c.blue()));
}

void CColorButton::setColor(MD_COLORREF colour) {
    colour_ = colour;
    update();
}

// Tries the byte picker, then the colour picker, then Qt's colour dialog. A picker answering
// anything but 1 cancels. Returns true only when the colour changed.
bool CColorButton::pick() {
    MD_COLORREF picked = colour_;
    QWidget* owner = parentWidget();
    if (bytePicker_) {
        unsigned char r = colour_ & 0xff, g = (colour_ >> 8) & 0xff, b = (colour_ >> 16) & 0xff;
        if (bytePicker_(owner, &r, &g, &b) != 1)
            return false;
        // Only the byte picker's result gets the flag, so bytes 255,0,0 become 0x020000FF.
        picked = PALETTE_RELATIVE | fromBytes(r, g, b);
    } else if (colorPicker_) {
        if (colorPicker_(owner, &picked) != 1)
            return false;
    } else {
        // toQColor drops flag bits, so Qt's dialog opens on the plain colour and returns one
        // without flags.
        const QColor c = QColorDialog::getColor(toQColor(colour_), owner);
        if (!c.isValid())
            return false;
        picked =
            fromBytes(static_cast<unsigned char>(c.red()), static_cast<unsigned char>(c.green()),
                      static_cast<unsigned char>(c.blue()));
    }
    // The comparison includes flag bits: the same bytes from the byte picker differ from an
    // unflagged colour_ and count as a change.
    if (picked == colour_)
        return false;
    setColor(picked);
    return true;
}

void CColorButton::paintEvent(QPaintEvent*) {
    QStylePainter p(this);
    QRect r = rect();
    const bool focused = hasFocus();
    // When focused, a one-pixel outline is drawn and the bevel shrinks inside it. The style's
    // focus flag is cleared, so focus shows only as this outline and the inner focus frame.
    if (focused) {
        p.setPen(palette().color(QPalette::ButtonText));
        p.drawRect(r.adjusted(0, 0, -1, -1));
        r.adjust(1, 1, -1, -1);
    }
    QStyleOptionButton frame;
    frame.initFrom(this);
    frame.rect = r;
    frame.state &= ~QStyle::State_HasFocus;
    if (isDown())
        frame.state |= QStyle::State_Sunken;
    else
        frame.state |= QStyle::State_Raised;
    p.drawControl(QStyle::CE_PushButtonBevel, frame);
    // The colour fills inside the frame width plus one pixel, so the bevel stays visible.
    const int edge = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &frame, this) + 1;
    const QRect inside = r.adjusted(edge, edge, -edge, -edge);
    p.fillRect(inside, toQColor(colour_));
    if (!text().isEmpty()) {
        p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                 QPalette::ButtonText));
        p.drawText(inside, Qt::AlignCenter | Qt::TextSingleLine, text());
    }
    if (focused)
        drawFocusFrame(this, &p, inside.adjusted(1, 1, -1, -1));
}

// ---- CLayerComboBox ----

namespace {

class LayerEntryDelegate : public QStyledItemDelegate {
  public:
    // The delegate sends each popup row to paintEntry, so the list rows look like the closed box.
    explicit LayerEntryDelegate(CLayerComboBox* box) : QStyledItemDelegate(box), box_(box) {}
    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        box_->paintEntry(p, option.rect, index.row(), option.state & QStyle::State_Selected,
                         option.state & QStyle::State_HasFocus);
    }

  private:
    CLayerComboBox* box_;
};

}  // namespace

CLayerComboBox::CLayerComboBox(QWidget* parent) : QComboBox(parent) {
    setEditable(false);
    setItemDelegate(new LayerEntryDelegate(this));
}

// The list pointer is kept for later painting and select, so it must stay valid until the next
// fill.
void CLayerComboBox::fill(const LAYERLIST_DLL* list, int currentLayer) {
    clear();
    list_ = list;
    if (!list || !list->items || list->count <= 0)
        return;
    const int n = list->count;
    auto name = [list](int i) {
        const char* s = list->items[i].name;
        return QString::fromLocal8Bit(s, qsizetype(strnlen(s, sizeof list->items[i].name)));
    };
    auto isSystem = [list](int i) {
        // The name field need not end in NUL, so it is copied with a terminator before the check;
        // name() likewise reads at most the field's size.
        char text[sizeof list->items[i].name + 1];
        std::memcpy(text, list->items[i].name, sizeof list->items[i].name);
        text[sizeof list->items[i].name] = '\0';
        return mdIsSystemLayer(text) != 0;
    };
    bool currentUnlisted = false;
    // Non-system layers flagged as listed are added, plus the current layer even when it is
    // unlisted.
    for (int i = 0; i < n; ++i) {
        if (isSystem(i))
            continue;
        const bool listed = (list->items[i].flags & LAYER_LISTED) != 0;
        if (listed || i == currentLayer) {
            addItem(name(i), i);
            if (i == currentLayer && !listed)
                currentUnlisted = true;
        }
    }
    // If that leaves nothing, or only the unlisted current layer, all non-system layers are
    // listed. Example: layer 0 is system, layer 1 is unlisted and current, layer 2 is unlisted.
    // The first pass gives [1], which brings in [1, 2].
    if (count() == 0 || (count() == 1 && currentUnlisted)) {
        clear();
        for (int i = 0; i < n; ++i)
            if (!isSystem(i))
                addItem(name(i), i);
    }
    setCurrentIndex(-1);  // nothing is selected until select()
}

void CLayerComboBox::select(int layerIndex) {
    const int n = list_ ? list_->count : 0;
    // Clamped to -1..count-1. A layer that is not in the box, such as a system layer, makes
    // findData return -1 and clears the selection, but lastSelected_ still records it.
    layerIndex = std::clamp(layerIndex, -1, std::max(-1, n - 1));
    setCurrentIndex(findData(layerIndex));
    lastSelected_ = layerIndex;
}

int CLayerComboBox::selectedIndex() {
    const int row = currentIndex();
    // With no row selected, it answers 0 and leaves lastSelected_ unchanged.
    if (row < 0)
        return 0;
    lastSelected_ = itemData(row).toInt();
    return lastSelected_;
}

void CLayerComboBox::paintEntry(QPainter* p, const QRect& rect, int row, bool selected,
                                bool focused) const {
    p->save();
    const QPalette& pal = palette();
    const int layer = itemData(row).toInt();
    QColor swatch = pal.color(QPalette::Base);
    // The swatch takes the layer's own RGB; an index outside the list falls back to the base
    // colour.
    if (list_ && list_->items && layer >= 0 && layer < list_->count) {
        const LAYERITEM_DLL& item = list_->items[layer];
        swatch = QColor(item.red, item.green, item.blue);
    }
    // The swatch is a square whose side is the row's height; the text goes to its right.
    const QRect square(rect.left(), rect.top(), rect.height(), rect.height());
    p->fillRect(square, swatch);
    const QRect rest(square.right() + 1, rect.top(), rect.width() - square.width(), rect.height());
    p->fillRect(rest, pal.color(selected ? QPalette::Highlight : QPalette::Base));
    p->setPen(pal.color(selected ? QPalette::HighlightedText : QPalette::Text));
    p->drawText(rest.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                itemText(row));
    if (focused)
        drawFocusFrame(const_cast<CLayerComboBox*>(this), p, rest);
    p->restore();
}

void CLayerComboBox::paintEvent(QPaintEvent*) {
    QStylePainter p(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    option.currentText.clear();
    option.currentIcon = QIcon();
    p.drawComplexControl(QStyle::CC_ComboBox, option);
    const int row = currentIndex();
    if (row < 0)
        return;
    const QRect field =
        style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    // The closed box paints its current entry as selected whenever it has focus.
    paintEntry(&p, field, row, hasFocus(), hasFocus());
}

// ---- CVariesSlider ----

CVariesSlider::CVariesSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {}

void CVariesSlider::attachLabel(QLabel* label, bool centre) {
    label_ = label;
    if (!label)
        return;
    // Centring uses the slider's current geometry, so the label lands over the slider's middle
    // only if the slider is already placed.
    if (centre) {
        label->adjustSize();
        const QRect g = geometry();
        label->move(g.center().x() - label->width() / 2, g.center().y() - label->height() / 2);
        label->setAlignment(Qt::AlignCenter);
    }
    label->setAutoFillBackground(true);  // readable over the groove
    label->raise();
}

void CVariesSlider::showLabel(bool show) {
    if (!label_)
        return;
    label_->setVisible(show);
    if (show)
        label_->raise();
}

// Focus changes repaint the slider, so a visible label is raised and repainted to stay above it.
void CVariesSlider::keepLabelOnTop() {
    if (label_ && label_->isVisible()) {
        label_->raise();
        label_->update();
    }
}

void CVariesSlider::focusInEvent(QFocusEvent* event) {
    QSlider::focusInEvent(event);
    keepLabelOnTop();
}

void CVariesSlider::focusOutEvent(QFocusEvent* event) {
    QSlider::focusOutEvent(event);
    keepLabelOnTop();
}

// ---- CMatchCheckBox ----

CMatchCheckBox::CMatchCheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent) {}

void CMatchCheckBox::mousePressEvent(QMouseEvent* event) {
    // A right-press is sent again to the parent at the matching parent position; the box then
    // still takes focus and handles the press itself.
    if (event->button() == Qt::RightButton && parentWidget()) {
        // mapTo turns the box-local point into parent coordinates; the global position stays the
        // same.
        const QPointF at = mapTo(parentWidget(), event->position().toPoint());
        QMouseEvent press(QEvent::MouseButtonPress, at, mapToGlobal(event->position()),
                          Qt::RightButton, event->buttons(), event->modifiers());
        QCoreApplication::sendEvent(parentWidget(), &press);
        setFocus(Qt::MouseFocusReason);
        QCheckBox::mousePressEvent(event);
        event->accept();  // handed over once: Qt must not pass the ignored press up again
        return;
    }
    QCheckBox::mousePressEvent(event);
}
