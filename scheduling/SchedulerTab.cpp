/*
 * Drives the Scheduler tab of a job editor and its rename dialog. The tab ties the job document's
 * schedule settings to one CSchedulerTask. EnsureTask opens or creates the task named in the
 * settings, first asking the user to save the job or to choose another name, and records that name
 * in the settings only once the task is open. UpdateScheduleDisplay fills the labels and the
 * trigger list from the task, and a timer plus the show and activation events call it again. Every
 * dialog is shown through m_exec, and the constructor sets the task's m_modify callback so that
 * editing schedules opens CScheduleDialog.
 */
#include "scheduling/SchedulerTab.h"

#include "jobmodel/NameValidation.h"
#include "platform/FileSystem.h"
#include "platform/MessageService.h"
#include "scheduling/ScheduleDialog.h"

#include <QDateTime>
#include <QEvent>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLocale>
#include <QVBoxLayout>

#include <cstdio>
#include <strings.h>

namespace scheduling {

namespace {

constexpr const char* kMustSave =
    "This Job must be saved before a schedule\ncan be created for it!\n\nDo you wish to save it now?";

// Maps the tab's colour codes 1 to 3 to fixed colours. Any other code gives an invalid QColor, and
// callers that want the label's normal colour pass 0 instead.
QColor Colour(int code) {
    switch (code) {
        case 1: return QColor(180, 0, 0);
        case 2: return QColor(0, 180, 0);
        case 3: return QColor(0, 0, 180);
        default: return QColor();
    }
}

// A text in one of the colour codes and weights of the tab's statics.
void SetLook(QLabel* label, const QString& text, int colour, bool bold) {
    label->setText(text);
    QPalette palette = label->palette();
    // Colour 0 takes the parent's text colour, so the label must already have a parent widget. The
    // font is also set on every call, so a later call with bold false undoes an earlier bold look.
    palette.setColor(QPalette::WindowText, colour ? Colour(colour) : label->parentWidget()->palette().color(QPalette::WindowText));
    label->setPalette(palette);
    QFont font = label->font();
    font.setBold(bold);
    label->setFont(font);
}

// "%X  %x" in the user's locale, or "Never".
QString RunTimeText(std::optional<time_t> when) {
    // The threshold is local midnight of 1 January 1971, because tm_year counts from 1900 and the
    // zeroed tm_mon means January. tm_isdst -1 lets mktime decide whether daylight saving applies.
    // Any time at or before the threshold, and no time at all, reads "Never".
    std::tm threshold {};
    threshold.tm_year = 71;
    threshold.tm_mday = 1;
    threshold.tm_isdst = -1;
    if (!when || *when <= mktime(&threshold)) return "Never";
    const QDateTime t = QDateTime::fromSecsSinceEpoch(*when);
    const QLocale locale;
    // The time uses the locale's long format and the date its short one, joined by two spaces.
    return locale.toString(t.time(), QLocale::LongFormat) + "  " + locale.toString(t.date(), QLocale::ShortFormat);
}

bool TaskFileExists(const std::string& name) {
    // The name is checked only inside the tasks folder, so a job file with the same name elsewhere
    // does not count.
    return platform::PathExists(CSchedulerTask::GetTasksFolder() + "/" + name);
}

}  // namespace

CdlgRenameTask::CdlgRenameTask(const QString& prompt, const QString& name, QWidget* parent) : QDialog(parent) {
    setWindowTitle("Rename Scheduler Job");
    m_prompt = new QLabel(prompt, this);
    m_name = new QLineEdit(name, this);
    m_name->setMinimumWidth(280);
    m_browse = new QPushButton("...", this);
    // The button is sized to four dots plus 16 pixels of padding, which keeps it narrow beside the
    // name field.
    m_browse->setFixedWidth(m_browse->fontMetrics().horizontalAdvance("....") + 16);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_browse, &QPushButton::clicked, this, [this] {
        const QString chosen = QFileDialog::getSaveFileName(this, "Set Scheduler Job Filename",
                                                            QString::fromStdString(CSchedulerTask::GetTasksFolder()),
                                                            "Scheduler Job Files (*.job)");
        // Only the file name part of the chosen path is kept, because tasks always live in the
        // tasks folder.
        if (!chosen.isEmpty()) m_name->setText(QFileInfo(chosen).fileName());
    });
    auto* row = new QHBoxLayout;
    row->addWidget(m_name, 1);
    row->addWidget(m_browse);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_prompt);
    layout->addLayout(row);
    layout->addWidget(buttons);
}

