#include "viewer/ResourceFreeTextDocument.h"

#include <QVariant>

ResourceFreeTextDocument::ResourceFreeTextDocument(QObject* parent)
    : QTextDocument(parent)
{
}

QVariant ResourceFreeTextDocument::loadResource(int, const QUrl&)
{
    return QVariant();
}
