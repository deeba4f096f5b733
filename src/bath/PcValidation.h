#pragma once

#include "seams/Palette.h"

#include <QString>
#include <QStringList>
#include <optional>

class SettingsCollection;

// The particle-count settings that drive flush, check and history decisions. Each key has its
// range (no negative code, count or time); a setting that is missing leaves the default in
// place, and one that is not a whole number in its range does too, with a message.
struct PcSettings {
    int SAMPLES_BETWEEN_CHECKS = 15;
    int ISO2_FLUSH = 18;
    int ISO5_FLUSH = 15;
    int ISO15_FLUSH = 13;
    int ISO2_CHECK = 18;
    int ISO5_CHECK = 15;
    int ISO15_CHECK = 13;
    int ISO2_SAMPLE = 21;
    int ISO5_SAMPLE = 18;
    int ISO15_SAMPLE = 999;
    int INIT_ISO_HIST_DECREASE = 22;
    int ISO_HIST_DECREASE_MAX = 20;
    int SAMPLE_SHAKE_TIME = 0;
    int SAMPLE_BATH_TIME = 0;
    int MAX_RACKS_IN_BATH = 0;
};

// The settings from the collection (read from the settings file or from the LIMS); a message
// for each value refused goes to problems.
PcSettings Load_PC_Settings(const SettingsCollection& settings, QStringList* problems = nullptr);

// True when the code string holds at least two "/" (a 2/5/15 code).
bool Is_Three_Part_Code(const QString& codeString);
// The code of one channel (2, 5 or 15) from a history or count code string, "" when none.
QString Get_Channel_Code(int channel, const QString& codeString);
// False unless both are numbers; true when the previous code is not worse than expected.
bool Code_Not_Worse(const QString& previous, const QString& expected, int iso5Sample);
// The history check of a bath position: may a sample with this history caption be counted
// after the count now on screen (lastCodeString) without a flush?
bool History_Check(const QString& lastCodeString, const QString& historyCaption,
                   const PcSettings& settings);
// The limit test of a check or flush count: every code at or below its limit.
bool Check_Limits(const QString& runType, int code2, int code5, int code15,
                  const PcSettings& settings);

// Colours of a bath position's history label from its 5 and 15 um history codes.
struct HistoryColours {
    Rgb back;
    Rgb text;
};
HistoryColours historyColours(const QString& iso5, const QString& iso15,
                              const PcSettings& settings);

// The histogram's full scale for the largest value drawn.
double histogramFullScale(double largest);
