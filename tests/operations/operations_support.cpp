#include "operations_support.h"

#include "FakeService.h"

#include "operations/CommonTask.h"
#include "operations/LongTimeOperationItem.h"
#include "operations/LongTimeOperationManager.h"
#include "core/ScriptBridge.h"
#include "operations/OrderDesk.h"

#include <QBuffer>
#include <QEventLoop>
#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QHeaderView>
#include <QScrollBar>
#include <QTest>
#include <QThread>
#include <QToolButton>
#include <QWebFrame>
#include <QWebPage>

#include <poppler-qt5.h>

#include <memory>

namespace operationstest {

TaskLog::TaskLog(CommonTask* task)
{
    connect(task, &CommonTask::statusChanged, this, [this](const QString& text) { events << "status:" + text; });
    connect(task, &CommonTask::criticalStatusChanged, this,
            [this](const QString& text) { events << "critical:" + text; });
    connect(task, &CommonTask::infoChanged, this, [this](const QString& text) { events << "info:" + text; });
    connect(task, &CommonTask::progress, this, [this](quint32 done) { events << QStringLiteral("progress:%1").arg(done); });
    connect(task, &CommonTask::successfulFinished, this, [this] { events << QStringLiteral("success"); });
    connect(task, &CommonTask::finished, this, [this] { events << QStringLiteral("finished"); });
}

QStringList TaskLog::of(const QString& kind) const
{
    QStringList found;
    const QString prefix = kind + QLatin1Char(':');
    for (const QString& event : events) {
        if (event.startsWith(prefix))
            found << event.mid(prefix.size());
    }
    return found;
}

QString TaskLog::lastStatus() const
{
    for (int i = events.size() - 1; i >= 0; --i) {
        if (events.at(i).startsWith(QLatin1String("status:")) || events.at(i).startsWith(QLatin1String("critical:")))
            return events.at(i);
    }
    return QString();
}

ScriptedDialogs::ScriptedDialogs()
{
    OperationDialogChooser::install(this);
}

ScriptedDialogs::~ScriptedDialogs()
{
    OperationDialogChooser::install(nullptr);
}

void ScriptedDialogs::answering()
{
    if (whileOpen) {
        const std::function<void()> hook = std::move(whileOpen);
        whileOpen = nullptr;
        hook();
    }
    if (runsEventLoop) {
        QEventLoop loop;
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        loop.exec();
    }
}

bool ScriptedDialogs::choosePrinter(QPrinter* printer)
{
    asked << QStringLiteral("print");
    mostOpen = qMax(mostOpen, ++open);
    answering();
    --open;
    const QString answer = printerAnswers.isEmpty() ? QString() : printerAnswers.takeFirst();
    if (answer.startsWith(QLatin1String("queue:"))) {
        printer->setPrinterName(answer.mid(6));
        return true;
    }
    if (answer.startsWith(QLatin1String("file:"))) {
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(answer.mid(5));
        return true;
    }
    return false;
}

QString ScriptedDialogs::chooseSaveFileName(QWidget* parent, const QString& caption, const QString& directory,
                                            const QString& filter)
{
    asked << QStringLiteral("save:") + caption;
    directories << directory;
    filters << filter;
    parents << parent;
    mostOpen = qMax(mostOpen, ++open);
    answering();
    --open;
    return fileAnswers.isEmpty() ? QString() : fileAnswers.takeFirst();
}

DeskFixture::DeskFixture()
    : panel(new LongTimeOperationManager(&tree, this))
    , desk(new OrderDesk(panel, nullptr))
{
    desk->setParent(this);
    connect(desk, &OrderDesk::operationItemReady, panel, &LongTimeOperationManager::addLongTimeOperation);
    connect(desk, &OrderDesk::operationItemReady, this,
            [this](LongTimeOperationItem* item) { items << QPointer<LongTimeOperationItem>(item); });
    QWebFrame* frame = view.page()->mainFrame();
    connect(frame, &QWebFrame::javaScriptWindowObjectCleared, this,
            [this, frame] {
                if (desk)
                    desk->scriptBridge()->exposeTo(frame, OrderDesk::exposedName());
            });
}

DeskFixture::~DeskFixture()
{
    // The desk's tasks report to items the panel owns: both go before the tree.
    delete desk;
    delete panel;
}

bool DeskFixture::loadPage(FakeService& service)
{
    service.route(QStringLiteral("/portal/desk.html"),
                  FakeResponse::ok("<html><head><title>desk</title><script>"
                                   "function call(f) { try { f(); return 'ok'; } catch (e) { return 'error: ' + e; } }"
                                   "</script></head><body>desk</body></html>"));
    QSignalSpy loaded(&view, &QWebView::loadFinished);
    view.load(service.url(QStringLiteral("/portal/desk.html")));
    return loaded.wait(30000) && loaded.first().first().toBool();
}

QString DeskFixture::call(const QString& statements)
{
    return view.page()
        ->mainFrame()
        ->evaluateJavaScript(QStringLiteral("call(function() { %1 })").arg(statements))
        .toString();
}

QString DeskFixture::evaluate(const QString& expression)
{
    return view.page()->mainFrame()->evaluateJavaScript(expression).toString();
}

QTreeWidgetItem* DeskFixture::row(int index) const
{
    return tree.topLevelItem(index);
}

QAction* DeskFixture::abortAction(int index) const
{
    return panel->abortAction(row(index));
}

bool DeskFixture::clickAbort(int index)
{
    return clickAbortButton(tree, row(index));
}

bool clickAbortButton(QTreeWidget& tree, QTreeWidgetItem* row, Qt::MouseButton button)
{
    if (!row)
        return false;
    // A click needs a window on screen.
    if (!tree.isVisible()) {
        tree.resize(1200, 400);
        tree.show();
        if (!QTest::qWaitForWindowExposed(&tree))
            return false;
    }
    tree.scrollToItem(row);
    // The button's column lies at the right, before the empty last one.
    tree.horizontalScrollBar()->setValue(tree.horizontalScrollBar()->maximum());
    const QRect rowRect = tree.visualItemRect(row);
    const QHeaderView* header = tree.header();
    const int column = LongTimeOperationManager::AbortColumn;
    const QPoint centre(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, rowRect.center().y());
    if (!rowRect.isValid() || !tree.viewport()->rect().contains(centre))
        return false;
    QTest::mouseClick(tree.viewport(), button, Qt::NoModifier, centre);
    return true;
}

RecordingPerformer::RecordingPerformer(QObject* parent)
    : AbstractPrintPerformer(parent)
{
}

void RecordingPerformer::deepMoveToThread(QThread* thread)
{
    movedTo = thread;
    if (followThread)
        moveToThread(thread);
}

void RecordingPerformer::begin(const QString& documentFileName, const QString& documentTitle)
{
    workThreads << QThread::currentThread();
    calls << QStringLiteral("begin %1 %2").arg(documentFileName, documentTitle);
    if (failBegin) {
        emit error(QStringLiteral("Cannot start printing."));
        return;
    }
    active = true;
    emit began();
}

void RecordingPerformer::printImage(const QByteArray& page, const QImage& image)
{
    Q_UNUSED(page)
    workThreads << QThread::currentThread();
    calls << QStringLiteral("print");
    if (!active || images.size() + 1 == failOnImage) {
        emit error(QStringLiteral("Printer is not active."));
        return;
    }
    images << image;
    if (!holdPrinted)
        emit printed();
}

void RecordingPerformer::releasePrinted()
{
    holdPrinted = false;
    emit printed();
}

void RecordingPerformer::abort()
{
    workThreads << QThread::currentThread();
    calls << QStringLiteral("abort");
    active = false;
}

void RecordingPerformer::end()
{
    workThreads << QThread::currentThread();
    calls << QStringLiteral("end");
    active = false;
    if (failEnd)
        emit error(QStringLiteral("Cannot send document to the printer."));
}

void RecordingPerformer::returnToMainThread()
{
    calls << QStringLiteral("return");
    moveToThread(QCoreApplication::instance()->thread());
    emit moved();
}

QByteArray bandedPagePdf(int band, const QColor& color, QSizeF points)
{
    QByteArray pdf;
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(72);
    writer.setPageSize(QPageSize(points, QPageSize::Point));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    const double bandHeight = points.height() / 8.0;
    painter.fillRect(QRectF(0, bandHeight * band, points.width(), bandHeight), color);
    painter.end();
    return pdf;
}

int darkestBand(const QImage& image)
{
    if (image.isNull())
        return -1;
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    int darkest = -1;
    double darkestMean = 200.0;
    for (int band = 0; band < 8; ++band) {
        const int top = gray.height() * band / 8;
        const int bottom = gray.height() * (band + 1) / 8;
        double sum = 0;
        int count = 0;
        for (int y = top + (bottom - top) / 4; y < bottom - (bottom - top) / 4; ++y) {
            const uchar* line = gray.constScanLine(y);
            for (int x = gray.width() / 8; x < gray.width() * 7 / 8; ++x, ++count)
                sum += line[x];
        }
        const double mean = count ? sum / count : 255.0;
        if (mean < darkestMean) {
            darkestMean = mean;
            darkest = band;
        }
    }
    return darkest;
}

bool hasColour(const QImage& image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            if (qRed(line[x]) - qGreen(line[x]) > 60)
                return true;
        }
    }
    return false;
}

