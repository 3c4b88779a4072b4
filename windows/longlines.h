// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <vector>

class QPlainTextEdit;
class QTextDocument;

namespace kiv
{

// Puts a text into a multi-line box with its long lines cut into blocks of a few thousand
// characters, and gives the text back without the cuts. A box lays out a whole block at
// once: one line of ten million characters took seconds and hundreds of MB, while the box
// only ever shows a few lines of it. A cut falls after a space where one is near, where the
// box would wrap the line anyway. The cuts follow the user's edits; a cut the user deletes
// joins what was one line anyway. A box with cuts has no undo: an undone deletion would
// bring a cut back as a line break of the text.
class LongLines : public QObject
{
public:
    // Lines up to this many characters are left whole.
    static constexpr qsizetype BlockLength = 8192;

    explicit LongLines(QPlainTextEdit* box);

    // Replaces the box's text, as setPlainText does.
    void setText(const QString& text);
    // Whether the box still holds what setText(text) put there, every character alike.
    bool holds(const QString& text) const;
    // The box's text as typed: a new line is LF, the cuts are not there, and nothing else is
    // converted (a no-break space or a line separator stays what it is).
    QString text() const;
    // How many cuts the box holds now.
    std::size_t cuts() const { return cuts_.size(); }

private:
    void contentsChanged(int from, int removed, int added);

    QPlainTextEdit* box_;
    // The box's document, which sends the changes (the box may be half destroyed by then).
    QTextDocument* document_;
    // Document positions of the block separators that are cuts, in order.
    std::vector<int> cuts_;
    bool loading_ = false;
};

} // namespace kiv
