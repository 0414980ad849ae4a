// The thumbnail model against the fake service over https, with real page
// replies: page sizes read once, thumbnails fetched only for the rows the
// view asks for (six at a time), cancelled unless half done, refused and
// failed pages, the hand-over of page requests with the viewer, the rows'
// pictures and giving memory back.
#include "FakeService.h"
#include "PdfFixtures.h"
#include "TestMain.h"

#include "core/MemoryManager.h"
#include "network/NetworkAccessManagerEx.h"
#include "platform/PdfRenderKit.h"
#include "service/DocumentBookmarks.h"
#include "service/FavoritesClientAPI.h"
#include "service/LiruPageReply.h"
#include "service/PageRasterizer.h"
#include "service/WebApiConstructor.h"
#include "service/WebApiProtocolProxy.h"
#include "service/WebApiProtocolReply.h"
#include "viewer/ThumbnailModel.h"
#include "viewer/ThumbnailStateData.h"

#include <QAbstractNetworkCache>
#include <QListView>
#include <QNetworkReply>
#include <QPointer>
#include <QSemaphore>
#include <QThreadPool>

#include <atomic>
#include <memory>

// Lets a FakeResponse travel in a QVariant, which addColumn<FakeResponse>() and QFETCH need. It
// has to stand before the first test table that uses the type.
Q_DECLARE_METATYPE(FakeResponse)

namespace {

// These roles are commands: asking data() for one starts or cancels a page's request and gives
// back no value. Only PageSizeRole below reads something.
const int prepare = ThumbnailModel::PrepareRequestRole;
const int cancel = ThumbnailModel::CancelRequestRole;
const int force = ThumbnailModel::ForceRequestRole;
const int pageSize = ThumbnailModel::PageSizeRole;

// A render kit that can hold a rendering, as it opens the page's PDF,
// until the test lets it go.
QSemaphore renderEntered;
// Holds one permit for each held load that may go on. Permits left over would let the next held
// load through at once, so cleanup() drains them.
QSemaphore renderGate;
// Atomic because the test's thread writes it while a rendering on another thread reads it.
std::atomic<bool> holdRenders { false };

// Stands in for the kit's load function and passes the arguments on unchanged, so a held page
// still renders normally once it is let go.
int heldLoad(PdfKitDocument** document, const void* data, std::size_t length)
{
    // The flag is read once, on entry. A load already waiting at the gate does not notice it going
    // false and needs a permit as well.
    if (holdRenders) {
        renderEntered.release();
        renderGate.acquire();
    }
    return pdfLoadMem(document, data, length);
}

// The kit is a function static, built on first use, so the address given to
// PageRasterizer::setRenderKit() stays valid after the test that passed it has returned.
const PdfRenderKit& heldKit()
{
    static const PdfRenderKit kit = [] {
        PdfRenderKit held = PdfRenderKit::standard();
        held.loadMem = heldLoad;
        return held;
    }();
    return kit;
}

// Brings pictures to one pixel format, so that comparing two images compares their pixels and
// pixel() yields a plain, not premultiplied, alpha.
QImage imageOf(const QPixmap& pixmap)
{
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
}

// Looks for one matching pixel, which tolerates smoothing and scaling. A channel may differ by up
// to 49: for (210, 40, 40) red must be at least 161 and green and blue at most 89. Pixels with an
// alpha of 200 or less never match.
bool hasColourNear(const QImage& image, const QRect& area, const QColor& colour)
{
    // An area wholly outside the image becomes an empty rectangle. Its bottom is then above its
    // top, so the loop does not run and the answer is false.
    const QRect clipped = area.intersected(image.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        for (int x = clipped.left(); x <= clipped.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() > 200 && qAbs(pixel.red() - colour.red()) < 50 && qAbs(pixel.green() - colour.green()) < 50
                && qAbs(pixel.blue() - colour.blue()) < 50)
                return true;
        }
    }
    return false;
}

} // namespace

// Drives a real ThumbnailModel against a local https service. Most tests make a model with
// newModel(), choose the service's answers with answerPages(), give the view's commands through
// ask() and then compare m_requested, the signals and the pictures. One object runs all the tests:
// init() clears the request records and cleanup() frees held renderings, but the service, the
// network manager and m_documents carry over from test to test.
class TestThumbnailModel : public QObject
{
    Q_OBJECT

private:
    FakeService m_service { FakeService::Transport::Https };
    QByteArray m_a4;
    QSize m_thumbnailSize;
    // Only ever grows, and feedSizes() advances it too. Setting it back would bring back addresses
    // whose answers may already be in the network cache.
    int m_documents = 0;
    // Pages of the thumbnail requests the network manager was asked for, in order.
    QList<int> m_requested;
    // Counted by the observer set in initTestCase(), as a request is handed to the network
    // manager, not when it is answered.
    int m_sizesAsked = 0;

    // A document of its own for each test: the network cache keeps what
    // another test fetched.
    QUrl nextDocument() { return m_service.url(QStringLiteral("/doc/%1").arg(++m_documents)); }
    // Means the document of the latest nextDocument(). After feedSizes() it names a number that no
    // document was made for, so routes for a model must be set before that.
    QString documentPath() const { return QStringLiteral("/doc/%1").arg(m_documents); }
    // newModel() has already routed "*" to a good page. A later call changes the answer for the
    // whole document, or for one page when its number is given, while the other pages keep theirs.
    void answerPages(const FakeResponse& response, const QString& pages = QStringLiteral("*"))
    {
        m_service.route(documentPath() + QStringLiteral("/page/") + pages + QStringLiteral("/display"), response);
    }
    FakeResponse pdf() const { return FakeResponse::ok(m_a4, "application/pdf"); }
    // A page that stays on its way until the test is over.
    FakeResponse heldPdf() const { return pdf().delayed(60000); }

    // A model of the next document without page sizes from the service.
    std::unique_ptr<ThumbnailModel> newModel(int pages = 12)
    {
        // Must come first: it advances the counter that documentPath() reads in the routes below.
        const QUrl document = nextDocument();
        // With no sizes to read, the model keeps the page count it was given and its default page
        // size, and no reset disturbs the tests.
        m_service.route(documentPath() + QStringLiteral("/page/sizes"), FakeResponse::withStatus(404));
        answerPages(pdf());
        // Built after its routes, because the constructor itself asks for the page sizes.
        return std::make_unique<ThumbnailModel>(document, pages, nullptr);
    }

