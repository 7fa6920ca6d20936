// morvane-mdb-reader: reads one Access (.mdb) file through libmdb and writes
// what it finds to standard output in the stream form of mdbstream.h.
//
// It runs as a process of its own because libmdb is not safe to run inside the
// program on a damaged file: it may print, call exit() or crash. The program
// treats any death or silence of this reader as a file it cannot open.
//
//   morvane-mdb-reader catalog FILE [CHARSET]
//   morvane-mdb-reader rows FILE POSITION [CHARSET]
//
// CHARSET decodes the text of Jet 3 files (an iconv name); without it the
// file's header decides.

#include "engine/access/mdbstream.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iconv.h>
#include <malloc.h>
#include <mdbtools.h>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace morvane::engine::mdbstream;

// Memo values are read into buffers of this many bytes; a value that fills
// one ends the run with TruncatedExit, and the program runs the reader again
// with larger buffers (MORVANE_MDB_BIND_SIZE).
size_t BindSize = size_t(16) << 20;
constexpr int TruncatedExit = 8;

// libmdb tells of pages it cannot read only on standard error. The reader
// keeps what it says in a file of its own and passes the complaints made while
// a table was read on to the program.
int complaintsFd = -1;

struct Complaints {
    std::uint32_t count = 0;
    std::string first;
};

off_t complaintsMark() {
    std::fflush(stderr);
    return complaintsFd < 0 ? 0 : lseek(complaintsFd, 0, SEEK_END);
}

Complaints complaintsSince(off_t mark) {
    Complaints c;
    std::fflush(stderr);
    if (complaintsFd < 0)
        return c;
    const off_t end = lseek(complaintsFd, 0, SEEK_END);
    if (end <= mark)
        return c;
    std::string text(size_t(std::min<off_t>(end - mark, 1 << 16)), '\0');
    const ssize_t n = pread(complaintsFd, text.data(), text.size(), mark);
    text.resize(n > 0 ? size_t(n) : 0);
    size_t start = 0;
    while (start < text.size()) {
        size_t stop = text.find('\n', start);
        if (stop == std::string::npos)
            stop = text.size();
        if (stop > start) {
            if (c.count == 0)
                c.first = text.substr(start, std::min<size_t>(stop - start, 200));
            ++c.count;
        }
        start = stop + 1;
    }
    return c;
}

// Whether the bytes of a Jet 3 text decode in the code page the texts are
// read in: libmdb puts a stand-in for what does not, without a word.
class DecodeCheck {
public:
    explicit DecodeCheck(const char* charset) {
        if (charset && *charset)
            cd_ = iconv_open("UTF-8", charset);
    }
    ~DecodeCheck() {
        if (cd_ != iconv_t(-1))
            iconv_close(cd_);
    }
    DecodeCheck(const DecodeCheck&) = delete;
    DecodeCheck& operator=(const DecodeCheck&) = delete;
    bool active() const { return cd_ != iconv_t(-1); }
    bool decodes(const unsigned char* bytes, size_t n) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char* in = const_cast<char*>(reinterpret_cast<const char*>(bytes));
        char buf[1024];
        while (n > 0) {
            char* out = buf;
            size_t room = sizeof buf;
            if (iconv(cd_, &in, &n, &out, &room) == size_t(-1) && errno != E2BIG)
                return false;
        }
        return true;
    }

private:
    iconv_t cd_ = iconv_t(-1);
};

class Out {
public:
    ~Out() { flush(); }
    void raw(const void* data, size_t n) {
        buf_.append(static_cast<const char*>(data), n);
        if (buf_.size() >= (1u << 16))
            flush();
    }
    void u8(std::uint8_t v) { raw(&v, 1); }
    void u32(std::uint32_t v) { raw(&v, 4); }
    void i32(std::int32_t v) { raw(&v, 4); }
    void i64(std::int64_t v) { raw(&v, 8); }
    void f64(double v) { raw(&v, 8); }
    void str(const char* s, size_t n) {
        u32(std::uint32_t(n));
        raw(s, n);
    }
    void str(const char* s) { str(s, std::strlen(s)); }
    void flush() {
        if (!buf_.empty() && std::fwrite(buf_.data(), 1, buf_.size(), stdout) != buf_.size())
            std::_Exit(3);
        buf_.clear();
        std::fflush(stdout);
    }

private:
    std::string buf_;
};

// The catalogue entries the program sees as table definitions, in file order.
std::vector<MdbCatalogEntry*> tableEntries(MdbHandle* mdb) {
    std::vector<MdbCatalogEntry*> list;
    if (!mdb_read_catalog(mdb, MDB_ANY))
        return list;
    for (unsigned int i = 0; i < mdb->num_catalog; ++i) {
        auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
        if (entry->object_type == MDB_TABLE || entry->object_type == MDB_LINKED_TABLE)
            list.push_back(entry);
    }
    return list;
}

