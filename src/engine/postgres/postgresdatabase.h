#pragma once

#include "engine/engine.h"

namespace morvane::engine {

// A study on a PostgreSQL server: a schema of a server database, named by a
// connection text "postgresql://user@host:port/database?study=NAME&..." (the
// study's schema NAME, "morvane" when not given; every other parameter is
// libpq's own). A password is never part of the text: libpq takes it from its
// password file or PGPASSWORD. The study's linked files are kept in the
// folder that "files=FOLDER" names, or else in the folder of the study file
// it was opened from (studyFile).
bool isServerStudyText(const QString& text);
std::unique_ptr<Database> openPostgresDatabase(const QString& text, const QString& studyFile = {});
// Creates the study's schema and catalogue; raises CannotCreate when the
// schema exists already or cannot be made.
std::unique_ptr<Database> createPostgresDatabase(const QString& text);

// What the program keeps about a table of a server study (engine/tablenotes.h);
// false when the database is no server study.
bool serverTableNote(Database& db, const QString& table, const QString& kind, QString& text);
bool setServerTableNote(Database& db, const QString& table, const QString& kind,
                        const QString& text);

} // namespace morvane::engine
