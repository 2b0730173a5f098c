#include "region.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "digits.h"
#include "image.h"
#include "paddle.h"

// Readable failure messages for the reading records.
static void PrintTo(const OppHp& hp, std::ostream* out) {
  *out << "{" << hp.slot << ", " << hp.name << ", " << hp.percent << "%}";
}
static void PrintTo(const MyHp& hp, std::ostream* out) {
  *out << "{" << hp.slot << ", " << hp.name << ", " << hp.current << "/" << hp.max << "}";
}
static void PrintTo(const HpReading& reading, std::ostream* out) {
  *out << "opp " << testing::PrintToString(reading.opp) << ", my " << testing::PrintToString(reading.my);
}
static void PrintTo(const Activation& a, std::ostream* out) {
  *out << "{" << a.what << ", " << a.who.value_or("(nobody)") << ", kind " << static_cast<int>(a.kind) << "}";
}

namespace {

// ---- fixtures ----

// Every region of a test frame is filled with a colour of its own, dark enough never to count as white;
// the fake recogniser tells the regions apart by the colour in the middle of a crop.
std::array<std::uint8_t, 3> colour_of(const Region& region) {
  for (std::size_t i = 0; i < region::kRegions.size(); ++i)
    if (std::string_view(region::kRegions[i].name) == region.name)
      return {static_cast<std::uint8_t>(20 + 5 * i), 60, 90};
  return {0, 0, 0};
}

// Scripted text per region, or a failure; records which regions it read, in order. A text said at the
// region's own size only reads as nothing from an enlarged crop, as a low-confidence line does.
class FakeRecognizer final : public TextRecognizer {
 public:
  void say(const Region& region, std::string text) { texts_[colour_of(region)] = {std::move(text), std::nullopt}; }
  void say_at_own_size(const Region& region, std::string text) {
    texts_[colour_of(region)] = {std::move(text), region.w};
  }
  void fail(const Region& region) { failing_.push_back(colour_of(region)); }

  Result<std::string> recognize(const RgbBitmap& crop) const override {
    const std::uint8_t* middle = crop.at(crop.width / 2, crop.height / 2);
    const std::array<std::uint8_t, 3> colour = {middle[0], middle[1], middle[2]};
    read_.push_back(name_of(colour));
    for (const auto& failing : failing_)
      if (failing == colour) return Error("scripted failure");
    const auto it = texts_.find(colour);
    if (it == texts_.end() || (it->second.only_width && *it->second.only_width != crop.width)) return std::string();
    return it->second.text;
  }
  std::string name() const override { return "fake"; }

  const std::vector<std::string>& regions_read() const { return read_; }

 private:
  static std::string name_of(const std::array<std::uint8_t, 3>& colour) {
    for (const Region& region : region::kRegions)
      if (colour_of(region) == colour) return region.name;
    return "?";
  }

