// Sending a finished document to the printer's queue: one job of the
// printing system, with the options the print dialog chose, that counts as
// sent only when the scheduler has taken it. A wait on the scheduler gives
// up when the thread is asked to stop (the job was abandoned) or when the
// scheduler stays silent too long.
#include "operations/PrinterWrapper.h"

#include "operations/PrinterThread.h"

#include <QElapsedTimer>
#include <QPageLayout>
#include <QPrintEngine>
#include <QFile>
#include <QThread>

#include <cups/cups.h>

namespace {

// Where Qt's print engine for this printing system keeps the print dialog's
// further job options (pages per sheet, banners, priority...): name, value
// pairs.
const QPrintEngine::PrintEnginePropertyKey dialogOptionsKey = QPrintEngine::PrintEnginePropertyKey(0xfe00);

const int connectTimeoutMs = 10000;
// How often a wait on the scheduler looks whether to go on...
const double pollSeconds = 0.1;
// ...and how long it bears silence.
const qint64 silenceLimitMs = 60000;
const qint64 cancelLimitMs = 3000;
const qint64 chunkBytes = 256 * 1024;

struct Watch
{
    QElapsedTimer quiet;
    qint64 limitMs;
    // Whether an interruption of the thread ends the wait; the end of the
    // program always does.
    bool interruptible;
};

int keepWaiting(http_t*, void* data)
{
    const auto* watch = static_cast<const Watch*>(data);
    if (watch->interruptible && PrinterThread::isInterrupted())
        return 0;
    if (__atomic_load_n(PrinterThread::programEndingFlag(), __ATOMIC_ACQUIRE))
        return 0;
    return watch->quiet.elapsed() < watch->limitMs ? 1 : 0;
}

// Nobody sits at a terminal to type a password: a scheduler that wants one
// refuses the job.
const char* noPassword(const char*, http_t*, const char*, const char*, void*)
{
    return nullptr;
}

QString lastError()
{
    return QString::fromUtf8(cupsLastErrorString());
}

class Connection
{
public:
    // Making the connection gives up when cancel is set (null: it does not).
    Connection(Watch* watch, int timeoutMs, int* cancel)
        : http(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, timeoutMs, cancel))
    {
        if (http)
            httpSetTimeout(http, pollSeconds, keepWaiting, watch);
    }
    ~Connection()
    {
        if (http)
            httpClose(http);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    http_t* http;
};

class JobOptions
{
public:
    // As Qt's own printing sends them: paper, copies, sides, orientation and
    // what else the print dialog set.
    explicit JobOptions(const QPrinter& printer)
    {
        const QPageLayout layout = printer.pageLayout();
        add("media", layout.pageSize().key().toUtf8());
        const int copies = printer.copyCount();
        if (copies > 1) {
            add("copies", QByteArray::number(copies));
            if (printer.collateCopies())
                add("Collate", "True");
        }
        const bool portrait = layout.orientation() == QPageLayout::Portrait;
        switch (printer.duplex()) {
        case QPrinter::DuplexNone:
            add("sides", "one-sided");
            break;
        case QPrinter::DuplexAuto:
            add("sides", portrait ? "two-sided-long-edge" : "two-sided-short-edge");
            break;
        case QPrinter::DuplexLongSide:
            add("sides", "two-sided-long-edge");
            break;
        case QPrinter::DuplexShortSide:
            add("sides", "two-sided-short-edge");
            break;
        }
        if (!portrait)
            add("landscape", "");
        const QStringList dialog = printer.printEngine()->property(dialogOptionsKey).toStringList();
        for (int i = 0; i + 1 < dialog.size(); i += 2)
            add(dialog.at(i).toUtf8(), dialog.at(i + 1).toUtf8());
    }
    ~JobOptions() { cupsFreeOptions(count, list); }
    JobOptions(const JobOptions&) = delete;
    JobOptions& operator=(const JobOptions&) = delete;

    void add(const QByteArray& name, const QByteArray& value)
    {
        count = cupsAddOption(name.constData(), value.constData(), count, &list);
    }

    int count = 0;
    cups_option_t* list = nullptr;
};

QByteArray printerUri(const QByteArray& queue)
{
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof(uri), "ipp", nullptr, "localhost", ippPort(), "/printers/%s",
                     queue.constData());
    return QByteArray(uri);
}

ipp_t* newRequest(ipp_op_t operation, const QByteArray& queue)
{
    ipp_t* request = ippNewRequest(operation);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printerUri(queue).constData());
    return request;
}

