#pragma once
// Unpacking of zip archives into a folder. Nothing an archive holds may land
// outside that folder: entries named absolutely or with a ".." component are
// skipped, and so is an entry whose folder inside the target is a link that
// leads elsewhere. Every folder on an entry's way is checked before it is
// made, and under the install root the way to the target is checked too.
// Each file is written under a fresh name and renamed into place once it has
// arrived whole: a damaged entry leaves nothing behind, and a link (symbolic
// or hard) at an entry's name is replaced, never written through.
#include <QString>
#include <QStringList>

namespace zipextract {
// True for an entry name that stays inside the folder it is unpacked into.
bool isSafeEntryName(const QString &name);

struct Result
{
    bool opened = false; // the archive could be read at all
    bool complete = false; // every entry that was not skipped was written
    QStringList skipped; // entry names left out because they would escape
};

// Unpacks every entry of zipPath under targetDir (created when missing),
// keeping the entries' paths. Symbolic-link entries are not recreated.
Result extractAll(const QString &zipPath, const QString &targetDir);
} // namespace zipextract
