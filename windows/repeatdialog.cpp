// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/repeatdialog.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace kiv
{

namespace
{
using alarm::RepeatRule;
using Frequency = RepeatRule::Frequency;

// The unit box's rows.
enum Unit { Days, Weeks, Months, Years };

// Indexed by day number minus 1, with Monday as 1, the way QDate::dayOfWeek() counts, so the order
// must stay. The names are English whatever the locale.
const char* const kDayNames[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                 "Friday", "Saturday", "Sunday"};
// Indexed by QDate::month() minus 1: January is month 1 and sits at 0.
const char* const kMonthNames[] = {"January",   "February", "March",    "April",
                                   "May",       "June",     "July",     "August",
                                   "September", "October",  "November", "December"};

// Hands the control back with its own type, so that a member can be created, named and assigned in
// one expression.
template <class Control> Control* named(Control* control, const char* name, const QString& spoken)
{
    control->setObjectName(QString::fromLatin1(name));
    control->setAccessibleName(spoken);
    return control;
}
} // namespace

// Gives the controls their starting values first, then connects them and calls follow() once.
// Connected earlier, a setValue() here would run follow() while controls it reads, such as says,
// are still null. The alarm's date may be invalid: the rows then fall back to fixed values.
RepeatDialog::RepeatDialog(const std::optional<RepeatRule::Choices>& given, const QDate& first,
                           QWidget* parent)
    : QDialog(parent), first_(first)
{
    setObjectName(QStringLiteral("RepeatDialog"));
    setWindowTitle(QStringLiteral("Repeat"));
    setAccessibleName(QStringLiteral("Repeat"));
    const RepeatRule::Choices c = given.value_or(RepeatRule::Choices{});

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(everyRow(c));
    layout->addLayout(dayRow(c, first));
    // dayRow() creates this label but returns only the row of boxes, so it gets its own line here.
    layout->addWidget(onDay);
    layout->addLayout(endRows(c, first));
    says = named(new QLabel(this), "RepeatSays", QStringLiteral("The rule"));
    says->setWordWrap(true);
    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("RepeatButtons"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    layout->addWidget(says);
    layout->addWidget(buttons);
    followChanges();
    follow();
    interval->setFocus();
}

QHBoxLayout* RepeatDialog::everyRow(const RepeatRule::Choices& c)
{
    interval = named(new QSpinBox(this), "RepeatInterval", QStringLiteral("Repeat every"));
    interval->setRange(1, 999);
    interval->setValue(c.interval);
    unit = named(new QComboBox(this), "RepeatUnit", QStringLiteral("Unit"));
    unit->addItems({QStringLiteral("days"), QStringLiteral("weeks"), QStringLiteral("months"),
                    QStringLiteral("years")});
    // The box has no row for Weekdays: it ends up on Weeks, and dayRow() ticks Monday to Friday to
    // match. Accepted unchanged, such a rule comes back from choices() as Weekly with days 1 to 5.
    unit->setCurrentIndex(c.frequency == Frequency::Daily     ? Days
                          : c.frequency == Frequency::Monthly ? Months
                          : c.frequency == Frequency::Yearly  ? Years
                                                              : Weeks);
    auto* everyLabel = new QLabel(QStringLiteral("Repeat &every"), this);
    everyLabel->setBuddy(interval);
    auto* row = new QHBoxLayout;
    row->addWidget(everyLabel);
    row->addWidget(interval);
    row->addWidget(unit);
    row->addStretch();

    return row;
}

QHBoxLayout* RepeatDialog::dayRow(const RepeatRule::Choices& c, const QDate& first)
{
    // The week's days: the alarm's own when none are chosen.
    QList<int> chosen = c.days;
    if (c.frequency == Frequency::Weekdays)
        chosen = {1, 2, 3, 4, 5};
    // A day is ticked even when the unit is not weeks, so that a switch to weeks starts with a
    // choice. An alarm on Wednesday 06/01/2027 gives {3}; an invalid date gives Monday.
    if (chosen.isEmpty())
        chosen = {first.isValid() ? first.dayOfWeek() : 1};
    auto* row = new QHBoxLayout;
    for (int d = 1; d <= 7; ++d) {
        const QString name = QString::fromLatin1(kDayNames[d - 1]);
        auto* box = new QCheckBox(name.left(3), this);
        box->setObjectName(QStringLiteral("RepeatDay%1").arg(d));
        box->setAccessibleName(name);
        box->setChecked(chosen.contains(d));
        row->addWidget(box);
        // choices() reads the boxes as days[d - 1], so they must be appended in day order.
        days << box;
    }

    onDay = named(new QLabel(this), "RepeatOnDay", QString());
    return row;
}

QGridLayout* RepeatDialog::endRows(const RepeatRule::Choices& c, const QDate& first)
{
    // The three ending buttons have the dialog as their parent, so Qt keeps just one of them
    // checked; choices() relies on that.
    never = named(new QRadioButton(QStringLiteral("&Never"), this), "RepeatNever",
                  QStringLiteral("Never ends"));
    untilOn = named(new QRadioButton(QStringLiteral("&On"), this), "RepeatUntil",
                    QStringLiteral("Ends on a date"));
    untilDate = named(new QDateEdit(this), "RepeatUntilDate", QStringLiteral("End date"));
    untilDate->setCalendarPopup(true);
    untilDate->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    untilDate->setMinimumDate(first.isValid() ? first : QDate(1900, 1, 1));
    // With no end date given, one a month after the alarm is proposed: 31/01/2027 gives
    // 28/02/2027, because addMonths() stops at the month's last day.
    untilDate->setDate(c.until.isValid() ? c.until : first.addMonths(1));
    countOn = named(new QRadioButton(QStringLiteral("&After"), this), "RepeatCount",
                    QStringLiteral("Ends after a number of times"));
    count = named(new QSpinBox(this), "RepeatTimes", QStringLiteral("Number of times"));
    count->setRange(1, 9999);
    count->setSuffix(QStringLiteral(" times"));
    // The 10 is only a proposal: choices() ignores it unless "After" is checked. Below, a count
    // takes precedence over an end date when the choices carry both.
    count->setValue(c.count > 0 ? c.count : 10);
    (c.count > 0 ? countOn : c.until.isValid() ? untilOn : never)->setChecked(true);
    auto* ends = new QGridLayout;
    ends->addWidget(new QLabel(QStringLiteral("Ends:"), this), 0, 0);
    ends->addWidget(never, 0, 1);
    ends->addWidget(untilOn, 1, 1);
    ends->addWidget(untilDate, 1, 2);
    ends->addWidget(countOn, 2, 1);
    ends->addWidget(count, 2, 2);
    ends->setColumnStretch(3, 1);

    return ends;
}

void RepeatDialog::followChanges()
{
    // Moving from one ending to another toggles two buttons, so follow() runs twice. It changes
    // only texts, visibility and enabled states, which raise none of the signals connected here,
    // so it cannot call itself.
    const auto changed = [this] { follow(); };
    connect(interval, &QSpinBox::valueChanged, this, changed);
    connect(unit, &QComboBox::currentIndexChanged, this, changed);
    for (QCheckBox* box : days)
        connect(box, &QCheckBox::toggled, this, changed);
    for (QRadioButton* end : {never, untilOn, countOn})
        connect(end, &QRadioButton::toggled, this, changed);
    connect(untilDate, &QDateEdit::dateChanged, this, changed);
    connect(count, &QSpinBox::valueChanged, this, changed);
}

// Fills at most one of until and count; "Never" leaves both as a new Choices has them. The day of
// the month is not in the result: it comes from the date given to fromChoices() beside it.
RepeatRule::Choices RepeatDialog::choices() const
{
    RepeatRule::Choices c;
    c.interval = interval->value();
    switch (unit->currentIndex()) {
    case Days:
        c.frequency = Frequency::Daily;
        break;
    case Weeks:
        c.frequency = Frequency::Weekly;
        // Read only for weeks, since the boxes keep their ticks while another unit disables them.
        // With no box ticked the list stays empty.
        for (int d = 1; d <= 7; ++d)
            if (days[d - 1]->isChecked())
                c.days << d;
        break;
    case Months:
        c.frequency = Frequency::Monthly;
        break;
    default:
        c.frequency = Frequency::Yearly;
        break;
    }
    if (untilOn->isChecked())
        c.until = untilDate->date();
    else if (countOn->isChecked())
        c.count = count->value();
    return c;
}

void RepeatDialog::follow()
{
    const int u = unit->currentIndex();
    // Disabling keeps the ticks, so going from weeks to months and back loses nothing.
    for (QCheckBox* box : days)
        box->setEnabled(u == Weeks);
    const int day = first_.isValid() ? first_.day() : 1;
    const int month = first_.isValid() ? first_.month() : 1;
    onDay->setVisible(u == Months || u == Years);
    // 28 is the last day number that every month has, so 29, 30 and 31 get the longer wording.
    if (u == Months)
        onDay->setText(day > 28
                           ? QStringLiteral("On day %1 (the last day in shorter months)").arg(day)
                           : QStringLiteral("On day %1").arg(day));
    else if (u == Years)
        onDay->setText(
            QStringLiteral("On %1 %2").arg(day).arg(QString::fromLatin1(kMonthNames[month - 1])));
    onDay->setAccessibleName(onDay->text());
    untilDate->setEnabled(untilOn->isChecked());
    count->setEnabled(countOn->isChecked());
    // Built from the same choices() that is read after "OK", so the words describe the rule the
    // user is about to accept.
    const QString words = RepeatRule::fromChoices(choices(), first_).describe();
    says->setText(words);
    says->setAccessibleDescription(words);
}

} // namespace kiv
