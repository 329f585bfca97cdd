/*
 * Builds the Backup tab's widgets and wires them to a CBackupTree, the selection view and the
 * BackupPageFields loaded from the job. The constructor lays out the tree, the destination fields
 * and the file-type filter. It then loads the job's values, and only afterwards connects signals,
 * whose handlers call the modified callback the owner supplies. BuildTree points the tree at the
 * job's items and rebuilds the view. Refresh stores the marks into the job before rebuilding, so
 * the marks survive. SaveToJob copies the line edits into the fields before SaveBackupPage
 * validates them and writes them to the job.
 */
#include "editor/BackupTab.h"

#include "desktop/DesktopOpen.h"

#include "editor/Profile.h"
#include "platform/FileSystem.h"
#include "platform/MessageService.h"
#include "platform/SpecialFolders.h"

#include <QAction>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHash>
#include <QMenu>
#include <QMimeDatabase>
#include <QRadioButton>
#include <QVBoxLayout>

namespace editor {

using selection::SelectionNode;

namespace {

// This is the upper bound, in characters, on the description that the line edit accepts.
constexpr int kDescriptionLimit = 1024;

// One look-up per kind of node: a folder may hold tens of thousands of
// files, and the same icon lets the view reuse one picture for them all.
QIcon NodeIcon(QHash<QString, QIcon>& cache, const SelectionNode& node) {
    // Static, so a single provider serves every call.
    static QFileIconProvider provider;
    // The key is the node's kind. The root is the computer and its children are drives; below them
    // come folders, and then files keyed by lower-cased suffix, so 'a.TXT' and 'b.txt' share
    // 'txt'. A file with no suffix gets the empty key. The keys that start with a slash cannot be
    // a suffix, since a suffix holds no slash.
    const QString key = !node.parent             ? "/computer"
                        : !node.parent->parent   ? "/drive"
                        : node.IsFolder()        ? "/folder"
                                                 : QFileInfo(QString::fromStdString(node.name)).suffix().toLower();
    auto cached = cache.constFind(key);
    if (cached != cache.constEnd()) return *cached;
    QIcon icon;
    if (key == "/computer") icon = provider.icon(QFileIconProvider::Computer);
    else if (key == "/drive") icon = provider.icon(QFileIconProvider::Drive);
    else if (key == "/folder") icon = provider.icon(QFileIconProvider::Folder);
    else {
        // By name alone, as the restore tree does.
        const QMimeType type =
            QMimeDatabase().mimeTypeForFile(QString::fromStdString(node.name), QMimeDatabase::MatchExtension);
        // Falls back from the type's own theme icon to its generic theme icon, then to the
        // provider's plain file icon.
        icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName(), provider.icon(QFileIconProvider::File)));
    }
    // insert returns an iterator to the stored icon. A fallback icon is cached too, so each key is
    // looked up only once.
    return *cache.insert(key, icon);
}

}  // namespace

