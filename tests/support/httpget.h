#pragma once
// The body of a GET on a local server, "" when it did not answer with
// success within timeoutMs.
#include <QByteArray>
#include <QString>

QByteArray httpGet(const QString &address, int timeoutMs = 15000);
