#ifndef LIRUNDA_VIEWER_SHOPPINGCARTMESSAGE_H
#define LIRUNDA_VIEWER_SHOPPINGCARTMESSAGE_H

#include "viewer/ShoppingCartState.h"

#include <QObject>
#include <QPointer>
#include <QString>

class QAbstractScrollArea;
class QHBoxLayout;
class QLabel;
class QMovie;
class QVBoxLayout;
class QWidget;

// The small panel the viewer shows over its page view while pages go into
// or out of the shopping cart: an animation, then a picture of the outcome
// and a text with a link. The panel is made once and reused for every
// message; it always has the size of its content.
class ShoppingCartMessage : public QObject
{
    Q_OBJECT

public:
    // The links of the message text.
    static const QString hideShoppingCartWidgetUrl;
    static const QString showShoppingCartTabUrl;
    // A finished change's message goes away after this long; a failure stays.
    static const int hideDelayMs = 4000;

    explicit ShoppingCartMessage(QObject* parent = nullptr);
    ~ShoppingCartMessage() override;

    // Puts the panel, hidden, over the view; called once when the viewer's
    // form exists.
    void initShoppingCartWidget(QAbstractScrollArea* view);

    ShoppingCartState state() const { return cartState; }
    QWidget* panel() const { return cartMessage; }

public slots:
    void updateShoppingCartState(ShoppingCartState state);
    // The change in flight has been confirmed: its animation makes way for
    // the outcome.
    void finishShoppingCartState();

protected slots:
    void processActivatedLink(QString link);
    // Centres the panel over the part of the view that the scroll bars leave.
    void updateControlWidgetsPosition();

private:
    void showOutcome(const QString& picture, const QString& message, const QString& linkText,
                     const QString& link);

    QPointer<QWidget> cartMessage;
    QLabel* cartPictureLabel;
    QLabel* cartTextLabel;
    QMovie* cartMovie;
    ShoppingCartState cartState = CartIdle;
    QPointer<QAbstractScrollArea> view;
    QPointer<QVBoxLayout> messageLayout;
    QPointer<QHBoxLayout> pictureLayout;
};

#endif
