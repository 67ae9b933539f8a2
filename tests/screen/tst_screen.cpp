// The screen as created, the branch field with its search, the period and the destination,
// driven through the real controls.

#include "ScreenFixture.h"

#include "framework/Errors.h"

#include "widgets/TBtnPesquisa.h"
#include "widgets/TButtonFlat.h"
#include "widgets/TDateEditPlus.h"
#include "widgets/TMaskEdit.h"
#include "widgets/TRadioGroup.h"

#include <QClipboard>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QTest>

#include <cmath>

using Event = sdx::RecordingDialogs::Event;

using sdxtest::focusTarget;
using sdxtest::typeInto;

class ScreenTest : public QObject {
    Q_OBJECT

    std::unique_ptr<sdxtest::ScreenFixture> fx;
    // Points into what fx owns and is valid from init to cleanup only.
    TfrmArqPadraoRetorno* f = nullptr;

    // WCAG's contrast ratio of two colours.
    static double contrast(const QColor& a, const QColor& b) {
        // Relative luminance runs from 0 for black to 1 for white: each channel is made linear
        // first and then weighted, and the three weights add up to 1.
        auto luminance = [](const QColor& c) {
            auto channel = [](double v) {
                return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
            };
            return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
                   0.0722 * channel(c.blueF());
        };
        // The lighter colour goes on top, so the order of the arguments does not matter. Equal
        // colours give 1, and black on white gives 1.05 / 0.05 = 21.
        double la = luminance(a), lb = luminance(b);
        return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
    }

private slots:
    void init() {
        fx = std::make_unique<sdxtest::ScreenFixture>();
        f = &fx->open();
    }
    void cleanup() {
        f = nullptr;
        fx.reset();
    }

    void freshScreenHasItsSizeAndStates() {
        QCOMPARE(f->size(), QSize(532, 371));
        // Equal limits mean that the window cannot be resized, which the fixed positions tested
        // below rely on.
        QCOMPARE(f->minimumSize(), f->maximumSize());
        QCOMPARE(f->windowTitle(), QString("Arquivo Padrão de Retorno"));
        QCOMPARE(f->lblCodTela->text(), QString("SDX16150"));
        // The base form's parts as this screen sets them: the data area, the button column
        // right of it and the screen code's width.
        QCOMPARE(f->grbDadosRel->size(), QSize(477, 371));
        // The column starts where the 477 wide data area ends, which leaves it 55 of the 532
        // pixels.
        QCOMPARE(f->panMenu->x(), 477);
        QCOMPARE(f->panMenu->height(), 371);
        QCOMPARE(f->lblCodTela->width(), 52);
        // These six stay disabled as long as their group stands on "all". The object name goes
        // into the message because a failure inside the loop would not tell which button it was.
        for (sdx::TBtnPesquisa* b : {f->btnCliente, f->btnCCusClie, f->btnConsumidor,
                                     f->btnVerbaConsumo, f->btnLocalConsumo, f->btnProduto})
            QVERIFY2(!b->isEnabled(), qPrintable(b->objectName()));
        // The branch and folder buttons belong to no all-or-list choice, so they work from the
        // start.
        QVERIFY(f->btnFilial->isEnabled());
        QVERIFY(f->btnDiretorio->isEnabled());
        for (QRadioButton* r : {f->rbtTodosCliente, f->rbtTodosCCusClie, f->rbtTodosCons,
                                f->rbtTodasVerba, f->rbtTodosLocal, f->rbtTodosProd})
            QVERIFY(r->isChecked());
        QCOMPARE(f->rbtTodasVerba->text(), QString("Todas"));
        QCOMPARE(f->rdgTipoArquivo->ItemIndex(), 0);
        QCOMPARE(f->rdgTipoArquivo->Items(), (QStringList{"Texto", "Planilha Excel"}));
        QVERIFY(!f->edtFilial->isEnabled());
        QCOMPARE(f->msgPadrao.Lines().size(), 22);
        QCOMPARE(f->btnCliente->EmptyError, QString("Não há cliente cadastrado."));
        QCOMPARE(f->btnDiretorio->Hint(), QString("Abrir"));
        QCOMPARE(f->netArqPadraoRetorno.ServerName, QString("Sdx16150.rdmArqPadraoRetorno"));
    }

