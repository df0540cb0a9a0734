#include "stack/control/runstate.h"

#include "platform/platform.h"
#include "platform/processes.h"
#include "stack/waits.h"
#include "stack/globals.h"
#include "stack/jsonfile.h"
#include "stack/log.h"
#include "stack/packageinfo.h"
#include "stack/registry.h"
#include "stack/paths.h"
#include "stack/control/serverrecords.h"
#include "stack/shownapps.h"
#include "stack/timing.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <map>
#include <unordered_map>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace runstate {

QString pidFileForHost(const QString &pidText)
{
    const QString hostPid = platform::hostName() + QStringLiteral(".pid");
    QString text = pidText;
    if (text.contains(QLatin1String("HP.pid")))
        text.replace(QLatin1String("HP.pid"), hostPid);
    else
        text.replace(QLatin1String("hostname.pid"), hostPid);
    return text;
}

QString pidFilePath(const QString &pidText)
{
    if (pidText.contains(QLatin1String("hostname.pid")) || pidText.contains(QLatin1String("HP.pid")))
        return rootPath + QLatin1Char('/') + pidFileForHost(pidText);
    return rootPath + pidText;
}

namespace {
const qint64 kPidFileLimit = 64; // a pid file holds one number and a line end
} // namespace

bool readPidFile(const QString &path, QByteArray *content)
{
    if (!paths::isInsideRoot(path))
        return false;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    QByteArray bytes(int(kPidFileLimit) + 1, '\0');
    ssize_t n = -1;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kPidFileLimit)
        n = ::read(fd, bytes.data(), size_t(bytes.size()));
    ::close(fd);
    if (n < 0 || n > kPidFileLimit)
        return false;
    bytes.truncate(int(n));
    for (const char c : qAsConst(bytes)) {
        if ((c < '0' || c > '9') && c != ' ' && c != '\t' && c != '\r' && c != '\n')
            return false;
    }
    *content = bytes;
    return true;
}

qint64 firstPid(const QByteArray &content)
{
    // The first line decides; a line written on Windows ends in CR LF.
    const int end = content.indexOf('\n');
    // Its white space around the number aside.
    const QByteArray line = (end < 0 ? content : content.left(end)).trimmed();
    return platform::parsePid(QString::fromLatin1(line));
}

namespace {
// A program that runs whatever it is given (a shell, an interpreter): by
// its file name, a version aside ("python3.11", "php8.2", "perl5.36.0").
bool generalPurpose(const QByteArray &program)
{
    static const QSet<QByteArray> kNames = {"sh",  "bash", "dash", "ash",     "zsh", "ksh",    "mksh",
                                            "csh", "tcsh", "fish", "busybox", "env", "python", "perl",
                                            "php", "ruby", "node", "nodejs",  "lua", "tclsh",  "java"};
    QByteArray name = program.mid(program.lastIndexOf('/') + 1);
    int end = name.size();
    while (end > 0 && ((name.at(end - 1) >= '0' && name.at(end - 1) <= '9') || name.at(end - 1) == '.'))
        --end;
    name.truncate(end);
    return kNames.contains(name);
}
} // namespace

bool OwnPrograms::runBy(qint64 pid, const QString &procRoot) const
{
    const platform::ProcessPlace p = platform::processPlace(pid, procRoot);
    if (p.pid <= 0 || p.program.isEmpty() || root.isEmpty() || folder.isEmpty())
        return false;
    if (paths::isWithinReal(folder, p.program) && p.program != folder)
        return true;
    // Another package's program, or one of the root's own; or one that runs
    // whatever it is told, which a user's shell in the root is too.
    if (paths::isWithinReal(root, p.program) || generalPurpose(p.program))
        return false;
    // A machine's program: another site may run it too, from any folder
    // (the root's own www/ holds the user's sites). Tied to this package
    // only by a file or folder of the package's that its arguments name
    // ("-d <root>/apache", "--defaults-file=<root>/mysql/my.ini").
    const QList<QByteArray> arguments = platform::processArguments(pid, procRoot);
    for (int k = 1; k < arguments.size(); ++k) {
        QByteArray named = arguments.at(k);
        if (named.startsWith('-')) {
            // "--defaults-file=FILE" names FILE; a bare option names nothing.
            const int eq = named.indexOf('=');
            if (eq < 0)
                continue;
            named = named.mid(eq + 1);
        }
        if (named.isEmpty())
            continue;
        if (!named.startsWith('/')) {
            if (p.workingFolder.isEmpty())
                continue;
            named = p.workingFolder + '/' + named;
        }
        const QByteArray real = paths::realPath(named);
        if (!real.isEmpty() && paths::isWithinReal(folder, real))
            return true;
    }
    return false;
}