  struct Said {
    std::string text;
    std::optional<std::uint32_t> only_width;  // read only from a crop this wide
  };
  std::map<std::array<std::uint8_t, 3>, Said> texts_;
  std::vector<std::array<std::uint8_t, 3>> failing_;
  mutable std::vector<std::string> read_;
};

RgbBitmap frame_with(std::initializer_list<Region> regions) {
  RgbBitmap frame(1920, 1080);
  for (const Region& region : regions) {
    const auto colour = colour_of(region);
    for (std::uint32_t y = region.y; y < region.y + region.h; ++y)
      for (std::uint32_t x = region.x; x < region.x + region.w; ++x)
        std::copy(colour.begin(), colour.end(), frame.at(x, y));
  }
  return frame;
}

// Paints a number the way the game draws it: each built-in glyph scaled to its width at `height` rows,
// white over the frame, three columns apart.
void paint_number(RgbBitmap& frame, const Region& region, std::string_view text, std::uint32_t height) {
  const std::string_view characters = "0123456789/%";
  std::uint32_t x = region.x + 4;
  const std::uint32_t y = region.y + (region.h - height) / 2;
  for (char c : text) {
    const double ratio = c == '%' ? 0.667 : c == '/' ? 0.33 : c == '1' ? 0.53 : 0.9;
    const auto width = static_cast<std::uint32_t>(std::round(ratio * height));
    const auto& glyph = digits::hp_glyph_templates()[characters.find(c)].image;
    const GrayBitmap scaled = image::resize_lanczos3(glyph, width, height);
    for (std::uint32_t gy = 0; gy < height; ++gy)
      for (std::uint32_t gx = 0; gx < width; ++gx)
        if (const std::uint8_t v = scaled.at(gx, gy); v > 0) std::fill_n(frame.at(x + gx, y + gy), 3, v);
    x += width + 3;
  }
}

// ---- the region table and crops ----

TEST(Regions, TwentyNamedRectanglesInsideTheFrame) {
  std::vector<std::string_view> names;
  for (const Region& region : region::kRegions) {
    EXPECT_LE(region.x + region.w, 1920u) << region.name;
    EXPECT_LE(region.y + region.h, 1080u) << region.name;
    names.push_back(region.name);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::unique(names.begin(), names.end()), names.end());
  EXPECT_EQ(names.size(), 20u);
}

TEST(Regions, CropCopiesTheRegionAndPaintsBlackBeyondTheFrame) {
  RgbBitmap frame(10, 8);
  for (std::uint32_t y = 0; y < 8; ++y)
    for (std::uint32_t x = 0; x < 10; ++x) std::fill_n(frame.at(x, y), 3, static_cast<std::uint8_t>(10 * y + x + 1));
  const Region inside{"inside", 2, 3, 4, 2};
  const RgbBitmap crop = region::crop_region(frame, inside);
  ASSERT_EQ(crop.width, 4u);
  ASSERT_EQ(crop.height, 2u);
  EXPECT_EQ(crop.at(0, 0)[0], 33);
  EXPECT_EQ(crop.at(3, 1)[2], 46);

  const Region overhanging{"overhanging", 8, 6, 5, 4};
  const RgbBitmap partial = region::crop(frame, overhanging, 5, 4);
  ASSERT_EQ(partial.width, 5u);
  ASSERT_EQ(partial.height, 4u);
  EXPECT_EQ(partial.at(1, 1)[0], 80);
  EXPECT_EQ(partial.at(2, 1)[0], 0);
  EXPECT_EQ(partial.at(1, 2)[0], 0);

  const Region outside{"outside", 1715, 118, 150, 50};
  const RgbBitmap black = region::crop_region(frame, outside);
  EXPECT_EQ(black, RgbBitmap(150, 50));
}

TEST(Regions, CropsWithNoColumnInsideTheFrameAreBlack) {
  // Right of the frame down to its last row, a frame without columns, and a crop without columns.
  RgbBitmap narrow(10, 8);
  std::fill(narrow.pixels.begin(), narrow.pixels.end(), 200);
  RgbBitmap no_columns;
  no_columns.height = 1080;
  const Region right_of_frame{"right", 10, 4, 3, 6};
  EXPECT_EQ(region::crop_region(narrow, right_of_frame), RgbBitmap(3, 6));
  EXPECT_EQ(region::crop_region(no_columns, region::kScreenTop), RgbBitmap(320, 50));
  EXPECT_EQ(region::crop(narrow, right_of_frame, 0, 6), RgbBitmap(0, 6));
}

TEST(Regions, ReadersOfASmallFrameReadNothing) {
  FakeRecognizer recognizer;
  const RgbBitmap small(640, 360);
  EXPECT_EQ(region::read_hp(recognizer, small, BattleFormat::Double), std::nullopt);
  EXPECT_EQ(region::read_mode_format(recognizer, small), std::nullopt);
  EXPECT_EQ(region::read_region_number(small, region::kMy1HpMax), std::nullopt);
}

// ---- team preview ----

struct ModeFormatCase {
  const char* top;
  const char* bottom;
  std::optional<std::pair<BattleMode, BattleFormat>> read;
};

// Each case read from a frame whose title and status texts the recogniser gives; both regions are
// read every time, the title first.
void expect_mode_formats(std::span<const ModeFormatCase> cases) {
  for (const ModeFormatCase& c : cases) {
    FakeRecognizer recognizer;
    recognizer.say(region::kScreenTop, c.top);
    recognizer.say(region::kScreenBottomLeft, c.bottom);
    const RgbBitmap frame = frame_with({region::kScreenTop, region::kScreenBottomLeft});
    EXPECT_EQ(region::read_mode_format(recognizer, frame), c.read) << c.top << " / " << c.bottom;
    EXPECT_EQ(recognizer.regions_read(), (std::vector<std::string>{"화면상단", "화면좌하단"}));
  }
}

TEST(ReadModeFormat, WordsOfTheTopAndAWaitingBottom) {
  const ModeFormatCase cases[] = {
      {"랭크배틀 싱글배틀", "상대를 대기하는 중", std::pair{BattleMode::Rank, BattleFormat::Single}},
      {"캐주얼배틀\n더블배틀", "대기 중", std::pair{BattleMode::Casual, BattleFormat::Double}},
      {"랭크배틀 캐주얼배틀 더블 싱글", "대기", std::pair{BattleMode::Rank, BattleFormat::Single}},
      {"랭크배틀 싱글배틀", "선택 중", std::nullopt},
      {"싱글배틀", "대기", std::nullopt},
      {"랭크배틀", "대기", std::nullopt},
      {"", "", std::nullopt},
      // One misread character in a word still reads; two that leave neither word nearer, or a line
      // of other words, do not.
      {"랭크배틀 심글배틀", "통신 대기 중", std::pair{BattleMode::Rank, BattleFormat::Single}},
      {"캐주얼베틀 더불배틀", "통신 대기 중", std::pair{BattleMode::Casual, BattleFormat::Double}},
      {"랑크배틀싱글배틀", "통신 대지 중", std::pair{BattleMode::Rank, BattleFormat::Single}},
      {"랭크배틀 심굴배틀", "통신 대기 중", std::nullopt},
      {"랭크배틀 배틀", "통신 대기 중", std::nullopt},
      {"배틀 타워", "통신 대기 중", std::nullopt},
      {"랭크배틀 싱글배틀", "통신 교환 중", std::nullopt},
  };
  expect_mode_formats(cases);
}

// Faces the text model never saw misread a syllable or two of the title; on a waiting screen a word
// is still taken when it is clearly the nearer of its two, never from the part both words share.
TEST(ReadModeFormat, APoorTitleOfAWaitingScreenGivesTheClearlyNearerWords) {
  const ModeFormatCase cases[] = {
      {"랭크배 선글배", "통신 대기 중", std::pair{BattleMode::Rank, BattleFormat::Single}},
      {"캐주얼배 어블배", "통신 대기 중", std::pair{BattleMode::Casual, BattleFormat::Double}},
      {"캐주얼내 더블배들", "통신 대기 중", std::pair{BattleMode::Casual, BattleFormat::Double}},
      {"캐주얼내 더블배틀", "통신 대기 중", std::pair{BattleMode::Casual, BattleFormat::Double}},
      {"랭크배틀 선글배", "통신 대기 중", std::pair{BattleMode::Rank, BattleFormat::Single}},
      {"랭크배 선글배 어블배", "통신 대기 중", std::nullopt},
      {"랭크배 선글배", "통신 교환 중", std::nullopt},
      {"캐주얼내 더블배들", "", std::nullopt},
      {"랭크배 더글배", "통신 대기 중", std::nullopt},
      {"랭주배 싱글배틀", "통신 대기 중", std::nullopt},
      {"랭크배 배틀", "통신 대기 중", std::nullopt},
      {"랭크배 배", "통신 대기 중", std::nullopt},
      {"배틀 싱글배틀", "통신 대기 중", std::nullopt},
      {"배틀 배틀", "통신 대기 중", std::nullopt},
  };
  expect_mode_formats(cases);
}

TEST(ReadModeFormat, ARecogniserErrorReadsAsNoText) {
  const RgbBitmap frame = frame_with({region::kScreenTop, region::kScreenBottomLeft});
  for (const Region& failing : {region::kScreenTop, region::kScreenBottomLeft}) {
    FakeRecognizer recognizer;
    recognizer.say(region::kScreenTop, "랭크배틀 싱글배틀");
    recognizer.say(region::kScreenBottomLeft, "대기");
    recognizer.fail(failing);
    EXPECT_EQ(region::read_mode_format(recognizer, frame), std::nullopt) << failing.name;
  }
}

// ---- battle message and banners ----

TEST(ReadText, MessageAndBannersAsRecognisedOrEmpty) {
  const RgbBitmap frame = frame_with({region::kBattleMessage, region::kMyBanner, region::kOppBanner});
  FakeRecognizer recognizer;
  recognizer.say(region::kBattleMessage, "리자몽의 화염방사!");
  recognizer.say(region::kMyBanner, "리자몽의\n맹화");
  EXPECT_EQ(region::read_battle_message(recognizer, frame), "리자몽의 화염방사!");
  const std::vector<BannerText> banners = region::read_banners(recognizer, frame);
  ASSERT_EQ(banners.size(), 2u);
  EXPECT_EQ(banners[0].side, Side::My);
  EXPECT_EQ(banners[0].text, "리자몽의\n맹화");
  EXPECT_EQ(banners[1].side, Side::Opp);
  EXPECT_EQ(banners[1].text, "");

  FakeRecognizer failing;
  failing.fail(region::kBattleMessage);
  failing.fail(region::kMyBanner);
  failing.say(region::kOppBanner, "먹다남은음식");
  EXPECT_EQ(region::read_battle_message(failing, frame), "");
  const std::vector<BannerText> read = region::read_banners(failing, frame);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].text, "");
  EXPECT_EQ(read[1].text, "먹다남은음식");
}

