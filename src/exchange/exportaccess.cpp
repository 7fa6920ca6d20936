#include "exchange/exportaccess.h"

#include "checks/checks.h"
#include "common/cellvalue.h"
#include "common/filedialog.h"
#include "common/prompt.h"
#include "common/valuetext.h"
#include "db/databasestate.h"
#include "db/fieldattributes.h"
#include "db/paths.h"
#include "engine/engine.h"
#include "exchange/exportdestination.h"
#include "exchange/exportjet.h"
#include "records/tableview.h"

#include <QDir>
#include <QFileInfo>

namespace morvane {

namespace {

// The linked files that go with an exported table: documents, pictures and
// the series files of the measuring devices.
const QStringList CopiedLinkedFiles = {QStringLiteral("*.DOC"), QStringLiteral("*.JPEG"),
                                       QStringLiteral("*.JPG"), QStringLiteral("*.SERIES")};

// The value a stored cell gives a field of the new table: the value itself.
engine::Value exportedValue(int type, const CellValue& stored) {
    using namespace engine;
    if (stored.kind == CellValue::Kind::Date && type == Date) {
        // The date alone, its time of day dropped.
        CellValue day = stored;
        day.integer -= ((day.integer % SecondsPerDay) + SecondsPerDay) % SecondsPerDay;
        return cellQText(day);
    }
    // Bytes that are no text show as hexadecimal; a text field takes that.
    if (stored.kind == CellValue::Kind::Bytes && type != Binary)
        return cellQText(stored);
    return valueOf(stored);
}

// The value a grid cell gives a field of the new table.
engine::Value exportedValue(int type, const QString& text) {
    using namespace engine;
    const bool dateType = type == Date || type == Time;
    // An empty cell of a number or date field is no value, not a failed row.
    if (text.isEmpty() && (isNumericType(type) || dateType))
        return nullValue();
    if (type == Date) {
        // The date alone, its time of day dropped.
        if (const auto date = parseDateText(text))
            return date->date().toString(u"yyyy-MM-dd");
        return text;
    }
    if (type == Binary && text.startsWith(u"0x"))
        return QByteArray::fromHex(text.mid(2).toLatin1());
    return text;
}

// Copies the table's documents, pictures and series files into the same
// table's linked-file folder beside the target. Nothing when the target folder
// exists already or either folder is not one the table may have.
void copyLinkedFiles(const QString& source, const QString& target, const QString& table) {
    const Result<QString> fromFolder = linkedFileFolder(source, table);
    const Result<QString> toFolder = linkedFileFolder(target, table);
    if (!fromFolder || !toFolder)
        return;
    const QString& from = *fromFolder;
    const QString& to = *toFolder;
    const QStringList names = QDir(from).entryList(CopiedLinkedFiles, QDir::Files, QDir::Name);
    if (names.isEmpty() || !QDir().mkdir(to))
        return;
    for (const QString& name : names)
        QFile::copy(from + u'/' + name, to + u'/' + name);
}

// Copies the dictionary tables the fields name (those the source has, other
// than the exported table itself) with their fields, keys and records, so
// that the new database's fields point to tables that are there.
void copyDictionaryTables(engine::Database& source, engine::Database& target, const QString& table,
                          const QList<FieldInfo>& fields) {
    QStringList copied{table};
    for (const FieldInfo& f : fields) {
        const QString name = f.dictionary.trimmed();
        if (name.isEmpty() || copied.contains(name, Qt::CaseInsensitive) ||
            source.tableDefPosition(name) < 0)
            continue;
        copied << name;
        const engine::TableDef def = source.tableDef(name);
        target.createTable(def.name, def.fields);
        for (const engine::IndexDef& index : def.indexes) {
            try {
                target.createIndex(def.name, index);
            } catch (const engine::Error&) {
                // The table is what counts; a key the new store refuses is left out.
            }
        }
        const std::unique_ptr<engine::Recordset> rows = source.openRecordset(def.name);
        QList<engine::Value> values;
        target.beginTrans();
        try {
            // An empty table's recordset starts before its first record.
            if (!rows->bof())
                rows->moveFirst();
            for (; !rows->bof() && !rows->eof(); rows->moveNext()) {
                values.clear();
                for (int c = 0; c < rows->fields().size(); ++c)
                    values << engine::valueOf(rows->cell(c));
                target.insertRow(def.name, values);
            }
        } catch (...) {
            target.rollback();
            throw;
        }
        target.commitTrans();
    }
}

// The export's word when the new table has no primary key.
QString keyLeftOut(const QString& table, const QString& field) {
    return QStringLiteral("数据表 %1 的主键字段 %2 有空白或重复的值，导出的数据表没有主键。")
        .arg(table, field);
}

qint64 exportAccessFile(TableView& browser, const QString& source, const QString& target,
                        Prompt& prompt) {
    Grid& grid = browser.grid;
    grid.setVisible(false);
    const AccessFileResult written = writeAccessFile(browser, target);
    grid.setRow(grid.rows() - 1);
    grid.setCol(int(browser.fields.size()));
    grid.setVisible(true);
    if (written.exported < 0) {
        prompt.inform(titles::Info, QStringLiteral("建立数据库失败。\n") + written.error);
        return -1;
    }
    const QString table = browser.records->name();
    QStringList unwritten = writeFieldAttributes(target, table, browser.fields);
    for (const QString& dictionary : written.dictionaryTables) {
        const QList<FieldInfo> fields = fieldsWithAttributes(
            *browser.database(), dictionary, browser.database()->tableDef(dictionary).fields);
        unwritten += writeFieldAttributes(target, dictionary, fields);
    }
    if (written.exported > 0)
        copyLinkedFiles(source, target, table);
    prompt.inform(titles::Notice, QStringLiteral("导出记录数目为 %1 条。").arg(written.exported));
    if (!written.keyLeftOut.isEmpty())
        prompt.inform(titles::Notice, keyLeftOut(table, written.keyLeftOut));
    if (written.passedOver > 0)
        prompt.inform(titles::Notice, QStringLiteral("有 %1 条记录没有导出：%2")
                                          .arg(written.passedOver)
                                          .arg(written.firstProblem));
    if (!unwritten.isEmpty())
        prompt.inform(titles::Notice,
                      QStringLiteral("字段属性文件 %1 没有写入这些字段的属性：%2")
                          .arg(attributeFilePath(target), unwritten.join(QStringLiteral("、"))));
    return written.exported;
}

} // namespace

qint64 exportToAccess(TableView& browser, const QString& target, Prompt& prompt,
                      AccessExportKind kind) {
    Grid& grid = browser.grid;
    if (grid.rows() < 2 || !browser.records)
        return -1;
    // Where the linked files to copy are.
    const QString source = browser.database()->sidePath();
    if (const QString refusal =
            exportDestinationRefusal(target, guardedFilesOf(*browser.database()), true);
        !refusal.isEmpty()) {
        prompt.inform(titles::Notice, refusal);
        return -1;
    }
    if (isOwnAttributeFile(target)) {
        prompt.inform(titles::Notice, messages::OwnAttributeFile);
        return -1;
    }
    if (QFileInfo(target).isFile() &&
        !prompt.ask(titles::Notice, QStringLiteral("数据库已经存在，要覆盖吗？")))
        return -1;
    if (kind == AccessExportKind::AccessFile)
        return exportAccessFile(browser, source, target, prompt);

    // The new database is made and filled beside the target and replaces an
    // old one only when complete, so that a failure or a kill leaves it as it was.
    AtomicFile out(target, AtomicFile::Creation::PathOnly);
    if (auto opened = out.open(); !opened) {
        prompt.inform(titles::Notice, opened.error());
        return -1;
    }
    QString error;
    const QString made = out.temporaryPath();
    const QString table = browser.records->name();
    const QList<FieldInfo>& fields = browser.fields;
    QString keyProblem;
    engine::Workspace workspace;
    {
        std::unique_ptr<engine::Database> db;
        try {
            db = workspace.createDatabase(made);
        } catch (const engine::Error& e) {
            prompt.inform(titles::Info, QStringLiteral("建立数据库失败。\n") + e.message());
            return -1;
        }
        QList<engine::FieldDef> defs;
        for (const FieldInfo& f : fields)
            defs << engine::FieldDef{f.name, f.type, f.size};
        try {
            db->createTable(table, defs);
        } catch (const engine::Error& e) {
            db->close();
            prompt.inform(titles::Notice, QStringLiteral("建立数据库表失败。\n") + e.message());
            return -1;
        }
        try {
            db->createIndex(table,
                            {QStringLiteral("PrimaryKey"), fields.value(0).name, true, true});
        } catch (const engine::Error& e) {
            // The table goes on without its key, as it always did, and the user is told.
            keyProblem = QStringLiteral("数据表 %1 没有建立主键：%2").arg(table, e.message());
        }
        try {
            copyDictionaryTables(*browser.database(), *db, table, fields);
        } catch (const engine::Error& e) {
            db->close();
            prompt.inform(titles::Notice,
                          QStringLiteral("字典表没能复制到新数据库：%1").arg(e.message()));
            return -1;
        }
        // The table's checks go with it.
        try {
            if (const TableChecks checks = loadChecks(*browser.database(), browser.table);
                !checks.isEmpty())
                saveChecks(*db, table, checks);
        } catch (const engine::Error& e) {
            prompt.inform(titles::Notice, QStringLiteral("检查规则没有导出：%1").arg(e.message()));
        }
        db->close();
    }

    std::unique_ptr<engine::Database> db;
    try {
        db = workspace.openDatabase(made);
    } catch (const engine::Error& e) {
        prompt.inform(titles::Notice, QStringLiteral("打开刚建立的数据库失败。\n") + e.message());
        return -1;
    }
    QList<int> types;
    try {
        for (const engine::FieldDef& f : db->tableDef(table).fields)
            types << f.type;
    } catch (const engine::Error& e) {
        db->close();
        prompt.inform(titles::Notice, QStringLiteral("打开刚建立的数据库表失败。\n") + e.message());
        return -1;
    }

    grid.setVisible(false);
    qint64 exported = 0;
    qint64 passedOver = 0; // rows the new table refused
    QString firstRefusal;
    bool failed = false;
    QList<engine::Value> values;
    bool open = false;
    try {
        // One transaction for all rows: a failing row is only left out.
        db->beginTrans();
        open = true;
        std::vector<std::string_view> cells;
        for (int r = 1; r < grid.rows(); ++r) {
            grid.rowCells(r, cells);
            values.clear();
            for (qsizetype c = 0; c < types.size(); ++c) {
                if (const auto stored = browser.storedCell(r, int(c) + 1)) {
                    values << exportedValue(types[c], *stored);
                    continue;
                }
                const std::string_view cell =
                    size_t(c) + 1 < cells.size() ? cells[size_t(c) + 1] : std::string_view();
                values << exportedValue(types[c],
                                        QString::fromUtf8(cell.data(), qsizetype(cell.size())));
            }
            try {
                db->insertRow(table, values);
                ++exported;
            } catch (const engine::Error& e) {
                if (e.kind() == engine::Error::DiskFull || e.kind() == engine::Error::InUse)
                    throw;
                if (passedOver++ == 0)
                    firstRefusal = e.message();
            }
        }
        open = false; // a commit ends the transaction, failed or not
        db->commitTrans();
    } catch (const engine::Error& e) {
        // The store gave up the whole transaction (a full disk): the export failed.
        if (open)
            db->rollback();
        failed = true;
        error = e.message();
    }
    db->close();
    grid.setRow(grid.rows() - 1);
    grid.setCol(int(types.size()));
    grid.setVisible(true);
    if (!failed) {
        if (auto committed = out.commit(); !committed) {
            failed = true;
            error = committed.error();
        }
    }
    if (failed) {
        out.cancel();
        prompt.inform(titles::Notice,
                      QStringLiteral("导出失败，没有写数据库 %1：%2").arg(target, error));
        return -1;
    }
    // Keys of other tables in an attribute file already there stay.
    if (const QStringList lost = writeFieldAttributes(target, table, fields); !lost.isEmpty()) {
        prompt.inform(titles::Notice,
                      QStringLiteral("数据库已写入，但字段 %1 的属性没能写入字段属性文件 %2。")
                          .arg(lost.join(QStringLiteral("、")), attributeFilePath(target)));
        return -1;
    }

    if (exported > 0)
        copyLinkedFiles(source, target, table);
    prompt.inform(titles::Notice, QStringLiteral("导出记录数目为 %1 条。").arg(exported));
    if (!keyProblem.isEmpty())
        prompt.inform(titles::Notice, keyProblem);
    if (passedOver > 0)
        prompt.inform(titles::Notice,
                      QStringLiteral("有 %1 条记录没有导出：%2").arg(passedOver).arg(firstRefusal));
    return exported;
}

void exportAsAccessCommand(TableView& browser, FileDialog& dialog, Prompt& prompt) {
    if (browser.grid.rows() < 2)
        return;
    // The title and the name offered are those the dialog's last use left.
    dialog.cancelError = true;
    dialog.filter = QStringLiteral("Access Files(*.mdb)|*.mdb|本程序的数据库(*.mdb)|*.mdb");
    dialog.filterIndex = 1;
    if (!dialog.showSave())
        return;
    exportToAccess(browser, dialog.fileName, prompt,
                   dialog.filterIndex == 2 ? AccessExportKind::ProgramDatabase
                                           : AccessExportKind::AccessFile);
}

} // namespace morvane