OwnPrograms ownPrograms(const QString &softname)
{
    OwnPrograms own;
    own.root = paths::realPath(QFile::encodeName(rootPath));
    const QString folder = paths::packageFolder(softname);
    if (!folder.isEmpty())
        own.folder = paths::realPath(QFile::encodeName(folder));
    own.record = serverrecords::find(softname);
    return own;
}

namespace {
// Whether record r's start brought up process pid: its session's leader by
// its start, a process of the session it leads, or one that descends from
// that leader or from this panel (a server that put itself in the
// background, which the kernel hands to the panel once its launcher has
// gone) and started no earlier than the leader. The parent links are the
// kernel's: neither a reused number nor a copy of the root has them, and
// no clock is read.
bool broughtUpBy(const serverrecords::Record &r, qint64 pid, const QList<qint64> &panel, const QString &procRoot)
{
    if (r.session <= 0 || r.sessionStart < 0)
        return false;
    if (pid == r.session)
        return serverrecords::namesProcess(r, pid, procRoot);
    const bool leader = serverrecords::leaderAlive(r, procRoot);
    if (leader && platform::processSession(pid, procRoot) == r.session)
        return true;
    const qint64 start = platform::processStartTicks(pid, procRoot);
    if (start < r.sessionStart)
        return false;
    const QList<qint64> ancestors = platform::selfAndAncestors(pid, procRoot);
    if (leader && ancestors.contains(r.session))
        return true;
    // Below the panel, the way down passes the start's leader, or a process
    // handed to the panel as an orphan: not one the panel started itself for
    // something else, whose number may be the one a stale file names.
    const int at = panel.isEmpty() || panel.first() != qint64(::getpid()) ? -1 : ancestors.indexOf(panel.first());
    if (at <= 0)
        return false;
    const qint64 child = ancestors.at(at - 1);
    return child == r.session ? serverrecords::namesProcess(r, child, procRoot) : platform::adoptedChild(child);
}

// The process a pid file's content names, when it may be the app's at all:
// a live process under one of the app's names, neither pid 1, this program
// nor one of its ancestors (panel); 0 otherwise.
qint64 candidate(const QByteArray &pidFileContent, const QStringList &names, const QList<qint64> &panel,
                 const QString &procRoot)
{
    const qint64 pid = runstate::firstPid(pidFileContent);
    if (pid <= 0 || panel.contains(pid))
        return 0;
    // After a crash or a reboot the number often names some other process.
    const QString exe = platform::processName(pid, procRoot);
    return !exe.isEmpty() && names.contains(exe) ? pid : 0;
}
} // namespace

qint64 provablyOwnProcess(const QByteArray &pidFileContent, const QStringList &names, const OwnPrograms &own,
                          const QString &procRoot, qint64 self)
{
    const QList<qint64> panel = platform::selfAndAncestors(self, procRoot);
    const qint64 pid = candidate(pidFileContent, names, panel, procRoot);
    if (pid <= 0)
        return 0;
    if (own.record) {
        // The server the panel started: by its start, which no later holder
        // of the number shares.
        if (pid == own.record->server)
            return serverrecords::namesProcess(*own.record, pid, procRoot) ? pid : 0;
        // What its start brought up, that has written or rewritten its file.
        if (broughtUpBy(*own.record, pid, panel, procRoot))
            return pid;
        if (pid == own.record->session)
            return 0; // the number the start had, now another process's
    }
    return own.runBy(pid, procRoot) ? pid : 0;
}

