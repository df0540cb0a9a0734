#pragma once
// The main window: the hub of the panel. Most stack operations are reachable
// here under the names the other windows use; they forward to stack/.
//
// Each area of the window keeps its declarations inside its own block below
// and its definitions in its own source file (zelvo_<area>.cpp).
#include <QJsonObject>
#include <QMainWindow>
#include <QString>

namespace Ui {
class Zelvo;
}

class Zelvo : public QMainWindow
{
    Q_OBJECT
public:
    explicit Zelvo(QWidget *parent = nullptr);
    ~Zelvo() override;

public slots:
    // ---- settings, JSON, descriptions (zelvo.cpp)
    static QJsonObject getJsonObject(const QString &filePath);
    static bool havAdminAccess();
    static QString getCmd(const QString &name, bool admin, const QString &status);
    // Declared utilities that nothing in the panel calls.
    static QString readFile(const QString &filePath);
    static QString checkversion(const QString &path);

    // ---- start-up, catalogue, descriptions, waits, timers (zelvo_startup.cpp)

    // ---- app model, form, version lists (zelvo_form.cpp)

    // ---- running state, app control, services, wiring, ports (zelvo_control.cpp)

    // ---- templates, placeholders, links, relocation, scripts (zelvo_config.cpp)

public:
    Ui::Zelvo *ui = nullptr;

private:
    // ---- start-up members

    // ---- form members

    // ---- control members

    // ---- config members
};
