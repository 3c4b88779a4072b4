// The alarm scheduler hosted by the main window.
#include "mainwindow/kiv.h"

namespace kiv
{

void KivWindow::LoadBellTime() {}
void KivWindow::SkipPastAlarm() {}
void KivWindow::ScanAlarms() {}
void KivWindow::RefreshAlarms() {}
void KivWindow::Timer1_Timer() {}
void KivWindow::Timer2_Timer() {}

} // namespace kiv
