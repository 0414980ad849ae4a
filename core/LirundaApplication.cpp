#include "core/LirundaApplication.h"

#include "core/DebugListener.h"
#include "core/LirundaSettings.h"
#include "core/MemoryManager.h"
#include "core/MyStyle.h"
#include "core/NamedPipeMessage.h"
#include "network/CloudSettingsInternal.h"
#include "network/HardwareHash.h"
#include "network/HttpsNetworkRequestManager.h"
#include "network/NetworkAccessManagerEx.h"
#include "network/NetworkCookieJarEx.h"
#include "operations/DownloadTaskWriter.h"
#include "operations/PrinterThread.h"
#include "platform/CredentialStore.h"
#include "service/DistancedItemsUrlController.h"
#include "service/FavoritesClientAPI.h"
#include "service/PageWidgetManager.h"
#include "shell/MainWindow.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileOpenEvent>
#include <QImageReader>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMessageBox>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QThread>
#include <QTimer>
#include <QTranslator>
#include <QtConcurrent>

#include <csignal>
#include <cxxabi.h>
#include <cstdlib>
#include <exception>
#include <new>
#include <typeinfo>

void lirundaInitResources()
{
    Q_INIT_RESOURCE(lirunda);
}

namespace {

// How long the end of the program waits for work its window left behind.
const int leftBehindWaitMs = 800;

// Run-time type names as a reader would write them.
QString typeName(const std::type_info& type)
{
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    const QString name = QString::fromLatin1(status == 0 && demangled ? demangled : type.name());
    std::free(demangled);
    return name;
}

// The image-format plug-ins are loaded on a pool thread once the window is on
// screen, before pages need them: the first image read in some formats makes
// Qt load every one of them. Qt takes them from any thread and hands them to
// this one.
void loadImagePluginsAhead()
{
    QtConcurrent::run([] { QImageReader::supportedImageFormats(); });
}

// Attributes that must be set before the application object exists; returns
// its argument for the constructor's base.
int& beforeApplication(int& argc)
{
    // Top-level widgets on plain raster surfaces: no window looks for an
    // OpenGL visual (costly with a software driver) that no widget of ours
    // would draw with.
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    return argc;
}

} // namespace

LirundaApplication::LirundaApplication(int& argc, char** argv)
    : QApplication(beforeApplication(argc), argv)
{
    // A write beyond a file-size limit (RLIMIT_FSIZE) would end the whole
    // program by SIGXFSZ; ignored, it fails with EFBIG, and the job that
    // wrote reports it like any other write error.
    std::signal(SIGXFSZ, SIG_IGN);
    lirundaInitResources();

    // Computed from now on, on a pool thread (the host-name tool and the
    // hardware description, some 20 ms), so that it is known before the
    // first request that carries it: none waits for it.
    m_hardwareHash = new HardwareHash(this);
    m_pageWidgetManager = new PageWidgetManager(this);
    m_settings = new LirundaSettings(this);
    m_cloud = new CloudSettingsInternal(this);

    // Our own directory first, so that our plug-ins win; Qt's own plug-in
    // folders (image formats, print support) stay behind it.
    QStringList paths = libraryPaths();
    const QString ownDirectory = applicationDirPath();
    paths.removeAll(ownDirectory);
    paths.prepend(ownDirectory);
    setLibraryPaths(paths);

    setOrganizationName(QStringLiteral("KERVO"));
    setApplicationName(QStringLiteral("Lirunda"));
    setApplicationVersion(QStringLiteral("2.4.4"));

    // The proxy password may come from the credential store after the
    // proxy has been applied without it.
    connect(CredentialStore::instance(), &CredentialStore::passwordAvailable, this, [](const QString& key) {
        if (key == LirundaSettings::proxyPasswordKey())
            updateApplicationProxy();
    });

    m_settings->importSettings();
}

LirundaApplication::~LirundaApplication()
{
    // A window still open when the loop was left must not outlive the
    // services its tabs use.
    delete m_mainWindow.data();
    // Work that the window's operations left behind gives up by itself
    // within moments (print jobs abandoned on their printer threads, files of
    // downloads being removed); the program waits for it that long at most.
    const QDeadlineTimer leftBehind(leftBehindWaitMs);
    PrinterThread::waitForAbandoned(int(leftBehind.remainingTime()));
    DownloadTaskWriter::waitForFileWork(int(leftBehind.remainingTime()));
    // The document clients hold replies of the network manager.
    GetFavoritesClientAPI()->clearClients();
    GetShoppingCartUrlController()->clearClients();
    delete m_hardwareHash;
    m_hardwareHash = nullptr;
    if (m_localServer) {
        // Hand-overs still being read end here, unread.
        const QList<QLocalSocket*> connections = m_localServer->findChildren<QLocalSocket*>();
        for (QLocalSocket* connection : connections)
            connection->disconnect(this);
        m_localServer->close();
        delete m_localServer;
        m_localServer = nullptr;
    }
    delete m_cloud;
    m_cloud = nullptr;
    delete m_settings;
    m_settings = nullptr;
    delete m_networkManager;
    m_networkManager = nullptr;
}

