/*
 * Acquiring the guard takes the shared-memory segment first, then the loopback port. On success
 * the guard records itself in g_current, so quit paths can release both through releaseCurrent
 * without holding the guard.
 */
#include "stack/instanceguard.h"

#include <QHostAddress>
#include <QSharedMemory>
#include <QTcpServer>

namespace {
// The guard whose acquire last succeeded; cleared when that guard is destroyed.
InstanceGuard *g_current = nullptr;
}

InstanceGuard::InstanceGuard(const QString &key, quint16 port) : m_key(key), m_port(port) {}

InstanceGuard::~InstanceGuard()
{
    release();
    if (g_current == this)
        g_current = nullptr;
}

InstanceGuard::Result InstanceGuard::acquire()
{
    {
        // Attaching and detaching drops a segment that no process holds any more.
        QSharedMemory stale(m_key);
        if (stale.attach())
            stale.detach();
    }
    m_memory = std::make_unique<QSharedMemory>(m_key);
    if (!m_memory->create(1)) {
        // Resetting here leaves release nothing to detach, and the port is then never tried.
        m_memory.reset();
        return SegmentTaken;
    }
    m_server = std::make_unique<QTcpServer>();
    if (!m_server->listen(QHostAddress(QStringLiteral("127.0.0.1")), m_port)) {
        m_server.reset();
        return PortTaken;
    }
    g_current = this;
    return Acquired;
}

void InstanceGuard::release()
{
    if (m_server) {
        m_server->close();
        m_server.reset();
    }
    if (m_memory) {
        m_memory->detach();
        m_memory.reset();
    }
}

InstanceGuard *InstanceGuard::current() { return g_current; }

void InstanceGuard::releaseCurrent()
{
    if (g_current)
        g_current->release();
}
