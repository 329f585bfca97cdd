/*
 * Starts programs detached through Qt, finds them on the PATH and words the message shown when a
 * start fails.
 */
#include "platform/ProgramLaunch.h"

#include "platform/FileSystem.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <cerrno>

namespace platform {

int StartDetachedProgram(const std::string& program, const std::vector<std::string>& arguments) {
    QStringList list;
    for (const auto& a : arguments) list << QString::fromStdString(a);
    if (QProcess::startDetached(QString::fromStdString(program), list)) return 0;
    // startDetached gives no errno, so one is chosen: ENOENT when the program cannot be found,
    // EACCES for any other failure.
    return FindProgram(program).empty() ? ENOENT : EACCES;
}

std::string FindProgram(const std::string& name) {
    if (name.find('/') != std::string::npos) return PathExists(name) && !IsFolder(name) ? name : "";
    return QStandardPaths::findExecutable(QString::fromStdString(name)).toStdString();
}

std::string StartErrorText(const std::string& program, int error) {
    return "Error Starting Application - " + FileNamePart(program) + "\n\n" + GetSystemErrorText(error);
}

}  // namespace platform
