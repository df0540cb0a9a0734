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

// The scratch file of every fill: rootPath + "/temp1.txt".
QString scratchPath();
// Writes text with its tokens filled over target in one step, through the
// scratch file renamed over it: a reader sees the old content or the filled
// one, never the raw text. A link at target is replaced, never written through.
bool writeFilled(const QString &target, const QByteArray &text, const Values &v);
// Fills the tokens of the file at path. A missing or unreadable file, or one
// whose real location lies outside the install root, is left untouched; so is
// the file when anything fails on the way.
void change(const QString &path);

} // namespace placeholders
