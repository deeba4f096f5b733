/*
 * Holds a sample's screening ratings as words taken from fixed tilde-separated lists, and moves
 * them between the index callers use, the LIMS query and the LIMS update. Field names reach the
 * members through fieldOf, which accepts several spellings; Field_Value_Get and Field_Value_Set
 * turn a member's word into its place in that field's list and back. Get_Current_Results loads the
 * ratings and three station flags. Save_Screen may first send a test action, then sends the update
 * and copies every rating and flag into the dflt_ members, so isChanged compares against the last
 * save. Query and update both need a numeric Lab_Id.
 */
#include "results/Screen.h"

#include "db/Database.h"
#include "db/LimsValue.h"
#include "db/SqlText.h"
#include "seams/AppContext.h"

#include <QStringList>
#include <array>

namespace {

// A word's place in its list is the value Field_Value_Get returns and Field_Value_Set takes, so
// reordering or inserting words changes the meaning of every later index.
const QString kAppearance = QStringLiteral("NORML~LAYRD~MILKY~HAZY~GLYCL");
const QString kOdor = QStringLiteral("NORML~AMMON~BURNT~FREON~SOLVT~OTHER");
const QString kWater = QStringLiteral("NEG~0.1%~0.5%~1.0%~2.0%~5.0%~>10%");
const QString kAmount = QStringLiteral("NONE~VLITE~LIGHT~LTMOD~MODER~MDHVY~HEAVY");

// None stands for any name fieldOf does not accept, and makes field() return null.
enum class Field {
    None,
    Appearance,
    Odor,
    H2O_Free,
    H2O_Emul,
    White_Metal,
    Babbitt,
    Precipitate,
    Dirt,
    Debris,
    Silt
};

// Every accepted spelling of a field. "WATER" names the free water.
Field fieldOf(const QString& name) {
    struct Spelling {
        const char* text;
        Field field;
    };
    // The table holds 19 spellings for ten fields; both BABBITT and the YELLOW spellings map to
    // Babbitt.
    static constexpr std::array<Spelling, 19> spellings{{
        {"APPEARANCE", Field::Appearance},
        {"ODOR", Field::Odor},
        {"WATER", Field::H2O_Free},
        {"WHITE METAL", Field::White_Metal},
        {"WHITE_METAL", Field::White_Metal},
        {"WHITEMETAL", Field::White_Metal},
        {"BABBITT", Field::Babbitt},
        {"YELLOW_METAL", Field::Babbitt},
        {"YELLOWMETAL", Field::Babbitt},
        {"PRECIPITATE", Field::Precipitate},
        {"DIRT", Field::Dirt},
        {"DEBRIS", Field::Debris},
        {"SILT", Field::Silt},
        {"H2O_EMUL", Field::H2O_Emul},
        {"H2OEMUL", Field::H2O_Emul},
        {"H2O EMUL", Field::H2O_Emul},
        {"H2O_FREE", Field::H2O_Free},
        {"H2OFREE", Field::H2O_Free},
        {"H2O FREE", Field::H2O_Free},
    }};
    // The name is trimmed and upper-cased before the search, so " white metal" finds White_Metal.
    const QString key = name.trimmed().toUpper();
    for (const Spelling& s : spellings) {
        if (key == QLatin1String(s.text))
            return s.field;
    }
    return Field::None;
}

// A completion flag as the LIMS delivers it (a number, a bit, or "True"/"False"): -1 for set.
std::optional<int> flagOf(const QVariant& value) {
    // A null value returns nothing, so the caller keeps its current flag. For example, "True"
    // gives -1, "0" gives 0, "1" gives -1, and text limsInt cannot read gives nothing.
    if (value.isNull())
        return std::nullopt;
    const QString text = value.toString().trimmed();
    if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return -1;
    if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return 0;
    const std::optional<int> number = limsInt(value);
    if (!number)
        return std::nullopt;
    return *number != 0 ? -1 : 0;
}

// Any nonzero flag, for example 1, is written as "-1".
QString flagText(int flag) {
    return flag != 0 ? QStringLiteral("-1") : QStringLiteral("0");
}

} // namespace

