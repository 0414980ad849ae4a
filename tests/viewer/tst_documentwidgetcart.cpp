// The shopping cart in a real viewer against the fake service's cart: when
// the six cart actions are enabled, which pages each change sends, the
// message while the change is in flight and after it, failures, the wait
// for the cart list, and a viewer that goes away while it waits.
#include "FakeCart.h"
#include "FakeDocument.h"
#include "FakeHttp.h"
#include "FakeService.h"
#include "ModalAnswers.h"
#include "Screenshots.h"
#include "TestMain.h"

#include "service/DistancedItems.h"
#include "service/DistancedItemsUrlController.h"
#include "viewer/DocumentWidget.h"

#include <QAction>
#include <QLabel>
#include <QListView>
#include <QMovie>
#include <QTextDocument>
#include <QWindow>

#include <memory>
#include <optional>

using Pages = QList<int>;
using testsupport::FakeCart;
using testsupport::ModalAnswers;

namespace {

const QString documentPath = QStringLiteral("/doc/8");

// The enabled cart actions, in a fixed order, by short names.
QStringList enabledCartActions(const DocumentWidget* viewer)
{
    const QList<QPair<const char*, QString>> actions = {
        {"actionAddToShoppingCart", "add set"},
        {"actionRemoveFromShoppingCart", "remove set"},
        {"actionAddToCartCurrentPage", "add page"},
        {"actionRemoveFromShoppingCartCurrentPage", "remove page"},
        {"actionAddToCartThumbnails", "add selected"},
        {"actionRemoveFromShoppingCartThumbnails", "remove selected"},
    };
    QStringList enabled;
    for (const auto& action : actions) {
        if (viewer->findChild<QAction*>(QLatin1String(action.first))->isEnabled())
            enabled << action.second;
    }
    return enabled;
}

// Refuses the cart list with a 500 until put back; put back when it goes at
// the latest, however the row ends, so that later rows meet the cart again.
class RefusedCartList
{
public:
    RefusedCartList(FakeService& service, FakeCart& cart)
        : m_cart(cart)
    {
        service.route(QStringLiteral("/cart/list"), FakeResponse::withStatus(500));
    }
    ~RefusedCartList() { putBack(); }
    RefusedCartList(const RefusedCartList&) = delete;
    RefusedCartList& operator=(const RefusedCartList&) = delete;

    void putBack()
    {
        if (!m_putBack)
            m_cart.serve();
        m_putBack = true;
    }

private:
    FakeCart& m_cart;
    bool m_putBack = false;
};

} // namespace

class TestDocumentWidgetCart : public QObject
{
    Q_OBJECT

private:
    FakeService m_service;
    testsupport::FakeDocument m_document{m_service, documentPath, 12};
    FakeCart m_cart{m_service};

    // A viewer on page 7 with synchronisation on and the cart list loaded,
    // as a tab change leaves it.
    std::unique_ptr<DocumentWidget> openViewer(bool loadList = true)
    {
        std::unique_ptr<DocumentWidget> viewer(
            new DocumentWidget(nullptr, m_service.url(documentPath), 0, 7, 12, true, true, true, nullptr));
        QSignalSpy opened(viewer.get(), &DocumentWidget::documentOpened);
        viewer->resize(900, 650);
        viewer->show();
        if (!opened.wait(30000))
            return nullptr;
        viewer->applyGlobalSyncEvent(true);
        if (loadList) {
            QSignalSpy loaded(client(), &DistancedItems::queryItemsSuccessOnDocument);
            client()->queryItemsSuccess();
            if (!loaded.wait(30000))
                return nullptr;
        }
        return viewer;
    }

    DistancedItems* client() const { return GetShoppingCartUrlController()->items(m_service.url(documentPath)); }

    static void trigger(DocumentWidget* viewer, const char* name)
    {
        viewer->findChild<QAction*>(QLatin1String(name))->trigger();
    }

    static void select(DocumentWidget* viewer, const Pages& pages)
    {
        auto* list = viewer->findChild<QListView*>(QStringLiteral("listViewThumbnails"));
        QTRY_COMPARE(list->model()->rowCount(), 12);
        for (int page : pages)
            list->selectionModel()->select(list->model()->index(page - 1, 0), QItemSelectionModel::Select);
    }

