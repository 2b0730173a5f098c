/*
 * Checks how one Korean battle line becomes a record of an action with optional side, who and
 * what, along with the text helpers in the same namespace. Three tables of lines and expected
 * records feed one parameterised test: samples per rule, lines that several rules could claim, and
 * lines that must give nothing. The record is then checked as JSON, both alone and appended to an
 * existing event. The remaining tests call the trimming, side, particle and move-text helpers
 * directly on small inputs, which helps to narrow down a failing table row. The tables are
 * constant and the tests share no changeable state, so they can run in any order.
 */
#include "message.h"

#include <gtest/gtest.h>

#include <ostream>

#include "text_helpers.h"
#include "utf8.h"

// Readable failure output instead of the record's bytes.
void PrintTo(const Parsed& p, std::ostream* os) {
  // Quotes mark a text that is present and a bare dash one that is absent, so an empty name prints
  // as "" and stays distinct from a missing one. Several rows differ in just that point.
  const auto part = [](const std::optional<std::string>& t) { return t ? "\"" + *t + "\"" : std::string("-"); };
  // The side is an enum inside an optional, so it is turned into an optional text first; that lets
  // the same lambda print it and show the dash when there is no side.
  const auto side = p.side ? std::optional<std::string>(side_text(*p.side)) : std::nullopt;
  *os << p.action << " side=" << part(side) << " who=" << part(p.who) << " what=" << part(p.what);
}

