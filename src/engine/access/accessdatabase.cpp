/*
 * Runs a separate reader program over an Access file and serves what it prints through the
 * engine's Database and Recordset interfaces. Opening a file runs the reader's "catalog" command
 * and keeps the table definitions in memory; opening a recordset runs "rows" and loads the whole
 * table into one vector, so moving through records needs neither the process nor the file. A run
 * gives either a complete framed stream or a text saying why not, and that text reaches the user
 * in an Error or in a table's problem. A linked table is resolved on first demand by opening the
 * neighbouring file as a second database of the same class. The code page is one setting for the
 * whole program, copied into each database when it is opened.
 */
#include "engine/access/accessdatabase.h"

#include "common/valuetext.h"
#include "engine/access/mdbstream.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <cstring>
#include <iconv.h>
#include <mutex>
#include <optional>
#include <vector>

#ifndef MORVANE_MDB_READER_BUILD_DIR
#define MORVANE_MDB_READER_BUILD_DIR ""
#endif

namespace morvane::engine {

namespace {

using namespace mdbstream;

// libmdb's type codes where they differ from the engine's own.
constexpr int JetOle = 0x0b;
constexpr int JetReplicationId = 0x0f;
constexpr int JetNumeric = 0x10;

// The static inside the function is built on first use, so the setting exists however early it is
// asked for. It hands out a bare reference: callers hold codepageMutex for as long as they use it.
QString& codepageSetting() {
    static QString name;
    return name;
}
std::mutex codepageMutex;

// Looks beside the running program first, then in the build folder. When neither holds an
// executable the first path is returned all the same, so that the failure to start names the place
// where the reader belongs.
QString readerPath() {
    const QString name = QStringLiteral("morvane-mdb-reader");
    // The canonical path follows the link to the real executable, so a program started through a
    // symbolic link still searches the folder it is really in.
    const QString own = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    const QString beside = QFileInfo(own).absolutePath() + u'/' + name;
    if (QFileInfo(beside).isExecutable())
        return beside;
    // Test programs of the build tree run from a folder of their own.
    const QString built = QStringLiteral(MORVANE_MDB_READER_BUILD_DIR) + u'/' + name;
    if (QFileInfo(built).isExecutable())
        return built;
    return beside;
}

// Milliseconds the reader may stay silent before it counts as hung.
int silenceLimit() {
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("MORVANE_MDB_READER_TIMEOUT_MS", &ok);
    // Zero and negative settings fall back to the default as well: a negative time would make
    // QProcess wait without end.
    return ok && ms > 0 ? ms : 10000;
}

// What a run of the reader gave: its whole output, or why there is none.
struct ReaderRun {
    // After a finished run either this is set or failure is. A truncated run counts as failed,
    // because its exit code is not zero.
    std::optional<QByteArray> output;
    QString failure;
    bool truncated = false; // a Memo value filled its buffers
};

Error cannotRead(const QString& path, const QString& why) {
    return Error(Error::NotADatabase,
                 QStringLiteral("无法读取 Access 数据库文件：%1（%2）").arg(path, why));
}

// Starts the reader, gathers its standard output until it exits and then judges the run. It blocks
// the calling thread meanwhile. A bindSize of 0 adds nothing to the inherited environment.
ReaderRun runReaderOnce(const QStringList& arguments, const QString& path, qint64 bindSize) {
    ReaderRun run;
    QProcess process;
    if (bindSize > 0) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("MORVANE_MDB_BIND_SIZE"), QString::number(bindSize));
        process.setProcessEnvironment(environment);
    }
    // Messages on standard error must not mix with the binary stream on standard output, whose
    // first and last bytes are checked below.
    process.setProcessChannelMode(QProcess::SeparateChannels);
    // A reader that tried to read its input would get an end of file at once instead of waiting
    // for it.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(readerPath(), arguments, QIODevice::ReadOnly);
    if (!process.waitForStarted(10000)) {
        run.failure = QStringLiteral("读取程序 %1 无法启动：%2")
                          .arg(process.program(), process.errorString());
        return run;
    }
    // Ends a run that cannot be used: kills the process, waits up to five seconds for it to be
    // gone, and returns the run with its failure filled in, ready to be handed on by the caller.
    const auto stop = [&process](ReaderRun& r, const QString& why) {
        process.kill();
        process.waitForFinished(5000);
        r.failure = why;
        return r;
    };
    // Bounds the memory a runaway reader can take: 64 times the file's size plus 16 MiB. A file of
    // 1 MiB may thus give up to 80 MiB of output; the fixed part leaves room for very small files.
    const qint64 limit = QFileInfo(path).size() * 64 + (qint64(1) << 24);
    QByteArray output;
    const int silence = silenceLimit();
    const QString hung = QStringLiteral("读取程序 %1 毫秒没有回应").arg(silence);
    for (;;) {
        // The time limit covers one silence, not the whole run, so a large table may take long as
        // long as output keeps coming. Buffered bytes are looked for first, since no new signal
        // need come for them. The wait also fails when the process ends, which is why the state
        // decides between a finished run and a hung one.
        if (process.bytesAvailable() == 0 && !process.waitForReadyRead(silence)) {
            if (process.state() == QProcess::NotRunning)
                break;
            return stop(run, hung);
        }
        output += process.readAllStandardOutput();
        if (output.size() > limit)
            return stop(run, QStringLiteral("读取程序的输出超出了文件所能容纳的大小"));
    }
    if (process.state() != QProcess::NotRunning && !process.waitForFinished(silence))
        return stop(run, hung);
    // Takes what arrived together with the exit, after the last pass of the loop.
    output += process.readAllStandardOutput();
    // The reader says why it gave up on its standard error, in one line.
    const QString said = QString::fromUtf8(process.readAllStandardError().left(400)).trimmed();
    // The reader's sign that a Memo value filled its buffer.
    run.truncated = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 8;
    // The order of these tests matters: an exit code means something only after a normal exit, and
    // the marks at both ends are checked last, to catch a reader that reported success with an
    // incomplete stream.
    if (process.exitStatus() != QProcess::NormalExit)
        run.failure = QStringLiteral("读取程序异常终止");
    else if (process.exitCode() != 0)
        run.failure =
            said.isEmpty() ? QStringLiteral("读取程序退出码 %1").arg(process.exitCode()) : said;
    else if (!output.startsWith(QByteArrayView(Magic, 4)) ||
             !output.endsWith(QByteArrayView(End, 4)))
        run.failure = QStringLiteral("读取程序的输出不完整");
    else
        run.output = std::move(output);
    return run;
}