    static QWidget* panel(const DocumentWidget* viewer)
    {
        return viewer->findChild<QWidget*>(QStringLiteral("cartMessage"));
    }

    // The panel's message: "hidden", "animation: TEXT" or "picture: TEXT".
    static QString message(const DocumentWidget* viewer)
    {
        const QWidget* shown = panel(viewer);
        if (!shown->isVisible())
            return QStringLiteral("hidden");
        const auto* picture = shown->findChild<QLabel*>(QStringLiteral("cartPictureLabel"));
        const auto* text = shown->findChild<QLabel*>(QStringLiteral("cartTextLabel"));
        QTextDocument document;
        document.setHtml(text->text());
        return (picture->movie() ? QStringLiteral("animation: ") : QStringLiteral("picture: "))
            + document.toPlainText().section(QLatin1Char('\n'), 0, 0);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(testsupport::startAsTheService(m_service));
        m_document.serve();
        m_cart.serve();
    }

    void init()
    {
        m_cart.setPages({});
        m_cart.holdAnswersBy(nullptr);
        m_cart.setFailChanges(false);
        m_service.clearRequests();
    }

    void enablingRules_data()
    {
        QTest::addColumn<QString>("setUp");
        QTest::addColumn<Pages>("inCart");
        QTest::addColumn<Pages>("selected");
        QTest::addColumn<QStringList>("enabled");

        QTest::newRow("page not in the cart, nothing selected")
            << "loaded" << Pages{2} << Pages() << QStringList{"add set", "remove set", "add page"};
        QTest::newRow("page in the cart, selection mixed")
            << "loaded" << Pages{7, 2} << Pages{2, 3}
            << QStringList{"add set", "remove set", "remove page", "add selected", "remove selected"};
        QTest::newRow("selection all in the cart")
            << "loaded" << Pages{2, 3} << Pages{3, 2}
            << QStringList{"add set", "remove set", "add page", "remove selected"};
        QTest::newRow("selection all out of the cart")
            << "loaded" << Pages() << Pages{4, 5} << QStringList{"add set", "remove set", "add page", "add selected"};
        QTest::newRow("synchronisation off: nothing") << "sync off" << Pages{7} << Pages{7} << QStringList();
        QTest::newRow("list never loaded: nothing") << "not loaded" << Pages{7} << Pages{7} << QStringList();
        QTest::newRow("list failed: nothing") << "failed" << Pages{7} << Pages{7} << QStringList();
        QTest::newRow("reset by a tab change: the usable rules")
            << "reset" << Pages() << Pages{4} << QStringList{"add set", "remove set", "add page", "add selected"};
        QTest::newRow("current page in flight: only the page-set actions")
            << "page in flight" << Pages() << Pages{4} << QStringList{"add set", "remove set"};
    }

    void enablingRules()
    {
        QFETCH(QString, setUp);
        QFETCH(Pages, inCart);
        QFETCH(Pages, selected);
        QFETCH(QStringList, enabled);

        m_cart.setPages(inCart);
        std::optional<RefusedCartList> refused;
        if (setUp == QLatin1String("failed"))
            refused.emplace(m_service, m_cart);
        std::unique_ptr<DocumentWidget> viewer = openViewer(setUp != QLatin1String("failed")
                                                            && setUp != QLatin1String("not loaded"));
        QVERIFY(viewer);
        if (setUp == QLatin1String("failed")) {
            QSignalSpy failed(client(), &DistancedItems::queryItemsFailedOnDocument);
            client()->queryItemsSuccess();
            QVERIFY(failed.wait(30000));
            refused->putBack();
        } else if (setUp == QLatin1String("sync off")) {
            viewer->applyGlobalSyncEvent(false);
        } else if (setUp == QLatin1String("reset")) {
            client()->resetState(true);
        }
        // Answers wait for the test, not for a guessed time.
        const auto gate = std::make_shared<FakeGate>();
        m_cart.holdAnswersBy(gate);
        if (setUp == QLatin1String("page in flight")) {
            QVERIFY(client()->setPageMark(7, true, nullptr));
            viewer->refreshShoppingCartControlState();
        }
        select(viewer.get(), selected);
        // The thumbnail menu brings the actions up to date with the selection.
        ModalAnswers answers;
        answers.then(ModalAnswers::dismiss());
        emit viewer->findChild<QListView*>(QStringLiteral("listViewThumbnails"))->customContextMenuRequested(QPoint());
        QCOMPARE(enabledCartActions(viewer.get()), enabled);
        if (setUp == QLatin1String("page in flight")) {
            // Confirmed: the page's actions follow at once.
            gate->open();
            QTRY_COMPARE(enabledCartActions(viewer.get()), QStringList({"add set", "remove set", "remove page",
                                                                       "add selected"}));
        }
    }

