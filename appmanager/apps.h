#pragma once
// One page of the applications manager: the catalogue packages of one group,
// a row each, with Install, Update and Remove and a progress bar. It is the
// one package page (packagepage/) with the manager's parameters; its window
// keeps the group's flag of groupDownloading and the network access manager.
#include "packagepage/packagepage.h"

#include <QString>

class QNetworkAccessManager;

namespace Ui {
class Apps : public PackagePageForm
{
public:
    // Reads the registry and the catalogue and builds the page's widgets.
    void setupUi(QWidget *page, const QString &groupType);
};
} // namespace Ui

class Apps : public PackagePage
{
    Q_OBJECT
public:
    // Transfers go through network, which outlives the page; without one the
    // page makes its own.
    Apps(const QString &groupType, const QString &highlightName, QWidget *parent = nullptr,
         QNetworkAccessManager *network = nullptr);
    ~Apps() override;

public slots:
    void download(const QString &softname, int pos, int count, const QString &id, const QString &download_type);
    void unzip(const QString &softname);

public:
    Ui::Apps *const ui;
    const QString &groupType = params.group;
};
