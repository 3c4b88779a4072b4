// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "kit/form.h"
#include "kit/hosts.h"

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <array>

namespace kiv
{

// The bell setup window: hear the four bells, pick one and store it in bell.txt.
class BellSetupWindow : public FormWidget
{
    Q_OBJECT
public:
    BellSetupWindow(FormHost& app, BellSetupHost& host);
    ~BellSetupWindow() override;

    // Controls, by their designer names.
    QLabel* Label3 = nullptr;
    QLabel* Label1 = nullptr;
    QRadioButton* Option1 = nullptr;
    QRadioButton* Option2 = nullptr;
    QRadioButton* Option3 = nullptr;
    QRadioButton* Option4 = nullptr;
    QPushButton* Command3 = nullptr;
    QLabel* Label2 = nullptr;
    QPushButton* Command2 = nullptr;
    QPushButton* Command1 = nullptr;

    // Handlers.
    void Form_Activate();
    void Option1_Click();
    void Option2_Click();
    void Option3_Click();
    void Option4_Click();
    void Command3_Click();
    void Command2_Click();
    void Command1_Click();

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    BellSetupHost& host_;
    // The controls: the current bell's labels and the four bells, then "Test" and the buttons.
    void buildBells();
    void buildButtons();
    void SelectBell();
    // Option1 to Option4, in their order.
    std::array<QRadioButton*, 4> options() const;
    // Form_Activate runs when the window is activated from another window of the program
    // (and when it opens), not when the user comes back from another application or from
    // this window's own message box: a bell picked and not stored stays picked.
    void focusMoved(QWidget* now);
    QMetaObject::Connection focusWatch_;
    bool fromOtherWindow_ = true;
};

} // namespace kiv