    void changesAndTheirMessages_data()
    {
        QTest::addColumn<QString>("actionName");
        QTest::addColumn<Pages>("inCart");
        QTest::addColumn<Pages>("selected");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<QString>("working");
        QTest::addColumn<QString>("done");
        QTest::addColumn<Pages>("cartAfter");

        const QString adding = QStringLiteral("animation: Adding items to shopping cart...");
        const QString removing = QStringLiteral("animation: Removing items from shopping cart...");
        const QString added = QStringLiteral("picture: Items was added to shopping cart");
        const QString removed = QStringLiteral("picture: Items was removed from shopping cart");
        QTest::newRow("add the current page") << "actionAddToCartCurrentPage" << Pages() << Pages() << QString()
                                              << QStringList{"+7"} << adding << added << Pages{7};
        QTest::newRow("remove the current page")
            << "actionRemoveFromShoppingCartCurrentPage" << Pages{7, 9} << Pages() << QString() << QStringList{"-7"}
            << removing << removed << Pages{9};
        QTest::newRow("add a typed set of three pages")
            << "actionAddToShoppingCart" << Pages{5} << Pages() << "3,5,9" << QStringList{"+3,5,9"} << adding
            << added << Pages{3, 5, 9};
        QTest::newRow("add a page named twice") << "actionAddToShoppingCart" << Pages() << Pages() << "4,4"
                                                << QStringList{"+4"} << adding << added << Pages{4};
        QTest::newRow("remove a typed range") << "actionRemoveFromShoppingCart" << Pages{1, 2, 3, 4} << Pages()
                                              << "2-3" << QStringList{"-2-3"} << removing << removed << Pages{1, 4};
        QTest::newRow("add selected thumbnails") << "actionAddToCartThumbnails" << Pages() << Pages{11, 2}
                                                 << QString() << QStringList{"+2,11"} << adding << added
                                                 << Pages{2, 11};
        QTest::newRow("remove selected thumbnails")
            << "actionRemoveFromShoppingCartThumbnails" << Pages{2, 11} << Pages{11} << QString()
            << QStringList{"-11"} << removing << removed << Pages{2};
        QTest::newRow("adding pages all in the cart sends nothing")
            << "actionAddToShoppingCart" << Pages{3, 4} << Pages() << "3-4" << QStringList() << QString() << added
            << Pages{3, 4};
    }

    void changesAndTheirMessages()
    {
        QFETCH(QString, actionName);
        QFETCH(Pages, inCart);
        QFETCH(Pages, selected);
        QFETCH(QString, typed);
        QFETCH(QStringList, sent);
        QFETCH(QString, working);
        QFETCH(QString, done);
        QFETCH(Pages, cartAfter);

        m_cart.setPages(inCart);
        std::unique_ptr<DocumentWidget> viewer = openViewer();
        QVERIFY(viewer);
        select(viewer.get(), selected);
        const auto gate = std::make_shared<FakeGate>();
        m_cart.holdAnswersBy(gate);

        ModalAnswers answers;
        if (!typed.isEmpty())
            answers.then(ModalAnswers::typePages(typed));
        trigger(viewer.get(), qPrintable(actionName));
        QCOMPARE(answers.pending(), 0);
        const QString row = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
        if (!working.isEmpty()) {
            QCOMPARE(message(viewer.get()), working);
            QVERIFY(testsupport::keepScreenshot(viewer.get(), QStringLiteral("viewer-cart-working-") + row));
            QTRY_COMPARE(m_cart.changes(), sent);
            QCOMPARE(message(viewer.get()), working);
            gate->open();
            QTRY_COMPARE(message(viewer.get()), done);
            QVERIFY(testsupport::keepScreenshot(viewer.get(), QStringLiteral("viewer-cart-done-") + row));
        } else {
            // Nothing to change: the outcome at once, over the animation.
            QCOMPARE(message(viewer.get()), done);
        }
        QCOMPARE(m_cart.changes(), sent);
        QCOMPARE(m_cart.pages(), cartAfter);
        QTRY_COMPARE_WITH_TIMEOUT(message(viewer.get()), QStringLiteral("hidden"), 10000);
    }

