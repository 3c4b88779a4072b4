// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "mainwindow/kiv.h"
#include "support/drive.h"
#include "support/fakes.h"
#include "support/guitest.h"
#include "windows/bell.h"
#include "windows/kiv1.h"
#include "windows/longlines.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTreeWidget>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <malloc.h>

#if defined(__SANITIZE_ADDRESS__)
#define KIV_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KIV_SANITIZED 1
#endif
#endif
#ifndef KIV_SANITIZED
#define KIV_SANITIZED 0
#endif

using namespace Qt::StringLiterals;

// The bytes the heap holds, counted at every allocation of the process (Qt's, SQLite's,
// the program's), and their peak. The resident size cannot tell what an opening costs: the
// allocator keeps memory freed by earlier test functions and hands it back to the system
// whenever a free happens to clear the top of its heap, so the same opening read 0, 60 or
// 130 MB. These counts are the same on every run. (A sanitizer brings its own allocator.)
namespace heap
{
std::atomic<long long> live{0};
std::atomic<long long> peak{0};
} // namespace heap

#if !KIV_SANITIZED
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* p);
}

namespace heap
{
void* added(void* p)
{
    if (!p)
        return p;
    const auto size = static_cast<long long>(malloc_usable_size(p));
    const long long now = live.fetch_add(size, std::memory_order_relaxed) + size;
    long long top = peak.load(std::memory_order_relaxed);
    while (now > top && !peak.compare_exchange_weak(top, now, std::memory_order_relaxed)) {
    }
    return p;
}
} // namespace heap

extern "C" {
void* malloc(size_t size)
{
    return heap::added(__libc_malloc(size));
}
void* calloc(size_t count, size_t size)
{
    return heap::added(__libc_calloc(count, size));
}
void* realloc(void* old, size_t size)
{
    const auto before = static_cast<long long>(old ? malloc_usable_size(old) : 0);
    void* p = __libc_realloc(old, size);
    if (p || size == 0)
        heap::live.fetch_sub(before, std::memory_order_relaxed);
    return heap::added(p);
}
void free(void* p)
{
    if (p)
        heap::live.fetch_sub(static_cast<long long>(malloc_usable_size(p)),
                             std::memory_order_relaxed);
    __libc_free(p);
}
void* memalign(size_t alignment, size_t size)
{
    return heap::added(__libc_memalign(alignment, size));
}
void* aligned_alloc(size_t alignment, size_t size)
{
    return memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size)
{
    void* p = memalign(alignment, size);
    if (!p)
        return ENOMEM;
    *out = p;
    return 0;
}
void* valloc(size_t size)
{
    return memalign(4096, size);
}
void* pvalloc(size_t size)
{
    return memalign(4096, (size + 4095) & ~size_t(4095));
}
}
#endif

using namespace kiv;
using namespace kiv::test;

namespace
{
const QString kBig = QStringLiteral("20261201093000");
const QString kSmall = QStringLiteral("20261130120000");

constexpr bool kSanitized = KIV_SANITIZED != 0;

// A window that opens within a second on a desktop; the bound leaves room for a busy machine
// and a sanitized build, and stays far below the many seconds a whole layout of the text takes.
const qint64 kOpenMs = kSanitized ? 20000 : 3000;
const qint64 kExtraBytes = 100LL * 1024 * 1024;

// About 10 MB of UTF-8: words, a few non-ASCII letters, and either no line break at all or
// CR LF line breaks every 80 characters.
QString bigText(bool lines)
{
    const QString word = u"Zähler-überprüfung "_s;
    QString text;
    text.reserve(10'600'000);
    int column = 0;
    while (text.size() < 10'000'000) {
        text += word;
        column += static_cast<int>(word.size());
        if (lines && column >= 80) {
            text += u"\r\n"_s;
            column = 0;
        }
    }
    return text;
}

// Measures one opening: from before `open` until the window is drawn whole; the peak of the
// heap above what it held before.
struct Opening {
    qint64 ms = 0;
    qint64 extraBytes = 0;
};

template <class Open> Opening measureOpening(Open open)
{
    Opening result;
    QCoreApplication::processEvents();
    const long long before = heap::live.load();
    heap::peak.store(before);
    QElapsedTimer timer;
    timer.start();
    QWidget* window = open();
    if (window) {
        // Drawing the whole window is what the user waits for before anything answers.
        window->grab();
        QCoreApplication::processEvents();
    }
    result.ms = timer.elapsed();
    result.extraBytes = kSanitized ? -1 : heap::peak.load() - before;
    return result;
}

#define CHECK_OPENING(opening)                                                                     \
    do {                                                                                           \
        qInfo("opened in %lld ms, peak %.1f MB above", (opening).ms,                               \
              (opening).extraBytes / 1048576.0);                                                   \
        QVERIFY2((opening).ms < kOpenMs, qPrintable(u"%1 ms"_s.arg((opening).ms)));                \
        if (!kSanitized && (opening).extraBytes >= 0)                                              \
            QVERIFY2((opening).extraBytes < kExtraBytes,                                           \
                     qPrintable(u"%1 MB more"_s.arg((opening).extraBytes / 1048576.0)));           \
    } while (false)
} // namespace

