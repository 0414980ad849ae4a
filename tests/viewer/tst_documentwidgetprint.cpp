// Print and copy from a real viewer against the fake service: which pages
// reach the order desk for a typed set, the current page and the selected
// thumbnails; what stops before the desk; the document's rights on the
// actions and in both context menus; and a viewer that goes away while its
// dialog or menu is open.
#include "FakeDocument.h"
#include "FakeService.h"
#include "ModalAnswers.h"
#include "TestMain.h"

#include "operations/CopyTask.h"
#include "operations/OperationDialogChooser.h"
#include "operations/OrderDesk.h"
#include "operations/PrintTask.h"
#include "viewer/DocumentWidget.h"

#include <QAction>
#include <QGraphicsView>
#include <QListView>
#include <QMenu>
#include <QPrinter>

#include <memory>

using Pages = QList<int>;
using testsupport::ModalAnswers;
using Steps = QList<ModalAnswers::Step>;
Q_DECLARE_METATYPE(ModalAnswers::Step)

namespace {

const QString documentPath = QStringLiteral("/doc/5");

// Every print goes to a PDF file and every copy to a file in the sandbox;
// the service then refuses the job, which ends it at once.
class FileDialogs : public OperationDialogChooser
{
public:
    FileDialogs() { install(this); }
    ~FileDialogs() override { install(nullptr); }

    bool choosePrinter(QPrinter* printer) override
    {
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(testsupport::sandboxPath() + QStringLiteral("/printed.pdf"));
        return true;
    }
    QString chooseSaveFileName(QWidget*, const QString&, const QString&, const QString&) override
    {
        return testsupport::sandboxPath() + QStringLiteral("/copied.pdf");
    }
};

// Every page list the desk turns into a job: "print 2,3,9".
class DeskLog : public QObject
{
public:
    explicit DeskLog(OrderDesk* desk)
    {
        connect(desk, &OrderDesk::operationItemReady, this, [this, desk] {
            // The job is the desk's newest child; it is still there now.
            const QList<CommonTask*> tasks = desk->findChildren<CommonTask*>(QString(), Qt::FindDirectChildrenOnly);
            if (tasks.isEmpty())
                return;
            if (auto* print = qobject_cast<PrintTask*>(tasks.last()))
                jobs << QStringLiteral("print ") + text(print->pages());
            else if (auto* copy = qobject_cast<CopyTask*>(tasks.last()))
                jobs << QStringLiteral("copy ") + text(copy->pages());
        });
    }

    static QString text(const Pages& pages)
    {
        QStringList numbers;
        for (int page : pages)
            numbers << QString::number(page);
        return numbers.join(QLatin1Char(','));
    }

    QStringList jobs;
};

QStringList withoutMarks(QStringList entries)
{
    for (QString& entry : entries)
        entry.remove(QStringLiteral(" [x]"));
    return entries;
}

} // namespace

class TestDocumentWidgetPrint : public QObject
{
    Q_OBJECT

private:
    FakeService m_service;
    testsupport::FakeDocument m_document{m_service, documentPath, 12};
    QWidget m_window;
    OrderDesk* m_desk = nullptr;

    std::unique_ptr<DocumentWidget> openViewer(bool printAllowed, bool copyAllowed)
    {
        std::unique_ptr<DocumentWidget> viewer(new DocumentWidget(m_desk, m_service.url(documentPath), 0, 7, 12,
                                                                  printAllowed, copyAllowed, true, nullptr));
        QSignalSpy opened(viewer.get(), &DocumentWidget::documentOpened);
        viewer->resize(900, 650);
        viewer->show();
        if (!opened.wait(30000))
            return nullptr;
        return viewer;
    }

    static QAction* action(DocumentWidget* viewer, const char* name)
    {
        return viewer->findChild<QAction*>(QLatin1String(name));
    }

    static QListView* thumbnails(DocumentWidget* viewer)
    {
        return viewer->findChild<QListView*>(QStringLiteral("listViewThumbnails"));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(testsupport::startAsTheService(m_service));
        m_document.serve();
        m_service.route(documentPath + QStringLiteral("/access/*"), FakeResponse::json(R"({"Allowed": false})"));
        m_desk = new OrderDesk(nullptr, &m_window);
    }

