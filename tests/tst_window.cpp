#include "formfixture.h"
#include "environment.h"
#include "store/commandwait.h"
#include "ui/boxes.h"
#include "ui/guard.h"
#include "ui/inputorder.h"
#include "ui/waiting.h"
#include "ui/rowview.h"

#include <QAccessible>
#include <QClipboard>
#include <QDialog>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QStandardItemModel>
#include <QStyleOptionSlider>
#include <qpa/qwindowsysteminterface.h>
#include <atomic>
#include <thread>

using namespace Qt::StringLiterals;

class TestWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void titleFromFileName_data();
    void titleFromFileName();
    void displayText_data();
    void displayText();
    void lastChanceText();
    void buildFailureGoesToLastChance();

    void builtFromDescription();
    void tabOrderAndFirstFocus();
    void accelerators_data();
    void accelerators();
    void letterAndEnterOnButtons();
    void editSelectsAllExceptByMouse();
    void scrollBarsWhenSmaller();
    void startupShowCommand_data();
    void startupShowCommand();

    void gridKeys_data();
    void gridKeys();
    void gridEditAndPost();
    void refusedChangesShowDatabaseWordsAlone_data();
    void refusedChangesShowDatabaseWordsAlone();
    void gridEscape();
    void editingMarkAtFirstChange_data();
    void editingMarkAtFirstChange();
    void gridCtrlDelete();
    void gridMissingField();
    void modelSetDataKeepsError();
    void typedTextKeptWhenRowCannotTakeIt();
    void columnsKeepUserWidthAndOrder();
    void fixedCellsInFaceColour();
    void rowsStayInLineWhenScrolled();
    void rowViewOnAnyModel();
    void gridForAssistiveTools();
    void gridClickMovesCursor();
    void scrollBarMovesCurrentRow();
    void focusLeavingGrid();

    void missingDatabaseAtStart();
    void badDescriptionEscapesBuilding_data();
    void badDescriptionEscapesBuilding();
    void closeStoresPendingRow();

    void addCommand_data();
    void addCommand();
    void addAfterFailedShow();
    void errorBoxShowsDatabaseText();
    void deleteCommand_data();
    void deleteCommand();
    void deleteDuringInsert();
    void showDataKeepsTypedValue();

    void cellKeepsLongText();
    void tabOnClosedList();
    void waitShowsAndStops();
    void longReadShowsProgress();
    void heldInputLetsToolkitRequestsThrough();
    void heldInputNeverAnswersABox();
    void nameBoxHoldsOneLine();
    void notesShowAfterTheAction();
};

void TestWindow::titleFromFileName_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("title");
    QTest::newRow("plain") << "/usr/bin/groups" << "groups";
    QTest::newRow("upper") << "/x/GROUPS.EXE" << "Groups";
    QTest::newRow("dots") << "my.groups.exe" << "my";
    QTest::newRow("mixed") << "/a.b/MyProg" << "Myprog";
}

void TestWindow::titleFromFileName()
{
    QFETCH(QString, file);
    QFETCH(QString, title);
    QCOMPARE(TApplication::titleFromFileName(file), title);
}

void TestWindow::displayText_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("letter") << "no such table: groups" << "no such table: groups.";
    QTest::newRow("dot") << "Done." << "Done.";
    QTest::newRow("paren") << "failed (2)" << "failed (2)";
    QTest::newRow("bang") << "oops!" << "oops!";
    QTest::newRow("space") << "trailing " << "trailing ";
    QTest::newRow("digit") << "code 7" << "code 7.";
    QTest::newRow("cjk") << "数据库" << "数据库.";
    QTest::newRow("empty") << "" << "";
}

void TestWindow::displayText()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(TApplication::displayText(message), shown);
}

void TestWindow::lastChanceText()
{
    const EDatabaseError e(QStringLiteral("Class TFoo not found"));
    const QString text = TApplication::lastChanceText(e);
    static const QRegularExpression re(QStringLiteral(
        "^Exception EDatabaseError in module (\\S+) at ([0-9A-F]{8})\\.\r\nClass TFoo not found\\.\r\n$"));
    const auto m = re.match(text);
    QVERIFY2(m.hasMatch(), qPrintable(text));
    // Raised in this program file (tst_window, tst_window.exe).
    QCOMPARE(m.captured(1), QFileInfo(QCoreApplication::applicationFilePath()).fileName());
}

void TestWindow::buildFailureGoesToLastChance()
{
    TestDb db(1);
    QByteArray text = descriptionFor(db.path);
    text.replace("\"TButton\"", "\"TNoButton\"");
    BoxWatcher boxes;
    QVERIFY(!Application->createForm([&text] { return TForm1::create(text); }));
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes[0].title, QStringLiteral("Application Error"));
    QCOMPARE(boxes.boxes[0].icon, QMessageBox::Critical);
    QCOMPARE(boxes.boxes[0].buttons, QStringList{QStringLiteral("OK")});
    QVERIFY2(boxes.boxes[0].text.startsWith(QStringLiteral("Exception EReadError in module ")), qPrintable(boxes.boxes[0].text));
    QVERIFY(boxes.boxes[0].text.contains(QStringLiteral("Class TNoButton not found.\r\n")));
    QCOMPARE(Form1, nullptr);
    QVERIFY(!Application->mainForm());
}

void TestWindow::builtFromDescription()
{
    FormFixture f;
    TForm1 *form = f.form;
    QCOMPARE(form->windowTitle(), QStringLiteral("数据库示例"));
    QCOMPARE(form->objectName(), QStringLiteral("Form1"));
    QTRY_COMPARE(form->frameGeometry(), QRect(192, 130, 870, 500)); // outer size, frame included

    struct Expect { QWidget *w; QRect r; QString caption; };
    const QList<Expect> expected = {
        {form->DBGrid1, {160, 136, 320, 120}, QString()},
        {form->edtGroupName, {160, 88, 121, 21}, QString()},
        {form->Button1, {304, 83, 75, 25}, QStringLiteral("新增(&A)")},
        {form->Button2, {392, 264, 75, 25}, QStringLiteral("删除(&D)")},
        {form->Button3, {168, 264, 75, 25}, QStringLiteral("显示数据(&L)")},
    };
    for (const Expect &e : expected) {
        QCOMPARE(e.w->geometry(), e.r);
        QCOMPARE(e.w->parentWidget(), form->clientArea());
        if (auto *b = qobject_cast<TButton *>(e.w)) {
            QCOMPARE(b->text(), e.caption);
            QVERIFY(!b->isDefault() && !b->autoDefault());
        }
    }
    TBoundLabel *label = form->edtGroupName->editLabel();
    QCOMPARE(label->text(), QStringLiteral("组名(&G)"));
    QCOMPARE(label->geometry(), QRect(160, 72, 38, 13));
    QCOMPARE(label->buddy(), form->edtGroupName);
    QVERIFY(form->edtGroupName->text().isEmpty());

    // The data components and their links.
    QVERIFY(form->dbConn->connected());
    QCOMPARE(form->ListQR->connection(), form->dbConn);
    QCOMPARE(form->commQR->connection(), form->dbConn);
    QCOMPARE(form->DataSource1->dataSet(), form->ListQR);
    QCOMPARE(form->DBGrid1->dataSource(), form->DataSource1);
    QCOMPARE(form->ListQR->sqlLines(), QStringList{QStringLiteral("select * from groups")});
    QVERIFY(form->commQR->sqlLines().isEmpty());
    QVERIFY(form->ListQR->active());
    QCOMPARE(form->ListQR->recordCount(), 5);

    // The grid: six columns as stored, bound by name.
    TDBGrid *grid = form->DBGrid1;
    QCOMPARE(grid->model()->columnCount(), 6);
    const QStringList titles = {QStringLiteral("ID"), QStringLiteral("组名"), QStringLiteral("UserID"),
                                QStringLiteral("CreateTime"), QStringLiteral("Remark"), QStringLiteral("State")};
    for (int i = 0; i < 6; ++i)
        QCOMPARE(grid->model()->headerData(i, Qt::Horizontal).toString(), titles[i]);
    QCOMPARE(grid->columnWidth(1), 200);
    QCOMPARE(Qt::Alignment(grid->model()->headerData(1, Qt::Horizontal, Qt::TextAlignmentRole).toInt()) & Qt::AlignHorizontal_Mask,
             Qt::AlignHCenter);
    QCOMPARE(Qt::Alignment(grid->model()->index(0, 1).data(Qt::TextAlignmentRole).toInt()) & Qt::AlignHorizontal_Mask,
             Qt::AlignHCenter);
    QCOMPARE(Qt::Alignment(grid->model()->index(0, 0).data(Qt::TextAlignmentRole).toInt()) & Qt::AlignHorizontal_Mask,
             Qt::AlignRight);
    QCOMPARE(Qt::Alignment(grid->model()->index(0, 4).data(Qt::TextAlignmentRole).toInt()) & Qt::AlignHorizontal_Mask,
             Qt::AlignLeft);
    QCOMPARE(grid->model()->index(0, 1).data().toString(), f.db.scalar(QStringLiteral("SELECT GroupName FROM Groups WHERE ID = 1")));
    QCOMPARE(grid->columnWidth(0), grid->defaultColumnWidth(grid->columns()[0]));
}

void TestWindow::tabOrderAndFirstFocus()
{
    FormFixture f;
    TForm1 *form = f.form;
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(form->DBGrid1));
    form->edtGroupName->setFocus(Qt::TabFocusReason);
    const QList<QWidget *> order = {form->Button1, form->Button2, form->Button3, form->DBGrid1};
    for (QWidget *next : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTRY_COMPARE(QApplication::focusWidget(), next);
    }
    // Inside the grid Tab moves between cells and keeps the focus.
    for (int i = 0; i < 8; ++i)
        QTest::keyClick(form->DBGrid1, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(form->DBGrid1));
    QCOMPARE(form->DBGrid1->currentIndex().column(), 2);
    QCOMPARE(form->ListQR->recNo(), 1); // wrapped to the next row once
}

void TestWindow::accelerators_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("shift");
    QTest::addColumn<QString>("expect");
    for (const char *from : {"edit", "grid", "button"}) {
        for (bool shift : {false, true}) {
            QTest::addRow("%s-A%s", from, shift ? "-shift" : "") << from << int(Qt::Key_A) << shift << "add";
            QTest::addRow("%s-D%s", from, shift ? "-shift" : "") << from << int(Qt::Key_D) << shift << "delete";
            QTest::addRow("%s-L%s", from, shift ? "-shift" : "") << from << int(Qt::Key_L) << shift << "show";
            QTest::addRow("%s-G%s", from, shift ? "-shift" : "") << from << int(Qt::Key_G) << shift << "focus";
        }
    }
}

void TestWindow::accelerators()
{
    QFETCH(QString, from);
    QFETCH(int, key);
    QFETCH(bool, shift);
    QFETCH(QString, expect);
    FormFixture f(3);
    TForm1 *form = f.form;
    QWidget *start = from == QLatin1String("edit") ? static_cast<QWidget *>(form->edtGroupName)
                   : from == QLatin1String("grid") ? static_cast<QWidget *>(form->DBGrid1)
                                                   : static_cast<QWidget *>(form->Button3);
    start->setFocus(Qt::OtherFocusReason);
    form->edtGroupName->setText(QStringLiteral("新组"));
    QTRY_COMPARE(QApplication::focusWidget(), start);
    BoxWatcher boxes;
    QTest::keyClick(start, Qt::Key(key), Qt::AltModifier | (shift ? Qt::ShiftModifier : Qt::NoModifier));
    if (expect == QLatin1String("add")) {
        QTRY_COMPARE(f.db.count(), 4);
        QCOMPARE(f.db.count(QStringLiteral("WHERE GroupName = '新组'")), 1);
        QCOMPARE(f.list()->recordCount(), 4);
        QCOMPARE(QApplication::focusWidget(), start); // an accelerator leaves the focus alone
        QCOMPARE(form->edtGroupName->text(), QStringLiteral("新组"));
    } else if (expect == QLatin1String("delete")) {
        QTRY_COMPARE(f.db.count(), 2);
        QCOMPARE(f.db.count(QStringLiteral("WHERE ID = 1")), 0);
        QCOMPARE(QApplication::focusWidget(), start);
    } else if (expect == QLatin1String("show")) {
        QTRY_COMPARE(f.list()->sqlLines(), QStringList{QStringLiteral("SELECT * FROM Groups")});
        QVERIFY(f.list()->active());
    } else {
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(form->edtGroupName));
        if (start != form->edtGroupName) // arriving by the accelerator selects the text
            QCOMPARE(form->edtGroupName->selectedText(), QStringLiteral("新组"));
    }
    QVERIFY(boxes.boxes.isEmpty());
}

