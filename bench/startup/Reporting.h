#ifndef LIRUNDA_BENCH_STARTUP_REPORTING_H
#define LIRUNDA_BENCH_STARTUP_REPORTING_H

#include <QCoreApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <functional>

// An application class that prints "shown WxH" once the first expose of the
// window given has been handled (its widgets painted and flushed), then
// quits: what the start-up benchmark times.
template <typename Application>
class Reporting : public Application
{
public:
    Reporting(int& argc, char** argv, std::function<QWidget*()> window)
        : Application(argc, argv)
        , m_window(std::move(window))
    {
    }

    bool notify(QObject* receiver, QEvent* event) override
    {
        const bool result = Application::notify(receiver, event);
        if (!m_reported && event->type() == QEvent::Expose) {
            QWidget* window = m_window();
            auto* exposed = qobject_cast<QWindow*>(receiver);
            if (window && exposed && exposed == window->windowHandle() && exposed->isExposed()) {
                m_reported = true;
                std::printf("shown %dx%d\n", window->width(), window->height());
                std::fflush(stdout);
                QTimer::singleShot(0, this, &QCoreApplication::quit);
            }
        }
        return result;
    }

private:
    std::function<QWidget*()> m_window;
    bool m_reported = false;
};

#endif
