/*
 * Reads and rewrites the extension lines of one PHP package's php.ini, and works out from the
 * libraries' symbols which extensions must load before which. Editor::setup must run before save:
 * it creates a missing php.ini, records whether php.ini could be read, and lists each library with
 * its state. save refuses when that record is false. Otherwise save reads php.ini again,
 * recomputes needs and Zend extensions from the folder as it now is, and hands the bytes to edit.
 * edit flips or adds lines by exact key matches (occurrences) and then reorders the enabled lines
 * through loadOrder.
 */
#include "stack/config/phpextensions.h"

#include "stack/bytefile.h"
#include "stack/config/sharedobject.h"
#include "stack/globals.h"
#include "stack/packageinfo.h"
#include "stack/paths.h"
#include "stack/writecheck.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace phpext {

// Translates character by character and adds no anchors, which is why the expression matches
// anywhere in a line; other characters go through QRegularExpression::escape. Example:
// "php_[!x]*.dll" becomes "php_[^x].*\.dll".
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
            // A "[" with no closing "]" is kept as a literal bracket, and the characters after it
            // are translated one by one as usual.
            if (end < 0) {
                rx += "\\[";
                continue;
            }
            QString set = pattern.mid(i + 1, end - i - 1);
            // Only a leading "!" is rewritten; a leading "^" already means the same in the
            // expression and passes through.
            if (set.startsWith('!'))
                set[0] = '^';
            rx += '[' + set.replace("\\", "\\\\").replace("[", "\\[") + ']';
            // i jumps to the closing "]", so the loop resumes after the set.
            i = end;
        } else {
            rx += QRegularExpression::escape(QString(c));
        }
    }
    return QRegularExpression(rx);
}