void TestWindow::letterAndEnterOnButtons()
{
    FormFixture f(3);
    TForm1 *form = f.form;
    BoxWatcher boxes;
    // "d" alone while the Add button has the focus runs Delete.
    form->Button1->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(form->Button1));
    QTest::keyClick(form->Button1, Qt::Key_D);
    QCOMPARE(f.db.count(), 2);
    // In the name box the letter is text.
    form->edtGroupName->setFocus();
    form->edtGroupName->clear();
    QTest::keyClick(form->edtGroupName, Qt::Key_D);
    QCOMPARE(form->edtGroupName->text(), QStringLiteral("d"));
    QCOMPARE(f.db.count(), 2);
    // Enter in the name box runs nothing; on a focused button it clicks it.
    QTest::keyClick(form->edtGroupName, Qt::Key_Return);
    QCOMPARE(f.db.count(), 2);
    form->Button1->setFocus();
    QTest::keyClick(form->Button1, Qt::Key_Return);
    QCOMPARE(f.db.count(), 3);
    QCOMPARE(f.db.count(QStringLiteral("WHERE GroupName = 'd'")), 1);
    // Space clicks the focused button too.
    QTest::keyClick(form->Button1, Qt::Key_Space);
    QTRY_COMPARE(f.db.count(), 4);
    // Escape clicks nothing.
    QTest::keyClick(form->Button2, Qt::Key_Escape);
    QCOMPARE(f.db.count(), 4);
    QVERIFY(boxes.boxes.isEmpty());
}

void TestWindow::editSelectsAllExceptByMouse()
{
    FormFixture f(1);
    TLabeledEdit *edit = f.form->edtGroupName;
    edit->setText(QStringLiteral("abc"));
    f.form->DBGrid1->setFocus();
    QTRY_VERIFY(f.form->DBGrid1->hasFocus());
    QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(3, edit->height() / 2));
    QTRY_VERIFY(edit->hasFocus());
    QVERIFY(edit->selectedText().isEmpty());
    f.form->DBGrid1->setFocus();
    QTRY_VERIFY(f.form->DBGrid1->hasFocus());
    QTest::keyClick(f.form->DBGrid1, Qt::Key_G, Qt::AltModifier);
    QTRY_VERIFY(edit->hasFocus());
    QCOMPARE(edit->selectedText(), QStringLiteral("abc"));
}

void TestWindow::scrollBarsWhenSmaller()
{
    FormFixture f(1);
    const QRect gridBefore = f.form->DBGrid1->geometry();
    f.form->resize(300, 200);
    QTRY_VERIFY(f.form->horizontalScrollBar()->isVisible());
    QVERIFY(f.form->verticalScrollBar()->isVisible());
    QCOMPARE(f.form->DBGrid1->geometry(), gridBefore);
    f.form->resize(1000, 700);
    QTRY_VERIFY(!f.form->horizontalScrollBar()->isVisible());
    QCOMPARE(f.form->DBGrid1->geometry(), gridBefore);
}

void TestWindow::startupShowCommand_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("state");
    QTest::newRow("unset") << QByteArray() << int(Qt::WindowNoState);
    QTest::newRow("maximized") << QByteArray("maximized") << int(Qt::WindowMaximized);
    QTest::newRow("minimized") << QByteArray("Minimized") << int(Qt::WindowMinimized);
    QTest::newRow("other") << QByteArray("hidden") << int(Qt::WindowNoState);
}

void TestWindow::startupShowCommand()
{
    QFETCH(QByteArray, value);
    QFETCH(int, state);
    TestDb db(1);
    if (value.isNull())
        qunsetenv("GROUPS_SHOW_COMMAND");
    else
        qputenv("GROUPS_SHOW_COMMAND", value);
    QVERIFY(Application->createForm([&db] { return TForm1::create(descriptionFor(db.path)); }));
    Application->showMainForm();
    qunsetenv("GROUPS_SHOW_COMMAND");
    QTRY_COMPARE(int(Form1->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized)), state);
    QVERIFY(Form1->isVisible());
    if (state == Qt::WindowNoState)
        QTRY_COMPARE(Form1->frameGeometry(), QRect(192, 130, 870, 500));
    delete Form1;
    Form1 = nullptr;
}

// Keys in the grid and where they leave the list: cursor, flags, rows.
void TestWindow::gridKeys_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<int>("recNo");
    QTest::addColumn<bool>("bof");
    QTest::addColumn<bool>("eof");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("count");
    const int ctrl = int(Qt::ControlModifier);
    QTest::newRow("start") << 5 << QList<int>{} << 0 << true << false << int(dsBrowse) << 5;
    QTest::newRow("down") << 5 << QList<int>{Qt::Key_Down} << 1 << false << false << int(dsBrowse) << 5;
    QTest::newRow("up at top") << 5 << QList<int>{Qt::Key_Up} << 0 << true << false << int(dsBrowse) << 5;
    QTest::newRow("steps to last") << 3 << QList<int>{Qt::Key_Down, Qt::Key_Down} << 2 << false << false << int(dsBrowse) << 3;
    QTest::newRow("ctrl+end") << 5 << QList<int>{ctrl | Qt::Key_End} << 4 << false << true << int(dsBrowse) << 5;
    QTest::newRow("ctrl+end, up") << 5 << QList<int>{ctrl | Qt::Key_End, Qt::Key_Up} << 3 << false << false << int(dsBrowse) << 5;
    QTest::newRow("ctrl+home") << 5 << QList<int>{Qt::Key_Down, Qt::Key_Down, ctrl | Qt::Key_Home} << 0 << true << false << int(dsBrowse) << 5;
    QTest::newRow("one row, ctrl+end, up") << 1 << QList<int>{ctrl | Qt::Key_End, Qt::Key_Up} << 0 << true << false << int(dsBrowse) << 1;
    QTest::newRow("down past last appends") << 2 << QList<int>{Qt::Key_Down, Qt::Key_Down} << 2 << false << true << int(dsInsert) << 3;
    QTest::newRow("down on untouched new row") << 2 << QList<int>{Qt::Key_Down, Qt::Key_Down, Qt::Key_Down} << 2 << false << true << int(dsInsert) << 3;
    QTest::newRow("up drops untouched new row") << 2 << QList<int>{Qt::Key_Down, Qt::Key_Down, Qt::Key_Up} << 1 << false << false << int(dsBrowse) << 2;
    QTest::newRow("insert before current") << 3 << QList<int>{Qt::Key_Down, Qt::Key_Insert} << 1 << false << false << int(dsInsert) << 4;
    QTest::newRow("insert, up") << 3 << QList<int>{Qt::Key_Down, Qt::Key_Insert, Qt::Key_Up} << 0 << false << false << int(dsBrowse) << 3;
    QTest::newRow("insert at top, up") << 3 << QList<int>{Qt::Key_Insert, Qt::Key_Up} << 0 << true << false << int(dsBrowse) << 3;
    QTest::newRow("insert, escape") << 3 << QList<int>{Qt::Key_Down, Qt::Key_Insert, Qt::Key_Escape} << 1 << false << false << int(dsBrowse) << 3;
    QTest::newRow("page down") << 40 << QList<int>{Qt::Key_PageDown} << -1 << false << false << int(dsBrowse) << 40;
    QTest::newRow("page down at end") << 3 << QList<int>{Qt::Key_PageDown} << 2 << false << true << int(dsBrowse) << 3;
    QTest::newRow("empty, insert") << 0 << QList<int>{Qt::Key_Insert} << 0 << true << true << int(dsInsert) << 1;
    QTest::newRow("tab wraps rows") << 2 << QList<int>{Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Tab}
                                    << 1 << false << false << int(dsBrowse) << 2;
    QTest::newRow("backtab at start") << 2 << QList<int>{Qt::Key_Backtab} << 0 << true << false << int(dsBrowse) << 2;
}

void TestWindow::gridKeys()
{
    QFETCH(int, rows);
    QFETCH(QList<int>, keys);
    QFETCH(int, recNo);
    QFETCH(bool, bof);
    QFETCH(bool, eof);
    QFETCH(int, state);
    QFETCH(int, count);
    FormFixture f(rows);
    TDBGrid *grid = f.grid();
    grid->setFocus();
    QTRY_VERIFY(grid->hasFocus());
    for (int k : keys)
        QTest::keyClick(grid, Qt::Key(k & ~Qt::KeyboardModifierMask), Qt::KeyboardModifiers(k & Qt::KeyboardModifierMask));
    TADOQuery *q = f.list();
    if (recNo >= 0)
        QCOMPARE(q->recNo(), recNo);
    else
        QVERIFY(q->recNo() > 1 && q->recNo() < rows - 1); // a page further, not the end
    QCOMPARE(q->bof(), bof);
    QCOMPARE(q->eof(), eof);
    QCOMPARE(int(q->state()), state);
    QCOMPARE(q->recordCount(), count);
    QCOMPARE(grid->model()->rowCount(), count);
    QCOMPARE(grid->currentIndex().row(), q->recNo());
    QCOMPARE(f.db.count(), rows); // keys alone store nothing
}

void TestWindow::refusedChangesShowDatabaseWordsAlone_data()
{
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QString>("action");
    for (const QString &provider : TestDb::providers())
        for (const char *action : {"post", "insert", "delete"})
            QTest::addRow("%s, %s", qPrintable(provider), action) << provider << QString::fromLatin1(action);
}

// A change to a row, a new row or a deletion that the database refuses
// (here by a trigger of its own) shows the database's words alone in the
// box, on every engine; the row stays as it was, with what was typed.
void TestWindow::refusedChangesShowDatabaseWordsAlone()
{
    QFETCH(QString, provider);
    QFETCH(QString, action);
    TestDb::setProvider(provider);
    const auto back = qScopeGuard([] { TestDb::setProvider(TestDb::providers().constFirst()); });
    if (const QString why = TestDb::missing(); !why.isEmpty())
        GROUPS_SKIP_OR_FAIL(why);
    FormFixture f(3);
    const QString words = QStringLiteral("no %1 here").arg(action);
    if (provider == QLatin1String("PostgreSQL"))
        f.db.exec(QStringLiteral("CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ "
                                 "BEGIN RAISE EXCEPTION '%1'; END $$; "
                                 "CREATE TRIGGER refuse BEFORE %2 ON \"Groups\" FOR EACH ROW EXECUTE FUNCTION refuse()")
                      .arg(words, action == QLatin1String("post") ? QStringLiteral("UPDATE") : action.toUpper()));
    else
        f.db.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE %2 ON Groups BEGIN SELECT RAISE(ABORT, '%1'); END")
                      .arg(words, action == QLatin1String("post") ? QStringLiteral("UPDATE") : action.toUpper()));

    TDBGrid *grid = f.grid();
    grid->setFocus();
    QTRY_VERIFY(grid->hasFocus());
    BoxWatcher boxes;
    if (action == QLatin1String("delete")) {
        QTest::mouseClick(f.form->Button2, Qt::LeftButton); // 删除, as the user clicks it
    } else {
        if (action == QLatin1String("insert")) {
            QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
            QTest::keyClick(grid, Qt::Key_Down);
            QCOMPARE(f.list()->state(), dsInsert);
        }
        QTest::keyClick(grid, Qt::Key_Home);
        QTest::keyClick(grid, Qt::Key_Right); // GroupName
        QTest::keyClicks(grid, QStringLiteral("typed"));
        QTest::keyClick(grid->cellEditor(), Qt::Key_Return);
        QTRY_VERIFY(!grid->isEditorOpen());
        QTest::keyClick(grid, action == QLatin1String("insert") ? Qt::Key_Up : Qt::Key_Down);
    }
    QTRY_COMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes[0].text, TApplication::displayText(words)); // the box ends a sentence with its full stop
    QCOMPARE(boxes.boxes[0].icon, QMessageBox::Critical);
    if (action == QLatin1String("delete")) {
        QCOMPARE(f.list()->recordCount(), 3);
        QCOMPARE(f.db.count(), 3);
    } else {
        QCOMPARE(f.list()->state(), action == QLatin1String("insert") ? dsInsert : dsEdit);
        QCOMPARE(f.list()->fieldByName(QStringLiteral("GroupName"))->asString(), QStringLiteral("typed"));
        QCOMPARE(f.db.count(QStringLiteral("WHERE GroupName = 'typed'")), 0);
    }
}

