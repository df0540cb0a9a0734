#pragma once
// A registry record with named fields:
//     AppRecord("1").name("apache").fullname("Apache 2.4").type("service").group("webserver")
// It carries all seven members; unset ones are "", except default "1" and
// version "1.0". It converts to the record's JSON object.
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <initializer_list>

class AppRecord
{
public:
    explicit AppRecord(const QString &aid);

    AppRecord &name(const QString &v) { return set("name", v); }
    AppRecord &fullname(const QString &v) { return set("fullname", v); }
    AppRecord &version(const QString &v) { return set("version", v); }
    AppRecord &type(const QString &v) { return set("type", v); }
    AppRecord &group(const QString &v) { return set("group_type", v); }
    // The default member: "1", "0", or a value that is neither, such as "1 " or the number 1.
    AppRecord &def(const QJsonValue &v) { return set("default", v); }

    operator QJsonObject() const { return m_record; }

private:
    AppRecord &set(const QString &member, const QJsonValue &v);
    QJsonObject m_record;
};

// The records under their aid members, as the registry stores them.
QJsonObject registryOf(std::initializer_list<QJsonObject> records);