// Returns the address of the member itself, so callers read and write the record directly; an
// unaccepted name gives null.
QString* Screen::field(const QString& name) {
    switch (fieldOf(name)) {
    case Field::Appearance:
        return &Appearance;
    case Field::Odor:
        return &Odor;
    case Field::H2O_Free:
        return &H2O_Free;
    case Field::H2O_Emul:
        return &H2O_Emul;
    case Field::White_Metal:
        return &White_Metal;
    case Field::Babbitt:
        return &Babbitt;
    case Field::Precipitate:
        return &Precipitate;
    case Field::Dirt:
        return &Dirt;
    case Field::Debris:
        return &Debris;
    case Field::Silt:
        return &Silt;
    case Field::None:
        break;
    }
    return nullptr;
}

// Reuses the non-const lookup, which only takes a member's address and writes nothing.
const QString* Screen::field(const QString& name) const {
    return const_cast<Screen*>(this)->field(name);
}

// Only these exact names, after trimming and upper-casing, are told apart. Underscore spellings
// such as "H2O_FREE", and unknown names, all fall through to the amount list.
QString Screen::Rating_Strings(const QString& sType) {
    const QString kind = sType.trimmed().toUpper();
    if (kind == QLatin1String("APPEARANCE"))
        return kAppearance;
    if (kind == QLatin1String("ODOR"))
        return kOdor;
    if (kind == QLatin1String("H2O FREE") || kind == QLatin1String("WATER") ||
        kind == QLatin1String("H2O EMUL"))
        return kWater;
    return kAmount;
}

// Unlike Rating_Strings, every spelling fieldOf accepts is recognised, and an unknown field gives
// an empty string.
QString Screen::Get_Rating_String(const QString& sField) {
    switch (fieldOf(sField)) {
    case Field::Appearance:
        return kAppearance;
    case Field::Odor:
        return kOdor;
    case Field::H2O_Free:
    case Field::H2O_Emul:
        return kWater;
    case Field::None:
        return QString();
    default:
        return kAmount;
    }
}

// For example, Odor "BURNT" gives 2. An empty value, an unknown field or a word not in the list
// gives -1, the last through indexOf.
int Screen::Field_Value_Get(const QString& sField) const {
    const QString* value = field(sField);
    if (!value || value->trimmed().isEmpty())
        return -1;
    return int(Get_Rating_String(sField).split(QLatin1Char('~')).indexOf(value->trimmed()));
}

// For example, H2O_Free with index 3 becomes "1.0%". -1 clears the field. Any other out-of-range
// index, or an unknown field, changes nothing and leaves Edited as it was.
void Screen::Field_Value_Set(const QString& sField, int iValue) {
    QString* value = field(sField);
    if (!value)
        return;
    const QStringList words = Get_Rating_String(sField).split(QLatin1Char('~'));
    if (iValue == -1)
        value->clear();
    else if (iValue >= 0 && iValue < words.size())
        *value = words.at(iValue);
    else
        return;
    Edited = true;
}

// Only the exact names VISUAL, SPAT and IMAGE, after trimming and upper-casing, are known; any
// other gives an empty string.
QString Screen::Get_Field_Status(const QString& sType) const {
    const QString kind = sType.trimmed().toUpper();
    if (kind == QLatin1String("VISUAL"))
        return flagText(status_Visual);
    if (kind == QLatin1String("SPAT"))
        return flagText(status_Spat);
    if (kind == QLatin1String("IMAGE"))
        return flagText(status_Image);
    return QString();
}

// The comparison is against the dflt_ snapshot that Save_Screen takes, and it includes the three
// station flags as well as the ten ratings.
bool Screen::isChanged() const {
    return Appearance != dflt_Appearance || Odor != dflt_Odor || H2O_Free != dflt_H2O_Free ||
           H2O_Emul != dflt_H2O_Emul || White_Metal != dflt_White_Metal ||
           Babbitt != dflt_Babbitt || Precipitate != dflt_Precipitate || Dirt != dflt_Dirt ||
           Debris != dflt_Debris || Silt != dflt_Silt || status_Visual != dflt_status_Visual ||
           status_Spat != dflt_status_Spat || status_Image != dflt_status_Image;
}

