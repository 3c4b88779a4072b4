// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "report.h"

#include "measure.h"
#include "plan.h"
#include "runner.h"
#include "table.h"

#include <QLocale>
#include <QStringList>
#include <QSysInfo>
#include <algorithm>
#include <cstdio>
#include <thread>

namespace kivbench
{

namespace
{

// Takes the first "model name" line, since Linux repeats it for each logical core, and keeps the
// trimmed text after the colon. Some architectures have no such line, hence the fallback at the
// end.
QString cpuModel()
{
    for (const QByteArray& line : fileBytes(QStringLiteral("/proc/cpuinfo")).split('\n')) {
        if (line.startsWith("model name")) {
            const auto colon = line.indexOf(':');
            return QString::fromUtf8(line.mid(colon + 1).trimmed());
        }
    }
    return QStringLiteral("unknown CPU");
}

// States the conditions the figures depend on, so that two printed reports can be compared. The
// callers print it just before the table.
void printHeading(bool quick)
{
    std::printf("kivbench %s build, Qt %s, %s\n", KIVBENCH_BUILD_TYPE, qVersion(),
                QSysInfo::prettyProductName().toUtf8().constData());
    // hardware_concurrency may return 0 when the number of cores cannot be told.
    std::printf("machine: %s, %u logical cores, kernel %s\n", cpuModel().toUtf8().constData(),
                std::thread::hardware_concurrency(),
                QSysInfo::kernelVersion().toUtf8().constData());
    std::printf("platform: offscreen, locale %s; every figure is the median of several runs%s\n\n",
                QLocale::system().name().toUtf8().constData(), quick ? " (quick: fewer runs)" : "");
}

// The starts in a fresh process and their peak memory.
void startRows(Table& t, const Plan& plan, const Measured& m)
{
    t.section(QStringLiteral("Start (a fresh process, up to the idle event loop; the damage "
                             "check counted; each start beside a bare one)"));
    // In each pair first holds the program's runs and second the bare list's; listDoubts counts on
    // the same order when it checks the rows of first.
    for (int n : plan.sizes)
        t.addPaired(QStringLiteral("start to idle, %1 tasks, CPU").arg(count(n)),
                    values(m.start[n].first, "cpu_s"), values(m.start[n].second, "cpu_s"), 1.25,
                    seconds);
    // The history start has a pair of its own because it also has 100,000 tasks and could not
    // share the key of the plain start.
    t.addPaired(QStringLiteral("start to idle, 100,000 tasks with history, CPU"),
                values(m.historyStart.first, "cpu_s"), values(m.historyStart.second, "cpu_s"), 1.25,
                seconds);
    // Read from the same runs as the CPU rows. Each start is a fresh process, so a peak belongs to
    // that one start and not to an earlier, larger list.
    for (int n : plan.sizes)
        t.addPaired(QStringLiteral("peak memory, %1 tasks").arg(count(n)),
                    values(m.start[n].first, "peak_mb"), values(m.start[n].second, "peak_mb"), 1.2,
                    mb);
}

// The kiv binary's starts from outside, by size and with the history.
void outsideStartRows(Table& t, const Plan& plan, const Measured& m)
{
    t.section(QStringLiteral("From outside: the kiv binary on Xvfb (xcb), a fresh program "
                             "folder each start, until its CPU time stands still; baseline: "
                             "a bare program showing the same rows, started by turns"));
    // kHistory is a key among the task counts but not a count itself, so it must be caught before
    // count() would print it as a number.
    const auto label = [](int n) {
        return n == kHistory ? QStringLiteral("100,000 tasks with history")
                             : QStringLiteral("%1 tasks").arg(count(n));
    };
    for (int n : plan.outsideKeys()) {
        const OutsideRuns& o = m.out[n];
        t.addPaired(QStringLiteral("kiv start to idle, %1, CPU").arg(label(n)), o.cpu, o.bareCpu,
                    1.25, seconds);
        // The six cells of a row are its name, figure, baseline, ratio, target and verdict. The
        // spread has nothing to be judged by, so its last three are dashes.
        t.add({QStringLiteral("  lowest to highest run, %1").arg(label(n)), spread(o.cpu),
               spread(o.bareCpu), QStringLiteral("—"), QStringLiteral("—"), QStringLiteral("—")});
    }
    // A second pass over the same keys keeps the memory rows together below the CPU rows.
    for (int n : plan.outsideKeys())
        t.addPaired(QStringLiteral("kiv peak memory, %1").arg(label(n)), m.out[n].peak,
                    m.out[n].barePeak, 1.2, mb);
    // The same starts of kiv against the bare list with a tray icon, started in the same turns.
    for (int n : plan.traySizes)
        if (!m.out[n].trayPeak.empty())
            t.addPaired(QStringLiteral("kiv peak memory, %1 against the bare list with a tray icon")
                            .arg(label(n)),
                        m.out[n].peak, m.out[n].trayPeak, 1.05, mb);
}

// Wake-ups and CPU of the idle program beside the idle bare list.
void idleRows(Table& t, const Plan& plan, const Measured& m)
{
    const int idleSeconds = plan.idleSeconds;
    // With no idle figures the heading says so and the loop below adds no rows.
    if (m.idle.isEmpty()) {
        t.section(QStringLiteral("Idle: not measured (no perf)"));
    } else {
        t.section(QStringLiteral("Idle for %1 s on Xvfb, from the moment the start is idle "
                                 "(perf stat -e context-switches,task-clock -p, every thread)")
                      .arg(idleSeconds));
    }
    for (auto it = m.idle.begin(); it != m.idle.end(); ++it) {
        const Idle& d = it.value();
        // Scales a count over the idle time to a minute: 30 s gives a factor of 2, so one switch
        // counts as 2 a minute and two as 4. The 60.0 keeps the division from being done in
        // integers, which would make a 90 s idle time give 0.
        const double perMinute = 60.0 / idleSeconds;
        const double wakeups = double(d.kiv.switches) * perMinute;
        const double bareWakeups = double(d.bare.switches) * perMinute;
        // The verdict uses the unrounded figure. One switch in 25 s is 2.4 a minute, which is
        // shown without decimals but misses the target of 2.
        t.add({QStringLiteral("wake-ups a minute, %1 tasks").arg(count(it.key())),
               number(wakeups, 0), number(bareWakeups, 0), ratio(wakeups, bareWakeups),
               QStringLiteral("≤ 2"), Table::met(wakeups <= 2)});
        // The ratio takes the unscaled times, as the factor would cancel out. An empty value given
        // to Table::met marks a row without a target.
        t.add({QStringLiteral("CPU a minute, %1 tasks").arg(count(it.key())),
               ms(d.kiv.cpuMs * perMinute), ms(d.bare.cpuMs * perMinute),
               ratio(d.kiv.cpuMs, d.bare.cpuMs), QStringLiteral("—"), Table::met({})});
    }
}

// The loads of the main window, and back to the list after a task window.
void loadRows(Table& t, const Plan& plan, const Measured& m)
{
    t.section(QStringLiteral("Load of the main window (Main to a filled, drawn list)"));
    for (int n : plan.sizes) {
        // Both are medians from one probeLoad run, which takes its window loads and bare fills by
        // turns, so a slow spell of the machine falls on both.
        const double value = at(m.load[n], "load_ms"), base = at(m.load[n], "bare_load_ms");
        QString target = QStringLiteral("—");
        std::optional<bool> ok;
        // At 0 tasks the whole window built is about a millisecond: no target.
        if (n == 100000) {
            target = QStringLiteral("< 1 s and ≤ 1.5× bare");
            // Both limits must hold: 900 ms against a bare 500 ms is under a second but over 1.5 ×
            // 500 = 750 ms, and so misses. At other sizes ok stays empty and the row has no
            // verdict.
            ok = value < 1000 && value <= 1.5 * base;
        }
        t.add({QStringLiteral("load, %1 tasks").arg(count(n)), ms(value), ms(base),
               ratio(value, base), target, Table::met(ok)});
    }
    {
        // Not a target: the bare list with the window's column widths draws its scroll bar too.
        const double value = at(m.load[0], "load_ms"), base = at(m.load[0], "bare_wide_load_ms");
        t.add({QStringLiteral("load, 0 tasks, against the bare list with the window's column "
                              "widths (and so its scroll bar)"),
               ms(value), ms(base), ratio(value, base), QStringLiteral("—"), QStringLiteral("—")});
    }
    // return_ms runs from the click on the task window's "Close" until the event loop has settled;
    // opening that window is not in it.
    const double value = at(m.backToList, "return_ms"), base = at(m.backToList, "bare_fill_ms");
    t.add({QStringLiteral("back to the list after a task window, 100,000 tasks"), ms(value),
           ms(base), ratio(value, base), QStringLiteral("≤ 1.25× bare fill"),
           Table::met(value <= 1.25 * base)});
}

// The header clicks of one load probe, each column the slower of the click and the click back.
void sortRows(Table& t, const Results& r)
{
    // Must stay in the list's column order: the index also picks the probe's keys, so a moved name
    // would label another column's figures.
    const char* headers[] = {"Job ID", "Task Detail", "Grade", "Bell"};
    for (int c = 0; c < 4; ++c) {
        // Builds the names probeSorts prints, with back 0 for the first click (ascending) and 1
        // for the second (descending). Column 2 clicked back on the bare list is
        // "bare_sort_2_1_ms". A change of either spelling needs the same change in the other.
        const auto key = [&](const char* prefix, int back) {
            return QStringLiteral("%1sort_%2_%3_ms").arg(QLatin1String(prefix)).arg(c).arg(back);
        };
        // The slower direction is judged, so clicks of 210 and 320 ms miss the target of 300.
        const double value = std::max(r.value(key("", 0)), r.value(key("", 1)));
        // Chosen apart from the window's own maximum, so the ratio may set a first click against a
        // click back.
        const double base = std::max(r.value(key("bare_", 0)), r.value(key("bare_", 1)));
        t.add({QStringLiteral("sort by \"%1\"").arg(QLatin1String(headers[c])), ms(value), ms(base),
               ratio(value, base), QStringLiteral("< 300 ms"), Table::met(value < 300)});
    }
}

void sortSections(Table& t, const Plan& plan, const Measured& m)
{
    // The cost of comparing strings depends on the collation, so the heading names it. These
    // figures come from the load probe at 100,000 tasks, the section below from a separate run
    // under plan.collation.
    t.section(QStringLiteral("Sort at 100,000 tasks, %1 collation (header click to drawn list; "
                             "slower of the click and the click back)")
                  .arg(QLocale::system().collation().name()));
    sortRows(t, m.load[100000]);
    t.section(QStringLiteral("The same with %1 collation").arg(QLatin1String(plan.collation)));
    sortRows(t, m.sortCollated);
}

void alarmRows(Table& t, const Results& alarms)
{
    t.section(QStringLiteral("Alarm scan at load (10,000 pending alarms of today, clock at "
                             "20:00; baseline: the same rows, none pending)"));
    // The two loads differ in whether alarms are pending, not in the rows listed, so the gap
    // between them is what the scan costs.
    const double value = at(alarms, "alarm_load_ms"), base = at(alarms, "none_load_ms");
    // The baseline has no pending alarm: no ratio, only the absolute target.
    t.add({QStringLiteral("load, %1 past alarms marked").arg(count(int(at(alarms, "marked")))),
           ms(value), ms(base), QStringLiteral("—"), QStringLiteral("< 300 ms"),
           Table::met(value < 300)});
    // A difference of two medians and not a timing of its own: with a cheap scan, noise can bring
    // it near zero or below.
    t.add({QStringLiteral("  of which the scan"), ms(value - base), QStringLiteral("—"),
           QStringLiteral("—"), QStringLiteral("—"), Table::met({})});
    t.add({QStringLiteral("  CPU time of that load"), ms(at(alarms, "alarm_load_cpu_ms")),
           QStringLiteral("—"), QStringLiteral("—"), QStringLiteral("—"), Table::met({})});
    // Counts from the probe's last load of each kind, not medians. The probe prints its results as
    // doubles, so they are turned back into whole numbers here.
    t.add({QStringLiteral("  statements run by that load"), count(int(at(alarms, "statements"))),
           count(int(at(alarms, "none_statements"))), QStringLiteral("—"), QStringLiteral("—"),
           Table::met({})});
}

void pollRows(Table& t, const Plan& plan, const Results& poll)
{
    t.section(QStringLiteral("Poll (Timer1_Timer with the system clock, 1,000 tasks, an alarm "
                             "loaded)"));
    // Microseconds, unlike the milliseconds of the other probes, hence number() with a unit added
    // by hand instead of ms().
    const double value = at(poll, "poll_us"), base = at(poll, "bare_poll_us");
    // The baseline formats a string and compares it; the poll does other work.
    t.add({QStringLiteral("one poll"), number(value, 2) + QStringLiteral(" µs"),
           number(base, 2) + QStringLiteral(" µs"), QStringLiteral("—"), QStringLiteral("< 50 µs"),
           Table::met(value < 50)});
    // The sum over the whole run, not per poll: a single statement in any of the polls misses the
    // target. plan.polls goes into the label alone, so it must be the number the probe was given.
    const int statements = int(at(poll, "statements"));
    t.add({QStringLiteral("statements in %1 polls").arg(count(plan.polls)), count(statements),
           QStringLiteral("—"), QStringLiteral("—"), QStringLiteral("0"),
           Table::met(statements == 0)});
}

// A figure "before → after" with no baseline and no target.
void beforeAfterRow(Table& t, const QString& name, const QString& before, const QString& after)
{
    // The two figures come already formatted, so the caller chooses the unit.
    t.add({name, before + QStringLiteral(" → ") + after, QStringLiteral("—"), QStringLiteral("—"),
           QStringLiteral("—"), Table::met({})});
}

void ringRows(Table& t, const Results& ring)
{
    t.section(QStringLiteral("The first ring (1,000 tasks, the alarm of 23:59 rung by its poll, "
                             "the program's own sound player; after it, a second of playing)"));
    // The probe trims the heap before both readings, so freed memory still held by the allocator
    // weighs less in the difference.
    beforeAfterRow(t, QStringLiteral("resident memory before → after"),
                   mb(at(ring, "rss_before_mb")), mb(at(ring, "rss_after_mb")));
    // A peak covers the process from its start, so the first figure includes the load. The second
    // rises only if the ring needed more than the load did.
    beforeAfterRow(t, QStringLiteral("peak memory before → after"), mb(at(ring, "peak_before_mb")),
                   mb(at(ring, "peak_after_mb")));
    // The clock stops once the window has settled, before the second in which the sound plays on.
    t.add({QStringLiteral("the poll that rings, up to the drawn alarm window"),
           ms(at(ring, "ring_ms")), QStringLiteral("—"), QStringLiteral("—"), QStringLiteral("—"),
           Table::met({})});
}

// One window opened and closed from the main window, many times.
void cyclesRows(Table& t, const Results& r, const QString& name)
{
    // built is 0 when a cycle broke off: no main window, no close button, or a window still there
    // after its click. The probe then stops early but still divides by the full count, so its
    // other figures are left out.
    if (at(r, "built") == 0) {
        t.add({name, QStringLiteral("not built yet"), QStringLiteral("—"), QStringLiteral("—"),
               QStringLiteral("—"), Table::met({})});
        return;
    }
    // A mean, the whole time divided by the number of cycles, and not a median.
    t.add({name + QStringLiteral(", per cycle"), ms(at(r, "cycle_ms")), QStringLiteral("—"),
           QStringLiteral("—"), QStringLiteral("—"), Table::met({})});
    // The "before" readings follow the warm-up cycles, so what is built once on first use does not
    // count as growth. What remains is what repeated opening and closing adds.
    const double rssGrowth = at(r, "rss_after_mb") - at(r, "rss_before_mb");
    const double heapGrowth = at(r, "heap_after_mb") - at(r, "heap_before_mb");
    const double widgets = at(r, "widgets_after") - at(r, "widgets_before");
    t.add({name + QStringLiteral(", resident memory"),
           mb(at(r, "rss_before_mb")) + QStringLiteral(" → ") + mb(at(r, "rss_after_mb")),
           QStringLiteral("—"), QStringLiteral("—"), QStringLiteral("growth < 1 MB"),
           Table::met(rssGrowth < 1.0)});
    // The heap has a tighter limit than resident memory, which also moves with whole pages. Over
    // 1,000 cycles, 0.25 MB is about 250 bytes a cycle.
    t.add({name + QStringLiteral(", heap in use"),
           mb(at(r, "heap_before_mb")) + QStringLiteral(" → ") + mb(at(r, "heap_after_mb")),
           QStringLiteral("—"), QStringLiteral("—"), QStringLiteral("growth < 0.25 MB"),
           Table::met(heapGrowth < 0.25)});
    // Ending with fewer widgets also passes. One window left behind in each cycle would show here
    // even if it were too small for the memory limits.
    t.add({name + QStringLiteral(", widgets alive"),
           QStringLiteral("%1 → %2")
               .arg(int(at(r, "widgets_before")))
               .arg(int(at(r, "widgets_after"))),
           QStringLiteral("—"), QStringLiteral("—"), QStringLiteral("no growth"),
           Table::met(widgets <= 0)});
}

void windowRows(Table& t, const Plan& plan, const Measured& m)
{
    ringRows(t, m.ring);
    // The 20 in this heading repeats the warm-up count written in probeCycles; the two must change
    // together.
    t.section(QStringLiteral("Open and close %1 times from the main window (1,000 tasks; "
                             "memory after 20 warm-up cycles and at the end)")
                  .arg(count(plan.cycles)));
    cyclesRows(t, m.newtask, QStringLiteral("new task window"));
    cyclesRows(t, m.editor, QStringLiteral("editor"));
}

// The starts and the loads: every row listed, and the window drawn.
void listDoubts(QStringList& doubts, const Plan& plan, const Measured& m)
{
    // Looks at each start on its own, not at a median, because one run with a short list would
    // already spoil the comparison. Several bad runs add the same sentence, which doubts() reduces
    // to one.
    for (int n : plan.sizes) {
        for (const Results& r : m.start[n].first) {
            if (int(at(r, "rows")) != n)
                doubts << QStringLiteral("the list at %1 tasks did not hold every row").arg(n);
            if (at(r, "painted") < 1)
                doubts << QStringLiteral("the main window at %1 tasks was not drawn").arg(n);
        }
        // The load probe prints its row count once, from the untimed warm-up round; -1 there means
        // that the window did not load.
        if (int(at(m.load[n], "rows")) != n)
            doubts << QStringLiteral("the loaded list at %1 tasks did not hold every row").arg(n);
    }
    // Has no size key to compare with, so the 100,000 of the fixture is written out.
    for (const Results& r : m.historyStart.first)
        if (int(at(r, "rows")) != 100000 || at(r, "painted") < 1)
            doubts << QStringLiteral("the start with history did not list and draw every row");
}

// Sanity: the probes saw what they were meant to.
QStringList doubts(const Plan& plan, const Measured& m)
{
    // Gathers a sentence for each check that failed; an empty list means that the figures can
    // stand. A missed target is not a doubt: it is a valid figure that came out too high.
    QStringList doubts;
    listDoubts(doubts, plan, m);
    // Both are needed: without a loaded alarm the poll had nothing to ring, and without the window
    // ring_ms timed a poll that did not ring.
    if (at(m.ring, "alarm_loaded") < 1 || at(m.ring, "bell_shown") < 1)
        doubts << QStringLiteral("the first ring did not ring (no alarm loaded, or no alarm "
                                 "window)");
    // Negative values mark a count that perf did not give. They would pass the "≤ 2" of idleRows
    // as very good figures, so they have to be caught here.
    for (auto it = m.idle.begin(); it != m.idle.end(); ++it)
        if (it->kiv.switches < 0 || it->kiv.cpuMs < 0 || it->bare.switches < 0 ||
            it->bare.cpuMs < 0)
            doubts
                << QStringLiteral("perf stat counted nothing while idle at %1 tasks").arg(it.key());
    if (m.probesWithMessages > 0)
        doubts << QStringLiteral("%1 probe(s) showed a message box").arg(m.probesWithMessages);
    // The probe compares the cell texts of both lists in its first sort run, for each column and
    // direction. A fast sort into another order would otherwise pass as a good figure.
    if (at(m.load[100000], "sort_mismatches") > 0 || at(m.sortCollated, "sort_mismatches") > 0)
        doubts << QStringLiteral("a sorted list differed from QTreeWidget's own sort");
    // The count after the last return; -1 when the main window did not come back.
    if (int(at(m.backToList, "rows")) != 100000)
        doubts << QStringLiteral("the list after a task window did not hold every row");
    // Without an alarm the poll has no time to compare with the clock, and its figure would
    // flatter it.
    if (at(m.poll, "alarm_loaded") < 1)
        doubts << QStringLiteral("no alarm was loaded for the poll");
    // At load the clock stands at 20:00, and the alarm of that same minute must be the one shown.
    // Another time means that the scan went too far or stopped too soon.
    if (at(m.alarms, "loaded_is_2000") < 1)
        doubts << QStringLiteral("the alarm scan did not stop at the first alarm still to come");
    // The number of sentences is also the number of failed figures that report() prints, so three
    // bad runs at one size count once.
    doubts.removeDuplicates();
    return doubts;
}

} // namespace

// Takes its figures and the measuring time directly, without a Plan or a Measured, and adds one
// section to the caller's table.
void afterRingRows(Table& t, const std::optional<AfterRing>& afterRing, int idleSeconds)
{
    if (!afterRing) {
        t.section(QStringLiteral("After a ring: not measured (no perf, or no ring came)"));
    } else {
        const AfterRing& a = *afterRing;
        const double perMinute = 60.0 / idleSeconds;
        // What the sound player told goes into the heading, because a bell that was not heard may
        // have left less behind in memory and threads.
        t.section(QStringLiteral("After a ring and its snooze (1,000 tasks on Xvfb, the "
                                 "program's own wake and sound player%1; perf stat for %2 s "
                                 "from 30 s after the snooze, beside the bare list)")
                      .arg(a.told.isEmpty() ? QString()
                                            : QStringLiteral(", the bell not heard: ") + a.told)
                      .arg(idleSeconds));
        const double wakeups = double(a.kiv.switches) * perMinute;
        const double bareWakeups = double(a.bare.switches) * perMinute;
        t.add({QStringLiteral("wake-ups a minute after the ring"), number(wakeups, 0),
               number(bareWakeups, 0), ratio(wakeups, bareWakeups), QStringLiteral("≤ 2"),
               Table::met(wakeups <= 2)});
        t.add({QStringLiteral("CPU a minute after the ring"), ms(a.kiv.cpuMs * perMinute),
               ms(a.bare.cpuMs * perMinute), ratio(a.kiv.cpuMs, a.bare.cpuMs), QStringLiteral("—"),
               Table::met({})});
        // The readings are in kB and divided by 1024 for display, while the verdict compares whole
        // kB: from 50,000 to 52,048 is 2,048 and passes, one more misses.
        t.add({QStringLiteral("resident memory before the bell → after"),
               QStringLiteral("%1 → %2").arg(mb(a.rssBeforeKb / 1024.0), mb(a.rssAfterKb / 1024.0)),
               QStringLiteral("—"), QStringLiteral("—"), QStringLiteral("growth ≤ 2 MB"),
               Table::met(a.rssAfterKb - a.rssBeforeKb <= 2048)});
        // The first count is taken a second after the load. A thread that the ring started and
        // left running would show as growth; fewer threads pass.
        t.add({QStringLiteral("threads before the bell → after"),
               QStringLiteral("%1 → %2").arg(a.threadsBefore).arg(a.threadsAfter),
               QStringLiteral("—"), QStringLiteral("—"), QStringLiteral("no growth"),
               Table::met(a.threadsAfter <= a.threadsBefore)});
    }
}

// The short report for the starts from outside alone. Missed targets are counted in the output but
// do not change the status, which is 0 once there are figures to print.
int reportOutsideStarts(const Plan& plan, const Measured& m)
{
    // Checked before anything is printed, so standard output stays empty when there is nothing to
    // report.
    if (!m.outside) {
        std::fprintf(stderr, "kivbench: no Xvfb, or the kiv binary is not built\n");
        return 3;
    }
    Table t;
    outsideStartRows(t, plan, m);
    printHeading(plan.quick);
    t.print();
    std::printf("\n%d target(s) missed\n", t.missed());
    return 0;
}

// Fills the table section by section, prints heading and table, then runs the checks of doubts()
// on the same figures. Missed targets leave the status at 0; a failed check makes it 3, after the
// full table has been printed, so the figures can still be looked at.
int report(const Plan& plan, const Measured& m)
{
    Table t;
    startRows(t, plan, m);
    // The idle and after-ring sections need the kiv binary on Xvfb just as the starts from outside
    // do, so one line stands in for the three.
    if (m.outside) {
        outsideStartRows(t, plan, m);
        idleRows(t, plan, m);
        afterRingRows(t, m.afterRing, plan.idleSeconds);
    } else {
        t.section(QStringLiteral("From outside and idle: not measured (no Xvfb, or the kiv "
                                 "binary is not built)"));
    }
    loadRows(t, plan, m);
    sortSections(t, plan, m);
    alarmRows(t, m.alarms);
    pollRows(t, plan, m.poll);
    windowRows(t, plan, m);

    printHeading(plan.quick);
    t.print();
    const QStringList notes = doubts(plan, m);
    // The notes go to standard output with the table, so a saved report keeps them; the summary
    // below goes to standard error.
    for (const QString& d : notes)
        std::printf("note: %s\n", d.toUtf8().constData());
    std::printf("\n%d target(s) missed\n", t.missed());
    // A figure whose own check failed measured something else: the run is no result.
    if (!notes.isEmpty()) {
        // The cast makes the argument match %lld, since the type of QStringList::size() differs
        // between platforms.
        std::fprintf(stderr, "kivbench: %lld figure(s) failed their own check (the note: lines)\n",
                     static_cast<long long>(notes.size()));
        return 3;
    }
    return 0;
}

} // namespace kivbench
