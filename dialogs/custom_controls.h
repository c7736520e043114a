#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSlider>

#include "moravdialogs.h"

// Small controls of the object-properties sheet (the report control is report_rich_edit.*).
// Colours are COLORREFs: byte 0 red, 1 green, 2 blue; a palette-relative top byte is kept in
// the value and dropped only for painting.

// A push button that shows a colour and, on a pick, asks the host (or the colour dialog) for a
// new one.
class CColorButton : public QPushButton {
    Q_OBJECT
  public:
    using BytePicker = int (*)(MD_HWND parent, unsigned char* red, unsigned char* green,
                               unsigned char* blue);
    using ColorPicker = int (*)(MD_HWND parent, MD_COLORREF* colour);

    explicit CColorButton(QWidget* parent);

    void setColor(MD_COLORREF colour);
    MD_COLORREF color() const { return colour_; }
    void setHostPalette(MD_HPALETTE palette) { palette_ = palette; }
    void setBytePicker(BytePicker picker) { bytePicker_ = picker; }
    void setColorPicker(ColorPicker picker) { colorPicker_ = picker; }

    // Asks for a new colour; true when it differs from the current one (which it then becomes).
    bool pick();

    // The button-face colour of the platform as a COLORREF.
    static MD_COLORREF buttonFace();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    MD_COLORREF colour_;
    MD_HPALETTE palette_ = nullptr;
    BytePicker bytePicker_ = nullptr;
    ColorPicker colorPicker_ = nullptr;
};

// A drop-down list of the host's layers with their colour swatches; each entry carries its
// layer index.
class CLayerComboBox : public QComboBox {
    Q_OBJECT
  public:
    explicit CLayerComboBox(QWidget* parent);

    void setHostPalette(MD_HPALETTE palette) { palette_ = palette; }
    // Lists the layers marked as listed plus the current one, or every non-system layer when
    // that gives nothing of use.
    void fill(const LAYERLIST_DLL* list, int currentLayer);
    // Selects the entry carrying the layer index (clamped to -1..count-1).
    void select(int layerIndex);
    // The selected entry's layer index, 0 when nothing is selected.
    int selectedIndex();

    const LAYERLIST_DLL* layerList() const { return list_; }
    // Paints one entry: swatch, then the name on the window or highlight colour.
    void paintEntry(QPainter* painter, const QRect& rect, int row, bool selected,
                    bool focused) const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    const LAYERLIST_DLL* list_ = nullptr;
    MD_HPALETTE palette_ = nullptr;
    int lastSelected_ = -1;
};

// A slider that keeps a "(varies)" label on top of itself.
class CVariesSlider : public QSlider {
    Q_OBJECT
  public:
    explicit CVariesSlider(QWidget* parent);

    // The label is raised above its siblings and, with `centre`, centred over the slider.
    void attachLabel(QLabel* label, bool centre);
    void showLabel(bool show);
    QLabel* label() const { return label_; }

  protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    void keepLabelOnTop();
    QPointer<QLabel> label_;
};

// A check box that hands right-button presses to its parent (in the parent's coordinates),
// then takes the focus.
class CMatchCheckBox : public QCheckBox {
    Q_OBJECT
  public:
    CMatchCheckBox(const QString& text, QWidget* parent);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
};
