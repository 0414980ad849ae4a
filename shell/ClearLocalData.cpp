#include "shell/ClearLocalData.h"

#include "core/LirundaApplication.h"
#include "network/ExpiringDiskCache.h"
#include "network/HttpsNetworkRequestManager.h"
#include "network/NetworkCookieJarEx.h"
#include "network/NetworkDualCache.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

namespace {

const QString group = QStringLiteral("clearsaveddata");
const QString cookiesKey = QStringLiteral("cookies");
const QString cacheKey = QStringLiteral("cache");

QAbstractNetworkCache* applicationCache()
{
    HttpsNetworkRequestManager* manager = LirundaApplication::networkAccessManager();
    return manager ? manager->cache() : nullptr;
}

} // namespace

ClearLocalData::ClearLocalData(QWidget* parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint)
{
    setWindowTitle(tr("Clear private data"));
    auto* layout = new QVBoxLayout;
    layout->addWidget(new QLabel(tr("Clear the following items:")));

    QSettings store;
    store.beginGroup(group);
    cookiesCheckBox = new QCheckBox(tr("&Cookies"), this);
    cookiesCheckBox->setChecked(store.value(cookiesKey, true).toBool());
    layout->addWidget(cookiesCheckBox);
    cacheCheckBox = new QCheckBox(tr("C&ache"), this);
    cacheCheckBox->setChecked(store.value(cacheKey, true).toBool());
    layout->addWidget(cacheCheckBox);
    store.endGroup();

    auto* clearButton = new QPushButton(tr("Clear &Saved Data"));
    clearButton->setDefault(true);
    auto* cancelButton = new QPushButton(tr("&Cancel"));
    auto* buttons = new QDialogButtonBox;
    buttons->addButton(clearButton, QDialogButtonBox::AcceptRole);
    buttons->addButton(cancelButton, QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &ClearLocalData::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &ClearLocalData::reject);
    layout->addWidget(buttons);

    setLayout(layout);
    clearButton->setFocus();
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

QStringList ClearLocalData::remainingCookieFiles()
{
    NetworkCookieJarEx* jar = LirundaApplication::cookieJar();
    if (!jar || jar->cookiesStorage().isEmpty())
        return QStringList();
    // The files the jar itself reads and deletes.
    return QDir(jar->cookiesStorage())
        .entryList(QDir::Files | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot);
}

QStringList ClearLocalData::remainingCacheFiles()
{
    auto* cache = qobject_cast<NetworkDualCache*>(applicationCache());
    if (!cache || cache->diskCacheDirectory().isEmpty())
        return QStringList();
    // The disk cache keeps each entry in a file of its own ending in ".d".
    QStringList files;
    QDirIterator entries(cache->diskCacheDirectory(), { QStringLiteral("*.d") }, QDir::Files | QDir::Hidden,
                         QDirIterator::Subdirectories);
    while (entries.hasNext())
        files.append(entries.next());
    return files;
}

bool ClearLocalData::clearCache()
{
    QAbstractNetworkCache* cache = applicationCache();
    if (!cache)
        return true;
    auto* dual = qobject_cast<NetworkDualCache*>(cache);
    const QPointer<ExpiringDiskCache> disk = dual ? dual->diskPart() : nullptr;
    if (!disk) {
        cache->clear();
        return remainingCacheFiles().isEmpty();
    }
    // The files go on the disk cache's own thread; the dialog waits for its
    // word in an event loop of its own, so the window stays drawn.
    setEnabled(false);
    bool answered = false;
    bool complete = false;
    QEventLoop waiting;
    connect(disk, &ExpiringDiskCache::cleared, &waiting, [&](bool allGone) {
        answered = true;
        complete = allGone;
        waiting.quit();
    });
    connect(disk, &QObject::destroyed, &waiting, &QEventLoop::quit);
    connect(this, &QObject::destroyed, &waiting, &QEventLoop::quit);
    const QPointer<ClearLocalData> self(this);
    cache->clear();
    if (!answered)
        waiting.exec();
    if (self)
        setEnabled(true);
    return complete;
}

void ClearLocalData::accept()
{
    QSettings store;
    store.beginGroup(group);
    store.setValue(cookiesKey, cookiesCheckBox->isChecked());
    store.setValue(cacheKey, cacheCheckBox->isChecked());
    store.endGroup();

    QStringList left;
    if (cookiesCheckBox->isChecked()) {
        if (NetworkCookieJarEx* jar = LirundaApplication::cookieJar())
            jar->clearAll();
        if (!remainingCookieFiles().isEmpty())
            left.append(tr("cookies"));
    }
    const QPointer<ClearLocalData> self(this);
    if (cacheCheckBox->isChecked() && !clearCache()) {
        if (!self)
            return;
        left.append(tr("cached pages"));
    }
    if (!self)
        return;

    if (!left.isEmpty()) {
        // The box has an event loop of its own, in which the window and this
        // dialog with it may go, and the box with them: not the stack box of
        // QMessageBox::warning(), which would then be deleted twice.
        const QPointer<QMessageBox> box = new QMessageBox(
            QMessageBox::Warning, tr("Clear private data"),
            tr("Some private data could not be removed from the disk: %1.").arg(left.join(QStringLiteral(", "))),
            QMessageBox::Ok, this);
        box->exec();
        delete box.data();
        if (!self)
            return;
    }
    QDialog::accept();
}
