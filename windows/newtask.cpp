// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/newtask.h"

#include "alarm/repeatingalarms.h"
#include "base/error.h"
#include "store/repeat.h"
#include "store/tasks.h"
#include "windows/taskwindow.h"

#include <QCloseEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>

namespace kiv
{

namespace
{
// The window draws its own one-pixel border; the layout is measured inside it.
QRect place(int left, int top, int width, int height)
{
    return twips(left, top, width, height).translated(1, 1);
}

// A focus change that VB-style LostFocus ignores: another window taking the activation
// (a message box opening, the user switching programs) or a pop-up.
bool leavesField(const QFocusEvent* event)
{
    return event->reason() != Qt::ActiveWindowFocusReason &&
           event->reason() != Qt::PopupFocusReason;
}

const QString kYes = QStringLiteral("Yes");
const QString kNo = QStringLiteral("No");
} // namespace

NewTaskWindow::NewTaskWindow(FormHost& owner, TaskWindowHost& host)
    : FormWidget(owner), host_(host), fields_(taskwindow::alarmFields(app, Text2, Text3, alarmTime))
{
    setObjectName(QStringLiteral("newtask"));
    setAccessibleName(QStringLiteral("New task"));
    taskwindow::useLayoutFont(this);
    buildControls();
    // Outer size 6285 x 3000 twips, border included.
    setClientSize(QSize(419, 200));
}

void NewTaskWindow::buildControls()
{
    buildFields();
    buildButtons();
    buildRepeat();
    connectControls();
    Text1->setFocus();
}

void NewTaskWindow::buildFields()
{
    Text1 = makeControl<QPlainTextEdit>(this, QStringLiteral("Text1"),
                                        QStringLiteral("Description"), place(0, 0, 6255, 1455));
    Text1->setTabChangesFocus(true);
    taskwindow::typedNewLines(Text1);
    blackAndYellow(Text1);

    Option1 = makeCaptioned<QRadioButton>(this, QStringLiteral("Option1"), QStringLiteral("Normal"),
                                          place(120, 1560, 1335, 255));
    Option1->setChecked(true);
    Option1->installEventFilter(this);

    Option2 = makeCaptioned<QRadioButton>(
        this, QStringLiteral("Option2"), QStringLiteral("Important"), place(1440, 1560, 1095, 255));
    Option3 = makeCaptioned<QRadioButton>(this, QStringLiteral("Option3"), QStringLiteral("Hot"),
                                          place(2880, 1560, 975, 255));

    Check1 = makeCaptioned<QCheckBox>(this, QStringLiteral("Check1"), QStringLiteral("Bell"),
                                      place(4920, 1560, 975, 255));
    // Caption on the left, box on the right.
    Check1->setLayoutDirection(Qt::RightToLeft);

    DTPicker1 = makeControl<QDateEdit>(this, QStringLiteral("DTPicker1"),
                                       QStringLiteral("Alarm date"), place(120, 2040, 1335, 315));
    DTPicker1->setCalendarPopup(true);
    DTPicker1->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    DTPicker1->hide();

    // The hour and minute boxes: hidden until the bell is on.
    const auto timeBox = [this](const char* name, const QString& spoken, const QRect& where) {
        auto* box = makeControl<QLineEdit>(this, QString::fromLatin1(name), spoken, where);
        blackAndYellow(box);
        box->installEventFilter(this);
        box->hide();
        return box;
    };
    Text2 = timeBox("Text2", QStringLiteral("Hour"), place(1560, 2040, 495, 285));
    Text3 = timeBox("Text3", QStringLiteral("Minute"), place(2280, 2040, 495, 285));

    Frame1 = makeControl<QGroupBox>(this, QStringLiteral("Frame1"), QStringLiteral("Frame"),
                                    place(4320, 2040, 1815, 255));
}

void NewTaskWindow::buildButtons()
{
    Command1 = makeCaptioned<QPushButton>(this, QStringLiteral("Command1"),
                                          QStringLiteral("Create"), place(120, 2520, 3735, 375));
    Command2 = makeCaptioned<QPushButton>(this, QStringLiteral("Command2"), QStringLiteral("Close"),
                                          place(4320, 2520, 1815, 375));

    // Neither button answers Enter or Esc by itself.
    for (QPushButton* button : {Command1, Command2}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }

    // Tab order by tab index; the frame takes no focus.
    setTabOrder(Text1, Option1);
    setTabOrder(Option1, Check1);
    setTabOrder(Check1, DTPicker1);
    setTabOrder(DTPicker1, Text2);
    setTabOrder(Text2, Text3);
    setTabOrder(Text3, Command1);
    setTabOrder(Command1, Command2);
    setTabOrder(Command2, Option2);
    setTabOrder(Option2, Option3);
}

void NewTaskWindow::buildRepeat()
{
    RepeatChoice::Alarm alarm;
    alarm.chosen = [this]() -> alarm::WallTime {
        return {DTPicker1->date(),
                QTime::fromString(timefields::storedTime(alarmTime), QStringLiteral("HH:mm"))};
    };
    alarm.moveDate = [this](const QDate& day) { DTPicker1->setDate(day); };
    alarm.expander = [this]() -> const alarm::Expander& { return host_.expander(); };
    // Between the minute box and the empty frame, aligned with "Hot" above it.
    repeat = new RepeatChoice(app, this, place(2880, 2040, 1380, 315), std::move(alarm));
    for (QWidget* control : {static_cast<QWidget*>(DTPicker1), static_cast<QWidget*>(Text2),
                             static_cast<QWidget*>(Text3)})
        repeat->offerOn(control);
    // After the design's last stop, so that its order stays as it is.
    setTabOrder(Option3, repeat->button);
}

void NewTaskWindow::connectControls()
{
    // Code changes raise these events too (toggled, textChanged, dateChanged).
    connect(Option1, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            Option1_Click();
    });
    connect(Option2, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            Option2_Click();
    });
    connect(Option3, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            Option3_Click();
    });
    connect(Check1, &QCheckBox::toggled, this, &NewTaskWindow::Check1_Click);
    connect(DTPicker1, &QDateEdit::dateChanged, this, &NewTaskWindow::DTPicker1_Change);
    connect(Text2, &QLineEdit::textChanged, this, &NewTaskWindow::Text2_Change);
    connect(Text3, &QLineEdit::textChanged, this, &NewTaskWindow::Text3_Change);
    connect(Command1, &QPushButton::clicked, this, &NewTaskWindow::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &NewTaskWindow::Command2_Click);
}

