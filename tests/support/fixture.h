#pragma once
// Builds an install root in a temporary folder and points rootPath at it.
#include <QJsonObject>
#include <QString>
#include <QTemporaryDir>

class Fixture
{
public:
    // Creates the root with "/zelvo/data", "/zelvo/json" and "/packages" in
    // the temporary folder, named after folderName when one is given
    // (QTemporaryDir's template: "XXXXXX" becomes a unique part).
    explicit Fixture(const QString &folderName = QString());
    ~Fixture(); // kills the programs still running from the root, restores the previous rootPath

    QString root() const { return m_dir.path(); }
    QString path(const QString &rel) const { return root() + rel; }

    // Writes a file (folders created); rel begins with "/".
    void write(const QString &rel, const QByteArray &content) const;
    QByteArray read(const QString &rel) const;
    // Writes an existing file again as another program's safe save does: a
    // new file (a new inode) renamed over rel.
    void replace(const QString &rel, const QByteArray &content) const;
    // Writes a file whose path below the root is rel as bytes (a name that
    // is no valid text included), making its folders.
    void writeBytes(const QByteArray &rel, const QByteArray &content) const;
    void writeJson(const QString &rel, const QJsonObject &o) const;
    void ini(const QString &key, const QString &value) const;

    // Registry helpers; records are built with AppRecord (apprecord.h).
    void registry(const QJsonObject &records) const { writeJson("/zelvo/data/apps", records); }
    void catalogue(const QJsonObject &entries) const { writeJson("/zelvo/json/zelvo_apps.json", entries); }
    void package(const QString &softname, const QJsonObject &info) const
    {
        writeJson("/packages/" + softname + "/info.json", info);
    }
    // Copies the fake server program to rel (executable), e.g. "/apache/bin/httpd.exe".
    QString installFakeServer(const QString &rel) const;
    // SIGKILL to every process whose executable or working folder lies under
    // the root; returns how many.
    int killServers() const;

private:
    QTemporaryDir m_dir;
    QString m_previousRoot;
};

// Sets the access and modification times of the file at path to seconds
// since the epoch, as the file system keeps them. False when it fails.
bool setModifiedAt(const QString &path, qint64 seconds);
