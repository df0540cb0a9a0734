#pragma once
// The PHP extensions of one PHP package: its libraries, which of them its
// php.ini enables, and the edits of the "extension=" lines. Where php.ini
// lies, where the libraries lie and how an enabled or a disabled line looks
// come from the package description.
#include <QByteArray>
#include <QHash>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QVector>

namespace phpext {

// A wildcard pattern ("*", "?", "[...]") as an expression that matches
// anywhere inside a line, case-sensitively. The empty pattern matches every line.
QRegularExpression wildcard(const QString &pattern);

// The names of extension libraries in a package's library folder: the
// Windows builds' "php_*.dll" and the shared objects of a build for this
// system, "*.so" (letter case ignored).
QStringList libraryFilters();
// What the editor's list says when the folder dir holds no library.
QString noLibrariesLine(const QString &dir);

// The offsets at which needle occurs in text as a key of its own: an
// occurrence right after a letter, a digit or "_" is part of a longer key
// ("zend_extension=") and does not count.
QVector<int> occurrences(const QByteArray &text, const QByteArray &needle);

// Which libraries of the folder dir need which others (file names, one
// level): a library needs another when it takes a symbol the other defines,
// so PHP must load the other first. A file that is no shared object, or
// cannot be read, needs nothing.
QHash<QString, QStringList> libraryNeeds(const QString &dir, const QStringList &names);

// The libraries among names in the folder dir that are Zend extensions
// (OPcache, Xdebug): PHP loads them only by "zend_extension=". A file that
// is no shared object, or cannot be read, is none.
QStringList zendExtensions(const QString &dir, const QStringList &names);

// The content with the names enabled (stringchk) and disabled (stringunchk).
// Only the "extension=" lines of those names change, or a line is added;
// every other byte stays as it was. With needs (libraryNeeds), a line enabled
// here is added before the lines of the libraries that need it, and an
// enabled line that came before an enabled line of a library it needs is
// moved after it, so that PHP finds what each library needs when loading it.
// The names in zend (zendExtensions) have "zend_extension=" lines instead.
QByteArray edit(QByteArray content, const QStringList &stringchk, const QStringList &stringunchk,
                const QHash<QString, QStringList> &needs = {}, const QStringList &zend = {});

struct Library
{
    QString name; // file name, e.g. "php_curl.dll" or "curl.so"
    bool enabled = false;
};

// The boxes that follow when the box of name is ticked (on) or unticked, so
// that no ticked library lacks one it needs (PHP would skip it with a
// warning): ticking a library ticks the unticked ones it needs, unticking
// one unticks the ticked ones that need it, through every level (needs as
// libraryNeeds gives it). libraries holds the boxes as they are; the names
// come in their order.
QStringList following(const QVector<Library> &libraries, const QHash<QString, QStringList> &needs, const QString &name,
                      bool on);
// What the editor says of the names that followed the box of name; "" when none did.
QString followingLine(const QString &name, bool on, const QStringList &followed);

class Editor
{
public:
    // Reads the description of appName. php.ini and the library folder must
    // lie inside the install root (links resolved); otherwise the editor is
    // unusable: no libraries and no write.
    explicit Editor(const QString &appName);

    bool usable() const { return m_usable; }
    QString phpIniPath() const { return m_phpIni; } // absolute
    QString extensionDir() const { return m_dir; } // absolute

    // Reads php.ini (a missing one is created empty) and lists the libraries
    // of the folder (libraryFilters, sorted by name with letter case ignored;
    // a name with a control character is skipped) with their state: enabled
    // when a line of the check pattern names the file and no line of the
    // uncheck pattern does (as a key of its own, see occurrences).
    QVector<Library> setup();
    // Which of the libraries listed by the last setup need which (libraryNeeds).
    const QHash<QString, QStringList> &needs() const { return m_needs; }
    // Applies the changes to php.ini in one step, in the order the
    // libraries of the folder need (libraryNeeds). False, with php.ini
    // untouched, when the editor is unusable, php.ini existed but could not
    // be read by setup or now, is read-only, or the write failed; error,
    // when given, then says which.
    bool save(const QStringList &stringchk, const QStringList &stringunchk, QString *error = nullptr);
    // Whether the last successful save changed php.ini's bytes.
    bool changedOnSave() const { return m_changed; }

private:
    QString m_appName;
    QString m_phpIni;
    QString m_dir;
    QHash<QString, QStringList> m_needs;
    bool m_usable = false;
    bool m_readable = false;
    bool m_changed = false;
};

} // namespace phpext
