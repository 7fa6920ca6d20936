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

} // namespace morvane::test
