#pragma once
// The command line of sdx-host:
//   sdx-host [--config FILE] [--open] [--screenshot FILE.png]
//   sdx-host --batch [--config FILE] --filial CODE --de DD/MM/YYYY --ate DD/MM/YYYY
//            --dir FOLDER [--tipo texto|excel] [--clientes K,K...] [--ccusto ...]
//            [--consumidores ...] [--verbas ...] [--locais ...] [--produtos ...]
// Options are written "--name value" or "--name=value".

#include <QString>
#include <QStringList>

#include "framework/Errors.h"
#include <optional>

namespace sdx::host {

// A command line that cannot be run, with a Portuguese text for the user.
class UsageError : public sdx::Error {
public:
    using Error::Error;
};

// The six all-or-list groups of the screen, in the order the screen narrows them.
enum class Group { Clientes, CCusto, Consumidores, Verbas, Locais, Produtos };
inline constexpr int kGroupCount = 6;

struct BatchOptions {
    QString branch;     // --filial, as typed
    QString startDate;  // --de, DD/MM/YYYY
    QString endDate;    // --ate, DD/MM/YYYY
    QString folder;     // --dir
    bool excel = false; // --tipo excel
    // Per group: nothing for "Todos"; a list (possibly empty) for "Lista" with these keys.
    std::optional<QStringList> keys[kGroupCount];
};

struct HostArguments {
    bool help = false;
    bool version = false; // --version
    bool batchMode = false;
    bool open = false;  // open the screen at start (window mode)
    QString screenshot; // window mode: save the opened screen's child window as read back
                        // from the display into this PNG file, then quit (implies open)
    QString configPath; // empty: the default place
    BatchOptions batch;
};

// Reads the arguments (program name first). Raises UsageError.
HostArguments parseHostArguments(const QStringList& arguments);

// The usage text shown for --help and after a usage error.
QString usageText();

} // namespace sdx::host
