/*
 * Builds the editor's main window around one shared job document. The constructor creates the
 * commands, menus, toolbar, caption bar, tab view and status bar, and wires each command to a
 * handler. ShowDocument rebuilds the tabs for the document's kind after each new, open or Save As,
 * so the tab pointers stay valid only until the next rebuild. Save and SaveAs first let SavePages
 * copy each page's fields into the document, then write it and put the path at the top of a
 * four-entry recent list kept in the profile. Commands that replace the document call SaveModified
 * first, so a cancelled prompt keeps the open job.
 */
#include "editor/MainFrame.h"

#include "desktop/AboutBox.h"
#include "desktop/DesktopOpen.h"
#include "desktop/Help.h"
#include "desktop/ModalPump.h"
#include "desktop/ProgramIcon.h"
#include "desktop/Skin.h"
#include "editor/Profile.h"
#include "editor/ProgramOptionsDialog.h"
#include "editor/TipDialog.h"
#include "scheduling/JobDeletion.h"
#include "jobmodel/SettingsRegistry.h"
#include "platform/FileSystem.h"
#include "platform/MessageService.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QStyle>
#include <QUrl>

namespace editor {

namespace {

// The recent list holds at most four paths, stored under the keys File1 to File4 in
// kRecentSection, with File1 the newest.
constexpr int kRecentFiles = 4;
constexpr const char* kRecentSection = "Recent File List";
constexpr const char* kWindowSection = "Settings";
// The window geometry is stored under this key as base64 text. It is written on close and read
// back in the constructor.
constexpr const char* kWindowPlacement = "Window Placement";

enum class Drawn { Cut, Copy, Paste };

// Cut, Copy and Paste have no standard pixmap of the style to fall back on
// where the desktop has no icon theme: these are drawn here.
QIcon DrawnIcon(Drawn kind) {
    // Each icon is painted on a 32 by 32 transparent pixmap, so only the strokes show over the
    // toolbar background.
    QPixmap image(32, 32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink(60, 60, 70), paper(250, 250, 250), accent(40, 110, 200);
    auto page = [&](const QRectF& r) {
        p.setPen(QPen(ink, 1.5));
        p.setBrush(paper);
        p.drawRect(r);
        p.setPen(QPen(QColor(150, 150, 160), 1.2));
        for (double y = r.top() + 5; y < r.bottom() - 3; y += 4) p.drawLine(QPointF(r.left() + 3, y), QPointF(r.right() - 3, y));
    };
    switch (kind) {
        case Drawn::Cut:
            p.setPen(QPen(ink, 2.2, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(10, 4), QPointF(20, 20));
            p.drawLine(QPointF(22, 4), QPointF(12, 20));
            p.setPen(QPen(accent, 2.4));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QPointF(10, 24), 4.5, 4.5);
            p.drawEllipse(QPointF(22, 24), 4.5, 4.5);
            break;
        case Drawn::Copy:
            // The second page is offset 8 right and 6 down, so it overlaps the first and covers
            // part of it.
            page(QRectF(4.5, 3.5, 15, 19));
            page(QRectF(12.5, 9.5, 15, 19));
            break;
        case Drawn::Paste:
            p.setPen(QPen(ink, 1.5));
            p.setBrush(QColor(190, 140, 80));
            // A board with a clip at its top edge, then a page drawn last over its lower right, so
            // the page sits in front.
            p.drawRoundedRect(QRectF(4.5, 5.5, 19, 23), 2, 2);
            p.setBrush(QColor(200, 200, 205));
            p.drawRoundedRect(QRectF(9.5, 2.5, 9, 5), 1.5, 1.5);
            page(QRectF(13.5, 12.5, 14, 17));
            break;
    }
    // The painter is ended before the pixmap is wrapped, so all drawing is finished when the icon
    // is made.
    p.end();
    return QIcon(image);
}

// A theme icon of that name wins when the desktop has one. The drawn icon is still painted on
// every call, because it is passed as the argument.
QIcon DrawnCommandIcon(const char* themeName, Drawn fallback) { return QIcon::fromTheme(themeName, DrawnIcon(fallback)); }

// The document's icon on the caption bar: a job (128), a backup file (158)
// or a zip file (159).
QPixmap DocumentIcon(int kind) {
    // Jobs use the shared program picture at 24 pixels. Every other kind, including an
    // unrecognised one, gets the drawn box, and only a backup turns it green.
    if (kind == jobmodel::kDocJob) return desktop::JobPicture(24);
    QPixmap image(24, 24);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // A box with a zipper: green for our backups, amber for other zips.
    p.setPen(QPen(QColor(60, 60, 70), 1.2));
    p.setBrush(kind == jobmodel::kDocBackup ? QColor(31, 138, 76) : QColor(200, 140, 40));
    p.drawRoundedRect(QRectF(3.5, 3.5, 17, 17), 2.5, 2.5);
    p.setPen(QPen(Qt::white, 1.6));
    // Zipper teeth: short white bars at y 6, 9, 12 and 15, four in all, down the middle of the
    // box.
    for (double y = 6; y < 18; y += 3) p.drawLine(QPointF(10.5, y), QPointF(13.5, y));
    return image;
}

// The edit control with the focus, for the Edit commands.
QLineEdit* FocusedEdit() { return qobject_cast<QLineEdit*>(QApplication::focusWidget()); }

// Returns the first chosen path, or an empty string when the dialog is cancelled or returns
// nothing. Callers treat empty as "do not save".
std::string AskSavePath(QWidget* parent, const QString& title, const std::string& proposed) {
    QFileDialog dialog(parent, title, QString::fromStdString(proposed), "Vellora Jobs (*.vlj)");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // The dialog adds the ending before it asks about overwriting.
    dialog.setDefaultSuffix(jobmodel::kJobExtension);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return "";
    return dialog.selectedFiles().front().toStdString();
}

// Only a file ending in ".vlj" is opened and run as a job.
std::string WithJobExtension(const std::string& path) {
    // An empty path, as from a cancelled dialog, passes through unchanged so callers still see
    // empty. A path already recognised as a job keeps its name; any other gets the ending
    // appended, so "C:/jobs/weekly" becomes "C:/jobs/weekly.vlj".
    if (path.empty() || jobmodel::CAppDoc::RecogniseKind(path) == jobmodel::kDocJob) return path;
    return path + "." + jobmodel::kJobExtension;
}

// Whether a file can take the open document's place: a job that reads, a
// backup or another zip. False after the message.
bool CanOpen(const std::string& path) {
    const int kind = jobmodel::CAppDoc::RecogniseKind(path);
    // Backups and other recognised non-job kinds are accepted without being read. A job or an
    // unrecognised file is trial-loaded into a separate throwaway document, so a file that fails
    // to load never disturbs the open one.
    if (kind != jobmodel::kDocJob && kind != jobmodel::kDocUnrecognised) return true;
    jobmodel::CAppDoc probe(jobmodel::DocHost::Runner);
    return probe.OnOpenDocument(path);
}

}  // namespace

// The document is held by reference and not owned here. Its pointer to m_scheduleHooks must be
// cleared before that member is destroyed with the frame.
CMainFrame::~CMainFrame() {
    desktop::RemoveModalPump();
    m_doc.SetScheduleHooks(nullptr);
}

CMainFrame::CMainFrame(jobmodel::CAppDoc& doc, QWidget* parent) : QMainWindow(parent), m_doc(doc) {
    desktop::InstallModalPump();
    setAcceptDrops(true);
    // The hooks let the document save the job and read its path through this frame. They are
    // installed before ShowDocument gives them to the Scheduler page.
    m_scheduleHooks.m_saveJob = [this] { return Save(); };
    m_scheduleHooks.m_jobPath = [this] { return m_doc.GetPathName(); };
    m_doc.SetScheduleHooks(&m_scheduleHooks);
    // This is the default path prompt used by Save and SaveAs. Replacing the member changes how
    // both ask for a path.
    m_askSavePath = [this](const QString& title, const std::string& proposed) {
        return AskSavePath(this, title, proposed);
    };
    // The default picker for "Delete a job" opens in the configured job folder, which is read
    // afresh on each use, with its accept button relabelled. It returns empty on cancel, and
    // DeleteJob then does nothing.
    m_pickJobToDelete = [this] {
        const QString folder =
            QString::fromStdString(jobmodel::CSettingsRegistry(jobmodel::ChooseSettingsRoot()).GetJobFolder());
        QFileDialog dialog(this, "Delete Job", folder, "Vellora Jobs (*.vlj)");
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setLabelText(QFileDialog::Accept, "Delete");
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::string();
        return dialog.selectedFiles().front().toStdString();
    };
    // Every command is parented to the frame, so it is deleted with the frame. The icon defaults
    // to none for menu-only commands.
    auto command = [this](const char* text, const char* tip, const QIcon& icon = QIcon()) {
        auto* action = new QAction(icon, text, this);
        action->setStatusTip(tip);
        return action;
    };
    m_new = command("&New", "Create a new backup job", desktop::CommandIcon("document-new", QStyle::SP_FileIcon));
    m_new->setShortcut(QKeySequence::New);
    m_new->setIconText("New");
    m_open = command("&Open...", "Open a backup job, backup file or zip file",
                     desktop::CommandIcon("document-open", QStyle::SP_DialogOpenButton));
    m_open->setShortcut(QKeySequence::Open);
    m_open->setIconText("Open");
    m_save = command("&Save", "Save the backup job", desktop::CommandIcon("document-save", QStyle::SP_DialogSaveButton));
    m_save->setShortcut(QKeySequence::Save);
    m_save->setIconText("Save");
    m_saveAs = command("Save &As...", "Save the backup job under a new name");
    m_deleteJob = command("&Delete a job", "Delete a backup job, its schedule and its index");
    QAction* exit = command("E&xit", "Quit the application");
    QAction* undo = command("&Undo", "Undo the last action", desktop::CommandIcon("edit-undo", QStyle::SP_ArrowBack));
    QAction* cut = command("Cu&t", "Cut the selection", DrawnCommandIcon("edit-cut", Drawn::Cut));
    QAction* copy = command("&Copy", "Copy the selection", DrawnCommandIcon("edit-copy", Drawn::Copy));
    QAction* paste = command("&Paste", "Insert the clipboard", DrawnCommandIcon("edit-paste", Drawn::Paste));
    undo->setShortcut(QKeySequence::Undo);
    cut->setShortcut(QKeySequence::Cut);
    copy->setShortcut(QKeySequence::Copy);
    paste->setShortcut(QKeySequence::Paste);
    undo->setIconText("Undo");
    cut->setIconText("Cut");
    copy->setIconText("Copy");
    paste->setIconText("Paste");
    m_runBackup = command("&Run Backup", "Run this backup job now",
                          desktop::CommandIcon("media-playback-start", QStyle::SP_MediaPlay));
    m_runBackup->setIconText("Run Backup");
    m_about = command("&About Vellora...", "Display program information",
                      desktop::CommandIcon("help-about", QStyle::SP_MessageBoxInformation));
    m_about->setIconText("About");
    QAction* help = command("&Help Topics", "List Help topics");
    QAction* toolbarShown = command("&Toolbar", "Show or hide the toolbar");
    QAction* statusShown = command("&Status Bar", "Show or hide the status bar");
    toolbarShown->setCheckable(true);
    statusShown->setCheckable(true);
    // Both toggles start checked because the toolbar and status bar start visible. Each toggle
    // then drives visibility through the connections below.
    toolbarShown->setChecked(true);
    statusShown->setChecked(true);

    m_fileMenu = menuBar()->addMenu("&File");
    m_fileMenu->addActions({m_new, m_open, m_save, m_saveAs});
    m_fileMenu->addSeparator();
    m_fileMenu->addAction(m_deleteJob);
    // The separator before the recent entries is kept so ShowRecentFiles can hide it when the list
    // is empty.
    m_recentSeparator = m_fileMenu->addSeparator();
    // Four fixed entries are created once and afterwards only relabelled and shown or hidden. Each
    // opens the path stored in its data, read when clicked, so it follows later relabelling.
    for (int i = 0; i < kRecentFiles; ++i) {
        auto* recent = new QAction(this);
        connect(recent, &QAction::triggered, this, [this, recent] {
            if (SaveModified()) OpenFile(recent->data().toString().toStdString());
        });
        m_recentActions.push_back(recent);
        m_fileMenu->addAction(recent);
    }
    m_fileMenu->addSeparator();
    m_fileMenu->addAction(exit);
    QMenu* edit = menuBar()->addMenu("&Edit");
    edit->addActions({undo, cut, copy, paste});
    QMenu* view = menuBar()->addMenu("&View");
    view->addActions({toolbarShown, statusShown});
    QMenu* skins = view->addMenu("S&kin");
    auto* skinGroup = new QActionGroup(this);
    // ApplySkin returns the skin now in force, which decides the checked choice. The action group,
    // exclusive by default, keeps just one of the three choices checked.
    const int current = desktop::ApplySkin();
    for (const auto& [label, skin] : {std::pair{"2002 Style", 1}, std::pair{"2003 Style", 2}, std::pair{"2005 Style", 3}}) {
        QAction* choice = skins->addAction(label);
        choice->setCheckable(true);
        choice->setChecked(skin == current);
        skinGroup->addAction(choice);
        // Each choice captures its own copy of the skin number, so each choice sets its own skin.
        connect(choice, &QAction::triggered, this, [skin = skin] { desktop::SetSkin(skin); });
    }
    m_options = command("&Options", "Change the program's options",
                        desktop::CommandIcon("preferences-system", QStyle::SP_FileDialogDetailedView));
    m_options->setIconText("Options");
    QMenu* tools = menuBar()->addMenu("&Tools");
    tools->addActions({m_runBackup, m_options});
    QAction* tip = command("Tip of the Day", "Display a tip");
    QMenu* helpMenu = menuBar()->addMenu("&Help");
    helpMenu->addActions({help, tip, m_about});
    connect(tip, &QAction::triggered, this, &CMainFrame::ShowTip);

    // The order of these additions is the order ToolbarTexts reports, with one empty text for each
    // separator.
    m_toolbar = addToolBar("Main Toolbar");
    m_toolbar->setMovable(false);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_toolbar->addActions({m_new, m_open, m_save});
    m_toolbar->addSeparator();
    m_toolbar->addActions({cut, copy, paste, undo});
    m_toolbar->addSeparator();
    m_toolbar->addAction(m_about);
    m_toolbar->addSeparator();
    m_toolbar->addAction(m_options);
    m_toolbar->addSeparator();
    m_toolbar->addAction(m_runBackup);

    // The caption bar under the toolbar: the document's icon and title.
    addToolBarBreak();
    // The break above puts this bar on its own row, below the main toolbar. Its labels are filled
    // by ShowDocument and Save.
    QToolBar* captionBar = addToolBar("Caption");
    captionBar->setMovable(false);
    m_captionIcon = new QLabel(captionBar);
    m_caption = new QLabel(captionBar);
    QFont bold = m_caption->font();
    bold.setBold(true);
    // The caption is 1.3 times the default size, so a 9 point font becomes 11.7 points.
    bold.setPointSizeF(bold.pointSizeF() * 1.3);
    m_caption->setFont(bold);
    m_caption->setContentsMargins(4, 2, 6, 2);
    captionBar->addWidget(m_captionIcon);
    captionBar->addWidget(m_caption);

    // The tab view starts empty; ShowDocument fills it at the end of the constructor.
    m_tabs = new QTabWidget(this);
    setCentralWidget(m_tabs);
    m_status = new CProgressStatusBar(this);
    setStatusBar(m_status);

    connect(m_new, &QAction::triggered, this, [this] {
        if (SaveModified()) NewJob();
    });
    // The unsaved-changes prompt comes before the file dialog, so cancelling it never shows the
    // dialog. An empty choice from a cancelled dialog opens nothing.
    connect(m_open, &QAction::triggered, this, [this] {
        if (!SaveModified()) return;
        const QString chosen = QFileDialog::getOpenFileName(
            this, "Open", QString::fromStdString(jobmodel::CSettingsRegistry(jobmodel::ChooseSettingsRoot()).GetJobFolder()),
            "Vellora Jobs (*.vlj);;Vellora Files (*.velarc);;Zip Files (*.zip)");
        if (!chosen.isEmpty()) OpenFile(chosen.toStdString());
    });
    connect(m_save, &QAction::triggered, this, &CMainFrame::Save);
    connect(m_saveAs, &QAction::triggered, this, &CMainFrame::SaveAs);
    connect(m_deleteJob, &QAction::triggered, this, &CMainFrame::DeleteJob);
    connect(exit, &QAction::triggered, this, &QWidget::close);
    // The Edit commands act only on a focused single-line edit. With focus anywhere else they do
    // nothing.
    connect(undo, &QAction::triggered, this, [] {
        if (QLineEdit* e = FocusedEdit()) e->undo();
    });
    connect(cut, &QAction::triggered, this, [] {
        if (QLineEdit* e = FocusedEdit()) e->cut();
    });
    connect(copy, &QAction::triggered, this, [] {
        if (QLineEdit* e = FocusedEdit()) e->copy();
    });
    connect(paste, &QAction::triggered, this, [] {
        if (QLineEdit* e = FocusedEdit()) e->paste();
    });
    connect(toolbarShown, &QAction::toggled, m_toolbar, &QWidget::setVisible);
    connect(statusShown, &QAction::toggled, m_status, &QWidget::setVisible);
    connect(m_runBackup, &QAction::triggered, this, [this] {
        // Passes the document, Save as a callback, the program's folder and m_start to RunBackup.
        RunBackup(m_doc, [this] { return Save(); }, QCoreApplication::applicationDirPath().toStdString(), m_start);
    });
    connect(m_options, &QAction::triggered, this, [this] {
        // The settings are read afresh each time, so the dialog shows the current stored values.
        const jobmodel::CSettingsRegistry settings(jobmodel::ChooseSettingsRoot());
        CProgramOptionsDialog dialog(settings, this);
        dialog.exec();
    });
    connect(help, &QAction::triggered, this, [] { desktop::ShowHelpPage("index.html"); });
    // F1: the page of the active tab.
    auto* contextHelp = new QAction(this);
    contextHelp->setShortcut(QKeySequence::HelpContents);
    // The F1 action belongs to the window and not to a menu, so its shortcut works with no visible
    // entry.
    addAction(contextHelp);
    connect(contextHelp, &QAction::triggered, this, [this] { desktop::ShowHelpPage(HelpTopic()); });
    connect(m_about, &QAction::triggered, this, [this] {
        QMessageBox about(this);
        desktop::FillAboutBox(about, "About Vellora");
        // The box goes through m_execAbout, which by default runs it modally.
        m_execAbout(about);
    });

    ShowRecentFiles();
    // Where the user left the window last time, else a size that shows the tabs whole.
    const std::string placement = GetProfileString(kWindowSection, kWindowPlacement);
    // An empty entry, or one that restoreGeometry rejects, falls back to 940 by 640.
    if (placement.empty() || !restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(placement))))
        resize(940, 640);
    // Called last because it builds pages into m_tabs and hands m_status to the Restore page, and
    // both must already exist.
    ShowDocument();
}

