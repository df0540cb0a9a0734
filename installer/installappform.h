#pragma once
// The form of the first-run installer: the heading, the row list, Continue
// and the one progress bar.
#include <QString>
#include <QVector>

class QFrame;
class QLabel;
class QMainWindow;
class QMovie;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QWidget;
namespace firstrun {
struct Row;
}

namespace Ui {
class InstallApp
{
public:
    QWidget *centralwidget = nullptr;
    QPushButton *continueButton = nullptr;
    QProgressBar *progressBar = nullptr;
    QVector<QString> fullNames, softNames, versions;
    QScrollArea *scrollArea = nullptr;
    QWidget *scrollContents = nullptr;
    QVBoxLayout *rowsLayout = nullptr;
    QVBoxLayout *listLayout = nullptr;
    QFrame *mainFrame = nullptr;
    QLabel *headerLabel = nullptr;
    QFrame *listFrame = nullptr;
    QVector<QString> aids;
    QMovie *spinner = nullptr;
    QVector<QLabel *> nameLabels, versionLabels, statusLabels;
    int rowCount = 0;

    // Builds the form on window with one row per entry of rows.
    void setupUi(QMainWindow *window, const QVector<firstrun::Row> &rows);
    void retranslateUi(QMainWindow *window);
};
} // namespace Ui
