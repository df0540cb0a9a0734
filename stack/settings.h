#pragma once
// The settings file rootPath + "/zelvo/zelvo.ini". Keys compare without
// regard to case and keep the spelling they were first written with.
#include <QPair>
#include <QString>
#include <QVector>

class QSettings;

QString settingsFilePath();

// The value under key as text; "" when the key or the file is missing.
QString readIniValue(const QString &key);
// Stores value under key and flushes the file. Returns "" when the value is
// stored, else why not; a file marked read-only is left as it is.
QString writeIniValue(const QString &key, const QString &value);
// Removes key, stored in any spelling of its case; true when it was there and
// is gone. A file without the key, or one marked read-only, is left untouched.
bool removeIniValue(const QString &key);

namespace settings {
// Stores every pair (key, value) in one save of the file: a crash or a
// failure leaves the old file or the new one with all of them. Returns "" when
// stored, else why not.
QString writeValues(const QVector<QPair<QString, QString>> &values);
// The spelling under which key is stored in s (case-insensitive match), or key itself.
QString storedKey(const QSettings &s, const QString &key);
// Makes path a file of its own again when it is a symbolic link (the content
// it showed is kept), so that a later save cannot write through the link.
bool replaceLinkByFile(const QString &path);
// A value read from s as text (lists written by hand with commas are joined back).
QString valueText(const QSettings &s, const QString &storedKey);

// Vendor addresses: base address with scheme and port, no trailing slash.
QString vendorApiUrl();
QString vendorMirrorUrl();
QString vendorImagesUrl();
QString vendorSiteUrl();
QString autoInstallerUrl();
} // namespace settings