QString CMainFrame::DocumentTitle() const {
    const std::string& path = m_doc.GetPathName();
    // A document with no path yet is titled "Untitled". Otherwise only the file name part of the
    // path is shown.
    return path.empty() ? QString("Untitled") : QString::fromStdString(platform::FileNamePart(path));
}

QString CMainFrame::HelpTopic() const {
    // The text of the current tab is matched against the known page names. For example,
    // "Scheduler" gives "Backup/OptionTabs/Tab_Scheduler.htm", while no tabs or an unknown name
    // gives "index.html".
    const QString tab = m_tabs->count() ? m_tabs->tabText(m_tabs->currentIndex()) : QString();
    for (const char* known : {"Backup", "Scheduler", "Options", "Logging", "Restore"})
        if (tab == known) return QString("Backup/OptionTabs/Tab_%1.htm").arg(tab);
    return "index.html";
}

QStringList CMainFrame::ToolbarTexts() const {
    QStringList texts;
    // Separators become empty strings, so positions line up with the toolbar entries one for one.
    for (QAction* a : m_toolbar->actions()) texts << (a->isSeparator() ? QString() : a->iconText());
    return texts;
}

void CMainFrame::ShowDocument() {
    const QString title = DocumentTitle();
    // "[*]" shows unsaved changes, as the desktop marks them.
    setWindowTitle(title + "[*] - Vellora");
    m_caption->setText(title);
    // Only a job document gets the editing pages, Run Backup, and Save As.
    const bool job = m_doc.m_nDocKind == jobmodel::kDocJob;
    const QPixmap icon = DocumentIcon(m_doc.m_nDocKind);
    m_captionIcon->setPixmap(icon);
    setWindowIcon(QIcon(icon));
    // Repainting is off while all pages are torn down and rebuilt, and is turned back on once the
    // new set is in place.
    setUpdatesEnabled(false);
    // removeTab does not delete the page widget, so each page is deleted here. The pointers are
    // then cleared so the accessors return null for pages the new document lacks.
    while (m_tabs->count()) {
        QWidget* page = m_tabs->widget(0);
        m_tabs->removeTab(0);
        delete page;
    }
    m_backupTab = nullptr;
    m_optionsTab = nullptr;
    m_loggingTab = nullptr;
    m_restoreTab = nullptr;
    m_schedulerTab = nullptr;
    // A job gets Backup, Scheduler, Options and Logging, in that order. Every kind gets Restore
    // last, so a backup or zip file shows only Restore.
    if (job) {
        m_backupTab = new CBackupTab(m_doc, [this] { Modified(); }, m_tabs);
        m_tabs->addTab(m_backupTab, "Backup");
        m_schedulerTab = new scheduling::CSchedulerTab(m_doc, m_scheduler, m_scheduleHooks, [this] { Modified(); },
                                                       [this] { return Save(); }, m_tabs);
        m_tabs->addTab(m_schedulerTab, "Scheduler");
        m_optionsTab = new COptionsTab(m_doc, [this] { Modified(); }, m_tabs);
        m_tabs->addTab(m_optionsTab, "Options");
        // Keeps the Options page informed whenever the destination text on the Backup page
        // changes. Using the page as receiver ends the connection when the page is deleted.
        connect(m_backupTab->m_backupFile, &QLineEdit::textChanged, m_optionsTab,
                [this](const QString& file) { m_optionsTab->DestinationChanged(file.toStdString()); });
        m_loggingTab = new CLoggingTab(m_doc, [this] { Modified(); }, [this] { return Save(); }, m_tabs);
        m_tabs->addTab(m_loggingTab, "Logging");
    }
    m_restoreTab = new restore::CRestoreTab(m_doc, m_status, m_tabs);
    m_tabs->addTab(m_restoreTab, "Restore");
    setUpdatesEnabled(true);
    m_runBackup->setEnabled(job);
    // Save As needs an existing path, so an untitled job must go through Save first.
    m_saveAs->setEnabled(job && !m_doc.GetPathName().empty());
    // A freshly shown document counts as unchanged, both in the document's flag and in the title's
    // mark.
    m_doc.SetModifiedFlag(false);
    setWindowModified(false);
}

