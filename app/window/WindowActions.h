// The window's keys: each one a QAction on the window with its shortcuts, so that
// it works wherever the focus is in the active window; and, for a key that
// reaches the window unhandled (a window that is not the active one gets its keys
// that way), the action it stands for. One definition of the keys, two ways in.
// UI thread; the window owns its actions.
#pragma once

#include <QKeySequence>
#include <QList>

#include <functional>

class QKeyEvent;
class QWidget;

namespace lumetra {

// Adds an action to `window` that runs `handler` on any of `keys`.
void AddWindowAction(QWidget& window, const QList<QKeySequence>& keys,
                     std::function<void()> handler);

// Triggers the enabled action of `window` that has the key of `event` as a
// shortcut; false when none has.
bool TriggerWindowAction(QWidget& window, const QKeyEvent& event);

} // namespace lumetra
