#ifndef LIRUNDA_NETWORK_PUBLICSUFFIXLIST_H
#define LIRUNDA_NETWORK_PUBLICSUFFIXLIST_H

#include <QSet>
#include <QString>

// The public suffixes (com, co.uk, github.io ...) under which anybody may
// register a name: a cookie for one of them would reach every site below it.
// Read from the data file the system keeps up to date, in the file's own
// format (rules, "*." wildcards, "!" exceptions, "//" comments).
class PublicSuffixList
{
public:
    PublicSuffixList() = default;

    // Reads a list file; false when it cannot be read. Without any rules only
    // the implicit rule applies: every single label is a public suffix.
    bool load(const QString& path);

    // The list of the system, read once on first use.
    static const PublicSuffixList& system();
    static QString systemListPath();

    // Whether the domain (any case, leading or trailing dots ignored) is itself
    // a public suffix.
    bool isPublicSuffix(const QString& domain) const;

private:
    static QString normalized(const QString& domain);

    QSet<QString> m_rules;
    QSet<QString> m_wildcardParents; // "ck" for the rule "*.ck"
    QSet<QString> m_exceptions;      // "www.ck" for the rule "!www.ck"
};

#endif