bool NewTaskWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Option1 && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            Option1_KeyPress(13);
        else if (!key->text().isEmpty())
            Option1_KeyPress(key->text().at(0).unicode());
    } else if (event->type() == QEvent::FocusOut && leavesField(static_cast<QFocusEvent*>(event))) {
        if (watched == Text2)
            Text2_LostFocus();
        else if (watched == Text3)
            Text3_LostFocus();
    }
    // The key and the focus change go on as usual.
    return FormWidget::eventFilter(watched, event);
}

void NewTaskWindow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(palette().color(QPalette::Dark));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void NewTaskWindow::Check1_Click()
{
    ToggleBell();
}

void NewTaskWindow::Command1_Click()
{
    CreateTask();
}

void NewTaskWindow::closeEvent(QCloseEvent* event)
{
    // The window manager's close (Alt+F4, a taskbar) is this window's way out: "Close".
    event->ignore();
    Command2_Click();
}

void NewTaskWindow::Command2_Click()
{
    // Whatever was typed and not created is dropped.
    host_.returnToMain();
    unloadSelf();
}

void NewTaskWindow::DTPicker1_Change()
{
    fields_.recompute();
    if (repeat)
        repeat->refresh();
}

void NewTaskWindow::Form_Load()
{
    DTPicker1->setDate(app.clock().now().date());
    Text2->setText(QStringLiteral("00"));
    Text3->setText(QStringLiteral("00"));
    taskGrade = QStringLiteral("Normal");
    alarmFlag = kNo;
}

