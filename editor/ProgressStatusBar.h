#pragma once

#include "restore/RestorePage.h"

#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>

#include <array>
#include <string>

namespace editor {

// The editor's status bar: a message pane, a wide pane that a smooth
// progress bar always fills, and the Caps, Num and Scroll Lock panes. Long
// operations of the pages report through it.
class CProgressStatusBar : public QStatusBar, public restore::IStatusProgress {
public:
    explicit CProgressStatusBar(QWidget* parent = nullptr);

    void ShowStatusProgress(int percent, const QString& text);
    void ShowStatusProgress(const std::string& text, int percent) override {
        ShowStatusProgress(percent, QString::fromStdString(text));
    }
    void ClearStatusProgress() override;

    QString Message() const { return m_message->text(); }
    // Shows the lock keys as their lights now are.
    void ShowLockKeys();
    QString LockKeyPane(int i) const { return m_lockPanes[static_cast<size_t>(i)]->text(); }
    // Where the keyboards' lights are read; tests give their own.
    std::string m_ledsFolder = "/sys/class/leds";
    int Progress() const { return m_progress->value(); }

    static constexpr const char* kIdleText = "For Help, press F1";

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* m_message;
    QProgressBar* m_progress;
    std::array<QLabel*, 3> m_lockPanes;
};

}  // namespace editor
