/*
 * Fetches a page's PDF with an inner request and passes it to the base class, which renders and
 * delivers it. The constructor starts the fetch, and processRawPageReply() then sends it again,
 * reports its failure or stores the bytes for rendering. The page state decides what still has an
 * effect: closing and aborting work only during the fetch, while a new resolution can still cause
 * another rendering after it.
 */
#include "service/LiruPageReply.h"

#include "core/Constants.h"
#include "network/UnansweredRequest.h"

#include <QNetworkAccessManager>
#include <QTimer>
#include <QUrlQuery>

namespace {

enum PageState { created = 0, fetching = 1, received = 2, ended = 3 };

} // namespace

LiruPageReply::LiruPageReply(const QNetworkRequest& request, QObject* parent)
    : LiruPageReplyParent(parent)
{
    setOperation(QNetworkAccessManager::GetOperation);
    setRequest(request);
    setUrl(request.url());
    openForReading();
    requestRawPage(request);
}

LiruPageReply::~LiruPageReply()
{
    if (rawReply) {
        rawReply->disconnect(this);
        rawReply->deleteLater();
        rawReply = nullptr;
    }
}

QNetworkReply* LiruPageReply::internalReply() const
{
    return rawReply.data();
}

double LiruPageReply::dpi() const
{
    return imagePrefs.dpi;
}

int LiruPageReply::state() const
{
    return pageState;
}

void LiruPageReply::requestRawPage(QNetworkRequest request)
{
    pageState = fetching;
    // The preferences must be read before PurifyUrl() strips them from the address that is
    // fetched.
    imagePrefs = extractImagePrefs(request.url());

    auto* manager = qobject_cast<QNetworkAccessManager*>(parent());
    if (!manager) {
        pageState = ended;
        setError(QNetworkReply::UnknownNetworkError, QStringLiteral("Application error : Undefined NAM"));
        // Our caller connects only once we are back.
        QTimer::singleShot(0, this, &LiruPageReply::failWithoutManager);
        return;
    }
    // Headers and tags stay: a redirect tag makes the fetch follow redirects.
    request.setUrl(PurifyUrl(request.url()));
    // Kept so that a repeated fetch sends the same stripped request.
    rawRequest = request;
    fetchRawPage(manager);
}

void LiruPageReply::fetchRawPage(QNetworkAccessManager* manager)
{
    rawReply = manager->get(rawRequest);
    connect(rawReply.data(), &QNetworkReply::downloadProgress, this, &QNetworkReply::downloadProgress);
    connect(rawReply.data(), &QNetworkReply::finished, this, &LiruPageReply::processRawPageReply);
}

void LiruPageReply::failWithoutManager()
{
    emit errorOccurred(error());
    emit finished();
}

void LiruPageReply::processRawPageReply()
{
    QNetworkReply* reply = rawReply.data();
    if (!reply)
        return;
    auto* manager = qobject_cast<QNetworkAccessManager*>(parent());
    // Only a reply still fetching may try again, so a closed or aborted one starts no new request.
    if (pageState == fetching && manager && unansweredRequest::maySendAgain(reply, sentAgain)) {
        // Failed with another request's connection, never sent.
        ++sentAgain;
        // The old reply must be silent before rawReply moves on, and it is deleted later because
        // its own signal is being handled.
        reply->disconnect(this);
        reply->deleteLater();
        fetchRawPage(manager);
        return;
    }
    // rawReply is kept after a failure, since bytesAvailable() and readData() take the error body
    // from it.
    if (reply->error() != QNetworkReply::NoError) {
        pageState = ended;
        setError(reply->error(), reply->errorString());
        fetchReplyMeta(reply);
        emit errorOccurred(reply->error());
        emit finished();
        return;
    }
    // A fetch that succeeds after close() ends here: nothing is rendered and no signal follows.
    if (pageState == ended)
        return;

    pageState = received;
    setUrl(reply->url());
    setAttribute(QNetworkRequest::SourceIsFromCacheAttribute, reply->attribute(QNetworkRequest::SourceIsFromCacheAttribute));
    rawPage = reply->readAll();
    prepareRasterizer();
}

void LiruPageReply::invalidateDpi(double dpi)
{
    // processPageImage() compares this with the resolution just rendered: 144 set during a
    // rendering at 72 makes it render again from the stored PDF. Set before the PDF arrives, it
    // also overrides a box, which is fitted only while dpi is negative.
    imagePrefs.dpi = dpi;
    QUrl current = url();
    if (!QUrlQuery(current).queryItemValue(queryItems::dpi).isEmpty()) {
        current = withoutQueryItems(current, { queryItems::dpi });
        QString query = current.query(QUrl::FullyEncoded);
        if (!query.isEmpty())
            query += QLatin1Char('&');
        // The item moves to the end of the query with six significant digits, so 133.33333 is
        // written as 133.333; imagePrefs keeps the full value.
        query += queryItems::dpi + QLatin1Char('=')
            + QString::fromLatin1(QUrl::toPercentEncoding(QString::number(dpi, 'g', 6)));
        current.setQuery(query, QUrl::TolerantMode);
    }
    setUrl(current);
}

void LiruPageReply::close()
{
    if (pageState != fetching)
        return;
    if (rawReply)
        rawReply->close();
    imageBody = BmpEncoder();
    pageState = ended;
}

void LiruPageReply::abort()
{
    if (pageState != fetching)
        return;
    // Aborting makes the inner reply emit finished, so processRawPageReply() can report the
    // cancellation to our consumer.
    if (rawReply)
        rawReply->abort();
    imageBody = BmpEncoder();
    pageState = ended;
}

bool LiruPageReply::fetchFailed() const
{
    return rawReply && rawReply->error() != QNetworkReply::NoError;
}

qint64 LiruPageReply::bytesAvailable() const
{
    if (fetchFailed())
        return QNetworkReply::bytesAvailable() + rawReply->bytesAvailable();
    return LiruPageReplyParent::bytesAvailable();
}

qint64 LiruPageReply::readData(char* data, qint64 maxSize)
{
    // A failed fetch: its own body (an error page) is what there is to read.
    if (fetchFailed())
        return rawReply->isOpen() ? rawReply->read(data, maxSize) : -1;
    return LiruPageReplyParent::readData(data, maxSize);
}
