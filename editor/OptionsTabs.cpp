/*
 * Builds the job editor's Options and Logging tabs, and the password dialog, on top of the rules
 * in OptionsPage.h. The Options tab keeps an OptionsPageFields copy of its controls. Each user
 * change reads the controls into that copy with Take, lets the page rules adjust it, writes it
 * back with Show and reports the change through the modified callback. The password is written
 * into the job as soon as its dialogs close, while the other options reach the job only through
 * SaveToJob. The Logging tab reads the job's log switches when it is built, writes them back in
 * SaveToJob, and watches the log folder to enable its View Last Log button.
 */
#include "editor/OptionsTabs.h"

#include "desktop/PasswordFields.h"

#include "desktop/DesktopOpen.h"

#include "jobmodel/SettingsRegistry.h"
#include "logbook/LogContent.h"
#include "platform/FileSystem.h"
#include "platform/MessageService.h"
#include "platform/Volumes.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QVBoxLayout>

namespace editor {

using desktop::MaskedEdit;
using desktop::OkCancel;

namespace {

// The title of the message boxes these tabs show.
constexpr const char* kCaption = "Vellora";

}  // namespace

CdlgZipSetPassword::CdlgZipSetPassword(std::string current, QWidget* parent)
    : QDialog(parent), m_current(std::move(current)) {
    setWindowTitle("Enter Password");
    m_old = MaskedEdit(this);
    m_new = MaskedEdit(this);
    m_confirm = MaskedEdit(this);
    auto* form = new QFormLayout(this);
    form->addRow("&Old Password", m_old);
    form->addRow("&New Password:", m_new);
    form->addRow("&Confirm New Password:", m_confirm);
    form->addRow(OkCancel(this));
    // With no current password there is nothing to confirm, so the old-password field stays
    // disabled and PasswordRefusal gets it empty.
    m_old->setEnabled(!m_current.empty());
}

// Overrides OK. The dialog closes only when PasswordRefusal finds nothing wrong with the four
// strings. Otherwise its message is shown and the fields keep what was typed, so the user can
// correct it.
void CdlgZipSetPassword::accept() {
    const std::string refusal = PasswordRefusal(m_current, m_old->text().toStdString(), m_new->text().toStdString(),
                                                m_confirm->text().toStdString());
    if (!refusal.empty()) {
        platform::Messages().Show(refusal, kCaption, platform::MB_OK | platform::MB_ICONEXCLAMATION);
        return;
    }
    QDialog::accept();
}

// m_bRemovable comes from the Backup File the job holds at construction, and DestinationChanged
// keeps it current afterwards.
COptionsTab::COptionsTab(jobmodel::CAppDoc& doc, std::function<void()> modified, QWidget* parent)
    : QWidget(parent),
      m_doc(doc),
      m_modified(std::move(modified)),
      m_bRemovable(platform::IsRemovableVolume(doc.m_BackupSettings.m_strBackupFile)) {
    m_compression = new QComboBox(this);
    m_compression->addItems({"No compression", "Low compression (Fastest)", "Normal Compression",
                             "Maximum compression (Slowest)"});
    m_verify = new QCheckBox("Verif&y Backup File", this);
    m_archive = new QCheckBox("&Archive changed/deleted files", this);
    m_purgeDays = new QLineEdit(this);
    // The four-character limit and the validator together bound the purge age to 0..9999 days, and
    // the width fits five zeros plus room for the frame.
    m_purgeDays->setMaxLength(4);
    m_purgeDays->setValidator(new QIntValidator(0, 9999, m_purgeDays));
    m_purgeDays->setFixedWidth(m_purgeDays->fontMetrics().horizontalAdvance("00000") + 12);
    m_usePassword = new QCheckBox("&Use Password:", this);
    m_change = new QPushButton("Chan&ge", this);
    m_useVolumeName = new QCheckBox("&Only save to disks with this Volume Name:", this);
    m_volumeName = new QLineEdit(this);
    m_volumeName->setMaxLength(9);
    m_readLabel = new QPushButton("...", this);
    m_readLabel->setFixedWidth(32);
    // For the compression, spanning and non-empty combos the item index is the stored value: Take
    // and Show copy the fields straight to and from currentIndex, so the items must stay in the
    // order of the values they stand for.
    m_spanning = new QComboBox(this);
    m_spanning->addItems({"Never", "Always", "Enable"});
    m_nonEmpty = new QComboBox(this);
    m_nonEmpty->addItems({"Erase existing files", "Append files", "Ask for another disk", "Abort backup"});

    auto* backup = new QGroupBox("Backup", this);
    auto* backupLayout = new QGridLayout(backup);
    auto* compressionLabel = new QLabel("&Compression Level:", backup);
    compressionLabel->setBuddy(m_compression);
    backupLayout->addWidget(compressionLabel, 0, 0);
    backupLayout->addWidget(m_compression, 0, 1, 1, 3);
    backupLayout->addWidget(m_verify, 1, 0, 1, 4);
    backupLayout->addWidget(m_archive, 2, 0, 1, 4);
    auto* purge = new QLabel("&Purge archive files older than", backup);
    purge->setBuddy(m_purgeDays);
    auto* days = new QLabel("days", backup);
    auto* never = new QLabel("(0 = never purge)", backup);
    // Kept so that Show can grey the purge row's labels together with its edit.
    m_purgeLabels = {purge, days, never};
    auto* purgeRow = new QHBoxLayout;
    // Indents the purge row by 20 pixels beneath the archive box.
    purgeRow->setContentsMargins(20, 0, 0, 0);
    purgeRow->addWidget(purge);
    purgeRow->addWidget(m_purgeDays);
    purgeRow->addWidget(days);
    purgeRow->addWidget(never);
    purgeRow->addStretch();
    backupLayout->addLayout(purgeRow, 3, 0, 1, 4);
    auto* passwordRow = new QHBoxLayout;
    passwordRow->addWidget(m_usePassword);
    passwordRow->addWidget(m_change);
    passwordRow->addStretch();
    backupLayout->addLayout(passwordRow, 4, 0, 1, 4);

    auto* removable = new QGroupBox("Removable Disks", this);
    auto* removableLayout = new QGridLayout(removable);
    removableLayout->addWidget(m_useVolumeName, 0, 0, 1, 3);
    removableLayout->addWidget(m_volumeName, 1, 0, 1, 2);
    removableLayout->addWidget(m_readLabel, 1, 2);
    auto* spanningLabel = new QLabel("Disk &Spanning: ", removable);
    spanningLabel->setBuddy(m_spanning);
    auto* nonEmptyLabel = new QLabel("If a disk &not empty:", removable);
    nonEmptyLabel->setBuddy(m_nonEmpty);
    removableLayout->addWidget(spanningLabel, 2, 0);
    removableLayout->addWidget(m_spanning, 2, 1, 1, 2);
    removableLayout->addWidget(nonEmptyLabel, 3, 0);
    removableLayout->addWidget(m_nonEmpty, 3, 1, 1, 2);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(backup);
    layout->addWidget(removable);
    layout->addStretch();

    // The option values are read from the document once, here. From then on m_fields is the tab's
    // working copy.
    m_fields = LoadOptionsPage(doc, m_bRemovable);
    Show();

    // Shared handler for controls with no rule of their own. The signals used (activated, clicked,
    // textEdited) fire only on user action, not on Show's setCurrentIndex, setChecked or setText,
    // so writing the fields back cannot re-enter this handler. Show runs after Take because
    // UpdateEnabling may change the fields, for example unticking archive when spanning on a
    // removable drive.
    auto changed = [this] {
        Take();
        Show();
        m_modified();
    };
    connect(m_compression, &QComboBox::activated, this, changed);
    connect(m_verify, &QCheckBox::clicked, this, changed);
    connect(m_archive, &QCheckBox::clicked, this, changed);
    connect(m_useVolumeName, &QCheckBox::clicked, this, changed);
    connect(m_nonEmpty, &QComboBox::activated, this, changed);
    connect(m_purgeDays, &QLineEdit::textEdited, this, changed);
    connect(m_volumeName, &QLineEdit::textEdited, this, changed);
    // Spanning has its own handler so that ChooseSpanning can act between Take and Show. Choosing
    // Never resets the non-empty rule to Append files before the controls are redrawn.
    connect(m_spanning, &QComboBox::activated, this, [this](int spanning) {
        Take();
        ChooseSpanning(m_fields, spanning);
        Show();
        m_modified();
    });
    // clicked passes the box's new state, so UsePasswordToggled sees the tick the user has just
    // made.
    connect(m_usePassword, &QCheckBox::clicked, this, &COptionsTab::UsePasswordToggled);
    connect(m_change, &QPushButton::clicked, this, [this] { ChangePassword(); });
    // A failed read has already shown its message and leaves the name untouched. setText does not
    // emit textEdited, so the new label is taken into m_fields and reported here by hand.
    connect(m_readLabel, &QPushButton::clicked, this, [this] {
        std::string label;
        if (!ReadDestinationLabel(m_doc, label)) return;
        m_volumeName->setText(QString::fromStdString(label));
        Take();
        m_modified();
    });
}

// Copies every control into m_fields. Indexes and texts are stored as the controls hold them and
// are not checked until SaveOptionsPage.
void COptionsTab::Take() {
    m_fields.compressionIndex = m_compression->currentIndex();
    m_fields.verify = m_verify->isChecked();
    m_fields.archive = m_archive->isChecked();
    m_fields.purgeDays = m_purgeDays->text().toStdString();
    m_fields.usePassword = m_usePassword->isChecked();
    m_fields.useVolumeName = m_useVolumeName->isChecked();
    m_fields.volumeName = m_volumeName->text().toStdString();
    m_fields.spanning = m_spanning->currentIndex();
    m_fields.nonEmpty = m_nonEmpty->currentIndex();
}

// Enabling is worked out first because UpdateEnabling may alter m_fields, and the controls must
// then show the altered values. Read Label follows the volume name edit, and the purge labels
// follow the purge edit.
void COptionsTab::Show() {
    const OptionsEnabling e = UpdateEnabling(m_fields, m_bRemovable);
    m_compression->setCurrentIndex(m_fields.compressionIndex);
    m_verify->setChecked(m_fields.verify);
    m_archive->setChecked(m_fields.archive);
    m_purgeDays->setText(QString::fromStdString(m_fields.purgeDays));
    m_usePassword->setChecked(m_fields.usePassword);
    m_useVolumeName->setChecked(m_fields.useVolumeName);
    m_volumeName->setText(QString::fromStdString(m_fields.volumeName));
    m_spanning->setCurrentIndex(m_fields.spanning);
    m_nonEmpty->setCurrentIndex(m_fields.nonEmpty);
    m_useVolumeName->setEnabled(e.volumeNameBox);
    m_volumeName->setEnabled(e.volumeName);
    m_readLabel->setEnabled(e.volumeName);
    m_spanning->setEnabled(e.spanning);
    m_nonEmpty->setEnabled(e.nonEmpty);
    m_archive->setEnabled(e.archive);
    m_change->setEnabled(e.change);
    m_purgeDays->setEnabled(e.purgeDays);
    for (QLabel* label : m_purgeLabels) label->setEnabled(e.purgeDays);
}

// Shows Enter Password through m_exec and returns false on Cancel, leaving the document alone. On
// OK, TakeNewPassword writes the password into the job and may clear the Use Password tick; the
// tick is copied back to the box before Take and Show run.
bool COptionsTab::ChangePassword() {
    CdlgZipSetPassword dialog(m_doc.m_JobOptions.m_strPassword, this);
    if (m_exec(dialog) != QDialog::Accepted) return false;
    const std::string before = m_doc.m_JobOptions.m_strPassword;
    bool use = m_usePassword->isChecked();
    TakeNewPassword(m_doc, dialog.m_new->text().toStdString(), use);
    m_usePassword->setChecked(use);
    Take();
    Show();
    // The same password typed again changes nothing.
    if (m_doc.m_JobOptions.m_strPassword != before) m_modified();
    return true;
}

// `on` is the box's state after the click, while usedBefore comes from m_fields, which no Take has
// updated since. Ticking asks for a password, and the tick is taken back if the job still has no
// password afterwards. Unticking asks for the current password, and the tick is restored when the
// prompt is cancelled or RemovePassword refuses the entry. Either way the change is reported only
// when the password or the tick differs from before.
void COptionsTab::UsePasswordToggled(bool on) {
    const std::string before = m_doc.m_JobOptions.m_strPassword;
    const bool usedBefore = m_fields.usePassword;
    if (on) {
        ChangePassword();
        if (m_doc.m_JobOptions.m_strPassword.empty()) m_usePassword->setChecked(false);
    } else {
        CPasswordPrompt prompt("You must enter the current password to remove it!\nPlease enter the password here...",
                               this);
        if (m_exec(prompt) != QDialog::Accepted ||
            !RemovePassword(m_doc, prompt.m_password->text().toStdString()))
            m_usePassword->setChecked(true);
    }
    Take();
    Show();
    if (m_doc.m_JobOptions.m_strPassword != before || m_fields.usePassword != usedBefore) m_modified();
}

// Nothing happens while the drive kind stays the same. Take runs first so that edits made since
// the last change survive. DestinationMoved needs both the old and the new kind (moving from
// removable to fixed sets spanning to never and brings archiving back), so m_bRemovable is updated
// only after it.
void COptionsTab::DestinationChanged(const std::string& backupFile) {
    const bool removable = platform::IsRemovableVolume(backupFile);
    if (removable == m_bRemovable) return;
    Take();
    DestinationMoved(m_fields, m_bRemovable, removable);
    m_bRemovable = removable;
    Show();
}

bool COptionsTab::SaveToJob() {
    // The Backup tab has put the Backup File into the job by now.
    DestinationChanged(m_doc.m_BackupSettings.m_strBackupFile);
    // Makes the fields match the controls even when DestinationChanged returned early without
    // reading them. The result is false when SaveOptionsPage refuses the values after showing its
    // message.
    Take();
    return SaveOptionsPage(m_fields, m_doc);
}

CLoggingTab::CLoggingTab(jobmodel::CAppDoc& doc, std::function<void()> modified, std::function<bool()> save,
                         QWidget* parent)
    : QWidget(parent), m_doc(doc), m_modified(std::move(modified)), m_save(std::move(save)) {
    const auto& log = doc.m_LogSettings;
    m_createLog = new QCheckBox("&Create Backup Log File", this);
    m_createLog->setChecked(log.m_bCreateLog);
    auto* sections = new QGroupBox("Log Sections", this);
    auto* grid = new QGridLayout(sections);
    // The seven section boxes come from this table in the same order as the switch array in
    // SaveToJob, which pairs them by index, so the two lists must change together.
    const std::pair<const char*, int> boxes[] = {{"Summary &Information", log.m_bLogSummary},
                                                 {"Files &Added", log.m_bLogAdded},
                                                 {"Files &Updated", log.m_bLogUpdated},
                                                 {"Files already &Stored", log.m_bLogNotUpdated},
                                                 {"Files E&xcluded", log.m_bLogExcluded},
                                                 {"Files S&kipped", log.m_bLogSkipped},
                                                 {"Files &Removed", log.m_bLogRemoved}};
    int at = 0;
    for (const auto& [label, on] : boxes) {
        auto* box = new QCheckBox(label, sections);
        box->setChecked(on);
        m_sections.push_back(box);
        // Fills four rows per column: boxes 0 to 3 go down the first column, 4 to 6 down the
        // second, and the errors box, at index 7, lands in row 3 of the second column.
        grid->addWidget(box, at % 4, at / 4);
        ++at;
        connect(box, &QCheckBox::clicked, this, [this] { m_modified(); });
    }
    m_errors = new QCheckBox("Errors and &Warnings", sections);
    m_errors->setChecked(log.m_bLogErrors);
    // The errors box only shows the stored value. It is never enabled, is not in m_sections and is
    // not written back by SaveToJob.
    m_errors->setEnabled(false);
    grid->addWidget(m_errors, at % 4, at / 4);
    m_viewLastLog = new QPushButton("View &Last Log", this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_createLog);
    layout->addWidget(sections);
    auto* row = new QHBoxLayout;
    row->addWidget(m_viewLastLog);
    row->addStretch();
    layout->addLayout(row);
    layout->addStretch();
    UpdateEnabling();

    connect(m_createLog, &QCheckBox::clicked, this, [this] {
        // Logging needs the job's path to name its log, so an unsaved job offers to save first;
        // m_save runs only on Yes, and that branch does not report the click as a modification.
        // UpdateEnabling then follows the box's current tick either way.
        if (m_doc.GetPathName().empty()) {
            if (platform::Messages().Show("This Job must be saved before a Logging can be enabled!\n\nDo you wish to "
                                          "save it now?",
                                          kCaption, platform::MB_YESNO | platform::MB_ICONQUESTION) == platform::IDYES)
                m_save();
        } else {
            m_modified();
        }
        UpdateEnabling();
    });
    connect(m_viewLastLog, &QPushButton::clicked, this, [this] { desktop::OpenOrTell(LogPath(), kCaption); });
    // A run that writes the log while the editor is open enables the button.
    const std::string logFolder = platform::FolderPart(LogPath());
    // Only a folder that exists now is watched. UpdateEnabling also runs when the Create box is
    // clicked.
    if (!logFolder.empty() && platform::IsFolder(logFolder)) m_logWatch.addPath(QString::fromStdString(logFolder));
    connect(&m_logWatch, &QFileSystemWatcher::directoryChanged, this, [this] { UpdateEnabling(); });
}

// Built afresh on each call from the log folder in the settings store and the job's path name, so
// a job saved since construction gets its own log path.
std::string CLoggingTab::LogPath() const {
    return logbook::BackupLogPath(jobmodel::CSettingsRegistry(jobmodel::ChooseSettingsRoot()).GetLogFolder(),
                                  m_doc.GetPathName());
}

// The section boxes follow the Create tick. View Last Log needs a non-empty path that names
// something that exists.
void CLoggingTab::UpdateEnabling() {
    for (QCheckBox* box : m_sections) box->setEnabled(m_createLog->isChecked());
    const std::string log = LogPath();
    m_viewLastLog->setEnabled(!log.empty() && platform::PathExists(log));
}

// createLog is always written, and each section box writes the switch at its own index. Always
// returns true, because this tab has nothing to refuse.
bool CLoggingTab::SaveToJob() {
    auto& log = m_doc.m_LogSettings;
    log.m_bCreateLog = m_createLog->isChecked();
    int* switches[] = {&log.m_bLogSummary, &log.m_bLogAdded,    &log.m_bLogUpdated, &log.m_bLogNotUpdated,
                       &log.m_bLogExcluded, &log.m_bLogSkipped, &log.m_bLogRemoved};
    for (size_t i = 0; i < m_sections.size(); ++i) *switches[i] = m_sections[i]->isChecked();
    return true;
}

}  // namespace editor
