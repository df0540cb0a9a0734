#include "stack/settings.h"

#include "stack/bytefile.h"
#include "stack/globals.h"
#include "stack/writecheck.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>

QString settingsFilePath() { return rootPath + "/zelvo/zelvo.ini"; }

namespace settings {

QString storedKey(const QSettings &s, const QString &key)
{
    if (s.contains(key))
        return key;
    const QStringList keys = s.allKeys();
    for (const QString &k : keys) {
        if (k.compare(key, Qt::CaseInsensitive) == 0)
            return k;
    }
    return key;
}

namespace {
// A key as the INI file spells it ("FileZilla%20Server"), decoded.
QString decodedKey(const QByteArray &raw)
{
    QString out;
    for (int i = 0; i < raw.size(); ++i) {
        const char c = raw.at(i);
        bool ok = false;
        if (c == '%' && i + 5 < raw.size() && raw.at(i + 1) == 'U') {
            const ushort u = raw.mid(i + 2, 4).toUShort(&ok, 16);
            if (ok) {
                out += QChar(u);
                i += 5;
                continue;
            }
        }
        if (c == '%' && i + 2 < raw.size()) {
            const ushort u = raw.mid(i + 1, 2).toUShort(&ok, 16);
            if (ok) {
                out += QChar(u);
                i += 2;
                continue;
            }
        }
        out += c == '\\' ? QChar('/') : QChar::fromLatin1(c);
    }
    return out;
}

// The text after "=" on the last line of the general section that holds key.
QByteArray rawValue(const QString &file, const QString &key)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    QByteArray value;
    bool general = true;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QByteArray t = line.trimmed();
        if (t.startsWith('[')) {
            general = t.compare("[General]", Qt::CaseInsensitive) == 0;
            continue;
        }
        const int eq = t.indexOf('=');
        if (general && eq > 0 && decodedKey(t.left(eq).trimmed()) == key)
            value = t.mid(eq + 1);
    }
    return value;
}

// The blanks and comma between the items of a hand-written list, as written;
// commas inside quotes or after a backslash do not separate.
QStringList separators(const QByteArray &raw)
{
    QStringList out;
    bool quoted = false;
    for (int i = 0; i < raw.size(); ++i) {
        const char c = raw.at(i);
        if (c == '\\') {
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            int from = i;
            while (from > 0 && (raw.at(from - 1) == ' ' || raw.at(from - 1) == '\t'))
                --from;
            int to = i + 1;
            while (to < raw.size() && (raw.at(to) == ' ' || raw.at(to) == '\t'))
                ++to;
            out << QString::fromLatin1(raw.mid(from, to - from));
            i = to - 1;
        }
    }
    return out;
}
} // namespace

QString valueText(const QSettings &s, const QString &storedKey)
{
    const QVariant v = s.value(storedKey);
    if (v.type() != QVariant::StringList)
        return v.toString();
    // A value with commas that was written by hand reads as a list: put it
    // back together with the text that stood between its items.
    const QStringList items = v.toStringList();
    const QStringList seps = separators(rawValue(s.fileName(), storedKey));
    if (seps.size() != items.size() - 1)
        return items.join(',');
    QString out = items.value(0);
    for (int i = 1; i < items.size(); ++i)
        out += seps[i - 1] + items[i];
    return out;
}

namespace {
QString urlSetting(const char *key, const char *fallback)
{
    QString v = readIniValue(QString::fromLatin1(key)).trimmed();
    if (v.isEmpty())
        v = QString::fromLatin1(fallback);
    while (v.endsWith('/'))
        v.chop(1);
    return v;
}
} // namespace

QString vendorApiUrl() { return urlSetting("VendorApiUrl", "https://api.zelvo.example"); }
QString vendorMirrorUrl() { return urlSetting("VendorMirrorUrl", "https://mirror.zelvo.example"); }
QString vendorImagesUrl() { return urlSetting("VendorImagesUrl", "https://images.zelvo.example"); }
QString vendorSiteUrl() { return urlSetting("VendorSiteUrl", "https://www.zelvo.example"); }
QString autoInstallerUrl() { return urlSetting("AutoInstallerUrl", "https://www.brenvalitor.example"); }

} // namespace settings

QString readIniValue(const QString &key)
{
    QSettings s(settingsFilePath(), QSettings::IniFormat);
    return settings::valueText(s, settings::storedKey(s, key));
}

namespace settings {
bool replaceLinkByFile(const QString &path)
{
    if (!QFileInfo(path).isSymLink())
        return true;
    QByteArray bytes;
    bytefile::read(path, &bytes); // a dangling link leaves an empty file
    return bytefile::writeAtomic(path, bytes);
}
} // namespace settings

namespace settings {
QString writeValues(const QVector<QPair<QString, QString>> &values)
{
    const QString file = settingsFilePath();
    // The rename that saves the file would replace a file marked read-only
    // (the administrator may rename over anything), so that mark is asked here.
    if (!writecheck::mayRewrite(file))
        return file + " is read-only.";
    // QSettings saves through a temporary file renamed over the file, so a
    // crash leaves either the old or the new file; but it writes through a
    // link, so a link is first replaced by a file of its content.
    if (!replaceLinkByFile(file))
        return file + " could not be written.";
    QSettings s(file, QSettings::IniFormat);
    for (const auto &kv : values)
        s.setValue(storedKey(s, kv.first), kv.second);
    s.sync();
    // A format error is about the text read before; the save went on all the same.
    return s.status() == QSettings::AccessError ? file + " could not be written." : QString();
}
} // namespace settings

QString writeIniValue(const QString &key, const QString &value) { return settings::writeValues({{key, value}}); }

bool removeIniValue(const QString &key)
{
    if (key.isEmpty()) // QSettings reads the empty key as every key
        return false;
    {
        QSettings s(settingsFilePath(), QSettings::IniFormat);
        if (!s.contains(settings::storedKey(s, key)))
            return false;
    }
    if (!writecheck::mayRewrite(settingsFilePath()) || !settings::replaceLinkByFile(settingsFilePath()))
        return false;
    QSettings s(settingsFilePath(), QSettings::IniFormat);
    s.remove(settings::storedKey(s, key));
    s.sync();
    return s.status() != QSettings::AccessError;
}
