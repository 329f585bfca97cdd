/*
 * Opens a file or folder with the desktop's default application. It checks first that the path
 * exists, that xdg-open is installed, and that xdg-mime names a handler for the file's MIME type.
 * Each failed check returns a readable reason instead. OpenOrTell turns a non-empty reason into a
 * stop-icon message box. CommandIcon is unrelated to opening: it picks a themed icon and falls
 * back to the style's standard one.
 */
#include "desktop/DesktopOpen.h"

#include "platform/FileSystem.h"
#include "platform/MessageService.h"
#include "platform/ProgramLaunch.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMimeDatabase>
#include <QProcess>
#include <QUrl>

#include <cerrno>

namespace desktop {

QIcon CommandIcon(const char* themeName, QStyle::StandardPixmap fallback) {
    return QIcon::fromTheme(themeName, QApplication::style()->standardIcon(fallback));
}

// Returns "" on success, or a reason that OpenOrTell shows to the user.
std::string OpenWithDesktop(const std::string& path) {
    // An empty path or a missing one gets the system's text for ENOENT.
    if (path.empty() || !platform::PathExists(path)) return platform::GetSystemErrorText(ENOENT);
    // What opens files on a Linux desktop; without it nothing would, silently.
    if (platform::FindProgram("xdg-open").empty())
        return "xdg-open, which opens files on the desktop, is not installed.";
    const QMimeType type = QMimeDatabase().mimeTypeForFile(QString::fromStdString(path));
    QProcess query;
    // Asks xdg-mime for the default application of the file's MIME type.
    query.start("xdg-mime", {"query", "default", type.name()});
    // Only a query that finished within 5 s, exited 0 and printed nothing counts as "no
    // application set". A timeout or error falls through to openUrl.
    if (query.waitForFinished(5000) && query.exitStatus() == QProcess::NormalExit && query.exitCode() == 0 &&
        query.readAllStandardOutput().trimmed().isEmpty())
        return "No application is set to open " + type.comment().toStdString() + " (" + type.name().toStdString() +
               ").";
    // openUrl returns true when the desktop accepted the URL; "" means it opened.
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)))) return "";
    return "No application of the desktop opens it.";
}

bool OpenOrTell(const std::string& path, const std::string& caption) {
    const std::string reason = OpenWithDesktop(path);
    if (reason.empty()) return true;
    // What opens files on a Linux desktop is named where WordPad was.
    platform::Messages().Show("Error Starting Application - xdg-open\n\n" + reason, caption,
                              platform::MB_OK | platform::MB_ICONSTOP);
    return false;
}

}  // namespace desktop