    void secondChangeWhileTheFirstIsInFlight()
    {
        std::unique_ptr<DocumentWidget> viewer = openViewer();
        QVERIFY(viewer);
        const auto gate = std::make_shared<FakeGate>();
        m_cart.holdAnswersBy(gate);
        // The message as each page is confirmed, after the viewer has seen it.
        QStringList messages;
        connect(client(), &DistancedItems::itemChangeSuccessOnDocument, viewer.get(),
                [&] { messages << message(viewer.get()); });
        trigger(viewer.get(), "actionAddToCartCurrentPage");
        ModalAnswers answers;
        answers.then(ModalAnswers::typePages("1-2"));
        trigger(viewer.get(), "actionAddToShoppingCart");
        QCOMPARE(message(viewer.get()), QStringLiteral("animation: Adding items to shopping cart..."));
        // Two requests at once: the service may get either first.
        QTRY_COMPARE(m_cart.changes().size(), 2);
        QStringList sent = m_cart.changes();
        sent.sort();
        QCOMPARE(sent, QStringList({"+1-2", "+7"}));
        QVERIFY(messages.isEmpty());
        gate->open();

        // The animation stays until every page of both is confirmed.
        QTRY_COMPARE(messages.size(), 3);
        QCOMPARE(messages, QStringList({"animation: Adding items to shopping cart...",
                                        "animation: Adding items to shopping cart...",
                                        "picture: Items was added to shopping cart"}));
        QCOMPARE(m_cart.pages(), Pages({1, 2, 7}));
    }

    void failureStaysUntilHidden()
    {
        m_cart.setPages({7});
        std::unique_ptr<DocumentWidget> viewer = openViewer();
        QVERIFY(viewer);
        m_cart.setFailChanges(true);
        trigger(viewer.get(), "actionRemoveFromShoppingCartCurrentPage");
        QTRY_COMPARE(message(viewer.get()), QStringLiteral("picture: Operations on shopping cart was failed"));
        QVERIFY(testsupport::keepScreenshot(viewer.get(), QStringLiteral("viewer-cart-failed")));
        // The mark is back as it was, and the actions follow it.
        QVERIFY(client()->isPageMarked(7));
        QVERIFY(enabledCartActions(viewer.get()).contains(QStringLiteral("remove page")));

        auto* text = panel(viewer.get())->findChild<QLabel*>(QStringLiteral("cartTextLabel"));
        QVERIFY(text->text().contains(QStringLiteral("liru-cart://local/hide")));
        emit text->linkActivated(QStringLiteral("liru-cart://local/hide"));
        QCOMPARE(message(viewer.get()), QStringLiteral("hidden"));
    }

    void refusedChangeFailsAtOnce()
    {
        std::unique_ptr<DocumentWidget> viewer = openViewer();
        QVERIFY(viewer);
        m_cart.holdAnswersBy(std::make_shared<FakeGate>());
        trigger(viewer.get(), "actionAddToCartCurrentPage");
        // Page 7 is in flight: the client refuses a second change of it.
        QMetaObject::invokeMethod(viewer.get(), "removeFromShoppingCartCurrentPage");
        QCOMPARE(message(viewer.get()), QStringLiteral("picture: Operations on shopping cart was failed"));
        QTRY_COMPARE(m_cart.changes(), QStringList{"+7"});
    }

    void noSelectedThumbnail_data()
    {
        QTest::addColumn<QString>("actionName");
        QTest::addColumn<QString>("warning");
        QTest::newRow("add") << "addToShoppingCartThumbnails"
                             << " | There are no selected pages to add to shopping cart.";
        QTest::newRow("remove") << "removeFromShoppingCartThumbnails"
                                << " | There are no selected pages to remove from shopping cart.";
    }

