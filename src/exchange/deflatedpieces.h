#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace morvane {

class Worker;

// A long text compressed as one raw deflate stream (what a zip entry holds)
// while it is read, made and compressed in pieces that need nothing of one
// another. Pieces go to two threads in turn, the reader's own and a second
// one a few pieces ahead, so that a large text takes about half the time on
// two processors; where no second thread can be had, the reader's does all.
// Each piece but the last ends on a byte with an empty stored block, so the
// pieces put end to end are one stream.
//
//     DeflatedPieces text(pieces, [](int piece, std::string& out) { ... });
//     text.open();
//     while (size_t n = text.read(buffer, size)) ...   // compressed bytes
//     text.crc(), text.size()                          // of the text itself
class DeflatedPieces {
public:
    // Appends the text of one piece (0 to pieces - 1) to out; called from
    // either thread, for different pieces at once.
    using MakePiece = std::function<void(int piece, std::string& out)>;

    DeflatedPieces(int pieces, MakePiece makePiece);
    ~DeflatedPieces();
    DeflatedPieces(const DeflatedPieces&) = delete;
    DeflatedPieces& operator=(const DeflatedPieces&) = delete;

    // Starts from the first piece.
    void open();
    // Up to size compressed bytes; 0 at the end. Raises what making or
    // compressing a piece raised.
    size_t read(char* data, size_t size);
    // Ends the second thread; the stream is left where it is.
    void stop();

    // Once every piece was read: the CRC-32 and the length of the text.
    bool finished() const { return next_ == pieces_ && taken_ == current_.size(); }
    std::uint32_t crc() const { return crc_; }
    std::uint64_t size() const { return size_; }

private:
    struct Compressed {
        std::string bytes;
        std::uint32_t crc = 0;
        std::uint64_t size = 0;
    };
    class Compressor;

    void compressPiece(int piece, Compressor& compressor, std::string& text, Compressed& out) const;
    void runSecond();
    bool nextPiece();

    const int pieces_;
    const MakePiece makePiece_;
    // The reader's side.
    int next_ = 0; // the next piece to read
    std::string current_;
    size_t taken_ = 0;
    std::uint32_t crc_ = 0;
    std::uint64_t size_ = 0;
    std::string text_; // a piece's text, its memory used again
    std::unique_ptr<Compressor> compressor_;
    std::unique_ptr<Worker> second_;
    // Shared with the second thread: the pieces it made, from its first
    // not yet read on.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Compressed> ahead_;
    bool secondDone_ = false, stopping_ = false;
    std::exception_ptr error_;
};

} // namespace morvane
