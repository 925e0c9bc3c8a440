#pragma once
// The pattern chooser of the Search, Protect, Zip and Unzip windows: 22 file patterns with their
// descriptions, each beginning with a pattern of exactly five characters.
#include <string_view>

#include "platform/forms/controls.h"

namespace zx::app {

// The windows spell their all-files entry differently.
enum class AllFilesEntry {
  kSearch,   // "*.*     (All files)"
  kProtect,  // "*.*   (All files)", also the Zip and Unzip windows'
};

// Adds the 22 entries in their order (a sorted box shows them sorted).
void FillPatternChooser(forms::ComboBox& combo, AllFilesEntry spelling);
// The chosen entry's first five characters: appended when the box ends with ";", else they
// replace its text.
void TakeChosenPattern(forms::TextBox& box, std::string_view choice);

class Form1;
// Enter in a criteria box: the key is swallowed, the focus moves to `next`, and the criteria
// become the file pattern of the active pane's file source.
void CriteriaKeyPress(Form1& main, const forms::TextBox& box, forms::Control& next, int& key);

}  // namespace zx::app
