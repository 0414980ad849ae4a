#include "BenchService.h"

#include "FakeService.h"

BenchService::BenchService()
{
    m_service = new FakeService;
    for (bench::Kind kind : bench::allKinds()) {
        m_service->route(QStringLiteral("/doc/%1/page/*").arg(QLatin1String(bench::kindName(kind))),
                         FakeResponse::ok(bench::kindPdf(kind), "application/pdf"));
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
