// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/kiv1.h"

#include "alarm/repeatingalarms.h"
#include "store/repeat.h"
#include "store/tasks.h"
#include "windows/taskwindow.h"

#include <QCloseEvent>
#include <QTextDocument>

namespace kiv
{

namespace
{
namespace tasks = store::tasks;
using store::tasks::Column;

// Leading and trailing spaces only, as the grade box's text is stored.
QString trimSpaces(const QString& text)
{
    // Two indexes move inwards until each meets a character that is not a space. QString::trimmed
    // would also strip tabs and line ends, which stay here. "  a b " gives begin 2 and end 5, so
    // mid(2, 3) returns "a b"; a text of spaces alone ends with begin == end and returns empty.
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin] == QLatin1Char(' '))
        ++begin;
    while (end > begin && text[end - 1] == QLatin1Char(' '))
        --end;
    return text.mid(begin, end - begin);
}

// A control's own visibility, whether or not the window is showing yet.
bool shown(const QWidget* control)
{
    // isVisible would be false for every control until the window itself is on screen, so it could
    // not tell a hidden alarm box from one waiting for its window.
    return !control->isHidden();
}

// Written on "Update" and compared on load, so both sides keep one spelling. The comparison is
// exact: any other stored text loads with "Bell" unchecked.
const QString kYes = QStringLiteral("Yes");
} // namespace

// Members initialise in declaration order: h, m and alarmTime come before fields_ in the class and
// are initialised when alarmFields receives them. h and m are still null then, as their boxes are
// made by buildControls in the body.
Kiv1Window::Kiv1Window(FormHost& owner, TaskEditorHost& host)
    : FormWidget(owner), host_(host), fields_(taskwindow::alarmFields(app, h, m, alarmTime))
{
    setObjectName(QStringLiteral("kiv1"));
    setAccessibleName(QStringLiteral("Task editor"));
    taskwindow::useLayoutFont(this);
    buildControls();
    setClientSize(QSize(601, 186));
}

// These labels are never seen: they carry the row's loaded texts. The name doubles as the first
// text until Form_Load replaces it.
QLabel* Kiv1Window::hiddenLabel(const char* name, int left, int width, int height)
{
    const QString text = QString::fromLatin1(name);
    auto* label =
        makeControl<QLabel>(this, text, QString(), twips(left, 1800, width, height), text);
    label->hide();
    return label;
}

// The order matters: every control first, then buildRepeat, which uses d, h, m and Command1, and
// the handlers' connections last.
void Kiv1Window::buildControls()
{
    task = makeControl<QPlainTextEdit>(this, QStringLiteral("task"), QStringLiteral("Description"),
                                       twips(0, 0, 9015, 1335), QStringLiteral("Text1"));
    task->setFrameShape(QFrame::NoFrame);
    // Tab would otherwise type a tab character, and the keyboard could not leave the description
    // with it.
    task->setTabChangesFocus(true);
    taskwindow::typedNewLines(task);
    blackAndYellow(task);
    // A child of the box, so deleted with it. From here on the description is set and read through
    // taskLines_: reading the box directly would return the cuts in long lines as line breaks.
    taskLines_ = new LongLines(task);

    d = makeControl<QDateEdit>(this, QStringLiteral("d"), QStringLiteral("Alarm date"),
                               twips(120, 1440, 1935, 315));
    d->setCalendarPopup(true);
    d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));

    h = makeControl<QLineEdit>(this, QStringLiteral("h"), QStringLiteral("Hour"),
                               twips(2160, 1440, 735, 315), QStringLiteral("Text2"));
    blackAndYellow(h);

    m = makeControl<QLineEdit>(this, QStringLiteral("m"), QStringLiteral("Minute"),
                               twips(3000, 1440, 615, 315), QStringLiteral("Text3"));
    blackAndYellow(m);

    b = makeCaptioned<QCheckBox>(this, QStringLiteral("b"), QStringLiteral("Bell"),
                                 twips(7920, 1440, 975, 255));
    // Box to the right of its caption.
    b->setLayoutDirection(Qt::RightToLeft);

    DataCombo1 = makeControl<QComboBox>(this, QStringLiteral("DataCombo1"), QStringLiteral("Grade"),
                                        twips(120, 1920, 1935, 315));
    // The user may type a grade that is not in the list; NoInsert keeps Enter from adding it
    // there. "Update" stores the text, not a list index.
    DataCombo1->setEditable(true);
    DataCombo1->setInsertPolicy(QComboBox::NoInsert);
    DataCombo1->setEditText(QStringLiteral("DataCombo1"));

    Label4 = hiddenLabel("Label4", 4320, 615, 255);
    Label1 = hiddenLabel("Label1", 5160, 615, 255);
    Label2 = hiddenLabel("Label2", 6000, 615, 375);
    Label3 = hiddenLabel("Label3", 6840, 495, 255);

    Command2 = makeCaptioned<QPushButton>(this, QStringLiteral("Command2"),
                                          QStringLiteral("Update"), twips(120, 2400, 3495, 375));
    Command3 = makeCaptioned<QPushButton>(this, QStringLiteral("Command3"),
                                          QStringLiteral("End Task"), twips(3720, 2400, 1335, 375));
    Command1 = makeCaptioned<QPushButton>(this, QStringLiteral("Command1"), QStringLiteral("Close"),
                                          twips(5160, 2400, 3735, 375));

    // No button answers Enter by itself: Enter in the description starts a new line.
    for (QPushButton* button : {Command1, Command2, Command3}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }

    // Tab follows the reading order: the description, the alarm's row, the grade, then the
    // buttons from left to right.
    setTabOrder(task, d);
    setTabOrder(d, h);
    setTabOrder(h, m);
    setTabOrder(m, b);
    setTabOrder(b, DataCombo1);
    setTabOrder(DataCombo1, Command2);
    setTabOrder(Command2, Command3);
    setTabOrder(Command3, Command1);

    buildRepeat();

    // Connected after the design values, which raise no events.
    connect(b, &QCheckBox::toggled, this, &Kiv1Window::b_Click);
    connect(h, &QLineEdit::textChanged, this, &Kiv1Window::h_Change);
    connect(m, &QLineEdit::textChanged, this, &Kiv1Window::m_Change);
    connect(Command1, &QPushButton::clicked, this, &Kiv1Window::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &Kiv1Window::Command2_Click);
    connect(Command3, &QPushButton::clicked, this, &Kiv1Window::Command3_Click);

    task->setFocus();
}