qint64 provablyOwnProcess(const QString &softname, const QString &procRoot)
{
    const PackageInfo info = PackageInfo::cached(softname);
    QByteArray content;
    if (info.pid().isEmpty() || !readPidFile(pidFilePath(info.pid()), &content))
        return 0;
    return provablyOwnProcess(content, info.process(), ownPrograms(softname), procRoot);
}

qint64 startedServer(const QString &softname, const QString &procRoot, qint64 self)
{
    const PackageInfo info = PackageInfo::cached(softname);
    const std::optional<serverrecords::Record> r = serverrecords::find(softname);
    QByteArray content;
    if (!r || info.pid().isEmpty() || !readPidFile(pidFilePath(info.pid()), &content))
        return 0;
    const QList<qint64> panel = platform::selfAndAncestors(self, procRoot);
    const qint64 pid = candidate(content, info.process(), panel, procRoot);
    return pid > 0 && broughtUpBy(*r, pid, panel, procRoot) ? pid : 0;
}

bool startCameUp(const QString &softname)
{
    const PackageInfo info = PackageInfo::cached(softname);
    // Without a pid file the running test alone tells; something at its
    // path that is no pid file (a folder) is read so as well.
    if (info.pid().isEmpty())
        return true;
    const QString path = pidFilePath(info.pid());
    QByteArray content;
    if (!readPidFile(path, &content)) {
        const QFileInfo there(path);
        return there.exists() && !there.isFile();
    }
    return startedServer(softname) > 0;
}

bool stale(const QByteArray &pidFileContent, const QStringList &names, const OwnPrograms &own, const QString &procRoot)
{
    if (provablyOwnProcess(pidFileContent, names, own, procRoot) > 0)
        return false;
    // The server the panel started runs on, whatever its file says now.
    if (own.record && serverrecords::liveProcess(*own.record, procRoot) > 0)
        return false;
    // Whoever holds its number now (another program, after a crash or a
    // reboot), the file stands for the app's server while the app's own
    // programs run: their server has not written it yet, or its master
    // went and left its workers, or the file was spoilt. The row shows them,
    // and a stop says that nothing proves which one is the server.
    const QVector<platform::ProcessPlace> named = platform::processesNamed(names, procRoot);
    return std::none_of(named.cbegin(), named.cend(),
                        [&](const platform::ProcessPlace &p) { return own.runBy(p.pid, procRoot); });
}

namespace {
// Whether names occur in a listing, remembered while the listing stays the
// same text: from one tick to the next the listing seldom changes, and every
// tick asks for the same names several times.
class Occurrences
{
public:
    // Whether the results kept are those of listing's text, without comparing it.
    bool holds(const QString &listing) const { return m_text.isSharedWith(listing); }

    bool operator()(const QString &listing, const QString &name)
    {
        // Holding the text keeps its data: the same data is the same text.
        // Another text makes every result kept stale at once.
        if (!m_text.isSharedWith(listing)) {
            if (m_text != listing)
                ++m_serial;
            m_text = listing;
        }
        // The names asked for are the same strings tick after tick (those of
        // the process table and of the descriptions): found by their data
        // first, without hashing or comparing the text. The entry holds the
        // name, so no other text can take that data's place meanwhile.
        auto byData = m_byData.find(name.constData());
        if (byData != m_byData.end() && byData->second.name.isSharedWith(name) &&
            byData->second.result.serial == m_serial)
            return byData->second.result.found;
        // Names made afresh on every call would each leave an entry.
        if (m_found.size() >= kMaxEntries)
            m_found.clear();
        Result &byText = m_found[name];
        if (byText.serial != m_serial)
            byText = Result{listing.contains(name), m_serial};
        if (byData == m_byData.end() || !byData->second.name.isSharedWith(name)) {
            if (m_byData.size() >= kMaxEntries)
                m_byData.clear();
            m_byData[name.constData()] = ByData{name, byText};
        } else {
            byData->second.result = byText;
        }
        return byText.found;
    }

private:
    static constexpr int kMaxEntries = 4096;
    struct Result
    {
        bool found = false;
        quint64 serial = 0; // the text it was found in
    };
    struct ByData
    {
        QString name;
        Result result;
    };

