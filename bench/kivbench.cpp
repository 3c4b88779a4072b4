// kivbench: how fast the program is, against bare Qt doing the same work on the same data.
//
// The parent makes the program folders (not measured), runs every measurement as a child
// process of its own on the offscreen platform, and prints one table: each figure's median,
// its baseline from the same run on the same rows, the ratio, the target and whether it is met.
#include "fixture.h"
#include "measure.h"
#include "probes.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QMap>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace
{

using Results = QMap<QString, double>;

// Runs one probe in a child process on the offscreen platform; locale, when given, replaces
// the collation the list sorts with.
Results probe(const QStringList& args, const QString& locale = {})
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    if (!locale.isEmpty())
        env.insert(QStringLiteral("LC_ALL"), locale);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                QStringList{QStringLiteral("--probe")} + args);
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit ||
        child.exitCode() != 0) {
        throw std::runtime_error("probe failed: " + args.join(QLatin1Char(' ')).toStdString());
    }
    Results results;
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        const auto eq = line.indexOf('=');
        if (eq > 0)
            results.insert(QString::fromUtf8(line.left(eq)), line.mid(eq + 1).toDouble());
    }
    if (results.value(QStringLiteral("messages")) > 0)
        std::fprintf(stderr, "kivbench: probe %s showed a message box\n",
                     args.join(QLatin1Char(' ')).toLocal8Bit().constData());
    return results;
}

// Medians over several child processes of every value they report.
Results probeMedian(const QStringList& args, int runs)
{
    QMap<QString, std::vector<double>> all;
    for (int i = 0; i < runs; ++i) {
        const Results r = probe(args);
        for (auto it = r.begin(); it != r.end(); ++it)
            all[it.key()].push_back(it.value());
    }
    Results medians;
    for (auto it = all.begin(); it != all.end(); ++it)
        medians.insert(it.key(), kivbench::median(it.value()));
    return medians;
}

QString cpuModel()
{
    QFile file(QStringLiteral("/proc/cpuinfo"));
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (line.startsWith("model name")) {
                const auto colon = line.indexOf(':');
                return QString::fromUtf8(line.mid(colon + 1).trimmed());
            }
        }
    }
    return QStringLiteral("unknown CPU");
}