class TestLargeText : public GuiTest
{
    Q_OBJECT
private slots:
    void cutLinesKeepText_data();
    void cutLinesKeepText();
    void cutLinesFollowEdits_data();
    void cutLinesFollowEdits();
    void list_data();
    void list();
    void listSortsByWholeText();
    void editor_data();
    void editor();
    void bell_data();
    void bell();

private:
    void shapes();
};

void TestLargeText::shapes()
{
    QTest::addColumn<bool>("lines");
    QTest::newRow("one line") << false;
    QTest::newRow("lines") << true;
}

void TestLargeText::cutLinesKeepText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("cuts");
    const qsizetype n = LongLines::BlockLength;
    QString words;
    while (words.size() < 3 * n)
        words += u"word "_s;
    QString pairs = QString(n - 1, u'a');
    while (pairs.size() < 3 * n)
        pairs += u"\U0001F600"_s;
    QTest::newRow("short, CR LF") << u"Buy milk\r\nand bread\r\n"_s << 0;
    QTest::newRow("a line just short enough") << QString(n, u'x') << 0;
    QTest::newRow("one character more") << QString(n + 1, u'x') << 1;
    QTest::newRow("no spaces") << QString(3 * n, u'x') << 2;
    QTest::newRow("words") << words << 3;
    QTest::newRow("surrogate pairs at the cut") << pairs << 3;
    QTest::newRow("long lines, CR LF, lone CR")
        << QString(n + 5, u'a') + u"\r\n"_s + QString(2 * n + 5, u'b') + u"\r"_s +
               QString(n + 5, u'c')
        << 4;
    QTest::newRow("no-break spaces, line and paragraph separators")
        << u"10\u00a0kg\u2028"_s + QString(n + 5, u'a') + u"\u2029end"_s << 1;
}

// The box's blocks are short, and the text comes back as typed (a new line as LF).
void TestLargeText::cutLinesKeepText()
{
    QFETCH(QString, text);
    QFETCH(int, cuts);
    QPlainTextEdit box;
    LongLines lines(&box);
    lines.setText(text);
    QCOMPARE(int(lines.cuts()), cuts);
    QString typed = text;
    typed.replace(u"\r\n"_s, u"\n"_s)
        .replace(u'\r', u'\n')
        .replace(QChar::ParagraphSeparator, u'\n');
    QCOMPARE(lines.text(), typed);
    for (QTextBlock block = box.document()->begin(); block.isValid(); block = block.next()) {
        QVERIFY(block.text().size() <= LongLines::BlockLength);
        QVERIFY(!block.text().endsWith(QChar(0xd83d)));
    }
    QCOMPARE(box.isUndoRedoEnabled(), cuts == 0);
    // Edited, and edited back, or its text set again by code.
    QVERIFY(lines.holds(text));
    QTextCursor end(box.document());
    end.movePosition(QTextCursor::End);
    end.insertText(u"x"_s);
    QVERIFY(!lines.holds(text));
    end.deletePreviousChar();
    QVERIFY(lines.holds(text));
    box.setPlainText(u"other"_s);
    QVERIFY(!lines.holds(text));
    // The same box given a short text again.
    lines.setText(u"short"_s);
    QCOMPARE(lines.text(), u"short"_s);
    QCOMPARE(int(lines.cuts()), 0);
}

