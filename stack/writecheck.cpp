/*
 * Decides whether a path may be rewritten: a missing path passes, root needs any write bit in its
 * mode, others ask access for W_OK.
 */
#include "stack/writecheck.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace writecheck {

bool mayRewrite(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st;
    if (::stat(name.constData(), &st) != 0)
        return true;
    if (::geteuid() == 0)
        return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
    return ::access(name.constData(), W_OK) == 0;
}

} // namespace writecheck
