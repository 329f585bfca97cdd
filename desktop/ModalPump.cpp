/*
 * Sets and clears the platform pump hook, which the long loops call to keep Qt events flowing.
 */
#include "desktop/ModalPump.h"

#include "platform/MessagePump.h"

#include <QApplication>
#include <QEventLoop>

namespace desktop {

void InstallModalPump() {
    platform::SetPumpHook([] {
        // With no modal dialog, user input is held back; with one, every event passes.
        QCoreApplication::processEvents(QApplication::activeModalWidget() ? QEventLoop::AllEvents
                                                                          : QEventLoop::ExcludeUserInputEvents);
    });
}

void RemoveModalPump() { platform::SetPumpHook(nullptr); }

}  // namespace desktop
