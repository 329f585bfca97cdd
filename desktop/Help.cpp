/*
 * Finds a help page either beside the program or in the installed share folder, and opens it
 * through the desktop, telling the user about any failure.
 */
#include "desktop/Help.h"

#include "desktop/DesktopOpen.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace desktop {

QString HelpPage(const QString& relative) {
    const QString beside = QCoreApplication::applicationDirPath() + "/help/" + relative;
    const QString installed = QCoreApplication::applicationDirPath() + "/../share/vellora/help/" + relative;
    // The build-tree copy wins. The installed copy is used only when it exists and the build-tree
    // one does not, and it is resolved so that the '..' drops out.
    return QFileInfo::exists(beside) || !QFileInfo::exists(installed) ? beside : QFileInfo(installed).canonicalFilePath();
}

bool ShowHelpPage(const QString& relative) { return OpenOrTell(HelpPage(relative).toStdString(), "Vellora"); }

}  // namespace desktop