void TestLargeText::cutLinesFollowEdits_data()
{
    // An edit at a place of the box (its document's positions): the first cut is at
    // BlockLength, the second BlockLength + 1 further on.
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");
    const int n = int(LongLines::BlockLength);
    const QString text = QString(n, u'a') + QString(n, u'b') + QString(n, u'c');
    const auto edited = [&](int at, int count, const QString& with) {
        return QString(text).replace(at, count, with);
    };
    QTest::newRow("typed at the start") << 0 << 0 << u"X"_s << edited(0, 0, u"X"_s);
    QTest::newRow("a new line before the cut") << 10 << 10 << u"\n"_s << edited(10, 0, u"\n"_s);
    QTest::newRow("typed right before the cut") << n << n << u"Y"_s << edited(n, 0, u"Y"_s);
    QTest::newRow("typed right after the cut") << n + 1 << n + 1 << u"Y"_s << edited(n, 0, u"Y"_s);
    QTest::newRow("typed after both cuts")
        << 2 * n + 5 << 2 * n + 5 << u"Z\nZ"_s << edited(2 * n + 3, 0, u"Z\nZ"_s);
    QTest::newRow("the cut deleted") << n << n + 1 << QString() << text;
    QTest::newRow("a selection over the cut replaced")
        << n - 3 << n + 4 << u"Q"_s << edited(n - 3, 6, u"Q"_s);
    QTest::newRow("a selection over both cuts deleted")
        << 5 << 2 * n + 10 << QString() << edited(5, 2 * n + 10 - 5 - 2, QString());
}

void TestLargeText::cutLinesFollowEdits()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    const int n = int(LongLines::BlockLength);
    QPlainTextEdit box;
    LongLines lines(&box);
    lines.setText(QString(n, u'a') + QString(n, u'b') + QString(n, u'c'));
    QCOMPARE(int(lines.cuts()), 2);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QTextCursor cursor(box.document());
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    box.setTextCursor(cursor);
    if (typed.isEmpty()) {
        QTest::keyClick(&box, Qt::Key_Delete);
    } else {
        for (const QChar c : typed) {
            if (c == u'\n')
                QTest::keyClick(&box, Qt::Key_Return);
            else
                QTest::keyClicks(&box, QString(c));
        }
    }
    QCOMPARE(lines.text(), expected);
    // Once more at the end of the box.
    box.moveCursor(QTextCursor::End);
    QTest::keyClick(&box, Qt::Key_Return);
    QTest::keyClicks(&box, u"end"_s);
    QCOMPARE(lines.text(), expected + u"\nend"_s);
}

void TestLargeText::list_data()
{
    shapes();
}

