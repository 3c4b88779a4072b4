// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: the hour and minute rules, the fills, the alarm time and the task ids.
// The input is split into texts at 0xFF bytes. Each text is checked on its own, then typed
// key by key into two fake text boxes that re-enter the change handlers as a real box does.
// A broken rule aborts, so libFuzzer keeps the input as a finding.
#include "check.h"
#include "fields/timefields.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QTime>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

using namespace kiv::timefields;

namespace
{

constexpr const char* kFuzzTarget = "fuzz_timefields";

constexpr qsizetype kMaxParts = 16;
constexpr qsizetype kMaxKeys = 256;
// Far more nested change events than any rule can cause: beyond this it would never end.
constexpr std::size_t kMaxDepth = 50;
constexpr int kMaxTakenOffset = 64;

const QString kHourMessageText = QString::fromLatin1(kHourMessage);
const QString kMinuteMessageText = QString::fromLatin1(kMinuteMessage);

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// The value of a numeric text found another way: blanks stripped, then strtod must take
// the whole rest, which may hold only the characters of a plain decimal number.
std::optional<double> referenceValue(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    if (begin == end)
        return std::nullopt;
    QByteArray core;
    for (qsizetype i = begin; i < end; ++i) {
        const QChar c = text[i];
        const bool plain = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                           c == QLatin1Char('+') || c == QLatin1Char('-') ||
                           c == QLatin1Char('.') || c == QLatin1Char('e') || c == QLatin1Char('E');
        if (!plain)
            return std::nullopt;
        core += char(c.unicode());
    }
    char* stop = nullptr;
    const double value = std::strtod(core.constData(), &stop);
    if (stop != core.constData() + core.size())
        return std::nullopt;
    return value;
}

void checkNumber(const QString& text)
{
    const bool numeric = isNumeric(text);
    const double value = numericValue(text);
    const std::optional<double> reference = referenceValue(text);
    CHECK(numeric == reference.has_value());
    if (numeric)
        CHECK(value == *reference);
    else
        CHECK(value == 0);
}

bool hourPasses(const QString& text)
{
    return hourRule(text) == Decision{};
}

bool minutePasses(const QString& text)
{
    return minuteRule(text) == Decision{};
}

void checkRules(const QString& text)
{
    const bool numeric = !text.isEmpty() && isNumeric(text);
    const double value = numericValue(text);

    const Decision hour = hourRule(text);
    if (hour.replacement) {
        const bool high = *hour.replacement == QLatin1String("23");
        CHECK(high || *hour.replacement == QLatin1String("00"));
        CHECK(hour.message.has_value() == high);
        if (hour.message)
            CHECK(*hour.message == kHourMessageText);
        CHECK(high ? (numeric && value > 23) : !numeric);
        CHECK(hourPasses(*hour.replacement));
    } else {
        CHECK(!hour.message);
        CHECK(numeric && value <= 23);
    }

    const Decision minute = minuteRule(text);
    if (minute.replacement) {
        const bool high = *minute.replacement == QLatin1String("59");
        CHECK(high || *minute.replacement == QLatin1String("0"));
        CHECK(minute.message.has_value() == high);
        if (minute.message)
            CHECK(*minute.message == kMinuteMessageText);
        CHECK(high ? (numeric && value > 59) : (!numeric || value < 0));
        CHECK(minutePasses(*minute.replacement));
    } else {
        CHECK(!minute.message);
        CHECK(numeric && value >= 0 && value <= 59);
    }
}

void checkFills(const QString& text, const QString& other)
{
    const QString filled = fillPart(text);
    if (text.size() < 2) {
        CHECK(filled.size() == text.size() + 1);
        CHECK(filled.startsWith(QLatin1Char('0')));
        CHECK(filled.endsWith(text));
        CHECK(fillOnLeaving(text) == filled);
    } else {
        CHECK(filled == text);
        CHECK(!fillOnLeaving(text));
    }

    const QString time = alarmTimeOf(text, other);
    CHECK(time.size() == text.size() + 1 + other.size());
    CHECK(time.startsWith(text) && time.endsWith(other) && time[text.size()] == QLatin1Char(':'));

    const QString stored = storedTime(text);
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon >= 0) {
        CHECK(stored.count(QLatin1Char(':')) == text.count(QLatin1Char(':')));
        // An empty part gets a lone "0", which the next fill would lengthen again.
        if (colon > 0 && colon < text.size() - 1) {
            CHECK(stored.size() >= 5);
            CHECK(storedTime(stored) == stored);
        }
    } else {
        CHECK(stored == filled);
        CHECK(storedTime(time) == alarmTimeOf(filled, fillPart(other)));
    }
}

// Two text boxes and the window's alarm time, wired to TimeFields as a window wires them.
class Window
{
public:
    enum Box { Hour, Minute };