    // Pages count from 1 and rows from 0, so page 5 is row 4. A page outside the rows gives an
    // invalid index, which the model has to bear.
    static QVariant ask(ThumbnailModel& model, int page, int role) { return model.data(model.index(page - 1), role); }

    // The answer given to the model as its page sizes reply.
    void feedSizes(ThumbnailModel& model, const FakeResponse& answer)
    {
        // The number makes a new address for each answer, so the network cache cannot return an
        // earlier one.
        m_service.route(QStringLiteral("/sizes/%1").arg(++m_documents), answer);
        QNetworkReply* reply = LirundaApplication::networkAccessManager()->get(
            QNetworkRequest(m_service.url(QStringLiteral("/sizes/%1").arg(m_documents))));
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY(finished.wait(10000));
        // Connected only after the reply has finished, so the slot runs exactly once, from the
        // emit below. That call is direct: the model has taken in the answer when this function
        // returns, and the slot sees the reply as its sender.
        connect(reply, &QNetworkReply::finished, &model, &ThumbnailModel::acceptPagesSizes);
        emit reply->finished();
    }

    static bool waitForThumbnail(ThumbnailModel& model, int page)
    {
        // Runs the event loop while it waits, since both the download and the end of the rendering
        // need it. It gives false after 20 seconds, as it would for a page that failed.
        return QTest::qWaitFor([&model, page] { return model.isPageInCache(page); }, 20000);
    }

private slots:
    void initTestCase()
    {
        // At least four threads, even where the ideal count is 1, so one rendering held at the
        // gate does not block the whole pool.
        QThreadPool::globalInstance()->setMaxThreadCount(qMax(4, QThread::idealThreadCount()));
        // Comes before any request: without this trust the https connections to the fake service
        // would fail.
        testsupport::trustTestCertificateAuthority();
        QVERIFY(testsupport::startAsTheService(m_service));
        auto* manager = qobject_cast<NetworkAccessManagerEx*>(LirundaApplication::networkAccessManager());
        QVERIFY(manager);
        // The observer sees requests as they are made, so tests can check m_requested right after
        // asking, before any answer comes.
        manager->setRequestObserver([this](QNetworkAccessManager::Operation, const QNetworkRequest& request) {
            const QString path = request.url().path();
            // Only requests at the thumbnail resolution are recorded, not the viewer's at 96 dpi.
            // The page is the part before the last: "/doc/3/page/7/display" gives 7.
            if (request.url().query().contains(QStringLiteral("dpi=28.8")) && path.endsWith(QStringLiteral("/display")))
                m_requested << path.section(QLatin1Char('/'), -2, -2).toInt();
            if (path.endsWith(QStringLiteral("/page/sizes")))
                ++m_sizesAsked;
        });
        m_a4 = testsupport::onePagePdf();
        // The expected size is measured on the same PDF at the model's resolution, so the tests
        // need no fixed pixel numbers for it.
        m_thumbnailSize = testsupport::referencePageImage(m_a4, ThumbnailModel::thumbnailDpi, true).size();
    }

    // Runs before each row of a table as well as before each plain test, so counts never carry
    // over from one row to the next.
    void init()
    {
        m_requested.clear();
        m_sizesAsked = 0;
        holdRenders = false;
        PageRasterizer::setRenderKit(nullptr);
    }

    // The order matters. The flag goes down first so that no further load stops at the gate, then
    // the permits free those already waiting, and only then can waitForDone() end. This also runs
    // after a failed check, when a rendering may still be held.
    void cleanup()
    {
        holdRenders = false;
        renderGate.release(100);
        QThreadPool::globalInstance()->waitForDone();
        // Takes back the unused permits. Otherwise the next test that holds a rendering would find
        // the gate open. Acquiring zero returns at once.
        renderGate.acquire(renderGate.available());
        renderEntered.acquire(renderEntered.available());
        PageRasterizer::setRenderKit(nullptr);
        // The probe set in thumbnailArrives() refers to a local variable of that test, so it must
        // not stay installed for the next one.
        MemoryManager::instance()->setAllocationProbe(nullptr);
    }

    void rowsAndPagesCount_data()
    {
        QTest::addColumn<int>("given");
        QTest::addColumn<int>("rows");
        QTest::newRow("the count from the page") << 12 << 12;
        QTest::newRow("no count given (-1): no rows") << -1 << 0;
        QTest::newRow("an absurd count is bounded") << 50000000 << 100000;
    }

    void rowsAndPagesCount()
    {
        QFETCH(int, given);
        QFETCH(int, rows);
        ThumbnailModel model(QUrl(), given, nullptr);
        QCOMPARE(model.rowCount(), rows);
        // A list has no rows below a row. With a count of -1, index(0) is invalid and this asks
        // for the top level again, where 0 is right too.
        QCOMPARE(model.rowCount(model.index(0)), 0);
        if (rows > 0) {
            QCOMPARE(ask(model, 1, Qt::DisplayRole), QVariant(QStringLiteral("1")));
            QCOMPARE(ask(model, 1, pageSize).toSizeF(), ThumbnailModel::defaultSize);
            // The two ways to ask differ: the role falls back to the default size, while
            // getPageSize() tells with (-1, -1) that none is known.
            QCOMPARE(model.getPageSize(1), QSizeF(-1, -1));
            QCOMPARE(model.blank(1).size(), QSize(80, 100));
        }
        // One past the last row. For the row without pages this is page 1 itself.
        QVERIFY(!ask(model, rows + 1, Qt::DisplayRole).isValid());
    }