LirundaApplication* LirundaApplication::instance()
{
    return qobject_cast<LirundaApplication*>(QCoreApplication::instance());
}

LirundaSettings* LirundaApplication::settings()
{
    LirundaApplication* application = instance();
    return application ? application->m_settings : nullptr;
}

QPointer<MainWindow> LirundaApplication::mainWindow()
{
    LirundaApplication* application = instance();
    return application ? application->m_mainWindow : QPointer<MainWindow>();
}

CloudSettingsInternal* LirundaApplication::cloud()
{
    LirundaApplication* application = instance();
    return application ? application->m_cloud : nullptr;
}

HttpsNetworkRequestManager* LirundaApplication::networkAccessManager()
{
    LirundaApplication* application = instance();
    return application ? application->m_networkManager : nullptr;
}

NetworkCookieJarEx* LirundaApplication::cookieJar()
{
    HttpsNetworkRequestManager* manager = networkAccessManager();
    return manager ? qobject_cast<NetworkCookieJarEx*>(manager->cookieJar()) : nullptr;
}

HardwareHash* LirundaApplication::hardwareHasher()
{
    LirundaApplication* application = instance();
    return application ? application->m_hardwareHash : nullptr;
}

PageWidgetManager* LirundaApplication::pageWidgetManager()
{
    LirundaApplication* application = instance();
    return application ? application->m_pageWidgetManager : nullptr;
}

UrlArray LirundaApplication::extractUrlFromFile(const QString& path)
{
    UrlArray result;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        result.loadFromFile(file);
    return result;
}

UrlArray LirundaApplication::startUrlsFromArguments(const QStringList& arguments)
{
    UrlArray urls;
    const int uriIndex = arguments.indexOf(QStringLiteral("-uri"));
    if (uriIndex >= 0) {
        if (uriIndex + 1 < arguments.size())
            urls.urls.append(UrlArray::fromEncoded(arguments.at(uriIndex + 1).toUtf8()));
    } else if (arguments.size() > 1) {
        urls = extractUrlFromFile(arguments.at(1));
    }
    return urls;
}

int LirundaApplication::exec()
{
    setStyle(new MyStyle);

    const UrlArray startUrls = startUrlsFromArguments(arguments());

    if (QLocalSocket* socket = connectToRunningInstance()) {
        // Another instance runs: hand the start documents over and leave as
        // soon as the socket is gone.
        int leftOut = 0;
        socket->write(NamedPipeMessage::write(startUrls, &leftOut));
        socket->flush();
        connect(socket, SIGNAL(disconnected()), socket, SLOT(deleteLater()));
        connect(socket, SIGNAL(destroyed()), this, SLOT(quit()));
        socket->disconnectFromServer();
        const int result = QApplication::exec();
        if (leftOut == 0 && !startUrls.truncated)
            return result;
        // What fitted is opened there; the caller learns that the rest was not.
        qWarning("Not all start documents were handed to the running instance: at most %d are handed over at a time.",
                 NamedPipeMessage::maxUrls);
        return 1;
    }

    if (LirundaSettings::isDebugLogEnabled()) {
        Logging::DebugListener* listener = Logging::DebugListener::instance();
        listener->setBaseName(applicationName());
        listener->setOptions(Logging::DebugListener::TimeStamp);
        listener->install();
    }

    createNetworkAccessManager();

    installTranslators();
    updateApplicationProxy();

    m_mainWindow = new MainWindow(m_networkManager, startUrls, nullptr);

    connect(this, SIGNAL(incomingUrl(UrlArray)), m_mainWindow, SLOT(handleLinkClickedInNewTab(UrlArray)));
    connect(m_cloud, SIGNAL(syncStateChanged(bool)), m_mainWindow, SLOT(applySyncState(bool)));
    connect(m_networkManager, SIGNAL(canCheckUpdates()), m_mainWindow, SLOT(checkUpdates()));
    connect(m_mainWindow, &MainWindow::firstFrameShown, this, [] { loadImagePluginsAhead(); });

    m_mainWindow->show();
    if (startUrls.truncated)
        tellStartDocumentsLeftOut();
    return QApplication::exec();
}

