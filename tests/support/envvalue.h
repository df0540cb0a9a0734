#pragma once
// Sets an environment variable (unsets it for a null value) for as long as
// it lives, then puts back what was there, unset included, however the test
// ends.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

#include <optional>

#include <sys/stat.h>

class EnvValue
{
public:
    EnvValue(const char *name, const QByteArray &value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        set(value.isNull(), value);
    }
    ~EnvValue() { set(!m_had, m_old); }
    EnvValue(const EnvValue &) = delete;
    EnvValue &operator=(const EnvValue &) = delete;

private:
    void set(bool unset, const QByteArray &value) const
    {
        if (unset)
            qunsetenv(m_name);
        else
            qputenv(m_name, value);
    }
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

// XDG_RUNTIME_DIR for as long as it lives: "own" names a folder of the
// test's, short, its user's alone and passable by others (the workers of a
// web server started by root); "" unsets it, and HOME then names that
// folder too, so that what falls back to the home for want of a runtime
// folder (the socket folder of a long demo root) is made in the test's and
// never in the real home; anything else is set as given.
class RuntimeFolder
{
public:
    explicit RuntimeFolder(const QString &runtime)
        : m_dir(QDir::tempPath() + "/zr-XXXXXX"), m_env("XDG_RUNTIME_DIR", value(runtime, m_dir))
    {
        if (runtime.isEmpty())
            m_home.emplace("HOME", QFile::encodeName(m_dir.path()));
    }
    bool isValid() const
    {
        struct stat st = {};
        return m_dir.isValid() && ::stat(QFile::encodeName(m_dir.path()).constData(), &st) == 0 &&
               (st.st_mode & 07777) == 0711;
    }
    // The test's own folder, whether XDG_RUNTIME_DIR names it or not.
    QString path() const { return m_dir.path(); }

private:
    static QByteArray value(const QString &runtime, const QTemporaryDir &dir)
    {
        const QByteArray path = QFile::encodeName(dir.path());
        if (dir.isValid())
            ::chmod(path.constData(), 0711);
        if (runtime == QLatin1String("own"))
            return path;
        return runtime.isEmpty() ? QByteArray() : QFile::encodeName(runtime);
    }
    QTemporaryDir m_dir;
    EnvValue m_env;
    std::optional<EnvValue> m_home;
};