    void pageSizesAnswer_data()
    {
        QTest::addColumn<FakeResponse>("answer");
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("announced");
        QTest::addColumn<QList<QSizeF>>("sizes"); // role 36 of pages 1 to 3
        QTest::addColumn<QSizeF>("stored");       // getPageSize(1)
        QTest::addColumn<QSize>("placeholder");   // of page 1

        const QSizeF none(-1, -1);
        const QSizeF fallback = ThumbnailModel::defaultSize;
        // The 7 is no object and is skipped without spoiling the element before it. Placeholders
        // of pages with a usable size are the size times 2/15, rounded: 595 x 842 gives 79.3 x
        // 112.3, so 79 x 112.
        QTest::newRow("an object and a number: one row of 595 x 842, placeholder 79 x 112")
            << FakeResponse::json(R"([{"Page": 1, "Size": {"Width": 595, "Height": 842}}, 7])") << 1 << true
            << QList<QSizeF> { QSizeF(595, 842) } << QSizeF(595, 842) << QSize(79, 112);
        // The row count is the highest page number named, not the number of elements: two elements
        // give three rows, and page 2 gets the default size. A page number in quotes counts as a
        // number.
        QTest::newRow("bare keys and single quotes; a gap keeps the last page")
            << FakeResponse::json("[{Page: 1, 'Size': {Width: 612, Height: 792}}, {Page: '3', Size: {Width: 300, Height: 300}}]")
            << 3 << true << QList<QSizeF> { QSizeF(612, 792), fallback, QSizeF(300, 300) } << QSizeF(612, 792)
            << QSize(82, 106);
        QTest::newRow("a later element replaces an earlier one")
            << FakeResponse::json("[{Page: 1, Size: {Width: 100, Height: 100}}, {Page: 1, Size: {Width: 200, Height: 100}}]")
            << 1 << true << QList<QSizeF> { QSizeF(200, 100) } << QSizeF(200, 100) << QSize(27, 13);
        // Such elements still count for the rows, so pages 1 to 4 would be expected from their
        // numbers, but the fallback applies to what is drawn: getPageSize() keeps the raw 0 x 842.
        // The element without a page adds nothing.
        QTest::newRow("zero, negative and missing sizes are no sizes")
            << FakeResponse::json("[{Page: 1, Size: {Width: 0, Height: 842}}, {Page: 2, Size: {Width: -5, Height: 10}},"
                                  " {Page: 3, Size: {Height: 10}}, {Page: 4}, {Size: {Width: 1, Height: 1}}]")
            << 3 << true << QList<QSizeF> { fallback, fallback, fallback } << QSizeF(0, 842) << QSize(80, 100);
        // Times 2/15 this would be about 66667 x 133333 pixels. It is brought down to 512 x 1024,
        // which keeps the proportion of 1 to 2.
        QTest::newRow("the largest page side still counts, drawn bounded")
            << FakeResponse::json("[{Page: 1, Size: {Width: 5e5, Height: 1e6}}]") << 1 << true
            << QList<QSizeF> { QSizeF(5e5, 1e6) } << QSizeF(5e5, 1e6) << QSize(512, 1024);
        // Page 3 is far below what a double can hold and yet counts as no size. As above, the raw
        // value stays readable through getPageSize().
        QTest::newRow("sizes whose pixel sizes overflow are no sizes")
            << FakeResponse::json("[{Page: 1, Size: {Width: 1e308, Height: 842}}, {Page: 2, Size: {Width: 595, Height: 1e308}},"
                                  " {Page: 3, Size: {Width: 1e9, Height: 2e9}}]")
            << 3 << true << QList<QSizeF> { fallback, fallback, fallback } << QSizeF(1e308, 842) << QSize(80, 100);
        // The two rows stay and no signal is sent, but the sizes of the first answer are gone:
        // page 1 had 100 x 200 before and has none afterwards.
        QTest::newRow("pages outside 1 to 100000 are skipped; with none left nothing changes")
            << FakeResponse::json("[{Page: 0, Size: {Width: 9, Height: 9}}, {Page: 100001, Size: {Width: 9, Height: 9}},"
                                  " {Page: -1, Size: {Width: 9, Height: 9}}]")
            << 2 << false << QList<QSizeF> { fallback, fallback } << none << QSize(80, 100);
        // The reader accepts loose notation but runs no code, so the call after the array makes
        // the whole answer unreadable, including the good element in it.
        QTest::newRow("script is unreadable: the sizes are dropped, the rows stay")
            << FakeResponse::json("[{Page: 1, Size: {Width: 9, Height: 9}}].concat([])") << 2 << false
            << QList<QSizeF> { fallback, fallback } << none << QSize(80, 100);
        QTest::newRow("an object is no array")
            << FakeResponse::json("{Page: 1, Size: {Width: 9, Height: 9}}") << 2 << false
            << QList<QSizeF> { fallback, fallback } << none << QSize(80, 100);
        // The body would be a readable answer, but the status decides first. Unlike an unreadable
        // answer, this one leaves the earlier sizes in place.
        QTest::newRow("an error answer changes nothing")
            << FakeResponse::withStatus(500, "Broken", "[{Page: 1, Size: {Width: 9, Height: 9}}]") << 2 << false
            << QList<QSizeF> { QSizeF(100, 200), QSizeF(300, 150) } << QSizeF(100, 200) << QSize(13, 27);
    }

    // Each answer follows a good one of two pages.
    void pageSizesAnswer()
    {
        QFETCH(FakeResponse, answer);
        QFETCH(int, rows);
        QFETCH(bool, announced);
        QFETCH(QList<QSizeF>, sizes);
        QFETCH(QSizeF, stored);
        QFETCH(QSize, placeholder);

        // The 7 rows given here become 2 with the first answer, so the count from the service wins
        // over the one from the page.
        ThumbnailModel model(QUrl(), 7, nullptr);
        feedSizes(model, FakeResponse::json("[{Page: 1, Size: {Width: 100, Height: 200}}, {Page: 2, Size: {Width: 300, Height: 150}}]"));
        // A failed check inside feedSizes() returns only from that helper. This line stops the
        // test if the first answer did not arrive.
        QCOMPARE(model.rowCount(), 2);

        // Made after the first answer, so the spies count only what the second one sets off.
        QSignalSpy assigned(&model, &ThumbnailModel::imageRectsAssigned);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        feedSizes(model, answer);
        QCOMPARE(model.rowCount(), rows);
        QCOMPARE(assigned.count(), announced ? 1 : 0);
        QCOMPARE(reset.count(), announced ? 1 : 0);
        for (int page = 1; page <= sizes.size(); ++page)
            QCOMPARE(ask(model, page, pageSize).toSizeF(), sizes.at(page - 1));
        QCOMPARE(model.getPageSize(1), stored);
        QCOMPARE(model.blank(1).size(), placeholder);
    }

