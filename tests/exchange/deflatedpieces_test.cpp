#include "common/workthread.h"
#include "exchange/deflatedpieces.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <zlib.h>

using namespace morvane;

namespace {

// A piece's text: rows of digits and tags, the fourth piece empty.
void makePiece(int piece, std::string& out) {
    if (piece == 3)
        return;
    for (int row = 0; row < 2000 + piece * 37; ++row)
        out += "<row r=\"" + std::to_string(piece * 10000 + row) + "\"><c><v>" +
               std::to_string(row * 7919 % 1000) + "</v></c></row>";
}

std::string allRead(DeflatedPieces& pieces) {
    std::string compressed;
    char buffer[1000]; // smaller than a piece, and not a divisor of one
    while (const size_t n = pieces.read(buffer, sizeof buffer))
        compressed.append(buffer, n);
    return compressed;
}

// What a zip reader does with the entry: one raw deflate stream, to its end.
std::string inflated(const std::string& compressed) {
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, -MAX_WBITS), Z_OK);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    z.avail_in = uInt(compressed.size());
    std::string text;
    int status = Z_OK;
    char buffer[1 << 16];
    while (status == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        status = inflate(&z, Z_NO_FLUSH);
        text.append(buffer, sizeof buffer - z.avail_out);
    }
    EXPECT_EQ(status, Z_STREAM_END);
    EXPECT_EQ(z.avail_in, 0u) << "bytes after the end of the stream";
    inflateEnd(&z);
    return text;
}

// Pieces made on one thread or two, read back as the one text they make in
// order, with its CRC and length; opened again, the same bytes.
TEST(DeflatedPieces, PiecesReadBackAsOneStreamWithItsCrcAndSize) {
    for (const bool threads : {true, false}) {
        Worker::allowThreads(threads);
        for (const int count : {1, 2, 7}) {
            std::string expected;
            for (int piece = 0; piece < count; ++piece)
                makePiece(piece, expected);
            DeflatedPieces pieces(count, makePiece);
            pieces.open();
            const std::string compressed = allRead(pieces);
            EXPECT_TRUE(pieces.finished());
            EXPECT_EQ(inflated(compressed), expected) << count << " pieces, threads " << threads;
            EXPECT_EQ(pieces.size(), expected.size());
            EXPECT_EQ(pieces.crc(), crc32(0, reinterpret_cast<const Bytef*>(expected.data()),
                                          uInt(expected.size())));
            EXPECT_LT(compressed.size(), expected.size() / 4);
            pieces.open();
            EXPECT_EQ(allRead(pieces), compressed);
        }
    }
    Worker::allowThreads(true);
}

// A piece that cannot be made fails the read, whichever thread made it, and
// a reader that stops early leaves no thread behind.
TEST(DeflatedPieces, FailureOfAPieceReachesTheReader) {
    for (const bool threads : {true, false}) {
        Worker::allowThreads(threads);
        for (const int failing : {0, 1, 4}) {
            DeflatedPieces pieces(6, [failing](int piece, std::string& out) {
                if (piece == failing)
                    throw std::runtime_error("cannot make it");
                makePiece(piece, out);
            });
            pieces.open();
            EXPECT_THROW(allRead(pieces), std::runtime_error) << failing;
        }
        DeflatedPieces stopped(50, makePiece);
        stopped.open();
        char buffer[10];
        EXPECT_EQ(stopped.read(buffer, sizeof buffer), sizeof buffer);
        stopped.stop();
    }
    Worker::allowThreads(true);
}

} // namespace