void Kiv1Window::buildRepeat()
{
    // RepeatChoice gets callbacks instead of values, so it reads the boxes as they are when it
    // asks. The local name does not get in the way of alarm::WallTime below: before "::" only
    // namespaces and types are looked up.
    RepeatChoice::Alarm alarm;
    alarm.chosen = [this]() -> alarm::WallTime {
        const QString time = timefields::alarmTimeOf(timefields::fillPart(h->text()),
                                                     timefields::fillPart(m->text()));
        return {d->date(), QTime::fromString(time, QStringLiteral("HH:mm"))};
    };
    alarm.moveDate = [this](const QDate& day) { d->setDate(day); };
    // The return type is spelled out to keep this a reference; a deduced one would return a copy
    // of the expander.
    alarm.expander = [this]() -> const alarm::Expander& { return host_.expander(); };
    repeat = new RepeatChoice(app, this, twips(3720, 1440, 4080, 315), std::move(alarm));
    // The casts give the braced list one element type: d is a QDateEdit, h and m are QLineEdits.
    for (QWidget* control :
         {static_cast<QWidget*>(d), static_cast<QWidget*>(h), static_cast<QWidget*>(m)})
        repeat->offerOn(control);
    // After the design's last stop, so that its order stays as it is.
    setTabOrder(Command1, repeat->button);
    // Qt runs slots in the order they were connected, and h_Change and m_Change are connected
    // after this. A change in the hour box therefore reaches refresh before h_Change.
    connect(d, &QDateEdit::dateChanged, repeat, &RepeatChoice::refresh);
    connect(h, &QLineEdit::textChanged, repeat, &RepeatChoice::refresh);
    connect(m, &QLineEdit::textChanged, repeat, &RepeatChoice::refresh);
}

void Kiv1Window::followAlarm()
{
    // m needs no test, since it is shown and hidden together with h. Command2_Click uses the same
    // condition to decide whether there is a rule to store, so change both together.
    repeat->setAlarmOn(bellOn && shown(d) && shown(h));
}

void Kiv1Window::b_Click()
{
    // Checking the box starts a new alarm at today, 00:01, whatever the boxes held before. The
    // labels are left alone on this branch because Form_Load still reads them after checking the
    // box.
    if (b->isChecked()) {
        d->show();
        h->show();
        m->show();
        d->setDate(app.clock().now().date());
        h->setText(QStringLiteral("00"));
        m->setText(QStringLiteral("01"));
        bellOn = true;
    } else {
        d->hide();
        h->hide();
        m->hide();
        bellOn = false;
        Label1->setText(QString());
        Label2->setText(QString());
        Label3->setText(QString());
    }
    // Last, because it reads both bellOn and the visibility set above.
    followAlarm();
}

