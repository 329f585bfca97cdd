#pragma once

#include <QMessageBox>

namespace desktop {

// The About box of both programs: the title given, the program's icon, the
// version and a line of what Vellora is.
void FillAboutBox(QMessageBox& box, const QString& title);

}  // namespace desktop
