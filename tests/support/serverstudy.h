#pragma once

#include <QString>

namespace morvane::test {

// The test server's connection text (MORVANE_PG_TEST, set by
// scripts/test-pg-server), or empty when none was started. Why there is none
// in *why.
QString serverConnection(QString* why = nullptr);
// Whether a missing server fails the test rather than skipping it: on CI.
bool serverRequired();
// A connection text naming a new study of the test server for this test.
QString newServerStudy(const QString& label);
// Removes the study's schema and everything in it.
void dropServerStudy(const QString& text);
// The first value of what one statement, with one value bound ($1), returns on
// the test server, seen from a connection of the test's own (empty when none).
QString serverValue(const QString& sql, const QString& value);

} // namespace morvane::test