// VISUAL sets the eight visual ratings; any other type sets only the two water fields. With
// toNormal false, those fields go back to the snapshot, and Edited then reflects whether anything
// else still differs.
void Screen::SetValues(const QString& sType, bool toNormal) {
    const bool visual = sType.trimmed().toUpper() == QLatin1String("VISUAL");
    if (visual) {
        Appearance = toNormal ? QStringLiteral("NORML") : dflt_Appearance;
        Odor = toNormal ? QStringLiteral("NORML") : dflt_Odor;
        Babbitt = toNormal ? QStringLiteral("NONE") : dflt_Babbitt;
        Debris = toNormal ? QStringLiteral("NONE") : dflt_Debris;
        Dirt = toNormal ? QStringLiteral("NONE") : dflt_Dirt;
        Precipitate = toNormal ? QStringLiteral("NONE") : dflt_Precipitate;
        Silt = toNormal ? QStringLiteral("NONE") : dflt_Silt;
        White_Metal = toNormal ? QStringLiteral("NONE") : dflt_White_Metal;
    } else {
        H2O_Emul = toNormal ? QStringLiteral("NEG") : dflt_H2O_Emul;
        H2O_Free = toNormal ? QStringLiteral("NEG") : dflt_H2O_Free;
    }
    Edited = toNormal || isChanged();
}

// The station is compared exactly, with no trimming or case folding. VISUAL needs both the visual
// and image flags, SPAT needs only its own, and SCREENING needs all three.
bool Screen::stationComplete(const QString& station) const {
    if (station == QLatin1String("SCREENING"))
        return status_Visual != 0 && status_Spat != 0 && status_Image != 0;
    if (station == QLatin1String("VISUAL"))
        return status_Visual != 0 && status_Image != 0;
    if (station == QLatin1String("SPAT"))
        return status_Spat != 0;
    return false;
}

// 'Y' is sent only when all three flags are nonzero; the value is already quoted for @completed.
QString Screen::completedFlag() const {
    const bool all = Get_Field_Status(QStringLiteral("VISUAL")) == QLatin1String("-1") &&
                     Get_Field_Status(QStringLiteral("SPAT")) == QLatin1String("-1") &&
                     Get_Field_Status(QStringLiteral("IMAGE")) == QLatin1String("-1");
    return all ? QStringLiteral("'Y'") : QStringLiteral("'N'");
}

// Returns nothing when SqlNumber rejects Lab_Id; otherwise asks for the sample's READY SCREEN
// test, without histories.
std::optional<QString> Screen::queryStatement() const {
    const std::optional<QString> labId = SqlNumber(Lab_Id);
    if (!labId)
        return std::nullopt;
    return QStringLiteral("exec lab.dbo.tgrp_query @testgroup = 'SCREEN', @labid = ") + *labId +
           QStringLiteral(", @labcode = ") + SqlQuoted(Lab_Code) +
           QStringLiteral(", @status = 'READY', @histories = 'N'");
}

// Each rating goes through SQL_Value with "null" as its fallback. The flags are written as -1 or
// 0, and Run_No as a bare number.
std::optional<QString> Screen::updateStatement() const {
    const std::optional<QString> labId = SqlNumber(Lab_Id);
    if (!labId)
        return std::nullopt;
    const auto rating = [](const char* name, const QString& value) {
        return QLatin1String(name) + QStringLiteral(" = ") +
               SQL_Value(value, QStringLiteral("null")) + QStringLiteral(", ");
    };
    return QStringLiteral("exec lab.dbo.tgrp_Screen_upd @labid = ") + *labId +
           QStringLiteral(", @saveaction = 'UPDATE', @testgroup = 'SCREEN', ") +
           rating("@white_metal", White_Metal) + rating("@babbitt", Babbitt) +
           rating("@precipitate", Precipitate) + rating("@silt", Silt) + rating("@debris", Debris) +
           rating("@dirt", Dirt) + rating("@appearance", Appearance) + rating("@odor", Odor) +
           rating("@h2o_emul", H2O_Emul) + rating("@h2o_free", H2O_Free) +
           QStringLiteral("@completed = ") + completedFlag() + QStringLiteral(", @runno = ") +
           QString::number(Run_No) + QStringLiteral(", @status_visual = ") +
           Get_Field_Status(QStringLiteral("VISUAL")) + QStringLiteral(", @status_spat = ") +
           Get_Field_Status(QStringLiteral("SPAT")) + QStringLiteral(", @status_image = ") +
           Get_Field_Status(QStringLiteral("IMAGE"));
}

