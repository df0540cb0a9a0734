/*
 * Installs a shell script named systemctl in a temporary bin folder put ahead of PATH, and points
 * the platform's unit folder and systemd check at the fake while the object lives. The script
 * keeps each unit's state as files under the temporary folder, so the methods that write those
 * files shape what later calls see, and the readers report what the calls left behind. Every call
 * appends its arguments to the calls file before anything else runs. The destructor undoes PATH
 * and both overrides, and kills what a start left running.
 */
#include "fakesystemctl.h"

#include "platform/services.h"

#include <QDir>
#include <QFile>

#include <csignal>

namespace {
// The script understands the calls the panel makes: is-active, start, stop,
// restart, reset-failed, daemon-reload, enable, disable (--now stops as
// well), list-unit-files and show (a known unit is loaded unless
// "<unit>.load" says otherwise; its state, main pid and a number per start
// as invocation id, then "<unit>.show"); other
// options such as --no-block are ignored, and so are the properties of -p.
const char kScript[] = R"SH(#!/bin/sh
d="@DIR@"
printf '%s\n' "$*" >> "$d/calls"
cmd=""; unit=""; now=""; property=""
for a in "$@"; do
  if [ -n "$property" ]; then property=""; continue; fi
  case "$a" in
    --now) now=1 ;;
    -p) property=1 ;;
    -*) ;;
    *) if [ -z "$cmd" ]; then cmd="$a"; elif [ -z "$unit" ]; then unit="$a"; fi ;;
  esac
