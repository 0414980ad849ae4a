// "Clear private data": the remembered choices, what each choice clears in
// memory and on disk, the keys, and the report when a file stays.
#include "FakeService.h"
#include "TestMain.h"

#include "network/CacheExpiryWorker.h"
#include "network/ExpiringDiskCache.h"
#include "network/HttpsNetworkRequestManager.h"
#include "network/NetworkAccessManagerEx.h"
#include "network/NetworkCookieJarEx.h"
#include "network/NetworkDualCache.h"
#include "shell/ClearLocalData.h"

#include <QAbstractNetworkCache>
#include <QCheckBox>
#include <QDir>
#include <QMessageBox>
#include <QNetworkCookie>
#include <QNetworkReply>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>

#include <atomic>

namespace {

QCheckBox* box(ClearLocalData& dialog, const QString& text)
{
    const QList<QCheckBox*> boxes = dialog.findChildren<QCheckBox*>();
    for (QCheckBox* candidate : boxes) {
        if (candidate->text() == text)
            return candidate;
    }
    qFatal("no check box %s", qPrintable(text));
    return nullptr;
}

QCheckBox* cookiesBox(ClearLocalData& dialog)
{
    return box(dialog, QStringLiteral("&Cookies"));
}

QCheckBox* cacheBox(ClearLocalData& dialog)
{
    return box(dialog, QStringLiteral("C&ache"));
}

QVariant remembered(const QString& key)
{
    QSettings store;
    return store.value(QStringLiteral("clearsaveddata/") + key);
}

// Answers every message box that comes up and notes what it said.
struct BoxAnswers
{
    BoxAnswers()
    {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                texts.append(box->text());
                box->accept();
            }
        });
        timer.start(10);
    }

    QStringList texts;
    QTimer timer;
};

} // namespace

class TestClearLocalData : public QObject
{
    Q_OBJECT

private:
    FakeService m_service;

    QUrl cachedUrl() const { return m_service.url(QStringLiteral("/cached")); }

    // A persistent cookie of the service and a page in the disk cache.
    bool fillPrivateData()
    {
        QNetworkCookie cookie("session", "secret");
        cookie.setPath(QStringLiteral("/"));
        cookie.setExpirationDate(QDateTime::currentDateTime().addDays(1));
        LirundaApplication::cookieJar()->setCookiesFromUrl({ cookie }, m_service.baseUrl());

        QNetworkReply* reply = LirundaApplication::networkAccessManager()->get(QNetworkRequest(cachedUrl()));
        QSignalSpy finished(reply, &QNetworkReply::finished);
        const bool done = finished.wait(10000);
        reply->readAll();
        delete reply;
        // The cache deletes cleared files on a thread of its own, where the
        // last test's clearing may still be under way: all of its work is
        // waited for.
        auto* cache = qobject_cast<NetworkDualCache*>(LirundaApplication::networkAccessManager()->cache());
        return done && hasCookies() && !ClearLocalData::remainingCookieFiles().isEmpty() && isCached() && cache
            && cache->diskPart()->waitForExpiry(10000) && !ClearLocalData::remainingCacheFiles().isEmpty();
    }

    bool hasCookies() const { return !LirundaApplication::cookieJar()->cookiesForUrl(m_service.baseUrl()).isEmpty(); }
    bool isCached() const { return LirundaApplication::networkAccessManager()->cache()->metaData(cachedUrl()).isValid(); }

private slots:
    void initTestCase()
    {
        LirundaApplication::instance()->createNetworkAccessManager();
        QVERIFY(m_service.start());
        m_service.route(QStringLiteral("/cached"),
                        FakeResponse::ok("<html>kept a while</html>").header("Cache-Control", "max-age=3600"));
    }

    void init()
    {
        QSettings().remove(QStringLiteral("clearsaveddata"));
        QVERIFY(fillPrivateData());
    }

    void cleanup()
    {
        LirundaApplication::cookieJar()->clearAll();
        LirundaApplication::networkAccessManager()->cache()->clear();
    }

    void choicesAreRememberedOnlyWhenConfirmed()
    {
        {
            ClearLocalData dialog;
            QVERIFY(cookiesBox(dialog)->isChecked());
            QVERIFY(cacheBox(dialog)->isChecked());
            cookiesBox(dialog)->setChecked(false);
            cacheBox(dialog)->setChecked(false);
            dialog.accept();
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
        }
        QCOMPARE(remembered(QStringLiteral("cookies")), QVariant(false));
        QCOMPARE(remembered(QStringLiteral("cache")), QVariant(false));
        // Nothing ticked, nothing cleared.
        QVERIFY(hasCookies());
        QVERIFY(isCached());

        {
            ClearLocalData dialog;
            QVERIFY(!cookiesBox(dialog)->isChecked());
            QVERIFY(!cacheBox(dialog)->isChecked());
            cookiesBox(dialog)->setChecked(true);
            dialog.reject();
        }
        QCOMPARE(remembered(QStringLiteral("cookies")), QVariant(false));
        ClearLocalData again;
        QVERIFY(!cookiesBox(again)->isChecked());
    }

    void clearing_data()
    {
        QTest::addColumn<bool>("cookies");
        QTest::addColumn<bool>("cache");
        QTest::newRow("cookies only") << true << false;
        QTest::newRow("cache only") << false << true;
        QTest::newRow("both") << true << true;
    }