// Called by every page on each edit. It marks the document changed and shows the unsaved mark in
// the title.
void CMainFrame::Modified() {
    m_doc.SetModifiedFlag();
    // Each call retitles the window on the desktop: only the first counts.
    if (!isWindowModified()) setWindowModified(true);
}

bool CMainFrame::NewJob() {
    // A refused new document leaves the current pages untouched.
    if (!m_doc.OnNewDocument()) return false;
    ShowDocument();
    return true;
}

// Returns true only when the file was loaded, recorded in the recent list and shown.
bool CMainFrame::OpenFile(const std::string& path) {
    // The open job stays when the file cannot take its place.
    if (!CanOpen(path)) return false;
    // CanOpen has already trial-loaded the file, yet this load can still fail, and then a new job
    // replaces the cleared document.
    if (!m_doc.OnOpenDocument(path)) {
        // The document is cleared by a failed load: a new job takes its place.
        NewJob();
        return false;
    }
    // A path enters the recent list only after a successful load.
    AddRecentFile(path);
    ShowDocument();
    return true;
}

bool CMainFrame::SavePages() {
    // The Scheduler page stores first and its result is not checked. The other three run in order
    // and, through the short-circuit, stop at the first refusal, so a Backup refusal leaves
    // Options and Logging unstored. An absent page counts as accepted.
    if (m_schedulerTab) m_schedulerTab->SaveToJob();
    return (!m_backupTab || m_backupTab->SaveToJob()) && (!m_optionsTab || m_optionsTab->SaveToJob()) &&
           (!m_loggingTab || m_loggingTab->SaveToJob());
}

