#pragma once

#include <QIcon>
#include <QStyle>

#include <string>

namespace desktop {

// A command's icon from the desktop's icon theme, or the style's own.
QIcon CommandIcon(const char* themeName, QStyle::StandardPixmap fallback);

// Opens a file or folder with the desktop's application for it. "" when it
// opened, else why not: the system's text for a missing path, no opener
// installed, or no application set for the file's type.
std::string OpenWithDesktop(const std::string& path);

// Opens a file or folder (a log, a help page, a backup's folder); a failure
// is told in a stop-icon box captioned `caption`: "Error Starting
// Application - xdg-open" and the reason. True when it opened.
bool OpenOrTell(const std::string& path, const std::string& caption);

}  // namespace desktop
