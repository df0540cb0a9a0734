#pragma once
// The dynamic symbols of a shared object (an ELF file): the names it defines
// for others and the names it takes from libraries loaded before it. PHP's
// extension libraries take symbols from one another, so this tells which
// extension must be loaded before which.
#include <QByteArray>
#include <QSet>
#include <QString>

namespace sharedobject {

struct Symbols
{
    bool read = false; // false: not an ELF file, or one this reader cannot follow
    QSet<QByteArray> defined; // global and weak symbols with a definition
    QSet<QByteArray> undefined; // symbols it needs from elsewhere
};

Symbols dynamicSymbols(const QString &path);
// The same from the file's bytes.
Symbols dynamicSymbols(const QByteArray &elf);

} // namespace sharedobject