void CdlgRenameTask::accept() {
    const std::string name = m_name->text().toStdString();
    // A name with forbidden characters keeps the dialog open with focus back on the field, so the
    // user can correct it without retyping the rest.
    if (!jobmodel::IsValidFileName(name)) {
        platform::Tell(
            "There are invalid characters in the Job Name '" + name +
                "'\nNote: The following characters are not permitted \\ / : * ? \" < > |\n\nPlease re-enter the Job "
                "Filename",
            platform::MB_OK | platform::MB_ICONEXCLAMATION);
        m_name->setFocus();
        return;
    }
    // The ending is matched without regard to case. "nightly" becomes "nightly.Job", while
    // "nightly.JOB" is left as it is.
    if (!m_name->text().endsWith(".job", Qt::CaseInsensitive)) m_name->setText(m_name->text() + ".Job");
    QDialog::accept();
}

CSchedulerTab::CSchedulerTab(jobmodel::CAppDoc& doc, CSchedulerTask& task, CTaskScheduleHooks& hooks,
                             std::function<void()> modified, std::function<bool()> save, QWidget* parent)
    : QWidget(parent), m_doc(doc), m_task(task), m_hooks(hooks), m_modified(std::move(modified)),
      m_save(std::move(save)) {
    m_enable = new QCheckBox("E&nable Job Scheduling", this);
    m_taskName = new QLabel(this);
    m_rename = new QPushButton("&Rename", this);
    m_status = new QLabel(this);
    m_last = new QLabel(this);
    m_next = new QLabel(this);
    m_active = new QCheckBox("Enable &Current Schedule(s):", this);
    m_triggers = new QListWidget(this);
    m_modify = new QPushButton("&Modify Schedule(s)", this);

    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel("(Default:-<Filename>.Job)", this));
    nameRow->addWidget(m_taskName, 1);
    nameRow->addWidget(m_rename);
    auto* runs = new QGroupBox("Task", this);
    auto* grid = new QGridLayout(runs);
    grid->addWidget(new QLabel("Status:", runs), 0, 0);
    grid->addWidget(m_status, 0, 1);
    grid->addWidget(new QLabel("Last Run:", runs), 1, 0);
    grid->addWidget(m_last, 1, 1);
    grid->addWidget(new QLabel("Next Run:", runs), 2, 0);
    grid->addWidget(m_next, 2, 1);
    grid->setColumnStretch(1, 1);
    auto* modifyRow = new QHBoxLayout;
    modifyRow->addStretch();
    modifyRow->addWidget(m_modify);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_enable);
    layout->addLayout(nameRow);
    layout->addWidget(runs);
    layout->addWidget(m_active);
    layout->addWidget(m_triggers, 1);
    layout->addLayout(modifyRow);

    // CSchedulerTask::ModifySchedules calls this with a copy of its task. Returning false on
    // Cancel leaves that copy untouched, and the task treats it as a change that was never made.
    m_task.m_modify = [this](Task& edited) {
        CScheduleDialog dialog(edited, window());
        if (m_exec(dialog) != QDialog::Accepted) return false;
        edited = dialog.Edited();
        return true;
    };
    connect(m_enable, &QCheckBox::clicked, this, &CSchedulerTab::EnableClicked);
    connect(m_active, &QCheckBox::clicked, this, [this](bool on) {
        m_task.SetEnabled(on);
        UpdateScheduleDisplay();
    });
    connect(m_modify, &QPushButton::clicked, this, &CSchedulerTab::ModifySchedules);
    connect(m_triggers, &QListWidget::itemDoubleClicked, this, &CSchedulerTab::ModifySchedules);
    connect(m_rename, &QPushButton::clicked, this, &CSchedulerTab::RenameTask);

    m_refresh.setInterval(kRefreshMilliseconds);
    connect(&m_refresh, &QTimer::timeout, this, &CSchedulerTab::UpdateScheduleDisplay);
    // The check box is set before EnsureTask because EnsureTask does nothing while it is unticked.
    // m_filled stays false until the widgets are filled, which keeps showEvent and changeEvent
    // from refreshing the display too early.
    m_enable->setChecked(m_doc.m_ScheduleSettings.m_bScheduleEnabled);
    EnsureTask();
    m_filled = true;
    UpdateScheduleDisplay();
}