// Runs the reader and returns its whole output, or why there is none: it
// failed, died, fell silent for too long or wrote more than the file could
// hold. A Memo value too long for the reader's buffers brings a second run
// with larger ones, so that no value is cut.
ReaderRun runReader(QStringList arguments, const QString& path, const QString& codepage) {
    // The code page is the last argument of both commands and is passed even when empty, so the
    // number of arguments for a command stays the same.
    arguments.append(codepage);
    ReaderRun run;
    // The first pass sets no size, the next ones ask for 268435456 and 2147483648. Only a
    // truncated run moves on to the next size; success or another failure returns at once. If the
    // largest size is not enough either, the failure of that last run is returned.
    for (const qint64 bindSize : {qint64(0), qint64(1) << 28, qint64(1) << 31}) {
        run = runReaderOnce(arguments, path, bindSize);
        if (run.output || !run.truncated)
            return run;
    }
    return run;
}

// Reads the reader's stream; any read past its end marks it bad.
class StreamReader {
public:
    // Steps over the four-byte marks at both ends, so it needs output that runReaderOnce has
    // accepted. The data is not copied: the byte array must outlive this reader and the views that
    // bytes() returns.
    explicit StreamReader(const QByteArray& data)
        : p_(data.constData() + 4), end_(data.constData() + data.size() - 4) {}
    bool ok() const { return ok_; }
    // Copies the value out with memcpy because the stream keeps no alignment. After one failed
    // read the position stands at the end, so later reads of a value fail too and give zero;
    // callers can therefore read a whole group and ask ok() once.
    template <typename T> T get() {
        T v{};
        if (end_ - p_ < qsizetype(sizeof v)) {
            ok_ = false;
            p_ = end_;
            return v;
        }
        std::memcpy(&v, p_, sizeof v);
        p_ += sizeof v;
        return v;
    }
    // A 32-bit length followed by that many bytes. The result is a view into the stream's own
    // buffer, not a copy.
    QByteArrayView bytes() {
        const auto n = get<quint32>();
        if (end_ - p_ < qsizetype(n)) {
            ok_ = false;
            p_ = end_;
            return {};
        }
        QByteArrayView v(p_, n);
        p_ += n;
        return v;
    }
    QString text() { return QString::fromUtf8(bytes()); }

private:
    const char* p_;
    const char* end_;
    bool ok_ = true;
};

