// lumetra-render: runs a captured print stream through the engine, exactly as the
// window would, and saves the paper as an image.
#include "BinaryStdio.h"
#include "CommandLine.h"
#include "InputBlocks.h"
#include "OutputDevice.h"
#include "RenderFollow.h"
#include "StreamRender.h"
#include "ToolArguments.h"
#include "engine/GlyphSheet.h"
#include "engine/PaperStrip.h"
#include "engine/PrintStream.h"
#include "engine/TextCodec.h"
#include "hardcopy/PrinterMirror.h"
#include "journal/HistoryIndex.h"
#include "journal/JournalSource.h"
#include "printout/HistoryExport.h"
#include "printout/HistoryImage.h"
#include "printout/HistoryPrint.h"
#include "printout/LineTimes.h"
#include "printout/OutputFile.h"
#include "printout/PdfFile.h"
#include "printout/PrintingGui.h"
#include "printout/Records.h"
#include "qtimage/PaperImage.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace lumetra::tool;

constexpr const char* kDocumentName = "Korvale Lumetra Thermal Printer";

constexpr const char* kUsage =
    "usage: lumetra-render [--height PIXELS] [--pdf FILE [--dpi N]] INPUT OUTPUT\n"
    "       lumetra-render --text | --sheet | --raw  INPUT OUTPUT\n"
    "       lumetra-render [any of the above] --journal FOLDER OUTPUT\n"
    "       lumetra-render --journal FOLDER --follow --text [--timestamps] -\n"
    "  Renders the print stream in INPUT ('-' for standard input) onto the paper\n"
    "  strip and saves it to OUTPUT (.bmp or .png).\n"
    "  --height PIXELS  paper height, 24 to 1000000 (default 529, the window's)\n"
    "  --pdf FILE       also print the stream to FILE (A4), as the Print button\n"
    "                   does when it is down for the whole stream\n"
    "  --dpi N          the printer's resolution for --pdf, 72 to 2400 (default 600)\n"
    "  --text           write what was printed as UTF-8 text to OUTPUT ('-' for\n"
    "                   standard output), one printed line per text line, each\n"
    "                   ended by LF (on Windows too, in a file and on standard\n"
    "                   output alike)\n"
    "  --sheet          save the whole sheet as one tall picture (.bmp or .png)\n"
    "  --raw            write the bytes of the sheet, unchanged, to OUTPUT ('-' for\n"
    "                   standard output)\n"
    "  --journal FOLDER read the saved history in FOLDER (lumetra-printer.journal\n"
    "                   beside the settings file) instead of INPUT: the picture is the\n"
    "                   paper as the window last showed it, --sheet, --text and --raw\n"
    "                   give the last sheet (since the last clear), --pdf prints the\n"
    "                   whole history with a tear-off gap between sheets\n"
    "  --all            with --journal: --text, --raw and --sheet cover every sheet,\n"
    "                   oldest first, instead of the last one; in --text a form feed\n"
    "                   starts the first line of each sheet after the first\n"
    "  --follow         with --journal and --text, OUTPUT '-': write what the running\n"
    "                   window prints from now on to standard output as it reaches\n"
    "                   the journal (within about half a second), a form feed between\n"
    "                   sheets, until SIGINT or SIGTERM (exit 0, after writing what\n"
    "                   the journal holds by then) or until the folder is removed\n"
    "                   (exit 1). Keep a log with:\n"
    "                     lumetra-render --journal FOLDER --follow --text --timestamps - "
    ">>printed.log\n"
    "  --timestamps     with --journal and --text: begin each line with the time it\n"
    "                   was printed, as 2026-12-24 14:05:31 (local time) and a space,\n"
    "                   or 20 spaces where the journal does not know it (journals of\n"
    "                   versions that kept no times)\n"
    "  --since TIME     with --journal and --text, --raw or --sheet: from the first\n"
    "                   line printed at TIME or later; TIME is YYYY-MM-DD[ HH:MM[:SS]]\n"
    "                   or YYYY-MM-DDTHH:MM[:SS], local time\n"
    "  --until TIME     as --since: up to the first line printed at TIME or later,\n"
    "                   which is left out. Both cut the last sheet, or with --all the\n"
    "                   whole history; lines of unknown time neither start nor end\n"
    "                   the cut. No line in it: --text and --raw write nothing,\n"
    "                   --sheet fails\n"
    "  --version        show the version and exit\n";

