// The screen's components that are not controls: the message catalogue, the connection, the
// four queries with their statements, the client data sets and the fields of each, declared
// as they are created.

#include "screen/TfrmArqPadraoRetorno.h"

using sdx::TField;
using sdx::TFieldType;

namespace {

// One row of the field tables below. The names and labels are UTF-8 literals, which declare
// converts with fromUtf8 so that accents survive.
struct FieldRow {
    const char* name;
    int width;
    const char* label; // empty: the column's name
    int displayWidth;  // 0: the width
    bool visible;
};

// Adds the fields in row order, all of them as strings, and calls markDeclaredFields only after
// the last one has been added.
void declare(sdx::TDataSet& ds, const char* name, std::initializer_list<FieldRow> rows) {
    ds.Name = QString::fromUtf8(name);
    for (const FieldRow& r : rows) {
        TField& f = ds.AddField(QString::fromUtf8(r.name), TFieldType::String, r.width);
        f.DisplayLabel = QString::fromUtf8(r.label);
        // A zero falls back to the data width: CDFILIAL with 4 and 0 is displayed 4 wide, NMFILIAL
        // with 30 and 35 is displayed 35 wide.
        f.DisplayWidth = r.displayWidth ? r.displayWidth : r.width;
        f.Visible = r.visible;
    }
    ds.markDeclaredFields();
}

// Each literal becomes one line of the statement, in the order given.
QStringList lines(std::initializer_list<const char*> l) {
    QStringList out;
    for (const char* s : l) out << QString::fromUtf8(s);
    return out;
}

} // namespace