Error readOnly() {
    return Error(Error::ReadOnly, QStringLiteral("Access 数据库文件只能读取，不能修改。"));
}

// What the reader tells of one table definition.
struct JetTable {
    TableDef def;
    QList<int> jetTypes; // libmdb's type of each field
    bool readable = false;
    bool linked = false;
    QString linkDatabase, linkTable;
    // Set before the attempt, so a link that failed is not tried again and its problem text stays.
    bool linkTried = false;
    std::shared_ptr<Database> link; // the file a linked table reads through
};

// Takes the flag and the number together because the stream carries the number even when there is
// no date; the result is then a null QDateTime.
QDateTime serialDate(bool present, double serial) {
    return present ? dateFromSerial(serial) : QDateTime();
}

// Translates a libmdb type and size into an engine field. Codes that mean the same on both sides
// pass unchanged; the name is left for the caller to fill in.
FieldDef fieldFor(int jetType, int size, bool jet3) {
    FieldDef f;
    if (isNumericType(jetType) || jetType == Date || jetType == Memo) {
        f.type = jetType;
        f.size = size;
        return f;
    }
    switch (jetType) {
    case Text:
        // Jet 4 keeps two bytes a character and reports sizes in bytes.
        f.type = Text;
        // A Jet 4 field of 50 characters is reported as 100 and gives 50 here; Jet 3 reports 50,
        // which is kept.
        f.size = jet3 ? size : size / 2;
        break;
    case Binary:
    case JetOle:
        f.type = Binary;
        f.size = jetType == Binary ? size : 0;
        break;
    case JetReplicationId:
        // No engine type holds these: they arrive as their exact text.
        f.type = Text;
        f.size = 38;
        break;
    case JetNumeric:
        // At most 28 digits, a sign and a decimal point.
        f.type = Text;
        f.size = 30;
        break;
    default:
        // A type with no case above is shown as Memo, so a table with an unfamiliar field can
        // still be opened; readRows then takes the field's bytes as text.
        f.type = Memo;
        break;
    }
    return f;
}

// A snapshot of one table with a cursor over it. As recordCount() gives the records reached so far
// and not the total, a table of 10 records reports 1 after opening and 10 only after moveLast().
class AccessRecordset final : public Recordset {
public:
    AccessRecordset(QString name, QList<FieldDef> fields, std::vector<Value> values,
                    ReadReport report = {})
        : name_(std::move(name)), fields_(std::move(fields)), values_(std::move(values)),
          report_(std::move(report)) {
        // The vector is flat, so 12 values in 3 fields make 4 records. A table without fields
        // counts as empty, which also avoids a division by zero.
        count_ = fields_.isEmpty() ? 0 : qint64(values_.size()) / fields_.size();
        report_.read = count_;
        // A set with records starts on its first one. An empty set keeps position -1, where eof()
        // and bof() are both true.
        if (count_ > 0) {
            position_ = 0;
            reached_ = 1;
        }
    }

    QString name() const override { return name_; }
    const QList<FieldDef>& fields() const override { return fields_; }

