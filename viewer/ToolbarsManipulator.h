#ifndef LIRUNDA_VIEWER_TOOLBARSMANIPULATOR_H
#define LIRUNDA_VIEWER_TOOLBARSMANIPULATOR_H

#include <QObject>

class DocumentWidget;
class QToolBar;

// The document viewer's companion that builds its tool bar from the form's
// actions and its page and zoom fields, centred above the page view.
class ToolbarsManipulator : public QObject
{
    Q_OBJECT

public:
    // The parent must be the DocumentWidget.
    explicit ToolbarsManipulator(QObject* parent);
    ~ToolbarsManipulator() override;

    void initToolbar();

    QToolBar* toolBar = nullptr;

private:
    DocumentWidget* documentWidget;
};

#endif
