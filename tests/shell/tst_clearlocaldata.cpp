// "Clear private data": the remembered choices, what each choice clears in
// memory and on disk, the keys, and the report when a file stays.
#include "FakeService.h"
#include "TestMain.h"

#include "network/ExpiringDiskCache.h"
#include "network/HttpsNetworkRequestManager.h"
#include "network/NetworkCookieJarEx.h"
#include "network/NetworkDualCache.h"
#include "shell/ClearLocalData.h"

#include <QAbstractNetworkCache>
#include <QCheckBox>
#include <QMessageBox>
#include <QNetworkCookie>
#include <QNetworkReply>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>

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
        // Every box that comes up is answered and noted.
        QStringList reports;
        QTimer answering;
        connect(&answering, &QTimer::timeout, this, [&reports] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                reports.append(box->text());
                box->accept();
            }
        });
        answering.start(10);
        ClearLocalData dialog;
        dialog.accept();
        jar->setCookiesStorage(storage);

        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(reports, QStringList{ QStringLiteral("Some private data could not be removed from the disk: cookies.") });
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
};

LIRUNDA_TEST_MAIN(TestClearLocalData)
#include "tst_clearlocaldata.moc"
