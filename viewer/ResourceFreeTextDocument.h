#ifndef LIRUNDA_VIEWER_RESOURCEFREETEXTDOCUMENT_H
#define LIRUNDA_VIEWER_RESOURCEFREETEXTDOCUMENT_H

#include <QTextDocument>

// A rich-text document for markup from the service: it loads no resources
// at all. A plain QTextDocument reads the files that an <img> or a style
// sheet names, synchronously and from anywhere on the disk.
class ResourceFreeTextDocument : public QTextDocument
{
    Q_OBJECT

public:
    explicit ResourceFreeTextDocument(QObject* parent = nullptr);

protected:
    QVariant loadResource(int type, const QUrl& name) override;
};

#endif
