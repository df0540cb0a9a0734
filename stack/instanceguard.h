#pragma once
// The two single-instance guards: a one-byte shared-memory segment and a TCP
// listener on 127.0.0.1. Both are released by release() or the destructor;
// every path that ends the process calls release() first.
#include <QString>
#include <memory>

class QSharedMemory;
class QTcpServer;

class InstanceGuard
{
public:
    enum Result { Acquired, SegmentTaken, PortTaken };

    InstanceGuard(const QString &key, quint16 port);
    ~InstanceGuard();

    // Takes the segment, then the port. A segment left behind by a crashed
    // instance (nobody attached) is removed first; a live one still blocks.
    Result acquire();
    void release();

    // The guard of this process, for the quit paths that end it directly.
    static InstanceGuard *current();
    static void releaseCurrent();

private:
    QString m_key;
    quint16 m_port;
    std::unique_ptr<QTcpServer> m_server;
    std::unique_ptr<QSharedMemory> m_memory;
};
