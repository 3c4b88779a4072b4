// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "fields/timefields.h"
#include "kit/form.h"
#include "kit/hosts.h"
#include "windows/repeatmenu.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

namespace kiv
{

// The new task window: a description, a grade, an optional alarm; each "Create" inserts one
// task and the window stays open for the next one.
class NewTaskWindow : public FormWidget
{
    Q_OBJECT
public:
    NewTaskWindow(FormHost& app, TaskWindowHost& host);

    // Controls, by their designer names.
    QPlainTextEdit* Text1 = nullptr;
    QRadioButton* Option1 = nullptr;
    QRadioButton* Option2 = nullptr;
    QRadioButton* Option3 = nullptr;
    QCheckBox* Check1 = nullptr;
    QDateEdit* DTPicker1 = nullptr;
    QLineEdit* Text2 = nullptr;
    QLineEdit* Text3 = nullptr;
    QGroupBox* Frame1 = nullptr;
    QPushButton* Command1 = nullptr;
    QPushButton* Command2 = nullptr;
    // Beyond the design, in its free room right of the minute box: how the alarm repeats.
    RepeatChoice* repeat = nullptr;

    // What the insert stores; every opening gives them their starting values.
    QString taskGrade;
    QString alarmFlag;
    QString alarmTime;

    // Handlers.
    void Check1_Click();
    void Command1_Click();
    void Command2_Click();
    void DTPicker1_Change();
    void Form_Load() override;
    void Option1_Click();
    void Option1_KeyPress(int keyAscii);
    void Option2_Click();
    void Option3_Click();
    void Text2_Change();
    void Text2_LostFocus();
    void Text3_Change();
    void Text3_LostFocus();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    TaskWindowHost& host_;
    void PickGrade();
    void ToggleBell();
    void CreateTask();
    // The controls: the fields, the buttons and the tab order, then their events.
    void buildControls();
    void buildFields();
    void buildButtons();
    void buildRepeat();
    void connectControls();

    timefields::TimeFields fields_;
};

} // namespace kiv
