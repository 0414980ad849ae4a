#ifndef LIRUNDA_TOOLS_DEMOPORTAL_H
#define LIRUNDA_TOOLS_DEMOPORTAL_H

#include "FakeDocument.h"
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

    // The document the reader page shows in the client's viewer.
    testsupport::FakeDocument m_readerDocument;
};

#endif
