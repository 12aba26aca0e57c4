// Warnings for the user: a modal message box, or standard error once nobody may
// be there to close one.
//
// When the program is being ended from outside (SIGTERM, SIGINT, SIGHUP, a
// console close: see CloseSignals.h), the program entry calls
// WarnWithoutBoxes(); from then on every warning, such as a settings file that
// cannot be written at teardown, goes to standard error, so the process ends
// instead of waiting for a click. UI thread only.
#pragma once

#include <QString>

#include <exception>

class QWidget;

namespace lumetra {

inline constexpr const char* kApplicationTitle = "Korvale Lumetra Emulator";

// Shows `text` in a modal warning box over `parent` titled `title`, or writes it
// to standard error, after the program's name, once WarnWithoutBoxes() was called.
void ShowWarning(QWidget* parent, const QString& title, const QString& text);

// The application's own warning: `text` under the application's title, each line
// cut to a readable length (a name can be any length).
void ShowMessage(QWidget* parent, const QString& text);

// The application's default error handler: shows the error's text in a message
// box; the program goes on.
void HandleException(const std::exception& error, QWidget* parent = nullptr);

// From now on, for the rest of the process: no boxes, standard error instead.
void WarnWithoutBoxes();
bool WarningsWithoutBoxes();

} // namespace lumetra
