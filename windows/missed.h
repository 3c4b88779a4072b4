// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "kit/form.h"
#include "kit/hosts.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

namespace kiv
{

// The missed alarms: one line per alarm that was marked done without ringing, with why,
// gathered until "OK". Modeless, beside the program's other windows.
class MissedWindow : public FormWidget
{
    Q_OBJECT
public:
    MissedWindow(FormHost& app, MissedHost& host);

    // Controls, by name.
    QLabel* Label1 = nullptr;
    QListWidget* List1 = nullptr;
    QPushButton* Command1 = nullptr;

    void Form_Load() override;
    void Command1_Click();

    // Shows the scheduler's lines (and the note when kiv.mdb cannot be written).
    void showLines();

    // Keys that reach the window this soon after it took the focus were meant for the
    // window the user was typing in: they never press "OK".
    static constexpr int kKeyGuardMs = 1000;

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    MissedHost& host_;
    QElapsedTimer active_;
    bool keysWanted() const;
    void placeBesideTheAlarm();
};

} // namespace kiv
