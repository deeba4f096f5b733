#pragma once

#include "results/ResultRecord.h"

#include <QString>
#include <QVariant>
#include <optional>

class AppContext;

// The visual screening result of one sample: ten ratings of the oil and three completion flags
// (visual, spatter, image). Completion flags are -1 for done and 0 for not done.
class Screen : public ResultRecord {
public:
    explicit Screen(AppContext& ctx) : m_ctx(ctx) {}

    int dflt_status_Visual = 0;
    int dflt_status_Spat = 0;
    int dflt_status_Image = 0;
    int status_Image = 0;
    int status_Spat = 0;
    int status_Visual = 0;
    bool wasViewed = false;
    QString Test_Action;
    bool Edited = false;
    QString dflt_White_Metal;
    QString dflt_Precipitate;
    QString dflt_Silt;
    QString dflt_Odor;
    QString dflt_H2O_Free;
    QString dflt_H2O_Emul;
    QString dflt_Dirt;
    QString dflt_Debris;
    QString dflt_Babbitt;
    QString dflt_Appearance;
    QString H2O_Emul;
    QString H2O_Free;
    QString Odor;
    QString Appearance;
    QString Dirt;
    QString Debris;
    QString Silt;
    QString Precipitate;
    QString Babbitt;
    QString White_Metal;
    QString Insert_Code;

    // Loads the sample's current ratings and flags; nothing happens without a Lab_Id.
    void Get_Current_Results();
    // Records a pending test action (screening station) and writes ratings and flags back.
    // True when the LIMS answered the update.
    bool Save_Screen(const QVariant& Emp_Num, const QString& Station);
    // "-1" when the flag of "VISUAL", "SPAT" or "IMAGE" is set, "0" otherwise ("" for another
    // word).
    QString Get_Field_Status(const QString& sType) const;
    // The "~"-separated vocabulary of a field kind, and of a field named in any of its
    // spellings ("" for a name that is no field).
    static QString Rating_Strings(const QString& sType);
    static QString Get_Rating_String(const QString& sField);
    // Position of the field's rating in its vocabulary, counted from 0; -1 when the field is
    // blank, holds a word outside its vocabulary, or the name is no field.
    int Field_Value_Get(const QString& sField) const;
    // Sets the field to the word at a position (from 0); -1 blanks it; other positions and
    // unknown names change nothing.
    void Field_Value_Set(const QString& sField, int iValue);
    bool isChanged() const;
    // toNormal: "VISUAL" sets the visual ratings to their normal words, any other group sets
    // both water ratings to "NEG". Without toNormal the group gets its loaded values back.
    void SetValues(const QString& sType, bool toNormal);

    // True when the station's share of the screening is done.
    bool stationComplete(const QString& station) const;
    // 'Y' (with its quotes) when all three flags are set, 'N' otherwise.
    QString completedFlag() const;
    // Nothing when Lab_Id is not a number: it stands unquoted in the statements.
    std::optional<QString> queryStatement() const;
    std::optional<QString> updateStatement() const;

private:
    QString* field(const QString& name);
    const QString* field(const QString& name) const;

    AppContext& m_ctx;
};