    void moveFirst() override {
        requireRecords();
        position_ = 0;
        reached_ = std::max<qint64>(reached_, 1);
    }
    // Stepping off the last record is allowed and leads to eof(); one more step raises
    // NoCurrentRecord. With 3 records the position may reach 3, while reached_ stays at 3.
    void moveNext() override {
        if (eof())
            throw noCurrent();
        ++position_;
        if (position_ < count_)
            reached_ = std::max(reached_, position_ + 1);
    }
    void moveLast() override {
        requireRecords();
        position_ = count_ - 1;
        reached_ = count_;
    }
    bool eof() const override { return position_ < 0 || position_ >= count_; }
    // There is no step backwards, so the cursor can stand before the first record only when there
    // is none.
    bool bof() const override { return count_ == 0; }
    qint64 recordCount() const override { return reached_; }

    Value value(int field) const override { return at(field); }

    // cellOf gets scratch_ to keep a text cell's bytes in, so use or copy a cell before asking for
    // the next one.
    CellValue cell(int field) const override {
        return cellOf(at(field), fields_[field].type, scratch_);
    }

    ReadReport readReport() const override { return report_; }

    // Frees the values and leaves the set looking empty: moves and reads then raise
    // NoCurrentRecord. The count reached and the read report stay available.
    void close() override {
        values_.clear();
        count_ = 0;
        position_ = -1;
    }

private:
    static Error noCurrent() {
        return Error(Error::NoCurrentRecord, QStringLiteral("无当前记录。"));
    }
    void requireRecords() const {
        if (count_ == 0)
            throw noCurrent();
    }
    // The one way to a stored value, checked for a current record first and then for the field.
    // Record 2, field 1 of a table with 3 fields is value 2 * 3 + 1 = 7.
    const Value& at(int field) const {
        if (eof())
            throw noCurrent();
        if (field < 0 || field >= fields_.size())
            throw Error(Error::NoSuchField, QStringLiteral("字段序号 %1 不存在。").arg(field));
        return values_[size_t(position_ * fields_.size() + field)];
    }

    QString name_;
    QList<FieldDef> fields_;
    std::vector<Value> values_; // the records one after another
    ReadReport report_;
    qint64 count_ = 0;
    qint64 position_ = -1;
    // The highest number of records the cursor has reached; moving back to the first does not
    // lower it.
    qint64 reached_ = 0;
    mutable std::string scratch_; // the bytes of the last text cell handed out
};

// Holds the catalogue read at opening. A table's index in tables_ is also the number by which the
// reader is asked for its rows, so the order must stay as the reader gave it.
class AccessDatabase final : public Database {
public:
    AccessDatabase(QString path, QString codepage)
        : path_(std::move(path)), codepage_(std::move(codepage)) {
        const ReaderRun run = runReader({QStringLiteral("catalog"), path_}, path_, codepage_);
        if (!run.output)
            throw cannotRead(path_, run.failure);
        StreamReader in(*run.output);
        // The reads from here on must follow the order in which the reader writes, as the stream
        // carries no names. The version comes first because fieldFor needs it to work out Text
        // sizes.
        jet3_ = in.get<quint8>() == 3;
        const auto count = in.get<quint32>();
        // The count comes from the stream, so ok() is asked on each pass: a stream that ends early
        // stops the loop instead of adding empty tables up to the count.
        for (quint32 t = 0; t < count && in.ok(); ++t) {
            JetTable table;
            table.def.name = in.text();
            // Access marks its own tables in two ways (0x80000000 and 0x2);
            // both read as a system table, so that the catalogue hides them
            // and the import passes them by.
            const qint32 flags = in.get<qint32>();
            // For a system table every flag but the hidden one is dropped and the engine's own
            // system flag is set; other tables keep their flags as read.
            table.def.attributes =
                (flags & qint32(0x80000002))
                    ? attributes::SystemObject | (flags & attributes::HiddenObject)
                    : flags;
            table.linked = in.get<quint8>() != 0;
            // The flag is read in a statement of its own, because C++ does not fix the order in
            // which the arguments of one call are evaluated.
            const bool hasCreated = in.get<quint8>() != 0;
            table.def.dateCreated = serialDate(hasCreated, in.get<double>());
            const bool hasUpdated = in.get<quint8>() != 0;
            table.def.lastUpdated = serialDate(hasUpdated, in.get<double>());
            table.linkDatabase = in.text();
            table.linkTable = in.text();
            table.readable = in.get<quint8>() != 0;
            table.def.updatable = false;
            if (table.linked)
                table.def.attributes |= attributes::AttachedTable;
            // The count and the field list are in the stream only for a readable table; reading
            // them for another one would put all later reads out of step.
            if (table.readable) {
                table.def.recordCount = in.get<qint64>();
                const auto fields = in.get<quint32>();
                for (quint32 f = 0; f < fields && in.ok(); ++f) {
                    const QString name = in.text();
                    const int type = in.get<qint32>();
                    const int size = in.get<qint32>();
                    // Read only to move past them.
                    in.get<qint32>(); // precision and scale: the text of a
                    in.get<qint32>(); // decimal number carries them
                    in.get<quint8>();
                    FieldDef field = fieldFor(type, size, jet3_);
                    field.name = name;
                    table.def.fields.append(field);
                    table.jetTypes.append(type);
                }
            } else if (!table.linked) {
                // A linked table gets no problem here: whether it can be read is found out by
                // resolveLink.
                table.def.problem = QStringLiteral("数据表 %1 无法读取。").arg(table.def.name);
            }
            // Unreadable tables are added too, since leaving one out would shift the numbers of
            // those after it.
            tables_.push_back(std::move(table));
        }
        if (!in.ok())
            throw cannotRead(path_, QStringLiteral("读取程序的输出不完整"));
    }

