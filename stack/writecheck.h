#pragma once
// Whether the panel may rewrite a file the user keeps. Files are replaced by
// a rename, which the file's own write permission does not stop, so a file
// marked read-only is recognised here and left alone.
#include <QString>

namespace writecheck {
// True when path does not exist or its mode lets this process write it. The
// administrator may write any file that has a write bit at all; a file with
// none is read-only for everyone.
bool mayRewrite(const QString &path);
} // namespace writecheck
