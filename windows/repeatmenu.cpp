// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/repeatmenu.h"

#include "base/error.h"
#include "kit/form.h"
#include "kit/hosts.h"
#include "windows/repeatdialog.h"

#include <QActionGroup>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QStyle>
#include <algorithm>
#include <tuple>

namespace kiv
{

namespace
{
using alarm::RepeatRule;
using Frequency = RepeatRule::Frequency;

const QString kNoRepeat = QStringLiteral("Does not repeat");
const QString kOffTip =
    QStringLiteral("Only an alarm can repeat: tick \"Bell\" and set its date and time first.");

// "Monday 04/01/2027 09:00", as the window's date boxes show a day.
QString dayAndTime(const QDate& date, const QString& time)
{
    // The C locale keeps the day name in English, like the rest of the text.
    return QStringLiteral("%1 %2 %3")
        .arg(QLocale::c().dayName(date.dayOfWeek()), date.toString(QStringLiteral("dd/MM/yyyy")),
             time);
}
} // namespace

// Finds the first time the rule rings, at the chosen time or later. Throws Error when the date or
// the time is invalid, and returns nothing when the rule has no such occurrence; callers must
// handle both.
std::optional<alarm::Occurrence> firstOccurrence(const alarm::Expander& expander,
                                                 const QString& rule, const alarm::WallTime& chosen)
{
    if (!chosen.isValid())
        throw Error(QStringLiteral("A repeating alarm needs a date and a time of day; \"%1 %2\""
                                   " is none")
                        .arg(chosen.date.toString(Qt::ISODate),
                             chosen.time.toString(QStringLiteral("HH:mm"))));
    // The search looks for instants after the one given, hence the minus 1: if the chosen time
    // rang at 1000, searching after 999 could still return 1000.
    const alarm::Occurrences occurrences(expander);
    // From the moment the chosen time rings on (itself included).
    return occurrences.nextAfter(rule, chosen, alarm::ringInstant(chosen) - 1);
}

// Calls the alarm's callbacks at once: fillMenu() and refresh() both ask for the chosen date. The
// window must therefore have created its date and time controls before it makes this object.
RepeatChoice::RepeatChoice(FormHost& app, QWidget* window, const QRect& place, Alarm alarm)
    : QObject(window), app_(app), alarm_(std::move(alarm))
{
    button =
        makeControl<QPushButton>(window, QStringLiteral("Repeat"), QStringLiteral("Repeat"), place);
    button->setAutoDefault(false);
    button->setDefault(false);
    button->setWhatsThis(QStringLiteral(
        "How the alarm repeats: every day, every weekday, every week, month or year on the"
        " alarm's day, or your own rule (Custom...). The context menu of the alarm's date, hour"
        " and minute (right button, Menu key or Shift+F10) offers the same."));
    menu = new QMenu(QStringLiteral("R&epeat"), button);
    menu->setObjectName(QStringLiteral("RepeatMenu"));
    menu->setAccessibleName(QStringLiteral("Repeat"));
    button->setMenu(menu);
    connect(menu, &QMenu::aboutToShow, this, &RepeatChoice::fillMenu);
    fillMenu();
    setAlarmOn(false);
}

// Only installs the filter; eventFilter() does the work when a menu is asked for.
void RepeatChoice::offerOn(QWidget* control)
{
    control->installEventFilter(this);
    // A date box's own text field gets the right button.
    if (auto* inner = control->findChild<QLineEdit*>(); inner && inner != control)
        inner->installEventFilter(this);
}

// Leaves the rule alone, and ruleText() does not look at this flag. A caller that saves must check
// for itself that the alarm is on.
void RepeatChoice::setAlarmOn(bool on)
{
    alarmOn_ = on;
    button->setEnabled(on);
    refresh();
}

// The rule as it would be saved, or an empty text for none. A loaded rule counts until the user
// picks something; from then on choices_ alone decides. The text is worked out from the current
// date on each call, so a monthly choice made on the 4th becomes one for the 9th once the date box
// says so.
QString RepeatChoice::ruleText() const
{
    const QDate date = alarm_.chosen().date;
    if (!loadedText_.isEmpty() && !chosenByUser_) {
        const RepeatRule loaded = RepeatRule::fromText(loadedText_);
        // Kept as stored while its day holds; kiv's own rule follows a new day (every month
        // on the alarm's day), a calendar's stays as it came.
        if (date == loadedDate_ || !loaded.choices())
            return loadedText_;
        return RepeatRule::fromChoices(*loaded.choices(), date).text();
    }
    return choices_ ? RepeatRule::fromChoices(*choices_, date).text() : QString();
}

// Takes over a stored rule with the date it was stored for. choices_ stays empty for a rule that
// the program's own choices cannot express. refresh() comes last because it reads all of these
// fields.
void RepeatChoice::setLoaded(const QString& text, const QDate& date)
{
    loadedText_ = text;
    loadedDate_ = date;
    chosenByUser_ = false;
    const RepeatRule loaded = RepeatRule::fromText(text);
    choices_ = loaded.choices();
    refresh();
}

// Applies the new choice first, because ruleText() reads it from the fields, then tests it and
// puts the old state back if it cannot ring. "Does not repeat" gives an empty text and skips the
// test, so it needs no valid time.
void RepeatChoice::choose(const std::optional<RepeatRule::Choices>& choices)
{
    const auto before = std::make_tuple(choices_, chosenByUser_);
    choices_ = choices;
    chosenByUser_ = true;
    const QString text = ruleText();
    if (!text.isEmpty()) {
        const alarm::WallTime chosen = alarm_.chosen();
        std::optional<alarm::Occurrence> first;
        const bool found = app_.userGuard([&] {
            first = firstOccurrence(alarm_.expander(), text, chosen);
            if (!first)
                throw Error(QStringLiteral("The rule \"%1\" ends before the alarm's day: no alarm"
                                           " would ring")
                                .arg(RepeatRule::fromText(text).describe()));
        });
        if (!found) {
            std::tie(choices_, chosenByUser_) = before;
            refresh();
            return;
        }
        // The first alarm is on a day the rule rings: the date box shows it.
        if (first->date != chosen.date)
            alarm_.moveDate(first->date);
    }
    refresh();
}

// Returns the dialog already open instead of making a second one. open() does not wait for the
// user, so the result arrives through the accepted signal, while the dialog still exists: Qt
// defers the deletion on close.
RepeatDialog* RepeatChoice::openCustom()
{
    if (dialog_)
        return dialog_;
    const QDate date = alarm_.chosen().date;
    // For a loaded rule the choices are read back from ruleText(), which has followed a changed
    // date. A calendar's rule has none, so the dialog then starts from its defaults.
    std::optional<RepeatRule::Choices> now = choices_;
    if (!loadedText_.isEmpty() && !chosenByUser_)
        now = RepeatRule::fromText(ruleText()).choices();
    dialog_ = new RepeatDialog(now, date, button->window());
    dialog_->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog_, &QDialog::accepted, this, [this] {
        if (dialog_)
            choose(dialog_->choices());
    });
    dialog_->open();
    return dialog_;
}