    QString name() const override { return path_; }
    bool isReadOnly() const override { return true; }

    int tableDefCount() override { return int(tables_.size()); }
    // For a linked table the first call may open another file and run the reader; fields, count
    // and problem then come from there.
    TableDef tableDef(int position) override {
        JetTable& table = at(position);
        if (table.linked)
            resolveLink(table);
        return table.def;
    }
    // Here the record count is 0 for every table, whatever the catalogue says.
    TableDef tableSummary(int position) override {
        TableDef def = tableDef(position);
        def.recordCount = 0;
        return def;
    }
    QString tableName(int position) override { return at(position).def.name; }
    // Ignores case and returns the first match, or -1 when there is none.
    int tableDefPosition(QStringView name) override {
        for (size_t i = 0; i < tables_.size(); ++i)
            if (tables_[i].def.name.compare(name, Qt::CaseInsensitive) == 0)
                return int(i);
        return -1;
    }

    void createTable(const QString&, const QList<FieldDef>&) override { throw readOnly(); }
    void deleteTable(const QString&) override { throw readOnly(); }
    void appendField(const QString&, const FieldDef&) override { throw readOnly(); }
    void deleteField(const QString&, const QString&) override { throw readOnly(); }
    void replaceField(const QString&, const QString&, const FieldDef&) override {
        throw readOnly();
    }
    void createIndex(const QString&, const IndexDef&) override { throw readOnly(); }

    std::unique_ptr<Recordset> openRecordset(const QString& name) override {
        const int position = tableDefPosition(name);
        if (position < 0)
            throw Error(Error::NoSuchTable, QStringLiteral("找不到数据表 %1。").arg(name));
        JetTable& table = tables_[size_t(position)];
        if (table.linked) {
            resolveLink(table);
            if (!table.def.problem.isEmpty())
                throw Error(Error::Damaged, table.def.problem);
            // The rows come from the other file, under the name the table has there, which may
            // differ from the name of the link.
            if (table.link && !table.def.fields.isEmpty())
                return table.link->openRecordset(table.linkTable);
            return std::make_unique<AccessRecordset>(table.def.name, table.def.fields,
                                                     std::vector<Value>());
        }
        if (!table.def.problem.isEmpty())
            throw Error(Error::Damaged, table.def.problem);
        ReadReport report;
        // Read into a local first: within a single call the report might be moved away before
        // readRows had filled it.
        std::vector<Value> values = readRows(position, table, report);
        return std::make_unique<AccessRecordset>(table.def.name, table.def.fields,
                                                 std::move(values), std::move(report));
    }

