#pragma once

class SqliteDb;

// The embedded LIMS's lookup indexes and its per-rack summary of outstanding tests.
//
// The rack list and the priority list count every outstanding test of a laboratory; with a
// year of data that is tens of thousands of rows per statement. rack_summary keeps, per rack,
// test group and priority, the number of outstanding tests (status READY, no test action, the
// sample's latest run of its group) and the oldest receipt among them, one row per key. A test
// changed in place (a count saved, a test action, a priority) moves between two rows; other
// changes of samples and tests recount the racks they touch (a rack holds at most a hundred
// samples). The lists read a few hundred summary rows instead.

// Creates the indexes, the summary with its triggers, and fills it from the data present.
// Idempotent: an older file gets what it lacks, and the current triggers in place of its own.
void createRackSummary(SqliteDb& db);

// Removes the summary and its triggers, for loading many rows at once; createRackSummary
// brings them back, filled.
void dropRackSummary(SqliteDb& db);

// True when the open database has the summary (a read-only file of an older version may not).
bool hasRackSummary(SqliteDb& db);
// True when it also has group_summary: the open tests of each laboratory and test group (status
// READY, no test action, any run), kept by triggers on lab_tracking one test at a time, so that
// the outstanding-test count does not read every open test.
bool hasGroupCounts(SqliteDb& db);
// True when it also has the priority list's counts: per laboratory, test group and priority
// (priority_summary) and per laboratory and priority over all groups (lab_priority_summary),
// the racks holding such outstanding tests and the tests, kept by triggers on rack_summary and
// racks, so that the priority list reads a handful of rows.
bool hasPriorityCounts(SqliteDb& db);
// True when it also has the rack list's rows (rack_list): per rack and test group, and per rack
// over all groups, the highest priority, the outstanding tests and the oldest receipt, with the
// rack's laboratory and description, kept with the rack summary and by triggers on racks. The
// rack list reads them in its order from an index: no grouping, no sort.
bool hasRackList(SqliteDb& db);

// Names of the summary's triggers start with this; what they change is the store's own
// bookkeeping, allowed under the translated statements' authorizer.
inline constexpr const char* kRackSummaryTriggerPrefix = "rack_summary_";