    void clearing()
    {
        QFETCH(bool, cookies);
        QFETCH(bool, cache);
        ClearLocalData dialog;
        cookiesBox(dialog)->setChecked(cookies);
        cacheBox(dialog)->setChecked(cache);
        dialog.accept();

        QCOMPARE(hasCookies(), !cookies);
        QCOMPARE(ClearLocalData::remainingCookieFiles().isEmpty(), cookies);
        QCOMPARE(isCached(), !cache);
        QCOMPARE(ClearLocalData::remainingCacheFiles().isEmpty(), cache);
        QCOMPARE(remembered(QStringLiteral("cookies")), QVariant(cookies));
        QCOMPARE(remembered(QStringLiteral("cache")), QVariant(cache));
    }

    void returnConfirmsEscapeCancels()
    {
        {
            ClearLocalData dialog;
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            QTest::keyClick(&dialog, Qt::Key_Escape);
            QCOMPARE(dialog.result(), int(QDialog::Rejected));
        }
        QVERIFY(hasCookies());
        QVERIFY(!remembered(QStringLiteral("cookies")).isValid());

        ClearLocalData dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTest::keyClick(&dialog, Qt::Key_Return);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(!hasCookies());
        QVERIFY(!isCached());
    }

    void whatStaysOnDiskIsReportedOnce()
    {
        // Files nobody may delete, not even the superuser: the report must come.
        NetworkCookieJarEx* jar = LirundaApplication::cookieJar();
        const QString storage = jar->cookiesStorage();
        jar->setCookiesStorage(QStringLiteral("/proc/self"));
        BoxAnswers reports;
        ClearLocalData dialog;
        dialog.accept();
        jar->setCookiesStorage(storage);

        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(reports.texts, QStringList{ QStringLiteral("Some private data could not be removed from the disk: cookies.") });
        // What could be cleared was.
        QVERIFY(!hasCookies());
        QVERIFY(!isCached());
    }

    // The window, and the dialog with it, may go while the report is up: the
    // report goes with them, once.
    void reportGoesWithTheWindow()
    {
        NetworkCookieJarEx* jar = LirundaApplication::cookieJar();
        const QString storage = jar->cookiesStorage();
        jar->setCookiesStorage(QStringLiteral("/proc/self"));
        auto* window = new QWidget;
        const QPointer<ClearLocalData> dialog = new ClearLocalData(window);
        QString report;
        QTimer closing;
        connect(&closing, &QTimer::timeout, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box && window) {
                report = box->text();
                delete window;
                window = nullptr;
            }
        });
        closing.start(10);
        dialog->accept();
        jar->setCookiesStorage(storage);
        QCOMPARE(report, QStringLiteral("Some private data could not be removed from the disk: cookies."));
        QVERIFY(!window);
        QVERIFY(!dialog);
    }

    // A cache file that cannot be removed is reported as "cached pages".
    // Here a file comes into the cleared folder as the cache's thread
    // deletes it, so that the folder cannot go.
    void undeletableCacheFilesAreReported()
    {
        auto* cache = qobject_cast<NetworkDualCache*>(LirundaApplication::networkAccessManager()->cache());
        QVERIFY(cache);
        const QString folder = cache->diskCacheDirectory();
        std::atomic<bool> planted{ false };
        CacheExpiryWorker::setStepHook([&planted, folder](const std::atomic<bool>&) {
            const QStringList aside = QDir(folder).entryList({ CacheExpiryWorker::clearedFolderPrefix() + QLatin1Char('*') },
                                                            QDir::Dirs | QDir::NoDotAndDotDot);
            if (aside.isEmpty() || planted.exchange(true))
                return;
            QFile late(QDir(folder).filePath(aside.first() + QStringLiteral("/late.d")));
            late.open(QIODevice::WriteOnly);
        });
        BoxAnswers reports;
        ClearLocalData dialog;
        cookiesBox(dialog)->setChecked(false);
        cacheBox(dialog)->setChecked(true);
        dialog.accept();
        CacheExpiryWorker::setStepHook(nullptr);
        QVERIFY(planted.load());
        QCOMPARE(reports.texts, QStringList{ QStringLiteral("Some private data could not be removed from the disk: cached pages.") });
        QVERIFY(!isCached());
        // What stayed goes at the next start.
        for (const QString& aside : QDir(folder).entryList({ CacheExpiryWorker::clearedFolderPrefix() + QLatin1Char('*') },
                                                           QDir::Dirs | QDir::NoDotAndDotDot))
            QDir(QDir(folder).filePath(aside)).removeRecursively();
    }

    // The dialog waits for the cache's word in an event loop of its own: the
    // cache going (the program ending) ends the wait too, with no word.
    // Last: the program's manager has no cache after it.
    void clearingEndsWhenTheCacheGoes()
    {
        auto* cache = qobject_cast<NetworkDualCache*>(LirundaApplication::networkAccessManager()->cache());
        QVERIFY(cache);
        // The word never comes: the cache's thread is held.
        cache->diskPart()->holdExpiry(true);
        bool hung = false;
        QTimer::singleShot(200, this, [] { LirundaApplication::networkAccessManager()->setCache(nullptr); });
        // Only a dialog that waits on ends here.
        QTimer::singleShot(20000, this, [&hung] {
            hung = true;
            QCoreApplication::exit();
        });
        const BoxAnswers answers;
        ClearLocalData dialog;
        cookiesBox(dialog)->setChecked(false);
        cacheBox(dialog)->setChecked(true);
        dialog.accept();
        QVERIFY(!hung);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        // A cache again, for what follows.
        auto* fresh = new NetworkDualCache;
        fresh->setDiskCacheDirectory(NetworkAccessManagerEx::diskCacheDirectory());
        LirundaApplication::networkAccessManager()->setCache(fresh);
    }
};

LIRUNDA_TEST_MAIN(TestClearLocalData)
#include "tst_clearlocaldata.moc"
