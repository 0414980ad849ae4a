// Bookmarks in a real viewer against the fake bookmark service: the controls
// as the synchronisation, the list and the page's mark set them, adding with
// a comment, removing, failures, the wait for a list being loaded, a reset
// while a change is under way, and a viewer deleted while it waits.
#include "FakeBookmarkService.h"
#include "FakeService.h"
#include "TestMain.h"
#include "ViewerOnFakeService.h"

#include "network/CloudSettingsInternal.h"
#include "service/DistancedItems.h"
#include "service/DistancedItemsUrlController.h"
#include "service/DocumentBookmarks.h"
#include "service/FavoritesClientAPI.h"
#include "shell/EditTextDialog.h"
#include "viewer/DocumentWidget.h"
#include "viewer/Navigator.h"
#include "viewer/ThumbnailModel.h"

#include <QAction>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

#include <functional>

Q_DECLARE_METATYPE(FakeResponse)

namespace {

const QString addTip = QStringLiteral("Add bookmark");
const QString removeTip = QStringLiteral("Remove bookmark");

CloudSettingsInternal* cloud()
{
    return LirundaApplication::cloud();
}

void setSynchronized(bool on)
{
    cloud()->applyIncomingSettings(on, "{}");
}

// Answers the modal windows that open while the test waits inside the
// viewer: each time one shows, the handler gets it. It stops with the test.
class ModalAnswerer : public QObject
{
public:
    explicit ModalAnswerer(std::function<void(QWidget*)> handler)
        : m_handler(std::move(handler))
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal) {
                for (QWidget* window : QApplication::topLevelWidgets()) {
                    if (window->isVisible() && window->isModal())
                        modal = window;
                }
            }
            if (modal && modal != m_last) {
                m_last = modal;
                m_seen << modal->metaObject()->className();
                m_handler(modal);
            } else if (!modal) {
                m_last = nullptr;
            }
        });
        m_timer.start(20);
    }
    QStringList seen() const { return m_seen; }

private:
    std::function<void(QWidget*)> m_handler;
    QTimer m_timer;
    QPointer<QWidget> m_last;
    QStringList m_seen;
};

void acceptPrompt(QWidget* window, const QString& comment)
{
    if (auto* prompt = qobject_cast<EditTextDialog*>(window)) {
        prompt->setText(comment);
        prompt->accept();
    }
}

} // namespace

class TestViewerBookmarks : public QObject
{
    Q_OBJECT

private:
    FakeService m_service { FakeService::Transport::Https };
    ViewerOnFakeService m_fixture { m_service };
    FakeBookmarkService m_bookmarks;

    QAction* toggle() const { return m_fixture.action(QStringLiteral("actionToolbarAddToBookmarks")); }
    QAction* action(const char* name) const { return m_fixture.action(QLatin1String(name)); }
    // Changes of this test's document (one of an earlier test may still
    // arrive: the service runs in the same thread as the client).
    QList<FakeRequest> changes(const QString& path) const
    {
        const QByteArray document = "documentUrl=" + QUrl::toPercentEncoding(m_fixture.documentUrl().toString()) + '&';
        QList<FakeRequest> found;
        for (const FakeRequest& request : m_service.requestsTo(path)) {
            if (request.body.startsWith(document))
                found << request;
        }
        return found;
    }
    QList<FakeRequest> adds() const { return changes(QStringLiteral("/bookmarks/add")); }
    QList<FakeRequest> deletes() const { return changes(QStringLiteral("/bookmarks/delete")); }
    DocumentBookmarks* client() const { return GetFavoritesClientAPI()->bookmarks(m_fixture.documentUrl()); }
    ThumbnailModel* thumbnails() const { return m_fixture.viewer()->findChild<ThumbnailModel*>(); }

    // A viewer on a document whose given pages are bookmarked, its list
    // loaded (when synchronisation is on) and its first page shown.
    bool openWithMarks(const QMap<int, QString>& marks, bool synchronized = true)
    {
        m_bookmarks.setMarks(m_fixture.nextDocumentUrl(), marks);
        setSynchronized(synchronized);
        m_fixture.open();
        return QTest::qWaitFor(
            [this, synchronized] {
                return m_fixture.showsPage()
                    && (!synchronized || client()->replyState() == DocumentBookmarks::Loaded);
            },
            20000);
    }

