/*
 * Builds the status bar's panes and keeps them current. The constructor lays out a stretching
 * message label, a fixed-width progress bar with no text, and three lock-key labels, then filters
 * every event of the application. ShowLockKeys rereads the lights from m_ledsFolder, on lock-key
 * releases and whenever the program is activated. ShowStatusProgress and ClearStatusProgress drive
 * the message and the bar.
 */
#include "editor/ProgressStatusBar.h"

#include "platform/LockKeys.h"

#include <QApplication>
#include <QKeyEvent>

namespace editor {

CProgressStatusBar::CProgressStatusBar(QWidget* parent) : QStatusBar(parent) {
    m_message = new QLabel(kIdleText, this);
    // Stretch factor 1 gives the message all the width the permanent panes leave over.
    addWidget(m_message, 1);
    m_progress = new QProgressBar(this);
    // A 0 to 100 range lets a percent go straight into setValue.
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progress->setTextVisible(false);
    // As wide as the 49 blanks of the pane it fills.
    m_progress->setFixedWidth(fontMetrics().horizontalAdvance(QString(49, ' ')));
    m_progress->setMaximumHeight(fontMetrics().height());
    addPermanentWidget(m_progress);
    // The reference to the pointer lets the loop fill the array in place.
    for (QLabel*& pane : m_lockPanes) {
        pane = new QLabel(this);
        pane->setMinimumWidth(fontMetrics().horizontalAdvance(" SCRL "));
        pane->setAlignment(Qt::AlignCenter);
        addPermanentWidget(pane);
    }
    // The panes are right from the start, before any key or activation event arrives.
    ShowLockKeys();
    // A lock key pressed anywhere in the program, or the program coming back
    // to the front, may have changed the lights.
    qApp->installEventFilter(this);
}

void CProgressStatusBar::ShowLockKeys() {
    const platform::LockKeys keys = platform::ReadLockKeys(m_ledsFolder);
    m_lockPanes[0]->setText(keys.caps ? "CAP" : "");
    m_lockPanes[1]->setText(keys.num ? "NUM" : "");
    m_lockPanes[2]->setText(keys.scroll ? "SCRL" : "");
}

bool CProgressStatusBar::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyRelease) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_CapsLock || key == Qt::Key_NumLock || key == Qt::Key_ScrollLock) ShowLockKeys();
    } else if (event->type() == QEvent::ApplicationActivate) {
        ShowLockKeys();
    }
    // The base result is returned, so no event is ever swallowed by this filter.
    return QStatusBar::eventFilter(watched, event);
}

void CProgressStatusBar::ShowStatusProgress(int percent, const QString& text) {
    m_progress->setValue(percent);
    // An empty text keeps the current message, so a percent-only update does not blank it.
    if (!text.isEmpty()) m_message->setText(text);
}

void CProgressStatusBar::ClearStatusProgress() {
    m_progress->setValue(0);
    m_message->setText(kIdleText);
}

}  // namespace editor
