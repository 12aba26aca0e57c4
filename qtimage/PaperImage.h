// Qt side of the paper raster: the picture as a QImage, and saving it to a file.
#pragma once

#include "engine/PaperStrip.h"

#include <QImage>
#include <QString>

namespace lumetra {

// The raster as an 8-bit palette image whose entry 0 is black and 255 white.
QImage PaperToImage(const TPaperStrip& paper);
// The same picture without a copy when the ring is straight (see
// TPaperStrip::StraightenRing): it reads the paper's own rows, so it must not
// outlive the paper nor see it change. Otherwise a copy, as PaperToImage.
QImage PaperImageView(const TPaperStrip& paper);

// Writes the paper to `path`: PNG when the name ends in ".png", otherwise a Windows
// bitmap. The file is replaced atomically; on failure any existing file is left as
// it was and std::runtime_error is thrown with a text that names the file and why.
void SaveImage(const TPaperStrip& paper, const QString& path);

// The same for any rows of paper (kPaperWidth x `height` pixels, top to bottom),
// such as a part of the history.
QImage RowsToImage(const TPixel* rows, int height);
// A paper picture of `width` x `height` pixels, its content undefined: the
// palette and resolution of every picture above, for a caller that fills it.
QImage BlankPaperImage(int width, int height);
// Writes any of these pictures, as SaveImage(paper, path) does.
void SaveImage(const QImage& image, const QString& path);
void SaveImage(const TPixel* rows, int height, const QString& path);

} // namespace lumetra
