#ifndef LIRUNDA_SHELL_CLEARLOCALDATA_H
#define LIRUNDA_SHELL_CLEARLOCALDATA_H

#include <QDialog>
#include <QStringList>

class QCheckBox;

// "Clear private data": the user ticks the cookies and the network cache
// and confirms; the choices are remembered for the next time in the native
// preferences store (group "clearsaveddata"). When a cookie file or a cached
// page stays on disk, the dialog says so once.
class ClearLocalData : public QDialog
{
    Q_OBJECT

public:
    explicit ClearLocalData(QWidget* parent = nullptr);

    // Files left in the cookie folder, and entries left in the disk cache.
    static QStringList remainingCookieFiles();
    static QStringList remainingCacheFiles();

public slots:
    void accept() override;

private:
    // Whether every cached file is gone from the disk.
    bool clearCache();

    QCheckBox* cookiesCheckBox;
    QCheckBox* cacheCheckBox;
};

#endif
