// libFuzzer target for the message a later start hands to the running
// instance: whatever arrives, no more URLs than one message may carry come
// out, and the usable ones, written again, read back the same. Built and run
// by scripts/fuzz.
#include "FuzzSandbox.h"

#include "core/NamedPipeMessage.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray message = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    const QList<NamedPipeMessage::Record> records = NamedPipeMessage::read(message);

    UrlArray all;
    for (const NamedPipeMessage::Record& record : records) {
        fuzzsandbox::check(record.code == NamedPipeMessage::urlListCode || record.urls.urls.isEmpty(),
                           "only a URL list carries URLs");
        all.urls += record.urls.urls;
    }
    fuzzsandbox::check(all.urls.size() <= NamedPipeMessage::maxUrls, "at most maxUrls URLs per message");

    UrlArray usable;
    all.getValid(usable);
    int leftOut = -1;
    const QByteArray again = NamedPipeMessage::write(all, &leftOut);
    fuzzsandbox::check(again.size() <= NamedPipeMessage::maxBytes, "a written message fits");
    const QList<NamedPipeMessage::Record> back = NamedPipeMessage::read(again);
    fuzzsandbox::check(!back.isEmpty() && back.last().code == NamedPipeMessage::raiseWindowCode, "a message ends raising the window");
    const QList<QUrl> sent = back.size() == 2 ? back.first().urls.urls : QList<QUrl>();
    fuzzsandbox::check(sent.size() + leftOut == usable.urls.size() && sent == usable.urls.mid(0, sent.size()),
                       "what is written reads back, in order");
    return 0;
}
