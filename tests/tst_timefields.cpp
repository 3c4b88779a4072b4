// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "fields/timefields.h"

#include <QSet>
#include <QTest>

using namespace Qt::StringLiterals;

using namespace kiv::timefields;

namespace
{
// Two plain text fields that behave like text boxes: writing a different text raises the
// change event at once, so a rule's own write runs the rule again, nested.
struct PlainFields {
    // The starting texts are valid and agree with alarmTime, so a row that expects "12:30"
    // afterwards shows that no rule has recomputed it.
    QString hour = QStringLiteral("12");
    QString minute = QStringLiteral("30");
    QString alarmTime = QStringLiteral("12:30");
    // Each message with the text its field held while the box was open.
    QStringList messages;
    // runs counts the calls that set() makes to hourChanged or minuteChanged, nested ones
    // included. depth is the nesting at this moment, and deepest keeps its highest value so that a
    // test can see it after everything has returned.
    int runs = 0;
    int depth = 0;
    int deepest = 0;

    // Declared after the strings because members are initialised in order and alarmTime is handed
    // over here, to be written by the rules later. The getters read the live text, and the setters
    // go through set(), so a correction made by a rule comes back in as a new change. The lambdas
    // hold this, so a copied PlainFields would still work on the texts of the original.
    TimeFields fields{
        {[this] { return hour; }, [this](const QString& t) { set(hour, t, true); }},
        {[this] { return minute; }, [this](const QString& t) { set(minute, t, false); }},
        [this](const QString& message) {
            // The message text alone tells which field it is about: the hour message contains
            // "Hours", the minute message does not. The text is read at this moment, before the
            // rule's correction, so "24" is recorded and not "23".
            messages << message + QStringLiteral(" | ") +
                            (message.contains(QLatin1String("Hours")) ? hour : minute);
        },
        alarmTime};

    void set(QString& field, const QString& text, bool isHour)
    {
        // Writing the same text raises no change. This also ends the nesting once a rule writes
        // back what the field already holds.
        if (field == text)
            return;
        // The new text must be in place before the rule runs, because the rule reads it back
        // through the getter.
        field = text;
        ++runs;
        ++depth;
        // Taken before the rule is called, while depth includes this run. A change that needs no
        // correction gives 1, and a correction written from inside the rule gives 2.
        deepest = std::max(deepest, depth);
        if (isHour)
            fields.hourChanged();
        else
            fields.minuteChanged();
        --depth;
    }

    // Pasted: the whole text at once. Typed: the first key replaces the selected text, every
    // further key is added to whatever the field holds by then.
    void enter(bool isHour, const QString& text, bool typed)
    {
        // A reference, so that the loop below sees corrections made between two keys.
        QString& field = isHour ? hour : minute;
        if (!typed) {
            set(field, text, isHour);
            return;
        }
        // Typing "-3" into the hour shows the effect: "-" is replaced by "00" at once, then "3" is
        // added to that and gives "003". The same text pasted stays "-3". An empty text types
        // nothing and starts no run.
        for (qsizetype i = 0; i < text.size(); ++i)
            set(field, (i == 0 ? QString() : field) + text[i], isHour);
    }
};

const QString hourMsg = QString::fromLatin1(kHourMessage);
const QString minuteMsg = QString::fromLatin1(kMinuteMessage);
} // namespace

// Qt Test calls a slot named like a test with _data added first, then the test once per row. The
// rows are independent because the tests build their fields or sets anew in the function body.
class TestTimeFields : public QObject
{
    Q_OBJECT
private slots:
    void numeric_data();
    void numeric();
    void rules_data();
    void rules();
    void messageOpensMidRun();
    void fillOnLeaving_data();
    void fillOnLeaving();
    void storedTime_data();
    void storedTime();
    void taskIdFromClock_data();
    void taskIdFromClock();
    void taskIdCollision_data();
    void taskIdCollision();
};

