/*
 * Constructing this points the vendor URL settings at an unused address and makes the fixture root
 * the working folder. Destroying it deletes the window before restoring the old folder and
 * clearing the global app tables.
 */
#include "mainpanel.h"

#include "stack/globals.h"
#include "devkit/vendorserver.h"

#include <QDir>
#include <QTextEdit>

MainPanel::MainPanel() : m_oldCwd(QDir::currentPath())
{
    for (const char *key : {"VendorApiUrl", "VendorMirrorUrl", "VendorImagesUrl", "VendorSiteUrl", "AutoInstallerUrl"})
        fx.ini(key, VendorServer::unusedAddress());
    QDir::setCurrent(fx.root());
}

MainPanel::~MainPanel()
{
    w.reset();
    QDir::setCurrent(m_oldCwd);
    appNames.clear();
    appProcessMap.clear();
    appSoftnameMap.clear();
    runningApps.clear();
}

Zelvo &MainPanel::open()
{
    w = std::make_unique<Zelvo>();
    w->show();
    return *w;
}

QStringList MainPanel::log() const { return w->ui->textEdit->toPlainText().split('\n', Qt::SkipEmptyParts); }