void TestWindow::gridEditAndPost()
{
    FormFixture f(3);
    TDBGrid *grid = f.grid();
    grid->setFocus();
    QTRY_VERIFY(grid->hasFocus());
    QTest::keyClick(grid, Qt::Key_Right); // GroupName column
    QCOMPARE(grid->currentIndex().column(), 1);
    // Typing opens the editor with that key; the row goes into editing.
    QTest::keyClicks(grid, QStringLiteral("x"));
    QVERIFY(grid->isEditorOpen());
    QCOMPARE(f.list()->state(), dsEdit);
    QTest::keyClicks(grid->cellEditor(), QStringLiteral("yz"));
    QCOMPARE(grid->cellEditor()->text(), QStringLiteral("xyz"));
    // Enter writes the text into the field; nothing is stored yet.
    QTest::keyClick(grid->cellEditor(), Qt::Key_Return);
    QTRY_VERIFY(!grid->isEditorOpen());
    QCOMPARE(f.list()->fieldByName(QStringLiteral("groupname"))->asString(), QStringLiteral("xyz"));
    QCOMPARE(f.db.count(QStringLiteral("WHERE GroupName = 'xyz'")), 0);
    // Moving to another row stores it.
    QTest::keyClick(grid, Qt::Key_Down);
    QCOMPARE(f.list()->state(), dsBrowse);
    QCOMPARE(f.db.scalar(QStringLiteral("SELECT GroupName FROM Groups WHERE ID = 1")), QStringLiteral("xyz"));

    // A new row appended with Down, typed into and left with Up is stored,
    // with its generated key and defaults shown.
    QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(grid, Qt::Key_Down);
    QCOMPARE(f.list()->state(), dsInsert);
    QTest::sendKeyEvent(QTest::Click, grid, Qt::Key_F2, QString(), Qt::NoModifier);
    QVERIFY(grid->isEditorOpen());
    grid->cellEditor()->insert(QStringLiteral("新行")); // as typed: marks the editor modified
    QTest::keyClick(grid->cellEditor(), Qt::Key_Up);
    QTRY_COMPARE(f.list()->state(), dsBrowse);
    QCOMPARE(f.db.count(QStringLiteral("WHERE GroupName = '新行'")), 1);
    QCOMPARE(f.list()->recordCount(), 4);
    QCOMPARE(f.list()->recNo(), 2); // stored, then one row up
    QCOMPARE(grid->model()->index(3, 0).data().toString(), QStringLiteral("4"));
    QCOMPARE(grid->model()->index(3, 5).data().toString(), QStringLiteral("0"));

    // A refused change shows the database's text and keeps what was typed.
    BoxWatcher boxes;
    QTest::keyClick(grid, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(grid, Qt::Key_Home);
    QCOMPARE(grid->currentIndex().column(), 0);
    QTest::keyClick(grid, Qt::Key_Right);
    QTest::keyClick(grid, Qt::Key_Right); // UserID
    QTest::keyClicks(grid, QStringLiteral("abc"));
    QTest::keyClick(grid->cellEditor(), Qt::Key_Return);
    QTRY_VERIFY(!grid->isEditorOpen());
    QTest::keyClick(grid, Qt::Key_Down);
    QTRY_COMPARE(boxes.boxes.size(), 1);
    QVERIFY2(boxes.boxes[0].text.startsWith(QStringLiteral("CHECK constraint failed")),
             qPrintable(boxes.boxes[0].text));
    QCOMPARE(boxes.boxes[0].icon, QMessageBox::Critical);
    QCOMPARE(boxes.boxes[0].title, QStringLiteral("tst_window"));
    QCOMPARE(f.list()->state(), dsEdit);
    QCOMPARE(f.list()->recNo(), 0);
    QCOMPARE(f.list()->fieldByName(QStringLiteral("UserID"))->asString(), QStringLiteral("abc"));
}

void TestWindow::gridEscape()
{
    FormFixture f(2);
    TDBGrid *grid = f.grid();
    grid->setFocus();
    QTRY_VERIFY(grid->hasFocus());
    QTest::keyClick(grid, Qt::Key_Right);
    const QString before = f.list()->fieldByName(QStringLiteral("GroupName"))->asString();
    QTest::keyClicks(grid, QStringLiteral("zz"));
    // First Esc drops the typed text; the row is still in editing.
    QTest::keyClick(grid->cellEditor(), Qt::Key_Escape);
    QTRY_VERIFY(!grid->isEditorOpen());
    QCOMPARE(f.list()->fieldByName(QStringLiteral("GroupName"))->asString(), before);
    QCOMPARE(f.list()->state(), dsEdit);
    // The second cancels the row.
    QTest::keyClick(grid, Qt::Key_Escape);
    QCOMPARE(f.list()->state(), dsBrowse);
    QCOMPARE(f.db.scalar(QStringLiteral("SELECT GroupName FROM Groups WHERE ID = 1")), before);
}

// Opening the cell editor changes nothing: the row goes into editing, and
// the indicator shows the editing mark, at the first change typed.
void TestWindow::editingMarkAtFirstChange_data()
{
    QTest::addColumn<QList<int>>("keys"); // 0: a double click on the current cell
    QTest::addColumn<QString>("typed");
    QTest::newRow("F2") << QList<int>{Qt::Key_F2} << QString();
    QTest::newRow("Enter") << QList<int>{Qt::Key_Return} << QString();
    QTest::newRow("Enter, Enter") << QList<int>{Qt::Key_Return, Qt::Key_Return} << QString();
    QTest::newRow("F2, Esc") << QList<int>{Qt::Key_F2, Qt::Key_Escape} << QString();
    QTest::newRow("double click") << QList<int>{0} << QString();
    QTest::newRow("F2, typing") << QList<int>{Qt::Key_F2} << QStringLiteral("x");
    QTest::newRow("Enter, backspace") << QList<int>{Qt::Key_Return} << QStringLiteral("\b");
}

void TestWindow::editingMarkAtFirstChange()
{
    QFETCH(QList<int>, keys);
    QFETCH(QString, typed);
    FormFixture f(3);
    BoxWatcher boxes;
    TDBGrid *grid = f.grid();
    grid->setFocus();
    QTRY_VERIFY(grid->hasFocus());
    QTest::keyClick(grid, Qt::Key_Down);
    QTest::keyClick(grid, Qt::Key_Right);
    const QImage browsing = grid->indicator()->grab().toImage();
    QWidget *target = grid;
    for (int key : keys) {
        if (key == 0) {
            const QPoint at = grid->visualRect(grid->currentIndex()).center();
            QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
        } else {
            QTest::keyClick(target, Qt::Key(key));
        }
        QTRY_VERIFY(!grid->isEditorOpen() || grid->cellEditor()->hasFocus());
        target = grid->isEditorOpen() ? static_cast<QWidget *>(grid->cellEditor()) : grid;
    }
    QCOMPARE(f.list()->state(), dsBrowse);
    QCOMPARE(f.list()->recNo(), 1);
    QVERIFY(grid->indicator()->grab().toImage() == browsing);
    if (typed.isEmpty())
        return;
    QVERIFY(grid->isEditorOpen());
    if (typed == QStringLiteral("\b"))
        QTest::keyClick(grid->cellEditor(), Qt::Key_Backspace);
    else
        QTest::keyClicks(grid->cellEditor(), typed);
    QCOMPARE(f.list()->state(), dsEdit);
    QVERIFY(grid->indicator()->grab().toImage() != browsing);
    // Esc drops the text, a second Esc the row's change: the mark goes.
    QTest::keyClick(grid->cellEditor(), Qt::Key_Escape);
    QTRY_VERIFY(!grid->isEditorOpen());
    QCOMPARE(f.list()->state(), dsEdit);
    QTest::keyClick(grid, Qt::Key_Escape);
    QCOMPARE(f.list()->state(), dsBrowse);
    QVERIFY(grid->indicator()->grab().toImage() == browsing);
    QVERIFY(boxes.boxes.isEmpty());
}

void TestWindow::gridCtrlDelete()
{
    FormFixture f(3);
    TDBGrid *grid = f.grid();
    grid->setFocus();
    QTRY_VERIFY(grid->hasFocus());
    QTest::keyClick(grid, Qt::Key_Down);
    BoxWatcher boxes(QMessageBox::Cancel);
    QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
    QTRY_COMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes[0].title, QStringLiteral("Confirm"));
    QCOMPARE(boxes.boxes[0].text, QStringLiteral("Delete record?"));
    QCOMPARE(boxes.boxes[0].icon, QMessageBox::Question);
    QCOMPARE(boxes.boxes[0].buttons, (QStringList{QStringLiteral("OK"), QStringLiteral("Cancel")}));
    QCOMPARE(f.db.count(), 3);
    boxes.setAnswer(QMessageBox::Ok);
    QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
    QTRY_COMPARE(boxes.boxes.size(), 2);
    QCOMPARE(f.db.count(), 2);
    QCOMPARE(f.db.count(QStringLiteral("WHERE ID = 2")), 0);
    QCOMPARE(f.list()->recNo(), 1);
    QCOMPARE(grid->model()->index(1, 0).data().toString(), QStringLiteral("3"));

    // On an empty list nothing is asked.
    FormFixture empty(0);
    empty.grid()->setFocus();
    QTRY_VERIFY(empty.grid()->hasFocus());
    QTest::keyClick(empty.grid(), Qt::Key_Delete, Qt::ControlModifier);
    QTest::qWait(100);
    QCOMPARE(boxes.boxes.size(), 2);
}

// What the user changes in the columns stays across Show data and Add.
void TestWindow::columnsKeepUserWidthAndOrder()
{
    FormFixture f(2);
    QHeaderView *header = f.grid()->horizontalHeader();
    const int defaultId = header->sectionSize(0);
    header->resizeSection(0, defaultId + 37);
    header->resizeSection(1, 90);
    header->moveSection(4, 0);
    f.form->Button3->Click();
    f.form->edtGroupName->setText(QStringLiteral("added"));
    f.form->Button1->Click();
    QCOMPARE(header->sectionSize(0), defaultId + 37);
    QCOMPARE(header->sectionSize(1), 90);
    QCOMPARE(header->logicalIndex(0), 4);
    QCOMPARE(f.grid()->columns()[1].width, 90);

    // A double click on a title's right edge fits the column to its text.
    header->resizeSection(1, 12);
    const int edge = header->sectionViewportPosition(1) + header->sectionSize(1) - 1;
    QTest::mouseDClick(header->viewport(), Qt::LeftButton, {}, QPoint(edge, header->height() / 2));
    int widest = 0;
    for (int row = 0; row < f.grid()->model()->rowCount(); ++row)
        widest = std::max(widest, f.grid()->fontMetrics().horizontalAdvance(f.grid()->model()->index(row, 1).data().toString()));
    QVERIFY2(header->sectionSize(1) > widest, qPrintable(QString::number(header->sectionSize(1))));
    QCOMPARE(f.grid()->columns()[1].width, header->sectionSize(1));
}

