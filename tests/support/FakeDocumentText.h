#ifndef LIRUNDA_TESTS_FAKEDOCUMENTTEXT_H
#define LIRUNDA_TESTS_FAKEDOCUMENTTEXT_H

#include "FakeHttp.h"

#include <QList>
#include <QRectF>
#include <QString>

class FakeService;

// The text of one document as the service's search sees it: words placed on
// pages, in points from the top left corner of the unrotated page. Installed
// on a fake service it answers the document's "/search" (every word that
// contains the query, case-insensitively, as a snippet with the match in
// bold) and "/page/N/search" (the rectangles of those words on page N).
class FakeDocumentText
{
public:
    void addWord(int page, const QString& word, const QRectF& points);

    // Routes "<documentPath>/search" and "<documentPath>/page/*/search".
    void install(FakeService& service, const QString& documentPath);
    // Both answers wait this long from now on (0: at once).
    void setDelay(int ms) { m_delayMs = ms; }

    QByteArray searchAnswer(const QString& query) const;
    QByteArray rectanglesAnswer(int page, const QString& query) const;

private:
    struct Word
    {
        int page;
        QString text;
        QRectF points;
    };

    QList<Word> matches(const QString& query) const;

    QList<Word> m_words;
    int m_delayMs = 0;
};

#endif
