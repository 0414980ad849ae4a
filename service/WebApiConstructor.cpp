#include "service/WebApiConstructor.h"

#include "core/Constants.h"
#include "core/LirundaApplication.h"
#include "core/ServiceConfiguration.h"
#include "network/HttpsNetworkRequestManager.h"
#include "network/NetworkAccessManagerEx.h"
#include "network/UnansweredRequest.h"
#include "service/WebApiProtocolProxy.h"
#include "service/WebApiProtocolReply.h"

#include <QCoreApplication>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <algorithm>

namespace {

// jobTag: the jobs (print, copy, download, order) repeat a failed request
// themselves, a second or two later; the replies beneath send nothing again.
enum Tag { noTag = 0, redirectTag = 1, pageTag = 2, jobTag = 4 };

QString pagePath(int page, const QString& rest)
{
    return QStringLiteral("/page/%1").arg(page) + rest;
}

QString numberText(double value)
{
    return QString::number(value, 'g', 6);
}

// Every byte but the unreserved ones is encoded: a '+' left alone would come
// back as a space from the service's form decoder.
QString escaped(const QString& value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// Appends "name=value" after whatever query the URL has; the value is
// already in its encoded form.
void appendItem(QUrl& url, const QString& name, const QString& encodedValue)
{
    QString query = url.query(QUrl::FullyEncoded);
    if (!query.isEmpty())
        query += QLatin1Char('&');
    query += name + QLatin1Char('=') + encodedValue;
    url.setQuery(query, QUrl::TolerantMode);
}

void appendCustomerHash(QUrl& url, const QString& customerHash)
{
    if (!customerHash.isEmpty())
        appendItem(url, queryItems::customerHashIdentifier, escaped(customerHash));
}

QByteArray formContentType()
{
    return QByteArrayLiteral("application/x-www-form-urlencoded");
}

QNetworkRequest apiRequest(const QUrl& url, int tags, QNetworkRequest::Priority priority)
{
    QNetworkRequest request(url);
    if (tags & redirectTag)
        request.setAttribute(NetworkAccessManagerEx::redirectionAttribute, QVariant(rawHeaders::redirection::name));
    if (tags & pageTag)
        request.setAttribute(NetworkAccessManagerEx::pageAttribute, QVariant(contentTypes::documentPage));
    if (tags & jobTag)
        unansweredRequest::leaveRepeatsToCaller(&request);
    request.setPriority(priority);
    return request;
}

// Lists and their changes are the service's state at this moment: never an
// answer from the cache, and nothing kept there for a later list to find.
QNetworkRequest uncached(QNetworkRequest request)
{
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    return request;
}

QNetworkRequest jsonRequest(const QUrl& url)
{
    QNetworkRequest request = apiRequest(url, redirectTag, QNetworkRequest::NormalPriority);
    request.setRawHeader(rawHeaders::json::name, rawHeaders::json::value);
    return request;
}

HttpsNetworkRequestManager* manager()
{
    return LirundaApplication::networkAccessManager();
}

// The answer to a call made while the application has no network manager
// (before it made one, or while it ends): the call fails as soon as the event
// loop runs, as one that the network refused, and sends nothing.
class RefusedReply : public QNetworkReply
{
public:
    RefusedReply(QNetworkAccessManager::Operation operation, const QNetworkRequest& request)
    {
        setOperation(operation);
        setRequest(request);
        setUrl(request.url());
        setOpenMode(QIODevice::ReadOnly);
        QMetaObject::invokeMethod(this, [this] { fail(UnknownNetworkError); }, Qt::QueuedConnection);
    }

    void abort() override { fail(OperationCanceledError); }

protected:
    qint64 readData(char*, qint64) override { return -1; }

private:
    void fail(NetworkError code)
    {
        if (isFinished())
            return;
        setError(code, QCoreApplication::translate("QNetworkAccessManager", "Network access is disabled."));
        setFinished(true);
        emit errorOccurred(code);
        emit finished();
    }
};

QNetworkReply* send(QNetworkAccessManager::Operation operation, const QNetworkRequest& request,
                    const QByteArray& body = QByteArray())
{
    HttpsNetworkRequestManager* network = manager();
    if (!network)
        return new RefusedReply(operation, request);
    if (operation != QNetworkAccessManager::PostOperation)
        return network->get(request);
    return body.isEmpty() ? network->postWithoutContent(request) : network->post(request, body);
}

WebApiProtocolReply* call(const QNetworkRequest& request, bool direct,
                          QNetworkAccessManager::Operation operation = QNetworkAccessManager::GetOperation)
{
    HttpsNetworkRequestManager* network = manager();
    if (!network)
        return new WebApiProtocolProxy(new RefusedReply(operation, request));
    return network->createSslThumbRequest(operation, request, direct, nullptr);
}

WebApiProtocolReply* signedCall(const QNetworkRequest& request)
{
    return call(request, false);
}

WebApiProtocolReply* plainCall(const QNetworkRequest& request,
                               QNetworkAccessManager::Operation operation = QNetworkAccessManager::GetOperation)
{
    return call(request, true, operation);
}

QNetworkReply* permissionReply(const QUrl& document, const QString& action, const QList<int>& pages,
                               const QString& customerHash)
{
    QUrl url = WebApiConstructor::conformUrl(document, action);
    // Digits, '-' and ',': nothing to escape.
    appendItem(url, queryItems::pagesRange, WebApiConstructor::listToString(pages));
    appendCustomerHash(url, customerHash);
    return send(QNetworkAccessManager::GetOperation,
                apiRequest(url, redirectTag | jobTag, QNetworkRequest::NormalPriority));
}

// The cart service wants the document URL in its own encoded form, its query
// unescaped.
QNetworkReply* cartChange(const QString& step, const QString& urlItem, const QUrl& document, const QList<int>& pages)
{
    QUrl url = WebApiConstructor::conformUrl(ServiceConfiguration::instance().cartServiceUrl(), step);
    appendItem(url, urlItem, QString::fromLatin1(document.toEncoded()));
    appendItem(url, queryItems::pagesRange, WebApiConstructor::listToString(pages));
    return send(QNetworkAccessManager::PostOperation, uncached(apiRequest(url, noTag, QNetworkRequest::LowPriority)));
}

QNetworkReply* documentListReply(const QUrl& base, const QUrl& document)
{
    QUrl url = WebApiConstructor::conformUrl(base, QStringLiteral("list"));
    appendItem(url, queryItems::documentUrl, escaped(document.toString()));
    return send(QNetworkAccessManager::GetOperation, uncached(apiRequest(url, noTag, QNetworkRequest::LowPriority)));
}

QNetworkReply* bookmarkChange(const QString& step, const QUrl& document, int page, const QString* comment)
{
    QUrl items;
    appendItem(items, queryItems::documentUrl, escaped(document.toString()));
    appendItem(items, QStringLiteral("pageNumber"), QString::number(page));
    if (comment && !comment->isNull())
        appendItem(items, QStringLiteral("comment"), escaped(*comment));
    const QByteArray body = items.query(QUrl::FullyEncoded).toLatin1();

    const QUrl url = WebApiConstructor::conformUrl(ServiceConfiguration::instance().bookmarksServiceUrl(), step);
    QNetworkRequest request = uncached(apiRequest(url, noTag, QNetworkRequest::LowPriority));
    request.setHeader(QNetworkRequest::ContentTypeHeader, formContentType());
    request.setHeader(QNetworkRequest::ContentLengthHeader, qint64(body.size()));
    return send(QNetworkAccessManager::PostOperation, request, body);
}

} // namespace

WebApiConstructor::WebApiConstructor(QObject* parent)
    : QObject(parent)
{
}

QUrl WebApiConstructor::conformUrl(const QUrl& url, const QString& path)
{
    // The encoded form keeps an escaped '/' inside a path step what it is.
    QString joined = url.path(QUrl::FullyEncoded);
    if (!joined.endsWith(QLatin1Char('/')))
        joined += QLatin1Char('/');
    joined += path.startsWith(QLatin1Char('/')) ? path.mid(1) : path;
    QUrl result(url);
    result.setPath(joined, QUrl::TolerantMode);
    return result;
}

QString WebApiConstructor::listToString(QList<int> pages)
{
    if (pages.isEmpty())
        return QString();
    std::sort(pages.begin(), pages.end());

    QString text;
    int start = pages.first();
    int last = start;
    const auto writeRun = [&text, &start, &last] {
        text += start == last ? QString::number(start) : QStringLiteral("%1-%2").arg(start).arg(last);
    };
    for (int page : qAsConst(pages)) {
        // Compared in 64 bits: the distance between two ints may not fit one.
        if (qint64(page) - last <= 1) {
            last = page;
        } else {
            writeRun();
            text += QLatin1Char(',');
            start = last = page;
        }
    }
    writeRun();
    return text;
}

bool WebApiConstructor::isUrlLastAction(const QUrl& url, const QString& action)
{
    QString path = url.path();
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path.endsWith(QLatin1Char('/') + action, Qt::CaseSensitive);
}

QUrl WebApiConstructor::displayPageUrl(const QUrl& document, int page, double dpi)
{
    QUrl url = conformUrl(document, pagePath(page, QStringLiteral("/display")));
    appendItem(url, queryItems::dpi, escaped(numberText(dpi)));
    return url;
}

WebApiProtocolReply* WebApiConstructor::pageSizesReply(const QUrl& document)
{
    return plainCall(jsonRequest(conformUrl(document, QStringLiteral("/page/sizes"))));
}

WebApiProtocolReply* WebApiConstructor::thumbnailReply(const QUrl& document, int page, double dpi)
{
    return signedCall(apiRequest(displayPageUrl(document, page, dpi), pageTag, QNetworkRequest::LowPriority));
}

WebApiProtocolReply* WebApiConstructor::rectanglesReply(const QUrl& document, int page, const QString& text)
{
    QUrl url = conformUrl(document, pagePath(page, QStringLiteral("/search")));
    appendItem(url, queryItems::searchString, escaped(text));
    return plainCall(jsonRequest(url));
}

WebApiProtocolReply* WebApiConstructor::displayPageReply(const QUrl& document, int page, double dpi)
{
    return signedCall(apiRequest(displayPageUrl(document, page, dpi), pageTag, QNetworkRequest::HighPriority));
}

WebApiProtocolReply* WebApiConstructor::displayPageStatisticsReply(const QUrl& document, int page)
{
    const QUrl url = conformUrl(document, pagePath(page, QStringLiteral("/display/statistics")));
    return plainCall(apiRequest(url, noTag, QNetworkRequest::LowPriority), QNetworkAccessManager::PostOperation);
}

WebApiProtocolReply* WebApiConstructor::searchReply(const QUrl& document, const QString& text)
{
    QUrl url = conformUrl(document, QStringLiteral("/search"));
    appendItem(url, queryItems::searchString, escaped(text));
    return plainCall(jsonRequest(url));
}

WebApiProtocolReply* WebApiConstructor::sessionStatusQuery(const QUrl& document)
{
    QUrl url(document);
    url.setPath(document.path(QUrl::FullyEncoded) + QStringLiteral("/session/status"), QUrl::TolerantMode);
    // Whether the session lives now: never answered from the cache.
    QNetworkRequest request = uncached(apiRequest(url, noTag, QNetworkRequest::LowPriority));
    request.setHeader(QNetworkRequest::ContentTypeHeader, formContentType());
    return plainCall(request);
}

QNetworkReply* WebApiConstructor::printPermissionReply(const QUrl& document, QList<int> pages, QString customerHash)
{
    return permissionReply(document, QStringLiteral("/access/print"), pages, customerHash);
}

WebApiProtocolReply* WebApiConstructor::printPageReply(const QUrl& document, int page, double width, double height,
                                                       bool mono, QString customerHash)
{
    QUrl url = conformUrl(document, pagePath(page, QStringLiteral("/print")));
    appendItem(url, queryItems::width, escaped(numberText(width)));
    appendItem(url, queryItems::height, escaped(numberText(height)));
    appendItem(url, queryItems::colorMode, mono ? QStringLiteral("1") : QStringLiteral("0"));
    appendCustomerHash(url, customerHash);
    return plainCall(apiRequest(url, redirectTag | pageTag | jobTag, QNetworkRequest::NormalPriority));
}

QNetworkReply* WebApiConstructor::copyPermissionReply(const QUrl& document, QList<int> pages, QString customerHash)
{
    return permissionReply(document, QStringLiteral("/access/copy"), pages, customerHash);
}

WebApiProtocolReply* WebApiConstructor::copyPageReply(const QUrl& document, int page, QString customerHash)
{
    // The answer is the one-page PDF itself, so no page tag.
    QUrl url = conformUrl(document, pagePath(page, QStringLiteral("/copy")));
    appendCustomerHash(url, customerHash);
    return plainCall(apiRequest(url, redirectTag | jobTag, QNetworkRequest::NormalPriority));
}

WebApiProtocolReply* WebApiConstructor::downloadReply(const QUrl& url)
{
    const QString file = QStringLiteral("file");
    const QUrl target = isUrlLastAction(url, file) ? url : conformUrl(url, file);
    QNetworkRequest request = apiRequest(target, redirectTag | jobTag, QNetworkRequest::NormalPriority);
    // The document goes into a file of the user's: a copy in the disk cache
    // would be written on the window's thread as it arrives, for nothing.
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    return plainCall(request);
}

WebApiProtocolReply* WebApiConstructor::orderAsJsonReply(const QUrl& order)
{
    return plainCall(apiRequest(conformUrl(order, QStringLiteral("/json")), jobTag, QNetworkRequest::NormalPriority));
}

QNetworkReply* WebApiConstructor::addShoppingCartEntry(const QUrl& document, QList<int> pages)
{
    return cartChange(QStringLiteral("add"), queryItems::justUrl, document, pages);
}

QNetworkReply* WebApiConstructor::removeFromShoppingCartEntry(const QUrl& document, QList<int> pages)
{
    return cartChange(QStringLiteral("item/delete"), queryItems::documentUrl, document, pages);
}

QNetworkReply* WebApiConstructor::requestPagesInShoppingCart(const QUrl& document)
{
    return documentListReply(ServiceConfiguration::instance().cartServiceUrl(), document);
}

QNetworkReply* WebApiConstructor::addToBookmarks(const QUrl& document, int page, const QString* comment)
{
    return bookmarkChange(QStringLiteral("add"), document, page, comment);
}

QNetworkReply* WebApiConstructor::requestDocumentPageBookmarks(const QUrl& document)
{
    return documentListReply(ServiceConfiguration::instance().bookmarksServiceUrl(), document);
}

QNetworkReply* WebApiConstructor::removeFromBookmarks(const QUrl& document, int page)
{
    return bookmarkChange(QStringLiteral("delete"), document, page, nullptr);
}
