/*
 * Keeps one libpq connection, sends values bound and turns a failed statement into an Error
 * through check() and errorFor(). libpq runs one command at a time on a connection, so exec(),
 * read(), identifier() and get() first call settle(), which waits for a read that runAhead() gave
 * to the worker thread. That read's result stays in kept_ until takeAhead() brings the matching
 * ticket or the next runAhead() drops it. integer() and bytes() parse the text form, which exec()
 * asks for and read() does not.
 */
#include "engine/postgres/connection.h"

namespace morvane::engine::postgres {

// A null reads as -1, just as a stored -1 does; text that is no number reads as 0.
qint64 Result::integer(int row, int column) const {
    return isNull(row, column) ? -1 : QByteArray(data(row, column)).toLongLong();
}

QByteArray Result::bytes(int row, int column) const {
    if (isNull(row, column))
        return {};
    // The text form is "\x" and two hexadecimal digits a byte.
    const char* text = data(row, column);
    const int n = size(row, column);
    if (n < 2 || text[0] != '\\' || text[1] != 'x')
        return QByteArray(text, n);
    // The raw view copies nothing and is gone after this call, while fromHex() builds bytes of its
    // own. For "\x4142" n is 6, so the digits "4142" give "AB".
    return QByteArray::fromHex(QByteArray::fromRawData(text + 2, n - 2));
}

qint64 Result::changed() const {
    return QByteArray(PQcmdTuples(r_.get())).toLongLong();
}

Params& Params::add(const Value& value) {
    // The three vectors grow together, so index i describes the same parameter in each; a null
    // still adds an empty value to keep them level.
    null_.push_back(std::holds_alternative<std::monostate>(value));
    binary_.push_back(std::holds_alternative<QByteArray>(value));
    if (const auto* i = std::get_if<qint64>(&value))
        values_.push_back(QByteArray::number(*i));
    else if (const auto* d = std::get_if<double>(&value))
        values_.push_back(QByteArray::number(*d, 'g', 17)); // reads back exactly
    else if (const auto* t = std::get_if<QString>(&value))
        values_.push_back(t->toUtf8());
    else if (const auto* b = std::get_if<QByteArray>(&value))
        values_.push_back(*b);
    else
        values_.emplace_back();
    return *this;
}

Params& Params::addTyped(const Value& value, int type) {
    if (type == Boolean) {
        if (const auto* i = std::get_if<qint64>(&value))
            return add(QString::fromLatin1(*i != 0 ? "true" : "false"));
    }
    return add(value);
}

// The pointers lead into values_, so they hold only while this Params lives unchanged. A null
// pointer means SQL NULL; an empty text still points at an empty string and stays a value.
std::vector<const char*> Params::pointers() const {
    std::vector<const char*> p;
    for (size_t i = 0; i < values_.size(); ++i)
        p.push_back(null_[i] ? nullptr : values_[i].constData());
    return p;
}

std::vector<int> Params::lengths() const {
    std::vector<int> n;
    for (const auto& v : values_)
        n.push_back(int(v.size()));
    return n;
}

std::vector<int> Params::formats() const {
    std::vector<int> f;
    for (const bool b : binary_)
        f.push_back(b ? 1 : 0);
    return f;
}

namespace {

// The sslmode the connection text asks for, as libpq reads it.
QByteArray sslModeOf(PGconn* conn) {
    QByteArray mode;
    PQconninfoOption* options = PQconninfo(conn);
    for (PQconninfoOption* o = options; o && o->keyword; ++o) {
        if (qstrcmp(o->keyword, "sslmode") == 0 && o->val)
            mode = o->val;
    }
    PQconninfoFree(options);
    return mode;
}

} // namespace

Connection::Connection(const QByteArray& conninfo) {
    conn_ = PQconnectdb(conninfo.constData());
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
        QString why =
            conn_ ? QString::fromUtf8(PQerrorMessage(conn_)).trimmed() : QStringLiteral("内存不足");
        // libpq's reason is in English: the user is told in words of the
        // program when the text demands encryption that the server lacks.
        const QByteArray mode = conn_ ? sslModeOf(conn_) : QByteArray();
        if ((mode == "require" || mode.startsWith("verify-")) && why.contains(u"SSL"))
            why = QStringLiteral("连接文字要求加密连接（sslmode=%1），服务器没有提供或未能建立"
                                 "（%2）")
                      .arg(QString::fromLatin1(mode), why);
        // The destructor does not run when the constructor throws, so the connection is closed
        // here, after mode and why were copied from it.
        PQfinish(conn_);
        conn_ = nullptr;
        throw Error(Error::NotADatabase, QStringLiteral("无法连接数据库服务器：%1").arg(why));
    }
    // What the server notes beside a statement is no failure, and not shown.
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
    // Values are read in one form whatever the server's settings: UTF-8,
    // ISO dates, numbers that read back exactly.
    exec(QByteArrayLiteral("SET client_encoding = 'UTF8'; SET DateStyle = 'ISO, YMD'; "
                           "SET extra_float_digits = 1; SET bytea_output = 'hex'"));
}

Connection::~Connection() {
    // The worker may still be using conn_, which PQfinish() frees.
    settle();
    PQfinish(conn_);
}

