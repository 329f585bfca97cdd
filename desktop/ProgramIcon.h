#pragma once

#include <QIcon>
#include <QPixmap>

namespace desktop {

// A job's picture: a folder with a tick, the job's selection, `size` pixels square.
QPixmap JobPicture(int size);

// The programs' icon: the installed "vellora" icon of the desktop's theme,
// else the job's picture.
QIcon ProgramIcon();

}  // namespace desktop
