/*
 * Builds the demo laboratory "QTAMIS" in an embedded LIMS store and seeds a database file with it.
 * insertDemoData writes test groups, technicians, particle-count racks with their samples,
 * tracking rows and component histories, screening and KF racks, documents and software settings.
 * Keys, priorities and statuses come from one running sample counter n, and times are counted back
 * from the store's clock. seedDemoLims opens the file, creating it if needed, and refuses a file
 * that holds data unless forced. It then empties every data table and inserts the demo data in one
 * write transaction, and under force it removes a damaged file and tries once more.
 */
#include "lims/DemoSeed.h"

#include "lims/LimsBackup.h"

#include "lims/EmbeddedLims.h"
#include "lims/LimsPasswords.h"
#include "lims/LimsProcedures.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <optional>

// insertDemoData makes an employee number of 200 or more a supervisor, and 104 is the one
// dismissed technician; each password here is hashed before it is stored.
const DemoTechnician kDemoTechnicians[] = {
    {101, "Anna", "Berger", "demo1", false},   {102, "Tomas", "Okafor", "demo2", false},
    {103, "Mei", "Lindqvist", "demo3", false}, {201, "Rosa", "Almeida", "super1", false},
    {202, "Jonas", "Weber", "super2", false},  {104, "Karl", "Dorn", "demo4", true},
};
// Derived from the array size, so adding a technician needs no other change.
const int kDemoTechnicianCount = int(sizeof(kDemoTechnicians) / sizeof(kDemoTechnicians[0]));

namespace {

// The three ISO codes stored as iso_2, iso_5 and iso_15, in that order.
struct Codes {
    int iso2, iso5, iso15;
};

// Demo counts per millilitre: a count that codes to the wanted ISO codes in 10 ml.
double countFor(int code) {
    static const int perMl[] = {1,    3,    4,    8,    15,    30,    60,    120,    240,   480,
                                1000, 2000, 4000, 8000, 15000, 30000, 60000, 120000, 240000};
    // The code is clamped to an index from 0 to 18, so codes below 7 give 1 per ml and codes above
    // 25 give 240000. The per-ml figure is then scaled to the 10 ml sample volume, e.g. code 21
    // gives index 14, 15000 per ml, and 150000 returned.
    return double(perMl[qBound(0, code - 7, 18)]) * 10.0;
}

// The tests run in order and the first match wins, e.g. n=7 is CRITICAL, n=5 is URGENT, n=3 is
// RUSH, n=15 is RETEST (15 % 11 == 4) and n=0 is NORMAL.
QString priorityFor(int n) {
    if (n % 29 == 7)
        return QStringLiteral("CRITICAL");
    if (n % 23 == 5)
        return QStringLiteral("URGENT");
    if (n % 17 == 3)
        return QStringLiteral("RUSH");
    if (n % 11 == 4)
        return QStringLiteral("RETEST");
    return QStringLiteral("NORMAL");
}

// The demo technicians' hashes, made once per process under one setting, as a laboratory's
// are: the slow hash would otherwise cost every seed (tests seed often). Empty when the system
// cannot make them.
const QHash<int, QString>& demoPasswordHashes() {
    // The static lambda runs once per process, on the first call. If newSetting gives an empty
    // setting the loop never runs, the map stays empty, and insertDemoData falls back to the
    // salted hash.
    static const QHash<int, QString> hashes = [] {
        QHash<int, QString> made;
        const QString setting = limspasswords::newSetting();
        for (int i = 0; i < kDemoTechnicianCount && !setting.isEmpty(); ++i)
            made.insert(
                kDemoTechnicians[i].empNum,
                limspasswords::hash(QString::fromLatin1(kDemoTechnicians[i].password), setting));
        return made;
    }();
    return hashes;
}

} // namespace