    // The state of every bookmark control, in one line to compare.
    QString controls() const
    {
        return QStringLiteral("toggle %1 %2 \"%3\"; page actions %4 %5; thumbnail actions %6 %7")
            .arg(toggle()->isEnabled() ? "enabled" : "disabled", toggle()->isChecked() ? "checked" : "unchecked",
                 toggle()->toolTip(), action("actionAddToBookmarks")->isVisible() ? "add" : "-",
                 action("actionRemoveFromBookmarks")->isVisible() ? "remove" : "-",
                 action("actionAddToBookmarksThumbnails")->isEnabled() ? "add" : "-",
                 action("actionRemoveFromBookmarksThumbnails")->isEnabled() ? "remove" : "-");
    }
    static QString usable(bool marked)
    {
        return marked ? QStringLiteral("toggle enabled checked \"Remove bookmark\"; page actions - remove; "
                                       "thumbnail actions - remove")
                      : QStringLiteral("toggle enabled unchecked \"Add bookmark\"; page actions add -; "
                                       "thumbnail actions add -");
    }
    static QString inFlight(bool requested)
    {
        return QStringLiteral("toggle disabled %1 \"%2\"; page actions - -; thumbnail actions - -")
            .arg(requested ? "checked" : "unchecked", requested ? removeTip : addTip);
    }
    static QString unusable()
    {
        return QStringLiteral("toggle disabled unchecked \"Add bookmark\"; page actions - -; thumbnail actions - -");
    }

private slots:
    void initTestCase()
    {
        QVERIFY(ViewerOnFakeService::startService(m_service));
        m_bookmarks.install(m_service);
    }

    void init()
    {
        m_bookmarks.setListDelay(0);
        m_bookmarks.setChangeDelay(0);
        m_bookmarks.setChangeFailure(0);
        m_service.clearRequests();
    }

    void cleanup() { m_fixture.close(); }

    void controlsFollowTheState_data()
    {
        QTest::addColumn<bool>("synchronized");
        QTest::addColumn<FakeResponse>("listAnswer");
        QTest::addColumn<QString>("expected");

        QTest::newRow("list loaded, page marked") << true << FakeResponse() << usable(true);
        QTest::newRow("synchronisation off: nothing usable, whatever the mark")
            << false << FakeResponse() << unusable();
        QTest::newRow("list failed") << true << FakeResponse::withStatus(500) << unusable();
    }

    void controlsFollowTheState()
    {
        QFETCH(bool, synchronized);
        QFETCH(FakeResponse, listAnswer);
        QFETCH(QString, expected);

        if (listAnswer.status != 200)
            m_service.route(QStringLiteral("/bookmarks/list"), listAnswer);
        m_bookmarks.setMarks(m_fixture.nextDocumentUrl(), {{1, QString()}});
        setSynchronized(synchronized);
        m_fixture.open();
        QTRY_VERIFY(m_fixture.showsPage());
        if (synchronized)
            QTRY_VERIFY(client()->replyState() >= DocumentBookmarks::Loaded);
        QCOMPARE(controls(), expected);
        QCOMPARE(thumbnails()->isPageMarkLoaded(1), expected == usable(true));
        if (listAnswer.status != 200)
            m_bookmarks.install(m_service);

        // The unmarked page next to it.
        m_fixture.navigator()->moveNext();
        QCOMPARE(controls(), synchronized && listAnswer.status == 200 ? usable(false) : unusable());
    }

    // Synchronisation switched off forgets the list; switched on, the list
    // is asked for again.
    void synchronisationSwitched()
    {
        QVERIFY(openWithMarks({{1, QString()}}));
        QCOMPARE(controls(), usable(true));
        setSynchronized(false);
        QCOMPARE(controls(), unusable());
        QCOMPARE(client()->replyState(), int(DocumentBookmarks::NotLoaded));

        m_bookmarks.setMarks(m_fixture.documentUrl(), {});
        setSynchronized(true);
        QTRY_COMPARE(controls(), usable(false));
        QCOMPARE(m_service.requestsTo(QStringLiteral("/bookmarks/list")).size(), 2);
    }

    void addWithComment_data()
    {
        QTest::addColumn<QString>("comment");
        QTest::newRow("signs and spaces arrive intact") << QStringLiteral("C++ & more");
        QTest::newRow("an empty comment is sent as one") << QString();
    }

    void addWithComment()
    {
        QFETCH(QString, comment);
        QVERIFY(openWithMarks({}));
        m_bookmarks.setChangeDelay(300);
        QString caption;
        QString label;
        ModalAnswerer answerer([&](QWidget* window) {
            caption = window->windowTitle();
            label = window->findChild<QLabel*>()->text();
            acceptPrompt(window, comment);
        });

        toggle()->trigger();
        QCOMPARE(answerer.seen(), QStringList{"EditTextDialog"});
        QCOMPARE(caption, QStringLiteral("Adding a bookmark"));
        QCOMPARE(label, QStringLiteral("Enter a bookmark comment:"));
        // The requested state shows at once, the controls closed until the
        // service answers.
        QCOMPARE(controls(), inFlight(true));
        QCOMPARE(thumbnails()->isPageMarkLoaded(1), false);

        QTRY_COMPARE(controls(), usable(true));
        QVERIFY(thumbnails()->isPageMarkLoaded(1));
        QCOMPARE(adds().size(), 1);
        QVERIFY(adds().first().body.contains("comment="));
        QCOMPARE(m_bookmarks.marks(m_fixture.documentUrl()), (QMap<int, QString>{{1, comment}}));
    }

