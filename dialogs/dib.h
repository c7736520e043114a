// A packed device-independent bitmap (header, colour table, pixel bits) in one block, as the
// ".mvm" preview stores it. The header, the colour table and stride x height are checked against
// the block when it is attached, so nothing is painted from bytes the block does not hold.
#pragma once

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

class QPainter;
class QRect;

namespace pavo::dialogs {

class CDibException {
  public:
    enum : int { kBadSize = 1, kOutOfMemory = 4, kReadFailure = 5 };
    explicit CDibException(int code) : code_(code) {}
    int code() const { return code_; }

  private:
    int code_;
};

class CDib {
  public:
    // Largest side and pixel count painted; a bigger preview is refused as a bad size.
    static constexpr int kMaxSide = 8192;
    static constexpr int64_t kMaxPixels = int64_t(16) << 20;

    // Releases the current data and makes a zeroed block of n bytes (fewer than 44: kBadSize).
    void allocate(size_t n);
    // Reads n bytes from the file's current position and attaches them.
    void read(std::FILE* file, size_t n);
    // Takes a packed DIB; a header, colour table or pixel size that the block does not hold
    // throws kBadSize and leaves the DIB empty.
    void attach(std::vector<uint8_t> block);
    void release();

    bool hasData() const { return !image_.isNull(); }
    int width() const { return image_.width(); }
    int height() const { return image_.height(); }
    int colourCount() const { return colours_; }
    // The pixels, top row first.
    const QImage& image() const { return image_; }

    // Paints the source part of the picture into the destination; with fit, a picture larger
    // than the destination is cropped about its centre and a smaller one is centred at its size
    // (each direction on its own).
    void paint(QPainter& painter, const QRect& source, const QRect& destination, bool fit) const;

  private:
    std::vector<uint8_t> block_;
    QImage image_;
    int colours_ = 0;
};

}  // namespace pavo::dialogs