struct TOptions {
    int Height = lumetra::kPaperHeight;
    std::string Pdf;
    int Dpi = 600;
    bool Text = false;
    bool All = false; // every sheet of the journal, not only the last
    bool Sheet = false;
    bool Raw = false;
    bool Timestamps = false;
    bool Follow = false;                // what the running window prints, as it comes
    std::optional<std::uint64_t> Since; // milliseconds since 1970
    std::optional<std::uint64_t> Until;
    std::string Journal;
    std::string Input;
    std::string Output;
};

bool EndsWith(const std::string& s, const std::string& tail) {
    if (s.size() < tail.size())
        return false;
    for (std::size_t i = 0; i < tail.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - tail.size() + i])) != tail[i])
            return false;
    return true;
}

std::optional<TOptions> ParseArguments(const std::vector<std::string>& argv) {
    TOptions options;
    std::vector<std::string> positional;
    for (std::size_t i = 1; i < argv.size(); ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return std::nullopt;
        }
        if (arg == "--version") {
            PrintVersion("lumetra-render");
            return std::nullopt;
        }
        const auto value = [&]() -> std::string {
            if (i + 1 >= argv.size())
                throw TUsageError(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--height") {
            options.Height = static_cast<int>(ParseNumber(arg, value(), 24, 1000000));
        } else if (arg == "--dpi") {
            options.Dpi = static_cast<int>(ParseNumber(arg, value(), 72, 2400));
        } else if (arg == "--pdf") {
            options.Pdf = value();
        } else if (arg == "--text") {
            options.Text = true;
        } else if (arg == "--sheet") {
            options.Sheet = true;
        } else if (arg == "--raw") {
            options.Raw = true;
        } else if (arg == "--journal") {
            options.Journal = value();
        } else if (arg == "--all") {
            options.All = true;
        } else if (arg == "--timestamps") {
            options.Timestamps = true;
        } else if (arg == "--follow") {
            options.Follow = true;
        } else if (arg == "--since" || arg == "--until") {
            const std::string text = value();
            const auto time = lumetra::ParseLocalTime(text);
            if (!time)
                throw TUsageError(arg + ": '" + text +
                                  "' is not a local time as YYYY-MM-DD[ HH:MM[:SS]]");
            (arg == "--since" ? options.Since : options.Until) = *time;
        } else if (arg.size() > 1 && arg[0] == '-') {
            throw TUsageError("unknown option '" + arg + "'");
        } else {
            positional.push_back(arg);
        }
    }
    if (options.Journal.empty()) {
        if (positional.size() != 2)
            throw TUsageError("expected INPUT and OUTPUT");
        options.Input = positional[0];
        options.Output = positional[1];
    } else {
        if (positional.size() != 1)
            throw TUsageError("expected OUTPUT alone with --journal");
        options.Output = positional[0];
    }
    if (options.All && (options.Journal.empty() || !(options.Text || options.Sheet || options.Raw)))
        throw TUsageError("--all goes with --journal and one of --text, --sheet and --raw");
    if (options.Timestamps && (options.Journal.empty() || !options.Text))
        throw TUsageError("--timestamps goes with --journal and --text");
    if ((options.Since || options.Until) &&
        (options.Journal.empty() || !(options.Text || options.Sheet || options.Raw)))
        throw TUsageError("--since and --until go with --journal and one of --text, --sheet and "
                          "--raw");
    if (int(options.Text) + int(options.Sheet) + int(options.Raw) > 1)
        throw TUsageError("give one of --text, --sheet and --raw");
    if (options.Follow) {
        if (options.Journal.empty() || !options.Text || options.Output != "-")
            throw TUsageError("--follow goes with --journal, --text and OUTPUT '-'");
        if (options.All || options.Since || options.Until || !options.Pdf.empty())
            throw TUsageError("--follow writes what is printed from now on: it takes no --all, "
                              "--since, --until or --pdf");
    }
    if (options.Text || options.Raw) {
        if (!options.Pdf.empty())
            throw TUsageError(std::string(options.Text ? "--text" : "--raw") +
                              " and --pdf cannot both be given");
        return options;
    }
    if (!EndsWith(options.Output, ".bmp") && !EndsWith(options.Output, ".png"))
        throw TUsageError("OUTPUT must end in .bmp or .png: '" + options.Output + "'");
    return options;
}

