#include "lims/LimsProcedureSupport.h"

#include "lims/EmbeddedLims.h"
#include "lims/LimsPasswords.h"

#include <QHash>

namespace limsprocs::detail {

// --- lab.dbo.validate_password -------------------------------------------------------------

// The password alone names the technician: the first employee of the laboratory (by number)
// whose hash it matches. The slow hash is computed once per setting the laboratory's hashes use.
ResultSet validatePassword(EmbeddedLims& lims, const Args& a) {
    const QStringList columns{QStringLiteral("EMP_NUM"), QStringLiteral("ISADMIN"),
                              QStringLiteral("FIRSTNAME"), QStringLiteral("LASTNAME"),
                              QStringLiteral("Qvo_Func")};
    if (a.isNull("userpassword") || a.value("userpassword").toString().isEmpty())
        return answer(columns, {});
    const QString password = a.value("userpassword").toString();
    ResultSet rs = lims.db().query(
        QStringLiteral("SELECT emp_num, is_admin, first_name, last_name, func_group, "
                       "password_salt, password_hash FROM employees WHERE lab_code = ?1 AND "
                       "dismissed = 'N' AND password_hash IS NOT NULL ORDER BY emp_num"),
        {a.text("labcode")});
    QHash<QString, QString> hashBySetting;
    QString labSetting;
    for (; !rs.atEnd(); rs.moveNext()) {
        const QString stored = rs.text(QStringLiteral("password_hash"));
        bool matches = false;
        if (limspasswords::isSlow(stored)) {
            const QString setting = limspasswords::settingOf(stored);
            if (labSetting.isEmpty())
                labSetting = setting;
            auto known = hashBySetting.find(setting);
            if (known == hashBySetting.end())
                known = hashBySetting.insert(setting, limspasswords::hash(password, setting));
            matches = !known->isEmpty() && limspasswords::sameHash(*known, stored);
        } else {
            matches = limspasswords::sameHash(
                limsPasswordHash(rs.text(QStringLiteral("password_salt")), password), stored);
            if (matches) {
                // A hash of the older kind: replaced by the slow kind now that the password is
                // known, under the laboratory's setting so that logins stay one slow hash.
                if (labSetting.isEmpty())
                    labSetting = limspasswords::settingOf(
                        lims.db()
                            .scalar(QStringLiteral("SELECT password_hash FROM employees WHERE "
                                                   "lab_code = ?1 AND password_hash LIKE '$y$%' "
                                                   "ORDER BY emp_num LIMIT 1"),
                                    {a.text("labcode")})
                            .toString());
                const QString setting =
                    labSetting.isEmpty() ? limspasswords::newSetting() : labSetting;
                const QString upgraded = limspasswords::hash(password, setting);
                if (!upgraded.isEmpty())
                    lims.changeAfterStatement(
                        QStringLiteral("UPDATE employees SET password_salt = NULL, password_hash "
                                       "= ?1 WHERE emp_num = ?2 AND password_hash = ?3"),
                        {upgraded, rs.value(0), stored});
            }
        }
        if (matches)
            return answer(columns,
                          {{rs.value(0), rs.value(1), rs.value(2), rs.value(3), rs.value(4)}});
    }
    return answer(columns, {});
}

} // namespace limsprocs::detail
