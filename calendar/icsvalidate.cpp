// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "calendar/icsvalidate.h"

#include "base/error.h"

#include <QList>
#include <QStringDecoder>
#include <optional>

namespace kiv::calendar::detail
{

namespace
{

struct Line {
    int number; // of its first physical line, from 1
    QByteArray text;
};

[[noreturn]] void refuse(const QString& fileName, int line, const QString& why,
                         const QByteArray& text = {})
{
    QString message =
        QStringLiteral("%1 is not an iCalendar file: line %2 %3").arg(fileName).arg(line).arg(why);
    if (!text.isEmpty())
        message += QStringLiteral(": \"%1\"").arg(QString::fromUtf8(text.left(80)));
    throw Error(message);
}

// What one file may hold: an unfolded content line, components nested in each other, and
// components in all. A file beyond any of them is refused whole, naming the bound.
constexpr qsizetype kMaxLine = 8 * 1024 * 1024;
constexpr qsizetype kMaxDepth = 10;
constexpr qsizetype kMaxComponents = 20000;

// The content lines, unfolded (RFC 5545 3.1), each with the line it starts on.
QList<Line> contentLines(const QByteArray& data, const QString& fileName)
{
    QList<Line> lines;
    int number = 0;
    for (QByteArray physical : data.split('\n')) {
        ++number;
        if (physical.endsWith('\r'))
            physical.chop(1);
        if (!physical.isEmpty() && (physical.at(0) == ' ' || physical.at(0) == '\t')) {
            if (lines.isEmpty())
                refuse(fileName, number, QStringLiteral("continues no line"), physical);
            lines.last().text += physical.mid(1);
            if (lines.last().text.size() > kMaxLine)
                refuse(fileName, lines.last().number,
                       QStringLiteral("is longer than %1 bytes").arg(kMaxLine));
            continue;
        }
        if (physical.size() > kMaxLine)
            refuse(fileName, number, QStringLiteral("is longer than %1 bytes").arg(kMaxLine));
        if (physical.isEmpty())
            continue;
        // A mark some Windows programs put first.
        if (lines.isEmpty() && physical.startsWith("\xEF\xBB\xBF"))
            physical.remove(0, 3);
        lines.append({number, physical});
    }
    // Checked unfolded: a fold may fall inside a character.
    for (const Line& line : lines) {
        QStringDecoder utf8(QStringDecoder::Utf8);
        (void)QString(utf8.decode(line.text));
        if (utf8.hasError())
            refuse(fileName, line.number, QStringLiteral("is not UTF-8 text"));
    }
    return lines;
}

// The first parse error libical noted in a component, empty when none. Walked with a list of
// its own, not by recursion: the depth is the file's.
QString parseError(icalcomponent* component)
{
    std::vector<icalcomponent*> pending{component};
    while (!pending.empty()) {
        icalcomponent* c = pending.back();
        pending.pop_back();
        if (icalproperty* p = icalcomponent_get_first_property(c, ICAL_XLICERROR_PROPERTY))
            return text(icalproperty_get_xlicerror(p));
        std::vector<icalcomponent*> children;
        for (icalcomponent* child = icalcomponent_get_first_component(c, ICAL_ANY_COMPONENT); child;
             child = icalcomponent_get_next_component(c, ICAL_ANY_COMPONENT))
            children.push_back(child);
        // The first child is looked at first, as the file has them.
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
    return {};
}

// What libical says of one content line alone: its X-LIC-ERRORTYPE and words, empty when it
// takes the line.
struct LineError {
    QByteArray type;
    QString text;
};

LineError lineError(const QByteArray& line)
{
    const QByteArray probe = "BEGIN:VCALENDAR\r\n" + line + "\r\nEND:VCALENDAR\r\n";
    Component parsed(icalparser_parse_string(probe.constData()));
    if (!parsed)
        return {"UNKNOWN", QStringLiteral("cannot be read")};
    icalproperty* p = icalcomponent_get_first_property(parsed.get(), ICAL_XLICERROR_PROPERTY);
    if (!p)
        return {};
    icalparameter* type = icalproperty_get_first_parameter(p, ICAL_XLICERRORTYPE_PARAMETER);
    const bool property =
        type && icalparameter_get_xlicerrortype(type) == ICAL_XLICERRORTYPE_PROPERTYPARSEERROR;
    return {property ? "PROPERTY-PARSE-ERROR" : "OTHER", text(icalproperty_get_xlicerror(p))};
}

// The name of a content line whose name is a well-formed token (RFC 5545 3.1), else empty.
QByteArray tokenName(const QByteArray& line)
{
    qsizetype end = 0;
    while (end < line.size() && line.at(end) != ';' && line.at(end) != ':')
        ++end;
    if (end == 0 || end == line.size())
        return {};
    for (qsizetype i = 0; i < end; ++i) {
        const char c = line.at(i);
        if (!(c == '-' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
              (c >= 'a' && c <= 'z')))
            return {};
    }
    return line.left(end);
}

// Whether a content line's value is empty or blanks alone ("SUMMARY:   ").
bool blankValue(const QByteArray& line)
{
    qsizetype end = line.size();
    while (end > 0 && (line.at(end - 1) == ' ' || line.at(end - 1) == '\t'))
        --end;
    return end > 0 && line.at(end - 1) == ':';
}

// What a line is to the order of components: a BEGIN or END, a property of no value (left
// out), or a property; and what is wrong with it, when it breaks the order or a bound.
enum class Kind { Structure, Blank, Property };
struct Step {
    Kind kind = Kind::Property;
    QString fault;
    bool quote = false; // the fault is shown with the line
};

// The components begun and not ended, and how many were begun.
class Nesting
{
public:
    Step take(const QByteArray& text)
    {
        const QByteArray upper = text.toUpper();
        if (open_.isEmpty() && upper != "BEGIN:VCALENDAR")
            return {Kind::Structure, QStringLiteral("should begin a calendar with BEGIN:VCALENDAR"),
                    true};
        if (upper.startsWith("BEGIN:")) {
            open_ << upper.mid(6).trimmed();
            if (open_.size() > kMaxDepth)
                return {Kind::Structure,
                        QStringLiteral("nests components deeper than %1").arg(kMaxDepth)};
            if (++components_ > kMaxComponents)
                return {Kind::Structure,
                        QStringLiteral("begins more than %1 components").arg(kMaxComponents)};
            return {Kind::Structure, {}};
        }
        if (upper.startsWith("END:")) {
            if (upper.mid(4).trimmed() != open_.last())
                return {Kind::Structure,
                        QStringLiteral("should end %1").arg(QString::fromUtf8(open_.last())), true};
            open_.removeLast();
            return {Kind::Structure, {}};
        }
        // An empty value ("SUMMARY:", as KAlarm writes) says nothing; libical takes none, nor
        // one of blanks alone (a description of spaces, whose exact text travels in
        // X-KIV-COLUMNS).
        if (blankValue(text) && !tokenName(text).isEmpty())
            return {Kind::Blank, {}};
        return {};
    }

    // The component not ended, empty when all are.
    QByteArray unended() const { return open_.isEmpty() ? QByteArray() : open_.last(); }

private:
    QList<QByteArray> open_;
    qsizetype components_ = 0;
};

// libical's parser, fed a line at a time, with the calendars it has ended.
class Parser
{
public:
    void add(const QByteArray& line)
    {
        QByteArray copy = line;
        if (icalcomponent* done = icalparser_add_line(parser_.get(), copy.data()))
            calendars_.emplace_back(done);
    }
    // The first error libical noted in the calendars, empty when none.
    QString error() const
    {
        for (const Component& calendar : calendars_)
            if (QString error = parseError(calendar.get()); !error.isEmpty())
                return error;
        return {};
    }
    std::vector<Component> take() { return std::move(calendars_); }

private:
    std::unique_ptr<icalparser, void (*)(icalparser*)> parser_{icalparser_new(), icalparser_free};
    std::vector<Component> calendars_;
};

// While it lives, malformed data is noted in the components, as icalparser_parse has it.
class MalformedNoted
{
public:
    MalformedNoted() { icalerror_set_error_state(ICAL_MALFORMEDDATA_ERROR, ICAL_ERROR_NONFATAL); }
    ~MalformedNoted() { icalerror_set_error_state(ICAL_MALFORMEDDATA_ERROR, before_); }
    MalformedNoted(const MalformedNoted&) = delete;
    MalformedNoted& operator=(const MalformedNoted&) = delete;

private:
    icalerrorstate before_ = icalerror_get_error_state(ICAL_MALFORMEDDATA_ERROR);
};

// A property line libical reads the same alone (as lineError has it) and in its component:
// no NUL or carriage return inside, nothing libical trims at its end, and no BEGIN or END
// with parameters.
bool readsAlike(const QByteArray& text)
{
    const QByteArray upper = text.toUpper();
    return !text.isEmpty() && !text.contains('\0') && !text.contains('\r') &&
           !QByteArray(" \t\n\v\f").contains(text.back()) && !upper.startsWith("BEGIN;") &&
           !upper.startsWith("END;");
}

// One pass, for a file libical reads without a word: every line straight into the parser.
// Nothing when anything is off (a bound, BEGIN and END out of order, an error libical notes, a
// line it might read otherwise alone): the checking pass then finds the line and says why.
std::optional<std::vector<Component>> parseClean(const QList<Line>& lines)
{
    const MalformedNoted noted;
    Nesting nesting;
    Parser parser;
    for (const Line& line : lines) {
        const Step step = nesting.take(line.text);
        if (!step.fault.isEmpty() || (step.kind == Kind::Property && !readsAlike(line.text)))
            return std::nullopt;
        if (step.kind != Kind::Blank)
            parser.add(line.text);
    }
    if (lines.isEmpty() || !nesting.unended().isEmpty() || !parser.error().isEmpty())
        return std::nullopt;
    return parser.take();
}

// Whether the checking pass takes a property line; refuses the file when libical cannot
// read it alone. A property of a later standard, or of a program, libical does not know is
// well formed, and the rest of the file can be taken: it is left out with a note.
bool takeProperty(const Line& line, const QString& fileName, QStringList* notes)
{
    const LineError error = lineError(line.text);
    if (error.type.isEmpty())
        return true;
    const QByteArray name = tokenName(line.text);
    if (error.type == "PROPERTY-PARSE-ERROR" && !name.isEmpty()) {
        notes->append(QStringLiteral("line %1: the property %2 is not known here: left out")
                          .arg(line.number)
                          .arg(QString::fromLatin1(name)));
        return false;
    }
    refuse(fileName, line.number, QStringLiteral("is wrong (%1)").arg(error.text), line.text);
}

// The checking pass: each property line through libical alone first, so that the line that
// is wrong is named and a property libical does not know is told from a broken line.
std::vector<Component> parseChecked(const QList<Line>& lines, const QString& fileName,
                                    QStringList* notes)
{
    if (lines.isEmpty())
        refuse(fileName, 1, QStringLiteral("should begin the calendar with BEGIN:VCALENDAR"));
    Nesting nesting;
    Parser parser;
    for (const Line& line : lines) {
        const Step step = nesting.take(line.text);
        if (!step.fault.isEmpty())
            refuse(fileName, line.number, step.fault, step.quote ? line.text : QByteArray());
        if (step.kind == Kind::Blank ||
            (step.kind == Kind::Property && !takeProperty(line, fileName, notes)))
            continue;
        parser.add(line.text);
    }
    if (const QByteArray unended = nesting.unended(); !unended.isEmpty())
        refuse(fileName, lines.last().number,
               QStringLiteral("is the last, and %1 is not ended").arg(QString::fromUtf8(unended)));
    if (const QString error = parser.error(); !error.isEmpty())
        refuse(fileName, lines.last().number,
               QStringLiteral("ends a calendar libical cannot read (%1)").arg(error));
    return parser.take();
}

} // namespace

std::vector<Component> parseCalendars(const QByteArray& data, const QString& fileName,
                                      QStringList* notes)
{
    const QList<Line> lines = contentLines(data, fileName);
    if (std::optional<std::vector<Component>> clean = parseClean(lines))
        return std::move(*clean);
    return parseChecked(lines, fileName, notes);
}

std::vector<Component> parseCalendarsCheckingEachLine(const QByteArray& data,
                                                      const QString& fileName, QStringList* notes)
{
    return parseChecked(contentLines(data, fileName), fileName, notes);
}

} // namespace kiv::calendar::detail