void Kiv1Window::closeEvent(QCloseEvent* event)
{
    // The window manager's close (Alt+F4, a taskbar) is this window's way out: "Close".
    event->ignore();
    Command1_Click();
}

void Kiv1Window::Command1_Click()
{
    returnToMain();
}

void Kiv1Window::Command2_Click()
{
    const QString id = host_.editedTaskId();
    // One statement at a time inside one transaction: a failure or a killed process never
    // leaves the task half updated.
    const bool written = app.userGuard([this, &id] {
        store::Connection& db = app.db();
        // The rule goes with the alarm: written with its first occurrence when it or the
        // alarm's date or time changed, kept as it is otherwise, removed with the alarm.
        const QString rule = bellOn && shown(d) && shown(h) ? repeat->ruleText() : QString();
        // These two stay empty when neither the rule nor its alarm changed, and the transaction
        // then leaves the stored rule alone. They are worked out before it starts, so a rule that
        // never rings throws before anything is written.
        std::optional<alarm::Occurrence> first;
        std::optional<store::repeat::Rule> stored;
        if (!rule.isEmpty()) {
            const alarm::WallTime chosen = {
                d->date(),
                QTime::fromString(timefields::alarmTimeOf(timefields::fillPart(h->text()),
                                                          timefields::fillPart(m->text())),
                                  QStringLiteral("HH:mm"))};
            // Editing only the description of a task that repeats at 10:00 skips this block.
            // Moving it to 10:30 enters it even with the same rule text, because the first
            // occurrence has to be found again.
            if (!loadedRule_ || rule != loadedRule_->text || !(chosen == loadedAlarm_)) {
                first = firstOccurrence(host_.expander(), rule, chosen);
                if (!first)
                    throw Error(QStringLiteral("The rule \"%1\" ends before the alarm's day: no"
                                               " alarm would ring")
                                    .arg(alarm::RepeatRule::fromText(rule).describe()));
                stored =
                    alarm::RepeatingAlarms::stored(alarm::RepeatRule::fromText(rule), first->wall);
            }
        }
        db.transaction([&] {
            // An untouched description is written back from the stored value itself: "a\r\nb"
            // keeps its CR LF, where text() would return "a\nb". A null value compares as an empty
            // string, so an empty box left alone writes the null back.
            const bool unchanged = taskLines_->holds(storedDesc_.toString());
            tasks::updateColumn(db, Column::Desc, id, unchanged ? storedDesc_ : taskLines_->text());
            tasks::updateColumn(db, Column::Grade, id, trimSpaces(DataCombo1->currentText()));
            if (shown(d)) {
                tasks::updateColumn(db, Column::Date, id, tasks::dateText(d->date()));
                // Storing an alarm date also resets the task's snooze.
                tasks::setSnooze(db, id, QStringLiteral("0"));
                tasks::updateColumn(db, Column::Alarm, id, kYes);
            }
            if (shown(h)) {
                alarmTime = timefields::alarmTimeOf(timefields::fillPart(h->text()),
                                                    timefields::fillPart(m->text()));
                tasks::updateColumn(db, Column::Time, id, alarmTime);
                tasks::updateColumn(db, Column::Alarm, id, kYes);
            }
            if (!shown(d))
                tasks::updateColumn(db, Column::Alarm, id, QStringLiteral("No"));
            // With the bell off the row keeps no date or time; Form_Load hides the boxes when it
            // finds these texts empty.
            if (!bellOn) {
                tasks::updateColumn(db, Column::Date, id, QVariant());
                tasks::updateColumn(db, Column::Time, id, QVariant());
            }
            // The row holds the rule's first occurrence: the chosen day or the next it rings.
            if (first) {
                // This has to follow the writes above, which stored the chosen day. With a rule
                // for Mondays and a Wednesday chosen, the row gets the Wednesday first and then
                // the next Monday, and the last write stands.
                tasks::updateColumn(db, Column::Date, id, tasks::dateText(first->date));
                tasks::updateColumn(db, Column::Time, id, first->time);
            }
            if (stored)
                store::repeat::writeRule(db, id, *stored);
            else if (rule.isEmpty() && loadedRule_)
                store::repeat::removeRule(db, id);
        });
    });
    // The host hears of the change only after the transaction has succeeded. On failure the window
    // stays open with the user's edits in it.
    if (written) {
        host_.tasksWritten({id});
        returnToMain();
    }
}