    Window()
        : fields_(
              Field{[this] { return hour_; }, [this](const QString& t) { fromCode(Hour, t); }},
              Field{[this] { return minute_; }, [this](const QString& t) { fromCode(Minute, t); }},
              [this](const QString& m) { critical(m); }, alarmTime_)
    {
        // Opening the window writes "00" into both fields.
        edit(Hour, QStringLiteral("00"));
        edit(Minute, QStringLiteral("00"));
    }

    const QString& text(Box box) const { return box == Hour ? hour_ : minute_; }

    // The user changes a field's text (typing, deleting, pasting): one change event.
    void edit(Box box, const QString& text)
    {
        const Decision decision = box == Hour ? hourRule(text) : minuteRule(text);
        const int before = messages_;
        set(box, text);
        CHECK(messages_ - before == (decision.message ? 1 : 0));
    }

    // The field loses the focus.
    void leave(Box box)
    {
        const QString before = text(box);
        fill_ = fillOnLeaving(before);
        const int messagesBefore = messages_;
        if (box == Hour)
            fields_.hourLeft();
        else
            fields_.minuteLeft();
        // A fill is short enough never to be above a bound.
        CHECK(messages_ == messagesBefore);
        if (fill_)
            CHECK(text(box) != before);
        else
            CHECK(text(box) == before);
        fill_.reset();
        checkSettled();
    }

    void checkSettled()
    {
        CHECK(stack_.empty());
        CHECK(!pendingMessage_);
        CHECK(alarmTime_ == alarmTimeOf(hour_, minute_));
        fields_.recompute();
        CHECK(alarmTime_ == alarmTimeOf(hour_, minute_));
    }

private:
    QString& box(Box which) { return which == Hour ? hour_ : minute_; }

    // The text box's setText: a change event only when the text differs.
    void set(Box which, const QString& text)
    {
        if (box(which) == text)
            return;
        box(which) = text;
        changed(which);
    }

    void changed(Box which)
    {
        stack_.push_back(which);
        CHECK(stack_.size() <= kMaxDepth);
        if (which == Hour)
            fields_.hourChanged();
        else
            fields_.minuteChanged();
        // A message is always followed by the replacement it announces.
        CHECK(!pendingMessage_);
        stack_.pop_back();
        // Every run ends with the alarm time read from both fields as they are now, and the
        // field holding a text its rule passes.
        CHECK(alarmTime_ == alarmTimeOf(hour_, minute_));
        CHECK(which == Hour ? hourPasses(hour_) : minutePasses(minute_));
    }

    // A text the code writes: either a rule's replacement or the fill on leaving.
    void fromCode(Box which, const QString& text)
    {
        if (stack_.empty()) {
            CHECK(fill_ && text == *fill_);
        } else {
            // A rule writes only its own field, and only from a run the user started: the
            // replacement passes, so the run it starts writes nothing.
            CHECK(stack_.back() == which);
            CHECK(stack_.size() == 1);
            if (which == Hour) {
                CHECK(text == QLatin1String("00") || text == QLatin1String("23"));
                CHECK((text == QLatin1String("23")) == pendingMessage_.has_value());
            } else {
                CHECK(text == QLatin1String("0") || text == QLatin1String("59"));
                CHECK((text == QLatin1String("59")) == pendingMessage_.has_value());
            }
            pendingMessage_.reset();
        }
        set(which, text);
    }

    void critical(const QString& message)
    {
        CHECK(!stack_.empty());
        CHECK(!pendingMessage_);
        CHECK(message == (stack_.back() == Hour ? kHourMessageText : kMinuteMessageText));
        pendingMessage_ = message;
        ++messages_;
    }

    QString hour_;
    QString minute_;
    QString alarmTime_;
    TimeFields fields_;
    std::vector<Box> stack_;
    std::optional<QString> pendingMessage_;
    std::optional<QString> fill_;
    int messages_ = 0;
};

// Replays a text as keys into a field. Control characters are editing keys: backspace,
// delete, Home (^A), End (^E), clear (^U), paste the rest at once (^V) and Tab, which
// leaves the field for the other one. Anything else is typed at the cursor.
void type(Window& window, Window::Box& focus, const QString& keys)
{
    qsizetype cursor = window.text(focus).size();
    const qsizetype count = std::min(keys.size(), kMaxKeys);
    for (qsizetype i = 0; i < count; ++i) {
        QString text = window.text(focus);
        cursor = std::min(cursor, text.size());
        const char16_t key = keys[i].unicode();
        switch (key) {
        case u'\b':
            if (cursor == 0)
                continue;
            text.remove(--cursor, 1);
            break;
        case u'\x7f':
            if (cursor == text.size())
                continue;
            text.remove(cursor, 1);
            break;
        case u'\x01':
            cursor = 0;
            continue;
        case u'\x05':
            cursor = text.size();
            continue;
        case u'\x15':
            text.clear();
            cursor = 0;
            break;
        case u'\x16': {
            const QString pasted = keys.mid(i + 1, count - i - 1);
            text.insert(cursor, pasted);
            cursor += pasted.size();
            i = count;
            break;
        }
        case u'\t':
            window.leave(focus);
            focus = focus == Window::Hour ? Window::Minute : Window::Hour;
            cursor = window.text(focus).size();
            continue;
        default:
            text.insert(cursor++, keys[i]);
            break;
        }
        window.edit(focus, text);
        // Text the program wrote puts the cursor at the end, as a text box's setText does.
        if (window.text(focus) != text)
            cursor = window.text(focus).size();
        window.checkSettled();
    }
}

