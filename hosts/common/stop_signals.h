#pragma once

// SIGINT, SIGTERM and SIGHUP (Ctrl+C in the terminal, a kill, the end of the session) ask the
// program to end as Esc or closing the window does, so that a recording under way is finished
// and a file being saved is put in place rather than lost. The first of them is noted; a second
// Ctrl+C ends the program at once, as it would without this, while further SIGTERMs and SIGHUPs
// (which a closed terminal or a session's end sends unasked) change nothing. A signal that the
// program was started with ignored (nohup) stays ignored.

// Installs the handlers; the window and the scripted run call it once at start.
void CatchStopSignals();

// The first stop signal received, or 0.
int StopSignal();

// A descriptor that becomes readable once a stop signal has arrived, for a wait or an event loop
// to watch; -1 before CatchStopSignals or when none could be had.
int StopSignalDescriptor();

// Ends the process as `signal` would have: its default action, raised again, so that whoever
// started the program sees it end by that signal.
[[noreturn]] void EndByStopSignal(int signal);