// Sends a request (and takes it) as cupsSendRequest() does, on this
// connection alone, without that function's wait of up to a second for the
// scheduler's go-ahead, which nothing could end: whatever is read from the
// scheduler is read through the connection's own timeout callback. With
// documentFollows, the request's body goes on in chunks (the document).
bool sendRequest(http_t* http, ipp_t* request, const QByteArray& resource, bool documentFollows)
{
    httpClearFields(http);
    httpSetField(http, HTTP_FIELD_CONTENT_TYPE, "application/ipp");
    httpSetLength(http, documentFollows ? 0 : ippLength(request));
    bool sent = httpPost(http, resource.constData()) == 0;
    for (ipp_state_t state = IPP_STATE_IDLE; sent && state != IPP_STATE_DATA;) {
        state = ippWrite(http, request);
        sent = state != IPP_STATE_ERROR;
    }
    ippDelete(request);
    return sent;
}

// A request and its answer; true when the scheduler did what was asked.
bool doRequest(http_t* http, ipp_t* request, const QByteArray& resource, int* jobId = nullptr)
{
    if (!sendRequest(http, request, resource, false))
        return false;
    ipp_t* response = cupsGetResponse(http, resource.constData());
    const bool done = response && ippGetStatusCode(response) <= IPP_STATUS_OK_CONFLICTING;
    if (done && jobId) {
        ipp_attribute_t* id = ippFindAttribute(response, "job-id", IPP_TAG_INTEGER);
        *jobId = id ? ippGetInteger(id, 0) : 0;
    }
    ippDelete(response);
    return done;
}

// Create-Job as the scheduler's own tools send it (cupsCreateJob() first
// looks the queue up over connections of its own, whose waits nothing here
// could end either). The job's number, or 0.
int createJob(http_t* http, const QByteArray& queue, const QByteArray& title, const JobOptions& options)
{
    ipp_t* request = newRequest(IPP_OP_CREATE_JOB, queue);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    if (!title.isEmpty())
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, title.constData());
    cupsEncodeOptions2(request, options.count, options.list, IPP_TAG_OPERATION);
    cupsEncodeOptions2(request, options.count, options.list, IPP_TAG_JOB);
    int job = 0;
    return doRequest(http, request, "/printers/" + queue, &job) ? job : 0;
}

// Send-Document of the job's one document, a PDF; its data follows.
bool startDocument(http_t* http, const QByteArray& queue, int job, const QByteArray& title)
{
    ipp_t* request = newRequest(IPP_OP_SEND_DOCUMENT, queue);
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    if (!title.isEmpty())
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "document-name", nullptr, title.constData());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, CUPS_FORMAT_PDF);
    ippAddBoolean(request, IPP_TAG_OPERATION, "last-document", 1);
    return sendRequest(http, request, "/printers/" + queue, true);
}

// It runs because the job was given up, so an interruption does not stop
// it; the end of the program does, and leaves the job to the scheduler (a
// job whose document never came prints nothing).
void cancelJob(const QByteArray& queue, int job)
{
    Watch watch { QElapsedTimer(), cancelLimitMs, false };
    watch.quiet.start();
    Connection connection(&watch, connectTimeoutMs, PrinterThread::programEndingFlag());
    if (!connection.http)
        return;
    ipp_t* request = newRequest(IPP_OP_CANCEL_JOB, queue);
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    doRequest(connection.http, request, "/jobs/");
}

} // namespace

bool PrinterWrapper::deliverToQueue(QString* reason)
{
    // Qt names an instance "queue/instance"; the job goes to the queue.
    const QByteArray queue = m_printer->printerName().section(QLatin1Char('/'), 0, 0).toUtf8();
    const QByteArray title = m_printer->docName().toUtf8();
    const JobOptions options(*m_printer);
    cupsSetPasswordCB2(noPassword, nullptr);

    Watch watch { QElapsedTimer(), silenceLimitMs, true };
    watch.quiet.start();
    Connection connection(&watch, connectTimeoutMs, PrinterThread::connectionCancelFlag());
    if (!connection.http) {
        *reason = QStringLiteral("cannot reach the printing system: ") + lastError();
        return false;
    }
    const int job = createJob(connection.http, queue, title, options);
    if (job <= 0) {
        *reason = QStringLiteral("the printing system refused the job: ") + lastError();
        return false;
    }

    bool sent = startDocument(connection.http, queue, job, title) && m_spoolFile->seek(0);
    while (sent && !m_spoolFile->atEnd()) {
        if (PrinterThread::isInterrupted()) {
            sent = false;
            break;
        }
        const QByteArray chunk = m_spoolFile->read(chunkBytes);
        sent = !chunk.isEmpty()
            && cupsWriteRequestData(connection.http, chunk.constData(), size_t(chunk.size())) == HTTP_STATUS_CONTINUE;
        watch.quiet.restart();
    }
    // Finishing a document sent in part would print that part.
    if (sent)
        sent = cupsFinishDocument(connection.http, queue.constData()) <= IPP_STATUS_OK_CONFLICTING;
    if (sent)
        return true;

    *reason = PrinterThread::isInterrupted()
        ? QStringLiteral("the job was abandoned")
        : QStringLiteral("the printing system did not take the document: ") + lastError();
    // The request broken off, a fresh connection takes the job back.
    httpShutdown(connection.http);
    cancelJob(queue, job);
    return false;
}
