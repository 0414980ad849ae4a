// Text search in a real viewer against the fake service: the Search page,
// the answers and errors as the result tree shows them, moving through the
// results, superseded searches, and the highlight rectangles on the page as
// it turns, zooms and changes.
#include "FakeDocumentText.h"
#include "FakeService.h"
#include "Screenshots.h"
#include "TestMain.h"
#include "ViewerOnFakeService.h"

#include "core/LirundaSettings.h"
#include "core/SafeRichText.h"
#include "network/HttpsNetworkRequestManager.h"
#include "viewer/DocumentWidget.h"
#include "viewer/GraphicsViewPrivate.h"
#include "viewer/LabelDelegate.h"
#include "viewer/Navigator.h"
#include "viewer/Scaler.h"
#include "viewer/SearchAnswer.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QGraphicsItemGroup>
#include <QGraphicsPixmapItem>
#include <QGraphicsRectItem>
#include <QGraphicsView>
#include <QLineEdit>
#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QToolBox>
#include <QToolButton>
#include <QTreeView>
#include <QUrlQuery>

#include <algorithm>
#include <memory>

Q_DECLARE_METATYPE(FakeResponse)

namespace {

const QString searchPrefix = QStringLiteral("Error searching text. Server replied: ");

// The result tree as text: one line per row, indented by its level, with
// the page it leads to.
QStringList treeRows(const QAbstractItemModel* model, const QModelIndex& parent = QModelIndex(), int level = 0)
{
    QStringList rows;
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        const QVariant page = index.data(Qt::UserRole + 1);
        rows << QString(level * 2, QLatin1Char(' ')) + index.data().toString()
                + (page.isValid() ? QStringLiteral(" -> %1").arg(page.toInt()) : QString());
        rows += treeRows(model, index, level + 1);
    }
    return rows;
}

QList<QRectF> sorted(QList<QRectF> rectangles)
{
    std::sort(rectangles.begin(), rectangles.end(), [](const QRectF& a, const QRectF& b) {
        return qMakePair(a.top(), a.left()) < qMakePair(b.top(), b.left());
    });
    return rectangles;
}

bool near(const QRectF& a, const QRectF& b)
{
    const double tolerance = 1.0;
    return qAbs(a.left() - b.left()) < tolerance && qAbs(a.top() - b.top()) < tolerance
        && qAbs(a.right() - b.right()) < tolerance && qAbs(a.bottom() - b.bottom()) < tolerance;
}

} // namespace

class TestViewerSearch : public QObject
{
    Q_OBJECT

private:
    FakeService m_service { FakeService::Transport::Https };
    ViewerOnFakeService m_fixture { m_service };
    FakeDocumentText m_text;

    QLineEdit* field() const { return m_fixture.child<QLineEdit>(QStringLiteral("lineEditSearch")); }
    QPushButton* searchButton() const { return m_fixture.child<QPushButton>(QStringLiteral("pushButtonSearch")); }
    QPushButton* cancelButton() const { return m_fixture.child<QPushButton>(QStringLiteral("pushButtonCancelSearch")); }
    QTreeView* tree() const { return m_fixture.child<QTreeView>(QStringLiteral("treeViewSearchResult")); }
    QGraphicsItemGroup* highlights() const { return m_fixture.pageView()->highlightGroup; }
    int highlightCount() const { return highlights()->childItems().size(); }
    QList<FakeRequest> searches() const { return m_service.requestsTo(m_fixture.documentPath() + "/search"); }
    QList<FakeRequest> highlightRequests(int page) const
    {
        return m_service.requestsTo(m_fixture.documentPath() + QStringLiteral("/page/%1/search").arg(page));
    }

