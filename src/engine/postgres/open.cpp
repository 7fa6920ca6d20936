/*
 * Opens or creates a study on the server and runs its transactions. The connection text is split
 * into what libpq needs and what names the study; then a connection is made, and checkStudy()
 * confirms the schema and takes the shared hold, after createCatalogue() has built it in the case
 * of a new study. Transactions nest through depth_: level 1 is a real transaction and deeper
 * levels are savepoints. Structure changes go through inTransaction(), which raises a version
 * number in the study, and a cached table list is dropped when that number differs.
 */
#include "engine/postgres/database.h"
#include "engine/postgres/postgresdatabase.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <QUrlQuery>

namespace morvane::engine {

using namespace postgres;

namespace {

struct StudyText {
    QByteArray conninfo; // for libpq
    QString shown;       // as the study is named to the user
    QString schema;
    // Empty when the text names no folder and no study file was given.
    QString filesFolder;
};

// Splits the study's name off the connection text; refuses a text that holds
// a password, which would then be kept wherever the text is.
StudyText parseStudyText(const QString& text, const QString& studyFile) {
    // Made before any check, because refuse() puts it in each message, including the one about a
    // password.
    const QString shown = QUrl(text.trimmed()).toString(QUrl::RemovePassword).left(200);
    const auto refuse = [&](const QString& why) {
        return Error(Error::NotADatabase,
                     QStringLiteral("服务器研究的连接文字“%1”%2。").arg(shown, why));
    };
    // Strict mode rejects malformed text, where the default mode would try to repair it.
    QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != u"postgresql" && url.scheme() != u"postgres") ||
        url.host().isEmpty())
        throw refuse(QStringLiteral("无效：应为 postgresql://用户@主机:端口/数据库?study=研究名"));
    if (!url.password().isEmpty())
        throw refuse(QStringLiteral("含有口令；口令不能写在连接文字里，请放在 ~/.pgpass 口令文件"
                                    "或 PGPASSWORD 环境变量中"));
    QUrlQuery query(url);
    StudyText study;
    study.schema = query.queryItemValue(QStringLiteral("study"), QUrl::FullyDecoded);
    // libpq refuses parameters it does not know, so study and files are taken out of the query.
    // From study=lake&files=scans, the schema becomes lake and only sslmode=prefer, added below,
    // goes to libpq.
    query.removeAllQueryItems(QStringLiteral("study"));
    if (study.schema.isEmpty())
        study.schema = QStringLiteral("morvane");
    if (!isValidName(study.schema))
        throw refuse(
            QStringLiteral("的研究名不合法：名称不能为空、不能以空格开头、不能超过64个字符，"
                           "也不能含有 / \\ [ ] .. 或控制字符"));
    // The server cuts identifiers at 63 bytes, and isValidName() does not settle that: 22 Chinese
    // characters are 66 bytes in UTF-8. Names that begin with pg_ are reserved for the server's
    // own schemas.
    if (study.schema.toUtf8().size() > 63 || study.schema.startsWith(u"pg_"))
        throw refuse(QStringLiteral("的研究名不能超过 63 个字节，也不能以 pg_ 开头"));
    // A relative folder is taken from the study file's folder, as the file's
    // own folder is when none is named.
    const QString files = query.queryItemValue(QStringLiteral("files"), QUrl::FullyDecoded);
    query.removeAllQueryItems(QStringLiteral("files"));
    const QString studyFolder =
        studyFile.isEmpty() ? QString() : QFileInfo(studyFile).absolutePath();
    // With the study file in /data, scans becomes /data/scans; an absolute path stays as it is.
    if (!files.isEmpty())
        study.filesFolder = QDir::cleanPath(QDir(studyFolder).absoluteFilePath(files));
    else
        study.filesFolder = studyFolder;
    // TLS when the server offers it, unless the text asks otherwise.
    if (!query.hasQueryItem(QStringLiteral("sslmode")))
        query.addQueryItem(QStringLiteral("sslmode"), QStringLiteral("prefer"));
    url.setQuery(query);
    study.conninfo = url.toEncoded();
    study.shown = shown;
    return study;
}

