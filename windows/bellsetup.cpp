// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/bellsetup.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QWindow>
#include <utility>

namespace kiv
{

namespace
{
QString bellName(int index)
{
    return QStringLiteral("Bell %1").arg(index + 1);
}
} // namespace

BellSetupWindow::BellSetupWindow(FormHost& owner, BellSetupHost& host)
    : FormWidget(owner), host_(host)
{
    setObjectName(QStringLiteral("bellsetup"));
    setWindowTitle(QStringLiteral("ZEM Bell Setup"));
    setAccessibleName(QStringLiteral("ZEM Bell Setup"));
    // A title bar with the caption, no close box, no minimise or maximise: openbox offers
    // minimise for a utility window (and a window without a taskbar button, once minimised,
    // cannot be brought back), but not for a toolbar. The type is read from the native
    // window when the flags change, so the window is made first.
    winId();
    constexpr int kXcbToolbarType = 0x8;
    windowHandle()->setProperty("_q_xcb_wm_window_type", kXcbToolbarType);
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

    buildBells();
    buildButtons();
    setClientSize(twips(0, 0, 4350, 2220).size());
    Command1->setFocus();
    focusWatch_ = connect(qApp, &QApplication::focusChanged, this,
                          [this](QWidget*, QWidget* now) { focusMoved(now); });
}

void BellSetupWindow::buildBells()
{
    Label3 = makeCaptioned<QLabel>(this, QStringLiteral("Label3"), QStringLiteral("Current Bell"),
                                   twips(120, 120, 1575, 255));
    {
        QFont font = designFont(QStringLiteral("MS Sans Serif"), 8.25);
        font.setUnderline(true);
        Label3->setFont(font);
    }

    Label1 =
        makeControl<QLabel>(this, QStringLiteral("Label1"), QString(), twips(240, 360, 1935, 255));
    {
        QFont font = designFont(QStringLiteral("Comic Sans MS"), 8.25);
        font.setBold(true);
        Label1->setFont(font);
    }

    const auto option = [this](const char* name, int top, int height, int index) {
        return makeCaptioned<QRadioButton>(this, QString::fromLatin1(name), bellName(index),
                                           twips(2520, top, 855, height));
    };
    Option1 = option("Option1", 120, 255, 0);
    Option2 = option("Option2", 480, 255, 1);
    Option3 = option("Option3", 840, 195, 2);
    Option4 = option("Option4", 1200, 195, 3);
    // A code change of the selection raises the click as well.
    const auto onSelect = [this](void (BellSetupWindow::*handler)()) {
        return [this, handler](bool checked) {
            if (checked)
                (this->*handler)();
        };
    };
    connect(Option1, &QRadioButton::toggled, this, onSelect(&BellSetupWindow::Option1_Click));
    connect(Option2, &QRadioButton::toggled, this, onSelect(&BellSetupWindow::Option2_Click));
    connect(Option3, &QRadioButton::toggled, this, onSelect(&BellSetupWindow::Option3_Click));
    connect(Option4, &QRadioButton::toggled, this, onSelect(&BellSetupWindow::Option4_Click));
}

void BellSetupWindow::buildButtons()
{
    Command3 = makeCaptioned<QPushButton>(this, QStringLiteral("Command3"), QStringLiteral("Test"),
                                          twips(3480, 120, 735, 1335));
    connect(Command3, &QPushButton::clicked, this, &BellSetupWindow::Command3_Click);

    Label2 =
        makeControl<QLabel>(this, QStringLiteral("Label2"), QString(), twips(120, 1320, 1815, 255));
    Label2->hide();

    Command2 = makeCaptioned<QPushButton>(this, QStringLiteral("Command2"),
                                          QStringLiteral("Update"), twips(120, 1560, 2055, 495));
    connect(Command2, &QPushButton::clicked, this, &BellSetupWindow::Command2_Click);

    Command1 = makeCaptioned<QPushButton>(this, QStringLiteral("Command1"), QStringLiteral("Close"),
                                          twips(2280, 1560, 1935, 495));
    connect(Command1, &QPushButton::clicked, this, &BellSetupWindow::Command1_Click);

    for (QPushButton* button : {Command1, Command2, Command3}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    // Tab follows the reading order: the bells, "Test", then the two buttons below.
    setTabOrder(Option1, Option2);
    setTabOrder(Option2, Option3);
    setTabOrder(Option3, Option4);
    setTabOrder(Option4, Command3);
    setTabOrder(Command3, Command2);
    setTabOrder(Command2, Command1);
}

BellSetupWindow::~BellSetupWindow()
{
    // Destroying the widget moves the focus: by then this is no longer a bell setup window.
    disconnect(focusWatch_);
}

std::array<QRadioButton*, 4> BellSetupWindow::options() const
{
    return {Option1, Option2, Option3, Option4};
}

bool BellSetupWindow::event(QEvent* e)
{
    if (e->type() == QEvent::WindowActivate && std::exchange(fromOtherWindow_, false))
        Form_Activate();
    return FormWidget::event(e);
}

void BellSetupWindow::focusMoved(QWidget* now)
{
    QWidget* window = now ? now->window() : nullptr;
    if (window == this)
        return;
    if (!window)
        fromOtherWindow_ = false; // another application
    else if (qobject_cast<FormWidget*>(window))
        fromOtherWindow_ = true;
    // A message box or a menu belongs to the window that opened it.
}

void BellSetupWindow::showEvent(QShowEvent* e)
{
    FormWidget::showEvent(e);
    // Shown from another window of the program, it becomes the active one, as a click on it
    // would make it.
    raise();
    activateWindow();
}

void BellSetupWindow::closeEvent(QCloseEvent* e)
{
    // Some window managers draw a close box anyway (or offer Alt+F4): that closes the
    // window as "Close" does, so it is never left hidden but loaded.
    e->ignore();
    unloadSelf();
}

void BellSetupWindow::Form_Activate()
{
    const QString stored = host_.loadBellName();
    Label1->setText(stored);
    const auto buttons = options();
    for (int i = 0; i < 4; ++i) {
        if (stored == bellName(i)) {
            // Raises the option's click when it was not selected yet.
            buttons[i]->setChecked(true);
            break;
        }
    }
}

void BellSetupWindow::Option1_Click()
{
    SelectBell();
}

void BellSetupWindow::Option2_Click()
{
    SelectBell();
}

void BellSetupWindow::Option3_Click()
{
    SelectBell();
}

void BellSetupWindow::Option4_Click()
{
    SelectBell();
}

void BellSetupWindow::SelectBell()
{
    const auto buttons = options();
    for (int i = 0; i < 4; ++i) {
        if (buttons[i]->isChecked()) {
            Label2->setText(bellName(i));
            return;
        }
    }
}

void BellSetupWindow::Command3_Click()
{
    QString file;
    const auto buttons = options();
    for (int i = 0; i < 4; ++i) {
        if (buttons[i]->isChecked()) {
            file = bellName(i) + QStringLiteral(".wav");
            break;
        }
    }
    host_.sound().sndPlaySound(host_.programFolder() + QLatin1Char('/') + file, Sound::SND_ASYNC);
}

void BellSetupWindow::Command2_Click()
{
    const QString name = Label2->text();
    // A file that cannot be written is reported; the stored bell stays as it was.
    if (!app.userGuard([&] { host_.chooseBell(name); }))
        return;
    // "Current Bell" is the bell just stored.
    Label1->setText(name);
    app.messages().show(QStringLiteral("Ok ! Now I've got another Bell"),
                        MessageBox::Icon::Information);
}

void BellSetupWindow::Command1_Click()
{
    unloadSelf();
}

} // namespace kiv
