// morvane-screenshots OUTDIR: walks through a first use of the program (a new
// database, table changes unlocked, two tables designed, one browsed, a record
// added with a linked file, a column's figures, a query, the export menu, data
// checks and double entry, an old database imported) in its real windows and saves pictures of them
// as PNG files in OUTDIR. Meant for an X server of its own (scripts/screenshots starts one with
// Xvfb): the windows are placed as the program places them, with no window manager around them.

#include "app/qttexts.h"
#include "app/ui/mainwindow.h"
#include "app/ui/systemsettingsdialog.h"
#include "checks/checkcommands.h"
#include "checks/doubleentry.h"
#include "checks/ui/checkdialogs.h"
#include "db/catalogue.h"
#include "db/fieldattributes.h"
#include "db/ui/cataloguewindow.h"
#include "db/ui/fielddialog.h"
#include "db/ui/tabledesignerdialog.h"
#include "engine/engine.h"
#include "files/ui/pictureviewerwindow.h"
#include "files/ui/picturewidget.h"
#include "query/ui/querydialog.h"
#include "records/ui/recordbrowserwindow.h"
#include "records/ui/recordinputdialog.h"
#include "stats/ui/statisticswindow.h"
#include "ui/lineinputdialog.h"
#include "ui/progresswindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <functional>

using namespace morvane;

namespace {

QString outDir;
bool failed = false;

void save(const QPixmap& picture, const QString& name) {
    const QString path = QDir(outDir).filePath(name);
    // Quality 0: the strongest compression; the pictures stay small.
    if (!picture.toImage().convertToFormat(QImage::Format_RGB32).save(path, "PNG", 0)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        failed = true;
    }
}

void grabWindow(QWidget* w, const QString& name) {
    QTest::qWait(150);
    save(w->grab(), name);
}

void grabScreen(const QString& name) {
    QTest::qWait(300);
    save(QGuiApplication::primaryScreen()->grabWindow(0), name);
}

// Runs fn on the next modal dialog of type T once it shows.
template <class T> void onModal(std::function<void(T*)> fn) {
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, fn] {
        auto* d = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!d || !d->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        fn(d);
    });
    timer->start();
}

struct Field {
    const char* name;
    const char* type;
    const char* size; // empty: the type's own
    const char* description;
    bool file;
};

// Defines row `row` of the designer in the field dialog, as a double-click does.
void defineField(TableDesignerDialog* designer, int row, const Field& f,
                 const QString& picture = {}) {
    onModal<FieldDialog>([f, picture](FieldDialog* d) {
        d->nameBox()->setText(QString::fromUtf8(f.name));
        const int type = d->typeBox()->findText(QString::fromUtf8(f.type));
        d->typeBox()->setCurrentIndex(type);
        emit d->typeBox()->activated(type);
        if (*f.size)
            d->sizeBox()->setText(QString::fromUtf8(f.size));
        d->descriptionBox()->setText(QString::fromUtf8(f.description));
        d->fileBox()->setChecked(f.file);
        if (!picture.isEmpty())
            grabWindow(d, picture);
        d->okButton()->click();
    });
    designer->grid().setRow(row);
    designer->editRow();
}

void designTable(CatalogueWindow* catalogue, const char* name, const QList<Field>& fields,
                 const QString& fieldPicture = {}, const QString& designerPicture = {}) {
    onModal<TableDesignerDialog>([&](TableDesignerDialog* d) {
        d->tableNameBox()->setText(QString::fromUtf8(name));
        for (int i = 0; i < fields.size(); ++i)
            defineField(d, i + 2, fields[i], i + 1 == fields.size() ? fieldPicture : QString());
        d->grid().setRow(1);
        if (!designerPicture.isEmpty())
            grabWindow(d, designerPicture);
        d->okButton()->click();
    });
    catalogue->addTable();
}

void grabScreenPart(const QRect& part, const QString& name) {
    QTest::qWait(300);
    save(QGuiApplication::primaryScreen()->grabWindow(0, part.x(), part.y(), part.width(),
                                                      part.height()),
         name);
}

