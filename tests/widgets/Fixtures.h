#pragma once
// What the widget tests share: a small consumer list as the screens fill it (code, name, a
// document number shown through the mask of its person type, two hidden columns), and ways
// to drive modal dialogs and item views.

#include "framework/DataSet.h"
#include "framework/Dialogs.h"
#include "framework/Helpers.h"
#include "support/Waits.h"

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <vector>

namespace sdxtest {

struct Consumer {
    const char* code;
    const char* name;
    const char* document;
    const char* type; // "J" company, "F" person
};

inline const std::vector<Consumer>& sampleConsumers() {
    static const std::vector<Consumer> rows = {
        {"0001", "João da Silva", "12345678901", "F"},
        {"0002", "Conceição Alimentos Ltda", "12345678000199", "J"},
        {"0003", "Maria Souza", "98765432100", "F"},
        {"0004", "Restaurante Silveira", "11222333000144", "J"},
        {"0005", "Ângela Müller", "55566677788", "F"},
    };
    return rows;
}

// Declares the consumer fields and loads `rows` into `ds`.
inline void loadConsumers(sdx::TDataSet& ds,
                          const std::vector<Consumer>& rows = sampleConsumers()) {
    using sdx::TFieldType;
    ds.Name = QStringLiteral("cdsConsumidor");
    auto& code = ds.AddField(QStringLiteral("CDCONSUMIDOR"), TFieldType::String, 4);
    code.DisplayLabel = QStringLiteral("Código");
    auto& name = ds.AddField(QStringLiteral("NMCONSUMIDOR"), TFieldType::String, 40);
    name.DisplayLabel = QStringLiteral("Nome");
    name.DisplayWidth = 30;
    auto& doc = ds.AddField(QStringLiteral("NRINSJURCLIE"), TFieldType::String, 14);
    doc.DisplayWidth = 18; // no label: the heading is the field name
    auto& type = ds.AddField(QStringLiteral("IDTPIJURCLIE"), TFieldType::String, 1);
    type.Visible = false;
    auto& key = ds.AddField(QStringLiteral("CHAVE"), TFieldType::String, 10);
    key.Visible = false;
    sdx::TDataSet* set = &ds;
    doc.OnGetText = [set](sdx::TField& sender, QString& text, bool) {
        bool company =
            set->FieldByName(QStringLiteral("IDTPIJURCLIE")).AsString() == QLatin1String("J");
        text = sdx::FormatMaskText(company ? QStringLiteral("99.999.999/9999-99")
                                           : QStringLiteral("999.999.999-99"),
                                   sender.AsString());
    };
    ds.markDeclaredFields();
    for (const Consumer& r : rows) {
        code.appendString(r.code);
        name.appendString(r.name);
        doc.appendString(r.document);
        type.appendString(r.type);
        key.appendString(std::string("K") + r.code);
    }
    ds.finishLoad(rows.size());
}

// Runs `act` on the next modal widget that opens (for dialogs started with exec()).
inline void whenModal(std::function<void(QWidget*)> act) {
    auto* timer = new QTimer(qApp);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, act] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            timer->stop();
            timer->deleteLater();
            act(w);
        }
    });
    timer->start();
}

// A user's double-click: a click, then the press that the platform reports as a double-click.
inline void doubleClick(QWidget* viewport, QPoint at) {
    QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
}

inline sdx::PickRequest request(const QString& title, sdx::TDataSet* ds,
                                const QString& keyField = {}, const QStringList& marked = {},
                                const QString& emptyMessage = {}) {
    sdx::PickRequest r;
    r.title = title;
    r.dataSet = ds;
    r.keyField = keyField;
    r.marked = marked;
    r.emptyMessage = emptyMessage;
    return r;
}

} // namespace sdxtest
