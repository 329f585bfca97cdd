#pragma once

#include <QString>

namespace desktop {

// A page of the help, by its path below the help folder ("index.html",
// "Backup/OptionTabs/Tab_Backup.htm"): beside the program in a build tree,
// in the shared data folder once installed.
QString HelpPage(const QString& relative);

// Opens a help page with the desktop's browser; a failure is told in a box
// captioned "Vellora".
bool ShowHelpPage(const QString& relative);

}  // namespace desktop
