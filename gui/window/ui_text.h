// Texts drawn in the smaller and bold fonts, whose atlases hold only the characters they need.
#pragma once

#include <string>

namespace ui_text {

inline constexpr const char* kVersion = "v0.2.0";
inline constexpr const char* kMakerName = "Vellumark";
inline constexpr const char* kChannelLabel = " (프로젝트 안내 채널: ";
inline constexpr const char* kLinkLabel = "바로가기";

// Every fixed text of the program, so the small fonts get exactly their characters.
inline std::string all_fixed_texts() {
  return std::string("시작정지승패…?. 내 파티상대 파티내 선출상대 선출랭크캐주얼싱글더블제작자: ) 0123456789:") + kVersion +
         kMakerName + kChannelLabel + kLinkLabel + "·→—●♀♂";
}

}  // namespace ui_text
