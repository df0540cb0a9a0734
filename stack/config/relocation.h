#pragma once
// Following a moved installation: the old install root is replaced by the new
// one in the files that packages list under config_paths.
#include <QByteArray>
#include <QString>

struct ShownApps;

namespace config {

// True when a move from oldRoot to newRoot may rewrite files: the old root is
// an absolute path other than "/" and not the new root. Anything else (an
// empty, relative or damaged setting) would replace text that is no root.
bool relocatable(const QString &oldRoot, const QString &newRoot);
// Replaces the old root by the new one in every config_paths file of every
// shown app; nothing unless relocatable().
void setAllAppConfig(const ShownApps &apps, const QString &oldRoot, const QString &newRoot);
// Replaces find, and find with every occurrence of its first character in lower
// case, by replacement in file. The file is rewritten only when it holds either.
void resetConfPath(const QString &file, const QString &find, const QString &replacement);
// Both forms replaced in one pass over text, so that a replacement that itself
// contains find is not replaced again. Only whole paths are replaced: the form
// must be followed by "/", a quote, white space or the end of the text.
QByteArray replaceRoot(const QByteArray &text, const QString &find, const QString &replacement);
// Fills the placeholders of every config_paths file of package name.
void changeConfPath(const QString &name);

} // namespace config
