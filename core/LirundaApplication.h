#ifndef LIRUNDA_CORE_LIRUNDAAPPLICATION_H
#define LIRUNDA_CORE_LIRUNDAAPPLICATION_H

#include "core/UrlArray.h"

#include <QAbstractSocket>
#include <QApplication>
#include <QPointer>

class CloudSettingsInternal;
class HardwareHash;
class HttpsNetworkRequestManager;
class LirundaSettings;
class MainWindow;
class NetworkCookieJarEx;
class PageWidgetManager;
class QLocalServer;
class QLocalSocket;
class QMessageBox;
class QTranslator;

// The application object: it builds the process-wide services, hands them out
// through its static accessors, and runs the start-up sequence in exec().
class LirundaApplication : public QApplication
{
    Q_OBJECT

public:
    LirundaApplication(int& argc, char** argv);
    ~LirundaApplication() override;

    // Start-up and the event loop; the result is the process's exit code.
    int exec();

    static LirundaApplication* instance();
    static LirundaSettings* settings();
    static QPointer<MainWindow> mainWindow();
    static CloudSettingsInternal* cloud();
    static HttpsNetworkRequestManager* networkAccessManager();
    static NetworkCookieJarEx* cookieJar();
    static HardwareHash* hardwareHasher();
    static PageWidgetManager* pageWidgetManager();

    // Creates the one network manager and connects it to the cloud settings
    // (exec() does this once the single-instance check has passed; tests call
    // it themselves). Does nothing when the manager exists.
    void createNetworkAccessManager();

    static void updateApplicationProxy();
    void installTranslators();
    void removeTranslators();

    static UrlArray extractUrlFromFile(const QString& path);
    // The start URLs that the command line names.
    static UrlArray startUrlsFromArguments(const QStringList& arguments);

    // The single-instance socket: a per-user name in a folder only this user
    // can reach; empty when no such folder can be had.
    QString namedPipeCaption() const;
    static void writeNamedPipeMessage(QByteArray& message, UrlArray urls);
    void handleSecondProcessMessage(unsigned short code, UrlArray urls);
    // Reads the records of one message; cut: the connection held more than
    // one message may, and only what fitted is here.
    void readNamedPipeMessage(const QByteArray& message, bool cut = false);

    // Limits on what later starts may hand over: connections read at the
    // same time, and how long one may take.
    static const int maxIncomingConnections = 4;
    static const int incomingMessageTimeoutMs = 30000;

    bool event(QEvent* e) override;
    bool notify(QObject* receiver, QEvent* e) override;

signals:
    void incomingUrl(UrlArray url);

protected slots:
    void tryListenNamedPipe();
    void acceptIncomingMessage();

private:
    void reportDeliveryError(const QString& text);
    // At start-up: the socket connected to the running instance, or null
    // when this process is to run by itself (serving the name if it can).
    QLocalSocket* connectToRunningInstance();
    bool listenNamedPipe(QAbstractSocket::SocketError* error);
    // Says once that start documents were left out by the limits above.
    void tellStartDocumentsLeftOut();

    QPointer<MainWindow> m_mainWindow;
    HardwareHash* m_hardwareHash = nullptr;
    PageWidgetManager* m_pageWidgetManager = nullptr;
    HttpsNetworkRequestManager* m_networkManager = nullptr;
    LirundaSettings* m_settings = nullptr;
    CloudSettingsInternal* m_cloud = nullptr;
    QLocalServer* m_localServer = nullptr;
    QTranslator* m_qtTranslator = nullptr;
    QTranslator* m_appTranslator = nullptr;
    int m_incomingConnections = 0;
    QPointer<QMessageBox> m_leftOutNote;
};

#endif