void Kiv1Window::Command3_Click()
{
    const auto answer =
        app.messages().show(QStringLiteral("Are you sure you want to end this task?"),
                            MessageBox::Icon::None, MessageBox::Buttons::OkCancel);
    // Cancel skips the deletion but still goes on to returnToMain below. Only a deletion that
    // fails returns early and keeps the window open.
    if (answer == MessageBox::Answer::Ok) {
        const QString id = host_.editedTaskId();
        if (!app.userGuard([this, &id] { tasks::remove(app.db(), id); }))
            return;
        // A deleted task's alarm no longer rings.
        host_.tasksWritten({id});
    }
    returnToMain();
}

// The order of steps carries the result: the labels are filled first, the bell box then sets its
// defaults, the stored date and time replace those, and only then are the rule and its alarm
// remembered.
void Kiv1Window::Form_Load()
{
    store::Connection& db = app.db();
    const QString id = host_.editedTaskId();
    Label1->setText(QString());
    Label2->setText(QString());
    Label3->setText(QString());
    const store::Recordset desc = tasks::readColumn(db, Column::Desc, id);
    // The raw value is kept beside the text shown, for Command2_Click to compare with and write
    // back.
    storedDesc_ = desc.Fields(tasks::columnName(Column::Desc));
    taskLines_->setText(store::boundText(desc, tasks::columnName(Column::Desc)));
    Label1->setText(
        store::boundText(tasks::readColumn(db, Column::Time, id), tasks::columnName(Column::Time)));
    Label2->setText(
        store::boundText(tasks::readColumn(db, Column::Date, id), tasks::columnName(Column::Date)));
    Label3->setText(store::boundText(tasks::readColumn(db, Column::Alarm, id),
                                     tasks::columnName(Column::Alarm)));
    // Checking the box runs b_Click here: today, "00" and "01", which the stored values
    // below then replace.
    b->setChecked(Label3->text() == kYes);
    if (Label2->text().isEmpty()) {
        d->hide();
    } else {
        const QDate stored = tasks::parseDate(Label2->text());
        // QDateEdit ignores an invalid date, so without this check the box would go on showing
        // another day and "Update" would store it.
        if (!stored.isValid())
            throw Error(QStringLiteral("The alarm date \"%1\" of task %2 in %3 is not a date")
                            .arg(Label2->text(), id, db.path()));
        d->setDate(stored);
    }
    if (Label1->text().isEmpty()) {
        h->hide();
        m->hide();
    } else {
        // The time is stored as "HH:mm": "07:30" gives "07" from position 0 and "30" from position
        // 3, past the colon.
        h->setText(Label1->text().mid(0, 2));
        m->setText(Label1->text().mid(3, 2));
    }
    // The task's rule, beside its row.
    loadedRule_ = store::repeat::rule(db, id);
    // Read from d after its stored date is set, since Command2_Click compares this with the boxes
    // to see whether the alarm moved.
    loadedAlarm_ = {d->date(), QTime::fromString(Label1->text(), QStringLiteral("HH:mm"))};
    if (loadedRule_)
        repeat->setLoaded(loadedRule_->text, d->date());
    // Needed again after b_Click's own call, because the date or time boxes may have been hidden
    // since.
    followAlarm();
    Label4->setText(store::boundText(tasks::readColumn(db, Column::Grade, id),
                                     tasks::columnName(Column::Grade)));
    const store::Recordset grades = tasks::grades(db);
    DataCombo1->clear();
    DataCombo1->addItems(store::columnTexts(grades, QStringLiteral("t_grade")));
    // Set last: adding items to an emptied combo box selects the first and puts its text in the
    // edit field. A stored grade missing from the list still shows.
    DataCombo1->setEditText(Label4->text());
}

void Kiv1Window::Form_Unload()
{
    Label1->setText(QString());
    Label2->setText(QString());
    Label3->setText(QString());
}

void Kiv1Window::h_Change()
{
    // textChanged is also sent for setText, so the values set by Form_Load and b_Click pass
    // through here like typed ones.
    fields_.hourChanged();
}

void Kiv1Window::m_Change()
{
    fields_.minuteChanged();
}

void Kiv1Window::returnToMain()
{
    // Each caller makes this its final step, and unloadSelf comes last here, so nothing uses the
    // window after it is unloaded.
    host_.returnToMain();
    unloadSelf();
}

} // namespace kiv
