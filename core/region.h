// Named screen regions of a 1920x1080 frame and what the readers make of them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "battle_terms.h"
#include "image.h"

class TextRecognizer;

// A named rectangle in frame coordinates.
struct Region {
  const char* name;
  std::uint32_t x;
  std::uint32_t y;
  std::uint32_t w;
  std::uint32_t h;
};

// The recognised text of one side's activation banner, lines joined by "\n".
struct BannerText {
  Side side = Side::My;
  std::string text;
};

enum class ActivationKind { Item, Ability, Unknown };

// Who activated what, parsed from a banner text.
struct Activation {
  std::string what;
  std::optional<std::string> who;
  ActivationKind kind = ActivationKind::Unknown;
  bool operator==(const Activation&) const = default;
};

struct OppHp {
  std::uint32_t slot = 0;
  std::string name;
  std::uint32_t percent = 0;
  bool operator==(const OppHp&) const = default;
};

struct MyHp {
  std::uint32_t slot = 0;
  std::string name;
  std::uint32_t current = 0;
  std::uint32_t max = 0;
  bool operator==(const MyHp&) const = default;
};

// One hit-point pass: at least one list is non-empty.
struct HpReading {
  std::vector<OppHp> opp;
  std::vector<MyHp> my;
  bool operator==(const HpReading&) const = default;
};

namespace region {

// The 20 places of the 1920x1080 picture that the readers look at.
inline constexpr Region kScreenTop{"화면상단", 800, 20, 320, 50};
inline constexpr Region kScreenBottomLeft{"화면좌하단", 330, 920, 200, 60};
inline constexpr Region kBattleMessage{"배틀메시지", 280, 770, 870, 150};
inline constexpr Region kMyBanner{"내발동", 140, 320, 340, 400};
inline constexpr Region kOppBanner{"상대발동", 1450, 320, 340, 400};
inline constexpr Region kSingleOppName{"싱글상대이름", 1580, 45, 210, 50};
inline constexpr Region kSingleOppHp{"싱글상대HP", 1715, 118, 150, 50};
inline constexpr Region kSingleMyName{"싱글내이름", 150, 935, 240, 45};
inline constexpr Region kSingleMyHpCurrent{"싱글내HP현재", 250, 1005, 101, 48};
inline constexpr Region kSingleMyHpMax{"싱글내HP최대", 351, 1008, 50, 44};
inline constexpr Region kOpp1Name{"상대1이름", 1105, 40, 325, 65};
inline constexpr Region kOpp1Hp{"상대1HP", 1240, 118, 220, 60};
inline constexpr Region kOpp2Name{"상대2이름", 1490, 40, 330, 65};
inline constexpr Region kOpp2Hp{"상대2HP", 1620, 118, 230, 60};
inline constexpr Region kMy1Name{"내1이름", 140, 935, 240, 65};
inline constexpr Region kMy1HpCurrent{"내1HP현재", 160, 1000, 185, 60};
inline constexpr Region kMy1HpMax{"내1HP최대", 346, 1005, 76, 55};
inline constexpr Region kMy2Name{"내2이름", 530, 935, 250, 65};
inline constexpr Region kMy2HpCurrent{"내2HP현재", 550, 1000, 195, 60};
inline constexpr Region kMy2HpMax{"내2HP최대", 746, 1005, 72, 55};

inline constexpr std::array<Region, 20> kRegions = {
    kScreenTop,   kScreenBottomLeft, kBattleMessage, kMyBanner,     kOppBanner,         kSingleOppName,
    kSingleOppHp, kSingleMyName,     kSingleMyHpCurrent, kSingleMyHpMax, kOpp1Name,     kOpp1Hp,
    kOpp2Name,    kOpp2Hp,           kMy1Name,       kMy1HpCurrent, kMy1HpMax,          kMy2Name,
    kMy2HpCurrent, kMy2HpMax,
};

// The activation banners, own side first.
inline constexpr std::array<std::pair<Side, Region>, 2> kBanners = {{{Side::My, kMyBanner}, {Side::Opp, kOppBanner}}};

struct OppHpSlot {
  Region name;
  std::uint32_t slot;
  Region percent;
};
struct MyHpSlot {
  Region name;
  Region current;
  std::uint32_t slot;
  Region max;
};
inline constexpr std::array<OppHpSlot, 1> kSingleOppSlots = {{{kSingleOppName, 1, kSingleOppHp}}};
inline constexpr std::array<OppHpSlot, 2> kDoubleOppSlots = {{{kOpp1Name, 1, kOpp1Hp}, {kOpp2Name, 2, kOpp2Hp}}};
inline constexpr std::array<MyHpSlot, 1> kSingleMySlots = {{{kSingleMyName, kSingleMyHpCurrent, 1, kSingleMyHpMax}}};
inline constexpr std::array<MyHpSlot, 2> kDoubleMySlots = {
    {{kMy1Name, kMy1HpCurrent, 1, kMy1HpMax}, {kMy2Name, kMy2HpCurrent, 2, kMy2HpMax}}};

// A width x height bitmap of the frame's pixels from the region's corner; pixels beyond the frame
// are black, so a smaller frame is never read outside.
RgbBitmap crop(const RgbBitmap& frame, const Region& region, std::uint32_t width, std::uint32_t height);
// The region at its own size.
RgbBitmap crop_region(const RgbBitmap& frame, const Region& region);
// The leading number that the digit reader finds in a region of the frame.
std::optional<std::uint32_t> read_region_number(const RgbBitmap& frame, const Region& region);

// Battle mode and format of a team-preview screen; nothing on any other screen.
std::optional<std::pair<BattleMode, BattleFormat>> read_mode_format(const TextRecognizer& recognizer,
                                                                    const RgbBitmap& frame);
// The text of the message box; empty when nothing was read.
std::string read_battle_message(const TextRecognizer& recognizer, const RgbBitmap& frame);
// The text of both activation banners, "my" first.
std::vector<BannerText> read_banners(const TextRecognizer& recognizer, const RgbBitmap& frame);
// Who activated what, from a banner's text.
std::optional<Activation> parse_activation(std::string_view text);
// The text from its first to its last word character (Hangul syllable, ASCII digit or letter).
std::string trim_to_word(std::string_view text);
// The text of a name plate's crop, read three times enlarged; when that gives nothing (the model drops
// a line it reads with too little confidence), read once more at the crop's own size.
std::string read_name_text(const TextRecognizer& recognizer, const RgbBitmap& crop);
// The digit reader as the hit-point reader asks it. A reader that remembers recent reads overrides both.
class NumberReader {
 public:
  virtual ~NumberReader() = default;
  // digits::read_number_before.
  virtual std::optional<std::uint32_t> number_before(const RgbBitmap& crop, char separator) const;
  // digits::read_leading_number.
  virtual std::optional<std::uint32_t> leading_number(const RgbBitmap& crop) const;
};

// Names and hit points of the Pokémon in play; nothing when no opponent percent reads. Numbers are
// read by `numbers`, or by the digit reader itself.
std::optional<HpReading> read_hp(const TextRecognizer& recognizer, const RgbBitmap& frame, BattleFormat format);
std::optional<HpReading> read_hp(const TextRecognizer& recognizer, const NumberReader& numbers, const RgbBitmap& frame,
                                 BattleFormat format);

}  // namespace region
