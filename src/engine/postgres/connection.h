#pragma once

#include "engine/engine.h"

#include <QByteArray>
#include <QString>
#include <condition_variable>
#include <functional>
#include <future>
#include <libpq-fe.h>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// The libpq side of the server store: one connection, statements whose values
// are always bound, never written into the text, and what the server reports.
namespace morvane::engine::postgres {

// A statement's result, cleared with it.
class Result {
public:
    Result() = default;
    explicit Result(PGresult* r) : r_(r, PQclear) {}
    PGresult* get() const { return r_.get(); }
    int rows() const { return PQntuples(r_.get()); }
    bool isNull(int row, int column) const { return PQgetisnull(r_.get(), row, column) != 0; }
    const char* data(int row, int column) const { return PQgetvalue(r_.get(), row, column); }
    int size(int row, int column) const { return PQgetlength(r_.get(), row, column); }
    QString text(int row, int column) const {
        return QString::fromUtf8(data(row, column), size(row, column));
    }
    qint64 integer(int row, int column) const;
    // A bytea column in the server's hexadecimal form.
    QByteArray bytes(int row, int column) const;
    // How many rows the statement changed.
    qint64 changed() const;

private:
    std::shared_ptr<PGresult> r_;
};

// The values bound to one statement ($1, $2, ...), in the server's text form;
// bytes go as they are (binary).
class Params {
public:
    Params& add(const Value& value);
    Params& add(const QString& text) { return add(Value(text)); }
    Params& add(qint64 number) { return add(Value(number)); }
    Params& add(const char* text) { return add(Value(QString::fromUtf8(text))); }
    Params& add(const QByteArray& bytes) { return add(Value(bytes)); }
    // A value for a column of an engine field type (Yes/No as a boolean).
    Params& addTyped(const Value& value, int type);
    int count() const { return int(values_.size()); }
    std::vector<const char*> pointers() const;
    std::vector<int> lengths() const;
    std::vector<int> formats() const;

private:
    std::vector<QByteArray> values_;
    std::vector<bool> null_;
    std::vector<bool> binary_;
};

// A thread of its own that runs one job at a time, started with the first:
// starting a thread for each job would keep the server waiting for it.
class Worker {
public:
    Worker() = default;
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;
    // Runs job once the one before it has ended.
    std::future<PGresult*> run(std::function<PGresult*()> job);

private:
    void loop();

    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::packaged_task<PGresult*()> job_;
    bool stop_ = false;
};

class Connection {
public:
    // Connects with libpq's own means for the password (its password file,
    // PGPASSWORD); raises NotADatabase naming why it cannot.
    explicit Connection(const QByteArray& conninfo);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    PGconn* get() const {
        settle();
        return conn_;
    }
    // Runs a statement with its values bound; raises the engine's error.
    Result exec(const QString& sql, const Params& params = {});
    Result exec(const QByteArray& sql, const Params& params = {});
    // Runs a read whose values come back in the server's binary form. Inside
    // a transaction it runs in a savepoint of its own, so that a read that
    // fails (its table dropped by another program meanwhile) raises its own
    // reason and leaves the transaction going, as a failed record statement
    // does.
    Result read(const QByteArray& sql, const Params& params);
    // The same read on a thread of its own while the caller goes on (a record
    // set reading its next batch while its current one is handed out); its
    // result is kept until takeAhead() with the number returned. One at a
    // time: any other statement on the connection waits for it, and a new
    // one drops a result kept and not taken, whose failure then changes
    // nothing.
    quint64 runAhead(const QByteArray& sql, const Params& params);
    // The result of that read (its error raised), or an empty Result when it
    // was dropped: the caller then reads itself.
    Result takeAhead(quint64 ticket);
    // An identifier quoted by libpq.
    QString identifier(const QString& name) const;
    bool inFailedTransaction() const { return PQtransactionStatus(get()) == PQTRANS_INERROR; }
    bool inTransaction() const { return PQtransactionStatus(get()) != PQTRANS_IDLE; }

private:
    // Waits for the statement ahead, keeping its result.
    void settle() const;
    // Raises the engine's error for a statement that failed.
    void check(const Result& result) const;

    PGconn* conn_ = nullptr;
    Worker worker_;
    mutable std::future<PGresult*> ahead_;
    mutable Result kept_;
    mutable quint64 keptTicket_ = 0;
    quint64 lastTicket_ = 0;
};

// The engine's error for what the server reported about a statement.
Error errorFor(const PGresult* result, PGconn* conn);

} // namespace morvane::engine::postgres