// Why a folder named for --journal holds no journal, when it is not simply
// empty of one: ": no such folder", ": it is a file, not a folder", ": no
// permission to read it"; else nothing.
std::string WhyNoJournal(const std::filesystem::path& folder) {
    std::error_code error;
    const std::filesystem::file_type type = std::filesystem::status(folder, error).type();
    if (type == std::filesystem::file_type::not_found)
        return ": no such folder";
    if (type != std::filesystem::file_type::directory && !error)
        return ": it is a file, not a folder";
    if (error == std::errc::permission_denied)
        return ": no permission to read it";
    std::filesystem::directory_iterator list(folder, error);
    if (error == std::errc::permission_denied)
        return ": no permission to read it";
    return "";
}

// A name from the command line as the system's path.
std::filesystem::path OutputPath(const std::string& name) {
    return QFileInfo(QString::fromStdString(name)).filesystemFilePath();
}

// Writes the pieces `each(write)` hands to `write`, one after the other, to
// OUTPUT as they come, or to standard output for '-'; a failure leaves no
// partial file.
template <typename Each> void WritePieces(const std::string& name, Each each) {
    if (name == "-") {
        each([](const std::string& part) {
            if (!(std::cout << part))
                throw std::runtime_error("cannot write to standard output");
        });
        if (!(std::cout << std::flush))
            throw std::runtime_error("cannot write to standard output");
        return;
    }
    try {
        lumetra::TOutputFile file(OutputPath(name));
        each([&](const std::string& part) { file.Write(part.data(), part.size()); });
        file.Commit();
    } catch (const lumetra::TOutputError& e) {
        throw std::runtime_error("cannot write '" + name + "': " + e.what());
    }
}

// Writes what `piece(bytes, count, text)` appends to `text` for each block of
// INPUT to OUTPUT as the blocks come, or to standard output for '-'.
template <typename Piece>
void WriteStreamed(TInputBlocks& input, const std::string& name, Piece piece) {
    WritePieces(name, [&](const auto& write) {
        std::string text;
        input.ForEach([&](const std::uint8_t* bytes, std::size_t count) {
            text.clear();
            piece(bytes, count, text);
            write(text);
        });
    });
}

enum class TLinesAs { Text, TimedText, Raw };

