// The objects of the service's four types in web pages: which widget each
// becomes, what the document viewer is opened with, and in which pages the
// objects may appear at all.
#include "FakeService.h"
#include "TestMain.h"

#include "core/LirundaSettings.h"
#include "network/HttpsNetworkRequestManager.h"
#include "network/WebPageEx.h"
#include "operations/OrderDesk.h"
#include "service/PageWidget.h"
#include "service/WebPluginFactoryEx.h"
#include "shell/AboutDialog.h"
#include "shell/SettingsDialog.h"
#include "viewer/DocumentWidget.h"

#include <QWebFrame>
#include <QWebPage>
#include <QWebSettings>
#include <QWebView>

#include <algorithm>
#include <memory>

namespace {

struct ViewerArguments
{
    double sessionPeriodMs;
    int firstPage;
    int pagesCount;
    bool print;
    bool copy;
    bool order;
};

QByteArray object(const QByteArray& type, const QByteArray& data, const QByteArray& params = QByteArray())
{
    return "<object type=\"" + type + "\" data=\"" + data + "\" width=\"120\" height=\"160\">" + params + "</object>";
}

// The widget in the holder the factory returned.
template<typename T> T* held(QObject* created)
{
    return created ? created->findChild<T*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

// The widgets the page placed in the view for its objects. Counted by hand:
// the holders show Qt's own lookups no class (see PluginHolder).
int placedObjects(const QWebView* view)
{
    const QObjectList children = view->children();
    return int(std::count_if(children.begin(), children.end(), [](const QObject* child) { return child->isWidgetType(); }));
}

// The factory's notes of objects it refused, while a test listens.
QStringList refusals;
QtMessageHandler previousHandler = nullptr;

void noteRefusals(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.startsWith(QLatin1String("Refused an object")))
        refusals.append(message);
    if (previousHandler)
        previousHandler(type, context, message);
}

QByteArray page(const QByteArray& body)
{
    return "<!DOCTYPE html><html><head><title>Portal</title></head><body>" + body + "</body></html>";
}

} // namespace

class PluginFactoryTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void advertisesTheViewerWithEveryTypeItServes();
    void documentParameters_data();
    void documentParameters();
    void documentUrlIsReadAgainFromItsText();
    void valuelessParametersInAPage();
    void otherTypesYieldNothing_data();
    void otherTypesYieldNothing();
    void portalPageGetsViewerAndPageWidget();
    void internalPagesGetSettingsAndAbout_data();
    void internalPagesGetSettingsAndAbout();
    void objectsOnlyWhereTheyBelong_data();
    void objectsOnlyWhereTheyBelong();
    void objectInForeignFrameOfPortalPageIsRefused_data();
    void objectInForeignFrameOfPortalPageIsRefused();
    void foreignObjectsLeaveTheServiceObjectsAlone();
    void pageScriptsReachNothingOfTheWidgets();
    void typeNamedOnlyByDataUrlIsRefusedElsewhere();
    void viewerPreferencesReachCloudSettings();

private:
    // A web view as a web tab sets it up: the application's network manager,
    // plug-ins on, our factory.
    std::unique_ptr<QWebView> makeView();
    // Shows the HTML as a page of that address and waits until it is laid out.
    bool showHtml(QWebView* view, const QByteArray& html, const QUrl& address);
    QObject* createDirectly(const QString& type, const QUrl& url, const QStringList& names = QStringList(),
                            const QStringList& values = QStringList());

    FakeService m_service;
    FakeService m_foreign;
    std::unique_ptr<OrderDesk> m_desk;
    std::unique_ptr<WebPluginFactoryEx> m_factory;
    // A portal page with an object of each type for the URL of a direct
    // call, open while it is made: the factory serves only objects that
    // stand in such a page.
    std::unique_ptr<QWebView> m_portalView;
};

void PluginFactoryTest::initTestCase()
{
    QVERIFY(m_service.start());
    QVERIFY(m_foreign.start());
    testsupport::writeServiceConfiguration(m_service.url(QStringLiteral("/")));
    LirundaApplication::instance()->createNetworkAccessManager();
    QVERIFY(LirundaApplication::networkAccessManager());
    // Page widgets ask for their pages; any answer will do here.
    m_service.route(QStringLiteral("/doc/*"), FakeResponse::withStatus(404));
}