void NewTaskWindow::Option1_Click()
{
    PickGrade();
}

void NewTaskWindow::PickGrade()
{
    for (QRadioButton* option : {Option1, Option2, Option3}) {
        if (option->isChecked()) {
            taskGrade = option->text();
            return;
        }
    }
}

void NewTaskWindow::ToggleBell()
{
    const bool on = Check1->isChecked();
    alarmFlag = on ? kYes : kNo;
    // The hidden fields keep their date and texts for the next tick.
    DTPicker1->setVisible(on);
    Text2->setVisible(on);
    Text3->setVisible(on);
    // A rule chosen before stays for the next tick, as the date and the time do.
    repeat->setAlarmOn(on);
}

void NewTaskWindow::Option1_KeyPress(int keyAscii)
{
    // Enter moves to "Create" without pressing it.
    if (keyAscii == 13)
        Command1->setFocus(Qt::OtherFocusReason);
}

void NewTaskWindow::Option2_Click()
{
    PickGrade();
}

void NewTaskWindow::Option3_Click()
{
    PickGrade();
}

void NewTaskWindow::Text2_Change()
{
    fields_.hourChanged();
    if (repeat)
        repeat->refresh();
}

void NewTaskWindow::Text2_LostFocus()
{
    fields_.hourLeft();
}

void NewTaskWindow::Text3_Change()
{
    fields_.minuteChanged();
    if (repeat)
        repeat->refresh();
}

void NewTaskWindow::CreateTask()
{
    namespace tasks = store::tasks;
    QString id;
    // A repeating alarm's first occurrence: the chosen day, or the first day after it that
    // the rule rings on.
    std::optional<alarm::Occurrence> first;
    const bool written = app.userGuard([this, &id, &first] {
        store::Connection& db = app.db();
        const QString rule = alarmFlag == kYes ? repeat->ruleText() : QString();
        std::optional<store::repeat::Rule> stored;
        if (!rule.isEmpty()) {
            first = firstOccurrence(
                host_.expander(), rule,
                {DTPicker1->date(),
                 QTime::fromString(timefields::storedTime(alarmTime), QStringLiteral("HH:mm"))});
            if (!first)
                throw Error(QStringLiteral("The rule \"%1\" ends before the alarm's day: no"
                                           " alarm would ring")
                                .arg(alarm::RepeatRule::fromText(rule).describe()));
            stored = alarm::RepeatingAlarms::stored(alarm::RepeatRule::fromText(rule), first->wall);
        }
        // Two presses within one second must not share an id.
        id = timefields::newTaskId(app.clock().now(), [&db](const QString& candidate) {
            return tasks::idExists(db, candidate);
        });
        const QString desc = typedText(Text1);
        // The row and its rule together, or neither.
        db.transaction([&] {
            if (alarmFlag == kYes && first)
                tasks::insertWithAlarm(db, id, desc, taskGrade, alarmFlag, first->date,
                                       first->time);
            else if (alarmFlag == kYes)
                tasks::insertWithAlarm(db, id, desc, taskGrade, alarmFlag, DTPicker1->date(),
                                       timefields::storedTime(alarmTime));
            else
                tasks::insertWithoutAlarm(db, id, desc, taskGrade, alarmFlag);
            if (stored)
                store::repeat::writeRule(db, id, *stored);
        });
    });
    // A failed insert keeps the window and the typing as they are.
    if (!written)
        return;
    // The date box shows the day the alarm first rings on.
    if (first && first->date != DTPicker1->date())
        DTPicker1->setDate(first->date);
    // Its alarm rings without waiting for the window to close.
    host_.tasksWritten({id});
    Text1->clear();
    app.messages().show(QStringLiteral("Task added to database successfully. Now you can forget "
                                       "about this task."),
                        MessageBox::Icon::Information);
}

void NewTaskWindow::Text3_LostFocus()
{
    fields_.minuteLeft();
}

} // namespace kiv