// ---- activations ----

struct ActivationCase {
  const char* banner;
  std::optional<Activation> activation;
};

Activation of(const char* what, std::optional<std::string> who, ActivationKind kind) {
  return Activation{what, std::move(who), kind};
}

TEST(ParseActivation, WhoActivatedWhat) {
  const ActivationCase cases[] = {
      {"리자몽의\n맹화", of("맹화", "리자몽", ActivationKind::Ability)},
      {"리자몽의 맹화", of("맹화", "리자몽", ActivationKind::Ability)},
      {"  리자몽의\r\n\n먹다남은음식  \r\n", of("먹다남은음식", "리자몽", ActivationKind::Item)},
      {"리자몽의\n맹화!!", of("맹화", "리자몽", ActivationKind::Ability)},
      {"리자몽의\n가나다라마바사아자차카타파하", of("가나다라마바사아자차카타파하", "리자몽", ActivationKind::Unknown)},
      // The only line ending in 의 is the last: then each line is searched for "의 ".
      {"리자몽의 맹화\n피카츄의", of("맹화", "리자몽", ActivationKind::Ability)},
      // A bare 의 is too short to name anyone.
      {"의\n리자몽의\n맹화", of("맹화", "리자몽", ActivationKind::Ability)},
      {"의\n맹화", std::nullopt},
  };
  for (const ActivationCase& c : cases) EXPECT_EQ(region::parse_activation(c.banner), c.activation) << c.banner;
}