bool CMainFrame::Save() {
    // Backups and zip files are never saved from here.
    if (m_doc.m_nDocKind != jobmodel::kDocJob) return false;
    // Every page checks its data before anything is written.
    if (!SavePages()) return false;
    std::string path = m_doc.GetPathName();
    // An untitled job proposes "Untitled.vlj" in the job folder, or bare "Untitled.vlj" when no
    // folder is set. A cancelled prompt returns false, leaving the job untitled and still
    // modified.
    if (path.empty()) {
        const std::string folder = jobmodel::CSettingsRegistry(jobmodel::ChooseSettingsRoot()).GetJobFolder();
        path = WithJobExtension(m_askSavePath("Save As", (folder.empty() ? "" : folder + "/") + "Untitled.vlj"));
        if (path.empty()) return false;
    }
    // A failed write returns false with the title, recent list and modified mark unchanged.
    if (!m_doc.OnSaveDocument(path)) return false;
    AddRecentFile(path);
    // Only the title, caption and Save As are refreshed. The pages are not rebuilt, so the user's
    // place on them is kept.
    setWindowTitle(DocumentTitle() + "[*] - Vellora");
    m_caption->setText(DocumentTitle());
    m_saveAs->setEnabled(true);
    setWindowModified(false);
    return true;
}