// Redraws caption, tooltip and spoken texts from the current state. Must run after every change of
// the rule, the date, the time or the bell, since nothing here watches them.
void RepeatChoice::refresh()
{
    const QString text = ruleText();
    const RepeatRule rule = RepeatRule::fromText(text);
    const QString words = text.isEmpty() ? kNoRepeat : rule.describe();
    const QString caption = text.isEmpty()   ? QStringLiteral("Repeat")
                            : rule.choices() ? words
                                             : QStringLiteral("Calendar rule");
    // What the button has room for beside its menu's arrow.
    const QStyle* style = button->style();
    // With a button 92 pixels wide, an indicator of 12 and a margin of 6, this leaves 92 - 12 - 12
    // - 4 = 64 pixels. A negative result is raised to 0 below. The full words stay in the tooltip
    // and the accessible name.
    const int room = button->width() - style->pixelMetric(QStyle::PM_MenuButtonIndicator) -
                     2 * style->pixelMetric(QStyle::PM_ButtonMargin) - 4;
    button->setText(button->fontMetrics().elidedText(caption, Qt::ElideRight, std::max(0, room)));
    QString tip;
    if (!alarmOn_) {
        tip = kOffTip;
    } else if (text.isEmpty()) {
        tip = kNoRepeat + QStringLiteral(". Choose how the alarm repeats; the context menu of its"
                                         " date and time offers it too.");
    } else {
        tip = words;
        try {
            const alarm::WallTime chosen = alarm_.chosen();
            if (const auto first = firstOccurrence(alarm_.expander(), text, chosen))
                tip += QStringLiteral("\nFirst alarm: ") + dayAndTime(first->date, first->time);
        } catch (const Error&) {
            // No time of day yet, or no expander: the rule alone; saving says why.
        }
    }
    button->setToolTip(tip);
    button->setAccessibleDescription(tip);
    button->setAccessibleName(text.isEmpty() ? QStringLiteral("Repeat")
                                             : QStringLiteral("Repeat: ") + words);
}

