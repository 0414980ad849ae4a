#ifndef LIRUNDA_VIEWER_TOOLBARSMANIPULATOR_H
#define LIRUNDA_VIEWER_TOOLBARSMANIPULATOR_H

#include "viewer/ShoppingCartMessage.h"

#include <QObject>

class DocumentWidget;
class QToolBar;

// The document viewer's companion that builds its tool bar from the form's
// actions and its page and zoom fields, centred above the page view, and
// shows the cart message over the page view.
class ToolbarsManipulator : public QObject
{
    Q_OBJECT

public:
    // The parent must be the DocumentWidget.
    explicit ToolbarsManipulator(QObject* parent);
    ~ToolbarsManipulator() override;

    void initToolbar();

    QToolBar* toolBar = nullptr;

    // Shopping cart: the message over the page view.
    void initShoppingCartWidget();

public slots:
    void updateShoppingCartState(ShoppingCartState state);
    void finishShoppingCartState();

private:
    ShoppingCartMessage* cartMessage = new ShoppingCartMessage(this);

    DocumentWidget* documentWidget;
};

#endif
