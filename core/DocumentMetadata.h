#ifndef LIRUNDA_CORE_DOCUMENTMETADATA_H
#define LIRUNDA_CORE_DOCUMENTMETADATA_H

// Parameter names of the document object that portal pages embed.

#include <QByteArray>

namespace documentMetadata {
inline const QByteArray pageNumber = QByteArrayLiteral("pageNumber");
inline const QByteArray pagesCount = QByteArrayLiteral("pagesCount");
inline const QByteArray printAllowed = QByteArrayLiteral("printAllowed");
inline const QByteArray copyAllowed = QByteArrayLiteral("copyAllowed");
inline const QByteArray orderAllowed = QByteArrayLiteral("orderAllowed");
inline const QByteArray sessionStatusQueryPeriodInMinutes = QByteArrayLiteral("sessionStatusQueryPeriodInMinutes");
} // namespace documentMetadata

#endif