    // How each request of the viewer's document ended, by path, seen while
    // its reply still exists.
    QHash<QString, QNetworkReply::NetworkError> m_ended;
    std::unique_ptr<QObject> m_watcher;
    void watchEndings()
    {
        m_ended.clear();
        m_watcher = std::make_unique<QObject>();
        connect(LirundaApplication::networkAccessManager(), &QNetworkAccessManager::finished, m_watcher.get(),
                [this](QNetworkReply* reply) { m_ended.insert(reply->url().path(), reply->error()); });
    }
    QString highlightPath(int page) const
    {
        return m_fixture.documentPath() + QStringLiteral("/page/%1/search").arg(page);
    }

    // A viewer on a document whose text the search finds, its first page shown.
    bool openDocument(int pages = 3, double sessionMinutes = 0)
    {
        m_fixture.open(pages, sessionMinutes);
        m_text.install(m_service, m_fixture.documentPath());
        return QTest::qWaitFor([this] { return m_fixture.showsPage() && field()->isEnabled(); }, 20000);
    }

    // Types the text and presses Return; true once the answer is in the tree.
    bool searchFor(const QString& text)
    {
        field()->setText(text);
        QTest::keyClick(field(), Qt::Key_Return);
        return QTest::qWaitFor([this] { return searchButton()->isEnabled() && tree()->model()->rowCount() > 0; },
                               20000);
    }

    // Each highlight in the page picture's own pixels, and the rectangles in
    // points taken to those pixels: they cover the same place on the page
    // whatever the zoom and the turn.
    QList<QRectF> highlightsOnPicture() const
    {
        QList<QRectF> found;
        const QGraphicsPixmapItem* picture = m_fixture.pageView()->pageItem;
        for (QGraphicsItem* item : highlights()->childItems()) {
            auto* rectangle = qgraphicsitem_cast<QGraphicsRectItem*>(item);
            if (rectangle)
                found << picture->mapFromItem(rectangle, rectangle->rect()).boundingRect();
        }
        return sorted(found);
    }
    QList<QRectF> expectedOnPicture(const QList<QRectF>& points) const
    {
        const double pixelsPerPoint =
            m_fixture.pageView()->pageItem->pixmap().width() / m_fixture.document()->sizeOf(1).width();
        QList<QRectF> expected;
        for (const QRectF& rectangle : points) {
            expected << QRectF(rectangle.topLeft() * pixelsPerPoint, rectangle.size() * pixelsPerPoint);
        }
        return sorted(expected);
    }
    bool highlightsMatch(const QList<QRectF>& points) const
    {
        const QList<QRectF> found = highlightsOnPicture();
        const QList<QRectF> expected = expectedOnPicture(points);
        if (found.size() != expected.size())
            return false;
        for (int i = 0; i < found.size(); ++i) {
            if (!near(found.at(i), expected.at(i)))
                return false;
        }
        return true;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(ViewerOnFakeService::startService(m_service));

        // Placed over words of the fixture's text page, so that a screenshot
        // shows them marked.
        m_text.addWord(1, QStringLiteral("Lirunda"), QRectF(48, 36, 72, 28));
        m_text.addWord(1, QStringLiteral("library"), QRectF(94, 117, 31, 13));
        m_text.addWord(2, QStringLiteral("Library"), QRectF(94, 150, 31, 13));
        m_text.addWord(3, QStringLiteral("C++ & more"), QRectF(50, 50, 80, 12));
    }

    void init()
    {
        m_text.setDelay(0);
        m_service.clearRequests();
    }

    void cleanup()
    {
        m_fixture.close();
        m_watcher.reset();
        LirundaApplication::settings()->setLeftSideDocPanelIsVisible(true);
    }

    void showSearchPanel_data()
    {
        QTest::addColumn<bool>("panelShown");
        QTest::newRow("hidden panel is shown on its Search page") << false;
        QTest::newRow("shown panel switches to its Search page") << true;
    }

