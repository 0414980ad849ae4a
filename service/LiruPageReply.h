#ifndef LIRUNDA_SERVICE_LIRUPAGEREPLY_H
#define LIRUNDA_SERVICE_LIRUPAGEREPLY_H

#include "service/LiruPageReplyParent.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>

// The network manager's answer to a page-image request: fetches the page's
// one-page PDF from the page URL without its image preferences, through the
// manager that is its parent, and delivers it rendered as a BMP image. The
// PDF is fetched once; a resolution change before delivery renders it again.
//
// States: 0 created, 1 fetching the PDF, 2 PDF received (rendering,
// delivered or failed to render), 3 closed, aborted or failed while fetching.
class LiruPageReply : public LiruPageReplyParent
{
    Q_OBJECT

public:
    LiruPageReply(const QNetworkRequest& request, QObject* parent);
    ~LiruPageReply() override;

    // The reply that fetches the PDF (it holds the TLS connection).
    QNetworkReply* internalReply() const;
    // The wanted resolution: the one asked for, or the one that fits the box
    // once the PDF is here.
    double dpi() const;
    int state() const;
    // A new wanted resolution; it counts until the image is delivered.
    void invalidateDpi(double dpi);

    // Both end the reply only while the PDF is being fetched.
    void close() override;
    void abort() override;

    qint64 bytesAvailable() const override;

    // Written by the viewer that asked for the page; the reply only keeps them.
    int pageNumber = 0;
    QPointer<QObject> requester;

protected:
    qint64 readData(char* data, qint64 maxSize) override;

private slots:
    void requestRawPage(QNetworkRequest request);
    void processRawPageReply();
    void failWithoutManager();

private:
    bool fetchFailed() const;
    void fetchRawPage(QNetworkAccessManager* manager);

    int pageState = 0;
    QNetworkRequest rawRequest;
    QPointer<QNetworkReply> rawReply;
    // How often the fetch failed unsent and was sent again.
    int sentAgain = 0;
};

#endif
