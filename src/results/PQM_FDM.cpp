/*
 * Every PQ operation here sends nothing: saves are dropped, removal and redo return false, and
 * history is absent.
 */
#include "results/PQM_FDM.h"

void PQM_FDM::Save_Results(const QString&, int, const QVariant&) {}

bool PQM_FDM::Remove_Sample(const QString&, const QString&) {
    return false;
}

bool PQM_FDM::Redo_Sample(const QString&, const QString&) {
    return false;
}

std::optional<ResultSet> PQM_FDM::Get_PQM_History(const QString&) {
    return std::nullopt;
}
