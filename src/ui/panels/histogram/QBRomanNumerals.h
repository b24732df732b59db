#pragma once
// Zone labels: a whole number as a Roman numeral.
#include <QString>

class QBRomanNumerals {
public:
    // "0" for 0; a positive value composed greedily from M (1000) down to I,
    // with the subtractive pairs CM, CD, XC, XL, IX and IV (4 is "IV", 1994
    // "MCMXCIV"). A negative value gives an empty string.
    static QString romanNumeral(long long value);
};
