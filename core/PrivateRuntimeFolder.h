#ifndef LIRUNDA_CORE_PRIVATERUNTIMEFOLDER_H
#define LIRUNDA_CORE_PRIVATERUNTIMEFOLDER_H

#include <QString>

// A folder for this user's sockets that no other user can enter or write:
// the session's runtime folder when it really is private, else a folder of
// our own, named with the user id, below the temporary folder or, when
// somebody else holds that name, below the user's cache folder.
class PrivateRuntimeFolder
{
public:
    // The folder, made when missing; empty when none can be had.
    // baseName names the folder of our own ("<baseName>-<user id>").
    static QString path(const QString& baseName);

    // A real folder (no link), owned by this user, closed to everyone else.
    static bool isPrivate(const QString& folder);
};

#endif