    void cancelledPromptSendsNothing()
    {
        QVERIFY(openWithMarks({}));
        ModalAnswerer answerer([](QWidget* window) {
            if (auto* prompt = qobject_cast<EditTextDialog*>(window))
                prompt->reject();
        });
        toggle()->trigger();
        QCOMPARE(answerer.seen(), QStringList{"EditTextDialog"});
        QCOMPARE(controls(), usable(false));
        QCoreApplication::processEvents();
        QCOMPARE(adds().size(), 0);
    }

    // The thumbnail actions act on the thumbnail list's current row, as the
    // current page's mark allows them.
    void thumbnailActions()
    {
        QVERIFY(openWithMarks({{3, QString()}}));
        QVERIFY(action("actionAddToBookmarksThumbnails")->isEnabled());
        auto* list = m_fixture.child<QListView>(QStringLiteral("listViewThumbnails"));
        list->setCurrentIndex(list->model()->index(1, 0));
        ModalAnswerer answerer([](QWidget* window) { acceptPrompt(window, QStringLiteral("second")); });
        action("actionAddToBookmarksThumbnails")->trigger();
        QTRY_COMPARE(m_bookmarks.marks(m_fixture.documentUrl()),
                     (QMap<int, QString>{{2, QStringLiteral("second")}, {3, QString()}}));
        QCOMPARE(m_fixture.currentPage(), 1);
        QCOMPARE(controls(), usable(false));
    }

    // A marked page loses its bookmark without a prompt.
    void removeMarkedPage()
    {
        QVERIFY(openWithMarks({{1, QStringLiteral("old")}}));
        ModalAnswerer answerer([](QWidget* window) { window->close(); });
        toggle()->trigger();
        QCOMPARE(controls(), inFlight(false));
        QTRY_COMPARE(controls(), usable(false));
        QCOMPARE(answerer.seen(), QStringList());
        QCOMPARE(deletes().size(), 1);
        QVERIFY(m_bookmarks.marks(m_fixture.documentUrl()).isEmpty());
    }

    void failedChangeRestoresTheMark_data()
    {
        QTest::addColumn<bool>("marked");
        QTest::newRow("add fails") << false;
        QTest::newRow("remove fails") << true;
    }

    void failedChangeRestoresTheMark()
    {
        QFETCH(bool, marked);
        QVERIFY(openWithMarks(marked ? QMap<int, QString>{{1, QString()}} : QMap<int, QString>()));
        m_bookmarks.setChangeFailure(500);
        ModalAnswerer answerer([](QWidget* window) { acceptPrompt(window, QStringLiteral("x")); });
        toggle()->trigger();
        QCOMPARE(controls(), inFlight(!marked));
        QTRY_COMPARE(controls(), usable(marked));
        QCOMPARE(thumbnails()->isPageMarkLoaded(1), marked);
    }

