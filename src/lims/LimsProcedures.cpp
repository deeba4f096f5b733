#include "lims/LimsProcedures.h"

#include "iso/IsoCoding.h"
#include "lims/EmbeddedLims.h"
#include "lims/LimsProcedureSupport.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <cmath>
#include <vector>

namespace limsprocs {

using namespace detail;

namespace {

enum class ParamType { Text, Int, Number, Flag };

struct ParamSpec {
    const char* name; // without "@"
    ParamType type;
    bool required;
    bool secret = false; // never journaled: replaced by "****" however it is passed
};

struct Procedure {
    QString name; // three-part name as the LIMS writes it
    std::vector<ParamSpec> params;
    ResultSet (*run)(EmbeddedLims&, const Args&);
};

LimsError conversionError(ParamType type) {
    return LimsError{LimsErrors::kConversion,
                     type == ParamType::Int
                         ? QStringLiteral("Error converting data type varchar to int.")
                         : QStringLiteral("Error converting data type varchar to numeric.")};
}

QVariant convert(const QVariant& v, ParamType type) {
    if (v.isNull())
        return v;
    static const QRegularExpression integer(QStringLiteral("^\\s*[-+]?\\d+\\s*$"));
    static const QRegularExpression decimal(
        QStringLiteral("^\\s*[-+]?(\\d+(\\.\\d*)?|\\.\\d+)\\s*$"));
    switch (type) {
    case ParamType::Text:
        return v.typeId() == QMetaType::QString ? v : QVariant(v.toString());
    case ParamType::Int: {
        if (v.typeId() == QMetaType::LongLong)
            return v;
        if (v.typeId() == QMetaType::Double) {
            const double d = v.toDouble();
            if (d != std::floor(d) || std::fabs(d) > 9e15)
                throw conversionError(type);
            return QVariant(qlonglong(d));
        }
        const QString t = v.toString();
        if (t.trimmed().isEmpty())
            return QVariant(qlonglong(0));
        if (!integer.match(t).hasMatch())
            throw conversionError(type);
        bool ok = false;
        const qlonglong n = t.trimmed().toLongLong(&ok);
        if (!ok)
            throw conversionError(type);
        return QVariant(n);
    }
    case ParamType::Number: {
        if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Double)
            return QVariant(v.toDouble());
        const QString t = v.toString();
        if (!decimal.match(t).hasMatch())
            throw conversionError(type);
        return QVariant(t.trimmed().toDouble());
    }
    case ParamType::Flag: {
        // Completion flags arrive as -1/0/1 or as True/False.
        const QString t = v.toString().trimmed().toLower();
        if (t == QLatin1String("true") || t == QLatin1String("-1") || t == QLatin1String("1") ||
            t == QLatin1String("y"))
            return QVariant(qlonglong(-1));
        if (t == QLatin1String("false") || t == QLatin1String("0") || t == QLatin1String("n") ||
            t.isEmpty())
            return QVariant(qlonglong(0));
        throw conversionError(ParamType::Int);
    }
    }
    return v;
}

// --- the catalogue -----------------------------------------------------------------------------

const QHash<QString, Procedure>& catalogue() {
    static const QHash<QString, Procedure> procedures = [] {
        const auto T = ParamType::Text;
        const auto I = ParamType::Int;
        const auto F = ParamType::Flag;
        const std::vector<Procedure> list{
            {QStringLiteral("lab.dbo.validate_password"),
             {{"source", T, false}, {"UserPassword", T, true, true}, {"labcode", T, true}},
             validatePassword},
            {QStringLiteral("labrack.dbo.outstanding_rackTests"),
             {{"rack_desc", T, true},
              {"test_group", T, true},
              {"weight_required", I, false},
              {"showWeighed", I, false}},
             outstandingRackTests},
            {QStringLiteral("labrack.dbo.rack_acquisition_upd"),
             {{"rack_id", I, true},
              {"emp_num", I, true},
              {"station", T, true},
              {"action", T, true}},
             rackAcquisition},
            {QStringLiteral("labrack.dbo.get_rack_priority"),
             {{"lab_code", T, true},
              {"test_group", T, false},
              {"weight_required", I, false},
              {"isWeighed", I, false},
              {"spat", I, false},
              {"visual", I, false},
              {"test", I, false}},
             rackPriority},
            {QStringLiteral("labrack.dbo.outstanding_racks"),
             {{"lab_code", T, true},
              {"test_group", T, false},
              {"priority", T, false},
              {"weight_required", I, false},
              {"isWeighed", I, false},
              {"spat", I, false},
              {"visual", I, false}},
             outstandingRacks},
            {QStringLiteral("labrack.dbo.Get_RackSample"),
             {{"lab_number", T, false},
              {"lab_code", T, false},
              {"lab_id", I, false},
              {"test_group", T, true},
              {"weight_required", I, false},
              {"showWeighed", I, false},
              {"status", T, false},
              {"test", T, false}},
             rackSample},
            {QStringLiteral("lab.dbo.import_PC002"),
             {{"labnumber", T, true},
              {"instrumentid", T, false},
              {"filename", T, false},
              {"labcode", T, true},
              {"method", T, false},
              {"sampleVolume", T, true},
              {"factorVolume", ParamType::Number, false},
              {"pc2m", T, false},
              {"pc5m", T, false},
              {"pc15m", T, false},
              {"pc25m", T, false},
              {"pc50m", T, false},
              {"pc100m", T, false},
              {"pc200m", T, false},
              {"empnum", I, true},
              {"test", T, false}},
             importPC002},
            {QStringLiteral("lab.dbo.labtrack_inserttest"),
             {{"labnumber", T, true},
              {"labcode", T, true},
              {"testgrp", T, true},
              {"class", T, false},
              {"comments", T, false},
              {"return_status", T, false}},
             insertTest},
            {QStringLiteral("lab.dbo.labtrack_testaction"),
             {{"labnumber", T, false},
              {"labId", I, false},
              {"empnum", I, true},
              {"labcode", T, false},
              {"testgrp", T, true},
              {"testAction", T, true}},
             testAction},
            {QStringLiteral("lab.dbo.tgrp_query"),
             {{"testgroup", T, true},
              {"labid", I, true},
              {"labcode", T, false},
              {"status", T, false},
              {"histories", T, false}},
             tgrpQuery},
            {QStringLiteral("lab.dbo.tgrp_Screen_upd"),
             {{"labid", I, true},
              {"saveaction", T, true},
              {"testgroup", T, false},
              {"white_metal", T, false},
              {"babbitt", T, false},
              {"precipitate", T, false},
              {"silt", T, false},
              {"debris", T, false},
              {"dirt", T, false},
              {"appearance", T, false},
              {"odor", T, false},
              {"h2o_emul", T, false},
              {"h2o_free", T, false},
              {"completed", T, false},
              {"runno", I, false},
              {"status_visual", F, false},
              {"status_spat", F, false},
              {"status_image", F, false}},
             screenUpdate},
            {QStringLiteral("labrack.dbo.get_batch_samples"),
             {{"batch_id", I, false},
              {"lab_code", T, false},
              {"instrument_id", T, false},
              {"test_group", T, false}},
             batchSamples},
            {QStringLiteral("labrack.dbo.set_batch_samples"),
             {{"batch_id", I, false},
              {"batch_name", T, false},
              {"sample_id", T, false},
              {"sample_type", T, false},
              {"weight", T, false},
              {"instrument_id", T, true},
              {"test_group", T, true},
              {"lab_code", T, false}},
             saveBatch},
            {QStringLiteral("labrack.dbo.Set_Batch_Closed"),
             {{"batch_id", I, true}, {"file_name", T, false}, {"completedBy", T, false}},
             closeBatch},
            {QStringLiteral("labrack.dbo.set_Batch_Sample_del"),
             {{"batch_id", I, true}, {"position", I, true}},
             deleteBatchSample},
            {QStringLiteral("labrack.dbo.get_BatchRacks_Available"),
             {{"instrument_id", T, true}, {"test_group", T, true}},
             availableBatchRacks},
            {QStringLiteral("labrack.dbo.get_pc_history"),
             {{"labcode", T, true}, {"labnumber", T, true}},
             pcHistory},
            {QStringLiteral("labrack.dbo.set_PC_Bath"),
             {{"sampleId", T, true},
              {"extra", T, false},
              {"empNum", I, true},
              {"position", I, true},
              {"instrumentId", T, false},
              {"action", T, true},
              {"test", I, false}},
             pcBath},
            {QStringLiteral("labrack.dbo.Get_PC_Bath_OldestRack"),
             {{"labcode", T, true}},
             bathOldestRack},
        };
        QHash<QString, Procedure> byName;
        for (const Procedure& p : list)
            byName.insert(p.name.toLower(), p);
        return byName;
    }();
    return procedures;
}

QString fullProcedureName(const QString& written) {
    const QStringList parts = written.split(QLatin1Char('.'));
    if (parts.size() == 1)
        return QStringLiteral("lab.dbo.") + written;
    if (parts.size() == 2)
        return QStringLiteral("lab.") + written;
    return written;
}

} // namespace

