#ifndef LIRUNDA_BENCH_BENCHTABLES_H
#define LIRUNDA_BENCH_BENCHTABLES_H

#include <QStringList>

class BenchService;

// The tables of the page benchmarks; each prints itself.
namespace bench {

// One page from PDF bytes to the delivered image and its BMP body, one
// thread, against the bare render.
void pagePathTable();
// The BMP body written from the renderer's own output, against Qt's writer.
void encoderTable();
// Pages per second through rasterizers on 1, 2, 4 and 8 pool threads,
// against bare renders on the same pool.
void throughputTable();
// Peak memory of one page at 600 dpi, against the bare render, each
// measured in a fresh child process (this program with childArguments()).
void memoryTable(const QString& program);
// The child's side of memoryTable: measures, prints one figure.
int peakMemoryChild(const QStringList& arguments);
QString peakMemoryChildFlag();

// The GUI thread's longest stall while page replies at 300 dpi arrive and
// are consumed, against bare renders handed back as images.
void stallTable(const BenchService& service);
// One page from the loopback service to the consumer, against a plain
// fetch and a bare render.
void endToEndTable(const BenchService& service);

// Splicing one-page PDFs in process against the qpdf command.
void spliceTable();

} // namespace bench

#endif
