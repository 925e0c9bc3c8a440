/*
 * Fills the pattern list and turns a choice or typed criteria into a file pattern. A choice only
 * edits the criteria box; the active pane's file source takes the text once Enter reaches
 * CriteriaKeyPress.
 */
#include "desk/pattern_chooser.h"

#include <array>
#include <optional>

#include "desk/main_window.h"

namespace zx::app {

void FillPatternChooser(forms::ComboBox& combo, AllFilesEntry spelling) {
  static constexpr std::array<std::string_view, 22> kEntries{
      "*.diz   (file descriptions)", "*.1st   (Readme files)", "",
      "*.lha   (Lha files)",         "*.zip   (Zip files)",    "*.doc   (Documents)",
      "*.txt   (Text files)",        "*.wri   (Write files)",  "*.bmp   (Bitmaps)",
      "*.pcx   (Pictures)",          "*.tif   (TIFF files)",   "*.xl?   (Excel files)",
      "*.wk?   (Lotus files)",       "*.exe   (Programs)",     "*.com   (Programs)",
      "*.bat   (Batch files)",       "*.hlp   (Help files)",   "*.dll   (Windows DLLs)",
      "*.ini   (Ini files)",         "*.pif   (PIF files)",    "*.ico   (Icon files)",
      "*.wav   (Sound files)",
  };
  const std::string_view allFiles =
      spelling == AllFilesEntry::kSearch ? "*.*     (All files)" : "*.*   (All files)";
  // The empty third entry holds the place of the all-files line, so both spellings keep the same
  // order.
  for (std::string_view entry : kEntries) combo.AddItem(entry.empty() ? allFiles : entry);
}

void CriteriaKeyPress(Form1& main, const forms::TextBox& box, forms::Control& next, int& key) {
  if (key != forms::kKeyReturn) return;
  // Cleared before SetFocus, so the key stays swallowed even when that call throws.
  key = 0;
  try {
    next.SetFocus();
  } catch (const dosfs::DosError&) {
    // A window that cannot take the focus now still takes the pattern.
  }
  if (std::optional<Side> active = main.ActivePane()) main.PaneOf(*active).file.SetPattern(box.Text());
}

void TakeChosenPattern(forms::TextBox& box, std::string_view choice) {
  // With "*.txt;" in the box, choosing the Zip line gives "*.txt;*.zip"; with "*.txt" it gives
  // "*.zip". The all-files line yields "*.*" and two spaces.
  std::string pattern = Utf8Left(choice, 5);
  std::string text = box.Text();
  if (!text.empty() && text.back() == ';') box.SetText(text + pattern);
  else box.SetText(pattern);
}

}  // namespace zx::app