void PluginFactoryTest::init()
{
    m_desk.reset(new OrderDesk(nullptr, nullptr));
    m_factory.reset(new WebPluginFactoryEx(m_desk.get(), nullptr));
}

void PluginFactoryTest::cleanup()
{
    m_portalView.reset();
    m_factory.reset();
    m_desk.reset();
}

std::unique_ptr<QWebView> PluginFactoryTest::makeView()
{
    // The page a web tab makes: it also hands the focus back before it goes.
    std::unique_ptr<QWebView> view(new QWebView);
    view->setPage(new WebPageEx(LirundaApplication::networkAccessManager(), view.get()));
    view->page()->settings()->setAttribute(QWebSettings::PluginsEnabled, true);
    view->page()->setPluginFactory(m_factory.get());
    view->resize(800, 600);
    view->show();
    return view;
}

bool PluginFactoryTest::showHtml(QWebView* view, const QByteArray& html, const QUrl& address)
{
    QSignalSpy loaded(view, &QWebView::loadFinished);
    view->page()->mainFrame()->setHtml(QString::fromUtf8(html), address);
    if (loaded.isEmpty() && !loaded.wait(10000))
        return false;
    // Objects are created once the page has been laid out.
    view->grab();
    QCoreApplication::processEvents();
    return true;
}

QObject* PluginFactoryTest::createDirectly(const QString& type, const QUrl& url, const QStringList& names,
                                           const QStringList& values)
{
    if (!m_portalView)
        m_portalView = makeView();
    const QByteArray data = url.toEncoded();
    showHtml(m_portalView.get(),
             page(object("application/x-lirunda-document", data) + object("application/x-lirunda-page", data)),
             m_service.url(QStringLiteral("/portal")));
    return m_factory->create(type, url, names, values);
}

void PluginFactoryTest::advertisesTheViewerWithEveryTypeItServes()
{
    const QList<QWebPluginFactory::Plugin> plugins = m_factory->plugins();
    QCOMPARE(plugins.size(), 1);
    QCOMPARE(plugins.first().name, QStringLiteral("Lirunda document viewer"));
    QCOMPARE(plugins.first().description, QStringLiteral("A Lirunda Web plugin."));

    // The engine hands create() only objects of listed types.
    const QList<QWebPluginFactory::MimeType> types = plugins.first().mimeTypes;
    QStringList names;
    for (const QWebPluginFactory::MimeType& type : types)
        names << type.name;
    QCOMPARE(names, QStringList({QStringLiteral("application/x-lirunda-document"), QStringLiteral("application/x-lirunda-page"),
                                 QStringLiteral("application/x-lirunda-settings"), QStringLiteral("application/x-lirunda-about")}));
    QCOMPARE(types.first().description, QStringLiteral("Lirunda document"));
    QCOMPARE(types.first().fileExtensions, QStringList(QStringLiteral("lirunda")));
}

Q_DECLARE_METATYPE(ViewerArguments)

