#ifndef LIRUNDA_TESTS_OPERATIONS_SUPPORT_H
#define LIRUNDA_TESTS_OPERATIONS_SUPPORT_H

#include "operations/AbstractPrintPerformer.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSize>
#include <QSizeF>
#include <QStringList>

class CommonTask;
class FakeService;
class LongTimeOperationItem;

namespace operationstest {

// Every report of a task in order: "status:TEXT", "critical:TEXT",
// "info:TEXT", "progress:N", "success", "finished".
class TaskLog : public QObject
{
    Q_OBJECT

public:
    explicit TaskLog(CommonTask* task);

    QStringList events;
    bool hasFinished() const { return events.contains(QStringLiteral("finished")); }
    bool hasSucceeded() const { return events.contains(QStringLiteral("success")); }
    // The events of one kind, without their prefix.
    QStringList of(const QString& kind) const;
    // The last status text, with "critical:" or "status:" before it.
    QString lastStatus() const;
};

// The seven connections by which the order desk wires an item to its task.
void wire(CommonTask* task, LongTimeOperationItem* item);

// A back end that prints nothing: it records the calls it gets and fails
// where a test tells it to.
class RecordingPerformer : public AbstractPrintPerformer
{
    Q_OBJECT

public:
    explicit RecordingPerformer(QObject* parent = nullptr);

    QString printerName() const override { return QStringLiteral("recorder"); }
    AbstractPrintPerformer* clone() const override { return new RecordingPerformer; }
    QSizeF getDeviceSize() const override { return deviceSize; }
    bool isMono() const override { return mono; }
    void deepMoveToThread(QThread* thread) override;

    QSizeF deviceSize = QSizeF(240, 340);
    bool mono = false;
    bool failBegin = false;
    bool failEnd = false;
    int failOnImage = 0; // the n-th image (from 1) is refused

    QStringList calls;
    QList<QImage> images;
    QThread* movedTo = nullptr;

public slots:
    void begin(const QString& documentFileName, const QString& documentTitle) override;
    void printImage(const QByteArray& page, const QImage& image) override;
    void abort() override;
    void end() override;
    void returnToMainThread() override;

private:
    bool active = false;
};

// A one-page PDF: a white page with one full-width band of the colour at
// position band (0 to 7, from the top).
QByteArray bandedPagePdf(int band, const QColor& color = Qt::black, QSizeF points = QSizeF(595, 842));
// Which band of the image is darkest (0 to 7), or -1 for a blank image.
int darkestBand(const QImage& image);
// Whether any pixel is clearly coloured (not a gray).
bool hasColour(const QImage& image);

// The pages of a PDF rendered with poppler at dpi; empty when it does not open.
QList<QImage> renderPdf(const QByteArray& pdf, double dpi);
// The page sizes of a PDF in points.
QList<QSizeF> pdfPageSizes(const QByteArray& pdf);
// The PDF version written in the file's header ("1.4").
QByteArray pdfHeaderVersion(const QByteArray& pdf);

// Routes "/doc/N/page/P/<action>" of the fake service to the banded page P
// (band P modulo 8) as a one-page PDF.
void serveBandedPages(FakeService& service, const QString& document, const QString& action,
                      const QColor& color = Qt::black);

} // namespace operationstest

#endif
