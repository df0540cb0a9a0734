#pragma once
// How the panel's windows take part in its end, for the whole application:
// set up once, beside the QApplication, by main (and by whatever stands in
// for main in a test).

namespace endpolicy {

// The panel ends only by its own roads (Quit, the close button, the tray,
// the countdown, a signal), each of which stops the servers it started:
// closing another window while the main one sits in the tray is no end. At
// the end every window goes, with what it owns (its transfers, network
// managers and jobs), before the statics do (closeWindows).
void setUp();

// The windows' end. A window of the panel is made on the heap and owns what
// must end before the statics: it is deleted, the main one first (it deletes
// the tray menu it holds). A box or a dialog (a message box, a file dialog)
// belongs to the code that runs it, which may hold it on its stack while its
// exec() runs, the end coming from inside that loop: it is closed without an
// answer and taken out of the window it sits on, never deleted. It owns
// nothing that runs on a thread of the program's.
void closeWindows();

} // namespace endpolicy
