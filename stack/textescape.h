#pragma once
// Backslash escapes shared by the text files the panel writes for other
// programs (desktop entries, service units).
#include <QString>

namespace textescape {
// s with backslash, line feed, tab and carriage return written as "\\",
// "\n", "\t" and "\r"; every other character as it is.
QString backslashed(const QString &s);
} // namespace textescape
