#pragma once
// The package description rootPath + "/packages/" + softname + "/info.json",
// never written by the panel. load reads it afresh; cached keeps what it
// read and reads again only when the file changed.
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

struct CommandSet
{
    QString windows; // normal process mode
    QString windows_admin; // service mode
};

struct RestoreFiles
{
    QString defaultFile; // member "default": the editable template (joined directly)
    QString original; // the pristine copy
};

struct LibraryRequirement
{
    QString aid;
    QString fullname;
};

class PackageInfo
{
public:
    PackageInfo() = default;
    explicit PackageInfo(const QJsonObject &o) : m_obj(o) {}
    // Reads the description of softname; empty for a missing file or an unsafe name.
    static PackageInfo load(const QString &softname);
    // The description as last read, read again only when its file's size or
    // modification time changed (one stat per call), the install root
    // changed, or after clearCache. generation, when given, receives a number
    // that changes with every read (0 for an unsafe name). GUI thread.
    static PackageInfo cached(const QString &softname, quint64 *generation = nullptr);
    static void clearCache();
    static QString filePath(const QString &softname);

    const QJsonObject &json() const { return m_obj; }
    bool isEmpty() const { return m_obj.isEmpty(); }

    CommandSet commands() const { return commandSet("commands"); }
    CommandSet restartCommands() const { return commandSet("restart_commands"); }
    CommandSet stopCommands() const { return commandSet("stop_commands"); }

    QString zelstart() const { return text("zelstart"); }
    QStringList process() const { return list("process"); }
    QString pid() const { return text("pid"); }
    QString softname() const { return text("softname"); }
    QStringList confNames() const { return list("conf_name"); }
    QStringList conf() const { return list("conf"); }
    QStringList logsNames() const { return list("logs_name"); }
    QStringList logs() const { return list("logs"); }
    bool hasExtensionPath() const { return m_obj.contains("extension_path"); }
    QString confPath() const { return text("conf_path"); }
    QString dir() const { return text("dir"); }
    QString checkExtension() const { return text("check_extension"); }
    QString uncheckExtension() const { return text("uncheck_extension"); }
    RestoreFiles restore() const;
    QString pathConf() const { return text("path_conf"); }
    QString dirPath() const { return text("dir_path"); }
    QString dirFile() const { return text("dir_file"); }
    QStringList configPaths() const { return list("config_paths"); }
    QString installPath() const { return text("install_path"); }
    QString space() const { return text("space"); }
    QStringList upgradeExcludes() const { return list("upgrade_excludes"); }
    // Member name (the library's softname) -> requirement, in ascending name order.
    QMap<QString, LibraryRequirement> requires() const { return libraries("requires"); }
    QMap<QString, LibraryRequirement> upgradeRequires() const { return libraries("upgrade_requires"); }
    QString version() const { return text("version"); }

    // The command of a set for a mode (true = service mode).
    static QString pick(const CommandSet &set, bool admin) { return admin ? set.windows_admin : set.windows; }

private:
    QString text(const char *key) const;
    QStringList list(const char *key) const;
    CommandSet commandSet(const char *key) const;
    QMap<QString, LibraryRequirement> libraries(const char *key) const;

    QJsonObject m_obj;
};

// The command line of package name for the status "Started", "Restarted" or
// "Stopped" in the given mode; "" for any other status or a missing member.
QString getCmd(const QString &name, bool admin, const QString &status);
