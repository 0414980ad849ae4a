#ifndef LIRUNDA_VIEWER_LISTSYNCWAITER_H
#define LIRUNDA_VIEWER_LISTSYNCWAITER_H

#include <QString>

class QMessageBox;

// Lets a viewer action wait, behind a modal box with a Cancel button, while
// the document's bookmark or cart list is being loaded. The wait runs an
// event loop of its own that ends when the box closes or goes away with its
// viewer; it never spins processEvents.
class ListSyncWaiter
{
public:
    // replyState is the client's query state (RemotePageSet::QueryState).
    // True at once when no list is loading; false at once when the box is
    // already up (an action during another one's wait). Otherwise shows the
    // box with the text and waits: true when release() closed it, false
    // when the user cancelled or the box was destroyed meanwhile. The caller
    // checks that it still exists itself.
    static bool wait(QMessageBox& box, int replyState, const QString& text);
    // The list has arrived or failed: closes a box that is up so that its
    // wait goes on.
    static void release(QMessageBox& box);
};

#endif