    // Every group and the controls inside them, where the screen's layout puts them: left,
    // top, width and height inside the parent.
    void controlsSitWhereTheLayoutPutsThem() {
        // The geometry is relative to the named parent, so a row means nothing without it.
        struct Place {
            QString control, parent;
            QRect geometry;
        };
        // A vector and not an array, because the rows of the six alike groups are added below.
        std::vector<Place> places{
            {"grbFilial", "grbDadosRel", QRect(8, 8, 460, 40)},
            {"grbCliente", "grbDadosRel", QRect(8, 49, 150, 80)},
            {"grbPeriodo", "grbDadosRel", QRect(163, 49, 150, 80)},
            {"grbCCusClie", "grbDadosRel", QRect(318, 49, 150, 80)},
            {"grbConsumidor", "grbDadosRel", QRect(8, 129, 150, 80)},
            {"grbVerbaConsumo", "grbDadosRel", QRect(163, 129, 150, 80)},
            {"grbLocalConsumo", "grbDadosRel", QRect(318, 129, 150, 80)},
            {"grbProduto", "grbDadosRel", QRect(8, 209, 150, 80)},
            {"grbDiretorio", "grbDadosRel", QRect(8, 290, 460, 72)},

            {"lblFilial", "grbFilial", QRect(6, 15, 35, 13)},
            {"medFilial", "grbFilial", QRect(44, 12, 45, 21)},
            {"btnFilial", "grbFilial", QRect(94, 12, 21, 21)},
            {"edtFilial", "grbFilial", QRect(120, 12, 332, 21)},

            {"lblDe", "grbPeriodo", QRect(8, 24, 25, 13)},
            {"lblAte", "grbPeriodo", QRect(8, 51, 25, 13)},
            {"depDataIni", "grbPeriodo", QRect(40, 21, 100, 21)},
            {"depDataFin", "grbPeriodo", QRect(40, 48, 100, 21)},

            {"lblDiretorio", "grbDiretorio", QRect(8, 18, 310, 13)},
            {"edtDiretorio", "grbDiretorio", QRect(8, 34, 295, 21)},
            {"btnDiretorio", "grbDiretorio", QRect(307, 34, 21, 21)},
            {"rdgTipoArquivo", "grbDiretorio", QRect(333, 8, 120, 56)},
        };
        // The six all-or-list groups place their three controls alike.
        const char* groups[][4] = {
            {"grbCliente", "rbtTodosCliente", "rbtListaCliente", "btnCliente"},
            {"grbCCusClie", "rbtTodosCCusClie", "rbtListaCCusClie", "btnCCusClie"},
            {"grbConsumidor", "rbtTodosCons", "rbtListaCons", "btnConsumidor"},
            {"grbVerbaConsumo", "rbtTodasVerba", "rbtListaVerba", "btnVerbaConsumo"},
            {"grbLocalConsumo", "rbtTodosLocal", "rbtListaLocal", "btnLocalConsumo"},
            {"grbProduto", "rbtTodosProd", "rbtListaProd", "btnProduto"}};
        // Each group adds its "all" option, its list option and its search button, in that order.
        // For grbCliente that is rbtTodosCliente at 12,24, rbtListaCliente at 12,50 and btnCliente
        // at 94,47. With the 21 rows above, 39 controls are checked.
        for (const auto& g : groups) {
            places.push_back({g[1], g[0], QRect(12, 24, 70, 17)});
            places.push_back({g[2], g[0], QRect(12, 50, 70, 17)});
            places.push_back({g[3], g[0], QRect(94, 47, 21, 21)});
        }
        for (const Place& p : places) {
            auto* control = f->findChild<QWidget*>(p.control);
            // Stops on a misspelt name before the null pointer is used.
            QVERIFY2(control, qPrintable(p.control));
            // Checked before the geometry, since the right numbers inside the wrong group would
            // still be the wrong place.
            QCOMPARE(control->parentWidget()->objectName(), p.parent);
            // QCOMPARE on the rectangles would not name the control. This message gives the name
            // and the place where it was found.
            QVERIFY2(control->geometry() == p.geometry, qPrintable(QString("%1 at %2,%3 %4x%5")
                                                                       .arg(p.control)
                                                                       .arg(control->x())
                                                                       .arg(control->y())
                                                                       .arg(control->width())
                                                                       .arg(control->height())));
        }
    }

