#include "widgets/TBtnPesquisa.h"

#include "framework/DataSet.h"
#include "framework/Dialogs.h"
#include "framework/Errors.h"
#include "widgets/EventBinding.h"
#include "widgets/Glyphs.h"

namespace sdx {

TBtnPesquisa::TBtnPesquisa(QWidget* parent) : QToolButton(parent) {
    setFixedSize(21, 21);
    setIcon(GlyphIcon(Glyph::Search));
    setIconSize(QSize(16, 16));
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QToolButton::clicked, this, &TBtnPesquisa::Press);
}

void TBtnPesquisa::Press() {
    RunHandler([this] {
        if (OnClick) {
            OnClick(*this);
            return;
        }
        bool flag = true;
        if (OnBeforePesq) OnBeforePesq(*this, flag);
        if (!flag) return;
        if (!DataSource || !DataSource->DataSet)
            throw sdx::Error(QStringLiteral("O botão de pesquisa \"%1\" não tem fonte de dados.")
                                 .arg(Title.isEmpty() ? objectName() : Title));
        TDataSet& ds = *DataSource->DataSet;
        PickRequest request;
        request.title = Title;
        request.dataSet = &ds;
        request.emptyMessage = EmptyError;
        std::optional<std::size_t> picked = CurrentDialogs().PickOne(request);
        if (!picked) return;
        ds.SetRecNo(*picked);
        if (OnAfterPesq) OnAfterPesq(*this);
        if (Associate && Associate->isVisible() && Associate->isEnabled())
            Associate->setFocus(Qt::OtherFocusReason);
    });
}

} // namespace sdx
