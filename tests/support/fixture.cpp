/*
 * Sets up a temporary root holding the zelvo data and json folders and a packages folder, and
 * points the program's root path at it while the fixture lives. Helpers write and read files by
 * relative path, differing in how the content goes down: a truncating write, an atomic replace,
 * raw byte paths, indented JSON, a settings value, or a copied executable. Teardown kills
 * processes running from or in the root, restores the earlier root path, then deletes the tree by
 * its bytes.
 */
#include "fixture.h"

#include "stack/globals.h"
#include "stack/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <ftw.h>

#ifndef ZELVO_FAKESERVER
// Empty when the build gives no fake server path, and the copy in installFakeServer then has no
// source file.
#define ZELVO_FAKESERVER ""
#endif

// An empty folderName names the folder after the application with a random suffix; the previous
// root path is taken before the body replaces it.
Fixture::Fixture(const QString &folderName)
    : m_dir(folderName.isEmpty() ? QDir::tempPath() + '/' + QCoreApplication::applicationName() + "-XXXXXX"
                                 : QDir::tempPath() + '/' + folderName),
      m_previousRoot(rootPath)
{
    QDir d(m_dir.path());
    d.mkpath("zelvo/data");
    d.mkpath("zelvo/json");
    d.mkpath("packages");
    // Set only once the folders exist, and as an absolute path.
    setRootPath(QDir(m_dir.path()).absolutePath());
}

namespace {
int removeEntry(const char *path, const struct stat *, int, struct FTW *)
{
    // Failures are ignored and 0 is returned, so the walk goes on over every remaining entry; with
    // FTW_DEPTH a folder is empty by the time it is removed.
    std::remove(path);
    return 0;
}
} // namespace

Fixture::~Fixture()
{
    // Processes working in the root are killed before their tree is deleted.
    killServers();
    setRootPath(m_previousRoot);
    // Names that are no text cannot be named through QDir: the tree goes by its bytes.
    ::nftw(QFile::encodeName(root()).constData(), removeEntry, 64, FTW_DEPTH | FTW_PHYS);
}

int Fixture::killServers() const
{
    // A trailing slash is added, so a sibling folder whose name only starts with the root's name
    // does not match.
    const QString prefix = QDir(root()).canonicalPath() + '/';
    int killed = 0;
    const QStringList pids = QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : pids) {
        bool ok = false;
        const qint64 n = pid.toLongLong(&ok);
        if (!ok || n <= 0 || n == ::getpid()) // a test often works in its root itself
            continue;
        // The machine's own servers (apache2, mariadbd) run from /usr/sbin
        // but in the root, as the panel starts them there.
        const QString exe = QFile::symLinkTarget("/proc/" + pid + "/exe");
        // A slash is appended so a process working in the root itself matches; unreadable links
        // give empty strings that never match.
        const QString cwd = QFile::symLinkTarget("/proc/" + pid + "/cwd") + '/';
        // Counted only when the signal was sent.
        if ((exe.startsWith(prefix) || cwd.startsWith(prefix)) && ::kill(pid_t(n), SIGKILL) == 0)
            ++killed;
    }
    return killed;
}

void Fixture::write(const QString &rel, const QByteArray &content) const
{
    const QString p = path(rel);
    QDir().mkpath(QFileInfo(p).absolutePath());
    QFile f(p);
    // Parent folders are made first, and an existing file is truncated.
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(content);
}

void Fixture::replace(const QString &rel, const QByteArray &content) const
{
    // QSaveFile writes a temporary file and renames it over the target on commit, so readers see
    // the old file or the new one, never a half-written one.
    QSaveFile f(path(rel));
    f.open(QIODevice::WriteOnly);
    f.write(content);
    f.commit();
}

void Fixture::writeBytes(const QByteArray &rel, const QByteArray &content) const
{
    const QByteArray path = QFile::encodeName(root()) + rel;
    // Makes each prefix ending before a slash, skipping the leading one: root /t with rel "/a/b"
    // makes /t, then /t/a. mkdir on an existing folder fails harmlessly.
    for (int slash = path.indexOf('/', 1); slash > 0; slash = path.indexOf('/', slash + 1))
        ::mkdir(path.left(slash).constData(), 0777);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd >= 0) {
        // A short write is only warned about; the partial file stays.
        if (::write(fd, content.constData(), size_t(content.size())) != content.size())
            qWarning("Could not write %s", path.constData());
        ::close(fd);
    }
}

QByteArray Fixture::read(const QString &rel) const
{
    QFile f(path(rel));
    // An unreadable file gives empty bytes.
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
    // Removed first because QFile::copy does not overwrite an existing file.
    QFile::remove(p);
    QFile::copy(QString::fromLocal8Bit(ZELVO_FAKESERVER), p);
    QFile::setPermissions(p, QFile::permissions(p) | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    return p;
}

bool setModifiedAt(const QString &path, qint64 seconds)
{
    // Access and modification times are both set to the same whole second, for example 0 for the
    // epoch.
    const timespec times[2] = {{time_t(seconds), 0}, {time_t(seconds), 0}};
    // Flags 0 follow a symbolic link and set the times of its target.
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}