    void fontsFollowTheLayout() {
        // The date fields are regular inside their bold group, in their edits as well.
        QVERIFY(f->grbPeriodo->font().bold());
        // Qt passes a parent's font on to its children, so the bold of the group would reach these
        // fields and their inner edits unless they set their own weight.
        for (sdx::TDateEditPlus* d : {f->depDataIni, f->depDataFin}) {
            QVERIFY2(!d->font().bold(), qPrintable(d->objectName()));
            QVERIFY(!d->edit()->font().bold());
            // pixelSize is -1 for a font sized in points, so this also holds the edits to a size
            // in pixels.
            QCOMPARE(d->edit()->font().pixelSize(), 11);
        }
        // The file type items belong to the bold radio group.
        for (int i = 0; i < 2; ++i) QVERIFY(f->rdgTipoArquivo->Button(i)->font().bold());
        QVERIFY(f->rbtTodosCliente->font().bold());
        QVERIFY(f->lblFilial->font().bold());
        QVERIFY(!f->medFilial->font().bold());
    }

    void fileTypeCirclesStayInsideTheFrame() {
        sdx::TRadioGroup* g = f->rdgTipoArquivo;
        // The style is asked for the area inside the frame with an option built by hand, the way a
        // widget does when it paints itself. The result follows whichever style is active.
        QStyleOptionGroupBox box;
        box.initFrom(g);
        box.text = g->title();
        // The label has to be included, because the title takes room at the top and moves the
        // contents down.
        box.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        box.lineWidth = 1;
        // Two pixels are taken off left and right and one off top and bottom, so a circle that
        // only just touches the frame fails too.
        const QRect inside =
            g->style()
                ->subControlRect(QStyle::CC_GroupBox, &box, QStyle::SC_GroupBoxContents, g)
                .adjusted(2, 1, -2, -1);
        for (int i = 0; i < 2; ++i) {
            QRadioButton* item = g->Button(i);
            QStyleOptionButton option;
            option.initFrom(item);
            option.text = item->text();
            // The style returns the circle in the item's own coordinates.
            QRect circle =
                item->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, item);
            // Moves the circle into the group's coordinates. Without this, both items would be
            // measured as if they sat in the group's top left corner.
            circle.translate(item->pos());
            QVERIFY2(inside.contains(circle), qPrintable(QString("%1 at %2,%3 %4x%5")
                                                             .arg(item->text())
                                                             .arg(circle.x())
                                                             .arg(circle.y())
                                                             .arg(circle.width())
                                                             .arg(circle.height())));
            // bottom() is the last row inside the rectangle. In the group's height of 56 the
            // circle may reach row 53 at most.
            QVERIFY(circle.bottom() < g->height() - 2);
        }
    }

    void branchNameIsLegibleWhileDisabled() {
        QVERIFY(!f->edtFilial->isEnabled());
        // The field is disabled for good, so the colours of the Disabled group are the ones on the
        // screen. Changing only the active colours would have no effect here.
        const QPalette p = f->edtFilial->palette();
        QCOMPARE(p.color(QPalette::Disabled, QPalette::Base), QColor(0xF0, 0xF0, 0xF0));
        const double ratio = contrast(p.color(QPalette::Disabled, QPalette::Text),
                                      p.color(QPalette::Disabled, QPalette::Base));
        // 7 is the contrast that WCAG's stricter level asks for normal text. Pure black on this
        // grey would reach about 18.4.
        QVERIFY2(ratio >= 7.0, qPrintable(QString::number(ratio)));
        QCOMPARE(f->edtFilial->text(), QString("Filial São Paulo"));
    }

    // With the branch fixed in the settings, its label and code are grey but as legible as
    // text must be (WCAG's 4.5:1), each on the colour behind it.
    void fixedBranchIsLegibleWhileDisabled() {
        fx.reset();
        fx = std::make_unique<sdxtest::ScreenFixture>();
        sdx::CurrentHost().branchFixed = true;
        f = &fx->open();
        QVERIFY(!f->medFilial->isEnabled() && !f->lblFilial->isEnabled());
        const QPalette code = f->medFilial->palette();
        const double codeRatio = contrast(code.color(QPalette::Disabled, QPalette::Text),
                                          code.color(QPalette::Disabled, QPalette::Base));
        QVERIFY2(codeRatio >= 4.5, qPrintable(QString::number(codeRatio)));
        const QPalette label = f->lblFilial->palette();
        const double labelRatio =
            contrast(label.color(QPalette::Disabled, QPalette::WindowText),
                     f->grbFilial->palette().color(QPalette::Disabled, QPalette::Window));
        QVERIFY2(labelRatio >= 4.5, qPrintable(QString::number(labelRatio)));
        // Still told apart from an enabled field.
        QVERIFY(code.color(QPalette::Disabled, QPalette::Text) !=
                code.color(QPalette::Active, QPalette::Text));
        QCOMPARE(f->medFilial->Text(), QString("0001"));
    }

    void branchCodeIsUpperCasedAndLimited() {
        // Five characters are typed and four are kept: the letters become capitals and the final c
        // is dropped.
        typeInto(f->medFilial, "ab12c");
        QCOMPARE(f->medFilial->Text(), QString("AB12"));
    }

    // Codes are filled up with zeros to four characters before the lookup, so "10" is found as
    // 0010. An unknown code is filled up as well and stays in the field with an empty name. An
    // empty field stays empty and gives no message.
    void leavingTheBranchNormalisesAndLooksItUp_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::newRow("short code") << "1"
                                    << "0001"
                                    << "Filial São Paulo"
                                    << "";
        QTest::newRow("two digits") << "10"
                                    << "0010"
                                    << "Filial Dez"
                                    << "";
        QTest::newRow("unknown") << "9"
                                 << "0009"
                                 << ""
                                 << "Filial não cadastrada.";
        QTest::newRow("empty") << ""
                               << ""
                               << ""
                               << "";
    }
    void leavingTheBranchNormalisesAndLooksItUp() {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(QString, name);
        QFETCH(QString, message);
        typeInto(f->medFilial, typed);
        // Checked before Tab, so a name left over from the previous branch cannot stand beside a
        // code that is still being typed.
        QVERIFY(f->edtFilial->text().isEmpty()); // typing empties the name at once
        QTest::keyClick(f->medFilial, Qt::Key_Tab);
        QCOMPARE(f->medFilial->Text(), shown);
        QCOMPARE(f->edtFilial->text(), name);
        QCOMPARE(fx->dialogs.messages(), message.isEmpty() ? QStringList() : QStringList{message});
        // Tests both directions: with a message the focus stays in the branch, and without one it
        // must have moved on.
        QCOMPARE(QApplication::focusWidget() == f->medFilial, !message.isEmpty());
    }

    void searchFillsCodeAndName() {
        QStringList listed;
        // Runs inside Press(), so the rows have been gathered by the time the press returns.
        fx->dialogs.onPick = [&](const sdx::PickRequest& r) {
            for (r.dataSet->First(); !r.dataSet->Eof(); r.dataSet->Next())
                listed << r.dataSet->FieldByName("CDFILIAL").AsString();
            QCOMPARE(r.title, QString("Filial"));
        };
        // No branch has this code. If the search filtered by what is typed, the list would come
        // out empty.
        typeInto(f->medFilial, "9");
        // The answer is a row index counted from zero, so 1 picks the second row, 0002.
        fx->dialogs.pickOneAnswers.push_back(std::size_t(1));
        f->btnFilial->Press();
        QCOMPARE(listed, (QStringList{"0001", "0002", "0010"})); // all, whatever is typed
        QCOMPARE(f->medFilial->Text(), QString("0002"));
        QCOMPARE(f->edtFilial->text(), QString("Filial Conceição"));
        // Goes back into the field and out again: the picked code has to pass the same check as a
        // typed one and keep its name.
        f->medFilial->setFocus();
        QTest::keyClick(f->medFilial, Qt::Key_Tab);
        // The events were never cleared in this test, so this covers the typed 9 as well as the
        // picked code.
        QVERIFY(fx->dialogs.messages().isEmpty());
        QCOMPARE(f->edtFilial->text(), QString("Filial Conceição"));
    }

    // An empty date may be left, since only the run requires one. 29 February is valid because
    // 2024 is a leap year, and 31 February is the failing case.
    void leavingADateChecksOnlyThatDate_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("valid") << "29022024"
                               << "";
        QTest::newRow("invalid") << "31022024"
                                 << "'31/02/2024' não é uma data válida.";
    }
    void leavingADateChecksOnlyThatDate() {
        QFETCH(QString, typed);
        QFETCH(QString, message);
        for (sdx::TDateEditPlus* d : {f->depDataIni, f->depDataFin}) {
            // Without this, the message of the first field would still be counted for the second.
            fx->dialogs.clear();
            typeInto(d, typed);
            // The key goes to whichever widget holds the focus, as that need not be the date
            // control itself.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(fx->dialogs.messages(),
                     message.isEmpty() ? QStringList() : QStringList{message});
            QCOMPARE(QApplication::focusWidget() == focusTarget(d), !message.isEmpty());
            d->Clear(); // so that moving to the next field leaves a valid one
        }
    }

    void startAfterEndIsLeftToTheRun() {
        // Each date is valid alone, and only the pair is wrong. Leaving the fields must therefore
        // stay silent.
        typeInto(f->depDataIni, "31032024");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        typeInto(f->depDataFin, "01032024");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(fx->dialogs.messages().isEmpty());

        // The dates did arrive: the run finds them in the wrong order.
        QTest::mouseClick(f->sbtConfirma, Qt::LeftButton);
        // The folder is empty too, yet just one message appears: the branch comes filled, the
        // lists stand on "all", and the run stops at the dates before it gets to the folder.
        QCOMPARE(fx->dialogs.messages(),
                 QStringList{"Data inicial deve ser menor ou igual à data final."});
        // And the same Tab out of an end date that is no date is checked on leaving.
        fx->dialogs.clear();
        typeInto(f->depDataFin, "32032024");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(fx->dialogs.messages(), QStringList{"'32/03/2024' não é uma data válida."});
        QCOMPARE(QApplication::focusWidget(), focusTarget(f->depDataFin));
    }

    void folderFieldTakesNoTypingAndTheChooserAddsTheSeparator() {
        typeInto(f->edtDiretorio, "abc1");
        QTest::keyClick(f->edtDiretorio, Qt::Key_Backspace);
        QCOMPARE(f->edtDiretorio->text(), QString());
        // With text on the clipboard, a paste that got through would be visible in the field.
        QApplication::clipboard()->setText("/tmp/colado");
        // As a real keyboard sends it: Ctrl+V carries the control character 0x16.
        QKeyEvent paste(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier, QString(QChar(0x16)));
        QApplication::sendEvent(f->edtDiretorio, &paste);
        QCOMPARE(f->edtDiretorio->text(), QString());
        // The field does get the keys: Tab, which types nothing, moves on.
        QCOMPARE(QApplication::focusWidget(), f->edtDiretorio);
        QTest::keyClick(f->edtDiretorio, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), f->rdgTipoArquivo->Button(0));

        fx->dialogs.folderAnswers.push_back(QString("/srv/retorno"));
        f->btnDiretorio->Press();
        QCOMPARE(f->edtDiretorio->text(), QString("/srv/retorno/"));
        // No value stands for a chooser that was cancelled. The folder chosen before has to stay.
        fx->dialogs.folderAnswers.push_back(std::nullopt);
        f->btnDiretorio->Press();
        QCOMPARE(f->edtDiretorio->text(), QString("/srv/retorno/"));
    }

    void rootFolderIsAFolder() {
        fx->dialogs.folderAnswers.push_back(QString("/"));
        // The root already ends in a separator, so none is added: "//" would be wrong here.
        f->btnDiretorio->Press();
        QCOMPARE(f->edtDiretorio->text(), QString("/"));
        // Called directly, without a run around it. An abort would leave the test as an exception
        // and fail it.
        f->Vd_Diretorio(); // passes: no message, no abort
        QVERIFY(fx->dialogs.messages().isEmpty());

        // A text without letters or digits that is no folder is still empty.
        for (const char* text : {"", " ", "/-/", "-", ".."}) {
            fx->dialogs.clear();
            // setText gets past the block on typing, which is the only way to bring such texts
            // into the field.
            f->edtDiretorio->setText(QString::fromUtf8(text));
            // The abort and the message are tested together, because a caller sees just the
            // exception and the user just the text.
            QVERIFY_THROWS_EXCEPTION(sdx::EAbort, f->Vd_Diretorio());
            QCOMPARE(fx->dialogs.messages(),
                     QStringList{"Diretório de destino do arquivo deve ser informado."});
        }
    }
};

QTEST_MAIN(ScreenTest)
#include "tst_screen.moc"
