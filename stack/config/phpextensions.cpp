#include "stack/config/phpextensions.h"

#include "stack/bytefile.h"
#include "stack/globals.h"
#include "stack/net/packageinfo.h"
#include "stack/paths.h"
#include "stack/writecheck.h"

#include <QDir>
#include <QFileInfo>

namespace phpext {

QRegularExpression wildcard(const QString &pattern)
{
    QString rx;
    for (int i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c == '*') {
            rx += ".*";
        } else if (c == '?') {
            rx += '.';
        } else if (c == '[') {
            // A set runs to the next "]"; a "]" right after the opening one belongs to it.
            int end = i + 1;
            if (end < pattern.size() && (pattern.at(end) == '!' || pattern.at(end) == '^'))
                ++end;
            if (end < pattern.size() && pattern.at(end) == ']')
                ++end;
            end = pattern.indexOf(']', end);
            if (end < 0) {
                rx += "\\[";
                continue;
            }
            QString set = pattern.mid(i + 1, end - i - 1);
            if (set.startsWith('!'))
                set[0] = '^';
            rx += '[' + set.replace("\\", "\\\\").replace("[", "\\[") + ']';
            i = end;
        } else {
            rx += QRegularExpression::escape(QString(c));
        }
    }
    return QRegularExpression(rx);
}

namespace {
bool isKeyChar(char c)
{
    return c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Replaces the occurrences that count, leaving every other byte in place.
QByteArray replaceCounted(const QByteArray &text, const QByteArray &from, const QByteArray &to)
{
    QByteArray out;
    int last = 0;
    for (int at : occurrences(text, from)) {
        out += text.mid(last, at - last) + to;
        last = at + from.size();
    }
    return out + text.mid(last);
}

bool hasControlCharacter(const QString &name)
{
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

// php.ini's lines without their line ends, as text.
QStringList linesOf(const QByteArray &content)
{
    QStringList lines;
    QList<QByteArray> raw = content.split('\n');
    if (content.endsWith('\n'))
        raw.removeLast();
    for (QByteArray line : raw) {
        if (line.endsWith('\r'))
            line.chop(1);
        lines << QString::fromUtf8(line);
    }
    return lines;
}

// Whether a line names the library: its file name occurs in it as a key of its
// own, so that "pgsql.so" is not found in "extension=pdo_pgsql.so".
bool anyNames(const QVector<QByteArray> &lines, const QString &name)
{
    const QByteArray key = name.toUtf8();
    for (const QByteArray &l : lines) {
        if (!occurrences(l, key).isEmpty())
            return true;
    }
    return false;
}
} // namespace

QStringList libraryFilters() { return {QStringLiteral("php_*.dll"), QStringLiteral("*.so")}; }

QString noLibrariesLine(const QString &dir)
{
    return QStringLiteral("No extension files (") + libraryFilters().join(QStringLiteral(", ")) +
           QStringLiteral(") found in ") + dir;
}

QVector<int> occurrences(const QByteArray &text, const QByteArray &needle)
{
    QVector<int> at;
    if (needle.isEmpty())
        return at;
    for (int i = text.indexOf(needle); i >= 0; i = text.indexOf(needle, i + needle.size())) {
        if (i == 0 || !isKeyChar(text.at(i - 1)))
            at << i;
    }
    return at;
}

QByteArray edit(QByteArray content, const QStringList &stringchk, const QStringList &stringunchk)
{
    for (const QString &x : stringchk) {
        const QByteArray on = "extension=" + x.toUtf8();
        const QByteArray off = ";" + on;
        if (!occurrences(content, off).isEmpty())
            content = replaceCounted(content, off, on);
        else if (occurrences(content, on).isEmpty())
            content += "\n" + on;
    }
    for (const QString &x : stringunchk) {
        const QByteArray on = "extension=" + x.toUtf8();
        const QByteArray off = ";" + on;
        if (occurrences(content, on).isEmpty())
            content += "\n" + off;
        else if (occurrences(content, off).isEmpty())
            content = replaceCounted(content, on, off);
    }
    return content;
}

Editor::Editor(const QString &appName) : m_appName(appName)
{
    const PackageInfo info = PackageInfo::load(appName);
    m_phpIni = rootPath + info.confPath();
    m_dir = rootPath + info.dir();
    m_usable = paths::isInsideRoot(m_phpIni) && paths::isInsideRoot(m_dir);
}

QVector<Library> Editor::setup()
{
    QVector<Library> out;
    m_readable = false;
    if (!m_usable)
        return out;
    QByteArray content;
    const QFileInfo ini(m_phpIni);
    if (!ini.exists() && !ini.isSymLink())
        m_readable = bytefile::writeAtomic(m_phpIni, QByteArray());
    else
        m_readable = bytefile::read(m_phpIni, &content);

    const PackageInfo info = PackageInfo::load(m_appName);
    const QRegularExpression check = wildcard(info.checkExtension());
    const QRegularExpression uncheck = wildcard(info.uncheckExtension());
    QVector<QByteArray> checkLines;
    QVector<QByteArray> uncheckLines;
    for (const QString &line : linesOf(content)) {
        if (check.match(line).hasMatch())
            checkLines << line.toUtf8();
        if (uncheck.match(line).hasMatch())
            uncheckLines << line.toUtf8();
    }

    const QStringList names = QDir(m_dir).entryList(libraryFilters(), QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot,
                                                    QDir::Name | QDir::IgnoreCase);
    for (const QString &name : names) {
        if (hasControlCharacter(name))
            continue;
        out.append({name, anyNames(checkLines, name) && !anyNames(uncheckLines, name)});
    }
    return out;
}

bool Editor::save(const QStringList &stringchk, const QStringList &stringunchk)
{
    if (!m_usable || !m_readable)
        return false;
    QByteArray content;
    const QFileInfo ini(m_phpIni);
    if ((ini.exists() || ini.isSymLink()) && !bytefile::read(m_phpIni, &content))
        return false;
    if (!writecheck::mayRewrite(m_phpIni))
        return false;
    return bytefile::writeAtomic(m_phpIni, edit(content, stringchk, stringunchk));
}

} // namespace phpext
