// The program's icon (packaging/icons), built into the executable as a Qt
// resource. main() sets it as the application's window icon; the window manager
// and the task bar show it.
#pragma once

#include <QIcon>

namespace lumetra {

// Every size of the drawing that is built in, from 16 to 256 pixels.
QIcon ApplicationIcon();

} // namespace lumetra