CBackupTab::CBackupTab(jobmodel::CAppDoc& doc, std::function<void()> modified, QWidget* parent)
    : QWidget(parent), m_doc(doc), m_modified(std::move(modified)) {
    m_includeSubfolders = new QCheckBox("Include &Subfolders when selecting", this);
    // Subfolders are included by default; BuildTree copies this state into the tree.
    m_includeSubfolders->setChecked(true);
    m_showFiles = new QCheckBox("Sho&w Files on tree", this);
    m_quickSelect = new QToolButton(this);
    m_quickSelect->setText("&Quick Select");
    m_quickSelect->setPopupMode(QToolButton::InstantPopup);
    auto* quickMenu = new QMenu("Quick Select", m_quickSelect);
    // Pairs each Quick Select label with its tree item; each menu action calls QuickSelect with
    // that item.
    const std::pair<const char*, CBackupTree::QuickSelectItem> quickItems[] = {
        {"Favourites", CBackupTree::kFavourites},
        {"My Documents", CBackupTree::kMyDocuments},
        {"Scheduled Tasks", CBackupTree::kScheduledTasks},
        {"Desktop", CBackupTree::kDesktop}};
    for (const auto& [label, item] : quickItems)
        connect(quickMenu->addAction(label), &QAction::triggered, this, [this, item = item] { QuickSelect(item); });
    m_quickSelect->setMenu(quickMenu);

    m_view = new selection::CSelectionTreeView(this);
    // The view asks the tree to list a node when the node expands, and takes its icons from the
    // per-kind cache.
    m_view->Attach(
        &m_tree, [this](SelectionNode& node) { m_tree.Expand(node); },
        [this](const SelectionNode& node) { return NodeIcon(m_icons, node); });
    m_path = new QLabel(this);
    m_path->setMinimumWidth(50);
    m_description = new QLineEdit(this);
    m_description->setMaxLength(kDescriptionLimit);
    m_backupFile = new QLineEdit(this);
    m_browse = new QPushButton("...", this);
    m_browse->setFixedWidth(32);

    auto* filterBox = new QGroupBox("File Types", this);
    m_filter = new QButtonGroup(this);
    const std::pair<const char*, int> modes[] = {{"A&ll Selected Files", jobmodel::kFilterAll},
                                                 {"&Include (Only include file types listed below)", jobmodel::kFilterInclude},
                                                 {"E&xclude (Exclude all file types listed below)", jobmodel::kFilterExclude}};
    auto* filterLayout = new QGridLayout(filterBox);
    int row = 0;
    for (const auto& [label, mode] : modes) {
        auto* button = new QRadioButton(label, filterBox);
        // Each radio button's id is its filter mode, so idClicked hands the mode straight to
        // ChooseFilterMode, and ShowFilter can find a button by mode.
        m_filter->addButton(button, mode);
        filterLayout->addWidget(button, row++, 0, 1, 3);
    }
    auto* typeLabel = new QLabel("Add File T&ype:  (eg  *.bak)", filterBox);
    filterLayout->addWidget(typeLabel, row++, 0, 1, 3);
    m_fileType = new QLineEdit(filterBox);
    typeLabel->setBuddy(m_fileType);
    m_add = new QPushButton("<- &Add", filterBox);
    m_remove = new QPushButton("-> &Remove", filterBox);
    m_fileTypes = new QListWidget(filterBox);
    filterLayout->addWidget(m_fileType, row, 0);
    filterLayout->addWidget(m_add, row++, 1);
    // The list spans two rows, so Remove sits at its top and the stretch row below takes any spare
    // height.
    filterLayout->addWidget(m_fileTypes, row, 0, 2, 1);
    filterLayout->addWidget(m_remove, row, 1, Qt::AlignTop);
    filterLayout->setRowStretch(row + 1, 1);

    auto* left = new QVBoxLayout;
    auto* options = new QHBoxLayout;
    options->addWidget(m_includeSubfolders);
    options->addWidget(m_showFiles);
    options->addStretch();
    options->addWidget(m_quickSelect);
    left->addLayout(options);
    left->addWidget(m_view, 1);
    left->addWidget(m_path);
    auto* fields = new QGridLayout;
    auto* descriptionLabel = new QLabel("&Description:", this);
    descriptionLabel->setBuddy(m_description);
    auto* backupLabel = new QLabel("&Backup File:", this);
    backupLabel->setBuddy(m_backupFile);
    fields->addWidget(descriptionLabel, 0, 0);
    fields->addWidget(m_description, 0, 1, 1, 2);
    fields->addWidget(backupLabel, 1, 0);
    fields->addWidget(m_backupFile, 1, 1);
    fields->addWidget(m_browse, 1, 2);
    left->addLayout(fields);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left, 3);
    layout->addWidget(filterBox, 2);

    // The job's values.
    m_fields = LoadBackupPage(doc);
    m_description->setText(QString::fromStdString(m_fields.description));
    m_backupFile->setText(QString::fromStdString(m_fields.backupFile));
    // Files are shown if the job has a marked file; otherwise the last choice saved in the profile
    // decides.
    m_showFiles->setChecked(
        InitialShowFiles(doc.m_BackupSettings.m_items, GetProfileInt("General", "ShowFiles", 0) != 0));
    // These calls run before any signal is connected, so loading the job does not call the
    // modified callback.
    ShowFilter();
    BuildTree();

    // Only later clicks use the new value; marks already made stay as they are.
    connect(m_includeSubfolders, &QCheckBox::toggled, this, [this](bool on) { m_tree.m_bIncludeSubfolders = on; });
    connect(m_showFiles, &QCheckBox::toggled, this, &CBackupTab::ShowFilesToggled);
    connect(m_view, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        const SelectionNode* node = m_view->NodeFor(item);
        const QString path = node ? QString::fromStdString(m_tree.GetItemPath(*node)) : QString();
        // The path is elided in the middle to the label's current width, which keeps both its
        // start and the file name visible.
        m_path->setText(m_path->fontMetrics().elidedText(path, Qt::ElideMiddle, m_path->width()));
    });
    auto* refresh = new QAction("Refresh", m_view);
    refresh->setShortcut(QKeySequence::Refresh);
    // F5 works while the tree or its children have focus, and nowhere else in the window.
    refresh->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    m_view->addAction(refresh);
    connect(refresh, &QAction::triggered, this, &CBackupTab::Refresh);
    // The file manager's own commands for a node; nothing that cuts, copies,
    // deletes or renames.
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_view, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QTreeWidgetItem* item = m_view->itemAt(at);
        const SelectionNode* node = m_view->NodeFor(item);
        // A node with no file-system object, such as Computer, gets no menu.
        if (!node || !node->fileSystemObject) return;
        m_view->setCurrentItem(item);
        const std::string path = m_tree.GetItemPath(*node);
        QMenu menu(this);
        QAction* open = menu.addAction("&Open");
        QAction* containing = menu.addAction("Open &Containing Folder");
        // '/' has no containing folder.
        containing->setEnabled(path != "/");
        QAction* chosen = menu.exec(m_view->viewport()->mapToGlobal(at));
        // A dismissed menu returns null, which matches neither action, so the target is empty and
        // nothing opens.
        const std::string target = chosen == open ? path : chosen == containing ? platform::FolderPart(path) : "";
        if (!target.empty()) desktop::OpenOrTell(target, "Vellora");
    });
    // These use textEdited rather than textChanged, so the setText calls in the constructor and in
    // SaveToJob do not mark the job modified.
    connect(m_description, &QLineEdit::textEdited, this, [this] { m_modified(); });
    connect(m_backupFile, &QLineEdit::textEdited, this, [this] { m_modified(); });
    connect(m_browse, &QPushButton::clicked, this, &CBackupTab::ChooseBackupFile);
    connect(m_filter, &QButtonGroup::idClicked, this, [this](int mode) {
        ChooseFilterMode(m_fields, mode);
        ShowFilter();
        m_modified();
    });
    connect(m_add, &QPushButton::clicked, this, [this] {
        // A refused or empty type stays in the field so the user can edit it.
        if (!AddFileType(m_fields, m_fileType->text().toStdString())) return;
        m_fileType->clear();
        ShowFilter();
        m_modified();
    });
    // Enter in the field adds, as the button next to it does.
    connect(m_fileType, &QLineEdit::returnPressed, m_add, &QPushButton::click);
    connect(m_remove, &QPushButton::clicked, this, [this] {
        // With no row selected, currentRow is -1 and nothing is removed. ShowFilter fills the list
        // in the order of m_fields.fileTypes, so the row number is the index into that vector.
        const int at = m_fileTypes->currentRow();
        if (at < 0) return;
        m_fields.fileTypes.erase(m_fields.fileTypes.begin() + at);
        ShowFilter();
        m_modified();
    });
}

