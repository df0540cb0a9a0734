#pragma once
// Whether an app runs: the executable names of all running processes, minus
// the names of apps whose pid file is missing or stale. The row labels, the tray
// actions and every wait after a start, stop or restart rest on this test.
#include <QMap>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include "stack/control/serverrecords.h"

#include <functional>
#include <optional>

struct ShownApps;
class PackageInfo;

namespace runstate {

// The pid text of a description with the host-name marker replaced:
// "HP.pid" when present, else "hostname.pid", becomes "<host>.pid".
QString pidFileForHost(const QString &pidText);
// The pid-file path of an app from its description's pid text.
QString pidFilePath(const QString &pidText);
// The content of the pid file at path when it is one: a regular file below
// the install root (a link is none) holding pid numbers or nothing, white
// space aside. False for anything else, which is no pid file to act on.
bool readPidFile(const QString &path, QByteArray *content);
// The pid on the first line of a pid file's content; 0 when it holds none.
qint64 firstPid(const QByteArray &content);

// Which processes run an app's own programs. A program inside its package
// folder is the app's by itself. A program from outside the install root
// (a machine's server that a launcher of the package or its start command
// names) is the app's only when an argument of its names a file or folder
// of the package's ("-d <root>/apache", "--defaults-file=<root>/mysql/...",
// a relative one read from its working folder). Where it works proves
// nothing (a user's shell may sit in the root), nor does a file elsewhere
// under the root (www/ holds the user's own sites). A general-purpose
// program outside the package folder (a shell, an interpreter) is never the
// app's, nor is a program elsewhere under the root (another package's
// folder, the root's own), nor a process whose program cannot be read
// (another user's). record: what the panel knows of the server it started,
// when it started one in this boot.
struct OwnPrograms
{
    QByteArray root; // the install root's real path
    QByteArray folder; // the package folder's real path; empty when it has none
    std::optional<serverrecords::Record> record;
    bool runBy(qint64 pid, const QString &procRoot = QStringLiteral("/proc")) const;
};
OwnPrograms ownPrograms(const QString &softname);

// The process a pid file provably names as the app's own, the one proof
// every road asks before any process is taken for the app's server: the
// file's first line holds a plain positive decimal (white space around it
// aside) naming a live process, neither pid 1, this program nor one of its
// ancestors, whose executable is one of the app's names, and which is the
// server the record names (the same id and the same start in ticks since
// boot: a reused number is another start), or what the record's start
// brought up (the start's leader by its start, a process of its session,
// or a descendant of that leader or of this panel, which a server that
// puts itself in the background becomes, started no earlier than the
// leader), or, for a number the record does not name, runs one of the
// app's own programs (own.runBy). 0 for anything else. The wall clock is
// never asked: it steps. procRoot and self (0: this process) are test
// seams.
qint64 provablyOwnProcess(const QByteArray &pidFileContent, const QStringList &names, const OwnPrograms &own,
                          const QString &procRoot = QStringLiteral("/proc"), qint64 self = 0);
// The same for the pid file of app softname as it stands now; 0 as well when
// its description names none or the file is no pid file.
qint64 provablyOwnProcess(const QString &softname, const QString &procRoot = QStringLiteral("/proc"));
// The server the app's last start (its record) brought up, as the app's pid
// file names it now; 0 while there is none (the start has not written it
// yet, or what it names is no process of that start's).
qint64 startedServer(const QString &softname, const QString &procRoot = QStringLiteral("/proc"), qint64 self = 0);
// Whether a start of app softname has come up as far as its pid file tells:
// it names the server that start brought up (startedServer). True for an
// app whose description names no pid file, or whose pid path holds
// something else than a file (the running test alone tells then).
bool startCameUp(const QString &softname);

// Whether a pid file's content stands for no process of the app's own: it
// names none (provablyOwnProcess), the server the record names has ended,
// and nothing of the app's own runs under the app's names (what a server
// whose master was killed left of itself, its workers, still stands behind
// the file, and so does a server that has not written its number yet).
bool stale(const QByteArray &pidFileContent, const QStringList &names, const OwnPrograms &own,
           const QString &procRoot = QStringLiteral("/proc"));

// Every running executable name followed by "\n", without the names of apps
// (from appNames) whose pid file does not exist, or is a pid file that
// stands for no process of the app's own (stale). Something at the pid
// path that is no pid file (a folder: the install root where a description
// names none) leaves the names in.
QString getprocess();
// The same from the process folders under procRoot (a test seam).
QString getprocess(const QString &procRoot);
// Whether name occurs in listing (as text, anywhere in it). GUI thread.
bool occurs(const QString &listing, const QString &name);
// Fills appProcessMap and appSoftnameMap from the shown apps' descriptions,
// which are read anew (the listing reads a description again only when its
// file changed).
void getProcessList(const ShownApps &apps);
// The pairs (app index, executable) of appProcessMap in table order: app
// indexes ascending, the names of one app last-inserted first.
QVector<QPair<int, QString>> processPairs();
QVector<QPair<int, QString>> processPairs(int app);

// One test whether app i reached status; logs processName + " " + status on
// success. A start (Started, Restarted) has reached it only once proven,
// when given, says so too.
bool status(int i, const QString &processName, const QString &status, const std::function<bool()> &proven = {});
// Repeats status() until it succeeds or the tries run out, waiting between
// tries. True when the status was reached; false when the tries ran out, a
// rebuild during a pause ended the wait, hasFailed (asked after each try
// that did not reach the status) said the action has failed for good, or
// superseded (asked before each try) said that a later request took over.
bool checkStatus(int i, const QString &processName, const QString &status, const std::function<bool()> &hasFailed = {},
                 const std::function<bool()> &superseded = {}, const std::function<bool()> &proven = {});
bool isProcessRunning(const QString &processName);
// Adds the softnames of running apps to runningApps.
void collectRunningApps();

// The executables a row of the package's app follows: those of its
// description; for a PHP, which runs inside the web server, the default web
// server's.
QStringList rowExecutables(const PackageInfo &info);
// The test a row's label shows each second: the first of the row's
// executables occurs in listing.
bool rowRuns(const QStringList &executables, const QString &listing);
// The same test for the app of a package, from its description.
bool packageRuns(const QString &softname, const QString &listing);

// The state every app row shows: app index -> running. Apps without
// executables have no entry (their row keeps its label).
QMap<int, bool> rowStates();
// The same from a listing already taken (one main-timer tick can share one).
QMap<int, bool> rowStates(const QString &listing);

struct TrayActionState
{
    bool startAll = false;
    bool stopAll = false;
    bool restartAll = false;
};
// The enabling of the tray's start-all, stop-all and restart-all actions.
TrayActionState trayActionState();
TrayActionState trayActionState(const QString &listing);
// The state after a start-all (true) or a stop-all (false).
TrayActionState trayActionsAfter(bool started);

} // namespace runstate
