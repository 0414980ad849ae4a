#ifndef LIRUNDA_TESTS_MODALANSWERS_H
#define LIRUNDA_TESTS_MODALANSWERS_H

#include <QMessageBox>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>

class QMenu;

namespace testsupport {

// Answers, one after another, the modal dialogs, message boxes and menus
// that a test's action opens: each step is handed the widget that is up
// (the open menu, else the active modal widget) once one is. Steps may open
// further modal widgets; the next step then answers those.
class ModalAnswers : public QObject
{
    Q_OBJECT

public:
    using Step = std::function<void(QWidget*)>;

    ModalAnswers();
    ~ModalAnswers() override;

    ModalAnswers& then(Step step);
    // Steps not used yet.
    int pending() const { return m_steps.size(); }
    // What every step met: the window title, and for a message box its text
    // after " | ".
    QStringList met;

    // Common steps.
    // A page-set dialog: types the text and presses Ok.
    static Step typePages(const QString& text);
    // A message box: presses the button.
    static Step press(QMessageBox::StandardButton button);
    // A dialog: rejects it; a menu: closes it.
    static Step dismiss();
    // A menu: its entries, "-" for a separator, "[x]" after a disabled entry,
    // a submenu as its title followed by ">"; then closes it. With a name,
    // its picture is kept first (keepScreenshot).
    static Step readMenu(QStringList* entries, const QString& screenshot = QString());

private:
    void poll();

    QTimer m_timer;
    QList<Step> m_steps;
    bool m_stepQueued = false;
};

// The entries of a menu as ModalAnswers::readMenu writes them.
QStringList menuEntries(const QMenu* menu);

} // namespace testsupport

#endif
