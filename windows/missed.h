// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/form.h"
#include "app/hosts.h"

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

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    MissedHost& host_;
    void placeBesideTheAlarm();
};

} // namespace kiv