    void pagesReachTheDesk_data()
    {
        QTest::addColumn<QString>("actionName");
        QTest::addColumn<Pages>("selected");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("dialogTitle");
        QTest::addColumn<QString>("job");

        QTest::newRow("print a typed set, in the order typed")
            << "actionPrint" << Pages() << "3,1-2,2" << "Select pages to print" << "print 3,1,2,2";
        QTest::newRow("copy a typed range counting down")
            << "actionCopy" << Pages() << "5-3" << "Select pages to copy" << "copy 5,4,3";
        QTest::newRow("print the whole range of twelve pages")
            << "actionPrint" << Pages() << "1-12" << "Select pages to print" << "print 1,2,3,4,5,6,7,8,9,10,11,12";
        QTest::newRow("print the current page") << "actionPrintCurrentPage" << Pages() << QString() << QString()
                                                << "print 7";
        QTest::newRow("copy the current page") << "actionCopyCurrentPage" << Pages() << QString() << QString()
                                               << "copy 7";
        QTest::newRow("print thumbnails 9, 2 and 3: each once, ascending")
            << "actionPrintThumbnails" << Pages{9, 2, 3} << QString() << QString() << "print 2,3,9";
        QTest::newRow("copy thumbnails 12 and 1")
            << "actionCopyThumbnails" << Pages{12, 1} << QString() << QString() << "copy 1,12";
    }

    void pagesReachTheDesk()
    {
        QFETCH(QString, actionName);
        QFETCH(Pages, selected);
        QFETCH(QString, typed);
        QFETCH(QString, dialogTitle);
        QFETCH(QString, job);

        FileDialogs dialogs;
        DeskLog log(m_desk);
        std::unique_ptr<DocumentWidget> viewer = openViewer(true, true);
        QVERIFY(viewer);
        QListView* list = thumbnails(viewer.get());
        QTRY_COMPARE(list->model()->rowCount(), 12);
        for (int page : selected)
            list->selectionModel()->select(list->model()->index(page - 1, 0), QItemSelectionModel::Select);

        ModalAnswers answers;
        if (!typed.isEmpty())
            answers.then(ModalAnswers::typePages(typed));
        action(viewer.get(), qPrintable(actionName))->trigger();
        QTRY_COMPARE(log.jobs, QStringList{job});
        QCOMPARE(answers.pending(), 0);
        QCOMPARE(answers.met, typed.isEmpty() ? QStringList() : QStringList{dialogTitle});
    }

    void nothingReachesTheDesk_data()
    {
        QTest::addColumn<QString>("actionName");
        QTest::addColumn<Steps>("steps");
        QTest::addColumn<QStringList>("met");

        QTest::newRow("page-set dialog cancelled")
            << "actionPrint" << Steps{ModalAnswers::dismiss()} << QStringList{"Select pages to print"};
        QTest::newRow("a page beyond the document, then cancelled")
            << "actionCopy"
            << Steps{ModalAnswers::typePages("13"), ModalAnswers::press(QMessageBox::Ok), ModalAnswers::dismiss()}
            << QStringList{"Select pages to copy", " | You should choose pages in range 1-12.",
                           "Select pages to copy"};
        QTest::newRow("print without selected thumbnails")
            << "actionPrintThumbnails" << Steps{ModalAnswers::press(QMessageBox::Ok)}
            << QStringList{" | There are no selected pages to print."};
        QTest::newRow("copy without selected thumbnails")
            << "actionCopyThumbnails" << Steps{ModalAnswers::press(QMessageBox::Ok)}
            << QStringList{" | There are no selected pages to copy."};
    }

    void nothingReachesTheDesk()
    {
        QFETCH(QString, actionName);
        QFETCH(Steps, steps);
        QFETCH(QStringList, met);

        FileDialogs dialogs;
        DeskLog log(m_desk);
        std::unique_ptr<DocumentWidget> viewer = openViewer(true, true);
        QVERIFY(viewer);
        ModalAnswers answers;
        for (const ModalAnswers::Step& step : steps)
            answers.then(step);
        action(viewer.get(), qPrintable(actionName))->trigger();
        QCOMPARE(answers.pending(), 0);
        QCOMPARE(answers.met, met);
        // The desk takes a request in the next turn of the event loop.
        QCoreApplication::processEvents();
        QCOMPARE(log.jobs, QStringList());
    }