// The title row, the indicator column and the corner between them are flat
// cells in the window's face colour, with the grid's lines between them.
void TestWindow::fixedCellsInFaceColour()
{
    FormFixture f(3);
    TDBGrid *grid = f.grid();
    const QImage image = grid->grab().toImage();
    const QColor face = f.form->palette().color(QPalette::Window);
    const auto *titles = static_cast<TFixedHeader *>(grid->horizontalHeader());
    const QColor line = TRowView::gridLineColor(grid);
    QVERIFY(face != line);
    const QRect indicator = grid->indicator()->geometry();
    const QRect titleRow = titles->geometry();
    const QRect firstRow(indicator.left(), indicator.top(), indicator.width(), grid->rowHeight());
    // A row that is not current: nothing is drawn in its indicator cell.
    const QRect secondRow = firstRow.translated(0, firstRow.height());
    QCOMPARE(image.pixelColor(secondRow.center()), face);
    QCOMPARE(image.pixelColor(secondRow.left() + 1, secondRow.top() + 2), face);
    // The part of the ID title right of its text.
    const int idRight = titleRow.left() + titles->sectionViewportPosition(0) + titles->sectionSize(0);
    QCOMPARE(image.pixelColor(idRight - 3, titleRow.top() + 2), face);
    // Lines: below a title, right of a title, below an indicator cell, and
    // between the corner and the first title.
    QCOMPARE(image.pixelColor(idRight - 3, titleRow.bottom()), line);
    QCOMPARE(image.pixelColor(idRight - 1, titleRow.center().y()), line);
    QCOMPARE(image.pixelColor(secondRow.center().x(), secondRow.bottom()), line);
    QCOMPARE(image.pixelColor(indicator.right(), titleRow.top() + 3), line);
    QCOMPARE(image.pixelColor(indicator.center().x(), titleRow.top() + 3), face);
}

// Rows are placed by arithmetic, not stored: wherever the grid is scrolled
// to, the current row's cell, its indicator mark and the lines between rows
// agree, and a row added or removed moves the end of the scroll range.
void TestWindow::rowsStayInLineWhenScrolled()
{
    FormFixture f(100);
    TDBGrid *grid = f.grid();
    grid->setFocus();
    QTRY_VERIFY(grid->hasFocus());
    QScrollBar *bar = grid->verticalScrollBar();
    const QColor line = TRowView::gridLineColor(grid);
    const QColor mark = grid->palette().color(QPalette::WindowText);

    auto screen = [&] {
        // What the screen shows, not a fresh rendering: a part left unpainted
        // after a scroll would show there.
        QCoreApplication::processEvents();
        QTest::qWait(20);
        const QImage window = QGuiApplication::primaryScreen()->grabWindow(f.form->winId()).toImage();
        return window.copy(QRect(grid->mapTo(f.form, QPoint(0, 0)), grid->size()));
    };
    // The lines between rows run on through the indicator column.
    auto linesMeet = [&](const char *step) {
        const QImage image = screen();
        const QRect indicator = grid->indicator()->geometry();
        const int top = grid->viewport()->geometry().top();
        for (int row = std::max(0, grid->rowAt(0)); row >= 0 && grid->rowViewportPosition(row) < grid->viewport()->height(); ++row) {
            const int y = top + grid->visualRect(grid->model()->index(row, 0)).bottom() + 1;
            if (y >= top + grid->viewport()->height())
                break;
            QVERIFY2(image.pixelColor(indicator.center().x(), y) == line, step);
            QVERIFY2(image.pixelColor(indicator.center().x(), y - 1) != line, step);
        }
    };
    auto check = [&](const char *step) {
        linesMeet(step);
        const int row = f.list()->recNo();
        const QModelIndex current = grid->model()->index(row, 1);
        const QRect cell = grid->visualRect(current);
        QVERIFY2(grid->viewport()->rect().contains(cell), step);
        QCOMPARE(grid->indexAt(cell.center()), current);
        QCOMPARE(grid->rowAt(cell.top()), row);
        QCOMPARE(grid->rowAt(cell.bottom() + 1), row); // the line under a cell is its row's
        const QImage image = screen();
        const QPoint viewportAt = grid->viewport()->geometry().topLeft();
        const QRect mine = grid->indicator()->cellRect(row).translated(grid->indicator()->geometry().topLeft());
        QCOMPARE(mine.top(), cell.top() + viewportAt.y());
        QVERIFY2(image.pixelColor(mine.center()) == mark, step);
        QVERIFY2(image.pixelColor(mine.center().x(), mine.bottom()) == line, step);
        QVERIFY2(image.pixelColor(viewportAt.x() + cell.center().x(), viewportAt.y() + cell.bottom() + 1) == line, step);
    };

    QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
    check("at the end");
    QCOMPARE(bar->value(), bar->maximum());
    // At the end of the range the last row lies flush with the bottom.
    const QRect last = grid->visualRect(grid->model()->index(99, 0));
    QCOMPARE(last.bottom() + 1, grid->viewport()->height() - 1);
    const int max = bar->maximum();
    QTest::keyClick(grid, Qt::Key_Down); // a new row below the last
    check("new last row");
    QCOMPARE(bar->maximum(), max + 1);
    QTest::keyClick(grid, Qt::Key_Escape);
    QCOMPARE(bar->maximum(), max);
    check("new row dropped");
    QTest::keyClick(grid, Qt::Key_PageUp);
    QTest::keyClick(grid, Qt::Key_PageUp);
    check("two pages up");
    QVERIFY(bar->value() < max);
    bar->setValue(bar->maximum());
    linesMeet("the bar at its end");
    bar->setValue(bar->maximum() - 1);
    linesMeet("the bar a row before its end");
    QTest::keyClick(grid, Qt::Key_Up);
    check("the bar moved, then a row up");
    QTest::keyClick(grid, Qt::Key_Home, Qt::ControlModifier);
    check("at the start");
    QCOMPARE(bar->value(), 0);
    QCOMPARE(grid->visualRect(grid->model()->index(0, 0)).top(), 0);

    // An open cell editor moves with its cell when the bar moves the rows.
    QTest::keyClick(grid, Qt::Key_PageDown);
    QTest::keyClicks(grid, QStringLiteral("typed"));
    QVERIFY(grid->isEditorOpen());
    const QModelIndex edited = grid->currentIndex();
    QCOMPARE(grid->cellEditor()->geometry(), grid->visualRect(edited));
    bar->setValue(bar->value() + 2);
    QCOMPARE(grid->cellEditor()->geometry(), grid->visualRect(edited));
    QCOMPARE(grid->cellEditor()->text(), QStringLiteral("typed"));
}

