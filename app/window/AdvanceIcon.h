// The Adv button's picture: a 16 x 16 red arrow pointing up with a black outline,
// and a grey outline of it for the disabled button. Drawn in code.
#pragma once

#include <QIcon>

namespace lumetra {
QIcon AdvanceIcon();
}
