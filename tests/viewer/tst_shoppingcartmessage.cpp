// The cart message over the page view: what each message shows, which of
// them show the panel, how long an outcome stays, the links, the panel's
// place over a view with and without scroll bars, and translated texts that
// stay text.
#include "TestMain.h"

#include "viewer/ShoppingCartMessage.h"

#include <QGraphicsScene>
#include <QGraphicsView>
#include <QLabel>
#include <QMovie>
#include <QScrollBar>
#include <QTextDocument>
#include <QTranslator>

Q_DECLARE_METATYPE(ShoppingCartState)

namespace {

using States = QList<ShoppingCartState>;

// Answers every text of the cart message with markup and a placeholder.
class MarkupTranslator : public QTranslator
{
public:
    QString translate(const char* context, const char* sourceText, const char*, int) const override
    {
        if (qstrcmp(context, "ToolbarsManipulator") != 0)
            return QString();
        return QStringLiteral("<img src=\"/dev/zero\"> %2 & ") + QLatin1String(sourceText);
    }
    bool isEmpty() const override { return false; }
};

struct Fixture
{
    QGraphicsScene scene;
    QGraphicsView view{&scene};
    ShoppingCartMessage message;

    explicit Fixture(const QSizeF& sceneSize = QSizeF(100, 100))
    {
        scene.setSceneRect(QRectF(QPointF(0, 0), sceneSize));
        view.resize(500, 400);
        message.initShoppingCartWidget(&view);
        view.show();
    }

    QWidget* panel() const { return view.findChild<QWidget*>(QStringLiteral("cartMessage")); }
    QLabel* picture() const { return view.findChild<QLabel*>(QStringLiteral("cartPictureLabel")); }
    QLabel* text() const { return view.findChild<QLabel*>(QStringLiteral("cartTextLabel")); }

    void go(const States& states)
    {
        for (ShoppingCartState state : states)
            message.updateShoppingCartState(state);
    }
};

bool samePicture(const QLabel* label, const QString& path)
{
    const QImage shown = label->pixmap(Qt::ReturnByValue).toImage();
    return !shown.isNull() && shown == QImage(path).convertToFormat(shown.format());
}

} // namespace

class TestShoppingCartMessage : public QObject
{
    Q_OBJECT

private slots:
    void messages_data()
    {
        QTest::addColumn<States>("states");
        QTest::addColumn<bool>("animated");
        QTest::addColumn<QString>("picture");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("visible");

        const QString check = QStringLiteral(":/cart/basketCheck48.png");
        const QString fail = QStringLiteral(":/cart/basketFail48.png");
        const QString show = ShoppingCartMessage::showShoppingCartTabUrl;
        const QString hide = ShoppingCartMessage::hideShoppingCartWidgetUrl;
        QTest::newRow("adding shows the animation")
            << States{CartAdding} << true << QString() << "Adding items to shopping cart..." << QString() << true;
        QTest::newRow("removing shows the animation") << States{CartRemoving} << true << QString()
                                                      << "Removing items from shopping cart..." << QString() << true;
        QTest::newRow("added after adding") << States{CartAdding, CartAdded} << false << check
                                            << "Items was added to shopping cart" << show << true;
        QTest::newRow("removed after removing") << States{CartRemoving, CartRemoved} << false << check
                                                << "Items was removed from shopping cart" << show << true;
        QTest::newRow("failed after adding") << States{CartAdding, CartFailed} << false << fail
                                             << "Operations on shopping cart was failed" << hide << true;
        QTest::newRow("an outcome alone does not show the panel")
            << States{CartAdded} << false << check << "Items was added to shopping cart" << show << false;
        QTest::newRow("a failure alone does not show the panel")
            << States{CartFailed} << false << fail << "Operations on shopping cart was failed" << hide << false;
        QTest::newRow("adding again after an outcome") << States{CartAdding, CartAdded, CartAdding} << true
                                                       << QString() << "Adding items to shopping cart..."
                                                       << QString() << true;
    }

    void messages()
    {
        QFETCH(States, states);
        QFETCH(bool, animated);
        QFETCH(QString, picture);
        QFETCH(QString, text);
        QFETCH(QString, link);
        QFETCH(bool, visible);

        Fixture f;
        f.go(states);
        QCOMPARE(f.message.state(), states.last());
        QCOMPARE(f.panel()->isVisible(), visible);
        QLabel* label = f.picture();
        QCOMPARE(label->movie() != nullptr, animated);
        if (animated) {
            QVERIFY(label->movie()->isValid());
            QCOMPARE(label->movie()->state(), QMovie::Running);
            QCOMPARE(label->movie()->speed(), 55);
        } else {
            QVERIFY(samePicture(label, picture));
        }
        QTextDocument document;
        document.setHtml(f.text()->text());
        QCOMPARE(document.toPlainText().section(QLatin1Char('\n'), 0, 0), text);
        QCOMPARE(f.text()->text().contains(QStringLiteral("href=\"%1\"").arg(link)), !link.isEmpty());
    }

