#pragma once
// The standard return file screen: a branch and a period, narrowed by clients, cost centres,
// consumers, budgets, places and products, give a detailed and a summary return file.
//
// The class is one screen; its methods live in this folder's files by concern:
//   TfrmArqPadraoRetorno.cpp  creation, activation, connection, event binding
//   ScreenDescription.cpp     the controls: places, sizes, captions, fonts, tab order
//   DataComponents.cpp        catalogue, connection settings, queries, data sets
//   SelectionHandlers.cpp     branch, the six lists, registration numbers, period, folder
//   CriteriaChecks.cpp        the Vd_ checks
//   ExportRun.cpp             the run (Confirmar)
//   TextFiles.cpp, ExcelFiles.cpp  the writers' screen methods

#include "framework/TADOIBQuery.h"
#include "framework/TClientDataSet.h"
#include "framework/TNetConnection.h"
#include "widgets/TfrmRotiGeral.h"

#include <QStringList>

class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace sdx {
namespace automation {
class Backend;
}
class StreamedDetailedFile;
class TBtnPesquisa;
class TDateEditPlus;
class TMaskEdit;
class TRadioGroup;
} // namespace sdx

// An all-or-list choice as it travels to the server: the keys when "Lista" is chosen, else
// the all-flag "T".
struct KeyListPair {
    QString keys;
    QString all;
};

// The next activation is the first one: set by the screen's creation step, cleared by the
// first activation, which fills the branch from the host.
extern bool boPrimVez;

class TfrmArqPadraoRetorno : public sdx::TfrmRotiGeral {
    Q_OBJECT
public:
    explicit TfrmArqPadraoRetorno(QWidget* parent = nullptr);
    ~TfrmArqPadraoRetorno() override;

    // ---- controls ----------------------------------------------------------------------
    QGroupBox* grbFilial;
    QLabel* lblFilial;
    sdx::TMaskEdit* medFilial;
    sdx::TBtnPesquisa* btnFilial;
    QLineEdit* edtFilial;

    QGroupBox* grbCliente;
    QRadioButton* rbtTodosCliente;
    QRadioButton* rbtListaCliente;
    sdx::TBtnPesquisa* btnCliente;

    QGroupBox* grbPeriodo;
    QLabel* lblDe;
    QLabel* lblAte;
    sdx::TDateEditPlus* depDataIni;
    sdx::TDateEditPlus* depDataFin;

    QGroupBox* grbCCusClie;
    QRadioButton* rbtTodosCCusClie;
    QRadioButton* rbtListaCCusClie;
    sdx::TBtnPesquisa* btnCCusClie;

    QGroupBox* grbConsumidor;
    QRadioButton* rbtTodosCons;
    QRadioButton* rbtListaCons;
    sdx::TBtnPesquisa* btnConsumidor;

    QGroupBox* grbVerbaConsumo;
    QRadioButton* rbtTodasVerba;
    QRadioButton* rbtListaVerba;
    sdx::TBtnPesquisa* btnVerbaConsumo;

    QGroupBox* grbLocalConsumo;
    QRadioButton* rbtTodosLocal;
    QRadioButton* rbtListaLocal;
    sdx::TBtnPesquisa* btnLocalConsumo;

    QGroupBox* grbProduto;
    QRadioButton* rbtTodosProd;
    QRadioButton* rbtListaProd;
    sdx::TBtnPesquisa* btnProduto;

    QGroupBox* grbDiretorio;
    QLabel* lblDiretorio;
    QLineEdit* edtDiretorio;
    sdx::TBtnPesquisa* btnDiretorio;
    sdx::TRadioGroup* rdgTipoArquivo;

    // ---- data components -----------------------------------------------------------------
    sdx::TNetConnection netArqPadraoRetorno;
    sdx::TADOIBQuery qryFilial, qryCliente, qryCentroCusto, qryProduto;
    sdx::TClientDataSet cdsConsumidor, cdsVerbaConsumo, cdsLocalConsumo;
    sdx::TClientDataSet cdsAnalitico, cdsSintetico;
    sdx::TDataSource dtsFilial, dtsCliente, dtsCentroCusto, dtsProduto;
    sdx::TDataSource dtsConsumidor, dtsVerbaConsumo, dtsLocalConsumo;

    // Selected-key strings: the keys picked in each list (a JSON array of strings), empty
    // while nothing is picked. Written only by their group's pick list.
    QString stListaCliente, stListaCCusClie, stListaCons, stListaVerba, stListaLocal, stListaProd;

    // ---- lifecycle -----------------------------------------------------------------------
    void FormCreate() override;
    void netArqPadraoRetornoBeforeConnect(sdx::TNetConnection& sender);