    // An action while the list is being loaded again waits for it in a box,
    // then goes on; Cancel in the box abandons it.
    void waitForTheList_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("the list arrives: the action goes on") << false;
        QTest::newRow("Cancel in the box: nothing is sent") << true;
    }

    void waitForTheList()
    {
        QFETCH(bool, cancel);
        QVERIFY(openWithMarks({}));
        m_bookmarks.setListDelay(cancel ? 5000 : 400);
        // As when the viewer's tab comes back after traffic elsewhere.
        client()->resetState(true);
        client()->queryBookmarksSuccess();
        QCOMPARE(client()->replyState(), int(DocumentBookmarks::Reloading));
        QCOMPARE(controls(), usable(false));

        QString boxText;
        QString boxTitle;
        bool boxOverTheViewer = false;
        bool secondReturnedAtOnce = false;
        ModalAnswerer answerer([&](QWidget* window) {
            if (auto* box = qobject_cast<QMessageBox*>(window)) {
                boxText = box->text();
                boxTitle = box->windowTitle();
                // The window manager keeps a box over the window it belongs to.
                boxOverTheViewer = box->windowHandle()
                    && box->windowHandle()->transientParent() == m_fixture.viewer()->window()->windowHandle();
                // A second action during the wait returns at once.
                toggle()->trigger();
                secondReturnedAtOnce = box->isVisible();
                if (cancel)
                    box->button(QMessageBox::Cancel)->click();
            }
            acceptPrompt(window, QStringLiteral("later"));
        });
        toggle()->trigger();
        QCOMPARE(boxText, QStringLiteral("Synchronizing bookmarks, please wait..."));
        QCOMPARE(boxTitle, QStringLiteral("Lirunda"));
        QVERIFY(boxOverTheViewer);
        QVERIFY(secondReturnedAtOnce);
        if (cancel) {
            QCOMPARE(answerer.seen(), QStringList{"QMessageBox"});
            QCOMPARE(client()->replyState(), int(DocumentBookmarks::Reloading));
            QCOMPARE(adds().size(), 0);
            return;
        }
        QCOMPARE(answerer.seen(), (QStringList{"QMessageBox", "EditTextDialog"}));
        QCOMPARE(client()->replyState(), int(DocumentBookmarks::Loaded));
        QTRY_COMPARE(adds().size(), 1);
        QTRY_COMPARE(controls(), usable(true));
    }

    // Synchronisation off while an add is under way: the controls close; the
    // list read when it is on again drops the change unreported and decides
    // the mark.
    void resetWhileChangeInFlight()
    {
        QVERIFY(openWithMarks({}));
        m_bookmarks.setChangeDelay(2000);
        ModalAnswerer answerer([](QWidget* window) { acceptPrompt(window, QStringLiteral("x")); });
        toggle()->trigger();
        QCOMPARE(controls(), inFlight(true));
        QSignalSpy changed(client(), &DocumentBookmarks::bookmarkChangeSuccessOnDocument);
        QSignalSpy failed(client(), &DocumentBookmarks::bookmarkChangeFailedOnDocument);

        setSynchronized(false);
        QCOMPARE(controls(), unusable());

        m_bookmarks.setMarks(m_fixture.documentUrl(), {{1, QString()}});
        setSynchronized(true);
        QTRY_COMPARE(controls(), usable(true));
        QCOMPARE(changed.count() + failed.count(), 0);
    }

    // A session reload may delete the viewer while it waits in the box or in
    // the prompt: the action ends there and sends nothing. A box that is up
    // goes first, while the viewer is still whole: it still holds its
    // bookmark client.
    void viewerDeletedWhileWaiting_data()
    {
        QTest::addColumn<QString>("waitingIn");
        QTest::newRow("the wait box") << QStringLiteral("QMessageBox");
        QTest::newRow("the comment prompt") << QStringLiteral("EditTextDialog");
    }

    void viewerDeletedWhileWaiting()
    {
        QFETCH(QString, waitingIn);
        QVERIFY(openWithMarks({}));
        if (waitingIn == QLatin1String("QMessageBox")) {
            m_bookmarks.setListDelay(5000);
            client()->resetState(true);
            client()->queryBookmarksSuccess();
        }
        QPointer<DocumentWidget> viewer = m_fixture.viewer();
        QPointer<DocumentBookmarks> held = client();
        bool clientHeldWhenTheBoxWent = false;
        ModalAnswerer answerer([&](QWidget* window) {
            if (QLatin1String(window->metaObject()->className()) != waitingIn)
                return;
            connect(window, &QObject::destroyed, this, [&] { clientHeldWhenTheBoxWent = held && held->referenceCount() > 0; });
            viewer->deleteLater();
        });
        toggle()->trigger();
        QVERIFY(!viewer);
        QCOMPARE(answerer.seen(), QStringList{waitingIn});
        QVERIFY(!held);
        if (waitingIn == QLatin1String("QMessageBox"))
            QVERIFY(clientHeldWhenTheBoxWent);
        QCoreApplication::processEvents();
        QCOMPARE(adds().size(), 0);
    }

    // The viewer gives its bookmark and cart clients back under the URL it
    // took them for, also when its URL was changed since.
    void clientsGoWithTheirViewer()
    {
        QVERIFY(openWithMarks({}));
        const QUrl url = m_fixture.documentUrl();
        QPointer<DocumentBookmarks> bookmarks = client();
        QPointer<DistancedItems> cart = GetShoppingCartUrlController()->items(url);
        QCOMPARE(bookmarks->referenceCount(), 1);

        m_fixture.viewer()->setUrl(m_service.url(QStringLiteral("/doc/elsewhere")));
        m_fixture.close();
        QVERIFY(!bookmarks);
        QVERIFY(!cart);
    }
};

LIRUNDA_TEST_MAIN(TestViewerBookmarks)
#include "tst_viewerbookmarks.moc"