    qint64 insertRow(const QString&, const QList<Value>&) override { throw readOnly(); }
    qint64 updateField(const QString&, const QString&, const Value&, const QString&,
                       const Value&) override {
        throw readOnly();
    }
    qint64 deleteWhere(const QString&, const QString&, const Value&) override { throw readOnly(); }
    qint64 deleteAll(const QString&) override { throw readOnly(); }
    qint64 updateFieldOfRow(const QString&, const QString&, const Value&, qint64) override {
        throw readOnly();
    }
    qint64 deleteRow(const QString&, qint64) override { throw readOnly(); }
    qint64 lastInsertedRow() override { return -1; }
    // Asked only before a change, which cannot be made here.
    qint64 countWhere(const QString&, const QString&, const Value&) override { throw readOnly(); }

    // Nothing can be written, so there is nothing to group: each statement
    // inside raises by itself.
    void beginTrans() override {}
    void commitTrans() override {}
    void rollback() override {}

    // Only the flag changes: no process or file is kept open between two runs of the reader.
    void close() override { open_ = false; }
    bool isOpen() const override { return open_; }

private:
    JetTable& at(int position) {
        if (position < 0 || position >= int(tables_.size()))
            throw Error(Error::NoSuchTable, QStringLiteral("数据表序号 %1 不存在。").arg(position));
        return tables_[size_t(position)];
    }

    // Gets a table's rows as one flat list. In the stream a byte of 1 announces each record and
    // another value ends them; then come the expected count, the number of complaints, their text
    // and the count of undecodable values, which fill the report.
    std::vector<Value> readRows(int position, const JetTable& table, ReadReport& report) {
        const ReaderRun run =
            runReader({QStringLiteral("rows"), path_, QString::number(position)}, path_, codepage_);
        if (!run.output)
            throw Error(
                Error::Damaged,
                QStringLiteral("数据表 %1 无法读取：%2。").arg(table.def.name, run.failure));
        StreamReader in(*run.output);
        const auto n = in.get<quint32>();
        // Values are later found by multiplying with the field count of the catalogue, so a run
        // that reports another number of fields cannot be used.
        if (n != quint32(table.def.fields.size()))
            throw Error(Error::Damaged, QStringLiteral("数据表 %1 无法读取。").arg(table.def.name));
        std::vector<Value> values;
        values.reserve(size_t(std::max<qint64>(table.def.recordCount, 0)) * n);
        // A stream that runs short gives 0 here, which ends the loop; the check after the trailer
        // then raises the error.
        while (in.ok() && in.get<quint8>() == 1) {
            for (quint32 i = 0; i < n; ++i) {
                const int type = table.def.fields[int(i)].type;
                // Every branch, the default one included, adds exactly one value. A branch that
                // added none would shift all later fields and records.
                switch (in.get<quint8>()) {
                case TagInteger:
                    values.emplace_back(in.get<qint64>());
                    break;
                case TagDouble:
                    values.emplace_back(in.get<double>());
                    break;
                case TagDate: {
                    // Dates are kept as text; a serial number that gives no text becomes a null
                    // value.
                    const QString text = dateText(dateFromSerial(in.get<double>()));
                    values.emplace_back(text.isEmpty() ? Value() : Value(text));
                    break;
                }
                case TagText:
                    values.emplace_back(in.text());
                    break;
                case TagBytes: {
                    const QByteArrayView b = in.bytes();
                    if (type == Binary)
                        values.emplace_back(b.toByteArray());
                    else
                        values.emplace_back(QString::fromUtf8(b));
                    break;
                }
                default:
                    values.emplace_back(std::monostate{});
                    break;
                }
            }
        }
        report.expected = in.get<qint64>();
        const auto complaints = in.get<quint32>();
        report.complaint = in.text();
        // Complaints without a text get a general one, so that the report does not look as if
        // nothing had happened.
        if (complaints > 0 && report.complaint.isEmpty())
            report.complaint = QStringLiteral("读取出错");
        report.undecodable = in.get<qint64>();
        // One check covers rows and trailer. A short stream discards the whole table instead of
        // handing out part of it.
        if (!in.ok())
            throw Error(Error::Damaged, QStringLiteral("数据表 %1 无法读取。").arg(table.def.name));
        return values;
    }