// The rows fix which texts count as a number: blanks or tabs may surround it but not split it, a
// sign must touch the digits, and at least one digit is needed before any exponent. Where the text
// is no number, the expected value is 0.
void TestTimeFields::numeric_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("numeric");
    QTest::addColumn<double>("value");

    QTest::newRow("digits") << "7" << true << 7.0;
    QTest::newRow("zero") << "0" << true << 0.0;
    QTest::newRow("two zeros") << "00" << true << 0.0;
    QTest::newRow("blanks around") << " 5 " << true << 5.0;
    QTest::newRow("tabs around") << "\t5\t" << true << 5.0;
    QTest::newRow("plus") << "+5" << true << 5.0;
    QTest::newRow("minus") << "-3" << true << -3.0;
    QTest::newRow("blank then sign") << "  -2.5 " << true << -2.5;
    QTest::newRow("fraction") << "7.5" << true << 7.5;
    // A point with digits on one side only is accepted. It matters while typing: "23." on the way
    // to "23.5" must not be taken for letters and replaced.
    QTest::newRow("trailing point") << "1." << true << 1.0;
    QTest::newRow("leading point") << ".5" << true << 0.5;
    QTest::newRow("exponent") << "1e1" << true << 10.0;
    QTest::newRow("exponent signed") << "25E-1" << true << 2.5;
    QTest::newRow("exponent plus") << "1.5e+1" << true << 15.0;
    QTest::newRow("empty") << "" << false << 0.0;
    QTest::newRow("blank") << " " << false << 0.0;
    QTest::newRow("sign alone") << "-" << false << 0.0;
    QTest::newRow("plus alone") << "+" << false << 0.0;
    QTest::newRow("point alone") << "." << false << 0.0;
    QTest::newRow("sign and point") << "-." << false << 0.0;
    QTest::newRow("two points") << "1.2.3" << false << 0.0;
    QTest::newRow("letters") << "abc" << false << 0.0;
    QTest::newRow("digits then letter") << "12a" << false << 0.0;
    QTest::newRow("blank inside") << "1 2" << false << 0.0;
    QTest::newRow("sign then blank") << "- 1" << false << 0.0;
    QTest::newRow("two signs") << "--1" << false << 0.0;
    QTest::newRow("exponent without digits") << "1e" << false << 0.0;
    QTest::newRow("exponent alone") << "e1" << false << 0.0;
    QTest::newRow("fractional exponent") << "1e1.5" << false << 0.0;
    // The decimal sign is the point, whatever the user's locale writes.
    QTest::newRow("comma") << "1,5" << false << 0.0;
    QTest::newRow("hexadecimal") << "0x1A" << false << 0.0;
    QTest::newRow("infinity word") << "inf" << false << 0.0;
}

void TestTimeFields::numeric()
{
    QFETCH(QString, text);
    QFETCH(bool, numeric);
    QFETCH(double, value);
    QCOMPARE(isNumeric(text), numeric);
    // Checked for refused texts too: numericValue must give 0 for them, not the part it could
    // read, such as 12 for "12a".
    QCOMPARE(numericValue(text), value);
}

