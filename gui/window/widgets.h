// Small drawing helpers the panels share: coloured labels, framed chips, right-aligned rows and
// tooltips, built from ImGui items and the window's draw list.
#pragma once

#include <imgui.h>

#include <string>

#include "panel_rules.h"

namespace widgets {

struct Margins {
  float left = 0.0f, right = 0.0f, top = 0.0f, bottom = 0.0f;
};

// A label in a colour, optionally in another font.
void text(const std::string& label, std::optional<Rgba> color = std::nullopt, ImFont* font = nullptr);
// Text centred in the remaining area of the current window.
void centered_text(const std::string& label, Rgba color);
// A label that wraps at the right edge of the content region.
void wrapped_text(const std::string& label, std::optional<Rgba> color = std::nullopt);
// A message centred in the remaining area, with its detail wrapped below it in muted grey.
void centered_message(const std::string& message, const std::string& detail, Rgba color);
// The outer size of a chip holding this text.
ImVec2 chip_size(const std::string& label, ImFont* font, Margins margins);
// A framed text: fill and outline optional. The item it leaves behind answers IsItemHovered.
void chip(const std::string& label, ImFont* font, Rgba text_color, Margins margins, float rounding, std::optional<ImU32> fill,
          std::optional<ImU32> outline);
void tooltip(const std::string& label);
void vertical_space(float pixels);
void separator(float spacing);
// Places the next item of a row at this height; text items no longer follow a framed item's baseline.
void set_row_y(float y);
// Moves the cursor so that an item of this width ends at the right edge of the content region.
void align_right(float width);

}  // namespace widgets
