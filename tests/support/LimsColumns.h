#pragma once

#include <QStringList>

// The columns the rack model reads from a rack's answer (outstanding_rackTests), shared by the
// tests that script that answer and those that check the embedded LIMS gives it.
inline const QStringList kRackColumns{"RACK_ID",        "CURRENT_RACK_STATUS",
                                      "CURR_USER",      "CURR_STATION",
                                      "POSITION",       "RECEIVED_DATETIME",
                                      "DESIRED_WEIGHT", "STATUS",
                                      "PRIORITY",       "RUN_NO",
                                      "WORK_ORDER_NO",  "LAB_ID",
                                      "LAB_CODE",       "COMPONENT_CODE",
                                      "DOPICTURE"};