done
if [ -f "$d/refuse-$cmd" ]; then cat "$d/refuse-$cmd" >&2; exit 1; fi
u="$d/units/$unit"
# A unit exists when it has a state or a unit file in the unit folder.
known() { [ -n "$unit" ] && { [ -f "$u" ] || [ -f "$d/system/$unit" ]; }; }
stop() {
  if [ -f "$u.main" ]; then kill -TERM "$(cat "$u.main")" 2>/dev/null; rm -f "$u.main"; fi
  [ -f "$u" ] && echo inactive > "$u"
}
case "$cmd" in
  is-active)
    if [ -n "$unit" ] && [ -f "$u" ]; then s=$(cat "$u"); else s=inactive; fi
    echo "$s"; [ "$s" = active ] ;;
  start|restart)
    known || { echo "Failed to $cmd $unit: Unit $unit not found." >&2; exit 5; }
    [ "$cmd" = restart ] && stop
    if [ -f "$u.exec" ]; then
      sh -c "exec $(cat "$u.exec")" </dev/null >/dev/null 2>&1 &
      echo $! > "$u.main"
    fi
    # Every start is a new invocation.
    n=$(($(cat "$u.runs" 2>/dev/null || echo 0) + 1)); echo "$n" > "$u.runs"
    echo active > "$u" ;;
  reset-failed) ;;
  stop)
    known || { echo "Failed to stop $unit: Unit $unit not loaded." >&2; exit 5; }
    stop ;;
  daemon-reload) ;;
  show)
    if [ -f "$u.load" ]; then cat "$u.load"
    elif known; then printf 'LoadState=loaded\nLoadError=\n'
    else printf 'LoadState=not-found\nLoadError=org.freedesktop.systemd1.NoSuchUnit "Unit %s not found."\n' "$unit"
    fi
    if [ -f "$u" ]; then s=$(cat "$u"); else s=inactive; fi
    printf 'ActiveState=%s\nMainPID=%s\nResult=success\n' "$s" "$(cat "$u.main" 2>/dev/null || echo 0)"
    if [ -f "$u.runs" ]; then printf 'InvocationID=%032d\n' "$(cat "$u.runs")"; else echo InvocationID=; fi
    if [ -f "$u.show" ]; then cat "$u.show"; fi ;;
  enable)
    known || { echo "Failed to enable unit: Unit file $unit does not exist." >&2; exit 1; }
    [ -f "$u" ] || echo inactive > "$u"
    touch "$u.enabled" ;;
  disable)
    known || { echo "Failed to disable unit: Unit file $unit does not exist." >&2; exit 1; }
    rm -f "$u.enabled"
    if [ -n "$now" ]; then stop; fi ;;
  list-unit-files)
    for f in "$d"/units/*.service "$d"/system/*.service; do
      [ -f "$f" ] || continue
      b=$(basename "$f")
      case " $seen " in *" $b "*) continue ;; esac
      seen="$seen $b"
      if [ -f "$d/units/$b.enabled" ]; then echo "$b enabled enabled"; else echo "$b disabled enabled"; fi
    done ;;
  *) exit 1 ;;
esac
)SH";
} // namespace

// The old PATH is kept so the destructor can put back exactly what was there.
FakeSystemctl::FakeSystemctl() : m_oldPath(qgetenv("PATH"))
{
    QDir(m_dir.path()).mkpath("units");
    QDir(m_dir.path()).mkpath("bin");
    QDir(m_dir.path()).mkpath("system");
    // The panel's unit files land in system, which the script's known check and list-unit-files
    // also read, so a file written there makes its unit known.
    platform::setUnitFolderOverride(unitFolder());
    platform::setSystemdRunningOverride(true);
    QFile f(m_dir.path() + "/bin/systemctl");
    f.open(QIODevice::WriteOnly);
    // The placeholder becomes the folder path, so the script finds its state files wherever the
    // temporary folder was made.
    f.write(QByteArray(kScript).replace("@DIR@", QFile::encodeName(m_dir.path())));
    f.close();
    // Without the execute bit the script could not be run through PATH.
    f.setPermissions(f.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    // Prepended, so this systemctl is found before any other on PATH.
    qputenv("PATH", QFile::encodeName(m_dir.path() + "/bin") + ":" + m_oldPath);
}

FakeSystemctl::~FakeSystemctl()
{
    qputenv("PATH", m_oldPath);
    platform::setUnitFolderOverride(QString());
    platform::setSystemdRunningOverride(std::nullopt);
    // Each .main file holds the pid of a background process started by start or restart; stop
    // deletes it, so those left belong to units never stopped.
    const QStringList mains = QDir(m_dir.path() + "/units").entryList({"*.main"}, QDir::Files);
    for (const QString &m : mains) {
        QFile f(m_dir.path() + "/units/" + m);
        if (f.open(QIODevice::ReadOnly)) {
            const qint64 pid = f.readAll().trimmed().toLongLong();
            // A zero or unreadable pid is skipped, since kill with pid 0 would signal the whole
            // process group.
            if (pid > 0)
                ::kill(pid_t(pid), SIGKILL);
        }
    }
}

// The state file alone makes the unit known; an active unit reports active on is-active with no
// process behind it.
void FakeSystemctl::addUnit(const QString &unit, bool active, const QString &execCommand) const
{
    QFile f(m_dir.path() + "/units/" + unit);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(active ? "active\n" : "inactive\n");
    // With a command, start runs it in the background through sh -c exec and records its pid,
    // which stop and restart then send SIGTERM.
    if (!execCommand.isEmpty()) {
        QFile e(m_dir.path() + "/units/" + unit + ".exec");
        e.open(QIODevice::WriteOnly | QIODevice::Truncate);
        e.write(execCommand.toUtf8());
    }
}

void FakeSystemctl::loadFails(const QString &unit, const QString &state, const QString &error) const
{
    QFile f(m_dir.path() + "/units/" + unit + ".load");
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    // show prints these lines in place of its own load lines, even for a known unit; state, main
    // pid and invocation id still follow. The file does not make the unit known to start or stop.
    f.write(("LoadState=" + state + "\nLoadError=" + error + "\n").toUtf8());
}

void FakeSystemctl::showAlso(const QString &unit, const QByteArray &lines) const
{
    QFile f(m_dir.path() + "/units/" + unit + ".show");
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    // Written as given, with no newline added.
    f.write(lines);
}

void FakeSystemctl::refuse(const QString &command, const QString &message) const
{
    // The refusal is checked before the unit is looked at, so the command fails with exit status 1
    // for every unit, unknown ones included.
    QFile f(m_dir.path() + "/refuse-" + command);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(message.toUtf8() + "\n");
}

bool FakeSystemctl::enabled(const QString &unit) const
{
    // enable creates this marker and disable removes it.
    return QFile::exists(m_dir.path() + "/units/" + unit + ".enabled");
}

QString FakeSystemctl::state(const QString &unit) const
{
    QFile f(m_dir.path() + "/units/" + unit);
    // An empty string means no state file: a unit known only through the unit folder gets one from
    // start, or from enable as inactive.
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll()).trimmed();
}

QStringList FakeSystemctl::calls() const
{
    QFile f(m_dir.path() + "/calls");
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // One entry per call, the arguments joined by spaces as the script wrote them, so an argument
    // holding a space cannot be told apart from two.
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}
