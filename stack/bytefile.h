#pragma once
// Whole-file byte access for configuration files. They are edited as bytes so
// that any encoding survives outside the parts the panel rewrites.
#include <QByteArray>
#include <QString>

namespace bytefile {
// Reads the whole regular file; false (and *out untouched) when it cannot be read.
bool read(const QString &path, QByteArray *out);
// Replaces the file's content through a temporary file and a rename, so that a
// crash leaves the old or the new content. False leaves the file as it was.
bool writeAtomic(const QString &path, const QByteArray &bytes);
} // namespace bytefile