void PluginFactoryTest::documentParameters_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<ViewerArguments>("expected");

    const QStringList all = {"sessionStatusQueryPeriodInMinutes", "pageNumber", "pagesCount", "printAllowed", "copyAllowed", "orderAllowed"};
    QTest::newRow("no parameters: page 1 of unknown count, no print or copy, order allowed, no polling")
        << QStringList() << QStringList() << ViewerArguments{0, 1, -1, false, false, true};
    QTest::newRow("every parameter given")
        << all << QStringList({"2", "7", "12", "1", "true", "0"}) << ViewerArguments{120000, 7, 12, true, true, false};
    QTest::newRow("a name differing in case is not recognised")
        << QStringList({"PageNumber", "PrintAllowed"}) << QStringList({"5", "1"}) << ViewerArguments{0, 1, -1, false, false, true};
    QTest::newRow("a name given twice takes its first value")
        << QStringList({"pageNumber", "pageNumber"}) << QStringList({"3", "9"}) << ViewerArguments{0, 3, -1, false, false, true};
    QTest::newRow("numbers that are none give 0, not the default")
        << QStringList({"pageNumber", "pagesCount", "sessionStatusQueryPeriodInMinutes"}) << QStringList({"abc", "many", "soon"})
        << ViewerArguments{0, 0, 0, false, false, true};
    QTest::newRow("truth: False and empty are false")
        << QStringList({"printAllowed", "copyAllowed", "orderAllowed"}) << QStringList({"False", "", "FALSE"})
        << ViewerArguments{0, 1, -1, false, false, false};
    QTest::newRow("truth: yes, no and a blank are true")
        << QStringList({"printAllowed", "copyAllowed", "orderAllowed"}) << QStringList({"yes", "no", " "})
        << ViewerArguments{0, 1, -1, true, true, true};
    QTest::newRow("half a minute between session checks")
        << QStringList({"sessionStatusQueryPeriodInMinutes"}) << QStringList({"0.5"}) << ViewerArguments{30000, 1, -1, false, false, true};
    QTest::newRow("a period that is not finite means no polling")
        << QStringList({"sessionStatusQueryPeriodInMinutes"}) << QStringList({"inf"}) << ViewerArguments{0, 1, -1, false, false, true};
    QTest::newRow("given without a value: empty, not absent")
        << QStringList({"orderAllowed", "pageNumber", "pagesCount", "sessionStatusQueryPeriodInMinutes"})
        << QStringList({QString(), QString(), QString(), QString()}) << ViewerArguments{0, 0, 0, false, false, false};
    QTest::newRow("engine's own attributes do not disturb")
        << QStringList({"pageNumber", "type", "data", "width"}) << QStringList({"4", "application/x-lirunda-document", "x", "100"})
        << ViewerArguments{0, 4, -1, false, false, true};
}

void PluginFactoryTest::documentParameters()
{
    QFETCH(QStringList, names);
    QFETCH(QStringList, values);
    QFETCH(ViewerArguments, expected);

    const QUrl url = m_service.url(QStringLiteral("/doc/1"));
    std::unique_ptr<QObject> created(createDirectly(QStringLiteral("application/x-lirunda-document"), url, names, values));
    QVERIFY(created);
    QVERIFY(!created->parent());
    auto* viewer = held<DocumentWidget>(created.get());
    QVERIFY(viewer);
    QCOMPARE(viewer->desk(), m_desk.get());
    QCOMPARE(viewer->url(), url);
    QCOMPARE(viewer->sessionPeriodMs(), expected.sessionPeriodMs);
    QCOMPARE(viewer->firstPage(), expected.firstPage);
    QCOMPARE(viewer->givenPagesCount(), expected.pagesCount);
    QCOMPARE(viewer->isPrintAllowed(), expected.print);
    QCOMPARE(viewer->isCopyAllowed(), expected.copy);
    QCOMPARE(viewer->isOrderAllowed(), expected.order);
}

void PluginFactoryTest::documentUrlIsReadAgainFromItsText()
{
    // The engine builds the URL from its text in tolerant mode; the viewer
    // and the page widget get it in its encoded form.
    const QUrl given(m_service.url(QStringLiteral("/doc/a b")).toString() + QStringLiteral("?title=\u00e9t\u00e9"));
    const QUrl expected = QUrl::fromEncoded(given.toString().toUtf8(), QUrl::TolerantMode);

    std::unique_ptr<QObject> viewer(createDirectly(QStringLiteral("application/x-lirunda-document"), given));
    QVERIFY(held<DocumentWidget>(viewer.get()));
    QCOMPARE(held<DocumentWidget>(viewer.get())->url().toEncoded(), expected.toEncoded());

    std::unique_ptr<QObject> pageWidget(createDirectly(QStringLiteral("application/x-lirunda-page"), given));
    auto* widget = held<PageWidget>(pageWidget.get());
    QVERIFY(widget);
    QVERIFY(!pageWidget->parent());
    widget->resize(10, 20);
    QResizeEvent resized(widget->size(), QSize());
    QCoreApplication::sendEvent(widget, &resized);
    QCOMPARE(widget->request().url().adjusted(QUrl::RemoveQuery), expected.adjusted(QUrl::RemoveQuery));
}