    void pageSizesAreFetchedOnce()
    {
        const QUrl document = nextDocument();
        // Routed before the model exists, since its constructor sends the request and nothing here
        // calls requestPagesSizes().
        m_service.route(documentPath() + QStringLiteral("/page/sizes"),
                        FakeResponse::json("[{Page: 1, Size: {Width: 595, Height: 842}}, {Page: 2, Size: {Width: 842, Height: 595}}]"));
        ThumbnailModel model(document, 30, nullptr);
        // The answer can only be taken in once the event loop runs, so until then the count given
        // to the constructor stands.
        QCOMPARE(model.rowCount(), 30);
        QSignalSpy assigned(&model, &ThumbnailModel::imageRectsAssigned);
        QVERIFY(assigned.wait(10000));
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(ask(model, 2, pageSize).toSizeF(), QSizeF(842, 595));
        const QList<FakeRequest> asked = m_service.requestsTo(documentPath() + QStringLiteral("/page/sizes"));
        // Counted by the service, so a repeated request would show up here.
        QCOMPARE(asked.size(), 1);

        // No document, no request.
        m_sizesAsked = 0;
        // Both the constructor and the explicit call are covered, because the counter was set to 0
        // before the model was built.
        ThumbnailModel nowhere(QUrl(QStringLiteral("http://[invalid")), 3, nullptr);
        QVERIFY(!QUrl(QStringLiteral("http://[invalid")).isValid());
        nowhere.requestPagesSizes();
        ThumbnailModel empty(QUrl(), 3, nullptr);
        empty.requestPagesSizes();
        QCOMPARE(m_sizesAsked, 0);
    }

    void onlyWhatTheViewAsksAtMostSix()
    {
        auto model = newModel();
        // Held answers keep each request under way, so a place becomes free only through a cancel.
        answerPages(heldPdf());
        for (int page = 1; page <= 8; ++page)
            ask(*model, page, prepare);
        // Pages 7 and 8 are dropped, not queued. The view has to ask for them again once there is
        // room.
        QCOMPARE(m_requested, (QList<int> { 1, 2, 3, 4, 5, 6 }));

        // Asked again while on its way: nothing new.
        ask(*model, 3, prepare);
        ask(*model, 3, force);
        // Forced beyond six: the viewer's current page.
        ask(*model, 8, force);
        QCOMPARE(m_requested, (QList<int> { 1, 2, 3, 4, 5, 6, 8 }));
        QVERIFY(!ask(*model, 8, force).isValid());

        // The forced one counts too; cancelled rows make room.
        ask(*model, 1, cancel);
        // Seven were under way: 1 to 6 and the forced 8. Cancelling page 1 leaves six, so page 7
        // is still turned away. Cancelling page 2 leaves five, and then page 7 goes out.
        ask(*model, 7, prepare);
        QCOMPARE(m_requested.last(), 8);
        ask(*model, 2, cancel);
        ask(*model, 7, prepare);
        QCOMPARE(m_requested.last(), 7);
    }

    void cancellation_data()
    {
        QTest::addColumn<qint64>("received");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<bool>("cancelled");
        QTest::newRow("600 of 1000 bytes: let finish") << qint64(600) << qint64(1000) << false;
        // Half of 1001 in whole numbers is 500, so 500 bytes are enough.
        QTest::newRow("500 of 1001 bytes: half, counted in whole bytes") << qint64(500) << qint64(1001) << false;
        QTest::newRow("400 of 1000 bytes: cancelled") << qint64(400) << qint64(1000) << true;
        // Zero of zero would also satisfy "at least half", so this row pins down that a request
        // without any progress is cancelled.
        QTest::newRow("nothing known yet: cancelled") << qint64(0) << qint64(0) << true;
        // Network replies report -1 as the total when the length is not known. Bytes have come, so
        // the request is kept, unlike the row with 0 of 0.
        QTest::newRow("length unknown (-1): let finish") << qint64(700) << qint64(-1) << false;
    }

    void cancellation()
    {
        QFETCH(qint64, received);
        QFETCH(qint64, total);
        QFETCH(bool, cancelled);

        // Each row starts with the host's certificate known, whatever ran
        // before: its requests are signed from the start, and a cancelled one
        // ends there (a cancelled first, unsigned attempt would be sent again
        // signed).
        auto* network = qobject_cast<NetworkAccessManagerEx*>(LirundaApplication::networkAccessManager());
        network->removeSslThumbCache();
        QVERIFY(network->makeSslThumbCache(m_service.url(QString()).host(), QByteArrayLiteral("0123456789abcdef")));
        auto model = newModel();
        answerPages(heldPdf());
        ask(*model, 5, prepare);
        // The request has reached the network before it is cancelled.
        QTRY_COMPARE(m_requested, QList<int> { 5 });
        const QList<ThumbnailStateData*> states = model->findChildren<ThumbnailStateData*>();
        // One page under way means one state object, a child of the model, so the first one found
        // belongs to page 5.
        QCOMPARE(states.size(), 1);
        // The held reply sends no body yet, so the progress is given to the page's state directly.
        states.first()->downloadReceived(received, total);

        // Made after the request was started, so only signals from the cancel are counted.
        QSignalSpy refreshed(model.get(), &ThumbnailModel::refreshPage);
        QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
        ask(*model, 5, cancel);
        QCOMPARE(refreshed.count(), cancelled ? 1 : 0);
        if (cancelled) {
            QCOMPARE(refreshed.first().first().toInt(), 5);
            QCOMPARE(changed.count(), 1);
            QCOMPARE(changed.first().first().toModelIndex().row(), 4);
        }
        // A cancelled page is asked again when it scrolls back into view.
        ask(*model, 5, prepare);
        // A request that was let finish is still under way, so asking again adds nothing. A
        // cancelled one has left the model and is sent anew.
        QCOMPARE(m_requested, cancelled ? (QList<int> { 5, 5 }) : (QList<int> { 5 }));
        QVERIFY(!model->isPageInCache(5));
    }