namespace {

using std::nullopt;
using Text = std::optional<std::string>;

// Sides are written as their JSON texts; a text that names no side stops the tables from being built.
Parsed parsed(std::string action, Text side, Text who, Text what) {
  // An absent side is a legal expectation, for example for weather or a lost battle, so it has to
  // be tested before the text is converted. A mistyped side such as "op" fails loudly here and
  // does not become "no side".
  const std::optional<Side> parsed_side = side ? std::optional<Side>(parse_side(*side).value()) : std::nullopt;
  // The fields are filled by position: action, side, who, what. Who and what have the same type,
  // so swapping them would still compile and would only show up as failing rows.
  return Parsed{std::move(action), parsed_side, std::move(who), std::move(what)};
}

// One row of the tables below. It is an aggregate filled from string literals, so the two pointers
// stay valid for the whole run, including after googletest has copied the row.
struct ParseCase {
  // Becomes part of the test's name, so it may hold only letters, digits and underscores and must
  // not repeat within one table.
  const char* label;  // ASCII, names the case in the test output
  const char* line;
  // nullopt means that the parser must return no record at all, which differs from a record whose
  // optional fields are empty.
  std::optional<Parsed> expected;
};

// Without this overload googletest would fall back to printing the bytes of the struct, pointers
// included. It has to stand in the namespace of ParseCase, because it is found by
// argument-dependent lookup.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.label; }

// Needs no set-up of its own; it exists to carry the row type, so that the three tables can share
// a single test body.
class ParseLine : public testing::TestWithParam<ParseCase> {};

// Runs once per row of each table instantiated below. A new sentence therefore needs a new row,
// not a new test.
TEST_P(ParseLine, GivesTheExpectedRecord) {
  const ParseCase& c = GetParam();
  const std::optional<Parsed> got = message::parse(c.line);
  // Compares the optionals as a whole, so a record where nothing was expected fails just like a
  // wrong field does. The line is added to the message because the test's name carries only the
  // ASCII label.
  EXPECT_EQ(got, c.expected) << c.line;
}

// Replaces googletest's default numbering. With names taken from the labels, a row can be inserted
// in the middle of a table without renaming the rows after it, and one case can be picked with a
// filter.
std::string case_name(const testing::TestParamInfo<ParseCase>& info) { return info.param.label; }

// One or more real lines per rule, in rule order.
const ParseCase kRuleCases[] = {
    {"lead_one", "가랏! 피카츄!", parsed("lead", "my", nullopt, "피카츄")},
    {"lead_two", "가랏! 피카츄! 라이츄!", parsed("lead", "my", nullopt, "피카츄, 라이츄")},
    {"faint_opp", "상대 피카츄는 쓰러졌다!", parsed("faint", "opp", "피카츄", nullopt)},
    {"faint_my_eun", "한카리아스은 쓰러졌다!", parsed("faint", "my", "한카리아스", nullopt)},
    {"faint_opp_possessive", "상대의 피카츄는 쓰러졌다!", parsed("faint", "opp", "피카츄", nullopt)},
    {"effect_super_comma", "상대, 피카츄에게 효과가 굉장했다!", parsed("effectiveness", "opp", "피카츄", "super")},
    {"effect_super_very", "상대 피카츄에게 효과가 매우 굉장했다!!", parsed("effectiveness", "opp", "피카츄", "super")},
    {"effect_not_very_pair", "피카츄과 라이츄에게 효과가 별로인 듯하다.",
     parsed("effectiveness", "my", "피카츄과 라이츄", "not_very")},
    {"effect_none", "피카츄에게는 효과가 없는 것 같다...", parsed("effectiveness", "my", "피카츄", "no_effect")},
    {"effect_unknown", "피카츄에게 효과가 있었다!", parsed("effectiveness", "my", "피카츄", "unknown")},
    {"effect_empty_who_kept", "상대 에게 효과가 굉장했다!", parsed("effectiveness", "opp", "", "super")},
    {"protect_stance", "상대 피카츄은 방어 태세에 들어갔다!", parsed("protect", "opp", "피카츄", nullopt)},
    {"protect_guarded", "피카츄는 공격으로부터 몸을 지켰다!", parsed("protect", "my", "피카츄", nullopt)},
    {"endured_sash", "상대 피카츄는 기합의띠로 버텼다!", parsed("endured", "opp", "피카츄", nullopt)},
    {"endured_name_with_topic", "고동치는달은 기합의띠로 버텼다!", parsed("endured", "my", "고동치는달", nullopt)},
    {"endured_no_subject", "공격을 버텼다!", parsed("endured", "my", nullopt, nullopt)},
    {"disabled_move", "피카츄는 10만볼트를 쓸 수 없다!", parsed("disabled", "my", "피카츄", "10만볼트")},
    {"disabled_because", "상대 피카츄은 도발 때문에 지진을 쓸 수 없다!",
     parsed("disabled", "opp", "피카츄", "도발 때문에 지진")},
    {"disabled_empty_who_kept", "는 지진을 쓸 수 없다!", parsed("disabled", "my", "", "지진")},
    {"send_out_two", "포켓몬 트레이너 민수는 피카츄과 라이츄을 내보냈다!",
     parsed("send_out", "opp", "포켓몬 트레이너 민수", "피카츄과 라이츄")},
    {"send_out_one", "지우는 피카츄를 내보냈다!", parsed("send_out", "opp", "지우", "피카츄")},
    {"withdraw_trainer", "지우는 피카츄를 넣어 버렸다!", parsed("withdraw", "opp", "지우", "피카츄")},
    {"withdraw_call", "피카츄 돌아와!", parsed("withdraw", "my", nullopt, "피카츄")},
    {"withdraw_call_split_cue", "피카츄! 돌아 와!", parsed("withdraw", "my", nullopt, "피카츄")},
    {"withdraw_call_zero_mark", "피카츄0 돌아와!", parsed("withdraw", "my", nullopt, "피카츄")},
    {"item_exact", "피카츄는 구애스카프를 손에 넣었다!", parsed("item", "my", "피카츄", "구애스카프")},
    {"item_snapped", "상대 피카츄은 구애스카푸을 손에 넣었다!", parsed("item", "opp", "피카츄", "구애스카프")},
    {"item_name_with_topic", "상대 날뛰는우레는 구애스카프를 손에 넣었다!",
     parsed("item", "opp", "날뛰는우레", "구애스카프")},
    {"missed_opp", "상대 피카츄에게는 맞지 않았다!", parsed("missed", "opp", nullopt, nullopt)},
    {"missed_swerved", "피카츄의 공격은 빗나갔다!", parsed("missed", "my", nullopt, nullopt)},
    {"multi_hit", "2번 맞았다!", parsed("multi_hit", nullopt, nullopt, "2")},
    {"multi_hit_spaced", "12 번 맞았다!", parsed("multi_hit", nullopt, nullopt, "12")},
    {"weather_damage_opp", "모래바람이 상대 피카츄를 덮쳤다!", parsed("weather_damage", "opp", "피카츄", "모래바람")},
    {"weather_damage_my", "싸라기눈이 피카츄을 덮쳤다!", parsed("weather_damage", "my", "피카츄", "싸라기눈")},
    {"drain_opp", "상대 피카츄로부터 체력을 흡수했다!", parsed("drain", "opp", "피카츄", nullopt)},
    {"drain_empty_name_kept", "로부터 체력을 흡수했다!", parsed("drain", "my", "", nullopt)},
    {"drain_euro", "상대 나옹으로부터 체력을 흡수했다!", parsed("drain", "opp", "나옹", nullopt)},
    {"drain_vowel_ro", "상대 피죤투로부터 체력을 흡수했다!", parsed("drain", "opp", "피죤투", nullopt)},
    {"charging", "상대 피카츄는 충전을 시작했다!", parsed("charging", "opp", "피카츄", nullopt)},
    {"charging_energy", "피카츄는 에너지를 모으고 있다!", parsed("charging", "my", "피카츄", nullopt)},
    {"berry_opp", "상대 피카츄이 입는 데미지를 오카열매가 약하게 했다!", parsed("berry", "opp", "피카츄", "오카열매")},
    {"berry_unknown_item", "피카츄이 입는 데미지를 무언가가 약하게 했다!", parsed("berry", "my", "피카츄", nullopt)},
    {"trap_set", "상대 피카츄은 라이츄에게 엉겨 붙었다!", parsed("trap_set", "opp", nullopt, nullopt)},
    {"trap_damage", "피카츄는 회오리불꽃의 데미지를 입고 있다.", parsed("trap_damage", "my", "피카츄", nullopt)},
    {"swap_places", "상대 피카츄과 라이츄은 자리를 바꿨다!", parsed("swap_places", "opp", nullopt, nullopt)},
    {"hazard", "상대의 발밑에 압정이 뿌려졌다!", parsed("hazard", nullopt, nullopt, nullopt)},
    {"leech_set_keeps_opp_word", "상대 피카츄에게 씨앗을 심었다!", parsed("leech_set", "opp", "상대 피카츄", nullopt)},
    {"leech_set_no_target", "씨앗을 심었다!", parsed("leech_set", "my", nullopt, nullopt)},
    {"leech_drain", "씨뿌리기가 피카츄의 체력을 빼앗는다!", parsed("leech_drain", "my", "피카츄", nullopt)},
    {"ailment_burn", "피카츄는 화상을 입었다!", parsed("ailment", "my", "피카츄", "burn")},
    {"ailment_paralysis", "상대 피카츄는 마비되었다!", parsed("ailment", "opp", "피카츄", "paralysis")},
    {"ailment_freeze", "상대 피카츄은 얼어붙었다!", parsed("ailment", "opp", "피카츄", "freeze")},
    {"ailment_toxic", "상대 피카츄는 맹독을 받았다!", parsed("ailment", "opp", "피카츄", "toxic")},
    {"ailment_poison", "상대 피카츄는 독을 받았다!", parsed("ailment", "opp", "피카츄", "poison")},
    {"result_win", "포켓몬 트레이너 민수와의 승부에서 이겼다!", parsed("result", nullopt, nullopt, "win")},
    {"result_loss", "포켓몬 트레이너 민수와의 승부에서 졌다...", parsed("result", nullopt, nullopt, "loss")},
    {"damage_recoil", "피카츄는 반동으로 데미지를 입었다!", parsed("damage", "my", "피카츄", "recoil")},
    {"damage_poison", "상대 피카츄은 독에 의한 데미지를 입었다!", parsed("damage", "opp", "피카츄", "status")},
    {"damage_burn", "상대 피카츄은 화상 데미지를 입었다!", parsed("damage", "opp", "피카츄", "status")},
    {"damage_chip", "상대 피카츄의 생명이 조금 깎였다!", parsed("damage", "opp", "피카츄", "chip")},
    {"mega_ready_opp", "상대 리자몽의 리자몽나이트X와 민수의 모두링이 반응했다!",
     parsed("mega_ready", "opp", "리자몽", "리자몽나이트X")},
    {"mega_ready_my", "앱솔의 앱솔나이트와 지우의 모두링이 반응했다!", parsed("mega_ready", "my", "앱솔", "앱솔나이트")},
    {"mega_ready_no_stone", "앱솔의 모두링이 반응했다!", parsed("mega_ready", "my", "앱솔", nullopt)},
    {"stat_up_sharp", "피카츄의 공격이 크게 올라갔다!", parsed("stat_up", "my", "피카츄", "공격 (sharp)")},
    {"stat_down_opp", "상대 피카츄의 스피드가 떨어졌다!", parsed("stat_down", "opp", "피카츄", "스피드 (normal)")},
    {"stat_up_short_cue", "피카츄의 특수공격이 올랐다!", parsed("stat_up", "my", "피카츄", "특수공격 (normal)")},
    {"stat_down_two_stats", "상대 피카츄의 방어와 특수방어가 크게 떨어졌다!",
     parsed("stat_down", "opp", "피카츄", "방어와 특수방어 (sharp)")},
    {"status_flinch", "상대 피카츄은 풀이 죽어 움직일 수 없다!", parsed("status", "opp", "피카츄", "flinch")},
    {"status_asleep", "피카츄는 쿨쿨 잠들어 있다.", parsed("status", "my", "피카츄", "asleep")},
    {"status_paralyzed", "상대 피카츄은 마비되어 기술이 나오기 어려워졌다!",
     parsed("status", "opp", "피카츄", "paralyzed")},
    {"status_recharge", "피카츄는 공격의 반동으로 움직일 수 없다!", parsed("status", "my", "피카츄", "recharge")},
    {"status_fell_asleep", "피카츄는 잠들어 버렸다!", parsed("status", "my", "피카츄", "fell_asleep")},
    {"status_taunted", "상대 피카츄은 주목의 대상이 되었다!", parsed("status", "opp", "피카츄", "taunted")},
    {"status_already_sleeping", "피카츄는 이미 잠들어 있다!", parsed("status", "my", "피카츄", "asleep")},
    {"status_woke_up", "상대 피카츄은 눈을 떴다!", parsed("status", "opp", "피카츄", "woke_up")},
    {"status_encore", "상대 피카츄은 앙코르를 받았다!", parsed("status", "opp", "피카츄", "encore")},
    {"status_cured", "피카츄는 자뭉열매로 상태를 원래대로 되돌렸다!", parsed("status", "my", "피카츄", "cured")},
    {"status_confused", "피카츄는 혼란에 빠져 있다!", parsed("status", "my", "피카츄", "confused")},
    {"status_confusion_hit", "영문도 모른 채 자신을 공격했다!", parsed("status", "my", nullopt, "confusion_hit")},
    {"status_frozen", "상대 피카츄은 얼어 버려서 움직일 수 없다!", parsed("status", "opp", "피카츄", "frozen")},
    {"status_numb", "피카츄는 몸이 저려서 움직일 수 없다!", parsed("status", "my", "피카츄", "paralyzed")},
    {"status_already_drowsy", "피카츄는 이미 졸린 상태다!", parsed("status", "my", "피카츄", "already_asleep")},
    {"trick_room_start", "상대 피카츄은 시공을 뒤틀었다!", parsed("field_start", "opp", nullopt, "trickroom")},
    {"trick_room_end", "뒤틀린 시공이 원래대로 되돌아왔다!", parsed("field_end", nullopt, nullopt, "trickroom")},
    {"screen_light", "우리 편은 빛의장막으로 특수공격에 강해졌다!", parsed("screen", "my", nullopt, "빛의장막")},
    {"screen_wide_guard", "상대 주변을 와이드가드가 보호하고 있다!", parsed("screen", "opp", nullopt, "와이드가드")},
    {"screen_opp_gone", "상대의 리플렉터가 없어졌다!", parsed("screen", "opp", nullopt, "리플렉터")},
    {"screen_opp_up", "상대는 리플렉터로 물리공격에 강해졌다!", parsed("screen", "opp", nullopt, "리플렉터")},
    {"mega", "상대 리자몽은 메가리자몽X로 메가진화했다!", parsed("mega", "opp", "리자몽", nullopt)},
    {"rain_start", "비가 내리기 시작했다!", parsed("field_start", nullopt, nullopt, "rain")},
    {"rain_end", "비가 그쳤다!", parsed("field_end", nullopt, nullopt, "rain")},
    {"snow_start", "눈이 내리기 시작했다!", parsed("field_start", nullopt, nullopt, "snow")},
    {"sun_start", "햇살이 강해졌다!", parsed("field_start", nullopt, nullopt, "sun")},
    {"sand_end", "모래바람이 가라앉았다!", parsed("field_end", nullopt, nullopt, "sandstorm")},
    {"tailwind_start", "상대에게 순풍이 불기 시작했다!", parsed("field_start", nullopt, nullopt, "tailwind")},
    {"tailwind_end", "우리 편의 순풍이 멈췄다!", parsed("field_end", nullopt, nullopt, "tailwind")},
    {"trick_room_named", "트릭룸이 원래대로 돌아왔다!", parsed("field_end", nullopt, nullopt, "trickroom")},
    {"trick_room_object", "상대는 트릭룸을 펼쳤다!", parsed("field_start", nullopt, nullopt, "trickroom")},
    {"rain_at_line_end", "그쳤다 비", parsed("field_end", nullopt, nullopt, "rain")},
    {"failed", "그러나 실패하고 말았다!!", parsed("failed", nullopt, nullopt, nullopt)},
    {"critical_bare", "급소에 맞았다!", parsed("critical", "my", nullopt, nullopt)},
    {"critical_opp", "상대 피카츄의 급소에 맞았다!", parsed("critical", "opp", "피카츄", nullopt)},
    {"critical_misread", "피카츄의 금소에 맞았다!", parsed("critical", "my", "피카츄", nullopt)},
    {"forfeit", "상대의 항복으로 이겼다!", parsed("forfeit", nullopt, nullopt, nullopt)},
    {"absorb", "피카츄는 전기를 흡수했다!", parsed("absorb", "my", "피카츄", "전기")},
    {"aura", "상대 피카츄은 프레셔를 발산하고 있다!", parsed("aura", "opp", "피카츄", "프레셔")},
    {"stat_capped_up", "상대 피카츄의 공격은 더 올라가지 않는다!", parsed("stat_capped", "opp", "피카츄", "공격 (up)")},
    {"stat_capped_down", "피카츄의 방어는 더 떨어지지 않는다!", parsed("stat_capped", "my", "피카츄", "방어 (down)")},
    {"withdraw_to_trainer", "상대 피카츄은 민수의 곁으로 돌아간다!", parsed("withdraw", "opp", "민수", "피카츄")},
    {"helping_hand", "상대 피카츄은 라이츄에게 도우미가 되어 주려 한다!",
     parsed("helping_hand", "opp", "피카츄", "라이츄")},
    {"perish_song", "멸망의노래를 들은 포켓몬은 3턴 후에 쓰러져 버린다!", parsed("perish_song", nullopt, nullopt, nullopt)},
    {"perish_count", "피카츄의 멸망의 카운트가 2가 되었다!", parsed("perish_count", "my", "피카츄", "2")},
    {"perish_count_no_digit", "상대 피카츄의 멸망의 카운트가 줄었다!", parsed("perish_count", "opp", "피카츄", nullopt)},
    {"tea", "상대 피카츄이 내온 차를 잠만보이 모두 비웠다!", parsed("tea", nullopt, "잠만보", nullopt)},
    {"tea_subject_particle_ga", "내온 차를 피카츄가 모두 비웠다!", parsed("tea", nullopt, "피카츄", nullopt)},
    {"tea_name_with_i", "상대 잠만보이 내온 차를 라이츄이 모두 비웠다!", parsed("tea", nullopt, "라이츄", nullopt)},
    {"tea_name_with_ga", "내온 차를 가디안가 모두 비웠다!", parsed("tea", nullopt, "가디안", nullopt)},
    {"locked", "구애스카프의 효과로 10만볼트밖에 쓸 수 없다!", parsed("locked", nullopt, "구애스카프", "10만볼트")},
    {"locked_unknown_move", "구애스카프의 효과로 무언가밖에 쓸 수 없다!", parsed("locked", nullopt, "구애스카프", nullopt)},
    {"knock_off", "피카츄는 상대 라이츄의 구애스카프를 탁 쳐서 떨구었다!", parsed("knock_off", "my", "피카츄", "구애스카프")},
    {"transform", "상대 메타몽은 피카츄로 변신했다!", parsed("transform", "opp", "메타몽", "피카츄")},
    {"transform_euro", "메타몽은 나옹으로 변신했다!", parsed("transform", "my", "메타몽", "나옹")},
    {"thawed", "상대 피카츄의 얼음이 녹았다!", parsed("thawed", "opp", nullopt, nullopt)},
    {"vanished", "상대 팬텀의 모습이 일순간에 사라졌다!", parsed("vanished", "opp", "팬텀", nullopt)},
    {"redirect", "상대 피카츄는 공격을 끌어들였다!", parsed("redirect", "opp", "피카츄", nullopt)},
    {"no_moves", "피카츄는 쓸 수 있는 기술이 없다!", parsed("no_moves", "my", "피카츄", nullopt)},
    {"nervous", "우리 편은 긴장해서 나무열매를 먹을 수 없게 되었다!", parsed("nervous", nullopt, nullopt, nullopt)},
    {"poison_spread", "상대 피카츄에게 독을 퍼뜨렸다!", parsed("ailment", "opp", "피카츄", "poison")},
    {"move_my", "피카츄의 10만볼트!", parsed("move", "my", "피카츄", "10만볼트")},
    {"move_opp", "상대 한카리아스의 지진!", parsed("move", "opp", "한카리아스", "지진")},
    {"move_stray_zero", "피카츄의 0 10만볼트!", parsed("move", "my", "피카츄", "10만볼트")},
    {"move_split_name", "피카츄의 10만 볼트!", parsed("move", "my", "피카츄", "10만볼트")},
    {"move_snapped", "피카츄의 10만블트!", parsed("move", "my", "피카츄", "10만볼트")},
    {"move_six_char_subject", "메가리자몽X의 지진!", parsed("move", "my", "메가리자몽X", "지진")},
    {"move_one_blank_subject", "꼬마 피카츄의 지진!", parsed("move", "my", "꼬마피카츄", "지진")},
};
// Expected names use the spelling of the lists, not that of the line: "구애스카푸" must come back as
// "구애스카프" and "10만블트" as "10만볼트". An empty name and a missing one are kept apart too: "는 지진을 쓸 수
// 없다!" expects who to be "", while "공격을 버텼다!" expects no who.
INSTANTIATE_TEST_SUITE_P(Rules, ParseLine, testing::ValuesIn(kRuleCases), case_name);

// Lines that more than one rule's cue fits: the earlier rule decides.
const ParseCase kOrderCases[] = {
    {"missed_before_effectiveness", "피카츄에게는 맞지 않았다!", parsed("missed", "my", nullopt, nullopt)},
    {"ailment_burn_before_damage", "피카츄는 화상을 입었다!", parsed("ailment", "my", "피카츄", "burn")},
    {"result_before_forfeit", "항복으로 민수와의 승부에서 이겼다!", parsed("result", nullopt, nullopt, "win")},
    {"result_without_winner_stops", "민수와의 승부에서 항복으로 끝났다!", nullopt},
    {"result_before_status", "승부에서 졌다! 피카츄는 눈을 떴다", parsed("result", nullopt, nullopt, "loss")},
    // one misread syllable of the win holds the loss's "졌다"; the ending held best decides, as for the battle
    {"result_misread_win", "트레이너 사연과의 승부에서 이졌다!", parsed("result", nullopt, nullopt, "win")},
    {"result_misread_loss", "트레이너 서연과의 승부에서 졋다...", parsed("result", nullopt, nullopt, "loss")},
    {"woke_up_before_snow", "피카츄는 눈을 떴다! 그쳤다", parsed("status", "my", "피카츄", "woke_up")},
    {"cured_before_field_end", "비를 맞은 피카츄는 상태를 원래대로 되돌렸다!",
     parsed("status", "my", "비를 맞은 피카츄", "cured")},
    {"stat_change_before_status", "혼란에 빠져 피카츄의 공격이 떨어졌다!",
     parsed("stat_down", "my", "혼란에 빠져 피카츄", "공격 (normal)")},
    {"faint_before_move", "피카츄의 친구는 쓰러졌다!", parsed("faint", "my", "피카츄의 친구", nullopt)},
    {"critical_before_move", "피카츄의 급소에 맞았다!", parsed("critical", "my", "피카츄", nullopt)},
    {"trick_room_before_weather", "트릭룸으로 시공을 뒤틀었다! 비", parsed("field_start", "my", nullopt, "trickroom")},
    {"screen_before_weather", "리플렉터로 비가 강해졌다", parsed("screen", "my", nullopt, "리플렉터")},
    {"snow_row_before_rain_row", "눈이 그치고 비가 그쳤다!", parsed("field_end", nullopt, nullopt, "snow")},
    {"flinch_before_disabled", "피카츄는 풀이 죽어 기술을 쓸 수 없다!", parsed("status", "my", "피카츄", "flinch")},
    {"lead_before_split_side", "가랏! 상대 피카츄!", parsed("lead", "my", nullopt, "상대 피카츄")},
};
// These rows break when rules are reordered. A rule that claims a line also ends the search: "민수와의
// 승부에서 항복으로 끝났다!" names no winner and must give nothing, although "항복으로" would suit the forfeit
// rule. In the same way "가랏! 상대 피카츄!" stays a lead of "my" with "상대 피카츄" as its text, because the
// side word is not split off there.
INSTANTIATE_TEST_SUITE_P(Order, ParseLine, testing::ValuesIn(kOrderCases), case_name);

// Near misses, many of them one step away from a line accepted above. "메가리자몽X" has six characters
// and is taken as the subject of a move, while "메가리자몽XY" has seven and is refused. One blank
// inside the subject is allowed and removed, two are not. Loosening a rule should be checked
// against this table first.
const ParseCase kNothingCases[] = {
    {"empty", "", nullopt},
    {"only_marks", "!!", nullopt},
    {"only_blanks_and_dots", "  ... \u3000", nullopt},
    {"lone_go", "가랏!", nullopt},
    {"faint_without_topic", "피카츄가 쓰러졌다!", nullopt},
    {"effect_without_target", "효과가 굉장했다!", nullopt},
    {"send_out_without_trainer", "피카츄를 내보냈다!", nullopt},
    {"withdraw_call_without_name", "돌아와!", nullopt},
    {"item_not_in_list", "피카츄는 아무것도아닌물건을 손에 넣었다!", nullopt},
    {"multi_hit_in_words", "두번 맞았다!", nullopt},
    {"weather_damage_without_target", "싸라기눈이 덮쳤다!", nullopt},
    {"result_draw", "민수와의 승부에서 무승부가 되었다!", nullopt},
    {"stat_change_without_owner", "공격이 올라갔다!", nullopt},
    {"weather_without_word", "눈이 쌓여 있다!", nullopt},
    // weather syllables inside move names
    {"weather_in_move_butterfly", "상대의 나비춤이 멈췄다!", nullopt},
    {"weather_in_move_morning_sun", "우리 편의 아침햇살이 멈췄다!", nullopt},
    {"weather_in_move_blizzard", "우리 편에게 눈보라가 불기 시작했다!", nullopt},
    {"weather_in_move_stockpile", "비축하기가 불기 시작했다!", nullopt},
    {"weather_in_move_will_o_wisp", "상대에게 도깨비불이 불기 시작했다!", nullopt},
    {"move_subject_seven_chars", "메가리자몽XY의 지진!", nullopt},
    {"move_subject_two_blanks", "나의 작은 피카츄의 지진!", nullopt},
    {"move_not_in_list", "피카츄의 전혀없는기술!", nullopt},
    {"opp_word_glued", "상대피카츄의 ", nullopt},
};
// The weather words are very short, so they also turn up inside longer names: "비" in "나비춤", "비축하기"
// and "도깨비불", "눈" in "눈보라", "햇살" in "아침햇살". Combined with an ending such as "멈췄다" or "불기 시작했다", a
// plain substring search would report weather that never changed.
INSTANTIATE_TEST_SUITE_P(Nothing, ParseLine, testing::ValuesIn(kNothingCases), case_name);

// Compares the dumped text and not the JSON values, because only the text shows the order of the
// keys and whether an absent field was left out or written as null.
TEST(ParsedJson, LeavesAbsentKeysOutAndKeepsTheOrder) {
  // The parser's result is dereferenced directly, which needs the line to be recognised; the
  // faint_opp row covers the same line. A faint has no what, so that key must not appear.
  EXPECT_EQ(message::to_json(*message::parse("상대 피카츄는 쓰러졌다!")).dump(),
            R"({"action":"faint","side":"opp","who":"피카츄"})");
  // Built by hand so that the output does not depend on the parser. Side and who are both missing
  // here, and the what key must follow the action directly.
  EXPECT_EQ(message::to_json(parsed("multi_hit", nullopt, nullopt, "2")).dump(), R"({"action":"multi_hit","what":"2"})");
  // An empty text is a value, not an absence.
  EXPECT_EQ(message::to_json(parsed("effectiveness", "opp", "", "super")).dump(),
            R"({"action":"effectiveness","side":"opp","who":"","what":"super"})");
}

// Appending must leave the event's own keys in place and in front. The record goes into the same
// object and is not nested under a key of its own.
TEST(ParsedJson, AppendsAfterTheKeysAlreadyThere) {
  // The keys are deliberately not in alphabetical order: an object that sorted them would put
  // "action" first and "kind" before "pts", and the comparison below would fail.
  Json event = {{"pts", 1.5}, {"kind", "message"}, {"text", "피카츄의 10만볼트!"}};
  message::append_json(event, *message::parse("피카츄의 10만볼트!"));
  // The text keeps its exclamation mark while the move's name has lost it, so the event carries
  // both the line as read and the cleaned value.
  EXPECT_EQ(event.dump(),
            R"({"pts":1.5,"kind":"message","text":"피카츄의 10만볼트!","action":"move","side":"my","who":"피카츄","what":"10만볼트"})");
}

// Marks and blanks are taken off both ends in whatever mix they occur, as in "_[피카츄의 10만볼트!]_",
// but inner ones stay: "가랏! 피카츄!" loses only its last mark. The tilde is not among the marks, and
// a line made of marks alone becomes empty.
TEST(TextOperations, TrimLine) {
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"··피카츄!!©", "피카츄"},
      {"(피카츄)", "피카츄"},
      {"\u3000• 피카츄 ?", "피카츄"},
      {"_[피카츄의 10만볼트!]_", "피카츄의 10만볼트"},
      {"가랏! 피카츄!", "가랏! 피카츄"},
      {"~피카츄~", "~피카츄~"},
      {"!!", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(message::trim_line(c.text), c.expected) << c.text;
}

// The side word counts only at the very start and only with a separator after it. "상대방" and
// "상대의리플렉터가" therefore stay whole and fall to "my", as does "상대" with nothing behind it. "my" is
// thus also the answer for text that names no side.
TEST(TextOperations, SplitSide) {
  const struct {
    const char* text;
    const char* side;
    const char* rest;
  } cases[] = {
      {"상대 피카츄", "opp", "피카츄"},
      {"상대,피카츄", "opp", "피카츄"},
      {"상대, 피카츄", "opp", "피카츄"},
      {"상대. 피카츄", "opp", "피카츄"},
      {"상대   피카츄", "opp", "피카츄"},
      {"상대방 피카츄", "my", "상대방 피카츄"},
      {"상대는 리플렉터로", "opp", "리플렉터로"},  // the side itself as the subject
      {"상대의 리플렉터가", "opp", "리플렉터가"},
      {"상대의 피카츄는", "opp", "피카츄는"},
      {"상대의리플렉터가", "my", "상대의리플렉터가"},
      {"상대의", "my", "상대의"},
      {"상대", "my", "상대"},
      {" 상대 피카츄", "my", " 상대 피카츄"},
  };
  for (const auto& c : cases) {
    // The case texts go in untrimmed on purpose: the last row shows that a single leading blank is
    // enough to hide the side word from this function.
    const message::SideSplit split = message::split_side(c.text);
    EXPECT_EQ(side_text(split.side), c.side) << c.text;
    EXPECT_EQ(split.rest, c.rest) << c.text;
  }
  // Unlike split_side, this one copes with blanks around the text: the leading blank that made the
  // last row "my" does no harm here, and the trailing one is gone from the name.
  EXPECT_EQ(message::name_side(" 상대 피카츄 ").rest, "피카츄");
  EXPECT_EQ(message::name_side(" 상대 피카츄 ").side, Side::Opp);
}

// The helpers differ in strictness. topic_split cuts at the particle and returns both parts
// untrimmed, subject_of and split_subject trim and refuse empty parts, and strip_topic_josa
// expects the particle at the end. Swapping one for another changes which lines are accepted.
TEST(TextOperations, TopicParticles) {
  using Pair = std::pair<std::string_view, std::string_view>;
  // "는" is preferred wherever it stands, also after an earlier "은".
  EXPECT_EQ(message::topic_split("은행이는 지진"), Pair("은행이", " 지진"));
  // With no "는" in the text, "은" is used. The blank after the particle stays in the second part,
  // so a caller that wants the bare word has to trim it.
  EXPECT_EQ(message::topic_split("피카츄은 지진"), Pair("피카츄", " 지진"));
  // "가" marks a subject but is not a topic particle, which is also why "피카츄가 쓰러졌다!" stands in the
  // table of lines that give nothing.
  EXPECT_EQ(message::topic_split("피카츄가 지진"), nullopt);
  // A name that holds "는" itself is not cut.
  EXPECT_EQ(message::topic_split("고동치는달은 지진"), Pair("고동치는달", " 지진"));
  // Two "는" stand here, and the first belongs to the name. Cutting at the first one would give
  // "꿰뚫" and leave "화염는 지진" as the rest.
  EXPECT_EQ(message::topic_split("꿰뚫는화염는 지진"), Pair("꿰뚫는화염", " 지진"));
  // A joined subject may hold several such names, so skipping just one "는" is not enough: the
  // third one is the particle.
  EXPECT_EQ(message::topic_split("굽이치는물결과 날개치는머리는 지진"), Pair("굽이치는물결과 날개치는머리", " 지진"));
  // The whole text is a name that contains "는", and no particle follows it, so there is nothing to
  // split.
  EXPECT_EQ(message::topic_split("날뛰는우레"), nullopt);
  EXPECT_EQ(message::topic_split("날뛰는 우레"), Pair("날뛰", " 우레"));  // not the name

  EXPECT_EQ(message::subject_of(" 피카츄 는 지진"), "피카츄");
  // A blank subject counts as none here. The parser's rows for "는 지진을 쓸 수 없다!" expect an empty who
  // instead, so the two behaviours must not be merged.
  EXPECT_EQ(message::subject_of(" 는 지진"), nullopt);
  // Both parts come back trimmed, where topic_split would have kept the two blanks before the
  // second word.
  EXPECT_EQ(message::split_subject("피카츄는  지진 "), Pair("피카츄", "지진"));
  // Both parts are required; a subject followed by nothing but blanks gives no result.
  EXPECT_EQ(message::split_subject("피카츄는 "), nullopt);

  EXPECT_EQ(message::strip_topic_josa("피카츄는 "), "피카츄");
  // The name may be separated from its particle by a blank, and that blank is removed as well.
  EXPECT_EQ(message::strip_topic_josa(" 피카츄 은"), "피카츄");
  EXPECT_EQ(message::strip_topic_josa(" 는"), nullopt);
  EXPECT_EQ(message::strip_topic_josa("피카츄가"), nullopt);
}

TEST(TextOperations, SplitTrainerAction) {
  // Covers two kinds of misreading at once: a blank before the particle and a doubled object
  // particle. Both "를" have to go, otherwise the Pokémon text would end in "를".
  const auto parts = message::split_trainer_action("민수 는 피카츄와 라이츄를를 내보냈다", "내보냈다");
  // Stops the test here, since the lines below dereference the result.
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->trainer, "민수");
  EXPECT_EQ(parts->pokemon, "피카츄와 라이츄");
  // "는" must be followed by a blank; then "은 " is looked for.
  const auto eun = message::split_trainer_action("하늘은 피카츄를 내보냈다", "내보냈다");
  ASSERT_TRUE(eun);
  EXPECT_EQ(eun->trainer, "하늘");
  // Without a blank after "는" the particle cannot be told from a syllable of the name, and no "은 "
  // follows to fall back on.
  EXPECT_FALSE(message::split_trainer_action("민수는피카츄를 내보냈다", "내보냈다"));
  // Once the object particle is removed no Pokémon is left, and an empty one is refused.
  EXPECT_FALSE(message::split_trainer_action("민수는 를 내보냈다", "내보냈다"));
  // The cue has to close the text, so even one trailing mark prevents the split. Callers must pass
  // a line whose end marks have already been trimmed.
  EXPECT_FALSE(message::split_trainer_action("민수는 피카츄를 내보냈다!", "내보냈다"));