// The row view shows any table model: rows placed by their number, keys
// moving over the cells, a far row scrolled into view.
void TestWindow::rowViewOnAnyModel()
{
    QStandardItemModel model(1000, 3);
    for (int row = 0; row < model.rowCount(); ++row)
        for (int column = 0; column < 3; ++column)
            model.setItem(row, column, new QStandardItem(QStringLiteral("%1:%2").arg(row).arg(column)));
    TRowView view;
    view.setModel(&model);
    view.resize(300, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const int h = view.rowHeight();
    QCOMPARE(view.visualRect(model.index(5, 1)).top(), 5 * h);
    QCOMPARE(view.indexAt(view.visualRect(model.index(3, 2)).center()), model.index(3, 2));
    view.setCurrentIndex(model.index(0, 0));
    QTest::keyClick(&view, Qt::Key_Down);
    QTest::keyClick(&view, Qt::Key_Right);
    QCOMPARE(view.currentIndex(), model.index(1, 1));
    QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(view.currentIndex().row(), 999);
    QVERIFY(view.viewport()->rect().contains(view.visualRect(view.currentIndex())));
    view.scrollTo(model.index(500, 0), QAbstractItemView::PositionAtTop);
    QCOMPARE(view.rowAt(0), 500);
    QCOMPARE(view.verticalScrollBar()->value(), 500);
    model.removeRows(0, 10);
    QCOMPARE(view.verticalScrollBar()->maximum(), 990 - view.verticalScrollBar()->pageStep());
    QVERIFY(!view.viewport()->rect().intersects(view.visualRect(model.index(0, 0))));
    view.scrollTo(model.index(0, 0));
    QCOMPARE(view.visualRect(model.index(0, 0)).top(), 0);
}

// Assistive tools see the grid as a table of its cells, follow its current
// cell, and its counts follow rows added and dropped.
void TestWindow::gridForAssistiveTools()
{
    FormFixture f(5);
    TDBGrid *grid = f.grid();
    QAccessible::setActive(true); // so that the grid's changes are announced
    const auto inactive = qScopeGuard([] { QAccessible::setActive(false); });
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(grid);
    QVERIFY(iface);
    QCOMPARE(iface->role(), QAccessible::Table);
    QAccessibleTableInterface *table = iface->tableInterface();
    QVERIFY(table);
    QCOMPARE(table->rowCount(), 5);
    QCOMPARE(table->columnCount(), 6);
    QCOMPARE(iface->childCount(), 30);
    QCOMPARE(table->columnDescription(1), grid->model()->headerData(1, Qt::Horizontal).toString());

    QAccessibleInterface *cell = table->cellAt(2, 1);
    QVERIFY(cell);
    QCOMPARE(cell->role(), QAccessible::Cell);
    QCOMPARE(cell->text(QAccessible::Name), f.db.scalar(QStringLiteral("SELECT GroupName FROM Groups WHERE ID = 3")));
    QCOMPARE(cell->parent(), iface);
    QCOMPARE(cell->tableCellInterface()->rowIndex(), 2);
    QCOMPARE(cell->tableCellInterface()->columnIndex(), 1);
    QCOMPARE(iface->child(iface->indexOfChild(cell)), cell);
    const QRect onScreen = grid->visualRect(grid->model()->index(2, 1)).translated(grid->viewport()->mapToGlobal(QPoint(0, 0)));
    QCOMPARE(cell->rect(), onScreen);
    QCOMPARE(iface->childAt(onScreen.center().x(), onScreen.center().y()), cell);
    QVERIFY(!table->cellAt(5, 0));
    QVERIFY(!table->cellAt(0, 6));

    grid->setFocus();
    QTRY_VERIFY(grid->hasFocus());
    QTest::keyClick(grid, Qt::Key_Down);
    QTest::keyClick(grid, Qt::Key_Down);
    QAccessibleInterface *focused = iface->focusChild();
    QVERIFY(focused);
    QCOMPARE(focused->tableCellInterface()->rowIndex(), f.list()->recNo());
    QVERIFY(focused->state().focused);

    QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(grid, Qt::Key_Down); // a new row below the last
    QCOMPARE(table->rowCount(), 6);
    QVERIFY(table->cellAt(5, 1));
    QTest::keyClick(grid, Qt::Key_Escape);
    QCOMPARE(table->rowCount(), 5);
    QVERIFY(!table->cellAt(5, 1));
    QCOMPARE(table->cellAt(4, 1)->text(QAccessible::Name),
             f.db.scalar(QStringLiteral("SELECT GroupName FROM Groups WHERE ID = 5")));

    // Named as the window names it; a header object per column, the cell's.
    QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Groups"));
    QAccessibleInterface *header = cell->tableCellInterface()->columnHeaderCells().value(0);
    QVERIFY(header);
    QCOMPARE(header->role(), QAccessible::ColumnHeader);
    QCOMPARE(header->text(QAccessible::Name), QStringLiteral("组名"));
    QCOMPARE(header->parent(), iface);
    // The cell's text, and the current row's state in its description.
    QAccessibleTextInterface *text = cell->textInterface();
    QVERIFY(text);
    QCOMPARE(text->text(0, text->characterCount()), cell->text(QAccessible::Name));
    QCOMPARE(text->text(1, 3), cell->text(QAccessible::Name).mid(1, 2));
    QTest::keyClick(grid, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(grid, Qt::Key_Right);
    QAccessibleInterface *current = table->cellAt(0, 1);
    QCOMPARE(current->text(QAccessible::Description), QStringLiteral("current row"));
    QVERIFY(table->cellAt(1, 1)->text(QAccessible::Description).isEmpty());
    QTest::keyClicks(grid, QStringLiteral("typed"));
    QCOMPARE(current->text(QAccessible::Description), QStringLiteral("current row, being changed"));
    // The editor is named after its column.
    QCOMPARE(grid->cellEditor()->accessibleName(), QStringLiteral("组名"));
    QTest::keyClick(grid->cellEditor(), Qt::Key_Escape);
    QTest::keyClick(grid, Qt::Key_Escape);
    QTest::keyClick(grid, Qt::Key_Insert);
    QCOMPARE(table->cellAt(0, 1)->text(QAccessible::Description), QStringLiteral("current row, new"));
    // A cell stands for its place: the one made before the insertion is valid.
    QVERIFY(current->isValid());
    QTest::keyClick(grid, Qt::Key_Escape);
}

void TestWindow::gridMissingField()
{
    FormFixture f(2);
    f.list()->SQL().clear();
    f.list()->SQL().add(QStringLiteral("SELECT id, GROUPNAME FROM groups"));
    f.list()->open();
    TDBGrid *grid = f.grid();
    QCOMPARE(grid->model()->columnCount(), 6);
    // A bound column's default title is its field's name, as the database reports it.
    QCOMPARE(grid->model()->headerData(0, Qt::Horizontal).toString(), f.list()->field(0)->fieldName());
    QCOMPARE(grid->model()->index(1, 1).data().toString(), f.db.scalar(QStringLiteral("SELECT GroupName FROM Groups WHERE ID = 2")));
    QCOMPARE(grid->model()->headerData(5, Qt::Horizontal).toString(), QStringLiteral("State"));
    QVERIFY(grid->model()->index(0, 5).data().isNull());
    QCOMPARE(grid->columnWidth(5), 64);
}

// The model's setData shows no box: it returns false and keeps the error
// for its caller; a change it accepts is the same as one typed in the grid.
void TestWindow::modelSetDataKeepsError()
{
    FormFixture f(2);
    BoxWatcher boxes;
    QAbstractItemModel *model = f.grid()->model();
    auto *dataModel = qobject_cast<DataSetModel *>(model);
    QVERIFY(dataModel);
    // Only the current row has fields to write into.
    QVERIFY(!model->setData(model->index(1, 1), QStringLiteral("set"), Qt::EditRole));
    QCOMPARE(dataModel->lastError(), QStringLiteral("Only the current row can be changed."));
    QCOMPARE(f.list()->state(), dsBrowse);
    f.list()->next();
    QVERIFY(model->setData(model->index(1, 1), QStringLiteral("set"), Qt::EditRole));
    QCOMPARE(f.list()->state(), dsEdit);
    QCOMPARE(model->index(1, 1).data().toString(), QStringLiteral("set"));
    QVERIFY(dataModel->lastError().isEmpty());
    f.list()->post();
    QCOMPARE(f.db.scalar(QStringLiteral("SELECT GroupName FROM Groups WHERE ID = 2")), QStringLiteral("set"));

    f.list()->close();
    f.list()->setLockType(TADOQuery::ltReadOnly);
    f.list()->open();
    QVERIFY(!model->setData(model->index(0, 1), QStringLiteral("refused"), Qt::EditRole));
    QVERIFY2(dataModel->lastError().contains(QStringLiteral("read-only")), qPrintable(dataModel->lastError()));
    QCOMPARE(f.list()->state(), dsBrowse);
    QTest::qWait(100);
    QVERIFY(boxes.boxes.isEmpty());
    QCOMPARE(f.db.count(QStringLiteral("WHERE GroupName = 'refused'")), 0);
    // A row the data source may not put into editing: the data set's own
    // words, and nothing written.
    f.list()->close();
    f.list()->setLockType(TADOQuery::ltOptimistic);
    f.list()->open();
    f.form->DataSource1->setAutoEdit(false);
    QVERIFY(!model->setData(model->index(0, 1), QStringLiteral("refused"), Qt::EditRole));
    QVERIFY2(dataModel->lastError().contains(QStringLiteral("not in edit or insert mode")),
             qPrintable(dataModel->lastError()));
    QCOMPARE(f.list()->state(), dsBrowse);
}

// Text typed into a cell that can no longer be written is never dropped:
// the grid says why and the editor keeps the text.
void TestWindow::typedTextKeptWhenRowCannotTakeIt()
{
    FormFixture f(3);
    BoxWatcher boxes;
    TDBGrid *grid = f.grid();
    grid->setFocus();
    QTRY_VERIFY(grid->hasFocus());
    QTest::keyClick(grid, Qt::Key_Right);
    QTest::keyClicks(grid, QStringLiteral("kept"));
    QVERIFY(grid->isEditorOpen());
    QCOMPARE(f.list()->state(), dsEdit);
    // The row leaves editing behind the editor's back, and may not enter it
    // again.
    f.form->DataSource1->setAutoEdit(false);
    f.list()->cancel();
    QTest::keyClick(grid->cellEditor(), Qt::Key_Return);
    QTRY_VERIFY(!boxes.boxes.isEmpty());
    QTest::qWait(300);
    QCOMPARE(boxes.boxes.size(), 1);
    QVERIFY2(boxes.boxes[0].text.contains(QStringLiteral("not in edit or insert mode")),
             qPrintable(boxes.boxes[0].text));
    QVERIFY(grid->isEditorOpen());
    QCOMPARE(grid->cellEditor()->text(), QStringLiteral("kept"));
    QCOMPARE(f.db.count(QStringLiteral("WHERE GroupName = 'kept'")), 0);
}

void TestWindow::gridClickMovesCursor()
{
    FormFixture f(5);
    TDBGrid *grid = f.grid();
    const QRect cell = grid->visualRect(grid->model()->index(3, 1));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QTRY_COMPARE(f.list()->recNo(), 3);
    QVERIFY(!f.list()->bof() && !f.list()->eof());
    QCOMPARE(grid->currentIndex(), grid->model()->index(3, 1));

    // The indicator column moves to its row too.
    TIndicatorColumn *indicator = grid->indicator();
    QTest::mouseClick(indicator, Qt::LeftButton, {}, indicator->cellRect(1).center());
    QTRY_COMPARE(f.list()->recNo(), 1);
    QCOMPARE(grid->currentIndex(), grid->model()->index(1, 1));

    // Dragging with the button held takes the row along; the highlight
    // never shows a row other than the data set's.
    auto drag = [&](const QModelIndex &to) {
        const QPoint at = grid->visualRect(to).center();
        QMouseEvent move(QEvent::MouseMove, at, grid->viewport()->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(grid->viewport(), &move);
    };
    QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(1, 1)).center());
    drag(grid->model()->index(2, 2));
    drag(grid->model()->index(3, 3));
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(3, 3)).center());
    QCOMPARE(f.list()->recNo(), 3);
    QCOMPARE(grid->currentIndex(), grid->model()->index(3, 3));
    QCOMPARE(grid->selectionModel()->selectedIndexes(), QModelIndexList{grid->model()->index(3, 3)});
    QTest::mouseClick(indicator, Qt::LeftButton, {}, indicator->cellRect(1).center());
    QTRY_COMPARE(f.list()->recNo(), 1);

    // The wheel moves the current row a row a notch and stops at the ends.
    auto wheel = [&](int notches) {
        QWheelEvent e(QPointF(10, 10), grid->viewport()->mapToGlobal(QPointF(10, 10)), QPoint(),
                      QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(grid->viewport(), &e);
    };
    wheel(-2);
    QCOMPARE(f.list()->recNo(), 3);
    wheel(-3);
    QCOMPARE(f.list()->recNo(), 4);
    QVERIFY(f.list()->eof());
    QCOMPARE(f.list()->recordCount(), 5); // nothing appended
    wheel(1);
    QCOMPARE(f.list()->recNo(), 3);

    // Text typed into a cell stays that cell's, also when a click moves to
    // another cell of the same row before the row is stored.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(3, 1)).center());
    QTRY_COMPARE(grid->currentIndex(), grid->model()->index(3, 1));
    const QString remarkBefore = f.db.scalar(QStringLiteral("SELECT Remark FROM Groups WHERE ID = 4"));
    grid->setFocus();
    QTRY_VERIFY(grid->hasFocus());
    QTest::keyClicks(grid, QStringLiteral("typed"));
    QVERIFY(grid->isEditorOpen());
    const QRect remark = grid->visualRect(grid->model()->index(3, 4));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, remark.center());
    QTRY_COMPARE(grid->currentIndex(), grid->model()->index(3, 4));
    f.list()->post();
    QCOMPARE(f.db.scalar(QStringLiteral("SELECT GroupName FROM Groups WHERE ID = 4")), QStringLiteral("typed"));
    QCOMPARE(f.db.scalar(QStringLiteral("SELECT Remark FROM Groups WHERE ID = 4")), remarkBefore);
}

namespace {

// Where a part of a scroll bar is drawn, in the bar's coordinates.
QRect scrollBarPart(QScrollBar *bar, QStyle::SubControl part)
{
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = bar->orientation();
    if (bar->orientation() == Qt::Horizontal)
        option.state |= QStyle::State_Horizontal;
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.singleStep = bar->singleStep();
    option.pageStep = bar->pageStep();
    option.upsideDown = bar->invertedAppearance();
    return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, part, bar);
}

} // namespace

// The vertical bar moves the current row as keys do, so the row the
// commands act on is always in view: the arrows a row, the track a page,
// the thumb to the row at its place; leaving a row posts it.
void TestWindow::scrollBarMovesCurrentRow()
{
    FormFixture f(200);
    TDBGrid *grid = f.grid();
    QScrollBar *bar = grid->verticalScrollBar();
    QVERIFY(bar->isVisible());
    auto click = [&](QStyle::SubControl part) {
        const QRect r = scrollBarPart(bar, part);
        QVERIFY(r.isValid());
        QTest::mouseClick(bar, Qt::LeftButton, {}, r.center());
    };
    auto inView = [&](const char *step) {
        const int row = f.list()->recNo();
        QVERIFY2(grid->currentIndex().row() == row, step);
        QVERIFY2(grid->viewport()->rect().contains(grid->visualRect(grid->currentIndex())), step);
        QVERIFY2(grid->indicator()->cellRect(row).intersects(grid->indicator()->rect()), step);
    };
    auto dragThumb = [&](int y) {
        const QPoint from = scrollBarPart(bar, QStyle::SC_ScrollBarSlider).center();
        QTest::mousePress(bar, Qt::LeftButton, {}, from);
        for (const QPoint at : {QPoint(from.x(), (from.y() + y) / 2), QPoint(from.x(), y)}) {
            QMouseEvent move(QEvent::MouseMove, at, bar->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QCoreApplication::sendEvent(bar, &move);
        }
        QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(from.x(), y));
    };

    for (int i = 0; i < 3; ++i)
        click(QStyle::SC_ScrollBarAddLine);
    QCOMPARE(f.list()->recNo(), 3);
    inView("three clicks on the down arrow");
    click(QStyle::SC_ScrollBarSubLine);
    QCOMPARE(f.list()->recNo(), 2);
    inView("the up arrow");
    const int page = bar->pageStep();
    QVERIFY(page > 1);
    click(QStyle::SC_ScrollBarAddPage);
    QCOMPARE(f.list()->recNo(), 2 + page);
    inView("the track below the thumb");
    click(QStyle::SC_ScrollBarSubPage);
    QCOMPARE(f.list()->recNo(), 2);
    inView("the track above the thumb");

    // The thumb: to the end, to the middle and back to the top; the thumb
    // stays where it was let go, and the current row is in view there.
    const QRect groove = scrollBarPart(bar, QStyle::SC_ScrollBarGroove);
    dragThumb(groove.bottom() + 20);
    QCOMPARE(f.list()->recNo(), 199);
    QCOMPARE(bar->value(), bar->maximum());
    inView("the thumb dragged to the end");
    QCOMPARE(f.list()->recordCount(), 200); // no row appended
    dragThumb(groove.center().y());
    const int middle = f.list()->recNo();
    QVERIFY2(middle > 50 && middle < 150, qPrintable(QString::number(middle)));
    QVERIFY(bar->value() > 0 && bar->value() < bar->maximum());
    QVERIFY(middle >= bar->value() && middle < bar->value() + bar->pageStep());
    inView("the thumb dragged to the middle");
    // Delete takes the row in view.
    const QString id = grid->model()->index(middle, 0).data().toString();
    QTest::keyClick(f.form, Qt::Key_D, Qt::AltModifier);
    QTRY_COMPARE(f.db.count(), 199);
    QCOMPARE(f.db.count(QStringLiteral("WHERE ID = %1").arg(id)), 0);
    inView("after Delete");
    dragThumb(groove.top() - 20);
    QCOMPARE(f.list()->recNo(), 0);
    QCOMPARE(bar->value(), 0);

    // Leaving a changed row posts it; a refused post keeps the row, what
    // was typed and the row in view, and the rest of a drag does nothing.
    grid->setFocus();
    QTRY_VERIFY(grid->hasFocus());
    QTest::keyClick(grid, Qt::Key_Right);
    QTest::keyClicks(grid, QStringLiteral("moved"));
    click(QStyle::SC_ScrollBarAddLine);
    QCOMPARE(f.list()->recNo(), 1);
    QCOMPARE(f.db.scalar(QStringLiteral("SELECT GroupName FROM Groups WHERE ID = 1")), QStringLiteral("moved"));
    QTest::keyClick(grid, Qt::Key_Right); // UserID
    QTest::keyClicks(grid, QStringLiteral("abc"));
    BoxWatcher boxes;
    click(QStyle::SC_ScrollBarAddPage);
    QTRY_COMPARE(boxes.boxes.size(), 1);
    QCOMPARE(f.list()->recNo(), 1);
    QCOMPARE(f.list()->state(), dsEdit);
    QCOMPARE(f.list()->fieldByName(QStringLiteral("UserID"))->asString(), QStringLiteral("abc"));
    inView("a refused post from the track");
    dragThumb(groove.center().y());
    QCOMPARE(boxes.boxes.size(), 2); // once a drag, not once a pixel
    QCOMPARE(f.list()->recNo(), 1);
    inView("a refused post from the thumb");
    QCOMPARE(bar->value(), 0);
    f.list()->cancel();
}

