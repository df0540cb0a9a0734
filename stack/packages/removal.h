#pragma once
// Removing an installed package: its folder under the install root (on a
// worker thread), then its registry record and its autostart key.
#include "stack/packages/stopbefore.h"

#include <QObject>
#include <QString>

#include <functional>

class Job;

namespace removal {

// rootPath + "/" + softname, or empty when softname is not one plain folder
// name: a removal never deletes anything but a package's own folder.
QString packageFolder(const QString &softname);

// Why the package softname (shown as fullname) cannot be removed now, as one
// log line; empty when it can. Nothing may be deleted while the record could
// not be dropped afterwards: the registry exists but cannot be read.
QString refusal(const QString &softname, const QString &fullname);
// True when softname may be removed now; otherwise the refusal is logged.
bool mayRemove(const QString &softname, const QString &fullname);

// Drops the registry member aid and then the settings key fullname (the
// app's autostart key, matched without regard to case; the file is left
// untouched when there is none). False when the registry could not be
// written: then nothing is written at all and the reason has been logged.
bool forget(const QString &aid, const QString &fullname);

// Where the pages that remove a package differ.
enum class AutostartKey { None, Softname, Fullname };
struct PageRules
{
    // A running app is stopped, and given its 2 seconds, before its folder goes.
    bool stopsRunningApp = true;
    // What the app's autostart key in the settings file is named by.
    AutostartKey autostartKey = AutostartKey::Fullname;
};
// The applications manager's package page and the three version pages.
inline constexpr PageRules kPackagePage{true, AutostartKey::Fullname};
inline constexpr PageRules kDatabasePage{true, AutostartKey::Softname};
inline constexpr PageRules kPhpPage{false, AutostartKey::None};
inline constexpr PageRules kWebserverPage{true, AutostartKey::Fullname};

// Collects the running apps, then names the app to stop before softname's
// folder goes: softname when the page stops running apps and it runs by the
// main window's rows; empty otherwise.
QString appToStop(const PageRules &rules, const QString &softname);
// Collects the running apps; when the page stops running apps and softname
// runs (by the main window's rows or by its own processes), stops it with
// stop and waits the 2 seconds it is given (stopbefore::stopAndCheck). Its
// folder may go only when the outcome is Clear; StillRuns has been logged
// ("<fullname> was not removed: it still runs (...)").
stopbefore::Outcome stopFirst(const PageRules &rules, const QString &softname, const QString &fullname,
                              const QObject *owner, const std::function<void(const QString &app)> &stop);
// The settings key the removal drops; empty when the page drops none.
QString autostartKey(const PageRules &rules, const QString &softname, const QString &fullname);

// What a removal deletes and drops.
struct Target
{
    QString folder; // packageFolder(softname)
    QString aid;
    QString autostartKey; // empty: none
    QString fullname;
};
// The end of a removal's walk: sweeps what is left of the folder (what
// still cannot be deleted is named in one log line), then drops the record
// and the autostart key. False when the registry could not be written (the
// reason is logged).
bool record(const Target &target);

// One removal's walk of the package folder, as a worker job. When the owner
// goes while the walk runs, the walk is not waited for: its end is recorded
// (and fullname + " Uninstalled" logged) once it comes.
class Removal : public QObject
{
    Q_OBJECT
public:
    explicit Removal(QObject *parent = nullptr);
    ~Removal() override;

    // Starts the walk of target.folder; false (nothing started) while one runs.
    bool start(const Target &target);
    bool isRunning() const;

signals:
    // One deleted file: the done-th of the count listed in its folder.
    void progress(int done, int count);
    // The walk has ended; record() is due.
    void walked();

private:
    Job *m_job;
    Target m_target;
};
} // namespace removal