    void thumbnailArrives()
    {
        int roomAsked = 0;
        // Counts only questions for exactly 100000000 bytes and answers true to each question, so
        // nothing is held back for lack of memory.
        MemoryManager::instance()->setAllocationProbe([&roomAsked](unsigned int bytes) {
            roomAsked += bytes == 100000000u ? 1 : 0;
            return true;
        });
        auto model = newModel();
        QCOMPARE(model->blank(5).size(), QSize(80, 100));
        int layouts = 0;
        connect(model.get(), &QAbstractItemModel::layoutChanged, this, [&layouts] { ++layouts; });
        QSignalSpy more(model.get(), &ThumbnailModel::canRequestMore);

        ask(*model, 2, prepare);
        QVERIFY(waitForThumbnail(*model, 2));
        QCOMPARE(more.count(), 1);
        // The first picture sets the size of the pages with no known size, so the view must lay
        // out its rows again. Page 3 below changes no size, and the count stays at 1.
        QCOMPARE(layouts, 1);
        QVERIFY(roomAsked >= 2);

        // The second argument chooses the decorations: with false the picture comes without
        // outline and bookmark mark.
        const QPixmap raw = model->thumbnail(2, false);
        QCOMPARE(raw.size(), m_thumbnailSize);
        // Pages of no known size look like the first one received.
        QCOMPARE(model->blank(5).size(), m_thumbnailSize);
        // Shown at a third of its size, below a margin for the bookmark mark.
        const QPixmap row = ask(*model, 2, Qt::DecorationRole).value<QPixmap>();
        // The width is divided in whole numbers, and the 3 pixels of margin are added before the
        // height is cut. A picture of 238 x 337 would give a row of 79 x 115.
        QCOMPARE(row.size(), QSize(m_thumbnailSize.width() / 3, int(m_thumbnailSize.height() / 3.0 + 3)));
        const QImage picture = imageOf(row);
        // Row 1 of the pixels lies inside the 3 pixel margin and must be transparent. The next
        // check reads the left edge at half height, where the paper is white.
        QCOMPARE(qAlpha(picture.pixel(row.width() / 2, 1)), 0);
        QCOMPARE(picture.pixelColor(1, row.height() / 2), QColor(Qt::white));

        // Cached: never asked again, not even forced.
        ask(*model, 2, force);
        QCOMPARE(m_requested, QList<int> { 2 });

        ask(*model, 3, prepare);
        QVERIFY(waitForThumbnail(*model, 3));
        QCOMPARE(layouts, 1);
    }

    void failures_data()
    {
        QTest::addColumn<FakeResponse>("answer");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<int>("status");
        QTest::newRow("403: refused") << FakeResponse::withStatus(403, "Forbidden") << true << 403;
        QTest::newRow("405: not permitted, refused") << FakeResponse::withStatus(405) << true << 405;
        QTest::newRow("404: failed") << FakeResponse::withStatus(404) << false << 404;
        QTest::newRow("500: failed") << FakeResponse::withStatus(500) << false << 500;
        // Without an HTTP answer the status attribute is empty, and toInt() turns that into 0.
        QTest::newRow("connection dropped: failed") << FakeResponse::dropped() << false << 0;
    }

    void failures()
    {
        QFETCH(FakeResponse, answer);
        QFETCH(bool, refused);
        QFETCH(int, status);

        auto model = newModel();
        answerPages(answer, QStringLiteral("4"));
        // Starting values that no row expects: a page of 0 or a status of -1 means the signal
        // never came, and -2 that it came without a reply.
        int reportedPage = 0;
        int reportedStatus = -1;
        connect(model.get(), &ThumbnailModel::outboxProcessError, this, [&](int page, QNetworkReply* reply) {
            reportedPage = page;
            reportedStatus = reply ? reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : -2;
        });
        QSignalSpy more(model.get(), &ThumbnailModel::canRequestMore);
        ask(*model, 4, prepare);
        // A failure also frees a place among the six, so the model has to tell the view that it
        // can ask for more.
        QVERIFY(more.wait(20000));
        QCOMPARE(reportedPage, 4);
        QCOMPARE(reportedStatus, status);
        QVERIFY(!model->isPageInCache(4));
        const QPixmap expected = refused ? model->restrictedBlank(4) : model->failedBlank(4);
        QCOMPARE(imageOf(model->blank(4)), imageOf(expected));
        // Page 5 was never asked for and shows the plain placeholder, so this tells the refused
        // and failed pictures apart from it.
        QVERIFY(imageOf(model->blank(4)) != imageOf(model->blank(5)));

        // Scrolling does not ask again; the viewer's forced request does.
        ask(*model, 4, prepare);
        QCOMPARE(m_requested, QList<int> { 4 });
        // Only the answer for page 4 changes. The model still remembers the failure, and the
        // forced request is what gets past it.
        answerPages(pdf(), QStringLiteral("4"));
        ask(*model, 4, force);
        QCOMPARE(m_requested, (QList<int> { 4, 4 }));
        QVERIFY(waitForThumbnail(*model, 4));
    }

    void bodyThatIsNoImage()
    {
        auto model = newModel();
        m_service.route(QStringLiteral("/text"), FakeResponse::ok("no image here"));
        // A page reply whose download succeeds but whose body cannot become a picture. It is
        // pushed in because the page routes deliver PDFs.
        auto* reply = new WebApiProtocolProxy(LirundaApplication::networkAccessManager()->get(
            QNetworkRequest(m_service.url(QStringLiteral("/text")))));
        QPointer<WebApiProtocolReply> guard(reply);
        // Once this gives true the reply belongs to the model, so the test does not delete it and
        // only watches it through the guard.
        QVERIFY(model->pushPageReply(6, reply));
        QSignalSpy more(model.get(), &ThumbnailModel::canRequestMore);
        QVERIFY(more.wait(10000));
        QVERIFY(!model->isPageInCache(6));
        QCOMPARE(imageOf(model->blank(6)), imageOf(model->blank(7)));
        QTRY_VERIFY(!guard);
        // Not refused, not failed: asked again as any other row.
        ask(*model, 6, prepare);
        // The pushed request for "/text" is not a page address and was not recorded, so the single
        // entry is the new request.
        QCOMPARE(m_requested, QList<int> { 6 });
    }

