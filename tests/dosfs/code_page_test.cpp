// The DOS code pages: which one the user's settings choose, and the text each gives.
#include "platform/dosfs/code_page.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace zx::dosfs {
namespace {

// "основная" as a Russian DOS machine wrote it.
const std::string kMainCp866 = "\xae\xe1\xad\xae\xa2\xad\xa0\xef";

struct ChoiceCase {
  const char* what;
  std::map<std::string, std::string> env;
  std::optional<std::string> table;
  int expected;
};

TEST(CodePage, TheSettingsAndTheLocaleChooseInTheirOrder) {
  const ChoiceCase cases[] = {
      {"nothing set", {}, std::nullopt, 437},
      {"C locale", {{"LANG", "C"}}, std::nullopt, 437},
      {"Russian", {{"LANG", "ru_RU.UTF-8"}}, std::nullopt, 866},
      {"Ukrainian", {{"LANG", "uk_UA.UTF-8"}}, std::nullopt, 866},
      {"Belarusian", {{"LANG", "be_BY@latin"}}, std::nullopt, 866},
      {"German", {{"LANG", "de_DE.UTF-8"}}, std::nullopt, 850},
      {"French bare", {{"LANG", "fr"}}, std::nullopt, 850},
      {"English", {{"LANG", "en_US.UTF-8"}}, std::nullopt, 437},
      {"Japanese", {{"LANG", "ja_JP.UTF-8"}}, std::nullopt, 437},
      {"LC_ALL before LC_CTYPE before LANG",
       {{"LC_ALL", "ru_RU"}, {"LC_CTYPE", "de_DE"}, {"LANG", "C"}},
       std::nullopt,
       866},
      {"LC_CTYPE before LANG", {{"LC_CTYPE", "de_DE"}, {"LANG", "ru_RU"}}, std::nullopt, 850},
      {"an empty LC_ALL is passed over", {{"LC_ALL", ""}, {"LANG", "ru_RU"}}, std::nullopt, 866},
      {"the table over the locale", {{"LANG", "ru_RU"}}, "850", 850},
      {"the environment over the table", {{"ZANDORIX_CODEPAGE", "cp866"}}, "850", 866},
      {"IBM spelling", {}, " IBM866 ", 866},
      {"an unknown page is passed over", {{"ZANDORIX_CODEPAGE", "1251"}, {"LANG", "de_DE"}}, "garbage", 850},
  };
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto env = [&](const std::string& name) -> std::optional<std::string> {
      auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    EXPECT_EQ(ChooseCodePage(env, c.table), c.expected);
  }
}

TEST(CodePage, BytesReadInEachPage) {
  EXPECT_EQ(FromCodePage(kMainCp866, 866), "основная");
  EXPECT_EQ(FromCodePage(kMainCp866, 437), "«ß¡«ó¡á∩");
  EXPECT_EQ(FromCodePage("\x9b\xd5\xf0", 850), "ø\u0131\u00ad");
  EXPECT_EQ(FromCodePage("\x9b\xd5\xf0", 437), "¢╒≡");
  EXPECT_EQ(FromCodePage("plain.txt", 866), "plain.txt");
  // UTF-8 stays as it is; anything else is read in the page.
  EXPECT_EQ(DosText("основная", 437), "основная");
  EXPECT_EQ(DosText(kMainCp866, 866), "основная");
}

}  // namespace
}  // namespace zx::dosfs