    // A linked table reads through its link when the file it names (a Windows
    // path, as a rule) lies beside this one. Otherwise the table cannot be
    // read, and its problem names the file as the link names it.
    void resolveLink(JetTable& table) {
        if (table.linkTried)
            return;
        table.linkTried = true;
        const auto missing = [&](const QString& why) {
            table.def.problem = QStringLiteral("链接表 %1 读不出：%2").arg(table.def.name, why);
        };
        QString file = table.linkDatabase;
        // "C:\data\stock.mdb" has its last separator at 7 and leaves "stock.mdb". Without a
        // separator both searches give -1, so the whole name is kept.
        file = file.mid(std::max(file.lastIndexOf(u'\\'), file.lastIndexOf(u'/')) + 1);
        if (file.isEmpty() || file == u"." || file == u"..")
            return missing(QStringLiteral("链接没有指明数据库文件。"));
        const QDir folder = QFileInfo(path_).absoluteDir();
        QString target;
        // Windows ignores case in file names while a Linux folder may not, so the entries are
        // compared one by one instead of testing for the name directly.
        for (const QString& entry : folder.entryList(QDir::Files))
            if (entry.compare(file, Qt::CaseInsensitive) == 0) {
                target = folder.filePath(entry);
                break;
            }
        const QString notFound =
            QStringLiteral("找不到它所链接的数据库文件 %1（应在 %2 中）。")
                .arg(table.linkDatabase, QDir::toNativeSeparators(folder.path()));
        // A link that leads back to this same file is treated as not found.
        if (target.isEmpty() || QFileInfo(target) == QFileInfo(path_))
            return missing(notFound);
        // Opening the other file may raise an Error. It becomes this table's problem, so the
        // remaining tables stay usable.
        try {
            // A link of the linked file is not followed further.
            auto linked = std::make_unique<AccessDatabase>(target, codepage_);
            const int position = linked->tableDefPosition(table.linkTable);
            // Checked before tableDef is called, because that would follow a link in the other
            // file; two files that link to each other would otherwise keep opening one another.
            if (position < 0 || linked->tables_[size_t(position)].linked)
                return missing(QStringLiteral("数据库文件 %1 中没有数据表 %2。")
                                   .arg(table.linkDatabase, table.linkTable));
            const TableDef def = linked->tableDef(position);
            table.def.fields = def.fields;
            table.def.recordCount = def.recordCount;
            table.def.problem = def.problem;
            table.link = std::move(linked);
        } catch (const Error& e) {
            missing(e.message());
        }
    }

    QString path_;
    QString codepage_;
    bool jet3_ = false;
    bool open_ = true;
    std::vector<JetTable> tables_;
};

} // namespace

// Affects databases opened afterwards; one already open keeps the code page it was given.
void setJet3Codepage(const QString& name) {
    std::lock_guard lock(codepageMutex);
    codepageSetting() = name.trimmed();
}

QString jet3Codepage() {
    std::lock_guard lock(codepageMutex);
    return codepageSetting();
}

bool isKnownCodepage(const QString& name) {
    if (name.trimmed().isEmpty())
        return true;
    // Asks iconv itself, by opening a conversion to UTF-8. The Latin-1 bytes are a temporary that
    // lives until the call is over.
    iconv_t probe = iconv_open("UTF-8", name.trimmed().toLatin1().constData());
    if (probe == iconv_t(-1))
        return false;
    // The descriptor was needed only for the test and would leak if left open.
    iconv_close(probe);
    return true;
}

// The path is made absolute because the reader runs again for every table and links are looked for
// beside the file; a later change of the current folder must not affect either.
std::unique_ptr<Database> openAccessDatabase(const QString& path) {
    return std::make_unique<AccessDatabase>(QFileInfo(path).absoluteFilePath(), jet3Codepage());
}

} // namespace morvane::engine
