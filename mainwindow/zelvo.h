#pragma once
// The main window: the hub of the panel. Most stack operations are reachable
// here under the names the other windows use; they forward to stack/.
#include <QJsonObject>
#include <QMainWindow>
#include <QString>

class Zelvo : public QMainWindow
{
    Q_OBJECT
public:
    explicit Zelvo(QWidget *parent = nullptr);
    ~Zelvo() override;

public slots:
    static QJsonObject getJsonObject(const QString &filePath);
    static bool havAdminAccess();
    static QString getCmd(const QString &name, bool admin, const QString &status);
    // Declared utilities that nothing in the panel calls.
    static QString readFile(const QString &filePath);
    static QString checkversion(const QString &path);
};
