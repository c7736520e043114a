/*
 * Shows either a picture decoded on a one-thread pool or a DIB read on the calling thread; when
 * both are held, paintEvent draws the DIB. Each request raises an atomic generation. A queued job
 * checks it before each candidate. deliver accepts only a result whose generation equals pending_,
 * so older decodes are dropped. empty() also raises the generation, which voids any decode in
 * flight.
 */
#include "bitmap_preview.h"

#include <QFileInfo>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace pavo::dialogs {

CBitmapPreviewWnd::CBitmapPreviewWnd(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("mdPreviewPane"));
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    // With one worker, jobs run one at a time in order, and stale jobs exit at their first check.
    pool_.setMaxThreadCount(1);
}

CBitmapPreviewWnd::~CBitmapPreviewWnd() {
    // A raised generation makes a running job stop at its next candidate. clear drops queued jobs,
    // and waitForDone blocks until the running job returns, before the members go.
    ++generation_;
    pool_.clear();
    pool_.waitForDone();
}

void CBitmapPreviewWnd::empty() {
    ++generation_;
    pending_ = 0;
    unsetCursor();
    bitmap_ = QImage();
    dib_.release();
    update();
}

void CBitmapPreviewWnd::loadBitmap(const QStringList& candidates) {
    empty();
    // Each call raises the generation twice, once in empty and once here; pending_ remembers only
    // the second value.
    const quint64 generation = ++generation_;
    pending_ = generation;
    setCursor(Qt::BusyCursor);
    // The size is taken now, on the GUI thread. If the pane is resized later, paintEvent fits the
    // picture to the new size.
    const QSize area = contentsRect().size();
    // Jobs queued behind a newer request see a changed generation and do nothing.
    pool_.start([this, generation, candidates, area] {
        QImage image;
        for (const QString& path : candidates) {
            if (generation_.load() != generation)
                return;
            if (!QFileInfo(path).isFile())
                continue;
            image = decodeScaled(path, area);
            if (!image.isNull())
                break;
        }
        // The result returns through the GUI thread's event loop even when nothing loaded, so a
        // null image still clears the busy cursor.
        QMetaObject::invokeMethod(
            this, [this, generation, image] { deliver(generation, image); }, Qt::QueuedConnection);
    });
}

void CBitmapPreviewWnd::deliver(quint64 generation, const QImage& image) {
    // A stale or emptied request fails this test; pending_ is only changed on the GUI thread.
    if (generation != pending_)
        return;
    pending_ = 0;
    unsetCursor();
    bitmap_ = image;
    update();
}

int CBitmapPreviewWnd::readDib(std::FILE* file, int32_t length) {
    // Checked before the unsigned conversion, where a negative size would wrap to a huge one.
    if (length < 0)
        throw CDibException(CDibException::kBadSize);
    dib_.read(file, size_t(length));
    update();
    return 1;
}

QSize CBitmapPreviewWnd::fittedSize(const QSize& image, const QSize& area) {
    if (image.isEmpty() || area.isEmpty())
        return image;
    if (image.width() <= area.width() && image.height() <= area.height())
        return image;
    // 800x400 in a 200x300 area is at least as wide as high, so the scale is 0.25 and gives
    // 200x100. 300x600 in 200x200 uses 200/600 and gives 100x200.
    const double scale = image.width() >= image.height() ? double(area.width()) / image.width()
                                                         : double(area.height()) / image.height();
    // max(1, ...) keeps a very thin picture at least one pixel across.
    return QSize(std::max(1, int(std::lround(image.width() * scale))),
                 std::max(1, int(std::lround(image.height() * scale))));
}

QImage CBitmapPreviewWnd::decodeScaled(const QString& path, const QSize& area) {
    QImageReader reader(path);
    // An invalid size skips scaling, and the picture decodes at full size.
    const QSize size = reader.size();
    if (size.isValid()) {
        const QSize fitted = fittedSize(size, area);
        if (fitted != size)
            reader.setScaledSize(fitted);
    }
    return reader.read();
}

void CBitmapPreviewWnd::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    QPainter painter(this);
    const QRect client = contentsRect();
    painter.fillRect(client, palette().color(QPalette::Button));
    if (dib_.hasData()) {
        dib_.paint(painter, QRect(QPoint(0, 0), dib_.image().size()), client, true);
    } else if (!bitmap_.isNull()) {
        // The image was decoded at about this size, so this step mostly centres it.
        const QSize size = fittedSize(bitmap_.size(), client.size());
        QRect target(QPoint(0, 0), size);
        target.moveCenter(client.center());
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, bitmap_);
    }
}

}  // namespace pavo::dialogs
