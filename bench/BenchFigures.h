#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <algorithm>
#include <cstdio>
#include <functional>

// Timing helpers of the SSH service benchmarks: rounds, medians and one printed line per figure.
class BenchFigures
{
public:
    BenchFigures() = delete;

    static double millisecondsOf(const std::function<void()>& work)
    {
        QElapsedTimer clock;
        clock.start();
        work();
        return static_cast<double>(clock.nsecsElapsed()) / 1e6;
    }

    static double median(QList<double> figures)
    {
        std::sort(figures.begin(), figures.end());
        return figures.isEmpty() ? 0 : figures[figures.size() / 2];
    }

    static QByteArray joined(const QList<double>& figures)
    {
        QByteArray text;
        for (double figure : figures) {
            text += QByteArray::number(figure, 'f', 1) + ' ';
        }
        return text.trimmed();
    }

    // Prints the figure against its budget; true when within it.
    static bool report(const char* what, double figure, double budget, const char* unit)
    {
        const bool ok = figure <= budget;
        std::printf("%s: %.3f%s (budget %.3g%s) %s\n", what, figure, unit, budget, unit, ok ? "ok" : "OVER");
        std::fflush(stdout);
        return ok;
    }
};
