/*
 * Converts UTF-8 text to print-stream bytes and back through one table of spellings. EncodeText
 * matches the longest spelling at each position and frames every line with a line-height escape
 * and a line feed. AppendTranscript goes the other way, letting ReadStreamByte decide what each
 * byte means. NextCodePoint is needed only where no spelling matches: it measures the character to
 * skip or report, and the error message uses it again to print the code.
 */
#include "TextCodec.h"

#include "GlyphTable.h"
#include "StreamBytes.h"

#include <cstdio>

namespace lumetra {

// The position is the code: entry g spells byte 32 + g, so "A" at index 11 is byte 43. Spellings
// differ in length, from one byte to several.
const std::array<std::string_view, 64> kGlyphSpelling = {
    " ", "0", "1", "2", "3", "4", "5", "6",       "7", "8", "9", "A", "B", "C", "D", "E",
    "-", "F", "G", "H", "I", "J", "K", "L",       "M", "N", "O", "P", "Q", "R", "S", "T",
    ".", "U", "V", "W", "X", "Y", "Z", "+",       "×", "*", "√", "π", "e", "(", ")", ",",
    "↑", "%", "¦", "/", "=", "′", "ˣ", "x\u0304", "²", "?", "÷", "!", "‖", "▵", "Π", "Σ",
};

namespace {

using stream::kEscape;
using stream::kLineFeed;

// Decodes one UTF-8 sequence at `s`; length 0 means invalid.
char32_t NextCodePoint(std::string_view s, std::size_t& length) {
    // The first byte is read unchecked, so `s` must not be empty. Its high bits tell how many
    // continuation bytes follow.
    const auto c0 = static_cast<unsigned char>(s[0]);
    int extra;
    char32_t cp;
    if (c0 < 0x80) {
        length = 1;
        return c0;
    } else if ((c0 & 0xE0) == 0xC0) {
        extra = 1;
        cp = c0 & 0x1F;
    } else if ((c0 & 0xF0) == 0xE0) {
        extra = 2;
        cp = c0 & 0x0F;
    } else if ((c0 & 0xF8) == 0xF0) {
        extra = 3;
        cp = c0 & 0x07;
    } else {
        length = 0;
        return 0;
    }
    // The text ends inside the sequence.
    if (s.size() <= static_cast<std::size_t>(extra)) {
        length = 0;
        return 0;
    }
    for (int i = 1; i <= extra; ++i) {
        const auto c = static_cast<unsigned char>(s[static_cast<std::size_t>(i)]);
        if ((c & 0xC0) != 0x80) {
            length = 0;
            return 0;
        }
        // Each continuation byte adds six bits: C2 B2 gives 2, then (2 << 6) | 0x32 = 0xB2.
        cp = (cp << 6) | (c & 0x3F);
    }
    length = static_cast<std::size_t>(extra) + 1;
    return cp;
}

// The code of the spelling that starts `s`, and how many bytes it took.
std::optional<std::uint8_t> Lookup(std::string_view s, std::size_t& used) {
    // Longest spelling first: "x̄" before "x".
    std::optional<std::uint8_t> best;
    used = 0;
    for (std::size_t g = 0; g < kGlyphSpelling.size(); ++g) {
        const std::string_view spelling = kGlyphSpelling[g];
        // `used` doubles as the length of the best match so far, so only a longer spelling
        // replaces it. substr stops at the end of `s`, so a short rest simply fails to match.
        if (spelling.size() > used && s.substr(0, spelling.size()) == spelling) {
            best = static_cast<std::uint8_t>(32 + g);
            used = spelling.size();
        }
    }
    // Tried only after the table, so "e" keeps its own code, 76, while "x" without the bar becomes
    // "X", 68. The recursion ends after one step, since a capital does not pass this test.
    if (!best && !s.empty() && s[0] >= 'a' && s[0] <= 'z') {
        const char upper[1] = {static_cast<char>(s[0] - 'a' + 'A')};
        return Lookup(std::string_view(upper, 1), used);
    }
    return best;
}

} // namespace

std::string TEncodeError::Message() const {
    std::string text = "line " + std::to_string(Line) + ", column " + std::to_string(Column) + ": ";
    std::size_t length = 0;
    const char32_t cp = Character.empty() ? 0 : NextCodePoint(Character, length);
    // Also taken for an empty Character, as length is then still 0.
    if (length == 0) {
        text += "bytes that are not UTF-8";
    } else {
        char code[16];
        std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(cp));
        text += "'" + Character + "' (" + code + ") is not one of the printer's characters";
    }
    return text;
}

std::optional<std::vector<std::uint8_t>> EncodeText(std::string_view utf8, int lineDots,
                                                    bool lenient, TEncodeError* error) {
    std::vector<std::uint8_t> out;
    if (utf8.substr(0, 3) == "\xEF\xBB\xBF")
        utf8.remove_prefix(3);
    int lineNumber = 0;
    while (!utf8.empty()) {
        ++lineNumber;
        const std::size_t end = utf8.find('\n');
        std::string_view line = utf8.substr(0, end);
        // `line` still points into the caller's text, so cutting `utf8` does not disturb it. A
        // final newline adds no empty line: "A\n" at 8 dots gives 27, 0xF7, 43, 10, and so does
        // "A".
        utf8.remove_prefix(end == std::string_view::npos ? utf8.size() : end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        out.push_back(kEscape);
        // lineDots must be 1..8: 8 gives 0xF7, but 9 would give 0xF8, which readers swallow.
        out.push_back(stream::LineHeightByte(lineDots));
        int column = 0;
        while (!line.empty()) {
            // Counts printed cells, not bytes, so a letter with its combining bar is one column.
            ++column;
            std::size_t used = 0;
            if (const auto code = Lookup(line, used)) {
                out.push_back(*code);
                line.remove_prefix(used);
                continue;
            }
            std::size_t length = 0;
            NextCodePoint(line, length);
            // An invalid sequence gives up one byte, so the loop always moves on; an unknown but
            // well-formed character goes whole and leaves a single blank in lenient mode.
            const std::size_t bad = length == 0 ? 1 : length;
            if (!lenient) {
                if (error)
                    *error = TEncodeError{lineNumber, column, std::string(line.substr(0, bad))};
                return std::nullopt;
            }
            out.push_back(32);
            line.remove_prefix(bad);
        }
        out.push_back(kLineFeed);
    }
    return out;
}

std::string Transcript(const std::vector<std::uint8_t>& stream) {
    std::string text;
    bool escape = false;
    AppendTranscript(stream.data(), stream.size(), escape, text);
    return text;
}

// `escape` lives with the caller, so a stream may be cut into blocks even between an escape and
// its argument. Text is appended, never cleared.
void AppendTranscript(const std::uint8_t* bytes, std::size_t count, bool& escape,
                      std::string& text) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t b = bytes[i];
        const TStreamByte meaning = ReadStreamByte(b, escape);
        escape = meaning.Kind == TByteKind::Escape;
        // Cells without a glyph, such as byte 7 or 96, still become a space to keep later
        // characters in their columns.
        if (meaning.Kind == TByteKind::LineFeed)
            text += '\n';
        else if (meaning.Kind != TByteKind::Cell)
            continue;
        else if (b >= kFirstGlyphByte && b < kFirstGlyphByte + kGlyphCount)
            text += kGlyphSpelling[static_cast<std::size_t>(b - kFirstGlyphByte)];
        else
            text += ' ';
    }
}

} // namespace lumetra