QString isoCode(double count, double volume) {
    if (!std::isfinite(count) || !std::isfinite(volume))
        return QString();
    // The bench's own coding: whole counts and volume (halves to even), then the code table.
    const double c = roundHalfEven(count);
    const double v = roundHalfEven(volume);
    if (c < 1 || v < 1)
        return QString();
    constexpr double kInt64Bound = 9223372036854775808.0;
    if (c >= kInt64Bound || v >= kInt64Bound) {
        const double perMl = roundHalfEven(c / v);
        return perMl >= kInt64Bound ? QString() : isoCodeForPerMl(std::int64_t(perMl));
    }
    return isoCodeForPerMl(dividedHalfEven(std::int64_t(c), std::int64_t(v)));
}

QStringList procedureNames() {
    QStringList names;
    for (const Procedure& p : catalogue())
        names.append(p.name);
    names.sort(Qt::CaseInsensitive);
    return names;
}

const tsql::SecretArguments& secretArguments() {
    static const tsql::SecretArguments secrets = [] {
        tsql::SecretArguments result;
        QSet<QString> names;
        for (const Procedure& p : catalogue()) {
            for (const ParamSpec& param : p.params) {
                if (param.secret) {
                    names.insert(QStringLiteral("@") + QString::fromLatin1(param.name).toLower());
                    result.markers.append(QStringLiteral("@") + QLatin1String(param.name));
                    result.markers.append(p.name.section(QLatin1Char('.'), -1));
                }
            }
        }
        result.isSecret = [names](const QString& procedure, int position, const QString& name) {
            // A named secret is hidden whatever the procedure, so a misspelt name hides it too.
            if (!name.isEmpty())
                return names.contains(name.toLower());
            const auto it = catalogue().constFind(fullProcedureName(procedure).toLower());
            return it != catalogue().constEnd() && position >= 0 &&
                   position < int(it->params.size()) && it->params.at(position).secret;
        };
        result.isKnown = [](const QString& procedure) {
            return catalogue().contains(fullProcedureName(procedure).toLower());
        };
        return result;
    }();
    return secrets;
}