  // One misread syllable in a send-out's ending still splits; two, or another sentence, do not.
  const struct {
    const char* text;
    const char* cue;
    const char* pokemon;  // null: no split
  } near[] = {
      {"트레이너 민준은 마기라스를 내보넀다", "내보냈다", "마기라스"},
      {"트레이너 민준은 마기라스와 드래펄트를 내부냈다", "내보냈다", "마기라스와 드래펄트"},
      {"트레이너 민준은 마기라스를 내부넀다", "내보냈다", nullptr},
      {"리자몽은 쓰러졌다", "내보냈다", nullptr},
      {"피카츄는 잠들어 버렸다", "넣어 버렸다", nullptr},
  };
  // "내보넀다" and "내부냈다" each differ from "내보냈다" in one syllable and pass, while "내부넀다" differs in
  // two. The last row is also one syllable off, "들어 버렸다" against "넣어 버렸다", but is a real sentence
  // about sleep. The tolerance must therefore not be extended to that cue.
  for (const auto& c : near) {
    const auto split = message::split_trainer_action(c.text, c.cue);
    // Has to be an assertion that stops the test: if a split turned up where none is expected, the
    // comparison below would be made against a null pointer.
    ASSERT_EQ(split.has_value(), c.pokemon != nullptr) << c.text;
    if (split) {
      EXPECT_EQ(split->pokemon, c.pokemon) << c.text;
    }
  }
}

