#pragma once

#include <QString>
#include <optional>
#include <utility>

namespace morvane {

// What a command gives back at its edge: its value, or the message that tells
// the user why there is none (the engine's reason kept in it). Windows and the
// CLI only show the message; nothing below them decides how.
template <class T = void> class [[nodiscard]] Result {
public:
    Result(T value) : value_(std::move(value)) {} // NOLINT: a value converts
    static Result failure(QString message) {
        Result r;
        r.error_ = std::move(message);
        return r;
    }

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }
    const T& value() const { return *value_; }
    const T& operator*() const { return *value_; }
    const T* operator->() const { return &*value_; }
    // The value, or fallback for a caller to whom the reason does not matter.
    T valueOr(T fallback) const { return value_ ? *value_ : std::move(fallback); }
    // Why there is no value; empty when there is one.
    const QString& error() const { return error_; }

private:
    Result() = default;
    std::optional<T> value_;
    QString error_;
};

// A command that gives nothing back but whether it was done.
template <> class [[nodiscard]] Result<void> {
public:
    Result() = default;
    static Result failure(QString message) {
        Result r;
        r.ok_ = false;
        r.error_ = std::move(message);
        return r;
    }

    bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    const QString& error() const { return error_; }

private:
    bool ok_ = true;
    QString error_;
};

} // namespace morvane
