// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's notification-area icon and its menu.
#include "mainwindow/kiv.h"

#include <QCloseEvent>
#include <QCursor>

namespace kiv
{

namespace
{

bool trayAvailable(const MainWindowHost& host)
{
    return host.tray() && host.tray()->isAvailable();
}

} // namespace

int KivWindow::ShowProgramInTray()
{
    host_.setTrayShown(true);
    if (!trayAvailable(host_))
        return 0;
    if (!TrayIcon) {
        TrayIcon = host_.tray()->createIcon();
        TrayIcon->onActivated = [this](NotifyIcon::Activation reason) {
            TrayIcon_MouseMove(reason);
        };
        TrayIcon->setMenu(mnuOP);
    }
    TrayIcon->show(programIcon(), QStringLiteral("Desktop Manager"));
    return 1;
}

void KivWindow::RemoveTrayIcon()
{
    host_.setTrayShown(false);
    // Without a registered icon this does nothing, quietly.
    if (TrayIcon)
        TrayIcon->hide();
}

void KivWindow::NoSysIcon(bool& maxIcon)
{
    if (maxIcon) {
        setVisible(true);
        // Also when it was showing already, behind other windows: on a Wayland compositor
        // that takes a fresh map.
        host_.bringToFront(this, true);
        RemoveTrayIcon();
        mnuCTRL->setText(QStringLiteral("H&ide"));
    } else {
        // With no notification area there would be no way back: the window stays.
        if (trayAvailable(host_))
            setVisible(false);
        ShowProgramInTray();
        mnuCTRL->setText(QStringLiteral("J&ump"));
    }
}

void KivWindow::mnuCTRL_Click()
{
    bool maxIcon = host_.trayShown();
    NoSysIcon(maxIcon);
}

void KivWindow::closeEvent(QCloseEvent* event)
{
    // Hidden to the tray, as "H&ide" does; without a tray there would be no way back.
    event->ignore();
    if (!trayAvailable(host_))
        return;
    bool maxIcon = false;
    NoSysIcon(maxIcon);
}

void KivWindow::mnuExit_Click()
{
    RemoveTrayIcon();
    host_.exitProgram();
}

void KivWindow::TrayIcon_MouseMove(NotifyIcon::Activation reason)
{
    switch (reason) {
    case NotifyIcon::Activation::DoubleClick:
    // A StatusNotifierItem host's left click, the only click it passes on.
    case NotifyIcon::Activation::Activate: {
        bool maxIcon = true;
        NoSysIcon(maxIcon);
        break;
    }
    case NotifyIcon::Activation::Context:
        mnuOP->setDefaultAction(mnuCTRL);
        mnuOP->popup(QCursor::pos());
        break;
    case NotifyIcon::Activation::Other:
        break;
    }
}

void KivWindow::trayAvailabilityChanged()
{
    if (trayAvailable(host_)) {
        if (host_.trayShown() && !(TrayIcon && TrayIcon->isShown()))
            ShowProgramInTray();
    } else if (!isVisible()) {
        setVisible(true);
        raise();
        activateWindow();
    }
}

void KivWindow::Form_Unload()
{
    // trayShown keeps its value; the next load adds a new icon and sets it again.
    TrayIcon.reset();
    // The program polls on while a task window is open.
    host_.mainUnloaded();
}

} // namespace kiv