QString number(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

QString ms(double value)
{
    return number(value, value < 10 ? 2 : value < 100 ? 1 : 0) + QStringLiteral(" ms");
}

QString mb(double value)
{
    return number(value, 1) + QStringLiteral(" MB");
}

QString ratio(double value, double base)
{
    return base > 0 ? number(value / base, 2) + QStringLiteral("×") : QStringLiteral("—");
}

QString count(int n)
{
    return QLocale(QLocale::English).toString(n);
}

struct Line {
    QString figure, value, baseline, ratio, target, met;
};

class Table
{
public:
    void section(const QString& title) { lines_.push_back({title, {}, {}, {}, {}, {}}); }
    void add(Line line) { lines_.push_back(std::move(line)); }
    // A figure with a target: met is yes/no; without one it reads "—".
    static QString met(std::optional<bool> ok)
    {
        return ok ? (*ok ? QStringLiteral("yes") : QStringLiteral("NO")) : QStringLiteral("—");
    }
    int missed() const
    {
        int n = 0;
        for (const Line& l : lines_)
            n += l.met == QLatin1String("NO");
        return n;
    }
    void print() const
    {
        const Line head{QStringLiteral("figure"),   QStringLiteral("median"),
                        QStringLiteral("baseline"), QStringLiteral("ratio"),
                        QStringLiteral("target"),   QStringLiteral("met")};
        int w[6] = {};
        auto widen = [&](const Line& l) {
            const QString* f[] = {&l.figure, &l.value, &l.baseline, &l.ratio, &l.target, &l.met};
            for (int i = 0; i < 6; ++i)
                w[i] = std::max(w[i], static_cast<int>(f[i]->size()));
        };
        widen(head);
        for (const Line& l : lines_)
            if (!l.value.isEmpty())
                widen(l);
        auto row = [&](const Line& l) {
            QString out = l.figure.leftJustified(w[0]) + QStringLiteral("  ") +
                          l.value.rightJustified(w[1]) + QStringLiteral("  ") +
                          l.baseline.rightJustified(w[2]) + QStringLiteral("  ") +
                          l.ratio.rightJustified(w[3]) + QStringLiteral("  ") +
                          l.target.leftJustified(w[4]) + QStringLiteral("  ") + l.met;
            std::printf("%s\n", out.trimmed().toUtf8().constData());
        };
        row(head);
        for (const Line& l : lines_) {
            if (l.value.isEmpty())
                std::printf("%s\n", l.figure.toUtf8().constData());
            else
                row(l);
        }
    }

private:
    std::vector<Line> lines_;
};

void progress(const char* what)
{
    std::fprintf(stderr, "kivbench: %s\n", what);
    std::fflush(stderr);
}

int bench(bool quick)
{
    const QDate today = QDate::currentDate();
    QTemporaryDir dir(QDir(QDir::tempPath()).filePath(QStringLiteral("kivbench-XXXXXX")));
    if (!dir.isValid())
        throw std::runtime_error("cannot make a temporary folder");
    const auto folder = [&](const QString& name) { return dir.filePath(name); };

    const int sizes[] = {0, 1000, 10000, 100000};
    progress("making the task databases");
    for (int n : sizes)
        kivbench::makeProgramFolder(folder(QStringLiteral("list-%1").arg(n)), kivbench::Rows::List,
                                    n, today);
    kivbench::makeProgramFolder(folder(QStringLiteral("pending")), kivbench::Rows::PendingToday,
                                10000, today);
    kivbench::makeProgramFolder(folder(QStringLiteral("done")), kivbench::Rows::DoneToday, 10000,
                                today);

    const int starts = quick ? 3 : 7;
    QMap<int, Results> startApp, startBare, load;
    for (int n : sizes) {
        progress(QStringLiteral("start and memory, %1 tasks").arg(n).toLocal8Bit().constData());
        const QString f = folder(QStringLiteral("list-%1").arg(n));
        const int runs = n >= 100000 ? std::max(3, starts - 2) : starts;
        startApp[n] = probeMedian({QStringLiteral("start-app"), f}, runs);
        startBare[n] =
            probeMedian({QStringLiteral("start-bare"), n ? f : QStringLiteral("-")}, runs);
    }
    for (int n : sizes) {
        progress(QStringLiteral("loads, %1 tasks").arg(n).toLocal8Bit().constData());
        const int runs = quick ? 3 : n >= 100000 ? 5 : n >= 10000 ? 9 : 15;
        const int sorts = n >= 100000 ? (quick ? 1 : 5) : 0;
        load[n] = probe({QStringLiteral("load"), folder(QStringLiteral("list-%1").arg(n)),
                         QString::number(runs), QString::number(sorts)});
    }
    progress("sorting with en_US collation");
    const char* const collating = "en_US.UTF-8";
    const Results sortEnUs = probe({QStringLiteral("load"), folder(QStringLiteral("list-100000")),
                                    QStringLiteral("0"), QString::number(quick ? 1 : 5)},
                                   QString::fromLatin1(collating));
    progress("alarm scan");
    const Results alarms = probe({QStringLiteral("alarms"), folder(QStringLiteral("pending")),
                                  folder(QStringLiteral("done")), QString::number(quick ? 2 : 5)});
    progress("poll");
    const Results poll = probe({QStringLiteral("poll"), folder(QStringLiteral("list-1000")),
                                QString::number(quick ? 2000 : 20000)});
    const int cycles = quick ? 100 : 1000;
    progress("open and close the new task window");
    const Results newtask = probe({QStringLiteral("cycles"), folder(QStringLiteral("list-1000")),
                                   QStringLiteral("newtask"), QString::number(cycles)});
    progress("open and close the editor");
    const Results editor = probe({QStringLiteral("cycles"), folder(QStringLiteral("list-1000")),
                                  QStringLiteral("editor"), QString::number(cycles)});

    Table t;
    const auto v = [](const Results& r, const char* key) {
        return r.value(QString::fromLatin1(key));
    };

    t.section(QStringLiteral("Start (a fresh process, up to the idle event loop)"));
    {
        const double cpu = v(startApp[1000], "cpu_s"), base = v(startBare[1000], "cpu_s");
        t.add({QStringLiteral("start to idle, 1,000 tasks, CPU"),
               number(cpu, 3) + QStringLiteral(" s"), number(base, 3) + QStringLiteral(" s"),
               ratio(cpu, base), QStringLiteral("≤ 0.15 s"), Table::met(cpu <= 0.15)});
    }
    for (int n : sizes) {
        const double peak = v(startApp[n], "peak_mb"), base = v(startBare[n], "peak_mb");
        QString target = QStringLiteral("—");
        std::optional<bool> ok;
        if (n == 0) {
            target = QStringLiteral("≤ 1.3× bare window");
            ok = peak <= 1.3 * base;
        } else if (n == 1000) {
            target = QStringLiteral("≤ 50 MB");
            ok = peak <= 50;
        } else if (n == 100000) {
            target = QStringLiteral("< 200 MB");
            ok = peak < 200;
        }
        t.add({QStringLiteral("peak memory, %1 tasks").arg(count(n)), mb(peak), mb(base),
               ratio(peak, base), target, Table::met(ok)});
    }

    t.section(QStringLiteral("Load of the main window (Main to a filled, drawn list)"));
    for (int n : sizes) {
        const double value = v(load[n], "load_ms"), base = v(load[n], "bare_load_ms");
        QString target = QStringLiteral("—");
        std::optional<bool> ok;
        if (n == 100000) {
            target = QStringLiteral("< 1 s and ≤ 1.5× bare");
            ok = value < 1000 && value <= 1.5 * base;
        }
        t.add({QStringLiteral("load, %1 tasks").arg(count(n)), ms(value), ms(base),
               ratio(value, base), target, Table::met(ok)});
    }

    const char* headers[] = {"Job ID", "Task Detail", "Grade", "Bell"};
    const auto sortRows = [&](const Results& r) {
        for (int c = 0; c < 4; ++c) {
            const auto key = [&](const char* prefix, int back) {
                return QStringLiteral("%1sort_%2_%3_ms")
                    .arg(QLatin1String(prefix))
                    .arg(c)
                    .arg(back);
            };
            const double value = std::max(r.value(key("", 0)), r.value(key("", 1)));
            const double base = std::max(r.value(key("bare_", 0)), r.value(key("bare_", 1)));
            t.add({QStringLiteral("sort by \"%1\"").arg(QLatin1String(headers[c])), ms(value),
                   ms(base), ratio(value, base), QStringLiteral("< 300 ms"),
                   Table::met(value < 300)});
        }
    };
    t.section(QStringLiteral("Sort at 100,000 tasks, %1 collation (header click to drawn list; "
                             "slower of the click and the click back)")
                  .arg(QLocale::system().collation().name()));
    sortRows(load[100000]);
    t.section(QStringLiteral("The same with %1 collation").arg(QLatin1String(collating)));
    sortRows(sortEnUs);

    t.section(QStringLiteral("Alarm scan at load (10,000 pending alarms of today, clock at "
                             "20:00; baseline: the same rows, none pending)"));
    {
        const double value = v(alarms, "alarm_load_ms"), base = v(alarms, "none_load_ms");
        t.add({QStringLiteral("load, %1 past alarms marked").arg(count(int(v(alarms, "marked")))),
               ms(value), ms(base), ratio(value, base), QStringLiteral("—"), Table::met({})});
        t.add({QStringLiteral("  of which the scan"), ms(value - base), QStringLiteral("—"),
               QStringLiteral("—"), QStringLiteral("—"), Table::met({})});
        t.add({QStringLiteral("  CPU time of that load"), ms(v(alarms, "alarm_load_cpu_ms")),
               QStringLiteral("—"), QStringLiteral("—"), QStringLiteral("—"), Table::met({})});
        t.add({QStringLiteral("  statements run by that load"), count(int(v(alarms, "statements"))),
               count(int(v(alarms, "none_statements"))), QStringLiteral("—"), QStringLiteral("—"),
               Table::met({})});
    }

    t.section(QStringLiteral("Poll (Timer1_Timer with the system clock, 1,000 tasks, an alarm "
                             "loaded)"));
    {
        const double value = v(poll, "poll_us"), base = v(poll, "bare_poll_us");
        t.add({QStringLiteral("one poll"), number(value, 2) + QStringLiteral(" µs"),
               number(base, 2) + QStringLiteral(" µs"), ratio(value, base),
               QStringLiteral("< 50 µs"), Table::met(value < 50)});
        const int statements = int(v(poll, "statements"));
        t.add({QStringLiteral("statements in %1 polls").arg(count(quick ? 2000 : 20000)),
               count(statements), QStringLiteral("—"), QStringLiteral("—"), QStringLiteral("0"),
               Table::met(statements == 0)});
    }

    t.section(QStringLiteral("Open and close %1 times from the main window (1,000 tasks; "
                             "memory after 20 warm-up cycles and at the end)")
                  .arg(count(cycles)));
    const auto cyclesRows = [&](const Results& r, const QString& name) {
        if (v(r, "built") == 0) {
            t.add({name, QStringLiteral("not built yet"), QStringLiteral("—"), QStringLiteral("—"),
                   QStringLiteral("—"), Table::met({})});
            return;
        }
        t.add({name + QStringLiteral(", per cycle"), ms(v(r, "cycle_ms")), QStringLiteral("—"),
               QStringLiteral("—"), QStringLiteral("—"), Table::met({})});
        const double rssGrowth = v(r, "rss_after_mb") - v(r, "rss_before_mb");
        const double heapGrowth = v(r, "heap_after_mb") - v(r, "heap_before_mb");
        const double widgets = v(r, "widgets_after") - v(r, "widgets_before");
        t.add({name + QStringLiteral(", resident memory"),
               mb(v(r, "rss_before_mb")) + QStringLiteral(" → ") + mb(v(r, "rss_after_mb")),
               QStringLiteral("—"), QStringLiteral("—"), QStringLiteral("growth < 1 MB"),
               Table::met(rssGrowth < 1.0)});
        t.add({name + QStringLiteral(", heap in use"),
               mb(v(r, "heap_before_mb")) + QStringLiteral(" → ") + mb(v(r, "heap_after_mb")),
               QStringLiteral("—"), QStringLiteral("—"), QStringLiteral("growth < 0.25 MB"),
               Table::met(heapGrowth < 0.25)});
        t.add({name + QStringLiteral(", widgets alive"),
               QStringLiteral("%1 → %2")
                   .arg(int(v(r, "widgets_before")))
                   .arg(int(v(r, "widgets_after"))),
               QStringLiteral("—"), QStringLiteral("—"), QStringLiteral("no growth"),
               Table::met(widgets <= 0)});
    };
    cyclesRows(newtask, QStringLiteral("new task window"));
    cyclesRows(editor, QStringLiteral("editor"));

    std::printf("kivbench %s build, Qt %s, %s\n", KIVBENCH_BUILD_TYPE, qVersion(),
                QSysInfo::prettyProductName().toUtf8().constData());
    std::printf("machine: %s, %u logical cores, kernel %s\n", cpuModel().toUtf8().constData(),
                std::thread::hardware_concurrency(),
                QSysInfo::kernelVersion().toUtf8().constData());
    std::printf("platform: offscreen, locale %s; every figure is the median of several runs%s\n\n",
                QLocale::system().name().toUtf8().constData(), quick ? " (quick: fewer runs)" : "");
    t.print();

    // Sanity: the probes saw what they were meant to.
    QStringList doubts;
    for (int n : sizes) {
        if (int(v(startApp[n], "rows")) != n || int(v(load[n], "rows")) != n)
            doubts << QStringLiteral("the list at %1 tasks did not hold every row").arg(n);
        if (v(startApp[n], "painted") < 1)
            doubts << QStringLiteral("the main window at %1 tasks was not drawn").arg(n);
    }
    if (v(load[100000], "sort_mismatches") > 0 || v(sortEnUs, "sort_mismatches") > 0)
        doubts << QStringLiteral("a sorted list differed from QTreeWidget's own sort");
    if (v(poll, "alarm_loaded") < 1)
        doubts << QStringLiteral("no alarm was loaded for the poll");
    if (v(alarms, "loaded_is_2000") < 1)
        doubts << QStringLiteral("the alarm scan did not stop at the first alarm still to come");
    for (const QString& d : doubts)
        std::printf("note: %s\n", d.toUtf8().constData());
    std::printf("\n%d target(s) missed\n", t.missed());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--probe") == 0)
        return kivbench::runProbe(argc, argv);
    QCoreApplication application(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (!args.isEmpty() && args != QStringList{QStringLiteral("--quick")}) {
        std::fprintf(stderr, "usage: kivbench [--quick]\n");
        return 2;
    }
    try {
        return bench(!args.isEmpty());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kivbench: %s\n", error.what());
        return 1;
    }
}
