// The application object: event delivery guard, proxy application, library
// paths, the style, and the whole start-up inside exec().
#include "FakeService.h"
#include "TestMain.h"

#include "core/LirundaSettings.h"
#include "core/MemoryManager.h"
#include "core/MemoryUser.h"
#include "core/MyStyle.h"
#include "core/NamedPipeMessage.h"
#include "network/CloudSettingsInternal.h"
#include "network/WebPageEx.h"
#include "shell/BrowserWidget.h"
#include "shell/MainWindow.h"
#include "shell/TabWidgetEx.h"

#include <QDockWidget>
#include <QFileOpenEvent>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QNetworkProxyFactory>
#include <QPainter>
#include <QStyleOption>
#include <QTabWidget>
#include <QTemporaryFile>
#include <QWebFrame>
#include <QWebView>

#include <stdexcept>

namespace {

class Thrower : public QObject
{
public:
    enum Kind { BadAlloc, Standard, Other };
    explicit Thrower(Kind kind)
        : m_kind(kind)
    {
        setObjectName(QStringLiteral("thrower"));
    }

protected:
    bool event(QEvent* e) override
    {
        if (e->type() != QEvent::User)
            return QObject::event(e);
        switch (m_kind) {
        case BadAlloc:
            throw std::bad_alloc();
        case Standard:
            throw std::runtime_error("disk on fire");
        case Other:
            throw 42;
        }
        return true;
    }

private:
    Kind m_kind;
};

class RecordingUser : public QObject, public MemoryUser
{
public:
    QList<unsigned int> asked;
    int memoryUserPriority() override { return 1; }
    unsigned int freeMemoryAsPossible(unsigned int bytes) override
    {
        asked.append(bytes);
        return 0;
    }
};

QRect paintedArea(QStyle::State state)
{
    QImage image(60, 60, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QStyleOption option;
    option.rect = QRect(20, 20, 16, 16);
    option.state = state;
    MyStyle style;
    style.drawPrimitive(QStyle::PE_IndicatorTabClose, &option, &painter, nullptr);
    painter.end();
    QRect area;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                area |= QRect(x, y, 1, 1);
    return area;
}

} // namespace

class TestApplication : public QObject
{
    Q_OBJECT

private slots:
    void namesAndLibraryPaths()
    {
        QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("KERVO"));
        QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Lirunda"));
        QCOMPARE(QCoreApplication::applicationVersion(), QStringLiteral("2.4.4"));
        const QStringList paths = QCoreApplication::libraryPaths();
        QCOMPARE(paths.first(), QCoreApplication::applicationDirPath());
        QVERIFY(paths.contains(QLibraryInfo::location(QLibraryInfo::PluginsPath)));
        QVERIFY(LirundaApplication::instance());
        QVERIFY(LirundaApplication::settings());
        QVERIFY(LirundaApplication::cloud());
        QVERIFY(LirundaApplication::hardwareHasher());
        QVERIFY(LirundaApplication::pageWidgetManager());
    }

    void allocationFailureInEventDeliveryFreesMemory()
    {
        RecordingUser user;
        MemoryManager::instance()->registerMemoryUser(&user);
        Thrower thrower(Thrower::BadAlloc);
        QEvent event(QEvent::User);
        QCOMPARE(QCoreApplication::sendEvent(&thrower, &event), false);
        QCOMPARE(user.asked, (QList<unsigned int> { 0xFFFFFFFFu, 0xFFFFFFFFu }));
        QVERIFY(!QApplication::activeModalWidget());
    }