// Columns: the field to change, whether the text is typed key by key or pasted, the text, then
// what must be left in the field, the messages, the alarm time and the number of runs. A pasted
// text that is accepted takes one run, and a correction adds one more.
void TestTimeFields::rules_data()
{
    QTest::addColumn<bool>("isHour");
    QTest::addColumn<bool>("typed");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("finalText");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QString>("alarmTime");
    // Runs of the change handler, nested ones included.
    QTest::addColumn<int>("runs");

    const QStringList none;
    // Builds the text in the form that the message callback of PlainFields records: the message, "
    // | ", and what the field held while the box was open.
    const auto hourShown = [](const QString& text) {
        return QStringList{hourMsg + QStringLiteral(" | ") + text};
    };
    const auto minuteShown = [](const QString& text) {
        return QStringList{minuteMsg + QStringLiteral(" | ") + text};
    };
    // Both fields start as "12" and "30".
    QTest::newRow("hour 0") << true << false << "0"
                            << "0" << none << "0:30" << 1;
    QTest::newRow("hour 00") << true << false << "00"
                             << "00" << none << "00:30" << 1;
    // An empty hour is no number and becomes "00" without a message. The first run sees "", the
    // second is the nested one for "00".
    QTest::newRow("hour emptied") << true << false << ""
                                  << "00" << none << "00:30" << 2;
    QTest::newRow("hour letters pasted") << true << false << "abc"
                                         << "00" << none << "00:30" << 2;
    // Four runs: "a" is replaced by "00", then "b" makes "00b", which is replaced by "00" again.
    QTest::newRow("hour letters typed") << true << true << "ab"
                                        << "00" << none << "00:30" << 4;
    QTest::newRow("hour minus typed first") << true << true << "-"
                                            << "00" << none << "00:30" << 2;
    QTest::newRow("hour minus then 3 typed") << true << true << "-3"
                                             << "003" << none << "003:30" << 3;
    // The hour rule has no lower limit: -3 is a number not above 23, so it stays and goes into the
    // alarm time as it is. The minute rule differs, see "minute -3" below.
    QTest::newRow("hour -3 pasted") << true << false << "-3"
                                    << "-3" << none << "-3:30" << 1;
    QTest::newRow("hour 23") << true << false << "23"
                             << "23" << none << "23:30" << 1;
    QTest::newRow("hour 24 pasted")
        << true << false << "24" << u"23"_s << hourShown(u"24"_s) << u"23:30"_s << 2;
    // Three runs: "2" passes, "24" brings the message, and the nested run accepts "23".
    QTest::newRow("hour 24 typed")
        << true << true << "24" << u"23"_s << hourShown(u"24"_s) << u"23:30"_s << 3;
    // The limit is compared with the fraction included: 23.5 is above 23 and is refused, while 7.5
    // further down stays.
    QTest::newRow("hour 23.5") << true << false << "23.5" << u"23"_s << hourShown(u"23.5"_s)
                               << u"23:30"_s << 2;
    // Five runs: "2", "23", "23." and "23.5", then the nested one for "23". The point alone at the
    // end brings no message because "23." still reads as 23.
    QTest::newRow("hour 23.5 typed")
        << true << true << u"23.5"_s << u"23"_s << hourShown(u"23.5"_s) << u"23:30"_s << 5;
    QTest::newRow("hour 2") << true << false << u"2"_s << u"2"_s << none << u"2:30"_s << 1;
    QTest::newRow("hour 60") << true << false << "60" << u"23"_s << hourShown(u"60"_s) << u"23:30"_s
                             << 2;
    QTest::newRow("hour 7.5 typed") << true << true << "7.5"
                                    << "7.5" << none << "7.5:30" << 3;
    // The blanks are accepted for the number but not removed, so they end up in the alarm time.
    QTest::newRow("hour blanks") << true << false << " 5 "
                                 << " 5 " << none << " 5 :30" << 1;
    // The value decides, not the length or the look of the text: 1e1 is 10 and stays as written,
    // while 3e1 in the next row is 30 and is cut to 23.
    QTest::newRow("hour 1e1") << true << false << "1e1"
                              << "1e1" << none << "1e1:30" << 1;
    QTest::newRow("hour 3e1") << true << false << "3e1" << u"23"_s << hourShown(u"3e1"_s)
                              << u"23:30"_s << 2;
    // 1e999 is beyond the range of a double. It must still count as too large, with the message
    // and "23", and not as letters, which would silently give "00".
    QTest::newRow("hour huge exponent")
        << true << false << "1e999" << u"23"_s << hourShown(u"1e999"_s) << u"23:30"_s << 2;

    QTest::newRow("minute 0") << false << false << "0"
                              << "0" << none << "12:0" << 1;
    QTest::newRow("minute 00") << false << false << "00"
                               << "00" << none << "12:00" << 1;
    QTest::newRow("minute 00 typed") << false << true << "00"
                                     << "00" << none << "12:00" << 2;
    // The minute falls back to a single "0" where the hour falls back to "00", so the alarm time
    // here is "12:0". storedTime adds the missing zero later.
    QTest::newRow("minute emptied") << false << false << ""
                                    << "0" << none << "12:0" << 2;
    QTest::newRow("minute letter") << false << false << "x"
                                   << "0" << none << "12:0" << 2;
    QTest::newRow("minute letters typed") << false << true << "ab"
                                          << "0" << none << "12:0" << 4;
    QTest::newRow("minute minus") << false << false << "-"
                                  << "0" << none << "12:0" << 2;
    // A negative minute is replaced by "0" without a message, unlike a negative hour, which stays.
    QTest::newRow("minute -3") << false << false << "-3"
                               << "0" << none << "12:0" << 2;
    QTest::newRow("minute 0.5") << false << false << "0.5"
                                << "0.5" << none << "12:0.5" << 1;
    QTest::newRow("minute 1") << false << false << "1"
                              << "1" << none << "12:1" << 1;
    // Above the hour's limit but within the minute's: the two fields must not share one limit.
    QTest::newRow("minute 24") << false << false << "24"
                               << "24" << none << "12:24" << 1;
    QTest::newRow("minute 23.5") << false << false << "23.5"
                                 << "23.5" << none << "12:23.5" << 1;
    QTest::newRow("minute 59") << false << false << "59"
                               << "59" << none << "12:59" << 1;
    QTest::newRow("minute 59 typed")
        << false << true << u"59"_s << u"59"_s << none << u"12:59"_s << 2;
    // The fraction counts here too: 59.5 is above 59, so the message comes and the field goes to
    // "59".
    QTest::newRow("minute 59.5") << false << false << "59.5" << u"59"_s << minuteShown(u"59.5"_s)
                                 << u"12:59"_s << 2;
    QTest::newRow("minute 60 pasted")
        << false << false << "60" << u"59"_s << minuteShown(u"60"_s) << u"12:59"_s << 2;
    QTest::newRow("minute 60 typed")
        << false << true << "60" << u"59"_s << minuteShown(u"60"_s) << u"12:59"_s << 3;
    QTest::newRow("minute 7.5") << false << false << "7.5"
                                << "7.5" << none << "12:7.5" << 1;
    QTest::newRow("minute 7.5 typed")
        << false << true << u"7.5"_s << u"7.5"_s << none << u"12:7.5"_s << 3;
    QTest::newRow("minute blanks") << false << false << " 5 "
                                   << " 5 " << none << "12: 5 " << 1;
    QTest::newRow("minute 1e1") << false << false << "1e1"
                                << "1e1" << none << "12:1e1" << 1;
}

