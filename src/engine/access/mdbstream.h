#pragma once

// The stream morvane-mdb-reader writes and the Access backend reads. Numbers
// are in the machine's own byte order: both ends are built together.
//
// catalog: Magic, u8 Jet version (3 or 4), u32 table count, then per table:
//   str name, i32 attributes, u8 linked, u8+f64 created, u8+f64 updated,
//   str link database, str link table, u8 readable, and when readable:
//   i64 record count, u32 field count, per field: str name, i32 type,
//   i32 size, i32 precision, i32 scale, u8 automatic number.
// rows: Magic, u32 field count, then per record u8 1 and per field a tag and
//   its payload; u8 0 after the last record, then i64 the record count of the
//   table's definition, u32 the number of complaints libmdb made while reading
//   and str the first of them, i64 the number of Jet 3 texts that did not
//   decode in the code page asked for. Both end with End.
// str is u32 length and that many bytes (UTF-8 for names and texts).

namespace morvane::engine::mdbstream {

inline constexpr char Magic[4] = {'M', 'V', 'R', '1'};
inline constexpr char End[4] = {'D', 'O', 'N', 'E'};

enum Tag : unsigned char {
    TagNull = 0,
    TagInteger = 1, // i64
    TagDouble = 2,  // f64
    TagDate = 3,    // f64: days since 1899-12-30, fraction the time of day
    TagText = 4,    // str
    TagBytes = 5,   // str of raw bytes
};

} // namespace morvane::engine::mdbstream