// Focus leaving the grid drops an untouched new row and hands over typed text.
void TestWindow::focusLeavingGrid()
{
    FormFixture f(2);
    TDBGrid *grid = f.grid();
    grid->setFocus();
    QTRY_VERIFY(grid->hasFocus());
    QTest::keyClick(grid, Qt::Key_Insert);
    QCOMPARE(f.list()->recordCount(), 3);
    QTest::mouseClick(f.form->edtGroupName, Qt::LeftButton);
    QTRY_COMPARE(f.list()->state(), dsBrowse);
    QCOMPARE(f.list()->recordCount(), 2);

    // A click on Show data while a cell is being edited: the text reaches the
    // field when the focus moves, and the command stores it before re-reading.
    grid->setFocus();
    QTRY_VERIFY(grid->hasFocus());
    QTest::keyClick(grid, Qt::Key_Right);
    QTest::keyClicks(grid, QStringLiteral("clicked"));
    QVERIFY(grid->isEditorOpen());
    QTest::mouseClick(f.form->Button3, Qt::LeftButton);
    QTRY_COMPARE(f.db.count(QStringLiteral("WHERE GroupName = 'clicked'")), 1);
    QCOMPARE(f.list()->state(), dsBrowse);
    QCOMPARE(f.list()->recNo(), 0);
}

void TestWindow::missingDatabaseAtStart()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Member.mdb"));
    BoxWatcher boxes;
    TForm1 *form = TForm1::create(descriptionFor(path));
    QCOMPARE(boxes.boxes.size(), 2); // the connection, then the list's own attempt
    for (const auto &b : boxes.boxes) {
        QCOMPARE(b.title, QStringLiteral("tst_window"));
        QCOMPARE(b.icon, QMessageBox::Critical);
        QCOMPARE(b.buttons, QStringList{QStringLiteral("OK")});
        QVERIFY2(b.text.contains(QStringLiteral("unable to open database file")), qPrintable(b.text));
        QVERIFY(b.text.endsWith(QLatin1Char('.')));
    }
    QVERIFY(!QFile::exists(path));
    QVERIFY(!form->ListQR->active());
    QVERIFY(form->ListQR->eof());
    QCOMPARE(form->DBGrid1->model()->rowCount(), 0);
    form->show();
    // Delete does nothing; once the file is there, Show data lists its rows.
    form->Button2->Click();
    Engine::create(QStringLiteral("SQLite"))->createSample(path, QString(), 2);
    form->Button3->Click();
    QVERIFY(form->ListQR->active());
    QCOMPARE(form->DBGrid1->model()->rowCount(), 2);
    QCOMPARE(boxes.boxes.size(), 2);
    delete form;
    Form1 = nullptr;
}

void TestWindow::badDescriptionEscapesBuilding_data()
{
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown class") << QByteArray("\"TDataSource\"") << QByteArray("\"TNoSuchThing\"") << "Class TNoSuchThing not found";
    QTest::newRow("unknown property") << QByteArray("[\"OldCreateOrder\"") << QByteArray("[\"Bogus\"") << "Property Bogus does not exist";
    QTest::newRow("missing reference") << QByteArray("[\"DataSet\", \"ListQR\"]") << QByteArray("[\"DataSet\", \"Nowhere\"]") << "Nowhere not found";
    QTest::newRow("unknown handler") << QByteArray("\"Button2Click\"") << QByteArray("\"Button9Click\"") << "no method Button9Click";
    QTest::newRow("not json") << QByteArray("{") << QByteArray("[") << "cannot be read";
}

void TestWindow::badDescriptionEscapesBuilding()
{
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    QFETCH(QString, message);
    TestDb db(1);
    QByteArray text = descriptionFor(db.path);
    QVERIFY(text.contains(from));
    text.replace(text.indexOf(from), from.size(), to);
    try {
        TForm1::create(text);
        QFAIL("building did not fail");
    } catch (const Exception &e) {
        QVERIFY2(e.message().contains(message), qPrintable(e.message()));
    }
    QCOMPARE(Form1, nullptr);
}

// Closing stores a changed row first; a refused row keeps the window open.
void TestWindow::closeStoresPendingRow()
{
    FormFixture f(2);
    f.list()->edit();
    f.list()->fieldByName(QStringLiteral("Remark"))->setAsString(QStringLiteral("kept"));
    QVERIFY(f.form->close());
    QCOMPARE(f.db.scalar(QStringLiteral("SELECT Remark FROM Groups WHERE ID = 1")), QStringLiteral("kept"));

    f.form->show();
    f.list()->edit();
    f.list()->fieldByName(QStringLiteral("GroupName"))->setAsString(QString(u""_s));
    BoxWatcher boxes;
    QVERIFY(!f.form->close());
    QCOMPARE(boxes.boxes.size(), 1);
    QVERIFY(f.form->isVisible());
    QCOMPARE(f.list()->state(), dsEdit);
    f.list()->cancel();
    QVERIFY(f.form->close());
}

void TestWindow::addCommand_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("stored");
    QTest::newRow("quote") << "ab'c" << true;
    QTest::newRow("quotes and percents") << "it''s %s %d %% \"x\" `y` :z \\" << true;
    QTest::newRow("spaces at both ends") << "  padded  " << true;
    QTest::newRow("cjk and emoji") << "研发组 😀" << true;
    QTest::newRow("sql text") << "x'); DROP TABLE Groups; --" << true;
    QTest::newRow("long") << QString(100000, QLatin1Char('n')) << true;
    QTest::newRow("empty") << "" << false;
}

void TestWindow::addCommand()
{
    QFETCH(QString, name);
    QFETCH(bool, stored);
    FormFixture f(3);
    BoxWatcher boxes;
    f.form->edtGroupName->setText(name);
    f.grid()->setFocus();
    QTest::keyClick(f.grid(), Qt::Key_Down);
    QCOMPARE(f.list()->recNo(), 1);
    if (stored) {
        f.form->Button1->Click();
        QCOMPARE(f.db.count(), 4);
        QCOMPARE(f.db.scalar(QStringLiteral("SELECT GroupName FROM Groups WHERE ID = 4")), name);
        QCOMPARE(f.list()->recordCount(), 4);
        QCOMPARE(f.list()->recNo(), 0); // read afresh, first row current
        QCOMPARE(f.form->edtGroupName->text(), name);
        QCOMPARE(f.form->commQR->sqlLines(), QStringList{QStringLiteral("INSERT INTO Groups(GroupName) VALUES(:GroupName)")});
        // The same name again gives a second row.
        f.form->Button1->Click();
        QCOMPARE(f.db.count(QStringLiteral("WHERE ID = 5")), 1);
        QCOMPARE(f.db.scalar(QStringLiteral("SELECT GroupName FROM Groups WHERE ID = 5")), name);
    } else {
        try {
            f.form->Button1->Click();
            QFAIL("the empty name was taken");
        } catch (const Exception &e) {
            QVERIFY2(e.message().contains(QStringLiteral("CHECK constraint failed")), qPrintable(e.message()));
        }
        QCOMPARE(f.db.count(), 3);
        QCOMPARE(f.list()->recNo(), 1); // not read again, position kept
        QCOMPARE(f.list()->sqlLines(), QStringList{QStringLiteral("select * from groups")});
    }
}

// The box shows the database's words as it gave them, and adds "." only by
// their last character: nothing after a space, one after a line break's
// last word.
void TestWindow::errorBoxShowsDatabaseText()
{
    FormFixture f(2);
    f.db.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON Groups WHEN NEW.GroupName = 'space' "
                             "BEGIN SELECT RAISE(ABORT, 'ends in a space '); END;"
                             "CREATE TRIGGER refuse_lines BEFORE INSERT ON Groups WHEN NEW.GroupName = 'lines' "
                             "BEGIN SELECT RAISE(ABORT, 'two\nlines'); END"));
    BoxWatcher boxes;
    const QStringList names{QStringLiteral("space"), QStringLiteral("lines")};
    for (const QString &name : names) {
        f.form->edtGroupName->setText(name);
        f.form->edtGroupName->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(f.form->edtGroupName));
        QTest::keyClick(f.form->edtGroupName, Qt::Key_A, Qt::AltModifier);
        QTRY_COMPARE(boxes.boxes.size(), names.indexOf(name) + 1);
    }
    QCOMPARE(boxes.boxes[0].text, QStringLiteral("ends in a space "));
    QCOMPARE(boxes.boxes[1].text, QStringLiteral("two\nlines."));
    QCOMPARE(f.db.count(), 2);
    QCOMPARE(f.form->edtGroupName->text(), QStringLiteral("lines"));
}

void TestWindow::addAfterFailedShow()
{
    FormFixture f(1);
    // Take the table away for a moment: Show data fails and leaves the list closed.
    f.db.exec(QStringLiteral("ALTER TABLE Groups RENAME TO Hidden"));
    try {
        f.form->Button3->Click();
        QFAIL("Show data did not fail");
    } catch (const Exception &e) {
        QVERIFY(e.message().contains(QStringLiteral("no such table")));
    }
    QVERIFY(!f.list()->active());
    QVERIFY(f.list()->eof());
    f.form->Button2->Click(); // nothing while closed
    f.db.exec(QStringLiteral("ALTER TABLE Hidden RENAME TO Groups"));
    f.form->edtGroupName->setText(QStringLiteral("back"));
    f.form->Button1->Click();
    QVERIFY(f.list()->active());
    QCOMPARE(f.list()->recordCount(), 2);
}

void TestWindow::deleteCommand_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<int>("deletedId"); // 0: nothing deleted
    QTest::addColumn<bool>("eofAfter");
    const int ctrl = int(Qt::ControlModifier);
    QTest::newRow("empty list") << 0 << QList<int>{} << 0 << true;
    QTest::newRow("first row") << 3 << QList<int>{} << 1 << false;
    QTest::newRow("after ctrl+end") << 3 << QList<int>{ctrl | Qt::Key_End} << 0 << true;
    QTest::newRow("after ctrl+end, one row") << 1 << QList<int>{ctrl | Qt::Key_End} << 0 << true;
    QTest::newRow("ctrl+end then up at top") << 1 << QList<int>{ctrl | Qt::Key_End, Qt::Key_Up} << 1 << true;
    QTest::newRow("steps down to last") << 3 << QList<int>{Qt::Key_Down, Qt::Key_Down} << 3 << false;
    QTest::newRow("only row") << 1 << QList<int>{} << 1 << true;
}