bool CSchedulerTab::EnsureTask() {
    // An unticked box means no task is wanted, so the caller untick logic is left to decide what
    // to show.
    if (!m_enable->isChecked()) return false;
    std::string name = m_doc.m_ScheduleSettings.m_strTaskName;
    if (name.empty()) {
        // The default task name comes from the job's path, so the loop keeps asking until the job
        // is saved. It returns false as soon as the user says no or the save fails.
        while (m_doc.GetPathName().empty()) {
            if (platform::Tell(kMustSave, platform::MB_YESNO | platform::MB_ICONQUESTION) != platform::IDYES ||
                !m_save())
                return false;
        }
        name = CSchedulerTask::DefaultTaskName(m_doc.GetPathName());
        // A name typed into the dialog is checked again, so the loop only ends on a name with no
        // task file, on Cancel, or on an empty default.
        while (!name.empty() && TaskFileExists(name)) {
            CdlgRenameTask dialog("The default Scheduler Job Name already exists,\nPlease enter a new name",
                                  QString::fromStdString(name), this);
            if (m_exec(dialog) != QDialog::Accepted) return false;
            name = dialog.Name().toStdString();
        }
        if (name.empty()) {
            platform::Tell(
                "Could not create a scheduler job, the filename is invalid!\nPlease make sure you have saved this "
                "backup job before\ncreating a scheduler for it!",
                platform::MB_OK);
            return false;
        }
    }
    // The name is matched without regard to case. An open task with the same name is reused, so
    // ticking the box again does not reopen the file.
    if (m_task.HasOpenTask() && ::strcasecmp(m_task.OpenName().c_str(), name.c_str()) == 0) {
        m_doc.m_ScheduleSettings.m_strTaskName = name;
        return true;
    }
    if (m_hooks.Open(m_doc.GetPathName(), name)) {
        m_doc.m_ScheduleSettings.m_strTaskName = name;
        return true;
    }
    char text[1024];
    std::snprintf(text, sizeof text, "Could not open/create scheduler job %s!", name.c_str());
    platform::Tell(text, platform::MB_OK);
    // When the task cannot be opened or created, scheduling is switched off and the stored name is
    // cleared, so the next attempt starts again from the default name.
    m_enable->setChecked(false);
    m_doc.m_ScheduleSettings.m_strTaskName.clear();
    return false;
}

void CSchedulerTab::EnableClicked() {
    // EnsureTask can fail after the user has ticked the box, so the box is unticked again before
    // its state is copied into the settings.
    if (!EnsureTask()) m_enable->setChecked(false);
    m_doc.m_ScheduleSettings.m_bScheduleEnabled = m_enable->isChecked() ? 1 : 0;
    // This reports a change only after construction has finished.
    if (m_filled) m_modified();
    UpdateScheduleDisplay();
}

void CSchedulerTab::UpdateScheduleDisplay() {
    const bool on = m_enable->isChecked();
    bool running = false;
    m_triggers->clear();
    if (!on) {
        m_taskName->clear();
        m_next->clear();
        m_last->clear();
        m_status->clear();
        m_active->setChecked(false);
    } else {
        // SetLook sets the text and a normal weight, which clears a bold look left by a failed
        // rename. The fixed colour set just after it then replaces the colour that SetLook chose.
        SetLook(m_taskName, QString::fromStdString(m_doc.m_ScheduleSettings.m_strTaskName), 0, false);
        QPalette palette = m_taskName->palette();
        palette.setColor(QPalette::WindowText, QColor(80, 80, 140));
        m_taskName->setPalette(palette);
        for (int i = 0; i < m_task.GetTriggerCount(); ++i)
            m_triggers->addItem(QString::fromStdString(m_task.GetTriggerString(i)));
        QString last = RunTimeText(m_task.GetLastRunTime());
        if (const std::string result = m_task.GetLastRunResult(); !result.empty())
            last += " (" + QString::fromStdString(result) + ")";
        SetLook(m_last, last, 0, false);
        SetLook(m_next, RunTimeText(m_task.GetNextRunTime()), 0, false);
        m_active->setChecked(m_task.IsEnabled());
        const std::optional<uint32_t> status = m_task.GetStatus();
        const StatusLook look = DescribeStatus(status);
        SetLook(m_status, QString::fromStdString(look.text), look.colour, look.bold);
        // Only the running status keeps the timer going.
        running = status == kStatusRunning;
    }
    // While a run of the job goes on, its end shows without a click.
    if (running && !m_refresh.isActive()) m_refresh.start();
    if (!running) m_refresh.stop();
    EnableControls();
}

