#pragma once
// The question a window asks before it closes in the middle of a download,
// and what a window does when it closes while worker jobs of it still run.
#include <QString>

class QWidget;

// Asks with Yes and No over parent, titled "Downloading is in progress." in the
// parent class's translation context; true only for Yes (dismissing is No).
bool confirmCloseDuringDownload(QWidget *parent, const QString &text);

// A window that closes while worker jobs among its descendants run: it is
// hidden now and deleted once every one of them has ended (a job's last step
// runs first). False when none runs: the window may go at once. The caller
// decides whether the close event itself is accepted.
bool hideUntilJobsEnd(QWidget *window);
// Whether window is hidden behind its running jobs and about to go.
bool goingAfterJobs(const QWidget *window);
