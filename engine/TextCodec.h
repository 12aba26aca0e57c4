// Text and the print stream, both ways, with one Unicode spelling for each of the
// printer's 64 characters (see kGlyphSpelling).
//
// Encoding: each text line becomes escape, a line-height byte, the character
// codes and a line feed. Lower-case letters print as capitals, except where the
// printer has a lower-case glyph of its own (the small e). Decoding gives one
// text line per printed line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumetra {

// UTF-8 spelling of glyph g (byte 32 + g).
extern const std::array<std::string_view, 64> kGlyphSpelling;

struct TEncodeError {
    int Line = 0;          // 1-based
    int Column = 0;        // 1-based, in characters
    std::string Character; // as written (UTF-8), or the bad bytes
    std::string Message() const;
};

// `lineDots` is 1..8. With `lenient`, unknown characters print as spaces;
// otherwise the first one stops the encoding and is described in `error`.
std::optional<std::vector<std::uint8_t>> EncodeText(std::string_view utf8, int lineDots,
                                                    bool lenient, TEncodeError* error = nullptr);

// What the printer prints, as UTF-8 text: one line per line feed; empty cells
// (control bytes and bytes from 96 up) are spaces; escape sequences vanish. Text
// after the last line feed, if any, ends the transcript without a newline.
std::string Transcript(const std::vector<std::uint8_t>& stream);
// The same for a stream that comes in pieces: appends the text of `count` more
// bytes to `text`. `escape` carries an escape whose argument is still to come from
// one piece to the next; it starts false.
void AppendTranscript(const std::uint8_t* bytes, std::size_t count, bool& escape,
                      std::string& text);

} // namespace lumetra
