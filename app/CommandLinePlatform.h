// What the command line's answers differ in from one system to the next
// (CommandLinePosix.cpp, CommandLineWin32.cpp); main thread, before the GUI.
#pragma once

namespace lumetra {

// Where --help sends the reader for the settings file and the controls.
extern const char* const kControlsGuide;

// Makes standard output reach the prompt that started the program, where the
// system starts a GUI program without one.
void FindConsoleOutput();

} // namespace lumetra
