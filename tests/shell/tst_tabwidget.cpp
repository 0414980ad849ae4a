// The tab widget of the web tabs and its tab bar: which close requests
// remove a tab, captions and tool tips, the loading animation, the fixed
// tab width and finding the tab that shows an address.
#include "FakeService.h"
#include "TestMain.h"
#include "shell_support.h"

#include "network/WebPageEx.h"
#include "shell/BrowserWidget.h"
#include "shell/TabBarEx.h"
#include "shell/TabWidgetEx.h"

#include <QSignalSpy>
#include <QTextDocument>
#include <QWebFrame>

#include <memory>

namespace {

QImage iconImage(const QIcon& icon)
{
    return icon.isNull() ? QImage() : icon.pixmap(16, 16).toImage();
}

QImage frameImage(int frame)
{
    return iconImage(QIcon(QStringLiteral(":/icons/progress/shoot%1.png").arg(frame)));
}

} // namespace

class TestTabWidget : public QObject
{
    Q_OBJECT

private:
    FakeService m_service;
    std::unique_ptr<TabWidgetEx> m_tabs;

    // A web tab wired to the tab widget as the main window wires it.
    BrowserWidget* addTab(const QString& caption = QStringLiteral("tab"))
    {
        auto* tab = new BrowserWidget(m_tabs.get());
        m_tabs->addTab(tab, caption);
        connect(tab, &BrowserWidget::changeTitle, m_tabs.get(), &TabWidgetEx::handleChangeTabCaption);
        connect(tab, &BrowserWidget::movieFrameChanged, m_tabs.get(), &TabWidgetEx::showMovieFrame);
        connect(tab, &BrowserWidget::showWebTabIcon, m_tabs.get(), &TabWidgetEx::setWebTabIcon);
        connect(tab, &BrowserWidget::windowCloseRequested, m_tabs.get(), &TabWidgetEx::handleTabCloseRequest);
        return tab;
    }

    QTabBar* bar() const { return m_tabs->tabBar(); }

    void closeBy(const QString& way, int index)
    {
        if (way == QLatin1String("button")) {
            emit m_tabs->tabCloseRequested(index);
        } else if (way == QLatin1String("middle click")) {
            QTest::mouseClick(bar(), Qt::MiddleButton, Qt::NoModifier, bar()->tabRect(index).center());
        } else {
            auto* tab = qobject_cast<BrowserWidget*>(m_tabs->widget(index));
            tab->page()->mainFrame()->evaluateJavaScript(QStringLiteral("window.close()"));
        }
    }

private slots:
    void initTestCase()
    {
        LirundaApplication::instance()->createNetworkAccessManager();
        QVERIFY(m_service.start());
        m_service.route(QStringLiteral("*"), FakeResponse::ok("<html><body>page</body></html>"));
    }

    void init()
    {
        m_tabs = std::make_unique<TabWidgetEx>();
        m_tabs->resize(900, 400);
        m_tabs->show();
    }

    void cleanup() { m_tabs.reset(); }

