#pragma once
// A stand-in for systemctl, put first on PATH for the lifetime of the object.
// Units live as files in a folder: "<unit>" holds "active" or "inactive"; an
// optional "<unit>.exec" holds a command run in the background on start, whose
// process is sent SIGTERM on stop. Every call is recorded, one line each.
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class FakeSystemctl
{
public:
    FakeSystemctl();
    ~FakeSystemctl(); // restores PATH and stops what the units still run

    // unit: the full unit name, e.g. "ZELVO_Apache.service".
    void addUnit(const QString &unit, bool active = false, const QString &execCommand = QString()) const;
    QString state(const QString &unit) const;
    QStringList calls() const;
    QString dir() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QByteArray m_oldPath;
};
