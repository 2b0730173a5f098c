// Named screen regions of a 1920x1080 frame and what the readers make of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A named rectangle in frame coordinates.
struct Region {
  const char* name;
  std::uint32_t x;
  std::uint32_t y;
  std::uint32_t w;
  std::uint32_t h;
};

enum class BattleMode { Rank, Casual };
enum class BattleFormat { Single, Double };

// The recognised text of one side's activation banner, lines joined by "\n".
struct BannerText {
  std::string side;  // "my" or "opp"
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
