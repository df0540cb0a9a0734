#pragma once
// Handing files, folders and addresses to other programs: the editor and the
// browser named in the settings, else the desktop's own opener. The chosen
// program is started detached with the file or address as its one argument;
// no shell ever sees it.
#include <QString>

namespace openers {

// The desktop's opener for files, folders and addresses.
QString desktopOpener();

// The program to start for a configured value: the value itself when it
// names a program on this machine (a path to an executable file, or a name
// found on PATH), else the desktop's opener.
QString program(const QString &configured);

// open: the program of the settings key Editor2, or the desktop's opener,
// with file made absolute against the install root.
void openFile(const QString &file);
// openURL: the program of the settings key Browser with the address as
// given; the desktop's opener gets it parsed in tolerant mode.
void openAddress(const QString &address);
// A folder (or file) always goes to the desktop's opener.
void openWithDesktop(const QString &path);
// The address of path (beginning with "/") on the default web server: over
// plain HTTP, or over HTTPS where it listens with TLS only, with the port
// its configuration names when that is not the scheme's standard one.
QString localAddress(const QString &path);

// Each of the three logs one line naming what could not be opened and what
// to set or install when no program could be started for it.

} // namespace openers