// Writes the text (or the bytes) of lines `lines` of the history, sheet by sheet,
// oldest first, to OUTPUT or standard output as it is read, a piece at a time
// (printout/HistoryExport.h), so the whole of every sheet is exactly every
// sheet's --text (or --raw) one after the other, the texts parted by form feeds
// (TSheetMarks, printout/Records.h). The timed text goes a few
// thousand lines at a time, cut only where no escape waits for its argument.
void WriteLines(const lumetra::THistoryIndex& index, lumetra::TJournalSource& source,
                lumetra::TLineSpan lines, TLinesAs as, const std::string& name) {
    if (as != TLinesAs::TimedText) {
        lumetra::THistoryExport stretch = lumetra::THistoryExport::Lines(
            index, source,
            as == TLinesAs::Text ? lumetra::THistoryForm::Text : lumetra::THistoryForm::Raw, lines);
        WritePieces(name, [&](const auto& write) {
            std::string piece;
            while (stretch.Next(piece))
                write(piece);
        });
        return;
    }
    constexpr std::size_t kChunkLines = 4096;
    WritePieces(name, [&](const auto& write) {
        std::optional<lumetra::TTimedText> timed;
        lumetra::TSheetMarks marks;
        for (std::size_t k = 0; k < index.SheetCount(); ++k) {
            const std::size_t first = index.Sheet(k).FirstLine;
            const std::size_t end = index.SheetEndLine(k);
            if (end <= lines.First || first >= lines.End)
                continue;
            const std::size_t stop = std::min(end, lines.End);
            const lumetra::TSheetSpan span = lumetra::SheetSpan(index, k);
            timed.emplace(index, source); // each sheet's text on its own
            marks.NextSheet();
            for (std::size_t from = std::max(first, lines.First); from < stop;) {
                std::size_t to = std::min(stop, from + kChunkLines);
                while (to < stop && lumetra::TStreamState::Unpack(index.Line(to).State).Escape)
                    ++to;
                const lumetra::TJournalPos a = from == first ? span.From : index.Line(from).Resume;
                const lumetra::TJournalPos b = to == end ? span.To : index.Line(to).Resume;
                std::string text;
                timed->Append(a, b, {from, to}, text);
                marks.Added(text, 0);
                write(text);
                from = to;
            }
        }
    });
}

// Writes `image` to OUTPUT as lumetra::EncodeImage encodes it, as it is encoded:
// a tall picture is not held twice.
void WriteImage(const QImage& image, const std::string& name) {
    try {
        lumetra::TOutputFile file(OutputPath(name));
        TOutputDevice device(file);
        try {
            lumetra::EncodeImage(image, QString::fromStdString(name), device);
        } catch (const std::runtime_error&) {
            if (device.Error().empty())
                throw;
            throw lumetra::TOutputError(device.Error());
        }
        file.Commit();
    } catch (const lumetra::TOutputError& e) {
        throw std::runtime_error("Unable to save \"" + name + "\": " + e.what());
    }
}

// The PDF is printed into a file of its own and put in place only when it and
// the image are complete, so that neither a failure nor an interruption leaves a
// partial PDF (or a new PDF beside a failed image).
class TPendingPdf {
  public:
    TPendingPdf(const std::string& target, int dpi) : FTarget(target) {
        try {
            FFile.emplace(OutputPath(target), dpi, kDocumentName);
            std::snprintf(
                gPending, sizeof gPending, "%s",
                QFile::encodeName(QFileInfo(FFile->StagingName()).filePath()).constData());
        } catch (const lumetra::TOutputError& e) {
            throw std::runtime_error("cannot write '" + FTarget + "': " + e.what());
        }
        for (const int sig : {SIGINT, SIGTERM})
            std::signal(sig, RemoveAndDie);
    }
    // The file of its own goes with FFile.
    ~TPendingPdf() { gPending[0] = '\0'; }

    // Prints what `print` draws into the PDF (see lumetra::TPdfFile::Print).
    void Print(const std::function<void(lumetra::TPrinterDocument& device)>& print) {
        lumetra::TPdfFile::TPrinted printed;
        try {
            printed = FFile->Print([&](lumetra::TPrinterDocument& device) {
                print(device);
                return true;
            });
        } catch (const lumetra::TOutputError& e) {
            throw std::runtime_error("cannot write '" + FTarget + "': " + e.what());
        }
        if (printed != lumetra::TPdfFile::TPrinted::Printed)
            throw std::runtime_error("nothing in it prints anything: no PDF was written");
    }
    // Puts the finished PDF in place of what was under its name.
    void Commit() {
        try {
            FFile->Commit();
        } catch (const lumetra::TOutputError& e) {
            throw std::runtime_error("cannot write '" + FTarget + "': " + e.what());
        }
        gPending[0] = '\0';
    }

