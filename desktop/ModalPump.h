#pragma once

namespace desktop {

// The editor's message pump for its long loops (reading a backup, building
// a tree, restoring): windows repaint and the status bar moves, but input
// reaches only a modal dialog that is showing, such as "Restoring Files"
// with its Abort. A click on the window behind could otherwise close the
// job under the loop.
void InstallModalPump();
void RemoveModalPump();

}  // namespace desktop
