#ifndef LIRUNDA_OPERATIONS_ORDERDESK_H
#define LIRUNDA_OPERATIONS_ORDERDESK_H

#include <QObject>

class LongTimeOperationManager;
class QWidget;

// Where print, copy, download and order operations begin. The main window
// builds one and hands it to every web tab and, through the plug-in
// factory, to every document viewer.
class OrderDesk : public QObject
{
    Q_OBJECT

public:
    OrderDesk(LongTimeOperationManager* manager, QWidget* parent);
    ~OrderDesk() override;
};

#endif