TEST(TextOperations, WordsAndMoveTexts) {
  EXPECT_EQ(message::last_word("씨뿌리기가 상대 피카츄"), "피카츄");
  EXPECT_EQ(message::last_word("피카츄"), "피카츄");
  // The word is whatever follows the last blank, so a trailing blank gives an empty text and not
  // the word before it. Trim first if the name is wanted.
  EXPECT_EQ(message::last_word("피카츄 "), "");

  // Three repairs in one call: the lone "0" in front is dropped, the blank inside the name is
  // closed and the end mark removed. The zero in "10만" survives because it is part of a longer
  // number.
  EXPECT_EQ(message::move_text(" 0 10만 볼트! "), "10만볼트");
  // A stray zero with nothing after it leaves an empty text, so a caller must be ready for a move
  // without a name.
  EXPECT_EQ(message::move_text("0"), "");
  EXPECT_EQ(message::move_text("05"), "05");  // a real number keeps its leading zero
  EXPECT_EQ(message::move_text("10만볼트"), "10만볼트");

  // The adverb is removed at both places, even where it is glued to the stat. The blank it leaves
  // behind is not trimmed here, whereas the parser's rows expect a clean "공격 (sharp)".
  EXPECT_EQ(message::stat_change_text("크게 공격크게"), " 공격");
}

