#include "ModalAnswers.h"

#include "Screenshots.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>

namespace testsupport {

ModalAnswers::ModalAnswers()
{
    m_timer.setInterval(10);
    connect(&m_timer, &QTimer::timeout, this, &ModalAnswers::poll);
    m_timer.start();
}

ModalAnswers::~ModalAnswers() = default;

ModalAnswers& ModalAnswers::then(Step step)
{
    m_steps.append(std::move(step));
    return *this;
}

void ModalAnswers::poll()
{
    if (m_steps.isEmpty() || m_stepQueued)
        return;
    QWidget* up = QApplication::activePopupWidget();
    if (!up)
        up = QApplication::activeModalWidget();
    if (!up || !up->isVisible())
        return;
    const Step step = m_steps.takeFirst();
    QString seen = up->windowTitle();
    if (const auto* box = qobject_cast<QMessageBox*>(up))
        seen += QStringLiteral(" | ") + box->text();
    met << seen;
    // Run from the event loop, not from this timer's slot: the step may open
    // a modal widget of its own, whose loop must see this timer again for
    // the next step.
    m_stepQueued = true;
    QPointer<QWidget> target(up);
    QMetaObject::invokeMethod(
        this,
        [this, step, target] {
            m_stepQueued = false;
            if (target)
                step(target);
        },
        Qt::QueuedConnection);
}

ModalAnswers::Step ModalAnswers::typePages(const QString& text)
{
    return [text](QWidget* widget) {
        auto* edit = widget->findChild<QLineEdit*>(QStringLiteral("m_editPages"));
        auto* buttons = widget->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        if (!edit || !buttons)
            return;
        // Typed, so that the dialog sees the edit as a user's.
        edit->clear();
        QTest::keyClicks(edit, text);
        buttons->button(QDialogButtonBox::Ok)->click();
    };
}

ModalAnswers::Step ModalAnswers::press(QMessageBox::StandardButton button)
{
    return [button](QWidget* widget) {
        if (auto* box = qobject_cast<QMessageBox*>(widget)) {
            if (QAbstractButton* pressed = box->button(button))
                pressed->click();
        }
    };
}

ModalAnswers::Step ModalAnswers::dismiss()
{
    return [](QWidget* widget) {
        if (auto* dialog = qobject_cast<QDialog*>(widget))
            dialog->reject();
        else
            widget->close();
    };
}

ModalAnswers::Step ModalAnswers::readMenu(QStringList* entries, const QString& screenshot)
{
    return [entries, screenshot](QWidget* widget) {
        if (const auto* menu = qobject_cast<QMenu*>(widget))
            *entries = menuEntries(menu);
        if (!screenshot.isEmpty())
            keepScreenshot(widget, screenshot);
        widget->close();
    };
}

QStringList menuEntries(const QMenu* menu)
{
    QStringList entries;
    const QList<QAction*> actions = menu->actions();
    for (const QAction* action : actions) {
        if (action->isSeparator())
            entries << QStringLiteral("-");
        else if (action->menu())
            entries << action->text() + QStringLiteral(" >");
        else
            entries << action->text() + (action->isEnabled() ? QString() : QStringLiteral(" [x]"));
    }
    return entries;
}

} // namespace testsupport