    QString m_text;
    quint64 m_serial = 1;
    QHash<QString, Result> m_found;
    std::unordered_map<const QChar *, ByData> m_byData;
};

Occurrences g_inListing; // in the listings getprocess returns
Occurrences g_inSnapshot; // in the snapshots before the pid-file filter

// What the listing needs of an app's description, taken out of it once per read.
struct RunInfo
{
    QString name; // the app it was taken for
    quint64 generation = 0;
    QStringList exes; // its process names, the empty ones left out
    QByteArray pidFile; // its pid-file path, encoded
};
// By position in appNames: every tick walks the same names in the same
// order, so a position is looked up without hashing the name.
std::vector<RunInfo> g_runInfo;

// Whether what stands at the app's pid path is a stale pid file: left
// behind by a crash or a reboot, its number may be anyone's now.
bool staleAt(const RunInfo &r, const QString &procRoot)
{
    QByteArray content;
    return readPidFile(QFile::decodeName(r.pidFile), &content) && stale(content, r.exes, ownPrograms(r.name), procRoot);
}

const RunInfo &runInfo(size_t position, const QString &name)
{
    if (g_runInfo.size() <= position)
        g_runInfo.resize(position + 1);
    RunInfo &r = g_runInfo[position];
    if (r.name != name)
        r = RunInfo{name, 0, {}, {}};
    quint64 generation = 0;
    const PackageInfo info = PackageInfo::cached(name, &generation);
    if (r.generation != generation) {
        r.generation = generation;
        r.exes = info.process();
        r.exes.removeAll(QString());
        r.pidFile = QFile::encodeName(pidFilePath(info.pid()));
    }
    return r;
}
} // namespace

bool occurs(const QString &listing, const QString &name)
{
    // A listing without a name taken out is the snapshot itself, whose names
    // were looked up already in getprocess.
    return g_inSnapshot.holds(listing) ? g_inSnapshot(listing, name) : g_inListing(listing, name);
}

QString getprocess() { return getprocess(QStringLiteral("/proc")); }

QString getprocess(const QString &procRoot)
{
    // One scanner per folder, kept from tick to tick (GUI thread only).
    static std::map<QString, platform::ProcessScanner> scanners;
    auto scanner = scanners.try_emplace(procRoot, procRoot).first;
    QString listing = QFile::decodeName(scanner->second.listing());
    for (int k = 0; k < appNames.size(); ++k) {
        const RunInfo &r = runInfo(size_t(k), appNames.at(k));
        // The pid file matters only for names that are listed.
        const bool listed = std::any_of(r.exes.cbegin(), r.exes.cend(),
                                        [&](const QString &exe) { return g_inSnapshot(listing, exe); });
        if (!listed || (::access(r.pidFile.constData(), F_OK) == 0 && !staleAt(r, procRoot)))
            continue;
        for (const QString &exe : r.exes)
            listing.remove(exe);
    }
    return listing;
}

void getProcessList(const ShownApps &apps)
{
    // Start-up and every rebuild come here: descriptions are read anew.
    PackageInfo::clearCache();
    for (int i = 0; i < apps.shownNames.size(); ++i) {
        const PackageInfo info = PackageInfo::cached(apps.shownNames.at(i));
        QStringList &names = appProcessMap[i];
        names += rowExecutables(info);
        appSoftnameMap[i] = info.softname();
    }
}

QStringList rowExecutables(const PackageInfo &info)
{
    // A PHP runs inside the web server: its row follows the server's executables.
    return info.softname().contains(QLatin1String("php"), Qt::CaseInsensitive)
                   ? json::strings(defaultWebserverProcesses())
                   : info.process();
}

bool rowRuns(const QStringList &executables, const QString &listing)
{
    return !executables.isEmpty() && occurs(listing, executables.first());
}