    void pushedRequestBecomesTheThumbnail()
    {
        auto model = newModel();
        const QUrl document = m_service.url(documentPath());
        // The delay keeps the first reply under way while the second is offered. Without it the
        // refusal could come from the cached picture instead.
        answerPages(pdf().delayed(300), QStringLiteral("3"));
        WebApiProtocolReply* pageReply = WebApiConstructor::displayPageReply(document, 3, 96);
        QVERIFY(pageReply);
        QVERIFY(model->pushPageReply(3, pageReply));
        // Already on its way: a second one is declined and stays the caller's.
        WebApiProtocolReply* second = WebApiConstructor::displayPageReply(document, 3, 96);
        // Refused replies stay with the caller, who must stop and delete them here. An accepted
        // one must not be touched again.
        QVERIFY(!model->pushPageReply(3, second));
        second->abort();
        second->deleteLater();

        QVERIFY(waitForThumbnail(*model, 3));
        // Rendered at the thumbnail's resolution, not at the viewer's 96 dpi.
        QCOMPARE(model->thumbnail(3, false).size(), m_thumbnailSize);
        WebApiProtocolReply* third = WebApiConstructor::displayPageReply(document, 3, 96);
        // Now it is the finished picture in the cache, no longer a running request, that makes the
        // model decline.
        QVERIFY(!model->pushPageReply(3, third));
        third->abort();
        third->deleteLater();
        QVERIFY(!model->pushPageReply(2, nullptr));
    }

    void rejectedWhileFetching()
    {
        auto model = newModel();
        answerPages(heldPdf(), QStringLiteral("6"));
        // With nothing under way there is nothing to hand over, and the answer is null.
        QVERIFY(!model->rejectPageReply(6));
        ask(*model, 6, prepare);
        // The running reply passes to the caller, who now has to delete it. The second call below
        // finds nothing left to give.
        QPointer<WebApiProtocolReply> taken = model->rejectPageReply(6);
        QVERIFY(taken);
        QVERIFY(taken->isRunning());
        QVERIFY(!model->rejectPageReply(6));

        // The model has let go of it: asking again makes a new request, and
        // the end of the old one reaches nothing of the model.
        ask(*model, 6, prepare);
        QCOMPARE(m_requested, (QList<int> { 6, 6 }));
        QSignalSpy more(model.get(), &ThumbnailModel::canRequestMore);
        // Aborting can send the reply's last signals straight away. The spy was made before, so it
        // would catch the model reacting to them.
        taken->abort();
        delete taken.data();
        QCOMPARE(more.count(), 0);
    }

    void notRejectedWhileRendering()
    {
        auto model = newModel();
        // Set before the page is asked for, so that its rendering starts with the kit that can be
        // held.
        PageRasterizer::setRenderKit(&heldKit());
        holdRenders = true;
        ask(*model, 8, prepare);
        // Once a load has reached the gate, the download is over and the rendering is under way.
        // The count is only read here, and cleanup() takes it back.
        QTRY_VERIFY_WITH_TIMEOUT(renderEntered.available() > 0, 20000);
        // From this point the reply can no longer be handed over, though the page is not in the
        // cache yet.
        QVERIFY(!model->rejectPageReply(8));
        // Lowering the flag alone would not free the load that is already waiting. It takes the
        // permit below.
        holdRenders = false;
        renderGate.release();
        QVERIFY(waitForThumbnail(*model, 8));
    }

    void cleanPageCacheGivesMemoryBack()
    {
        auto model = newModel();
        const QUrl document = m_service.url(documentPath());
        QCOMPARE(model->cleanPageCache(2), 0);
        ask(*model, 2, prepare);
        QVERIFY(waitForThumbnail(*model, 2));
        const QPixmap image = model->thumbnail(2, false);
        // What the pixels occupy: 238 x 337 at 32 bits would be 320824 bytes. cleanPageCache() has
        // to report the same number.
        const int bytes = image.width() * image.height() * image.depth() / 8;

        QAbstractNetworkCache* cache = LirundaApplication::networkAccessManager()->cache();
        const QUrl pageUrl = WebApiConstructor::displayPageUrl(document, 2, ThumbnailModel::thumbnailDpi);
        // The downloaded PDF is kept in the network cache under the purified address, not under
        // the one that was requested, so both are looked up after the cleaning.
        const QUrl pdfUrl = LiruPageReplyParent::PurifyUrl(pageUrl);
        QVERIFY(cache->metaData(pdfUrl).isValid());

        QCOMPARE(model->cleanPageCache(2), bytes);
        QVERIFY(!model->isPageInCache(2));
        QVERIFY(!cache->metaData(pdfUrl).isValid());
        QVERIFY(!cache->metaData(pageUrl).isValid());
        QCOMPARE(model->cleanPageCache(2), 0);
        // With the picture gone, the thumbnail falls back to the placeholder and is not null.
        QCOMPARE(imageOf(model->thumbnail(2, false)), imageOf(model->blank(2)));

        // Given back, it is fetched again when the view asks for it.
        ask(*model, 2, prepare);
        QCOMPARE(m_requested, (QList<int> { 2, 2 }));
        QVERIFY(waitForThumbnail(*model, 2));
    }

