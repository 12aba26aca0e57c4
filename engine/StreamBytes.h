// The print stream's byte values and what each byte means: the one place where the
// protocol is spelled out. Everything that reads the stream reads it through
// ReadStreamByte (the interpreter, the history and the find through StepStream in
// StreamState.h, which also steps the column and the line height), so they cannot
// drift apart. Pure functions; any thread.
//
//   27 (escape)  the next byte is an argument: 0xF0..0xF7 sets the line height to
//                1..8 dots and moves the paper up by that much; any other is swallowed
//   10 (LF)      ends the line: shows it, moves the printer pen, column back to 0
//   13 (CR)      nothing (only a line feed resets the column)
//   other        one character cell: a glyph for 32..95, an empty cell otherwise
#pragma once

#include <cstdint>

namespace lumetra {

namespace stream {
inline constexpr std::uint8_t kLineFeed = 10;
inline constexpr std::uint8_t kCarriageReturn = 13;
inline constexpr std::uint8_t kEscape = 27;
inline constexpr std::uint8_t kFirstLineHeight = 0xF0; // after an escape: 1 dot
inline constexpr std::uint8_t kLastLineHeight = 0xF7;  // after an escape: 8 dots
inline constexpr int kMaxLineDots = kLastLineHeight - kFirstLineHeight + 1;

// The escape argument that sets a line height of `dots` (1..8).
constexpr std::uint8_t LineHeightByte(int dots) {
    return static_cast<std::uint8_t>(kFirstLineHeight + dots - 1);
}
} // namespace stream

enum class TByteKind : std::uint8_t {
    LineHeight,     // an escape's argument 0xF0..0xF7: LineDots is the new height
    Swallowed,      // any other escape argument: nothing happens
    LineFeed,       // the line ends
    CarriageReturn, // nothing happens
    Escape,         // the next byte is this escape's argument
    Cell,           // one character cell
};

struct TStreamByte {
    TByteKind Kind;
    std::int32_t LineDots = 0; // for LineHeight
};

// What `b` does; `afterEscape` says whether an escape waits for its argument.
// The escape then waits exactly when the result is TByteKind::Escape.
constexpr TStreamByte ReadStreamByte(std::uint8_t b, bool afterEscape) {
    using namespace stream;
    if (afterEscape) {
        if (b >= kFirstLineHeight && b <= kLastLineHeight)
            return {TByteKind::LineHeight, b - kFirstLineHeight + 1};
        return {TByteKind::Swallowed};
    }
    switch (b) {
    case kLineFeed:
        return {TByteKind::LineFeed};
    case kCarriageReturn:
        return {TByteKind::CarriageReturn};
    case kEscape:
        return {TByteKind::Escape};
    default:
        return {TByteKind::Cell};
    }
}

} // namespace lumetra
