#ifndef LIRUNDA_BENCH_BENCHSUPPORT_H
#define LIRUNDA_BENCH_BENCHSUPPORT_H

#include <QByteArray>
#include <QImage>
#include <QList>

#include <functional>
#include <vector>

// What every table of the page benchmarks uses: the three page kinds, the
// bare render they are measured against, and timing in turns.
namespace bench {

// The page kinds the service delivers (all A4, made at start-up by the
// tests' fixtures): typeset text with embedded fonts, a vector drawing,
// and a mixed page with text, vector art and JPEG photographs.
enum class Kind { Text, Vector, Mixed };

QList<Kind> allKinds();
const char* kindName(Kind kind);
// The kind's one-page PDF, made once.
QByteArray kindPdf(Kind kind);

// poppler alone: open the bytes, render the page with the smoothing our kit
// uses for colour; nothing else.
QImage bareRender(const QByteArray& pdf, double dpi);

double millisecondsOf(const std::function<void()>& work);
double median(std::vector<double> values);

// Medians of two ways of doing the same thing, timed in turns (the order
// swapped every run) so both see the same load of the machine: at least
// minimumRuns runs each, more while the time budget lasts, after one
// warm-up run each.
struct Paired
{
    double reference = 0;
    double ours = 0;
    int runs = 0;
    double ratio() const { return ours / reference; }
};
Paired pairedMedians(const std::function<double()>& reference, const std::function<double()>& ours,
                     int minimumRuns = 5, int budgetMs = 4000);
// The same for any number of ways, each returning its own measure; the
// order of the ways turns every run.
std::vector<double> mediansInTurns(const std::vector<std::function<double()>>& ways, int minimumRuns = 5,
                                   int budgetMs = 4000, int* runs = nullptr);
// The same for work timed as a whole call.
Paired pairedCallMedians(const std::function<void()>& reference, const std::function<void()>& ours,
                         int minimumRuns = 5, int budgetMs = 4000);

} // namespace bench

#endif