void TestWindow::deleteCommand()
{
    QFETCH(int, rows);
    QFETCH(QList<int>, keys);
    QFETCH(int, deletedId);
    QFETCH(bool, eofAfter);
    FormFixture f(rows);
    f.grid()->setFocus();
    QTRY_VERIFY(f.grid()->hasFocus());
    for (int k : keys)
        QTest::keyClick(f.grid(), Qt::Key(k & ~Qt::KeyboardModifierMask), Qt::KeyboardModifiers(k & Qt::KeyboardModifierMask));
    BoxWatcher boxes;
    QTest::keyClick(f.grid(), Qt::Key_D, Qt::AltModifier);
    QCOMPARE(f.db.count(), deletedId ? rows - 1 : rows);
    if (deletedId)
        QCOMPARE(f.db.count(QStringLiteral("WHERE ID = %1").arg(deletedId)), 0);
    QCOMPARE(f.list()->eof(), eofAfter);
    QCOMPARE(f.list()->recordCount(), f.db.count());
    QVERIFY(boxes.boxes.isEmpty());
    // A closed list deletes nothing either.
    f.list()->close();
    f.form->Button2->Click();
    QCOMPARE(f.db.count(), deletedId ? rows - 1 : rows);
}

void TestWindow::deleteDuringInsert()
{
    {
        // Insert, then Up on the untouched row: Delete takes the row above.
        FormFixture f(3);
        f.grid()->setFocus();
        QTRY_VERIFY(f.grid()->hasFocus());
        QTest::keyClick(f.grid(), Qt::Key_Down);
        QTest::keyClick(f.grid(), Qt::Key_Down);
        QTest::keyClick(f.grid(), Qt::Key_Insert);
        QTest::keyClick(f.grid(), Qt::Key_Up);
        QTest::keyClick(f.grid(), Qt::Key_D, Qt::AltModifier);
        QCOMPARE(f.db.column(QStringLiteral("SELECT ID FROM Groups ORDER BY ID")),
                 (QStringList{QStringLiteral("1"), QStringLiteral("3")}));
    }
    FormFixture f(3);
    f.grid()->setFocus();
    QTRY_VERIFY(f.grid()->hasFocus());
    QTest::keyClick(f.grid(), Qt::Key_Down);
    QTest::keyClick(f.grid(), Qt::Key_Insert);
    QCOMPARE(f.list()->state(), dsInsert);
    QVERIFY(!f.list()->eof());
    QTest::keyClick(f.grid(), Qt::Key_D, Qt::AltModifier);
    QCOMPARE(f.list()->state(), dsBrowse);
    QCOMPARE(f.db.count(), 3);
    QCOMPARE(f.list()->recordCount(), 3);
    QCOMPARE(f.list()->recNo(), 1);
}

// Show data (and Add) store a row still being edited instead of losing it.
void TestWindow::showDataKeepsTypedValue()
{
    FormFixture f(2);
    TDBGrid *grid = f.grid();
    grid->setFocus();
    QTRY_VERIFY(grid->hasFocus());
    QTest::keyClick(grid, Qt::Key_Right);
    QTest::keyClicks(grid, QStringLiteral("typed"));
    QVERIFY(grid->isEditorOpen());
    // Alt+A with the editor still open: the text is written and stored first.
    f.form->edtGroupName->setText(QStringLiteral("added"));
    QTest::keyClick(grid->cellEditor(), Qt::Key_A, Qt::AltModifier);
    QCOMPARE(f.db.count(QStringLiteral("WHERE GroupName = 'typed'")), 1);
    QCOMPARE(f.db.count(QStringLiteral("WHERE GroupName = 'added'")), 1);
    QCOMPARE(f.list()->recordCount(), 3);

    // A refused row stops the command and stays in editing.
    BoxWatcher boxes;
    f.list()->edit();
    f.list()->fieldByName(QStringLiteral("State"))->setAsString(QStringLiteral("not a number"));
    QTest::keyClick(grid, Qt::Key_L, Qt::AltModifier);
    QTRY_COMPARE(boxes.boxes.size(), 1);
    QCOMPARE(f.list()->state(), dsEdit);
    QVERIFY(f.list()->active());
    QCOMPARE(f.list()->fieldByName(QStringLiteral("State"))->asString(), QStringLiteral("not a number"));
    QCOMPARE(f.list()->sqlLines(), QStringList{QStringLiteral("SELECT * FROM Groups")});

    // Add stops there too, before its own row is inserted: a retry cannot
    // store the group twice.
    QTRY_VERIFY(f.form->isActiveWindow()); // the box has gone
    f.form->edtGroupName->setText(QStringLiteral("not yet"));
    QTest::keyClick(grid, Qt::Key_A, Qt::AltModifier);
    QTRY_COMPARE(boxes.boxes.size(), 2);
    QVERIFY2(boxes.boxes[1].text.contains(QStringLiteral("CHECK constraint failed")), qPrintable(boxes.boxes[1].text));
    QCOMPARE(f.db.count(QStringLiteral("WHERE GroupName = 'not yet'")), 0);
    QCOMPARE(f.list()->state(), dsEdit);
    f.list()->fieldByName(QStringLiteral("State"))->setAsString(QStringLiteral("4"));
    QTRY_VERIFY(f.form->isActiveWindow());
    QTest::keyClick(grid, Qt::Key_A, Qt::AltModifier);
    QCOMPARE(f.db.count(QStringLiteral("WHERE GroupName = 'not yet'")), 1);
    QCOMPARE(f.db.count(QStringLiteral("WHERE State = 4")), 1);
    QCOMPARE(boxes.boxes.size(), 2);
}

// A cell stores exactly what its editor holds, at any length.
void TestWindow::cellKeepsLongText()
{
    FormFixture f(2);
    const QString longRemark(100000, QLatin1Char('r'));
    f.db.exec(QStringLiteral("UPDATE Groups SET Remark = '%1' WHERE ID = 1").arg(longRemark));
    f.form->Button3->Click();
    TDBGrid *grid = f.grid();
    grid->setFocus();
    QTRY_VERIFY(grid->hasFocus());
    QTest::keyClick(grid, Qt::Key_Right);
    QTest::keyClick(grid, Qt::Key_Right);
    QTest::keyClick(grid, Qt::Key_Right);
    QTest::keyClick(grid, Qt::Key_Right); // Remark
    QTest::keyClick(grid, Qt::Key_F2);
    QVERIFY(grid->isEditorOpen());
    QCOMPARE(grid->cellEditor()->text().size(), longRemark.size());
    QTest::keyClick(grid->cellEditor(), Qt::Key_End);
    QTest::keyClick(grid->cellEditor(), Qt::Key_Backspace);
    QTest::keyClicks(grid->cellEditor(), QStringLiteral("!"));
    QTest::keyClick(grid->cellEditor(), Qt::Key_Return);
    QTest::keyClick(grid, Qt::Key_Down);
    QCOMPARE(f.list()->state(), dsBrowse);
    QCOMPARE(f.db.scalar(QStringLiteral("SELECT Remark FROM Groups WHERE ID = 1")), longRemark.chopped(1) + u'!');

    // A megabyte pasted into a new row's name.
    QString megabyte;
    for (int i = 0; megabyte.size() < (1 << 20); ++i)
        megabyte += QString::number(i % 7);
    QTest::keyClick(grid, Qt::Key_Home);
    QTest::keyClick(grid, Qt::Key_Right); // GroupName
    QTest::keyClick(grid, Qt::Key_Insert);
    QTest::keyClick(grid, Qt::Key_F2);
    grid->cellEditor()->insert(megabyte);
    QTest::keyClick(grid->cellEditor(), Qt::Key_Return);
    QTest::keyClick(grid, Qt::Key_Down);
    QCOMPARE(f.list()->state(), dsBrowse);
    QCOMPARE(f.db.scalar(QStringLiteral("SELECT GroupName FROM Groups WHERE ID = 3")), megabyte);
}

// Keys on a closed list do nothing: no error, and the focus stays.
void TestWindow::tabOnClosedList()
{
    FormFixture f(2);
    BoxWatcher boxes;
    f.list()->close();
    TDBGrid *grid = f.grid();
    grid->setFocus();
    QTRY_VERIFY(grid->hasFocus());
    for (int i = 0; i < 8; ++i)
        QTest::keyClick(grid, Qt::Key_Tab);
    for (int i = 0; i < 8; ++i)
        QTest::keyClick(grid, Qt::Key_Backtab, Qt::ShiftModifier);
    for (Qt::Key key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_Insert, Qt::Key_F2, Qt::Key_End})
        QTest::keyClick(grid, key);
    QTest::qWait(100);
    QVERIFY(boxes.boxes.isEmpty());
    QVERIFY(grid->hasFocus());
    QVERIFY(!f.list()->active());
}

// A command that waits (here for another process's lock) shows the wait
// cursor after a moment while the window keeps painting; after a few
// seconds a box offers a way out, and stopping ends the wait at once: the
// user is told in the database's words, nothing is stored, the typed name
// stays, and the window works on. A command that does not wait shows
// nothing.
void TestWindow::waitShowsAndStops()
{
    FormFixture f(2);
    BoxWatcher boxes;
    QElapsedTimer clock;
    qint64 cursorAt = -1, boxAt = -1;
    QString boxText;
    bool boxModal = true;
    int paints = 0, paintsAsked = -1;
    QTimer probe;
    probe.setInterval(5);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const QCursor *c = QGuiApplication::overrideCursor();
        if (cursorAt < 0 && c && c->shape() == Qt::WaitCursor)
            cursorAt = clock.elapsed();
        if (paintsAsked < 0 && clock.elapsed() > Waiting::cursorAfterMs + 200) {
            paintsAsked = paints;
            f.grid()->viewport()->update();
        }
        QWidget *box = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QStringLiteral("waitBox") && w->isVisible())
                box = w;
        if (boxAt < 0 && box) {
            boxAt = clock.elapsed();
            boxText = box->findChild<QLabel *>(QStringLiteral("waitText"))->text();
            boxModal = QApplication::activeModalWidget() != nullptr;
            QTest::mouseClick(box->findChild<QPushButton *>(QStringLiteral("stopWaiting")), Qt::LeftButton);
        }
    });
    struct PaintCounter : QObject
    {
        int *count;
        explicit PaintCounter(int *c) : count(c) {}
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Paint)
                ++*count;
            return false;
        }
    } counter(&paints);
    f.grid()->viewport()->installEventFilter(&counter);

    f.form->edtGroupName->setText(QStringLiteral("quick"));
    clock.start();
    probe.start();
    Guard::guarded([&] { f.form->Button1->Click(); });
    QCOMPARE(cursorAt, -1);
    QCOMPARE(f.db.count(QStringLiteral("WHERE GroupName = 'quick'")), 1);

    f.db.exec(QStringLiteral("BEGIN EXCLUSIVE"));
    f.form->edtGroupName->setText(QStringLiteral("waited"));
    paintsAsked = -1;
    clock.start();
    Guard::guarded([&] { f.form->Button1->Click(); });
    const qint64 took = clock.elapsed();
    probe.stop();
    f.db.exec(QStringLiteral("ROLLBACK"));

    QVERIFY2(cursorAt >= Waiting::cursorAfterMs && cursorAt < Waiting::cursorAfterMs + 700,
             qPrintable(QString::number(cursorAt)));
    QVERIFY2(paintsAsked >= 0 && paints > paintsAsked, "the grid did not paint while the command waited");
    QVERIFY2(boxAt >= Waiting::boxAfterMs, qPrintable(QString::number(boxAt)));
    QVERIFY2(boxText.contains(QStringLiteral("Waiting for the database to answer")), qPrintable(boxText));
    QVERIFY(!boxModal);
    QVERIFY2(took < boxAt + 1500, qPrintable(QStringLiteral("the wait went on for %1 ms after the stop").arg(took - boxAt)));
    QCOMPARE(boxes.boxes.size(), 1);
    // Stopped, not timed out: what the stop left, then SQLite's word for it;
    // no wait cursor over the box that waits for the user.
    QCOMPARE(boxes.boxes.first().text,
             TADOConnection::stoppedText(TADOConnection::Work::Write) + QStringLiteral("\ninterrupted."));
    QVERIFY(!boxes.boxes.first().waitCursor);
    QTRY_VERIFY(!QGuiApplication::overrideCursor());
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(f.db.count(QStringLiteral("WHERE GroupName = 'waited'")), 0);
    QCOMPARE(f.form->edtGroupName->text(), QStringLiteral("waited"));

    Guard::guarded([&] { f.form->Button1->Click(); });
    QCOMPARE(f.db.count(QStringLiteral("WHERE GroupName = 'waited'")), 1);
    QCOMPARE(boxes.boxes.size(), 1);

    // A request to close the window (the window manager's) while a command
    // waits is held back, and made once the command is done.
    std::jthread holder = SqliteTestBackend::holdExclusively(f.db.path, 800);
    bool closedAtOnce = true;
    // Queued as the window system's events are, and handled in the wait.
    QTimer::singleShot(200, f.form, [&] { QWindowSystemInterface::handleCloseEvent(f.form->windowHandle()); });
    QTimer::singleShot(600, f.form, [&] { closedAtOnce = !f.form->isVisible(); });
    f.form->edtGroupName->setText(QStringLiteral("closing"));
    Guard::guarded([&] { f.form->Button1->Click(); });
    holder.join();
    QVERIFY(!closedAtOnce);
    QCOMPARE(f.db.count(QStringLiteral("WHERE GroupName = 'closing'")), 1);
    QTRY_VERIFY(!f.form->isVisible());
    QCOMPARE(boxes.boxes.size(), 1);
}

