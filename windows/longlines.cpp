// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/longlines.h"

#include <QPlainTextEdit>
#include <QTextDocument>
#include <utility>

namespace kiv
{

namespace
{
// What a text box's setPlainText starts a new block at ("\r\n" is one).
bool startsBlock(QChar c)
{
    return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::ParagraphSeparator ||
           c == QChar(0xfdd0) || c == QChar(0xfdd1);
}

// The text with its long lines cut, and the document positions of the cuts.
struct CutText {
    QString shown;
    std::vector<int> cuts;
    qsizetype length = 0; // of the document's text
};

// Whether some line of text is longer than a block.
bool hasLongLine(const QString& text)
{
    qsizetype begin = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (startsBlock(text[i]))
            begin = i + 1;
        else if (i - begin >= LongLines::BlockLength)
            return true;
    }
    return false;
}

CutText cut(const QString& text)
{
    CutText result;
    if (!hasLongLine(text))
        return result;
    result.shown.reserve(text.size() + text.size() / LongLines::BlockLength + 1);
    const auto line = [&](qsizetype begin, qsizetype end) {
        while (end - begin > LongLines::BlockLength) {
            qsizetype at = begin + LongLines::BlockLength;
            qsizetype space = at;
            while (space > begin + LongLines::BlockLength / 2 &&
                   text[space - 1] != QLatin1Char(' '))
                --space;
            if (text[space - 1] == QLatin1Char(' '))
                at = space;
            else if (text[at - 1].isHighSurrogate())
                --at;
            result.shown += QStringView(text).mid(begin, at - begin);
            result.length += at - begin;
            result.cuts.push_back(static_cast<int>(result.length));
            result.shown += QLatin1Char('\n');
            ++result.length;
            begin = at;
        }
        result.shown += QStringView(text).mid(begin, end - begin);
        result.length += end - begin;
    };
    qsizetype begin = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!startsBlock(text[i]))
            continue;
        line(begin, i);
        if (text[i] == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
            result.shown += text[i++];
        result.shown += text[i];
        ++result.length;
        begin = i + 1;
    }
    line(begin, text.size());
    return result;
}
} // namespace

LongLines::LongLines(QPlainTextEdit* box) : QObject(box), box_(box), document_(box->document())
{
    connect(document_, &QTextDocument::contentsChange, this, &LongLines::contentsChanged);
}

void LongLines::setText(const QString& text)
{
    CutText cutText = cut(text);
    loading_ = true;
    cuts_.clear();
    if (cutText.cuts.empty()) {
        box_->setPlainText(text);
    } else {
        box_->setPlainText(std::exchange(cutText.shown, QString()));
        // The cuts must be block separators where they were counted; when the box split the
        // text in some other way, it gets the text whole (slow, but never altered).
        const QTextDocument* document = box_->document();
        bool placed = document->characterCount() == cutText.length + 1;
        for (const int at : cutText.cuts)
            placed = placed && document->characterAt(at) == QChar::ParagraphSeparator;
        if (placed)
            cuts_ = std::move(cutText.cuts);
        else
            box_->setPlainText(text);
    }
    box_->setUndoRedoEnabled(cuts_.empty());
    loading_ = false;
}

bool LongLines::holds(const QString& text) const
{
    // Compared as the box keeps its text. (A document's modified flag would miss a text set
    // by code, which clears it.)
    const QTextDocument* document = box_->document();
    CutText cutText = cut(text);
    QString raw = cutText.cuts.empty() ? text : std::move(cutText.shown);
    raw.replace(QStringLiteral("\r\n"), QString(QChar::ParagraphSeparator));
    for (const QChar c : {QChar(u'\r'), QChar(u'\n'), QChar(0xfdd0), QChar(0xfdd1)})
        raw.replace(c, QChar::ParagraphSeparator);
    return document->toRawText() == raw;
}

QString LongLines::text() const
{
    const QString raw = box_->document()->toRawText();
    QString text;
    text.reserve(raw.size());
    qsizetype from = 0;
    for (const int at : cuts_) {
        if (at < from || at >= raw.size() || raw[at] != QChar::ParagraphSeparator)
            continue;
        text += QStringView(raw).mid(from, at - from);
        from = at + 1;
    }
    text += QStringView(raw).mid(from);
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}

void LongLines::contentsChanged(int from, int removed, int added)
{
    if (loading_ || cuts_.empty())
        return;
    std::vector<int> kept;
    kept.reserve(cuts_.size());
    for (const int at : cuts_) {
        if (at < from)
            kept.push_back(at);
        else if (at >= from + removed)
            kept.push_back(at + added - removed);
        else if (removed == added && document_->characterAt(at) == QChar::ParagraphSeparator)
            kept.push_back(at); // formats changed, not the text
    }
    cuts_ = std::move(kept);
}

} // namespace kiv
