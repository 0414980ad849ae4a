#ifndef LIRUNDA_TESTS_SCREENSHOTS_H
#define LIRUNDA_TESTS_SCREENSHOTS_H

#include <QString>

class QWidget;

namespace testsupport {

// Saves a picture of the widget as NAME.png into the folder that
// LIRUNDA_SCREENSHOT_DIR names; true when there is none (nothing to keep).
bool keepScreenshot(QWidget* widget, const QString& name);

} // namespace testsupport

#endif
