// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "fields/timefields.h"
#include "kit/form.h"
#include "kit/hosts.h"
#include "store/repeat.h"
#include "windows/longlines.h"
#include "windows/repeatmenu.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace kiv
{

// The task editor: changes the description, grade and alarm of the task "Edit" chose,
// or ends (deletes) it.
class Kiv1Window : public FormWidget
{
    Q_OBJECT
public:
    Kiv1Window(FormHost& app, TaskEditorHost& host);

    // Controls, by their designer names.
    QPlainTextEdit* task = nullptr;
    QDateEdit* d = nullptr;
    QLineEdit* h = nullptr;
    QLineEdit* m = nullptr;
    QCheckBox* b = nullptr;
    QComboBox* DataCombo1 = nullptr;
    // Hidden fields: the loaded grade, time, date and alarm flag.
    QLabel* Label4 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QPushButton* Command2 = nullptr;
    QPushButton* Command3 = nullptr;
    QPushButton* Command1 = nullptr;
    // Beyond the design, in its free room between the minute box and "Bell": how the alarm
    // repeats.
    RepeatChoice* repeat = nullptr;

    QString alarmTime;
    bool bellOn = false;

    // Handlers.
    void b_Click();
    void Command1_Click();
    void Command2_Click();
    void Command3_Click();
    void Form_Load() override;
    void Form_Unload() override;
    void h_Change();
    void m_Change();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    TaskEditorHost& host_;
    void buildControls();
    QLabel* hiddenLabel(const char* name, int left, int width, int height);
    void returnToMain();
    void buildRepeat();
    // The rule is offered while the alarm's date and time are.
    void followAlarm();

    timefields::TimeFields fields_;
    // The description as stored: an unchanged box writes it back as it was (CR LF and all).
    QVariant storedDesc_;
    LongLines* taskLines_ = nullptr;
    // The task's rule as loaded, and the alarm it was loaded with.
    std::optional<store::repeat::Rule> loadedRule_;
    alarm::WallTime loadedAlarm_;
};

} // namespace kiv
