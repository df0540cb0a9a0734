#pragma once
// A version page: the catalogue packages of one group (database servers, PHP
// versions or web servers), a row each with Install, Update and Remove and a
// progress bar, running the whole download, unpacking, library, registry and
// script chain by itself. No window of the program creates one; a window
// that wants one constructs Database, PHP or Webserver and places it.
//
// The three classes are the one package page (packagepage/); what sets them
// apart is a versionpages::PageParams. The page keeps its own names for the
// package page's members and slots, as references and forwards.
#include "packagepage/packagepage.h"

#include <QJsonArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

class QNetworkAccessManager;

namespace Ui {
// The page's form: names the page, sizes it, gives it its title and holds its rows.
class VersionPageForm : public PackagePageForm
{};
class Database : public VersionPageForm
{};
class PHP : public VersionPageForm
{};
class Webserver : public VersionPageForm
{};
} // namespace Ui

class VersionPage : public PackagePage
{
    Q_OBJECT
public:
    ~VersionPage() override;

public slots:
    void download(const QString &softname, int buttonNo, int numberOfVersion, const QString &id);
    void updating(const QString &softname, int buttonNo, int numberOfVersion, const QString &id);
    void onUpdateReply(QNetworkReply *reply);
    void onUpdatingProgressOfUpdate(qlonglong bytesReceived, qlonglong bytesTotal);
    void unZip(const QString &softname, int buttonNo);
    void updateUnZip(const QString &softname, int buttonNo);
    void unZipLib(const QString &softname, int pos);
    void unZipUpdateLib(const QString &libname, int pos);
    bool unZipping(const QString &softname, int buttonNo);
    bool unZippingLib(const QString &softname, int buttonNo, const QString &libFullname);
    void unZippingFinished(const QString &softname, int buttonNo);
    void unZippingUpdateFinished(const QString &softname, int buttonNo);
    void unZippingLibFinished(const QString &softname, int pos);
    void unZippingUpdateLibFinished(const QString &softname, int pos);
    void unZippingProgress(int i, int count, const QString &softname, int buttonNo);
    void unZippingLibProgress(int i, int count, const QString &fullName, int pos);
    void extract(const QString &filename, const QString &destination, qlonglong fileSize, int buttonNo,
                 const QJsonArray &arr, const QString &fullname, const QString &statusType);
    void untarLibUpdateFinished(const QString &libName);

public:
    // Adds the apps running now to runningApps.
    void collectRunningApps();
    void downloadNextUpdateLibrary();
    // The live configuration of softname rebuilt from its template.
    void restoreConfig(const QString &softname);

    Ui::VersionPageForm *const ui;

    // The containers and the row widgets, one per row.
    QFrame *&panel = form->panel_apps;
    QScrollArea *&scrollArea = form->scrollArea;
    QWidget *&scrollAreaWidgetContents = form->scrollAreaWidgetContents;
    QFormLayout *&formLayout = form->formLayout;
    QList<QFrame *> &rowFrames = form->rowFrames;
    QList<QLabel *> &imageLabels = form->iconLabels;
    QList<QLabel *> &versionLabels = form->rowLabels;
    QList<QPushButton *> &installButtons = form->installButtons;
    QList<QPushButton *> &updateButtons = form->updateButtons;
    QList<QPushButton *> &removeButtons = form->removeButtons;
    QList<QProgressBar *> &progressBars = form->progressBars;

    // The row data, read at construction.
    QStringList &fullnames = form->rowFullnames;
    QStringList &versions = form->rowVersions;
    QStringList &descriptions = form->rowDescriptions;
    QStringList &aids = form->rowAids;
    QStringList &rowSoftnames = form->rowSoftnames;
    QStringList &installedIds = form->installedAids;
    QMap<QString, QString> &defaultByAid = form->defaultByAid;
    QMap<QString, bool> &updateAvailableByAid = form->updateAvailableByAid;
    QMap<QString, QString> &installedVersionByAid = form->installedVersionByAid;
    QList<QUrl> &imageUrls = form->iconUrls;

    // The running action; an install's and an update's names are one list.
    QString &currentSoftname = packageSoftname;
    int &currentButton = packageRow;
    int &numberOfVersion = rowCount;
    QString &currentAid = packageAid;

    // Constructor arguments, kept.
    QJsonArray storedArray;
    QObject *storedObject = nullptr;
    int layoutMode = 0;

protected:
    // Transfers go through network, which outlives the page; without one the
    // page makes its own.
    VersionPage(const versionpages::PageParams &pageParams, Ui::VersionPageForm *pageForm, const QJsonArray &array,
                QObject *object, int layoutMode, const QString &highlightName, QWidget *parent,
                QNetworkAccessManager *network);
};

class Database : public VersionPage
{
    Q_OBJECT
public:
    Database(const QJsonArray &array, QObject *object, int layoutMode, const QString &highlightName,
             QWidget *parent = nullptr, QNetworkAccessManager *network = nullptr);
    ~Database() override;
    // Whether every process the package's description names runs; an app-type package never counts.
    bool isAppRunning(const QString &name);
};

class PHP : public VersionPage
{
    Q_OBJECT
public:
    PHP(const QJsonArray &array, QObject *object, int layoutMode, const QString &highlightName,
        QWidget *parent = nullptr, QNetworkAccessManager *network = nullptr);
    ~PHP() override;
    // Whether the registry has a record named softname that is the active one.
    bool isDefaultVersion(const QString &softname);
    // Points "/php" at the active PHP.
    void linkDefaultPhp();
};

class Webserver : public VersionPage
{
    Q_OBJECT
public:
    Webserver(const QJsonArray &array, QObject *object, int layoutMode, const QString &highlightName,
              QWidget *parent = nullptr, QNetworkAccessManager *network = nullptr);
    ~Webserver() override;
    bool isAppRunning(const QString &name);
};