bool CMainFrame::SaveAs() {
    // Save As works only on a job already saved under a path.
    if (m_doc.m_nDocKind != jobmodel::kDocJob || m_doc.GetPathName().empty()) return false;
    if (!SavePages()) return false;
    const std::string oldPath = m_doc.GetPathName();
    // The current path is proposed so the user edits from it.
    const std::string path = WithJobExtension(m_askSavePath("Save As", oldPath));
    if (path.empty() || !m_doc.OnSaveDocument(path)) return false;
    // Saving under a different path writes the job, then clears its schedule and writes again, so
    // the copy carries no schedule. Saving over the same path keeps the schedule.
    if (!platform::SamePath(path, oldPath)) {
        platform::Messages().Show("Scheduling details have not been copied to the new backup job.\nPlease remember to "
                                  "create a new schedule for this job if required.",
                                  "Vellora", platform::MB_OK | platform::MB_ICONINFORMATION);
        m_doc.ResetSchedule();
        m_doc.OnSaveDocument(path);
    }
    AddRecentFile(path);
    // The pages are rebuilt so they show the document as saved under its new path, schedule
    // included.
    ShowDocument();
    return true;
}

// Yes returns Save's result, so a failed save or a cancelled path prompt keeps the document and
// stops the caller. No discards the changes and lets the caller go on.
bool CMainFrame::SaveModified() {
    if (!m_doc.IsModified()) return true;
    const int answer = platform::Messages().Show("Save changes to " + DocumentTitle().toStdString() + "?", "Vellora",
                                                 platform::MB_YESNOCANCEL | platform::MB_ICONEXCLAMATION);
    if (answer == platform::IDCANCEL) return false;
    if (answer == platform::IDYES) return Save();
    m_doc.OnDiscardChanges();
    return true;
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    // A cancelled prompt or failed save keeps the window open. The geometry is written only when
    // the close goes ahead.
    if (!SaveModified()) {
        event->ignore();
        return;
    }
    WriteProfileString(kWindowSection, kWindowPlacement, saveGeometry().toBase64().toStdString());
    event->accept();
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event) {
    // Any drag carrying URLs is accepted here; dropEvent decides what is used.
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    // Only the first URL is used, and only when it names a local file. Other drops are ignored
    // without being accepted.
    if (urls.isEmpty() || !urls.front().isLocalFile()) return;
    event->acceptProposedAction();
    if (SaveModified()) OpenFile(urls.front().toLocalFile().toStdString());
}

