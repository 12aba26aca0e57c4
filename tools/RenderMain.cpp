// lumetra-render: runs a captured print stream through the engine, exactly as the
// window would, and saves the paper as an image.
#include "app/PaperImage.h"
#include "engine/GlyphSheet.h"
#include "engine/PaperStrip.h"
#include "engine/PrintStream.h"
#include "engine/TextCodec.h"
#include "hardcopy/PrinterMirror.h"
#include "hardcopy/QtPrinterDevice.h"

#include <QGuiApplication>
#include <QPageSize>
#include <QPrinter>
#include <QSaveFile>

#include <QString>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int kExitIo = 1;
constexpr int kExitUsage = 2;

constexpr const char* kUsage =
    "usage: lumetra-render [--height PIXELS] [--pdf FILE [--dpi N]] INPUT OUTPUT\n"
    "       lumetra-render --text INPUT OUTPUT\n"
    "  Renders the print stream in INPUT ('-' for standard input) onto the paper\n"
    "  strip and saves it to OUTPUT (.bmp or .png).\n"
    "  --height PIXELS  paper height, 24 to 1000000 (default 529, the window's)\n"
    "  --pdf FILE       also print the stream to FILE (A4), as the Print button\n"
    "                   does when it is down for the whole stream\n"
    "  --dpi N          the printer's resolution for --pdf, 72 to 2400 (default 600)\n"
    "  --text           write what was printed as UTF-8 text to OUTPUT ('-' for\n"
    "                   standard output), one printed line per text line\n";

struct TUsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct TOptions {
    int Height = lumetra::kPaperHeight;
    std::string Pdf;
    int Dpi = 600;
    bool Text = false;
    std::string Input;
    std::string Output;
};

int ParseNumber(const std::string& option, const std::string& text, long low, long high) {
    std::size_t used = 0;
    long value = 0;
    try {
        value = std::stol(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used != text.size() || text.empty() || value < low || value > high)
        throw TUsageError(option + " must be a whole number from " + std::to_string(low) + " to " +
                          std::to_string(high) + ", not '" + text + "'");
    return static_cast<int>(value);
}

bool EndsWith(const std::string& s, const std::string& tail) {
    if (s.size() < tail.size())
        return false;
    for (std::size_t i = 0; i < tail.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - tail.size() + i])) != tail[i])
            return false;
    return true;
}

std::optional<TOptions> ParseArguments(int argc, char** argv) {
    TOptions options;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return std::nullopt;
        }
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw TUsageError(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--height") {
            options.Height = ParseNumber(arg, value(), 24, 1000000);
        } else if (arg == "--dpi") {
            options.Dpi = ParseNumber(arg, value(), 72, 2400);
        } else if (arg == "--pdf") {
            options.Pdf = value();
        } else if (arg == "--text") {
            options.Text = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            throw TUsageError("unknown option '" + arg + "'");
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 2)
        throw TUsageError("expected INPUT and OUTPUT");
    options.Input = positional[0];
    options.Output = positional[1];
    if (options.Text) {
        if (!options.Pdf.empty())
            throw TUsageError("--text and --pdf cannot both be given");
        return options;
    }
    if (!EndsWith(options.Output, ".bmp") && !EndsWith(options.Output, ".png"))
        throw TUsageError("OUTPUT must end in .bmp or .png: '" + options.Output + "'");
    return options;
}

std::vector<unsigned char> ReadInput(const std::string& name) {
    if (name == "-") {
        std::cin.tie(nullptr);
        std::ios::sync_with_stdio(false);
        std::vector<unsigned char> data((std::istreambuf_iterator<char>(std::cin)),
                                        std::istreambuf_iterator<char>());
        return data;
    }
    std::ifstream in(name, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read '" + name + "'");
    std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    if (in.bad())
        throw std::runtime_error("error while reading '" + name + "'");
    return data;
}

// Writes the transcript beside OUTPUT and renames it into place, so that a failed
// write leaves no partial file.
void WriteText(const std::string& name, const std::string& text) {
    if (name == "-") {
        std::cout << text << std::flush;
        if (!std::cout)
            throw std::runtime_error("cannot write to standard output");
        return;
    }
    QSaveFile file(QString::fromStdString(name));
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) ||
        !file.commit())
        throw std::runtime_error("cannot write '" + name + "': " + file.errorString().toStdString());
}

} // namespace

int main(int argc, char** argv) {
    std::optional<TOptions> options;
    try {
        options = ParseArguments(argc, argv);
    } catch (const TUsageError& e) {
        std::cerr << "lumetra-render: " << e.what() << " (try --help)\n";
        return kExitUsage;
    }
    if (!options)
        return 0;
    try {
        const std::vector<unsigned char> stream = ReadInput(options->Input);
        if (options->Text) {
            WriteText(options->Output, lumetra::Transcript(stream));
            return 0;
        }
        const lumetra::TGlyphSheet sheet;
        lumetra::TPaperStrip paper(options->Height);
        lumetra::TPrintStream interpreter(sheet, paper);
        interpreter.ResetStream();
        paper.ClearPaper();
        if (options->Pdf.empty()) {
            for (unsigned char b : stream)
                interpreter.ProcessByte(b);
        } else {
            // The printer mirror needs Qt's GUI side, though nothing is shown.
            if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
                qputenv("QT_QPA_PLATFORM", "offscreen");
            int qtArgc = 1;
            QGuiApplication app(qtArgc, argv);
            QPrinter printer(QPrinter::HighResolution);
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(QString::fromStdString(options->Pdf));
            printer.setResolution(options->Dpi);
            printer.setPageSize(QPageSize(QPageSize::A4));
            printer.setDocName(QStringLiteral("Korvale Lumetra Thermal Printer"));
            lumetra::TQtPrinterDevice device(printer);
            lumetra::TPrinterMirror mirror(device, interpreter.FPrinterY);
            interpreter.SetHardCopy(&mirror);
            interpreter.FPrinterY = 0;
            device.Begin();
            for (unsigned char b : stream)
                interpreter.ProcessByte(b);
            device.End();
            interpreter.SetHardCopy(nullptr);
        }
        lumetra::SaveImage(paper, QString::fromStdString(options->Output));
    } catch (const std::exception& e) {
        std::cerr << "lumetra-render: " << e.what() << "\n";
        return kExitIo;
    }
    return 0;
}
