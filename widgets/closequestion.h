#pragma once
// The question a window asks before it closes in the middle of a download.
#include <QString>

class QWidget;

// Asks with Yes and No over parent, titled "Downloading is in progress." in the
// parent class's translation context; true only for Yes (dismissing is No).
bool confirmCloseDuringDownload(QWidget *parent, const QString &text);