// Opens no transaction of its own and inserts fixed primary keys, so it needs empty tables: rows
// already present would collide with these keys.
void insertDemoData(EmbeddedLims& lims) {
    SqliteDb& db = lims.db();
    const QDateTime seededAt = lims.now();
    // Turns minutes before seededAt into the LIMS timestamp text, e.g. at(60) is one hour before
    // seeding.
    const auto at = [&](qint64 minutesAgo) {
        return limsTimestamp(seededAt.addSecs(-60 * minutesAgo));
    };

    // weighed is 1 for the groups whose samples are weighed before testing.
    const struct {
        const char* group;
        const char* description;
        int weighed;
    } groups[] = {{"PrtCount", "Particle count", 0},         {"SCREEN", "Visual screening", 0},
                  {"KF", "Karl Fischer water", 1},           {"TAN MAN", "Acid number, manual", 1},
                  {"TAN AUTO", "Acid number, automatic", 1}, {"TBN", "Base number", 1},
                  {"SPECGRAVITY", "Specific gravity", 1}};
    for (const auto& g : groups)
        db.exec(QStringLiteral(
                    "INSERT INTO test_groups(test_group, description, weighed) VALUES(?, ?, ?)"),
                {QString::fromLatin1(g.group), QString::fromLatin1(g.description), g.weighed});

    for (int i = 0; i < kDemoTechnicianCount; ++i) {
        const DemoTechnician& t = kDemoTechnicians[i];
        // The only supervisors are 201 and 202; everyone else is a technician.
        const bool supervisor = t.empNum >= 200;
        QString salt;
        QString passwordHash = demoPasswordHashes().value(t.empNum);
        // The salt column stays NULL whenever the slow hash was made; it is set only for the
        // salted SHA-256 fallback.
        if (passwordHash.isEmpty()) { // no slow hash on this system: the older kind
            salt = limsNewSalt();
            passwordHash = limsPasswordHash(salt, QString::fromLatin1(t.password));
        }
        // 103 works in SCREEN and reports to 202, the other technicians work in PC under 201,
        // supervisors have no supervisor_id, and only 201 is an admin.
        db.exec(QStringLiteral("INSERT INTO employees(emp_num, lab_code, first_name, last_name, "
                               "job_desc, func_group, supervisor_id, dismissed, is_admin, "
                               "password_salt, password_hash) "
                               "VALUES(?, 'QTAMIS', ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                {t.empNum, QString::fromLatin1(t.firstName), QString::fromLatin1(t.lastName),
                 supervisor ? QStringLiteral("Laboratory Supervisor")
                            : QStringLiteral("Laboratory Technician"),
                 supervisor ? QStringLiteral("SUPERVISOR")
                            : (t.empNum == 103 ? QStringLiteral("SCREEN") : QStringLiteral("PC")),
                 supervisor ? QVariant() : QVariant(t.empNum == 103 ? 202 : 201),
                 t.dismissed ? QStringLiteral("Y") : QStringLiteral("N"), t.empNum == 201 ? 1 : 0,
                 salt.isEmpty() ? QVariant() : QVariant(salt), passwordHash});
    }

    // Particle-count racks: sizes 1 to 24; one rack has gaps between its positions.
    const int rackSizes[] = {24, 20, 3, 12, 1, 18, 24, 7, 15, 9, 22, 5};
    // n keeps counting through these racks and the other racks below, so lab ids and lab numbers
    // never repeat. The twelve racks hold 160 samples, lab ids 500001 to 500160.
    int n = 0;
    for (int r = 0; r < 12; ++r) {
        const qlonglong rackId = 1001 + r;
        db.exec(QStringLiteral(
                    "INSERT INTO racks(rack_id, rack_desc, lab_code) VALUES(?, ?, 'QTAMIS')"),
                {rackId, QStringLiteral("PC RACK %1").arg(r + 1, 2, 10, QLatin1Char('0'))});
        for (int p = 0; p < rackSizes[r]; ++p, ++n) {
            // Only rack 3 (r == 2, three samples) has a gap: its positions are 1, 2 and 5.
            const int position = (r == 2) ? (p == 2 ? 5 : p + 1) : p + 1;
            const qlonglong labId = 500001 + n;
            // Zero-padded to eight digits, e.g. n=0 gives "01100601".
            const QString labNumber =
                QStringLiteral("%1").arg(1100601 + n, 8, 10, QLatin1Char('0'));
            const QString component = QStringLiteral("CMP-%1").arg(7000 + n);
            // Earlier racks were received longer ago, and within a rack later positions are newer.
            // For example r=0, p=0 gives 12*360 + 24*3 = 4392 minutes ago.
            const qint64 receivedAgo = (12 - r) * 360 + (rackSizes[r] - p) * 3;
            db.exec(
                QStringLiteral("INSERT INTO samples(lab_id, lab_number, lab_code, component_code, "
                               "sample_type, received_datetime, do_picture, rack_id, position) "
                               "VALUES(?, ?, 'QTAMIS', ?, 'OIL', ?, ?, ?, ?)"),
                {labId, labNumber, component, at(receivedAgo), n % 9 == 0 ? 1 : 0, rackId,
                 position});
            const QString priority = priorityFor(n);
            int runNo = 1;
            // A retest is on run 2, or on run 3 when n is a multiple of 3; e.g. n=15 is on run 3,
            // with runs 1 and 2 entered below.
            if (priority == QLatin1String("RETEST"))
                runNo = (n % 3 == 0) ? 3 : 2;
            // Earlier runs of a retest: done, with their counts entered.
            for (int earlier = 1; earlier < runNo; ++earlier) {
                // Each earlier run was completed 60*earlier minutes after the sample arrived, by
                // technician 101.
                db.exec(QStringLiteral(
                            "INSERT INTO lab_tracking(lab_id, lab_code, test_group, run_no, "
                            "status, priority, date_added, date_completed, emp_num) "
                            "VALUES(?, 'QTAMIS', 'PrtCount', ?, 'DONE', 'NORMAL', ?, ?, 101)"),
                        {labId, earlier, at(receivedAgo), at(receivedAgo - 60 * earlier)});
                // Every earlier run carries the same dirty codes, which is why the sample is being
                // retested.
                const Codes c{21, 19, 16};
                db.exec(
                    QStringLiteral("INSERT INTO testgroup_pc(lab_id, run_no, instrument_id, "
                                   "method, sample_volume, factor_volume, pc2, pc5, pc15, pc25, "
                                   "pc50, pc100, pc200, iso_2, iso_5, iso_15, emp_num, "
                                   "date_completed) VALUES(?, ?, 'PC002', 'ISO4406', 10, 1, ?, "
                                   "?, ?, 0, 0, 0, 0, ?, ?, ?, 101, ?)"),
                    {labId, earlier, countFor(c.iso2), countFor(c.iso5), countFor(c.iso15), c.iso2,
                     c.iso5, c.iso15, at(receivedAgo - 60 * earlier)});
                db.exec(
                    QStringLiteral("INSERT INTO pc_history(lab_code, component_code, lab_id, "
                                   "status, iso_2, iso_5, iso_15, recorded) "
                                   "VALUES('QTAMIS', ?, ?, 'ENTERED', ?, ?, ?, ?)"),
                    {component, labId, c.iso2, c.iso5, c.iso15, at(receivedAgo - 60 * earlier)});
            }
            // DONE is tested first, so a counter that meets both rules is DONE; anything else is
            // READY.
            QString status = QStringLiteral("READY");
            if (n % 13 == 6)
                status = QStringLiteral("DONE");
            else if (n % 31 == 9)
                status = QStringLiteral("PENDING");
            // A READY row has no completion date or employee. A DONE or PENDING row was completed
            // by 102 at half the sample's age.
            db.exec(QStringLiteral("INSERT INTO lab_tracking(lab_id, lab_code, test_group, run_no, "
                                   "status, priority, date_added, date_completed, emp_num) "
                                   "VALUES(?, 'QTAMIS', 'PrtCount', ?, ?, ?, ?, ?, ?)"),
                    {labId, runNo, status, priority, at(receivedAgo),
                     status == QLatin1String("READY") ? QVariant() : QVariant(at(receivedAgo / 2)),
                     status == QLatin1String("READY") ? QVariant() : QVariant(102)});
            // A retested sample gets no extra history row: the pc_history rows of its earlier runs
            // are its history.
            if (runNo > 1)
                continue; // the earlier run is the history
            // The component's history from an earlier sample: clean, dirty, in between, a count
            // never entered, or none at all.
            std::optional<Codes> codes;
            QString historyStatus = QStringLiteral("ENTERED");
            // The history kind follows n % 10: 0 to 3 and 8 are clean, 4 and 5 dirty, 6 not
            // entered (NULL codes), 7 in between, and 9 has none. For example n=14 is NORMAL, and
            // 14 % 10 == 4 gives codes 21, 19 and 17.
            switch (n % 10) {
            case 0:
            case 1:
            case 2:
            case 3:
            case 8:
                codes = Codes{15 + n % 3, 13 + n % 3, 10 + n % 2};
                break;
            case 4:
            case 5:
                codes = Codes{21, 19 + n % 2, 17 + n % 2};
                break;
            case 6:
                historyStatus = QStringLiteral("NOT_ENTERED");
                break;
            case 7:
                codes = Codes{19, 17, 14};
                break;
            default:
                // This continue acts on the position loop, so the sample gets no history row.
                continue;
            }
            // lab_id is NULL because the history comes from an earlier sample that is not in the
            // store. It is recorded 40 days (60*24*40 minutes) before this sample arrived.
            db.exec(
                QStringLiteral("INSERT INTO pc_history(lab_code, component_code, lab_id, status, "
                               "iso_2, iso_5, iso_15, recorded) "
                               "VALUES('QTAMIS', ?, NULL, ?, ?, ?, ?, ?)"),
                {component, historyStatus, codes ? QVariant(codes->iso2) : QVariant(),
                 codes ? QVariant(codes->iso5) : QVariant(),
                 codes ? QVariant(codes->iso15) : QVariant(), at(receivedAgo + 60 * 24 * 40)});
        }
    }

    // Racks of the screening and weighing stations.
    const struct {
        qlonglong rackId;
        const char* desc;
        const char* group;
        int size;
    } otherRacks[] = {{2001, "SCREEN 01", "SCREEN", 8},
                      {2002, "SCREEN 02", "SCREEN", 5},
                      {3001, "KF 01", "KF", 6}};
    // Each of these samples is numbered from n after the particle-count samples and sits at
    // positions 1 to size, with no gaps.
    for (const auto& rack : otherRacks) {
        db.exec(QStringLiteral(
                    "INSERT INTO racks(rack_id, rack_desc, lab_code) VALUES(?, ?, 'QTAMIS')"),
                {rack.rackId, QString::fromLatin1(rack.desc)});
        for (int p = 0; p < rack.size; ++p, ++n) {
            const qlonglong labId = 500001 + n;
            db.exec(
                QStringLiteral("INSERT INTO samples(lab_id, lab_number, lab_code, component_code, "
                               "sample_type, received_datetime, do_picture, rack_id, position) "
                               "VALUES(?, ?, 'QTAMIS', ?, 'OIL', ?, 0, ?, ?)"),
                {labId, QStringLiteral("%1").arg(1100601 + n, 8, 10, QLatin1Char('0')),
                 QStringLiteral("CMP-%1").arg(7000 + n), at(600 + p * 5), rack.rackId, p + 1});
            const QString group = QString::fromLatin1(rack.group);
            // Only KF is weighed here: it gets a desired weight of "1.0" and an empty testgroup_kf
            // run, while SCREEN samples get an empty testgroup_screen run.
            const bool weighed = group == QLatin1String("KF");
            db.exec(QStringLiteral("INSERT INTO lab_tracking(lab_id, lab_code, test_group, run_no, "
                                   "status, priority, desired_weight, date_added) "
                                   "VALUES(?, 'QTAMIS', ?, 1, 'READY', ?, ?, ?)"),
                    {labId, group, priorityFor(n),
                     weighed ? QVariant(QStringLiteral("1.0")) : QVariant(), at(600 + p * 5)});
            if (weighed)
                db.exec(QStringLiteral("INSERT INTO testgroup_kf(lab_id, run_no) VALUES(?, 1)"),
                        {labId});
            else
                db.exec(QStringLiteral("INSERT INTO testgroup_screen(lab_id, run_no) VALUES(?, 1)"),
                        {labId});
        }
    }

    // Test_Group lists each group a document serves, each followed by a semicolon.
    db.exec(QStringLiteral(
        "INSERT INTO documents(DOC_ID, DOC_TYPE, TITLE, Test_Group) VALUES "
        "('LWI-PC-001', 'pdf', 'Particle count by automatic counter', 'PrtCount;PC;'), "
        "('LWI-SCR-002', 'pdf', 'Visual screening of used oil', 'SCREEN;SPAT;VISUAL;'), "
        "('LWI-KF-003', 'htm', 'Water by Karl Fischer titration', 'KF;')"));
    // Software id 1 is the id every setting below is stored under.
    db.exec(QStringLiteral("INSERT INTO lab_software(SOFTWARE_ID, NAME, DESCRIPTION) VALUES "
                           "(1, 'ORVANE PC', 'Particle count bench')"));
    // One setting is marked RETIRED; all the others are NORMAL.
    const struct {
        const char* setting;
        const char* value;
        const char* description;
        const char* type;
    } settings[] = {
        {"COMM_PORT", "1", "Serial port of the particle counter", "NORMAL"},
        {"INSTRUMENT_ID", "PC002", "Instrument id of this bench", "NORMAL"},
        {"SAMPLE_SHAKE_TIME", "60", "Seconds a sample shakes in the bath", "NORMAL"},
        {"SAMPLE_BATH_TIME", "300", "Seconds a sample stays in the bath", "NORMAL"},
        {"MAX_RACKS_IN_BATH", "3", "Racks allowed in the bath at once", "NORMAL"},
        {"SAMPLES_BETWEEN_CHECKS", "15", "Sample counts between check counts", "NORMAL"},
        {"ISO2_FLUSH", "18", "Highest 2 um code of a flush", "NORMAL"},
        {"ISO5_FLUSH", "15", "Highest 5 um code of a flush", "NORMAL"},
        {"ISO15_FLUSH", "13", "Highest 15 um code of a flush", "NORMAL"},
        {"ISO2_CHECK", "18", "Highest 2 um code of a check", "NORMAL"},
        {"ISO5_CHECK", "15", "Highest 5 um code of a check", "NORMAL"},
        {"ISO15_CHECK", "13", "Highest 15 um code of a check", "NORMAL"},
        {"ISO5_SAMPLE", "18", "Clean limit of the 5 um history code", "NORMAL"},
        {"OLD_PORT_SPEED", "9600", "Replaced by the fixed line settings", "RETIRED"},
    };
    for (const auto& s : settings)
        db.exec(QStringLiteral("INSERT INTO lab_software_settings(SOFTWARE_ID, SETTING, VALUE, "
                               "DESCRIPTION, TYPE) VALUES(1, ?, ?, ?, ?)"),
                {QString::fromLatin1(s.setting), QString::fromLatin1(s.value),
                 QString::fromLatin1(s.description), QString::fromLatin1(s.type)});
}

