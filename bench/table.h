// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <optional>
#include <vector>

// The benchmark's table: its lines, how its numbers are written, and the ratio of paired runs
// that decides whether a ratio target is met.
namespace kivbench
{

// The ratios of runs taken in pairs: their median, and the worse (upper) quartile, which
// decides whether a ratio target is met: the targets sit inside the noise of one run.
struct Ratio {
    double median = 0;
    double worse = 0;
};
Ratio pairedRatio(const std::vector<double>& values, const std::vector<double>& baselines);

QString number(double value, int decimals);
QString seconds(double value);
QString ms(double value);
QString mb(double value);
// value / base, or "—" without a base.
QString ratio(double value, double base);
// The median ratio of the runs, and in brackets the worse quartile that decides "met".
QString ratio(const Ratio& r);
// The lowest and the highest of a set of CPU times, in seconds.
QString spread(const std::vector<double>& values);
// A count with thousands separators ("100,000").
QString count(int n);

struct Line {
    QString figure, value, baseline, ratio, target, met;
};

class Table
{
public:
    void section(const QString& title) { lines_.push_back({title, {}, {}, {}, {}, {}}); }
    void add(Line line) { lines_.push_back(std::move(line)); }
    // A figure of paired runs against a ratio target ("≤ target× bare"), met on the worse
    // quartile of the runs' ratios.
    void addPaired(const QString& name, const std::vector<double>& values,
                   const std::vector<double>& bases, double target, QString (*format)(double));
    // A figure with a target: met is yes/no; without one it reads "—".
    static QString met(std::optional<bool> ok);
    int missed() const;
    void print() const;

private:
    std::vector<Line> lines_;
};

} // namespace kivbench
