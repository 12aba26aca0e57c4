/*
 * Turns rows of paper pixels into 8-bit indexed QImages and encodes such images as PNG or BMP.
 * Every picture gets the same grey palette and resolution, whether its pixels are copied or read
 * in place. Encoding goes through a QIODevice; the variant that returns bytes hands that same path
 * a buffer in memory.
 */
#include "PaperImage.h"

#include <QBuffer>
#include <QImageWriter>

#include <cstring>
#include <stdexcept>

namespace lumetra {

namespace {
QList<QRgb> GreyPalette() {
    QList<QRgb> table(256);
    for (int i = 0; i < 256; ++i)
        table[i] = qRgb(i, i, i);
    return table;
}

void SetPaperMetadata(QImage& image) {
    static const QList<QRgb> palette = GreyPalette();
    image.setColorTable(palette);
    // The paper is drawn for 96 pixels per inch; say so in the file, whoever saves it.
    image.setDotsPerMeterX(3780);
    // 96 pixels per inch divided by 0.0254 metres per inch is 3779.5, rounded up to 3780.
    image.setDotsPerMeterY(3780);
}
} // namespace

QImage BlankPaperImage(int width, int height) {
    QImage image(width, height, QImage::Format_Indexed8);
    SetPaperMetadata(image);
    return image;
}

QImage PaperImageView(const TPaperStrip& paper) {
    // A QImage needs its rows at one even stride in memory, so a paper lying in two runs cannot be
    // viewed in place.
    if (paper.SecondRunRows() != 0)
        return PaperToImage(paper);
    return RowsImageView(paper.FirstRun(), paper.Height());
}

QImage RowsImageView(const TPixel* rows, int height) {
    // Rows of 340 bytes keep the 32-bit alignment QImage asks of each row.
    static_assert(kPaperWidth % 4 == 0);
    QImage image(rows, kPaperWidth, height, kPaperWidth, QImage::Format_Indexed8);
    SetPaperMetadata(image);
    return image;
}

QImage PaperToImage(const TPaperStrip& paper) {
    QImage image = BlankPaperImage(paper.Width(), paper.Height());
    // Row by row, since the ring may wrap and QImage pads each of its rows to a multiple of 4
    // bytes.
    for (int y = 0; y < paper.Height(); ++y)
        std::memcpy(image.scanLine(y), paper.Row(y), static_cast<std::size_t>(paper.Width()));
    return image;
}

QImage RowsToImage(const TPixel* rows, int height) {
    QImage image = BlankPaperImage(kPaperWidth, height);
    for (int y = 0; y < height; ++y)
        std::memcpy(image.scanLine(y), rows + static_cast<std::size_t>(y) * kPaperWidth,
                    kPaperWidth);
    return image;
}

void EncodeImage(const QImage& image, const QString& path, QIODevice& device) {
    // Only the ending of the path counts here, in any case: "a.PNG" gives PNG, "a.jpg" a bitmap.
    // The path itself is not opened.
    const QByteArray format = path.endsWith(QLatin1String(".png"), Qt::CaseInsensitive)
                                  ? QByteArrayLiteral("png")
                                  : QByteArrayLiteral("bmp");
    QImageWriter writer(&device, format);
    if (!writer.write(image))
        throw std::runtime_error(QStringLiteral("Unable to save \"%1\": %2")
                                     .arg(path, writer.errorString())
                                     .toStdString());
}

QByteArray EncodeImage(const QImage& image, const QString& path) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EncodeImage(image, path, buffer);
    return bytes;
}

} // namespace lumetra