    void closeRequests_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("close button") << "button";
        QTest::newRow("middle click") << "middle click";
        QTest::newRow("the page closes its window") << "page";
    }

    void closeRequests()
    {
        QFETCH(QString, way);
        BrowserWidget* first = addTab();
        QPointer<BrowserWidget> second = addTab();
        m_tabs->setCurrentIndex(1);

        closeBy(way, 1);
        QTRY_COMPARE(m_tabs->count(), 1);
        QTRY_VERIFY(second.isNull());
        QVERIFY(m_tabs->tabsClosable());

        // The last tab always stays; its close button goes.
        closeBy(way, 0);
        QTRY_VERIFY(!m_tabs->tabsClosable());
        QCOMPARE(m_tabs->count(), 1);
        QCOMPARE(m_tabs->widget(0), first);
    }

    void middleClickBesideTheTabsClosesNothing()
    {
        addTab();
        addTab();
        const QPoint empty(bar()->tabRect(1).right() + 40, bar()->tabRect(1).center().y());
        QCOMPARE(bar()->tabAt(empty), -1);
        QTest::mouseClick(bar(), Qt::MiddleButton, Qt::NoModifier, empty);
        QCoreApplication::processEvents();
        QCOMPARE(m_tabs->count(), 2);
    }

    void captionsAndFixedWidth()
    {
        addTab();
        BrowserWidget* background = addTab();
        QSignalSpy windowTitles(m_tabs.get(), &TabWidgetEx::changeWindowTitle);

        const QString longTitle = QStringLiteral("A very long page title <b>that does not fit</b> into one tab & more");
        emit background->changeTitle(longTitle);
        QCOMPARE(m_tabs->tabText(1), longTitle);
        // The tool tip shows the whole title, as text.
        QTextDocument tip;
        tip.setHtml(m_tabs->tabToolTip(1));
        QCOMPARE(tip.toPlainText(), longTitle);
        QVERIFY(windowTitles.isEmpty());

        m_tabs->setCurrentIndex(1);
        emit background->changeTitle(QStringLiteral("Short"));
        QCOMPARE(windowTitles.count(), 1);
        QCOMPARE(windowTitles.first().first().toString(), QStringLiteral("Short"));

        for (int i = 0; i < m_tabs->count(); ++i)
            QCOMPARE(bar()->tabRect(i).width(), TabBarEx::tabWidth);
        QCOMPARE(m_tabs->elideMode(), Qt::ElideRight);

        // An address thousands of characters long: the tab holds a part,
        // the tool tip all of it.
        const QString address = QStringLiteral("http://127.0.0.1/") + QString(8000, QLatin1Char('p'));
        emit background->changeTitle(address);
        QCOMPARE(m_tabs->tabText(1), address.left(TabWidgetEx::maxCaptionLength));
        tip.setHtml(m_tabs->tabToolTip(1));
        QCOMPARE(tip.toPlainText(), address);
        emit background->changeTitle(QStringLiteral("Short"));

        // Nobody's tab: nothing changes.
        QVERIFY(QMetaObject::invokeMethod(m_tabs.get(), "handleChangeTabCaption", Q_ARG(QString, QStringLiteral("x"))));
        QCOMPARE(m_tabs->tabText(1), QStringLiteral("Short"));
    }

    void loadingAnimation()
    {
        addTab();
        BrowserWidget* tab = addTab();
        // Frames 1 to 8, then 1 again.
        for (int step = 0; step < 9; ++step) {
            emit tab->movieFrameChanged();
            QCOMPARE(iconImage(m_tabs->tabIcon(1)), frameImage(step % 8 + 1));
        }
        QVERIFY(iconImage(m_tabs->tabIcon(0)).isNull());

        // Loading done: no icon; the next load goes on where this one stopped.
        emit tab->showWebTabIcon();
        QVERIFY(m_tabs->tabIcon(1).isNull());
        emit tab->movieFrameChanged();
        QCOMPARE(iconImage(m_tabs->tabIcon(1)), frameImage(2));
    }

    void findingTheTabOfAnAddress()
    {
        const QUrl address = m_service.url(QStringLiteral("/shown?a=1"));
        BrowserWidget* first = addTab();
        BrowserWidget* second = addTab();
        QVERIFY(loadAndWait(*first, address));
        QVERIFY(loadAndWait(*second, address));
        QCOMPARE(m_tabs->indexOfBrowserWidgetWithUrl(address), 0);
        QCOMPARE(m_tabs->indexOfBrowserWidgetWithUrl(m_service.url(QStringLiteral("/shown/?a=1"))), -1);
        QCOMPARE(m_tabs->indexOfBrowserWidgetWithUrl(m_service.url(QStringLiteral("/shown?a=2"))), -1);

        // A tab whose first page has not come yet counts with the address it asked for.
        m_service.route(QStringLiteral("/slow"), FakeResponse::ok("<html><body>late</body></html>").delayed(2000));
        BrowserWidget* third = addTab();
        third->setUrl(m_service.url(QStringLiteral("/slow")));
        QVERIFY(third->url().isEmpty());
        QCOMPARE(m_tabs->indexOfBrowserWidgetWithUrl(m_service.url(QStringLiteral("/slow"))), 2);
    }
};

LIRUNDA_TEST_MAIN(TestTabWidget)
#include "tst_tabwidget.moc"
