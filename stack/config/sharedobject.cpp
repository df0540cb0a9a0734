/*
 * Reads an ELF file's first dynamic symbol table and sorts its named symbols into defined and
 * undefined sets. Reader does every bounds-checked integer and string read in the file's byte
 * order. dynamicSymbols walks the section headers to the table and its linked string table. read
 * is set only when a table was walked to its end. Any failed read returns what was gathered so
 * far, with read still false.
 */
#include "stack/config/sharedobject.h"

#include <QFile>

namespace sharedobject {

namespace {

const quint32 kDynamicSymbolTable = 11; // SHT_DYNSYM
// These are the ELF symbol bindings STB_GLOBAL, STB_WEAK and STB_GNU_UNIQUE.
const int kBindGlobal = 1, kBindWeak = 2, kBindUnique = 10;

// Bounds-checked reads of the file's integers in its own byte order.
class Reader
{
public:
    Reader(const QByteArray &bytes, bool bigEndian) : m_bytes(bytes), m_big(bigEndian) {}

    bool has(quint64 offset, quint64 size) const
    {
        // Checks the size against what remains after offset, so offset + size can never overflow.
        return offset <= quint64(m_bytes.size()) && size <= quint64(m_bytes.size()) - offset;
    }
    quint64 number(quint64 offset, int size, bool *ok) const
    {
        if (!has(offset, quint64(size))) {
            *ok = false;
            return 0;
        }
        quint64 value = 0;
        for (int i = 0; i < size; ++i) {
            // Bytes are taken most significant first; for little-endian files the index runs from
            // the end.
            const quint64 byte = quint8(m_bytes.at(int(offset) + (m_big ? i : size - 1 - i)));
            value = (value << 8) | byte;
        }
        return value;
    }
    // The NUL-terminated name at offset inside the table [table, table + size).
    QByteArray name(quint64 table, quint64 size, quint64 offset) const
    {
        if (offset >= size || !has(table, size))
            return {};
        const char *start = m_bytes.constData() + table + offset;
        const quint64 left = size - offset;
        quint64 n = 0;
        // A name without a NUL ends at the end of the table.
        while (n < left && start[n] != '\0')
            ++n;
        return QByteArray(start, int(n));
    }

private:
    const QByteArray &m_bytes;
    bool m_big;
};

} // namespace

Symbols dynamicSymbols(const QByteArray &elf)
{
    Symbols out;
    // Shorter than the 16-byte identification, or without the ELF magic, means not an ELF file.
    if (elf.size() < 16 || !elf.startsWith("\x7f"
                                           "ELF"))
        return out;
    // Class 1 or 2 selects 32- or 64-bit layouts; data 1 or 2 selects little- or big-endian.
    const char elfClass = elf.at(4), data = elf.at(5);
    if ((elfClass != 1 && elfClass != 2) || (data != 1 && data != 2))
        return out;
    const bool wide = elfClass == 2;
    const Reader r(elf, data == 2);
    bool ok = true;
    const int word = wide ? 8 : 4;
    // These are the ELF header fields for the section header offset, the section entry size and
    // the section count.
    const quint64 sectionTable = r.number(wide ? 0x28 : 0x20, word, &ok);
    const quint64 entrySize = r.number(wide ? 0x3A : 0x2E, 2, &ok);
    const quint64 count = r.number(wide ? 0x3C : 0x30, 2, &ok);
    // A section header entry smaller than the standard one (40 or 64 bytes) cannot be read with
    // these offsets.
    if (!ok || entrySize < quint64(wide ? 64 : 40))
        return out;

    struct Section
    {
        quint32 type = 0, link = 0;
        quint64 offset = 0, size = 0, entrySize = 0;
    };
    const auto section = [&](quint64 index) {
        Section s;
        // The offsets below are sh_type, sh_offset, sh_size, sh_link and sh_entsize.
        const quint64 at = sectionTable + index * entrySize;
        s.type = quint32(r.number(at + 4, 4, &ok));
        s.offset = r.number(at + (wide ? 0x18 : 0x10), word, &ok);
        s.size = r.number(at + (wide ? 0x20 : 0x14), word, &ok);
        s.link = quint32(r.number(at + (wide ? 0x28 : 0x18), 4, &ok));
        s.entrySize = r.number(at + (wide ? 0x38 : 0x24), word, &ok);
        return s;
    };
    for (quint64 i = 0; i < count && ok; ++i) {
        const Section symbols = section(i);
        if (!ok || symbols.type != kDynamicSymbolTable)
            continue;
        // A link beyond the section count, entries smaller than a standard symbol (16 or 24
        // bytes), or a table outside the file ends the read unsuccessfully.
        if (symbols.link >= count || symbols.entrySize < quint64(wide ? 24 : 16) ||
            !r.has(symbols.offset, symbols.size))
            return out;
        // The symbol table's link names its string table.
        const Section names = section(symbols.link);
        if (!ok || !r.has(names.offset, names.size))
            return out;
        for (quint64 at = symbols.offset; at + symbols.entrySize <= symbols.offset + symbols.size;
             at += symbols.entrySize) {
            const quint64 nameAt = r.number(at, 4, &ok);
            // The offsets are st_name, st_info and st_shndx, which sit at different places in the
            // 32- and 64-bit layouts.
            const int info = int(r.number(at + (wide ? 4 : 12), 1, &ok));
            const quint64 sectionIndex = r.number(at + (wide ? 6 : 14), 2, &ok);
            if (!ok)
                return out;
            const QByteArray name = r.name(names.offset, names.size, nameAt);
            if (name.isEmpty())
                continue;
            const int binding = info >> 4;
            // Section index 0 marks a symbol that needs a definition from elsewhere; defined
            // symbols count only with one of the three bindings.
            if (sectionIndex == 0)
                out.undefined.insert(name);
            else if (binding == kBindGlobal || binding == kBindWeak || binding == kBindUnique)
                out.defined.insert(name);
        }
        // Only the first dynamic symbol table is read.
        out.read = true;
        return out;
    }
    return out;
}

Symbols dynamicSymbols(const QString &path)
{
    QFile f(path);
    // Empty files and files too large for an int-sized QByteArray are refused.
    if (!f.open(QIODevice::ReadOnly) || f.size() <= 0 || f.size() > 0x7fffffff)
        return {};
    const uchar *mapped = f.map(0, f.size());
    if (!mapped)
        return {};
    // fromRawData does not copy, so the bytes stay valid only while f keeps the mapping, which
    // lasts through the parse.
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(mapped), int(f.size()));
    return dynamicSymbols(bytes);
}

} // namespace sharedobject
