#include "PdfTextLayer.h"

#include "engine/GlyphSheet.h"
#include "engine/TextCodec.h"

#include <QFont>
#include <QGlyphRun>

#include <algorithm>

namespace lumetra {

namespace {

constexpr int kGlyphCount = 64;

// The glyph a strip was cut for, or -1 for the empty cells (bytes from 96 up),
// whose strips lie below the sheet.
int GlyphOfStrip(const TRect& strip) {
    const int g = (strip.Top / kCellHeight) * 8 + strip.Left / kCellWidth;
    return g >= 0 && g < kGlyphCount ? g : -1;
}

QRawFont RawFont(const QStringList& families, int pixelSize) {
    QFont font;
    font.setFamilies(families);
    font.setStyleHint(QFont::TypeWriter);
    font.setPixelSize(std::max(1, pixelSize));
    font.setHintingPreference(QFont::PreferNoHinting);
    return QRawFont::fromFont(font);
}

} // namespace

const TPdfTextLayer::TFonts& TPdfTextLayer::Fonts(int pixelSize) {
    auto found = FFonts.find(pixelSize);
    if (found != FFonts.end())
        return found->second;
    TFonts fonts;
    fonts.Mono = RawFont({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Consolas"),
                          QStringLiteral("Courier New")},
                         pixelSize);
    fonts.Marks = RawFont(
        {QStringLiteral("DejaVu Sans"), QStringLiteral("Segoe UI"), QStringLiteral("Arial")},
        pixelSize);
    const QList<quint32> m = fonts.Mono.glyphIndexesForString(QStringLiteral("M"));
    if (!m.isEmpty())
        fonts.Advance = fonts.Mono.advancesForGlyphIndexes(m).value(0).x();
    return FFonts.emplace(pixelSize, std::move(fonts)).first->second;
}

void TPdfTextLayer::Add(QPainter& painter, const TRect& strip, int x, int y, int width,
                        int height) {
    if (!FCells.empty() && (y != FY || height != FHeight || width != FWidth))
        Flush(painter);
    FY = y;
    FWidth = width;
    FHeight = height;
    const int glyph = GlyphOfStrip(strip);
    if (glyph <= 0) // 0 is the space: no glyph, the gap says it
        return;
    // Most often the cell is new and lies right of all the others.
    const auto same = std::find_if(FCells.rbegin(), FCells.rend(),
                                   [x](const TCell& cell) { return cell.X == x; });
    if (same != FCells.rend())
        same->Glyph = glyph;
    else
        FCells.push_back({x, glyph});
}

void TPdfTextLayer::Flush(QPainter& painter) {
    if (FCells.empty())
        return;
    // Left to right (each cell once).
    std::sort(FCells.begin(), FCells.end(),
              [](const TCell& a, const TCell& b) { return a.X < b.X; });
    const TFonts& fonts = Fonts(FHeight);
    if (!fonts.Mono.isValid() || fonts.Advance <= 0) {
        FCells.clear();
        return;
    }
    // The font's em fills the band; stretched across so that one advance is one cell.
    const qreal stretch = FWidth / fonts.Advance;
    const qreal baseline = FY + FHeight * 0.8;
    painter.save();
    painter.setPen(QColor(0, 0, 0, 0));
    painter.scale(stretch, 1.0);

    QList<quint32> glyphs;
    QList<QPointF> positions;
    const QRawFont* runFont = &fonts.Mono;
    const auto drawRun = [&] {
        if (glyphs.isEmpty())
            return;
        QGlyphRun run;
        run.setRawFont(*runFont);
        run.setGlyphIndexes(glyphs);
        run.setPositions(positions);
        painter.drawGlyphRun(QPointF(0, 0), run);
        glyphs.clear();
        positions.clear();
    };
    const auto put = [&](const QRawFont& font, char32_t c, qreal x) {
        if (!font.supportsCharacter(c))
            return;
        const QList<quint32> index = font.glyphIndexesForString(QString::fromUcs4(&c, 1));
        if (index.isEmpty() || index[0] == 0)
            return;
        if (&font != runFont) {
            drawRun();
            runFont = &font;
        }
        glyphs << index[0];
        positions << QPointF(x / stretch, baseline);
    };
    for (std::size_t i = 0; i < FCells.size(); ++i) {
        const auto spelling = kGlyphSpelling[static_cast<std::size_t>(FCells[i].Glyph)];
        const QString text =
            QString::fromUtf8(spelling.data(), static_cast<qsizetype>(spelling.size()));
        for (const char32_t c : text.toUcs4()) {
            // A combining mark follows its base at the cell's right edge, with no
            // advance, which is where text extractors look for it.
            if (QChar::category(c) == QChar::Mark_NonSpacing)
                put(fonts.Marks, c, FCells[i].X + FWidth);
            else
                put(fonts.Mono.supportsCharacter(c) ? fonts.Mono : fonts.Marks, c, FCells[i].X);
        }
    }
    drawRun();
    painter.restore();
    FCells.clear();
}

} // namespace lumetra
