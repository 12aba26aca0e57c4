// The main window as laid out: the frame, the font, and every control with its
// place, caption, picture, tooltip and focus rule. What the controls do is the
// window's (PrinterUnit.cpp), which calls this once, first, in its constructor.
#pragma once

namespace lumetra {

class TGlyphSheet;
class TPaperStrip;
class TPrinterForm;

// Makes the controls of `form` (its component fields); the paper view shows
// `paper`, and the hidden font label holds `glyphs`.
void LayOutPrinterForm(TPrinterForm& form, const TPaperStrip& paper, const TGlyphSheet& glyphs);

} // namespace lumetra
