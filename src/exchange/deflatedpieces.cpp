#include "exchange/deflatedpieces.h"

#include "common/workthread.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>
#include <zlib.h>

namespace morvane {

namespace {

// Pieces the second thread may have ready before the reader takes them.
constexpr size_t MostAhead = 3;

} // namespace

// One thread's deflate state, kept from piece to piece. The fastest level:
// what is compressed here is mostly tags and digits, which compress well
// anyway, and compressing is most of a large workbook's time.
class DeflatedPieces::Compressor {
public:
    Compressor() {
        if (deflateInit2(&stream_, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::bad_alloc();
    }
    ~Compressor() { deflateEnd(&stream_); }
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;

    // The piece's compressed bytes in place of out's; the last piece ends
    // the stream, any other ends on a byte for the next to follow.
    void compress(const std::string& text, bool last, std::string& out) {
        if (deflateReset(&stream_) != Z_OK)
            throw std::runtime_error("deflateReset failed");
        stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
        stream_.avail_in = uInt(text.size());
        // The bound of the compressed size, and room for the closing block.
        out.resize(deflateBound(&stream_, uLong(text.size())) + 16);
        size_t written = 0;
        const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
        for (;;) {
            stream_.next_out = reinterpret_cast<Bytef*>(out.data() + written);
            stream_.avail_out = uInt(out.size() - written);
            const int status = deflate(&stream_, flush);
            written = out.size() - stream_.avail_out;
            if (status == Z_STREAM_ERROR)
                throw std::runtime_error("deflate failed");
            const bool done =
                last ? status == Z_STREAM_END : stream_.avail_in == 0 && stream_.avail_out > 0;
            if (done)
                break;
            out.resize(out.size() * 2);
        }
        out.resize(written);
    }

private:
    z_stream stream_{};
};

DeflatedPieces::DeflatedPieces(int pieces, MakePiece makePiece)
    : pieces_(std::max(pieces, 1)), makePiece_(std::move(makePiece)) {}

DeflatedPieces::~DeflatedPieces() {
    stop();
}

void DeflatedPieces::compressPiece(int piece, Compressor& compressor, std::string& text,
                                   Compressed& out) const {
    text.clear();
    makePiece_(piece, text);
    compressor.compress(text, piece == pieces_ - 1, out.bytes);
    out.crc =
        std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(text.data()), uInt(text.size())));
    out.size = text.size();
}

void DeflatedPieces::open() {
    stop();
    next_ = 0;
    current_.clear();
    taken_ = 0;
    crc_ = 0;
    size_ = 0;
    if (!compressor_)
        compressor_ = std::make_unique<Compressor>();
    ahead_.clear();
    secondDone_ = stopping_ = false;
    error_ = nullptr;
    if (pieces_ > 1) {
        second_ = std::make_unique<Worker>([this] { runSecond(); }, Worker::IfNoThread::Skip);
        if (!second_->onOwnThread())
            second_.reset();
    }
}

void DeflatedPieces::stop() {
    if (!second_)
        return;
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    second_.reset();
}

// The second thread: the odd pieces, in order, while fewer than MostAhead
// wait to be read.
void DeflatedPieces::runSecond() {
    try {
        Compressor compressor;
        std::string text;
        for (int piece = 1; piece < pieces_; piece += 2) {
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [this] { return ahead_.size() < MostAhead || stopping_; });
                if (stopping_)
                    break;
            }
            Compressed made;
            compressPiece(piece, compressor, text, made);
            {
                const std::lock_guard lock(mutex_);
                ahead_.push_back(std::move(made));
            }
            changed_.notify_all();
        }
    } catch (...) {
        const std::lock_guard lock(mutex_);
        error_ = std::current_exception();
    }
    {
        const std::lock_guard lock(mutex_);
        secondDone_ = true;
    }
    changed_.notify_all();
}

bool DeflatedPieces::nextPiece() {
    if (next_ == pieces_)
        return false;
    Compressed piece;
    if (second_ && next_ % 2 == 1) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !ahead_.empty() || secondDone_; });
        if (ahead_.empty()) {
            if (error_)
                std::rethrow_exception(error_);
            throw std::runtime_error("the second thread stopped early");
        }
        piece = std::move(ahead_.front());
        ahead_.pop_front();
        lock.unlock();
        changed_.notify_all();
    } else {
        piece.bytes = std::move(current_);
        compressPiece(next_, *compressor_, text_, piece);
    }
    crc_ = std::uint32_t(crc32_combine(crc_, piece.crc, z_off_t(piece.size)));
    size_ += piece.size;
    current_ = std::move(piece.bytes);
    taken_ = 0;
    ++next_;
    return true;
}

size_t DeflatedPieces::read(char* data, size_t size) {
    size_t n = 0;
    while (n < size) {
        if (taken_ == current_.size() && !nextPiece())
            break;
        const size_t part = std::min(size - n, current_.size() - taken_);
        std::memcpy(data + n, current_.data() + taken_, part);
        taken_ += part;
        n += part;
    }
    return n;
}

} // namespace morvane
