// Times the Backup tab on a folder of many files, with "Show Files on
// tree" on: opening the folder, ticking it and unticking it, each as one
// user action, against listing the same folder with `find`.
//   tree_bench [folder] [files]

#include "bench/BenchSupport.h"
#include "editor/BackupTab.h"
#include "jobmodel/AppDoc.h"
#include "platform/TimeZone.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using bench::Row;
using bench::Seconds;

int main(int argc, char** argv) {
    platform::PinLocalTimeZone();
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const fs::path root = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "vellora-tree-bench";
    // std::atoi yields 0 for a non-numeric argument, which creates no files.
    const int files = argc > 2 ? std::atoi(argv[2]) : 50000;
    fs::remove_all(root);
    fs::create_directories(root / "registry");
    // Set before the document and the tab are made, so their settings stay under `root`.
    setenv("VELLORA_REGISTRY_DIR", (root / "registry").c_str(), 1);
    const fs::path folder = root / "many";
    fs::create_directories(folder);
    // Files are named file0 to file(N-1), each containing "x"; each temporary stream writes and
    // closes in its statement.
    for (int i = 0; i < files; ++i) std::ofstream(folder / ("file" + std::to_string(i) + ".txt")) << "x";
    QApplication app(argc, argv);

    jobmodel::CAppDoc doc(jobmodel::DocHost::Editor);
    doc.OnNewDocument();
    int modifiedCalls = 0;
    // Counts the modification notices the tab sends, reported after the two clicks.
    editor::CBackupTab tab(doc, [&] { ++modifiedCalls; });
    tab.resize(900, 600);
    tab.show();
    tab.m_showFiles->setChecked(true);
    // Lets the tab act on Show Files being switched on before the walk.
    QApplication::processEvents();
    // Down to the folder as the user opens the folders above it.
    selection::SelectionNode* node = tab.Tree().FindPath("/");
    for (const auto& part : folder.relative_path()) {
        // A part missing from the tree leaves `node` null, which the check after the loop reports.
        if (!node) break;
        tab.Tree().Expand(*node);
        selection::SelectionNode* child = nullptr;
        for (const auto& c : node->children)
            if (c->name == part.string()) child = c.get();
        node = child;
    }
    if (!node) {
        std::fprintf(stderr, "tree_bench: %s is not in the tree\n", folder.c_str());
        return 1;
    }
    // The peer's time includes starting a shell.
    const double list = Seconds([&] { bench::Shell("find '" + folder.string() + "' > /dev/null"); });
    std::printf("%d files in one folder, Show Files on tree; peer: find listing the folder\n", files);
    const double listing = Seconds([&] { tab.Tree().Expand(*node); });
    // Separates building the rows in the view from listing the folder; processEvents runs the work
    // the expansion queued.
    const double showing = Seconds([&] {
        tab.m_view->expandItem(tab.m_view->ItemFor(node));
        QApplication::processEvents();
    });
    Row("open the folder", listing + showing, list);
    std::printf("  of which listing %.2f s, showing %.2f s\n", listing, showing);
    Row("tick it", Seconds([&] {
            // One click on the state image ticks the whole folder.
            tab.m_view->ClickStateImage(*node);
            QApplication::processEvents();
        }),
        list);
    const int afterTick = modifiedCalls;
    Row("untick it", Seconds([&] {
            // The same click again unticks it.
            tab.m_view->ClickStateImage(*node);
            QApplication::processEvents();
        }),
        list);
    std::printf("modified called %d times for two clicks\n", modifiedCalls);
    (void)afterTick;
    fs::remove_all(root);
    return 0;
}
