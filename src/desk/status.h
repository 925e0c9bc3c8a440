#pragma once
// Texts and figures of the status strip that other windows use too.
#include <string>

namespace zx::app {

// "Normal", "Read Only", ... for the read-only, hidden and system bits (0 to 7); "" otherwise.
std::string AttributeName(unsigned value);
// The attribute value as the status line and the delete question name it: the archive bit
// dropped when the value is above 7.
unsigned AttributeValueWithoutArchive(unsigned attributes);
// done * 100 / total rounded to the nearest whole number, a half to the even neighbour.
int ProgressPercentOf(long done, long total);

}  // namespace zx::app
