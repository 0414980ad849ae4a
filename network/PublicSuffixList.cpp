#include "network/PublicSuffixList.h"

#include <QFile>
#include <QUrl>
#include <QtDebug>

namespace {
const QString wildcardPrefix = QStringLiteral("*.");
const QChar exceptionMark = QLatin1Char('!');
} // namespace

bool PublicSuffixList::load(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    while (!file.atEnd()) {
        // A rule ends at the first white space; the rest of the line is ignored.
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        const QString rule = line.section(QLatin1Char(' '), 0, 0);
        if (rule.isEmpty() || rule.startsWith(QLatin1String("//")))
            continue;
        if (rule.startsWith(exceptionMark))
            m_exceptions.insert(normalized(rule.mid(1)));
        else if (rule.startsWith(wildcardPrefix))
            m_wildcardParents.insert(normalized(rule.mid(wildcardPrefix.size())));
        else
            m_rules.insert(normalized(rule));
    }
    return true;
}

QString PublicSuffixList::systemListPath()
{
    return QStringLiteral("/usr/share/publicsuffix/public_suffix_list.dat");
}

const PublicSuffixList& PublicSuffixList::system()
{
    static const PublicSuffixList list = [] {
        PublicSuffixList result;
        if (!result.load(systemListPath()))
            qWarning() << "The list of public suffixes" << systemListPath()
                       << "cannot be read: only single-label cookie domains are refused";
        return result;
    }();
    return list;
}

bool PublicSuffixList::isPublicSuffix(const QString& domain) const
{
    const QString name = normalized(domain);
    if (name.isEmpty() || m_exceptions.contains(name))
        return false;
    if (m_rules.contains(name))
        return true;
    const int dot = name.indexOf(QLatin1Char('.'));
    if (dot < 0)
        return true;
    return m_wildcardParents.contains(name.mid(dot + 1));
}

// Rules and domains are compared in their ASCII form, so that a rule written
// in Unicode matches a domain written in punycode and the other way round.
QString PublicSuffixList::normalized(const QString& domain)
{
    QString name = domain.trimmed().toLower();
    while (name.startsWith(QLatin1Char('.')))
        name.remove(0, 1);
    while (name.endsWith(QLatin1Char('.')))
        name.chop(1);
    const QByteArray ace = QUrl::toAce(name);
    return ace.isEmpty() ? name : QString::fromLatin1(ace);
}