    // ---- branch ----------------------------------------------------------------------------
    void medFilialChange();
    void medFilialExit();
    void btnFilialBeforePesq(sdx::TBtnPesquisa& sender, bool& flag);
    void btnFilialAfterPesq(sdx::TBtnPesquisa& sender);

    // ---- all-or-list groups ------------------------------------------------------------------
    void rbtTodosClienteClick();
    void rbtListaClienteClick();
    void btnClienteClick();
    void rbtTodosCCusClieClick();
    void rbtListaCCusClieClick();
    void btnCCusClieClick();
    void rbtTodosConsClick();
    void rbtListaConsClick();
    void btnConsumidorClick();
    void rbtTodasVerbaClick();
    void rbtListaVerbaClick();
    void btnVerbaConsumoClick();
    void rbtTodosLocalClick();
    void rbtListaLocalClick();
    void btnLocalConsumoClick();
    void rbtTodosProdClick();
    void rbtListaProdClick();
    void btnProdutoClick();

    // ---- registration numbers in the lists -----------------------------------------------------
    void qryClienteNRINSJURCLIEGetText(sdx::TField& sender, QString& text, bool displayText);
    void qryCentroCustoNRINSJURCLIEGetText(sdx::TField& sender, QString& text, bool displayText);
    void cdsConsumidorNRINSJURCLIEGetText(sdx::TField& sender, QString& text, bool displayText);

    // ---- period and destination --------------------------------------------------------------
    void depDataIniExit();
    void depDataFinExit();
    // Discards every typed character (sets it to the null character).
    void edtDiretorioKeyPress(QChar& key);
    void btnDiretorioClick();

    // ---- the export run ----------------------------------------------------------------------
    void sbtConfirmaClick();

    void Vd_Filial(bool required);
    void Vd_Cliente();
    void Vd_CCusClie();
    void Vd_Consumidor();
    void Vd_Verba();
    void Vd_Local();
    void Vd_Produto();
    void Vd_DataIni(bool required);
    void Vd_DataFin(bool required);
    void Vd_Data();
    void Vd_Diretorio();

    // Writes the two text return files; returns their paths, detailed first.
    QStringList GeraArqTexto();
    // Writes the two return workbooks (through the text files, which it deletes).
    void GeraPlanExcel();
    // A number as the 10-character field of the return files.
    static QString FormatF(double value);

    // The clock that stamps the file names; tests replace it.
    std::function<QDateTime()> Clock;
    // The spreadsheet program's sessions; empty for the built-in converter. Tests replace it
    // to make the program absent or failing.
    std::function<std::unique_ptr<sdx::automation::Backend>()> ExcelBackend;

protected:
    void FormActivate() override;

private:
    // The text writer; `durable` false for the spreadsheet run's intermediate files.
    QStringList writeTextFiles(bool durable);
    // The files of the run, under the wait indicator, with the chosen writer. Raises
    // ECancelled when the user cancelled (the run then leaves no file of its own).
    void writeFiles();
    // Creates the destination folder when the host asks for that (unattended runs) and it is
    // missing; true when it was created here.
    bool createMissingFolder();
    // The wait indicator's cancel: ends the server's call, and the writers' next step.
    void requestCancel();
    // A step of the writers: its text on the wait indicator, then its rows done of its own
    // total. Where the indicator offers its cancel, the user's input is taken here; a cancel
    // raises ECancelled.
    void showStep(const QString& text);
    void stepProgress(qint64 done, qint64 total);
    void throwIfCancelled() const;
    bool cancelRequested_ = false;
    QString step_;
    // The detailed text file written while the run's answer arrives; null outside a run.
    sdx::StreamedDetailedFile* detailedStream_ = nullptr;
    void buildScreen();
    void buildCatalogue();
    void buildDataComponents();
    void bindEvents();
    // The pair a group sends: its selected-key string when `lista` is chosen, else "T".
    static KeyListPair keyListPair(const QRadioButton* lista, const QString& keys);
    // getArquivo under the wait indicator, with its cancel; loads both result data sets or
    // neither. False when the user cancelled (nothing was changed).
    bool fetchResult(KeyListPair& clients, KeyListPair& costCentres, KeyListPair& consumers,
                     KeyListPair& budgets, KeyListPair& places, KeyListPair& products);
    // A group's search button follows its "Lista" button.
    void followListButton(QRadioButton* lista, sdx::TBtnPesquisa* button);
    // Runs a list check: the message, then the focus to `focus`.
    void checkList(QRadioButton* lista, const QString& keys, const char* messageKey);
    // Fetches a server list into `cds` under the wait indicator.
    void fetchServerList(sdx::TClientDataSet& cds, const QString& method,
                         const std::vector<sdx::TNetArg>& args);
    void pickList(sdx::TBtnPesquisa* button, sdx::TDataSource& source, const QString& keyField,
                  const char* titleKey, QString& keys);
};