void PluginFactoryTest::valuelessParametersInAPage()
{
    // The engine hands a <param> without a value over with a null value.
    const QByteArray document = m_service.url(QStringLiteral("/doc/8")).toEncoded();
    m_service.route(QStringLiteral("/bare"), FakeResponse::ok(page(object(
        "application/x-lirunda-document", document,
        "<param name=\"orderAllowed\"><param name=\"pageNumber\"><param name=\"pagesCount\">"))));

    std::unique_ptr<QWebView> view = makeView();
    QSignalSpy loaded(view.get(), &QWebView::loadFinished);
    view->load(m_service.url(QStringLiteral("/bare")));
    QVERIFY(loaded.wait(10000));
    QTRY_COMPARE(view->findChildren<DocumentWidget*>().size(), 1);
    const DocumentWidget* viewer = view->findChildren<DocumentWidget*>().first();
    QCOMPARE(viewer->isOrderAllowed(), false);
    QCOMPARE(viewer->firstPage(), 0);
    QCOMPARE(viewer->givenPagesCount(), 0);
}

void PluginFactoryTest::otherTypesYieldNothing_data()
{
    QTest::addColumn<QString>("type");
    QTest::newRow("document type with a capital A") << "Application/x-lirunda-document";
    QTest::newRow("page type in capitals") << "APPLICATION/X-LIRUNDA-PAGE";
    QTest::newRow("a longer name") << "application/x-lirunda-documents";
    QTest::newRow("no type") << "";
    QTest::newRow("another plug-in's type") << "application/x-shockwave-flash";
}

void PluginFactoryTest::otherTypesYieldNothing()
{
    QFETCH(QString, type);
    QCOMPARE(createDirectly(type, m_service.url(QStringLiteral("/doc/1"))), static_cast<QObject*>(nullptr));
}

void PluginFactoryTest::portalPageGetsViewerAndPageWidget()
{
    const QByteArray document = m_service.url(QStringLiteral("/doc/7")).toEncoded();
    m_service.route(QStringLiteral("/catalogue"), FakeResponse::ok(page(
        object("application/x-lirunda-document", document,
               "<param name=\"pageNumber\" value=\"3\"><param name=\"pagesCount\" value=\"40\">"
               "<param name=\"printAllowed\" value=\"true\"><param name=\"sessionStatusQueryPeriodInMinutes\" value=\"1.5\">"
               "Viewer needed")
        + object("application/x-lirunda-page", "/doc/7/page/1", "Page needed")
        + object("application/x-lirunda-settings", "lirunda://localhost/settings")
        + object("application/x-lirunda-about", "lirunda://localhost/about"))));

    std::unique_ptr<QWebView> view = makeView();
    QSignalSpy loaded(view.get(), &QWebView::loadFinished);
    view->load(m_service.url(QStringLiteral("/catalogue")));
    QVERIFY(loaded.wait(10000));
    QVERIFY(loaded.first().first().toBool());

    // The page takes the widgets over.
    QTRY_COMPARE(view->findChildren<DocumentWidget*>().size(), 1);
    const DocumentWidget* viewer = view->findChildren<DocumentWidget*>().first();
    QCOMPARE(viewer->url(), m_service.url(QStringLiteral("/doc/7")));
    QCOMPARE(viewer->firstPage(), 3);
    QCOMPARE(viewer->givenPagesCount(), 40);
    QCOMPARE(viewer->isPrintAllowed(), true);
    QCOMPARE(viewer->isCopyAllowed(), false);
    QCOMPARE(viewer->isOrderAllowed(), true);
    QCOMPARE(viewer->sessionPeriodMs(), 90000.0);
    QCOMPARE(view->findChildren<PageWidget*>().size(), 1);
    // Settings and about belong to the internal pages only.
    QVERIFY(view->findChildren<SettingsDialog*>().isEmpty());
    QVERIFY(view->findChildren<AboutDialog*>().isEmpty());
}

void PluginFactoryTest::internalPagesGetSettingsAndAbout_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("widgetClass");
    QTest::newRow("settings page") << "/settings" << QByteArray("application/x-lirunda-settings") << QByteArray("SettingsDialog");
    QTest::newRow("about page") << "/about" << QByteArray("application/x-lirunda-about") << QByteArray("AboutDialog");
}

