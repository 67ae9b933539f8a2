// The screen as it is created: every control with its place, size, caption, font, colour,
// initial state and tab position, declared once in the tables below, and the steps that
// build it from them.

#include "screen/TfrmArqPadraoRetorno.h"

#include "framework/Errors.h"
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
#include <type_traits>
#include <variant>

namespace {

using S = TfrmArqPadraoRetorno;

// A control of the table: the screen's member that holds it (its type is the control's kind)
// and its name.
template <typename T> using Member = T* S::*;
using ControlMember =
    std::variant<Member<QGroupBox>, Member<QLabel>, Member<sdx::TMaskEdit>, Member<QLineEdit>,
                 Member<sdx::TBtnPesquisa>, Member<QRadioButton>, Member<sdx::TDateEditPlus>,
                 Member<sdx::TRadioGroup>>;
struct ControlRef {
    ControlMember member;
    const char* name;
};
// The member and its name, written once.
#define CONTROL(member)                                                                            \
    ControlRef { &S::member, #member }

enum class Font { Form, Bold, Regular };
enum Look : unsigned {
    Plain = 0,
    InfoColour = 1, // a field the user fills
    ButtonFace = 2, // a display that is never typed into: button face, dark text
    Disabled = 4,
    Checked = 8, // a radio button selected at the start
    NoTabStop = 16,
    LegibleDisabled = 32, // disabled only by the settings (a fixed branch): grey, yet legible
};

struct ControlRow {
    ControlRef control;
    const char* parent;
    int left, top, width, height;
    const char* caption;
    Font font;
    unsigned look;
    int tab; // position in the parent's tab order; -1 for none
};

// clang-format off
const ControlRow kControls[] = {
    // control                   parent             left top  width height caption                                             font           look                      tab
    {CONTROL(grbFilial),         "grbDadosRel",       8,   8, 460, 40, "",                                                 Font::Form,    Plain,                    0},
    {CONTROL(lblFilial),         "grbFilial",         6,  15,  35, 13, "Filial",                                           Font::Bold,    LegibleDisabled,         -1},
    {CONTROL(medFilial),         "grbFilial",        44,  12,  45, 21, "",                                                 Font::Form,    InfoColour | LegibleDisabled, 0},
    {CONTROL(btnFilial),         "grbFilial",        94,  12,  21, 21, "",                                                 Font::Form,    Plain,                   -1},
    {CONTROL(edtFilial),         "grbFilial",       120,  12, 332, 21, "",                                                 Font::Form,    ButtonFace | Disabled,    2},

    {CONTROL(grbCliente),        "grbDadosRel",       8,  49, 150, 80, "Cliente",                                          Font::Bold,    Plain,                    1},
    {CONTROL(rbtTodosCliente),   "grbCliente",       12,  24,  70, 17, "Todos",                                            Font::Bold,    Checked,                  0},
    {CONTROL(rbtListaCliente),   "grbCliente",       12,  50,  70, 17, "Lista",                                            Font::Bold,    NoTabStop,                1},
    {CONTROL(btnCliente),        "grbCliente",       94,  47,  21, 21, "",                                                 Font::Bold,    Disabled,                -1},

    {CONTROL(grbPeriodo),        "grbDadosRel",     163,  49, 150, 80, "Período",                                          Font::Bold,    Plain,                    2},
    {CONTROL(lblDe),             "grbPeriodo",        8,  24,  25, 13, "de",                                               Font::Bold,    Plain,                   -1},
    {CONTROL(lblAte),            "grbPeriodo",        8,  51,  25, 13, "até",                                              Font::Bold,    Plain,                   -1},
    {CONTROL(depDataIni),        "grbPeriodo",       40,  21, 100, 21, "",                                                 Font::Regular, InfoColour,               0},
    {CONTROL(depDataFin),        "grbPeriodo",       40,  48, 100, 21, "",                                                 Font::Regular, InfoColour,               1},

    {CONTROL(grbCCusClie),       "grbDadosRel",     318,  49, 150, 80, "Centro de Custo",                                  Font::Bold,    Plain,                    3},
    {CONTROL(rbtTodosCCusClie),  "grbCCusClie",      12,  24,  70, 17, "Todos",                                            Font::Bold,    Checked,                  0},
    {CONTROL(rbtListaCCusClie),  "grbCCusClie",      12,  50,  70, 17, "Lista",                                            Font::Bold,    NoTabStop,                1},
    {CONTROL(btnCCusClie),       "grbCCusClie",      94,  47,  21, 21, "",                                                 Font::Bold,    Disabled,                -1},

    {CONTROL(grbConsumidor),     "grbDadosRel",       8, 129, 150, 80, "Consumidor",                                       Font::Bold,    Plain,                    4},
    {CONTROL(rbtTodosCons),      "grbConsumidor",    12,  24,  70, 17, "Todos",                                            Font::Bold,    Checked,                  0},
    {CONTROL(rbtListaCons),      "grbConsumidor",    12,  50,  70, 17, "Lista",                                            Font::Bold,    NoTabStop,                1},
    {CONTROL(btnConsumidor),     "grbConsumidor",    94,  47,  21, 21, "",                                                 Font::Bold,    Disabled,                -1},

    {CONTROL(grbVerbaConsumo),   "grbDadosRel",     163, 129, 150, 80, "Verba de Consumo",                                 Font::Bold,    Plain,                    5},
    {CONTROL(rbtTodasVerba),     "grbVerbaConsumo",  12,  24,  70, 17, "Todas",                                            Font::Bold,    Checked,                  0},
    {CONTROL(rbtListaVerba),     "grbVerbaConsumo",  12,  50,  70, 17, "Lista",                                            Font::Bold,    NoTabStop,                1},
    {CONTROL(btnVerbaConsumo),   "grbVerbaConsumo",  94,  47,  21, 21, "",                                                 Font::Bold,    Disabled,                -1},

    {CONTROL(grbLocalConsumo),   "grbDadosRel",     318, 129, 150, 80, "Local de Consumo",                                 Font::Bold,    Plain,                    6},
    {CONTROL(rbtTodosLocal),     "grbLocalConsumo",  12,  24,  70, 17, "Todos",                                            Font::Bold,    Checked,                  0},
    {CONTROL(rbtListaLocal),     "grbLocalConsumo",  12,  50,  70, 17, "Lista",                                            Font::Bold,    NoTabStop,                1},
    {CONTROL(btnLocalConsumo),   "grbLocalConsumo",  94,  47,  21, 21, "",                                                 Font::Bold,    Disabled,                -1},

    {CONTROL(grbProduto),        "grbDadosRel",       8, 209, 150, 80, "Produto",                                          Font::Bold,    Plain,                    7},
    {CONTROL(rbtTodosProd),      "grbProduto",       12,  24,  70, 17, "Todos",                                            Font::Bold,    Checked,                  0},
    {CONTROL(rbtListaProd),      "grbProduto",       12,  50,  70, 17, "Lista",                                            Font::Bold,    NoTabStop,                1},
    {CONTROL(btnProduto),        "grbProduto",       94,  47,  21, 21, "",                                                 Font::Bold,    Disabled,                -1},

    {CONTROL(grbDiretorio),      "grbDadosRel",       8, 290, 460, 72, "",                                                 Font::Form,    Plain,                    8},
    {CONTROL(lblDiretorio),      "grbDiretorio",      8,  18, 310, 13, "Informe o diretório de destino do arquivo padrão", Font::Bold,    Plain,                   -1},
    {CONTROL(edtDiretorio),      "grbDiretorio",      8,  34, 295, 21, "",                                                 Font::Form,    InfoColour,               0},
    {CONTROL(btnDiretorio),      "grbDiretorio",    307,  34,  21, 21, "",                                                 Font::Form,    Plain,                   -1},
    {CONTROL(rdgTipoArquivo),    "grbDiretorio",    333,   8, 120, 56, "Tipo do Arquivo",                                  Font::Bold,    Plain,                    2},
};


// The search buttons: hint, title, data source, associated control, empty-list message.
struct SearchRow {
    sdx::TBtnPesquisa* S::*button;
    const char* hint;
    const char* title;
    sdx::TDataSource S::*source;
    const char* associate;
    const char* emptyError;
};

const SearchRow kSearchButtons[] = {
    {&S::btnFilial,       "Pesquisar", "Filial",           &S::dtsFilial,       "medFilial",        "Não há filial cadastrada."},
    {&S::btnCliente,      "Pesquisar", "Cliente",          &S::dtsCliente,      "rbtListaCliente",  "Não há cliente cadastrado."},
    {&S::btnCCusClie,     "Pesquisar", "Centro de Custo",  &S::dtsCentroCusto,  "rbtListaCCusClie", "Não há centro de custo cadastrado."},
    {&S::btnConsumidor,   "Pesquisar", "Consumidor",       &S::dtsConsumidor,   "rbtListaCons",     "Não há consumidor cadastrado."},
    {&S::btnVerbaConsumo, "Pesquisar", "Verba de Consumo", &S::dtsVerbaConsumo, "rbtListaVerba",    "Não há verba de consumo cadastrada."},
    {&S::btnLocalConsumo, "Pesquisar", "Local de Consumo", &S::dtsLocalConsumo, "rbtListaLocal",    "Não há local de consumo cadastrado."},
    {&S::btnProduto,      "Pesquisar", "Produto",          &S::dtsProduto,      "rbtListaProd",     "Não há produto cadastrado."},
    {&S::btnDiretorio,    "Abrir",     "",                 nullptr,             "edtDiretorio",     ""},
};
// clang-format on

#undef CONTROL

// The colours of the original look: the info background of fields to fill, the button face
// of displays, and the dark text that keeps a disabled display legible.
const QColor kInfoBackground(0xFF, 0xFF, 0xE1);
const QColor kButtonFace(0xF0, 0xF0, 0xF0);
const QColor kDisplayText(0x00, 0x00, 0x00);
// The text of a control that the settings disable: greyer than the enabled text, so the
// control reads as fixed, and above 4.5:1 on the button face and on the info colour.
const QColor kFixedText(0x50, 0x50, 0x50);

// Weight set explicitly in both: a font that leaves it unset takes the parent group's bold.
QFont screenFont(bool bold) {
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setPixelSize(11);
    f.setBold(bold);
    return f;
}

void paintBase(QWidget* w, const QColor& colour) {
    QPalette p = w->palette();
    p.setColor(QPalette::Base, colour);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

// A display that is never typed into: the button face, and dark text in every state, so the
// disabled branch name reads as well as any field.
void paintDisplay(QWidget* w) {
    paintBase(w, kButtonFace);
    QPalette p = w->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        p.setColor(group, QPalette::Text, kDisplayText);
    w->setPalette(p);
}

void paintFixedText(QWidget* w) {
    QPalette p = w->palette();
    p.setColor(QPalette::Disabled, QPalette::Text, kFixedText);
    p.setColor(QPalette::Disabled, QPalette::WindowText, kFixedText);
    w->setPalette(p);
}

// A new control of type T with its caption.
template <typename T> T* makeControl(const QString& caption, QWidget* parent) {
    if constexpr (std::is_same_v<T, sdx::TRadioGroup>) {
        auto* g = new T(parent);
        g->setTitle(caption);
        return g;
    } else if constexpr (std::is_constructible_v<T, QString, QWidget*>) {
        return new T(caption, parent);
    } else {
        return new T(parent);
    }
}

// The controls built so far, by name; a name that is not there is a fault of the tables.
class ControlsByName {
public:
    void add(QWidget* w) { byName_[w->objectName()] = w; }
    QWidget* at(const char* name) const {
        auto it = byName_.find(QString::fromUtf8(name));
        if (it == byName_.end())
            throw sdx::Error(
                QStringLiteral("A tela não tem o controle \"%1\".").arg(QString::fromUtf8(name)));
        return it->second;
    }

private:
    std::map<QString, QWidget*> byName_;
};

// Tab stops per parent, in the table's tab positions.
using TabStops = std::map<QWidget*, std::vector<std::pair<int, QWidget*>>>;

void createControls(S& form, ControlsByName& controls, TabStops& tabs) {
    for (const ControlRow& row : kControls) {
        QWidget* parent = controls.at(row.parent);
        const QString caption = QString::fromUtf8(row.caption);
        QWidget* w = std::visit(
            [&](auto member) -> QWidget* {
                using T = std::remove_pointer_t<std::remove_reference_t<decltype(form.*member)>>;
                T* control = makeControl<T>(caption, parent);
                form.*member = control;
                return control;
            },
            row.control.member);
        w->setObjectName(QString::fromUtf8(row.control.name));
        w->setGeometry(row.left, row.top, row.width, row.height);
        if (row.font != Font::Form) w->setFont(screenFont(row.font == Font::Bold));
        if (row.look & InfoColour) paintBase(w, kInfoBackground);
        if (row.look & ButtonFace) paintDisplay(w);
        if (row.look & LegibleDisabled) paintFixedText(w);
        if (row.look & Disabled) w->setEnabled(false);
        if (auto* radio = qobject_cast<QRadioButton*>(w)) radio->setChecked(row.look & Checked);
        if (row.tab >= 0) tabs[parent].emplace_back(row.tab, w);
        controls.add(w);
    }
}

// Settings that the table has no column for.
void applyControlSettings(S& form) {
    form.medFilial->SetEditMask(QStringLiteral(">aaaa;0; "));
    form.medFilial->setMaxLength(4);
    for (sdx::TDateEditPlus* d : {form.depDataIni, form.depDataFin}) {
        d->SetValidDateColor(Qt::blue);
        d->SetWeekDayNames({QStringLiteral("Domingo"), QStringLiteral("Segunda"),
                            QStringLiteral("Terça"), QStringLiteral("Quarta"),
                            QStringLiteral("Quinta"), QStringLiteral("Sexta"),
                            QStringLiteral("Sábado")});
        d->SaveTime = false;
    }
    form.rdgTipoArquivo->SetItems({QStringLiteral("Texto"), QStringLiteral("Planilha Excel")});
    form.rdgTipoArquivo->SetItemIndex(0);
}

void setUpSearchButtons(S& form, const ControlsByName& controls) {
    for (const SearchRow& row : kSearchButtons) {
        sdx::TBtnPesquisa* b = form.*row.button;
        b->SetHint(QString::fromUtf8(row.hint));
        b->Title = QString::fromUtf8(row.title);
        b->DataSource = row.source ? &(form.*row.source) : nullptr;
        b->SetAssociate(controls.at(row.associate));
        b->EmptyError = QString::fromUtf8(row.emptyError);
    }
    form.btnDiretorio->setIcon(sdx::GlyphIcon(sdx::Glyph::Folder));
}

void chainTabOrder(S& form, TabStops& tabs) {
    // Only the selected radio button of a group is a tab stop.
    for (QRadioButton* r : form.findChildren<QRadioButton*>()) {
        auto follow = [r](bool on) { r->setFocusPolicy(on ? Qt::StrongFocus : Qt::ClickFocus); };
        follow(r->isChecked());
        QObject::connect(r, &QRadioButton::toggled, r, follow);
    }
    // The groups in their order, inside each group its tab stops in theirs.
    std::vector<QWidget*> chain;
    std::function<void(QWidget*)> walk = [&](QWidget* parent) {
        auto& list = tabs[parent];
        std::stable_sort(list.begin(), list.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto& [tab, w] : list) {
            if (auto* g = qobject_cast<sdx::TRadioGroup*>(w)) {
                for (int i = 0; g->Button(i); ++i) chain.push_back(g->Button(i));
            } else if (qobject_cast<QGroupBox*>(w)) {
                walk(w);
            } else {
                // A composite control (a date edit) moves as one block with its inner edit;
                // chaining the inner edit alone would leave the composite behind as a second
                // way into it from its old place.
                chain.push_back(w);
            }
        }
    };
    walk(form.grbDadosRel);
    for (std::size_t i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
    // Closed into a ring: Tab from the last stop comes back to the first.
    if (chain.size() > 1) QWidget::setTabOrder(chain.back(), chain.front());
}

} // namespace

void TfrmArqPadraoRetorno::buildScreen() {
    setWindowTitle(QStringLiteral("Arquivo Padrão de Retorno"));
    lblCodTela->setText(QStringLiteral("SDX16150"));
    SetClientArea(532, 371, 477);
    move(434, 182);

    ControlsByName controls;
    controls.add(grbDadosRel);
    TabStops tabs;
    createControls(*this, controls, tabs);
    applyControlSettings(*this);
    setUpSearchButtons(*this, controls);
    chainTabOrder(*this, tabs);
}