namespace {

// These are the tables seedDemoLims empties before it seeds. journal is not among them, so a
// reseed keeps the existing journal entries.
const char* const kDataTables[] = {"employees",
                                   "racks",
                                   "samples",
                                   "test_groups",
                                   "lab_tracking",
                                   "testgroup_pc",
                                   "pc_history",
                                   "testgroup_screen",
                                   "testgroup_kf",
                                   "testgroup_tanman",
                                   "testgroup_tanauto",
                                   "testgroup_tbn",
                                   "testgroup_specgravity",
                                   "batches",
                                   "batch_details",
                                   "documents",
                                   "lab_software",
                                   "lab_software_settings"};

// Removes the database with its -wal, -shm and -journal files. A file that is not there is
// skipped, since the result of QFile::remove is ignored.
void removeDatabaseFiles(const QString& path) {
    for (const QString& suffix :
         {QString(), QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")})
        QFile::remove(path + suffix);
}

} // namespace

// Returns true with a message on success. Otherwise it returns false, and message, when not null,
// gives the reason.
bool seedDemoLims(const QString& path, bool force, QString* message) {
    // Writes the reason only when the caller passed a message, and always returns false.
    const auto fail = [&](const QString& text) {
        if (message)
            *message = text;
        return false;
    };
    // Replacing a laboratory under a bench or the training server would take back saves they
    // were told are stored, without a word to them. (Without --force a laboratory is never
    // replaced: a file with data is refused below.)
    if (force && QFileInfo(path).size() > 0 && embeddedLimsInUse(path))
        return fail(QStringLiteral("The embedded LIMS database '%1' is in use by a bench or the "
                                   "training LIMS server; end them, then seed again. Nothing was "
                                   "changed.")
                        .arg(path));
    // A second attempt is made only after the first found a damaged file and removed it.
    for (int attempt = 0; attempt < 2; ++attempt) {
        bool replaceFile = false;
        {
            EmbeddedLims::Options options;
            // Lets opening create the file and its schema when the file is missing or empty.
            options.createWhenMissing = true;
            // The store lives in this inner scope so that its connection is closed before
            // removeDatabaseFiles deletes the files.
            EmbeddedLims lims(path, options);
            try {
                SqliteDb& db = lims.db();
                // A store counts as holding data when it has any employee or any sample.
                const bool hasData =
                    db.scalar(QStringLiteral("SELECT COUNT(*) FROM employees")).toInt() > 0 ||
                    db.scalar(QStringLiteral("SELECT COUNT(*) FROM samples")).toInt() > 0;
                if (hasData && !force)
                    return fail(QStringLiteral("The embedded LIMS database '%1' already holds "
                                               "data; use --force to replace it with the demo "
                                               "laboratory.")
                                    .arg(path));
                // The deletes and the demo inserts are kept together, by the one commit that
                // follows insertDemoData.
                SqliteTransaction tx(db, true);
                for (const char* table : kDataTables)
                    db.exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
                insertDemoData(lims);
                tx.commit();
                if (message)
                    *message = QStringLiteral("The demo laboratory is in '%1'.").arg(path);
                return true;
            } catch (const LimsError& e) {
                // A damaged file is recognised only by the words "is damaged" in the error
                // message.
                const bool damaged = e.message.contains(QLatin1String("is damaged"));
                // The file is replaced only when it is damaged, force is set, this is the first
                // attempt and the file exists; any other failure is returned as it is.
                if (!(damaged && force && attempt == 0 && QFileInfo::exists(path)))
                    return fail(e.message);
                replaceFile = true;
            }
        }
        // A damaged file that --force may replace: start again from an empty file.
        if (replaceFile)
            removeDatabaseFiles(path);
    }
    return fail(QStringLiteral("The embedded LIMS database '%1' could not be created.").arg(path));
}