void LirundaApplication::createNetworkAccessManager()
{
    if (m_networkManager)
        return;
    auto* manager = new NetworkAccessManagerEx(hardwareHasher(), this);
    m_networkManager = manager;
    connect(manager, SIGNAL(syncDataAppeared(bool,QByteArray)), m_cloud, SLOT(applyIncomingSettings(bool,QByteArray)));
}

void LirundaApplication::updateApplicationProxy()
{
    LirundaSettings* store = settings();
    if (!store)
        return;
    const QNetworkProxy proxy = store->proxy();
    if (proxy.type() == QNetworkProxy::DefaultProxy) {
        QNetworkProxyFactory::setUseSystemConfiguration(true);
    } else {
        QNetworkProxyFactory::setUseSystemConfiguration(false);
        if (proxy.password().isEmpty()) {
            QNetworkProxy::setApplicationProxy(proxy);
        } else {
            // Proxies get the password as the bytes of the local encoding,
            // one byte per character, as they always have.
            QNetworkProxy withPassword(proxy);
            withPassword.setPassword(QString::fromLatin1(proxy.password().toLocal8Bit()));
            QNetworkProxy::setApplicationProxy(withPassword);
        }
    }
    if (HttpsNetworkRequestManager* manager = networkAccessManager())
        manager->removeSslThumbCache();
}

void LirundaApplication::installTranslators()
{
    // Never leave the previous language's pair behind.
    removeTranslators();

    QString code = m_settings ? m_settings->language() : QString();
    if (code.isEmpty())
        code = QLocale::system().name().left(2);
    const QString directory = applicationDirPath();

    auto* qtTranslator = new QTranslator(this);
    if (qtTranslator->load(QStringLiteral("qt_") + code, directory)) {
        m_qtTranslator = qtTranslator;
        installTranslator(m_qtTranslator);
    } else {
        delete qtTranslator;
    }

    auto* appTranslator = new QTranslator(this);
    if (appTranslator->load(applicationName() + QLatin1Char('_') + code, directory)) {
        m_appTranslator = appTranslator;
        installTranslator(m_appTranslator);
    } else {
        delete appTranslator;
    }
}

void LirundaApplication::removeTranslators()
{
    // A removed translator is never installed again: kept, one pair would
    // pile up per change of language.
    for (QTranslator** translator : { &m_qtTranslator, &m_appTranslator }) {
        if (*translator) {
            removeTranslator(*translator);
            delete *translator;
            *translator = nullptr;
        }
    }
}

bool LirundaApplication::event(QEvent* e)
{
    if (e->type() == QEvent::FileOpen) {
        const UrlArray urls = extractUrlFromFile(static_cast<QFileOpenEvent*>(e)->file());
        if (m_mainWindow) {
            m_mainWindow->setStartDocument(urls);
            QTimer::singleShot(1000, m_mainWindow.data(), SLOT(openStartDocument()));
            if (urls.truncated)
                tellStartDocumentsLeftOut();
        }
        return true;
    }
    return QApplication::event(e);
}

void LirundaApplication::reportDeliveryError(const QString& text)
{
    const QString title = tr("Error");
    if (QThread::currentThread() == thread()) {
        QMessageBox::critical(nullptr, title, text, QMessageBox::Ok);
        return;
    }
    // No widgets outside the GUI thread: log it here, show it there.
    qCritical("%s", qPrintable(text));
    QMetaObject::invokeMethod(this, [title, text] {
        QMessageBox::critical(nullptr, title, text, QMessageBox::Ok);
    }, Qt::QueuedConnection);
}

bool LirundaApplication::notify(QObject* receiver, QEvent* e)
{
    try {
        return QApplication::notify(receiver, e);
    } catch (const std::bad_alloc&) {
        MemoryManager::instance()->tryFree(0xFFFFFFFFu);
    } catch (const std::exception& error) {
        reportDeliveryError(QStringLiteral("Error \"%1\" sending event \"%2\" to object \"%3 (%4)\"")
                                .arg(QString::fromLocal8Bit(error.what()))
                                .arg(typeName(typeid(*e)))
                                .arg(QString::fromLocal8Bit(receiver->objectName().toLocal8Bit()))
                                .arg(typeName(typeid(*receiver))));
    } catch (...) {
        reportDeliveryError(QStringLiteral("Error <unknown> sending event \"%1\" to object \"%2 (%3)\"")
                                .arg(typeName(typeid(*e)))
                                .arg(QString::fromLocal8Bit(receiver->objectName().toLocal8Bit()))
                                .arg(typeName(typeid(*receiver))));
    }
    return false;
}
