// Templates, placeholders, links, relocation and PHP script runs: forwards to stack/.
#include "mainwindow/zelvo.h"

#include "platform/platform.h"
#include "stack/config/configtemplates.h"
#include "stack/globals.h"
#include "stack/config/links.h"
#include "stack/config/phpscripts.h"
#include "stack/config/placeholders.h"
#include "stack/config/relocation.h"
#include "stack/shownapps.h"

#include <QMessageBox>
#include <QTimer>

// Keeps only the pointer and does not take ownership. The ShownApps passed in must outlive every
// configuration call that uses it.
void Zelvo::useConfigModel(const ShownApps *apps) { m_configApps = apps; }

// Falls back to a function-static empty ShownApps. Forwards called before useConfigModel therefore
// work on no apps instead of dereferencing null.
const ShownApps &Zelvo::configApps() const
{
    static const ShownApps none;
    return m_configApps ? *m_configApps : none;
}

void Zelvo::change(const QString &path) { placeholders::change(path); }

QString Zelvo::getshortpath() { return platform::shortPath(rootPath); }

void Zelvo::start() { config::start(configApps()); }

void Zelvo::stop() { config::stop(); }

void Zelvo::checkConfFile(const QString &path) { config::checkConfFile(configApps(), path); }

void Zelvo::copy(const QString &path) { config::copy(configApps(), path); }

void Zelvo::copy(const QString &templatePath, int index) { config::copy(configApps(), templatePath, index); }

void Zelvo::setconfig() { config::setconfig(configApps()); }

void Zelvo::ensureLiveConfigs() { config::ensureLiveConfigs(configApps()); }

void Zelvo::prepareRestoreFiles(const QString &name) { config::prepareRestoreFiles(name); }

void Zelvo::restoreConfig(const QString &name) { config::restoreConfig(name); }

void Zelvo::restoreDefaultConfiguration(int index)
{
    // The count is taken before the modal box opens, because the box's nested event loop can run a
    // rebuild while the question is on screen.
    const quint64 build = rebuildCount();
    const auto answer = QMessageBox::warning(this, "Warning", "Do you want to restore default configuration?",
                                             QMessageBox::Ok | QMessageBox::Cancel);
    // A rebuild while the box was open renumbered the apps: index is no longer the row asked about.
    if (answer != QMessageBox::Ok || rebuildCount() != build)
        return;
    // The template's watcher carries the restored text on to the live file.
    config::restoreDefaultTemplate(configApps(), index);
}

void Zelvo::create_bren_php() { links::create_bren_php(); }

void Zelvo::linkDefaultPhp() { links::linkDefaultPhp(); }

void Zelvo::create_shortcut(const QString &target, const QString &link) { links::create_shortcut(target, link); }

void Zelvo::setAllAppConfig(const QString &oldRoot, const QString &newRoot)
{
    config::setAllAppConfig(configApps(), oldRoot, newRoot);
}

void Zelvo::resetConfPath(const QString &file, const QString &find, const QString &replacement)
{
    config::resetConfPath(file, find, replacement);
}

void Zelvo::changeConfPath(const QString &name) { config::changeConfPath(name); }

void Zelvo::croncheck() { scripts::croncheck(); }

// Checks at once on every call, but creates the timer only on the first call. Later calls just
// check again and never add a second timer.
void Zelvo::crontimer()
{
    croncheck();
    if (m_cronTimer)
        return;
    m_cronTimer = new QTimer(this);
    // 3600000 ms is one hour between checks.
    m_cronTimer->setInterval(3600000);
    connect(m_cronTimer, &QTimer::timeout, this, &Zelvo::croncheck);
    m_cronTimer->start();
}

int Zelvo::installBrenvalitor()
{
    // Always reports 0, whatever the install scripts did.
    scripts::installBrenvalitor();
    return 0;
}

void Zelvo::remove_upgrade_php_file() { scripts::remove_upgrade_php_file(); }

void Zelvo::runInstallScripts() { scripts::runInstallScripts(); }

void Zelvo::runScript()
{
    // The wait is passed in as a callback, so the script runner can block through this window's
    // modal wait without depending on Zelvo itself.
    scripts::runScript([this] { waitWhileBusy(); });
}

void Zelvo::finishPendingUpdate() { scripts::finishPendingUpdate(); }