void PluginFactoryTest::internalPagesGetSettingsAndAbout()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, widgetClass);

    const QUrl address(QStringLiteral("lirunda://localhost") + path);
    std::unique_ptr<QWebView> view = makeView();
    QVERIFY(showHtml(view.get(), page(object(type, address.toEncoded())), address));
    QTRY_COMPARE(view->findChildren<QDialog*>().size(), 1);
    QCOMPARE(view->findChildren<QDialog*>().first()->metaObject()->className(), widgetClass.constData());
}

void PluginFactoryTest::objectsOnlyWhereTheyBelong_data()
{
    QTest::addColumn<QString>("pageAddress"); // "service:" for a page of the fake service
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QString>("data");
    QTest::addColumn<bool>("created");

    const QByteArray document = "application/x-lirunda-document";
    const QByteArray single = "application/x-lirunda-page";
    const QByteArray settings = "application/x-lirunda-settings";
    QTest::newRow("document on a portal page") << "service:/portal" << document << "service:/doc/1" << true;
    QTest::newRow("page on a portal page") << "service:/portal" << single << "service:/doc/1/page/1" << true;
    QTest::newRow("document on a foreign page") << "http://elsewhere.example/" << document << "service:/doc/1" << false;
    QTest::newRow("page on a foreign page") << "http://elsewhere.example/" << single << "service:/doc/1/page/1" << false;
    QTest::newRow("document on an internal page") << "lirunda://localhost/settings" << document << "service:/doc/1" << false;
    QTest::newRow("document data outside the service") << "service:/portal" << document << "https://elsewhere.example/doc/1" << false;
    QTest::newRow("page data outside the service") << "service:/portal" << single << "https://elsewhere.example/p" << false;
    QTest::newRow("data on the service host but another port") << "service:/portal" << document << "foreign:/doc/1" << false;
    QTest::newRow("settings on a portal page") << "service:/portal" << settings << "lirunda://localhost/settings" << false;
    QTest::newRow("settings on a foreign page") << "http://elsewhere.example/" << settings << "lirunda://localhost/settings" << false;
    QTest::newRow("settings on another internal page") << "lirunda://localhost/about" << settings << "lirunda://localhost/settings" << true;
}

void PluginFactoryTest::objectsOnlyWhereTheyBelong()
{
    QFETCH(QString, pageAddress);
    QFETCH(QByteArray, type);
    QFETCH(QString, data);
    QFETCH(bool, created);

    const auto resolve = [this](QString text) {
        if (text.startsWith(QLatin1String("service:")))
            return m_service.url(text.mid(8));
        if (text.startsWith(QLatin1String("foreign:")))
            return m_foreign.url(text.mid(8));
        return QUrl(text);
    };
    std::unique_ptr<QWebView> view = makeView();
    QVERIFY(showHtml(view.get(), page(object(type, resolve(data).toEncoded())), resolve(pageAddress)));
    if (created)
        QTRY_COMPARE(placedObjects(view.get()), 1);
    // Give a wrongly created widget the chance to show up.
    QCoreApplication::processEvents();
    QCOMPARE(placedObjects(view.get()), created ? 1 : 0);
}

void PluginFactoryTest::objectInForeignFrameOfPortalPageIsRefused_data()
{
    QTest::addColumn<QString>("foreignDocument");
    QTest::addColumn<bool>("portalViewerCertain");
    QTest::newRow("another document in the foreign frame") << "/doc/2" << true;
    // The engine does not say which element asks: once both stand in the
    // page, neither gets a viewer (the portal's may have one from before).
    QTest::newRow("the portal's own document in the foreign frame") << "/doc/1" << false;
}

