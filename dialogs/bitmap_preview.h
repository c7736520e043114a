// The preview pane of the file dialogs: a picture file decoded off the GUI thread at the pane's
// size, or the DIB of a ".mvm" preview read on the dialog's thread.
#pragma once

#include <QFrame>
#include <QImage>
#include <QStringList>
#include <QThreadPool>

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "dib.h"

namespace pavo::dialogs {

class CBitmapPreviewWnd : public QFrame {
  public:
    explicit CBitmapPreviewWnd(QWidget* parent);
    ~CBitmapPreviewWnd() override;  // waits for a decode in flight

    // Frees the picture and the DIB and repaints; a decode in flight is forgotten.
    void empty();
    // Empties the pane, then decodes the first candidate that loads on a worker thread and
    // shows it. Candidates that are not regular files are passed over.
    void loadBitmap(const QStringList& candidates);
    // Reads a ".mvm" preview body into the DIB and repaints; throws CDibException.
    int readDib(std::FILE* file, int32_t length);

    bool busy() const { return pending_ != 0; }
    const QImage& bitmap() const { return bitmap_; }
    const CDib& dib() const { return dib_; }

    // The size a picture is shown at: its own when it fits the area, else scaled by the
    // width ratio when it is at least as wide as high, by the height ratio otherwise.
    static QSize fittedSize(const QSize& image, const QSize& area);
    // Decodes a picture file, scaled in the decoder to its fitted size in the area; a null
    // image when it cannot be read.
    static QImage decodeScaled(const QString& path, const QSize& area);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void deliver(quint64 generation, const QImage& image);

    CDib dib_;
    QImage bitmap_;
    std::atomic<quint64> generation_{0};
    quint64 pending_ = 0;  // generation of the decode in flight, 0 when none
    QThreadPool pool_;
};

}  // namespace pavo::dialogs