TEST(ParseActivation, MisreadNamesSnapToTheCloserListAndAbilitiesWinTies) {
  const ActivationCase cases[] = {
      {"리자몽의\n먹다남은음삭", of("먹다남은음식", "리자몽", ActivationKind::Item)},
      {"망나뇽의\n멀티스캐일", of("멀티스케일", "망나뇽", ActivationKind::Ability)},
      // As close to 검은안경 (item) as to 색안경 (ability).
      {"리자몽의\n검색안경", of("색안경", "리자몽", ActivationKind::Ability)},
  };
  for (const ActivationCase& c : cases) EXPECT_EQ(region::parse_activation(c.banner), c.activation) << c.banner;
}

TEST(ParseActivation, RejectedPairsFallBackToABareNameOnOneLineOnly) {
  const ActivationCase cases[] = {
      {"리자몽의\n불", std::nullopt},                              // one character
      {"리자몽의\n가나다라마바사아자차카타파하거", std::nullopt},  // 15 characters
      {"리자몽의\n맹화X", std::nullopt},                           // a Latin letter
      {"리자몽의\n2맹화", std::nullopt},                           // a digit
      {"123의\n맹화", std::nullopt},                               // who is no name
      {"먹다남은음식", of("먹다남은음식", std::nullopt, ActivationKind::Item)},
      {"맹화", of("맹화", std::nullopt, ActivationKind::Ability)},
      {"화염방사", std::nullopt},  // a move
      {"아무말", std::nullopt},
      {"맹화\n먹다남은음식", std::nullopt},
      {"", std::nullopt},
      {" \r\n \n", std::nullopt},
  };
  for (const ActivationCase& c : cases) EXPECT_EQ(region::parse_activation(c.banner), c.activation) << c.banner;
}

