#include "platform/platform.h"

#include <QSysInfo>
#include <unistd.h>

namespace platform {

namespace {
std::optional<bool> g_adminOverride;
}

bool isAdministrator()
{
    if (g_adminOverride)
        return *g_adminOverride;
    return ::geteuid() == 0;
}

void setAdministratorOverride(std::optional<bool> answer) { g_adminOverride = answer; }

QString hostName() { return QSysInfo::machineHostName(); }

QString shortPath(const QString &path) { return path; }

} // namespace platform
