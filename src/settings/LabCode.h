#pragma once

// The laboratory whose racks, samples and staff this bench works with.
inline constexpr const char* kLaboratoryCode = "QTAMIS";
