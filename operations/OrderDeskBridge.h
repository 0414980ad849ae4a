#ifndef LIRUNDA_OPERATIONS_ORDERDESKBRIDGE_H
#define LIRUNDA_OPERATIONS_ORDERDESKBRIDGE_H

#include "core/ScriptBridge.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QVariant>

class OrderDesk;

// What page scripts find under OrderDesk::exposedName(): the four calls a
// service page makes, with plain data in and nothing out, handed to the
// desk. The desk itself stays out of scripts: its signal hands out every
// operation's item, whose slots end or change any operation.
//
// Scripts call the facade, which turns each page number into an unsigned
// 32-bit number before the call crosses over (NaN is page 0, as in
// JavaScript's ToUint32); the engine would drop a list holding NaN whole.
class OrderDeskBridge : public ScriptBridge
{
    Q_OBJECT

public:
    // Owned by the desk; calls after the desk has gone do nothing.
    explicit OrderDeskBridge(OrderDesk* desk);

public slots:
    // For the facade only: the script objects' calls as the desk takes them.
    void print(QVariant jsonObject);
    void copy(QVariant jsonObject);
    void download(QVariant jsonObject);
    void executeOrder(QString orderNumber, QByteArray OrderUrl);

protected:
    QString facade() const override;

private:
    QPointer<OrderDesk> desk;
};

#endif