void CBackupTab::BuildTree() {
    // The callback is cleared while InitRoot reapplies the job's marks, so rebuilding does not
    // mark the job modified. It is restored at the end, so the user's later marks do.
    m_tree.m_onModified = nullptr;
    m_tree.m_bShowFiles = m_showFiles->isChecked();
    m_tree.m_bIncludeSubfolders = m_includeSubfolders->isChecked();
    // The tree reads the job's items directly; Refresh stores the current marks into this same
    // array before calling here.
    m_tree.m_pItems = &m_doc.m_BackupSettings.m_items;
    m_tree.InitRoot();
    m_view->Rebuild();
    // Scrolls to the first stored item that InitRoot found.
    if (m_tree.m_pFirstSelected) m_view->scrollToItem(m_view->ItemFor(m_tree.m_pFirstSelected));
    m_tree.m_onModified = m_modified;
}

void CBackupTab::ShowFilter() {
    // A mode with no button leaves the radio buttons as they are.
    if (QAbstractButton* button = m_filter->button(m_fields.filterMode)) button->setChecked(true);
    m_fileTypes->clear();
    for (const auto& type : m_fields.fileTypes) m_fileTypes->addItem(QString::fromStdString(type));
    // In all-files mode the list only shows '*' and cannot be edited.
    const bool editable = m_fields.filterMode != jobmodel::kFilterAll;
    for (QWidget* w : {static_cast<QWidget*>(m_fileType), static_cast<QWidget*>(m_add),
                       static_cast<QWidget*>(m_remove), static_cast<QWidget*>(m_fileTypes)})
        w->setEnabled(editable);
}

