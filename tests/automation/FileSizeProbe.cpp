// Runs one conversion under a file-size limit (RLIMIT_FSIZE), so that a save fails part way
// through writing, as on a full disk. Used by the save tests; a process of its own because the
// limit cannot be lifted again.
//
//   sdx-automation-fsize-probe LIMIT_BYTES TEXT_FILE WORKBOOK [WORKERS [CREATED]]
// CREATED (yyyy-MM-ddTHH:mm:ss) is the workbook's creation time, so that the caller knows the
// workbook's size to the byte. Exit 0: saved. Exit 3: the conversion failed, its message on
// stdout. Exit 2: bad usage.

#include "automation/Application.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>

int main(int argc, char** argv) {
    using namespace sdx::automation;
    if (argc < 4 || argc > 6) {
        std::fprintf(stderr, "usage: %s LIMIT_BYTES TEXT_FILE WORKBOOK [WORKERS [CREATED]]\n",
                     argv[0]);
        return 2;
    }
    // A write past the limit then fails with EFBIG instead of killing the process.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlim_t limit = std::strtoull(argv[1], nullptr, 10);
    const rlimit r{limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &r) != 0) return 2;
    try {
        ConversionOptions options;
        if (argc >= 5) options.workers = unsigned(std::strtoul(argv[4], nullptr, 10));
        if (argc == 6) {
            options.created = QDateTime::fromString(QString::fromLatin1(argv[5]), Qt::ISODate);
            if (!options.created.isValid()) return 2;
        }
        Application excel(nullptr, xlsxBackendFactory(options));
        OpenTextArgs text;
        text.Filename = QString::fromLocal8Bit(argv[2]);
        text.FieldInfo = {{1, xlTextFormat}};
        excel.Workbooks().OpenText(text);
        SaveAsArgs save;
        save.FileName = QString::fromLocal8Bit(argv[3]);
        excel.ActiveWorkbook().SaveAs(save);
        excel.Quit();
    } catch (const sdx::Error& e) {
        std::fputs(e.what(), stdout);
        return 3;
    }
    return 0;
}
