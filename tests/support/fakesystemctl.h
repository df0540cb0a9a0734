#pragma once
// A stand-in for systemctl, put first on PATH for the lifetime of the object,
// with a unit folder of its own in place of the system's (and systemd taken
// as running). Unit states live as files in a folder: "<unit>" holds "active"
// or "inactive", "<unit>.enabled" marks an enabled one, "<unit>.load" holds
// what show says of a unit that did not load; an optional
// "<unit>.exec" holds a command run in the background on start, whose process
// is sent SIGTERM on stop. A unit file in the unit folder makes the unit known
// as well. Every call is recorded, one line each.
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class FakeSystemctl
{
public:
    FakeSystemctl();
    ~FakeSystemctl(); // restores PATH and the seams, and stops what the units still run

    // unit: the full unit name, e.g. "ZELVO_Apache.service".
    void addUnit(const QString &unit, bool active = false, const QString &execCommand = QString()) const;
    QString state(const QString &unit) const;
    bool enabled(const QString &unit) const;
    // From now on systemd reports the unit as not loaded, with this state and error.
    void loadFails(const QString &unit, const QString &state, const QString &error) const;
    // From now on show ends with these lines ("Key=value\n" each), which
    // stand in place of the same keys said before.
    void showAlso(const QString &unit, const QByteArray &lines) const;
    // From now on the command (e.g. "enable") fails with message on its error output.
    void refuse(const QString &command, const QString &message) const;
    // The folder the panel writes its unit files into while the object lives.
    QString unitFolder() const { return m_dir.path() + "/system"; }
    QStringList calls() const;
    QString dir() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QByteArray m_oldPath;
};
