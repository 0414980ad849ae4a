#ifndef LIRUNDA_SERVICE_REMOTEPAGESET_H
#define LIRUNDA_SERVICE_REMOTEPAGESET_H

#include <QObject>
#include <QUrl>

class JsonLiteralValue;
class QNetworkReply;

// What the bookmark and the cart client of a document have in common: the
// document URL, the count of viewers that hold the client, and the query of
// the service's list with its states. The page maps and the changes are the
// clients' own.
class RemotePageSet : public QObject
{
    Q_OBJECT

public:
    // What replyState() reports.
    enum QueryState {
        NotLoaded = 0,
        Loading = 1,
        Loaded = 2,
        Failed = 3,
        ResetPending = 4,
        Reloading = 5,
    };

    QUrl url() const { return m_url; }
    int replyState() const { return m_state; }

    // Aborts a running list request (which then fails as any failed request
    // does) and leaves the state ResetPending or NotLoaded.
    void resetState(bool pending);
    // Drops every change in flight (neither applied nor reported) and
    // empties the page map.
    virtual void clearPages() = 0;

    // The registries count the viewers that hold a client.
    int referenceCount() const { return m_references; }
    int addReference(int delta) { return m_references += delta; }

    // A service answer that refuses the call: a redirect (to its login page)
    // or access denied.
    static bool isRefused(QNetworkReply* reply);

protected:
    explicit RemotePageSet(const QUrl& url);

    // True when the list is loaded; otherwise starts the list request unless
    // one runs, and returns false.
    bool queryList();
    // True after a failed query; starts the query when nothing was loaded.
    bool queryListFailed();
    // Declares the list loaded without asking the service.
    void markLoaded();

    // The list reply finished, or reported an error.
    void listAnswerArrived();
    void listRequestFailed();
    // Aborts and releases a running list request without reporting it (the
    // client is going away).
    void abandonListRequest();

    virtual QNetworkReply* sendListRequest() = 0;
    // Connects the list reply's finished() and error signal to the client.
    virtual void connectListReply(QNetworkReply* reply) = 0;
    // Enters the pages that one object of the list answer names.
    virtual void enterListObject(const JsonLiteralValue& object) = 0;
    virtual void reportQuery(bool success) = 0;

private:
    // Forgets the list reply; it goes once control is back in the event loop.
    void releaseListReply();

    QUrl m_url;
    QNetworkReply* m_listReply = nullptr;
    int m_state = NotLoaded;
    int m_references = 0;
};

#endif
