#ifndef LIRUNDA_SERVICE_PAGEMODIFYREPLY_H
#define LIRUNDA_SERVICE_PAGEMODIFYREPLY_H

#include <QObject>

class PageMarkChanger;
class QNetworkReply;

// The request of one bookmark change. It decides the outcome and hands it to
// its change when it is destroyed, one turn of the event loop after the
// answer.
class PageModifyReply : public QObject
{
    Q_OBJECT

public:
    // Sends the add request (with the change's comment) or the delete request.
    PageModifyReply(PageMarkChanger* change, int page);
    ~PageModifyReply() override;

    int Page() const { return page; }

private slots:
    void handleReplySuccess();
    void handleReplyFailed();

private:
    friend class PageMarkChanger;

    PageMarkChanger* change;
    QNetworkReply* networkReply = nullptr;
    int page;
    bool success = true;
};

#endif