// The "으" of "으로" comes after a final consonant other than ㄹ; a word cut before "로" keeps it.
TEST(Particles, ParticleVowelLeavesOnlyAfterAFinalConsonantOtherThanRieul) {
  // In Unicode a Hangul syllable's final consonant is its offset from U+AC00 modulo 28. For "옹"
  // that is 6713 % 28 = 21, which is ㅇ, so the vowel goes. "달" gives 1772 % 28 = 8, which is ㄹ,
  // and "츄" gives 0 for no final, so both keep it. A lone "으" or one after a Latin letter has no
  // syllable to judge by and stays.
  const struct {
    const char* word;
    const char* without;
  } cases[] = {
      {"나옹으", "나옹"},      // ㅇ final: "나옹으로"
      {"피죤으", "피죤"},      // ㄴ final
      {"달으", "달으"},        // ㄹ final takes "로" alone: the "으" is the word's
      {"피카츄으", "피카츄으"},  // no final consonant
      {"으", "으"},
      {"ab으", "ab으"},
      {"나옹", "나옹"},
  };
  for (const auto& c : cases) {
    // There is one overload for UTF-8 text and one for code points. Each row goes through both, so
    // the rule cannot change in one and not in the other.
    EXPECT_EQ(battle_events::without_particle_vowel(std::string_view(c.word)), c.without) << c.word;
    // The decoded text is a temporary that lives until the end of this full expression. Moving the
    // view into a variable of its own would leave it pointing at freed text.
    EXPECT_EQ(utf8::encode(battle_events::without_particle_vowel(std::u32string_view(utf8::decode(c.word)))), c.without)
        << c.word;
  }
}

}  // namespace