// Only connects: the caller must still run checkStudy() or createCatalogue() before the study is
// used.
std::unique_ptr<PostgresDatabase> connectStudy(const QString& text, const QString& studyFile = {}) {
    StudyText study = parseStudyText(text, studyFile);
    auto conn = std::make_unique<Connection>(study.conninfo);
    return std::make_unique<PostgresDatabase>(std::move(conn), study.shown, study.schema,
                                              study.filesFolder);
}

} // namespace

// Looks at the prefix alone; whether the rest is usable is decided by parseStudyText().
bool isServerStudyText(const QString& text) {
    return text.startsWith(u"postgresql://") || text.startsWith(u"postgres://");
}

// False means that db is not a server study and text was left untouched, so the caller has to turn
// to its own store. The three functions like it below answer in the same way.
bool serverTableNote(Database& db, const QString& table, const QString& kind, QString& text) {
    auto* server = dynamic_cast<PostgresDatabase*>(&db);
    if (server)
        text = server->tableNote(table, kind);
    return server != nullptr;
}

bool serverUpdateFieldAsRead(Database& db, const QString& table, const QString& field,
                             const Value& value, qint64 row, const Value& asRead, qint64& changed) {
    auto* server = dynamic_cast<PostgresDatabase*>(&db);
    // Passing the address of asRead picks the overload that changes the field only while it still
    // holds that value.
    if (server)
        changed = server->updateFieldOfRow(table, field, value, row, &asRead);
    return server != nullptr;
}

bool serverChangeMark(Database& db, const QString& table, qint64& mark) {
    auto* server = dynamic_cast<PostgresDatabase*>(&db);
    if (server)
        mark = server->changeMark(table);
    return server != nullptr;
}

bool setServerTableNote(Database& db, const QString& table, const QString& kind,
                        const QString& text) {
    auto* server = dynamic_cast<PostgresDatabase*>(&db);
    if (server)
        server->setTableNote(table, kind, text);
    return server != nullptr;
}

std::unique_ptr<Database> openPostgresDatabase(const QString& text, const QString& studyFile) {
    auto db = connectStudy(text, studyFile);
    // If this throws, db goes out of scope and its connection is closed.
    db->checkStudy();
    return db;
}

std::unique_ptr<Database> createPostgresDatabase(const QString& text) {
    std::unique_ptr<PostgresDatabase> db;
    try {
        db = connectStudy(text);
    } catch (const Error& e) {
        // A failure to connect arrives as NotADatabase, which would mislead someone creating a
        // study, so only its message is kept.
        throw Error(Error::CannotCreate, e.message());
    }
    db->createCatalogue();
    return db;
}

} // namespace morvane::engine

