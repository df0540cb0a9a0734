#pragma once
#include <QString>

// Compares two version texts part by part as numbers ("7.10" > "7.9",
// "8.0" == "8.0.0"). Returns <0, 0 or >0. A part that is not a number counts
// as 0 after its leading digits; missing parts count as 0.
int compareVersions(const QString &a, const QString &b);

// This build's own version, sent to the vendor and shown on the version button.
inline QString programVersion() { return QStringLiteral("4.3"); }