// The browser's data menu open on its export submenu, as a click shows them.
void grabExportMenu(RecordBrowserWindow* browser) {
    auto* data = browser->findChild<QMenu*>(QStringLiteral("idm_DataProcess"));
    auto* exports = browser->findChild<QMenu*>(QStringLiteral("idm_Export"));
    if (!data || !exports) {
        std::fputs("no export menu\n", stderr);
        failed = true;
        return;
    }
    const QPoint at = browser->mapToGlobal(QPoint(0, browser->menuBar()->height()));
    data->popup(at);
    QTest::qWait(150);
    data->setActiveAction(exports->menuAction());
    exports->popup(data->geometry().topRight() +
                   QPoint(0, data->actionGeometry(exports->menuAction()).top()));
    QTest::qWait(150);
    const QRect part = data->geometry().united(exports->geometry()).adjusted(-40, -40, 40, 40);
    grabScreenPart(part, QStringLiteral("task-export-menu.png"));
    exports->hide();
    data->hide();
}

// An old database to import: a table the study lacks, and a 随访 of another
// structure than the study's.
QString makeOldDatabase(const QString& folder) {
    const QString path = QDir(folder).filePath(QStringLiteral("旧数据.mdb"));
    std::unique_ptr<engine::Database> old = engine::Workspace().createDatabase(path);
    old->createTable(QStringLiteral("门诊"), {{QStringLiteral("ID"), engine::Text, 16},
                                              {QStringLiteral("就诊日期"), engine::Date, 8},
                                              {QStringLiteral("诊断"), engine::Text, 40}});
    const char* visits[][3] = {{"M001", "2003-02-11", "高血压"},
                               {"M002", "2003-05-20", "冠心病"},
                               {"M003", "2004-01-07", "心律失常"}};
    for (const auto& v : visits)
        old->insertRow(QStringLiteral("门诊"),
                       {QString::fromUtf8(v[0]), QString::fromUtf8(v[1]), QString::fromUtf8(v[2])});
    old->createTable(QStringLiteral("随访"), {{QStringLiteral("ID"), engine::Text, 16},
                                              {QStringLiteral("随访日期"), engine::Date, 8},
                                              {QStringLiteral("体重"), engine::Double, 8}});
    old->insertRow(QStringLiteral("随访"),
                   {QStringLiteral("P001"), QStringLiteral("2004-03-02"), 70.0});
    old->close();
    return path;
}