    void otherExceptionsAreShown_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("standard exception")
            << int(Thrower::Standard) << QStringLiteral("Error \"disk on fire\" sending event \"QEvent\" to object \"thrower (%1)\"");
        QTest::newRow("anything else")
            << int(Thrower::Other) << QStringLiteral("Error <unknown> sending event \"QEvent\" to object \"thrower (%1)\"");
    }

    void otherExceptionsAreShown()
    {
        QFETCH(int, kind);
        QFETCH(QString, text);
        Thrower thrower(static_cast<Thrower::Kind>(kind));
        QString shown;
        QTimer::singleShot(0, [&shown] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                shown = box->text();
                QCOMPARE(box->windowTitle(), QStringLiteral("Error"));
                box->accept();
            }
        });
        QEvent event(QEvent::User);
        QCOMPARE(QCoreApplication::sendEvent(&thrower, &event), false);
        QCOMPARE(shown, text.arg(QString::fromLatin1("(anonymous namespace)::Thrower")));
    }

    void storedProxyIsApplied()
    {
        LirundaSettings* settings = LirundaApplication::settings();
        settings->setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), 3128,
                                         QStringLiteral("ann"), QStringLiteral("p\u00e4ss")));
        const QNetworkProxy applied = QNetworkProxy::applicationProxy();
        QCOMPARE(applied.type(), QNetworkProxy::HttpProxy);
        QCOMPARE(applied.hostName(), QStringLiteral("127.0.0.1"));
        QCOMPARE(applied.port(), quint16(3128));
        // The bytes of the local encoding, one per character.
        QCOMPARE(applied.password(), QString::fromLatin1(QStringLiteral("p\u00e4ss").toLocal8Bit()));

        settings->setProxy(QNetworkProxy(QNetworkProxy::DefaultProxy));
        QVERIFY(QNetworkProxyFactory::usesSystemConfiguration());
        QNetworkProxyFactory::setUseSystemConfiguration(false);
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    }

    void styleDrawsItsOwnTabCloseButtons()
    {
        MyStyle style;
        QCOMPARE(style.pixelMetric(QStyle::PM_SmallIconSize), 16);
        QCOMPARE(style.pixelMetric(QStyle::PM_LargeIconSize), style.baseStyle()->pixelMetric(QStyle::PM_LargeIconSize));
        const QRect resting = paintedArea(QStyle::State_None);
        const QRect hovered = paintedArea(QStyle::State_MouseOver);
        QVERIFY(!resting.isEmpty());
        QVERIFY(QRect(20, 20, 12, 11).contains(resting));
        QVERIFY(QRect(18, 18, 16, 15).contains(hovered));
        QVERIFY(hovered.left() < resting.left() && hovered.top() < resting.top());
        QVERIFY(hovered.width() > resting.width());
        QCOMPARE(paintedArea(QStyle::State_Sunken), hovered);
    }

    void fileOpenWithoutWindowIsConsumed()
    {
        QFileOpenEvent event(QStringLiteral("/no/such/file"));
        QVERIFY(QCoreApplication::sendEvent(LirundaApplication::instance(), &event));
    }

    // Runs the whole start-up once; the checks happen inside the event loop.
    void startUpInsideExec()
    {
        FakeService service;
        QVERIFY(service.start());
        service.route(QStringLiteral("*"), FakeResponse::ok("<html><head><title>t</title></head><body>x</body></html>"));
        testsupport::writeServiceConfiguration(service.baseUrl());
        LirundaApplication* application = LirundaApplication::instance();
        LirundaApplication::settings()->setOperationsPanelIsVisible(false);

        QTemporaryFile startFile;
        QVERIFY(startFile.open());
        startFile.write(service.url(QStringLiteral("/opened/by/desktop")).toEncoded() + "\n");
        startFile.flush();

        bool checked = false;
        QTimer::singleShot(0, [&] {
            auto finish = qScopeGuard([&] { application->quit(); });
            QPointer<MainWindow> window = LirundaApplication::mainWindow();
            QVERIFY(window);
            QVERIFY(window->isVisible());
            QCOMPARE(window->windowTitle(), QStringLiteral("Lirunda"));
            QVERIFY(window->testAttribute(Qt::WA_DeleteOnClose));
            QVERIFY(LirundaApplication::networkAccessManager());
            QCOMPARE(QApplication::style()->metaObject()->className(), "MyStyle");

            // The home page opens half a second after the window was made.
            QTRY_COMPARE_WITH_TIMEOUT(service.requestsTo(QStringLiteral("/")).size(), 1, 10000);
            QCOMPARE(window->tabWidget()->count(), 1);

            // URLs from a later start open in new tabs; unusable ones are dropped.
            UrlArray handedOver;
            handedOver.urls = { service.url(QStringLiteral("/second/start")), QUrl(QStringLiteral("ftp://127.0.0.1/x")) };
            emit application->incomingUrl(handedOver);
            QCOMPARE(window->tabWidget()->count(), 2);
            QTRY_COMPARE_WITH_TIMEOUT(service.requestsTo(QStringLiteral("/second/start")).size(), 1, 10000);

            // A document handed over by the desktop opens a second later.
            QFileOpenEvent open(startFile.fileName());
            QVERIFY(QCoreApplication::sendEvent(application, &open));
            QTRY_COMPARE_WITH_TIMEOUT(window->tabWidget()->count(), 3, 5000);
            QTRY_COMPARE_WITH_TIMEOUT(service.requestsTo(QStringLiteral("/opened/by/desktop")).size(), 1, 10000);

            // A longer list than a start may open: the first 256 open in
            // order, the last of them current, and one note says so.
            QTemporaryFile longList;
            QVERIFY(longList.open());
            for (int i = 0; i < 300; ++i)
                longList.write(service.url(QStringLiteral("/many/%1").arg(i)).toEncoded() + '\n');
            longList.flush();
            QFileOpenEvent many(longList.fileName());
            QVERIFY(QCoreApplication::sendEvent(application, &many));
            QTRY_COMPARE_WITH_TIMEOUT(window->tabWidget()->count(), 3 + UrlArray::maxUrls, 10000);
            QCOMPARE(window->tabWidget()->currentIndex(), window->tabWidget()->count() - 1);
            auto* current = qobject_cast<BrowserWidget*>(window->tabWidget()->currentWidget());
            QCOMPARE(current->page()->mainFrame()->requestedUrl(), service.url(QStringLiteral("/many/255")));
            const auto notes = [&window] {
                return window->findChildren<QMessageBox*>(QStringLiteral("startDocumentsLeftOutMessage"));
            };
            QCOMPARE(notes().size(), 1);
            QVERIFY(notes().first()->isVisible());
            QVERIFY(!notes().first()->isModal());
            // A hand-over cut meanwhile does not pile up a second note.
            UrlArray two;
            two.urls = { service.url(QStringLiteral("/cut/1")), service.url(QStringLiteral("/cut/2")) };
            application->readNamedPipeMessage(NamedPipeMessage::write(two), true);
            QCOMPARE(window->tabWidget()->count(), 3 + UrlArray::maxUrls + 2);
            QCOMPARE(notes().size(), 1);
            notes().first()->close();

            // Synchronisation turning on brings the dock in line with the setting.
            LirundaApplication::settings()->setOperationsPanelIsVisible(true);
            emit LirundaApplication::cloud()->syncStateChanged(false);
            QVERIFY(!window->operationsDock()->isVisibleTo(window));
            emit LirundaApplication::cloud()->syncStateChanged(true);
            QVERIFY(window->operationsDock()->isVisibleTo(window));
            checked = true;
        });
        QCOMPARE(application->exec(), 0);
        QVERIFY(checked);
    }
};

LIRUNDA_TEST_MAIN(TestApplication)
#include "tst_application.moc"
