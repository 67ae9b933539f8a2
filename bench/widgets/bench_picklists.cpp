// Times the multi pick over a large consumer list: opening the dialog (construction and the
// first paint, offscreen), filter keystrokes, "Marcar todos" and reading the marked keys.
//
//   QT_QPA_PLATFORM=offscreen bench_picklists [--rows N] [--repeat N] [--random-state N]

#include "framework/DataSet.h"
#include "framework/Helpers.h"
#include "widgets/DataSetModel.h"
#include "widgets/PickListDialog.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace sdx;

namespace {

const char* const kFirst[] = {"João",      "Maria",   "José",      "Ana",   "Antônio",
                              "Francisca", "Carlos",  "Conceição", "Paulo", "Sebastião",
                              "Luíza",     "Márcia",  "André",     "Fábio", "Patrícia",
                              "Raimundo",  "Letícia", "Cláudio"};
const char* const kLast[] = {"Silva",    "Santos",   "Oliveira", "Souza",     "Rodrigues",
                             "Ferreira", "Alves",    "Pereira",  "Lima",      "Gomes",
                             "Ribeiro",  "Carvalho", "Araújo",   "Conceição", "Magalhães",
                             "Brandão",  "Simões",   "Guimarães"};

// Fills ds column by column. Each pass of the row loop appends exactly one value to each of the
// six fields, so the columns stay equally long before finishLoad() gets the row count. The
// generator is seeded with randomState, so runs with the same value time the same kind of load.
void loadConsumers(TDataSet& ds, std::size_t rows, unsigned randomState) {
    ds.Name = QStringLiteral("cdsConsumidor");
    auto& marked = ds.AddField(QStringLiteral("IDMARCADO"), TFieldType::String, 1);
    marked.Visible = false;
    auto& code = ds.AddField(QStringLiteral("CDCONSUMIDOR"), TFieldType::String, 10);
    code.DisplayLabel = QStringLiteral("Código");
    auto& name = ds.AddField(QStringLiteral("NMCONSUMIDOR"), TFieldType::String, 60);
    name.DisplayLabel = QStringLiteral("Nome");
    name.DisplayWidth = 40;
    auto& doc = ds.AddField(QStringLiteral("NRINSJURCLIE"), TFieldType::String, 14);
    doc.DisplayLabel = QStringLiteral("CPF / CNPJ");
    doc.DisplayWidth = 18;
    auto& type = ds.AddField(QStringLiteral("IDTPIJURCLIE"), TFieldType::String, 1);
    type.Visible = false;
    auto& key = ds.AddField(QStringLiteral("CHAVE"), TFieldType::String, 20);
    key.Visible = false;
    // The OnGetText handler keeps this pointer, so ds must stay at its address for as long as its
    // fields are displayed.
    TDataSet* set = &ds;
    const QString cnpj = QStringLiteral("99.999.999/9999-99"),
                  cpf = QStringLiteral("999.999.999-99");
    // The stored text is bare digits, and the mask is chosen when the text is asked for. Type "J"
    // goes with 14 digits and the CNPJ mask, any other type with 11 digits and the CPF mask. The
    // masks are captured by value because the locals are gone by the time the handler runs.
    doc.OnGetText = [set, cnpj, cpf](TField& sender, QString& text, bool) {
        bool company =
            set->FieldByName(QStringLiteral("IDTPIJURCLIE")).AsString() == QLatin1String("J");
        text = FormatMaskText(company ? cnpj : cpf, sender.AsString());
    };
    ds.markDeclaredFields();

    std::mt19937 rng(randomState);
    // Taking the list by reference keeps its array type, which std::size needs; both name lists
    // have 18 entries.
    auto pick = [&rng](const auto& list) { return list[rng() % std::size(list)]; };
    for (std::size_t i = 0; i < rows; ++i) {
        // About one row in five is a company. The flag decides both the number of digits and the
        // type letter below, and the two must agree for the mask to fit.
        bool company = rng() % 5 == 0;
        char buf[32];
        // Numbering starts at 1 and is padded to the field's 10 characters: i = 9 gives
        // "0000000010", one of the keys main() marks in advance.
        std::snprintf(buf, sizeof buf, "%010zu", i + 1);
        marked.appendString("N");
        code.appendString(buf);
        std::string n = std::string(pick(kFirst)) + " " + pick(kLast) + " " + pick(kLast);
        name.appendString(n);
        std::string digits;
        // The digits are plain random draws, with no check digits computed.
        for (int d = 0; d < (company ? 14 : 11); ++d) digits += char('0' + rng() % 10);
        doc.appendString(digits);
        type.appendString(company ? "J" : "F");
        key.appendString("0001|" + std::string(buf));
    }
    ds.finishLoad(rows);
}

double msSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// One line of the final table with its samples. The two keystroke loops add three samples per
// pass, the other steps one.
struct Figure {
    const char* what;
    std::vector<double> ms;
};

// Takes a copy, so sorting leaves the caller's samples in order. With an even count it returns the
// upper of the two middle values: 1, 2, 3, 4 gives 3.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Paints the list now, as the first frame after a change would.
void paint(PickListDialog& d) {
    // Pending events go first, so that work queued by the change is done before the paint.
    // repaint() then draws before it returns, whereas update() would only queue a paint and leave
    // it out of the timing.
    QCoreApplication::processEvents();
    d.view()->viewport()->repaint();
}

} // namespace

