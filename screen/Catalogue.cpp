// The screen's message catalogue: every fixed text its code shows, by key.

#include "screen/TfrmArqPadraoRetorno.h"

// Each line is a key, a bar and the text. The checks pass the key to msgPadrao.Msg, so renaming
// one here means changing its callers too. DATA_INV holds only the end of a sentence: checkDate
// puts the quoted input before it, and a rejected 31/02/2024 reads "'31/02/2024' não é uma data
// válida." In DATAINI>DATAFIN the sign is just part of the key; the comparison itself is made in
// Vd_Data.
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
