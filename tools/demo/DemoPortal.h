#ifndef LIRUNDA_TOOLS_DEMOPORTAL_H
#define LIRUNDA_TOOLS_DEMOPORTAL_H

#include "FakeService.h"

// The fake document service dressed up as a small portal for trying the
// client by hand.
class DemoPortal : public FakeService
{
    Q_OBJECT

public:
    explicit DemoPortal(QObject* parent = nullptr);

private:
    QByteArray page(const QByteArray& title, const QByteArray& body) const;
};

#endif
