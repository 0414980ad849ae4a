#ifndef LIRUNDA_TESTS_OPERATIONS_SUPPORT_H
#define LIRUNDA_TESTS_OPERATIONS_SUPPORT_H

#include "operations/AbstractPrintPerformer.h"
#include "operations/OperationDialogChooser.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTreeWidget>
#include <QWebView>
#include <QSize>
#include <QSizeF>
#include <QStringList>

#include <functional>

class CommonTask;
class FakeService;
class LongTimeOperationItem;
class LongTimeOperationManager;
class OrderDesk;
class QAction;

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

// Answers the operations' dialogs without showing them, from lists the test
// fills, and records what was asked: "print" or "save:CAPTION". While it
// lives it is the chooser in use.
class ScriptedDialogs : public OperationDialogChooser
{
public:
    ScriptedDialogs();
    ~ScriptedDialogs() override;

    bool choosePrinter(QPrinter* printer) override;
    QString chooseSaveFileName(QWidget* parent, const QString& caption, const QString& directory,
                               const QString& filter) override;

    // Taken in order; once a list is used up every dialog is cancelled.
    // Printers: "queue:NAME" prints on that queue, "file:PATH" into a PDF
    // file, anything else cancels. Files: a path, or empty to cancel.
    QStringList printerAnswers;
    QStringList fileAnswers;
    QStringList asked;
    // The folders the save dialogs were asked to open, their filters and
    // their parents.
    QStringList directories;
    QStringList filters;
    QList<QPointer<QWidget>> parents;

    // Like a real dialog, each one runs an event loop of its own while it is
    // open: what was posted before it opened is delivered inside it.
    bool runsEventLoop = false;
    // Called inside the next dialog, while it is open (once).
    std::function<void()> whileOpen;
    // The most dialogs that were open at the same time.
    int mostOpen = 0;

private:
    void answering();
    int open = 0;
};

// The desk as the main window sets it up: the operations panel on its tree,
// the desk announcing to it, and a web page whose frames carry the desk as
// their script object. The announced items are kept in order.
class DeskFixture : public QObject
{
    Q_OBJECT

public:
    DeskFixture();
    ~DeskFixture() override;

    // Serves the page that calls the desk ("/portal/desk.html") and loads it.
    bool loadPage(FakeService& service);
    // Runs statements in the page inside a function; "ok", or "error: " and
    // the script exception.
    QString call(const QString& statements);
    // The value of a script expression in the page, as text.
    QString evaluate(const QString& expression);

    // The top-level row of the n-th announced operation, the action of its
    // abort button, and a click on that button; false when the button is
    // not on screen.
    QTreeWidgetItem* row(int index) const;
    QAction* abortAction(int index) const;
    bool clickAbort(int index);

    QTreeWidget tree;
    LongTimeOperationManager* panel;
    OrderDesk* desk;
    QWebView view;
    QList<QPointer<LongTimeOperationItem>> items;
};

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

    // Whether it really goes to the thread it is moved to (and back).
    bool followThread = false;
    // Whether it keeps the next page's printed() until releasePrinted().
    bool holdPrinted = false;
    void releasePrinted();

    QStringList calls;
    QList<QImage> images;
    QThread* movedTo = nullptr;
    // The threads begin, printImage, abort and end ran on.
    QList<QThread*> workThreads;

public slots:
    void begin(const QString& documentFileName, const QString& documentTitle) override;
    void printImage(const QByteArray& page, const QImage& image) override;
    void abort() override;
    void end() override;
    void returnToMainThread() override;

private:
    bool active = false;
};

// A mouse click on the abort button the panel paints into a row; false when
// the button is not on screen.
bool clickAbortButton(QTreeWidget& tree, QTreeWidgetItem* row, Qt::MouseButton button = Qt::LeftButton);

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

// The whole content of a file; empty when it cannot be read.
QByteArray readFile(const QString& path);

// Routes "/doc/N/page/P/<action>" of the fake service to the banded page P
// (band P modulo 8) as a one-page PDF.
void serveBandedPages(FakeService& service, const QString& document, const QString& action,
                      const QColor& color = Qt::black);

// Routes a document the service lets print and copy: both permissions
// granted and its banded pages for both.
void serveAllowedDocument(FakeService& service, const QString& document);

} // namespace operationstest

#endif