// Rebuilt before each showing, because the captions and texts of the presets depend on the alarm's
// date.
void RepeatChoice::fillMenu()
{
    menu->clear();
    const QDate date = alarm_.chosen().date;
    const QString current = ruleText();
    // An action group is exclusive by default, so one entry at a time carries the tick. A choice
    // that choose() takes back is corrected at the next rebuild.
    auto* group = new QActionGroup(menu);
    const auto add = [&](const char* name, const QString& caption, const QString& text,
                         const std::function<void()>& picked) {
        QAction* action = menu->addAction(caption);
        action->setObjectName(QString::fromLatin1(name));
        action->setCheckable(true);
        action->setChecked(text == current);
        action->setEnabled(alarmOn_);
        group->addAction(action);
        connect(action, &QAction::triggered, this, picked);
        return action;
    };
    add("RepeatNone", kNoRepeat, QString(), [this] { choose(std::nullopt); });
    // Becomes true once an entry stands for the current rule. The comparison is by text, so a
    // custom rule with the same text as a preset ticks that preset and gets no entry of its own.
    bool preset = current.isEmpty();
    const auto offer = [&](const char* name, Frequency frequency) {
        RepeatRule::Choices c;
        c.frequency = frequency;
        const RepeatRule rule = RepeatRule::fromChoices(c, date);
        preset = preset || rule.text() == current;
        // The choices are captured by copy, since the local is gone by the time the entry is
        // picked.
        add(name, rule.describe(), rule.text(), [this, c] { choose(c); });
    };
    offer("RepeatDaily", Frequency::Daily);
    offer("RepeatWeekdays", Frequency::Weekdays);
    offer("RepeatWeekly", Frequency::Weekly);
    offer("RepeatMonthly", Frequency::Monthly);
    offer("RepeatYearly", Frequency::Yearly);
    menu->addSeparator();
    // The rule the task has, when it is none of those.
    if (!preset)
        add("RepeatCurrent", RepeatRule::fromText(current).describe(), current, [] {});
    QAction* custom = menu->addAction(QStringLiteral("&Custom..."));
    custom->setObjectName(QStringLiteral("RepeatCustom"));
    custom->setEnabled(alarmOn_);
    connect(custom, &QAction::triggered, this, [this] { openCustom(); });
}

// Extends the text field's usual menu (undo, copy, paste) with the repeat entries; a control
// without a text field gets a menu with those alone.
void RepeatChoice::popupAt(QWidget* control, const QPoint& global)
{
    QMenu* context = nullptr;
    if (auto* edit = qobject_cast<QLineEdit*>(control))
        context = edit->createStandardContextMenu();
    else if (auto* inner = control->findChild<QLineEdit*>())
        context = inner->createStandardContextMenu();
    else
        context = new QMenu;
    context->setObjectName(QStringLiteral("RepeatContextMenu"));
    // popup() returns at once, so the menu must outlive this call and delete itself on closing.
    // The repeat menu survives that: addMenu() does not take ownership, and the button remains its
    // parent.
    context->setAttribute(Qt::WA_DeleteOnClose);
    context->addSeparator();
    fillMenu();
    context->addMenu(menu)->setObjectName(QStringLiteral("RepeatSubmenu"));
    context->popup(global);
}

// Catches the right button and the menu keys on the controls given to offerOn(). Returning true
// stops the control from opening its own menu as well; other events pass through.
bool RepeatChoice::eventFilter(QObject* watched, QEvent* event)
{
    auto* control = qobject_cast<QWidget*>(watched);
    if (!control)
        return false;
    // The control the user sees: a date box for its text field.
    QWidget* shown = control;
    if (QWidget* parent = control->parentWidget(); parent && parent->inherits("QAbstractSpinBox"))
        shown = parent;
    if (event->type() == QEvent::ContextMenu) {
        const auto* asked = static_cast<QContextMenuEvent*>(event);
        popupAt(shown, asked->globalPos());
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool menuKey = key->key() == Qt::Key_Menu && key->modifiers() == Qt::NoModifier;
        const bool shiftF10 = key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier;
        if (menuKey || shiftF10) {
            // A key has no mouse position, so the menu opens at the control's lower edge, 4 pixels
            // in from the left.
            popupAt(shown, shown->mapToGlobal(QPoint(4, shown->height())));
            return true;
        }
    }
    return false;
}

} // namespace kiv
