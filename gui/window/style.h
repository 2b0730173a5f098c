// The window's look: ImGui's dark visuals with the program's spacing, padding and rounding.
#pragma once

#include <imgui.h>

#include "panel_rules.h"

namespace style {

inline const ImVec2 kButtonPadding{12.0f, 6.0f};

void apply_style(ImGuiStyle& style);
ImU32 u32(Rgba color);
ImVec4 vec4(Rgba color);
// The chip fill: a faint grey premultiplied over the panel background, as an opaque colour, because
// the renderer blends with straight alpha.
ImU32 chip_background();

}  // namespace style
