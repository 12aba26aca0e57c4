#include "PaperImage.h"

#include <QImageWriter>
#include <QSaveFile>

#include <cerrno>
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
    image.setDotsPerMeterY(3780);
}
} // namespace

QImage BlankPaperImage(int width, int height) {
    QImage image(width, height, QImage::Format_Indexed8);
    SetPaperMetadata(image);
    return image;
}

QImage PaperImageView(const TPaperStrip& paper) {
    if (paper.SecondRunRows() != 0)
        return PaperToImage(paper);
    // Rows of 340 bytes keep the 32-bit alignment QImage asks of each row.
    static_assert(kPaperWidth % 4 == 0);
    QImage image(paper.FirstRun(), paper.Width(), paper.Height(), paper.Width(),
                 QImage::Format_Indexed8);
    SetPaperMetadata(image);
    return image;
}

QImage PaperToImage(const TPaperStrip& paper) {
    QImage image = BlankPaperImage(paper.Width(), paper.Height());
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

void SaveImage(const TPaperStrip& paper, const QString& path) {
    SaveImage(PaperToImage(paper), path);
}

void SaveImage(const TPixel* rows, int height, const QString& path) {
    SaveImage(RowsToImage(rows, height), path);
}

void SaveImage(const QImage& image, const QString& path) {
    // Qt's file classes lose the system's reason for a failed write (a full disk
    // reads "Unknown error"), but errno still holds it right after the call.
    auto fail = [&](const QString& reason, int error) {
        const QString why = error != 0 ? QString::fromLocal8Bit(std::strerror(error)) : reason;
        throw std::runtime_error(
            QStringLiteral("Unable to save \"%1\": %2").arg(path, why).toStdString());
    };
    const QByteArray format = path.endsWith(QLatin1String(".png"), Qt::CaseInsensitive)
                                  ? QByteArrayLiteral("png")
                                  : QByteArrayLiteral("bmp");
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        fail(file.errorString(), 0);
    QImageWriter writer(&file, format);
    errno = 0;
    if (!writer.write(image)) {
        const int error = file.error() == QFileDevice::WriteError ? errno : 0;
        const QString reason =
            file.error() != QFileDevice::NoError ? file.errorString() : writer.errorString();
        file.cancelWriting();
        fail(reason, error);
    }
    errno = 0;
    if (!file.commit())
        fail(file.errorString(), file.error() == QFileDevice::WriteError ? errno : 0);
}

} // namespace lumetra