void TestLargeText::list()
{
    QFETCH(bool, lines);
    const QString text = bigText(lines);
    fx->clock.set(u"2026-12-22T00:00:05"_s);
    fx->addTask(kBig, text);
    fx->addTask(kSmall, u"Buy milk"_s);
    KivWindow* kiv = nullptr;
    const Opening opening = measureOpening([&]() -> QWidget* {
        kiv = startMainShown();
        return kiv;
    });
    QVERIFY(kiv);
    CHECK_OPENING(opening);
    QTreeWidget* list = control<QTreeWidget>(kiv, "ListView1");
    QCOMPARE(list->topLevelItemCount(), 2);
    // The row shows the text's first line, and the other rows as they are.
    const QString firstLine = text.left(text.indexOf(u'\r'));
    QTreeWidgetItem* big = list->findItems(kBig, Qt::MatchExactly).value(0);
    QTreeWidgetItem* small = list->findItems(kSmall, Qt::MatchExactly).value(0);
    QVERIFY(big && small);
    QVERIFY(!big->text(1).isEmpty());
    QVERIFY(big->text(1).size() < 10'000);
    QVERIFY(firstLine.startsWith(big->text(1)));
    QCOMPARE(small->text(1), u"Buy milk"_s);
    // A click on "Task Detail" still sorts, and answers at once.
    QElapsedTimer sort;
    sort.start();
    kiv->ListView1_ColumnClick(1);
    list->grab();
    QVERIFY2(sort.elapsed() < kOpenMs, qPrintable(u"%1 ms"_s.arg(sort.elapsed())));
    QCOMPARE(list->topLevelItem(0)->text(0), kSmall);
}

// Two long descriptions listed alike (their first 1,000 characters are the same) still sort
// by what follows.
void TestLargeText::listSortsByWholeText()
{
    const QString common(2000, u'm');
    fx->clock.set(u"2026-12-22T00:00:05"_s);
    fx->addTask(kBig, common + u"z"_s);
    fx->addTask(kSmall, common + u"a"_s);
    fx->addTask(u"20261129120000"_s, u"n"_s);
    KivWindow* kiv = startMainShown();
    QVERIFY(kiv);
    QTreeWidget* list = control<QTreeWidget>(kiv, "ListView1");
    QCOMPARE(list->topLevelItemCount(), 3);
    kiv->ListView1_ColumnClick(1);
    QCOMPARE(list->topLevelItem(0)->text(0), kSmall);
    QCOMPARE(list->topLevelItem(1)->text(0), kBig);
    QCOMPARE(list->topLevelItem(2)->text(0), u"20261129120000"_s);
    QCOMPARE(list->topLevelItem(0)->text(1), list->topLevelItem(1)->text(1));
    kiv->ListView1_ColumnClick(1);
    QCOMPARE(list->topLevelItem(0)->text(0), u"20261129120000"_s);
    QCOMPARE(list->topLevelItem(1)->text(0), kBig);
    QCOMPARE(list->topLevelItem(2)->text(0), kSmall);
}

void TestLargeText::editor_data()
{
    shapes();
}

void TestLargeText::editor()
{
    QFETCH(bool, lines);
    const QString text = bigText(lines);
    fx->clock.set(u"2026-12-22T00:00:05"_s);
    fx->addTask(kBig, text, u"Normal"_s, u"Yes"_s, u"2027-01-15"_s, u"07:30"_s);
    KivWindow* kiv = startMainShown();
    QVERIFY(kiv);
    QTreeWidget* list = control<QTreeWidget>(kiv, "ListView1");
    QVERIFY(list->topLevelItem(0));
    list->setCurrentItem(list->topLevelItem(0));
    // From the click on "Edit" until the editor is drawn.
    Kiv1Window* w = nullptr;
    const Opening opening = measureOpening([&]() -> QWidget* {
        control<QPushButton>(kiv, "Command1")->click();
        flushDeletes();
        w = fx->app().form(u"kiv1")->get<Kiv1Window>();
        return w;
    });
    QVERIFY(w);
    CHECK_OPENING(opening);
    QVERIFY(w->isVisible());
    // Another field changes; the description goes back byte for byte.
    typeInto(w->h, u"8"_s);
    QElapsedTimer update;
    update.start();
    control<QPushButton>(w, "Command2")->click();
    flushDeletes();
    QVERIFY2(update.elapsed() < kOpenMs, qPrintable(u"%1 ms"_s.arg(update.elapsed())));
    QVERIFY(!fx->app().form(u"kiv1")->isLoaded());
    QCOMPARE(fx->value(u"select t_desc = ? from kiv_master where t_id = ?"_s, {text, kBig}),
             u"1"_s);
    QCOMPARE(fx->value(u"select length(cast(t_desc as blob)) from kiv_master"_s),
             QString::number(text.toUtf8().size()));
    QCOMPARE(fx->value(u"select t_time from kiv_master"_s), u"08:30"_s);
}

void TestLargeText::bell_data()
{
    shapes();
}

void TestLargeText::bell()
{
    QFETCH(bool, lines);
    const QString text = bigText(lines);
    fx->clock.set(u"2026-12-22T08:59:00"_s);
    addAlarm(kBig, text, u"09:00"_s);
    QVERIFY(loadMain());
    BellWindow* bell = nullptr;
    const Opening opening = measureOpening([&]() -> QWidget* {
        bell = showBell(kBig);
        return bell;
    });
    QVERIFY(bell);
    CHECK_OPENING(opening);
    QVERIFY(bell->isVisible());
    // The window starts at the beginning of the text.
    QVERIFY(bell->Text1->toPlainText().startsWith(text.left(200).replace(u"\r\n"_s, u"\n"_s)));
    QCOMPARE(bell->Text1->textCursor().position(), 0);
    QCOMPARE(fx->value(u"select t_desc = ? from kiv_master where t_id = ?"_s, {text, kBig}),
             u"1"_s);
}

QTEST_MAIN(TestLargeText)
#include "tst_largetext.moc"
