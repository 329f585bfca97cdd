/*
 * Fills a message box as the About box: the caller's title, the program icon at 64 pixels, the
 * name in bold with the build's version, and one line on what the program does.
 */
#include "desktop/AboutBox.h"

#include "desktop/ProgramIcon.h"

namespace desktop {

void FillAboutBox(QMessageBox& box, const QString& title) {
    box.setWindowTitle(title);
    box.setIconPixmap(ProgramIcon().pixmap(64));
    box.setText(QString("<b>Vellora</b><br>Version ") + VELLORA_VERSION);
    box.setInformativeText(
        "Backs up folders and files into standard zip files, keeps their old versions, and restores them.");
}

}  // namespace desktop
