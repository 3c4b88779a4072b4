// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/rfc5545.h"

#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>

namespace kiv::test
{

namespace
{

// Parses iCalendar bytes into a tree of components and gathers what breaks the rules as text,
// going on after a bad line so that one pass reports as much as it can. run() cuts the bytes into
// physical lines, unfolds them, turns each into a Property through contentLine(), which judges its
// value at once, and nests the properties by BEGIN and END. Then checkComponent() walks the
// finished trees for missing and repeated properties. The TZIDs met while parsing are compared
// last with the zones that walk collected, so a VTIMEZONE may stand after the tasks that use it.
struct Param {
    QByteArray name;
    QByteArrayList values;
};

// The line is that of the first physical line, even when the fault lies in a folded continuation.
// Names are stored in upper case by contentLine(), values as written, so a comparison with a value
// is case-sensitive.
struct Property {
    int line = 0;
    QByteArray name;
    QList<Param> params;
    QByteArray value;

    // Gives the first value of the first parameter of that name, so a missing parameter and an
    // empty one look alike to the caller. The key has to be in upper case.
    QByteArray param(const QByteArray& key) const
    {
        for (const Param& p : params)
            if (p.name == key)
                return p.values.value(0);
        return {};
    }
};

// Children are held by value: a component is copied into its parent when its END is read, so it
// must be complete by then.
struct Component {
    int line = 0;
    QByteArray name;
    QList<Property> properties;
    QList<Component> children;