    void sameMessageAgainChangesNothing()
    {
        Fixture f;
        f.go({CartAdding, CartAdded});
        f.picture()->clear();
        f.message.updateShoppingCartState(CartAdded);
        QVERIFY(f.picture()->pixmap(Qt::ReturnByValue).isNull());
    }

    void finishTurnsTheAnimationIntoItsOutcome_data()
    {
        QTest::addColumn<States>("states");
        QTest::addColumn<ShoppingCartState>("finished");
        QTest::newRow("adding") << States{CartAdding} << CartAdded;
        QTest::newRow("removing") << States{CartRemoving} << CartRemoved;
        QTest::newRow("failed stays failed") << States{CartAdding, CartFailed} << CartFailed;
        QTest::newRow("idle stays idle") << States() << CartIdle;
    }

    void finishTurnsTheAnimationIntoItsOutcome()
    {
        QFETCH(States, states);
        QFETCH(ShoppingCartState, finished);
        Fixture f;
        f.go(states);
        f.message.finishShoppingCartState();
        QCOMPARE(f.message.state(), finished);
    }

    void outcomeHidesAfterFourSecondsAndFailureStays()
    {
        Fixture added;
        Fixture failed;
        added.go({CartAdding, CartAdded});
        failed.go({CartRemoving, CartFailed});
        QElapsedTimer clock;
        clock.start();
        QTRY_VERIFY_WITH_TIMEOUT(!added.panel()->isVisible(), 15000);
        // A coarse timer may fire up to 5 % early.
        QVERIFY(clock.elapsed() >= ShoppingCartMessage::hideDelayMs * 95 / 100 - 50);
        QVERIFY(failed.panel()->isVisible());
    }

    void links()
    {
        Fixture f;
        f.go({CartAdding, CartFailed});
        emit f.text()->linkActivated(QStringLiteral("liru-cart://local/elsewhere"));
        QVERIFY(f.panel()->isVisible());
        emit f.text()->linkActivated(ShoppingCartMessage::hideShoppingCartWidgetUrl);
        QVERIFY(!f.panel()->isVisible());

        // Without a main window the cart page has nowhere to open.
        f.go({CartAdding, CartAdded});
        emit f.text()->linkActivated(ShoppingCartMessage::showShoppingCartTabUrl);
        QVERIFY(f.panel()->isVisible());
    }

    void centredOverTheView_data()
    {
        QTest::addColumn<QSizeF>("sceneSize");
        QTest::addColumn<bool>("verticalBar");
        QTest::addColumn<bool>("horizontalBar");
        QTest::newRow("no scroll bars") << QSizeF(100, 100) << false << false;
        QTest::newRow("vertical bar: half its width to the left") << QSizeF(100, 3000) << true << false;
        QTest::newRow("horizontal bar: half its height and one up") << QSizeF(3000, 100) << false << true;
        QTest::newRow("both bars") << QSizeF(3000, 3000) << true << true;
    }

    void centredOverTheView()
    {
        QFETCH(QSizeF, sceneSize);
        QFETCH(bool, verticalBar);
        QFETCH(bool, horizontalBar);

        Fixture f(sceneSize);
        QVERIFY(QTest::qWaitForWindowExposed(&f.view));
        QCOMPARE(f.view.verticalScrollBar()->isVisible(), verticalBar);
        QCOMPARE(f.view.horizontalScrollBar()->isVisible(), horizontalBar);
        f.go({CartAdding});
        const QWidget* panel = f.panel();
        QVERIFY(panel->width() > 0);
        int x = (f.view.width() - panel->width()) / 2;
        int y = (f.view.height() - panel->height()) / 2;
        if (verticalBar)
            x -= f.view.verticalScrollBar()->width() / 2;
        if (horizontalBar)
            y -= f.view.horizontalScrollBar()->height() / 2 + 1;
        QCOMPARE(panel->pos(), QPoint(x, y));

        // Back to the animation after the longer outcome: centred for the
        // size the panel has now.
        f.go({CartAdded, CartAdding});
        QCOMPARE(panel->pos().y(), y);
    }

    void translatedTextsStayText()
    {
        MarkupTranslator translator;
        QCoreApplication::installTranslator(&translator);
        Fixture f;
        f.go({CartAdding, CartAdded});
        QCoreApplication::removeTranslator(&translator);

        QTextDocument document;
        document.setHtml(f.text()->text());
        QCOMPARE(document.toPlainText(),
                 QStringLiteral("<img src=\"/dev/zero\"> %2 & Items was added to shopping cart\n\n"
                                "<img src=\"/dev/zero\"> %2 & View shopping cart"));
        QVERIFY(f.text()->text().contains(QStringLiteral("href=\"%1\"").arg(ShoppingCartMessage::showShoppingCartTabUrl)));
    }
};

LIRUNDA_TEST_MAIN(TestShoppingCartMessage)
#include "tst_shoppingcartmessage.moc"