void CMainFrame::AddRecentFile(const std::string& path) {
    // The new path goes first, then the stored entries in order, skipping empty ones and the same
    // path, up to four. For example, A,B,C,D plus C gives C,A,B,D, and plus E gives E,A,B,C,
    // dropping D.
    std::vector<std::string> files = {path};
    for (int i = 1; i <= kRecentFiles; ++i) {
        const std::string file = GetProfileString(kRecentSection, "File" + std::to_string(i));
        if (!file.empty() && !platform::SamePath(file, path) && files.size() < kRecentFiles) files.push_back(file);
    }
    // Only File1 to File n are rewritten, where n is the count just built and never more than
    // four.
    for (size_t i = 0; i < files.size(); ++i) WriteProfileString(kRecentSection, "File" + std::to_string(i + 1), files[i]);
    ShowRecentFiles();
}

void CMainFrame::ShowRecentFiles() {
    bool any = false;
    for (int i = 0; i < kRecentFiles; ++i) {
        const std::string file = GetProfileString(kRecentSection, "File" + std::to_string(i + 1));
        QAction* action = m_recentActions[static_cast<size_t>(i)];
        action->setVisible(!file.empty());
        // The "&1" to "&4" prefixes make the digit each entry's menu mnemonic. An entry whose key
        // is empty is hidden.
        action->setText(QString("&%1 %2").arg(i + 1).arg(QString::fromStdString(file)));
        action->setData(QString::fromStdString(file));
        any = any || !file.empty();
    }
    // The separator shows only when at least one entry is visible.
    m_recentSeparator->setVisible(any);
}