int main(int argc, char** argv) {
    // Must exist before any widget. It also takes the options Qt knows out of argc and argv, so
    // the loop below sees what remains.
    QApplication app(argc, argv);
    std::size_t rows = 100000;
    int repeat = 5;
    unsigned randomState = 20240;
    // Options are read as name and value pairs. A last name without a value is ignored, and an
    // unknown pair is skipped.
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string opt = argv[i];
        if (opt == "--rows") rows = std::stoul(argv[i + 1]);
        else if (opt == "--repeat") repeat = std::stoi(argv[i + 1]);
        else if (opt == "--random-state") randomState = unsigned(std::stoul(argv[i + 1]));
    }

    TDataSet ds;
    auto t0 = std::chrono::steady_clock::now();
    loadConsumers(ds, rows, randomState);
    std::printf("data set: %zu rows loaded in %.1f ms\n", rows, msSince(t0));

    PickRequest request;
    request.title = QStringLiteral("Consumidores");
    request.dataSet = &ds;
    request.keyField = QStringLiteral("CDCONSUMIDOR");
    // The second key exists only when at least 50000 rows are loaded.
    request.marked = {QStringLiteral("0000000010"), QStringLiteral("0000050000")};

    Figure open{"open (construct + first paint)", {}},
        first{"first keystroke at once (ends the build)", {}},
        idle{"search text built while idle (total)", {}},
        firstIdle{"first keystroke after the idle build", {}}, keys{"further keystroke", {}},
        narrow{"keystroke, narrow result", {}}, clear{"clear filter", {}},
        markAll{"Marcar todos (all rows)", {}}, result{"marked keys (all rows)", {}};
    // Overwritten in each pass, so the counts printed at the end are those of the last one.
    std::size_t shownAfterFirst = 0, shownNarrow = 0;

    for (int r = 0; r < repeat; ++r) {
        // Each pass builds a new dialog, so no pass profits from search text that an earlier one
        // prepared.
        t0 = std::chrono::steady_clock::now();
        PickListDialog dialog(request, PickListDialog::Mode::Multi);
        dialog.show();
        paint(dialog);
        open.ms.push_back(msSince(t0));

        QLineEdit* filter = dialog.filterEdit();
        t0 = std::chrono::steady_clock::now();
        filter->insert(QStringLiteral("s"));
        paint(dialog);
        first.ms.push_back(msSince(t0));
        shownAfterFirst = std::size_t(dialog.shownCount());
        // Emptied outside any timing, so that the dialog is back to the full list while the second
        // one is measured.
        filter->clear();

        {
            // The usual case: the user reads the list a moment before typing.
            PickListDialog waited(request, PickListDialog::Mode::Multi);
            // A second dialog is needed because the first has already been typed into. The block
            // ends its life before the remaining steps are timed.
            waited.show();
            paint(waited);
            // Starts after the first paint, so only the build is counted. The loop keeps handing
            // control to the event loop until the dialog reports its search text ready.
            t0 = std::chrono::steady_clock::now();
            while (!waited.searchReady()) QCoreApplication::processEvents();
            idle.ms.push_back(msSince(t0));
            t0 = std::chrono::steady_clock::now();
            waited.filterEdit()->insert(QStringLiteral("s"));
            paint(waited);
            firstIdle.ms.push_back(msSince(t0));
        }
        // Puts back the "s" cleared above, untimed, so the next loop measures "si", "sil" and
        // "silv".
        filter->insert(QStringLiteral("s"));

        for (const char* more : {"i", "l", "v"}) {
            t0 = std::chrono::steady_clock::now();
            filter->insert(QString::fromUtf8(more));
            paint(dialog);
            keys.ms.push_back(msSince(t0));
        }
        for (const char* more : {"a ", "si", "mo"}) { // "silva simo": few rows
            t0 = std::chrono::steady_clock::now();
            filter->insert(QString::fromUtf8(more));
            paint(dialog);
            narrow.ms.push_back(msSince(t0));
        }
        shownNarrow = std::size_t(dialog.shownCount());

        // Clearing comes before marking: with no filter the whole list is shown, and the check
        // below expects as many keys as rows.
        t0 = std::chrono::steady_clock::now();
        filter->clear();
        paint(dialog);
        clear.ms.push_back(msSince(t0));

        t0 = std::chrono::steady_clock::now();
        dialog.markAllButton()->click();
        paint(dialog);
        markAll.ms.push_back(msSince(t0));

        t0 = std::chrono::steady_clock::now();
        QStringList picked = dialog.markedKeys();
        result.ms.push_back(msSince(t0));
        // Checked after the clock has been read. A mismatch is reported, but the run goes on and
        // still returns 0.
        if (std::size_t(picked.size()) != rows)
            std::printf("unexpected: %lld keys\n", qlonglong(picked.size()));
    }

    std::printf("rows shown after \"s\": %zu; after \"silva simo\": %zu\n", shownAfterFirst,
                shownNarrow);
    std::printf("%-44s %10s %10s\n", "step", "median ms", "max ms");
    // Pointers avoid copying the figures and fix the order of the table; the column widths match
    // those of the heading.
    for (const Figure* f :
         {&open, &first, &idle, &firstIdle, &keys, &narrow, &clear, &markAll, &result})
        std::printf("%-44s %10.1f %10.1f\n", f->what, median(f->ms),
                    *std::max_element(f->ms.begin(), f->ms.end()));
    return 0;
}
