#include "Screenshots.h"

#include <QPixmap>
#include <QWidget>

namespace testsupport {

bool keepScreenshot(QWidget* widget, const QString& name)
{
    const QString folder = qEnvironmentVariable("LIRUNDA_SCREENSHOT_DIR");
    return folder.isEmpty() || widget->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace testsupport
