#ifndef LIRUNDA_NETWORK_METACOPYINGREPLY_H
#define LIRUNDA_NETWORK_METACOPYINGREPLY_H

#include <QNetworkReply>

// A reply of ours that presents the head of another reply (operation,
// request, URL, headers, status) as its own.
class MetaCopyingReply : public QNetworkReply
{
    Q_OBJECT

public:
    explicit MetaCopyingReply(QObject* parent = nullptr)
        : QNetworkReply(parent)
    {
    }

protected:
    // Takes the other reply's head and announces it (metaDataChanged).
    void copyReplyMeta(const QNetworkReply* reply);
};

#endif