// Enters one text into fresh fields and then checks everything the rule may touch: the field, its
// neighbour, the messages, the alarm time and the number of runs.
void TestTimeFields::rules()
{
    QFETCH(bool, isHour);
    QFETCH(bool, typed);
    QFETCH(QString, input);
    QFETCH(QString, finalText);
    QFETCH(QStringList, messages);
    QFETCH(QString, alarmTime);
    QFETCH(int, runs);

    PlainFields f;
    f.enter(isHour, input, typed);
    QCOMPARE(isHour ? f.hour : f.minute, finalText);
    // The field that was not entered must keep its starting text: a rule corrects its own field
    // alone.
    QCOMPARE(isHour ? f.minute : f.hour, isHour ? QStringLiteral("30") : QStringLiteral("12"));
    QCOMPARE(f.messages, messages);
    QCOMPARE(f.alarmTime, alarmTime);
    // The count catches both a correction that did not run the rule again and a rule that writes
    // more often than needed.
    QCOMPARE(f.runs, runs);
    // A replaced text is checked again by a nested run.
    QCOMPARE(f.deepest, runs > (typed ? input.size() : 1) ? 2 : 1);

    // The rule's decision alone: the final text always passes.
    const Decision again = isHour ? hourRule(finalText) : minuteRule(finalText);
    // An empty Decision means nothing to replace and nothing to tell. If a corrected text were
    // itself corrected to something else, the nested runs might not come to an end.
    QCOMPARE(again, Decision{});
}