    void noSelectedThumbnail()
    {
        QFETCH(QString, actionName);
        QFETCH(QString, warning);
        std::unique_ptr<DocumentWidget> viewer = openViewer();
        QVERIFY(viewer);
        ModalAnswers answers;
        answers.then(ModalAnswers::press(QMessageBox::Ok));
        // The action itself is disabled without a selection; the slot still answers.
        QMetaObject::invokeMethod(viewer.get(), qPrintable(actionName));
        QCOMPARE(answers.met, QStringList{warning});
        QCOMPARE(m_cart.changes(), QStringList());
        QCOMPARE(message(viewer.get()), QStringLiteral("hidden"));
    }

    void pageSetDialogTitles()
    {
        std::unique_ptr<DocumentWidget> viewer = openViewer();
        QVERIFY(viewer);
        ModalAnswers answers;
        answers.then(ModalAnswers::dismiss()).then(ModalAnswers::dismiss());
        trigger(viewer.get(), "actionAddToShoppingCart");
        trigger(viewer.get(), "actionRemoveFromShoppingCart");
        QCOMPARE(answers.met, QStringList({"Select pages to add to shopping cart",
                                           "Select pages to remove from shopping cart"}));
        QCOMPARE(m_cart.changes(), QStringList());
    }

    void waitForTheCartList_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QStringList>("sent");
        QTest::newRow("the list arrives: the change goes on") << false << QStringList{"+7"};
        QTest::newRow("cancelled: nothing is sent") << true << QStringList();
    }

    void waitForTheCartList()
    {
        QFETCH(bool, cancel);
        QFETCH(QStringList, sent);
        std::unique_ptr<DocumentWidget> viewer = openViewer(false);
        QVERIFY(viewer);
        const auto gate = std::make_shared<FakeGate>();
        m_cart.holdAnswersBy(gate);
        client()->resetState(true);
        client()->queryItemsSuccess();
        QCOMPARE(client()->replyState(), int(RemotePageSet::Reloading));

        ModalAnswers answers;
        bool boxOverTheViewer = false;
        answers.then([&](QWidget* box) {
            // The window manager keeps a box over the window it belongs to.
            boxOverTheViewer = box->windowHandle()
                && box->windowHandle()->transientParent() == viewer->window()->windowHandle();
            // The list comes only while the box waits for it.
            if (cancel)
                ModalAnswers::press(QMessageBox::Cancel)(box);
            else
                gate->open();
        });
        QMetaObject::invokeMethod(viewer.get(), "addToShoppingCartCurrentPage");
        QCOMPARE(answers.met, QStringList{"Lirunda | Synchronizing shopping cart, please wait..."});
        QVERIFY(boxOverTheViewer);
        if (cancel) {
            // The list that comes after all does not send the cancelled change.
            QSignalSpy loaded(client(), &DistancedItems::queryItemsSuccessOnDocument);
            gate->open();
            QVERIFY(loaded.wait(30000));
        }
        QTRY_COMPARE(m_cart.changes(), sent);
    }

    void viewerGoneWhileWaitingForTheList()
    {
        std::unique_ptr<DocumentWidget> viewer = openViewer(false);
        QVERIFY(viewer);
        m_cart.holdAnswersBy(std::make_shared<FakeGate>());
        client()->queryItemsSuccess();
        QPointer<DistancedItems> shared = client();
        ModalAnswers answers;
        // The box goes first, while the viewer is still whole: it still
        // holds its cart client.
        bool clientHeldWhenTheBoxWent = false;
        answers.then([&](QWidget* box) {
            connect(box, &QObject::destroyed, this, [&] { clientHeldWhenTheBoxWent = shared; });
            viewer.reset();
        });
        QMetaObject::invokeMethod(viewer.get(), "addToShoppingCartCurrentPage");
        QVERIFY(!viewer);
        QVERIFY(clientHeldWhenTheBoxWent);
        // The viewer held the only reference: its client went with it.
        QVERIFY(!shared);
        QCOMPARE(m_cart.changes(), QStringList());
    }
};

LIRUNDA_TEST_MAIN(TestDocumentWidgetCart)
#include "tst_documentwidgetcart.moc"