void CSchedulerTab::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A run may have ended while the editor was hidden or on another tab.
    if (m_filled) UpdateScheduleDisplay();
}

void CSchedulerTab::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // An activation change is followed up only while the tab is visible and its window has just
    // become active. This covers a run that ended while the user was in another window.
    if (event->type() == QEvent::ActivationChange && m_filled && isVisible() && isActiveWindow())
        UpdateScheduleDisplay();
}

void CSchedulerTab::EnableControls() {
    const bool on = m_enable->isChecked();
    // Rename, the schedule toggle, the list and Modify all need an open task, so they follow the
    // scheduling box.
    for (QWidget* w : std::initializer_list<QWidget*>{m_rename, m_active, m_triggers, m_modify}) w->setEnabled(on);
}

void CSchedulerTab::ModifySchedules() {
    // The check boxes are copied into the job first, so the settings still match the screen if the
    // dialog then changes the task.
    SaveToJob();
    // This is false when no task is open or the edited task could not be saved. A cancelled dialog
    // returns true and only refreshes the display.
    if (!m_task.ModifySchedules()) {
        platform::Tell("Unable to open Properties for Scheduler Job !!!\n", platform::MB_OK | platform::MB_ICONSTOP);
        return;
    }
    UpdateScheduleDisplay();
}

void CSchedulerTab::RenameTask() {
    const std::string old = m_doc.m_ScheduleSettings.m_strTaskName;
    std::string name = old;
    for (;;) {
        CdlgRenameTask dialog("Enter New Scheduler Job Name", QString::fromStdString(name), this);
        if (m_exec(dialog) != QDialog::Accepted) return;
        name = dialog.Name().toStdString();
        // Choosing the current name again, in any case, ends the rename without doing anything.
        if (::strcasecmp(name.c_str(), old.c_str()) == 0) return;
        if (!TaskFileExists(name)) break;
        platform::Tell("The filename \"" + name + "\" already exists\n\nPlease Enter a new name", platform::MB_OK);
    }
    // The job is saved after the task is renamed, because the settings that hold the new task name
    // have to be stored with it.
    if (platform::Tell(
            "This job must be saved before the file can be renamed.\nDo you wish to save changes and rename the "
            "scheduler job filename?",
            platform::MB_YESNO | platform::MB_ICONQUESTION) != platform::IDYES)
        return;
    if (!m_task.RenameTask(name)) {
        platform::Tell(m_task.LastError(), platform::MB_OK | platform::MB_ICONSTOP);
        return;
    }
    m_doc.m_ScheduleSettings.m_strTaskName = name;
    m_modified();
    m_save();
    // When the renamed task cannot be reopened, its name is shown in colour 1 and bold. The
    // display is then not refreshed, so that look stays in place.
    if (!m_hooks.Open(m_doc.GetPathName(), name)) {
        SetLook(m_taskName, QString::fromStdString(name), 1, true);
        return;
    }
    UpdateScheduleDisplay();
}

void CSchedulerTab::SaveToJob() {
    // Values are stored as 1 or 0 rather than as bool.
    m_doc.m_ScheduleSettings.m_bScheduleEnabled = m_enable->isChecked() ? 1 : 0;
    m_doc.m_ScheduleSettings.m_bSchedulesActive = m_active->isChecked() ? 1 : 0;
}

}  // namespace scheduling