void TestTimeFields::messageOpensMidRun()
{
    // While the box is open the user may still change the other field; the run then ends
    // with both fields as they are at that moment.
    QString hour = QStringLiteral("12");
    QString minute = QStringLiteral("30");
    QString alarmTime;
    // The setters need the object that is still being constructed. They capture this pointer by
    // reference, so they see the address assigned after the constructor; no setter may run before
    // that.
    TimeFields* self = nullptr;
    TimeFields fields(
        {[&] { return hour; },
         [&](const QString& t) {
             hour = t;
             self->hourChanged();
         }},
        {[&] { return minute; },
         [&](const QString& t) {
             minute = t;
             self->minuteChanged();
         }},
        [&](const QString&) {
            // The box must open before the correction is written, so the refused text is still in
            // the field. On failure QCOMPARE leaves just this lambda; the test is marked failed
            // but goes on.
            QCOMPARE(hour, QStringLiteral("99"));
            // Assigned directly, so no change event runs the minute rule. The new minute can reach
            // the alarm time only if the hour's run reads it after the box has closed.
            minute = QStringLiteral("45");
        },
        alarmTime);
    self = &fields;
    // A plain assignment raises no event, so the run is started by hand below. It shows the
    // message, writes "23", and the setter's nested run joins that with the minute "45".
    hour = QStringLiteral("99");
    fields.hourChanged();
    QCOMPARE(hour, QStringLiteral("23"));
    QCOMPARE(alarmTime, QStringLiteral("23:45"));
}

// Leaving a field puts a zero before a single digit and leaves longer texts alone, even "-3" or "
// 5". In the rows where nothing is filled the alarm time stays at the starting "12:30", since no
// rule runs.
void TestTimeFields::fillOnLeaving_data()
{
    QTest::addColumn<bool>("isHour");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("alarmTime");

    QTest::newRow("hour 7") << true << "7"
                            << "07"
                            << "07:30";
    QTest::newRow("hour 0") << true << "0"
                            << "00"
                            << "00:30";
    // The alarm time does not follow the hour here: "07" is put into the field without an event,
    // and leaving it writes nothing that would start the rule.
    QTest::newRow("hour 07") << true << "07"
                             << "07"
                             << "12:30";
    QTest::newRow("hour -3") << true << "-3"
                             << "-3"
                             << "12:30";
    QTest::newRow("hour 7.5") << true << "7.5"
                              << "7.5"
                              << "12:30";
    QTest::newRow("hour blank 5") << true << " 5"
                                  << " 5"
                                  << "12:30";
    QTest::newRow("minute 1") << false << "1"
                              << "01"
                              << "12:01";
    QTest::newRow("minute 0") << false << "0"
                              << "00"
                              << "12:00";
    QTest::newRow("minute 45") << false << "45"
                               << "45"
                               << "12:30";
}

void TestTimeFields::fillOnLeaving()
{
    QFETCH(bool, isHour);
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(QString, alarmTime);

    // The text is placed in the field directly, not through set(), so runs stays 0 until the leave
    // handler writes something.
    PlainFields f;
    (isHour ? f.hour : f.minute) = before;
    if (isHour)
        f.fields.hourLeft();
    else
        f.fields.minuteLeft();
    QCOMPARE(isHour ? f.hour : f.minute, after);
    // A filled text runs the field's rule, which recomputes the alarm time.
    QCOMPARE(f.runs, before == after ? 0 : 1);
    QCOMPARE(f.alarmTime, alarmTime);
    QVERIFY(f.messages.isEmpty());
}

// The two parts around the colon are filled separately: a single digit gets a zero in front,
// anything longer is kept. So "7:5" becomes "07:05", while in " 5 :1" just the minute changes.
void TestTimeFields::storedTime_data()
{
    QTest::addColumn<QString>("alarmTime");
    QTest::addColumn<QString>("stored");

    QTest::newRow("filled") << "09:30"
                            << "09:30";
    QTest::newRow("opening") << "00:00"
                             << "00:00";
    QTest::newRow("one-digit minute") << "00:1"
                                      << "00:01";
    QTest::newRow("one-digit hour") << "7:30"
                                    << "07:30";
    QTest::newRow("zero hour") << u"0:30"_s << u"00:30"_s;
    // The rules can leave such an hour, as when "-3" is typed. Storing it neither shortens nor
    // refuses it.
    QTest::newRow("three-digit hour kept") << u"003:30"_s << u"003:30"_s;
    QTest::newRow("both short") << "7:5"
                                << "07:05";
    QTest::newRow("longer parts kept") << "7.5:-3"
                                       << "7.5:-3";
    QTest::newRow("blank part kept") << " 5 :1"
                                     << " 5 :01";
}

