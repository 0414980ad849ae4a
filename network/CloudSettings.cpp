#include "network/CloudSettings.h"

#include "core/LirundaSettings.h"

#include <QMetaProperty>

namespace {

// The store keeps nothing in memory: any instance reads and writes the file
// that every other part of the program sees.
LirundaSettings& store()
{
    static LirundaSettings settings(nullptr);
    return settings;
}

} // namespace

CloudSettings::CloudSettings(QObject* parent)
    : QObject(parent)
{
    setObjectName(exposedName());
}

QString CloudSettings::exposedName()
{
    return QStringLiteral("liruCloudSettings");
}

bool CloudSettings::isSynchronized() const
{
    return m_syncUrl.isValid() && !m_syncUrl.isEmpty() && m_enabled;
}

QByteArray CloudSettings::serialize() const
{
    const QMetaObject* meta = metaObject();
    QString text = QStringLiteral("{");
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        const QVariant value = property.read(this);
        if (i > meta->propertyOffset())
            text += QLatin1Char(',');
        text += QLatin1String(property.name()) + QLatin1Char(':');
        switch (value.userType()) {
        case QMetaType::QString:
            text += quoted(value.toString());
            break;
        case QMetaType::Bool:
            text += value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
            break;
        default:
            text += QString::number(value.toInt());
            break;
        }
    }
    text += QLatin1Char('}');
    return text.toLocal8Bit();
}

QString CloudSettings::quoted(const QString& text)
{
    QString result = QStringLiteral("'");
    for (const QChar c : text) {
        if (c == QLatin1Char('\'') || c == QLatin1Char('\\')) {
            result += QLatin1Char('\\') + c;
        } else if (c.unicode() >= 0x20 && c.unicode() < 0x7F) {
            result += c;
        } else {
            // Also keeps the bytes the same in any local encoding.
            result += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        }
    }
    return result + QLatin1Char('\'');
}

QString CloudSettings::getLanguage() const
{
    return store().language();
}

void CloudSettings::setLanguage(const QString& code)
{
    store().setLanguage(code);
}

bool CloudSettings::getLeftSideDocPanelIsVisible() const
{
    return store().leftSideDocPanelIsVisible();
}

void CloudSettings::setLeftSideDocPanelIsVisible(bool flag)
{
    store().setLeftSideDocPanelIsVisible(flag);
}

int CloudSettings::getSelectedToolBoxItem() const
{
    return store().selectedDocSubTab();
}

void CloudSettings::setSelectedToolBoxItem(int index)
{
    store().setSelectedDocSubTab(index);
}

int CloudSettings::getPushedScaleButton() const
{
    return store().pushedScaleButton();
}

void CloudSettings::setPushedScaleButton(int button)
{
    store().setPushedScaleButton(button);
}

bool CloudSettings::getColorIsInverted() const
{
    return store().colorIsInverted();
}

void CloudSettings::setColorIsInverted(bool flag)
{
    store().setColorIsInverted(flag);
}

bool CloudSettings::getOpPanelIsVisible() const
{
    return store().operationsPanelIsVisible();
}

void CloudSettings::setOpPanelIsVisible(bool flag)
{
    store().setOperationsPanelIsVisible(flag);
}