    // Received thumbnails are kept up to a number of bytes; beyond it those
    // farthest from the current page go, and are fetched again when asked.
    void cacheIsBounded()
    {
        auto model = newModel();
        model->setOverlayPage(5);
        // Four bytes for each pixel, the same measure the limit is given in. The limit below then
        // holds three pictures.
        const qint64 one = qint64(m_thumbnailSize.width()) * m_thumbnailSize.height() * 4;
        model->setCacheLimit(3 * one);
        // Forced and awaited one by one, so the order of arrival is certain. Pages 1 and 9 both
        // lie 4 from page 5; when page 9 arrives as the fourth picture, page 1 is the one to go.
        for (int page : { 5, 1, 6, 9 }) {
            ask(*model, page, force);
            QVERIFY(waitForThumbnail(*model, page));
        }
        // Page 1 lay farthest from page 5 when page 9 came.
        QList<int> kept;
        for (int page = 1; page <= 12; ++page) {
            if (model->isPageInCache(page))
                kept << page;
        }
        QCOMPARE(kept, (QList<int> { 5, 6, 9 }));
        QCOMPARE(imageOf(model->thumbnail(1, false)), imageOf(model->blank(1)));

        // The one just received stays even when it lies farthest.
        model->setOverlayPage(6);
        // Seen from page 6, page 5 lies 1 away, page 9 lies 3 and page 12 lies 6. Page 12 has just
        // arrived and is spared, so page 9 goes.
        ask(*model, 12, force);
        QVERIFY(waitForThumbnail(*model, 12));
        QVERIFY(model->isPageInCache(12));
        QVERIFY(!model->isPageInCache(9));

        // A smaller limit gives back at once; what went is fetched again.
        model->setCacheLimit(one);
        // Adds three truth values: exactly one page may remain. The next line checks that it is
        // the current page.
        QCOMPARE(model->isPageInCache(6) + model->isPageInCache(5) + model->isPageInCache(12), 1);
        QVERIFY(model->isPageInCache(6));
        m_requested.clear();
        ask(*model, 1, prepare);
        QCOMPARE(m_requested, QList<int> { 1 });

        // Of two pages as far from the current one, the later goes.
        auto even = newModel();
        even->setOverlayPage(5);
        even->setCacheLimit(2 * one);
        // Pages 3 and 7 both lie 2 from page 5 and fill the limit of two pictures. Making room for
        // page 5 costs page 7.
        for (int page : { 3, 7, 5 }) {
            ask(*even, page, force);
            QVERIFY(waitForThumbnail(*even, page));
        }
        QVERIFY(even->isPageInCache(3));
        QVERIFY(even->isPageInCache(5));
        QVERIFY(!even->isPageInCache(7));
    }

    void outlineOfTheShownPart()
    {
        auto model = newModel();
        ask(*model, 2, prepare);
        QVERIFY(waitForThumbnail(*model, 2));

        QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
        model->setOverlayPage(2);
        // No page carried the outline before, so only the row of page 2 changes.
        QCOMPARE(changed.count(), 1);
        // The same page, outline or state again: no row changes.
        model->setOverlayPage(2);
        model->setOverlayRect(QRectF());
        model->disableOverlay();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().first().toModelIndex().row(), 1);
        // The rectangle is given in fractions of the page: this one covers the middle half in both
        // directions.
        model->setOverlayRect(QRectF(0.25, 0.25, 0.5, 0.5));
        QCOMPARE(changed.count(), 2);

        const auto outlined = [&model] {
            const QImage picture = imageOf(model->thumbnail(2, true));
            // The left edge of the outline lies at a quarter of the width. For 238 pixels that is
            // column 59, and columns 58 to 60 are searched at half height, where the edge passes.
            const int x = int(0.25 * picture.width());
            return hasColourNear(picture, QRect(x - 1, picture.height() / 2 - 2, 3, 5), Qt::blue);
        };
        QVERIFY(!outlined()); // not enabled yet
        model->enableOverlay();
        QVERIFY(outlined());
        // The outline is drawn on the overlay page alone, and moving away and back keeps both its
        // rectangle and its enabled state.
        model->setOverlayPage(3);
        QVERIFY(!outlined());
        model->setOverlayPage(2);
        QVERIFY(outlined());
        model->disableOverlay();
        QVERIFY(!outlined());