void CMainFrame::ShowTip() {
    CTipOfTheDay tips;
    // When the tips file cannot be opened, no dialog and no message appear.
    if (!tips.Open(TipsFile())) return;
    CTipDialog dialog(tips, this);
    dialog.exec();
}

void CMainFrame::DeleteJob() {
    const std::string path = m_pickJobToDelete();
    if (path.empty()) return;
    // The open job is refused by the deletion itself, before any question.
    if (!platform::SamePath(path, m_doc.GetPathName()) &&
        platform::Messages().Show("Delete the job \"" + jobmodel::JobTitle(path) + "\" with its schedule and index?",
                                  "Vellora", platform::MB_YESNO | platform::MB_ICONQUESTION) != platform::IDYES)
        return;
    std::string error;
    jobmodel::DeletedJobFiles removed;
    // The open job's path is passed on so the deletion can refuse it. A refusal returns with no
    // report.
    if (!scheduling::DeleteJobAndSchedule(path, m_doc.GetPathName(), error, &removed)) return;
    std::string text = scheduling::DeletionReport(path, removed);
    // A schedule that could not be removed is reported below the list of removed files, and the
    // message then uses the warning icon.
    if (!error.empty()) text += "\n\nIts schedule could not be removed:\n" + error;
    platform::Messages().Show(text, "Vellora",
                              platform::MB_OK | (error.empty() ? platform::MB_ICONINFORMATION : platform::MB_ICONEXCLAMATION));
}

}  // namespace editor