    void showSearchPanel()
    {
        QFETCH(bool, panelShown);
        QVERIFY(openDocument());
        auto* hidePanel = m_fixture.child<QToolButton>(QStringLiteral("toolButtonHidePanel"));
        auto* toolBox = m_fixture.child<QToolBox>(QStringLiteral("toolBox"));
        hidePanel->setChecked(panelShown);
        toolBox->setCurrentIndex(1);
        QCOMPARE(toolBox->isVisible(), panelShown);
        QApplication::setActiveWindow(m_fixture.viewer());

        QTest::keyClick(m_fixture.viewer(), Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(toolBox->currentIndex(), 1);

        QTest::keyClick(m_fixture.viewer(), Qt::Key_F, Qt::ControlModifier);
        QVERIFY(hidePanel->isChecked());
        QVERIFY(toolBox->isVisible());
        QCOMPARE(toolBox->currentWidget()->objectName(), QStringLiteral("pageSearch"));
        QTRY_VERIFY(field()->hasFocus());
    }

    void answers_data()
    {
        QTest::addColumn<FakeResponse>("answer");
        QTest::addColumn<QStringList>("rows");

        QTest::newRow("pages ascending, snippets in answer order, a bare number ignored")
            << FakeResponse::json(R"([{"Page": 3, "Text": "A"}, {"Page": 1, "Text": "<b>B</b>"},)"
                                  R"( {"Page": 3, "Text": "C"}, 42])")
            << QStringList{"Search result", "  1 -> 1", "    <b>B</b> -> 1", "  3 -> 3", "    A -> 3", "    C -> 3"};
        QTest::newRow("elements without Page or Text skipped")
            << FakeResponse::json("[{Text: 'no page'}, {Page: 2}, {Page: 2, Text: 'kept'}]")
            << QStringList{"Search result", "  2 -> 2", "    kept -> 2"};
        QTest::newRow("markup that names a device file loads nothing")
            << FakeResponse::json("[{Page: 1, Text: \"<img src='/dev/zero'>zero\"}]")
            << QStringList{"Search result", "  1 -> 1", "    <img src='/dev/zero'>zero -> 1"};
        QTest::newRow("empty array") << FakeResponse::json("[]") << QStringList{"Nothing found"};
        QTest::newRow("an object") << FakeResponse::json("{Page: 1, Text: 'x'}") << QStringList{"Nothing found"};
        QTest::newRow("not a literal") << FakeResponse::json("<html>busy</html>") << QStringList{"Nothing found"};
        QTest::newRow("an answer too large to read")
            << FakeResponse::json("[{Page: 1, Text: '" + QByteArray(5 * 1024 * 1024, 'x') + "'}]")
            << QStringList{"Nothing found"};

        const QString reason = QStringLiteral("Сервер перегружен — ").repeated(4).left(70);
        QTest::newRow("status 500: the reason phrase, cut after 64 characters")
            << FakeResponse::withStatus(500, reason.toUtf8(), "[{Page: 1, Text: 'x'}]")
            << QStringList{searchPrefix + reason.left(64) + QStringLiteral("...")};
        QTest::newRow("status 404: a short reason phrase, shown as text")
            << FakeResponse::withStatus(404, "No <img src='/dev/zero'> search")
            << QStringList{searchPrefix + QStringLiteral("No <img src='/dev/zero'> search")};
    }

    void answers()
    {
        QFETCH(FakeResponse, answer);
        QFETCH(QStringList, rows);
        QVERIFY(openDocument());
        m_service.route(m_fixture.documentPath() + "/search", answer);

        QVERIFY(searchFor(QStringLiteral("C++ & more")));
        QCOMPARE(treeRows(tree()->model()), rows);
        QCOMPARE(searches().size(), 1);
        QCOMPARE(searches().first().rawQuery, QByteArray("query=C%2B%2B%20%26%20more"));
        QVERIFY(field()->isEnabled());
        QVERIFY(!cancelButton()->isEnabled());
        // Drawn by the rich-text delegate, expanded; nothing it names is read.
        tree()->grab();
        if (rows.size() > 1)
            QVERIFY(tree()->isExpanded(tree()->model()->index(0, 0)));
        // An error is a message, drawn as plain text on one line; its tool
        // tip holds all of it, as text.
        const QModelIndex first = tree()->model()->index(0, 0);
        if (rows.first().startsWith(searchPrefix)) {
            QVERIFY(first.data(LabelDelegate::plainTextRole).toBool());
            QCOMPARE(first.data(Qt::ToolTipRole).toString(), safeRichText::fromPlainText(first.data().toString()));
        } else {
            QVERIFY(!first.data(LabelDelegate::plainTextRole).toBool());
        }
    }

    // No HTTP answer at all: the network's own error text stands in.
    void searchWithoutAnswer()
    {
        QVERIFY(openDocument());
        m_service.route(m_fixture.documentPath() + "/search", FakeResponse::dropped());
        QVERIFY(searchFor(QStringLiteral("x")));
        const QStringList rows = treeRows(tree()->model());
        QCOMPARE(rows.size(), 1);
        QVERIFY2(rows.first().startsWith(searchPrefix) && rows.first().size() > searchPrefix.size(),
                 qPrintable(rows.first()));
    }

    void resultsMoveTheViewer()
    {
        QVERIFY(openDocument());
        QVERIFY(searchFor(QStringLiteral("library")));
        QCOMPARE(treeRows(tree()->model()),
                 (QStringList{"Search result", "  1 -> 1", "    <b>library</b> -> 1", "  2 -> 2",
                              "    <b>Library</b> -> 2"}));
        QAbstractItemModel* model = tree()->model();
        const QModelIndex top = model->index(0, 0);

        tree()->setCurrentIndex(top);
        QCOMPARE(m_fixture.currentPage(), 1);
        tree()->setCurrentIndex(model->index(0, 0, model->index(1, 0, top)));
        QCOMPARE(m_fixture.currentPage(), 2);
        tree()->setCurrentIndex(model->index(0, 0, top));
        QCOMPARE(m_fixture.currentPage(), 1);
    }

    // A second search while the first runs: the first reply is aborted and
    // released, and only the second answer fills the tree.
    void supersededSearch()
    {
        QVERIFY(openDocument());
        m_service.route("GET", m_fixture.documentPath() + "/search", [this](const FakeRequest& request) {
            const QString query = request.queryValue(QStringLiteral("query"));
            return FakeResponse::json(m_text.searchAnswer(query)).delayed(query == QLatin1String("Lirunda") ? 3000 : 0);
        });
        // How each search request ended, seen while its reply still exists.
        QHash<QString, QNetworkReply::NetworkError> ended;
        QObject watcher;
        connect(LirundaApplication::networkAccessManager(), &QNetworkAccessManager::finished, &watcher,
                [&ended](QNetworkReply* reply) {
                    if (reply->url().path().endsWith(QLatin1String("/search")))
                        ended.insert(QUrlQuery(reply->url()).queryItemValue(QStringLiteral("query")), reply->error());
                });

        field()->setText(QStringLiteral("Lirunda"));
        QTest::keyClick(field(), Qt::Key_Return);
        QTRY_COMPARE(searches().size(), 1);
        QVERIFY(!searchButton()->isEnabled());
        // The field is closed while a search runs; a caller may still search.
        field()->setText(QStringLiteral("C++"));
        QMetaObject::invokeMethod(m_fixture.viewer(), "search");

        QTRY_COMPARE(treeRows(tree()->model()),
                     (QStringList{"Search result", "  3 -> 3", "    <b>C++ &amp; more</b> -> 3"}));
        QCOMPARE(ended.value(QStringLiteral("Lirunda"), QNetworkReply::NoError), QNetworkReply::OperationCanceledError);
        QVERIFY(searchButton()->isEnabled());
    }

    void highlightsFollowThePage()
    {
        QVERIFY(openDocument());
        const QList<QRectF> pageOne{QRectF(48, 36, 72, 28), QRectF(94, 117, 31, 13)};
        QVERIFY(searchFor(QStringLiteral("l")));
        QTRY_VERIFY(highlightCount() == 2 && highlightsMatch(pageOne));
        QCOMPARE(highlightRequests(1).size(), 1);
        QCOMPARE(highlightRequests(1).first().rawQuery, QByteArray("query=l"));
        for (QGraphicsItem* item : highlights()->childItems()) {
            auto* rectangle = qgraphicsitem_cast<QGraphicsRectItem*>(item);
            QVERIFY(rectangle);
            QCOMPARE(rectangle->pen().style(), Qt::NoPen);
            QCOMPARE(rectangle->brush().color(), QColor(255, 255, 0, 127));
        }
        QTest::keyClick(m_fixture.viewer(), Qt::Key_F, Qt::ControlModifier);
        QVERIFY(testsupport::keepScreenshot(m_fixture.viewer(), QStringLiteral("search-highlights")));

        // Turned with the page, and placed the same way when fetched anew on
        // the turned page.
        m_fixture.action(QStringLiteral("actionRotateRight"))->trigger();
        QTRY_COMPARE(m_fixture.pageView()->pageGroup->rotation(), 90.0);
        QTRY_VERIFY(m_fixture.showsPage());
        QVERIFY(highlightsMatch(pageOne));
        m_fixture.action(QStringLiteral("actionRefreshPage"))->trigger();
        QTRY_COMPARE(highlightRequests(1).size(), 2);
        QTRY_VERIFY(highlightCount() == 2 && m_fixture.showsPage() && highlightsMatch(pageOne));
        QVERIFY(testsupport::keepScreenshot(m_fixture.viewer(), QStringLiteral("search-highlights-turned")));

        // A new zoom shows the page anew, with its highlights fetched again.
        m_fixture.action(QStringLiteral("actionZoomIn"))->trigger();
        QTRY_COMPARE(highlightRequests(1).size(), 3);
        QTRY_VERIFY(highlightCount() == 2 && m_fixture.showsPage() && highlightsMatch(pageOne));

        // Another page: the highlights go at once, the new page's come when
        // they arrive.
        m_text.setDelay(300);
        m_fixture.navigator()->moveNext();
        QCOMPARE(highlightCount(), 0);
        QTRY_COMPARE(highlightRequests(2).size(), 1);
        QTRY_VERIFY(highlightCount() == 1 && m_fixture.showsPage() && highlightsMatch({QRectF(94, 150, 31, 13)}));
    }

    // An empty field sends nothing and keeps the tree, but ends the search:
    // the next page shows no highlights.
    void emptySearchEndsHighlighting()
    {
        QVERIFY(openDocument());
        QVERIFY(searchFor(QStringLiteral("library")));
        QTRY_COMPARE(highlightCount(), 1);
        const QStringList rows = treeRows(tree()->model());

        field()->clear();
        QTest::keyClick(field(), Qt::Key_Return);
        QCOMPARE(searches().size(), 1);
        QCOMPARE(treeRows(tree()->model()), rows);
        QCOMPARE(highlightCount(), 1);

        m_fixture.navigator()->moveNext();
        QTRY_COMPARE(m_fixture.currentPage(), 2);
        QTRY_VERIFY(m_fixture.showsPage());
        QCOMPARE(highlightCount(), 0);
        QCOMPARE(highlightRequests(2).size(), 0);
    }

    // Cancel while a search runs: it is aborted, searching opens again, the
    // tree stays empty (the user's own cancel is no error), and the
    // highlights go, now and on later pages.
    void cancelSearch()
    {
        QVERIFY(openDocument());
        watchEndings();
        m_service.route("GET", m_fixture.documentPath() + "/search", [this](const FakeRequest& request) {
            return FakeResponse::json(m_text.searchAnswer(request.queryValue(QStringLiteral("query")))).delayed(5000);
        });
        field()->setText(QStringLiteral("library"));
        QTest::keyClick(field(), Qt::Key_Return);
        QTRY_COMPARE(highlightCount(), 1);
        QVERIFY(cancelButton()->isEnabled());
        QVERIFY(!field()->isEnabled());

        QTest::mouseClick(cancelButton(), Qt::LeftButton);
        QTRY_COMPARE(m_ended.value(m_fixture.documentPath() + "/search", QNetworkReply::NoError),
                     QNetworkReply::OperationCanceledError);
        QCoreApplication::processEvents();
        QVERIFY(field()->isEnabled());
        QVERIFY(searchButton()->isEnabled());
        QVERIFY(!cancelButton()->isEnabled());
        QCOMPARE(treeRows(tree()->model()), QStringList());
        QCOMPARE(highlightCount(), 0);

        m_fixture.navigator()->moveNext();
        QTRY_VERIFY(m_fixture.currentPage() == 2 && m_fixture.showsPage());
        QCOMPARE(highlightRequests(2).size(), 0);
        QCOMPARE(highlightCount(), 0);
    }

    // The page is asked for and drawn at the screen's logical resolution,
    // which on most desktops differs from the physical one: the highlights
    // are placed at the same resolution. The test above runs again in a
    // process whose logical resolution is half as large again.
    void highlightsAtAnotherLogicalResolution()
    {
        const int physical = qRound(QGuiApplication::primaryScreen()->physicalDotsPerInchX());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_FONT_DPI"), QString::number(physical * 3 / 2));
        QProcess run;
        run.setProcessEnvironment(environment);
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(QCoreApplication::applicationFilePath(), { QStringLiteral("highlightsFollowThePage") });
        QVERIFY(run.waitForStarted());
        const bool ended = run.waitForFinished(180000);
        if (!ended)
            run.kill();
        const QByteArray output = run.readAll();
        QVERIFY2(ended && run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0, output.constData());
    }

    // Rectangles that arrive while the page is still on its way are turned
    // and zoomed with the page once its image arrives.
    void highlightsFollowThePageImageWhenItArrives()
    {
        // No thumbnail stands in for the page: only its image shows it.
        LirundaApplication::settings()->setLeftSideDocPanelIsVisible(false);
        QVERIFY(openDocument());
        auto gate = std::make_shared<FakeGate>();
        const QByteArray pdf = m_fixture.document()->pdf(2);
        m_service.route("GET", m_fixture.documentPath() + "/page/2/display", [gate, pdf](const FakeRequest&) {
            return FakeResponse::ok(pdf, "application/pdf").heldBy(gate);
        });
        QVERIFY(searchFor(QStringLiteral("library")));
        m_fixture.viewer()->findChild<Scaler*>()->setValue(1.5, false);
        QTRY_VERIFY(highlightCount() == 1 && m_fixture.showsPage() && highlightsMatch({ QRectF(94, 117, 31, 13) }));

        m_fixture.navigator()->moveNext();
        QTRY_COMPARE(highlightCount(), 1);
        QVERIFY(!m_fixture.showsPage());
        gate->open();
        QTRY_VERIFY(m_fixture.showsPage() && highlightsMatch({ QRectF(94, 150, 31, 13) }));
    }

    // Cancel ends the highlight request with the search: its answer, when it
    // comes, draws nothing.
    void cancelDropsTheHighlightRequest()
    {
        QVERIFY(openDocument());
        watchEndings();
        auto gate = std::make_shared<FakeGate>();
        const FakeDocumentText* text = &m_text;
        m_service.route("GET", m_fixture.documentPath() + "/search", [gate, text](const FakeRequest& request) {
            return FakeResponse::json(text->searchAnswer(request.queryValue(QStringLiteral("query")))).heldBy(gate);
        });
        m_service.route("GET", highlightPath(1), [gate, text](const FakeRequest& request) {
            return FakeResponse::json(text->rectanglesAnswer(1, request.queryValue(QStringLiteral("query"))))
                .heldBy(gate);
        });
        field()->setText(QStringLiteral("library"));
        QTest::keyClick(field(), Qt::Key_Return);
        QTRY_COMPARE(highlightRequests(1).size(), 1);

        QTest::mouseClick(cancelButton(), Qt::LeftButton);
        QTRY_COMPARE(m_ended.value(highlightPath(1), QNetworkReply::NoError), QNetworkReply::OperationCanceledError);
        gate->open();
        QTRY_VERIFY(m_ended.contains(m_fixture.documentPath() + "/search"));
        QCOMPARE(highlightCount(), 0);
        QVERIFY(field()->isEnabled());
    }

    // An answer that grows beyond what the readers take is stopped as soon as
    // it does, and counts as unreadable; one of exactly the bound is read.
    void answerSizeBound_data()
    {
        QTest::addColumn<bool>("highlights");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("read");
        const int bound = searchAnswer::maxBodyBytes;
        QTest::newRow("search answer four times the bound") << false << 4 * bound << false;
        QTest::newRow("search answer one byte over") << false << bound + 1 << false;
        QTest::newRow("search answer at the bound") << false << bound << true;
        QTest::newRow("highlight answer four times the bound") << true << 4 * bound << false;
        QTest::newRow("highlight answer one byte over") << true << bound + 1 << false;
        QTest::newRow("highlight answer at the bound") << true << bound << true;
    }

    void answerSizeBound()
    {
        QFETCH(bool, highlights);
        QFETCH(int, size);
        QFETCH(bool, read);
        QVERIFY(openDocument());
        watchEndings();
        // Well-formed and long on its way: one element, then spaces.
        const QByteArray element = highlights ? QByteArray("[{Left: 94, Top: 117, Width: 31, Height: 13}")
                                              : QByteArray("[{Page: 1, Text: 'library'}");
        const QByteArray body = element + QByteArray(size - element.size() - 1, ' ') + "]";
        QCOMPARE(body.size(), size);
        const QString path = highlights ? highlightPath(1) : m_fixture.documentPath() + "/search";
        m_service.route(path, FakeResponse::json(body).throttled(8 * 1024 * 1024));

        field()->setText(QStringLiteral("library"));
        QTest::keyClick(field(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(m_ended.contains(path) && searchButton()->isEnabled(), 20000);
        if (size > searchAnswer::maxBodyBytes + 1)
            QCOMPARE(m_ended.value(path), QNetworkReply::OperationCanceledError);
        if (!highlights) {
            QTRY_COMPARE(treeRows(tree()->model()).value(0), read ? QStringLiteral("Search result")
                                                                   : QStringLiteral("Nothing found"));
        } else {
            QCOMPARE(treeRows(tree()->model()).value(0), QStringLiteral("Search result"));
            if (read)
                QTRY_VERIFY(highlightCount() > 0 && highlightsMatch({ QRectF(94, 117, 31, 13) }));
            else
                QCOMPARE(highlightCount(), 0);
        }
    }

    // A 403 to the search makes the viewer check its session at once.
    void accessDeniedChecksTheSession()
    {
        QVERIFY(openDocument(3, 10));
        m_service.route(m_fixture.documentPath() + "/search", FakeResponse::withStatus(403, "Forbidden"));
        m_service.route(m_fixture.documentPath() + "/session/status", FakeResponse::ok("alive"));
        QVERIFY(searchFor(QStringLiteral("x")));
        QCOMPARE(treeRows(tree()->model()), QStringList{searchPrefix + QStringLiteral("Forbidden")});
        QTRY_COMPARE(m_service.requestsTo(m_fixture.documentPath() + "/session/status").size(), 1);
    }
};

LIRUNDA_TEST_MAIN(TestViewerSearch)
#include "tst_viewersearch.moc"
