// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "kit/form.h"
#include "kit/hosts.h"
#include "windows/longlines.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

namespace kiv
{

// The alarm window: the ringing task's whole description in green on black (wrapped, with a
// scroll bar when it is long) and beside it the alarm's time, above a red bar that blinks once
// a second, and "S n o o z e".
class BellWindow : public FormWidget
{
    Q_OBJECT
public:
    BellWindow(FormHost& app, BellHost& host);

    // Controls, by their designer names.
    QPlainTextEdit* Text1 = nullptr;
    QLabel* Label1 = nullptr;
    // The alarm's time.
    QLabel* Label2 = nullptr;
    QPushButton* Command1 = nullptr;
    QTimer* Timer1 = nullptr;
    QTimer* Timer2 = nullptr;

    void Form_Load() override;
    void Timer1_Timer();
    void Timer2_Timer();
    void Command1_Click();

    // "Remind me again": a context menu of the window (right button, the Menu key,
    // Shift+F10), one item per alarm::remindAgainChoices(). Its keys are dropped for
    // kKeyGuardMs after it opens, as "S n o o z e"'s are after the window takes the focus.
    QMenu* RemindMenu = nullptr;
    // Opens RemindMenu at a point of the window (unless it is open already).
    void openRemindMenu(const QPoint& at);
    void remindAgain(alarm::RemindAgain choice);

    // Shows the description of the ringing task, and remembers that task.
    void loadDescription();
    // The task whose description Text1 shows.
    const QString& shownTaskId() const { return shownTaskId_; }

    // Where the window opens: centred on the primary screen's available area.
    static QRect homeRect();

    // Keys that reach the window this soon after it took the focus were meant for the
    // window the user was typing in: they never press "S n o o z e".
    static constexpr int kKeyGuardMs = 1000;

protected:
    // The window manager's close is "S n o o z e".
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    BellHost& host_;
    QString shownTaskId_;
    QElapsedTimer active_;
    QElapsedTimer menuOpened_;
    // Whether keys reaching the window now were typed too soon after it took the focus.
    bool keysTooSoon() const;
    LongLines* text1Lines_ = nullptr;
};

} // namespace kiv
