// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "calendar/icsvalidate.h"

#include "base/error.h"

#include <QList>
#include <QStringDecoder>

namespace kiv::calendar::ics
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

} // namespace

// The file's calendars, parsed by libical line by line; refuses it, naming the line, when a
// line is not iCalendar.
std::vector<Component> parseCalendars(const QByteArray& data, const QString& fileName,
                                      QStringList* notes)
{
    const QList<Line> lines = contentLines(data, fileName);
    if (lines.isEmpty())
        refuse(fileName, 1, QStringLiteral("should begin the calendar with BEGIN:VCALENDAR"));
    std::vector<Component> calendars;
    std::unique_ptr<icalparser, void (*)(icalparser*)> parser(icalparser_new(), icalparser_free);
    QList<QByteArray> open; // the components begun and not ended
    qsizetype components = 0;
    for (const Line& line : lines) {
        const QByteArray upper = line.text.toUpper();
        const bool begin = upper.startsWith("BEGIN:");
        const bool end = upper.startsWith("END:");
        if (open.isEmpty() && upper != "BEGIN:VCALENDAR")
            refuse(fileName, line.number,
                   QStringLiteral("should begin a calendar with BEGIN:VCALENDAR"), line.text);
        if (begin) {
            open << upper.mid(6).trimmed();
            if (open.size() > kMaxDepth)
                refuse(fileName, line.number,
                       QStringLiteral("nests components deeper than %1").arg(kMaxDepth));
            if (++components > kMaxComponents)
                refuse(fileName, line.number,
                       QStringLiteral("begins more than %1 components").arg(kMaxComponents));
        } else if (end) {
            if (upper.mid(4).trimmed() != open.last())
                refuse(fileName, line.number,
                       QStringLiteral("should end %1").arg(QString::fromUtf8(open.last())),
                       line.text);
            open.removeLast();
        } else if (blankValue(line.text) && !tokenName(line.text).isEmpty()) {
            // An empty value ("SUMMARY:", as KAlarm writes) says nothing; libical takes none,
            // nor one of blanks alone (a description of spaces, whose exact text travels in
            // X-KIV-COLUMNS).
            continue;
        } else {
            const LineError error = lineError(line.text);
            if (!error.type.isEmpty()) {
                // A property of a later standard, or of a program, libical does not know: the
                // line is well formed and the rest of the file can be taken.
                const QByteArray name = tokenName(line.text);
                if (error.type == "PROPERTY-PARSE-ERROR" && !name.isEmpty()) {
                    notes->append(QStringLiteral("line %1: the property %2 is not known here: "
                                                 "left out")
                                      .arg(line.number)
                                      .arg(QString::fromLatin1(name)));
                    continue;
                }
                refuse(fileName, line.number, QStringLiteral("is wrong (%1)").arg(error.text),
                       line.text);
            }
        }
        QByteArray copy = line.text;
        icalcomponent* done = icalparser_add_line(parser.get(), copy.data());
        if (done)
            calendars.emplace_back(done);
    }
    if (!open.isEmpty())
        refuse(
            fileName, lines.last().number,
            QStringLiteral("is the last, and %1 is not ended").arg(QString::fromUtf8(open.last())));
    for (const Component& calendar : calendars) {
        const QString error = parseError(calendar.get());
        if (!error.isEmpty())
            refuse(fileName, lines.last().number,
                   QStringLiteral("ends a calendar libical cannot read (%1)").arg(error));
    }
    return calendars;
}

} // namespace kiv::calendar::ics
