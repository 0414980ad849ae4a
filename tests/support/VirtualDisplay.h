#ifndef LIRUNDA_TESTS_VIRTUALDISPLAY_H
#define LIRUNDA_TESTS_VIRTUALDISPLAY_H

#include <QString>

#include <sys/types.h>

namespace testsupport {

// An X server of the test's own (Xvfb on a display number it picks itself),
// for the few tests that need X11 rather than the offscreen platform: the
// web engine runs browser plug-ins only on X11. start() points DISPLAY and
// the Qt platform at it; call it before the application object exists.
class VirtualDisplay
{
public:
    VirtualDisplay() = default;
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    bool start(QString* error);

private:
    pid_t m_pid = -1;
};

} // namespace testsupport

#endif