namespace {
// ASCII letters, digits and "_" are the bytes that can continue a key, so occurrences uses this
// test to reject matches inside a longer key.
bool isKeyChar(char c)
{
    return c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Replaces the occurrences that count, leaving every other byte in place.
QByteArray replaceCounted(const QByteArray &text, const QByteArray &from, const QByteArray &to)
{
    // Example: replacing ";extension=x" in "a;extension=x" changes nothing, because "a" stands
    // right before it. Occurrences never overlap, so each stretch between them is copied once.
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
    // Splitting "a\n" gives a trailing empty piece that is dropped, so a final line end adds no
    // line. Empty content still yields one empty line, which names no library. The "\r" before
    // each "\n" is cut so that Windows line ends compare the same.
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
    // Each line is tested as a whole, so the name counts anywhere in it, also after ";" or inside
    // a path; the check and uncheck patterns decide which lines are asked.
    const QByteArray key = name.toUtf8();
    for (const QByteArray &l : lines) {
        if (!occurrences(l, key).isEmpty())
            return true;
    }
    return false;
}
// php.ini's lines, each with its line end.
QVector<QByteArray> linesWithEnds(const QByteArray &content)
{
    // Keeping the "\n" on each piece lets callers rebuild the content byte for byte by joining the
    // pieces. The last piece lacks a line end when the content does, and empty content gives no
    // lines.
    QVector<QByteArray> lines;
    for (int start = 0; start < content.size();) {
        const int newline = content.indexOf('\n', start);
        const int end = newline < 0 ? content.size() : newline + 1;
        lines << content.mid(start, end - start);
        start = end;
    }
    return lines;
}

// The library an "extension=" line loads, enabled or not (with its leading
// ";"), among the libraries known; "" for any other line. A line may name
// the file, the file without ".so", or a path to it.
QString lineLibrary(const QByteArray &line, const QStringList &known, bool *enabled)
{
    // Example: "; extension = \"/usr/lib/php/curl.so\" ; note" is disabled, and stripping its
    // semicolons, spaces, comment, quotes and path leaves "curl.so". "zend_extension=" and
    // "extension_dir=" lines give "", because "extension" must open the line and "=" must follow
    // it.
    QByteArray t = line.trimmed();
    *enabled = !t.startsWith(';');
    while (t.startsWith(';'))
        t = t.mid(1).trimmed();
    if (!t.startsWith("extension"))
        return {};
    // sizeof counts the terminating zero, hence the minus one: nine characters are cut.
    t = t.mid(int(sizeof("extension")) - 1).trimmed();
    if (!t.startsWith('='))
        return {};
    t = t.mid(1).trimmed();
    const int comment = t.indexOf(';');
    if (comment >= 0)
        t = t.left(comment).trimmed();
    if (t.size() >= 2 && t.startsWith('"') && t.endsWith('"'))
        t = t.mid(1, t.size() - 2);
    const QString value = QFileInfo(QString::fromUtf8(t)).fileName();
    if (value.isEmpty())
        return {};
    // Because known is sorted, the first match wins: "extension=curl" gives "curl.so" rather than
    // "php_curl.dll" when both are known.
    for (const QString &lib : known) {
        if (lib == value || lib == value + QLatin1String(".so") ||
            lib.compare(QLatin1String("php_") + value + QLatin1String(".dll"), Qt::CaseInsensitive) == 0)
            return lib;
    }
    return {};
}

// Everything lib needs, directly or through what it needs.
QSet<QString> neededBy(const QHash<QString, QStringList> &needs, const QString &lib)
{
    // Walks the needs table breadth-first; found keeps a cycle from repeating, and lib itself is
    // left out. Example: with a needing b, and b needing c and a, the result is {b, c}.
    QSet<QString> found;
    QStringList open = needs.value(lib);
    while (!open.isEmpty()) {
        const QString next = open.takeFirst();
        if (next == lib || found.contains(next))
            continue;
        found.insert(next);
        open += needs.value(next);
    }
    return found;
}

QStringList knownLibraries(const QHash<QString, QStringList> &needs, const QStringList &more)
{
    // Collects every library that can be named: the given ones plus each key and value of needs,
    // sorted so that lineLibrary's first match does not depend on hash order.
    QSet<QString> all(more.cbegin(), more.cend());
    for (auto it = needs.cbegin(); it != needs.cend(); ++it) {
        all.insert(it.key());
        for (const QString &n : it.value())
            all.insert(n);
    }
    QStringList out(all.cbegin(), all.cend());
    out.sort();
    return out;
}

// The content with the new line "extension=" + x before the first line of a
// library that needs x; "" when no line names such a library.
QByteArray insertedBeforeUsers(const QByteArray &content, const QString &x, const QHash<QString, QStringList> &needs,
                               const QStringList &known)
{
    // The first line naming a library that needs x, directly or through others, takes the new
    // line, whether that line is enabled or commented out. The new line copies that line's ending.
    const QVector<QByteArray> lines = linesWithEnds(content);
    for (int i = 0; i < lines.size(); ++i) {
        bool enabled = false;
        const QString lib = lineLibrary(lines.at(i), known, &enabled);
        if (lib.isEmpty() || lib == x || !neededBy(needs, lib).contains(x))
            continue;
        const QByteArray eol = lines.at(i).endsWith("\r\n") ? "\r\n" : "\n";
        QByteArray out;
        for (int k = 0; k < i; ++k)
            out += lines.at(k);
        out += "extension=" + x.toUtf8() + eol;
        for (int k = i; k < lines.size(); ++k)
            out += lines.at(k);
        return out;
    }
    return {};
}

// The content with every enabled line after the enabled lines of the
// libraries it needs: a line that comes too early has the needed one moved
// before it. Lines already in order stay where they are.
QByteArray loadOrder(const QByteArray &content, const QHash<QString, QStringList> &needs, const QStringList &known)
{
    // Example: "extension=a\nextension=b\n" with a needing b becomes "extension=b\nextension=a\n"
    // in one round, and the next round finds nothing to move and stops.
    QVector<QByteArray> lines = linesWithEnds(content);
    bool moved = true;
    // Each move puts one needed line earlier; the bound only stops a cycle.
    for (int round = 0; moved && round <= lines.size() * lines.size(); ++round) {
        moved = false;
        // After each move the scan starts again from the top, since positions have shifted.
        for (int i = 0; i < lines.size() && !moved; ++i) {
            bool enabled = false;
            const QString user = lineLibrary(lines.at(i), known, &enabled);
            if (user.isEmpty() || !enabled)
                continue;
            const QSet<QString> needed = neededBy(needs, user);
            for (int j = i + 1; j < lines.size(); ++j) {
                const QString lib = lineLibrary(lines.at(j), known, &enabled);
                // Two libraries that need each other are left as they are, since moving either
                // would undo the other's move.
                if (lib.isEmpty() || !enabled || !needed.contains(lib) || neededBy(needs, lib).contains(user))
                    continue;
                QByteArray line = lines.takeAt(j);
                // A moved last line without a line end gets the ending of the line it now
                // precedes, so that the two lines do not run together.
                if (!line.endsWith('\n'))
                    line += lines.at(i).endsWith("\r\n") ? "\r\n" : "\n";
                lines.insert(i, line);
                moved = true;
                break;
            }
        }
    }
    QByteArray out;
    for (const QByteArray &l : lines)
        out += l;
    return out;
}
} // namespace

QHash<QString, QStringList> libraryNeeds(const QString &dir, const QStringList &names)
{
    // Every library's symbols are read once up front; the pair loop only looks them up.
    QHash<QString, sharedobject::Symbols> symbols;
    for (const QString &name : names)
        symbols.insert(name, sharedobject::dynamicSymbols(dir + QLatin1Char('/') + name));
    QHash<QString, QStringList> needs;
    for (const QString &user : names) {
        const sharedobject::Symbols &wants = symbols[user];
        for (const QString &lib : names) {
            if (lib == user)
                continue;
            const QSet<QByteArray> &offers = symbols[lib].defined;
            // The first symbol that user leaves undefined and lib defines is enough, so lib is
            // listed once per user, in the order of names.
            for (const QByteArray &symbol : wants.undefined) {
                if (offers.contains(symbol)) {
                    needs[user] << lib;
                    break;
                }
            }
        }
    }
    return needs;
}

QStringList following(const QVector<Library> &libraries, const QHash<QString, QStringList> &needs, const QString &name,
                      bool on)
{
    // Ticking walks down to what name needs; unticking asks of each library whether it needs name.
    // Boxes already in the target state are skipped.
    const QSet<QString> needed = on ? neededBy(needs, name) : QSet<QString>();
    QStringList out;
    for (const Library &lib : libraries) {
        if (lib.name == name || lib.enabled == on)
            continue;
        if (on ? needed.contains(lib.name) : neededBy(needs, lib.name).contains(name))
            out << lib.name;
    }
    return out;
}

QString followingLine(const QString &name, bool on, const QStringList &followed)
{
    if (followed.isEmpty())
        return {};
    // Example: name "a", on, followed {"b","c"} gives "b, c also ticked: a needs them"; off with
    // {"b"} gives "b also unticked: it needs a".
    const bool one = followed.size() == 1;
    const QString names = followed.join(QStringLiteral(", "));
    if (on)
        return names + QStringLiteral(" also ticked: ") + name + (one ? " needs it" : " needs them");
    return names + QStringLiteral(" also unticked: ") + (one ? "it needs " : "they need ") + name;
}

QStringList libraryFilters() { return {QStringLiteral("php_*.dll"), QStringLiteral("*.so")}; }

QString noLibrariesLine(const QString &dir)
{
    // With the filters above, this reads "No extension files (php_*.dll, *.so) found in " followed
    // by dir.
    return QStringLiteral("No extension files (") + libraryFilters().join(QStringLiteral(", ")) +
           QStringLiteral(") found in ") + dir;
}

QVector<int> occurrences(const QByteArray &text, const QByteArray &needle)
{
    QVector<int> at;
    // An empty needle would be found at every offset without the search moving on, so it yields
    // none.
    if (needle.isEmpty())
        return at;
    // The search resumes after the whole needle, so occurrences never overlap, and only the byte
    // before a match is checked. Example: "extension=x" in "zend_extension=x" is found at offset 5
    // after "_" and skipped.
    for (int i = text.indexOf(needle); i >= 0; i = text.indexOf(needle, i + needle.size())) {
        if (i == 0 || !isKeyChar(text.at(i - 1)))
            at << i;
    }
    return at;
}

QStringList zendExtensions(const QString &dir, const QStringList &names)
{
    QStringList out;
    for (const QString &name : names) {
        // A library counts as a Zend extension when its defined symbols include
        // zend_extension_entry.
        if (sharedobject::dynamicSymbols(dir + QLatin1Char('/') + name).defined.contains("zend_extension_entry"))
            out << name;
    }
    return out;
}

QByteArray edit(QByteArray content, const QStringList &stringchk, const QStringList &stringunchk,
                const QHash<QString, QStringList> &needs, const QStringList &zend)
{
    // known adds the libraries from needs to the given names, so that lineLibrary also recognises
    // lines of libraries not being changed.
    const QStringList known = knownLibraries(needs, stringchk + stringunchk);
    const auto key = [&zend](const QString &x) {
        return QByteArray(zend.contains(x) ? "zend_extension=" : "extension=") + x.toUtf8();
    };
    for (const QString &x : stringchk) {
        const QByteArray on = key(x);
        const QByteArray off = ";" + on;
        // When a disabled line is present, every counted ";" plus key is enabled in place:
        // "extension=a.so\n;extension=b.so" with b.so checked becomes
        // "extension=a.so\nextension=b.so". Otherwise a line is added only when no enabled one
        // exists, so checking twice adds nothing.
        if (!occurrences(content, off).isEmpty()) {
            content = replaceCounted(content, off, on);
        } else if (occurrences(content, on).isEmpty()) {
            // PHP loads Zend extensions apart from the others: they have no place among them.
            const QByteArray placed =
                    needs.isEmpty() || zend.contains(x) ? QByteArray() : insertedBeforeUsers(content, x, needs, known);
            // With no user's line to go before, the key is appended after a new line end, which
            // leaves the content without a final line end.
            content = placed.isEmpty() ? content + "\n" + on : placed;
        }
    }
    for (const QString &x : stringunchk) {
        const QByteArray on = key(x);
        const QByteArray off = ";" + on;
        // The enabled key also occurs inside its disabled form, right after ";", so a file with
        // only a commented line passes this test and is left alone. A name with no line at all
        // gets a disabled line appended.
        if (occurrences(content, on).isEmpty())
            content += "\n" + off;
        else if (occurrences(content, off).isEmpty())
            content = replaceCounted(content, on, off);
    }
    // Reordering runs last so that lines enabled above are placed too; without needs, only the
    // flips and additions are made.
    return needs.isEmpty() ? content : loadOrder(content, needs, known);
}

Editor::Editor(const QString &appName) : m_appName(appName)
{
    const PackageInfo info = PackageInfo::load(appName);
    m_phpIni = rootPath + info.confPath();
    m_dir = rootPath + info.dir();
    // Both paths are the package description's paths joined to rootPath; usable is settled once
    // here and is checked by setup and save.
    m_usable = paths::isInsideRoot(m_phpIni) && paths::isInsideRoot(m_dir);
}

QVector<Library> Editor::setup()
{
    QVector<Library> out;
    // The read state and needs are reset first, so an unusable or failed setup keeps nothing from
    // an earlier one.
    m_readable = false;
    m_needs.clear();
    if (!m_usable)
        return out;
    QByteArray content;
    const QFileInfo ini(m_phpIni);
    // Only a truly missing file is created empty; a link whose target is gone is read rather than
    // replaced. A failed read or write leaves m_readable false, and save then refuses.
    if (!ini.exists() && !ini.isSymLink())
        m_readable = bytefile::writeAtomic(m_phpIni, QByteArray());
    else
        m_readable = bytefile::read(m_phpIni, &content);

    const PackageInfo info = PackageInfo::load(m_appName);
    const QRegularExpression check = wildcard(info.checkExtension());
    const QRegularExpression uncheck = wildcard(info.uncheckExtension());
    QVector<QByteArray> checkLines;
    QVector<QByteArray> uncheckLines;
    // One line can match both patterns; the library is then shown disabled, since enabled requires
    // no uncheck line naming it.
    for (const QString &line : linesOf(content)) {
        if (check.match(line).hasMatch())
            checkLines << line.toUtf8();
        if (uncheck.match(line).hasMatch())
            uncheckLines << line.toUtf8();
    }

    // Folders whose names fit the filters are listed as well as files, sorted by name without
    // regard to letter case.
    const QStringList names = QDir(m_dir).entryList(libraryFilters(), QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot,
                                                    QDir::Name | QDir::IgnoreCase);
    for (const QString &name : names) {
        if (hasControlCharacter(name))
            continue;
        out.append({name, anyNames(checkLines, name) && !anyNames(uncheckLines, name)});
    }
    QStringList listed;
    for (const Library &lib : out)
        listed << lib.name;
    // needs is computed for exactly the names listed, and kept for needs().
    m_needs = libraryNeeds(m_dir, listed);
    return out;
}

bool Editor::save(const QStringList &stringchk, const QStringList &stringunchk, QString *error)
{
    m_changed = false;
    const auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (!m_usable)
        return fail(m_phpIni + " lies outside the install root");
    QByteArray content;
    const QFileInfo ini(m_phpIni);
    // php.ini is read again so that edits made since setup are kept. If it has vanished since,
    // content stays empty and the file is written anew. A setup that never ran, or could not read,
    // leaves m_readable false and fails here.
    if (!m_readable || ((ini.exists() || ini.isSymLink()) && !bytefile::read(m_phpIni, &content)))
        return fail(m_phpIni + " could not be read");
    if (!writecheck::mayRewrite(m_phpIni))
        return fail(m_phpIni + " is read-only");
    // Needs and Zend extensions are worked out from the folder's files as they are now, not from
    // m_needs, and folders are left out here.
    const QStringList libraries = QDir(m_dir).entryList(libraryFilters(), QDir::Files);
    const QByteArray edited =
            edit(content, stringchk, stringunchk, libraryNeeds(m_dir, libraries), zendExtensions(m_dir, libraries));
    QString written;
    // writeAtomic's own message, when it gives one, is passed on in place of the generic one.
    if (!bytefile::writeAtomic(m_phpIni, edited, &written))
        return fail(written.isEmpty() ? m_phpIni + " could not be written" : written);
    // m_changed is set only after a successful write; a failure leaves it false, as save set it at
    // the start.
    m_changed = edited != content;
    return true;
}

} // namespace phpext
