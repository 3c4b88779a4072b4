// SPDX-FileCopyrightText: 2026 The kiv developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "table.h"

#include "measure.h"

#include <QLocale>
#include <algorithm>
#include <cstdio>

namespace kivbench
{

namespace
{

// The q-quantile of values (linear between neighbours).
double quantile(std::vector<double> values, double q)
{
    // With no values, size() - 1 would wrap around to a huge index, so an empty set yields 0.
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // The position falls between two sorted values: for four values and q = 0.75 it is 2.25, a
    // quarter of the way from the third to the fourth.
    const double at = q * double(values.size() - 1);
    const auto low = static_cast<std::size_t>(at);
    // With a single value, or q = 1, low is already the last index; the clamp keeps high inside
    // the vector.
    const std::size_t high = std::min(low + 1, values.size() - 1);
    return values[low] + (values[high] - values[low]) * (at - double(low));
}

} // namespace

// Divides run i by baseline i, so both vectors must be in the order of the turns. Runs without a
// partner and baselines of 0 are left out. The worse figure is the upper quartile of the ratios,
// not their maximum.
Ratio pairedRatio(const std::vector<double>& values, const std::vector<double>& baselines)
{
    std::vector<double> ratios;
    for (std::size_t i = 0; i < values.size() && i < baselines.size(); ++i)
        if (baselines[i] > 0)
            ratios.push_back(values[i] / baselines[i]);
    return {quantile(ratios, 0.5), quantile(ratios, 0.75)};
}

QString number(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

QString seconds(double value)
{
    return number(value, 3) + QStringLiteral(" s");
}

QString ms(double value)
{
    // Keeps about three digits: 4.217 gives 4.22, 42.17 gives 42.2, 421.7 gives 422.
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

QString ratio(const Ratio& r)
{
    return number(r.median, 2) + QStringLiteral("× (") + number(r.worse, 2) + QStringLiteral("×)");
}

QString spread(const std::vector<double>& values)
{
    if (values.empty())
        return QStringLiteral("—");
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    return number(*low, 3) + QStringLiteral("–") + number(*high, 3) + QStringLiteral(" s");
}

QString count(int n)
{
    return QLocale(QLocale::English).toString(n);
}

// The verdict uses the upper quartile: against a target of 1.2, a median of 1.10 with a quartile
// of 1.30 is a NO. The ratio is taken turn by turn, so it can differ from the quotient of the two
// medians shown.
void Table::addPaired(const QString& name, const std::vector<double>& values,
                      const std::vector<double>& bases, double target, QString (*format)(double))
{
    const Ratio r = pairedRatio(values, bases);
    add({name, format(median(values)), format(median(bases)), ratio(r),
         QStringLiteral("≤ %1× bare").arg(target), met(r.worse <= target)});
}

QString Table::met(std::optional<bool> ok)
{
    // No value means there is nothing to judge. missed() counts the text "NO", so the two must
    // change together.
    return ok ? (*ok ? QStringLiteral("yes") : QStringLiteral("NO")) : QStringLiteral("—");
}

int Table::missed() const
{
    int n = 0;
    for (const Line& l : lines_)
        n += l.met == QLatin1String("NO");
    return n;
}

void Table::print() const
{
    const Line head{QStringLiteral("figure"), QStringLiteral("median"), QStringLiteral("baseline"),
                    QStringLiteral("ratio"),  QStringLiteral("target"), QStringLiteral("met")};
    int w[6] = {};
    auto widen = [&](const Line& l) {
        const QString* f[] = {&l.figure, &l.value, &l.baseline, &l.ratio, &l.target, &l.met};
        for (int i = 0; i < 6; ++i)
            w[i] = std::max(w[i], static_cast<int>(f[i]->size()));
    };
    widen(head);
    // A line with an empty value is printed as plain text across the columns, so its length must
    // not widen the first one.
    for (const Line& l : lines_)
        if (!l.value.isEmpty())
            widen(l);
    auto row = [&](const Line& l) {
        // Padding is done on the QString, before the conversion to UTF-8, because × and — take
        // several bytes there and would upset widths counted in bytes.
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

} // namespace kivbench
