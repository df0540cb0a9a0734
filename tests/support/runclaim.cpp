/*
 * Claims a unique name "<prefix><6 letters>.claim" in a shared folder by holding an exclusive
 * flock on that file, kept for as long as the descriptor stays open. Before claiming, sweep takes
 * over claims whose lock can be taken, which means no run holds them, and a removal callback
 * decides whether each file goes. The destructor asks the same callback about its own name.
 * removeFolder is a ready callback that deletes only this user's real folders.
 */
#include "runclaim.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kSuffix[] = ".claim";

QByteArray claimFile(const QString &folder, const QString &name)
{
    return QFile::encodeName(folder + '/' + name + QLatin1String(kSuffix));
}

QString randomWord()
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString word;
    for (int i = 0; i < 6; ++i)
        word += QLatin1Char(letters[QRandomGenerator::system()->bounded(int(sizeof letters) - 1)]);
    return word;
}

} // namespace

RunClaim::RunClaim(const QString &folder, const QString &prefix, Removal removal)
    : m_folder(folder), m_prefix(prefix), m_removal(std::move(removal))
{
    sweep();
    // The file is locked under a name no sweep looks at, then linked under
    // its own, which fails where another claim holds that: a sweep never
    // finds a new claim unlocked.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = prefix + randomWord();
        const QByteArray file = claimFile(folder, name), passing = file + ".new";
        const int fd = ::open(passing.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        // A leftover spare name exists, so another random word is tried, up to 100 attempts in
        // all.
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0) {
            m_error = QStringLiteral("cannot claim a name in %1: %2")
                              .arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
            if (fd >= 0) {
                ::unlink(passing.constData());
                ::close(fd);
            }
            return;
        }
        const bool linked = ::link(passing.constData(), file.constData()) == 0;
        // errno is saved because the unlink that follows may overwrite it.
        const int why = errno;
        ::unlink(passing.constData());
        if (linked) {
            m_fd = fd;
            m_name = name;
            return;
        }
        ::close(fd);
        // EEXIST means another claim owns the name, so the loop retries; any other error ends the
        // attempt.
        if (why != EEXIST) {
            m_error = QStringLiteral("cannot claim a name in %1: %2")
                              .arg(folder, QString::fromLocal8Bit(std::strerror(why)));
            return;
        }
    }
    m_error = QStringLiteral("no name of %1 left to claim in %2").arg(prefix, folder);
}

RunClaim::~RunClaim()
{
    if (m_fd < 0)
        return;
    if (m_removal(m_name))
        ::unlink(claimFile(m_folder, m_name).constData());
    ::close(m_fd);
}

bool RunClaim::removeFolder(const QString &folder)
{
    struct stat st = {};
    if (::lstat(QFile::encodeName(folder).constData(), &st) != 0)
        return errno == ENOENT;
    // lstat does not follow links, so a symbolic link is refused, and so is a folder owned by
    // another user.
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && QDir(folder).removeRecursively();
}

void RunClaim::sweep() const
{
    const QStringList claims = QDir(m_folder).entryList({m_prefix + "*" + kSuffix}, QDir::Files | QDir::Hidden);
    for (const QString &claim : claims) {
        const QByteArray file = QFile::encodeName(m_folder + '/' + claim);
        // O_NOFOLLOW refuses a linked claim and O_NONBLOCK keeps the open from blocking on a pipe
        // placed under that name.
        const int fd = ::open(file.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        // Only this user's claims count: anyone may make a file of that
        // name in a shared temporary folder.
        struct stat st = {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // Strips ".claim": sizeof kSuffix is 7 with its zero, so 6 characters are cut.
            const QString name = claim.left(claim.size() - int(sizeof kSuffix) + 1);
            if (m_removal(name))
                ::unlink(file.constData());
        }
        ::close(fd);
    }
}