    void rightsSwitchTheActionsAndMenuEntries_data()
    {
        QTest::addColumn<bool>("printAllowed");
        QTest::addColumn<bool>("copyAllowed");
        QTest::newRow("print only") << true << false;
        QTest::newRow("copy only") << false << true;
        QTest::newRow("neither") << false << false;
    }

    void rightsSwitchTheActionsAndMenuEntries()
    {
        QFETCH(bool, printAllowed);
        QFETCH(bool, copyAllowed);

        std::unique_ptr<DocumentWidget> viewer = openViewer(printAllowed, copyAllowed);
        QVERIFY(viewer);
        for (const char* name : {"actionPrint", "actionPrintCurrentPage", "actionPrintThumbnails"})
            QCOMPARE(action(viewer.get(), name)->isEnabled(), printAllowed);
        for (const char* name : {"actionCopy", "actionCopyCurrentPage", "actionCopyThumbnails"})
            QCOMPARE(action(viewer.get(), name)->isEnabled(), copyAllowed);

        QStringList pageMenu;
        QStringList thumbnailMenu;
        ModalAnswers answers;
        const QString row = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
        answers.then(ModalAnswers::readMenu(&pageMenu, QStringLiteral("viewer-page-menu-") + row))
            .then(ModalAnswers::readMenu(&thumbnailMenu, QStringLiteral("viewer-thumbnail-menu-") + row));
        auto* view = viewer->findChild<QGraphicsView*>(QStringLiteral("graphicsView"));
        emit view->customContextMenuRequested(QPoint(40, 40));
        emit thumbnails(viewer.get())->customContextMenuRequested(QPoint(10, 10));
        QCOMPARE(answers.pending(), 0);

        // The entries are there whatever the rights; only their state follows.
        QCOMPARE(withoutMarks(pageMenu),
                 QStringList({"Refresh page", "-", "Move first", "Move previous", "Move next", "Move last", "-",
                              "Scale >", "-", "Rotate left", "Invert", "Rotate right", "-", "Print current page",
                              "Copy current page", "Add bookmark", "Remove bookmark"}));
        QCOMPARE(pageMenu.contains(QStringLiteral("Print current page [x]")), !printAllowed);
        QCOMPARE(pageMenu.contains(QStringLiteral("Copy current page [x]")), !copyAllowed);
        QCOMPARE(withoutMarks(thumbnailMenu), QStringList({"-", "Print selected pages", "Copy selected pages"}));
        QCOMPARE(thumbnailMenu.contains(QStringLiteral("Print selected pages [x]")), !printAllowed);
        QCOMPARE(thumbnailMenu.contains(QStringLiteral("Copy selected pages [x]")), !copyAllowed);

        // The page menu's zoom submenu was filled on its first use.
        QMenu* scale = nullptr;
        for (QMenu* menu : viewer->findChildren<QMenu*>()) {
            if (menu->title() == QLatin1String("Scale"))
                scale = menu;
        }
        QVERIFY(scale);
        QCOMPARE(testsupport::menuEntries(scale).mid(0, 6),
                 QStringList({"Zoom out", "Zoom in", "-", "Zoom width", "Zoom page", "-"}));
    }

    void viewerGoneWhileItsDialogOrMenuIsOpen_data()
    {
        QTest::addColumn<QString>("actionName");
        QTest::newRow("page-set dialog") << "actionCopy";
        QTest::newRow("no-selection warning") << "actionPrintThumbnails";
        QTest::newRow("page menu") << QString();
    }

    void viewerGoneWhileItsDialogOrMenuIsOpen()
    {
        QFETCH(QString, actionName);

        FileDialogs dialogs;
        DeskLog log(m_desk);
        std::unique_ptr<DocumentWidget> viewer = openViewer(true, true);
        QVERIFY(viewer);
        // As a session reload deletes the page and its viewer.
        ModalAnswers answers;
        answers.then([&viewer](QWidget*) { viewer.reset(); });
        if (actionName.isEmpty())
            QMetaObject::invokeMethod(viewer.get(), "showPageContextMenu", Q_ARG(QPoint, QPoint(20, 20)));
        else
            action(viewer.get(), qPrintable(actionName))->trigger();
        QVERIFY(!viewer);
        QCoreApplication::processEvents();
        QCOMPARE(log.jobs, QStringList());
    }

    void cleanupTestCase()
    {
        delete m_desk;
    }
};

LIRUNDA_TEST_MAIN(TestDocumentWidgetPrint)
#include "tst_documentwidgetprint.moc"
