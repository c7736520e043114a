/*
 * Runs the layer pick for a CMvDlgSelLayers host: SelectLayers checks its arguments, stores them
 * on the host and runs SelectLayerDialog modally. The dialog asks the host for each layer's name,
 * colour and offered flag through GetLayer, and lists the layers that are offered. OK reports the
 * picks through SetSelectedCount and then SetSelectedLayer. Window activation calls the host's
 * OnQueryNewPalette. Two lists are built, and only the one chosen by listStyle stays visible.
 */
#include "select_layer_dialog.h"

#include <QEvent>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>

#include <cstring>
#include <new>

#include "app.h"
#include "dialog_support.h"

namespace pavo::dialogs {
namespace {

// Colour swatch as high as the row, then the name.
class PickDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        p->save();
        QRect r = option.rect;
        // The colour is read as 0x00BBGGRR with red in the low byte, so 0x0000FF paints pure red
        // and 0xFF0000 pure blue.
        uint32_t c = index.data(Qt::UserRole + 1).toUInt();
        // The swatch is a square as wide as the row is high; the name fills the rest and is elided
        // at the right if it does not fit.
        QRect swatch(r.left(), r.top(), r.height(), r.height());
        p->fillRect(swatch, QColor(int(c & 0xff), int((c >> 8) & 0xff), int((c >> 16) & 0xff)));
        bool selected = option.state & QStyle::State_Selected;
        const QPalette& pal = option.palette;
        QRect rest(swatch.right() + 1, r.top(), r.width() - swatch.width(), r.height());
        p->fillRect(rest, selected ? pal.color(QPalette::Highlight) : pal.color(QPalette::Base));
        p->setPen(selected ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text));
        QRect text = rest.adjusted(2, 0, 0, 0);
        p->drawText(
            text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
            option.fontMetrics.elidedText(index.data().toString(), Qt::ElideRight, text.width()));
        if (option.state & QStyle::State_HasFocus) {
            p->setPen(QPen(pal.color(QPalette::Text), 1, Qt::DotLine));
            p->drawRect(r.adjusted(0, 0, -1, -1));
        }
        p->restore();
    }
};

QListWidget* makeList(QWidget* parent, int id, QRect geometry, bool multiple) {
    auto* list = new QListWidget(parent);
    setControlId(list, id);
    list->setGeometry(geometry);
    list->setSelectionMode(multiple ? QAbstractItemView::MultiSelection
                                    : QAbstractItemView::SingleSelection);
    list->setItemDelegate(new PickDelegate(list));
    list->setUniformItemSizes(true);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    return list;
}

}  // namespace

SelectLayerDialog::SelectLayerDialog(CMvDlgSelLayers* host, QWidget* parent, const char* title,
                                     int layerCount, int currentLayer, int listStyle)
    : QDialog(parent), host_(host), currentLayer_(currentLayer) {
    setWindowTitle(title && *title ? QString::fromUtf8(title) : QStringLiteral("Select Layer"));
    setWindowIcon(libraryIcon());
    setFixedSize(dluX(184), dluY(231));
    QListWidget* multi = makeList(this, 1019, dluRect(7, 7, 170, 199), true);
    QListWidget* single = makeList(this, 1167, dluRect(7, 209, 60, 15), false);
    QPushButton* okButton = addButton(this, 1, "OK", 74, 210, 50, 14);
    QPushButton* cancel = addButton(this, 2, "Cancel", 127, 210, 50, 14);
    connect(okButton, &QPushButton::clicked, this, [this] { ok(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    // A non-zero listStyle keeps the tall multiple-choice list. Zero moves the one-row
    // single-choice list into its place.
    if (listStyle) {
        list_ = multi;
        single->hide();
    } else {
        single->setGeometry(multi->geometry());
        multi->hide();
        list_ = single;
    }
    // One pick per host layer. If the first pass lists nothing, a second pass offers every named
    // non-system layer, so the list is empty only when no such layer exists and the host offers no
    // system layer.
    picks_.resize(size_t(layerCount));
    load(false);
    if (list_->count() == 0)
        load(true);
}

void SelectLayerDialog::load(bool offerAll) {
    list_->clear();
    for (size_t i = 0; i < picks_.size(); ++i) {
        int colour = 0, offered = 0;
        const char* name = host_->GetLayer(int(i), &colour, &offered);
        LayerPick& pick = picks_[i];
        pick.colour = uint32_t(colour);
        // Names are capped at 299 characters, and a null name is stored as empty, which keeps that
        // layer out of the list.
        pick.name.assign(name ? name : "", name ? strnlen(name, 299) : 0);
        bool system = mdIsSystemLayer(pick.name.c_str());
        // First pass: never a system layer. Second: every other layer; system layers as the
        // host said.
        pick.offered = system ? (offerAll ? offered : 0) : (offerAll ? 1 : offered);
        if (pick.offered && !pick.name.empty()) {
            auto* item = new QListWidgetItem(QString::fromUtf8(pick.name.c_str()));
            // The row keeps the layer's index because skipped layers make rows and indices differ.
            // With layers "Hidden", "Walls" and "Roof" in the first pass, "Walls" is row 0 but
            // index 1.
            item->setData(Qt::UserRole, int(i));
            item->setData(Qt::UserRole + 1, pick.colour);
            list_->addItem(item);
        }
    }
}

void SelectLayerDialog::ok() {
    std::vector<int> rows;
    for (int r = 0; r < list_->count(); ++r)
        if (list_->item(r)->isSelected())
            rows.push_back(r);
    // With nothing selected the dialog stays open after the message, and the host is told nothing.
    if (rows.empty()) {
        messageBox(this, QStringLiteral("You must select something first"), windowTitle(),
                   QMessageBox::NoIcon);
        return;
    }
    // The count goes first, then one call per selected row in list order, each with the layer
    // index that row stands for.
    host_->SetSelectedCount(int(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i)
        host_->SetSelectedLayer(int(i), list_->item(rows[i])->data(Qt::UserRole).toInt());
    accept();
}

bool SelectLayerDialog::event(QEvent* event) {
    // Activation stands in for the palette message.
    if (event->type() == QEvent::WindowActivate)
        host_->OnQueryNewPalette(this);
    return QDialog::event(event);
}

}  // namespace pavo::dialogs

int CMvDlgSelLayers::SelectLayers(MD_HWND parent, const char* title, int layerCount,
                                  int currentLayer, MD_HPALETTE palette, int listStyle) {
    // A null palette is accepted: Linux hosts have none.
    if (layerCount <= 0 || currentLayer < 0 || currentLayer >= layerCount)
        return -1;
    if (!pavo::dialogs::ensureApplication())
        return -1;
    this->title = title;
    this->layerCount = layerCount;
    this->currentLayer = currentLayer;
    this->palette = palette;
    this->listStyle = listStyle;
    pavo::dialogs::SelectLayerDialog dialog(this, parent, title, layerCount, currentLayer,
                                            listStyle);
    dialog.exec();
    return 0;
}
