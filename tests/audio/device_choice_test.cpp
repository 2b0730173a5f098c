/*
 * Checks how the capture sound device is picked from a list of names, and the lower-casing that
 * lets keywords match in any case. The choice is an index into the given list. A setting equal to
 * a whole device name wins; otherwise the first device containing a keyword is taken, and with
 * neither the user gets an error text.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "audio.h"

namespace {

using Names = std::vector<std::optional<std::string>>;

TEST(ChooseInputDevice, NameThenKeywordInListOrder) {
  const struct {
    const char* what;
    // An empty optional stands for a name that could not be read. It still takes up a position, so
    // the device after it has index 1.
    Names names;
    std::string setting;
    std::size_t expected;
  } cases[] = {
      {"the named device wins without a keyword", {"USB Audio", "Line In"}, "Line In", 1},
      {"the named device wins over an earlier keyword device", {"HDMI Capture", "Mic"}, "Mic", 1},
      {"the exact name is case-sensitive", {"line in", "HDMI Capture"}, "Line In", 1},
      {"no trimming of the setting", {"Line In", "Elgato HD60"}, "Line In ", 1},
      {"a name not listed falls back to the keywords", {"Mic", "Elgato HD60 S+"}, "Gone Card", 1},
      {"empty setting goes to the keywords", {"Mic", "Cam Link 4K"}, "", 1},
      {"keywords ignore case", {"Mic", "My USB Audio Device"}, "", 1},
      {"keywords match anywhere", {"Speaker", "Digital VideoIn"}, "", 1},
      {"keyword with a space", {"Camera", "Cam Link 4K"}, "", 1},
      {"an earlier usb beats a later elgato", {"Mic", "USB Audio", "Elgato Game Capture"}, "", 1},
      {"the first device with any keyword, not the first keyword", {"Video Grabber", "Cam Link"}, "", 0},
      {"unreadable names are passed over", {std::nullopt, "Capture Card"}, "", 1},
      {"the same name twice: the earlier", {"Mic", "HDMI", "HDMI"}, "HDMI", 1},
      {"lower case by Unicode rules (KELVIN SIGN)", {"Mic", "Cam Lin\u212A"}, "", 1},
      {"Korean around a keyword", {"마이크", "캡처보드 USB 소리"}, "", 1},
  };
  for (const auto& c : cases) {
    const auto chosen = audio::choose_input_device(c.names, c.setting);
    ASSERT_TRUE(chosen.ok()) << c.what << ": " << chosen.error().whole_chain();
    EXPECT_EQ(*chosen, c.expected) << c.what;
  }
}

// The setting has to equal the whole name: "Line In" does not find "Line In (2)", and no keyword
// helps there. Full-width letters stay full-width in lower case, so they never equal a plain
// keyword.
TEST(ChooseInputDevice, NothingFoundGivesTheUserText) {
  const struct {
    const char* what;
    Names names;
    std::string setting;
  } cases[] = {
      {"no devices", {}, ""},
      {"no keyword", {"Microphone", "Line In"}, ""},
      {"only unreadable names", {std::nullopt, std::nullopt}, ""},
      {"the setting is not a substring match", {"Line In (2)"}, "Line In"},
      {"a keyword split by other text", {"Cam-Link", "U S B"}, ""},
      {"a keyword spelled with full-width letters", {"\uFF35\uFF33\uFF22 Audio"}, ""},
  };
  for (const auto& c : cases) {
    const auto chosen = audio::choose_input_device(c.names, c.setting);
    // The chosen index is read only when this assertion fails, which is when there is one.
    ASSERT_FALSE(chosen.ok()) << c.what << " chose " << *chosen;
    EXPECT_EQ(chosen.error().whole_chain(), "캡처보드 소리 장치를 못 찾았습니다. 설정에서 골라 주세요") << c.what;
  }
}

// Lower-casing may lengthen the text and may depend on position: a capital sigma ending a word
// becomes the final form.
TEST(LowerCase, FullUnicodeRules) {
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"Elgato HD60", "elgato hd60"},
      {"\u00C9CRAN", "\u00E9cran"},
      {"\u0130", "i\u0307"},                        // one character becomes two
      {"\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2"},  // final sigma
      {"캡처", "캡처"},
  };
  for (const auto& c : cases) EXPECT_EQ(audio::lower_case(c.text), c.expected) << c.text;
}

}  // namespace
