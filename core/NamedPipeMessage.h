#ifndef LIRUNDA_CORE_NAMEDPIPEMESSAGE_H
#define LIRUNDA_CORE_NAMEDPIPEMESSAGE_H

#include "core/UrlArray.h"

#include <QByteArray>
#include <QList>

// What a later start hands to the running instance: records in a data
// stream of version 12, big-endian, each a 16-bit code; a URL list (code 1)
// goes on with a signed 32-bit count and that many URLs as byte arrays, and
// the request to raise the window (code 2) ends the message.
class NamedPipeMessage
{
public:
    static const quint16 urlListCode = 1;
    static const quint16 raiseWindowCode = 2;
    // What one message may carry, all its records together.
    static const int maxBytes = 1024 * 1024;
    static const int maxUrls = UrlArray::maxUrls;

    struct Record
    {
        quint16 code = 0;
        UrlArray urls; // truncated when URLs of the record were dropped or did not arrive
    };

    // The message for the usable URLs of the list, as many of them, in
    // order, as fit into one message; leftOut receives how many did not.
    static QByteArray write(const UrlArray& urls, int* leftOut = nullptr);

    // The records of a message. URLs beyond the first maxUrls of the message
    // are dropped; reading stops after a record that breaks off.
    static QList<Record> read(const QByteArray& message);
};

#endif