// Sets the statements first, then declares the fields that receive their columns, then links the
// data sources. A column renamed in a SELECT must be renamed in its field table too, and in each
// dialect where the statement has several.
void TfrmArqPadraoRetorno::buildDataComponents() {
    netArqPadraoRetorno.ServerName = QStringLiteral("Sdx16150.rdmArqPadraoRetorno");
    netArqPadraoRetorno.ThrowException = false;

    // clang-format off
    qryFilial.SQL = lines({
        "SELECT CDFILIAL, NMFILIAL",
        "  FROM FILIAL",
        " WHERE ((CDFILIAL = :P_CDFILIAL) OR (:P_TCDFILIAL = 'T'))",
        "ORDER BY CDFILIAL"});
    // The join with CLIENFILIAL keeps only clients linked to the branch in P_CDFILIAL. Unlike
    // qryFilial there is no 'T' switch to list everything, so the branch must be set before
    // opening.
    qryCliente.SQL = lines({
        "SELECT C.CDCLIENTE, C.NRINSJURCLIE, C.NMRAZSOCCLIE, C.IDTPIJURCLIE",
        "  FROM CLIENTE C, CLIENFILIAL F",
        " WHERE C.CDCLIENTE = F.CDCLIENTE",
        "   AND F.CDFILIAL  = :P_CDFILIAL",
        "ORDER BY C.NRINSJURCLIE"});
    // The search runs backwards from the usual: the parameter is the long text and the column is
    // looked for inside it. With P_CDCLIENTE '0001,0002', client 0002 is found at position 6 and
    // kept, while 0003 gives 0 and drops out. P_TCDCLIENTE 'T' lets every client through whatever
    // the list holds.
    qryCentroCusto.SQL = lines({
        "SELECT CC.CDCCUSCLIE, CC.NMCCUSCLIE, CL.NRINSJURCLIE, CL.IDTPIJURCLIE, CC.CDCLIENTE||CC.CDCCUSCLIE AS CHAVE",
        "  FROM CCUSCLIE CC, CLIENTE CL",
        " WHERE (CC.CDCLIENTE = CL.CDCLIENTE)",
        "   AND ((INSTR(:P_CDCLIENTE, CL.CDCLIENTE) > 0) OR (:P_TCDCLIENTE = 'T'))",
        "ORDER BY CL.NRINSJURCLIE, CC.CDCCUSCLIE"});
    // Copies the statement as it stands at this point, so it has to follow the assignment above.
    qryCentroCusto.SQL_ORACLE = qryCentroCusto.SQL;
    // The same query in SQL Server's terms: + joins the strings, and CHARINDEX takes the sought
    // text first, where INSTR takes it second. The column names stay the same because one field
    // table serves all the variants.
    qryCentroCusto.SQL_MSSQL = lines({
        "SELECT CC.CDCCUSCLIE, CC.NMCCUSCLIE, CL.NRINSJURCLIE, CL.IDTPIJURCLIE, CC.CDCLIENTE+CC.CDCCUSCLIE AS CHAVE",
        "  FROM CCUSCLIE CC, CLIENTE CL",
        " WHERE (CC.CDCLIENTE = CL.CDCLIENTE)",
        "   AND ((CHARINDEX(CL.CDCLIENTE, :P_CDCLIENTE) > 0) OR (:P_TCDCLIENTE = 'T'))",
        "ORDER BY CL.NRINSJURCLIE, CC.CDCCUSCLIE"});
    // Here the client list enters through PARAM in the FROM clause and is read back as
    // P_CDCLIENTE.PARAM. It is joined without a condition of its own, so it must yield exactly one
    // row: none would empty the result, two could repeat it.
    qryCentroCusto.SQL_IB = lines({
        "SELECT CC.CDCCUSCLIE, CC.NMCCUSCLIE, CL.NRINSJURCLIE, CL.IDTPIJURCLIE, CC.CDCLIENTE||CC.CDCCUSCLIE AS CHAVE",
        "  FROM CCUSCLIE CC, CLIENTE CL, PARAM (:P_CDCLIENTE) P_CDCLIENTE",
        " WHERE (CC.CDCLIENTE = CL.CDCLIENTE)",
        "   AND ((INSTR(P_CDCLIENTE.PARAM, CL.CDCLIENTE) > 0) OR (:P_TCDCLIENTE = 'T'))",
        "ORDER BY CL.NRINSJURCLIE, CC.CDCCUSCLIE"});
    qryProduto.SQL = lines({
        "SELECT CDPRODUTO, CDARVPROD, NMPRODUTO",
        "  FROM PRODUTO",
        " WHERE CDNVPRODUTO = :P_CDNVPRODUTO",
        "ORDER BY CDARVPROD"});

    //                     column          width label           display shown
    declare(qryFilial, "qryFilial", {
        {"CDFILIAL",        4, "Código",       0,  true},
        {"NMFILIAL",       30, "Nome",        35,  true}});
    // CDCLIENTE and IDTPIJURCLIE are declared but hidden, so they are available to code without
    // showing up as columns.
    declare(qryCliente, "qryCliente", {
        {"CDCLIENTE",      21, "",             0, false},
        {"NRINSJURCLIE",   20, "Inscrição",    0,  true},
        {"NMRAZSOCCLIE",   50, "Razão Social", 0,  true},
        {"IDTPIJURCLIE",    1, "",             0, false}});
    // CHAVE is the client code followed by the cost centre code, hence its width: 21 for CDCLIENTE
    // plus 10 for CDCCUSCLIE makes 31. Widening either code means widening this field as well.
    declare(qryCentroCusto, "qryCentroCusto", {
        {"IDTPIJURCLIE",    1, "",             0, false},
        {"CDCCUSCLIE",     10, "Código",      12,  true},
        {"NMCCUSCLIE",     40, "Nome",         0,  true},
        {"NRINSJURCLIE",   20, "Cliente",      0,  true},
        {"CHAVE",          31, "",             0, false}});
    // The three client data sets get no statement here, only fields. Each starts with the
    // one-character IDMARCADO, which is visible and has no label of its own.
    declare(cdsConsumidor, "cdsConsumidor", {
        {"IDMARCADO",       1, "",             0,  true},
        {"CDCONSUMIDOR",   21, "Código",      26,  true},
        {"NMCONSUMIDOR",   50, "Nome",        55,  true},
        {"NRINSJURCLIE",   20, "Cliente",      0,  true},
        {"IDTPIJURCLIE",    1, "",             0, false},
        {"CHAVE",          42, "",             0, false}});
    declare(cdsVerbaConsumo, "cdsVerbaConsumo", {
        {"IDMARCADO",       1, "",             0,  true},
        {"CDVERBA",         3, "Código",       0,  true},
        {"NMVERBA",        40, "Nome",         0,  true}});
    declare(cdsLocalConsumo, "cdsLocalConsumo", {
        {"IDMARCADO",       1, "",             0,  true},
        {"CDLOCAL",         3, "Código",       0,  true},
        {"NMLOCAL",        40, "Nome",         0,  true}});
    // The user sees CDARVPROD under the label Código, and the rows are sorted by it; CDPRODUTO
    // stays hidden.
    declare(qryProduto, "qryProduto", {
        {"CDPRODUTO",      10, "",             0, false},
        {"CDARVPROD",      20, "Código",       0,  true},
        {"NMPRODUTO",      50, "Nome",        60,  true}});
    // clang-format on

    cdsAnalitico.Name = QStringLiteral("cdsAnalitico");
    // No fields are declared for this set or the next, so the index column has to come with the
    // data they receive: DTVENDA here, CDCONSUMIDOR there.
    cdsAnalitico.SetIndexFieldNames(QStringLiteral("DTVENDA"));
    cdsSintetico.Name = QStringLiteral("cdsSintetico");
    cdsSintetico.SetIndexFieldNames(QStringLiteral("CDCONSUMIDOR"));

    // The data sources keep plain addresses of members of this same form and own nothing, so the
    // links are good only while the form exists.
    dtsFilial.DataSet = &qryFilial;
    dtsCliente.DataSet = &qryCliente;
    dtsCentroCusto.DataSet = &qryCentroCusto;
    dtsProduto.DataSet = &qryProduto;
    dtsConsumidor.DataSet = &cdsConsumidor;
    dtsVerbaConsumo.DataSet = &cdsVerbaConsumo;
    dtsLocalConsumo.DataSet = &cdsLocalConsumo;
}