// The stored time of a settled window, and its order against the previous one when both
// are plain one- or two-digit times.
void checkStored(const Window& window, std::optional<int>& lastMinutes, QString& lastStored)
{
    const QString hour = window.text(Window::Hour);
    const QString minute = window.text(Window::Minute);
    const QString stored = storedTime(alarmTimeOf(hour, minute));
    CHECK(stored == alarmTimeOf(fillPart(hour), fillPart(minute)));
    const auto plain = [](const QString& t) {
        if (t.isEmpty() || t.size() > 2)
            return false;
        for (QChar c : t)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        return true;
    };
    if (!plain(hour) || !plain(minute))
        return;
    CHECK(stored.size() == 5 && stored[2] == QLatin1Char(':'));
    const int minutes = hour.toInt() * 60 + minute.toInt();
    CHECK(minutes >= 0 && minutes < 24 * 60);
    if (lastMinutes) {
        // Stored times compare as text in the order of the times they spell.
        CHECK((stored < lastStored) == (minutes < *lastMinutes));
        CHECK((stored == lastStored) == (minutes == *lastMinutes));
    }
    lastMinutes = minutes;
    lastStored = stored;
}

bool isId(const QString& id)
{
    if (id.size() != 14)
        return false;
    for (QChar c : id)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

// A creation moment from seven bytes, and ids taken from the bytes after them.
void checkIds(const QByteArray& bytes)
{
    if (bytes.size() < 7)
        return;
    const auto byte = [&bytes](qsizetype i) { return int(std::uint8_t(bytes[i])); };
    const int year = 1 + ((byte(0) << 8) | byte(1)) % 9999;
    const int month = 1 + byte(2) % 12;
    const int day = 1 + byte(3) % QDate(year, month, 1).daysInMonth();
    const QDateTime moment(QDate(year, month, day), QTime(byte(4) % 24, byte(5) % 60, byte(6) % 60),
                           Qt::UTC);
    CHECK(moment.isValid());

    const QString id = taskId(moment);
    CHECK(isId(id));
    CHECK(id.left(4).toInt() == year && id.mid(4, 2).toInt() == month &&
          id.mid(6, 2).toInt() == day);
    CHECK(id.mid(8, 2).toInt() == moment.time().hour() &&
          id.mid(10, 2).toInt() == moment.time().minute() &&
          id.mid(12, 2).toInt() == moment.time().second());

    QSet<int> offsets;
    for (qsizetype i = 7; i < bytes.size(); ++i)
        offsets.insert(byte(i) % kMaxTakenOffset);
    QSet<QString> taken;
    for (int offset : offsets)
        taken.insert(taskId(moment.addSecs(offset)));
    int free = 0;
    while (offsets.contains(free))
        ++free;

    int asked = 0;
    const QString fresh = newTaskId(moment, [&](const QString& candidate) {
        CHECK(++asked <= kMaxTakenOffset + 1);
        return taken.contains(candidate);
    });
    CHECK(!taken.contains(fresh));
    CHECK(asked == free + 1);
    const QDateTime freshMoment = moment.addSecs(free);
    CHECK(fresh == taskId(freshMoment));
    if (freshMoment.date().year() <= 9999) {
        CHECK(isId(fresh));
        CHECK(fresh >= id);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QList<QByteArray> parts = input.split('\xff');
    if (parts.size() > kMaxParts)
        parts.resize(kMaxParts);

    std::vector<QString> texts;
    for (const QByteArray& part : parts)
        texts.push_back(QString::fromUtf8(part));

    Window window;
    Window::Box focus = Window::Hour;
    std::optional<int> lastMinutes;
    QString lastStored;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const QString& text = texts[i];
        const QString& next = texts[(i + 1) % texts.size()];
        checkNumber(text);
        checkRules(text);
        checkFills(text, next);
        checkIds(parts[qsizetype(i)]);
        type(window, focus, text);
        checkStored(window, lastMinutes, lastStored);
    }
    return 0;
}