void TestTimeFields::storedTime()
{
    QFETCH(QString, alarmTime);
    QFETCH(QString, stored);
    // The full name is needed: inside this class a bare storedTime would find the test slot of the
    // same name.
    QCOMPARE(kiv::timefields::storedTime(alarmTime), stored);
}

// The id is the moment written as year, month, day, hour, minute and second with leading zeros, 14
// digits in all. 7:08:09 on 5 March 2006 gives "20060305070809".
void TestTimeFields::taskIdFromClock_data()
{
    QTest::addColumn<QDateTime>("moment");
    QTest::addColumn<QString>("id");

    QTest::newRow("morning") << QDateTime(QDate(2006, 3, 5), QTime(7, 8, 9)) << "20060305070809";
    QTest::newRow("evening") << QDateTime(QDate(2006, 12, 23), QTime(21, 45, 30))
                             << "20061223214530";
    QTest::newRow("midnight") << QDateTime(QDate(2005, 10, 23), QTime(0, 0, 0)) << "20051023000000";
}

void TestTimeFields::taskIdFromClock()
{
    QFETCH(QDateTime, moment);
    QFETCH(QString, id);
    QCOMPARE(taskId(moment), id);
    QCOMPARE(taskId(moment).size(), 14);
    // With no id taken, newTaskId must return the id of the moment itself, not a later one.
    QCOMPARE(newTaskId(moment, [](const QString&) { return false; }), id);
}

// A taken id moves on by one second at a time until a free one is found, so the result may lie
// ahead of the clock.
void TestTimeFields::taskIdCollision_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QStringList>("taken");
    QTest::addColumn<QString>("id");

    const QDateTime morning(QDate(2006, 3, 5), QTime(7, 8, 9));
    QTest::newRow("one taken") << morning << QStringList{u"20060305070809"_s}
                               << u"20060305070810"_s;
    QTest::newRow("three taken") << morning
                                 << QStringList{u"20060305070809"_s, u"20060305070810"_s,
                                                u"20060305070811"_s}
                                 << "20060305070812";
    // The first free second wins: the search stops at 10 and does not jump behind the highest
    // taken id.
    QTest::newRow("gap after") << morning << QStringList{u"20060305070809"_s, u"20060305070811"_s}
                               << "20060305070810";
    QTest::newRow("later taken only")
        << morning << QStringList{u"20060305070810"_s} << u"20060305070809"_s;
    // The step is made on the time, not on the digits: adding 1 to the number would give
    // "20060305070860", which is no valid time.
    QTest::newRow("over the minute") << QDateTime(QDate(2006, 3, 5), QTime(7, 8, 59))
                                     << QStringList{u"20060305070859"_s} << u"20060305070900"_s;
    QTest::newRow("over the year") << QDateTime(QDate(2006, 12, 31), QTime(23, 59, 59))
                                   << QStringList{u"20061231235959"_s} << u"20070101000000"_s;
}

void TestTimeFields::taskIdCollision()
{
    QFETCH(QDateTime, now);
    QFETCH(QStringList, taken);
    QFETCH(QString, id);
    const QSet<QString> ids(taken.begin(), taken.end());
    // Records the candidates in the order asked, to show that the returned id was itself checked
    // and was the last one checked.
    QStringList asked;
    const QString made = newTaskId(now, [&](const QString& candidate) {
        asked << candidate;
        return ids.contains(candidate);
    });
    QCOMPARE(made, id);
    QCOMPARE(asked.last(), id);
    QVERIFY(!ids.contains(made));
}

// Starts a QCoreApplication without any windows, which is enough because the text fields and the
// message box are replaced by strings and lambdas.
QTEST_GUILESS_MAIN(TestTimeFields)
#include "tst_timefields.moc"
