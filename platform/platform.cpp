/*
 * Backs the platform entries with POSIX calls and Qt. The administrator test checks a test
 * override before the effective user id, paths pass through unchanged, and links are plain
 * symbolic links. The override is the only state kept.
 */
#include "platform/platform.h"

#include <QSysInfo>
#include <csignal>
#include <unistd.h>

namespace platform {

namespace {
// While it holds a value, isAdministrator returns that value and never asks the kernel.
std::optional<bool> g_adminOverride;
}

void setUpProcess() { std::signal(SIGXFSZ, SIG_IGN); }

bool isAdministrator()
{
    if (g_adminOverride)
        return *g_adminOverride;
    return ::geteuid() == 0;
}

void setAdministratorOverride(std::optional<bool> answer) { g_adminOverride = answer; }

QString hostName() { return QSysInfo::machineHostName(); }

QString shortPath(const QString &path) { return path; }

} // namespace platform

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

namespace platform {

qint64 startDetached(const QString &program, const QStringList &arguments)
{
    qint64 pid = 0;
    // On a failed start, 0 is returned whatever pid holds.
    if (!QProcess::startDetached(program, arguments, QString(), &pid))
        return 0;
    return pid;
}

bool makeDirLink(const QString &link, const QString &target)
{
    const QByteArray linkName = QFile::encodeName(link);
    struct stat st;
    // lstat, not stat, so that a link to a real folder counts as a link. A missing entry goes on
    // to be made.
    if (::lstat(linkName.constData(), &st) == 0 && !S_ISLNK(st.st_mode))
        return false;
    // Made beside the old link and renamed over it, so the link never goes missing.
    const QByteArray scratch = linkName + ".zelvo-link";
    ::unlink(scratch.constData());
    // Any leftover scratch was unlinked above, so symlink is not stopped by it.
    if (::symlink(QFile::encodeName(target).constData(), scratch.constData()) != 0)
        return false;
    // On failure the scratch is removed, so none lingers beside the link.
    if (::rename(scratch.constData(), linkName.constData()) != 0) {
        ::unlink(scratch.constData());
        return false;
    }
    return true;
}

bool createShellShortcut(const QString &shortcut, const QString &target) { return QFile::link(target, shortcut); }

bool shellShortcutExists(const QString &shortcut)
{
    const QFileInfo fi(shortcut);
    // isSymLink covers a dangling link, for which exists() is false.
    return fi.isSymLink() || fi.exists();
}

bool openServicesConsole() { return false; }

} // namespace platform
