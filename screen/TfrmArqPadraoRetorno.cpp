// The screen's creation, activation and connection, and the binding of every control's
// events to its handler.

#include "screen/TfrmArqPadraoRetorno.h"

#include "framework/Dialogs.h"
#include "framework/HostContext.h"
#include "widgets/EventBinding.h"
#include "widgets/TBtnPesquisa.h"
#include "widgets/TButtonFlat.h"
#include "widgets/TDateEditPlus.h"
#include "widgets/TMaskEdit.h"
#include "widgets/TRadioGroup.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

namespace {

// Routes the key presses of a field that takes no typing to its handler; a character that
// the handler turned into the null character never reaches the field.
class KeyPressFilter : public QObject {
public:
    KeyPressFilter(QObject* parent, std::function<void(QChar&)> handler)
        : QObject(parent), handler_(std::move(handler)) {}

protected:
    // Returning true ends the event here; returning false lets the field handle it as usual. The
    // handler vetoes a key by setting it to null: for "a" it gets 'a', and if it leaves it alone
    // the field receives the original event. Any other replacement has no effect, because only
    // null is looked at afterwards.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() != QEvent::KeyPress) return false;
        auto* k = static_cast<QKeyEvent*>(e);
        QChar key;
        // Backspace is tested first because the text of its event is not printable and the next
        // test would miss it.
        if (k->key() == Qt::Key_Backspace) key = QChar(8);
        else if (!k->text().isEmpty() && k->text()[0].isPrint()) key = k->text()[0];
        // The control characters of pasting and cutting change the text as typing would.
        else if (k->matches(QKeySequence::Paste)) key = QChar(22);
        else if (k->matches(QKeySequence::Cut)) key = QChar(24);
        else return false; // no character: Delete, arrows, Tab, copying
        sdx::RunHandler([&] { handler_(key); });
        return key.isNull();
    }

private:
    std::function<void(QChar&)> handler_;
};

} // namespace

// bindEvents has to run last: it dereferences the control pointers, which have no initial value,
// and looks up fields of the queries and data sets, so the build steps must come before it.
TfrmArqPadraoRetorno::TfrmArqPadraoRetorno(QWidget* parent) : sdx::TfrmRotiGeral(parent) {
    setObjectName(QStringLiteral("frmArqPadraoRetorno"));
    buildScreen();
    buildCatalogue();
    buildDataComponents();
    bindEvents();
}

TfrmArqPadraoRetorno::~TfrmArqPadraoRetorno() = default;

bool boPrimVez = false;

void TfrmArqPadraoRetorno::FormCreate() {
    sdx::TfrmRotiGeral::FormCreate();
    {
        // The inner block ends the indicator's life as soon as Open returns, and also when Open
        // throws; in that case the rest of the method is skipped and boPrimVez is not set.
        sdx::TShowAvi wait(sdx::CurrentHost().mainWindow, 0);
        netArqPadraoRetorno.Open();
    }
    boPrimVez = true;
    qryProduto.FieldByName(QStringLiteral("CDARVPROD")).EditMask = sdx::DBPict(0);
}

// Reads the host's settings when the event runs, not when the screen is built. The timeout arrives
// in seconds and the connection takes milliseconds: 30 becomes 30000.
void TfrmArqPadraoRetorno::netArqPadraoRetornoBeforeConnect(sdx::TNetConnection& sender) {
    sender.Host = sdx::WebURL();
    sender.Port = quint16(sdx::WebPort());
    sender.ProgressTimeoutMs = sdx::ServerProgressTimeoutS() * 1000;
}

// Later activations keep the branch the field holds and redo only the enabled state and the focus.
void TfrmArqPadraoRetorno::FormActivate() {
    if (boPrimVez) {
        // The code goes in first: a change of the code empties the name.
        medFilial->SetText(sdx::FiliProc());
        edtFilial->setText(sdx::NomeFiliProc());
        boPrimVez = false;
    }
    // When ModuFili is true the branch is locked: field, button and label are disabled together,
    // and the focus goes to the client group, since a disabled field cannot take it.
    medFilial->setEnabled(!sdx::ModuFili());
    btnFilial->setEnabled(medFilial->isEnabled());
    lblFilial->setEnabled(medFilial->isEnabled());
    if (medFilial->isEnabled()) medFilial->setFocus(Qt::OtherFocusReason);
    else rbtTodosCliente->setFocus(Qt::OtherFocusReason);
}