namespace morvane::engine::postgres {

QString PostgresDatabase::object(const QString& name) const {
    // The two parts are quoted apart, as in "lake"."mv]notes"; quoted together they would be one
    // name with a dot in it.
    return conn().identifier(schema_) + u'.' + conn().identifier(name);
}

void PostgresDatabase::createCatalogue() {
    const QString schema = conn().identifier(schema_);
    try {
        // Begun directly and not through beginTrans(), so depth_ stays 0. The server undoes CREATE
        // statements on rollback too, so a failure halfway leaves no partial study.
        conn().exec(QByteArrayLiteral("BEGIN"));
        Result exists = conn().exec(QStringLiteral("SELECT 1 FROM pg_namespace WHERE nspname = $1"),
                                    Params().add(schema_));
        // This throw lands in the catch below as well, which ends the transaction and wraps the
        // message.
        if (exists.rows() > 0)
            throw Error(Error::CannotCreate,
                        QStringLiteral("服务器上已经有研究 %1。").arg(schema_));
        // The texts compare as the native store compares them; the
        // catalogue's columns are those of the native store's catalogue, with
        // the server's names of tables and columns beside them.
        conn().exec(QStringLiteral("CREATE SCHEMA %1").arg(schema));
        conn().exec(QStringLiteral("CREATE TABLE %1(name text NOT NULL, created text NOT NULL, "
                                   "updated text NOT NULL, attributes bigint NOT NULL DEFAULT 0, "
                                   "ident text NOT NULL UNIQUE)")
                        .arg(object(TablesCatalogue)));
        // The index is on the folded name, so Lake and LAKE cannot both be tables.
        conn().exec(QStringLiteral("CREATE UNIQUE INDEX ON %1(%2)")
                        .arg(object(TablesCatalogue), folded(QStringLiteral("name"))));
        conn().exec(QStringLiteral("CREATE TABLE %1(tablename text NOT NULL, position bigint NOT "
                                   "NULL, name text NOT NULL, type bigint NOT NULL, size bigint "
                                   "NOT NULL, ident text NOT NULL)")
                        .arg(object(FieldsCatalogue)));
        conn().exec(QStringLiteral("CREATE TABLE %1(id bigint GENERATED BY DEFAULT AS IDENTITY "
                                   "PRIMARY KEY, tablename text NOT NULL, name text NOT NULL, "
                                   "field text NOT NULL, isprimary bigint NOT NULL, isunique "
                                   "bigint NOT NULL)")
                        .arg(object(IndexesCatalogue)));
        conn().exec(QStringLiteral("CREATE TABLE %1(id bigint PRIMARY KEY, change bigint NOT NULL, "
                                   "time text NOT NULL, \"user\" text NOT NULL, program text NOT "
                                   "NULL, action text NOT NULL, cause text NOT NULL, tablename "
                                   "text NOT NULL, key bytea NOT NULL, row bigint, field text NOT "
                                   "NULL, old bytea NOT NULL, new bytea NOT NULL, hash bytea NOT "
                                   "NULL)")
                        .arg(object(HistoryTable)));
        conn().exec(QStringLiteral("CREATE TABLE %1(tablename text NOT NULL, kind text NOT NULL, "
                                   "body text NOT NULL)")
                        .arg(object(NotesTable)));
        conn().exec(QStringLiteral("CREATE TABLE %1(key text PRIMARY KEY, value text NOT NULL)")
                        .arg(object(StudyTable)));
        createAttributesTable();
        conn().exec(QStringLiteral("CREATE SEQUENCE %1").arg(object(QStringLiteral("mv]ident"))));
        // The date must keep the format that checkStudy() parses, and the version must be a whole
        // number in text, since bumpVersion() casts it.
        conn().exec(QStringLiteral("INSERT INTO %1 VALUES('created', $1), ('version', '1')")
                        .arg(object(StudyTable)),
                    Params().add(QDateTime::currentDateTime().toString(u"yyyy-MM-dd hh:mm:ss")));
        conn().exec(QByteArrayLiteral("COMMIT"));
    } catch (const Error& e) {
        conn().exec(QByteArrayLiteral("ROLLBACK"));
        throw Error(Error::CannotCreate,
                    QStringLiteral("不能建立研究 %1：%2").arg(schema_, e.message()));
    }
    // Reads created_ back and takes the shared hold, which a study just created needs as much as
    // one that was opened.
    checkStudy();
}

// The hold taken at the end belongs to the session, not to a transaction, so it lasts until the
// connection closes. It waits while a restore has the same key alone.
void PostgresDatabase::checkStudy() {
    Result r;
    try {
        r = conn().exec(
            QStringLiteral("SELECT value FROM %1 WHERE key = 'created'").arg(object(StudyTable)));
    } catch (const Error& e) {
        throw Error(Error::NotADatabase,
                    QStringLiteral("服务器上没有研究 %1（%2）").arg(schema_, e.message()));
    }
    // The key is the primary key, so anything but one row means there is no creation date.
    if (r.rows() != 1)
        throw Error(Error::NotADatabase, QStringLiteral("服务器上的 %1 不是研究").arg(schema_));
    created_ = QDateTime::fromString(r.text(0, 0), u"yyyy-MM-dd hh:mm:ss");
    // Held while the study is open, so that a restore, which replaces
    // everything, waits for no one and surprises no one.
    conn().exec(
        QStringLiteral("SELECT pg_advisory_lock_shared(%1, hashtext($1))").arg(StudyHoldKey),
        Params().add(schema_));
}

void PostgresDatabase::close() {
    // The server ends an open transaction without committing it and releases the shared hold when
    // the connection goes; from here on conn() throws.
    conn_.reset();
    depth_ = 0;
    tables_.reset();
    chainKnown_ = false;
}

void PostgresDatabase::beginTrans() {
    // The savepoint is named after the level it opens: the second call makes mv2, the third mv3.
    // depth_ rises only after the statement has worked.
    conn().exec(depth_ == 0 ? QStringLiteral("BEGIN")
                            : QStringLiteral("SAVEPOINT mv%1").arg(depth_ + 1));
    if (depth_ == 0) {
        // Another program may have added history since the last transaction, so the end of the
        // chain has to be read again.
        chainKnown_ = false;
        change_ = 0;
    }
    ++depth_;
}

void PostgresDatabase::commitTrans() {
    if (depth_ <= 0)
        throw Error(Error::Io, QStringLiteral("没有开始的事务。"));
    const int level = depth_;
    // Lowered before the statement, with level keeping the old value: at depth 3 this releases mv3
    // and leaves 2, at depth 1 it commits.
    --depth_;
    try {
        conn().exec(level == 1 ? QStringLiteral("COMMIT")
                               : QStringLiteral("RELEASE mv%1").arg(level));
    } catch (const Error&) {
        // Nothing of it may stay half done: the whole transaction goes.
        if (conn_ && conn_->inTransaction())
            PQclear(PQexec(conn_->get(), "ROLLBACK"));
        // With the depth at 0, a rollback() by an outer level finds nothing to do and returns.
        depth_ = 0;
        structureChanged();
        throw;
    }
    if (level == 1)
        chainKnown_ = false;
}

// Reports no failure of its statements to the caller, which lets inTransaction() rethrow the first
// error unchanged. Without an open transaction it does nothing.
void PostgresDatabase::rollback() {
    if (depth_ <= 0 || !conn_) {
        depth_ = 0;
        return;
    }
    const int level = depth_--;
    // ROLLBACK TO undoes the work but keeps the savepoint, so it is released too; otherwise mv2
    // would remain on the server after level 2 has ended.
    const QByteArray sql = level == 1 ? QByteArray("ROLLBACK")
                                      : "ROLLBACK TO mv" + QByteArray::number(level) +
                                            "; RELEASE mv" + QByteArray::number(level);
    PGresult* r = PQexec(conn_->get(), sql.constData());
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    // When a savepoint cannot be undone, the outer levels cannot be relied on either, so the whole
    // transaction is ended.
    if (!ok && conn_->inTransaction()) {
        PQclear(PQexec(conn_->get(), "ROLLBACK"));
        depth_ = 0;
    }
    // The cached tables may describe a structure that was just undone.
    structureChanged();
    chainKnown_ = false;
    change_ = depth_ == 0 ? 0 : change_;
}

// The version update comes before body and locks its row until the outermost transaction ends, so
// a second program waits there before it touches the catalogue. commitTrans() stands outside the
// try because it cleans up after its own failure.
void PostgresDatabase::inTransaction(const std::function<void()>& body) {
    beginTrans();
    try {
        // One structure change at a time in the study: the catalogue's
        // version row is the lock.
        bumpVersion();
        body();
    } catch (...) {
        rollback();
        throw;
    }
    commitTrans();
    structureChanged();
}

void PostgresDatabase::bumpVersion() {
    conn().exec(QStringLiteral("UPDATE %1 SET value = (value::bigint + 1)::text WHERE key = "
                               "'version'")
                    .arg(object(StudyTable)));
}

void PostgresDatabase::forgetIfChangedElsewhere() {
    Result r = conn().exec(
        QStringLiteral("SELECT value FROM %1 WHERE key = 'version'").arg(object(StudyTable)));
    // A missing row counts as -1, the same value structureChanged() sets. After a change of its
    // own, version_ is -1, so the next number read, say 8, differs and the tables are loaded
    // afresh.
    const qint64 now = r.rows() == 1 ? r.text(0, 0).toLongLong() : -1;
    if (now != version_) {
        // References taken earlier from tables() are invalid after this.
        tables_.reset();
        version_ = now;
    }
}

} // namespace morvane::engine::postgres