void PluginFactoryTest::objectInForeignFrameOfPortalPageIsRefused()
{
    QFETCH(QString, foreignDocument);
    QFETCH(bool, portalViewerCertain);

    m_foreign.route(QStringLiteral("/frame"), FakeResponse::ok(page(
        object("application/x-lirunda-document", m_service.url(foreignDocument).toEncoded()))));
    const QByteArray portal = page(object("application/x-lirunda-document", m_service.url(QStringLiteral("/doc/1")).toEncoded())
        + "<iframe width=\"300\" height=\"300\" src=\"" + m_foreign.url(QStringLiteral("/frame")).toEncoded() + "\"></iframe>");

    m_foreign.clearRequests();
    refusals.clear();
    previousHandler = qInstallMessageHandler(noteRefusals);
    std::unique_ptr<QWebView> view = makeView();
    const bool shown = showHtml(view.get(), portal, m_service.url(QStringLiteral("/portal")));
    // The foreign frame's object was asked for, and refused.
    const bool refused = QTest::qWaitFor([] { return !refusals.isEmpty(); });
    qInstallMessageHandler(previousHandler);
    QVERIFY(shown);
    QVERIFY(refused);
    QCOMPARE(m_foreign.requestsTo(QStringLiteral("/frame")).size(), 1);
    QCOMPARE(view->page()->mainFrame()->childFrames().size(), 1);

    if (portalViewerCertain) {
        QTRY_COMPARE(view->findChildren<DocumentWidget*>().size(), 1);
        QCOMPARE(view->findChildren<DocumentWidget*>().first()->url().path(), QStringLiteral("/doc/1"));
    }
    // Nothing appears in the foreign frame.
    QCoreApplication::processEvents();
    const QList<DocumentWidget*> viewers = view->findChildren<DocumentWidget*>();
    QVERIFY(viewers.size() <= 1);
    const QRect foreignArea = view->page()->mainFrame()->childFrames().first()->geometry();
    for (const DocumentWidget* viewer : viewers)
        QVERIFY(!QRect(viewer->mapTo(view.get(), QPoint(0, 0)), viewer->size()).intersects(foreignArea));
}

void PluginFactoryTest::pageScriptsReachNothingOfTheWidgets()
{
    // A hostile script tries every member it finds on the object elements
    // beyond those of a plain object element, and a list of QWidget's and
    // QObject's own: calls them with no, a false and a text argument, and
    // writes properties.
    const QByteArray url = m_service.url(QStringLiteral("/doc/1")).toEncoded();
    std::unique_ptr<QWebView> view = makeView();
    QVERIFY(showHtml(view.get(), page(object("application/x-lirunda-document", url)
                                      + object("application/x-lirunda-page", url + "/page/1")),
                     m_service.url(QStringLiteral("/portal"))));
    QTRY_COMPARE(view->findChildren<DocumentWidget*>().size(), 1);
    QTRY_COMPARE(view->findChildren<PageWidget*>().size(), 1);
    const QPointer<DocumentWidget> viewer = view->findChild<DocumentWidget*>();
    const QPointer<PageWidget> pageWidget = view->findChild<PageWidget*>();
    QTRY_VERIFY(viewer->isVisible() && pageWidget->isVisible());

    const QString found = view->page()->mainFrame()->evaluateJavaScript(QStringLiteral(
        "(function () {"
        " var plain = {}; for (var k in document.createElement('object')) plain[k] = true;"
        " var known = ['deleteLater', 'close', 'hide', 'show', 'setVisible', 'setHidden', 'setEnabled',"
        "  'setDisabled', 'setFocus', 'raise', 'lower', 'update', 'repaint', 'setStyleSheet', 'setWindowTitle',"
        "  'grab', 'showFullScreen', 'adjustSize', 'destroyed', 'objectName', 'styleSheet', 'visible', 'enabled',"
        "  'geometry', 'windowTitle', 'toolTip', 'DocumentWidget', 'toolBox', 'actionPrint', 'lineEditSearch',"
        "  'showSearchPanel', 'reset', 'createSessionCheckRequest'];"
        " var found = [];"
        " var objects = document.querySelectorAll('object');"
        " for (var i = 0; i < objects.length; ++i) {"
        "  var o = objects[i]; var names = known.slice();"
        "  for (var k in o) if (!plain[k]) names.push(k);"
        "  names.forEach(function (n) {"
        "   var v; try { v = o[n]; } catch (e) { return; }"
        "   if (v === undefined || v === null) return;"
        "   found.push(n);"
        "   try { if (typeof v == 'function') { v.call(o); v.call(o, false); v.call(o, 'x'); }"
        "         else o[n] = typeof v == 'boolean' ? false : 'border-image: url(/dev/zero)'; } catch (e) {}"
        "  });"
        " }"
        " return found.join(' ');"
        "})()")).toString();
    QCOMPARE(found, QString());

    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(viewer);
    QVERIFY(pageWidget);
    QVERIFY(viewer->isVisible());
    QVERIFY(pageWidget->isVisible());
    QVERIFY(viewer->isEnabled());
    QCOMPARE(viewer->parentWidget()->styleSheet(), QString());
}

