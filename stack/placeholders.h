#pragma once
// The placeholder language of configuration files: six fixed tokens replaced
// as plain text, from the install root and the default PHP of the registry.
#include <QByteArray>
#include <QString>

namespace placeholders {

struct Values
{
    QByteArray path; // {$path}
    QByteArray shortpath; // {$shortpath}, every "~" written as "\~"
    QByteArray php; // {$php}: the PHP name without its last character
    QByteArray phpDir; // {$php_dir}: the PHP name
    QByteArray phpMod; // {$php_mod}: the short name below version "8.0.0" (text order), else "php"
    QByteArray user; // {$user}: USER in double quotes
};

// The values as they stand now: rootPath and the first default PHP record.
Values current();
// Replaces every token, in the fixed order, each step on the result of the one before.
QByteArray fill(QByteArray text, const Values &v);

// Fills the tokens of the file at path in place, through the scratch file
// rootPath + "/temp1.txt" renamed over it. A missing or unreadable file is left
// untouched; so is the file when anything fails on the way.
void change(const QString &path);

} // namespace placeholders
