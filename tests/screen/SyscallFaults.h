#pragma once
// Fails one file-system call of the process on purpose, after the model of SQLite's I/O-error
// tests: linked into a test program, the functions of SyscallFaults.cpp stand in front of the
// C library's open, write, fsync, rename, unlink and mkdir (and the stdio calls that open and
// write files), for every library of the process. Only calls on paths under one armed folder, and
// on the descriptors and streams opened there, are counted; the Nth of them fails.

#include <QByteArray>
#include <QString>

namespace sdxtest::faults {

// Starts counting the calls under `folder` (an absolute path without trailing "/"); the call
// numbered `failAt` (from 1) fails, with `error`, or by default EIO (ENOSPC for a write). 0
// only counts. With `nameContains`, only paths that hold it count (and the descriptors opened
// on them): ".xlsx" picks the workbooks of a run.
void arm(const QByteArray& folder, long failAt, int error = 0, const QByteArray& nameContains = {});
// Stops counting; returns the number of calls counted since arm().
long disarm();
// Whether the armed call was reached and failed, and what it was ("rename ...").
bool injected();
QString injectedCall();
// The system's text of the error the injected call reported.
QString injectedErrorText();

} // namespace sdxtest::faults