void PluginFactoryTest::foreignObjectsLeaveTheServiceObjectsAlone()
{
    // A foreign page in another view (the same factory, as if it served
    // every tab) and a foreign frame in the portal page, each with a
    // document and a page object: the portal's objects still appear, the
    // foreign ones never.
    const auto objects = [this](const char* document) -> QByteArray {
        const QByteArray url = m_service.url(QString::fromLatin1(document)).toEncoded();
        return object("application/x-lirunda-document", url) + object("application/x-lirunda-page", url + "/page/1");
    };
    m_foreign.route(QStringLiteral("/frame-with-objects"), FakeResponse::ok(page(objects("/doc/2"))));
    std::unique_ptr<QWebView> foreignView = makeView();
    QVERIFY(showHtml(foreignView.get(), page(objects("/doc/3")), m_foreign.url(QStringLiteral("/page"))));

    std::unique_ptr<QWebView> view = makeView();
    QVERIFY(showHtml(view.get(), page(objects("/doc/1") + "<iframe width=\"300\" height=\"300\" src=\""
                                      + m_foreign.url(QStringLiteral("/frame-with-objects")).toEncoded() + "\"></iframe>"),
                     m_service.url(QStringLiteral("/portal"))));
    QCOMPARE(m_foreign.requestsTo(QStringLiteral("/frame-with-objects")).size(), 1);
    QTRY_COMPARE(view->findChildren<DocumentWidget*>().size(), 1);
    QTRY_COMPARE(view->findChildren<PageWidget*>().size(), 1);
    QCOMPARE(view->findChildren<DocumentWidget*>().first()->url().path(), QStringLiteral("/doc/1"));
    QCOMPARE(placedObjects(foreignView.get()), 0);
}

void PluginFactoryTest::typeNamedOnlyByDataUrlIsRefusedElsewhere()
{
    // The engine takes an object's type from a data: URL too. While the
    // settings page is open in one tab, such an object on a foreign page in
    // another gets nothing.
    const QUrl settingsAddress(QStringLiteral("lirunda://localhost/settings"));
    std::unique_ptr<QWebView> settingsView = makeView();
    QVERIFY(showHtml(settingsView.get(), page(object("application/x-lirunda-settings", settingsAddress.toEncoded())), settingsAddress));
    QTRY_COMPARE(settingsView->findChildren<SettingsDialog*>().size(), 1);

    std::unique_ptr<QWebView> foreignView = makeView();
    QVERIFY(showHtml(foreignView.get(),
                     page("<object data=\"data:Application/X-Lirunda-Settings,\" width=\"200\" height=\"100\"></object>"),
                     QUrl(QStringLiteral("http://elsewhere.example/"))));
    QCOMPARE(placedObjects(foreignView.get()), 0);
}

void PluginFactoryTest::viewerPreferencesReachCloudSettings()
{
    LirundaSettings* settings = LirundaApplication::settings();
    settings->setLeftSideDocPanelIsVisible(false);
    settings->setSelectedDocSubTab(0);
    settings->setColorIsInverted(false);
    settings->setPushedScaleButton(0);

    std::unique_ptr<QObject> created(createDirectly(QStringLiteral("application/x-lirunda-document"), m_service.url(QStringLiteral("/doc/1"))));
    auto* viewer = held<DocumentWidget>(created.get());
    QVERIFY(viewer);
    emit viewer->showLeftSidePanel(true);
    emit viewer->toolBoxIndexChanged(1);
    emit viewer->invertColor(true);
    emit viewer->scaleButtonPushed(2);

    QCOMPARE(settings->leftSideDocPanelIsVisible(), true);
    QCOMPARE(settings->selectedDocSubTab(), 1);
    QCOMPARE(settings->colorIsInverted(), true);
    QCOMPARE(settings->pushedScaleButton(), 2);
}

LIRUNDA_TEST_MAIN(PluginFactoryTest)
#include "tst_pluginfactory.moc"