QString maskSecrets(const QString& sql) {
    return tsql::maskSecrets(sql, secretArguments());
}

namespace {
std::optional<tsql::SourceObject> resolveSourceObject(const QString& name, bool groupCounts) {
    // Each count read from the open-tests index alone; the weights only where one is entered.
    static const QString testGroupCount = QStringLiteral(
        "SELECT {1} AS LAB_CODE, g.test_group AS TEST_GROUP, "
        "(SELECT COUNT(*) FROM lab_tracking t WHERE t.status = 'READY' AND "
        "t.test_group = g.test_group AND t.lab_code = {1} AND t.test_action IS NULL) AS \"COUNT\", "
        "(SELECT coalesce(SUM(isnumeric(t.weight)), 0) FROM lab_tracking t WHERE t.status = "
        "'READY' AND t.test_group = g.test_group AND t.lab_code = {1} AND t.test_action IS NULL "
        "AND t.weight IS NOT NULL) AS WEIGHED_COUNT, g.weighed AS isWeighed "
        "FROM test_groups g WHERE {2} IS NULL OR g.test_group = {2} ORDER BY g.test_group");
    // The same answer with the count read from the kept counts.
    static const QString testGroupCountKept =
        QString(testGroupCount)
            .replace(QStringLiteral(
                         "(SELECT COUNT(*) FROM lab_tracking t WHERE t.status = 'READY' AND "
                         "t.test_group = g.test_group AND t.lab_code = {1} AND t.test_action IS "
                         "NULL)"),
                     QStringLiteral(
                         "coalesce((SELECT SUM(c.open_count) FROM group_summary c WHERE c.lab_code "
                         "= {1} AND c.test_group = g.test_group), 0)"));
    if (groupCounts &&
        name.compare(QLatin1String("labrack.dbo.tbl_testgroup_count"), Qt::CaseInsensitive) == 0)
        return tsql::SourceObject{testGroupCountKept, 2, false};
    static const QHash<QString, tsql::SourceObject> objects{
        {QStringLiteral("sop.dbo.documents"), {QStringLiteral("documents"), -1, false}},
        {QStringLiteral("labrack.dbo.lab_software"), {QStringLiteral("lab_software"), -1, false}},
        {QStringLiteral("labrack.dbo.lab_software_settings"),
         {QStringLiteral("lab_software_settings"), -1, false}},
        {QStringLiteral("corhr.dbo.view_employees"), {QStringLiteral("view_employees"), -1, false}},
        {QStringLiteral("labrack.dbo.tbl_testgroup_count"), {testGroupCount, 2, false}},
        {QStringLiteral("lab.dbo.lab_tracking"), {QStringLiteral("lab_tracking"), -1, true}},
        {QStringLiteral("lab.dbo.testgroup_kf"), {QStringLiteral("testgroup_kf"), -1, true}},
        {QStringLiteral("lab.dbo.testgroup_tanman"),
         {QStringLiteral("testgroup_tanman"), -1, true}},
        {QStringLiteral("lab.dbo.testgroup_tanauto"),
         {QStringLiteral("testgroup_tanauto"), -1, true}},
        {QStringLiteral("lab.dbo.testgroup_tbn"), {QStringLiteral("testgroup_tbn"), -1, true}},
        {QStringLiteral("lab.dbo.testgroup_specgravity"),
         {QStringLiteral("testgroup_specgravity"), -1, true}},
        {QStringLiteral("lab.dbo.testgroup_pc"), {QStringLiteral("testgroup_pc"), -1, false}},
        {QStringLiteral("lab.dbo.testgroup_screen"),
         {QStringLiteral("testgroup_screen"), -1, false}},
        {QStringLiteral("lab.dbo.samples"), {QStringLiteral("samples"), -1, false}},
        {QStringLiteral("labrack.dbo.racks"), {QStringLiteral("racks"), -1, false}},
    };
    const auto it = objects.constFind(name.toLower());
    if (it == objects.constEnd())
        return std::nullopt;
    return *it;
}
} // namespace

