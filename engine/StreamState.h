// What the print stream carries from one byte to the next, and the one step that
// carries it over a byte. The interpreter (which draws), the history index
// (which follows the paper's moves) and the text search (which reads the cells)
// all step the state with StepStream, so what a byte does to the escape, the
// line height and the column is written once: the paper, the index and the find
// cannot come apart. What each byte means is in StreamBytes.h.
// Pure functions; any thread.
#pragma once

#include "GlyphSheet.h"
#include "StreamBytes.h"

#include <cstdint>

namespace lumetra {

// A replay that resumes in the middle of a stream starts from one of these. The
// printer's pen is not in it: it belongs to the hard-copy mirror, and no byte
// needs it to draw the paper.
struct TStreamState {
    // The column stops growing here: far past the paper's right edge and past the
    // right edge of any printer page, yet small enough that printer arithmetic on it
    // cannot overflow. Nothing visible changes for the cells beyond it.
    static constexpr std::int32_t kColumnLimit = kCellWidth * 4096;

    std::int32_t ColumnX = 0;   // x of the next cell on the paper, screen pixels
    bool Escape = false;        // an escape came and the next byte is its argument
    std::int32_t LineDots = 16; // current line height in dot rows

    // The state in 32 bits, for indexes that keep one per printed line: the column
    // in the low 17 bits, the line height less one in the next 4, the escape flag
    // above them.
    constexpr std::uint32_t Pack() const {
        static_assert(kColumnLimit < (1 << 17));
        return static_cast<std::uint32_t>(ColumnX) |
               static_cast<std::uint32_t>(LineDots - 1) << 17 | (Escape ? 1u << 21 : 0u);
    }
    static constexpr TStreamState Unpack(std::uint32_t packed) {
        TStreamState s;
        s.ColumnX = static_cast<std::int32_t>(packed & 0x1FFFF);
        s.LineDots = static_cast<std::int32_t>((packed >> 17) & 0xF) + 1;
        s.Escape = (packed >> 21) & 1;
        return s;
    }
    friend bool operator==(const TStreamState&, const TStreamState&) = default;
};

// What one byte was, as StepStream found it.
struct TStreamStep {
    TByteKind Kind;
    std::int32_t CellX = 0;    // Cell: x of the cell the byte takes (the column before it)
    std::int32_t LineDots = 0; // LineHeight: the new line height
};

// Steps `state` over byte `b` and says what the byte was:
//   LineHeight      the line height is the escape's argument; nothing else moves
//   LineFeed        the column is back at 0
//   Cell            the byte takes the cell at CellX; the column moves one cell
//                   right, up to kColumnLimit
//   Escape          the next byte is the escape's argument
//   Swallowed, CarriageReturn   nothing changes
// Any byte but an escape leaves no escape waiting.
constexpr TStreamStep StepStream(TStreamState& state, std::uint8_t b) {
    const TStreamByte meaning = ReadStreamByte(b, state.Escape);
    state.Escape = meaning.Kind == TByteKind::Escape;
    switch (meaning.Kind) {
    case TByteKind::LineHeight:
        state.LineDots = meaning.LineDots;
        return {TByteKind::LineHeight, 0, meaning.LineDots};
    case TByteKind::LineFeed:
        state.ColumnX = 0;
        return {TByteKind::LineFeed};
    case TByteKind::Cell: {
        const std::int32_t x = state.ColumnX;
        if (x < TStreamState::kColumnLimit)
            state.ColumnX = x + kCellWidth;
        return {TByteKind::Cell, x};
    }
    case TByteKind::Swallowed:
    case TByteKind::CarriageReturn:
    case TByteKind::Escape:
        break;
    }
    return {meaning.Kind};
}

} // namespace lumetra
