#pragma once

#include <QStringList>

// The 25 ISO codes offered by the code picker, "13/9" to "22/21", in the picker's order.
const QStringList& Iso_Code_List();

// One stored counter report per entry of Iso_Code_List, at the same index: complete "!LPR1"
// lines (without line end) whose field 31 reads "ISO Code: " and that code. They let a count
// be simulated without the instrument.
const QStringList& Reference_Reports();