// Nothing changes when Lab_Id is empty or not numeric, or no row comes back. Null columns keep the
// current values, and the dflt_ snapshot is left as it was.
void Screen::Get_Current_Results() {
    if (Lab_Id.isEmpty())
        return;
    const std::optional<QString> sql = queryStatement();
    if (!sql)
        return;
    ResultSet rs = m_ctx.db().Get_Recordset(*sql, true);
    if (rs.atEnd())
        return;
    const auto take = [&rs](const char* column, QString& target) {
        const QVariant v = rs.value(QLatin1String(column));
        if (!v.isNull())
            target = v.toString();
    };
    take("APPEARANCE", Appearance);
    take("BABBITT", Babbitt);
    take("DEBRIS", Debris);
    take("DIRT", Dirt);
    take("H2O_EMUL", H2O_Emul);
    take("H2O_FREE", H2O_Free);
    take("ODOR", Odor);
    take("PRECIPITATE", Precipitate);
    take("SILT", Silt);
    take("WHITE_METAL", White_Metal);
    if (const auto flag = flagOf(rs.value(QStringLiteral("STATUS_IMAGE"))))
        status_Image = *flag;
    if (const auto flag = flagOf(rs.value(QStringLiteral("STATUS_SPAT"))))
        status_Spat = *flag;
    if (const auto flag = flagOf(rs.value(QStringLiteral("STATUS_VISUAL"))))
        status_Visual = *flag;
    rs.close();
}

// The update is built first, so a non-numeric Lab_Id returns false before any test action is sent.
bool Screen::Save_Screen(const QVariant& Emp_Num, const QString& Station) {
    const std::optional<QString> update = updateStatement();
    if (!update)
        return false;
    // A pending test action is sent only from the SCREENING station. A non-numeric Emp_Num stops
    // the save before the update, while an action the database rejects stays pending and the
    // update still runs.
    if (Station == QLatin1String("SCREENING") && !Test_Action.isEmpty()) {
        const std::optional<QString> empNum = SqlNumber(Emp_Num);
        if (!empNum)
            return false;
        const QString action = QStringLiteral("exec lab.dbo.labtrack_testaction @empnum = ") +
                               *empNum + QStringLiteral(", @labId = ") + SqlQuoted(Lab_Id) +
                               QStringLiteral(", @testgrp = 'SCREEN', @testAction = ") +
                               SqlQuoted(Test_Action);
        // Once recorded the action is no longer pending, so a second save does not repeat it.
        if (m_ctx.db().Exec_Command(action, true))
            Test_Action.clear();
    }
    ResultSet rs = m_ctx.db().Get_Recordset(*update, true);
    // With no row the snapshot and Edited are left untouched, so the edits still count as unsaved.
    if (rs.atEnd())
        return false;
    // Null columns keep the Status and Priority already held.
    if (!rs.isNull(QStringLiteral("LAB_STATUS")))
        Status = rs.text(QStringLiteral("LAB_STATUS")).trimmed();
    if (!rs.isNull(QStringLiteral("SAMPLE_PRIORITY")))
        Priority = rs.text(QStringLiteral("SAMPLE_PRIORITY")).trimmed();
    rs.close();
    const bool screeningStation = Station == QLatin1String("SCREENING") ||
                                  Station == QLatin1String("SPAT") ||
                                  Station == QLatin1String("VISUAL");
    // For example, at station VISUAL with the visual and image flags set, Status becomes DONE
    // whatever LAB_STATUS said.
    if (Status == QLatin1String("DONE") || (screeningStation && stationComplete(Station)))
        Status = QStringLiteral("DONE");

    // The snapshot is taken only after a saved update, so isChanged stays false until the next
    // edit.
    dflt_Appearance = Appearance;
    dflt_Odor = Odor;
    dflt_H2O_Free = H2O_Free;
    dflt_H2O_Emul = H2O_Emul;
    dflt_White_Metal = White_Metal;
    dflt_Babbitt = Babbitt;
    dflt_Precipitate = Precipitate;
    dflt_Dirt = Dirt;
    dflt_Debris = Debris;
    dflt_Silt = Silt;
    dflt_status_Visual = status_Visual;
    dflt_status_Spat = status_Spat;
    dflt_status_Image = status_Image;
    Edited = false;
    return true;
}