// What the system table of objects says of one object.
struct ObjectRow {
    std::string name;
    int type = 0;
    double created = 0, updated = 0;
    bool hasCreated = false, hasUpdated = false;
    std::string database, foreignName;
};

std::vector<ObjectRow> objectRows(MdbHandle* mdb, const std::vector<MdbCatalogEntry*>& entries) {
    std::vector<ObjectRow> rows;
    MdbCatalogEntry* objects = nullptr;
    for (MdbCatalogEntry* entry : entries)
        if (entry->object_type == MDB_TABLE && std::strcmp(entry->object_name, "MSysObjects") == 0)
            objects = entry;
    MdbTableDef* table = objects ? mdb_read_table(objects) : nullptr;
    if (!table)
        return rows;
    mdb_read_columns(table);
    mdb_rewind_table(table);
    const char* wanted[] = {"Name", "Type", "DateCreate", "DateUpdate", "Database", "ForeignName"};
    MdbColumn* cols[6] = {};
    std::vector<std::vector<char>> buffers(6, std::vector<char>(4096));
    for (unsigned int i = 0; i < table->num_cols; ++i) {
        auto* col = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, i));
        for (int w = 0; w < 6; ++w) {
            if (g_ascii_strcasecmp(col->name, wanted[w]) == 0) {
                cols[w] = col;
                if (w != 2 && w != 3)
                    mdb_bind_column(table, int(i) + 1, buffers[size_t(w)].data(), nullptr);
            }
        }
    }
    size_t guard = 0;
    while (mdb_fetch_row(table) && ++guard < 1000000) {
        ObjectRow row;
        if (cols[0])
            row.name = buffers[0].data();
        if (cols[1])
            row.type = std::atoi(buffers[1].data());
        for (int w = 2; w < 4; ++w) {
            MdbColumn* c = cols[w];
            if (c && c->cur_value_len == 8 && c->cur_value_start >= 0 &&
                c->cur_value_start + 8 <= int(mdb->fmt->pg_size)) {
                const double serial = mdb_get_double(mdb->pg_buf, c->cur_value_start);
                (w == 2 ? row.created : row.updated) = serial;
                (w == 2 ? row.hasCreated : row.hasUpdated) = true;
            }
        }
        if (cols[4] && cols[4]->cur_value_len)
            row.database = buffers[4].data();
        if (cols[5] && cols[5]->cur_value_len)
            row.foreignName = buffers[5].data();
        rows.push_back(std::move(row));
    }
    mdb_free_tabledef(table);
    return rows;
}

int catalog(MdbHandle* mdb) {
    Out out;
    out.raw(Magic, 4);
    out.u8(mdb->f->jet_version == MDB_VER_JET3 ? 3 : 4);
    const std::vector<MdbCatalogEntry*> entries = tableEntries(mdb);
    // Every Jet file lists its own system tables; a file without any has no
    // catalogue, whatever its header says.
    if (entries.empty())
        return 9;
    const std::vector<ObjectRow> objects = objectRows(mdb, entries);
    out.u32(std::uint32_t(entries.size()));
    for (MdbCatalogEntry* entry : entries) {
        const bool linked = entry->object_type == MDB_LINKED_TABLE;
        const ObjectRow* object = nullptr;
        for (const ObjectRow& row : objects)
            if (row.name == entry->object_name && (row.type == 1 || row.type == 6)) {
                object = &row;
                break;
            }
        out.str(entry->object_name);
        out.i32(entry->flags);
        out.u8(linked ? 1 : 0);
        out.u8(object && object->hasCreated ? 1 : 0);
        out.f64(object ? object->created : 0);
        out.u8(object && object->hasUpdated ? 1 : 0);
        out.f64(object ? object->updated : 0);
        out.str(object ? object->database.c_str() : "");
        out.str(object ? object->foreignName.c_str() : "");
        MdbTableDef* table = linked ? nullptr : mdb_read_table(entry);
        if (table && !mdb_read_columns(table)) {
            mdb_free_tabledef(table);
            table = nullptr;
        }
        out.u8(table ? 1 : 0);
        if (!table)
            continue;
        out.i64(table->num_rows);
        out.u32(table->num_cols);
        for (unsigned int i = 0; i < table->num_cols; ++i) {
            auto* col = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, i));
            out.str(col->name);
            out.i32(col->col_type);
            out.i32(col->col_size);
            out.i32(col->col_prec);
            out.i32(col->col_scale);
            out.u8(col->is_long_auto ? 1 : 0);
        }
        mdb_free_tabledef(table);
    }
    out.raw(End, 4);
    return 0;
}

