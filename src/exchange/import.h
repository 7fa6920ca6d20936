#pragma once

#include "engine/engine.h"

#include <QHash>
#include <QList>
#include <QString>
#include <optional>

namespace morvane {

class Prompt;

// The catalogue's "导入 数据": copies the data tables of another database (an
// Access file or one of the program's own) into the current one.

// What the import asks and tells on its way; the window answers with its
// dialogs, morvane-cli with its options.
class ImportHandler {
public:
    virtual ~ImportHandler() = default;
    // The rename question for a source table; true for Yes.
    virtual bool askRename(const QString& sourceTable, const QString& question) = 0;
    // The new name for a renamed table, proposed as `proposed`; the text as
    // the user confirmed it, or empty when cancelled.
    virtual QString newTableName(const QString& sourceTable, const QString& proposed) = 0;
    // Was ReportProgress: 0 or less shows the progress window, 100 or more
    // closes it, values between move its bar. An empty caption leaves the
    // caption as it is.
    virtual void reportProgress(float value, const QString& caption) = 0;
    // The catalogue's "刷新 本列表", run when at least one table was imported.
    virtual void refreshCatalogue() = 0;
    // Whether the records read from a damaged table are imported although
    // some are missing; true for Yes. The question names the table and both
    // counts.
    virtual bool keepPartial(const QString& sourceTable, const QString& question) = 0;
};

enum class ImportDecision { Skip, Append, Rename, Create };

// What became of one source table definition.
struct ImportedTable {
    QString source;
    QString target; // the table the records went to; empty when skipped
    ImportDecision decision = ImportDecision::Skip;
    qint64 inserted = 0;
    bool counted = false;   // counts as an imported table
    bool dataTable = false; // not a system table
    // Records left out, by why.
    qint64 blankKeys = 0; // the first field was blank
    qint64 knownKeys = 0; // appended: the target held the first-field value already
    qint64 refused = 0;   // the target refused a value
    QString refusal;      // the first refusal's reason
    // Why the table was left out or stopped without the user's word (a table
    // that cannot be read, a linked table whose file is missing, a table that
    // could not be made); empty when nothing went wrong.
    QString problem;
    // How completely the source table was read; a short read is imported
    // only when the user agrees (keptPartial).
    engine::ReadReport read;
    bool keptPartial = false;
};

struct ImportReport {
    bool opened = false; // the source could be opened and holds data tables
    QList<ImportedTable> tables;
    int importedTables = 0;
    // The code page the Jet 3 texts were read in (empty: each file's own).
    QString codepage;

    // Whether any table was read short, could not be read or stopped.
    bool anyTrouble() const;
};

// The summary shown when the import ends: tables created, appended and
// skipped, records inserted and left out with the reasons, tables read short
// or left out for a problem, and texts that did not decode (naming the code
// page setting).
QString importSummary(const ImportReport& report);

// The first-field key list of an append: the target's first-field values as
// they were before, trimmed and in lower case, empty ones left out.
class FirstFieldKeys {
public:
    // Was LoadFirstFieldKeys: returns the number of values stored.
    int load(engine::Database& db, const QString& table);
    // Was ClearFirstFieldKeys.
    void clear();
    // The position (from 0) of the first value equal to the text trimmed and
    // in lower case; nothing for an empty list, a blank text or no equal
    // value. Was FindFirstFieldKey, whose codes were -1, -2, position + 1 and -3.
    std::optional<int> find(const QString& text) const;
    int count() const { return count_; }

private:
    QHash<QString, int> positions_;
    int count_ = 0;
};

// The position of the target table of that name (ignoring case), or nothing
// when there is none. Engine errors reach the caller.
// Was FindTable (-2 when there was none).
std::optional<int> findTable(engine::Database& db, const QString& name);

// How two tables' fields compare, position by position: a name (ignoring
// case), a type or the size of a Text field.
// Was SameTableStructure, whose codes were 1, -1 and 0.
enum class TableStructure { Same, OtherFieldCount, OtherFields };
TableStructure sameTableStructure(const engine::TableDef& target, const engine::TableDef& source);

// Copies the files of one linked-file folder that match LinkedFilePatterns
// (ignoring case) into another, replacing files of the same name. Returns the
// number of files copied, or nothing when the source folder cannot be listed
// (it is missing); the target folder is made only when a file matches.
// Was CopyLinkedFiles (-1 when the folder could not be listed).
std::optional<int> copyLinkedFiles(const QString& sourceFolder, const QString& targetFolder);
inline const QString LinkedFilePatterns = QStringLiteral("*.jpg;*.jpeg;*.doc;*.series");

// The import of one source file into target (the current database, at
// targetPath). Messages go through prompt; questions, names and progress
// through handler.
ImportReport importDatabase(engine::Database& target, const QString& sourcePath, Prompt& prompt,
                            ImportHandler& handler);

// The messages of the import.
namespace importtexts {
inline const QString OpenFailed = QStringLiteral("导入数据库打开失败！");
inline const QString NoTables = QStringLiteral("源数据库不含数据表。");
inline const QString TargetReadOnly =
    QStringLiteral("当前数据库是只能读取的 Access 文件，不能导入数据。");
inline const QString OnlySystemTables = QStringLiteral("源数据库只有系统表，不含数据表。");
inline const QString ExistsOrEmpty = QStringLiteral("数据表已经存在或表名为空！");
inline const QString DifferentStructure =
    QStringLiteral("已经存在但结构不同，是否将表改名后加入 ？");
inline const QString DialogTitle = QStringLiteral("选择要导入的数据库");
inline const QString DialogFilter = QStringLiteral("Access Database(*.mdb)|*.mdb");
inline const QString RenameCaption = QStringLiteral("输入新的数据表名称");
inline const QString RenameLabel = QStringLiteral("新数据表名称：");
inline const QString ProgressTitle = QStringLiteral("数据导入进程");
inline const QString ProgressTable = QStringLiteral("导入数据表 ");
inline const QString ProgressDone = QStringLiteral("数据导入结束");
inline const QString SummaryTitle = QStringLiteral("导入结果");
inline const QString ShortRead =
    QStringLiteral("数据表 %1 已损坏：只读出 %2 条记录，表中记有 %3 条%4。是否仍导入读出的 %2 "
                   "条记录？");
inline const QString NotKeyed =
    QStringLiteral("数据表 %1 的第一个字段有空白或重复的值，不能作主键：该表建立为没有主键的"
                   "数据表，全部记录都已导入。在记录窗口中修改或删除记录时，第一个字段值相同的"
                   "记录会一起被修改或删除。");
} // namespace importtexts

} // namespace morvane
