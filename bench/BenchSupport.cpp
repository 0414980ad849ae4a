#include "BenchSupport.h"

#include "PdfFixtures.h"

#include <poppler-qt5.h>

#include <QElapsedTimer>
#include <QHash>

#include <algorithm>
#include <memory>

namespace bench {

QList<Kind> allKinds()
{
    return {Kind::Text, Kind::Vector, Kind::Mixed};
}

const char* kindName(Kind kind)
{
    switch (kind) {
    case Kind::Text:
        return "text";
    case Kind::Vector:
        return "vector";
    case Kind::Mixed:
        return "mixed";
    }
    return "?";
}

QByteArray kindPdf(Kind kind)
{
    static QHash<int, QByteArray> made;
    QByteArray& pdf = made[int(kind)];
    if (pdf.isEmpty()) {
        testsupport::PdfPageDescription description;
        description.content = kind == Kind::Text     ? testsupport::PdfContent::Article
                              : kind == Kind::Vector ? testsupport::PdfContent::Drawing
                                                     : testsupport::PdfContent::Mixed;
        pdf = testsupport::onePagePdf(description);
    }
    return pdf;
}

QImage bareRender(const QByteArray& pdf, double dpi)
{
    const std::unique_ptr<Poppler::Document> document(Poppler::Document::loadFromData(pdf));
    document->setRenderHint(Poppler::Document::Antialiasing, true);
    document->setRenderHint(Poppler::Document::TextAntialiasing, true);
    const std::unique_ptr<Poppler::Page> page(document->page(0));
    return page->renderToImage(dpi, dpi);
}

double millisecondsOf(const std::function<void()>& work)
{
    QElapsedTimer clock;
    clock.start();
    work();
    return double(clock.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values.at(middle) : (values.at(middle - 1) + values.at(middle)) / 2;
}

std::vector<double> mediansInTurns(const std::vector<std::function<double()>>& ways, int minimumRuns, int budgetMs,
                                   int* runs)
{
    for (const auto& way : ways)
        way();
    std::vector<std::vector<double>> measured(ways.size());
    QElapsedTimer total;
    total.start();
    int run = 0;
    for (; run < minimumRuns || (total.elapsed() < budgetMs && run < 200); ++run) {
        for (size_t i = 0; i < ways.size(); ++i) {
            const size_t way = (i + size_t(run)) % ways.size();
            measured[way].push_back(ways[way]());
        }
    }
    std::vector<double> medians;
    for (const auto& values : measured)
        medians.push_back(median(values));
    if (runs)
        *runs = run;
    return medians;
}

Paired pairedMedians(const std::function<double()>& reference, const std::function<double()>& ours, int minimumRuns,
                     int budgetMs)
{
    Paired paired;
    const std::vector<double> medians = mediansInTurns({reference, ours}, minimumRuns, budgetMs, &paired.runs);
    paired.reference = medians.at(0);
    paired.ours = medians.at(1);
    return paired;
}

Paired pairedCallMedians(const std::function<void()>& reference, const std::function<void()>& ours, int minimumRuns,
                         int budgetMs)
{
    return pairedMedians([&] { return millisecondsOf(reference); }, [&] { return millisecondsOf(ours); },
                         minimumRuns, budgetMs);
}

} // namespace bench
