#include "viewer/ShoppingCartMessage.h"

#include "core/LirundaApplication.h"
#include "shell/MainWindow.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMovie>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

const QString ShoppingCartMessage::hideShoppingCartWidgetUrl = QStringLiteral("liru-cart://local/hide");
const QString ShoppingCartMessage::showShoppingCartTabUrl = QStringLiteral("liru-cart://local/show/shoppingCart");

namespace {

// The cart texts belong to the toolbars' translation context; marked here so
// that lupdate finds them.
const char* const addingText = QT_TRANSLATE_NOOP("ToolbarsManipulator", "Adding items to shopping cart...");
const char* const removingText = QT_TRANSLATE_NOOP("ToolbarsManipulator", "Removing items from shopping cart...");
const char* const addedText = QT_TRANSLATE_NOOP("ToolbarsManipulator", "Items was added to shopping cart");
const char* const removedText = QT_TRANSLATE_NOOP("ToolbarsManipulator", "Items was removed from shopping cart");
const char* const viewCartText = QT_TRANSLATE_NOOP("ToolbarsManipulator", "View shopping cart");
const char* const failedText = QT_TRANSLATE_NOOP("ToolbarsManipulator", "Operations on shopping cart was failed");
const char* const hideText = QT_TRANSLATE_NOOP("ToolbarsManipulator", "Hide message");

QString cartText(const char* text)
{
    return QCoreApplication::translate("ToolbarsManipulator", text);
}

} // namespace

ShoppingCartMessage::ShoppingCartMessage(QObject* parent)
    : QObject(parent)
    , cartMessage(new QWidget)
    , cartPictureLabel(new QLabel(cartMessage))
    , cartTextLabel(new QLabel(cartMessage))
    , cartMovie(new QMovie(QStringLiteral(":/cart/ShoppingCart.mng"), QByteArray(), this))
{
    cartMessage->setObjectName(QStringLiteral("cartMessage"));
    cartMessage->hide();
    // Drawn over the page: the panel needs a ground of its own to be read.
    cartMessage->setAutoFillBackground(true);
    cartPictureLabel->setObjectName(QStringLiteral("cartPictureLabel"));
    cartTextLabel->setObjectName(QStringLiteral("cartTextLabel"));
    // Only our own texts and links go in, escaped; nothing refers to a file.
    cartTextLabel->setTextFormat(Qt::RichText);
    cartMovie->setSpeed(55);
}

ShoppingCartMessage::~ShoppingCartMessage()
{
    // The panel belongs to the view once placed; it goes with this message.
    delete cartMessage;
    if (pictureLayout)
        pictureLayout->deleteLater();
    if (messageLayout)
        messageLayout->deleteLater();
}

void ShoppingCartMessage::initShoppingCartWidget(QAbstractScrollArea* view)
{
    this->view = view;
    cartState = CartIdle;
    cartPictureLabel->setMargin(2);
    cartTextLabel->setMargin(2);
    cartMessage->setParent(view);
    cartMessage->hide();

    messageLayout = new QVBoxLayout(cartMessage);
    messageLayout->setContentsMargins(0, 0, 0, 0);
    pictureLayout = new QHBoxLayout;
    pictureLayout->addWidget(cartPictureLabel, 1, Qt::AlignCenter);
    messageLayout->addLayout(pictureLayout);
    messageLayout->addWidget(cartTextLabel);
    messageLayout->setSizeConstraint(QLayout::SetFixedSize);

    connect(cartTextLabel, &QLabel::linkActivated, this, &ShoppingCartMessage::processActivatedLink);
}

void ShoppingCartMessage::updateShoppingCartState(ShoppingCartState state)
{
    if (state == cartState || !cartMessage)
        return;
    cartState = state;

    switch (state) {
    case CartAdding:
    case CartRemoving:
        cartPictureLabel->setMovie(cartMovie);
        cartTextLabel->setText(cartText(state == CartAdding ? addingText : removingText).toHtmlEscaped());
        // The image reader cannot go back to the start of an animation it
        // has played: each run reads it afresh.
        if (cartMovie->state() == QMovie::NotRunning)
            cartMovie->setFileName(cartMovie->fileName());
        cartMovie->start();
        // Never a window of its own: without its view the panel stays hidden.
        if (cartMessage->parentWidget())
            cartMessage->show();
        updateControlWidgetsPosition();
        break;
    case CartAdded:
    case CartRemoved:
        showOutcome(QStringLiteral(":/cart/basketCheck48.png"), cartText(state == CartAdded ? addedText : removedText),
                    cartText(viewCartText), showShoppingCartTabUrl);
        QTimer::singleShot(hideDelayMs, cartMessage, &QWidget::hide);
        break;
    case CartFailed:
        showOutcome(QStringLiteral(":/cart/basketFail48.png"), cartText(failedText), cartText(hideText),
                    hideShoppingCartWidgetUrl);
        break;
    case CartIdle:
        break;
    }
}

void ShoppingCartMessage::showOutcome(const QString& picture, const QString& message, const QString& linkText,
                                      const QString& link)
{
    cartMovie->stop();
    cartPictureLabel->setPixmap(QPixmap(picture));
    // One pass, so that a translation holding a marker such as %2 stays text.
    cartTextLabel->setText(QStringLiteral("%1<br/><center><a href=\"%3\">%2</a></center>")
                               .arg(message.toHtmlEscaped(), linkText.toHtmlEscaped(), link.toHtmlEscaped()));
}

void ShoppingCartMessage::finishShoppingCartState()
{
    if (cartState == CartAdding)
        updateShoppingCartState(CartAdded);
    else if (cartState == CartRemoving)
        updateShoppingCartState(CartRemoved);
}

void ShoppingCartMessage::processActivatedLink(QString link)
{
    if (!qobject_cast<QLabel*>(sender()))
        return;
    if (link == hideShoppingCartWidgetUrl) {
        if (cartMessage)
            cartMessage->hide();
    } else if (link == showShoppingCartTabUrl) {
        if (QPointer<MainWindow> window = LirundaApplication::mainWindow())
            window->openShoppingCart();
    }
}

void ShoppingCartMessage::updateControlWidgetsPosition()
{
    if (!cartMessage || !view || !cartMessage->isVisible())
        return;
    // A new text changes the panel's size only when its layout runs; the
    // centre is worked out from the size it is about to have.
    if (messageLayout)
        messageLayout->activate();

    int x = (view->width() - cartMessage->width()) / 2;
    int y = (view->height() - cartMessage->height()) / 2;
    const QScrollBar* vertical = view->verticalScrollBar();
    if (vertical && vertical->isVisible())
        x -= vertical->width() / 2;
    const QScrollBar* horizontal = view->horizontalScrollBar();
    if (horizontal && horizontal->isVisible())
        y -= horizontal->height() / 2 + 1;
    if (cartMessage->pos() != QPoint(x, y))
        cartMessage->move(x, y);
}