// A picture of a recording to link to a record: a few beats on a grid.
QString makeTracing(const QString& folder) {
    QImage image(900, 360, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setPen(QColor(255, 200, 200));
    for (int x = 0; x < image.width(); x += 20)
        p.drawLine(x, 0, x, image.height());
    for (int y = 0; y < image.height(); y += 20)
        p.drawLine(0, y, image.width(), y);
    p.setPen(QPen(Qt::black, 2));
    QPolygon trace;
    for (int x = 0; x < image.width(); ++x) {
        const int t = x % 150;
        int y = 200;
        if (t > 60 && t < 66)
            y = 200 - (t - 60) * 30;
        else if (t >= 66 && t < 72)
            y = 20 + (t - 66) * 40;
        else if (t > 95 && t < 125)
            y = 200 - int(25 * std::sin((t - 95) * 3.14159 / 30));
        trace << QPoint(x, y);
    }
    p.drawPolyline(trace);
    p.end();
    const QString path = QDir(folder).filePath(QStringLiteral("心电图.jpg"));
    image.save(path, "JPG");
    return path;
}

// The pictures of the data checks, on the browser of 病例.
void grabChecks(MainWindow& window, RecordBrowserWindow* browser, engine::Database* db) {
    QList<FieldInfo> fields;
    readTableFields(*db, db->tableDefPosition(QStringLiteral("病例")), fields);
    const FieldCheck weight{
        QStringLiteral("体重"), QStringLiteral("20"), QStringLiteral("300"), true, false, {}};
    // The field dialog as the designer's modify mode shows it for 体重.
    FieldEdit edit{QStringLiteral("体重"),
                   QStringLiteral("Double"),
                   8,
                   QStringLiteral("公斤"),
                   {},
                   false,
                   weight};
    FieldDialog field(edit, window.prompt(), &window);
    field.show();
    grabWindow(&field, QStringLiteral("checks-field.png"));
    field.close();
    setFieldCheck(*db, QStringLiteral("病例"), fields, weight);
    addRule(*db, QStringLiteral("病例"), fields,
            {QStringLiteral("出生"), QStringLiteral("出生日期 >= 1900-01-01"),
             QStringLiteral("出生日期不能早于 1900 年"), false});

    // The form refusing 700: the message beside the box, the values kept.
    onModal<RecordInputDialog>([](RecordInputDialog* form) {
        const QStringList typed = {"P007", "周八", "1975-2-14", "700"};
        for (int i = 0; i < typed.size() && i < form->boxes().size(); ++i)
            form->boxes()[i]->setText(typed[i]);
        onModal<QMessageBox>([form](QMessageBox* box) {
            box->move(form->frameGeometry().left() - box->width() - 20, box->y());
            QTest::qWait(100);
            grabScreenPart(
                box->frameGeometry().united(form->frameGeometry()).adjusted(-20, -20, 20, 20),
                QStringLiteral("checks-form.png"));
            box->button(QMessageBox::Ok)->click();
            QTimer::singleShot(200, form, [form] {
                form->findChild<QPushButton*>(QStringLiteral("Command2"))->click();
            });
        });
        form->findChild<QPushButton*>(QStringLiteral("Command1"))->click();
    });
    browser->addRecord();
    QTest::qWait(200);

    // Records entered before: one weight under 60 once the range is 60 to 300.
    setFieldCheck(
        *db, QStringLiteral("病例"), fields,
        {QStringLiteral("体重"), QStringLiteral("60"), QStringLiteral("300"), true, false, {}});
    // Every record shown again: the query before left only the heavier ones.
    browser->showAllRecords();
    QTest::qWait(200);
    onModal<ViolationsDialog>([](ViolationsDialog* d) {
        grabWindow(d, QStringLiteral("checks-violations.png"));
        d->accept();
    });
    browser->checkData();

    // A second entry with two differences, compared.
    if (const auto second = openSecondEntryTable(*db, QStringLiteral("病例"), window.prompt())) {
        const struct {
            const char *id, *name, *born;
            double weight;
        } again[] = {{"P001", "张三", "1958-04-12", 71.5},
                     {"P002", "李四", "1966-11-08", 64},
                     {"P003", "王五", "1972-07-28", 82.0},
                     {"P004", "赵六", "1949-01-30", 58.75},
                     {"P005", "欧阳明月", "1981-09-15", 55}};
        for (const auto& p : again)
            db->insertRow(*second, {QString::fromUtf8(p.id), QString::fromUtf8(p.name),
                                    QString::fromUtf8(p.born), p.weight, engine::Value()});
        onModal<DoubleEntryDialog>([](DoubleEntryDialog* d) {
            grabWindow(d, QStringLiteral("checks-double.png"));
            d->accept();
        });
        browser->compareSecondEntry();
    }
    window.catalogue()->fillGrid();
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fputs("usage: morvane-screenshots OUTDIR\n", stderr);
        return 2;
    }
    outDir = QString::fromLocal8Bit(argv[1]);
    loadQtChineseTexts(app);

    // The program's folder and the user's data, both fresh.
    QTemporaryDir data(QDir::tempPath() + QStringLiteral("/研究数据-XXXXXX"));
    MainWindowSetup setup;
    setup.appDir = data.path();
    MainWindow window(setup);
    // Maximised: with no window manager, by hand.
    window.setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
    window.show();
    QTest::qWait(300);

    // 1. 数据库 > 新建数据库.
    onModal<QFileDialog>([](QFileDialog* d) {
        d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
            ->setText(QStringLiteral("病例.mdb"));
        grabWindow(d, QStringLiteral("first-newdb.png"));
        d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save)->click();
    });
    window.newDatabase();
    CatalogueWindow* catalogue = window.catalogue();
    if (!catalogue) {
        std::fputs("no database was made\n", stderr);
        return 1;
    }
    QTest::qWait(200);

    // 2. 数据库 > 系统设置: the default word, Enter, the box.
    window.showSystemSettings();
    SystemSettingsDialog* settings = window.systemSettings();
    QTest::keyClicks(settings->passwordBox(), QStringLiteral("tolvam"));
    QTest::keyClick(settings->passwordBox(), Qt::Key_Return);
    settings->tableChangesBox()->setChecked(true);
    grabWindow(settings, QStringLiteral("first-settings.png"));
    settings->close();
    QTest::qWait(100);

    // 3. 添加 新表, twice.
    designTable(catalogue, "病例",
                {{"姓名", "Text", "20", "患者姓名", false},
                 {"出生日期", "Date", "", "", false},
                 {"体重", "Double", "", "公斤", false},
                 {"心电图", "Text", "40", "心电图文件", true}},
                QStringLiteral("first-field.png"), QStringLiteral("first-designer.png"));
    designTable(catalogue, "随访",
                {{"随访日期", "Date", "", "", false}, {"结论", "Memo", "", "随访结论", false}});

    // A few records to browse, straight into the table.
    engine::Database* db = window.session().databaseState().currentDatabase();
    const struct {
        const char *id, *name, *born;
        double weight;
    } people[] = {{"P001", "张三", "1958-04-12", 71.5},
                  {"P002", "李四", "1966-11-03", 64},
                  {"P003", "王五", "1972-07-28", 80.2},
                  {"P004", "赵六", "1949-01-30", 58.75},
                  {"P005", "欧阳明月", "1981-09-15", 55}};
    for (const auto& p : people)
        db->insertRow(QStringLiteral("病例"),
                      {QString::fromUtf8(p.id), QString::fromUtf8(p.name),
                       QString::fromUtf8(p.born), p.weight, engine::Value()});
    catalogue->fillGrid();
    grabScreen(QStringLiteral("first-catalogue.png"));

    // 4. 浏览 表数据.
    for (int r = 1; r < catalogue->grid().rows(); ++r)
        if (catalogue->grid().textMatrix(r, catalogue::Name) == u"病例")
            catalogue->grid().setRow(r);
    catalogue->browseTable();
    grabScreen(QStringLiteral("first-browser.png"));

    // 5. 添加 新记录 in the browser: the input form, and the viewer as the
    // file picker of the file field 心电图.
    RecordBrowserWindow* browser = nullptr;
    for (RecordBrowserWindow* w : window.findChildren<RecordBrowserWindow*>())
        if (w->tableName() == u"病例")
            browser = w;
    if (browser) {
        const QString tracing = makeTracing(data.path());
        onModal<RecordInputDialog>([tracing](RecordInputDialog* form) {
            const QStringList typed = {"P006", "孙七", "1990/5/6", "62.5"};
            for (int i = 0; i < typed.size() && i < form->boxes().size(); ++i)
                form->boxes()[i]->setText(typed[i]);
            onModal<PictureViewerWindow>([tracing](PictureViewerWindow* viewer) {
                viewer->resize(900, 520);
                onModal<QFileDialog>([tracing](QFileDialog* d) {
                    d->selectFile(tracing);
                    QMetaObject::invokeMethod(d, "accept");
                });
                viewer->runCommand(QStringLiteral("btnadd"));
                viewer->fileList()->setCurrentRow(0);
                viewer->runCommand(QStringLiteral("btnview"));
                viewer->picture()->fit();
                grabWindow(viewer, QStringLiteral("records-viewer.png"));
                viewer->close();
            });
            if (form->boxes().size() > 4) {
                form->boxes()[4]->setFocus();
                form->boxDoubleClicked(4);
            }
            form->boxClicked(2);
            grabWindow(form, QStringLiteral("records-input.png"));
            form->findChild<QPushButton*>(QStringLiteral("Command1"))->click();
        });
        browser->addRecord();
        QTest::qWait(200);
        grabScreen(QStringLiteral("records-browser.png"));

        // 6. 统计 当前列 on 体重, with every figure shown.
        const int weightColumn = 4;
        browser->browser().pressedCol = weightColumn;
        browser->computeStatistics();
        if (StatisticsWindow* statistics = window.statisticsWindow()) {
            for (QCheckBox* box : statistics->findChildren<QCheckBox*>())
                box->setChecked(true);
            statistics->findChild<QPushButton*>(QStringLiteral("Command1"))->click();
            grabWindow(statistics, QStringLiteral("task-stats.png"));
            statistics->close();
        } else {
            std::fputs("no statistics window\n", stderr);
            failed = true;
        }

        // 7. 查询 记录 on 体重: 大于等于 60.
        onModal<QueryDialog>([](QueryDialog* d) {
            d->findChild<QLineEdit*>(QStringLiteral("Text1"))->setText(QStringLiteral("60"));
            d->findChild<QRadioButton*>(QStringLiteral("Option2"))->setChecked(true);
            grabWindow(d, QStringLiteral("task-query.png"));
            d->findChild<QPushButton*>(QStringLiteral("Command1"))->click();
        });
        browser->browser().pressedCol = weightColumn;
        browser->query();
        // The browser alone, in its frame in the main window.
        grabWindow(browser->parentWidget() ? browser->parentWidget() : browser,
                   QStringLiteral("task-query-result.png"));

        // 8. 数据处理 > 数据导出.
        grabExportMenu(browser);

        // 9. Data checks: 体重's range in the field dialog, the form refusing
        // a weight outside it, the data check and double entry.
        grabChecks(window, browser, db);
    } else {
        std::fputs("no record browser was opened\n", stderr);
        failed = true;
    }

    // 10. 导入 数据 from an old database, its differing 随访 renamed.
    window.closeAllChildren();
    QTest::qWait(200);
    const QString oldDatabase = makeOldDatabase(data.path());
    onModal<QFileDialog>([oldDatabase](QFileDialog* d) {
        // Typed, as a user would: the dialog may still hold an earlier choice,
        // which it selects again once it has read its folder.
        QTest::qWait(500);
        d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(oldDatabase);
        d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open)->click();
    });
    onModal<QMessageBox>([&window](QMessageBox* box) {
        QRect part = box->frameGeometry();
        if (ProgressWindow* progress = window.progressFrm(); progress && progress->isVisible()) {
            // The question below the progress window, so that both show.
            box->move(box->x(), progress->frameGeometry().bottom() + 20);
            QTest::qWait(100);
            part = box->frameGeometry().united(progress->frameGeometry());
        }
        grabScreenPart(part.adjusted(-20, -20, 20, 20), QStringLiteral("task-import-question.png"));
        box->button(QMessageBox::Yes)->click();
    });
    onModal<LineInputDialog>([](LineInputDialog* d) {
        d->findChild<QLineEdit*>(QStringLiteral("Text1"))->setText(QStringLiteral("随访旧"));
        d->findChild<QPushButton*>(QStringLiteral("Command1"))->click();
        // The import ends with its summary, the next message box.
        onModal<QMessageBox>([](QMessageBox* box) {
            grabWindow(box, QStringLiteral("task-import-summary.png"));
            if (QAbstractButton* ok = box->button(QMessageBox::Ok))
                ok->click();
            else
                box->close();
        });
    });
    catalogue->importData();
    grabWindow(catalogue, QStringLiteral("task-import-result.png"));

    // No quit question: the pictures are taken.
    window.hide();
    return failed ? 1 : 0;
}
