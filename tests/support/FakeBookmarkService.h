#ifndef LIRUNDA_TESTS_FAKEBOOKMARKSERVICE_H
#define LIRUNDA_TESTS_FAKEBOOKMARKSERVICE_H

#include "FakeHttp.h"

#include <QMap>
#include <QString>
#include <QUrl>

class FakeService;

// The bookmark service on a fake service ("/bookmarks/list", "/add",
// "/delete" below the portal): it keeps the marks and comments per document
// and answers with them, so a test sees a change round trip. Answers can be
// made to fail or to wait.
class FakeBookmarkService
{
public:
    // Routes the three calls on the service (below its "/bookmarks").
    void install(FakeService& service);

    // Page to comment of a document's bookmarks.
    QMap<int, QString> marks(const QUrl& document) const { return m_marks.value(document.toString()); }
    void setMarks(const QUrl& document, const QMap<int, QString>& marks) { m_marks[document.toString()] = marks; }

    // From now on: list answers wait this long; changes wait this long; a
    // change fails with this status (0: it succeeds) and changes nothing.
    void setListDelay(int ms) { m_listDelayMs = ms; }
    void setChangeDelay(int ms) { m_changeDelayMs = ms; }
    void setChangeFailure(int status) { m_changeFailure = status; }

private:
    FakeResponse list(const FakeRequest& request) const;
    FakeResponse change(const FakeRequest& request, bool add);

    QMap<QString, QMap<int, QString>> m_marks;
    int m_listDelayMs = 0;
    int m_changeDelayMs = 0;
    int m_changeFailure = 0;
};

#endif