// A read that makes progress is working, not waiting: no box at the
// blocked command's two seconds; after the longer delay a box counts the
// rows read so far; Stop leaves the list closed and empty, says so in the
// database's words, and Delete then does nothing.
void TestWindow::longReadShowsProgress()
{
    FormFixture f(2);
    BoxWatcher boxes;
    // Rows that come a few at a time, for far longer than the test waits.
    f.db.exec(QStringLiteral("ALTER TABLE Groups RENAME TO Stored"));
    f.db.exec(QStringLiteral("CREATE VIEW Groups AS WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c "
                             "WHERE x < 4000000000) SELECT x AS ID, 'g' || x AS GroupName FROM c WHERE x % 2000 = 0"));
    QElapsedTimer clock;
    qint64 boxAt = -1;
    bool boxAtBlockedDelay = false;
    QString boxText;
    QTimer probe;
    probe.setInterval(20);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        QWidget *box = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QStringLiteral("waitBox") && w->isVisible())
                box = w;
        if (clock.elapsed() > Waiting::boxAfterMs + 500 && clock.elapsed() < Waiting::progressAfterMs - 200 && box)
            boxAtBlockedDelay = true;
        if (boxAt < 0 && box && clock.elapsed() > Waiting::progressAfterMs + 600) {
            boxAt = clock.elapsed();
            boxText = box->findChild<QLabel *>(QStringLiteral("waitText"))->text();
            QTest::mouseClick(box->findChild<QPushButton *>(QStringLiteral("stopWaiting")), Qt::LeftButton);
        }
    });
    clock.start();
    probe.start();
    Guard::guarded([&] { f.form->Button3->Click(); });
    const qint64 took = clock.elapsed();
    probe.stop();

    QVERIFY(!boxAtBlockedDelay);
    QVERIFY2(boxAt >= Waiting::progressAfterMs, "no box while the long read went on");
    static const QRegularExpression counted(QStringLiteral("Reading rows: [0-9,]*[1-9][0-9,]* so far"));
    QVERIFY2(counted.match(boxText).hasMatch(), qPrintable(boxText));
    QVERIFY2(took < boxAt + 2000, qPrintable(QStringLiteral("the read went on for %1 ms after Stop").arg(took - boxAt)));
    QCOMPARE(boxes.boxes.size(), 1);
    QVERIFY2(boxes.boxes.first().text.contains(QStringLiteral("interrupted")), qPrintable(boxes.boxes.first().text));
    QVERIFY(!f.list()->active());
    QCOMPARE(f.grid()->model()->rowCount(), 0);
    Guard::guarded([&] { f.form->Button2->Click(); });
    QTest::qWait(100);
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(f.db.scalar(QStringLiteral("SELECT count(*) FROM Stored")).toInt(), 2);
}

// What a server warned of with a change it stored is shown once the user's
// action is over, in a warning box with the title as caption, the server's
// words after the program's; outside an action, at once.
void TestWindow::notesShowAfterTheAction()
{
    FormFixture f(1);
    BoxWatcher boxes;
    qsizetype boxesDuringAction = -1;
    const QString warning = QStringLiteral("WARNING: canceling wait for synchronous replication due to user request");
    Guard::guarded([&] {
        Q_EMIT f.form->dbConn->warned(TADOConnection::Warning::StoredUnconfirmed, warning);
        QTest::qWait(100);
        boxesDuringAction = boxes.boxes.size();
    });
    QCOMPARE(boxesDuringAction, 0);
    QTRY_COMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes[0].icon, QMessageBox::Warning);
    QCOMPARE(boxes.boxes[0].title, Application->title());
    QCOMPARE(boxes.boxes[0].text, QStringLiteral("Stopped waiting for a standby: the change was stored on the server, "
                                                 "but no standby has confirmed it; it may be lost if the server fails "
                                                 "over.\n")
                 + warning + QLatin1Char('.'));

    Q_EMIT f.form->dbConn->warned(TADOConnection::Warning::ServerWarned, QStringLiteral("WARNING: said at once"));
    QTRY_COMPARE(boxes.boxes.size(), 2);
    QCOMPARE(boxes.boxes[1].text, QStringLiteral("The database server warned:\nWARNING: said at once."));
}

// Input held after a command is the user's; the toolkit's own requests
// through the same door (Qt 6.8 sends them there) are handled at once: the
// program closing a dialog, and the question whether a key is a shortcut,
// asked while a key press is handled. Held, a box answered stayed open and
// its event loop ran on, and Alt+letter reached the edit box as a letter.
void TestWindow::heldInputLetsToolkitRequestsThrough()
{
    FormFixture f(2);
    f.form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.form));
    QWindow *window = f.form->windowHandle();
    f.form->edtGroupName->setFocus();
    f.form->edtGroupName->clear();
    QDialog dialog(f.form);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    int fired = 0;
    QShortcut shortcut(QKeySequence(Qt::ALT | Qt::Key_Q), f.form);
    shortcut.setContext(Qt::ApplicationShortcut);
    QObject::connect(&shortcut, &QShortcut::activated, [&] { ++fired; });

    // A key typed while a command waited, still held once it has ended.
    InputOrder::commandStarts();
    QWindowSystemInterface::handleKeyEvent(window, QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, u"x"_s);
    QWindowSystemInterface::handleKeyEvent(window, QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, u"x"_s);
    QWindowSystemInterface::sendWindowSystemEvents(QEventLoop::AllEvents);
    InputOrder::commandEnds();
    QCOMPARE(InputOrder::pending(), 2);

    QVERIFY(QWindowSystemInterface::handleShortcutEvent(window, 0, Qt::Key_Q, Qt::AltModifier, 0, 0, 0));
    QCOMPARE(fired, 1);
    dialog.close();
    QVERIFY2(!dialog.isVisible(), "the dialog the program closed stayed open while input was held");
    QCOMPARE(InputOrder::pending(), 2);

    // The held key then goes where it was typed.
    QTRY_COMPARE(InputOrder::pending(), 0);
    QCOMPARE(f.form->edtGroupName->text(), u"x"_s);
}

// A box that shows while input is held was not seen when that input was
// given: the input is dropped, never handed to the box nor to the window
// after it, and the box says how much was dropped. An error box after
// held keys, and the grid's question asked by a held Ctrl+Delete with its
// answer typed behind it; a box with nothing held says nothing of it, and
// is wide enough for its caption.
void TestWindow::heldInputNeverAnswersABox()
{
    FormFixture f(3);
    f.form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.form));
    QWindow *window = f.form->windowHandle();
    const auto type = [window](Qt::Key key, const QString &text, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QWindowSystemInterface::handleKeyEvent(window, QEvent::KeyPress, key, mods, text);
        QWindowSystemInterface::handleKeyEvent(window, QEvent::KeyRelease, key, mods, text);
    };
    BoxWatcher boxes;
    f.form->edtGroupName->setFocus();
    f.form->edtGroupName->setText(QStringLiteral("kept"));
    f.form->edtGroupName->end(false);

    // Keys typed while a command waited, and the command ends in an error.
    InputOrder::commandStarts();
    type(Qt::Key_X, u"x"_s);
    type(Qt::Key_Return, u"\r"_s);
    QWindowSystemInterface::sendWindowSystemEvents(QEventLoop::AllEvents);
    InputOrder::commandEnds();
    QCOMPARE(InputOrder::pending(), 4);
    Guard::report(EDatabaseError(QStringLiteral("database is locked")));
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes[0].text, QStringLiteral("database is locked.\n\n") + Boxes::droppedText(2));
    QCOMPARE(InputOrder::pending(), 0);
    QTest::qWait(100);
    QCOMPARE(f.form->edtGroupName->text(), QStringLiteral("kept"));
    QCOMPARE(boxes.boxes.size(), 1);

    // Ctrl+Delete held, and its answer behind it: the question waits for
    // an answer given once it shows (here: Cancel), and nothing is deleted.
    f.grid()->setFocus();
    QTRY_VERIFY(f.grid()->hasFocus());
    boxes.setAnswer(QMessageBox::Cancel);
    InputOrder::commandStarts();
    type(Qt::Key_Delete, QString(), Qt::ControlModifier);
    type(Qt::Key_Return, u"\r"_s);
    QWindowSystemInterface::sendWindowSystemEvents(QEventLoop::AllEvents);
    InputOrder::commandEnds();
    QTRY_COMPARE(boxes.boxes.size(), 2);
    QCOMPARE(boxes.boxes[1].text, QStringLiteral("Delete record?\n\n") + Boxes::droppedText(1));
    QTRY_COMPARE(InputOrder::pending(), 0);
    QTest::qWait(100);
    QCOMPARE(f.db.count(), 3);
    QCOMPARE(f.list()->state(), dsBrowse);

    // Nothing held: nothing said.
    Guard::report(EDatabaseError(QStringLiteral("x")));
    QCOMPARE(boxes.boxes.size(), 3);
    QCOMPARE(boxes.boxes[2].text, QStringLiteral("x."));
    const QFontMetrics title(QFontDatabase::systemFont(QFontDatabase::TitleFont));
    QVERIFY2(boxes.boxes[2].width > title.horizontalAdvance(boxes.boxes[2].title) + 4 * title.height(),
             qPrintable(QString::number(boxes.boxes[2].width)));
}

// The name box shows what Add stores: a pasted text with a line break,
// which a line edit would show as a space, is refused whole; a paste of
// one line goes in as it is, tabs included, and Add stores it unaltered.
void TestWindow::nameBoxHoldsOneLine()
{
    FormFixture f(1);
    TLabeledEdit *edit = f.form->edtGroupName;
    edit->setFocus();
    edit->setText(u"ab"_s);
    edit->end(false);
    for (const QString &pasted : {u"line1\nline2"_s, u"x\r\ny"_s, u"p\u2028q"_s}) {
        QGuiApplication::clipboard()->setText(pasted);
        edit->paste();
        QCOMPARE(edit->text(), u"ab"_s);
    }
    QGuiApplication::clipboard()->setText(u" c\td"_s);
    edit->paste();
    QCOMPARE(edit->text(), u"ab c\td"_s);
    Guard::guarded([&] { f.form->Button1->Click(); });
    QCOMPARE(f.db.count(u"WHERE GroupName = 'ab c' || char(9) || 'd'"_s), 1);
}

int main(int argc, char *argv[])
{
    TApplication app(argc, argv);
    TestWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_window.moc"
