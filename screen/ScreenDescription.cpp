// The screen as it is created: every control with its place, size, caption, font, colour,
// initial state and tab position, declared once in the tables below.

#include "screen/TfrmArqPadraoRetorno.h"

#include "widgets/Glyphs.h"
#include "widgets/TBtnPesquisa.h"
#include "widgets/TDateEditPlus.h"
#include "widgets/TMaskEdit.h"
#include "widgets/TRadioGroup.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include <map>

namespace {

enum class Kind { Group, Label, MaskEdit, Edit, Search, Radio, DateEdit, RadioGroup };
enum class Font { Form, Bold, Regular };
enum Look : unsigned {
    Plain = 0,
    InfoColour = 1, // a field the user fills
    ButtonFace = 2, // a display that is never typed into
    Disabled = 4,
    Checked = 8, // a radio button selected at the start
    NoTabStop = 16,
};

struct ControlRow {
    const char* name;
    Kind kind;
    const char* parent;
    int left, top, width, height;
    const char* caption;
    Font font;
    unsigned look;
    int tab; // position in the parent's tab order; -1 for none
};

// clang-format off
const ControlRow kControls[] = {
    // name              kind              parent             left top  width height caption                                             font           look                      tab
    {"grbFilial",        Kind::Group,      "grbDadosRel",       8,   8, 460, 40, "",                                                 Font::Form,    Plain,                    0},
    {"lblFilial",        Kind::Label,      "grbFilial",         6,  15,  35, 13, "Filial",                                           Font::Bold,    Plain,                   -1},
    {"medFilial",        Kind::MaskEdit,   "grbFilial",        44,  12,  45, 21, "",                                                 Font::Form,    InfoColour,               0},
    {"btnFilial",        Kind::Search,     "grbFilial",        94,  12,  21, 21, "",                                                 Font::Form,    Plain,                   -1},
    {"edtFilial",        Kind::Edit,       "grbFilial",       120,  12, 332, 21, "",                                                 Font::Form,    ButtonFace | Disabled,    2},

    {"grbCliente",       Kind::Group,      "grbDadosRel",       8,  49, 150, 80, "Cliente",                                          Font::Bold,    Plain,                    1},
    {"rbtTodosCliente",  Kind::Radio,      "grbCliente",       12,  24,  70, 17, "Todos",                                            Font::Bold,    Checked,                  0},
    {"rbtListaCliente",  Kind::Radio,      "grbCliente",       12,  50,  70, 17, "Lista",                                            Font::Bold,    NoTabStop,                1},
    {"btnCliente",       Kind::Search,     "grbCliente",       94,  47,  21, 21, "",                                                 Font::Bold,    Disabled,                -1},

    {"grbPeriodo",       Kind::Group,      "grbDadosRel",     163,  49, 150, 80, "Período",                                          Font::Bold,    Plain,                    2},
    {"lblDe",            Kind::Label,      "grbPeriodo",        8,  24,  25, 13, "de",                                               Font::Bold,    Plain,                   -1},
    {"lblAte",           Kind::Label,      "grbPeriodo",        8,  51,  25, 13, "até",                                              Font::Bold,    Plain,                   -1},
    {"depDataIni",       Kind::DateEdit,   "grbPeriodo",       40,  21, 100, 21, "",                                                 Font::Regular, InfoColour,               0},
    {"depDataFin",       Kind::DateEdit,   "grbPeriodo",       40,  48, 100, 21, "",                                                 Font::Regular, InfoColour,               1},

    {"grbCCusClie",      Kind::Group,      "grbDadosRel",     318,  49, 150, 80, "Centro de Custo",                                  Font::Bold,    Plain,                    3},
    {"rbtTodosCCusClie", Kind::Radio,      "grbCCusClie",      12,  24,  70, 17, "Todos",                                            Font::Bold,    Checked,                  0},
    {"rbtListaCCusClie", Kind::Radio,      "grbCCusClie",      12,  50,  70, 17, "Lista",                                            Font::Bold,    NoTabStop,                1},
    {"btnCCusClie",      Kind::Search,     "grbCCusClie",      94,  47,  21, 21, "",                                                 Font::Bold,    Disabled,                -1},

    {"grbConsumidor",    Kind::Group,      "grbDadosRel",       8, 129, 150, 80, "Consumidor",                                       Font::Bold,    Plain,                    4},
    {"rbtTodosCons",     Kind::Radio,      "grbConsumidor",    12,  24,  70, 17, "Todos",                                            Font::Bold,    Checked,                  0},
    {"rbtListaCons",     Kind::Radio,      "grbConsumidor",    12,  50,  70, 17, "Lista",                                            Font::Bold,    NoTabStop,                1},
    {"btnConsumidor",    Kind::Search,     "grbConsumidor",    94,  47,  21, 21, "",                                                 Font::Bold,    Disabled,                -1},

    {"grbVerbaConsumo",  Kind::Group,      "grbDadosRel",     163, 129, 150, 80, "Verba de Consumo",                                 Font::Bold,    Plain,                    5},
    {"rbtTodasVerba",    Kind::Radio,      "grbVerbaConsumo",  12,  24,  70, 17, "Todas",                                            Font::Bold,    Checked,                  0},
    {"rbtListaVerba",    Kind::Radio,      "grbVerbaConsumo",  12,  50,  70, 17, "Lista",                                            Font::Bold,    NoTabStop,                1},
    {"btnVerbaConsumo",  Kind::Search,     "grbVerbaConsumo",  94,  47,  21, 21, "",                                                 Font::Bold,    Disabled,                -1},

    {"grbLocalConsumo",  Kind::Group,      "grbDadosRel",     318, 129, 150, 80, "Local de Consumo",                                 Font::Bold,    Plain,                    6},
    {"rbtTodosLocal",    Kind::Radio,      "grbLocalConsumo",  12,  24,  70, 17, "Todos",                                            Font::Bold,    Checked,                  0},
    {"rbtListaLocal",    Kind::Radio,      "grbLocalConsumo",  12,  50,  70, 17, "Lista",                                            Font::Bold,    NoTabStop,                1},
    {"btnLocalConsumo",  Kind::Search,     "grbLocalConsumo",  94,  47,  21, 21, "",                                                 Font::Bold,    Disabled,                -1},

    {"grbProduto",       Kind::Group,      "grbDadosRel",       8, 209, 150, 80, "Produto",                                          Font::Bold,    Plain,                    7},
    {"rbtTodosProd",     Kind::Radio,      "grbProduto",       12,  24,  70, 17, "Todos",                                            Font::Bold,    Checked,                  0},
    {"rbtListaProd",     Kind::Radio,      "grbProduto",       12,  50,  70, 17, "Lista",                                            Font::Bold,    NoTabStop,                1},
    {"btnProduto",       Kind::Search,     "grbProduto",       94,  47,  21, 21, "",                                                 Font::Bold,    Disabled,                -1},

    {"grbDiretorio",     Kind::Group,      "grbDadosRel",       8, 290, 460, 72, "",                                                 Font::Form,    Plain,                    8},
    {"lblDiretorio",     Kind::Label,      "grbDiretorio",      8,  18, 310, 13, "Informe o diretório de destino do arquivo padrão", Font::Bold,    Plain,                   -1},
    {"edtDiretorio",     Kind::Edit,       "grbDiretorio",      8,  34, 295, 21, "",                                                 Font::Form,    InfoColour,               0},
    {"btnDiretorio",     Kind::Search,     "grbDiretorio",    307,  34,  21, 21, "",                                                 Font::Form,    Plain,                   -1},
    {"rdgTipoArquivo",   Kind::RadioGroup, "grbDiretorio",    333,   8, 120, 56, "Tipo do Arquivo",                                  Font::Bold,    Plain,                    2},
};

// The search buttons: hint, title, data source, associated control, empty-list message.
struct SearchRow {
    const char* name;
    const char* hint;
    const char* title;
    sdx::TDataSource TfrmArqPadraoRetorno::*source;
    const char* associate;
    const char* emptyError;
};

const SearchRow kSearchButtons[] = {
    {"btnFilial",       "Pesquisar", "Filial",           &TfrmArqPadraoRetorno::dtsFilial,       "medFilial",        "Não há filial cadastrada."},
    {"btnCliente",      "Pesquisar", "Cliente",          &TfrmArqPadraoRetorno::dtsCliente,      "rbtListaCliente",  "Não há cliente cadastrado."},
    {"btnCCusClie",     "Pesquisar", "Centro de Custo",  &TfrmArqPadraoRetorno::dtsCentroCusto,  "rbtListaCCusClie", "Não há centro de custo cadastrado."},
    {"btnConsumidor",   "Pesquisar", "Consumidor",       &TfrmArqPadraoRetorno::dtsConsumidor,   "rbtListaCons",     "Não há consumidor cadastrado."},
    {"btnVerbaConsumo", "Pesquisar", "Verba de Consumo", &TfrmArqPadraoRetorno::dtsVerbaConsumo, "rbtListaVerba",    "Não há verba de consumo cadastrada."},
    {"btnLocalConsumo", "Pesquisar", "Local de Consumo", &TfrmArqPadraoRetorno::dtsLocalConsumo, "rbtListaLocal",    "Não há local de consumo cadastrado."},
    {"btnProduto",      "Pesquisar", "Produto",          &TfrmArqPadraoRetorno::dtsProduto,      "rbtListaProd",     "Não há produto cadastrado."},
    {"btnDiretorio",    "Abrir",     "",                 nullptr,                                "edtDiretorio",     ""},
};
// clang-format on

// The colours of the original look: the info background of fields to fill and the button
// face of displays.
const QColor kInfoBackground(0xFF, 0xFF, 0xE1);
const QColor kButtonFace(0xF0, 0xF0, 0xF0);

QFont boldFont() {
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setPixelSize(11);
    f.setBold(true);
    return f;
}

QFont regularFont() {
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setPixelSize(11);
    return f;
}

void paintBase(QWidget* w, const QColor& colour) {
    QPalette p = w->palette();
    p.setColor(QPalette::Base, colour);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

} // namespace

void TfrmArqPadraoRetorno::buildScreen() {
    setWindowTitle(QStringLiteral("Arquivo Padrão de Retorno"));
    lblCodTela->setText(QStringLiteral("SDX16150"));
    SetClientArea(532, 371, 477);
    move(434, 182);

    std::map<QString, QWidget*> byName{{QStringLiteral("grbDadosRel"), grbDadosRel}};
    std::map<QWidget*, std::vector<std::pair<int, QWidget*>>> tabs;
    for (const ControlRow& row : kControls) {
        QWidget* parent = byName.at(QString::fromUtf8(row.parent));
        QString caption = QString::fromUtf8(row.caption);
        QWidget* w = nullptr;
        switch (row.kind) {
        case Kind::Group: w = new QGroupBox(caption, parent); break;
        case Kind::Label: w = new QLabel(caption, parent); break;
        case Kind::MaskEdit: w = new sdx::TMaskEdit(parent); break;
        case Kind::Edit: w = new QLineEdit(parent); break;
        case Kind::Search: w = new sdx::TBtnPesquisa(parent); break;
        case Kind::Radio: w = new QRadioButton(caption, parent); break;
        case Kind::DateEdit: w = new sdx::TDateEditPlus(parent); break;
        case Kind::RadioGroup: {
            auto* g = new sdx::TRadioGroup(parent);
            g->setTitle(caption);
            w = g;
            break;
        }
        }
        w->setObjectName(QString::fromUtf8(row.name));
        w->setGeometry(row.left, row.top, row.width, row.height);
        if (row.font == Font::Bold) w->setFont(boldFont());
        else if (row.font == Font::Regular) w->setFont(regularFont());
        if (row.look & InfoColour) paintBase(w, kInfoBackground);
        if (row.look & ButtonFace) paintBase(w, kButtonFace);
        if (row.look & Disabled) w->setEnabled(false);
        if (auto* radio = qobject_cast<QRadioButton*>(w)) radio->setChecked(row.look & Checked);
        if (row.tab >= 0) tabs[parent].emplace_back(row.tab, w);
        byName[w->objectName()] = w;
    }

    auto find = [&byName](const char* name) { return byName.at(QString::fromUtf8(name)); };
    grbFilial = static_cast<QGroupBox*>(find("grbFilial"));
    lblFilial = static_cast<QLabel*>(find("lblFilial"));
    medFilial = static_cast<sdx::TMaskEdit*>(find("medFilial"));
    btnFilial = static_cast<sdx::TBtnPesquisa*>(find("btnFilial"));
    edtFilial = static_cast<QLineEdit*>(find("edtFilial"));
    grbCliente = static_cast<QGroupBox*>(find("grbCliente"));
    rbtTodosCliente = static_cast<QRadioButton*>(find("rbtTodosCliente"));
    rbtListaCliente = static_cast<QRadioButton*>(find("rbtListaCliente"));
    btnCliente = static_cast<sdx::TBtnPesquisa*>(find("btnCliente"));
    grbPeriodo = static_cast<QGroupBox*>(find("grbPeriodo"));
    lblDe = static_cast<QLabel*>(find("lblDe"));
    lblAte = static_cast<QLabel*>(find("lblAte"));
    depDataIni = static_cast<sdx::TDateEditPlus*>(find("depDataIni"));
    depDataFin = static_cast<sdx::TDateEditPlus*>(find("depDataFin"));
    grbCCusClie = static_cast<QGroupBox*>(find("grbCCusClie"));
    rbtTodosCCusClie = static_cast<QRadioButton*>(find("rbtTodosCCusClie"));
    rbtListaCCusClie = static_cast<QRadioButton*>(find("rbtListaCCusClie"));
    btnCCusClie = static_cast<sdx::TBtnPesquisa*>(find("btnCCusClie"));
    grbConsumidor = static_cast<QGroupBox*>(find("grbConsumidor"));
    rbtTodosCons = static_cast<QRadioButton*>(find("rbtTodosCons"));
    rbtListaCons = static_cast<QRadioButton*>(find("rbtListaCons"));
    btnConsumidor = static_cast<sdx::TBtnPesquisa*>(find("btnConsumidor"));
    grbVerbaConsumo = static_cast<QGroupBox*>(find("grbVerbaConsumo"));
    rbtTodasVerba = static_cast<QRadioButton*>(find("rbtTodasVerba"));
    rbtListaVerba = static_cast<QRadioButton*>(find("rbtListaVerba"));
    btnVerbaConsumo = static_cast<sdx::TBtnPesquisa*>(find("btnVerbaConsumo"));
    grbLocalConsumo = static_cast<QGroupBox*>(find("grbLocalConsumo"));
    rbtTodosLocal = static_cast<QRadioButton*>(find("rbtTodosLocal"));
    rbtListaLocal = static_cast<QRadioButton*>(find("rbtListaLocal"));
    btnLocalConsumo = static_cast<sdx::TBtnPesquisa*>(find("btnLocalConsumo"));
    grbProduto = static_cast<QGroupBox*>(find("grbProduto"));
    rbtTodosProd = static_cast<QRadioButton*>(find("rbtTodosProd"));
    rbtListaProd = static_cast<QRadioButton*>(find("rbtListaProd"));
    btnProduto = static_cast<sdx::TBtnPesquisa*>(find("btnProduto"));
    grbDiretorio = static_cast<QGroupBox*>(find("grbDiretorio"));
    lblDiretorio = static_cast<QLabel*>(find("lblDiretorio"));
    edtDiretorio = static_cast<QLineEdit*>(find("edtDiretorio"));
    btnDiretorio = static_cast<sdx::TBtnPesquisa*>(find("btnDiretorio"));
    rdgTipoArquivo = static_cast<sdx::TRadioGroup*>(find("rdgTipoArquivo"));

    // Settings that the table has no column for.
    medFilial->SetEditMask(QStringLiteral(">aaaa;0; "));
    medFilial->setMaxLength(4);
    for (sdx::TDateEditPlus* d : {depDataIni, depDataFin}) {
        d->SetValidDateColor(Qt::blue);
        d->SetWeekDayNames({QStringLiteral("Domingo"), QStringLiteral("Segunda"),
                            QStringLiteral("Terça"), QStringLiteral("Quarta"),
                            QStringLiteral("Quinta"), QStringLiteral("Sexta"),
                            QStringLiteral("Sábado")});
        d->SaveTime = false;
    }
    rdgTipoArquivo->SetItems({QStringLiteral("Texto"), QStringLiteral("Planilha Excel")});
    rdgTipoArquivo->SetItemIndex(0);

    for (const SearchRow& row : kSearchButtons) {
        auto* b = static_cast<sdx::TBtnPesquisa*>(find(row.name));
        b->setToolTip(QString::fromUtf8(row.hint));
        b->Title = QString::fromUtf8(row.title);
        b->DataSource = row.source ? &(this->*row.source) : nullptr;
        b->Associate = find(row.associate);
        b->EmptyError = QString::fromUtf8(row.emptyError);
    }
    btnDiretorio->setIcon(sdx::GlyphIcon(sdx::Glyph::Folder));

    // Tab order: the groups in their order, inside each group its tab stops in theirs.
    // Only the selected radio button of an all-or-list group is a tab stop.
    for (QRadioButton* r : findChildren<QRadioButton*>()) {
        auto follow = [r](bool on) { r->setFocusPolicy(on ? Qt::StrongFocus : Qt::ClickFocus); };
        follow(r->isChecked());
        connect(r, &QRadioButton::toggled, r, follow);
    }
    std::vector<QWidget*> chain;
    std::function<void(QWidget*)> walk = [&](QWidget* parent) {
        auto& list = tabs[parent];
        std::stable_sort(list.begin(), list.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto& [tab, w] : list) {
            if (qobject_cast<QGroupBox*>(w) && !qobject_cast<sdx::TRadioGroup*>(w)) walk(w);
            else if (auto* g = qobject_cast<sdx::TRadioGroup*>(w)) {
                for (int i = 0; g->Button(i); ++i) chain.push_back(g->Button(i));
            } else chain.push_back(w->focusProxy() ? w->focusProxy() : w);
        }
    };
    walk(grbDadosRel);
    for (std::size_t i = 1; i < chain.size(); ++i) setTabOrder(chain[i - 1], chain[i]);
}
