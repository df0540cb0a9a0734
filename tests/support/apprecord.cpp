/*
 * Builds registry records as JSON objects with every member preset, and keys a list of them by
 * aid.
 */
#include "apprecord.h"

AppRecord::AppRecord(const QString &aid)
    : m_record{{"aid", aid}, {"name", ""},       {"fullname", ""}, {"version", "1.0"},
               {"type", ""}, {"group_type", ""}, {"default", "1"}}
{}

AppRecord &AppRecord::set(const QString &member, const QJsonValue &v)
{
    m_record.insert(member, v);
    return *this;
}

QJsonObject registryOf(std::initializer_list<QJsonObject> records)
{
    QJsonObject reg;
    for (const QJsonObject &r : records)
        reg.insert(r.value("aid").toString(), r);
    return reg;
}
