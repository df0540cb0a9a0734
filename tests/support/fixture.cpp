#include "fixture.h"

#include "stack/globals.h"
#include "stack/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <csignal>
#include <cstdio>
#include <ftw.h>

#ifndef ZELVO_FAKESERVER
#define ZELVO_FAKESERVER ""
#endif

Fixture::Fixture() : m_previousRoot(rootPath)
{
    QDir d(m_dir.path());
    d.mkpath("zelvo/data");
    d.mkpath("zelvo/json");
    d.mkpath("packages");
    setRootPath(QDir(m_dir.path()).absolutePath());
}

namespace {
int removeEntry(const char *path, const struct stat *, int, struct FTW *)
{
    std::remove(path);
    return 0;
}
} // namespace

Fixture::~Fixture()
{
    killServers();
    setRootPath(m_previousRoot);
    // Names that are no text cannot be named through QDir: the tree goes by its bytes.
    ::nftw(QFile::encodeName(root()).constData(), removeEntry, 64, FTW_DEPTH | FTW_PHYS);
}

int Fixture::killServers() const
{
    const QString prefix = QDir(root()).canonicalPath() + '/';
    int killed = 0;
    const QStringList pids = QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : pids) {
        bool ok = false;
        const qint64 n = pid.toLongLong(&ok);
        if (!ok || n <= 0)
            continue;
        const QString exe = QFile::symLinkTarget("/proc/" + pid + "/exe");
        if (exe.startsWith(prefix) && ::kill(pid_t(n), SIGKILL) == 0)
            ++killed;
    }
    return killed;
}

void Fixture::write(const QString &rel, const QByteArray &content) const
{
    const QString p = path(rel);
    QDir().mkpath(QFileInfo(p).absolutePath());
    QFile f(p);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(content);
}

QByteArray Fixture::read(const QString &rel) const
{
    QFile f(path(rel));
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

void Fixture::writeJson(const QString &rel, const QJsonObject &o) const
{
    write(rel, QJsonDocument(o).toJson(QJsonDocument::Indented));
}

void Fixture::ini(const QString &key, const QString &value) const { writeIniValue(key, value); }

QString Fixture::installFakeServer(const QString &rel) const
{
    const QString p = path(rel);
    QDir().mkpath(QFileInfo(p).absolutePath());
    QFile::remove(p);
    QFile::copy(QString::fromLocal8Bit(ZELVO_FAKESERVER), p);
    QFile::setPermissions(p, QFile::permissions(p) | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    return p;
}