    int count(const QByteArray& property) const
    {
        int n = 0;
        for (const Property& p : properties)
            n += p.name == property;
        return n;
    }
    // The pointer leads into properties and holds only while that list is unchanged;
    // checkComponent() uses it on finished components.
    const Property* first(const QByteArray& property) const
    {
        for (const Property& p : properties)
            if (p.name == property)
                return &p;
        return nullptr;
    }
};

// The character classes take uchar because a plain char may be signed, and an octet such as 0xC3
// would then be negative and fail these comparisons. Any high octet passes here; run() has already
// decoded the whole line as UTF-8.
bool nonAscii(uchar c)
{
    return c >= 0x80;
}

// WSP / %x21 / %x23-2B / %x2D-39 / %x3C-7E / NON-US-ASCII
bool safeChar(uchar c)
{
    // The gaps in the ranges are the double quote (0x22), the comma (0x2C), the colon (0x3A) and
    // the semicolon (0x3B), which delimit parameters. A backslash is inside the last range, so
    // textProblem() has to look for it first.
    return c == ' ' || c == '\t' || c == 0x21 || (c >= 0x23 && c <= 0x2B) ||
           (c >= 0x2D && c <= 0x39) || (c >= 0x3C && c <= 0x7E) || nonAscii(c);
}

// WSP / %x21 / %x23-7E / NON-US-ASCII
bool qsafeChar(uchar c)
{
    return c == ' ' || c == '\t' || c == 0x21 || (c >= 0x23 && c <= 0x7E) || nonAscii(c);
}

// WSP / %x21-7E / NON-US-ASCII
bool valueChar(uchar c)
{
    return c == ' ' || c == '\t' || (c >= 0x21 && c <= 0x7E) || nonAscii(c);
}

bool nameChar(uchar c)
{
    return c == '-' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool validUtf8(const QByteArray& bytes)
{
    // The decoder works only when its result is converted to a QString; without that conversion
    // hasError() would have nothing to report.
    QStringDecoder utf8(QStringDecoder::Utf8);
    (void)QString(utf8.decode(bytes));
    return !utf8.hasError();
}

// TEXT (3.3.11): TSAFE-CHAR, ":" and DQUOTE raw; "\\", "\;", "\,", "\N", "\n" escaped. In a
// list (CATEGORIES) a raw comma separates values.
QString textProblem(const QByteArray& v, bool list)
{
    // Stops at the first problem and gives its offset in octets from the start of the value,
    // counted from 0.
    for (qsizetype i = 0; i < v.size(); ++i) {
        const uchar c = uchar(v.at(i));
        if (c == '\\') {
            // A backslash at the very end gets a null as its next character, which is no valid
            // escape, so it is reported without reading past the value.
            const char next = i + 1 < v.size() ? v.at(i + 1) : '\0';
            if (next != '\\' && next != ';' && next != ',' && next != 'n' && next != 'N')
                return QStringLiteral("a backslash that escapes nothing at %1").arg(i);
            // The escaped character is skipped with its backslash. In an "a" followed by two
            // backslashes and a comma, the backslashes at 1 and 2 form a pair and the comma at 3
            // is judged as unescaped.
            ++i;
        } else if (c == ',' && list) {
            continue;
        } else if (c == ';' || c == ',') {
            return QStringLiteral("an unescaped '%1' at %2").arg(QLatin1Char(char(c))).arg(i);
        } else if (!(safeChar(c) || c == ':' || c == '"')) {
            // Semicolon and comma were dealt with above, so what arrives here is a control
            // character.
            return QStringLiteral("the character 0x%1 at %2, which TEXT cannot hold")
                .arg(c, 2, 16, QLatin1Char('0'))
                .arg(i);
        }
    }
    return {};
}

bool validDate(const QByteArray& v)
{
    // Eight digits with nothing around them; the groups are year, month and day.
    static const QRegularExpression re(QStringLiteral("^(\\d{4})(\\d{2})(\\d{2})$"));
    const auto m = re.match(QString::fromLatin1(v));
    if (!m.hasMatch())
        return false;
    const int month = m.captured(2).toInt(), day = m.captured(3).toInt();
    return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

// Writes utc only once the shape and the date have passed, so the caller sets it beforehand.
// 20261025T023000Z splits into 20261025, 02, 30, 00 and Z, and sets utc to true.
bool validDateTime(const QByteArray& v, bool* utc)
{
    static const QRegularExpression re(QStringLiteral("^(\\d{8})T(\\d{2})(\\d{2})(\\d{2})(Z?)$"));
    const auto m = re.match(QString::fromLatin1(v));
    if (!m.hasMatch() || !validDate(m.captured(1).toLatin1()))
        return false;
    *utc = !m.captured(5).isEmpty();
    // A second of 60 is let through for leap seconds.
    return m.captured(2).toInt() <= 23 && m.captured(3).toInt() <= 59 &&
           m.captured(4).toInt() <= 60;
}

bool validDuration(const QByteArray& v)
{
    // Weeks stand alone, and the time units may not skip one: -PT15M, P1DT2H and PT1H0M30S match,
    // while P1W2D and PT1H30S do not. A bare P or a T with nothing after it fails too.
    static const QRegularExpression re(
        QStringLiteral("^[+-]?P((\\d+W)|((\\d+D)(T(\\d+H(\\d+M(\\d+S)?)?|\\d+M(\\d+S)?|\\d+S))?)|"
                       "(T(\\d+H(\\d+M(\\d+S)?)?|\\d+M(\\d+S)?|\\d+S)))$"));
    return re.match(QString::fromLatin1(v)).hasMatch();
}

bool validInteger(const QByteArray& v, int low, int high)
{
    static const QRegularExpression re(QStringLiteral("^[+-]?\\d+$"));
    if (!re.match(QString::fromLatin1(v)).hasMatch())
        return false;
    const int n = v.toInt();
    return n >= low && n <= high;
}

bool validRecur(const QByteArray& v)
{
    // Checks the shape of each NAME=value part and that one of them is FREQ, not what the values
    // mean. FREQ=WEEKLY;BYDAY=MO,WE passes; a trailing semicolon leaves an empty part, which
    // fails.
    static const QRegularExpression part(QStringLiteral("^[A-Z]+=[A-Za-z0-9,+\\-]+$"));
    bool freq = false;
    for (const QByteArray& p : v.split(';')) {
        if (!part.match(QString::fromLatin1(p)).hasMatch())
            return false;
        freq = freq || p.startsWith("FREQ=");
    }
    return freq;
}

// The state of one file's check. Problems stand in the order they are found: those of physical
// lines, then of content lines, then of components, then of TZIDs, so their line numbers need not
// rise.
struct Checker {
    QStringList problems;
    QSet<QByteArray> zones;
    QList<std::pair<int, QByteArray>> tzidsUsed;

    void problem(int line, const QString& why)
    {
        problems << QStringLiteral("line %1: %2").arg(line).arg(why);
    }

    // One unfolded content line: name *(";" param) ":" value.
    std::optional<Property> contentLine(int line, const QByteArray& text)
    {
        // The index i moves forward through the text and is never set back. With DTSTART;TZID=X:1
        // it stops at 7 on the semicolon, at 12 on the equals sign and at 14 on the colon, and the
        // value begins at 15.
        Property p;
        p.line = line;
        qsizetype i = 0;
        while (i < text.size() && nameChar(uchar(text.at(i))))
            ++i;
        if (i == 0) {
            problem(line, QStringLiteral("has no property name"));
            return std::nullopt;
        }
        // Upper case here lets every later comparison of names be a plain one, however the file
        // writes them.
        p.name = text.left(i).toUpper();
        while (i < text.size() && text.at(i) == ';') {
            ++i;
            const qsizetype start = i;
            while (i < text.size() && nameChar(uchar(text.at(i))))
                ++i;
            Param param;
            param.name = text.mid(start, i - start).toUpper();
            if (param.name.isEmpty() || i >= text.size() || text.at(i) != '=') {
                problem(line, QStringLiteral("has a parameter without a name or '='"));
                return std::nullopt;
            }
            ++i;
            // One round for each comma-separated value. An empty value is accepted, so every
            // parameter ends up with at least one.
            for (;;) {
                QByteArray value;
                // Within quotes a comma, semicolon or colon belongs to the value, and the quotes
                // themselves are not kept.
                if (i < text.size() && text.at(i) == '"') {
                    ++i;
                    while (i < text.size() && text.at(i) != '"') {
                        if (!qsafeChar(uchar(text.at(i)))) {
                            problem(line, QStringLiteral("has a character a quoted parameter "
                                                         "value cannot hold"));
                            return std::nullopt;
                        }
                        value += text.at(i++);
                    }
                    if (i >= text.size()) {
                        problem(line, QStringLiteral("has an unended quoted parameter value"));
                        return std::nullopt;
                    }
                    ++i;
                } else {
                    while (i < text.size() && text.at(i) != ',' && text.at(i) != ';' &&
                           text.at(i) != ':') {
                        if (!safeChar(uchar(text.at(i)))) {
                            problem(line, QStringLiteral("has a character a parameter value "
                                                         "cannot hold"));
                            return std::nullopt;
                        }
                        value += text.at(i++);
                    }
                }
                param.values << value;
                // Only a comma asks for another value. Any other character ends the parameter; if
                // it is neither a semicolon nor a colon, as in a letter right after a closing
                // quote, the check for the colon below reports it.
                if (i < text.size() && text.at(i) == ',') {
                    ++i;
                    continue;
                }
                break;
            }
            p.params << param;
        }
        if (i >= text.size() || text.at(i) != ':') {
            problem(line, QStringLiteral("has no ':' before its value"));
            return std::nullopt;
        }
        p.value = text.mid(i + 1);
        for (const char c : std::as_const(p.value))
            if (!valueChar(uchar(c))) {
                // The property is still returned, unlike after a grammar error, so that its
                // component does not also count it as missing. Its value type is not checked, and
                // only the first such character is reported.
                problem(line, QStringLiteral("%1 holds the control character 0x%2")
                                  .arg(QString::fromLatin1(p.name))
                                  .arg(uchar(c), 2, 16, QLatin1Char('0')));
                return p;
            }
        checkValue(p);
        return p;
    }

    void checkTime(const Property& p, bool utcOnly)
    {
        const QByteArray type = p.param("VALUE");
        const QByteArray tzid = p.param("TZID");
        // The use is noted whatever the value turns out to be, and compared with the zones at the
        // end of run().
        if (!tzid.isEmpty())
            tzidsUsed.append({p.line, tzid});
        // EXDATE and RDATE may hold several times, so each is judged alone, with at most one
        // problem apiece. An empty value still gives one empty part, which fails.
        for (const QByteArray& v : p.value.split(',')) {
            bool utc = false;
            if (type == "DATE") {
                // Where UTC is demanded a plain date is refused even if well formed, since it
                // names no moment.
                if (utcOnly || !validDate(v))
                    problem(p.line,
                            QStringLiteral("%1 is no DATE").arg(QString::fromLatin1(p.name)));
            } else if (!validDateTime(v, &utc)) {
                problem(p.line,
                        QStringLiteral("%1 is no DATE-TIME").arg(QString::fromLatin1(p.name)));
            } else if (utcOnly && !utc) {
                problem(p.line,
                        QStringLiteral("%1 must be in UTC").arg(QString::fromLatin1(p.name)));
            } else if (utc && !tzid.isEmpty()) {
                problem(
                    p.line,
                    QStringLiteral("%1 is in UTC and has a TZID").arg(QString::fromLatin1(p.name)));
            }
        }
    }

    void checkValue(const Property& p)
    {
        static const QSet<QByteArray> text = {
            "SUMMARY", "DESCRIPTION", "UID",   "PRODID", "TZID",   "TZNAME",  "LOCATION", "COMMENT",
            "CONTACT", "RELATED-TO",  "CLASS", "STATUS", "ACTION", "VERSION", "CALSCALE", "METHOD"};
        static const QSet<QByteArray> lists = {"CATEGORIES", "RESOURCES"};
        static const QSet<QByteArray> utcTimes = {"DTSTAMP", "LAST-MODIFIED", "CREATED",
                                                  "COMPLETED", "ACKNOWLEDGED"};
        static const QSet<QByteArray> times = {"DTSTART",       "DUE",    "DTEND",
                                               "RECURRENCE-ID", "EXDATE", "RDATE"};
        const QString name = QString::fromLatin1(p.name);
        const QByteArray type = p.param("VALUE");
        const auto textCheck = [&](bool list) {
            const QString why = textProblem(p.value, list);
            if (!why.isEmpty())
                problem(p.line, QStringLiteral("%1 is no TEXT: %2").arg(name, why));
        };
        // The order of the branches matters: the list properties go first because a raw comma is
        // allowed in them, and the wide TEXT branch names the types that later branches judge.
        // Names it excludes that have no branch of their own, such as GEO, URL and ATTACH, pass
        // unjudged, as does an unknown name with a hyphen that does not start with X-.
        if (lists.contains(p.name)) {
            textCheck(true);
        } else if (text.contains(p.name) ||
                   ((p.name.startsWith("X-") || !p.name.contains('-')) && type.isEmpty() &&
                    !utcTimes.contains(p.name) && !times.contains(p.name) &&
                    !QSet<QByteArray>{"PRIORITY", "SEQUENCE", "REPEAT", "DURATION", "TRIGGER",
                                      "TZOFFSETFROM", "TZOFFSETTO", "RRULE", "GEO", "URL", "ATTACH",
                                      "ORGANIZER", "ATTENDEE", "TZURL", "FREEBUSY", "BEGIN", "END",
                                      "PERCENT-COMPLETE"}
                         .contains(p.name))) {
            // An X- property, or one this checker does not know, is TEXT unless it says.
            textCheck(false);
        } else if (utcTimes.contains(p.name)) {
            checkTime(p, true);
        } else if (times.contains(p.name)) {
            checkTime(p, false);
        } else if (p.name == "PRIORITY") {
            if (!validInteger(p.value, 0, 9))
                problem(p.line, QStringLiteral("PRIORITY is no integer from 0 to 9"));
        } else if (p.name == "PERCENT-COMPLETE") {
            if (!validInteger(p.value, 0, 100))
                problem(p.line, QStringLiteral("PERCENT-COMPLETE is no integer from 0 to 100"));
        } else if (p.name == "SEQUENCE" || p.name == "REPEAT") {
            if (!validInteger(p.value, 0, 1 << 30))
                problem(p.line, QStringLiteral("%1 is no INTEGER").arg(name));
        } else if (p.name == "DURATION") {
            if (!validDuration(p.value))
                problem(p.line, QStringLiteral("DURATION is no DURATION"));
        } else if (p.name == "TRIGGER") {
            // A trigger is a duration unless VALUE says DATE-TIME, and an absolute one has to be
            // in UTC.
            if (type == "DATE-TIME")
                checkTime(p, true);
            else if (!validDuration(p.value))
                problem(p.line, QStringLiteral("TRIGGER is no DURATION"));
        } else if (p.name == "TZOFFSETFROM" || p.name == "TZOFFSETTO") {
            // The sign is required and the seconds are optional: +0100 and +013000 match, 0100
            // does not. Zero is written +0000, as -0000 is refused.
            static const QRegularExpression re(QStringLiteral("^[+-]\\d{4}(\\d{2})?$"));
            if (!re.match(QString::fromLatin1(p.value)).hasMatch() || p.value == "-0000")
                problem(p.line, QStringLiteral("%1 is no UTC-OFFSET").arg(name));
        } else if (p.name == "RRULE") {
            if (!validRecur(p.value))
                problem(p.line, QStringLiteral("RRULE is no RECUR"));
        }
        // Stands outside the chain because VERSION has already been through the TEXT branch; a
        // wrong one can be reported by both.
        if (p.name == "VERSION" && p.value != "2.0")
            problem(p.line, QStringLiteral("VERSION is not 2.0"));
    }

    // Every message carries the line of the component's BEGIN, because a missing property has no
    // line of its own.
    void once(const Component& c, const QByteArrayList& required, const QByteArrayList& atMostOnce)
    {
        const QString what = QString::fromLatin1(c.name);
        for (const QByteArray& r : required)
            if (c.count(r) != 1)
                problem(c.line, QStringLiteral("%1 has %2 %3, not one")
                                    .arg(what)
                                    .arg(c.count(r))
                                    .arg(QString::fromLatin1(r)));
        for (const QByteArray& r : atMostOnce)
            if (c.count(r) > 1)
                problem(
                    c.line,
                    QStringLiteral("%1 has %2 more than once").arg(what, QString::fromLatin1(r)));
    }

    void checkComponent(const Component& c)
    {
        const QByteArrayList taskOnce = {
            "CLASS",    "COMPLETED",     "CREATED",  "DESCRIPTION", "DTSTART",
            "GEO",      "LAST-MODIFIED", "LOCATION", "ORGANIZER",   "PERCENT-COMPLETE",
            "PRIORITY", "RECURRENCE-ID", "SEQUENCE", "STATUS",      "SUMMARY",
            "URL",      "DUE",           "DURATION", "DTEND"};
        if (c.name == "VCALENDAR") {
            once(c, {"PRODID", "VERSION"}, {"CALSCALE", "METHOD"});
            if (c.children.isEmpty())
                problem(c.line, QStringLiteral("VCALENDAR holds no component"));
        } else if (c.name == "VTODO" || c.name == "VEVENT") {
            once(c, {"UID", "DTSTAMP"}, taskOnce);
            if (c.count("DUE") && c.count("DURATION"))
                problem(c.line, QStringLiteral("VTODO has both DUE and DURATION"));
            if (c.count("DURATION") && !c.count("DTSTART"))
                problem(c.line, QStringLiteral("DURATION without DTSTART"));
            const Property* start = c.first("DTSTART");
            const Property* due = c.first(c.name == "VTODO" ? "DUE" : "DTEND");
            // Both have to be dates or both date-times: DTSTART;VALUE=DATE:20260301 with
            // DUE:20260302T090000Z is reported. When either is absent there is nothing to compare.
            if (start && due &&
                (start->param("VALUE") == "DATE") != (due->param("VALUE") == "DATE"))
                problem(c.line, QStringLiteral("DTSTART and DUE are of different value types"));
        } else if (c.name == "VALARM") {
            once(c, {"ACTION", "TRIGGER"}, {"DURATION", "REPEAT", "ACKNOWLEDGED"});
            const Property* action = c.first("ACTION");
            // A description is required only of an alarm that displays one, so other actions may
            // go without.
            if (action && action->value == "DISPLAY")
                once(c, {"DESCRIPTION"}, {});
            // The two belong together: neither or both pass, one alone is reported.
            if ((c.count("DURATION") == 0) != (c.count("REPEAT") == 0))
                problem(c.line, QStringLiteral("VALARM has one of DURATION and REPEAT"));
        } else if (c.name == "VTIMEZONE") {
            once(c, {"TZID"}, {"LAST-MODIFIED", "TZURL"});
            // Collected for the comparison at the end of run(), which therefore has to follow this
            // walk.
            if (const Property* id = c.first("TZID"))
                zones.insert(id->value);
            bool rule = false;
            for (const Component& r : c.children) {
                rule = rule || r.name == "STANDARD" || r.name == "DAYLIGHT";
                // STANDARD and DAYLIGHT are checked from their parent; the recursion below visits
                // them too, but no branch there takes them.
                if (r.name == "STANDARD" || r.name == "DAYLIGHT")
                    once(r, {"DTSTART", "TZOFFSETTO", "TZOFFSETFROM"}, {"RRULE"});
            }
            if (!rule)
                problem(c.line, QStringLiteral("VTIMEZONE has neither STANDARD nor DAYLIGHT"));
        }
        for (const Component& child : c.children)
            checkComponent(child);
    }

    void run(const QByteArray& data)
    {
        if (data.isEmpty()) {
            problem(1, QStringLiteral("the file is empty"));
            return;
        }
        if (!data.endsWith("\r\n"))
            problem(1, QStringLiteral("the file does not end with CRLF"));
        // Physical lines, each ended by CRLF.
        QList<std::pair<int, QByteArray>> lines;
        // Unfolding comes before parsing, since a fold may fall in the middle of a name, a
        // parameter or a value.
        qsizetype at = 0;
        int number = 0;
        while (at < data.size()) {
            ++number;
            qsizetype end = data.indexOf("\r\n", at);
            // A last line without CRLF runs to the end of the data and is still parsed; at then
            // passes the size and ends the loop.
            if (end < 0)
                end = data.size();
            const QByteArray physical = data.mid(at, end - at);
            at = end + 2;
            if (physical.contains('\r') || physical.contains('\n'))
                problem(number, QStringLiteral("holds a CR or LF that ends no line"));
            // The CRLF is not counted: 75 octets pass and 76 are reported, with the leading blank
            // of a continuation included.
            if (physical.size() > 75)
                problem(number,
                        QStringLiteral("is %1 octets long, more than 75").arg(physical.size()));
            if (physical.isEmpty()) {
                problem(number, QStringLiteral("is empty"));
                continue;
            }
            if (physical.at(0) == ' ' || physical.at(0) == '\t') {
                if (lines.isEmpty()) {
                    problem(number, QStringLiteral("continues no line"));
                    continue;
                }
                // A fold falls between characters.
                if (physical.size() > 1 && (uchar(physical.at(1)) & 0xC0) == 0x80)
                    problem(number, QStringLiteral("a fold splits a UTF-8 character"));
                lines.last().second += physical.mid(1);
                continue;
            }
            lines.append({number, physical});
        }
        // The stack holds the components still open, innermost last; roots holds those closed at
        // the outermost level, and only they are checked as components.
        QList<Component> stack;
        QList<Component> roots;
        for (const auto& [line, text] : std::as_const(lines)) {
            if (!validUtf8(text)) {
                problem(line, QStringLiteral("is not UTF-8"));
                continue;
            }
            const std::optional<Property> p = contentLine(line, text);
            if (!p)
                continue;
            if (p->name == "BEGIN") {
                stack.append(Component{line, p->value.toUpper(), {}, {}});
            } else if (p->name == "END") {
                if (stack.isEmpty() || stack.last().name != p->value.toUpper()) {
                    // The stack is left as it was, so an END:VCALENDAR inside an open VTODO is
                    // reported here and the VTODO stays open. Unless its own END follows, it is
                    // reported again as not ended.
                    problem(line, QStringLiteral("ends a component not begun"));
                    continue;
                }
                Component done = stack.takeLast();
                if (stack.isEmpty())
                    roots.append(done);
                else
                    stack.last().children.append(done);
            } else if (stack.isEmpty()) {
                problem(line, QStringLiteral("is outside any component"));
            } else {
                stack.last().properties.append(*p);
            }
        }
        // Names only the innermost open component. It and those around it never reach roots, so
        // their required properties are not checked.
        if (!stack.isEmpty())
            problem(stack.last().line,
                    QStringLiteral("%1 is not ended").arg(QString::fromLatin1(stack.last().name)));
        if (roots.isEmpty())
            problem(1, QStringLiteral("holds no VCALENDAR"));
        for (const Component& root : std::as_const(roots)) {
            if (root.name != "VCALENDAR")
                problem(root.line, QStringLiteral("the file's component is no VCALENDAR"));
            checkComponent(root);
        }
        for (const auto& [line, tzid] : std::as_const(tzidsUsed))
            if (!zones.contains(tzid))
                problem(line, QStringLiteral("TZID %1 has no VTIMEZONE in the file")
                                  .arg(QString::fromUtf8(tzid)));
    }
};

} // namespace

QStringList rfc5545Problems(const QByteArray& data)
{
    // A new Checker for each call keeps the zones and problems of one file out of the next.
    Checker checker;
    checker.run(data);
    return checker.problems;
}

} // namespace kiv::test
