// Qt side of the paper raster: the picture as a QImage, and encoded as an image file.
#pragma once

#include "engine/PaperStrip.h"

#include <QByteArray>
#include <QIODevice>
#include <QImage>
#include <QString>

namespace lumetra {

// The raster as an 8-bit palette image whose entry 0 is black and 255 white.
QImage PaperToImage(const TPaperStrip& paper);
// The same picture without a copy when the ring is straight (see
// TPaperStrip::StraightenRing): it reads the paper's own rows, so it must not
// outlive the paper nor see it change. Otherwise a copy, as PaperToImage.
QImage PaperImageView(const TPaperStrip& paper);

// The same for any rows of paper (kPaperWidth x `height` pixels, top to bottom),
// such as a part of the history.
QImage RowsToImage(const TPixel* rows, int height);
// The same without a copy: it reads `rows`, so it must not outlive them nor see
// them change.
QImage RowsImageView(const TPixel* rows, int height);
// A paper picture of `width` x `height` pixels, its content undefined: the
// palette and resolution of every picture above, for a caller that fills it.
QImage BlankPaperImage(int width, int height);

// Any of these pictures as the contents of the file `path`, which the caller
// writes (printout/OutputFile.h): PNG when the name ends in ".png", otherwise a
// Windows bitmap. Throws std::runtime_error naming the file when the picture
// cannot be encoded (too large for the format, out of memory).
QByteArray EncodeImage(const QImage& image, const QString& path);
// The same encoding written to `device` as it goes (a bitmap row by row, a PNG a
// few kilobytes at a time), for a picture too big to hold a second time. Throws
// as EncodeImage, also when the device refuses a write (the device says why).
void EncodeImage(const QImage& image, const QString& path, QIODevice& device);

} // namespace lumetra
