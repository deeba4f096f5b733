#include "lims/LimsProcedureSupport.h"

#include "lims/EmbeddedLims.h"

namespace limsprocs::detail {

// --- lab.dbo.validate_password -------------------------------------------------------------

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
    for (; !rs.atEnd(); rs.moveNext()) {
        if (limsPasswordHash(rs.text(QStringLiteral("password_salt")), password) ==
            rs.text(QStringLiteral("password_hash"))) {
            return answer(columns,
                          {{rs.value(0), rs.value(1), rs.value(2), rs.value(3), rs.value(4)}});
        }
    }
    return answer(columns, {});
}

} // namespace limsprocs::detail