TEST(TrimToWord, FromTheFirstToTheLastWordCharacter) {
  const std::pair<const char*, const char*> cases[] = {
      {"...리자몽!!", "리자몽"}, {"[A1]", "A1"}, {"?!…·", ""}, {"", ""}, {" 맹 화 ", "맹 화"}, {"「ㄱ가ㄴ」", "가"},
  };
  for (const auto& [text, word] : cases) EXPECT_EQ(region::trim_to_word(text), word) << text;
}

TEST(BattleFormats, ParseOnlyTheLowerCaseWords) {
  EXPECT_EQ(parse_battle_format("single"), BattleFormat::Single);
  EXPECT_EQ(parse_battle_format("double"), BattleFormat::Double);
  EXPECT_EQ(parse_battle_format("Single"), std::nullopt);
  EXPECT_EQ(parse_battle_format(""), std::nullopt);
  EXPECT_EQ(format_text(BattleFormat::Double), "double");
  EXPECT_EQ(mode_text(BattleMode::Casual), "casual");
}

// ---- hit points ----

struct PaintedNumber {
  Region region;
  std::string_view text;
  std::uint32_t height;
};
struct ReadName {
  Region region;
  std::optional<std::string> text;  // none: the recogniser fails on this region
  bool own_size_only = false;       // the enlarged crop reads as nothing
};
struct HpCase {
  const char* name;
  BattleFormat format;
  std::vector<PaintedNumber> numbers;
  std::vector<ReadName> names;
  std::optional<HpReading> expected;
  std::optional<std::vector<std::string>> regions_read;  // the name regions recognised, when it matters
};