// Vd_Filial uses the first two entries: FILI_INF when a required code is empty, FILI_N_CAD when
// the query finds no such branch.
void TfrmArqPadraoRetorno::buildCatalogue() {
    msgPadrao.SetLines({
        QStringLiteral("FILI_INF|Filial deve ser informada."),
        QStringLiteral("FILI_N_CAD|Filial não cadastrada."),
        QStringLiteral("CLIENTE|Cliente"),
        QStringLiteral("CLIENTE_INF|Cliente deve ser informado."),
        QStringLiteral("CCUSCLIE|Centro de Custo"),
        QStringLiteral("CCUSCLIE_INF|Centro de custo deve ser informado."),
        QStringLiteral("CONSUMIDOR|Consumidor"),
        QStringLiteral("CONS_INF|Consumidor deve ser informado."),
        QStringLiteral("VERBA|Verba de Consumo"),
        QStringLiteral("VERBA_INF|Verba de consumo deve ser informada."),
        QStringLiteral("LOCAL|Local de Consumo"),
        QStringLiteral("LOCAL_INF|Local de consumo deve ser informado."),
        QStringLiteral("PRODUTO|Produto"),
        QStringLiteral("PROD_INF|Produto deve ser informado."),
        QStringLiteral("DIR_INF|Diretório de destino do arquivo deve ser informado."),
        QStringLiteral("DATAINI_INF|Data inicial deve ser informada."),
        QStringLiteral("DATAFIN_INF|Data final deve ser informada."),
        QStringLiteral("DATA_INV|não é uma data válida."),
        QStringLiteral("DATAINI>DATAFIN|Data inicial deve ser menor ou igual à data final."),
        QStringLiteral("NAO_HA_DADOS|Não há dados a serem listados."),
        QStringLiteral("ARQ_GERADOS|Arquivos gerados com sucesso."),
        QStringLiteral("AGUARDE|Aguarde a geração dos arquivos..."),
    });
}
