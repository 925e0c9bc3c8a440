#pragma once
// The DOS code pages in which text written on DOS is read where it is not UTF-8: description
// files and the names in ZIP archives made without the UTF-8 flag. Which one applies follows
// the user's locale (866 for Russian, Ukrainian and Belarusian, 850 for the western European
// languages, 437 otherwise) unless ZANDORIX_CODEPAGE or the CODEPAGE line of the program table
// names another. The program and its companions share these tables.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zx::dosfs {

inline constexpr int kDefaultCodePage = 437;

// Whether a table for the code page is here (437, 850 and 866).
bool KnownCodePage(int codePage);
// A setting's code page: "866", "cp866" or "ibm866" in any case; nullopt for anything else or a
// code page without a table.
std::optional<int> ParseCodePage(std::string_view text);
// The DOS code page that goes with a locale name ("ru_RU.UTF-8", "de_DE@euro", "C").
int LocaleCodePage(std::string_view locale);

// The code page for text that is not UTF-8: ZANDORIX_CODEPAGE, else the program table's
// setting, else the locale of LC_ALL, LC_CTYPE or LANG (the first that is set and not empty).
// A value that names no known code page is passed over.
using EnvReader = std::function<std::optional<std::string>(const std::string&)>;
int ChooseCodePage(const EnvReader& getEnv, const std::optional<std::string>& tableSetting);

// The bytes read in a code page (437 for one without a table), as UTF-8.
std::string FromCodePage(std::string_view bytes, int codePage);
// Text as UTF-8: kept when it is UTF-8, else read in the code page.
std::string DosText(std::string_view bytes, int codePage);

}  // namespace zx::dosfs
