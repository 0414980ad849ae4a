#ifndef LIRUNDA_NETWORK_COOKIETREE_H
#define LIRUNDA_NETWORK_COOKIETREE_H

#include <QList>
#include <QStringList>

#include <algorithm>

// A tree of domain labels holding values at its nodes. A node is addressed
// by the labels of a host in their written order ("shop", "example", "com");
// the walk takes them from the last one, so the root's children are the
// top-level labels. The keys of every node stay sorted, so a lookup costs a
// binary search per label, however many values the tree holds.
// A value type: copying a node copies its whole subtree.
template <typename T>
class CookieTree
{
public:
    CookieTree() = default;

    void insert(const QStringList& labels, const T& value)
    {
        passTo(labels, true)->values.append(value);
    }

    // The values of exactly this node; those of the nodes below are not included.
    QList<T> find(const QStringList& labels) const
    {
        const CookieTree* node = passTo(labels);
        return node ? node->values : QList<T>();
    }

    // Removes the first value equal to the given one and prunes the nodes the
    // removal left empty; the node it is called on stays.
    bool remove(const QStringList& nodeLabels, const T& value)
    {
        QStringList labels = nodeLabels;
        CookieTree* node = passTo(labels, false);
        if (!node)
            return false;
        const int index = node->values.indexOf(value);
        if (index < 0)
            return false;
        node->values.removeAt(index);

        while (!labels.isEmpty() && node->values.isEmpty() && node->children.isEmpty()) {
            const QString label = labels.takeFirst();
            CookieTree* parent = passTo(labels, false);
            const int k = parent->indexOfKey(label);
            parent->childrenKeys.removeAt(k);
            parent->children.removeAt(k);
            node = parent;
        }
        return true;
    }

    // Every value of the subtree, a node's own before those of its children,
    // the children in key order.
    QList<T> all() const
    {
        QList<T> result = values;
        for (const CookieTree& child : children)
            result += child.all();
        return result;
    }

    // The node of the labels; missing nodes on the way are created when
    // asked to, otherwise the answer is null.
    CookieTree* passTo(const QStringList& labels, bool create)
    {
        CookieTree* node = this;
        for (int i = labels.size() - 1; i >= 0; --i) {
            const QString& label = labels.at(i);
            const int k = node->indexOfKey(label);
            if (!node->hasKeyAt(k, label)) {
                if (!create)
                    return nullptr;
                node->childrenKeys.insert(k, label);
                node->children.insert(k, CookieTree());
            }
            node = &node->children[k];
        }
        return node;
    }

    const CookieTree* passTo(const QStringList& labels) const
    {
        const CookieTree* node = this;
        for (int i = labels.size() - 1; i >= 0; --i) {
            const int k = node->indexOfKey(labels.at(i));
            if (!node->hasKeyAt(k, labels.at(i)))
                return nullptr;
            node = &node->children.at(k);
        }
        return node;
    }

    void clear()
    {
        values.clear();
        childrenKeys.clear();
        children.clear();
    }

private:
    // Where the label stands among the sorted keys, or would be inserted.
    int indexOfKey(const QString& label) const
    {
        return int(std::lower_bound(childrenKeys.cbegin(), childrenKeys.cend(), label) - childrenKeys.cbegin());
    }

    bool hasKeyAt(int k, const QString& label) const { return k < childrenKeys.size() && childrenKeys.at(k) == label; }

    QList<T> values;
    QStringList childrenKeys;
    QList<CookieTree> children;
};

#endif
