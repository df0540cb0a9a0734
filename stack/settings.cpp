#include "stack/settings.h"

#include "stack/bytefile.h"
#include "stack/globals.h"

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

QString valueText(const QSettings &s, const QString &storedKey)
{
    const QVariant v = s.value(storedKey);
    if (v.type() == QVariant::StringList)
        return v.toStringList().join(',');
    return v.toString();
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

QString writeIniValue(const QString &key, const QString &value)
{
    // QSettings saves through a temporary file renamed over the file, so a
    // crash leaves either the old or the new file; but it writes through a
    // link, so a link is first replaced by a file of its content.
    if (!settings::replaceLinkByFile(settingsFilePath()))
        return QString();
    QSettings s(settingsFilePath(), QSettings::IniFormat);
    s.setValue(settings::storedKey(s, key), value);
    s.sync();
    return QString();
}
