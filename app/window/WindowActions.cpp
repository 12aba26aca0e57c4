#include "WindowActions.h"

#include <QAction>
#include <QKeyEvent>
#include <QWidget>

namespace lumetra {

void AddWindowAction(QWidget& window, const QList<QKeySequence>& keys,
                     std::function<void()> handler) {
    auto* action = new QAction(&window);
    action->setShortcuts(keys);
    QObject::connect(action, &QAction::triggered, &window, std::move(handler));
    window.addAction(action);
}

bool TriggerWindowAction(QWidget& window, const QKeyEvent& event) {
    const QKeySequence pressed(
        QKeyCombination(event.modifiers() & ~Qt::KeypadModifier, Qt::Key(event.key())));
    for (QAction* action : window.actions())
        if (action->isEnabled() && action->shortcuts().contains(pressed)) {
            action->trigger();
            return true;
        }
    return false;
}

} // namespace lumetra