namespace {

enum class Form { Text, Binary };

PGresult* run(PGconn* conn, const QByteArray& sql, const Params& params, Form form = Form::Text) {
    // PQexec() accepts several statements in one text, as the constructor's SET list needs, but
    // returns only text; PQexecParams() accepts a single statement.
    if (params.count() == 0 && form == Form::Text)
        return PQexec(conn, sql.constData());
    const auto values = params.pointers();
    const auto lengths = params.lengths();
    const auto formats = params.formats();
    return PQexecParams(conn, sql.constData(), params.count(), nullptr, values.data(),
                        lengths.data(), formats.data(), form == Form::Binary ? 1 : 0);
}

bool succeeded(const PGresult* r) {
    const ExecStatusType status = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

// A read in binary form; in a transaction, in a savepoint that is released
// before anything else runs on the connection.
PGresult* runRead(PGconn* conn, const QByteArray& sql, const Params& params) {
    // Outside a transaction there is nothing to protect, and in a failed one the server would
    // refuse the SAVEPOINT as well.
    if (PQtransactionStatus(conn) != PQTRANS_INTRANS)
        return run(conn, sql, params, Form::Binary);
    PGresult* begun = PQexec(conn, "SAVEPOINT mv_read");
    if (!succeeded(begun))
        return begun;
    PQclear(begun);
    PGresult* r = run(conn, sql, params, Form::Binary);
    // ROLLBACK TO leaves the savepoint in place, so it is released too. r carries its own error
    // text, which these statements do not overwrite.
    PQclear(
        PQexec(conn, succeeded(r) ? "RELEASE mv_read" : "ROLLBACK TO mv_read; RELEASE mv_read"));
    return r;
}

} // namespace

Result Connection::exec(const QString& sql, const Params& params) {
    return exec(sql.toUtf8(), params);
}

Result Connection::exec(const QByteArray& sql, const Params& params) {
    settle();
    Result result(run(conn_, sql, params));
    check(result);
    return result;
}

Result Connection::read(const QByteArray& sql, const Params& params) {
    settle();
    Result result(runRead(conn_, sql, params));
    check(result);
    return result;
}

void Connection::check(const Result& result) const {
    if (!succeeded(result.get()))
        throw errorFor(result.get(), conn_);
}

void Connection::settle() const {
    // get() leaves the future invalid, so a second call does nothing. A failed result is kept like
    // any other; only takeAhead() raises it.
    if (ahead_.valid())
        kept_ = Result(ahead_.get());
}

quint64 Connection::runAhead(const QByteArray& sql, const Params& params) {
    settle();
    kept_ = Result();
    // Tickets count from 1, so 0 means that none is kept. After runAhead() has returned 1 and then
    // 2, takeAhead(1) gets an empty Result and takeAhead(2) the read.
    keptTicket_ = ++lastTicket_;
    ahead_ = worker_.run([conn = conn_, sql, params] { return runRead(conn, sql, params); });
    return keptTicket_;
}

Result Connection::takeAhead(quint64 ticket) {
    if (ticket != keptTicket_)
        return {};
    settle();
    keptTicket_ = 0;
    Result r = std::move(kept_);
    kept_ = Result();
    // A failure is the caller's, as if it had run the statement itself.
    check(r);
    return r;
}

Worker::~Worker() {
    {
        const std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable())
        thread_.join();
}

std::future<PGresult*> Worker::run(std::function<PGresult*()> job) {
    std::packaged_task<PGresult*()> task(std::move(job));
    std::future<PGresult*> done = task.get_future();
    {
        const std::lock_guard lock(mutex_);
        // There is one slot: a job not yet taken would be overwritten and its promise broken,
        // which runAhead() prevents by settling first.
        job_ = std::move(task);
    }
    wake_.notify_one();
    if (!thread_.joinable())
        thread_ = std::thread([this] { loop(); });
    return done;
}

void Worker::loop() {
    for (;;) {
        std::packaged_task<PGresult*()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stop_ || job_.valid(); });
            // A job still in the slot at the stop is run first; only an empty slot ends the
            // thread.
            if (!job_.valid())
                return;
            job = std::move(job_);
        }
        job();
    }
}

QString Connection::identifier(const QString& name) const {
    settle();
    const QByteArray utf8 = name.toUtf8();
    char* quoted = PQescapeIdentifier(conn_, utf8.constData(), size_t(utf8.size()));
    if (!quoted)
        throw Error(Error::InvalidName, QStringLiteral("名称“%1”不能用作标识符。").arg(name));
    const QString out = QString::fromUtf8(quoted);
    PQfreemem(quoted);
    return out;
}

Error errorFor(const PGresult* result, PGconn* conn) {
    const QByteArray state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    QString why =
        QString::fromUtf8(result ? PQresultErrorMessage(result) : PQerrorMessage(conn)).trimmed();
    if (why.isEmpty())
        why = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
    const QString message = QStringLiteral("数据库服务器报告：%1").arg(why);
    if (state == "23505")
        return Error(Error::DuplicateKey,
                     QStringLiteral("已经有一个记录具有同样的键值（%1）。").arg(why));
    if (state == "22001")
        return Error(Error::ValueTooLong, message);
    if (state == "22003" || state == "22008")
        return Error(Error::Overflow, message);
    if (state == "42P07" || state == "42701")
        return Error(Error::DuplicateName, message);
    if (state == "53100")
        return Error(Error::DiskFull, message);
    if (state == "40001" || state == "40P01" || state == "55P03")
        return Error(Error::InUse, message);
    // Tested after the codes of this class that have errors of their own: 22001 must have become
    // ValueTooLong by now.
    if (state.startsWith("22"))
        return Error(Error::TypeMismatch, message);
    return Error(Error::Io, message);
}

} // namespace morvane::engine::postgres
