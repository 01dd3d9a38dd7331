// Decimal text to numbers, the same on every machine whatever the locale.
#pragma once

#include <cstdint>

// Skips leading white space, takes an optional sign and the digits up to the
// first other byte; no digit gives 0. Values beyond 32 bits saturate.
int32_t GLibCsvTextToInt(const char* text);
// As above with an optional point, fraction digits and an exponent (e or E,
// optional sign, digits), in double precision. No number gives 0.
double GLibCsvTextToDouble(const char* text);
