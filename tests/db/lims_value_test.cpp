#include "db/LimsValue.h"

#include <gtest/gtest.h>

namespace {

TEST(LimsValue, WholeNumbersWithoutWrapping) {
    const QVector<std::pair<QVariant, std::optional<int>>> cases{
        {5, 5},
        {" 7 ", 7},
        {70000, 70000},
        {-40000, -40000},
        {qlonglong(5000000000), std::nullopt},
        {"5000000000", std::nullopt},
        {2.5, 2},
        {3.5, 4},
        {"1e3", 1000},
        {true, 1},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"inf", std::nullopt},
        {QVariant(), std::nullopt}};
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(limsInt(value), expected) << value.toString().toStdString();
}

TEST(LimsValue, DateTimesFromTheirUsualForms) {
    const QDateTime when(QDate(2026, 1, 5), QTime(8, 30));
    EXPECT_EQ(limsDateTime(when), when);
    EXPECT_EQ(limsDateTime("2026-01-05 08:30:00"), when);
    EXPECT_EQ(limsDateTime("2026-01-05T08:30:00.000"), when);
    EXPECT_EQ(limsDateTime(QDate(2026, 1, 5)), QDateTime(QDate(2026, 1, 5), QTime(0, 0)));
    EXPECT_FALSE(limsDateTime("yesterday").isValid());
    EXPECT_FALSE(limsDateTime(QVariant()).isValid());
}

} // namespace