        changed.clear();
        // Pages 0 and 13 lie just outside the 12 rows and must pass without a signal.
        model->invalidatePage(0);
        model->invalidatePage(13);
        QCOMPARE(changed.count(), 0);
    }

    void bookmarkMark()
    {
        auto model = newModel();
        const QUrl document = m_service.url(documentPath());
        m_service.route(QStringLiteral("/bookmarks/list"), FakeResponse::json("[{PageNumber: 2}, {PageNumber: 5}]"));
        // The delay leaves time to look at page 3 while its bookmark is still being added.
        m_service.route(QStringLiteral("/bookmarks/add"), FakeResponse::ok("").delayed(300));
        QVERIFY(!model->isPageMarked(2));
        QVERIFY(model->getPagePixmap(2).isNull());

        FavoritesClientAPI* registry = GetFavoritesClientAPI();
        // Retained here and given back with bookmarksRelease() at the end. The model is only
        // handed the pointer.
        DocumentBookmarks* bookmarks = registry->bookmarksRetain(document);
        model->setBookmarks(bookmarks);
        // Not loaded yet: no mark.
        QVERIFY(!model->isPageMarkLoaded(2));
        QSignalSpy loaded(bookmarks, &DocumentBookmarks::queryBookmarksSuccessOnDocument);
        bookmarks->queryBookmarksSuccess();
        QVERIFY(loaded.wait(10000));

        QVERIFY(model->isPageMarkLoaded(2));
        QCOMPARE(model->getPagePixmap(2).size(), QSize(16, 16));
        QVERIFY(!model->isPageMarkLoaded(3));
        const QImage marked = imageOf(model->thumbnail(2, true));
        const QImage plain = imageOf(model->thumbnail(3, true));
        // The mark is 16 x 16 pixels and sits in the upper right corner. Both thumbnails have the
        // same size, so one rectangle serves for both.
        const QRect corner(marked.width() - 16, 0, 16, 16);
        QVERIFY(hasColourNear(marked, corner, QColor(210, 40, 40)));
        QVERIFY(!hasColourNear(plain, corner, QColor(210, 40, 40)));

        // A change under way counts as marked, but shows no mark until it is done.
        QSignalSpy changed(bookmarks, &DocumentBookmarks::bookmarkChangeSuccessOnDocument);
        bookmarks->setPageBookmark(3, true, nullptr);
        QVERIFY(model->isPageMarked(3));
        QVERIFY(!model->isPageMarkLoaded(3));
        QVERIFY(!hasColourNear(imageOf(model->thumbnail(3, true)), corner, QColor(210, 40, 40)));
        QVERIFY(changed.wait(10000));
        QVERIFY(hasColourNear(imageOf(model->thumbnail(3, true)), corner, QColor(210, 40, 40)));

        // Detached before the release below, so the model holds no pointer to the bookmarks when
        // the test gives them up.
        model->setBookmarks(nullptr);
        QVERIFY(!model->isPageMarked(2));
        QVERIFY(!hasColourNear(imageOf(model->thumbnail(2, true)), corner, QColor(210, 40, 40)));
        registry->bookmarksRelease(document);
    }

    // The strip as the viewer sets it up; LIRUNDA_SCREENSHOT_DIR keeps the picture.
    void stripShowsTheRows()
    {
        const QUrl document = nextDocument();
        // Builds an array with bare keys and a size for each of the eight pages. The comma goes
        // before each element but the first.
        QByteArray sizes = "[";
        for (int page = 1; page <= 8; ++page)
            sizes += QByteArray(page > 1 ? "," : "") + "{Page: " + QByteArray::number(page) + ", Size: {Width: 595, Height: 842}}";
        m_service.route(documentPath() + QStringLiteral("/page/sizes"), FakeResponse::json(sizes + ']'));
        answerPages(pdf());
        auto model = std::make_unique<ThumbnailModel>(document, 8, nullptr);
        QSignalSpy assigned(model.get(), &ThumbnailModel::imageRectsAssigned);
        QVERIFY(assigned.wait(10000));
        answerPages(FakeResponse::withStatus(403), QStringLiteral("3"));
        answerPages(FakeResponse::withStatus(500), QStringLiteral("4"));
        QSignalSpy more(model.get(), &ThumbnailModel::canRequestMore);
        int layouts = 0;
        connect(model.get(), &QAbstractItemModel::layoutChanged, this, [&layouts] { ++layouts; });
        // Three endings side by side: page 2 gets its picture, page 3 is refused and page 4 fails.
        // Each of them sends canRequestMore once, hence the count of 3.
        for (int page = 2; page <= 4; ++page)
            ask(*model, page, prepare);
        QTRY_COMPARE_WITH_TIMEOUT(more.count(), 3, 20000);
        // Every page has its size: the first image changes no row's size.
        QCOMPARE(layouts, 0);
        model->setOverlayPage(2);
        model->setOverlayRect(QRectF(0.1, 0.2, 0.8, 0.3));
        model->enableOverlay();

        // Declared after the model, so it is destroyed first and never points to a model that is
        // gone.
        QListView strip;
        strip.setStyleSheet(QStringLiteral("QListView { \nbackground-color: gray;\n}"));
        strip.setViewMode(QListView::IconMode);
        strip.setFlow(QListView::LeftToRight);
        strip.setWrapping(true);
        strip.setResizeMode(QListView::Adjust);
        strip.setIconSize(QSize(80, 100));
        strip.setModel(model.get());
        strip.resize(230, 420);
        strip.show();
        // The window must be on screen before it is grabbed, so that the layout and the stylesheet
        // have taken effect.
        QVERIFY(QTest::qWaitForWindowExposed(&strip));
        const QImage picture = strip.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        QVERIFY(hasColourNear(picture, picture.rect(), Qt::blue));
        const QString folder = qEnvironmentVariable("LIRUNDA_SCREENSHOT_DIR");
        // Without the variable the folder is empty and nothing is written. With it, a picture that
        // cannot be saved fails the test.
        if (!folder.isEmpty())
            QVERIFY(picture.save(folder + QStringLiteral("/thumbnail-strip.png")));
        // No bookmarks are set in this test, so this red does not come from a bookmark mark.
        QVERIFY(hasColourNear(picture, picture.rect(), QColor(200, 40, 40)));
        QVERIFY(hasColourNear(picture, picture.rect(), Qt::gray));
    }

    void clearDropsEverything()
    {
        auto model = newModel();
        ask(*model, 2, prepare);
        QVERIFY(waitForThumbnail(*model, 2));
        // Delayed so that page 4 is still under way when clear() is called, while page 2 is
        // already in the cache.
        answerPages(pdf().delayed(300), QStringLiteral("4"));
        ask(*model, 4, prepare);
        model->setOverlayPage(2);

        QSignalSpy reset(model.get(), &QAbstractItemModel::modelReset);
        QSignalSpy more(model.get(), &ThumbnailModel::canRequestMore);
        model->clear();
        QCOMPARE(reset.count(), 1);
        // The rows outlive the clearing: only pictures, requests and the size learned from the
        // first picture are dropped.
        QCOMPARE(model->rowCount(), 12);
        QVERIFY(!model->isPageInCache(2));
        QCOMPARE(model->blank(2).size(), QSize(80, 100));
        // The request under way was let go: its end reached nothing.
        QVERIFY(!model->isPageInCache(4));
        QCOMPARE(more.count(), 0);
        ask(*model, 4, prepare);
        // A second request for page 4 shows that the model no longer counts the first one as under
        // way.
        QCOMPARE(m_requested, (QList<int> { 2, 4, 4 }));
    }

    void destroyedWhileBusy()
    {
        QNetworkAccessManager* manager = LirundaApplication::networkAccessManager();
        // Replies left by earlier tests are deleted only as the event loop turns. Waiting for them
        // makes zero the true starting point for the counts below.
        QTRY_VERIFY(manager->findChildren<QNetworkReply*>().isEmpty());
        const int before = 0;
        auto model = newModel();
        answerPages(heldPdf());
        for (int page = 1; page <= 6; ++page)
            ask(*model, page, prepare);
        QVERIFY(manager->findChildren<QNetworkReply*>().size() > before);
        // Destroys the model with six requests open. The manager outlives it, so replies not
        // cleaned up by the model would stay among the manager's children.
        model.reset();
        // Aborted, and gone with the next turns of the event loop.
        QTRY_COMPARE(manager->findChildren<QNetworkReply*>().size(), before);
        // None was sent again after the abort, which would have added a seventh entry.
        QCOMPARE(m_requested.size(), 6);
    }
};

// Supplies the program's entry point for this class. The moc file included after it is needed
// because a class with Q_OBJECT is defined in a source file.
LIRUNDA_TEST_MAIN(TestThumbnailModel)
#include "tst_thumbnailmodel.moc"
