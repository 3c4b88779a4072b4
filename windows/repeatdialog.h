// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "alarm/repeatrule.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QList>
#include <QRadioButton>
#include <QSpinBox>

class QGridLayout;
class QHBoxLayout;

namespace kiv
{

// The custom choices of a repeating alarm: every N days, weeks (on chosen days), months or
// years, with no end, an end date or a count. Every control has a name a screen reader speaks
// and an access key; the words below say the rule as it stands.
class RepeatDialog : public QDialog
{
    Q_OBJECT
public:
    // Starts from choices (Daily without them) for an alarm on first.
    RepeatDialog(const std::optional<alarm::RepeatRule::Choices>& choices, const QDate& first,
                 QWidget* parent);

    // What the controls say now.
    alarm::RepeatRule::Choices choices() const;

    QSpinBox* interval = nullptr;
    QComboBox* unit = nullptr;
    // Monday to Sunday.
    QList<QCheckBox*> days;
    QLabel* onDay = nullptr;
    QRadioButton* never = nullptr;
    QRadioButton* untilOn = nullptr;
    QDateEdit* untilDate = nullptr;
    QRadioButton* countOn = nullptr;
    QSpinBox* count = nullptr;
    QLabel* says = nullptr;
    QDialogButtonBox* buttons = nullptr;

private:
    // The dialog's rows, made in the order Tab takes them.
    QHBoxLayout* everyRow(const alarm::RepeatRule::Choices& c);
    QHBoxLayout* dayRow(const alarm::RepeatRule::Choices& c, const QDate& first);
    QGridLayout* endRows(const alarm::RepeatRule::Choices& c, const QDate& first);
    // Every change of a control redraws the rule's words.
    void followChanges();
    void follow();
    QDate first_;
};

} // namespace kiv