void CBackupTab::ShowFilesToggled(bool on) {
    // Hiding files is refused while any file is marked on its own. The blocker stops
    // setChecked(true) from calling this slot again.
    if (!on && m_tree.ExplicitFiles() > 0) {
        platform::Messages().Show("You cannot un-select this item while there are individual files selected !",
                                  "Vellora", platform::MB_OK | platform::MB_ICONEXCLAMATION);
        const QSignalBlocker quiet(m_showFiles);
        m_showFiles->setChecked(true);
        return;
    }
    // The choice is saved to the profile and used by jobs that have no marked files.
    WriteProfileInt("General", "ShowFiles", on ? 1 : 0);
    Refresh();
}

void CBackupTab::Refresh() {
    // The marks survive the rebuild: they go into the job first.
    const QTreeWidgetItem* current = m_view->currentItem();
    const SelectionNode* node = m_view->NodeFor(current);
    // The current node is remembered by path, because the rebuild destroys the nodes.
    const std::string selectedPath = node ? m_tree.GetItemPath(*node) : std::string();
    m_tree.StoreSelection(m_doc.m_BackupSettings.m_items);
    BuildTree();
    // FindPath lists nothing, so the old current node is found only if re-marking the job's items
    // made its folder again; otherwise no item becomes current.
    if (SelectionNode* again = m_tree.FindPath(selectedPath)) m_view->setCurrentItem(m_view->ItemFor(again));
}

void CBackupTab::ChooseBackupFile() {
    const std::string current = m_backupFile->text().toStdString();
    std::string folder = platform::FolderPart(current);
    // When the current entry has no existing folder, the dialog falls back to My Backups in the
    // personal folder.
    if (folder.empty() || !platform::IsFolder(folder)) folder = platform::GetPersonalFolder() + "/My Backups";
    const QString velarc = "Vellora Files (*.velarc)", zip = "Zip Files (*.zip)";
    QString filter = velarc;
    QString chosen = QFileDialog::getSaveFileName(this, "Set Backup Filename",
                                                  QString::fromStdString(folder + "/Backup.velarc"),
                                                  velarc + ";;" + zip, &filter);
    if (chosen.isEmpty()) return;
    // A name with no extension gets the chosen filter's extension, so 'b' with the Zip filter
    // becomes 'b.zip'. A name with some other extension is left for SaveBackupPage to question.
    if (QFileInfo(chosen).suffix().isEmpty()) chosen += filter == zip ? ".zip" : ".velarc";
    // setText does not emit textEdited, so the modified callback is called by hand.
    m_backupFile->setText(chosen);
    m_modified();
}

void CBackupTab::QuickSelect(CBackupTree::QuickSelectItem item) {
    const auto marked = m_tree.QuickSelect(item);
    // The view is rebuilt after marking, because SelectPath may have created and listed nodes the
    // view does not have yet.
    m_view->Rebuild();
    for (const SelectionNode* node : marked) m_view->scrollToItem(m_view->ItemFor(node));
}

bool CBackupTab::SaveToJob() {
    // The line edits are read only here; until now, only the filter and the type list have been
    // kept in m_fields.
    m_fields.backupFile = m_backupFile->text().toStdString();
    m_fields.description = m_description->text().toStdString();
    const bool saved = SaveBackupPage(m_fields, m_tree, m_doc);
    // A corrected file name shows; a refused one keeps the focus.
    m_backupFile->setText(QString::fromStdString(m_fields.backupFile));
    if (!saved) m_backupFile->setFocus();
    return saved;
}

}  // namespace editor
