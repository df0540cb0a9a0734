#include "fakesystemctl.h"

#include <QDir>
#include <QFile>

#include <csignal>

namespace {
// The script understands the calls the panel makes: is-active, start, stop
// (options such as --no-block ignored) and list-unit-files.
const char kScript[] = R"SH(#!/bin/sh
d="@DIR@"
printf '%s\n' "$*" >> "$d/calls"
cmd=""; unit=""
for a in "$@"; do
  case "$a" in
    -*) ;;
    *) if [ -z "$cmd" ]; then cmd="$a"; elif [ -z "$unit" ]; then unit="$a"; fi ;;
  esac
done
u="$d/units/$unit"
case "$cmd" in
  is-active)
    if [ -n "$unit" ] && [ -f "$u" ]; then s=$(cat "$u"); else s=inactive; fi
    echo "$s"; [ "$s" = active ] ;;
  start)
    [ -n "$unit" ] && [ -f "$u" ] || { echo "Unit $unit not found." >&2; exit 5; }
    if [ -f "$u.exec" ]; then
      sh -c "exec $(cat "$u.exec")" </dev/null >/dev/null 2>&1 &
      echo $! > "$u.main"
    fi
    echo active > "$u" ;;
  stop)
    [ -n "$unit" ] && [ -f "$u" ] || { echo "Unit $unit not loaded." >&2; exit 5; }
    if [ -f "$u.main" ]; then kill -TERM "$(cat "$u.main")" 2>/dev/null; rm -f "$u.main"; fi
    echo inactive > "$u" ;;
  list-unit-files)
    for f in "$d"/units/*.service; do
      [ -f "$f" ] || continue
      b=$(basename "$f")
      if [ "$(cat "$f")" = active ]; then echo "$b enabled enabled"; else echo "$b disabled enabled"; fi
    done ;;
  *) exit 1 ;;
esac
)SH";
} // namespace

FakeSystemctl::FakeSystemctl() : m_oldPath(qgetenv("PATH"))
{
    QDir(m_dir.path()).mkpath("units");
    QDir(m_dir.path()).mkpath("bin");
    QFile f(m_dir.path() + "/bin/systemctl");
    f.open(QIODevice::WriteOnly);
    f.write(QByteArray(kScript).replace("@DIR@", QFile::encodeName(m_dir.path())));
    f.close();
    f.setPermissions(f.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    qputenv("PATH", QFile::encodeName(m_dir.path() + "/bin") + ":" + m_oldPath);
}

FakeSystemctl::~FakeSystemctl()
{
    qputenv("PATH", m_oldPath);
    const QStringList mains = QDir(m_dir.path() + "/units").entryList({"*.main"}, QDir::Files);
    for (const QString &m : mains) {
        QFile f(m_dir.path() + "/units/" + m);
        if (f.open(QIODevice::ReadOnly)) {
            const qint64 pid = f.readAll().trimmed().toLongLong();
            if (pid > 0)
                ::kill(pid_t(pid), SIGKILL);
        }
    }
}

void FakeSystemctl::addUnit(const QString &unit, bool active, const QString &execCommand) const
{
    QFile f(m_dir.path() + "/units/" + unit);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(active ? "active\n" : "inactive\n");
    if (!execCommand.isEmpty()) {
        QFile e(m_dir.path() + "/units/" + unit + ".exec");
        e.open(QIODevice::WriteOnly | QIODevice::Truncate);
        e.write(execCommand.toUtf8());
    }
}

QString FakeSystemctl::state(const QString &unit) const
{
    QFile f(m_dir.path() + "/units/" + unit);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll()).trimmed();
}

QStringList FakeSystemctl::calls() const
{
    QFile f(m_dir.path() + "/calls");
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}
