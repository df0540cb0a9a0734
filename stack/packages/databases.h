#pragma once
// The databases a package's folder holds: a removal of the folder would
// take them with it, so the user is asked first.
#include <QString>
#include <QStringList>

namespace databases {

struct DataFolder
{
    QString folder; // empty: the package's folder holds no database data
    QStringList databases; // the folders in it, in name order
};

// The database server's data that package softname's folder holds: the
// datadir its live configuration names, or else its folder "data", when
// that folder lies inside the package's folder (links resolved: a removal
// never follows a link) and is not empty. The server's own folders in it
// (named from "#" or ".") are no databases.
DataFolder heldData(const QString &softname);

// The question that asks whether fullname may go with its data.
QString question(const QString &fullname, const DataFolder &data);

} // namespace databases
