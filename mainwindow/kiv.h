// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "kit/clicklabel.h"
#include "kit/form.h"
#include "kit/hosts.h"
#include "kit/tray.h"
#include "store/tasks.h"

#include <QDate>
#include <QHash>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

namespace kiv
{

// The task list's column widths (1400, 7500, 1200 and 830 twips), the last one not stretched.
void setTaskColumnWidths(QTreeWidget* list);

// The Bell cell's tooltip: the alarm's date, time and state (pending, done, or missed when
// the missed alarms report tells it), from the task's stored values; "No alarm" without one.
// A repeating alarm's names its rule (repeats, in words) and the next occurrence, which the
// row holds.
QString bellTip(const QString& alarm, const QString& date, const QString& time,
                const QString& snooze, bool missed, const QString& repeats = {});

// The main window: the task list, the buttons that open the other windows, the option menu,
// the tray icon and the alarm scheduler with its two timers.
class KivWindow : public FormWidget
{
    Q_OBJECT
public:
    KivWindow(FormHost& app, MainWindowHost& host);
    ~KivWindow() override;

    // Public operations.
    int ShowProgramInTray();
    void NoSysIcon(bool& maxIcon);
    // The next pending alarm of today loaded (the alarm window's snooze calls it).
    void LoadBellTime();
    // The hidden labels show the scheduler's state.
    void showAlarmState();
    // Another program wrote tasks: the list shows them, in its order, on the row it was on.
    void refillList();

    void Form_Load() override;

    // Controls, by their designer names.
    QTreeWidget* ListView1 = nullptr;
    QLabel* Label5 = nullptr;
    QPushButton* Command1 = nullptr;
    QPushButton* Command2 = nullptr;
    ClickLabel* cmdmenu = nullptr;
    QPushButton* Command4 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label7 = nullptr;
    QLabel* Label8 = nullptr;
    QTimer* Timer1 = nullptr;
    QTimer* Timer2 = nullptr;
    QMenu* mnuOP = nullptr;
    QAction* mnuCTRL = nullptr;
    QAction* spe1 = nullptr;
    QAction* mnuExit = nullptr;

    // Handlers.
    void Command1_Click();
    void Command2_Click();
    void Command4_Click();
    void cmdmenu_Click();
    void Label5_Click();
    void ListView1_ColumnClick(int column);
    // Enter or a double-click on a row: that task in the editor.
    void ListView1_DblClick(QTreeWidgetItem* row);
    void mnuCTRL_Click();
    void mnuExit_Click();
    void Timer1_Timer();
    void Timer2_Timer();

protected:
    void paintEvent(QPaintEvent* event) override;
    // The window manager's close is "H&ide" when there is a notification area, else refused.
    void closeEvent(QCloseEvent* event) override;
    // The context-menu key and Shift+F10 open the option menu, as "O p t i o n" does.
    void keyPressEvent(QKeyEvent* event) override;
    // The Bell cell's tooltip, read when it is asked for.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    MainWindowHost& host_;
    QString bellTipOf(const QString& taskId) const;
    void LoadTaskList();
    void RemoveTrayIcon();
    void PlayBell();
    void RefreshAlarms();
    // The controls, in their parts: the list, the title, the buttons and the option label, the
    // hidden value labels and the timers, the option menu.
    void buildControls();
    void buildList();
    void buildTitle();
    void buildButtons();
    void buildHidden();
    void buildMenu();
    QLabel* hiddenLabel(const char* name, int left, int width, const QString& caption = {});
    // The icon built into the program, made once per process.
    static const QIcon& programIcon();

    // The list query: every task, read row by row (store::tasks::eachTask).
    store::tasks::Listing listQuery_ = nullptr;
    // The repeating tasks' rules in words by task id, read with each fill of the list.
    QHash<QString, QString> repeats_;
    // The day Label8 shows.
    QDate labelDay_;

    // Tray icon (mainwindow/kivtray.cpp).
public:
    // The icon's activations: a double-click brings the window back, a right press opens mnuOP.
    void TrayIcon_MouseMove(NotifyIcon::Activation reason);
    // A tray appeared (the icon the load asked for is shown now) or went away (a window
    // hidden to it comes back: there would be no way back to it).
    void trayAvailabilityChanged();
    // The icon goes with the window, so an unloaded window leaves none behind.
    void Form_Unload() override;

private:
    // The notification-area icon of this load; made by the first ShowProgramInTray.
    std::unique_ptr<NotifyIcon> TrayIcon;
};

} // namespace kiv