std::optional<tsql::SourceObject> resolveObject(const QString& name) {
    return resolveSourceObject(name, false);
}

std::optional<tsql::SourceObject> resolveObjectFromSummaries(const QString& name) {
    return resolveSourceObject(name, true);
}

bool changesData(const tsql::ProcedureCall& call) {
    // The procedures that answer from the store and change nothing; a new procedure is taken to
    // write until it is listed here (EmbeddedLims refuses a listed one that writes).
    static const QSet<QString> readers{
        QStringLiteral("lab.dbo.validate_password"),
        QStringLiteral("labrack.dbo.outstanding_racktests"),
        QStringLiteral("labrack.dbo.get_rack_priority"),
        QStringLiteral("labrack.dbo.outstanding_racks"),
        QStringLiteral("labrack.dbo.get_racksample"),
        QStringLiteral("lab.dbo.tgrp_query"),
        QStringLiteral("labrack.dbo.get_batch_samples"),
        QStringLiteral("labrack.dbo.get_batchracks_available"),
        QStringLiteral("labrack.dbo.get_pc_history"),
        QStringLiteral("labrack.dbo.get_pc_bath_oldestrack"),
    };
    const QString name = fullProcedureName(call.procedure).toLower();
    return catalogue().contains(name) && !readers.contains(name);
}

ResultSet call(EmbeddedLims& lims, const tsql::ProcedureCall& call) {
    const QString fullName = fullProcedureName(call.procedure);
    const auto it = catalogue().constFind(fullName.toLower());
    if (it == catalogue().constEnd())
        throw LimsError{
            LimsErrors::kNoSuchProcedure,
            QStringLiteral("Could not find stored procedure '%1'.").arg(call.procedure)};
    const Procedure& proc = *it;
    Args args;
    QSet<QString> given;
    int positional = 0;
    bool namedSeen = false;
    for (const tsql::Argument& arg : call.arguments) {
        const ParamSpec* declared = nullptr;
        if (arg.name.isEmpty()) {
            if (namedSeen)
                throw LimsError{119, QStringLiteral("Must pass parameter number %1 and subsequent "
                                                    "parameters as '@name = value'.")
                                         .arg(positional + 1)};
            if (positional >= int(proc.params.size()))
                throw LimsError{LimsErrors::kTooManyArguments,
                                QStringLiteral("Procedure or function %1 has too many arguments "
                                               "specified.")
                                    .arg(call.procedure)};
            declared = &proc.params.at(positional++);
        } else {
            namedSeen = true;
            const QString wanted = arg.name.mid(1);
            for (const ParamSpec& p : proc.params) {
                if (wanted.compare(QLatin1String(p.name), Qt::CaseInsensitive) == 0)
                    declared = &p;
            }
            if (!declared)
                throw LimsError{LimsErrors::kNotAParameter,
                                QStringLiteral("%1 is not a parameter for procedure %2.")
                                    .arg(arg.name, call.procedure)};
        }
        const QString key = QString::fromLatin1(declared->name).toLower();
        if (given.contains(key))
            throw LimsError{8143, QStringLiteral("Parameter @%1 was supplied multiple times.")
                                      .arg(QLatin1String(declared->name))};
        given.insert(key);
        args.m_values.insert(key, convert(arg.value, declared->type));
    }
    for (const ParamSpec& p : proc.params) {
        if (p.required && !given.contains(QString::fromLatin1(p.name).toLower()))
            throw LimsError{
                LimsErrors::kMissingParameter,
                QStringLiteral("Procedure or function '%1' expects parameter '@%2', "
                               "which was not supplied.")
                    .arg(proc.name.section(QLatin1Char('.'), -1), QLatin1String(p.name))};
    }
    return proc.run(lims, args);
}

} // namespace limsprocs