  private:
    static void RemoveAndDie(int sig) {
        if (gPending[0])
            std::remove(gPending);
        std::signal(sig, SIG_DFL);
        std::raise(sig);
    }
    static inline char gPending[4096] = {};

    std::string FTarget;
    std::optional<lumetra::TPdfFile> FFile;
};

} // namespace

namespace {

// The picture of `rows` history rows from `first` on (white outside the strip).
QImage HistoryRows(const lumetra::THistoryIndex& index, lumetra::TJournalSource& source,
                   const lumetra::TGlyphSheet& glyphs, std::int64_t first, std::int64_t rows) {
    QImage image = lumetra::HistoryImage(index, source, glyphs, first, rows);
    if (image.isNull())
        throw std::runtime_error("not enough memory for a picture of " + std::to_string(rows) +
                                 " rows");
    return image;
}

// Prints the whole history to the PDF, as the window's save dialog does.
void PrintHistoryPdf(const lumetra::THistoryIndex& index, lumetra::TJournalSource& source,
                     const lumetra::TGlyphSheet& glyphs, TPendingPdf& pdf) {
    pdf.Print([&](lumetra::TPrinterDocument& device) {
        lumetra::PrintHistory(index, source, glyphs, device, 0, index.SheetCount() - 1);
    });
}

// The outputs read back through a history index: of a journal folder, or of a
// raw stream held as a journal in memory (--sheet).
int RunHistory(const TOptions& options, char** argv, lumetra::TJournalSource& source,
               const lumetra::THistoryIndex& index) {
    if (index.SheetCount() == 0)
        throw std::runtime_error("the journal in '" + options.Journal + "' holds nothing");
    const lumetra::TGlyphSheet glyphs;
    const std::size_t last = index.SheetCount() - 1;
    const bool cut = options.Since || options.Until;
    lumetra::TLineSpan lines{index.Sheet(last).FirstLine, index.LineCount()};
    if (options.All)
        lines.First = 0;
    if (cut)
        lines = lumetra::LinesInTime(index, source, lines, options.Since, options.Until);
    if (options.Text || options.Raw) {
        const TLinesAs as = options.Raw          ? TLinesAs::Raw
                            : options.Timestamps ? TLinesAs::TimedText
                                                 : TLinesAs::Text;
        WriteLines(index, source, lines, as, options.Output);
        return 0;
    }
    std::optional<lumetra::TPrintingGui> gui; // before the PDF, whose pictures Qt encodes
    std::optional<TPendingPdf> pdf;
    if (!options.Pdf.empty()) {
        gui.emplace(argv[0]);
        pdf.emplace(options.Pdf, options.Dpi);
        PrintHistoryPdf(index, source, glyphs, *pdf);
    }
    QImage image;
    if (options.Sheet && cut) {
        if (lines.Empty())
            throw std::runtime_error("no line was printed in that time");
        const auto band = [&](std::size_t i) {
            return lumetra::kDotPixels *
                   lumetra::TStreamState::Unpack(index.Line(i).State).LineDots;
        };
        const std::int64_t top = std::max(index.Sheet(index.SheetOfLine(lines.First)).Row,
                                          index.LineBottomRow(lines.First) - band(lines.First));
        const std::int64_t rows =
            std::max<std::int64_t>(band(lines.End - 1), index.LineBottomRow(lines.End - 1) - top);
        if (rows > 1000000)
            throw std::runtime_error("the lines are " + std::to_string(rows) +
                                     " rows high, more than one picture of at most 1000000 holds");
        image = HistoryRows(index, source, glyphs, top, rows);
    } else if (options.Sheet && options.All) {
        if (index.Rows() > 1000000)
            throw std::runtime_error("the history is " + std::to_string(index.Rows()) +
                                     " rows high, more than one picture of at most 1000000 holds");
        image = HistoryRows(index, source, glyphs, 0, index.Rows());
    } else if (options.Sheet) {
        const lumetra::THistorySheet& sheet = index.Sheet(last);
        if (sheet.Rows() > 1000000)
            throw std::runtime_error("the sheet is " + std::to_string(sheet.Rows()) +
                                     " rows high, more than one picture of at most 1000000 holds");
        image = HistoryRows(index, source, glyphs, sheet.Row, sheet.Rows());
    } else {
        image = HistoryRows(index, source, glyphs, index.Rows() - options.Height, options.Height);
    }
    WriteImage(image, options.Output);
    if (pdf)
        pdf->Commit();
    return 0;
}

// Runs INPUT through `render` (TStreamRender, TSheetRender) and saves its
// picture to OUTPUT; with --pdf, prints the stream to the PDF on the way.
template <class TRender> int RenderPicture(const TOptions& options, char** argv, TRender& render) {
    TInputBlocks input(options.Input);
    std::optional<lumetra::TPrintingGui> gui; // before the PDF, whose pictures Qt encodes
    std::optional<TPendingPdf> pdf;
    auto& interpreter = render.Interpreter();
    if (options.Pdf.empty()) {
        render.Run(input);
    } else {
        gui.emplace(argv[0]);
        pdf.emplace(options.Pdf, options.Dpi);
        pdf->Print([&](lumetra::TPrinterDocument& device) {
            lumetra::TPrinterMirror mirror(device);
            interpreter.SetHardCopy(&mirror);
            render.Run(input);
            interpreter.SetHardCopy(nullptr);
        });
    }
    WriteImage(render.Picture(), options.Output);
    if (pdf)
        pdf->Commit();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments = ToolArguments(argc, argv);
    return RunTool(
        "lumetra-render", [&] { return ParseArguments(arguments); },
        [&](const TOptions& options) {
            // The stream is bytes, and so is --raw's output; --text's lines end in
            // LF on standard output as in a file, on every system.
            if (options.Input == "-")
                BinaryStandardInput();
            if ((options.Raw || options.Text) && options.Output == "-")
                BinaryStandardOutput();
            if (options.Follow) {
                BinaryStandardOutput(); // a line ends in LF alone, as in the journal's text
                return FollowJournal(PathOf(options.Journal), options.Journal, options.Timestamps);
            }
            if (!options.Journal.empty()) {
                lumetra::TJournalFiles files(PathOf(options.Journal));
                // Files that could not be journal segments are said once, and
                // the rest is read.
                const auto tellPassedOver = [&files] {
                    if (const std::string notice = files.TakeNotice(); !notice.empty())
                        std::cerr << "lumetra-render: " << notice << "\n";
                };
                if (files.Segments().empty()) {
                    tellPassedOver();
                    throw std::runtime_error("no journal in '" + options.Journal + "'" +
                                             WhyNoJournal(PathOf(options.Journal)));
                }
                const lumetra::THistoryIndex index =
                    lumetra::THistoryIndex::Build(files, files.Begin());
                tellPassedOver();
                return RunHistory(options, argv, files, index);
            }
            if (options.Text) {
                TInputBlocks input(options.Input);
                bool escape = false;
                WriteStreamed(input, options.Output,
                              [&](const std::uint8_t* bytes, std::size_t count, std::string& text) {
                                  lumetra::AppendTranscript(bytes, count, escape, text);
                              });
                return 0;
            }
            if (options.Raw) {
                TInputBlocks input(options.Input);
                WriteStreamed(input, options.Output,
                              [](const std::uint8_t* bytes, std::size_t count, std::string& text) {
                                  text.append(reinterpret_cast<const char*>(bytes), count);
                              });
                return 0;
            }
            // The pictures: the stream in blocks, never whole.
            if (options.Sheet) {
                TSheetRender render;
                return RenderPicture(options, argv, render);
            }
            TStreamRender render(options.Height);
            return RenderPicture(options, argv, render);
        });
}
