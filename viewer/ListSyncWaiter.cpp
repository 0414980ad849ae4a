#include "viewer/ListSyncWaiter.h"

#include "service/RemotePageSet.h"

#include <QEventLoop>
#include <QMessageBox>
#include <QPointer>

namespace {

// The result release() leaves; Cancel leaves its own button code.
const int released = 1;

} // namespace

bool ListSyncWaiter::wait(QMessageBox& box, int replyState, const QString& text)
{
    if (box.isVisible())
        return false;
    if (replyState != RemotePageSet::Loading && replyState != RemotePageSet::Reloading)
        return true;

    QPointer<QMessageBox> guard(&box);
    box.setWindowTitle(QStringLiteral("Lirunda"));
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    box.setResult(released);

    QEventLoop loop;
    QObject::connect(&box, &QDialog::finished, &loop, &QEventLoop::quit);
    QObject::connect(&box, &QObject::destroyed, &loop, &QEventLoop::quit);
    box.show();
    if (box.isVisible())
        loop.exec();
    return guard && guard->result() == released;
}

void ListSyncWaiter::release(QMessageBox& box)
{
    if (!box.isVisible())
        return;
    box.close();
    box.setResult(released);
}