TEST(ReadHp, NumbersThenNamesOfTheSlotsThatRead) {
  const std::vector<HpCase> cases = {
      {"double battle: both sides in slot order", BattleFormat::Double,
       {{region::kOpp1Hp, "87%", 32}, {region::kOpp2Hp, "100%", 32}, {region::kMy1HpCurrent, "120/", 30},
        {region::kMy1HpMax, "153", 19}, {region::kMy2HpCurrent, "0/", 30}, {region::kMy2HpMax, "118", 19}},
       {{region::kOpp1Name, "망나뇽"}, {region::kOpp2Name, "리자몽 ♂"}, {region::kMy1Name, "피카츄"},
        {region::kMy2Name, "이상해꽃"}},
       HpReading{{{1, "망나뇽", 87}, {2, "리자몽", 100}}, {{1, "피카츄", 120, 153}, {2, "이상해꽃", 0, 118}}},
       std::nullopt},
      {"without an opponent percent nothing is read at all", BattleFormat::Double,
       {{region::kOpp1Hp, "101%", 32}, {region::kOpp2Hp, "87", 32}, {region::kMy1HpCurrent, "120/", 30},
        {region::kMy1HpMax, "153", 19}},
       {{region::kOpp1Name, "망나뇽"}, {region::kMy1Name, "피카츄"}},
       std::nullopt, std::vector<std::string>{}},
      // Own slots above their maximum and at 0/0 do not read; names are recognised only for slots
      // whose numbers read.
      {"only the slots that read are reported", BattleFormat::Double,
       {{region::kOpp2Hp, "45%", 32}, {region::kMy1HpCurrent, "120/", 30}, {region::kMy1HpMax, "118", 19},
        {region::kMy2HpCurrent, "0/", 30}, {region::kMy2HpMax, "0", 19}},
       {{region::kOpp1Name, "망나뇽"}, {region::kOpp2Name, "리자몽"}, {region::kMy1Name, "피카츄"},
        {region::kMy2Name, "이상해꽃"}},
       HpReading{{{2, "리자몽", 45}}, {}}, std::vector<std::string>{"상대2이름"}},
      {"an opponent name that does not clean gives no reading", BattleFormat::Single,
       {{region::kSingleOppHp, "87%", 30}},
       {{region::kSingleOppName, "포켓몬 123"}},
       std::nullopt, std::nullopt},
      {"the percent alone lets the own side be read", BattleFormat::Single,
       {{region::kSingleOppHp, "87%", 30}, {region::kSingleMyHpCurrent, "61/", 28}, {region::kSingleMyHpMax, "130", 15}},
       {{region::kSingleOppName, std::nullopt}, {region::kSingleMyName, "한카리아스"}},
       HpReading{{}, {{1, "한카리아스", 61, 130}}}, std::nullopt},
      // A name that the enlarged crop gives with too little confidence is read once more at its own size.
      {"a name read as nothing enlarged is read at its own size", BattleFormat::Double,
       {{region::kOpp1Hp, "62%", 32}, {region::kOpp2Hp, "100%", 32}},
       {{region::kOpp1Name, "블래키", true}},
       HpReading{{{1, "블래키", 62}}, {}},
       std::vector<std::string>{"상대1이름", "상대1이름", "상대2이름", "상대2이름"}},
      {"full hit points are a reading", BattleFormat::Single,
       {{region::kSingleOppHp, "100%", 30}, {region::kSingleMyHpCurrent, "130/", 28}, {region::kSingleMyHpMax, "130", 15}},
       {{region::kSingleOppName, "망나뇽"}, {region::kSingleMyName, "한카리아스"}},
       HpReading{{{1, "망나뇽", 100}}, {{1, "한카리아스", 130, 130}}}, std::nullopt},
  };
  for (const HpCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The name regions of the format (those of the two formats overlap).
    RgbBitmap frame = c.format == BattleFormat::Double
                          ? frame_with({region::kOpp1Name, region::kOpp2Name, region::kMy1Name, region::kMy2Name})
                          : frame_with({region::kSingleOppName, region::kSingleMyName});
    for (const PaintedNumber& number : c.numbers) paint_number(frame, number.region, number.text, number.height);
    FakeRecognizer recognizer;
    for (const ReadName& name : c.names) {
      if (name.text && name.own_size_only)
        recognizer.say_at_own_size(name.region, *name.text);
      else if (name.text)
        recognizer.say(name.region, *name.text);
      else
        recognizer.fail(name.region);
    }
    EXPECT_EQ(region::read_hp(recognizer, frame, c.format), c.expected);
    if (c.regions_read) {
      EXPECT_EQ(recognizer.regions_read(), *c.regions_read);
    }
  }
}

TEST(ReadRegionNumber, TheLeadingNumberOfARegion) {
  RgbBitmap frame(1920, 1080);
  paint_number(frame, region::kMy1HpMax, "153", 19);
  paint_number(frame, region::kMy2HpMax, "/45", 19);
  EXPECT_EQ(region::read_region_number(frame, region::kMy1HpMax), 153u);
  EXPECT_EQ(region::read_region_number(frame, region::kMy2HpMax), 45u);
  EXPECT_EQ(region::read_region_number(frame, region::kOpp1Hp), std::nullopt);
}

}  // namespace
