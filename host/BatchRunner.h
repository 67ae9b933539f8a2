#pragma once
// The unattended run: opens the module's screen, fills it the way a user would (branch,
// period, file type, the groups' lists, the destination folder), confirms, and reports the
// files the run wrote.

#include <iosfwd>

namespace sdx {
class ConsoleDialogs;
}

namespace sdx::host {

class PackageLoader;
struct BatchOptions;

// Exit statuses of sdx-host --batch.
enum BatchStatus : int { kFilesWritten = 0, kFailed = 1, kBadUsage = 2, kNoData = 3 };

// Runs the screen with `dialogs` answering its lists and folder chooser and taking its
// messages (they must be the current dialogs). The paths of the files written go to `out`,
// one a line, after the screen's messages. The screen is closed at the end.
BatchStatus runBatch(const BatchOptions& options, PackageLoader& loader, ConsoleDialogs& dialogs,
                     std::ostream& out);

} // namespace sdx::host