QList<QImage> renderPdf(const QByteArray& pdf, double dpi)
{
    QList<QImage> images;
    std::unique_ptr<Poppler::Document> document(Poppler::Document::loadFromData(pdf));
    if (!document || document->isLocked())
        return images;
    for (int i = 0; i < document->numPages(); ++i) {
        std::unique_ptr<Poppler::Page> page(document->page(i));
        images << (page ? page->renderToImage(dpi, dpi) : QImage());
    }
    return images;
}

QList<QSizeF> pdfPageSizes(const QByteArray& pdf)
{
    QList<QSizeF> sizes;
    std::unique_ptr<Poppler::Document> document(Poppler::Document::loadFromData(pdf));
    if (!document)
        return sizes;
    for (int i = 0; i < document->numPages(); ++i) {
        std::unique_ptr<Poppler::Page> page(document->page(i));
        sizes << (page ? page->pageSizeF() : QSizeF());
    }
    return sizes;
}

QByteArray pdfHeaderVersion(const QByteArray& pdf)
{
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("^%PDF-(\\d\\.\\d)"))
                                              .match(QString::fromLatin1(pdf.left(16)));
    return match.hasMatch() ? match.captured(1).toLatin1() : QByteArray();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void serveBandedPages(FakeService& service, const QString& document, const QString& action, const QColor& color)
{
    auto cache = std::make_shared<QHash<int, QByteArray>>();
    auto mutex = std::make_shared<QMutex>();
    const QRegularExpression pagePattern(QStringLiteral("/page/(-?\\d+)/"));
    service.route(document + QStringLiteral("/page/*/") + action, [=](const FakeRequest& request) {
        const int page = pagePattern.match(request.path).captured(1).toInt();
        QMutexLocker lock(mutex.get());
        if (!cache->contains(page))
            cache->insert(page, bandedPagePdf(((page % 8) + 8) % 8, color));
        return FakeResponse::ok(cache->value(page), "application/pdf");
    });
}

void serveAllowedDocument(FakeService& service, const QString& document)
{
    for (const QString& action : { QStringLiteral("print"), QStringLiteral("copy") }) {
        service.route(document + QStringLiteral("/access/") + action, FakeResponse::json(R"({"Allowed": true})"));
        serveBandedPages(service, document, action);
    }
}

} // namespace operationstest