// Standard {8-4-4-4-12} form of a replication ID's 16 stored bytes.
void writeGuid(Out& out, const unsigned char* b) {
    char text[40];
    std::snprintf(text, sizeof text,
                  "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[3],
                  b[2], b[1], b[0], b[5], b[4], b[7], b[6], b[8], b[9], b[10], b[11], b[12], b[13],
                  b[14], b[15]);
    out.u8(TagText);
    out.str(text);
}

int rows(MdbHandle* mdb, long position, std::uint64_t fileSize, const char* charset) {
    const std::vector<MdbCatalogEntry*> entries = tableEntries(mdb);
    if (position < 0 || size_t(position) >= entries.size() ||
        entries[size_t(position)]->object_type != MDB_TABLE)
        return 4;
    MdbTableDef* table = mdb_read_table(entries[size_t(position)]);
    if (!table || !mdb_read_columns(table))
        return 5;
    mdb_set_bind_size(mdb, BindSize);
    mdb_set_date_fmt(mdb, "%Y-%m-%d %H:%M:%S");
    const unsigned int n = table->num_cols;
    std::vector<MdbColumn*> cols(n);
    std::vector<char*> bound(n, nullptr);
    std::vector<int> lengths(n, 0);
    for (unsigned int i = 0; i < n; ++i) {
        cols[i] = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, i));
        switch (cols[i]->col_type) {
        case MDB_MEMO:
            // Bound values are texts; numbers and dates are read from their
            // stored bytes instead, where they are exact.
            bound[i] = static_cast<char*>(std::malloc(BindSize));
            break;
        case MDB_TEXT:
        case MDB_NUMERIC:
        case MDB_BINARY:
        case MDB_COMPLEX:
            // None of these is longer than a page, even as UTF-8.
            bound[i] = static_cast<char*>(std::malloc(1 << 16));
            break;
        case MDB_OLE:
            // The header an OLE value is read through; whole values can
            // pass through this buffer page by page.
            bound[i] = static_cast<char*>(std::malloc(1 << 17));
            break;
        default:
            break;
        }
        if (bound[i]) {
            bound[i][0] = 0;
            mdb_bind_column(table, int(i) + 1, bound[i], &lengths[i]);
        }
    }
    DecodeCheck decode(mdb->f->jet_version == MDB_VER_JET3 ? charset : nullptr);
    std::uint64_t undecodable = 0;
    const off_t mark = complaintsMark();
    Out out;
    out.raw(Magic, 4);
    out.u32(n);
    mdb_rewind_table(table);
    // A damaged page map could bring the same rows round for ever; no file
    // holds more rows than it has pairs of bytes.
    std::uint64_t count = 0;
    const unsigned char* page = mdb->pg_buf;
    const int pageSize = int(mdb->fmt->pg_size);
    std::vector<MdbField> fields(n);
    std::vector<unsigned char> isNull(n);
    while (mdb_fetch_row(table)) {
        if (++count > fileSize / 2 + 1)
            return 6;
        // The record just read is still in the page buffer. Cracking it once
        // more tells an empty text from a null one, which the bound values
        // do not.
        int rowStart = 0;
        size_t rowSize = 0;
        std::fill(isNull.begin(), isNull.end(), 1);
        if (table->cur_row > 0 &&
            mdb_find_row(mdb, int(table->cur_row) - 1, &rowStart, &rowSize) == 0) {
            const int cracked = mdb_crack_row(table, rowStart & 0x1fff, rowSize, fields.data());
            for (int f = 0; f < cracked && f < int(n); ++f)
                if (fields[size_t(f)].colnum >= 0 && fields[size_t(f)].colnum < int(n))
                    isNull[size_t(fields[size_t(f)].colnum)] = fields[size_t(f)].is_null;
        }
        out.u8(1);
        for (unsigned int i = 0; i < n; ++i) {
            MdbColumn* col = cols[i];
            const int start = col->cur_value_start;
            const int len = col->cur_value_len;
            const bool inPage = start >= 0 && len >= 0 && start + len <= pageSize;
            if (col->col_type == MDB_BOOL) {
                out.u8(TagInteger);
                out.i64(len == 0 ? -1 : 0);
                continue;
            }
            if (isNull[i] || !inPage) {
                out.u8(TagNull);
                continue;
            }
            if (len == 0 && col->col_type != MDB_TEXT && col->col_type != MDB_MEMO) {
                out.u8(TagNull);
                continue;
            }
            switch (col->col_type) {
            case MDB_BYTE:
                out.u8(TagInteger);
                out.i64(page[start]);
                break;
            case MDB_INT:
                out.u8(TagInteger);
                out.i64(std::int16_t(mdb_get_int16(mdb->pg_buf, start)));
                break;
            case MDB_LONGINT:
                out.u8(TagInteger);
                out.i64(std::int32_t(mdb_get_int32(mdb->pg_buf, start)));
                break;
            case MDB_MONEY: {
                std::int64_t v = 0;
                if (len >= 8)
                    std::memcpy(&v, page + start, 8);
                out.u8(TagInteger);
                out.i64(v);
                break;
            }
            case MDB_FLOAT:
                out.u8(TagDouble);
                out.f64(double(mdb_get_single(mdb->pg_buf, start)));
                break;
            case MDB_DOUBLE:
                out.u8(TagDouble);
                out.f64(mdb_get_double(mdb->pg_buf, start));
                break;
            case MDB_DATETIME:
                out.u8(TagDate);
                out.f64(len >= 8 ? mdb_get_double(mdb->pg_buf, start) : 0.0);
                break;
            case MDB_REPID:
                if (len >= 16) {
                    writeGuid(out, page + start);
                } else {
                    out.u8(TagNull);
                }
                break;
            case MDB_OLE: {
                size_t size = 0;
                void* data = mdb_ole_read_full(mdb, col, &size);
                out.u8(TagBytes);
                out.str(static_cast<const char*>(data), data ? size : 0);
                std::free(data);
                break;
            }
            default:
                if (bound[i]) {
                    if (std::strlen(bound[i]) + 1 >= BindSize)
                        return TruncatedExit;
                    if (col->col_type == MDB_TEXT && decode.active() &&
                        !decode.decodes(page + start, size_t(len)))
                        ++undecodable;
                    out.u8(TagText);
                    out.str(bound[i], std::strlen(bound[i]));
                } else {
                    out.u8(TagNull);
                }
                break;
            }
        }
    }
    out.u8(0);
    out.i64(table->num_rows);
    const Complaints complaints = complaintsSince(mark);
    out.u32(complaints.count);
    out.str(complaints.first.c_str());
    out.i64(std::int64_t(undecodable));
    out.raw(End, 4);
    for (char* b : bound)
        std::free(b);
    mdb_free_tabledef(table);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return 2;
    const std::string mode = argv[1];
    const char* path = argv[2];
    const int charsetArg = mode == "rows" ? 4 : 3;
    if (argc > charsetArg && argv[charsetArg][0]) {
        iconv_t probe = iconv_open("UTF-8", argv[charsetArg]);
        if (probe == iconv_t(-1))
            return 7;
        iconv_close(probe);
        setenv("MDB_JET3_CHARSET", argv[charsetArg], 1);
    }
    // A reader whose program has gone goes too, even in the middle of a loop.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() == 1)
        return 2;
    if (const char* size = std::getenv("MORVANE_MDB_BIND_SIZE"))
        BindSize = std::max(size_t(256), size_t(std::strtoull(size, nullptr, 10)));
    // Buffers of the bind size come from the heap and are used again, not
    // mapped and unmapped for each value.
    mallopt(M_MMAP_THRESHOLD, int(std::min(BindSize * 2, size_t(32) << 20)));
    mallopt(M_TRIM_THRESHOLD, int(std::min(BindSize * 4, size_t(1) << 30)));
    // libmdb's warnings go to a file of the reader's own (see complaintsSince);
    // the program's end of standard error hears the first of them when the
    // reader gives up, so that its message can say why.
    const int programStderr = dup(STDERR_FILENO);
    FILE* complaints = std::tmpfile();
    if (!complaints || dup2(fileno(complaints), STDERR_FILENO) < 0)
        return 2;
    complaintsFd = STDERR_FILENO;
    const auto giveUp = [programStderr](int rc, const char* why) {
        std::string text = complaintsSince(0).first;
        if (text.empty())
            text = why;
        text += '\n';
        if (programStderr >= 0 && write(programStderr, text.data(), text.size()) < 0)
            rc = 2; // nothing more can be said
        std::fflush(stdout);
        std::_Exit(rc);
    };
    struct stat st {};
    // Only a regular file: opening a FIFO would wait for a writer for ever.
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode))
        giveUp(2, "not a regular file");
    MdbHandle* mdb = mdb_open(path, MDB_NOFLAGS);
    if (!mdb)
        giveUp(2, "not an Access database");
    int rc = 2;
    if (mode == "catalog")
        rc = catalog(mdb);
    else if (mode == "rows" && argc > 3)
        rc = rows(mdb, std::strtol(argv[3], nullptr, 10), std::uint64_t(st.st_size),
                  argc > charsetArg ? argv[charsetArg] : nullptr);
    if (rc != 0 && rc != TruncatedExit)
        giveUp(rc, "the file could not be read");
    std::fflush(stdout);
    // Leave without libmdb's clean-up: a damaged file may have left its
    // structures in a state it cannot free.
    std::_Exit(rc);
}