bool packageRuns(const QString &softname, const QString &listing)
{
    return rowRuns(rowExecutables(PackageInfo::cached(softname)), listing);
}

QVector<QPair<int, QString>> processPairs(int app)
{
    QVector<QPair<int, QString>> pairs;
    const QStringList names = appProcessMap.value(app);
    for (int k = names.size() - 1; k >= 0; --k)
        pairs.append({app, names.at(k)});
    return pairs;
}

QVector<QPair<int, QString>> processPairs()
{
    QVector<QPair<int, QString>> pairs;
    for (auto it = appProcessMap.cbegin(); it != appProcessMap.cend(); ++it)
        pairs += processPairs(it.key());
    return pairs;
}

bool status(int i, const QString &processName, const QString &status, const std::function<bool()> &proven)
{
    const QString listing = getprocess();
    const bool toRun = status == QLatin1String("Started") || status == QLatin1String("Restarted");
    if (!toRun && status != QLatin1String("Stopped"))
        return false;
    if (toRun && proven && !proven())
        return false;
    // Started: one running executable is enough; Stopped: one missing one is.
    for (const auto &pair : processPairs(i)) {
        if (occurs(listing, pair.second) == toRun) {
            logLine(processName + QLatin1Char(' ') + status);
            return true;
        }
    }
    return false;
}

bool checkStatus(int i, const QString &processName, const QString &st, const std::function<bool()> &hasFailed,
                 const std::function<bool()> &superseded, const std::function<bool()> &proven)
{
    const Timing &t = timing();
    const quint64 build = rebuildCount();
    for (int k = 0; k < t.statusTries; ++k) {
        // A click served in the pause may have turned the app the other way:
        // what runs now is not this request's to announce.
        if (superseded && superseded())
            return false;
        if (status(i, processName, st, proven))
            return true;
        if (hasFailed && hasFailed())
            return false;
        waits::msDelay(t.statusIntervalMs);
        // A rebuild during the pause renumbered the apps: i is no longer this app.
        if (rebuildCount() != build)
            return false;
    }
    return false;
}

bool isProcessRunning(const QString &processName) { return occurs(getprocess(), processName); }

void collectRunningApps()
{
    const QString listing = getprocess();
    for (const auto &pair : processPairs())
        if (occurs(listing, pair.second))
            runningApps.insert(appSoftnameMap.value(pair.first));
}

QMap<int, bool> rowStates() { return rowStates(getprocess()); }

QMap<int, bool> rowStates(const QString &listing)
{
    // The rows of the last call, kept: tick after tick the same rows come
    // back, and their values are set in place instead of building a new map
    // node by node (the copy a caller held is gone by the next tick).
    static QMap<int, bool> rows;
    // Of the pairs of a row the last visited, the first named, decides.
    auto row = rows.begin();
    for (auto it = appProcessMap.cbegin(); it != appProcessMap.cend(); ++it) {
        if (it->isEmpty())
            continue;
        const bool running = rowRuns(*it, listing);
        if (row != rows.end() && row.key() == it.key()) {
            row.value() = running;
            ++row;
            continue;
        }
        // Another set of rows than last time: the rest is made anew, in
        // ascending order, each at the end.
        while (row != rows.end())
            row = rows.erase(row);
        rows.insert(rows.cend(), it.key(), running);
        row = rows.end();
    }
    while (row != rows.end())
        row = rows.erase(row);
    return rows;
}

TrayActionState trayActionsAfter(bool started) { return {!started, started, started}; }

TrayActionState trayActionState()
{
    // run.txt is looked at before any listing is taken.
    if (QFileInfo::exists(rootPath + QStringLiteral("/zelvo/data/run.txt")))
        return {};
    return trayActionState(getprocess());
}

TrayActionState trayActionState(const QString &listing)
{
    if (QFileInfo::exists(rootPath + QStringLiteral("/zelvo/data/run.txt")))
        return {};
    for (const QStringList &names : qAsConst(appProcessMap))
        for (const QString &name : names)
            if (occurs(listing, name))
                return trayActionsAfter(true);
    return trayActionsAfter(false);
}

} // namespace runstate
