#include "network_support.h"

#include "TestEnvironment.h"

#include "core/LirundaApplication.h"
#include "network/NetworkAccessManagerEx.h"
#include "service/WebApiProtocolReply.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QMessageBox>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <QWebElement>
#include <QWebFrame>
#include <QWebView>
#include <QtEndian>

namespace networktest {

NetworkAccessManagerEx* manager()
{
    LirundaApplication::instance()->createNetworkAccessManager();
    return qobject_cast<NetworkAccessManagerEx*>(LirundaApplication::networkAccessManager());
}

QByteArray thumbprintOf(const QString& certificateName)
{
    const QList<QSslCertificate> certificates =
        QSslCertificate::fromPath(testsupport::certificatePath(certificateName + QStringLiteral(".pem")));
    if (certificates.isEmpty())
        return QByteArray();
    return QCryptographicHash::hash(certificates.first().toDer(), QCryptographicHash::Sha1);
}

quint32 signatureTime(const QByteArray& headerValue)
{
    const QByteArray raw = QByteArray::fromBase64(headerValue);
    return raw.size() == 24 ? qFromLittleEndian<quint32>(raw.constData() + 20) : 0;
}

bool signatureMatches(const QByteArray& headerValue, const QByteArray& thumbprint, const QByteArray& key,
                      const QByteArray& urlText)
{
    if (headerValue.size() != 32)
        return false;
    const QByteArray raw = QByteArray::fromBase64(headerValue, QByteArray::AbortOnBase64DecodingErrors);
    if (raw.size() != 24)
        return false;
    const QByteArray time = raw.right(4);
    if (qAbs(qint64(signatureTime(headerValue)) - QDateTime::currentSecsSinceEpoch()) > 60)
        return false;
    QByteArray input = thumbprint;
    input += key;
    input += time;
    input += urlText;
    return raw.left(20) == QCryptographicHash::hash(input, QCryptographicHash::Sha1);
}

bool requestSignatureMatches(const FakeRequest& request, const QByteArray& thumbprint, const QByteArray& key)
{
    QByteArray path = request.rawPath;
    while (path.endsWith('/'))
        path.chop(1);
    QByteArray urlText("https://");
    urlText += request.header("Host");
    urlText += path;
    return signatureMatches(request.header("X-Liru-Client-Signature"), thumbprint, key, urlText);
}

FakeHandler requireSignature(const QByteArray& thumbprint, const FakeResponse& response)
{
    return [thumbprint, response](const FakeRequest& request) {
        if (requestSignatureMatches(request, thumbprint, testsupport::testSigningKey()))
            return response;
        return FakeResponse::withStatus(401, QByteArray(), "signature required");
    };
}

SignalLog::SignalLog(WebApiProtocolReply* reply)
{
    WebApiProtocolReply* emitter = reply->signalEmmiter();
    auto note = [this](const char* name) { return [this, name] { names.append(QLatin1String(name)); }; };
    connect(emitter, &WebApiProtocolReply::metaDataChanged, this, note("metaDataChanged"));
    connect(emitter, &WebApiProtocolReply::readyRead, this, note("readyRead"));
    connect(emitter, &WebApiProtocolReply::downloadProgress, this, note("downloadProgress"));
    connect(emitter, &WebApiProtocolReply::uploadProgress, this, note("uploadProgress"));
    connect(emitter, &WebApiProtocolReply::sslErrors, this, note("sslErrors"));
    connect(emitter, QOverload<QNetworkReply::NetworkError>::of(&WebApiProtocolReply::error), this, note("error"));
    connect(emitter, &WebApiProtocolReply::errorOccurred, this, note("errorOccurred"));
    connect(emitter, &WebApiProtocolReply::finished, this, [this, reply] {
        names.append(QStringLiteral("finished"));
        QNetworkReply* original = reply->originalReply();
        if (finishedOriginals.isEmpty() && original && original->isOpen())
            bodyAtFinish = original->readAll();
        finishedOriginals.append(original);
    });
}

QStringList SignalLog::outcome() const
{
    QStringList ending;
    for (const QString& name : names) {
        if (name == QLatin1String("error") || name == QLatin1String("errorOccurred") || name == QLatin1String("finished"))
            ending.append(name);
    }
    return ending;
}

bool loadAndWait(QWebView& view, const QUrl& url)
{
    QSignalSpy finished(&view, &QWebView::loadFinished);
    view.load(url);
    return finished.wait(10000);
}

bool clickElement(QWebView& view, const QString& selector)
{
    QWebFrame* frame = view.page()->mainFrame();
    // A page put in place of a failed load is laid out a moment later.
    if (!QTest::qWaitFor([&] { return !frame->findFirstElement(selector).geometry().isEmpty(); }, 5000))
        return false;
    const QWebElement element = frame->findFirstElement(selector);
    const QPoint at = element.geometry().center() - frame->scrollPosition();
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, at);
    return true;
}

QString pageText(QWebView& view)
{
    return view.page()->mainFrame()->toPlainText();
}

QUrl refusedUrl(const QString& path)
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(server.serverPort());
    url.setPath(path);
    return url;
}

MessageBoxAnswer::MessageBoxAnswer(int button)
    : m_button(button)
{
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [this] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        titles.append(box->windowTitle());
        texts.append(box->text());
        if (QAbstractButton* answer = box->button(QMessageBox::StandardButton(m_button)))
            answer->click();
        else
            box->reject();
    });
    timer->start(20);
}

} // namespace networktest
