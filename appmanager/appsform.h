#pragma once
// The form of a package page: its containers, one row frame per catalogue
// package of the page's group, and (through PageData) the row data the rows
// are built from. The form owns no widget: everything hangs under the page.
#include "widgets/pagerows.h"

namespace Ui {
class Apps : public pagemodel::PageData
{
public:
    // Reads the registry and the catalogue and builds the page's widgets.
    void setupUi(QWidget *page, const QString &groupType);
    // Shows the row-state rule's state of row r.
    void applyRowState(int r, const QString &groupType);

    QFrame *panel_apps = nullptr;
    QScrollArea *scrollArea = nullptr;
    QWidget *scrollAreaWidgetContents = nullptr;
    QFormLayout *formLayout = nullptr;

    QList<QFrame *> rowFrames;
    QList<QLabel *> iconLabels;
    QList<QLabel *> titleLabels;
    QList<QLabel *> rowLabels; // the version labels
    QList<QPushButton *> installButtons;
    QList<QPushButton *> updateButtons;
    QList<QPushButton *> removeButtons;
    QList<QProgressBar *> progressBars;
};
} // namespace Ui
