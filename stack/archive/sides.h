#pragma once
// The two sides behind archive::extract.
#include "stack/archive/archive.h"

namespace archive {
Result extractZip(const QString &archivePath, const Options &options);
QStringList zipEntryNames(const QString &archivePath);
Result extractTar(const QString &archivePath, const Options &options);
QStringList tarEntryNames(const QString &archivePath);
} // namespace archive
