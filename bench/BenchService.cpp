#include "BenchService.h"

#include "FakeService.h"

BenchService::BenchService(int sizedPages)
{
    m_service = new FakeService;
    // Both the program and the references fetch from it: neither should
    // meet the stalls of a server that leaves Nagle's algorithm on.
    m_service->setLowDelay(true);
    QByteArray sizes = "[";
    for (int page = 1; page <= sizedPages; ++page)
        sizes += (page > 1 ? ",{Page:" : "{Page:") + QByteArray::number(page) + ",Size:{Width:595,Height:842}}";
    sizes += ']';
    for (bench::Kind kind : bench::allKinds()) {
        const QLatin1String name(bench::kindName(kind));
        m_service->route(QStringLiteral("/doc/%1/page/*").arg(name),
                         FakeResponse::ok(bench::kindPdf(kind), "application/pdf"));
        if (sizedPages > 0)
            m_service->route(QStringLiteral("/doc/%1/page/sizes").arg(name), FakeResponse::json(sizes));
    }
    m_service->moveToThread(&m_thread);
    m_thread.start();
    QMetaObject::invokeMethod(
        m_service, [this] { m_running = m_service->start(); }, Qt::BlockingQueuedConnection);
    m_base = m_service->baseUrl();
}

BenchService::~BenchService()
{
    QMetaObject::invokeMethod(m_service, [this] { delete m_service; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

QUrl BenchService::documentUrl(bench::Kind kind) const
{
    return m_base.resolved(QUrl(QStringLiteral("/doc/%1").arg(QLatin1String(bench::kindName(kind)))));
}

QUrl BenchService::pdfUrl(bench::Kind kind, int page) const
{
    return m_base.resolved(QUrl(QStringLiteral("/doc/%1/page/%2/display").arg(QLatin1String(bench::kindName(kind))).arg(page)));
}
