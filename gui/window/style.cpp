#include "style.h"

namespace style {

namespace {

// Panel background of the dark theme; the chip fill is computed over it.
const ImVec4 kPanelBackground{0.106f, 0.106f, 0.114f, 1.0f};
const ImVec4 kBorder{0.24f, 0.24f, 0.26f, 1.0f};
// A premultiplied (50, 50, 50, 8) over the panel: add the colour, keep (1 - 8/255) of what is under.
ImVec4 premultiplied_over_panel() {
  constexpr float kAlpha = 8.0f / 255.0f;
  constexpr float kAdd = 50.0f / 255.0f;
  return {kAdd + kPanelBackground.x * (1.0f - kAlpha), kAdd + kPanelBackground.y * (1.0f - kAlpha),
          kAdd + kPanelBackground.z * (1.0f - kAlpha), 1.0f};
}

}  // namespace

void apply_style(ImGuiStyle& style) {
  ImGui::StyleColorsDark(&style);
  style.ItemSpacing = ImVec2(9.0f, 7.0f);
  style.FrameRounding = 6.0f;
  style.GrabRounding = 6.0f;
  style.ChildRounding = 6.0f;
  style.PopupRounding = 6.0f;
  style.WindowRounding = 0.0f;
  style.WindowBorderSize = 0.0f;
  style.Colors[ImGuiCol_WindowBg] = kPanelBackground;
  style.Colors[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);
  style.Colors[ImGuiCol_Border] = kBorder;
  style.Colors[ImGuiCol_Separator] = kBorder;
  style.Colors[ImGuiCol_Header] = ImVec4(0.20f, 0.32f, 0.48f, 1.0f);
  style.Colors[ImGuiCol_HeaderHovered] = ImVec4(0.24f, 0.38f, 0.56f, 1.0f);
  style.Colors[ImGuiCol_HeaderActive] = ImVec4(0.26f, 0.42f, 0.62f, 1.0f);
}

ImU32 u32(Rgba color) { return IM_COL32(color.r, color.g, color.b, color.a); }

ImVec4 vec4(Rgba color) { return ImGui::ColorConvertU32ToFloat4(u32(color)); }

ImU32 chip_background() { return ImGui::ColorConvertFloat4ToU32(premultiplied_over_panel()); }

}  // namespace style