void TfrmArqPadraoRetorno::bindEvents() {
    netArqPadraoRetorno.OnBeforeConnect = [this](sdx::TNetConnection& c) {
        netArqPadraoRetornoBeforeConnect(c);
    };

    // textChanged is also emitted for changes made by code, so SetText in FormActivate runs
    // medFilialChange just as typing does.
    connect(medFilial, &QLineEdit::textChanged, this,
            [this] { sdx::RunHandler([this] { medFilialChange(); }); });
    sdx::OnExit(medFilial, [this] { medFilialExit(); });
    btnFilial->OnBeforePesq = [this](sdx::TBtnPesquisa& s, bool& f) { btnFilialBeforePesq(s, f); };
    btnFilial->OnAfterPesq = [this](sdx::TBtnPesquisa& s) { btnFilialAfterPesq(s); };

    // One row per all-or-list group: its two radio buttons, its search button and the method each
    // one runs. The member function pointers let a single loop bind all the groups.
    struct Group {
        QRadioButton* todos;
        void (TfrmArqPadraoRetorno::*todosClick)();
        QRadioButton* lista;
        void (TfrmArqPadraoRetorno::*listaClick)();
        sdx::TBtnPesquisa* button;
        void (TfrmArqPadraoRetorno::*buttonClick)();
    };
    const Group groups[] = {
        {rbtTodosCliente, &TfrmArqPadraoRetorno::rbtTodosClienteClick, rbtListaCliente,
         &TfrmArqPadraoRetorno::rbtListaClienteClick, btnCliente,
         &TfrmArqPadraoRetorno::btnClienteClick},
        {rbtTodosCCusClie, &TfrmArqPadraoRetorno::rbtTodosCCusClieClick, rbtListaCCusClie,
         &TfrmArqPadraoRetorno::rbtListaCCusClieClick, btnCCusClie,
         &TfrmArqPadraoRetorno::btnCCusClieClick},
        {rbtTodosCons, &TfrmArqPadraoRetorno::rbtTodosConsClick, rbtListaCons,
         &TfrmArqPadraoRetorno::rbtListaConsClick, btnConsumidor,
         &TfrmArqPadraoRetorno::btnConsumidorClick},
        {rbtTodasVerba, &TfrmArqPadraoRetorno::rbtTodasVerbaClick, rbtListaVerba,
         &TfrmArqPadraoRetorno::rbtListaVerbaClick, btnVerbaConsumo,
         &TfrmArqPadraoRetorno::btnVerbaConsumoClick},
        {rbtTodosLocal, &TfrmArqPadraoRetorno::rbtTodosLocalClick, rbtListaLocal,
         &TfrmArqPadraoRetorno::rbtListaLocalClick, btnLocalConsumo,
         &TfrmArqPadraoRetorno::btnLocalConsumoClick},
        {rbtTodosProd, &TfrmArqPadraoRetorno::rbtTodosProdClick, rbtListaProd,
         &TfrmArqPadraoRetorno::rbtListaProdClick, btnProduto,
         &TfrmArqPadraoRetorno::btnProdutoClick},
    };
    for (const Group& g : groups) {
        // A radio button's click event follows every change of its selection, by the user
        // or by code, as the selection's click event does on the original form.
        auto todosClick = g.todosClick;
        // The lambdas keep copies of these pointers: groups is a local array, gone when bindEvents
        // returns, so a captured reference to g would dangle at the first click.
        auto listaClick = g.listaClick;
        auto buttonClick = g.buttonClick;
        connect(g.todos, &QRadioButton::toggled, this, [this, todosClick](bool on) {
            if (on) sdx::RunHandler([this, todosClick] { (this->*todosClick)(); });
        });
        connect(g.lista, &QRadioButton::toggled, this, [this, listaClick](bool on) {
            if (on) sdx::RunHandler([this, listaClick] { (this->*listaClick)(); });
        });
        g.button->OnClick = [this, buttonClick](sdx::TBtnPesquisa&) { (this->*buttonClick)(); };
    }

    sdx::OnExit(depDataIni, [this] { depDataIniExit(); });
    sdx::OnExit(depDataFin, [this] { depDataFinExit(); });
    edtDiretorio->installEventFilter(
        new KeyPressFilter(edtDiretorio, [this](QChar& key) { edtDiretorioKeyPress(key); }));
    btnDiretorio->OnClick = [this](sdx::TBtnPesquisa&) { btnDiretorioClick(); };
    sbtConfirma->OnClick = [this](sdx::TButtonFlat&) { sbtConfirmaClick(); };

    // OnGetText belongs to one field object, so the same field name is bound three times, once for
    // each data set that has it.
    qryCliente.FieldByName(QStringLiteral("NRINSJURCLIE")).OnGetText =
        [this](sdx::TField& f, QString& t, bool d) { qryClienteNRINSJURCLIEGetText(f, t, d); };
    qryCentroCusto.FieldByName(QStringLiteral("NRINSJURCLIE")).OnGetText =
        [this](sdx::TField& f, QString& t, bool d) { qryCentroCustoNRINSJURCLIEGetText(f, t, d); };
    cdsConsumidor.FieldByName(QStringLiteral("NRINSJURCLIE")).OnGetText =
        [this](sdx::TField& f, QString& t, bool d) { cdsConsumidorNRINSJURCLIEGetText(f, t, d); };
}
