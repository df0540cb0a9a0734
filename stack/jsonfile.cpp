/*
 * Reads and writes JSON files. parse tolerates bad UTF-8, and parseObject accepts only a clean
 * top-level object. readObject and existsButUnreadable build on parseObject, while the typed
 * look-ups return empty values instead of failing.
 */
#include "stack/jsonfile.h"

#include "stack/bytefile.h"
#include "stack/log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStringList>

namespace json {

QJsonDocument parse(const QByteArray &bytes, QJsonParseError *error)
{
    // Decoding first turns each byte that is not UTF-8 into U+FFFD, where the
    // parser would reject the whole document.
    return QJsonDocument::fromJson(QString::fromUtf8(bytes).toUtf8(), error);
}

namespace {
bool parseObject(const QByteArray &bytes, QJsonObject *out)
{
    QJsonParseError err;
    const QJsonDocument doc = parse(bytes, &err);
    // A document that parses but holds an array also fails here, and out is left untouched.
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    *out = doc.object();
    return true;
}
} // namespace

QJsonObject readObject(const QString &path)
{
    QByteArray bytes;
    QJsonObject o;
    if (bytefile::read(path, &bytes))
        parseObject(bytes, &o);
    return o;
}

bool existsButUnreadable(const QString &path)
{
    QFile f(path);
    if (!f.exists())
        return false;
    // A file that exists but cannot be opened counts as unreadable.
    if (!f.open(QIODevice::ReadOnly))
        return true;
    const QByteArray bytes = f.readAll();
    // A file of only whitespace, such as "  \n", returns false here, the same as a missing file.
    if (bytes.trimmed().isEmpty())
        return false;
    QJsonObject o;
    return !parseObject(bytes, &o);
}

bool writeObject(const QString &path, const QJsonObject &o, QString *error)
{
    return bytefile::writeAtomic(path, QJsonDocument(o).toJson(QJsonDocument::Indented), error);
}

QString str(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    return v.isString() ? v.toString() : QString();
}

QJsonObject obj(const QJsonObject &o, const QString &key) { return o.value(key).toObject(); }

QJsonArray arr(const QJsonObject &o, const QString &key) { return o.value(key).toArray(); }

QStringList strings(const QJsonArray &a)
{
    QStringList out;
    for (const QJsonValue &v : a) {
        if (v.isString())
            out << v.toString();
    }
    return out;
}

} // namespace json
